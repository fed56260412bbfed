// The tool "countneighbors": for every pixel of a 2-D or 3-D binary or grey
// image, how many pixels of its neighbourhood stand in a relation to it, or
// how many different values its neighbours hold (NeighborCount.h), as a new
// 8-bit document with the source's label.
//
// Parameters: "Neighborhood" ("Neigh_6", "Neigh_14_1", "Neigh_14_2",
// "Neigh_26"; the 2-D counterparts N4, N6_1, N6_2, N8 on a 2-D image) and
// "relation" ("equal", "notequal", "lower", "lowerequal", "greater",
// "greaterequal", "countvalues"); both start empty and are checked when the
// tool runs. History: "PixelCount(N26,equal)".
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CCountNeighborsPlugin : public CXeloToolFrame {
public:
    CCountNeighborsPlugin();
    ~CCountNeighborsPlugin() override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", ""};
    TELV::TToolParam<std::string> m_relation{*this, "relation", ""};
};

}  // namespace Xelo
