/*
 * Runs the fibre-direction analysis on the focused image and delivers the outcome in two places:
 * the image's own attributes and the result map. OnParameters first brings the values the frame
 * has read into a consistent set; Run then checks them, computes, attaches the features and
 * requests the view. Direction maps follow last and only in advanced mode, each wrapped by
 * DirectionDocument with the history text that went through the computation.
 */
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsPlugin.h"

#include <cmath>
#include <memory>

#include "ZarnFilterOrientations/HessianOrientations.h"
#include "ZarnFilterOrientations/SubfieldFiberDirections.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {

const char* const c_szPlugin = "CLocalFiberDirectionsPlugin";

// A direction map as a new document: the focused image's attributes, the
// history of the run and the map's own value range.
CValueMap* DirectionDocument(const IImage* direction, const CImage& focused, const std::string& history,
                             const char* angle, const std::string& label) {
    // Takes over `direction` in every case: when the cast fails the guard is empty, so the object
    // is deleted by hand before the throw.
    std::unique_ptr<CImage> image(dynamic_cast<CImage*>(const_cast<IImage*>(direction)));
    if (!image) {
        delete direction;
        throw CException(c_szPlugin, "Direction map is not an image in memory.", nullptr);
    }
    // The map's value range has to be read before SetAttributes puts the focused image's
    // attributes in place, and is written back afterwards; otherwise the new document would carry
    // the range of the grey image.
    CValueVector minMax;
    const bool hasMinMax = CZarnHeaderTools::GetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    CZarnHeaderTools::SetAttributes(*image, focused.Attributes());
    // Closes the bracket that Run opens with "FiberDirections(", so the entry ends in
    // "angle=theta)" or "angle=phi)".
    CZarnHeaderTools::AddToHistory(*image, (history + "angle=" + angle + ")").c_str());
    if (hasMinMax) CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    auto document = std::make_unique<CValueMap>();
    document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
    document->SetEntry(CValue_Key("label"), new CValueString(label.c_str()));
    return document.release();
}

}  // namespace

CLocalFiberDirectionsPlugin::CLocalFiberDirectionsPlugin() : CZarnToolPlugin(c_szPlugin) {}

CLocalFiberDirectionsPlugin::~CLocalFiberDirectionsPlugin() = default;

CLocalFiberDirectionsPlugin::StSettings CLocalFiberDirectionsPlugin::Settings() const {
    // Filled by position, so the order must follow the members of StSettings.
    return {{m_subfieldX(), m_subfieldY(), m_subfieldZ()},
            m_fiberRadius(),
            m_bAdvanced,
            m_outputDirections(),
            m_otsuFactor(),
            m_useOtsu(),
            m_mask()};
}

bool CLocalFiberDirectionsPlugin::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_GREY_8 && HasDimension(image, 2, 3);
}

// The frame has read the declared parameters in their order (an error on the
// way leaves the earlier ones changed); what a map of parameters leaves out
// goes back here.
void CLocalFiberDirectionsPlugin::OnParameters(const CValueMap&) {
    if (!ParametersGiven()) return;
    // Only a false that was really given clears the sizes; when "use_subfields" is left out, the
    // earlier sizes stay.
    if (m_useSubfields.Taken() && !m_useSubfields()) {
        m_subfieldX.Set(-1);
        m_subfieldY.Set(-1);
        m_subfieldZ.Set(-1);
    }
    // The presence flag is asked afresh by every update, so its answer is kept here for Run; the
    // early return above leaves it as it was.
    m_bAdvanced = m_advanced();
    if (m_bAdvanced) return;
    m_outputDirections.Reset();
    m_otsuFactor.Reset();
    m_useOtsu.Reset();
    m_mask.Reset();
}

void CLocalFiberDirectionsPlugin::Run(CValueMap& result) {
    CValueMap* document = FocusedDocument();
    if (document == nullptr) return;
    auto fail = [](const char* message) { throw CException(c_szPlugin, message, nullptr); };
    const double radius = m_fiberRadius(), otsu = m_otsuFactor();
    // Infinity would pass the test for a positive value, so finiteness is checked separately.
    if (!std::isfinite(radius)) fail("Fiber radius must not be inf or nan.");
    if (!(radius > 0)) fail("Fiber radius must be strictly positive.");
    // The factor goes to the computation even when Otsu is off, so it must be finite in any case,
    // while its sign matters only with Otsu: -1 with a mask is accepted.
    if (!std::isfinite(otsu)) fail("Otsu factor must not be inf or nan.");
    if (m_useOtsu() && !(otsu > 0)) fail("Otsu factor must be strictly positive.");
    if (!m_useOtsu() && m_mask() == nullptr) fail("No valid mask image.");

    CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    if (image == nullptr) return;
    const auto dim = image->Size().Dim();

    std::string history = "FiberDirections(";
    CSubfieldFiberDirections directions(radius, otsu, m_subfieldX(), m_subfieldY(), m_subfieldZ());
    std::unique_ptr<CValueMap> features(directions.Compute(*image, history, m_mask(), false));

    CValueMap& attributes = image->Attributes();
    const char* tag = CZarnHeaderTools::c_sTagFeatures.c_str();
    CValue* existing = attributes.Entry(CValue_Key(tag), false);
    // An entry of another kind is replaced by an empty map, because Map() is used on it below; an
    // existing map keeps its other features.
    if (existing == nullptr || existing->GenericType() != CValue::VALTYPE_MAP) {
        attributes.SetEntry(CValue_Key(tag), new CValueMap());
        existing = attributes.Entry(CValue_Key(tag), true);
    }
    // From here the attributes own the features. The repack step below is handed the document and
    // not the features, so they must be attached before it.
    existing->Map()->SetEntry(CValue_Key(CSubfieldFiberDirections::sFiberDirectionsId), features.release());

    const std::string label = document->EntryString(CValue_Key("label")).c_str();
    CSubfieldFiberDirections::RepackMeasuredFeaturesForZarn(result, m_featureView().c_str(), nullptr, label.c_str(),
                                                           document);

    if (!(m_bAdvanced && m_outputDirections())) return;
    const IImage* theta = nullptr;
    const IImage* phi = nullptr;
    if (dim == 3)
        directions.GetDirections(theta, phi);
    else
        directions.GetDirections(theta);
    // Keeps phi from leaking if building the theta document throws; for a planar image it holds
    // null.
    std::unique_ptr<const IImage> phiGuard(phi);
    std::unique_ptr<CValueMap> thetaDoc(DirectionDocument(theta, *image, history, "theta", label + " - Theta"));
    std::unique_ptr<CValueMap> phiDoc;
    if (dim == 3) phiDoc.reset(DirectionDocument(phiGuard.release(), *image, history, "phi", label + " - Phi"));

    // Created only when missing, since the repack step has already worked on `result` and its
    // entries under "output" must survive.
    if (!result.HasEntry(CValue_Key("output"))) result.SetEntry(CValue_Key("output"), new CValueMap());
    CValueMap& output = *result.Entry(CValue_Key("output"), true)->Map();
    if (!output.HasEntry(CValue_Key("documents"))) output.SetEntry(CValue_Key("documents"), new CValueMap());
    auto* add = new CValueVector();
    result.SetEntry(CValue_Key("output/documents/add"), add);
    // Theta is at index 0 and phi, for volumes only, at index 1. The maps are released into plain
    // pointer values, so whoever receives the result has to adopt them.
    add->SetEntry(CValue_Key(0u), new CValuePointer<CValueMap>(thetaDoc.release()));
    if (phiDoc) add->SetEntry(CValue_Key(1u), new CValuePointer<CValueMap>(phiDoc.release()));
}
