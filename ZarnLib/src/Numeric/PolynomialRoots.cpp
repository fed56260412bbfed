#include "ZarnNumeric/PolynomialRoots.h"

#include <algorithm>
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
    double p = c / a - 3.0 * b * b / (8.0 * a2);
    double q = b * b * b / (8.0 * a3) - b * c / (2.0 * a2) + d / a;
    double r = b * b * c / (16.0 * a3) - 3.0 * b * b * b * b / (256.0 * a4) - b * d / (4.0 * a2) + e / a;
    const double shift = b / (4.0 * a);
    // The tolerances of the cubic are absolute: y = scale Y with a power of
    // two near the magnitude of the roots brings them to about 1, so that
    // the result depends on the shape of the quartic, not on its units. The
    // scaling is exact, and 1 for roots of about unit size.
    double scale = 1.0;
    {
        const double size = std::max({std::fabs(p), std::sqrt(std::fabs(r)), std::cbrt(q * q)});
        if (size > 0.0 && std::isfinite(size)) {
            scale = std::ldexp(1.0, static_cast<int>(std::lround(std::log2(size) / 2.0)));
            p /= scale * scale;
            q /= scale * scale * scale;
            r /= scale * scale * scale * scale;
        }
    }

    std::vector<double> roots;
    const double rb = 2.5 * p, rc = 2.0 * p * p - r, rd = (p * p - r) * p / 2.0 - q * q / 8.0;
    const std::vector<double> resolvent = RootsOfPolynom3rdOrder(1.0, rb, rc, rd);
    for (double z : resolvent) {
        // Cardano's formula leaves errors well above eps |z| where its two
        // cube roots cancel: Newton steps on the resolvent polish z for as
        // long as they shrink the residual.
        for (int step = 0; step < 3; ++step) {
            const double f = ((z + rb) * z + rc) * z + rd;
            const double df = (3.0 * z + 2.0 * rb) * z + rc;
            if (f == 0.0 || df == 0.0 || !std::isfinite(f / df)) break;
            const double next = z - f / df;
            if (!(std::fabs(((next + rb) * next + rc) * next + rd) < std::fabs(f))) break;
            z = next;
        }
        double t = 2.0 * z + p;
        // S is the magnitude of y^2 in the quartic: t is known to about
        // eps S, q to about eps S^1.5. A t within the rounding noise of the
        // resolvent stands for 0 (two roots of opposite sign, as in every
        // biquadratic quartic; its square root would only add noise of about
        // sqrt(eps) to the roots).
        const double S = std::max({std::fabs(p), std::sqrt(std::fabs(r)), std::cbrt(q * q), std::fabs(z)});
        const double noise = 1024.0 * kEps * S;
        if (!(t > -noise)) continue;
        if (t < 0.0) t = 0.0;
        const double w = std::sqrt(t);
        // q / w, the half difference of the two quadratic factors' constant
        // terms. A resolvent root z satisfies q^2 = t ((t + p)^2 - 4 r), so
        // q / w is also sign(q) sqrt((t + p)^2 - 4 r). The quotient loses
        // all accuracy when t is zero up to rounding (it would make the
        // extrema +-sqrt(-p/2) of a biquadratic look like roots); the square
        // root loses it when (t + p)^2 and 4 r cancel. Take the form with
        // the smaller rounding error.
        const double m = (t + p) * (t + p) - 4.0 * r;
        bool degenerate = t <= noise;
        if (!degenerate) {
            const double errQuotient = (std::fabs(q / w) * S / t + S * std::sqrt(S)) / w;
            const double errRoot = ((t + std::fabs(p)) * (t + std::fabs(p)) + 4.0 * std::fabs(r)) /
                                   (m > 0.0 ? std::sqrt(m) : kEps);
            degenerate = errRoot < errQuotient;
        }
        const double qOverW = degenerate ? std::copysign(m > 0.0 ? std::sqrt(m) : 0.0, q) : q / w;
        const double half = t <= noise ? 0.0 : w;
        for (int k = -1; k <= 1; k += 2) {
            double v = -t - 2.0 * (p + k * qOverW);
            // A v at the noise level is a double root of the quadratic
            // factor.
            if (degenerate && std::fabs(v) <= noise) v = 0.0;
            if (!(v >= 0.0)) continue;
            for (int j = -1; j <= 1; j += 2) roots.push_back(scale * ((j * std::sqrt(v) + k * half) / 2.0) - shift);
        }
    }

    // A biquadratic quartic (q = 0) whose resolvent gives no usable root, as
    // y^4 + 8 y^2 = 0: solve it as a quadratic in y^2 instead.
    if (roots.empty() && std::fabs(q) < kEps) {
        for (const double u : RootsOfPolynom2ndOrder(1.0, p, r)) {
            if (u < 0.0) continue;
            const double y = scale * std::sqrt(u);
            roots.push_back(-y - shift);
            if (y > 0.0) roots.push_back(y - shift);
        }
    }
    return roots;
}

}  // namespace TELV
