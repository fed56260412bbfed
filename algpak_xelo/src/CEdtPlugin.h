// The tool "EDT": the Euclidean distance transform of the focused binary
// image (Xelo::CEuclideanDistanceTransformation), added as a new document.
//
// Parameters, all required: "ComputeOn" ("foreground", else background),
// "OutputType" ("uint32", else float; only for squared distances, and a
// dialog offers it only while they are chosen),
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

    // Why the answer would be refused on the focused image: squared values
    // as 32-bit integers of a calibrated image (Run's message), else empty.
    std::string ParametersRefusal(const TELV::CValueMap& parameters, const TELV::CImage& focused) const override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The refusal of 32-bit results for a calibrated image (empty: allowed).
    static std::string IntegerRefusal(const TELV::CImage& input);
    // Each required whenever parameters are given.
    TELV::TToolParam<std::string> m_computeOn{
        *this, "ComputeOn", "", TELV::ToolChoices({{"foreground", "Foreground"}, {"background", "Background"}}),
        {.required = true, .converts = true, .caption = "Distances of", .checked = false}};
    TELV::TToolParam<std::string> m_outputType{
        *this, "OutputType", "", TELV::ToolChoices({{"float", "Float"}, {"uint32", "32-bit integers"}}),
        {.required = true,
         .converts = true,
         .caption = "Result type",
         .tooltip = "Squared distances only; exact distances are always float",
         .checked = false,
         .activeIf = {"exact_or_squared", {"squared values"}}}};
    TELV::TToolParam<std::string> m_edgeTreatment{*this, "EdgeTreatment", "",
                                                  TELV::ToolChoices({{"no edge treatment", "None"},
                                                                     {"embedded", "Embedded"},
                                                                     {"periodic", "Periodic"},
                                                                     {"plus sampling", "Plus sampling"},
                                                                     {"reflective", "Mirror at the edge"},
                                                                     {"reflective double edge", "Mirror, edge doubled"}}),
                                                  {.required = true, .converts = true, .caption = "Edge treatment", .checked = false}};
    // "exact values", else the squared distances.
    TELV::TToolParam<std::string> m_exactOrSquared{
        *this, "exact_or_squared", "exact values",
        TELV::ToolChoices({{"exact values", "Exact distances"}, {"squared values", "Squared distances"}}),
        {.required = true, .converts = true, .caption = "Values", .checked = false}};
};

}  // namespace Xelo
