/*
 * Decides which subfield edge lengths an image takes, and runs the measurement and its averaged
 * profile. The range and the refusal text serve the dialog's Ok, the check before the run and the
 * run itself, so the three agree. Run measures first, then reads the features back from the
 * image's attributes, averages them and stores the profile beside them; the averaging therefore
 * cannot come first.
 */
#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "algpak_fieldmeasures/SubfieldProfile.h"

using namespace TELV;

namespace zarn {

namespace {

// The image's spacing as the measurement is given it (1 along every axis
// of an image without one; z 0 for a 2-D image).
void MeasuredSpacing(const CImage& image, double spacing[3]) {
    spacing[0] = spacing[1] = spacing[2] = 0.0;
    if (image.Size().Dim() == 3) {
        if (!CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], spacing[2]))
            spacing[0] = spacing[1] = spacing[2] = 1.0;
    } else if (!CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], CZarnHeaderTools::g_dSpacingDummy)) {
        spacing[0] = spacing[1] = 1.0;
    }
}

// The measurement's part of the bar (of CPhaseProgress::c_nBar); the
// profile takes the rest.
constexpr int c_nMeasurementShare = 840;

std::string Number(double v) {
    std::ostringstream s;
    s << std::setprecision(6) << v;
    return s.str();
}

}  // namespace

StSubfieldSizeRange SubfieldSizeRange(const CImage& image) {
    double spacing[3];
    MeasuredSpacing(image, spacing);
    const int dim = std::min(static_cast<int>(image.Size().Dim()), 3);
    StSubfieldSizeRange range{0.0, std::numeric_limits<double>::infinity()};
    // Narrows the range axis by axis. For 100 x 100 x 20 voxels at spacing 0.5, 0.5, 2 the lower
    // end is max(1, 1, 4) = 4 and the upper end min(50, 50, 40) = 40. An axis of one voxel puts
    // the lower end above the upper, so no size fits.
    for (int a = 0; a < dim; ++a) {
        // A voxel's length as the subfields count it (Xelo::CSubfieldHelpers::ToPixel).
        const double voxel = spacing[a] <= 0 ? 1.0 : spacing[a];
        // An infinite or NaN spacing gives an inverted range, which no size can satisfy.
        if (!std::isfinite(voxel)) return {std::numeric_limits<double>::infinity(), 0.0};
        // Each subfield is measured as an image of its own, which needs two
        // voxels along every axis.
        range.min = std::max(range.min, 2.0 * voxel);
        range.max = std::min(range.max, static_cast<double>(image.Size()[a]) * voxel);
    }
    return range;
}

std::string SubfieldSizeRefusal(const CImage& image, const std::string& shown, const double* size) {
    const StSubfieldSizeRange range = SubfieldSizeRange(image);
    // Both ends are allowed. NaN fails both comparisons and is refused like a size out of range.
    if (size && *size >= range.min && *size <= range.max) return {};
    return "Subfield size has invalid value " + shown + ".\nLower boundary is " + Number(range.min) +
           " (two voxels).\nUpper boundary is " + Number(range.max) + " (the image's extent).";
}

CSubfieldFeaturesPlugin::CSubfieldFeaturesPlugin() : CXeloFeatureToolFrame("CSubfieldFeaturesPlugin") {}

bool CSubfieldFeaturesPlugin::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_BINARY_FG && image.Size().Dim() == 3;
}

std::string CSubfieldFeaturesPlugin::ParametersRefusal(const CValueMap& parameters, const CImage& focused) const {
    const CValue* entry = parameters.Entry(CValue_Key(m_subfieldSize.Key().c_str()), false);
    // A missing entry or one of another kind passes here; CStrictDouble raises the error for a
    // wrong kind when it takes the entry.
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_DOUBLE) return {};
    const double size = entry->Double();
    return SubfieldSizeRefusal(focused, Number(size), &size);
}

void CSubfieldFeaturesPlugin::Run(CValueMap& result) {
    if (Document() == nullptr) return;
    CImage* image = DocumentImage();
    if (image == nullptr || image->Type() != IMAGE_BINARY_FG) return;
    const double size = m_subfieldSize();
    // Checked again because a direct run does not pass through ParametersRefusal.
    if (const std::string refusal = SubfieldSizeRefusal(*image, Number(size), &size); !refusal.empty())
        throw CException(Function(), refusal.c_str(), nullptr);

    const int dim = static_cast<int>(image->Size().Dim());
    double spacing[3];
    MeasuredSpacing(*image, spacing);

    // One bar over the measurement and the profile, in the shares of their
    // times.
    IProgress& run = Progress();
    run.Start(CPhaseProgress::c_nBar, "Measuring subfields ...");
    CPhaseProgress bar(run);
    bar.Phase(0, c_nMeasurementShare);
    // The same length serves as edge and as step, so neighbouring subfields touch without
    // overlapping.
    Xelo::CSubfieldFeatures subfields(m_subfieldSize(), m_subfieldSize(), spacing);
    subfields.Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, &bar);
    bar.Phase(c_nMeasurementShare, CPhaseProgress::c_nBar);
    // The true asks for an error when the entry is missing, so the pointer is used below without a
    // null test.
    const CValue* stored = image->Attributes().Entry(CValue_Path("Features/Subfield Features"), true);
    std::unique_ptr<CValueMap> profile(
        CalculateAveragedProfile(*stored->Map(), spacing[0], spacing[1], spacing[2], dim, &bar));
    // release gives up the map only here; until then the unique_ptr frees it if something throws.
    StoreFeature(*image, "Subfield Features Averaged Profile", profile.release());
    bar.End();
    run.Finish();
    RequestAttributeView(result, Document());
}

}  // namespace zarn
