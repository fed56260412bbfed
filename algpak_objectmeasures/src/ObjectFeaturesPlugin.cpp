/*
 * Measures the objects of a label image and stores the resulting feature map in that image's
 * attributes. AcceptsImage screens type and size, and Run repeats the type and width tests before
 * it works. Run then prepares a second image object with attributes, spacing and a checked label
 * count, all before Xelo calculates on it. GetMaximum supplies the count where the image is not
 * marked as labelled, and the bound for 32-bit labels.
 */
#include "algpak_objectmeasures/ObjectFeaturesPlugin.h"

#include <algorithm>
#include <memory>

#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Utils/PointOperations.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/PixelDispatch.h"

using namespace TELV;

namespace zarn {

namespace {
const char* const c_szName = "CObjectFeaturesPlugin";

template <class T>
std::uint32_t MaximumOf(const CImage& image) {
    Xelo::visitors::CAnalyzerMinMax<T> visitor;
    visitor.m_max = 0;
    Xelo::CPointOperations::Analyse<T>(image, visitor);
    return visitor.m_max;
}
}  // namespace

CObjectFeaturesPlugin::CObjectFeaturesPlugin() : CXeloFeatureToolFrame(c_szName) {}

bool CObjectFeaturesPlugin::IsMeasuredType(const IImage::CType& type) {
    return IsPixelTypeIn<PixelTypes::Labels>(type);
}

std::uint32_t CObjectFeaturesPlugin::GetMaximum(const CImage& image) {
    const IImage::CType& type = image.Type();
    // The generic lambda is instantiated for the matching label type. The fallback needs its
    // explicit return type, since a lambda that only throws would be deduced as void.
    return DispatchPixelTypeOr<PixelTypes::Labels>(
        type, [&](auto tag) -> std::uint32_t { return MaximumOf<typename decltype(tag)::type>(image); },
        [&]() -> std::uint32_t {
            throw XELO_EXCEPTION("GetMaximum")("image type '%s' not supported.", type.ToString());
        });
}

bool CObjectFeaturesPlugin::AcceptsImage(const CImage& image) {
    if (!IsMeasuredType(image.Type())) return false;
    const CSize& size = image.Size();
    // The measurement needs three columns; a narrower image is refused here
    // rather than run without a result.
    if (size.x < 3) return false;
    // A 512 x 512 x 2 stack is refused, while a flat 3 x 2 image passes. Images of any other
    // dimension are refused.
    if (size.Dim() == 3) return size.z >= 3;
    if (size.Dim() == 2) return size.y >= 2;
    return false;
}

void CObjectFeaturesPlugin::Run(CValueMap& result) {
    CImage* image = DocumentImage();
    // No image or an unsupported type ends quietly without a result, whereas a too narrow image
    // raises an error.
    if (image == nullptr || !IsMeasuredType(image->Type())) return;
    if (image->Size().x < 3)
        throw CException(c_szName, "The image is narrower than 3 pixels along x: its objects cannot be measured.",
                         nullptr);

    // A second image object over the same pixels, with the attributes that
    // describe no content.
    CImage measured(image->Type(), image->Size(), image->Access().Ptr(), nullptr, nullptr, image->Stride());
    CZarnHeaderTools::SetAttributes(measured, image->Attributes());
    double sx = 1.0, sy = 1.0, sz = 1.0;
    // Resets all three values on failure, so that no partly read spacing is used.
    if (!CZarnHeaderTools::GetSpacing(*image, sx, sy, sz)) sx = sy = sz = 1.0;
    CZarnHeaderTools::SetSpacing(measured, sx, sy, sz);

    const CValue* contentType = image->Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagContentType));
    const bool labelled = contentType != nullptr && contentType->Type() == typeid(CValueString) &&
                          contentType->String() == CZarnHeaderTools::c_sContentTypeLabeled;
    // The count sizes the measurement's per-label tables; a stored count
    // comes from the file the image was read from, so it is bounded by what
    // the pixels can hold.
    const CSize& size = image->Size();
    // The count includes label 0, so 8-bit pixels allow 256 and 16-bit pixels 65536. A labelled
    // 32-bit image of 100 x 100 x 100 pixels with largest label 40 allows 1000001.
    std::uint64_t bound = 256;
    if (image->Type() == IMAGE_GREY_16) bound = 65536;
    std::uint64_t count = 0;
    if (labelled) {
        CZarnHeaderTools::GetNumberOfLabels(*image, count);
        if (image->Type() == IMAGE_GREY_32)
            bound = std::max<std::uint64_t>(std::uint64_t(GetMaximum(*image)) + 1,
                                            std::uint64_t(size.x) * std::uint64_t(size.y) * std::uint64_t(size.z) + 1);
    } else {
        // Added in 64 bits: a pixel value of 4294967295 gives 4294967296, which the test below
        // rejects instead of wrapping to 0.
        count = std::uint64_t(GetMaximum(*image)) + 1;
        bound = 4294967295u;
    }
    // The second comparison matters for huge 32-bit images, whose pixel count can lift the bound
    // beyond 32 bits.
    if (count > bound || count > 4294967295u)
        throw CException(c_szName,
                         CString("The label count %1 exceeds the labels the image can hold (%2).")
                             .Arg(count)
                             .Arg(std::min<std::uint64_t>(bound, 4294967295u))
                             .c_str(),
                         nullptr);
    CZarnHeaderTools::SetNumberOfLabels(measured, count);

    Xelo::CObjectFeatures::Calculate(measured, UseStatistics(), true,
                                     Xelo::CObjectFeaturesCalculator::s_nStdNeighborhoodId, &Progress());
    const CValue* features =
        measured.Attributes().Entry(CValue_Path(Xelo::CObjectFeatures::s_szTagObjectFeaturesInImageAttributes), true);
    // The features belong to the attributes of the local image object, which ends with this
    // function, so the focused image gets a clone.
    StoreFeature(*image, Xelo::CObjectFeatures::s_szTagObjectFeatures, features->Clone());
    RequestAttributeView(result, Document());
}

}  // namespace zarn
