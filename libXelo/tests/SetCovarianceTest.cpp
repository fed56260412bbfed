// Set covariances of rectangles, balls and boxes, and the chord-length
// distributions of cubes and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Measurement/SetCovariance.h"
#include "XeloMessage.h"

namespace setcovariancetest {

using Xelo::CChordLengthDistribution;
using Xelo::CSetCovariance;
using xelotest::XeloWhat;
using Vec = std::vector<double>;

namespace {
const double c_dPi = 3.141592653589793;
}

TEST(XeloSetCovariance, PinnedValues) {
    // The tolerance is absolute. Zero demands exact equality and is used where the result must be
    // exactly 0, 1 or the volume, or where two calls have to agree to the last bit.
    struct Case {
        double got, expected, tolerance;
    };
    // These are the largest distances inside the bodies used below, where the functions have to
    // reach their end values: sqrt 5 for the 1 x 2 rectangle, sqrt 3 for the unit cube and sqrt 14
    // for the 1 x 2 x 3 cuboid. Sqrt 2 is the face diagonal of the cube.
    const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0), s14 = std::sqrt(14.0), s5 = std::sqrt(5.0);
    // A shift of 0 gives the plain area or volume: 2 for the 1 x 2 rectangle and 4 pi / 3 for
    // CovSphere(2, 0), which shows that the first argument is the diameter. The order of the sides
    // must not matter, and CovCuboid takes a negative shift as its absolute value, unlike the
    // rectangle and the sphere. The density of the cube jumps by 2 at length 1, from 0.5305 to
    // 2.5305, so the point 1 itself belongs to the upper branch.
    const Case cases[] = {
        {CSetCovariance::CovRectangle(1, 2, 0), 2.0, 1e-15},
        {CSetCovariance::CovRectangle(1, 2, 1), 0.4084505690810466, 1e-15},
        {CSetCovariance::CovRectangle(2, 1, 1), 0.4084505690810466, 1e-15},
        {CSetCovariance::CovRectangle(1, 2, 1.5), 0.12447399234289942, 1e-15},
        {CSetCovariance::CovRectangle(2, 1, 2), 0.007193272699718479, 1e-15},
        {CSetCovariance::CovRectangle(1, 2, s5), 0.0, 0.0},
        {CSetCovariance::CovRectangle(1, 2, 7), 0.0, 0.0},
        {CSetCovariance::CovSphere(2, 0), 4.0 * c_dPi / 3.0, 1e-15},
        {CSetCovariance::CovSphere(2, 2), 0.0, 0.0},
        {CSetCovariance::CovCuboid({3, 1, 2}, 0), 6.0, 0.0},
        {CSetCovariance::CovCuboid({1, 2, 3}, 0.5), 3.5583627, 1e-7},
        {CSetCovariance::CovCuboid({3, 2, 1}, -0.5), CSetCovariance::CovCuboid({1, 2, 3}, 0.5), 0.0},
        {CSetCovariance::CovCuboid({1, 2, 3}, 2), 0.24744194, 1e-8},
        {CSetCovariance::CovCuboid({2, 3, 1}, 2), CSetCovariance::CovCuboid({1, 2, 3}, 2), 0.0},
        {CSetCovariance::CovCuboid({1, 2, 3}, s14), 0.0, 0.0},
        {CChordLengthDistribution::ChordLengthDensityCube(0.5), 0.6896714200648798, 1e-15},
        {CChordLengthDistribution::ChordLengthDensityCube(std::nextafter(1.0, 0.0)), 0.5305164769729844, 1e-15},
        {CChordLengthDistribution::ChordLengthDensityCube(1.0), 2.5305164769729847, 1e-15},
        {CChordLengthDistribution::ChordLengthDensityCube(1.2), 0.5956981151588603, 1e-15},
        {CChordLengthDistribution::ChordLengthDensityCube(1.6), 0.0021463853665496593, 1e-15},
        {CChordLengthDistribution::ChordLengthDensityCube(s3), 0.0, 0.0},
        {CChordLengthDistribution::ChordLengthDistributionCube(0.5), 0.3846244458054137, 1e-15},
        {CChordLengthDistribution::ChordLengthDistributionCube(1.0), 0.6896714200648795, 1e-15},
        {CChordLengthDistribution::ChordLengthDistributionCube(s2), 0.99600934687567, 1e-13},
        {CChordLengthDistribution::ChordLengthDistributionCube(1.5), 0.99917514430234, 1e-13},
        {CChordLengthDistribution::ChordLengthDistributionCube(s3), 1.0, 0.0},
        {CChordLengthDistribution::ChordLengthDensityCuboid({1, 2, 3}, 1), 1.46709350185, 1e-11},
        {CChordLengthDistribution::ChordLengthDensityCuboid({3, 1, 2}, 2), 0.41780928984, 1e-11},
        {CChordLengthDistribution::ChordLengthDensityCuboid({1, 2, 3}, 3), 0.14411564035, 1e-11},
        {CChordLengthDistribution::ChordLengthDensityCuboid({1, 2, 3}, s14), 0.0, 0.0},
        {CChordLengthDistribution::ChordLengthDensityCuboid({1, 2, 3}, -1), 0.0, 0.0},
        {CChordLengthDistribution::ChordLengthDistributionCuboid({1, 2, 3}, -1), 0.0, 0.0},
        {CChordLengthDistribution::ChordLengthDistributionCuboid({1, 2, 3}, s14), 1.0, 0.0},
        {CChordLengthDistribution::ChordLengthDistributionCuboid({1, 1, 1}, 1.2), 0.93419860, 1e-8},
        {CChordLengthDistribution::ChordLengthDistributionCube(1.2), 0.93419835, 1e-8},
        {CChordLengthDistribution::ChordLengthDistributionCuboid({1, 2, 3}, 0.7),
         4.0 / (c_dPi * 11.0) * (6.0 * 2.0 * 0.7 / 3.0 - 0.375 * 0.49), 1e-15},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << "case " << i++;

    // The cuboid density of the unit cube is the cube's; the distribution is
    // continuous at 1 and sqrt 2 and never above 1.
    for (const double l : {0.1, 0.5, 0.99, 1.0, 1.1, 1.3, 1.45, 1.6, 1.7})
        EXPECT_NEAR(CChordLengthDistribution::ChordLengthDensityCuboid({1, 1, 1}, l),
                    CChordLengthDistribution::ChordLengthDensityCube(l), 1e-12)
            << l;
    // These are the places where the density changes its formula. Nextafter gives the largest
    // double below l, so the two calls fall on different sides of the border, and a wrong constant
    // in either branch shows up as a step.
    for (const double l : {1.0, s2}) {
        EXPECT_NEAR(CChordLengthDistribution::ChordLengthDistributionCube(std::nextafter(l, 0.0)),
                    CChordLengthDistribution::ChordLengthDistributionCube(l), 1e-9);
    }
    // The grid runs past the space diagonal at about 1.732, so it covers the region near the end,
    // where rounding could push the sum over 1, and the constant part behind it.
    for (double l = 0; l < 2; l += 0.01) ASSERT_LE(CChordLengthDistribution::ChordLengthDistributionCube(l), 1.0);
}

// Zero is refused together with negative sides and diameters, under the same "Negative" text,
// whereas a shift of 0 is valid. Code that relies on these messages has to know that they cover
// the zero case too.
TEST(XeloSetCovariance, Refusals) {
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The two distribution functions report their refusals under the name of the matching density
    // function. The texts are compared in full, so a changed word or blank fails the test.
    const Case cases[] = {
        {[] { CSetCovariance::CovRectangle(0, 2, 1); }, "CSetCovariance::CovRectangle Negative sidelength!"},
        {[] { CSetCovariance::CovRectangle(1, -2, 1); }, "CSetCovariance::CovRectangle Negative sidelength!"},
        {[] { CSetCovariance::CovRectangle(1, 2, -1); }, "CSetCovariance::CovRectangle Negative length of shift vector!"},
        {[] { CSetCovariance::CovSphere(0, 1); }, "CSetCovariance::CovSphere Negative diameter!"},
        {[] { CSetCovariance::CovSphere(2, -0.1); }, "CSetCovariance::CovSphere Negative length of shift vector!"},
        {[] { CSetCovariance::CovCuboid({1, 2}, 1); }, "CSetCovariance::CovCuboid Dimension of cuboid not equal to 3!"},
        {[] { CSetCovariance::CovCuboid({1, 0, 2}, 1); }, "CSetCovariance::CovCuboid Negative side length!"},
        {[] { CChordLengthDistribution::ChordLengthDensityCube(-0.1); },
         "CChordLengthDistribution::ChordLengthDensityCube Negative chord length!"},
        {[] { CChordLengthDistribution::ChordLengthDistributionCube(-0.1); },
         "CChordLengthDistribution::ChordLengthDensityCube Negative chord length!"},
        {[] { CChordLengthDistribution::ChordLengthDensityCuboid({1, 2, 3, 4}, 1); },
         "CChordLengthDistribution::ChordLengthDensityCuboid Dimension of cuboid not equal to 3!"},
        {[] { CChordLengthDistribution::ChordLengthDistributionCuboid({1, -2, 3}, 1); },
         "CChordLengthDistribution::ChordLengthDensityCuboid Negative side length!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
    try {
        CChordLengthDistribution::ChordLengthDistributionCube(-1);
    } catch (const Xelo::CException& e) {
        // Beside the message, the full text of the exception holds the name of the function that
        // was really called, in quotes. That tells the distribution apart from the density, whose
        // name the message carries.
        EXPECT_NE(std::string(e.what()).find("'Xelo::CChordLengthDistribution::ChordLengthDistributionCube'"),
                  std::string::npos);
    }
}

TEST(XeloSetCovariance, AgreesWithScipyQuadrature) {
    TELV_REQUIRE_PYTHON("numpy, scipy.integrate");
    // Declared ahead of the script call because the script reads its input from this directory,
    // which therefore has to exist until the call is done.
    telvtest::TempDir dir;
    // Rows: a b r CovRectangle; sides and r with CovCuboid; chord densities on a grid.
    std::vector<std::vector<double>> rect, box, chords;
    // The shifts 0, 0.37, ..., 3.7 pass the diagonal of each rectangle (about 2.24, 3.04 and
    // 2.83), so the comparison includes shifts where the covariance has dropped to 0. A shift of 0
    // is included as well, and the script guards its divisions by r for it.
    for (const Vec& ab : {Vec{1, 2}, Vec{3, 0.5}, Vec{2, 2}})
        for (double r = 0; r < 4; r += 0.37) rect.push_back({ab[0], ab[1], r, CSetCovariance::CovRectangle(ab[0], ab[1], r)});
    // Four rows suffice here, because the script solves a double integral for each of them.
    for (const Vec& s : {Vec{1, 2, 3}, Vec{0.5, 2, 2.5}})
        for (const double r : {0.7, 2.0})
            box.push_back({s[0], s[1], s[2], r, CSetCovariance::CovCuboid(s, r)});
    // Integral of the density, its mean, and the distribution at l on a fine grid.
    for (const Vec& s : {Vec{1, 2, 3}, Vec{1, 1, 1}, Vec{0.5, 2, 2.5}, Vec{2, 2, 0.3}}) {
        // No chord is longer than the space diagonal, so the grid from 0 to D covers the full
        // support of the density. Its integral can then be compared with 1.
        const double D = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (int i = 0; i <= 2000; ++i) {
            // Points with i divisible by 10 carry the distribution, 201 of the 2001 per box. The
            // rest get -1, which no distribution can return, and the script picks the real values
            // with F >= 0.
            const double l = D * i / 2000.0;
            // The distribution (thousands of density calls each) on every tenth point only.
            chords.push_back({s[0], s[1], s[2], l, CChordLengthDistribution::ChordLengthDensityCuboid(s, l),
                              i % 10 == 0 ? CChordLengthDistribution::ChordLengthDistributionCuboid(s, l) : -1.0});
        }
    }
    // The columns have no header, so their order is the agreement with the unpacking loops of the
    // script: sides first, then the shift or length, then the computed values.
    telvtest::WriteFile(dir.File("rect.txt"), xelotest::Rows(rect));
    telvtest::WriteFile(dir.File("box.txt"), xelotest::Rows(box));
    telvtest::WriteFile(dir.File("chords.txt"), xelotest::Rows(chords));
    // The rectangle is checked as the mean of (a - r cos p)(b - r sin p) over a quarter turn, to
    // 1e-10, and the box to 1e-3 of its volume. The chord density must integrate to 1, and its
    // mean must be 4 V / S, which is 24 / 22 for the 1 x 2 x 3 box. The running integral must
    // follow the distribution. The limit of 5e-3 leaves room for integrating over the jumps of the
    // density on a finite grid.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy import integrate
d = sys.argv[1]
bad = []
worst = 0.0
for a, b, r, got in np.loadtxt(d + "/rect.txt"):
    f = lambda p: (a - r*np.cos(p)) * (b - r*np.sin(p))
    # the directions where both factors are positive
    lo, hi = np.arccos(min(a / r, 1)) if r > 0 else 0, np.arcsin(min(b / r, 1)) if r > 0 else np.pi/2
    ref = 2/np.pi * integrate.quad(f, lo, hi, epsabs=1e-13, epsrel=1e-13, limit=200)[0] if hi > lo else 0.0
    if abs(ref - got) > 1e-10: bad.append(("rect", a, b, r, got, ref))
for a, b, c, r, got in np.loadtxt(d + "/box.txt"):
    # mean over the sphere of prod(side - r|u_i|)+, by symmetry over one octant
    f = lambda th, ph: max(a - r*abs(np.sin(th)*np.cos(ph)), 0) * max(b - r*abs(np.sin(th)*np.sin(ph)), 0) * max(c - r*abs(np.cos(th)), 0) * np.sin(th)
    ref = integrate.dblquad(f, 0, np.pi/2, 0, np.pi/2, epsabs=1e-6, epsrel=1e-6)[0] / (np.pi/2)
    worst = max(worst, abs(ref - got) / (a*b*c))
    if abs(ref - got) > 1e-3 * a*b*c: bad.append(("box", a, b, c, r, got, ref))
ch = np.loadtxt(d + "/chords.txt")
for sides in np.unique(ch[:, :3], axis=0):
    rows = ch[np.all(ch[:, :3] == sides, axis=1)]
    l, f, F = rows[:, 3], rows[:, 4], rows[:, 5]
    a, b, c = sides
    V, S = a*b*c, 2*(a*b + a*c + b*c)
    total = integrate.simpson(f, x=l)
    mean = integrate.simpson(l*f, x=l)
    cum = integrate.cumulative_trapezoid(f, l, initial=0)
    if abs(total - 1) > 5e-3: bad.append(("integral", sides, total))
    if abs(mean - 4*V/S) > 5e-3: bad.append(("mean", sides, mean, 4*V/S))
    has = F >= 0
    if np.max(np.abs(cum[has] - F[has])) > 5e-3: bad.append(("distribution", sides, np.max(np.abs(cum - F))))
print("bad", len(bad))
print("worst box", worst)
for x in bad[:10]: print(x)
)",
                                            {dir.Path()});
    // A mismatch leaves the exit code at 0, and a Python error leaves no "bad 0" in the output, so
    // both checks are needed. The output goes into the message to show the first ten mismatches.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("bad 0"), std::string::npos) << result.output;
}

}  // namespace setcovariancetest
