// Names of the render engines and classification methods, and the choice of
// the preferred engine among those the OpenGL probe found usable.
#pragma once

#include <string>

namespace Kalo {

enum EnRenderEngine : unsigned {
    RENDER_ENGINE_2D_3TS = 0,
    RENDER_ENGINE_2D_3TS_TRI = 1,
    RENDER_ENGINE_3D_T = 2,
    RENDER_ENGINE_3D_T_CG = 3,
    RENDER_ENGINE_3D_T_CG_LIGHTING = 4,
    RENDER_ENGINE_3D_T_CG_ISO_VALUE = 5,
    RENDER_ENGINE_AUTO_SELECT = 6
};

enum EnClassification : unsigned {
    CLASSIFICATION_PRE_MONO = 0,
    CLASSIFICATION_PRE_LABEL = 1,
    CLASSIFICATION_POST = 2
};

// Static mappings between enumerators and their names. Names compare exactly
// (same bytes, case-sensitive, no trimming).
class CRenderEngineUtilities {
public:
    // TELV::CException "Engine enum '<n>' not supported." above 6.
    static std::string MapEngineEnumToString(unsigned engine);
    // TELV::CException "Classification enum '<n>' not supported." above 2.
    static std::string MapClassificationEnumToString(unsigned classification);
    // Engines 0 to 5; any other name ("RENDER_ENGINE_AUTO_SELECT" too) raises
    // TELV::CException "No matching engine found".
    static EnRenderEngine MapStringToEnum(const std::string& name);
    // Classifications 0 to 2; TELV::CException "No matching classification found".
    // The classification form takes a tag argument, as both forms share a name.
    static EnClassification MapStringToEnum(const std::string& name, EnClassification /*tag*/);
    // The first of 3D_T_CG, 3D_T_CG_LIGHTING, 3D_T, 2D_3TS_TRI, 2D_3TS that the
    // probe lists; else the list's first entry; RENDER_ENGINE_AUTO_SELECT for
    // an empty list.
    static EnRenderEngine AutoSelectEngine();
};

}  // namespace Kalo
