/*
 * Checks a binary image and a distance image against each other, hands their raw buffers to the
 * shared distance core and, on request, takes the root of the result. SquaredEdt is the gate: it
 * picks the integer or the spacing-weighted path by the output type alone, and both paths rely on
 * its checks instead of repeating them. Each path describes the images as extents with strides,
 * announces its steps and passes a hook object for progress and cancel. Edt runs SquaredEdt first,
 * then works on the same output.
 */
#include "ZarnTransformation/EuclideanDistanceTransformation.h"

#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "korlib2algo/Distance/EuclideanDistanceCore.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnBase/EEdgeTreatment.h"

namespace TELV {

namespace {

namespace Edt = Algo::Edt;

const char* const c_szCaption = "Doing euclidian distance transformation ...";

// Brings 2-D and 3-D images to one three-axis form: an axis the image lacks gets size 1 and stride
// 0, so a 640 x 480 image becomes {640, 480, 1} with no step along z. Components beyond Dim() are
// not read.
Edt::StExtents ExtentsOf(const CImage& image) {
    const CSize& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    Edt::StExtents e{{s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1}, {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0}};
    if (e.size[2] <= 1) e.stride[2] = 0;
    return e;
}

// Holds the sink by reference, so it must not outlive it; both callers create it for a single core
// call.
struct CProgressHooks {
    IProgress& progress;
    bool Cancelled() const { return progress.IsCanceled(); }
    void Step() { progress.Step(1, nullptr); }
};

// A 100 x 50 x 20 volume announces 50 + 20 = 70 steps; a 2-D image or a volume of one slice
// announces 1.
int StepCount(const Edt::StExtents& e) { return e.size[2] > 1 ? static_cast<int>(e.size[1] + e.size[2]) : 1; }

[[noreturn]] void ThrowImpossible() {
    throw CException(TELV_EXLOC0("TELV::CEuclideanDistanceTransformation::Propagate"),
                     "SSEDp error: impossible pixel configuration reached !");
}

}  // namespace

CEuclideanDistanceTransformation::CEuclideanDistanceTransformation(const char* name, const IObject* parent)
    : CAlgorithm(name, parent) {}

CEuclideanDistanceTransformation::~CEuclideanDistanceTransformation() = default;

void CEuclideanDistanceTransformation::SquaredEdt(IImage& out, const IImage& in, int edgeTreatment,
                                                  bool computeOnForeground) {
    const char* const function = "TELV::CEuclideanDistanceTransformation::SquaredEdt";
    if (!(in.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC(function, this),
                         CString("Input image type is '%1' but must be 'IMAGE_MONO_BINARY'.").Arg(in.Type().ToString()).c_str());
    const bool calibrated = out.Type() == IMAGE_GREY_F;
    if (!calibrated && !(out.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC(function, this),
                         CString("Output image type is '%1' but neither 'IMAGE_GREY_32' nor 'IMAGE_GREY_F'.")
                             .Arg(out.Type().ToString())
                             .c_str());
    // Tested first, so that IdToString below is reached only with a valid id.
    if (!EEdgeTreatment::IsValidId(edgeTreatment))
        throw CException(TELV_EXLOC(function, this),
                         CString("Invalid edge condition id '%1'.").Arg(edgeTreatment, 0).c_str());
    // "plus sampling" defines no border values: refused like "adaptive filter mask".
    if (edgeTreatment == EEdgeTreatment::AdaptiveFilterMask || edgeTreatment == EEdgeTreatment::PlusSampling)
        throw CException(TELV_EXLOC(function, this), CStringTools::Printf("Edge condition '%s' is not supported.",
                                                                          EEdgeTreatment::IdToString(edgeTreatment))
                                                         .c_str());
    if (!(in.Size() == out.Size()))
        throw CException(TELV_EXLOC(function, this),
                         CString("Invalid output image - image sizes must coincide (input image size '%1', output "
                                 "image size '%2').")
                             .Arg(in.Size().ToString())
                             .Arg(out.Size().ToString())
                             .c_str());
    // Integer results count whole pixels and cannot carry a spacing. An input without a stored
    // spacing passes, and so does one with a zero on an axis in use: (1, 1, 1) and (0, 2, 2) pass,
    // (2, 2, 2) is refused. For a 2-D image sz is ignored.
    if (!calibrated) {
        double sx = 1, sy = 1, sz = 1;
        if (CZarnHeaderTools::GetSpacing(in, sx, sy, sz)) {
            const bool volume = in.Size().Dim() >= 3;
            const bool unit = sx == 1.0 && sy == 1.0 && (!volume || sz == 1.0);
            const bool zero = sx == 0.0 || sy == 0.0 || (volume && sz == 0.0);
            if (!unit && !zero)
                throw CException(TELV_EXLOC(function, this),
                                 "Invalid output image - must be of type ::IMAGE_GREY_F for calibrated images ");
        }
    }
    // EDT and EDTCalib cast by reference, which would throw std::bad_cast; testing the pointers
    // here gives the caller a CException instead.
    if (dynamic_cast<const CImage*>(&in) == nullptr || dynamic_cast<CImage*>(&out) == nullptr)
        throw CException(TELV_EXLOC(function, this), "Paged images are not supported by the distance transformation.");
    if (calibrated)
        EDTCalib(Progress(), out, in, edgeTreatment, computeOnForeground);
    else
        EDT(Progress(), out, in, edgeTreatment, computeOnForeground);
}

// The root replaces the squares in place through a float visitor, so this expects an IMAGE_GREY_F
// output.
void CEuclideanDistanceTransformation::Edt(IImage& out, const IImage& in, int edgeTreatment,
                                           bool computeOnForeground) {
    SquaredEdt(out, in, edgeTreatment, computeOnForeground);
    visitors::CRoot<float, float> root;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<float>(out, root, ops.Progress());
}

void CEuclideanDistanceTransformation::EDT(IProgress& progress, IImage& out, const IImage& in, int edgeTreatment,
                                           bool computeOnForeground) {
    CImage& o = dynamic_cast<CImage&>(out);
    const CImage& i = dynamic_cast<const CImage&>(in);
    const Edt::StExtents iex = ExtentsOf(i), oex = ExtentsOf(o);
    std::int64_t W, H, D;
    Edt::WorkingExtents(edgeTreatment, iex.size, W, H, D);
    // The limit applies to the working extents: 10000 x 8000 x 2000 sums to 20000 and passes, but
    // periodic treatment doubles each axis and 40000 is refused. Tested before the slice is
    // allocated and before Start.
    if (W + H + D > c_nMaxIntegerExtentSum)
        throw CException(TELV_EXLOC0("TELV::CEuclideanDistanceTransformation::initialiseSlice"),
                         "Largest coordinate offset exceeds 16 bit limit. This image cannot be processed using the "
                         "current EDT implementation.");
    std::vector<std::uint32_t> slice(static_cast<std::size_t>(W * H));
    progress.Start(StepCount(iex), c_szCaption);
    CProgressHooks hooks{progress};
    const Edt::EResult r = Edt::IntegerTransform(o.Buffer().Ptr(), oex, i.Buffer().Ptr(), iex, edgeTreatment,
                                                 computeOnForeground, slice.data(), hooks);
    if (r == Edt::EResult::ImpossibleConfiguration) ThrowImpossible();
    progress.Finish();
}

void CEuclideanDistanceTransformation::EDTCalib(IProgress& progress, IImage& out, const IImage& in, int edgeTreatment,
                                                bool computeOnForeground) {
    CImage& o = dynamic_cast<CImage&>(out);
    const CImage& i = dynamic_cast<const CImage&>(in);
    double sp[3] = {1.0, 1.0, 1.0};
    // Without a stored spacing all three go back to 1, whatever the call left in them.
    if (!CZarnHeaderTools::GetSpacing(i, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1.0;
    if (i.Size().Dim() < 3) sp[2] = 1.0;
    // The negated comparison catches NaN along with zero, negative and denormal values, so each
    // weight is positive afterwards: (0.5, 0, 2) becomes (0.5, 1, 2).
    for (double& v : sp)
        if (!(v > 2.2250738585072014e-308)) v = 1.0;
    const Edt::StExtents iex = ExtentsOf(i), oex = ExtentsOf(o);
    std::vector<Edt::StDistVal> slice;
    progress.Start(StepCount(iex), c_szCaption);
    CProgressHooks hooks{progress};
    Edt::CalibratedTransform(o.Buffer().Ptr(), oex, i.Buffer().Ptr(), iex, sp, edgeTreatment, computeOnForeground,
                             slice, hooks);
}

}  // namespace TELV
