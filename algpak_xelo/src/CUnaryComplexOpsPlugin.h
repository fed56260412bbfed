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


    int Operation() const { return m_nOperation; }
    std::complex<float> Constant() const { return m_value; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::complex<float> m_value{0.0f, 0.0f};
    int m_nOperation = -1;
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
