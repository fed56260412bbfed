/*
 * Computes spectra, covariances, convolutions and related results of the focused image, chosen by
 * the operation's name. A table of function pointers hides whether the routines for planes or for
 * volumes are at work, so the run picks the table once and then only branches on the operation.
 * One-slice volumes are flattened before and restored after. The result then receives the input's
 * attributes, a history entry and its own value range. A second image, needed by the pairwise
 * operations, is remembered between runs.
 */
#include "algpak_xelo/CSpectralPlugin.h"
#include "algpak_xelo/PointOps/FloatRange.h"
#include "algpak_xelo/SlicePlanes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "SpectralPlugin";

using Image = TELV::CImage;
using Unary = void (*)(Image&, const Image&);
using Binary = void (*)(Image&, const Image&, const Image&);

// The routines of one dimension.
struct StRoutines {
    // Both RoutinesOf templates fill these fields by position. Many share a signature, so two
    // swapped entries would still compile and silently run the wrong routine: a new field needs
    // its place in both lists.
    Unary autocovariance, power, logPower, magnitude, logMagnitude, phase, bartlett, bartlettFromCovariance;
    void (*complexToReal)(Image&, const Image&, int);
    // Returns a new image that the caller must own; Run puts it into a unique_ptr. The number is 0
    // for the real and 1 for the imaginary part.
    Image* (*component)(const Image&, int);
    void (*removeCC)(Image&);
    Binary covariance, convolution, covariancePeriodic, convolutionPeriodic;
};

template <class F>
StRoutines RoutinesOf3d() {
    // The lambdas capture nothing and so convert to plain function pointers. They turn the int
    // into the enumeration of F, which keeps the struct free of either routine class.
    return {&F::Autocovariance3d, &F::PowerSpectrum3d, &F::LogPowerSpectrum3d, &F::Magnitude3d, &F::LogMagnitude3d,
            &F::Phase3d, &F::BartlettSpectrum3d, &F::BartlettSpectrumFromCovariance3d,
            [](Image& r, const Image& i, int id) { F::Complex2Real3d(r, i, static_cast<typename F::EnFunctionId>(id)); },
            [](const Image& i, int c) { return F::GetComplexComponent(i, static_cast<typename F::ComplComponent>(c)); },
            &F::RemoveCC, &F::Covariance3d, &F::Convolution3d, &F::Covariance3dperiodic, &F::Convolution3dperiodic};
}

template <class F>
StRoutines RoutinesOf2d() {
    return {&F::Autocovariance2d, &F::PowerSpectrum2d, &F::LogPowerSpectrum2d, &F::Magnitude2d, &F::LogMagnitude2d,
            &F::Phase2d, &F::BartlettSpectrum2d, &F::BartlettSpectrumFromCovariance2d,
            [](Image& r, const Image& i, int id) { F::Complex2Real2d(r, i, static_cast<typename F::EnFunctionId>(id)); },
            [](const Image& i, int c) { return F::GetComplexComponent2d(i, static_cast<typename F::ComplComponent>(c)); },
            &F::RemoveCC2d, &F::Covariance2d, &F::Convolution2d, &F::Covariance2dperiodic, &F::Convolution2dperiodic};
}

// The spectra with a complex counterpart, by their Complex2Real id.
int SpectrumId(const std::string& op) {
    // The position is the id passed to complexToReal and also the index into the array "spectra"
    // in Run, so the three orders must agree.
    static const char* const names[5] = {"powerspectrum", "logpowerspectrum", "magnitude", "logmagnitude", "phase"};
    for (int i = 0; i < 5; ++i)
        if (op == names[i]) return i;
    // Callers read -1 as "not one of the five spectra".
    return -1;
}

bool IsAutocovarianceResult(const Image& image) {
    std::string history;
    if (!TELV::CZarnHeaderTools::GetHistory(image, history)) return false;
    // Exactly one character may follow the last "autocovariance", which fits the blank that ends
    // Run's history text: in "autocovariance " the word starts at 0, and 0 + 14 + 1 is the size
    // 15. Once another operation has been added behind it, the test fails.
    const std::size_t at = history.rfind("autocovariance");
    return at != std::string::npos && at + std::string("autocovariance").size() + 1 == history.size();
}

// The range of the result; check() is called before every slice (it throws
// the run's cancel).
template <class Check>
TELV::CValueVector MinMax(const Image& image, Check&& check) {
    // The infinities give way to the first finite pixel. The running value must stay the first
    // argument of std::min and std::max: a comparison with NaN is false, so the running value is
    // kept and NaN pixels are passed over.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    TELV::ForEachLine<float>(image, [&](const float* s, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t) {
        if (y == 0) check();
        for (std::int64_t i = 0; i < n; ++i) {
            low = std::min(low, s[i * step]);
            high = std::max(high, s[i * step]);
        }
    });
    TELV::CValueVector v;
    v.PushBack(new TELV::CValueDouble(low));
    v.PushBack(new TELV::CValueDouble(high));
    return v;
}

}  // namespace

CSpectralPlugin::CSpectralPlugin() : CXeloToolFrame(c_sName) {}
CSpectralPlugin::~CSpectralPlugin() = default;

bool CSpectralPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const Image* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const std::string op = m_operation();
    const auto& type = image->Type();
    bool ok = true;
    if (op == "bartlettsp") ok = type == TELV::IMAGE_BINARY_FG;
    else if (op == "cov2bartlettsp") ok = IsAutocovarianceResult(*image);
    else if (op == "extractreal" || op == "extractimag") ok = type == TELV::IMAGE_COMPLEX_F;
    else {
        // Operations not named above take any type that is not complex, and complex images only
        // for the five spectra: "magnitude" is accepted, "covariance" is not. An unknown name can
        // pass here for a grey image and is refused in Run.
        if (op == "removecc") ok = type == TELV::IMAGE_GREY_F;
        if (type == TELV::IMAGE_COMPLEX_F) ok = ok && SpectrumId(op) >= 0;
    }
    const int dim = image->Size().Dim();
    return ok && (dim == 2 || dim == 3);
}

void CSpectralPlugin::OnParameters(const TELV::CValueMap&) {
    // A run without "Image2" keeps the image given before.
    if (m_image2.Given()) m_second = m_image2();
}

void CSpectralPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const Image* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const std::string op = m_operation();
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image dimension not supported ");
    // A volume of one slice is transformed as its plane (the routines of
    // volumes take more than one slice), the answer made a one-slice volume.
    const Image* original = input;
    // These own the flattened images that "input" and "second" may point to, so they have to
    // outlive the transformation.
    std::unique_ptr<Image> plane, secondPlane;
    if (IsOneSlice(*input)) input = (plane = PlaneOf(*input)).get();
    const Image* second = m_second;
    // The second image is flattened only along with the first, so that both reach the routines
    // with the same dimension.
    if (plane && second != nullptr && IsOneSlice(*second)) second = (secondPlane = PlaneOf(*second)).get();
    // The dimension is asked after the flattening: a volume of 256 x 256 x 1 gets the routines for
    // planes.
    const StRoutines r = input->Size().Dim() == 3 ? RoutinesOf3d<CFastFourierTransformation>()
                                                  : RoutinesOf2d<CFastFourierTransformation2d>();
    const bool complex = input->Type() == TELV::IMAGE_COMPLEX_F;
    // The operations that transform the image take every pixel into every
    // value: one NaN or infinity would make them all NaN.
    const bool transforms = (!complex && SpectrumId(op) >= 0) || op == "autocovariance" || op == "bartlettsp" ||
                            op == "cov2bartlettsp";
    if (transforms)
        if (const std::uint64_t odd = NonFinitePixels(*input); odd > 0)
            Throw("The image holds " + std::to_string(odd) +
                  " pixel(s) that are NaN or infinite; the Fourier transform takes finite values only.");

    std::unique_ptr<Image> result;
    if (op == "extractreal" || op == "extractimag") {
        // This routine allocates its own result, unlike the others, which write into a float image
        // made beforehand.
        GuardedStep([&] { result.reset(r.component(*input, op == "extractreal" ? 0 : 1)); });
    } else {
        result = NewImage(TELV::IMAGE_GREY_F, input->Size(), TELV::CSize(0, 0, 0));
        Image& out = *result;
        const int spectrum = SpectrumId(op);
        const Unary spectra[5] = {r.power, r.logPower, r.magnitude, r.logMagnitude, r.phase};
        if (spectrum >= 0) {
            GuardedStep([&] {
                // The scope needs a name: an unnamed temporary would be destroyed at the end of
                // this statement, before the routine runs.
                const CFftProgressScope scope(&Progress());
                // A complex input goes to the conversion by id; other inputs go to the routine
                // that starts from the pixels.
                complex ? r.complexToReal(out, *input, spectrum) : spectra[spectrum](out, *input);
            });
        } else if (op == "autocovariance") {
            GuardedStep([&] {
                const CFftProgressScope scope(&Progress());
                r.autocovariance(out, *input);
            });
        } else if (op == "bartlettsp") {
            GuardedStep([&] { r.bartlett(out, *input); });
        } else if (op == "cov2bartlettsp") {
            GuardedStep([&] { r.bartlettFromCovariance(out, *input); });
        } else if (op == "removecc") {
            using FloatOnly = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;
            // The routine called afterwards works in place, so the pixels are copied into the
            // result first and the document's image stays unchanged. The set holds only the float
            // type.
            TELV::DispatchPixelType<FloatOnly>(
                input->Type(),
                [&](auto) {
                    TELV::ForEachLinePair<float, float>(
                        *input, out, [](const float* s, std::int64_t ss, float* t, std::int64_t ts, std::int64_t n) {
                            // Source and target have separate steps, as the two images may be laid
                            // out differently in memory.
                            for (std::int64_t i = 0; i < n; ++i) t[i * ts] = s[i * ss];
                        });
                },
                c_sName);
            GuardedStep([&] { r.removeCC(out); });
        } else {
            Binary pair = nullptr;
            if (op == "covariance") pair = r.covariance;
            else if (op == "convolution") pair = r.convolution;
            else if (op == "convolutionperiodic") pair = r.convolutionPeriodic;
            else if (op == "covarianceperiodic") pair = r.covariancePeriodic;
            // An unknown operation would hand out an image nothing was written to.
            if (pair == nullptr) Throw("Unknown operation '" + op + "' ");
            if (m_second == nullptr) Throw("No second image specified ");
            // Both sides are the images as given, before any flattening. Comparing with "input"
            // would set a plane against a one-slice volume. Equal sizes also mean that either both
            // images were flattened or neither.
            if (!(m_second->Size() == original->Size())) Throw("Images must have the same size ");
            GuardedStep([&] { pair(out, *input, *second); });
        }
    }
    if (plane) result = OneSliceOf(*result);
    // The attributes are to come from the document's own image, not from the temporary plane.
    input = original;
    // The content type the routine gave the result ("Autocovariance",
    // "SpectralData") outlives the input's attributes: "cov2bartlettsp"
    // needs it on an autocovariance made here.
    std::string content;
    // Has to be asked before SetAttributes, and is written back only if the routine had set a
    // type; otherwise the input's attributes stand as copied.
    const bool typed = TELV::CZarnHeaderTools::GetContentType(*result, content);
    TELV::CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    if (typed) TELV::CZarnHeaderTools::SetContentType(*result, content.c_str());
    TELV::CZarnHeaderTools::AddToHistory(*result, HistoryText("{operation} ", {}).c_str());
    // The range is a pass over the whole result: asked per slice.
    TELV::CZarnHeaderTools::SetMetaInfo(*result, "MINMAX", MinMax(*result, [&] { ThrowIfCancelled(); }));
    // A document without a label is no error here: the new one is then named after the operation.
    const TELV::CValue* label = document->Entry("label");
    AddDocument(data, label != nullptr ? label->String() : TELV::CString(op.c_str()), std::move(result));
}

}  // namespace Xelo
