// The tool "Constant": a new image document "constantImage" of the given
// dimension ("dim" 2 or 3), size ("sizex", "sizey", "sizez"), pixel type
// ("type": "mono", "gray8", "gray16", "gray32", "grayf", "complex") with
// every pixel set to the number read from the text "value". Needs no input
// document. The history records size, type and the value stored.
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CConstantImagePlugin : public CXeloToolFrame {
public:
    CConstantImagePlugin();
    ~CConstantImagePlugin() override;

    const std::string& TypeText() const { return m_type(); }
    const std::string& ValueText() const { return m_value(); }
    std::int32_t Dimension() const { return m_dim(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Taken only all together (each of its kind).
    TELV::TToolParam<std::int32_t> m_dim{
        *this, "dim", 3, TELV::ToolRange(2, 3), {.message = "Image dimension %1 not supported, supported are only 2 and 3."}};
    TELV::TToolParam<std::int32_t> m_sizeX{*this, "sizex", 1};
    TELV::TToolParam<std::int32_t> m_sizeY{*this, "sizey", 1};
    TELV::TToolParam<std::int32_t> m_sizeZ{*this, "sizez", 1};
    TELV::TToolParam<std::string> m_type{*this, "type", "",
                                         TELV::ToolChoices({"mono", "gray8", "gray16", "gray32", "grayf", "complex"}),
                                         {.message = "Unsupported image type '%1'."}};
    TELV::TToolParam<std::string> m_value{*this, "value", ""};
};

}  // namespace Xelo
