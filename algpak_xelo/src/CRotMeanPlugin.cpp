/*
 * Measures a rotation mean of the focused image and leaves it as a record in that image's
 * attributes. Run reduces a one-slice volume to its plane, lets RotationMean call the 2-D or 3-D
 * routine for the chosen operation, and copies the record back from the plane if there was one. It
 * then asks for an attribute view through the output data. The float image used during the
 * calculation is thrown away.
 */
#include "algpak_xelo/CRotMeanPlugin.h"
#include "algpak_xelo/SlicePlanes.h"

#include <functional>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "RotationMeanPlugin";

// Runs the operation with the routines of one family (F3 3-D names, else 2-D).
template <class F, bool three>
void RotationMean(const std::string& op, CImage& result, CImage& input, const CImage* second, float inserted,
                  float factor, const std::function<void(const std::string&)>& fail) {
    if (op == "autocov2rotmean") {
        if constexpr (three) F::Autocovariance2RotMean3d(result, input, inserted, factor);
        else F::Autocovariance2RotMean2d(result, input, inserted, factor);
    } else if (op == "bs2rotmean") {
        if constexpr (three) F::BartlettSpectrum2RotMean3d(result, input, inserted, factor);
        else F::BartlettSpectrum2RotMean2d(result, input, inserted, factor);
    } else if (op == "image2rotmean") {
        if constexpr (three) F::Image2RotMean3d(result, input, inserted, factor);
        else F::Image2RotMean2d(result, input, inserted, factor);
    } else {
        // fail has to throw, because the next line dereferences second.
        if (second == nullptr) fail("No second image specified ");
        if (!(second->Size() == input.Size())) fail("Images must have the same size ");
        if (op != "cov2rotmean") return;
        if constexpr (three) F::Covariance2RotMean3d(result, input, *second, inserted, factor);
        else F::Covariance2RotMean2d(result, input, *second, inserted, factor);
    }
}

}  // namespace

CRotMeanPlugin::CRotMeanPlugin() : CXeloToolFrame(c_sName) {}
CRotMeanPlugin::~CRotMeanPlugin() = default;

bool CRotMeanPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    // The Bartlett spectrum is taken of binary images only; the other operations accept the
    // remaining types except complex ones.
    if (m_operation() == "bs2rotmean" && image->Type() != TELV::IMAGE_BINARY_FG) return false;
    if (image->Type() == TELV::IMAGE_COMPLEX_F) return false;
    const int dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

void CRotMeanPlugin::OnParameters(const TELV::CValueMap&) {
    // A run without "Image2" keeps the image given before.
    if (m_image2.Given()) m_second = m_image2();
}

void CRotMeanPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const int dim = input->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image dimension not supported");
    // A volume of one slice is measured as its plane; the record goes onto
    // the volume.
    std::unique_ptr<CImage> plane, secondPlane;
    // analysed and second are plain views that may point into the two unique_ptrs above, so those
    // must live until the calculation is over.
    CImage* analysed = input;
    const CImage* second = m_second;
    if (IsOneSlice(*input)) {
        analysed = (plane = PlaneOf(*input)).get();
        // The second image is reduced only along with the input. If it is not a single slice
        // itself, it keeps its size and fails the size comparison in RotationMean.
        if (second != nullptr && IsOneSlice(*second)) second = (secondPlane = PlaneOf(*second)).get();
    }
    auto work = NewImage(TELV::IMAGE_GREY_F, analysed->Size(), TELV::CSize(0, 0, 0));
    TELV::CZarnHeaderTools::SetAttributes(*work, analysed->Attributes());
    // Taken from analysed and not from dim, so that a volume reduced to its plane goes to the 2-D
    // routines.
    const bool three = analysed->Size().Dim() == 3;
    const auto inserted = static_cast<float>(m_inserted()), factor = static_cast<float>(m_digitize());
    const auto fail = [this](const std::string& message) { Throw(message); };
    const std::string op = m_operation();
    GuardedStep([&] {
        if (three) RotationMean<CFastFourierTransformation, true>(op, *work, *analysed, second, inserted, factor, fail);
        else RotationMean<CFastFourierTransformation2d, false>(op, *work, *analysed, second, inserted, factor, fail);
    });
    // The pixels are no longer needed, since the answer lies in the attributes; the memory is
    // given back before the view is requested.
    work.reset();
    if (plane) {
        const TELV::CValue_Key means(TELV::CZarnHeaderTools::c_sTagRotMean);
        // The plane and its attributes end with this method, so the input gets a clone of the
        // record. If the routine wrote none, the input's attributes stay as they were.
        if (const TELV::CValue* record = plane->Attributes().Entry(means, false))
            input->Attributes().SetEntry(means, record->Clone(TELV::CValue::TF_NONE));
    }
    // The request is a list with one map, which names the view's type and points to the document.
    // Each release() passes ownership on, from the map to the list and from the list to the data.
    auto request = std::make_unique<TELV::CValueMap>();
    request->SetEntry("type", new TELV::CValueString("ImageAttributesView"));
    request->SetEntry("document", new TELV::CValuePointer<TELV::CValueMap>(document));
    auto create = std::make_unique<TELV::CValueVector>();
    create->PushBack(request.release());
    data.SetEntry("output/views/create", create.release());
}

}  // namespace Xelo
