// Moments of weighted point sets and per-label moments: the worked cases,
// the export's keys, and tensors and eigenvalues against numpy.
#include "ZarnNumeric/CMoment.h"
#include "ZarnNumeric/CObjectMoment.h"

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using TELV::CMoment;
using TELV::CObjectMoment;
using TELV::CValueMap;
using telvtest::ExKind;

namespace {

// Feeds weighted points to the moment classes and checks the mass, centre, second moments, tensor,
// eigenvalues and axes that come out. Points go in through the call operator; then
// ComputeCovariance, ComputeInertia or the deprecated Compute derives the results, and the last
// one run decides their normalisation. Expected values are worked by hand, formed in integer
// arithmetic, or printed by a numpy script that reads the same points from a temporary file. The
// per-label class is checked in the same way, together with the maps both classes export. Compute
// warns on standard error, so that stream is usually redirected around it.
double Number(const CValueMap& map, const char* path) { return map.Entry(path, true)->Double(); }

// Runs action with the standard error stream captured.
template <class F>
std::string CaptureStderr(F action) {
    std::ostringstream captured;
    // From here std::cerr writes into a buffer owned by a local object. The old buffer must be put
    // back on both ways out, or std::cerr would keep a pointer to a destroyed one.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    try {
        action();
    } catch (...) {
        // The exception goes on to the caller, so a capture can stand inside an exception check.
        // The text collected so far is lost in that case.
        std::cerr.rdbuf(old);
        throw;
    }
    std::cerr.rdbuf(old);
    return captured.str();
}

// The exact text of one warning, newline included. The tests compare whole captures with it, so
// any other output on the stream would fail them too.
const char* kDeprecated =
    "Warning: CMoment::Compute() is deprecated, use CMoment::ComputeCovariance() or CMoment::ComputeInertia() instead!\n";

TEST(Moment, SinglePoint) {
    CMoment m(2);
    m(1.0, 4, 5, 0);
    m.ComputeCovariance();
    EXPECT_EQ(m.Mass(), 1.0);
    EXPECT_EQ(m.CenterOfMassX(), 4.0);
    EXPECT_EQ(m.CenterOfMassY(), 5.0);
    EXPECT_EQ(m.CenterOfMassZ(), 0.0);
    // One point has no spread about its own centre, whatever its position.
    for (double n : {m.getNormM200(), m.getNormM020(), m.getNormM002(), m.getNormM110(), m.getNormM101(), m.getNormM011()})
        EXPECT_EQ(n, 0.0);
    // The first two values belong to the plane. The third is 1 for a covariance computation in two
    // dimensions and says nothing about the points.
    EXPECT_EQ(m.getInertiaMoments(), (std::vector<double>{0, 0, 1}));
    // The excentricity is the larger in-plane eigenvalue over the smaller one, here 0 / 0, which
    // is NaN.
    EXPECT_TRUE(std::isnan(m.getExcentricity()));
}

TEST(Moment, SymmetricCrossAndTranslation) {
    CMoment a(2), b(2);
    const double pts[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& p : pts) {
        a(1.0, p[0], p[1], 0);
        // The same cross moved by (100, 100): the centre moves along, while the spread and what
        // follows from it stay.
        b(1.0, p[0] + 100, p[1] + 100, 0);
    }
    a.ComputeCovariance();
    b.ComputeCovariance();
    // The squares of x add up to 1 + 1 = 2, and over four points that is 0.5. The same holds for
    // y, so the eigenvalues are equal and their ratio is 1.
    EXPECT_EQ(a.getNormM200(), 0.5);
    EXPECT_EQ(a.getNormM020(), 0.5);
    EXPECT_EQ(a.getNormM110(), 0.0);
    EXPECT_EQ(a.getExcentricity(), 1.0);
    EXPECT_EQ(a.getInertiaMoments(), (std::vector<double>{0.5, 0.5, 1}));
    EXPECT_EQ(b.CenterOfMassX(), 100.0);
    EXPECT_EQ(b.CenterOfMassY(), 100.0);
    // The shifted set gets a small tolerance, whereas the set around the origin is compared
    // exactly.
    EXPECT_NEAR(b.getNormM200(), 0.5, 1e-9);
    EXPECT_NEAR(b.getNormM020(), 0.5, 1e-9);
    EXPECT_NEAR(b.getExcentricity(), 1.0, 1e-9);
    const auto lb = b.getInertiaMoments();
    EXPECT_NEAR(lb[0], 0.5, 1e-9);
    EXPECT_NEAR(lb[1], 0.5, 1e-9);
    EXPECT_EQ(lb[2], 1.0);
}

TEST(Moment, LineAndElongatedSets) {
    CMoment line(2);
    for (double x : {0.0, 1.0, 5.0}) line(1.0, x, 0, 0);
    line.ComputeCovariance();
    // The points do not vary in y, so the smaller eigenvalue must be exactly 0. The variance in x
    // is (4 + 1 + 9) / 3 about the mean 2, and dividing it by 0 gives infinity.
    EXPECT_EQ(line.getInertiaMoments()[1], 0.0);
    EXPECT_EQ(line.getExcentricity(), std::numeric_limits<double>::infinity());
    // The same excentricity whatever the normalisation.
    CMoment plane(2);
    // The seed fixes the generator's numbers, but how std::normal_distribution turns them into
    // values is left to the library. The checks below must therefore hold for any reasonable
    // sample.
    std::mt19937 gen(1);
    std::normal_distribution<double> nd(0, 1);
    // The weights run through 1, 2 and 3, so mass and number of points differ.
    for (int i = 0; i < 200; ++i) plane(1.0 + i % 3, 4 * nd(gen), nd(gen) + 0.3 * nd(gen), 0);
    plane.ComputeCovariance();
    const double covariance = plane.getExcentricity();
    plane.ComputeInertia();
    // In the plane the inertia tensor has the covariance eigenvalues exchanged and multiplied by
    // the mass. Larger over smaller therefore stays the same, up to rounding.
    EXPECT_NEAR(plane.getExcentricity(), covariance, 1e-9 * covariance);
    CaptureStderr([&] { plane.Compute(); });
    EXPECT_NEAR(plane.getExcentricity(), covariance, 1e-9 * covariance);

    // Long axes: along (1, 1, 0) in space, along x in the plane.
    CMoment rod(3);
    // 41 points along (1, 1, 0) with little noise. The unit vector of that direction has the
    // components sqrt(0.5), sqrt(0.5) and 0.
    for (int i = -20; i <= 20; ++i) rod(1.0, i + 0.1 * nd(gen), i + 0.1 * nd(gen), 0.1 * nd(gen));
    rod.ComputeInertia();
    const auto axis = rod.getMainInertiaAxis();
    // An eigenvector may come out with either sign, so the absolute values are compared.
    EXPECT_NEAR(std::fabs(axis[0]), std::sqrt(0.5), 1e-2);
    EXPECT_NEAR(std::fabs(axis[1]), std::sqrt(0.5), 1e-2);
    rod.ComputeCovariance();
    const auto spread = rod.getMainInertiaAxis();
    // The long axis has the largest covariance but the smallest moment of inertia. Both
    // computations must pick the same line, and for unit vectors on one line the dot product is 1
    // or -1.
    EXPECT_NEAR(std::fabs(spread[0] * axis[0] + spread[1] * axis[1] + spread[2] * axis[2]), 1.0, 1e-9);
    CMoment flat(2);
    for (int i = -20; i <= 20; ++i) flat(1.0, i, 0.2 * nd(gen), 0);
    flat.ComputeInertia();
    EXPECT_NEAR(std::fabs(flat.getMainInertiaAxis()[0]), 1.0, 1e-3);
    // For a two-dimensional moment the main axis has no z component at all.
    EXPECT_EQ(flat.getMainInertiaAxis()[2], 0.0);
}

TEST(Moment, RoundedCentre) {
    CMoment m(3);
    m(1.0, 2.5, -2.5, 0.49);
    m.ComputeCovariance();
    const auto c = m.CenterOfMass();
    // Halves are rounded away from zero, so 2.5 becomes 3 and -2.5 becomes -3, while 0.49 becomes
    // 0.
    EXPECT_EQ(c[0], 3);
    EXPECT_EQ(c[1], -3);
    EXPECT_EQ(c[2], 0);
    // Beyond the 64-bit range and not a number (the plane's tensor ignores z).
    CMoment huge(2);
    huge(1.0, 1e19, -1e19, std::nan(""));
    huge.ComputeCovariance();
    const auto h = huge.CenterOfMass();
    // The largest 64-bit value is about 9.2e18, so 1e19 is clamped to it and -1e19 to the smallest
    // one. NaN has no nearest integer and gives the smallest value too.
    EXPECT_EQ(h[0], std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(h[1], std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(h[2], std::numeric_limits<std::int64_t>::min());
}

TEST(Moment, ErrorsAndDeprecation) {
    EXPECT_TRUE(telvtest::Raises([] { CMoment m(4); },
                                 {ExKind::Generic, "dimension not valid, only 2 and 3 supported", "TELV::CMoment::CMoment"}));
    CMoment m(3);
    // The setter makes the same check as the constructor but reports its own name.
    EXPECT_TRUE(telvtest::Raises([&] { m.SetDimension(1); }, {ExKind::Generic, "dimension not valid, only 2 and 3 supported",
                                                             "TELV::CMoment::SetDimension"}));
    EXPECT_TRUE(telvtest::Raises([&] { m.ComputeInertia(); },
                                 {ExKind::Generic, "empty space", "TELV::CMoment::ComputeInertia"}));
    EXPECT_TRUE(telvtest::Raises([&] { m.ComputeCovariance(); },
                                 {ExKind::Generic, "empty space", "TELV::CMoment::ComputeCovariance"}));
    std::string warning;
    // The computation throws inside the capture, so the assignment does not happen and warning
    // stays empty. The check is about the exception passing through.
    EXPECT_TRUE(telvtest::Raises([&] { warning = CaptureStderr([&] { m.Compute(); }); },
                                 {ExKind::Generic, "empty space", "TELV::CMoment::Compute"}));
    // Weights summing to zero are empty as well.
    m(1.0, 1, 2, 3);
    // The mass is 1 - 1 = 0 although two points were added, so the test for empty space goes by
    // the mass and not by the number of points.
    m(-1.0, 4, 5, 6);
    EXPECT_TELV_THROW(m.ComputeCovariance(), Generic, "empty space");
    // Before a computation there are no vectors.
    EXPECT_THROW((void)m.getMainInertiaAxis(), std::out_of_range);
    // The export needs the axes as well, so it fails in the same way before a computation.
    EXPECT_THROW((void)static_cast<CValueMap>(m), std::out_of_range);
    // This getter returns an empty list where the main axis throws.
    EXPECT_TRUE(m.getScaledInertiaVectors().empty());
    const std::string once = CaptureStderr([] {
        CMoment p(2);
        p(1.0, 1, 1, 0);
        p.Compute();
    });
    EXPECT_EQ(once, kDeprecated);
}

TEST(Moment, ResetKeepsTheLastResults) {
    CMoment m(3);
    m(2.0, 1, 2, 3);
    m(1.0, -1, 0, 3);
    m.ComputeCovariance();
    // With weights 2 and 1 the centre is at x = (2 * 1 - 1) / 3 = 1/3, and the normalised moment
    // is 3/3 - 1/9 = 8/9. Neither is zero, so a reset that cleared them would be noticed.
    const double cx = m.CenterOfMassX(), n200 = m.getNormM200();
    const auto vectors = m.getInertiaVectors();
    m.Reset();
    // The mass and the sums start again from zero, while the centre, the normalised moments and
    // the axes remain from the last computation.
    EXPECT_EQ(m.Mass(), 0.0);
    EXPECT_EQ(m.getM200(), 0.0);
    EXPECT_EQ(m.CenterOfMassX(), cx);
    EXPECT_EQ(m.getNormM200(), n200);
    EXPECT_EQ(m.getInertiaVectors().size(), vectors.size());
    // The eigenvalues and the tensor do not survive the reset. They read as three zeros and a zero
    // matrix, so after it old and cleared results stand side by side.
    EXPECT_EQ(m.getInertiaMoments(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(m.getTensorMatrix().GetValues(), TELV::CSymmMatrix<double>(3).GetValues());
}

TEST(Moment, ScaleInvarianceAndScaledAxes) {
    CMoment m(3);
    std::mt19937 gen(2);
    std::normal_distribution<double> nd(0, 1);
    for (int i = 0; i < 500; ++i) m(1.0, 3 * nd(gen), 2 * nd(gen), nd(gen));
    m.ComputeCovariance();
    const auto plain = m.getInertiaMoments();
    // The eigenvalues come in descending order, which makes the first one the divisor for the
    // scaled values below.
    EXPECT_GE(plain[0], plain[1]);
    EXPECT_GE(plain[1], plain[2]);
    // Switched on after the computation and without a new one: the getter itself divides by the
    // largest eigenvalue.
    m.SetScaleInvariance(true);
    const auto scaled = m.getInertiaMoments();
    // A finite nonzero number divided by itself is exactly 1, so this needs no tolerance.
    EXPECT_EQ(scaled[0], 1.0);
    EXPECT_DOUBLE_EQ(scaled[1], plain[1] / plain[0]);
    EXPECT_DOUBLE_EQ(scaled[2], plain[2] / plain[0]);
    const auto axes = m.getScaledInertiaAxes();
    // The axes are unit vectors multiplied by the scaled eigenvalues, so the length of column i
    // gives back scaled[i].
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(axes.GetColumnLength(i), scaled[i], 1e-12);
    // These vectors ignore the scale setting: their lengths are compared with the eigenvalues read
    // before it was switched on.
    const auto vectors = m.getScaledInertiaVectors();  // plain eigenvalues
    ASSERT_EQ(vectors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::sqrt(vectors[i][0] * vectors[i][0] + vectors[i][1] * vectors[i][1] + vectors[i][2] * vectors[i][2]),
                    plain[i], 1e-12);
}

TEST(Moment, ExportKeys) {
    CMoment plane(2), space(3);
    for (int i = 0; i < 5; ++i) {
        // Points on the parabola y = x * x do not lie on one line, so neither in-plane eigenvalue
        // is zero.
        plane(1.0, i, i * i, 0);
        space(1.0, i, i * i, 3 - i);
    }
    plane.ComputeInertia();
    space.ComputeCovariance();
    const CValueMap exported2 = plane, exported3 = space;
    // A slash in a key leads into a nested map or list. The keys in this list must exist for both
    // dimensions.
    const std::vector<std::string> always = {
        "excentricity", "total_mass", "inertia_or_covariance", "moments/m000", "moments/m100", "moments/m010",
        "moments/m200", "moments/m020", "moments/m110", "2nd_moments_normed/m200", "2nd_moments_normed/m020",
        "2nd_moments_normed/m110", "center_of_mass/x", "center_of_mass/y", "tensor/xx", "tensor/xy", "tensor/yy",
        "eigenvalues/0", "eigenvalues/1", "vector/x", "vector/y"};
    // Whatever involves z: a plane's export must leave these keys out instead of writing zeros.
    const std::vector<std::string> spaceOnly = {
        "moments/m001", "moments/m002", "moments/m101", "moments/m011", "2nd_moments_normed/m002",
        "2nd_moments_normed/m101", "2nd_moments_normed/m011", "center_of_mass/z", "tensor/xz", "tensor/yz",
        "tensor/zz", "eigenvalues/2", "vector/z"};
    // Guards the lists themselves, 21 keys for a plane and 13 more in space. A key dropped by
    // accident would otherwise just go unchecked.
    ASSERT_EQ(always.size(), 21u);
    ASSERT_EQ(always.size() + spaceOnly.size(), 34u);
    for (const std::string& key : always) {
        EXPECT_TRUE(exported2.HasEntry(key.c_str())) << key;
        EXPECT_TRUE(exported3.HasEntry(key.c_str())) << key;
    }
    for (const std::string& key : spaceOnly) {
        EXPECT_FALSE(exported2.HasEntry(key.c_str())) << key;
        EXPECT_TRUE(exported3.HasEntry(key.c_str())) << key;
    }
    // Nothing else: nine top-level entries, with as many entries inside as listed.
    EXPECT_EQ(exported2.Size(), 9u);
    EXPECT_EQ(exported3.Size(), 9u);
    // A plane has m000, m100, m010, m200, m020 and m110, which makes six. The four sums with z
    // bring it to ten in space.
    EXPECT_EQ(exported2.Entry("moments", true)->Map()->Size(), 6u);
    EXPECT_EQ(exported3.Entry("moments", true)->Map()->Size(), 10u);
    EXPECT_FALSE(exported2.HasEntry("eigenvalues/2"));

    // The entry names the computation that ran last, which tells a reader how the tensor and the
    // eigenvalues are normalised.
    EXPECT_EQ(exported2.Entry("inertia_or_covariance", true)->String(), "inertia");
    EXPECT_EQ(exported3.Entry("inertia_or_covariance", true)->String(), "covariance");
    EXPECT_EQ(Number(exported3, "total_mass"), 5.0);
    EXPECT_EQ(Number(exported3, "moments/m020"), space.getM020());
    EXPECT_EQ(Number(exported3, "center_of_mass/z"), space.CenterOfMassZ());
    EXPECT_EQ(Number(exported3, "tensor/yz"), space.getTensorMatrix()(1, 2));
    EXPECT_EQ(Number(exported3, "eigenvalues/2"), space.getInertiaMoments()[2]);
    // Below vector the letter selects the axis and the number its component, so y/1 is the second
    // component of the second axis.
    EXPECT_EQ(Number(exported3, "vector/y/1"), space.getInertiaVectors()[1][1]);
    EXPECT_EQ(exported3.Entry("vector/z", true)->Vector()->Size(), 3u);
    // A plane has no vector/z, but its two axes still have three components, and the third is 0.
    EXPECT_EQ(Number(exported2, "vector/x/2"), 0.0);
}

// Covariance matrices and inertia tensors against numpy on random weighted
// point sets; eigenvalues in descending order with unit axes.
TEST(Moment, AgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> uni(-5, 5), weight(0.5, 3.0);
    telvtest::TempDir dir;
    std::vector<std::vector<std::array<double, 4>>> sets;
    std::ofstream in(dir.File("sets.txt"));
    // 17 significant digits bring a double back unchanged from text, so numpy works on the same
    // points.
    in.precision(17);
    for (int s = 0; s < 6; ++s) {
        std::vector<std::array<double, 4>> set;
        const double stretch = 1 + s;
        for (int i = 0; i < 40 + 10 * s; ++i) {
            const double t = uni(gen);
            // The x values are stretched by up to 6 from set to set. Sets with an odd number lie
            // flat at z = 0 but still go through the three-dimensional moment, which covers a
            // tensor with an empty direction.
            set.push_back({weight(gen), stretch * t + uni(gen) * 0.3, t - uni(gen) * 0.5, s % 2 ? 0.0 : uni(gen)});
        }
        sets.push_back(set);
        in << set.size();
        for (const auto& p : set) in << ' ' << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << p[3];
        in << '\n';
    }
    // Closing writes out what is still buffered; the script would otherwise read an incomplete
    // file.
    in.close();
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    f = [float(x) for x in line.split()]
    a = np.array(f[1:]).reshape(-1, 4)
    w, p = a[:, 0], a[:, 1:]
    c = np.cov(p.T, aweights=w, bias=True)
    inertia = np.trace(c) * np.eye(3) - c
    print(' '.join(repr(float(x)) for x in list(c.ravel()) + list(inertia.ravel())))
)",
                                            {dir.File("sets.txt")});
    // The numbers are worth parsing only if the script ended normally, and its output is shown
    // when it did not.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE("set " + std::to_string(s));
        std::vector<double> cov(9), inertia(9);
        // The order of reading must match the script: nine covariance entries row by row, then
        // nine inertia entries, for one set per line.
        for (double& x : cov) ASSERT_TRUE(out >> x);
        for (double& x : inertia) ASSERT_TRUE(out >> x);
        CMoment m(3);
        double mass = 0;
        for (const auto& p : sets[s]) {
            m(p[0], p[1], p[2], p[3]);
            mass += p[0];
        }
        m.ComputeCovariance();
        const auto C = m.getTensorMatrix();
        // k / 3 is the row and k % 3 the column, so k = 5 is entry (1, 2).
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(C(k / 3, k % 3), cov[k], 1e-10);
        m.ComputeInertia();
        const auto I = m.getTensorMatrix();
        // The script forms the inertia from the covariance, that is per unit of mass. The class's
        // tensor includes the mass, so it is divided out before the comparison.
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(I(k / 3, k % 3) / mass, inertia[k], 1e-10);
        // Eigen pairs of the inertia tensor, largest first.
        const auto l = m.getInertiaMoments();
        const auto axes = m.getInertiaAxes();
        EXPECT_GE(l[0], l[1]);
        EXPECT_GE(l[1], l[2]);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t r = 0; r < 3; ++r) {
                // Row r of the tensor times axis i, with the axes in the columns. For an eigenpair
                // this must equal the eigenvalue times component r, a test that does not depend on
                // the axis's sign.
                double av = 0;
                for (std::size_t c = 0; c < 3; ++c) av += I(r, c) * axes(c, i);
                EXPECT_NEAR(av, l[i] * axes(r, i), 1e-8 * std::max(1.0, l[0]));
            }
    }
}

// Whole coordinates near the origin: wherever the centred moment of a
// computation (n sum(x y) - sum(x) sum(y) over n, n^2 or n^3) is a double,
// the computation gives it exactly, from many random point sets.
TEST(Moment, WholeCoordinatesGiveTheExactCentredMoments) {
    std::mt19937 gen(11);
    std::ostringstream warnings;
    // The deprecated computation warns in each of the 3000 rounds, so the stream is redirected
    // once around the loop. Inside the loop use EXPECT, not ASSERT: an early return would skip
    // putting the old buffer back.
    std::streambuf* old = std::cerr.rdbuf(warnings.rdbuf());
    std::int64_t checked[3] = {0, 0, 0};
    for (int t = 0; t < 3000; ++t) {
        // Even rounds are planes and odd rounds are in space.
        const int dimension = 2 + t % 2;
        const int n = 1 + static_cast<int>(gen() % 80);
        std::vector<std::array<std::int64_t, 3>> points;
        // Coordinates lie between -200 and 199 + 24 = 223, and a plane keeps z at 0. A sum of 80
        // products is then below 4e6 and n times that below 4e8, so the 64-bit integers cannot
        // overflow and the sums are exact as doubles.
        const std::int64_t o[3] = {std::int64_t(gen() % 400) - 200, std::int64_t(gen() % 400) - 200,
                                   dimension == 3 ? std::int64_t(gen() % 400) - 200 : 0};
        for (int i = 0; i < n; ++i)
            points.push_back({o[0] + std::int64_t(gen() % 25), o[1] + std::int64_t(gen() % 25),
                              dimension == 3 ? o[2] + std::int64_t(gen() % 25) : 0});
        CMoment m(dimension);
        for (const auto& p : points) m(1.0, double(p[0]), double(p[1]), double(p[2]));
        // Moment q pairs coordinate first[q] with second[q], in the order of the getters below: q
        // = 3 is x with y, q = 4 x with z, q = 5 y with z.
        const int first[6] = {0, 1, 2, 0, 0, 1}, second[6] = {0, 1, 2, 1, 2, 2};
        for (int k = 0; k < 3; ++k) {
            // The same points serve three computations in a row, so each must start from the sums
            // and not from the results of the one before.
            if (k == 0) m.ComputeInertia();
            else if (k == 1) m.ComputeCovariance();
            else m.Compute();
            const double got[6] = {m.getNormM200(), m.getNormM020(), m.getNormM002(),
                                   m.getNormM110(), m.getNormM101(), m.getNormM011()};
            // The sums about the origin are exact on whole coordinates too.
            const double origin[6] = {m.getM200(), m.getM020(), m.getM002(), m.getM110(), m.getM101(), m.getM011()};
            const double firsts[3] = {m.getM100(), m.getM010(), m.getM001()};
            for (int q = 0; q < 6; ++q) {
                std::int64_t si = 0, sj = 0, sij = 0;
                for (const auto& p : points) si += p[first[q]], sj += p[second[q]], sij += p[first[q]] * p[second[q]];
                EXPECT_EQ(origin[q], static_cast<double>(sij)) << "set " << t << ", sum about the origin " << q;
                // For q below 3 both coordinates are the same, so si is the first-order sum of x,
                // y or z and can be checked along the way.
                if (q < 3) {
                    EXPECT_EQ(firsts[q], static_cast<double>(si)) << "set " << t << ", first-order sum " << q;
                }
                const std::int64_t numerator = n * sij - si * sj;
                // For x = 0 and 1, n is 2 and the numerator 2 * 1 - 1 * 1 = 1. The inertia
                // computation then gives 1/2, the covariance 1/4 and the deprecated one 1/8.
                const long double nn = n, exact = numerator / (k == 0 ? nn : k == 1 ? nn * nn : nn * nn * nn);
                // Where long double is wider, a quotient such as 2/3 changes when narrowed to
                // double. It has no exact double to compare with and is left out.
                if (static_cast<long double>(static_cast<double>(exact)) != exact) continue;
                ++checked[k];
                EXPECT_EQ(got[q], static_cast<double>(exact)) << "set " << t << ", computation " << k << ", moment " << q;
                // The deprecated computation's plane tensor is the covariance matrix.
                const long double covariance = numerator / (nn * nn);
                // Leaves q = 0, 1 and 3, the tensor entries (0, 0), (1, 1) and (0, 1). The tensor
                // is divided by n^2 but the normalised moments by n^3, so whether the value is a
                // double has to be tested again.
                if (k == 2 && dimension == 2 && q != 2 && q < 4 &&
                    static_cast<long double>(static_cast<double>(covariance)) == covariance) {
                    const auto P = m.getTensorMatrix();
                    EXPECT_EQ(P(first[q], second[q]), static_cast<double>(covariance)) << "set " << t << ", plane tensor " << q;
                }
            }
        }
    }
    std::cerr.rdbuf(old);
    // Most quotients may be skipped above, so this makes sure that enough comparisons took place
    // for each computation. Otherwise the test could pass without checking much.
    for (std::int64_t c : checked) EXPECT_GT(c, 3000);
}

// Central second moments of small blobs far from the origin, and everything
// derived from them (inertia tensor, eigenvalues, the long axis, the
// excentricity, the per-label moments), against numpy's two-pass forms in
// float64: the distance from the origin or a large spacing costs no digits.
TEST(Moment, FarFromTheOriginAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct StCase {
        const char* name;
        std::int64_t dimension;
        // Counted in voxels: the spacing is applied after the offset is added, so 5000 at a
        // spacing of 1e3 lies at 5e6.
        double offset[3];
        double spacing;
        int radius;  // of the blob in voxels
    };
    // At 1e5 the mean of x^2 is about 1e10, while the variance of a small blob is about 1.
    // Subtracting the squared mean from it would cancel some ten of a double's sixteen digits,
    // which the tolerance below would not let pass.
    const std::vector<StCase> cases = {
        {"near the origin", 3, {3, 4, 5}, 1, 3},
        {"at 1e4", 3, {1e4, 2e4, 3e4}, 1, 1},
        {"at 1e5", 3, {1e5, 1e5 + 7, 9e4}, 1, 1},
        {"at 1e5, larger", 3, {1e5, 1e5, 1e5}, 1, 4},
        {"spacing 1e3", 3, {5000, 6000, 7000}, 1e3, 1},
        {"at 1e7, spacing 0.1", 3, {1e7, 2e7, 3e7}, 0.1, 1},
        {"spacing 1e-3 at 1e5", 3, {1e5, 1e5, 1e5}, 1e-3, 2},
        {"plane at 1e5", 2, {1e5, 1e5 + 3, 0}, 1, 1},
        {"plane, spacing 1e3", 2, {2e4, 1e4, 0}, 1e3, 2},
    };
    // A tilted, elongated blob of voxels: distinct principal axes.
    auto blob = [](const StCase& c) {
        std::vector<std::array<double, 3>> points;
        // A plane gets the single layer k = 0.
        const int r = c.radius, rz = c.dimension == 3 ? r : 0;
        for (int k = -rz; k <= rz; ++k)
            for (int j = -r; j <= r; ++j)
                for (int i = -2 * r; i <= 2 * r; ++i) {
                    const double u = i + 0.6 * j, v = j - 0.3 * k;
                    // Keeps an ellipsoid about twice as long in u as in v. With r = 1 the limit is
                    // 2: voxel (2, 0, 0) has 4/4 = 1 and stays, (2, 1, 0) has u = 2.6 and 1.69 + 1
                    // = 2.69 and is dropped.
                    if (u * u / 4 + v * v + k * k > r * r + 1) continue;
                    points.push_back({(c.offset[0] + i) * c.spacing, (c.offset[1] + j) * c.spacing,
                                      (c.offset[2] + k) * c.spacing});
                }
        return points;
    };
    telvtest::TempDir dir;
    {
        // The stream lives in its own block, so it is closed and the file complete before the
        // script opens it.
        std::ofstream in(dir.File("blobs.txt"));
        in.precision(17);
        for (const StCase& c : cases) {
            // The blob uses no random numbers, so the later call for the same case gives the same
            // points in the same order as those written here.
            const auto points = blob(c);
            in << c.dimension;
            for (const auto& p : points) in << ' ' << p[0] << ' ' << p[1] << ' ' << p[2];
            in << '\n';
        }
    }
    // The covariance matrix (population), its eigenvalues from the largest
    // down, the axis of the largest, and for the plane the excentricity.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    f = [float(x) for x in line.split()]
    d = int(f[0])
    p = np.array(f[1:]).reshape(-1, 3)
    c = np.cov(p.T, bias=True)
    if d == 2:
        c[2, :] = 0.0; c[:, 2] = 0.0
    l, v = np.linalg.eigh(c[:d, :d])
    order = np.argsort(l)[::-1]
    l, v = l[order], v[:, order]
    axis = list(v[:, 0]) + [0.0] * (3 - d)
    ex = l[0] / l[1] if d == 2 else 0.0
    print(len(p), ' '.join(repr(float(x)) for x in list(c.ravel()) + list(l) + [0.0] * (3 - d) + axis + [ex]))
)",
                                            {dir.File("blobs.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    // One label for each case, in three dimensions. The labels of the plane cases get no points
    // and stay empty.
    CObjectMoment objects(static_cast<std::int64_t>(cases.size()), 3);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const StCase& c = cases[n];
        SCOPED_TRACE(c.name);
        std::size_t count = 0;
        std::vector<double> cov(9), l(3), axis(3);
        double excentricity = 0;
        ASSERT_TRUE(out >> count);
        for (double& x : cov) ASSERT_TRUE(out >> x);
        for (double& x : l) ASSERT_TRUE(out >> x);
        for (double& x : axis) ASSERT_TRUE(out >> x);
        ASSERT_TRUE(out >> excentricity);
        const auto points = blob(c);
        // A different count would mean that the parsing has lost its place in the output or that
        // the points differ, and the comparisons after it would be meaningless.
        ASSERT_EQ(points.size(), count);
        ASSERT_GT(count, 4u);
        const double mass = static_cast<double>(count);
        const double scale = l[0];  // the largest covariance
        // Relative to the largest eigenvalue, since the variances range from about 1e-6 at a
        // spacing of 1e-3 to about 1e6 at 1e3. A fixed tolerance would be too loose for one and
        // too strict for the other.
        const double tolerance = 1e-6 * scale;

        // A point at the origin before a reset takes no part.
        CMoment m(c.dimension);
        m(1.0, 0, 0, 0);
        // If the point stayed in, its distance from a blob at 1e5 would outweigh the blob's own
        // spread.
        m.Reset();
        for (const auto& p : points) m(1.0, p[0], p[1], p[2]);
        if (c.dimension == 3)
            for (const auto& p : points) objects(static_cast<std::int64_t>(n), p[0], p[1], p[2]);
        // Two unit vectors lie on the same line when their dot product is 1 or -1. The sign is
        // left open because numpy and the class may choose opposite directions.
        auto sameAxis = [&](const TELV::CTriple<double>& a) {
            EXPECT_NEAR(std::fabs(a[0] * axis[0] + a[1] * axis[1] + a[2] * axis[2]), 1.0, 1e-6)
                << a[0] << ' ' << a[1] << ' ' << a[2];
        };

        m.ComputeCovariance();
        const auto C = m.getTensorMatrix();
        for (std::size_t k = 0; k < 9; ++k) {
            // Entry 8 is (2, 2), which is not compared for a plane. Its other entries with z must
            // still match the zeros written by the script.
            if (c.dimension == 2 && k == 8) continue;
            EXPECT_NEAR(C(k / 3, k % 3), cov[k], tolerance) << "covariance " << k;
        }
        const double normalised[6] = {m.getNormM200(), m.getNormM020(), m.getNormM002(),
                                      m.getNormM110(), m.getNormM101(), m.getNormM011()};
        // Picks xx, yy, zz, xy, xz and yz out of the nine entries stored row by row, in the order
        // of the getters above.
        const double expected[6] = {cov[0], cov[4], cov[8], cov[1], cov[2], cov[5]};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(normalised[k], expected[k], tolerance) << "N " << k;
        const auto lc = m.getInertiaMoments();
        // A plane has two eigenvalues to compare; the third one printed by the script is just a
        // filler.
        for (int k = 0; k < static_cast<int>(c.dimension); ++k) EXPECT_NEAR(lc[k], l[k], tolerance) << "eigenvalue " << k;
        sameAxis(m.getMainInertiaAxis());
        if (c.dimension == 2) {
            // The excentricity is a ratio without a unit, so its tolerance follows its own size
            // and not that of the covariance.
            EXPECT_NEAR(m.getExcentricity(), excentricity, 1e-6 * excentricity);
        }

        // The inertia tensor: trace(C) I - C, times the mass (the plane's
        // tensor has the two in-plane entries only).
        m.ComputeInertia();
        const auto I = m.getTensorMatrix();
        // For a plane the script has set cov[8] to 0, so the trace is the sum of the two in-plane
        // variances.
        const double trace = cov[0] + cov[4] + cov[8];
        for (std::size_t k = 0; k < 9; ++k) {
            // Here the whole z row and z column are left out for a plane, not just the corner as
            // for the covariance.
            if (c.dimension == 2 && (k / 3 == 2 || k % 3 == 2)) continue;
            const double want = ((k / 3 == k % 3 ? trace : 0.0) - cov[k]) * mass;
            EXPECT_NEAR(I(k / 3, k % 3), want, tolerance * mass) << "inertia " << k;
        }
        const auto li = m.getInertiaMoments();
        if (c.dimension == 3) {
            // A moment of inertia is the trace minus a variance, so the order turns round.
            // Variances 4, 2 and 1 with the trace 7 give 7 - 1 = 6, 5 and 3 per unit of mass,
            // hence the index 2 - k.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(li[k], (trace - l[2 - k]) * mass, tolerance * mass) << "principal " << k;
        }
        // The long axis must be the same as after the covariance, although it now belongs to the
        // smallest eigenvalue.
        sameAxis(m.getMainInertiaAxis());
        if (c.dimension == 2) {
            EXPECT_NEAR(m.getExcentricity(), excentricity, 1e-6 * excentricity);
        }

        // The deprecated computation: the central moments over the squared mass.
        CaptureStderr([&] { m.Compute(); });
        const double squared[6] = {m.getNormM200(), m.getNormM020(), m.getNormM002(),
                                   m.getNormM110(), m.getNormM101(), m.getNormM011()};
        // These are the covariances divided by the mass once more, so multiplying by the mass
        // leads back to the numpy values.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(squared[k] * mass, expected[k], tolerance) << "deprecated N " << k;
        if (c.dimension == 2) {
            const auto P = m.getTensorMatrix();
            // The plane tensor of the deprecated computation is already the covariance, so no
            // factor is needed here.
            EXPECT_NEAR(P(0, 0), cov[0], tolerance);
            EXPECT_NEAR(P(0, 1), cov[1], tolerance);
            EXPECT_NEAR(P(1, 1), cov[4], tolerance);
        }
    }
    // The per-label moments: every blob in one label image at once.
    std::istringstream again(result.output);
    CaptureStderr([&] { objects.Compute(); });
    for (std::size_t n = 0; n < cases.size(); ++n) {
        std::size_t count = 0;
        // One line after the count: nine covariance entries, three eigenvalues from index 9, three
        // axis components from index 12 and the excentricity at 15.
        std::vector<double> row(9 + 3 + 3 + 1);
        ASSERT_TRUE(again >> count);
        for (double& x : row) ASSERT_TRUE(again >> x);
        // Skipped only after the whole line has been read, so the next case starts at its own
        // count.
        if (cases[n].dimension != 3) continue;
        SCOPED_TRACE(cases[n].name);
        const std::int64_t label = static_cast<std::int64_t>(n);
        // row[9] is the largest eigenvalue, which gives the same relative tolerance as in the
        // single moments above.
        const double mass = static_cast<double>(count), tolerance = 1e-6 * row[9];
        EXPECT_NEAR(objects.getNormM200(label) * mass, row[0], tolerance);
        EXPECT_NEAR(objects.getNormM020(label) * mass, row[4], tolerance);
        EXPECT_NEAR(objects.getNormM002(label) * mass, row[8], tolerance);
        EXPECT_NEAR(objects.getNormM110(label) * mass, row[1], tolerance);
        EXPECT_NEAR(objects.getNormM101(label) * mass, row[2], tolerance);
        EXPECT_NEAR(objects.getNormM011(label) * mass, row[5], tolerance);
    }
}

TEST(ObjectMoment, LabelsAndExport) {
    // With no labels even label 0 is out of range, yet computing and exporting still work.
    CObjectMoment none(0, 3);
    EXPECT_TRUE(telvtest::Raises([&] { none(0, 1, 2, 3); },
                                 {ExKind::Generic, "Label exceeds size", "TELV::CObjectMoment::operator ()"}));
    none.Compute();
    const CValueMap empty = none;
    // The three entries that do not depend on the objects: the dimension, the status and the
    // number of objects.
    EXPECT_EQ(empty.Size(), 3u);
    EXPECT_EQ(empty.Entry("no. of objects", true)->Long(), 0);

    CObjectMoment objects(10, 3);
    objects(3, 1, 2, 3);
    objects(7, 1, 1, 1);
    objects(7, 3, 3, 3);
    objects(9, 0, 0, 0);
    EXPECT_TELV_THROW(objects(10, 0, 0, 0), Generic, "Label exceeds size");
    // Valid labels run from 0 to 9, so a negative one is refused with the same message.
    EXPECT_TELV_THROW(objects(-1, 0, 0, 0), Generic, "Label exceeds size");
    EXPECT_TRUE(telvtest::Raises([&] { (void)objects.Mass(10); },
                                 {ExKind::Generic, "Label exceeds size", "TELV::CObjectMoment::checkLabel"}));
    // Three of the ten labels have points, and each of them gives one warning. The empty labels
    // are passed over, since computing them would throw for empty space.
    const std::string warnings = CaptureStderr([&] { objects.Compute(); });
    std::string three;
    for (int i = 0; i < 3; ++i) three += kDeprecated;
    EXPECT_EQ(warnings, three);
    EXPECT_EQ(objects.Mass(7), 2.0);
    // The points (1, 1, 1) and (3, 3, 3) have their centre at (1 + 3) / 2 = 2.
    EXPECT_EQ(objects.CenterOfMassX(7), 2.0);
    EXPECT_EQ(objects.CenterOfMass(3)[2], 3);

    const CValueMap exported = objects;
    EXPECT_EQ(exported.Entry("dim", true)->Long(), 3);
    EXPECT_EQ(exported.Entry("status", true)->String(), "ok");
    // This counts the labels that were set up, not the three that have points.
    EXPECT_EQ(exported.Entry("no. of objects", true)->Long(), 10);
    // The three general entries plus one for each of the labels 3, 7 and 9.
    EXPECT_EQ(exported.Size(), 6u);
    EXPECT_TRUE(exported.HasEntry("object 3"));
    EXPECT_TRUE(exported.HasEntry("object 7"));
    // The number of points added, stored as an integer next to the mass.
    EXPECT_EQ(exported.Entry("object 7/pixel", true)->Long(), 2);
    EXPECT_EQ(Number(exported, "object 7/total_mass"), 2.0);
    EXPECT_EQ(exported.Entry("object 7/status", true)->String(), "ok");

    objects.Reset();
    EXPECT_EQ(objects.Mass(7), 0.0);
    const CValueMap afterReset = objects;
    // After a reset no label has mass, so the object entries are gone and the general ones remain.
    EXPECT_EQ(afterReset.Size(), 3u);

    // A bad dimension in the constructor is reported by the single moment's constructor, while the
    // setter below reports under its own name.
    EXPECT_TRUE(telvtest::Raises([] { CObjectMoment bad(5, 1); },
                                 {ExKind::Generic, "dimension not valid, only 2 and 3 supported", "TELV::CMoment::CMoment"}));
    EXPECT_TRUE(telvtest::Raises([&] { objects.SetDimension(4); }, {ExKind::Generic, "dimension not valid, only 2 and 3 supported",
                                                                   "TELV::CObjectMoment::SetDimension"}));
}

TEST(ObjectMoment, NameWidths) {
    struct StCase {
        std::int64_t count, label;
        const char* name;
    };
    // In these cases the number is padded to one digit less than the count has: a count of 150
    // gives "07" and 1000 gives "005". A longer label is not cut, so 149 keeps its three digits.
    // Code that looks up objects by name must follow the same widths.
    for (const StCase& c : std::vector<StCase>{{1, 0, "object 0"}, {9, 8, "object 8"}, {10, 3, "object 3"},
                                               {150, 7, "object 07"}, {150, 149, "object 149"}, {1000, 5, "object 005"}}) {
        CObjectMoment objects(c.count, 2);
        objects(c.label, 1, 1, 0);
        CaptureStderr([&] { objects.Compute(); });
        const CValueMap exported = objects;
        EXPECT_TRUE(exported.HasEntry(c.name)) << c.name;
        // Three general entries and the one object with a point. The other labels leave no trace
        // in the export.
        EXPECT_EQ(exported.Size(), 4u);
    }
}

}  // namespace
