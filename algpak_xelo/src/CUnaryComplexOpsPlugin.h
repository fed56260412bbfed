// The tool "UnaryComplexOps": on the focused complex image, "Complement"
// within the complex box of its MINMAX and MINMAXIMAG ranges, "AddVal" and
// "SubVal" of the constant ("value" the real, "value2" the imaginary part);
// both ranges follow the operation.
#pragma once

#include <complex>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CUnaryComplexOpsPlugin : public CXeloToolFrame {
public:
    CUnaryComplexOpsPlugin();
    ~CUnaryComplexOpsPlugin() override;


    // The code of "operation" (-1 for an unknown text), and the constant
    // ("value" + i "value2").
    int Operation() const;
    std::complex<float> Constant() const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_operation{*this, "operation", "", {.converts = true}};
    // Both required, as floating-point numbers (the tool's own messages).
    TELV::TToolParam<double> m_re{*this, "value", 0.0};
    TELV::TToolParam<double> m_im{*this, "value2", 0.0};
};

// The tool "UnaryComplexConjugate": the conjugate of the focused complex
// image; the imaginary range is negated and swapped.
class CUnaryComplexConjugatePlugin : public CXeloToolFrame {
public:
    CUnaryComplexConjugatePlugin();
    ~CUnaryComplexConjugatePlugin() override;


protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
};

}  // namespace Xelo
