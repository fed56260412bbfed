/*
 * Filters a label image into a new one by the declared limits and publishes it as a document.
 * AcceptsImage screens the image, Limits turns the signed tool parameters into the filter's
 * unsigned record, and Run filters, renumbers, and then stamps label count and history. SetLimits
 * and ParametersOf go the other way, so that a dialog's answer has the form the tool reads.
 */
#include "algpak_objectmeasures/ObjectSizePlugin.h"

#include <memory>

#include "korlib2core/System/CString.h"
#include "korlib2core/System/HugePages.h"

using namespace TELV;

namespace zarn {

namespace {
const char* const c_szName = "CObjectSizePlugin";
}

CObjectSizePlugin::CObjectSizePlugin() : CFeatureToolFrame(c_szName, EnDocumentIntake::WhenPresentWithImage) {}

bool CObjectSizePlugin::AcceptsImage(const CImage& image) {
    if (image.Size().Dim() != 3) return false;
    const IImage::CType& type = image.Type();
    if (!(type == IMAGE_GREY_8 || type == IMAGE_GREY_16 || type == IMAGE_GREY_32)) return false;
    // The type is checked before Map() is used, so an entry of another kind means refusal rather
    // than an error.
    const CValue* features =
        image.Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str(), true, true));
    return features != nullptr && features->Type() == typeid(CValueMap) &&
           features->Map()->HasEntry(CValue_Key("Object Features", true, true));
}

// The casts keep the bits, so values beyond the signed range survive the round trip with
// SetLimits: 3000000000 is held as -1294967296 and comes back as 3000000000.
StObjectSizeParameters CObjectSizePlugin::Limits() const {
    StObjectSizeParameters limits;
    limits.MinVolume = static_cast<std::uint32_t>(m_minVolume());
    limits.MaxVolume = static_cast<std::uint32_t>(m_maxVolume());
    limits.ObjectType = static_cast<std::uint32_t>(m_objectType());
    limits.MinSphericity = m_minSphericity();
    limits.MaxSphericity = m_maxSphericity();
    return limits;
}

void CObjectSizePlugin::SetLimits(const StObjectSizeParameters& limits) {
    m_minVolume.Set(static_cast<std::int32_t>(limits.MinVolume));
    m_maxVolume.Set(static_cast<std::int32_t>(limits.MaxVolume));
    m_objectType.Set(static_cast<std::int32_t>(limits.ObjectType));
    m_minSphericity.Set(limits.MinSphericity);
    m_maxSphericity.Set(limits.MaxSphericity);
}

CValueMap* CObjectSizePlugin::ParametersOf(const StObjectSizeParameters& limits) {
    // A temporary tool writes the map, so keys and kinds follow the declarations without a second
    // list to maintain.
    CObjectSizePlugin declared;
    declared.SetLimits(limits);
    auto map = std::make_unique<CValueMap>();
    declared.ReportParameters(*map);
    return map.release();
}

void CObjectSizePlugin::Run(CValueMap& result) {
    const CImage* input = DocumentImage();
    if (input == nullptr) throw CException(c_szName, "No focused document with an image to filter.", nullptr);

    // Same type and size as the input, because FilterLabels throws on a mismatch of either.
    auto output = std::make_unique<CImage>(input->Type(), input->Size(), input->Stride());
    // Advised before the first write, since memory pages are assigned when first touched.
    AdviseHugePages(output->Buffer().Ptr(), output->Buffer().Size());
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    const StObjectSizeParameters limits = Limits();
    CObjectSizeAlgotithm filter(*input, limits);
    // Labels beyond the features would be left out of the filter and keep
    // whatever the new image held: features that do not belong to the image.
    const std::uint32_t largest = CObjectSizeAlgotithm::LargestLabel(*input);
    // The number of labels counts the background: 9 objects give 10 labels, so 9 passes and 10 is
    // refused.
    if (largest >= filter.NumberOfLabels())
        throw CException(c_szName,
                         CString("The image holds the label %1, beyond the %2 labels of its object features.")
                             .Arg(static_cast<std::uint64_t>(largest))
                             .Arg(static_cast<std::uint64_t>(filter.NumberOfLabels()))
                             .c_str(),
                         nullptr);
    if (filter.NumberOfLabels() <= 1) output->Buffer().Set(0);  // nothing is filtered then
    filter.FilterLabels(*input, *output);
    // Kept labels close up in ascending order: if 3 and 5 remain they become 1 and 2, kept is 2
    // and the label count with background is 3. The sum is done in 64 bits so that it cannot wrap.
    const std::uint32_t kept = filter.RenumberLabels(*output);
    const std::uint64_t labels = std::uint64_t(kept) + 1;
    CZarnHeaderTools::SetNumberOfLabels(*output, labels);
    const std::string history = "objectFilter<" + std::to_string(labels) + ">(" + limits.ToText() + ")";
    CZarnHeaderTools::AddToHistory(*output, history.c_str(), 0);

    const CValue* label = Document()->Entry(CValue_Key("label"));
    const CString text = label != nullptr && label->GenericType() == CValue::VALTYPE_STRING ? label->String()
                                                                                          : CString("ObjectSizeFilter");
    result.SetEntry(CValue_Key("output"), new CValueMap());
    // The image is handed over here, so its label count and history must already be set.
    AddDocument(result, text, std::move(output));
}

}  // namespace zarn
