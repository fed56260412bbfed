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

bool HasKind(const CValueMap& map, const char* key, const std::type_info& type) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v != nullptr && AreTypesEqual(v->Type(), type);
}

// A direction map as a new document: the focused image's attributes, the
// history of the run and the map's own value range.
CValueMap* DirectionDocument(const IImage* direction, const CImage& focused, const std::string& history,
                             const char* angle, const std::string& label) {
    std::unique_ptr<CImage> image(dynamic_cast<CImage*>(const_cast<IImage*>(direction)));
    if (!image) {
        delete direction;
        throw CException(c_szPlugin, "Direction map is not an image in memory.", nullptr);
    }
    CValueVector minMax;
    const bool hasMinMax = CZarnHeaderTools::GetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    CZarnHeaderTools::SetAttributes(*image, focused.Attributes());
    CZarnHeaderTools::AddToHistory(*image, (history + "angle=" + angle + ")").c_str());
    if (hasMinMax) CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    auto document = std::make_unique<CValueMap>();
    document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
    document->SetEntry(CValue_Key("label"), new CValueString(label.c_str()));
    return document.release();
}

}  // namespace

CLocalFiberDirectionsPlugin::CLocalFiberDirectionsPlugin()
    : CZarnToolPlugin(c_szPlugin), m_dOtsuFactor(CHessianOrientations::m_fDefaultOtsuFactor) {}

CLocalFiberDirectionsPlugin::~CLocalFiberDirectionsPlugin() = default;

CLocalFiberDirectionsPlugin::StSettings CLocalFiberDirectionsPlugin::Settings() const {
    return {{m_nSubfield[0], m_nSubfield[1], m_nSubfield[2]},
            m_dFiberRadius,
            m_bAdvanced,
            m_bOutputDirections,
            m_dOtsuFactor,
            m_bUseOtsu,
            m_pMask};
}

bool CLocalFiberDirectionsPlugin::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_GREY_8 && HasDimension(image, 2, 3);
}

// The frame has taken the focused document; the settings are read here, in
// the order below (an error on the way leaves the earlier ones changed).
void CLocalFiberDirectionsPlugin::OnParameters(const CValueMap& data) {
    const CValue* pv = data.Entry(CValue_Key("parameters"), false);
    if (pv == nullptr || pv->GenericType() != CValue::VALTYPE_MAP) return;
    const CValueMap& p = *pv->Map();

    if (HasKind(p, "featureViewPlugin", typeid(CValueString)))
        m_sFeatureView = p.Entry(CValue_Key("featureViewPlugin"))->String().c_str();

    if (HasKind(p, "use_subfields", typeid(CValueBool))) {
        if (p.Entry(CValue_Key("use_subfields"))->Bool()) {
            m_nSubfield[0] = p.Entry(CValue_Key("subfield_x"), true)->Long();
            m_nSubfield[1] = p.Entry(CValue_Key("subfield_y"), true)->Long();
            m_nSubfield[2] = p.Entry(CValue_Key("subfield_z"), true)->Long();
        } else {
            m_nSubfield[0] = m_nSubfield[1] = m_nSubfield[2] = -1;
        }
    }

    if (p.HasEntry(CValue_Key("advanced"))) {
        m_bAdvanced = true;
        m_bOutputDirections = p.Entry(CValue_Key("advanced/output_directions"), true)->Bool();
        m_dOtsuFactor = p.Entry(CValue_Key("advanced/otsu_factor"), true)->Double();
        m_bUseOtsu = p.Entry(CValue_Key("advanced/use_otsu"), true)->Bool();
        m_pMask = UnwrapPointer<CImage>(p.Entry(CValue_Key("advanced/mask_image"), true));
    } else {
        m_bAdvanced = false;
        m_bOutputDirections = false;
        m_dOtsuFactor = CHessianOrientations::m_fDefaultOtsuFactor;
        m_bUseOtsu = true;
        m_pMask = nullptr;
    }

    if (HasKind(p, "fiber_radius", typeid(CValueDouble)))
        m_dFiberRadius = p.Entry(CValue_Key("fiber_radius"))->Double();
}

void CLocalFiberDirectionsPlugin::Run(CValueMap& result) {
    CValueMap* document = FocusedDocument();
    if (document == nullptr) return;
    auto fail = [](const char* message) { throw CException(c_szPlugin, message, nullptr); };
    if (!std::isfinite(m_dFiberRadius)) fail("Fiber radius must not be inf or nan.");
    if (!(m_dFiberRadius > 0)) fail("Fiber radius must be strictly positive.");
    if (!std::isfinite(m_dOtsuFactor)) fail("Otsu factor must not be inf or nan.");
    if (m_bUseOtsu && !(m_dOtsuFactor > 0)) fail("Otsu factor must be strictly positive.");
    if (!m_bUseOtsu && m_pMask == nullptr) fail("No valid mask image.");

    CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
    if (image == nullptr) return;
    const auto dim = image->Size().Dim();

    std::string history = "FiberDirections(";
    CSubfieldFiberDirections directions(m_dFiberRadius, m_dOtsuFactor, m_nSubfield[0], m_nSubfield[1],
                                        m_nSubfield[2]);
    std::unique_ptr<CValueMap> features(directions.Compute(*image, history, m_pMask, false));

    CValueMap& attributes = image->Attributes();
    const char* tag = CZarnHeaderTools::c_sTagFeatures.c_str();
    CValue* existing = attributes.Entry(CValue_Key(tag), false);
    if (existing == nullptr || existing->GenericType() != CValue::VALTYPE_MAP) {
        attributes.SetEntry(CValue_Key(tag), new CValueMap());
        existing = attributes.Entry(CValue_Key(tag), true);
    }
    existing->Map()->SetEntry(CValue_Key(CSubfieldFiberDirections::sFiberDirectionsId), features.release());

    const std::string label = document->EntryString(CValue_Key("label")).c_str();
    CSubfieldFiberDirections::RepackMeasuredFeaturesForZarn(result, m_sFeatureView.c_str(), nullptr, label.c_str(),
                                                           document);

    if (!(m_bAdvanced && m_bOutputDirections)) return;
    const IImage* theta = nullptr;
    const IImage* phi = nullptr;
    if (dim == 3)
        directions.GetDirections(theta, phi);
    else
        directions.GetDirections(theta);
    std::unique_ptr<const IImage> phiGuard(phi);
    std::unique_ptr<CValueMap> thetaDoc(DirectionDocument(theta, *image, history, "theta", label + " - Theta"));
    std::unique_ptr<CValueMap> phiDoc;
    if (dim == 3) phiDoc.reset(DirectionDocument(phiGuard.release(), *image, history, "phi", label + " - Phi"));

    if (!result.HasEntry(CValue_Key("output"))) result.SetEntry(CValue_Key("output"), new CValueMap());
    CValueMap& output = *result.Entry(CValue_Key("output"), true)->Map();
    if (!output.HasEntry(CValue_Key("documents"))) output.SetEntry(CValue_Key("documents"), new CValueMap());
    auto* add = new CValueVector();
    result.SetEntry(CValue_Key("output/documents/add"), add);
    add->SetEntry(CValue_Key(0u), new CValuePointer<CValueMap>(thetaDoc.release()));
    if (phiDoc) add->SetEntry(CValue_Key(1u), new CValuePointer<CValueMap>(phiDoc.release()));
}
