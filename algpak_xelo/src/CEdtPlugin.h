// The tool "EDT": the Euclidean distance transform of the focused binary
// image (Xelo::CEuclideanDistanceTransformation), added as a new document.
//
// Parameters, all required: "ComputeOn" ("foreground", else background),
// "OutputType" ("uint32", else float; only for squared distances),
// "EdgeTreatment" (a name of Xelo::EEdgeTreatment) and "exact_or_squared"
// ("exact values", else squared). A 32-bit result is refused for a
// calibrated image (spacing neither all 1 nor all 0). Float results carry
// "MINMAX"; every result carries its maximum distance. History:
// "edt(exact,fg,REFL)".
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CEdtPlugin : public CXeloToolFrame {
public:
    CEdtPlugin();
    ~CEdtPlugin() override;


protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Each required whenever parameters are given.
    TELV::TToolParam<std::string> m_computeOn{*this, "ComputeOn", "", {.required = true, .converts = true}};
    TELV::TToolParam<std::string> m_outputType{*this, "OutputType", "", {.required = true, .converts = true}};
    TELV::TToolParam<std::string> m_edgeTreatment{*this, "EdgeTreatment", "", {.required = true, .converts = true}};
    // "exact values", else the squared distances.
    TELV::TToolParam<std::string> m_exactOrSquared{
        *this, "exact_or_squared", "exact values", {.required = true, .converts = true}};
};

}  // namespace Xelo
