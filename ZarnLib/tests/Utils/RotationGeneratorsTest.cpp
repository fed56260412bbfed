/*
 * Checks the random rotation generators in two ways: exact expectations on construction, validity,
 * copying and mixtures, and statistical tests of the drawn rotations. For the statistics, one
 * number is computed from each drawn rotation, such as a cosine to an axis or the turning angle.
 * The samples go through a temporary file to a Python script, which compares them with closed-form
 * or integrated distribution functions and prints a p-value per sample name. All generators draw
 * from one process-wide source, which must exist before the first draw and is reseeded before the
 * statistical part.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ZarnUtils/Random/RotationGenerators.h"
#include "korlib2core/System/CRandom.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "RandomSource.h"

using namespace TELV;

namespace {
using zarntest::EnsureRandomSource;
using zarntest::SeedRandomSource;

double Dot(const CTriple<double>& a, const CTriple<double>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle of the rotation, from the trace of its matrix.
double TurnAngle(const CEulerRotation& r) {
    // The trace of a rotation matrix is 1 + 2 cos(w), so a trace of 1 gives cos(w) = 0 and an
    // angle of pi / 2.
    const double c = (r.R(0, 0) + r.R(1, 1) + r.R(2, 2) - 1.0) / 2.0;
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN; the clamp
    // prevents that.
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// Reduces n drawn rotations to one number each with f, checking the validity of each rotation on
// the way. The generator is taken by reference, so successive calls advance the same object.
template <class G, class F>
std::vector<double> Stat(G& g, int n, F f) {
    std::vector<double> v(n);
    for (auto& x : v) {
        const CEulerRotation r = g();
        EXPECT_TRUE(r.IsValid());
        x = f(r);
    }
    return v;
}
}  // namespace

TEST(RotationGenerators, ConstructionValidityAndMixture) {
    EnsureRandomSource();
    EXPECT_TELV_THROW(CGirdleRotation(0.0), Generic, "Invalid Anisotropyparameter beta. b=0");
    EXPECT_TELV_THROW(CGirdleRotation(std::nan("")), Generic, "Invalid Anisotropyparameter beta. b=nan");
    // The smallest positive normal double is still accepted, so the limit is strictly above zero
    // with no safety margin.
    EXPECT_NO_THROW(CGirdleRotation(DBL_MIN));
    // Unlike the girdle generator, a zero concentration here does not throw at construction; it is
    // only reported by IsValid.
    EXPECT_FALSE(CVonMisesFisher(0.0, CVonMisesFisher::zaxis).IsValid());
    EXPECT_TRUE(CVonMisesFisher(1e-3, CVonMisesFisher::zaxis).IsValid());
    EXPECT_DOUBLE_EQ(CWatsonRotation::xaxis.theta, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(CWatsonRotation::xaxis.phi, 0.0);
    EXPECT_DOUBLE_EQ(CGirdleRotation::zaxis.theta, 0.0);

    CMatrix<double> bad = CEulerRotation(0.1, 0.2, 0.3).getRotationMatrix();
    // Scaling a single entry by 1 % breaks the orthonormality of the matrix. It is assigned to R
    // directly, so CFixRotation has to detect it in its constructor.
    bad(0, 0) *= 1.01;
    CEulerRotation skew;
    skew.R = bad;
    EXPECT_TELV_THROW(CFixRotation{skew}, Generic, "CFixRotation::CFixRotation: Invalid Rotation.");
    const CEulerRotation fixed(0.4, 1.1, -0.3);
    CFixRotation fix(fixed);
    EXPECT_TRUE(fix() == fixed);
    std::unique_ptr<IRotationGenerator> fixClone(fix.Clone());
    EXPECT_TRUE((*fixClone)() == fixed);

    // A mixture with an empty position throws when that position is chosen;
    // a half-filled mixture of weights 1, 0 always takes the first.
    CMixtureRotation empty(2);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TELV_THROW(empty(), Generic,
                      "Non-existing orientation generator. Be sure to call CMixtureRotation::Add n=2 times!");
    CMixtureRotation half(2);
    half.Add(new CFixRotation(fixed), 1.0);
    EXPECT_TRUE(half.IsValid());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(half() == fixed);
    CMixtureRotation none(0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_TELV_THROW(none(), Generic,
                      "Non-existing orientation generator. Be sure to call CMixtureRotation::Add n=0 times!");
    CMixtureRotation full(1);
    full.Add(new CIsotropicRotation(), 1.0);
    EXPECT_TELV_THROW(full.Add(new CIsotropicRotation(), 0.5), Generic, "Too many orientation generators: n=1.");

    // Mixture of a fixed rotation and isotropic ones, half and half; copies and clones draw the same way.
    CMixtureRotation mix(2);
    mix.Add(new CFixRotation(fixed), 0.5);
    mix.Add(new CIsotropicRotation(), 0.5);
    EXPECT_TRUE(mix.IsValid());
    CMixtureRotation copy(mix);
    std::unique_ptr<IRotationGenerator> clone(mix.Clone());
    // The target starts with five empty positions, so the assignment has to take over the number
    // of positions as well as the generators and weights.
    CMixtureRotation assigned(5);
    assigned = mix;
    for (IRotationGenerator* g : {static_cast<IRotationGenerator*>(&mix), static_cast<IRotationGenerator*>(&copy),
                                  clone.get(), static_cast<IRotationGenerator*>(&assigned)}) {
        int hits = 0;
        const int n = 4000;
        // An isotropic draw practically never equals the fixed rotation exactly, so hits counts
        // how often the first component was chosen.
        for (int i = 0; i < n; ++i) hits += (*g)() == fixed;
        EXPECT_NEAR(hits, n / 2, 200);  // 6.3 standard deviations
    }

    CUniformPoint box(CTriple<double>(-1, 2, 3), CTriple<double>(1, 5, 4));
    EXPECT_TRUE(box.IsValid());
    EXPECT_DOUBLE_EQ(box.volume(), 6.0);
    for (int i = 0; i < 100; ++i) {
        const CTriple<double> p = box();
        // The upper bounds are exclusive in all three coordinates.
        EXPECT_TRUE(p.x >= -1 && p.x < 1 && p.y >= 2 && p.y < 5 && p.z >= 3 && p.z < 4);
    }
    EXPECT_FALSE(CUniformPoint(CTriple<double>(1, -1, 1)).IsValid());
}

// Kolmogorov-Smirnov tests of the rotations' statistics against their exact
// distributions, evaluated by scipy, on a fixed seed. Level 1e-6.
TEST(RotationGenerators, DistributionsMatchTheory) {
    TELV_REQUIRE_PYTHON("scipy, numpy");
    // The seed fixes the samples only together with the order of the draws. The entries of the
    // braced list below are evaluated from left to right, so inserting or moving one changes the
    // numbers drawn by those after it.
    SeedRandomSource("rotations");
    const int n = 20000;
    const CTriple<double> ez(0, 0, 1);
    auto dirZ = [](const CEulerRotation& r) { return r.getDirectionVector().z; };
    const CPolarCoordinates mean(1.0, 2.0);
    const CTriple<double> m = mean.ConvertToCartesianRepresentation();
    const CTriple<double> mx = CWatsonRotation::xaxis.ConvertToCartesianRepresentation();
    // Builds a statistic for a given axis. The axis is copied into the returned lambda, which
    // therefore does not depend on the lifetime of the argument.
    auto cosTo = [](const CTriple<double>& a) {
        return [a](const CEulerRotation& r) { return Dot(r.getDirectionVector(), a); };
    };
    CIsotropicRotation iso;
    // With the parameter 1 the girdle distribution is expected to be isotropic: its z component is
    // tested against the uniform distribution on [-1, 1].
    CGirdleRotation girdle1(1.0);
    // The cosine t to the mean direction has the cdf (exp(kt) - exp(-k)) / (exp(k) - exp(-k)). For
    // k = 2.5 only about 7.6 % of the draws fall below t = 0.
    CVonMisesFisher vmfZ(2.5, CVonMisesFisher::zaxis);
    CVonMisesFisher vmfM(2.5, mean);
    // No axis is given, and the sample is measured against xaxis, so the default axis must stay
    // the x axis. The reference cdf for Watson samples covers cosines from 0 to 1, not from -1 to
    // 1, so the drawn directions are expected on the same side as the axis.
    CWatsonRotation bipolar(3.0);
    CWatsonRotation planar(-3.0, mean);
    // Concentration 0 must give isotropic rotations. The turning angle then follows (w - sin w) /
    // pi, which is about 0.18 at w = pi / 2, so uniformly distributed angles would fail.
    CWatsonRotation flat(0.0);
    std::vector<std::pair<std::string, std::vector<double>>> samples = {
        {"iso-axis", Stat(iso, n, dirZ)},
        {"iso-angle", Stat(iso, n, TurnAngle)},
        {"iso-xaxis", Stat(iso, n, [](const CEulerRotation& r) { return r.rotateVector({1, 0, 0}).y; })},
        {"girdle1-axis", Stat(girdle1, n, dirZ)},
        {"vmf-z", Stat(vmfZ, n, cosTo(ez))},
        {"vmf-m", Stat(vmfM, n, cosTo(m))},
        {"watson+3", Stat(bipolar, n, cosTo(mx))},
        {"watson-3", Stat(planar, n, cosTo(m))},
        {"watson0-angle", Stat(flat, n, TurnAngle)},
    };
    const telvtest::TempDir dir;
    const std::string path = dir.File("zarn_rotation_samples.txt");
    {
        // The inner scope closes and flushes the file before Python opens it. Seventeen
        // significant digits are enough to restore each double exactly.
        std::ofstream out(path);
        out.precision(17);
        for (const auto& s : samples) {
            out << s.first;
            for (double v : s.second) out << " " << v;
            out << "\n";
        }
    }
    const auto res = telvtest::RunPython(R"PY(
import sys
import numpy as np
from scipy import stats, integrate
def watson(k):
    z = integrate.quad(lambda x: np.exp(k*x*x), 0, 1)[0]
    return np.vectorize(lambda s: integrate.quad(lambda x: np.exp(k*x*x), 0, min(max(s, 0), 1))[0] / z)
def vmf(k):
    return lambda t: (np.exp(k*t) - np.exp(-k)) / (np.exp(k) - np.exp(-k))
cdfs = {
    'iso-axis': stats.uniform(-1, 2).cdf,
    'iso-angle': lambda w: (w - np.sin(w)) / np.pi,
    'iso-xaxis': stats.uniform(-1, 2).cdf,
    'girdle1-axis': stats.uniform(-1, 2).cdf,
    'vmf-z': vmf(2.5), 'vmf-m': vmf(2.5),
    'watson+3': watson(3.0), 'watson-3': watson(-3.0),
    'watson0-angle': lambda w: (w - np.sin(w)) / np.pi,
}
for line in open(sys.argv[1]):
    f = line.split()
    x = np.array(f[1:], dtype=float)
    print(f[0], repr(float(stats.kstest(x, cdfs[f[0]]).pvalue)))
)PY",
                                         {path});
    ASSERT_EQ(res.exitCode, 0) << res.output;
    std::istringstream in(res.output);
    std::map<std::string, double> p;
    std::string name;
    double v = 0;
    while (in >> name >> v) p[name] = v;
    // A missing line, or a sample name used twice, shows up here as a wrong count. Without this
    // check, the lookup below would silently insert a p-value of 0 for a missing name.
    ASSERT_EQ(p.size(), samples.size()) << res.output;
    for (const auto& s : samples) EXPECT_GT(p[s.first], 1e-6) << s.first;
}
