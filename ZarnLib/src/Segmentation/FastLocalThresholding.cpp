#include "ZarnSegmentation/FastLocalThresholding.h"

#include <cmath>
#include <limits>
#include <memory>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnFilter/FilterOperations.h"
#include "ZarnSegmentation/ThresholdRules.h"

namespace TELV {

namespace {

const char* const c_sFunction = "TELV::CFastLocalThresholding::Binarize";

template <class T>
class Impl_CFastLocalThresholding {
public:
    Impl_CFastLocalThresholding(std::int64_t w, double k) : m_nWindow(w), m_dK(k) {}
    virtual ~Impl_CFastLocalThresholding() = default;
    virtual double ComputeThreshold(double m, double v) const = 0;

    void Binarize(IImage& out, const IImage& in) const;

protected:
    std::int64_t m_nWindow;
    double m_dK;
};

template <class T>
class Impl_CFastNiblackThresholding final : public Impl_CFastLocalThresholding<T> {
public:
    using Impl_CFastLocalThresholding<T>::Impl_CFastLocalThresholding;
    double ComputeThreshold(double m, double v) const override { return Impl::NiblackThreshold(m, v, this->m_dK); }
};

template <class T>
class Impl_CFastSauvolaThresholding final : public Impl_CFastLocalThresholding<T> {
public:
    Impl_CFastSauvolaThresholding(std::int64_t w, double k, double r) : Impl_CFastLocalThresholding<T>(w, k), m_dR(r) {}
    double ComputeThreshold(double m, double v) const override {
        return Impl::SauvolaThreshold(m, v, this->m_dK, m_dR);
    }

private:
    double m_dR;
};

template <class T>
void Impl_CFastLocalThresholding<T>::Binarize(IImage& out, const IImage& in) const {
    if (out.Type() != IMAGE_BINARY_FG) throw CException(TELV_EXLOC0(c_sFunction), "Result image must be of MONO type.");
    if (!(out.Size() == in.Size())) throw CException(TELV_EXLOC0(c_sFunction), "Images must be equally large.");
    const CSize zero(0, 0, 0);
    CImage M(IMAGE_GREY_F, in.Size(), zero);
    {
        visitors::CCast<float, T> cast;
        cast.m_lower = -std::numeric_limits<float>::max();
        cast.m_upper = std::numeric_limits<float>::max();
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<float, const T>(static_cast<IImage&>(M), in, cast, ops.Progress());
    }
    CImage Q(IMAGE_GREY_F, in.Size(), zero);
    {
        visitors::CMult<float, float> mult;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<float, const float, const float>(
            static_cast<IImage&>(Q), static_cast<const IImage&>(M), static_cast<const IImage&>(M), mult, ops.Progress());
    }
    const std::int64_t n = 2 * m_nWindow + 2;
    CSeparableLinearFilter<CMeanFilter<float>, float> mean(n, n, n, EEdgeTreatment::Reflective);
    {
        CFilterOperations ops;
        ops.FilterImage(M, mean);
    }
    {
        CFilterOperations ops;
        ops.FilterImage(Q, mean);
    }
    const CSize& size = in.Size();
    const int d = static_cast<int>(size.Dim());
    const std::int64_t sx = size[0], sy = size[1], sz = d == 3 ? size[2] : 1;
    std::unique_ptr<const IImage::IAccess> ai(in.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> am(static_cast<const CImage&>(M).CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> aq(static_cast<const CImage&>(Q).CreateAccess(false));
    std::unique_ptr<IImage::IAccess> ao(out.CreateAccess(false));
    for (std::int64_t z = 0; z < sz; ++z) {
        const CPos from = d == 3 ? CPos(0, 0, z) : CPos(0, 0);
        const CPos to = d == 3 ? CPos(sx - 1, sy - 1, z) : CPos(sx - 1, sy - 1);
        ai->Acquire(from, to, IImage::IAccess::MODE_READ);
        am->Acquire(from, to, IImage::IAccess::MODE_READ);
        aq->Acquire(from, to, IImage::IAccess::MODE_READ);
        ao->Acquire(from, to, IImage::IAccess::MODE_WRITE);
        const CSize si = ai->Stride(), sm = am->Stride(), sq = aq->Stride(), so = ao->Stride();
        for (std::int64_t y = 0; y < sy; ++y) {
            const unsigned char* pi = ai->Ptr() + y * si[1];
            const unsigned char* pm = am->Ptr() + y * sm[1];
            const unsigned char* pq = aq->Ptr() + y * sq[1];
            unsigned char* po = ao->Ptr() + y * so[1];
            for (std::int64_t x = 0; x < sx; ++x) {
                const float m = *reinterpret_cast<const float*>(pm + x * sm[0]);
                const float q = *reinterpret_cast<const float*>(pq + x * sq[0]);
                const float mm = m * m;
                const float v = q - mm;
                const T t = Impl::ThresholdToPixel<T>(ComputeThreshold(double(m), double(v)));
                po[x * so[0]] = *reinterpret_cast<const T*>(pi + x * si[0]) > t ? 1 : 0;
            }
        }
        ai->Release();
        am->Release();
        aq->Release();
        ao->Release();
    }
}

double FloatRange(const IImage& in) {
    CValueVector minMax;
    if (CZarnHeaderTools::GetMetaInfo(in, CZarnHeaderTools::c_sMetaMinMax, minMax))
        return (minMax.Entry(CValue_Key(1), true)->Double() - minMax.Entry(CValue_Key(0), true)->Double()) * 0.5;
    return Impl::HalfRange<float>();
}

}  // namespace

CFastLocalThresholding::CFastLocalThresholding(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CFastLocalThresholding::~CFastLocalThresholding() = default;

void CFastLocalThresholding::SetParameters(int window, double k, EnLocalThresholdType type) {
    m_nWindow = window;
    m_dK = k;
    m_eType = type;
}

void CFastLocalThresholding::Binarize(IImage& out, const IImage& in) {
    if (m_eType != NIBLACK && m_eType != SAUVOLA)
        throw CException(TELV_EXLOC0(c_sFunction), "Unknown threshold computation type.");
    const std::int64_t w = m_nWindow;
    const bool sauvola = m_eType == SAUVOLA;
    DispatchPixelTypeOr<PixelTypes::Grey>(
        in.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (!sauvola) {
                Impl_CFastNiblackThresholding<T>(w, m_dK).Binarize(out, in);
            } else {
                const double r = std::is_same_v<T, float> ? FloatRange(in) : Impl::HalfRange<T>();
                Impl_CFastSauvolaThresholding<T>(w, m_dK, r).Binarize(out, in);
            }
        },
        [&] { throw CException(TELV_EXLOC0(c_sFunction), "Not implemented for this input image type."); });
}

}  // namespace TELV
