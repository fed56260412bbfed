// The tool "LabelingRecon": labels the connected components of one phase of
// the focused binary image (Xelo::CLabelingReconstruct) and adds the label
// image, in the smallest grey type that holds its labels, as a new document.
//
// Parameters: "Neighborhood" ("Neigh_6", "Neigh_14_1", "Neigh_14_2",
// "Neigh_26"; required) and "OnForeground" (bool, default true). History:
// "Lab(foreground,N6)<17>".
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CLabelingReconstructPlugin : public CXeloToolFrame {
public:
    CLabelingReconstructPlugin();
    ~CLabelingReconstructPlugin() override;


protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_neighborhood{
        *this, "Neighborhood", "", {.maxLength = 99, .required = true, .converts = true}};
    // Back to true whenever a "parameters" map leaves it out.
    TELV::TToolParam<bool> m_onForeground{*this, "OnForeground", true, {.converts = true}};
};

}  // namespace Xelo
