// Real roots of polynomials of degree one to four, pinned cases and a
// cross-check of random quartics and cubics against numpy.roots.
#include "ZarnNumeric/PolynomialRoots.h"

#include <gtest/gtest.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace TELV;

namespace {

void ExpectRoots(const std::vector<double>& got, const std::vector<double>& expected, double tol) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tol) << "root " << i;
}

TEST(PolynomialRoots, LowerOrdersInTheirOrder) {
    struct StCase {
        const char* name;
        std::vector<double> got, expected;
    };
    const std::vector<StCase> cases = {
        {"linear a=0", RootsOfPolynom1stOrder(0, 5), {}},
        {"linear", RootsOfPolynom1stOrder(2, -4), {2}},
        {"two roots", RootsOfPolynom2ndOrder(1, -3, 2), {2, 1}},
        {"double root", RootsOfPolynom2ndOrder(1, 2, 1), {-1}},
        {"no root", RootsOfPolynom2ndOrder(1, 0, 1), {}},
        {"quadratic a=0", RootsOfPolynom2ndOrder(0, 2, -4), {2}},
        {"non-monic 2(x-2)(x-1)", RootsOfPolynom2ndOrder(2, -6, 4), {2, 1}},
        {"negative leading -3(x-2)(x+1)", RootsOfPolynom2ndOrder(-3, 3, 6), {-1, 2}},
        {"non-monic double root (2x-1)^2", RootsOfPolynom2ndOrder(4, -4, 1), {0.5}},
        {"small leading 0.25(x-8)(x+4)", RootsOfPolynom2ndOrder(0.25, -1, -8), {8, -4}},
        {"three roots", RootsOfPolynom3rdOrder(1, -6, 11, -6), {3, 1, 2}},
        {"double and single", RootsOfPolynom3rdOrder(1, 0, -3, 2), {-2, 1}},
        {"triple root", RootsOfPolynom3rdOrder(1, -3, 3, -1), {1}},
        {"one real root", RootsOfPolynom3rdOrder(1, 0, 0, -1), {1}},
        {"cubic a=0", RootsOfPolynom3rdOrder(0, 1, -3, 2), {2, 1}},
        {"non-monic 2(x-1)(x-2)(x-3)", RootsOfPolynom3rdOrder(2, -12, 22, -12), {3, 1, 2}},
        {"non-monic double and single -4(x+2)(x-1)^2", RootsOfPolynom3rdOrder(-4, 0, 12, -8), {-2, 1}},
        {"non-monic cubic a=0 then 3(x-2)(x-1)", RootsOfPolynom3rdOrder(0, 3, -9, 6), {2, 1}},
        {"tiny leading coefficient", RootsOfPolynom3rdOrder(1e-17, 1, -3, 2), {2, 1}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRoots(c.got, c.expected, 1e-12);
    }
}

TEST(PolynomialRoots, Quartic) {
    // (x-1)(x-2)(x-3)(x-4): Ferrari yields the roots once per usable
    // resolvent root, beginning with 1, 2, 3, 4.
    const std::vector<double> r = RootsOfPolynom4thOrder(1, -10, 35, -50, 24);
    ASSERT_GE(r.size(), 4u);
    ExpectRoots(std::vector<double>(r.begin(), r.begin() + 4), {1, 2, 3, 4}, 1e-12);
    for (double x : r) {
        const double nearest = std::round(x);
        EXPECT_NEAR(x, nearest, 1e-12);
        EXPECT_GE(nearest, 1.0);
        EXPECT_LE(nearest, 4.0);
    }
    // Leading coefficient zero: exactly the cubic's result.
    EXPECT_EQ(RootsOfPolynom4thOrder(0, 1, -6, 11, -6), RootsOfPolynom3rdOrder(1, -6, 11, -6));
    // Biquadratic whose resolvent gives no usable root: y^4 + 8 y^2 = 0 has
    // the real root 0 only.
    const std::vector<double> bi = RootsOfPolynom4thOrder(1, 0, 8, 0, 0);
    ASSERT_FALSE(bi.empty());
    for (double x : bi) EXPECT_EQ(x, 0.0);
    // (y^2 - 4)(y^2 + 1): roots +-2.
    const std::vector<double> bi2 = RootsOfPolynom4thOrder(1, 0, -3, 0, -4);
    ASSERT_FALSE(bi2.empty());
    for (double target : {-2.0, 2.0})
        EXPECT_TRUE(std::any_of(bi2.begin(), bi2.end(), [&](double x) { return std::fabs(x - target) < 1e-12; }));
    EXPECT_TRUE(RootsOfPolynom4thOrder(1, 0, 2, 0, 1).empty());  // (x^2+1)^2
}

// Every value must be a root of the quartic (p(x) at the rounding level of
// its terms), and every real root must be among the values, also where the
// resolvent's roots lie close together (near-double roots, roots of very
// different sizes) and where the leading coefficient is not 1.
TEST(PolynomialRoots, QuarticValuesAreRootsAndNoneIsMissing) {
    struct StCase {
        const char* name;
        std::vector<double> coeffs;
        std::vector<double> roots;
        double tol;  // near-double roots are found to about sqrt(eps)
    };
    const std::vector<StCase> cases = {
        // Roots as numpy.roots gives them; the resolvent roots differ by
        // 0.1 % only.
        {"roots of very different size",
         {0.0022113447119721744, 1.8523220599609924, 0.818120659001066, -0.34777140025441416, -0.03953147565084363},
         {-837.2029682952107, -0.6738390269550703, -0.09653823364758674, 0.32824665623414895},
         1e-9},
        {"3(x-1)(x-2)(x-3)(x-4)", {3, -30, 105, -150, 72}, {1, 2, 3, 4}, 1e-12},
        {"-0.5(x+1)(x-2)(x^2+1)", {-0.5, 0.5, 0.5, 0.5, 1}, {-1, 2}, 1e-12},
        {"2.5(x-1)^2(x+3)(x-4)", {2.5, -7.5, -22.5, 57.5, -30}, {1, -3, 4}, 1e-7},
        {"7(x-1)(x-1-1e-7)(x+2)(x-3)",
         {7.0, -21.0000007, -20.999998599999998, 77.0000035, -42.0000042},
         {1, 1 + 1e-7, -2, 3},
         1e-6},
        {"0.001(x+1000)(x-0.1)(x-0.2)(x-0.3)", {0.001, 0.9994, -0.59989, 0.10999400000000001, -0.006},
         {-1000, 0.1, 0.2, 0.3}, 1e-9},
        {"-2(x-5)^2(x+5)^2", {-2, 0, 100, 0, -1250}, {-5, 5}, 1e-7},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& k = c.coeffs;
        const std::vector<double> got = RootsOfPolynom4thOrder(k[0], k[1], k[2], k[3], k[4]);
        for (double x : got) {
            double p = 0.0, terms = 0.0;
            for (double coefficient : k) {
                p = p * x + coefficient;
                terms = terms * std::fabs(x) + std::fabs(coefficient);
            }
            EXPECT_LE(std::fabs(p), 1e-12 * terms) << "value " << x << " is no root (p = " << p << ")";
        }
        for (double root : c.roots)
            EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                    [&](double x) { return std::fabs(x - root) <= c.tol * std::max(1.0, std::fabs(root)); }))
                << "missing root " << root;
    }
}

// Every real root numpy finds must be among the values (the values may
// repeat roots); every value must be a root.
TEST(PolynomialRoots, AgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> uni(-5.0, 5.0);
    std::vector<std::vector<double>> polys;
    for (int i = 0; i < 200; ++i) {
        // Products of linear factors and positive-definite quadratics, so
        // the real roots are well separated from the complex ones.
        std::vector<double> p{uni(gen) >= 0 ? 1.5 : -0.75};
        auto multiply = [&](const std::vector<double>& f) {
            std::vector<double> q(p.size() + f.size() - 1, 0.0);
            for (std::size_t a = 0; a < p.size(); ++a)
                for (std::size_t b = 0; b < f.size(); ++b) q[a + b] += p[a] * f[b];
            p = q;
        };
        const int kind = i % 4;
        const int degree = i % 8 < 4 ? 4 : 3;
        int linear = degree == 4 ? (kind == 0 ? 4 : (kind == 1 ? 2 : 0)) : (kind < 2 ? 3 : 1);
        for (int k = 0; k < linear; ++k) multiply({1.0, -uni(gen)});
        while (static_cast<int>(p.size()) - 1 < degree) {
            const double re = uni(gen), im = 0.5 + std::fabs(uni(gen));
            multiply({1.0, -2.0 * re, re * re + im * im});
        }
        polys.push_back(p);
    }
    telvtest::TempDir dir;
    std::ofstream input(dir.File("polys.txt"));
    input.precision(17);
    for (const auto& p : polys) {
        for (double c : p) input << c << ' ';
        input << '\n';
    }
    input.close();
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    r = np.roots([float(x) for x in line.split()])
    real = sorted(float(x.real) for x in r if abs(x.imag) < 1e-7)
    print(len(real), ' '.join(repr(x) for x in real))
)",
                                            {dir.File("polys.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const auto& p : polys) {
        std::size_t count = 0;
        ASSERT_TRUE(lines >> count);
        std::vector<double> expected(count);
        for (double& x : expected) ASSERT_TRUE(lines >> x);
        const std::vector<double> got = p.size() == 5 ? RootsOfPolynom4thOrder(p[0], p[1], p[2], p[3], p[4])
                                                      : RootsOfPolynom3rdOrder(p[0], p[1], p[2], p[3]);
        for (double root : expected)
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](double x) { return std::fabs(x - root) < 1e-6; }))
                << "missing root " << root;
        for (double x : got)
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](double root) { return std::fabs(x - root) < 1e-6; }))
                << "value " << x << " is no root";
    }
}

// Quartics with repeated, complex and biquadratic roots, where a resolvent
// root makes 2z + p vanish: every value is a root (no extremum of a
// biquadratic slips in), every real root numpy.roots finds is among the
// values, and no root comes more than once per resolvent root.
TEST(PolynomialRoots, DegenerateQuarticsAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct StCase {
        const char* name;
        std::vector<double> coeffs;
        double tol;  // repeated roots are found to about eps^(1/multiplicity)
    };
    const std::vector<StCase> cases = {
        {"x^4-5x^2+4 = (x^2-1)(x^2-4)", {1, 0, -5, 0, 4}, 1e-9},
        {"4x^4-20x^2+16", {4, 0, -20, 0, 16}, 1e-9},
        {"x^4-10x^2+9", {1, 0, -10, 0, 9}, 1e-9},
        {"x^4-13x^2+36", {1, 0, -13, 0, 36}, 1e-9},
        {"shifted biquadratic (x-10)^4-5(x-10)^2+4", {1, -40, 595, -3900, 9504}, 1e-6},
        {"x^4-3x^2-4 = (x^2-4)(x^2+1)", {1, 0, -3, 0, -4}, 1e-9},
        {"x^4-1", {1, 0, 0, 0, -1}, 1e-9},
        {"x^4+8x^2", {1, 0, 8, 0, 0}, 1e-9},
        {"(x^2-1)^2", {1, 0, -2, 0, 1}, 1e-6},
        {"(x-1)^2(x-3)^2", {1, -8, 22, -24, 9}, 1e-6},
        {"(x-2)^2(x+1)(x+3)", {1, 0, -9, 4, 12}, 1e-6},
        {"(x-1)^3(x+2)", {1, -1, -3, 5, -2}, 1e-4},
        {"(x-1)^4", {1, -4, 6, -4, 1}, 1e-3},
        {"(x^2+1)^2", {1, 0, 2, 0, 1}, 1e-9},
        {"(x^2+1)(x^2+4)", {1, 0, 5, 0, 4}, 1e-9},
        {"(x^2+2x+5)(x-1)(x-2)", {1, -1, 1, -11, 10}, 1e-9},
        {"2x^4-2x^2 = 2x^2(x^2-1)", {2, 0, -2, 0, 0}, 1e-6},
        {"x^4-2x^3+x-0.5 (no symmetry)", {1, -2, 0, 1, -0.5}, 1e-9},
        // The same shapes in other units: the cubic's tolerances are absolute.
        {"(x^2-0.008)(x^2-0.004)", {1, 0, -0.012, 0, 3.2e-5}, 1e-9},
        {"(x^2-1e6)(x^2-4e6)", {1, 0, -5e6, 0, 4e12}, 1e-6},
    };
    telvtest::TempDir dir;
    {
        std::ofstream input(dir.File("quartics.txt"));
        input.precision(17);
        for (const StCase& c : cases) {
            for (double x : c.coeffs) input << x << ' ';
            input << '\n';
        }
    }
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    r = np.roots([float(x) for x in line.split()])
    scale = max(1.0, max(abs(r)))
    real = sorted(float(x.real) for x in r if abs(x.imag) < 1e-3 * scale)
    print(len(real), ' '.join(repr(x) for x in real))
)",
                                            {dir.File("quartics.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t count = 0;
        ASSERT_TRUE(lines >> count);
        std::vector<double> expected(count);
        for (double& x : expected) ASSERT_TRUE(lines >> x);
        const auto& k = c.coeffs;
        const std::vector<double> got = RootsOfPolynom4thOrder(k[0], k[1], k[2], k[3], k[4]);
        for (double root : expected)
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](double x) { return std::fabs(x - root) < c.tol; }))
                << "missing root " << root;
        for (double x : got)
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](double root) { return std::fabs(x - root) < c.tol; }))
                << "value " << x << " is no root";
        // Each usable resolvent root yields every real root at most twice
        // (j = -1 and +1 with a vanishing square root), and there are at
        // most three resolvent roots.
        EXPECT_LE(got.size(), 3 * 4u);
    }
    // The case of the report: the four roots, none other.
    const std::vector<double> bi = RootsOfPolynom4thOrder(1, 0, -5, 0, 4);
    ASSERT_FALSE(bi.empty());
    for (double x : bi) {
        EXPECT_TRUE(std::fabs(std::fabs(x) - 1.0) < 1e-12 || std::fabs(std::fabs(x) - 2.0) < 1e-12) << x;
        EXPECT_NEAR(((x * x - 5.0) * x * x + 4.0), 0.0, 1e-10) << x;
    }
    for (double target : {-2.0, -1.0, 1.0, 2.0})
        EXPECT_TRUE(std::any_of(bi.begin(), bi.end(), [&](double x) { return std::fabs(x - target) < 1e-12; }))
            << target;
}

}  // namespace
