// The tool "Extrema": hole filling, hill cutting, hills and holes, regional
// extrema and the h-extrema of the focused image.
//
// "Function" (Init): "FillHoles", "CutHills", "ExtractHoles", "ExtractHills",
// "RegionalExtrema", "HExtrema". Parameters: "Neighborhood" ("Neigh_6",
// "Neigh_14_1", "Neigh_14_2", "Neigh_26"; the 2-D forms for 2-D images),
// "Extremaform" ("RegionalMaxima", "RegionalMinima", "HMaxima", "HMinima",
// "HConcav", "HConvex", "ExtendedHMaxima", "ExtendedHMinima"), "DynamicH" or
// the pair "DynamicHmin"/"DynamicHmax" (integers). RegionalExtrema without a
// regional form is refused rather than answering an unwritten image.
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CExtremaPlugin : public CXeloToolFrame {
public:
    CExtremaPlugin();
    ~CExtremaPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::int32_t m_function = 0;
    // Each taken anew with every "parameters" map (what it leaves out goes
    // back to its default); "Neighborhood" must be there.
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", {.maxLength = 100, .converts = true}};
    TELV::TToolParam<std::string> m_form{*this, "Extremaform", "", {.converts = true}};
    TELV::TToolParam<std::int32_t> m_h{*this, "DynamicH", 0};
    TELV::TToolParam<std::int32_t> m_hMin{*this, "DynamicHmin", 0};
    TELV::TToolParam<std::int32_t> m_hMax{*this, "DynamicHmax", 0};
    // "DynamicH" for both, else the pair when both are given, else 0.
    std::uint32_t m_hLow = 0;
    std::uint32_t m_hHigh = 0;
};

}  // namespace Xelo
