// Real roots of polynomials of degree one to four in closed form (linear
// solution, quadratic formula, Cardano, Ferrari). Coefficients run from the
// highest power down; a coefficient below 2^-52 in magnitude counts as zero
// and the solver falls back to the next lower degree. Results are neither
// sorted nor made unique.
#pragma once

#include <vector>

namespace TELV {

// a x + b
std::vector<double> RootsOfPolynom1stOrder(double a, double b);
// a x^2 + b x + c
std::vector<double> RootsOfPolynom2ndOrder(double a, double b, double c);
// a x^3 + b x^2 + c x + d
std::vector<double> RootsOfPolynom3rdOrder(double a, double b, double c, double d);
// a x^4 + b x^3 + c x^2 + d x + e. Every real root is among the values; a
// root may appear several times.
std::vector<double> RootsOfPolynom4thOrder(double a, double b, double c, double d, double e);

}  // namespace TELV
