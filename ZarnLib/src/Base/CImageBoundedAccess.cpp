/*
 * Clips a requested block to the image, axis by axis, and passes the clipped corners to the
 * wrapped access object. The shift between requested and clipped start is remembered, so that a
 * caller can map its own coordinates onto the smaller block.
 */
#include "ZarnBase/CImageBoundedAccess.h"

#include <algorithm>

#include "ZarnBase/AccessHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

IEdgeAccess::~IEdgeAccess() = default;

namespace {
const char c_szClass[] = "TELV::CImageBoundedAccess";
const char c_szNull[] = "Null Pointer Exception %1.";
}  // namespace

CImageBoundedAccess::CImageBoundedAccess(IImage::IAccess* adaptee, const CSize& imageSize)
    : TZarnAccessAdaptor(adaptee, c_szClass, c_szNull), m_imageSize(imageSize), m_adaptedOffset(0, 0, 0) {}

CImageBoundedAccess::CImageBoundedAccess(const IImage::IAccess* adaptee, const CSize& imageSize)
    : TZarnAccessAdaptor(adaptee, c_szClass, c_szNull), m_imageSize(imageSize), m_adaptedOffset(0, 0, 0) {}

CImageBoundedAccess::~CImageBoundedAccess() = default;

void CImageBoundedAccess::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    CSize offset(0, 0, 0);
    CSize s(0, 0, 0);
    CSize e(0, 0, 0);
    const std::int64_t requestedStart[3] = {start.x, start.y, start.z};
    const std::int64_t requestedEnd[3] = {end.x, end.y, end.z};
    const std::int64_t size[3] = {m_imageSize.x, m_imageSize.y, m_imageSize.z};
    // With size 10, a request from -2 to 12 gives offset 2 and acquires 0 to 9; a request from 3
    // to 5 passes unchanged with offset 0. The z axis is clipped as well, so with a z size of 1
    // both z corners become 0.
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

CSize CImageBoundedAccess::AdaptedOffset() const {
    return m_adaptedOffset;
}

}  // namespace TELV
