// Uniform variates over [start, end): (end - start) * (r * 2^-32) + start for
// one 32-bit draw r of the process-wide source.
#pragma once

#include "ZarnUtils/Random/IRandomGenerator.h"

namespace TELV {

class CRandomUniform : public IRandomGenerator<double> {
public:
    CRandomUniform() = default;
    // Throws CException "m_fEnd=%1 is smaller than m_fStart=%2." unless end >= start.
    CRandomUniform(double start, double end);
    CRandomUniform(const CRandomUniform&) = default;
    CRandomUniform& operator=(const CRandomUniform&) = default;

    double operator()() const override;
    // Fill an array: the bytes for the whole array come in one request and are
    // converted in place (the first four bytes of each element are its draw).
    void operator()(double* out, std::uint64_t count) const;
    void operator()(float* out, std::uint64_t count) const;
    // A draw that is never exactly start when start < end (for logarithms).
    double NonZero() const;
    bool IsValid() const override { return m_fEnd >= m_fStart; }

    double Start() const { return m_fStart; }
    double End() const { return m_fEnd; }

private:
    // Values uniform in [start, end) for either element type.
    template <class V>
    void Fill(V* out, std::uint64_t count) const;

    double m_fStart = 0.0;
    double m_fEnd = 1.0;
};

}  // namespace TELV
