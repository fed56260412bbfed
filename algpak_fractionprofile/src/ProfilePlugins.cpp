/*
 * Runs a profile tool on the document's image: checks the mask, has CalculateProfile fill a new
 * map, stores that map with the image and requests an attribute view. The base class keeps this
 * order, and the two derived tools supply the accepted image types, the profile name and the
 * statistic. The name is settled first because the mask refusals carry it as their function name.
 */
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

void CProfilePluginBase::Run(CValueMap& result) {
    CImage* image = DocumentImage();
    if (image == nullptr) return;
    const std::string name = ProfileName(*image);
    const CImage* mask = nullptr;
    if (m_useMaskImage()) {
        const CImage* given = m_maskImage();
        if (given == nullptr) {
            // Without an image the run goes on unmasked, and clearing the flag lets UseMaskImage()
            // report what really happened.
            m_useMaskImage.Set(false);
        } else {
            // CalculateProfile makes the same two checks, but under its own function name and only
            // after it has looked at the statistic; checked here, a bad mask is reported under the
            // profile's name.
            if (given->Type() != IMAGE_BINARY_FG)
                throw CException(name.c_str(),
                                 CString("Mask image must be of type MONO, but is of type '%1'.")
                                     .Arg(given->Type().ToString())
                                     .c_str(),
                                 nullptr);
            if (!(given->Size() == image->Size()))
                throw CException(name.c_str(),
                                 CString("Mask image size does not match: image '%1', mask '%2'.")
                                     .Arg(image->Size().ToString())
                                     .Arg(given->Size().ToString())
                                     .c_str(),
                                 nullptr);
            mask = given;
        }
    }
    // The map stays owned here until the computation has succeeded, so a throw frees it and leaves
    // no half-filled profile with the image.
    auto profile = std::make_unique<CValueMap>();
    CalculateProfile(Statistic(), *image, mask, *profile, m_valueForEmptySlices());
    StoreFeature(*image, name, profile.release());
    RequestAttributeView(result, Document());
}

// The bare throw re-raises the exception being handled, so this may be called only from inside a
// catch block; elsewhere it ends the program.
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
    // A type outside the table still gets a name, which mask refusals need; the run then fails in
    // CalculateProfile before anything is stored.
    for (const auto& n : names)
        if (m_type() == n.type) return n.name;
    return "GrayvalueMeanProfile";
}

}  // namespace zarn
