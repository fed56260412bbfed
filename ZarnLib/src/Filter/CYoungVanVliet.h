// Gaussian smoothing by the recursive filter of Young and van Vliet: per
// axis a third-order causal and anti-causal recursion whose poles are scaled
// so that the filter's variance is exactly sigma squared. Its cost does not
// grow with sigma. Below sigma 2.5, where the recursion is less faithful, the
// sampled Gaussian (radius 4 sigma + 0.5, normalised) is applied instead.
// Borders repeat the edge sample. Within 2% of the true Gaussian away from
// the border for sigma 0.5 .. 8.
//
//   TELV::CYoungVanVliet g(2.0);
//   g.gauss(floatOut, in);      // in: 8-, 16-, 32-bit unsigned or float, 1-3 D
//
// sigma is in pixels on every axis (spacing is not read); sigma 0 copies.
// Checks before anything is written (CException): sigma negative or not
// finite, an output that is not IMAGE_GREY_F, unequal sizes, an input type
// outside the four, a dimension outside 1 .. 3.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CYoungVanVliet : public CAlgorithm {
public:
    explicit CYoungVanVliet(double sigma, const char* name = nullptr, const IObject* parent = nullptr);
    ~CYoungVanVliet() override;

    void gauss(IImage& out, const IImage& in);

    double Sigma() const { return m_dSigma; }
    void SetSigma(double sigma) { m_dSigma = sigma; }

    // The recursion's coefficients {B, b1, b2, b3} for a sigma:
    // w[i] = B x[i] + b1 w[i-1] + b2 w[i-2] + b3 w[i-3], then backward alike.
    static void Coefficients(double sigma, double coefficients[4]);

private:
    double m_dSigma;
};

}  // namespace TELV
