// The tool "Skeleton": thins the foreground of the focused binary image to a
// skeleton (Xelo::CSkeleton::Thin) and offers it as a new document.
//
// Parameters, each required in a "parameters" map: "SkeletonType" ("axis",
// else the surface skeleton), "BranchingFactor" ("high", "low", else medium)
// and "Neighborhood" ("Neigh_6", "Neigh_14_1", "Neigh_14_2", "Neigh_26";
// none before parameters are given). History: "Skeleton(N14-1,axis,low)".
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CSkeletonPlugin : public CXeloToolFrame {
public:
    CSkeletonPlugin();
    ~CSkeletonPlugin() override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Each required whenever parameters are given.
    TELV::TToolParam<std::string> m_type{*this, "SkeletonType", "",
                                         TELV::ToolChoices({{"axis", "Medial axis"}, {"surface", "Medial surface"}}),
                                         {.required = true, .caption = "Skeleton", .checked = false}};
    TELV::TToolParam<std::string> m_branching{*this, "BranchingFactor", "",
                                              TELV::ToolChoices({{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}),
                                              {.required = true, .caption = "Branching", .checked = false}};
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", TELV::ToolChoices({{"Neigh_6", "6 (faces)"}, {"Neigh_14_1", "14, first kind"}, {"Neigh_14_2", "14, second kind"}, {"Neigh_26", "26 (faces, edges, corners)"}}),
                                                 {.required = true, .caption = "Neighbourhood", .checked = false}};
};

}  // namespace Xelo
