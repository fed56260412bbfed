#include "algpak_fractionprofile/ProfilePlugins.h"

#include <iostream>
#include <memory>

#include "algpak_fractionprofile/Profile.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"

using namespace TELV;

namespace zarn {

namespace {
const char* const c_szName = "ProfilePlugin";

bool ProfileDimension(const CImage& image) {
    const int dim = static_cast<int>(image.Size().Dim());
    return dim == 2 || dim == 3;
}
}  // namespace

CProfilePluginBase::CProfilePluginBase() : CFeatureToolFrame(c_szName, EnDocumentIntake::WhenInput) {}

void CProfilePluginBase::OnParameters(const CValueMap& data) {
    const CValue* entry = data.Entry(CValue_Key("parameters"));
    if (entry == nullptr || entry->Type() != typeid(CValueMap)) return;
    const CValueMap* parameters = entry->Map();
    if (!parameters->HasEntry(CValue_Key("usemaskimage"))) return;
    // The mask is taken from the same map as "usemaskimage" every time, so
    // that no image of an earlier run is read after its owner freed it.
    const CValue* mask = parameters->Entry(CValue_Key("maskimage"));
    m_pMaskImage = mask != nullptr && mask->GenericType() == CValue::VALTYPE_POINTER &&
                           mask->ElementType() == typeid(CImage)
                       ? UnwrapPointer<CImage>(mask)
                       : nullptr;
    const CValue* fill = parameters->Entry(CValue_Key("valueforemptyslices"));
    if (fill != nullptr && fill->Type() == typeid(CValueDouble)) m_dValueForEmptySlices = fill->Double();
}

void CProfilePluginBase::Run(CValueMap& result) {
    CImage* image = DocumentImage();
    if (image == nullptr) return;
    const std::string name = ProfileName(*image);
    const CImage* mask = nullptr;
    if (m_useMaskImage()) {
        if (m_pMaskImage == nullptr) {
            m_useMaskImage.Set(false);
        } else {
            if (m_pMaskImage->Type() != IMAGE_BINARY_FG)
                throw CException(name.c_str(),
                                 CString("Mask image must be of type MONO, but is of type '%1'.")
                                     .Arg(m_pMaskImage->Type().ToString())
                                     .c_str(),
                                 nullptr);
            if (!(m_pMaskImage->Size() == image->Size()))
                throw CException(name.c_str(),
                                 CString("Mask image size does not match: image '%1', mask '%2'.")
                                     .Arg(image->Size().ToString())
                                     .Arg(m_pMaskImage->Size().ToString())
                                     .c_str(),
                                 nullptr);
            mask = m_pMaskImage;
        }
    }
    auto profile = std::make_unique<CValueMap>();
    CalculateProfile(Statistic(), *image, mask, *profile, m_dValueForEmptySlices);
    StoreFeature(*image, name, profile.release());
    RequestAttributeView(result, Document());
}

void CProfilePluginBase::OnOtherFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        LogFailure(" catches a std::exception ", e.what());
        throw CException(c_szName, e.what(), nullptr);
    } catch (...) {
        std::cerr << c_szName << " catches an unknown exception " << std::endl;
        throw CException(c_szName, "Unknown exception ", nullptr);
    }
}

bool CAreaFractionProfilePlugin::AcceptsImage(const CImage& image) {
    const IImage::CType& t = image.Type();
    const bool accepted = m_grayValueProfile()
                              ? (t == IMAGE_GREY_8 || t == IMAGE_GREY_16 || t == IMAGE_GREY_32 || t == IMAGE_GREY_F)
                              : t == IMAGE_BINARY_FG;
    return accepted && ProfileDimension(image);
}

std::string CAreaFractionProfilePlugin::ProfileName(const CImage& image) const {
    return image.Type() == IMAGE_BINARY_FG ? "Area Fraction Profile" : "Grayvalue Profile";
}

bool CPointOpProfilePlugin::AcceptsImage(const CImage& image) {
    const IImage::CType& t = image.Type();
    return (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 || t == IMAGE_GREY_32 ||
            t == IMAGE_GREY_F) &&
           ProfileDimension(image);
}

std::string CPointOpProfilePlugin::ProfileName(const CImage&) const {
    static const struct {
        const char* type;
        const char* name;
    } names[] = {{"mean", "GrayvalueMeanProfile"}, {"sum", "GrayvalueSumProfile"},
                 {"min", "GrayvalueMinProfile"},   {"max", "GrayvalueMaxProfile"},
                 {"sdev", "GrayvalueVariationProfile"}, {"count", "GrayvalueCountProfile"}};
    for (const auto& n : names)
        if (m_type() == n.type) return n.name;
    return "GrayvalueMeanProfile";
}

}  // namespace zarn
