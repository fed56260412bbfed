/*
 * Gives the tools of this library their common options and a set of helpers for looking up
 * entries, checking image geometry and writing standard entries into a result. The helpers keep no
 * state of their own; LabelOr and RequestAttributesView rely on the focused document the frame
 * remembers.
 */
#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

#include <cstdio>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace zarn {

using namespace TELV;

namespace {
StToolOptions ZarnOptions(const char* pluginName) {
    StToolOptions options;
    options.pluginName = pluginName;
    options.failure = EnToolFailure::PassOn;
    options.update = EnParamUpdate::EachPresent;
    return options;
}
}  // namespace

CZarnToolPlugin::CZarnToolPlugin(const char* function, const char* pluginName)
    : CImageToolPlugin(function, ZarnOptions(pluginName)) {}

CZarnToolPlugin::~CZarnToolPlugin() = default;

const CValue* CZarnToolPlugin::FindEntry(const CValueMap& map, const char* path) {
    const CValueMap* at = &map;
    // A null path counts as empty text and so looks up the empty key.
    std::string rest(path ? path : "");
    for (;;) {
        const std::size_t slash = rest.find('/');
        // For "a/b" the first round looks up "a" and the second "b"; without a slash, substr takes
        // the whole rest. The last entry may be of any kind, but one with steps still to follow
        // must be a map.
        const CValue* entry = at->Entry(CValue_Key(rest.substr(0, slash).c_str()));
        if (entry == nullptr || slash == std::string::npos) return entry;
        if (entry->GenericType() != CValue::VALTYPE_MAP) return nullptr;
        at = entry->Map();
        rest = rest.substr(slash + 1);
    }
}

bool CZarnToolPlugin::HasDimension(const IImage& image, std::uint64_t low, std::uint64_t high) {
    const std::uint64_t dim = image.Size().Dim();
    return dim >= low && dim <= high;
}

CString CZarnToolPlugin::LabelOr(const char* fallback) const {
    const CValueMap* document = FocusedDocument();
    if (document != nullptr) {
        const CValue* label = document->Entry(CValue_Key("label"));
        if (label != nullptr && label->GenericType() == CValue::VALTYPE_STRING) return label->String();
    }
    return CString(fallback);
}

void CZarnToolPlugin::SpacingOf(const IImage& image, double& x, double& y, double& z) {
    x = y = z = 1.0;
    // Read into locals first, so that a failing GetSpacing cannot leave the caller with
    // half-changed values instead of 1.
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) {
        x = sx;
        y = sy;
        z = sz;
    }
}

void CZarnToolPlugin::CheckIsotropic(const IImage& image) const {
    double x, y, z;
    SpacingOf(image, x, y, z);
    char text3[512], text2[512];
    // A very large double needs over 300 characters in this format, so the text may be cut at the
    // buffer size, but it stays terminated.
    std::snprintf(text3, sizeof text3, "Only isotropic pixels are supported, but spacing is (%lf,%lf,%lf).", x, y, z);
    std::snprintf(text2, sizeof text2, "Only isotropic pixels are supported, but spacing is (%lf,%lf).", x, y);
    const bool threeD = image.Size().Dim() == 3;
    // Written as a negated equality so that NaN is refused too. Spacing (1,1,2) fails here for a
    // volume, while a planar image with the same values passes because z is not looked at.
    if (threeD && !(z == y)) throw CException(Function(), text3, nullptr);
    if (!(y == x)) throw CException(Function(), threeD ? text3 : text2, nullptr);
}

void CZarnToolPlugin::RequestAttributesView(CValueMap& result) const {
    auto* view = new CValueMap();
    view->SetEntry(CValue_Key("type"), new CValueString("ImageAttributesView"));
    view->SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(FocusedDocument()));
    result.SetEntry(CValue_Path("output/views/create"), new CValueVector(view));
}

void CZarnToolPlugin::SetMinMax(IImage& image, double min, double max) {
    CValueVector range(new CValueDouble(min), new CValueDouble(max));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
}

}  // namespace zarn
