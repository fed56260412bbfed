#include "ZarnNumeric/PolynomialRoots.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TELV {

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kPi = 3.141592653589793;
constexpr double kThird = 0.3333333333333333;

// The real cube root.
double CubeRoot(double x) { return x < 0.0 ? -std::pow(-x, kThird) : std::pow(x, kThird); }

// A quartic's coefficients, highest power first.
using Quartic = std::array<double, 5>;

// p(x), p'(x) and the sum of the magnitudes of the terms of p(x), which is
// what the rounding in p(x) is proportional to.
struct StValue {
    double p, dp, scale;
};

StValue Evaluate(const Quartic& c, double x) {
    StValue v{c[0], 0.0, std::fabs(c[0])};
    for (std::size_t i = 1; i < c.size(); ++i) {
        v.dp = v.dp * x + v.p;
        v.p = v.p * x + c[i];
        v.scale = v.scale * std::fabs(x) + std::fabs(c[i]);
    }
    return v;
}

// Newton steps on the quartic itself, for as long as they shrink |p(x)|.
double Polish(const Quartic& c, double x) {
    StValue v = Evaluate(c, x);
    for (int step = 0; step < 64 && v.p != 0.0 && v.dp != 0.0; ++step) {
        const double next = x - v.p / v.dp;
        if (!std::isfinite(next)) break;
        const StValue w = Evaluate(c, next);
        if (!(std::fabs(w.p) < std::fabs(v.p))) break;
        x = next;
        v = w;
    }
    return x;
}

// A root up to the rounding of p(x) (at a multiple root the polished value
// keeps an error of about eps^(1/k), but p(x) is then at the rounding level
// too).
bool IsRoot(const Quartic& c, double x) {
    const StValue v = Evaluate(c, x);
    return std::isfinite(x) && std::fabs(v.p) <= 1e-12 * v.scale;
}

bool Near(double x, double y, double relative) { return std::fabs(x - y) <= relative * std::max(std::fabs(x), std::fabs(y)); }

// p(x) / (x - r) without the remainder, coefficients highest power first.
// The division from the highest coefficient down is stable for roots small
// against the others, the one from the constant term up for large ones.
std::vector<double> Deflate(const std::vector<double>& p, double r, bool fromTop) {
    const std::size_t n = p.size() - 1;
    std::vector<double> q(n);
    if (fromTop || r == 0.0) {
        q[0] = p[0];
        for (std::size_t i = 1; i < n; ++i) q[i] = p[i] + r * q[i - 1];
    } else {
        // Q_0 = -P_0 / r, Q_i = (Q_{i-1} - P_i) / r, counting powers up.
        double previous = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double coefficient = p[n - i];
            previous = (previous - coefficient) / r;
            q[n - 1 - i] = previous;
        }
    }
    return q;
}

std::vector<double> RootsOfLowerDegree(const std::vector<double>& p) {
    switch (p.size()) {
    case 2: return RootsOfPolynom1stOrder(p[0], p[1]);
    case 3: return RootsOfPolynom2ndOrder(p[0], p[1], p[2]);
    case 4: return RootsOfPolynom3rdOrder(p[0], p[1], p[2], p[3]);
    default: return {};
    }
}

// Roots that the factorisation missed: the quartic divided by the roots found
// (each distinct value once) leaves a polynomial of lower degree whose roots,
// polished on the quartic, are checked and added. Both directions of the
// division are tried, so that neither a large nor a small root spoils it.
void CompleteByDeflation(const Quartic& c, std::vector<double>& found) {
    if (found.empty()) return;
    std::vector<double> distinct;
    for (const double x : found)
        if (std::none_of(distinct.begin(), distinct.end(), [&](double y) { return Near(x, y, 1e-6); }))
            distinct.push_back(x);
    for (const bool fromTop : {true, false}) {
        std::vector<double> poly(c.begin(), c.end());
        for (const double r : distinct)
            if (poly.size() > 1) poly = Deflate(poly, r, fromTop);
        for (double x : RootsOfLowerDegree(poly)) {
            x = Polish(c, x);
            if (IsRoot(c, x) && std::none_of(found.begin(), found.end(), [&](double y) { return Near(x, y, 1e-12); }))
                found.push_back(x);
        }
    }
}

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

namespace {

// The depressed quartic y^4 + p y^2 + q y + r of a quartic in x = scale y -
// shift, with the scale a power of two (see Depress).
struct StDepressed {
    double p, q, r, shift, scale;
};

// The tolerances of the cubic are absolute: y = scale Y with a power of two
// near the magnitude of the roots brings them to about 1, so that the result
// depends on the shape of the quartic, not on its units. The scaling is
// exact, and 1 for roots of about unit size.
StDepressed Depress(double a, double b, double c, double d, double e) {
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double a4 = a3 * a;
    double p = c / a - 3.0 * b * b / (8.0 * a2);
    double q = b * b * b / (8.0 * a3) - b * c / (2.0 * a2) + d / a;
    double r = b * b * c / (16.0 * a3) - 3.0 * b * b * b * b / (256.0 * a4) - b * d / (4.0 * a2) + e / a;
    const double shift = b / (4.0 * a);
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
    return {p, q, r, shift, scale};
}

// Cardano's formula leaves errors well above eps |z| where its two cube
// roots cancel: Newton steps on the resolvent z^3 + rb z^2 + rc z + rd polish
// z for as long as they shrink the residual.
double PolishResolventRoot(double z, double rb, double rc, double rd) {
    for (int step = 0; step < 3; ++step) {
        const double f = ((z + rb) * z + rc) * z + rd;
        const double df = (3.0 * z + 2.0 * rb) * z + rc;
        if (f == 0.0 || df == 0.0 || !std::isfinite(f / df)) break;
        const double next = z - f / df;
        if (!(std::fabs(((next + rb) * next + rc) * next + rd) < std::fabs(f))) break;
        z = next;
    }
    return z;
}

// The candidate roots of the two quadratic factors that the resolvent root z
// splits the depressed quartic into, in x.
void AddFactorRoots(const StDepressed& dq, double z, std::vector<double>& roots) {
    const double p = dq.p, q = dq.q, r = dq.r, shift = dq.shift, scale = dq.scale;
    double t = 2.0 * z + p;
    // S is the magnitude of y^2 in the quartic: t is known to about
    // eps S, q to about eps S^1.5. A t within the rounding noise of the
    // resolvent stands for 0 (two roots of opposite sign, as in every
    // biquadratic quartic; its square root would only add noise of about
    // sqrt(eps) to the roots).
    const double S = std::max({std::fabs(p), std::sqrt(std::fabs(r)), std::cbrt(q * q), std::fabs(z)});
    const double noise = 1024.0 * kEps * S;
    if (!(t > -noise)) return;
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
        // A quadratic factor that touches zero (a double root of the
        // quartic) may come out with a v just below 0: its vertex is then
        // the candidate, which the check against the quartic below keeps
        // only when it is a root.
        if (v < 0.0 && v > -1e-6 * S) v = 0.0;
        if (!(v >= 0.0)) continue;
        for (int j = -1; j <= 1; j += 2) roots.push_back(scale * ((j * std::sqrt(v) + k * half) / 2.0) - shift);
    }
}

}  // namespace

std::vector<double> RootsOfPolynom4thOrder(double a, double b, double c, double d, double e) {
    if (std::fabs(a) < kEps) return RootsOfPolynom3rdOrder(b, c, d, e);
    const StDepressed dq = Depress(a, b, c, d, e);
    const double p = dq.p, q = dq.q, r = dq.r, shift = dq.shift, scale = dq.scale;

    std::vector<double> roots;
    const double rb = 2.5 * p, rc = 2.0 * p * p - r, rd = (p * p - r) * p / 2.0 - q * q / 8.0;
    const std::vector<double> resolvent = RootsOfPolynom3rdOrder(1.0, rb, rc, rd);
    for (const double z : resolvent) AddFactorRoots(dq, PolishResolventRoot(z, rb, rc, rd), roots);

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

    // Where the resolvent's roots lie close together (the quartic has
    // near-double roots) a rounded resolvent root factors a slightly
    // different quartic, and its values miss the roots by far more than the
    // rounding. Every candidate is therefore polished on the quartic itself
    // and kept only when it is a root; roots that no usable factorisation
    // gave come from the deflated quartic.
    const Quartic coefficients{a, b, c, d, e};
    std::vector<double> found;
    for (double x : roots) {
        x = Polish(coefficients, x);
        if (IsRoot(coefficients, x)) found.push_back(x);
    }
    CompleteByDeflation(coefficients, found);
    return found;
}

}  // namespace TELV
