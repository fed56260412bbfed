/*
 * Computes a distance map along one chosen axis of a binary image, into a float or a 32-bit
 * integer image. After the checks, pixels are set to 0 at sites and to a marker elsewhere, the
 * line pass of the base class replaces the markers it can reach by squared pixel steps, and
 * further walks clear the leftover markers, apply the squared spacing and take the root if wanted.
 * This order matters, since each walk reads what the previous one left in the same image. Integer
 * maps take the same route through a float work image.
 */
#include "ZarnThresholdsDistances/LinearDistanceTransformation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

// Later recognised by exact comparison, so nothing may scale or otherwise alter a marker before it
// is cleared.
constexpr float c_fUnknown = std::numeric_limits<float>::max();

// 0 at the sites, the unknown marker elsewhere; the site value is 0 on the
// foreground and 1 on the background.
template <class T>
struct CInitDistImage {
    bool m_bComputeOnForeground = false;
    void preprocess() {}
    void operator()(T& d, unsigned char b) const {
        // With m_bComputeOnForeground the background pixels are the sites, so they get 0 and the
        // foreground receives the distances; without it the roles swap.
        const unsigned char site = m_bComputeOnForeground ? 0 : 1;
        if constexpr (std::is_same_v<T, float>)
            d = b == site ? 0.0f : c_fUnknown;
        else
            d = b == site ? 0u : 0xFFFFFFFFu;
    }
    void postprocess() {}
};

// Pixels no site reached become 0; the others are multiplied by the factor
// with the engine's saturation rule.
struct CorrectInitAndDoIsotropicScaling : visitors::CMultValue<float, float> {
    float m_fFactor = 1.0f;
    // The marker is tested before the product: scaled by 0.25, say, it would no longer equal
    // c_fUnknown and would pass for a huge distance.
    void operator()(float& v) const { v = v == c_fUnknown ? 0.0f : visitors::SaturatedProduct(v, m_fFactor); }
};

const char* const c_szFunction = "CLinearDistanceTransformation::CalculateDistanceMap";

}  // namespace

CLinearDistanceTransformation::CLinearDistanceTransformation() : CEdtVoronoi(nullptr, nullptr) {}

CLinearDistanceTransformation::~CLinearDistanceTransformation() = default;

void CLinearDistanceTransformation::CalculateDistanceMap(IImage& distance, const IImage& binary, char direction,
                                                         bool computeOnForeground, bool squared, bool embedded) {
    if (direction != 'x' && direction != 'y' && direction != 'z')
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("Invalid direction '%1' (only 'x', 'y' and 'z' are supported).").Arg(direction).c_str());
    const bool isFloat = distance.Type() == IMAGE_GREY_F;
    if (!isFloat && distance.Type() != IMAGE_GREY_32)
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("Distance image is not of type 'IMAGE_GREY_F' or 'IMAGE_GREY_32' but '%1'.")
                             .Arg(distance.Type().ToString())
                             .c_str());
    if (binary.Type() != IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("Binary image is not of type 'IMAGE_MONO_BINARY' but '%1'.")
                             .Arg(binary.Type().ToString())
                             .c_str());
    if (!(binary.Size() == distance.Size()))
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("Binary image size and distance image size differ: %1 vs %2")
                             .Arg(binary.Size().ToString())
                             .Arg(distance.Size().ToString())
                             .c_str());
    double sp[3] = {1.0, 1.0, 1.0};
    if (isFloat) {
        // The spacing is copied to the distance image because FloatMap reads it from there and not
        // from the binary image.
        if (!CZarnHeaderTools::GetSpacing(binary, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1.0;
        CZarnHeaderTools::SetSpacing(distance, sp[0], sp[1], sp[2]);
    }
    const CSize& s = binary.Size();
    // Every axis is checked, not just the one of the direction, and an extent equal to the limit
    // is already refused.
    for (int a = 0; a < static_cast<int>(s.Dim()) && a < 3; ++a)
        if (s[a] >= c_nExtentLimit)
            throw CException(TELV_EXLOC(c_szFunction, this),
                             CString("Binary image exceeds size in direction '%1' with value '%2' (max is '%3').")
                                 .Arg(a, 0)
                                 .Arg(static_cast<long long>(s[a]), 0)
                                 .Arg(static_cast<long long>(c_nExtentLimit), 0)
                                 .c_str());
    // 'x', 'y' and 'z' become 0, 1 and 2; the check at the top guarantees the index stays within
    // sp.
    const int axis = direction - 'x';
    if (isFloat) {
        FloatMap(distance, binary, axis, computeOnForeground, squared, embedded);
        return;
    }
    // 32-bit: initialised with 0 and 4294967295 as the float map would be,
    // then computed in a float image of unit spacing and truncated.
    {
        CPointOperations ops("Initializing Distance Map", this);
        CInitDistImage<unsigned int> init{computeOnForeground};
        Impl::VisitorHelper<0>::VisitImageData<unsigned int, const unsigned char>(distance, binary, init,
                                                                                 ops.Progress());
    }
    // Gets no spacing from the binary image, so integer maps count pixel steps even where the
    // binary image carries a spacing.
    CImage work(IMAGE_GREY_F, distance.Size());
    FloatMap(work, binary, axis, computeOnForeground, squared, embedded);
    CAcquiredRegion src(work, IImage::IAccess::MODE_READ), dst(distance, IImage::IAccess::MODE_READWRITE);
    const CSize &ss = src->Stride(), &ds = dst->Stride();
    const int dim = static_cast<int>(s.Dim());
    // Axes beyond the dimension count as extent 1, and their strides are not read in the loop
    // below.
    const std::int64_t nx = s[0], ny = dim > 1 ? s[1] : 1, nz = dim > 2 ? s[2] : 1;
    const unsigned char* sb = static_cast<const IImage::IAccess&>(src.Access()).Ptr();
    unsigned char* db = dst->Ptr();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                float f;
                std::memcpy(&f, sb + x * ss[0] + (dim > 1 ? y * ss[1] : 0) + (dim > 2 ? z * ss[2] : 0), sizeof f);
                // Written as !(f > 0) so that NaN also becomes 0. The float literal rounds to
                // 4294967296, hence any smaller float fits into 32 bits and the cast is defined.
                // The fraction is dropped: 2.9 becomes 2.
                const std::uint32_t v =
                    !(f > 0) ? 0u : f >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(f);
                std::memcpy(db + x * ds[0] + (dim > 1 ? y * ds[1] : 0) + (dim > 2 ? z * ds[2] : 0), &v, sizeof v);
            }
}

void CLinearDistanceTransformation::FloatMap(IImage& distance, const IImage& binary, int axis,
                                             bool computeOnForeground, bool squared, bool embedded) {
    // The walks around the line pass ask the run every 2^22 pixels and end
    // the map at a cancel.
    {
        Impl::CSparseCancel cancel(Progress());
        CInitDistImage<float> init{computeOnForeground};
        // A false result ends the map here and in the walks below, leaving the image in the state
        // reached and without the range entries written at the end.
        if (!Impl::VisitorHelper<0>::VisitImageData<float, const unsigned char>(distance, binary, init, cancel)) return;
    }
    // The line passes count pixel steps; the axis's spacing carries the unit.
    double sp[3] = {1.0, 1.0, 1.0};
    if (!CZarnHeaderTools::GetSpacing(distance, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1.0;
    const double f = sp[axis];
    // An axis the image does not have, such as 'z' for a 2-D image, skips the line pass without
    // returning. The markers then all remain and the scaling below turns them into 0, so the whole
    // map is 0.
    if (axis < static_cast<int>(distance.Size().Dim()) &&
        !VoronoiEdtAlong(distance, static_cast<std::uint64_t>(axis), 1.0, embedded))
        return;
    Impl::CSparseCancel cancel(Progress());
    {
        CorrectInitAndDoIsotropicScaling scale;
        // The line pass leaves squared steps, so the spacing enters squared. Three steps at a
        // spacing of 0.5 give 9 * 0.25 = 2.25, whose root is the distance 1.5.
        scale.m_fFactor = static_cast<float>(f) * static_cast<float>(f);
        if (!Impl::VisitorHelper<0>::VisitImageData<float>(distance, scale, cancel)) return;
    }
    // Runs only after the markers are gone; the root of a marker would be an ordinary large number
    // that nothing could tell from a distance.
    if (!squared) {
        visitors::CRoot<float, float> root;
        if (!Impl::VisitorHelper<0>::VisitImageData<float>(distance, root, cancel)) return;
    }
    if (distance.Type() != IMAGE_GREY_F) return;
    // Taken from the finished values, so with squared set the recorded range and maximum distance
    // are squared too.
    visitors::CAnalyzerMinMax<float> minmax;
    if (!Impl::VisitorHelper<0>::VisitImageData<const float>(distance, minmax, cancel)) return;
    CValueVector range;
    // Minimum first, then maximum: the position in the vector is all that tells them apart.
    range.PushBack(new CValueDouble(static_cast<double>(minmax.m_min)));
    range.PushBack(new CValueDouble(static_cast<double>(minmax.m_max)));
    CZarnHeaderTools::SetMetaInfo(distance, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    CZarnHeaderTools::SetMaxDistance(distance, static_cast<double>(minmax.m_max));
}

}  // namespace TELV
