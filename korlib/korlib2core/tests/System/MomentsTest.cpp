// Mean and centred sum of squares without cancellation: whole numbers from
// their exact sums (also past 2^32 values, where n sum(x^2) no longer fits
// 128 bits), other values shifted by the first one, and merged moments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "korlib2core/System/Moments.h"

using namespace TELV;
using Moments::Wide;

// Each case: counts of two values a and b; the sums are formed exactly as
// 128-bit integers, the centred sum is c_a c_b (a - b)^2 / n.
TEST(Moments, CentredSquaresOfWholeNumbersFromTheirExactSums) {
    const struct {
        const char* what;
        std::uint64_t countA, a, countB, b;
    } cases[] = {
        {"one value", 1, 7, 0, 0},
        {"equal values", 5, 4294967295u, 0, 0},
        {"two small values", 2, 1, 1, 0},
        {"32-bit near the top", 600, 4294967295u, 401, 4294966294u},
        {"16-bit near the top", 1000000, 65535, 3, 65534},
        {"past 2^32 values", std::uint64_t(1) << 33, 4294967295u, std::uint64_t(1) << 33, 4294967294u},
        {"past 2^32 values, one apart", (std::uint64_t(1) << 35) - 1, 4294967295u, 1, 4294967294u},
        {"past 2^32 values, full range", std::uint64_t(3) << 32, 4294967295u, std::uint64_t(5) << 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t n = c.countA + c.countB;
        const Wide sum = Wide(c.countA) * c.a + Wide(c.countB) * c.b;
        const Wide squares = Wide(c.countA) * (Wide(c.a) * c.a) + Wide(c.countB) * (Wide(c.b) * c.b);
        const double d = static_cast<double>(c.a) - static_cast<double>(c.b);
        const double want = n < 2 ? 0.0 : double(c.countA) * double(c.countB) / double(n) * d * d;
        EXPECT_NEAR(Moments::CentredSquares(n, sum, squares), want, 1e-15 * want);
        const double mean = (double(c.countA) * double(c.a) + double(c.countB) * double(c.b)) / double(n);
        EXPECT_NEAR(Moments::Mean(n, sum), mean, 1e-15 * mean);
    }
    EXPECT_EQ(Moments::CentredSquares(0, 0, 0), 0.0);
    EXPECT_EQ(Moments::Mean(0, 0), 0.0);
}

// Floats near 10^6 with a spread of 1: the shifted sums give the variance
// that two passes give; merging two halves gives that of the whole.
TEST(Moments, ShiftedMomentsOfValuesFarFromZero) {
    std::vector<double> values;
    for (int i = 0; i < 1000; ++i) values.push_back(1e6 + double((i * 7919) % 1000) / 1000.0);
    double mean = 0;
    for (double v : values) mean += v;
    mean /= double(values.size());
    double centred = 0;
    for (double v : values) centred += (v - mean) * (v - mean);
    Moments::CShifted all, first, second;
    for (std::size_t i = 0; i < values.size(); ++i) {
        all.Add(values[i]);
        (i < 300 ? first : second).Add(values[i]);
    }
    first.Merge(second);
    for (const Moments::CShifted* m : {&all, &first}) {
        EXPECT_EQ(m->n, values.size());
        EXPECT_NEAR(m->Mean(), mean, 1e-15 * mean);
        EXPECT_NEAR(m->CentredSquares(), centred, 1e-12 * centred);
    }
    // Merging into or from nothing keeps the other.
    Moments::CShifted none, copy = all;
    copy.Merge(none);
    none.Merge(all);
    EXPECT_EQ(copy.CentredSquares(), all.CentredSquares());
    EXPECT_EQ(none.CentredSquares(), all.CentredSquares());
    // One value: no spread.
    Moments::CShifted one;
    one.Add(3.5);
    EXPECT_EQ(one.Mean(), 3.5);
    EXPECT_EQ(one.CentredSquares(), 0.0);
}
