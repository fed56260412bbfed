/*
 * Smooths a volume or differentiates an image, leaving the source untouched. Both drivers check
 * their arguments and read the spacing before they allocate, let the filter work on a new image
 * and then complete its attributes. That last part has a fixed order: the source's attributes
 * first, then the values that belong to the result, then the history entry. Copy and SetMinMax
 * walk the pixels through the same visitor engine.
 */
#include "algpak_zarnlib/MeasurementTools/FilterDrivers.h"

#include <cmath>
#include <memory>

#include "ZarnFilter/CPartialDerivatives.h"
#include "ZarnFilter/CYoungVanVliet.h"
#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

using namespace TELV;

namespace {

// The pixel types Copy reads, in the order they are tested.
using CopyTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_GREY_32, unsigned int>,
                               StPixelCase<IMAGE_GREY_16, unsigned short>, StPixelCase<IMAGE_GREY_8, unsigned char>,
                               StPixelCase<IMAGE_BINARY_FG, unsigned char>>;

void ReadSpacing(const IImage& image, double& x, double& y, double& z) {
    x = y = z = 1.0;
    // All three are set again on failure, so a partly filled spacing is never used.
    if (!CZarnHeaderTools::GetSpacing(image, x, y, z)) x = y = z = 1.0;
}

}  // namespace

// The pixels are read as float whatever the image's type, so callers must pass an IMAGE_GREY_F
// image. Pixels -1.5, 0 and 4 give the range (-1.5, 4).
void SetMinMax(CImage& image) {
    visitors::CAnalyzerMinMax<float> minmax{};
    {
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<const float>(static_cast<const CImage&>(image), minmax, ops.Progress());
    }
    CValueVector range;
    range.SetEntry(0, new CValueDouble(static_cast<double>(minmax.m_min)));
    range.SetEntry(1, new CValueDouble(static_cast<double>(minmax.m_max)));
    CZarnHeaderTools::SetMetaInfo(image, "MINMAX", range);
}

void Copy(CImage& destination, const IImage& source) {
    // The type is taken from the source alone and used for both images, so the destination must be
    // made with the source's type and size, as PartialDerivativeOf does.
    DispatchPixelType<CopyTypes>(
        source.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            visitors::CCopy<T> copy;
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<T, const T>(destination, source, copy, ops.Progress());
        },
        "Copy");
}

std::unique_ptr<CImage> GaussFiltered(const CImage& source, double sigma, IProgress* progress) {
    const char* const function = "GaussFilterPlugin";
    const long long dim = static_cast<long long>(source.Size().Dim());
    if (dim != 3)
        throw CException(TELV_EXLOC0(function),
                         CString("Gauss filter only supports 3d images, current image is %1d.").Arg(dim).c_str());
    // Written as a negation so that NaN is refused along with zero and negative values; infinity
    // needs the second test.
    if (!(sigma > 0) || !std::isfinite(sigma))
        throw CException(TELV_EXLOC0(function),
                         CString("Sigma must be a finite number greater than 0, but is %1.").Arg(sigma).c_str());
    double sx, sy, sz;
    ReadSpacing(source, sx, sy, sz);

    auto result = std::make_unique<CImage>(IMAGE_GREY_F, source.Size());
    {
        CYoungVanVliet filter(sigma, nullptr, nullptr);
        // Without a caller's progress the filter gets none at all, and so no cancel either.
        if (progress != nullptr) {
            auto* steps = new CProgressProxy();
            steps->SetParent(*progress);
            filter.SetProgress(steps);
        }
        filter.gauss(*result, source);
    }
    // Has to precede the next two calls: the spacing and "MINMAX" set there are the result's own
    // and must not be overwritten by what the source carries. A source without spacing thus gets
    // an explicit (1, 1, 1).
    CZarnHeaderTools::SetAttributes(*result, source.Attributes());
    CZarnHeaderTools::SetSpacing(*result, sx, sy, sz);
    SetMinMax(*result);
    CZarnHeaderTools::AddToHistory(*result, CString("gaussian(sigma=%1)").Arg(sigma).c_str());
    return result;
}

// The result keeps the source's pixel type. An order of 0 is allowed on every axis; only negative
// ones are refused.
std::unique_ptr<CImage> PartialDerivativeOf(const CImage& source, int orderX, int orderY, int orderZ) {
    const char* const function = "PartialDerivativePlugin";
    if (orderX < 0 || orderY < 0 || orderZ < 0)
        throw CException(TELV_EXLOC0(function),
                         CString("Derivative orders must not be negative, but are (%1,%2,%3).")
                             .Arg(orderX)
                             .Arg(orderY)
                             .Arg(orderZ)
                             .c_str());
    const auto dim = source.Size().Dim();
    double sx, sy, sz;
    ReadSpacing(source, sx, sy, sz);
    const std::string three =
        CStringTools::Printf("Only isotropic pixels are supported, but spacing is (%lf,%lf,%lf).", sx, sy, sz);
    const std::string two = CStringTools::Printf("Only isotropic pixels are supported, but spacing is (%lf,%lf).", sx, sy);
    // A comparison with a value that is not a number counts as different.
    if (dim == 3 && !(sz == sy)) throw CException(TELV_EXLOC0(function), three.c_str());
    if (!(sy == sx)) throw CException(TELV_EXLOC0(function), (dim == 2 ? two : three).c_str());

    auto result = std::make_unique<CImage>(source.Type(), source.Size());
    // The filter works in place, so it is given a copy of the pixels and the source stays as it
    // was.
    Copy(*result, source);
    {
        CPartialDerivatives derivatives;
        derivatives.Derivative(*result, orderX, orderY, orderZ);
    }
    CZarnHeaderTools::SetAttributes(*result, source.Attributes());
    // SetMinMax reads floats, so results of other pixel types must not reach it.
    if (source.Type() == IMAGE_GREY_F) SetMinMax(*result);
    CZarnHeaderTools::AddToHistory(
        *result, CString("partderiv(%1,%2,%3)").Arg(orderX).Arg(orderY).Arg(orderZ).c_str());
    return result;
}

}  // namespace zarn
