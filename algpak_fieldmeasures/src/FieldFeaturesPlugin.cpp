/*
 * Hooks the Xelo field measurement into the tool frame: Run measures the document's image first
 * and requests the view afterwards.
 */
#include "algpak_fieldmeasures/FieldFeaturesPlugin.h"

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"

using namespace TELV;

namespace zarn {

CFieldFeaturesPlugin::CFieldFeaturesPlugin() : CXeloFeatureToolFrame("CFieldFeaturesPlugin") {}

bool CFieldFeaturesPlugin::AcceptsImage(const CImage& image) {
    const int dim = static_cast<int>(image.Size().Dim());
    return image.Type() == IMAGE_BINARY_FG && (dim == 2 || dim == 3);
}

void CFieldFeaturesPlugin::Run(CValueMap& result) {
    CImage* image = DocumentImage();
    // DocumentImage is null without a document or for a null "content". The pixel type is tested
    // again here, the dimension only in AcceptsImage.
    if (image == nullptr || image->Type() != IMAGE_BINARY_FG) return;
    Xelo::CFieldFeatures::Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId);
    RequestAttributeView(result, Document());
}

}  // namespace zarn
