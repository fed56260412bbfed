// The tool "Crop": cuts the box given by six inclusive pixel coordinates
// ("left" to "right" along x, "top" to "bottom" along y, "front" to "back"
// along z; the last two only for volumes) out of the focused image and
// answers with a new document holding the cut-out. The box is kept half-open:
// every parameter update stores right + 1, bottom + 1 and back + 1 (and moves
// a corner whose key is missing up by one as well). History:
// "Crop((l,t,f) -> (r+1,b+1,k+1))", for 2-D images "Crop((l,t) -> (r+1,b+1))".
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2image/Geometry/CBox.h"

namespace Xelo {

class CCropPlugin : public CXeloToolFrame {
public:
    CCropPlugin();
    ~CCropPlugin() override;


    const TELV::CBox& Box() const { return m_Box; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CBox m_Box;
    // Inclusive corners; the box takes them with every "parameters" map.
    TELV::TToolParam<std::int32_t> m_left{*this, "left", 0};
    TELV::TToolParam<std::int32_t> m_right{*this, "right", 0};
    TELV::TToolParam<std::int32_t> m_top{*this, "top", 0};
    TELV::TToolParam<std::int32_t> m_bottom{*this, "bottom", 0};
    TELV::TToolParam<std::int32_t> m_front{*this, "front", 0};
    TELV::TToolParam<std::int32_t> m_back{*this, "back", 0};
};

}  // namespace Xelo
