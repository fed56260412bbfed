/*
 * Pins down how two mean and deviation pairs compare, and that a pair can be assigned from its
 * template form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZarnUtils/Statistics.h"

using TELV::CStatistics;

TEST(Statistics, AbsoluteToleranceAndNaN) {
    // The tolerance is absolute: 2^-52 passes and 2^-51 fails, and at 1000 even one step of the
    // double, 2^-43, is too much. NaN is unequal even to NaN.
    struct Case {
        CStatistics a, b;
        bool equal;
    } cases[] = {
        {{1, 2}, {1 + std::ldexp(1.0, -52), 2}, true},
        {{1, 2}, {1 + std::ldexp(1.0, -51), 2}, false},
        {{1000, 0}, {1000 + std::ldexp(1.0, -43), 0}, false},
        {{}, {0, 1e-17}, true},
        {{}, {0, 0}, true},
        {{1, 2}, {1, 2.1}, false},
        {{NAN, 0}, {NAN, 0}, false},
        {{0, NAN}, {0, NAN}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.mean << " " << c.b.mean;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    CStatistics s(5, 6);
    s = TELV::CStatisticsTemplate<double>{7, 8};
    EXPECT_EQ(s.mean, 7);
    EXPECT_EQ(s.stddev, 8);
}
