/*
 * Checks the images and the edge condition of a distance transform, picks the integer or the
 * calibrated variant by the output type, and runs it in the shared distance core. The public entry
 * does the checks and allocates a working slice, then calls EDT or EDTCalib, which translate
 * images, spacing and progress into the core's terms. The two protected methods rely on those
 * checks and do not repeat them. A cancel comes back as false, whereas bad arguments end in an
 * exception.
 */
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>

#include "Xelo/Utils/CException.h"
#include "korlib2algo/Distance/EuclideanDistanceCore.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

namespace {

const char* const c_szSource = "Algorithm/Transformation/EuclideanDistanceTransformation";
// A macro rather than a function, so that __LINE__ gives the line of the throw.
#define XELO_EDT_EXCEPTION(function) ::Xelo::CException(c_szSource, (function), __LINE__)

namespace Edt = TELV::Algo::Edt;

// Describes an image to the core as three axes whatever its dimension: a 2-D image of 640 x 480
// becomes 640 x 480 x 1 with z stride 0. A volume of one slice also gets z stride 0, so it looks
// the same as a 2-D image.
Edt::StExtents ExtentsOf(const TELV::CImage& image) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    Edt::StExtents e{{s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1}, {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0}};
    if (e.size[2] <= 1) e.stride[2] = 0;
    return e;
}

// The core's hooks over an optional progress sink.
struct StProgressHooks {
    // Not owned and may be null; the transform then runs without reports and cannot be cancelled.
    TELV::IProgress* progress;
    bool Cancelled() const { return progress && progress->IsCanceled(); }
    void Step() {
        if (progress) progress->Step(1, nullptr);
    }
};

// The total must match the steps the core reports: a volume takes one per slice and one per row of
// the column pass, so 200 x 100 x 50 gives 100 + 50 = 150. A single slice takes one.
void StartSteps(TELV::IProgress* progress, const Edt::StExtents& e) {
    if (progress)
        progress->Start(e.size[2] > 1 ? static_cast<int>(e.size[1] + e.size[2]) : 1,
                        "Euclidean distance transform ...");
}

}  // namespace

// The integer variant. slice must point to at least W * H cells, with W and H from WorkingExtents
// for the same edge condition, not from the image itself.
bool CEuclideanDistanceTransformation::EDT(TELV::CImage& output, const TELV::CImage& input, int edge,
                                           bool onForeground, std::uint32_t* slice, TELV::IProgress* progress) {
    StProgressHooks hooks{progress};
    StartSteps(progress, ExtentsOf(input));
    const Edt::EResult r = Edt::IntegerTransform(output.Buffer().Ptr(), ExtentsOf(output), input.Buffer().Ptr(),
                                                 ExtentsOf(input), edge, onForeground, slice, hooks);
    if (r == Edt::EResult::ImpossibleConfiguration)
        throw XELO_EDT_EXCEPTION("Xelo::CEuclideanDistanceTransformation::Propagate")(
            "SSEDp error: impossible pixel configuration reached !");
    return r == Edt::EResult::Done;
}

bool CEuclideanDistanceTransformation::EDTCalib(TELV::CImage& output, TELV::CImage& input,
                                                std::vector<StDistVal>& slice, int edge, bool onForeground,
                                                TELV::IProgress* progress) {
    double sp[3] = {1.0, 1.0, 1.0};
    if (!TELV::CZarnHeaderTools::GetSpacing(input, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1.0;
    // Written as a negated comparison so that NaN is caught along with zero, negative and
    // vanishingly small values. Axes are repaired one by one: a spacing of (0.5, 0, 2) becomes
    // (0.5, 1, 2).
    for (double& v : sp)
        if (!(v > 2.2250738585072014e-308)) v = 1.0;
    StProgressHooks hooks{progress};
    StartSteps(progress, ExtentsOf(input));
    // Any result other than Done is returned as false here.
    return Edt::CalibratedTransform(output.Buffer().Ptr(), ExtentsOf(output), input.Buffer().Ptr(), ExtentsOf(input),
                                    sp, edge, onForeground, slice, hooks) == Edt::EResult::Done;
}

bool CEuclideanDistanceTransformation::EuclideanDistanceTransformation(TELV::CImage& output, TELV::CImage& input,
                                                                       int edge, bool onForeground,
                                                                       TELV::IProgress* progress) {
    static const char* const function = "Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation";
    if (!(input.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_EDT_EXCEPTION(function)("Invalid input image type ");
    const bool calibrated = output.Type() == TELV::IMAGE_GREY_F;
    if (!calibrated && !(output.Type() == TELV::IMAGE_GREY_32))
        throw XELO_EDT_EXCEPTION(function)("Invalid output image type ");
    if (input.Buffer().Ptr() == nullptr) throw XELO_EDT_EXCEPTION(function)("Invalid input image ");
    if (!EEdgeTreatment::IsValidId(edge)) throw XELO_EDT_EXCEPTION(function)("Invalid edge condition ");
    // "plus sampling" has no defined border values; it is refused like
    // "adaptive filter mask" instead of reading undefined cells.
    if (edge == AdaptiveFilterMask || edge == PlusSampling)
        throw XELO_EDT_EXCEPTION(function)("Edge condition %s is not supported, use ::NoEdgeTreatment instead ",
                                           EEdgeTreatment::IdToString(edge));
    // The dimension is compared as well as the extents, since ExtentsOf makes a 2-D image and a
    // one-slice volume look alike; such a pair is refused.
    const Edt::StExtents in = ExtentsOf(input), out = ExtentsOf(output);
    if (input.Size().Dim() != output.Size().Dim() || in.size[0] != out.size[0] || in.size[1] != out.size[1] ||
        in.size[2] != out.size[2])
        throw XELO_EDT_EXCEPTION(function)("Invalid output image - image sizes must coincide ");
    double sx = 1, sy = 1, sz = 1;
    const bool hasSpacing = TELV::CZarnHeaderTools::GetSpacing(input, sx, sy, sz);
    // Integer output counts in pixels and would ignore the spacing, so (0.5, 0.5, 2) is refused. A
    // spacing of 1 on all axes passes, and so does one with a zero on some axis.
    if (!calibrated && hasSpacing && !(sx == 1 && sy == 1 && sz == 1) && sx != 0 && sy != 0 && sz != 0)
        throw XELO_EDT_EXCEPTION(function)("Invalid output image - must be of type ::IMAGE_GREY_F for calibrated images ");
    std::int64_t W, H, D;
    // The limit applies to the extents after the edge treatment. A periodic volume whose extents
    // add up to 16383 works with 32766 and passes; at 16384 it needs 32768 and is refused.
    Edt::WorkingExtents(edge, in.size, W, H, D);
    if (!calibrated && W + H + D > c_nMaxIntegerExtentSum)
        throw XELO_EDT_EXCEPTION(function)(
            "Invalid input image - extents too large for 16-bit distance vectors (%lld, at most %lld), use an "
            "output of type ::IMAGE_GREY_F ",
            static_cast<long long>(W + H + D), static_cast<long long>(c_nMaxIntegerExtentSum));
    // The slice is allocated inside the try block, so running out of memory is printed too. The
    // bare throw passes the same exception on with its type intact; the argument errors above are
    // thrown outside and not printed.
    try {
        if (calibrated) {
            // This writes to the caller's image, which keeps the unit spacing after the call; it
            // is why input is not const. EDTCalib then reads the spacing from the header again.
            if (!hasSpacing) TELV::CZarnHeaderTools::SetSpacing(input, 1.0, 1.0, 1.0);
            // One slice of the working extents is enough for a volume as well. For a periodic
            // image of 100 x 100 that is 200 * 200 = 40000 cells.
            std::vector<StDistVal> slice(static_cast<std::size_t>(W * H));
            return EDTCalib(output, input, slice, edge, onForeground, progress);
        }
        std::vector<std::uint32_t> slice(static_cast<std::size_t>(W * H));
        return EDT(output, input, edge, onForeground, slice.data(), progress);
    } catch (const std::exception& e) {
        std::cerr << "EDT error: " << e.what() << std::endl;
        throw;
    }
}

}  // namespace Xelo
