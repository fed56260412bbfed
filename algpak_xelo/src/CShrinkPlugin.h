// The tool "Shrinking": shrinks the focused image by the whole-number factors
// "FactorX", "FactorY" and "FactorZ" (the last only for volumes, but never 0);
// every block becomes its mean, or its median for a label image. Answers with
// a new document; history "Shrink(fx,fy,fz)" ("Shrink(fx,fy)" for 2-D
// images). A negative factor sets all three back to 1 with a warning line.
#pragma once

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CShrinkPlugin : public CXeloToolFrame {
public:
    CShrinkPlugin();
    ~CShrinkPlugin() override;

    // Writes nothing, not even a version.
    void GetPluginSetup(TELV::CValueMap& setup) override;

    std::int32_t FactorX() const { return m_factorX(); }
    std::int32_t FactorY() const { return m_factorY(); }
    std::int32_t FactorZ() const { return m_factorZ(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Each required; a negative one sets all three back to 1 (OnParameters).
    TELV::TToolParam<std::int32_t> m_factorX{*this, "FactorX", 1, TELV::ToolRange(1, 64),
                                              {.required = true, .converts = true, .caption = "Factor in x", .checked = false}};
    TELV::TToolParam<std::int32_t> m_factorY{*this, "FactorY", 1, TELV::ToolRange(1, 64),
                                              {.required = true, .converts = true, .caption = "Factor in y", .checked = false}};
    TELV::TToolParam<std::int32_t> m_factorZ{*this, "FactorZ", 1, TELV::ToolRange(1, 64),
                                              {.required = true, .converts = true, .caption = "Factor in z", .checked = false}};
};

}  // namespace Xelo
