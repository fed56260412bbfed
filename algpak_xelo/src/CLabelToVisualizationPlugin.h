// The tool "LabelToVisualization": maps the labels of an 8-, 16- or 32-bit
// label image onto n evenly spaced grey levels of a new 8-bit image, label 0
// staying black: (255 div n) * ((L mod n) + 1), so that labels next to each
// other in number get different levels. The result is no label image.
//
// Parameter: "OutputLabels" (n, 1 to 255; 10 until one is given). Init takes
// it from its map as well. A value out of range is refused inside
// UpdateParameters (one error line, the previous count stays). History:
// "Prepare label image for visualization".
#pragma once

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CLabelToVisualizationPlugin : public CXeloToolFrame {
public:
    CLabelToVisualizationPlugin();
    ~CLabelToVisualizationPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void UpdateParameters(const TELV::CValueMap& data) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    static constexpr std::int32_t c_nDefaultLevels = 10;
    TELV::TToolParam<std::int32_t> m_levels{
        *this, "OutputLabels", c_nDefaultLevels, TELV::ToolRange(1, 255),
        {.message = "Number of output labels must be between 1 and 255.", .inHistory = false}};
    std::int32_t m_accepted = c_nDefaultLevels;
};

}  // namespace Xelo
