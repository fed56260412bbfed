#include "ZarnNumeric/PolynomialRoots.h"

#include <cmath>

namespace TELV {

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kPi = 3.141592653589793;
constexpr double kThird = 0.3333333333333333;

// The real cube root.
double CubeRoot(double x) { return x < 0.0 ? -std::pow(-x, kThird) : std::pow(x, kThird); }

}  // namespace

std::vector<double> RootsOfPolynom1stOrder(double a, double b) {
    if (std::fabs(a) < kEps) return {};
    return {-(b / a)};
}

std::vector<double> RootsOfPolynom2ndOrder(double a, double b, double c) {
    if (std::fabs(a) < kEps) return RootsOfPolynom1stOrder(b, c);
    const double D = b * b - 4.0 * a * c;
    if (D < 0.0) return {};
    if (D < kEps) return {-b / (2.0 * a)};
    const double root = std::sqrt(D);
    return {(root - b) / (2.0 * a), (-b - root) / (2.0 * a)};
}

std::vector<double> RootsOfPolynom3rdOrder(double a, double b, double c, double d) {
    if (std::fabs(a) < kEps) return RootsOfPolynom2ndOrder(b, c, d);
    const double s = -b / (3.0 * a);
    const double p = (3.0 * a * c - b * b) / (3.0 * a * a);
    const double q = 2.0 * b * b * b / (27.0 * a * a * a) - b * c / (3.0 * a * a) + d / a;
    const double delta = (q / 2.0) * (q / 2.0) + (p / 3.0) * (p / 3.0) * (p / 3.0);
    if (delta > kEps) {
        const double root = std::sqrt(delta);
        return {s + CubeRoot(-q / 2.0 + root) + CubeRoot(-q / 2.0 - root)};
    }
    if (delta < -kEps) {
        const double phi = std::acos((-q / 2.0) / std::sqrt(-(p / 3.0) * (p / 3.0) * (p / 3.0)));
        const double scale = 2.0 * std::sqrt(-p / 3.0);
        std::vector<double> roots;
        for (int k = 0; k < 3; ++k) roots.push_back(s + scale * std::cos(phi / 3.0 + 2.0 * kPi * k / 3.0));
        return roots;
    }
    if (std::fabs(p) > kEps) {
        if (q < 0.0) return {s + CubeRoot(-4.0 * q), s - CubeRoot(-q / 2.0)};
        return {s - CubeRoot(4.0 * q), s + CubeRoot(q / 2.0)};
    }
    return {s};
}

std::vector<double> RootsOfPolynom4thOrder(double a, double b, double c, double d, double e) {
    if (std::fabs(a) < kEps) return RootsOfPolynom3rdOrder(b, c, d, e);
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double a4 = a3 * a;
    const double p = c / a - 3.0 * b * b / (8.0 * a2);
    const double q = b * b * b / (8.0 * a3) - b * c / (2.0 * a2) + d / a;
    const double r = b * b * c / (16.0 * a3) - 3.0 * b * b * b * b / (256.0 * a4) - b * d / (4.0 * a2) + e / a;
    const double shift = b / (4.0 * a);

    std::vector<double> roots;
    const std::vector<double> resolvent =
        RootsOfPolynom3rdOrder(1.0, 2.5 * p, 2.0 * p * p - r, (p * p - r) * p / 2.0 - q * q / 8.0);
    for (const double z : resolvent) {
        const double t = 2.0 * z + p;
        if (!(t > 0.0)) continue;
        const double w = std::sqrt(t);
        for (int k = -1; k <= 1; k += 2) {
            const double v = -t - 2.0 * (p + k * q / w);
            if (!(v >= 0.0)) continue;
            for (int j = -1; j <= 1; j += 2) roots.push_back((j * std::sqrt(v) + k * w) / 2.0 - shift);
        }
    }

    // A biquadratic quartic (q = 0) whose resolvent gives no usable root, as
    // y^4 + 8 y^2 = 0: solve it as a quadratic in y^2 instead.
    if (roots.empty() && std::fabs(q) < kEps) {
        for (const double u : RootsOfPolynom2ndOrder(1.0, p, r)) {
            if (u < 0.0) continue;
            const double y = std::sqrt(u);
            roots.push_back(-y - shift);
            if (y > 0.0) roots.push_back(y - shift);
        }
    }
    return roots;
}

}  // namespace TELV
