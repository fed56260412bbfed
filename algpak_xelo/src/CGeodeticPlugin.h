// The tool "Geodetic": the discrete distance transform and the ultimate
// eroded and dilated sets (Xelo::CDiscreteDistanceTransformation) of the
// focused binary image, added as a new document.
//
// "Function" (given to Init): "DiscreteDistanceTransformation",
// "UltimateErodedSet" or "UltimateDilatedSet". Parameters: "Neighborhood"
// (required) and, for the distance transform, "ComputeOn" ("foreground" or
// "background"; another text is warned about and means background).
// History: "DDT(fg,Manhattan/N6)", "DDT(bg,N14_2)", "UltErodSet(N26)".
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CGeodeticPlugin : public CXeloToolFrame {
public:
    CGeodeticPlugin();
    ~CGeodeticPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::string m_function;
    TELV::TToolParam<std::string> m_neighborhood{
        *this, "Neighborhood", "", {.maxLength = 99, .required = true, .converts = true}};
    // The distance transformation's side: "foreground", else the background.
    TELV::TToolParam<std::string> m_computeOn{*this, "ComputeOn", "background"};
};

}  // namespace Xelo
