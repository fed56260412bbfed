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


    const std::string& TypeText() const { return m_sType; }
    const std::string& ValueText() const { return m_sValue; }
    std::int32_t Dimension() const { return m_nDim; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::string m_sType;
    std::string m_sValue;
    std::int32_t m_nDim = 3;
    std::int32_t m_nSizeX = 1;
    std::int32_t m_nSizeY = 1;
    std::int32_t m_nSizeZ = 1;
};

}  // namespace Xelo
