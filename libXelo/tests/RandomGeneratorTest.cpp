// The random generator and the random objects of the point-process code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"

using Xelo::CRandomGenerator;
using Xelo::CRandomObjects;

namespace {

// RandomUniform returns the raw value divided by 32767, so the multiplication brings back the
// integer. It is rounded and not truncated, because the product can land just below it:
// 10206.999... must still count as 10207. The generator is taken by reference, so a second call
// continues the sequence.
std::vector<int> Raw(CRandomGenerator& g, int n) {
    std::vector<int> r;
    for (int i = 0; i < n; ++i) r.push_back(static_cast<int>(std::lround(g.RandomUniform() * 32767.0)));
    return r;
}

}  // namespace

TEST(XeloRandomGenerator, SeededSequencesAndTheSharedSource) {
    // The 15-bit source seeded with 17: a first value mixed from the seed,
    // then the linear congruential sequence.
    const std::vector<int> expected = {10207, 26602, 30017, 18297, 20363, 13015, 28509, 15290};
    CRandomGenerator a(17);
    EXPECT_EQ(Raw(a, 8), expected);
    // a has already drawn eight values here. b sees the same list only because its construction
    // puts the source back to the start of seed 17.
    CRandomGenerator b(17);
    EXPECT_EQ(Raw(b, 8), expected);
    // Building a generator restarts the one shared source for every generator.
    CRandomGenerator c(17);
    EXPECT_EQ(Raw(c, 2), (std::vector<int>{10207, 26602}));
    CRandomGenerator d(17);
    // c has drawn two values, so on a source of its own it would go on with 30017 and 18297.
    // Building d in between makes c read the first two again.
    EXPECT_EQ(Raw(c, 2), (std::vector<int>{10207, 26602}));
    // Reset on a rewinds the source that d reads too. Both have seed 17, so d gets the first value
    // of that sequence.
    a.Reset();
    EXPECT_EQ(Raw(d, 1), std::vector<int>{10207});

    // Both ends of the raw range: 0 and 32767 map to exactly 0 and 1.
    double lo = 1.0, hi = 0.0;
    // 300000 draws over 32768 raw values are about nine per value on average, enough to meet both
    // ends. The comparisons below can be exact because 0/32767 and 32767/32767 have no rounding
    // error.
    for (int i = 0; i < 300000; ++i) {
        const double u = a.RandomUniform();
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    // RandomUniform1 must stay strictly above 0, unlike RandomUniform. 70000 draws are more than
    // twice the raw range, so a zero that is let through would very likely turn up.
    for (int i = 0; i < 70000; ++i) ASSERT_GT(a.RandomUniform1(), 0.0);
}

TEST(XeloRandomGenerator, NormalPairsAndPoissonDrawCounts) {
    // Two normals take two raw draws; the third raw draw follows.
    CRandomGenerator g(5);
    g.RandomNormal();
    g.RandomNormal();
    // The value has to be read before h is built, since that construction restarts the source g
    // draws from.
    const double third = g.RandomUniform();
    CRandomGenerator h(5);
    h.RandomUniform();
    h.RandomUniform();
    EXPECT_EQ(h.RandomUniform(), third);

    // Reset drops the cached variate: the next normal is a fresh pair's first.
    CRandomGenerator p(9);
    const double first = p.RandomNormal();
    // After one normal the second of its pair is still waiting. If Reset only rewound the source,
    // the next call would return that leftover and not the first value.
    p.Reset();
    EXPECT_EQ(p.RandomNormal(), first);

    // lambda <= 0 gives 0 after one draw.
    for (const double lambda : {0.0, -2.0}) {
        CRandomGenerator z(11);
        EXPECT_EQ(z.RandomPoisson(lambda), 0u);
        // This is the second raw value of seed 11 only if RandomPoisson took exactly one draw. w
        // replays the sequence, drops one value and compares the next.
        const double next = z.RandomUniform();
        CRandomGenerator w(11);
        w.RandomUniform();
        EXPECT_EQ(w.RandomUniform(), next);
    }
}

// RandomDiscrete writes the normalised probabilities back into the object it is given: the weights
// 2 and 2 sum to 4 and become 0.5 and 0.5. Code that reuses a distribution after a draw therefore
// sees changed numbers.
TEST(XeloRandomGenerator, DiscreteNormalisesTheCallersProbabilities) {
    CRandomGenerator g(3);
    CRandomGenerator::TDistribution t;
    t.m_nClasses = 2;
    t.m_values = {10.0, 20.0};
    t.m_probabilities = {2.0, 2.0};
    int tens = 0;
    for (int i = 0; i < 2000; ++i) {
        const double v = g.RandomDiscrete(t);
        ASSERT_TRUE(v == 10.0 || v == 20.0);
        tens += v == 10.0;
    }
    EXPECT_EQ(t.m_probabilities, (std::vector<double>{0.5, 0.5}));
    // With 2000 draws at one half the standard deviation is sqrt(500), about 22, so a margin of
    // 100 is about 4.5 of them.
    EXPECT_NEAR(tens, 1000, 100);
    // Probabilities that sum to a little less than 1 still end at the last class.
    t.m_nClasses = 3;
    t.m_values = {1.0, 2.0, 3.0};
    // These weights sum to about 0.3, and thirds have no exact binary form, so their running sum
    // may miss 1 by a rounding step. The smallest class value is 1.0, so a result below it would
    // mean that no class was chosen.
    t.m_probabilities = {0.1, 0.1, 0.1};
    for (int i = 0; i < 2000; ++i) ASSERT_GE(g.RandomDiscrete(t), 1.0);
}

TEST(XeloRandomObjects, RotationsKeepDistancesAndOrientationsAreUnit) {
    CRandomObjects objects(21);
    for (int k = 0; k < 200; ++k) {
        double x, y, z;
        objects.RandomOrientation(&x, &y, &z);
        ASSERT_NEAR(x * x + y * y + z * z, 1.0, 1e-12);
    }
    std::vector<double> x = {1, 0, 0, 0.3, -2}, y = {0, 1, 0, 0.4, 1}, z = {0, 0, 1, 0.5, 3};
    // The rotations work in place and add up over the 50 rounds, so each round is compared with
    // these untouched copies and not with the round before. That is why the tolerance is 1e-9 here
    // and 1e-12 for a single orientation.
    const auto ox = x, oy = y, oz = z;
    for (int rep = 0; rep < 50; ++rep) {
        objects.RandomRotation(5, x.data(), y.data(), z.data());
        for (int i = 0; i < 5; ++i) {
            // The distance from the origin is checked besides the pair distances, because a shift
            // of the whole set would keep the latter and change the former.
            ASSERT_NEAR(x[i] * x[i] + y[i] * y[i] + z[i] * z[i], ox[i] * ox[i] + oy[i] * oy[i] + oz[i] * oz[i], 1e-9);
            for (int j = 0; j < i; ++j) {
                const double d = std::hypot(x[i] - x[j], y[i] - y[j], z[i] - z[j]);
                const double od = std::hypot(ox[i] - ox[j], oy[i] - oy[j], oz[i] - oz[j]);
                ASSERT_NEAR(d, od, 1e-9);
            }
        }
    }
    // The same draws give the same rotation with beta 1; n <= 0 still draws three.
    std::vector<double> a = {0.3, 0.2}, b = {-1, 4}, c = {2, 0.5};
    std::vector<double> a2 = a, b2 = b, c2 = c;
    CRandomObjects one(8);
    one.RandomRotation(2, a.data(), b.data(), c.data());
    CRandomObjects two(8);
    // The comparison is exact, so both calls have to use the same draws and the same arithmetic,
    // not merely give close results.
    two.RandomRotation0(2, a2.data(), b2.data(), c2.data(), 1.0);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(c, c2);
    CRandomObjects three(8);
    // With zero points the null arrays must not be touched, yet the three draws still happen. What
    // follows in the sequence then does not depend on the number of points.
    three.RandomRotation(0, nullptr, nullptr, nullptr);
    const double fourth = three.Generator().RandomUniform();
    CRandomGenerator skip(8);
    skip.RandomUniform();
    skip.RandomUniform();
    skip.RandomUniform();
    EXPECT_EQ(skip.RandomUniform(), fourth);

    CRandomObjects chords(4);
    for (int k = 0; k < 100; ++k) {
        const double r = chords.RandomChord(), s = chords.RandomCircle();
        ASSERT_TRUE(r >= 0 && r <= 1 && s >= 0 && s <= 1);
    }
}

TEST(XeloRandomGenerator, DistributionsAgreeWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy.stats");
    telvtest::TempDir dir;
    // One generator feeds the four samples in turn, so changing the size or order of one sample
    // changes all that come after it.
    CRandomGenerator g(2024);
    std::vector<std::vector<double>> uniform(1), normal(1), poisson3(1), poisson1000(1);
    for (int i = 0; i < 20000; ++i) uniform[0].push_back(g.RandomUniform());
    for (int i = 0; i < 20000; ++i) normal[0].push_back(g.RandomNormal());
    for (int i = 0; i < 20000; ++i) poisson3[0].push_back(g.RandomPoisson(3.0));
    for (int i = 0; i < 5000; ++i) poisson1000[0].push_back(g.RandomPoisson(1000.0));
    telvtest::WriteFile(dir.File("u.txt"), xelotest::Rows(uniform));
    telvtest::WriteFile(dir.File("n.txt"), xelotest::Rows(normal));
    telvtest::WriteFile(dir.File("p3.txt"), xelotest::Rows(poisson3));
    telvtest::WriteFile(dir.File("p1000.txt"), xelotest::Rows(poisson1000));
    // Ten classes plus the tail sf(9, 3), the probability of 10 or more, make eleven for Poisson
    // 3. For Poisson 1000, side="left" puts a count equal to an edge into the lower class, which
    // matches cdf(edge) including the edge. The last number is the distance of the mean from 1000
    // in standard errors; one is sqrt(1000/5000), about 0.45.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy import stats
d = sys.argv[1]
u = np.loadtxt(d + "/u.txt"); n = np.loadtxt(d + "/n.txt")
p3 = np.loadtxt(d + "/p3.txt"); p1000 = np.loadtxt(d + "/p1000.txt")
out = []
out.append(stats.kstest(u, "uniform").pvalue)
out.append(stats.kstest(n, "norm").pvalue)
# Poisson 3: classes 0..9 and 10 or more
k = np.arange(10)
obs = np.array([np.sum(p3 == i) for i in k] + [np.sum(p3 >= 10)])
exp = np.append(stats.poisson.pmf(k, 3), stats.poisson.sf(9, 3)) * len(p3)
out.append(stats.chisquare(obs, exp).pvalue)
# Poisson 1000: twenty classes of equal probability
edges = stats.poisson.ppf(np.linspace(0, 1, 21)[1:-1], 1000)
cls = np.searchsorted(edges, p1000, side="left")
obs = np.bincount(cls, minlength=20)
cdf = stats.poisson.cdf(np.append(edges, np.inf), 1000)
exp = np.diff(np.append(0.0, cdf)) * len(p1000)
out.append(stats.chisquare(obs, exp).pvalue)
out.append(abs(p1000.mean() - 1000) / np.sqrt(1000 / len(p1000)))
print(" ".join("%.6g" % v for v in out))
)",
                                            {dir.Path()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    double pu = 0, pn = 0, p3 = 0, p1000 = 0, z = 99;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "%lf %lf %lf %lf %lf", &pu, &pn, &p3, &p1000, &z), 5) << result.output;
    // A correct generator would miss a limit of 0.01 for about one seed in a hundred. The fixed
    // seed makes the outcome repeatable, but another seed or sample size may fail by chance.
    EXPECT_GT(pu, 0.01) << result.output;
    EXPECT_GT(pn, 0.01) << result.output;
    EXPECT_GT(p3, 0.01) << result.output;
    EXPECT_GT(p1000, 0.01) << result.output;
    EXPECT_LT(z, 4.0) << result.output;
}

TEST(XeloRandomGenerator, FirstDrawAfterSeedingIsUniformOverSeeds) {
    TELV_REQUIRE_PYTHON("numpy, scipy.stats");
    // The first uniform of the seeds 1 .. 1000, one generator each.
    std::vector<std::vector<double>> first(1);
    for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
        // Each seed contributes only its first value, so this tests how seeds are mixed into a
        // start value, which a long run from one seed would not show.
        CRandomGenerator g(seed);
        first[0].push_back(g.RandomUniform());
    }
    // The count of a Poisson field is its first draw: lambda 1 in a 3 x 2
    // window has a mean of 6 points over the seeds 1 .. 30 (standard error 0.45).
    double points = 0;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        CRandomGenerator g(seed);
        const std::unique_ptr<Xelo::CMarkedPointField> field(
            Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{3.0, 2.0}, 1.0, &g));
        points += field->NumberPoints();
    }
    // The margin of 2 is about 4.5 standard errors. First draws that crowd at one end of the range
    // for small seeds would push the mean count out of it.
    EXPECT_NEAR(points / 30.0, 6.0, 2.0);

    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("first.txt"), xelotest::Rows(first));
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy import stats
print("%.6g" % stats.kstest(np.loadtxt(sys.argv[1] + "/first.txt"), "uniform").pvalue)
)",
                                            {dir.Path()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    double p = -1;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "%lf", &p), 1) << result.output;
    EXPECT_GT(p, 0.001) << result.output;
}

TEST(XeloRandomGenerator, PoissonMeanAndVarianceAgreeWithScipyOnBothSidesOf512) {
    TELV_REQUIRE_PYTHON("numpy, scipy.stats");
    // The multiplication method below 512, the rejection method from 512 on.
    const double lambdas[] = {1, 10, 100, 300, 511, 512, 2000};
    constexpr int c_nDraws = 40000;
    std::vector<std::vector<double>> draws;
    CRandomGenerator g(4711);
    for (const double lambda : lambdas) {
        draws.emplace_back();
        for (int i = 0; i < c_nDraws; ++i) draws.back().push_back(g.RandomPoisson(lambda));
    }
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("draws.txt"), xelotest::Rows(draws));
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy import stats
rows = np.loadtxt(sys.argv[1] + "/draws.txt")
for lam, x in zip([1, 10, 100, 300, 511, 512, 2000], rows):
    mean, var = stats.poisson(lam).stats(moments="mv")
    print("%.17g %.17g %.17g %.17g" % (x.mean(), x.var(ddof=1), mean, var))
)",
                                            {dir.Path()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const double lambda : lambdas) {
        double mean = 0, var = 0, wantMean = 0, wantVar = 0;
        ASSERT_TRUE(lines >> mean >> var >> wantMean >> wantVar) << result.output;
        // Five standard errors: the mean's is sqrt(var / n), the sample
        // variance's sqrt((2 var^2 + var) / n) for a Poisson variate.
        const double n = c_nDraws;
        EXPECT_NEAR(mean, wantMean, 5.0 * std::sqrt(wantVar / n)) << "lambda " << lambda;
        // For lambda 512 the margins are 5 * sqrt(512/40000), about 0.57, for the mean and 5 *
        // sqrt((2 * 512^2 + 512)/40000), about 18, for the variance.
        EXPECT_NEAR(var, wantVar, 5.0 * std::sqrt((2.0 * wantVar * wantVar + wantVar) / n)) << "lambda " << lambda;
    }
}
