#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"

#include <cmath>
#include <memory>

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "algpak_fieldmeasures/SubfieldProfile.h"

using namespace TELV;

namespace zarn {

namespace {
const char* const c_szGetData = "CSubfieldFeaturesPlugin::GetData";
}

CSubfieldFeaturesPlugin::CSubfieldFeaturesPlugin() : CXeloFeatureToolFrame("CSubfieldFeaturesPlugin") {}

bool CSubfieldFeaturesPlugin::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_BINARY_FG && image.Size().Dim() == 3;
}

void CSubfieldFeaturesPlugin::Run(CValueMap& result) {
    if (Document() == nullptr) return;
    if (m_subfieldSize() <= 0.0) throw XELO_EXCEPTION(c_szGetData)("Subfield size must be strictly positive.");
    if (!std::isfinite(m_subfieldSize())) throw XELO_EXCEPTION(c_szGetData)("Subfield size must not be inf of nan.");
    CImage* image = DocumentImage();
    if (image == nullptr || image->Type() != IMAGE_BINARY_FG) return;

    const int dim = static_cast<int>(image->Size().Dim());
    double spacing[3] = {0.0, 0.0, 0.0};
    if (dim == 3) {
        if (!CZarnHeaderTools::GetSpacing(*image, spacing[0], spacing[1], spacing[2]))
            spacing[0] = spacing[1] = spacing[2] = 1.0;
    } else if (!CZarnHeaderTools::GetSpacing(*image, spacing[0], spacing[1], CZarnHeaderTools::g_dSpacingDummy)) {
        spacing[0] = spacing[1] = 1.0;
    }
    // A size that rounds to no voxel would give subfields without extent
    // and a lattice that never advances.
    static const char axes[3] = {'x', 'y', 'z'};
    for (int a = 0; a < dim && a < 3; ++a)
        if (Xelo::CSubfieldHelpers::ToPixel(m_subfieldSize(), spacing[a]) < 1)
            throw XELO_EXCEPTION(c_szGetData)(
                "Subfield size %g is smaller than one voxel along %c (spacing %g). Enlarge the subfield size.",
                m_subfieldSize(), axes[a], spacing[a]);

    Xelo::CSubfieldFeatures subfields(m_subfieldSize(), m_subfieldSize(), spacing);
    subfields.Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, &Progress());
    const CValue* stored = image->Attributes().Entry(CValue_Path("Features/Subfield Features"), true);
    std::unique_ptr<CValueMap> profile(
        CalculateAveragedProfile(*stored->Map(), spacing[0], spacing[1], spacing[2], dim));
    StoreFeature(*image, "Subfield Features Averaged Profile", profile.release());
    RequestAttributeView(result, Document());
}

}  // namespace zarn
