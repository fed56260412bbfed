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

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CValueMap* m_pFocusedDocument = nullptr;
    std::int32_t m_nLowerX = 0, m_nLowerY = 0, m_nLowerZ = 0;
    std::int32_t m_nUpperX = 0, m_nUpperY = 0, m_nUpperZ = 0;
    double m_dValue = 0.0;
};

}  // namespace Xelo
