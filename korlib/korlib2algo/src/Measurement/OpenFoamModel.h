// The open-foam model of the Xelo and the Zarn measurement: an open-cell foam
// (struts around empty cells) as a space-filling tessellation whose cell
// density is fitted either to the Euler number density of the strut phase or
// to the strut length density from the integral of mean curvature; the other
// values are the model's means per cell scaled to that density. Each library
// keeps its own model tables, checks and messages around these formulas.
//
//   TELV::Algo::OpenFoam::StFoamValues v;
//   TELV::Algo::OpenFoam::FromEulerDensity({1.458, 5.821, 15.535}, VV, SV, chiV, v);
//   TELV::Algo::OpenFoam::FromStrutLength(TELV::Algo::OpenFoam::PoissonVoronoi(), VV, SV, MV, v);
//
// A non-negative Euler density gives non-finite values (the cube root of a
// negative number is not taken), which callers report as a warning.
#pragma once

#include <cmath>

namespace TELV::Algo::OpenFoam {

constexpr double c_dPi = 3.141592653589793;

// Euler-number route: mean breadth b, mean surface S and faces F per cell of
// unit volume.
struct StEulerModel {
    double b, S, F;
};

// Strut-length route, per unit cell density: edges per cell / 3, faces per
// cell, vertices per cell / 4, edge length L, cell surface S, mean breadth b,
// face area A, face perimeter P.
struct StStrutModel {
    double edges3, faces, nodes4, L, S, b, A, P;
};

struct StFoamValues {
    double porosity = 0, cellDensity = 0, cellVolume = 0, cellSurface = 0, cellDiameter = 0, cellChord = 0,
           cellsPerLength = 0, faceDensity = 0, faceArea = 0, faceDiameter = 0, edgeDensity = 0,
           edgeLengthDensity = 0, edgeCrossSection = 0, edgeCircumference = 0, edgeDiameter = 0, nodeDensity = 0,
           eulerDensity = 0;
};

// ln Gamma(x) by the six-term Lanczos series (Numerical Recipes).
inline double LogGamma(double x) {
    static const double c[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                -1.231739572450155, 0.001208650973866179, -5.395239384953e-6};
    double y = x;
    double t = x + 5.5;
    t -= (x + 0.5) * std::log(t);
    double series = 1.000000000190015;
    for (double coefficient : c) series += coefficient / ++y;
    return -t + std::log(2.5066282746310007 * series / x);
}

// The Poisson-Voronoi tessellation in closed form.
inline StStrutModel PoissonVoronoi() {
    const double k = std::pow(0.75, 1.0 / 3), q = std::pow(c_dPi / 6, 1.0 / 3);
    const double g43 = std::exp(LogGamma(4.0 / 3)), g53 = std::exp(LogGamma(5.0 / 3));
    const double p53 = std::pow(c_dPi, 5.0 / 3);
    const double e3 = 48 * c_dPi * c_dPi / 35;
    return {e3,
            e3 + 2,
            e3 / 2,
            1.0666666666666667 * k * p53 * g43,
            8 * q * g53,
            0.26666666666666666 * k * p53 * g43,
            0.5149510414068867 * q * g53,
            0.4119608331255094 * k * p53 * g43};
}

// The regular pentagonal dodecahedron of unit volume.
inline StStrutModel PentagonalDodecahedron() {
    const double a = std::pow((15 + 7 * std::sqrt(5.0)) / 4, -1.0 / 3);
    const double r = std::sqrt(25 + 10 * std::sqrt(5.0));
    return {10, 12, 5, 10 * a, 3 * r * a * a, 2.3873241463784303 * std::atan(2.0) * a, r * a * a / 4, 5 * a};
}

inline void FromEulerDensity(const StEulerModel& m, double VV, double SV, double chiV, StFoamValues& o) {
    const double s = std::pow(-(m.F / 2 - 1) / chiV, 1.0 / 3);
    const double lambda = 1 / (s * s * s);
    o.cellDensity = lambda;
    o.cellVolume = s * s * s;
    o.cellSurface = s * s * m.S;
    o.cellDiameter = s * m.b;
    o.cellChord = 4 * s / m.S;
    o.cellsPerLength = m.S / (4 * s);
    o.nodeDensity = (m.F - 2) * lambda / 2;
    o.faceDensity = o.nodeDensity + lambda;
    o.faceArea = (m.S / 2) * s * s * lambda / o.faceDensity;
    o.edgeLengthDensity = 4 * m.b * lambda * s;
    o.faceDiameter = 3 * o.edgeLengthDensity / (c_dPi * o.faceDensity);
    o.edgeDensity = 2 * o.nodeDensity;
    o.edgeCrossSection = VV / o.edgeLengthDensity;
    o.edgeCircumference = SV / o.edgeLengthDensity;
    o.edgeDiameter = SV / (c_dPi * o.edgeLengthDensity);
    o.eulerDensity = chiV;
    o.porosity = 1 - VV;
}

inline void FromStrutLength(const StStrutModel& m, double VV, double SV, double MV, StFoamValues& o) {
    const double l = MV / ((1 - VV) * c_dPi);
    o.porosity = 1 - VV;
    const double lambda = std::pow(l / m.L, 1.5);
    const double third = std::pow(lambda, 1.0 / 3);
    o.cellDensity = lambda;
    o.cellVolume = 1 / lambda;
    o.cellSurface = m.S / (third * third);
    o.cellDiameter = m.b / third;
    o.cellChord = (4 / m.S) / third;
    o.cellsPerLength = third * m.S / 4;
    o.faceDensity = lambda * m.faces / 2;
    o.faceArea = m.A / (third * third);
    o.faceDiameter = (m.P / c_dPi) / third;
    o.edgeDensity = lambda * m.edges3;
    o.edgeLengthDensity = l;
    o.edgeCrossSection = VV / l;
    o.edgeCircumference = SV / l;
    o.edgeDiameter = SV / (c_dPi * l);
    o.nodeDensity = lambda * m.nodes4;
    o.eulerDensity = (m.nodes4 - m.edges3) * lambda;
}

}  // namespace TELV::Algo::OpenFoam
