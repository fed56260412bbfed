/*
 * Turns engine and classification numbers into names and back through two tables, and picks an
 * engine from those GetSupportedEngines reports. The position in a table is the enumerator's
 * value, so one direction is an array access and the other a linear search. What cannot be mapped
 * raises TELV::CException, while AutoSelectEngine answers an empty list through its return value.
 */
#include "wigpak_brickshade/CRenderEngineUtilities.h"

#include <algorithm>
#include <list>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace Kalo {

namespace {

// Indexed by EnRenderEngine: a new enumerator needs its name at the same position, or the names
// after it shift.
const char* const kEngineNames[] = {
    "RENDER_ENGINE_2D_3TS",          "RENDER_ENGINE_2D_3TS_TRI",        "RENDER_ENGINE_3D_T",
    "RENDER_ENGINE_3D_T_CG",         "RENDER_ENGINE_3D_T_CG_LIGHTING", "RENDER_ENGINE_3D_T_CG_ISO_VALUE",
    "RENDER_ENGINE_AUTO_SELECT"};

const char* const kClassificationNames[] = {"CLASSIFICATION_PRE_MONO", "CLASSIFICATION_PRE_LABEL",
                                            "CLASSIFICATION_POST"};

}  // namespace

std::string CRenderEngineUtilities::MapEngineEnumToString(unsigned engine) {
    // The parameter is unsigned, so one comparison covers the range; -1 would arrive as a huge
    // number and be refused.
    if (engine > RENDER_ENGINE_AUTO_SELECT)
        throw TELV::CException(TELV_EXLOC0("CRenderEngineUtilities::MapEngineEnumToString"),
                               ("Engine enum '" + std::to_string(engine) + "' not supported.").c_str());
    return kEngineNames[engine];
}

std::string CRenderEngineUtilities::MapClassificationEnumToString(unsigned classification) {
    if (classification > CLASSIFICATION_POST)
        throw TELV::CException(TELV_EXLOC0("CRenderEngineUtilities::MapClassificationEnumToString"),
                               ("Classification enum '" + std::to_string(classification) + "' not supported.").c_str());
    return kClassificationNames[classification];
}

EnRenderEngine CRenderEngineUtilities::MapStringToEnum(const std::string& name) {
    for (unsigned i = 0; i < RENDER_ENGINE_AUTO_SELECT; ++i)
        if (name == kEngineNames[i]) return static_cast<EnRenderEngine>(i);
    throw TELV::CException(TELV_EXLOC0("CRenderEngineUtilities::MapStringToEnum"), "No matching engine found");
}

EnClassification CRenderEngineUtilities::MapStringToEnum(const std::string& name, EnClassification) {
    // The unnamed argument only picks the overload; its value is not read.
    for (unsigned i = 0; i <= CLASSIFICATION_POST; ++i)
        if (name == kClassificationNames[i]) return static_cast<EnClassification>(i);
    throw TELV::CException(TELV_EXLOC0("CRenderEngineUtilities::MapStringToEnum"),
                           "No matching classification found");
}

EnRenderEngine CRenderEngineUtilities::AutoSelectEngine() {
    const std::list<EnRenderEngine> engines = GetSupportedEngines();
    static const EnRenderEngine preference[] = {RENDER_ENGINE_3D_T_CG, RENDER_ENGINE_3D_T_CG_LIGHTING,
                                                RENDER_ENGINE_3D_T, RENDER_ENGINE_2D_3TS_TRI,
                                                RENDER_ENGINE_2D_3TS};
    // The order of preference decides, not the probe's: with 2D_3TS and 3D_T reported, 3D_T is
    // chosen.
    for (EnRenderEngine e : preference)
        if (std::find(engines.begin(), engines.end(), e) != engines.end()) return e;
    return engines.empty() ? RENDER_ENGINE_AUTO_SELECT : engines.front();
}

}  // namespace Kalo
