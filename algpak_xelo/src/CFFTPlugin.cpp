/*
 * Applies a forward or inverse Fourier transform to the focused image and publishes the outcome.
 * The sign of the direction decides the required input type, the type of the result and how many
 * range values come back, and the dimension decides which transform class is called. Run refuses
 * unsuitable input before allocating anything, then lets the transform fill the result and sets
 * the metadata on top of what the transform has copied.
 */
#include "algpak_xelo/CFFTPlugin.h"
#include "algpak_xelo/PointOps/FloatRange.h"

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "CFFTPlugin";

TELV::CValueVector Range(float low, float high) {
    TELV::CValueVector v;
    v.PushBack(new TELV::CValueDouble(low));
    v.PushBack(new TELV::CValueDouble(high));
    return v;
}

}  // namespace

CFFTPlugin::CFFTPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CFFTPlugin::~CFFTPlugin() = default;

// A direction of 0 passes both sign tests, so it is accepted here and refused by Run with a
// message. Inverse needs a complex image, forward one that is not complex.
bool CFFTPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const bool complex = image->Type() == TELV::IMAGE_COMPLEX_F;
    if (m_direction() < 0 && !complex) return false;
    if (m_direction() > 0 && complex) return false;
    return true;
}

void CFFTPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    // A missing document, content or image ends the run quietly without a result, whereas a wrong
    // direction, type or dimension throws.
    if (document == nullptr) return;
    const TELV::CValue* content = document->Entry("content");
    if (content == nullptr) return;
    const CImage* input = ContentOf(*document);
    if (input == nullptr) return;
    const std::int32_t direction = m_direction();
    if (direction == 0) ThrowWithLine("Invalid FFTPlugin Parameter: >0 --> forward, <0 --> inverse, ==0 --> undefined!");
    const bool inverse = direction < 0;
    if (inverse && input->Type() != TELV::IMAGE_COMPLEX_F) ThrowWithLine("Need complex input for inverse DFT.");
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) ThrowWithLine("Image dimension not supported");
    // Every value of a transform takes every pixel in: one NaN or infinity
    // would make them all NaN.
    if (const std::uint64_t odd = NonFinitePixels(*input); odd > 0)
        ThrowWithLine("The image holds " + std::to_string(odd) +
                      " pixel(s) that are NaN or infinite; the Fourier transform takes finite values only.");

    auto result = NewImage(inverse ? TELV::IMAGE_GREY_F : TELV::IMAGE_COMPLEX_F, input->Size(), TELV::CSize(0, 0, 0));
    // Filled by the transform: minimum and maximum of the real parts, and for the forward
    // direction also those of the imaginary parts at positions 2 and 3.
    std::vector<float> range;
    GuardedStep([&] {
        // The scope object has to exist before the transform starts, and leaves with this step
        // even if the transform throws.
        const CFftProgressScope scope(&Progress());
        if (dim == 3)
            range = inverse ? CFastFourierTransformation::InverseFft3d(*input, *result)
                            : CFastFourierTransformation::Fft3d(*input, *result);
        else
            range = inverse ? CFastFourierTransformation2d::InverseFft2d(*input, *result)
                            : CFastFourierTransformation2d::Fft2d(*input, *result);
    });
    // The transforms copy the attributes and take the spacing to the other
    // domain; the 3-D ones also write the history entry, so that each result
    // gets exactly one.
    const char* history = inverse ? "InverseFFT" : "FFT";
    if (dim == 2) TELV::CZarnHeaderTools::AddToHistory(*result, history);
    // Set after the transform has copied the attributes, so that a range recorded for the input
    // does not stay on the result. at() throws if the transform gave too few values.
    TELV::CZarnHeaderTools::SetMetaInfo(*result, "MINMAX", Range(range.at(0), range.at(1)));
    if (!inverse) TELV::CZarnHeaderTools::SetMetaInfo(*result, "MINMAXIMAG", Range(range.at(2), range.at(3)));
    const TELV::CValue* label = document->Entry("label");
    // The new document takes over the label of its source; the fixed names serve only for a
    // document without one.
    const TELV::CString text = label != nullptr ? label->String() : TELV::CString(inverse ? "IFFTOutput" : "FFTOutput");
    AddDocument(data, text, std::move(result));
}

}  // namespace Xelo
