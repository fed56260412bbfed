// The tool "AxisPermutation": turns the focused image by a quarter turn about
// one axis or exchanges two of its axes, as "PermutationTypeS" names it
// ("CounterClockwiseX", "ClockwiseX", "CounterClockwiseY", "ClockwiseY",
// "CounterClockwiseZ", "ClockwiseZ", "ReflectionXY", "ReflectionYZ",
// "ReflectionXZ"; only the z turns and "ReflectionXY" take 2-D images), and
// answers with a new document. The history text is the name.
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CAxisPermutationPlugin : public CXeloToolFrame {
public:
    // Longest name kept from "PermutationTypeS".
    static constexpr std::size_t c_nMaxName = 100;

    CAxisPermutationPlugin();
    ~CAxisPermutationPlugin() override;


    const std::string& PermutationType() const { return m_permutationType(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CValueMap* m_pFocusedDocument = nullptr;
    // A value of another kind is refused with a line (see OnParameters).
    TELV::TToolParam<std::string> m_permutationType{*this, "PermutationTypeS", "", {.maxLength = c_nMaxName}};
};

}  // namespace Xelo
