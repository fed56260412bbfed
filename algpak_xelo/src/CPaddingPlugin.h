// The tool "Padding": enlarges the focused image by the margins "LowerX",
// "UpperX", "LowerY", "UpperY", "LowerZ", "UpperZ" (pixels) and fills them
// with "Value"; a 2-D image with a z margin becomes a volume. Answers with a
// new document; history "Pad((-lx,-ly,-lz), (ux,uy,uz), v)". Negative lower
// margins are refused before anything is written.
#pragma once

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CPaddingPlugin : public CXeloToolFrame {
public:
    CPaddingPlugin();
    ~CPaddingPlugin() override;

    // Failures while testing are reported and passed on, not turned into false.
    bool TestParameters(const TELV::CValueMap& data) override;
    // A map that lacks a margin or the value: what is declared before it is
    // taken, the rest keeps its value, and one line is written instead of a
    // failure.
    void UpdateParameters(const TELV::CValueMap& data) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Each required, taken in this order.
    TELV::TToolParam<std::int32_t> m_lowerX{*this, "LowerX", 0, {.required = true, .converts = true}};
    TELV::TToolParam<std::int32_t> m_upperX{*this, "UpperX", 0, {.required = true, .converts = true}};
    TELV::TToolParam<std::int32_t> m_lowerY{*this, "LowerY", 0, {.required = true, .converts = true}};
    TELV::TToolParam<std::int32_t> m_upperY{*this, "UpperY", 0, {.required = true, .converts = true}};
    TELV::TToolParam<std::int32_t> m_lowerZ{*this, "LowerZ", 0, {.required = true, .converts = true}};
    TELV::TToolParam<std::int32_t> m_upperZ{*this, "UpperZ", 0, {.required = true, .converts = true}};
    TELV::TToolParam<double> m_value{*this, "Value", 0.0, {.required = true, .converts = true}};
};

}  // namespace Xelo
