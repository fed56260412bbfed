// The tool "Watershed": segments the focused 8- or 16-bit image into
// watershed basins (Xelo::CWatershed) and adds the label image, in the
// smallest grey type that holds the basin labels, as a new document.
//
// "sType" (given to Init): "Normal" (default), "NoOfVoxel" (area),
// "MinGreyValue" (height) or "MinDepth" (depth); any other text means
// "Normal". Parameters: "Neighborhood" and, for the constrained modes,
// "nParameter" (an integer, handed on as unsigned; 10 after Init). Result:
// basins 1 to b, 0 on watershed voxels and on voxels that no basin reached.
// History: "Wsh(N6,area=10)<57>", "Wsh(N8)<3>".
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CWatershedPlugin : public CXeloToolFrame {
public:
    CWatershedPlugin();
    ~CWatershedPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;

    std::int32_t Mode() const { return m_mode; }
    std::int32_t Parameter() const { return m_n(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::int32_t m_mode = 0;
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", TELV::ToolChoices({{"Neigh_6", "6 (faces)"}, {"Neigh_14_1", "14, first kind"}, {"Neigh_14_2", "14, second kind"}, {"Neigh_26", "26 (faces, edges, corners)"}}),
                                                 {.maxLength = 100, .caption = "Neighbourhood", .checked = false}};
    // Required with "Neighborhood" in the constrained modes.
    TELV::TToolParam<std::int32_t> m_n{*this, "nParameter", 10, TELV::ToolRange(0, 1000000),
                                       {.converts = true,
                                        .caption = "Constraint",
                                        .tooltip = "Least area (voxels), height or depth a basin must reach",
                                        .checked = false,
                                        .requiredWhen = [this] { return m_mode != 0 && m_neighborhood.Taken(); }}};
};

}  // namespace Xelo
