/*
 * Computes covariances, convolutions, rotation means, Bartlett spectra and pair correlations of
 * 2-D and 3-D images. The members built on ConvCov or ConvCovPeriodic check their arguments first,
 * then reserve a work array and hand it from one Impl helper to the next. Covariance and
 * convolution share CheckProduct and RunProduct, the two Bartlett members share BartlettSteps, and
 * the autocovariance members pass one image twice to their two-image counterparts. Cancellation is
 * polled between these steps and ends a run early without an exception from this code, so a caller
 * has to ask the progress object whether the output is complete.
 */
#include "ZarnSpectral/SpectralTransformation.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnSpectral/FourierTransformationImpl.h"
#include "ZarnSpectral/RegisterFftwClient.h"
#include "ZarnSpectral/SpectralTransformationImpl.h"

namespace TELV {

namespace {

// Checks the count of FFT clients when the library is unloaded.
CRegisterFftwClient s_registration;

constexpr const char* c_sCaptionCovariance = "Computing (Auto)Covariance... ";
constexpr const char* c_sCaptionConvolution = "Computing Convolution... ";
constexpr const char* c_sCaptionCovariancePeriodic = "Computing Periodic Covariance... ";
constexpr const char* c_sCaptionConvolutionPeriodic = "Computing Periodic Convolution... ";
constexpr const char* c_sCaptionCovRotMean = "Computing (Auto)Covariance and Rotation Mean... ";
constexpr const char* c_sCaptionRotMean = "Computing rotation mean... ";
constexpr const char* c_sCaptionBartlett = "Computing Bartlett Spectrum... ";
constexpr const char* c_sCaptionBartlettRotMean = "Computing Bartlett Spectrum and Rotation Mean... ";
constexpr const char* c_sCaptionPairCorrelation = "Computing Paircorrelation... ";

// noreturn tells the compiler that a failed check ends the calling member, so code after a check
// may rely on its condition.
[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), message);
}

// The checks of the table, each with its text.
void C1(const IImage& image, const char* f) {
    if (image.Type().ColorChannels() != 1) Fail(f, "Input images must not have more than one channel.");
}
void C1s(const IImage& image, const char* f) {
    if (image.Type().ColorChannels() != 1) Fail(f, "Input image must not have more than one channel");
}
void C2(const IImage& image, const char* f) {
    if (image.Type() == IMAGE_COMPLEX_F) Fail(f, "Invalid input image type ");
}
void C3(const IImage& result, const char* f) {
    if (result.Type() != IMAGE_GREY_F) Fail(f, "Invalid result image type ");
}
void C3p(const IImage& result, const char* f) {
    if (result.Type() != IMAGE_GREY_F) Fail(f, "Result image must be of type ::IMAGE_GREY_F ");
}
void C4(const IImage& a, const IImage& b, const char* f) {
    if (!(a.Size() == b.Size())) Fail(f, "Size of input images must coincide ");
}
void C4p(const IImage& process, const IImage& kernel, const char* f) {
    if (!(process.Size() == kernel.Size())) Fail(f, "Sizes of Process and Kernel images must coincide ");
}
void C5(const IImage& result, const IImage& a, const char* f) {
    if (!(result.Size() == a.Size())) Fail(f, "Wrong output image size - Image sizes must coincide ");
}
void C5p(const IImage& result, const IImage& process, const char* f) {
    if (!(result.Size() == process.Size())) Fail(f, "Sizes of Result and Process images must coincide ");
}
bool TwoOrThree(const IImage& image) { return image.Size().Dim() == 2 || image.Size().Dim() == 3; }
void C6(const IImage& image, const char* f) {
    if (!TwoOrThree(image)) Fail(f, "Only two and three dimensional images.");
}
void C6p(const IImage& image, const char* f) {
    if (!TwoOrThree(image)) Fail(f, "Only two and three dimensional images ");
}
void C7(float insertedValue, float digitizationFactor, const char* f) {
    // NaN and infinities are refused for both values, and the factor must also be above zero.
    // insertedValue may be zero or negative.
    if (!std::isfinite(insertedValue) || !std::isfinite(digitizationFactor) || !(digitizationFactor > 0.0f))
        Fail(f, "Invalid input parameter ");
}
void C7p(float intensity, const char* f) {
    if (!std::isfinite(intensity) || !(intensity > 0.0f)) Fail(f, "Invalid input parameter - fIntensity out of range ");
}

std::uint64_t FloatBytes(std::uint64_t floats) { return floats * sizeof(float); }

// The odd extents n' (n - 1 for an even n) and the offsets (1 for even n).
void OddExtents(const CSize& n, CSize& m, CSize& o) {
    // Extent 8 gives 7 with offset 1, and extent 7 stays 7 with offset 0. The two lambdas must
    // agree, so that extent plus offset is the original extent again.
    auto odd = [](std::int64_t e) { return e % 2 == 0 ? e - 1 : e; };
    auto off = [](std::int64_t e) { return e % 2 == 0 ? std::int64_t(1) : std::int64_t(0); };
    if (n.Dim() == 3) {
        m = CSize(odd(n[0]), odd(n[1]), odd(n[2]));
        o = CSize(off(n[0]), off(n[1]), off(n[2]));
    } else {
        // Every size that is not 3-D is taken as 2-D here, so the caller must have ruled out other
        // dimensions (C6) beforehand.
        m = CSize(odd(n[0]), odd(n[1]));
        o = CSize(off(n[0]), off(n[1]));
    }
}

}  // namespace

CSpectralTransformation::CSpectralTransformation(const char* name, const IObject* parent) : CAlgorithm(name, parent) {
    // The registration lasts as long as the object, which keeps Release from reaching
    // fftwf_cleanup while any algorithm object of this class exists.
    CRegisterFftwClient::Lock();
}

CSpectralTransformation::~CSpectralTransformation() {
    // Release can throw, and an exception leaving a destructor would end the process through
    // std::terminate, so it is swallowed here.
    try {
        CRegisterFftwClient::Release();
    } catch (...) {
        // The constructor registered, so the count is at least 1 here.
    }
}

namespace {

// Min/max of a finished result as its "MINMAX", then one step.
void TagMinMax(IProgress& progress, IImage& result) {
    // The pixels are read as float, so result has to be a float image with its final values
    // already in place.
    visitors::CAnalyzerMinMax<float> mm;
    {
        // The scan reports to the progress of this local object, so the caller's bar moves by
        // exactly the one step taken below.
        CPointOperations ops;
        const IImage& in = result;
        Impl::VisitorHelper<0>::VisitImageData<const float>(in, mm, ops.Progress());
    }
    progress.Step(1, nullptr);
    CZarnHeaderTools::SetMetaInfo(result, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                  CValueVector(new CValueDouble(mm.m_min), new CValueDouble(mm.m_max)));
}

// The covariance or convolution run of the four members.
void RunProduct(IProgress& progress, IImage& result, const IImage& a, const IImage& b, bool covariance,
                bool periodic, const char* caption, const char* function) {
    // The periodic and the padded layout need different array sizes. The same flag must therefore
    // choose the size here, the transform below and the read-out in ConvCov2Image.
    const std::uint64_t floats = periodic ? Impl::PeriodicFloats(a.Size()) : Impl::PaddedFloats(a.Size());
    // Identity is decided by address, not by content: two equal copies count as two images. A
    // convolution of an image with itself is not treated as self either.
    const bool self = covariance && &a == &b;
    // The demand is one array for an autocovariance and three otherwise. With 1,000,000 floats of
    // 4 bytes that is 4,000,000 against 12,000,000 bytes. It is made before Start and before the
    // array is allocated.
    Impl::RequireMemory(FloatBytes(floats) * (self ? 1 : 3), function);
    progress.Start(9, caption);
    Impl::CFftArray buffer(floats, function);
    if (periodic) Impl::ConvCovPeriodic(progress, buffer.Get(), a, b, covariance);
    else Impl::ConvCov(progress, buffer.Get(), a, b, covariance);
    // Up to here result has not been handed to any helper, so a cancel at this point leaves it as
    // the caller passed it. After the next check it may have been written, but it gets no MINMAX
    // and Finish is not called.
    if (progress.IsCanceled()) return;
    Impl::ConvCov2Image(progress, result, buffer.Get(), covariance ? 1 : 0, periodic);
    if (progress.IsCanceled()) return;
    TagMinMax(progress, result);
    progress.Finish();
}

// The dimension is tested on a alone, which is enough because C4 and C5 have already tied the
// sizes of b and result to that of a. The first failing check decides the message, so reordering
// them changes what callers see.
void CheckProduct(const IImage& result, const IImage& a, const IImage& b, const char* f) {
    C1(a, f);
    C1(b, f);
    C2(a, f);
    C2(b, f);
    C3(result, f);
    C4(a, b, f);
    C5(result, a, f);
    C6(a, f);
}

}  // namespace

void CSpectralTransformation::Covariance(IImage& result, IImage& a, IImage& b) {
    const char* const f = "TELV::CSpectralTransformation::Covariance";
    CheckProduct(result, a, b, f);
    RunProduct(Progress(), result, a, b, true, false, c_sCaptionCovariance, f);
}

void CSpectralTransformation::Convolution(IImage& result, IImage& a, IImage& b) {
    const char* const f = "TELV::CSpectralTransformation::Convolution";
    CheckProduct(result, a, b, f);
    RunProduct(Progress(), result, a, b, false, false, c_sCaptionConvolution, f);
}

// Same checks as Covariance, but the last flag selects the periodic array and ConvCovPeriodic.
void CSpectralTransformation::CovariancePeriodic(IImage& result, IImage& a, const IImage& b) {
    const char* const f = "TELV::CSpectralTransformation::CovariancePeriodic";
    CheckProduct(result, a, b, f);
    RunProduct(Progress(), result, a, b, true, true, c_sCaptionCovariancePeriodic, f);
}

void CSpectralTransformation::ConvolutionPeriodic(IImage& result, IImage& a, const IImage& b) {
    const char* const f = "TELV::CSpectralTransformation::ConvolutionPeriodic";
    CheckProduct(result, a, b, f);
    RunProduct(Progress(), result, a, b, false, true, c_sCaptionConvolutionPeriodic, f);
}

void CSpectralTransformation::Autocovariance(IImage& result, IImage& image) {
    // These checks come before the call so that an error names this member and uses the
    // single-image text. Covariance then repeats them under its own name.
    const char* const f = "TELV::CSpectralTransformation::Autocovariance";
    C1s(image, f);
    C2(image, f);
    C3(result, f);
    C5(result, image, f);
    C6(image, f);
    // Passing the same object twice makes the address test in RunProduct true, which lowers the
    // memory demand to one array.
    Covariance(result, image, image);
    // The content type is set only for binary input and only after a complete run, so a cancelled
    // result is not labelled as an autocovariance.
    if (!Progress().IsCanceled() && image.Type() == IMAGE_BINARY_FG)
        CZarnHeaderTools::SetContentType(result, CZarnHeaderTools::c_sContentTypeAutocovariance.c_str(), 0);
}

void CSpectralTransformation::CovarianceAndRotationMean(IImage& a, IImage& b, float insertedValue,
                                                        float digitizationFactor) {
    const char* const f = "TELV::CSpectralTransformation::CovarianceAndRotationMean";
    C1(a, f);
    C1(b, f);
    C2(a, f);
    C2(b, f);
    C4(a, b, f);
    C6(a, f);
    C7(insertedValue, digitizationFactor, f);
    const std::uint64_t floats = Impl::PaddedFloats(a.Size());
    // As in RunProduct, the same object passed twice needs one array and two distinct objects need
    // three.
    Impl::RequireMemory(FloatBytes(floats) * (&a == &b ? 1 : 3), f);
    IProgress& progress = Progress();
    progress.Start(9, c_sCaptionCovRotMean);
    Impl::CFftArray buffer(floats, f);
    Impl::ConvCov(progress, buffer.Get(), a, b, true);
    if (progress.IsCanceled()) return;
    // There is no result image in this member: the covariance stays in the work array, and
    // Cov2RotMean receives it together with a.
    Impl::Cov2RotMean(progress, a, buffer.Get(), insertedValue, digitizationFactor, false);
    if (progress.IsCanceled()) return;
    progress.Finish();
}

void CSpectralTransformation::AutocovarianceAndRotationMean(IImage& image, float insertedValue,
                                                            float digitizationFactor) {
    const char* const f = "TELV::CSpectralTransformation::AutocovarianceAndRotationMean";
    C1s(image, f);
    C2(image, f);
    C6(image, f);
    C7(insertedValue, digitizationFactor, f);
    // The shared address of both arguments selects the one-array memory demand in the callee,
    // which also runs the progress from Start to Finish.
    CovarianceAndRotationMean(image, image, insertedValue, digitizationFactor);
}

void CSpectralTransformation::Image2RotationMean(IImage& image, float insertedValue, float digitizationFactor) {
    const char* const f = "TELV::CSpectralTransformation::Image2RotationMean";
    C1(image, f);
    C2(image, f);
    C6(image, f);
    C7(insertedValue, digitizationFactor, f);
    const CSize& n = image.Size();
    // The product is formed in 64 bits, since a large volume exceeds the int range. The third
    // extent is read only for 3-D images.
    const std::int64_t pixels = n[0] * n[1] * (n.Dim() == 3 ? n[2] : 1);
    IProgress& progress = Progress();
    // The step count is pixels plus 3, capped at INT_MAX because Start is given an int. A 100 x 50
    // image gives 5003, while 2048 x 2048 x 2048 gives 8589934595 and is capped to 2147483647.
    progress.Start(static_cast<int>(std::min<std::int64_t>(pixels + 3, INT_MAX)), c_sCaptionRotMean);
    // The destructor calls Finish on every way out, including a cancel or an exception from
    // Image2RotMean. The other members call Finish only after a complete run.
    struct Finisher {
        IProgress& p;
        ~Finisher() { p.Finish(); }
    } finisher{progress};
    Impl::Image2RotMean(progress, image, insertedValue, digitizationFactor);
}

namespace {

// Steps 2 to 8 of the Bartlett spectrum: the odd spectrum in `odd`, or
// false when cancelled.
struct StBartlett {
    // Image extents, odd extents and offsets, as filled by OddExtents.
    CSize n, m, o;
    std::vector<int> vx, vy, vz;
    // These point into the vectors above and own nothing, so the vectors must not be resized or
    // destroyed while they are in use. They may share one table: an 8 x 7 image has odd extents 7
    // x 7, so all three point to vx. For unequal 2-D extents tz stays null.
    int *tx = nullptr, *ty = nullptr, *tz = nullptr;
    // Held by pointer because the array can be sized only after the odd extents are known, and it
    // has to outlive BartlettSteps.
    std::unique_ptr<Impl::CFftArray> odd;
};

bool BartlettSteps(IProgress& progress, IImage& image, StBartlett& bs, const char* f) {
    const std::uint64_t floats = Impl::PaddedFloats(image.Size());
    bs.n = image.Size();
    OddExtents(bs.n, bs.m, bs.o);
    // Both arrays are demanded together, since the padded one is still being read while ConvCov2Bs
    // fills the odd one. The padded one is freed on return, and only the odd one lives on in bs.
    Impl::RequireMemory(FloatBytes(floats) + FloatBytes(Impl::OddFloats(bs.m)), f);
    Impl::CFftArray buffer(floats, f);
    if (progress.IsCanceled()) return false;
    // The spectrum is derived from the autocovariance, hence the same image twice and the
    // covariance flag set.
    Impl::ConvCov(progress, buffer.Get(), image, image, true);
    bs.odd = std::make_unique<Impl::CFftArray>(Impl::OddFloats(bs.m), f);
    if (progress.IsCanceled()) return false;
    progress.Step(1, nullptr);
    // The tables are built for the odd extents, not for those of the image, because they index the
    // odd array.
    Impl::createModuloLookUpTable(bs.tx, bs.ty, bs.tz, bs.vx, bs.vy, bs.vz, bs.m);
    Impl::ConvCov2Bs(progress, bs.odd->Get(), buffer.Get(), bs.n, bs.m, bs.o, bs.tx, bs.ty, bs.tz);
    // On false the contents of bs may be incomplete, for example without tables, so callers return
    // at once.
    return !progress.IsCanceled();
}

}  // namespace

IImage* CSpectralTransformation::BartlettSpectrum(IImage& image) {
    const char* const f = "TELV::CSpectralTransformation::BartlettSpectrum";
    C1(image, f);
    C2(image, f);
    C6(image, f);
    IProgress& progress = Progress();
    progress.Start(13, c_sCaptionBartlett);
    StBartlett bs;
    if (!BartlettSteps(progress, image, bs, f)) return nullptr;
    // The unique_ptr frees the image if a later step throws. A null from Bs2Image is passed on to
    // the caller as null.
    std::unique_ptr<IImage> result(Impl::Bs2Image(progress, bs.odd->Get(), bs.m, bs.tx, bs.ty, bs.tz));
    if (!result) return nullptr;
    // The attributes are copied before TagMinMax, so that the MINMAX written last is the one
    // measured on the result.
    CZarnHeaderTools::SetAttributes(*result, image.Attributes());
    TagMinMax(progress, *result);
    progress.Finish();
    // Ownership passes to the caller, who has to delete the image. Null means that no spectrum was
    // produced, as after a cancel.
    return result.release();
}

void CSpectralTransformation::BartlettSpectrumAndRotationMean(IImage& image, float insertedValue,
                                                              float digitizationFactor) {
    const char* const f = "TELV::CSpectralTransformation::BartlettSpectrumAndRotationMean";
    C1(image, f);
    C2(image, f);
    C6(image, f);
    C7(insertedValue, digitizationFactor, f);
    IProgress& progress = Progress();
    progress.Start(13, c_sCaptionBartlettRotMean);
    StBartlett bs;
    if (!BartlettSteps(progress, image, bs, f)) return;
    // The odd spectrum goes straight into the rotation mean, without the image that
    // BartlettSpectrum would build from it.
    Impl::Bs2RotMean(progress, image, bs.odd->Get(), bs.m, bs.tx, bs.ty, bs.tz, insertedValue, digitizationFactor);
    if (progress.IsCanceled()) return;
    progress.Finish();
}

void CSpectralTransformation::PairCorrelation(IImage& result, IImage& process, IImage& kernel, float fIntensity) {
    const char* const f = "TELV::CSpectralTransformation::PairCorrelation";
    C1(process, f);
    C2(process, f);
    C6p(process, f);
    C4p(process, kernel, f);
    C3p(result, f);
    C5p(result, process, f);
    C7p(fIntensity, f);
    const std::uint64_t floats = Impl::PaddedFloats(process.Size());
    // One array is enough, as process is correlated with itself.
    Impl::RequireMemory(FloatBytes(floats), f);
    IProgress& progress = Progress();
    progress.Start(9, c_sCaptionPairCorrelation);
    Impl::CFftArray buffer(floats, f);
    Impl::ConvCov(progress, buffer.Get(), process, process, true);
    if (progress.IsCanceled()) return;
    Impl::Cov2PairCorr(progress, result, buffer.Get(), kernel, fIntensity);
    if (progress.IsCanceled()) return;
    TagMinMax(progress, result);
    progress.Finish();
}

void CSpectralTransformation::PairCorrelation(IImage& result, IImage& process, float fIntensity) {
    const char* const f = "TELV::CSpectralTransformation::PairCorrelation";
    // The checks run before the kernel is created, because the fill below indexes two or three
    // axes of the size.
    C1(process, f);
    C2(process, f);
    C6p(process, f);
    C3p(result, f);
    C5p(result, process, f);
    C7p(fIntensity, f);
    const CSize& n = process.Size();
    std::unique_ptr<IImage> kernel(CKorImageFactory::Obj().Create(IMAGE_GREY_F, n));
    {
        // The braces end the access to the kernel before the other overload receives it.
        const bool three = n.Dim() == 3;
        const std::int64_t nz = three ? n[2] : 1;
        CAcquiredRegion access(*kernel, IImage::IAccess::MODE_READWRITE);
        const CSize& st = access->Stride();
        unsigned char* base = access->Ptr();
        const float zero = 0.0f, one = 1.0f;
        for (std::int64_t z = 0; z < nz; ++z) {
            // Cancellation is polled once per plane in 3-D and once per row in 2-D, not per pixel.
            if (three && Progress().IsCanceled()) break;
            for (std::int64_t y = 0; y < n[1]; ++y) {
                if (!three && Progress().IsCanceled()) break;
                for (std::int64_t x = 0; x < n[0]; ++x)
                    std::memcpy(base + x * st[0] + y * st[1] + (three ? z * st[2] : 0), &zero, sizeof zero);
            }
        }
        // The kernel is a single one at index n/2 of each axis, the position that the shifted
        // copies map to array index 0. For 8 x 6 it lies at (4, 3).
        std::memcpy(base + (n[0] / 2) * st[0] + (n[1] / 2) * st[1] + (three ? (n[2] / 2) * st[2] : 0), &one,
                    sizeof one);
    }
    // A cancelled fill leaves the kernel incomplete, so it must not reach the other overload.
    if (Progress().IsCanceled()) return;
    PairCorrelation(result, process, *kernel, fIntensity);
}

void CSpectralTransformation::RemoveCC(IImage& image) {
    if (image.Type() != IMAGE_GREY_F) Fail("TELV::CSpectralTransformation::RemoveCC", "Wrong image type ");
    const CSize& n = image.Size();
    const int dim = static_cast<int>(n.Dim());
    // A float image of any other dimension is left unchanged without an error, whereas a wrong
    // type throws.
    if (dim != 2 && dim != 3) return;
    // Takes the first axis with more than one pixel, so that the centre has a neighbour along it.
    // A 1 x 6 image uses axis 1, and a single pixel is left as it is.
    int axis = -1;
    for (int a = 0; a < dim && axis < 0; ++a)
        if (n[a] > 1) axis = a;
    if (axis < 0) return;
    CAcquiredRegion access(image, IImage::IAccess::MODE_READWRITE);
    const CSize& st = access->Stride();
    unsigned char* base = access->Ptr();
    std::int64_t offset = 0;
    for (int a = 0; a < dim; ++a) offset += (n[a] / 2) * st[a];
    // Overwrites the centre, where a centred spectrum holds frequency 0, with the pixel before it
    // on that axis: in 8 x 6, (4, 3) takes the value of (3, 3). An extent above 1 makes n/2 at
    // least 1, so the step back stays inside the image.
    std::memcpy(base + offset, base + offset - st[axis], sizeof(float));
}

}  // namespace TELV
