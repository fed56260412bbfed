#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZarnUtils/Random/RandomDistributions.h"
#include "korlib2core/System/CRandom.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "RandomSource.h"

using namespace TELV;

namespace {
using zarntest::EnsureRandomSource;
using zarntest::SeedRandomSource;

// A sample whose file the python side reads: name, scipy distribution, values.
struct Sample {
    std::string name;
    std::string scipyCall;  // a scipy.stats frozen distribution, e.g. "norm(2,3)"
    std::vector<double> values;
};

template <class G>
std::vector<double> Draw(const G& g, int n) {
    std::vector<double> v(n);
    for (auto& x : v) x = static_cast<double>(g());
    return v;
}
}  // namespace

TEST(RandomGenerators, ValidityAndConstructionErrors) {
    EnsureRandomSource();
    const CRandomUniform one(1, 1);
    EXPECT_TRUE(one.IsValid());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(one(), 1.0);
    EXPECT_TELV_THROW(CRandomUniform(1, 0), Generic, "m_fEnd=0 is smaller than m_fStart=1.");
    EXPECT_TELV_THROW(CRandomUniform(0, std::nan("")), Generic, "m_fEnd=nan is smaller than m_fStart=0.");
    EXPECT_TELV_THROW(CRandomLogNormal(std::numeric_limits<double>::infinity(), 1), Generic,
                      "Invalid parametrization: mu=inf, sigma=1.");
    EXPECT_TRUE(CRandomLogNormal(0, -1).IsValid());
    EXPECT_FALSE(CRandomNormal(0, 0).IsValid());
    EXPECT_TRUE(CRandomNormal(0, 1).IsValid());
    EXPECT_TRUE(CRandomRayleigh(DBL_MIN).IsValid());
    EXPECT_FALSE(CRandomExponential(DBL_MIN).IsValid());
    EXPECT_FALSE(CRandomPoisson(0).IsValid());
    EXPECT_TRUE(CRandomDiscrete({{1.0, 0.5}, {2.0, 0.5}}).IsValid());
    EXPECT_FALSE(CRandomDiscrete({{1.0, 1.0}, {2.0, 1.0}}).IsValid());
    EXPECT_FALSE(CRandomDiscrete().IsValid());
    EXPECT_TELV_THROW(CRandomDiscrete()(), Generic, "Discrete distribution is empty.");
    EXPECT_FALSE(CRandomGamma(1, std::nan("")).IsValid());
    EXPECT_TRUE(std::isnan(CRandomGamma(0, 1)()));
}

TEST(RandomGenerators, ArrayFillsAndRanges) {
    EnsureRandomSource();
    const CRandomUniform u(-2, 3);
    std::vector<double> d(1000, 42.0);
    u(d.data(), 0);
    EXPECT_EQ(d[0], 42.0);  // a count of 0 changes nothing
    u(d.data(), d.size());
    std::vector<float> f(1000);
    u(f.data(), f.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_GE(d[i], -2.0);
        EXPECT_LT(d[i], 3.0);
        EXPECT_GE(f[i], -2.0f);
        EXPECT_LE(f[i], 3.0f);
        // Every draw is a multiple of 5 * 2^-32 above the start.
        const double k = (d[i] + 2.0) / 5.0 * 4294967296.0;
        EXPECT_NEAR(k, std::round(k), 1e-3);
    }
    // A tiny mean always gives 0; the Poisson switch at 512 gives counts near the mean.
    const CRandomPoisson p(1e-300);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p(), 0);
    double sum = 0;
    for (int i = 0; i < 2000; ++i) sum += double(CRandomPoisson(512)());
    EXPECT_NEAR(sum / 2000, 512, 3);
    // Probabilities summing below 1 never pass the last entry.
    const CRandomDiscrete low({{1.0, 0.1}, {2.0, 0.1}});
    for (int i = 0; i < 200; ++i) {
        const double v = low();
        EXPECT_TRUE(v == 1.0 || v == 2.0) << v;
    }
}

TEST(RandomGenerators, NormalSavesTheSecondDeviate) {
    EnsureRandomSource();
    CRandomNormal a(0, 1);
    const double first = a();
    (void)first;
    // The saved deviate of the pair is returned scaled by the call's parameters.
    CRandomNormal assigned;
    assigned = a;  // assignment keeps the saved deviate
    const CRandomNormal copied(a);  // a copy starts without one
    const double z = a(0, 1);
    EXPECT_DOUBLE_EQ(assigned(10, 2), z * 2 + 10);
    // The copy draws a fresh pair: its value is unrelated (equal only by a 2^-64 chance).
    EXPECT_NE(copied(0, 1), z);
}

TEST(RandomGenerators, LogNormalExpectationAndDeviation) {
    EnsureRandomSource();
    CRandomLogNormal g;
    g.SetLogNormalExpectationAndStDeviation(5.0, 2.0);
    // The moments of the stored parameters are the requested ones.
    const double m = std::exp(g.Mu() + g.Sigma() * g.Sigma() / 2);
    const double s = m * std::sqrt(std::exp(g.Sigma() * g.Sigma()) - 1);
    EXPECT_NEAR(m, 5.0, 1e-12);
    EXPECT_NEAR(s, 2.0, 1e-12);
}

// One Kolmogorov-Smirnov test per continuous distribution and a chi-square test
// per Poisson mean, against scipy.stats, on a fixed seed. The level is 1e-6:
// a wrong parameter at n = 40000 gives p-values far below it.
TEST(RandomGenerators, DistributionsMatchScipy) {
    TELV_REQUIRE_PYTHON("scipy, numpy");
    SeedRandomSource("distributions");
    const int n = 40000;
    CRandomLogNormal byMoments;
    byMoments.SetLogNormalExpectationAndStDeviation(3.0, 1.5);
    std::vector<Sample> samples = {
        {"uniform", "uniform(-1, 4)", Draw(CRandomUniform(-1, 3), n)},
        {"normal", "norm(2, 3)", Draw(CRandomNormal(2, 3), n)},
        {"lognormal", "lognorm(s=0.5, scale=np.exp(0.3))", Draw(CRandomLogNormal(0.3, 0.5), n)},
        {"lognormal-moments", "lognorm(s=np.sqrt(np.log(1+0.25)), scale=3/np.sqrt(1.25))", Draw(byMoments, n)},
        {"exponential", "expon(scale=1/2.5)", Draw(CRandomExponential(2.5), n)},
        {"rayleigh", "rayleigh(scale=1.7)", Draw(CRandomRayleigh(1.7), n)},
        {"gamma-0.4", "gamma(a=0.4, scale=1/2.0)", Draw(CRandomGamma(0.4, 2.0), n)},
        {"gamma-1", "gamma(a=1.0, scale=1/0.5)", Draw(CRandomGamma(1.0, 0.5), n)},
        {"gamma-7.5", "gamma(a=7.5, scale=1/3.0)", Draw(CRandomGamma(7.5, 3.0), n)},
        {"chordlength", "powerlaw(2)", Draw(CRandomChordlength(), n)},
        {"pressed-1", "uniform(0, np.pi)", Draw(CPressedDirections(1.0, 7.0), n)},
        {"poisson-3.5", "poisson(3.5)", Draw(CRandomPoisson(3.5), n)},
        {"poisson-300", "poisson(300)", Draw(CRandomPoisson(300), n)},
        {"poisson-2000", "poisson(2000)", Draw(CRandomPoisson(2000), n)},
        {"discrete", "rv_discrete(values=([1,2,5],[0.2,0.3,0.5]))",
         Draw(CRandomDiscrete({{1.0, 0.2}, {2.0, 0.3}, {5.0, 0.5}}), n)},
        // Probabilities summing above 1 are scaled for the draw.
        {"discrete-scaled", "rv_discrete(values=([1,2],[0.5,0.5]))", Draw(CRandomDiscrete({{1.0, 1.0}, {2.0, 1.0}}), n)},
    };
    // sqrt(1 - u^2) has the cdf 1 - sqrt(1 - x^2) on [0, 1]: checked with a callable.
    samples.push_back({"circlediameter", "CIRCLE", Draw(CRandomCircleDiameter(), n)});

    const telvtest::TempDir dir;
    const std::string path = dir.File("zarn_random_samples.txt");
    {
        std::ofstream out(path);
        out.precision(17);
        for (const auto& s : samples) {
            out << s.name << "\t" << s.scipyCall << "\t";
            for (double v : s.values) out << v << " ";
            out << "\n";
        }
    }
    const auto res = telvtest::RunPython(R"PY(
import sys
import numpy as np
from scipy import stats
ns = dict(vars(stats)); ns['np'] = np
for line in open(sys.argv[1]):
    name, call, vals = line.rstrip('\n').split('\t')
    x = np.array(vals.split(), dtype=float)
    if call == 'CIRCLE':
        p = stats.kstest(x, lambda t: 1 - np.sqrt(1 - np.clip(t, 0, 1)**2)).pvalue
    else:
        d = eval(call, ns)
        if hasattr(d, 'pmf'):
            k = np.round(x).astype(int)
            lo, hi = d.ppf(1e-4), d.ppf(1 - 1e-4)
            support = np.arange(int(lo), int(hi) + 1)
            if name.startswith('discrete'):
                support = np.unique(k)
            obs = np.array([np.sum(k == s) for s in support], dtype=float)
            exp = d.pmf(support) * len(k)
            obs = np.append(obs, len(k) - obs.sum()); exp = np.append(exp, len(k) - exp.sum())
            keep = exp > 5
            rest_o = obs[~keep].sum(); rest_e = exp[~keep].sum()
            obs = obs[keep]; exp = exp[keep]
            if rest_e > 0:
                obs = np.append(obs, rest_o); exp = np.append(exp, rest_e)
            exp *= obs.sum() / exp.sum()
            p = stats.chisquare(obs, exp).pvalue
        else:
            p = stats.kstest(x, d.cdf).pvalue
    print(name, repr(float(p)))
)PY",
                                         {path});
    ASSERT_EQ(res.exitCode, 0) << res.output;
    std::istringstream in(res.output);
    std::map<std::string, double> pvalues;
    std::string name;
    double p = 0;
    while (in >> name >> p) pvalues[name] = p;
    ASSERT_EQ(pvalues.size(), samples.size()) << res.output;
    for (const auto& s : samples) EXPECT_GT(pvalues[s.name], 1e-6) << s.name << " (" << s.scipyCall << ")";
}
