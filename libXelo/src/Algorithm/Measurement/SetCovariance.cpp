/*
 * Evaluates closed formulas for a rectangle, a ball and a unit cube, and for a box mixes closed
 * formulas with numerical integration. Box calls pass through one check that sorts the sides,
 * because every box formula expects them ascending. From there a chain runs upwards: the
 * chord-length density is piecewise closed, the distribution function integrates it beyond the
 * shortest side, and the box covariance integrates that distribution function once more. Nothing
 * is cached, so each call repeats its integration. Lengths past the longest diagonal give density
 * 0, distribution 1 and covariance 0.
 */
#include "Xelo/Algorithm/Measurement/SetCovariance.h"

#include <algorithm>
#include <cmath>

#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

constexpr double c_dPi = 3.141592653589793;

// The sides sorted ascending with the quantities of the formulas.
struct TBox {
    // Ascending, a <= b <= c, and all positive once SortedBox has returned.
    double a, b, c;
    // The face diagonals and the space diagonal. The order of the sides gives dab <= dac <= dbc <
    // D, but c may lie on either side of dab: sides 1, 2, 3 have dab = 2.236 below c, sides 1, 2,
    // 2 have it above.
    double dab, dac, dbc, D;
};

TBox SortedBox(const std::vector<double>& sides, const char* function, const char* sizeMessage,
               const char* sideMessage) {
    if (sides.size() != 3) throw XELO_EXCEPTION(function)("%s", sizeMessage);
    std::vector<double> s(sides);
    std::sort(s.begin(), s.end());
    // Testing the smallest side covers all three; a side of 0 is refused as well, which keeps the
    // later divisions by sides and areas finite.
    if (s[0] <= 0.0) throw XELO_EXCEPTION(function)("%s", sideMessage);
    TBox box{s[0], s[1], s[2], 0, 0, 0, 0};
    box.dab = std::sqrt(box.a * box.a + box.b * box.b);
    box.dac = std::sqrt(box.a * box.a + box.c * box.c);
    box.dbc = std::sqrt(box.b * box.b + box.c * box.c);
    box.D = std::sqrt(box.a * box.a + box.b * box.b + box.c * box.c);
    return box;
}

constexpr char c_szCuboidSize[] = "CChordLengthDistribution::ChordLengthDensityCuboid Dimension of cuboid not equal to 3!";
constexpr char c_szCuboidSide[] = "CChordLengthDistribution::ChordLengthDensityCuboid Negative side length!";

// Gives 0 up to l = x, where the root would turn imaginary, and grows from 0 there, so a term
// enters the sums without a jump. For l = 5 and x = 3 it is 4 * 59 / 3 = 78.67.
double fP(double l, double x) {
    if (x > 0.0 && l > x) return std::sqrt(l * l - x * x) * (2.0 * l * l + x * x) / 3.0;
    return 0.0;
}

// The chord-length density of the sorted box.
double DensityBox(const TBox& q, double l) {
    const double a = q.a, b = q.b, c = q.c;
    if (l < 0.0) return 0.0;
    if (l * l >= a * a + b * b + c * c) return 0.0;
    const double G = 4.0 / (c_dPi * (a * b + b * c + c * a));
    const double P = (c_dPi / 2.0) * a * b * c;
    const double l3 = l * l * l;
    const double a4 = a * a * a * a, b4 = b * b * b * b, c4 = c * c * c * c;
    const double abc = a * b * c;
    // These roots are NaN while l is below their diagonal. That does no harm as long as a branch
    // uses t from dab on, u from dac on and v from dbc on; keep this when changing a branch.
    const double t = std::sqrt(l * l - q.dab * q.dab);
    const double u = std::sqrt(l * l - q.dac * q.dac);
    const double v = std::sqrt(l * l - q.dbc * q.dbc);
    // Half-open intervals let neighbouring branches meet without overlap, and an interval whose
    // ends coincide or are reversed is skipped. For a unit cube just [0, 1), [1, 1.414) and
    // [1.414, 1.732) remain.
    auto in = [l](double lo, double hi) { return lo <= l && l < hi; };
    if (in(0.0, a)) return G * ((2.0 / 3.0) * (a + b + c) - 0.75 * l);
    if (in(a, b)) return G * ((P * a - a4 / 12.0 - fP(l, a) * (b + c)) / l3 + (2.0 / 3.0) * (b + c));
    if (in(b, std::min(q.dab, c)))
        return G * ((P * (a + b) - (a4 + b4) / 12.0 - fP(l, b) * (a + c) - fP(l, a) * (b + c)) / l3 + (2.0 / 3.0) * c +
                    0.75 * l);
    // This branch and the next exclude each other: this one needs dab < c, the next c < dab.
    if (in(q.dab, c))
        return G * ((P * (a + b) - a * a * b * b / 2.0 - c * (fP(l, a) + fP(l, b) - fP(l, q.dab)) -
                     abc * (b * std::atan(t / a) + a * std::atan(t / b))) /
                        l3 +
                    (2.0 / 3.0) * c);
    if (in(c, q.dab))
        return G * ((P * (a + b + c) - (a4 + b4 + c4) / 12.0 - fP(l, a) * (b + c) - fP(l, b) * (a + c) -
                     fP(l, c) * (a + b)) /
                        l3 +
                    1.5 * l);
    if (in(std::max(c, q.dab), q.dac))
        return G * ((P * (a + b + c) - a * a * b * b / 2.0 - c4 / 12.0 - c * (fP(l, a) + fP(l, b) - fP(l, q.dab)) -
                     fP(l, c) * (a + b) - abc * (a * std::atan(t / b) + b * std::atan(t / a))) /
                        l3 +
                    0.75 * l);
    if (in(q.dac, q.dbc))
        return G *
               (b * (fP(l, q.dac) - fP(l, c)) + a4 / 12.0 + P * b - a * a * (b * b + c * c) / 2.0 +
                c * (fP(l, q.dab) - fP(l, b)) +
                abc * (a * (std::atan(c / u) - std::atan(t / b)) + c * std::atan(a / u) - b * std::atan(t / a))) /
               l3;
    // At l = dbc the root v is 0 and atan(c / v) becomes pi / 2, so the arctangent term takes over
    // the P * b of the branch before without a step.
    if (in(q.dbc, q.D))
        return G * ((a * fP(l, q.dbc) + b * fP(l, q.dac) + c * fP(l, q.dab) + (a4 + b4 + c4) / 12.0 -
                     (a * a * b * b + a * a * c * c + b * b * c * c) / 2.0 +
                     abc * (a * (std::atan(c / u) - std::atan(t / b)) + b * (std::atan(c / v) - std::atan(t / a)) +
                            c * (std::atan(a / u) - std::atan(v / b)))) /
                        l3 -
                    0.75 * l);
    return 0.0;
}

// The composite Simpson rule of f over [lo, hi] with n panels.
template <class F>
double Simpson(const F& f, double lo, double hi, long n) {
    const double h = (hi - lo) / static_cast<double>(n);
    double s1 = 0.0, s2 = 0.0;
    for (long i = 0; i < n; ++i) {
        s1 += f(lo + static_cast<double>(i) * h);
        s2 += f(lo + static_cast<double>(i) * h + h / 2.0);
    }
    // The sum s1 holds f(lo) with weight 2, so one is taken off, and f(hi), which the loop leaves
    // out, is added. With n = 1 this is (f(lo) + 4 f(mid) + f(hi)) h / 6. n must be at least 1.
    return (4.0 * s2 + 2.0 * s1 - f(lo) + f(hi)) * h / 6.0;
}

double DistributionBox(const TBox& q, double l) {
    const double a = q.a, b = q.b, c = q.c;
    if (l <= 0.0) return 0.0;
    const double K = 4.0 / (c_dPi * (a * b + b * c + c * a));
    // The first branch of DensityBox integrated from 0; no quadrature is needed up to the shortest
    // side.
    if (l <= a) return K * ((a + b + c) * 2.0 * l / 3.0 - 0.375 * l * l);
    if (l >= q.D) return 1.0;
    const double Fa = K * ((a + b + c) * 2.0 * a / 3.0 - 0.375 * a * a);
    // Panels are at most 1/4096 of a to D wide, and the added 1 keeps n positive when l is just
    // above a.
    const long n = 1 + static_cast<long>(std::floor(4096.0 * (l - a) / (q.D - a)));
    return Fa + Simpson([&q](double x) { return DensityBox(q, x); }, a, l, n);
}

}  // namespace

// The qualified name reaches the free function; a plain fP would find this member and recurse.
double CChordLengthDistribution::fP(double l, double x) { return Xelo::fP(l, x); }

double CSetCovariance::CovRectangle(double a, double b, double r) {
    if (a <= 0.0 || b <= 0.0)
        throw XELO_EXCEPTION("Xelo::CSetCovariance::CovRectangle")("CSetCovariance::CovRectangle Negative sidelength!");
    if (r < 0.0)
        throw XELO_EXCEPTION("Xelo::CSetCovariance::CovRectangle")(
            "CSetCovariance::CovRectangle Negative length of shift vector!");
    // The formulas work in units of the shorter side: e is the longer side over the shorter, d the
    // shift over the shorter. For 2 x 8 and r = 3, e turns from 0.25 to 4, sqrt(16 / 4) = 2 and d
    // = 1.5.
    double e = a / b;
    if (e < 1.0) e = 1.0 / e;
    const double d = std::fabs(r) / std::sqrt(a * b / e);
    const double B = a * b / c_dPi;
    if (d < 1.0) return (c_dPi - 2.0 * d - 2.0 * d / e + d * d / e) * B;
    const double g = std::sqrt(d * d - 1.0);
    if (e > d) return (2.0 * std::asin(1.0 / d) - 1.0 / e - 2.0 * (d - g)) * B;
    // Real because d >= e here. The branch ends at the diagonal, sqrt(e^2 + 1) in these units,
    // where its value reaches 0: for 3 x 4 that is d = 5/3, r = 5.
    const double h = std::sqrt(d * d - e * e);
    if (d < std::sqrt(e * e + 1.0))
        return (2.0 * std::asin((e - h * g) / (d * d)) + 2.0 * g + 2.0 * h / e - e - (d * d + 1.0) / e) * B;
    return 0.0;
}

double CSetCovariance::CovSphere(double diameter, double r) {
    if (diameter <= 0.0)
        throw XELO_EXCEPTION("Xelo::CSetCovariance::CovSphere")("CSetCovariance::CovSphere Negative diameter!");
    if (r < 0.0)
        throw XELO_EXCEPTION("Xelo::CSetCovariance::CovSphere")("CSetCovariance::CovSphere Negative length of shift vector!");
    const double c = r / diameter;
    // A shift of half the diameter leaves 1 - 0.75 + 0.0625 = 0.3125 of the volume.
    if (c < 1.0) return (1.0 - 1.5 * c + 0.5 * c * c * c) * c_dPi * diameter * diameter * diameter / 6.0;
    return 0.0;
}

double CSetCovariance::CovCuboid(const std::vector<double>& sides, double r) {
    const TBox q = SortedBox(sides, "Xelo::CSetCovariance::CovCuboid",
                             "CSetCovariance::CovCuboid Dimension of cuboid not equal to 3!",
                             "CSetCovariance::CovCuboid Negative side length!");
    const double a = q.a, b = q.b, c = q.c;
    const double V = a * b * c;
    if (r == 0.0) return V;
    r = std::fabs(r);
    const double Q = (a * b + a * c + b * c) / 2.0;
    const double o = std::min(r, a);
    // The covariance is V - Q r + Q times the integral of the distribution function from 0 to r.
    // The part of that integral up to a is closed, hence the clamped o, while Q * r keeps the full
    // shift. A unit cube at r = 1 gives 1 - 1.5 + 0.6366 - 0.0796 = 0.057.
    const double result = V - Q * r + (a + b + c) * 0.6366197723675814 * o * o / 3.0 - o * o * o * 0.07957747154594767;
    if (r <= a) return result;
    if (r >= q.D) return 0.0;
    // Few panels suffice for the cost to matter: each evaluation beyond a runs the distribution's
    // own quadrature of up to about 4096 panels.
    const long n = 1 + static_cast<long>(std::floor(16.0 * (r - a) / (q.D - a)));
    return result + Q * Simpson([&q](double x) { return DistributionBox(q, x); }, a, r, n);
}

double CChordLengthDistribution::ChordLengthDensityCube(double l) {
    if (l < 0.0)
        throw XELO_EXCEPTION("Xelo::CChordLengthDistribution::ChordLengthDensityCube")(
            "CChordLengthDistribution::ChordLengthDensityCube Negative chord length!");
    const double l3 = l * l * l;
    if (l < 1.0) return (2.6666666666666665 - l) / c_dPi;
    // The box density with a = b = c = 1, where the factor 4 / (pi (ab + bc + ca)) becomes 4 / (3
    // pi) = 0.4244.
    if (l < std::sqrt(2.0))
        return ((4.46238898038469 - 2.0 * std::sqrt(l * l - 1.0) * (2.0 * l * l + 1.0)) / l3 + 1.5 * l) *
               0.4244131815783876;
    if (l < std::sqrt(3.0)) {
        const double x = std::sqrt(l * l - 2.0);
        return ((1.5707963267948966 - 2.0 * std::atan(x)) * 3.0 / l3 + (2.0 * x * (l * l + 1.0) - 1.25) / l3 - 0.75 * l) *
               0.4244131815783876;
    }
    return 0.0;
}

double CChordLengthDistribution::ChordLengthDistributionCube(double l) {
    if (l < 0.0)
        throw XELO_EXCEPTION("Xelo::CChordLengthDistribution::ChordLengthDistributionCube")(
            "CChordLengthDistribution::ChordLengthDensityCube Negative chord length!");
    const double l2 = l * l;
    if (l < 1.0) return (2.6666666666666665 - l / 2.0) * l / c_dPi;
    if (l < std::sqrt(2.0)) {
        const double e = std::sqrt(l2 - 1.0);
        // At l = 1 the root e is 0 and 1 / e infinite, which atan turns into pi / 2; the value
        // 0.6897 then agrees with the branch below 1.
        return ((8.0 - 32.0 * l2) * e + 6.0 * (l2 * l2 - c_dPi) + 1.0 - 24.0 * l2 * std::atan(1.0 / e)) /
                   (18.84955592153876 * l2) +
               3.3183098861837905;
    }
    if (l < std::sqrt(3.0)) {
        const double x = std::sqrt(l2 - 2.0);
        return (12.0 * l2 * (std::atan((l + 2.0) / x) - std::atan((l - 2.0) / x)) + (16.0 * l2 - 8.0) * x -
                (3.0 * l2 * (l2 + 2.0) + 13.849555921538759) + 24.0 * std::atan(x)) /
               (18.84955592153876 * l2);
    }
    return 1.0;
}

double CChordLengthDistribution::ChordLengthDensityCuboid(const std::vector<double>& sides, double l) {
    const char* function = "Xelo::CChordLengthDistribution::ChordLengthDensityCuboid";
    return DensityBox(SortedBox(sides, function, c_szCuboidSize, c_szCuboidSide), l);
}

double CChordLengthDistribution::ChordLengthDistributionCuboid(const std::vector<double>& sides, double l) {
    const char* function = "Xelo::CChordLengthDistribution::ChordLengthDistributionCuboid";
    return DistributionBox(SortedBox(sides, function, c_szCuboidSize, c_szCuboidSide), l);
}

}  // namespace Xelo
