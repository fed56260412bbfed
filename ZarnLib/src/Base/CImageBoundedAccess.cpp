#include "ZarnBase/CImageBoundedAccess.h"

#include <algorithm>

#include "ZarnBase/AccessHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

IEdgeAccess::~IEdgeAccess() = default;

namespace {
const char c_szCtor[] = "TELV::CImageBoundedAccess::CImageBoundedAccess";
}  // namespace

CImageBoundedAccess::CImageBoundedAccess(IImage::IAccess* adaptee, const CSize& imageSize)
    : m_pAdaptee(adaptee), m_imageSize(imageSize), m_adaptedOffset(0, 0, 0) {
    if (!adaptee)
        throw CExBadParam(TELV_EXLOC0(c_szCtor),
                          CString("Null Pointer Exception %1.").Arg(" on variable '%1'").Arg("adaptee"));
}

CImageBoundedAccess::CImageBoundedAccess(const IImage::IAccess* adaptee, const CSize& imageSize)
    : m_pAdaptee(const_cast<IImage::IAccess*>(adaptee)), m_imageSize(imageSize), m_adaptedOffset(0, 0, 0) {
    if (!adaptee)
        throw CExBadParam(TELV_EXLOC0(c_szCtor), CString("Null Pointer Exception %1.")
                                                     .Arg(" on variable '%1'")
                                                     .Arg("const_cast<TAdaptee*>(adaptee)"));
}

CImageBoundedAccess::~CImageBoundedAccess() = default;

void CImageBoundedAccess::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    CSize offset(0, 0, 0);
    CSize s(0, 0, 0);
    CSize e(0, 0, 0);
    const std::int64_t requestedStart[3] = {start.x, start.y, start.z};
    const std::int64_t requestedEnd[3] = {end.x, end.y, end.z};
    const std::int64_t size[3] = {m_imageSize.x, m_imageSize.y, m_imageSize.z};
    for (int i = 0; i < 3; ++i) {
        offset[i] = requestedStart[i] < 0 ? -requestedStart[i] : 0;
        std::int64_t a = std::max<std::int64_t>(requestedStart[i], 0);
        if (a >= size[i]) a = size[i] - 1;
        std::int64_t b = std::max<std::int64_t>(requestedEnd[i], 0);
        if (b >= size[i]) b = size[i] - 1;
        s[i] = a;
        e[i] = b;
    }
    m_adaptedOffset = offset;
    m_pAdaptee->Acquire(s, e, mode);
}

void CImageBoundedAccess::Release() const {
    m_pAdaptee->Release();
}

void CImageBoundedAccess::GetPixel(const CPos&, CPixel&) const {
    Impl::ThrowNotImplemented("TELV::CImageBoundedAccess::GetPixel");
}

const IImage::IAccess::CUniPtr CImageBoundedAccess::Channel(int) const {
    Impl::ThrowNotImplemented("TELV::CImageBoundedAccess::Channel");
}

IImage::IAccess::CUniPtr CImageBoundedAccess::Channel(int) {
    Impl::ThrowNotImplemented("TELV::CImageBoundedAccess::Channel");
}

CSize& CImageBoundedAccess::Size() {
    return m_pAdaptee->Size();
}

const CSize& CImageBoundedAccess::Size() const {
    return static_cast<const IImage::IAccess*>(m_pAdaptee)->Size();
}

const CSize& CImageBoundedAccess::Stride() const {
    return m_pAdaptee->Stride();
}

const unsigned char* CImageBoundedAccess::Ptr() const {
    return m_pAdaptee->Ptr();
}

unsigned char* CImageBoundedAccess::Ptr() {
    return m_pAdaptee->Ptr();
}

const IImage& CImageBoundedAccess::Image() const {
    return m_pAdaptee->Image();
}

CSize CImageBoundedAccess::AdaptedOffset() const {
    return m_adaptedOffset;
}

void CImageBoundedAccess::SetPixel(const CPos&, const CPixel&) const {
    Impl::ThrowNotImplemented("TELV::CImageBoundedAccess::SetPixel");
}

const IImage::CType& CImageBoundedAccess::Type() const {
    return m_pAdaptee->Image().Type();
}

}  // namespace TELV
