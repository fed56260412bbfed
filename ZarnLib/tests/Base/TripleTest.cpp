/*
 * Exercises a three-component value type: checked indexing, component-wise arithmetic, ordering
 * and conversion between element types. The conversion test carries the edge cases, where floating
 * values are rounded or saturated to fit an integer type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "ZarnBase/CTriple.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace TELV {
// Has to be in the namespace of CTriple, where GoogleTest finds it by argument-dependent lookup
// and uses it to print failed comparisons.
template <typename T>
void PrintTo(const CTriple<T>& t, std::ostream* os) {
    *os << "(" << t.x << ", " << t.y << ", " << t.z << ")";
}
}  // namespace TELV

TEST(Triple, IndexReachesTheComponentsAndRefusesOthers) {
    CTriple<double> d(1.5, -2.0, 3.25);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], -2.0);
    EXPECT_EQ(d[2], 3.25);
    d[1] = 7.0;
    EXPECT_EQ(d.y, 7.0);
    const CTriple<std::int16_t> s(1, 2, 3);
    EXPECT_EQ(s[2], 3);
    // The low 32 bits of 2^40 are zero, so an index narrowed to 32 bits would wrongly reach x
    // instead of being refused.
    telvtest::ExpectExceptionTable({
        {"3", [&] { (void)d[3]; }, {telvtest::ExKind::Generic, "index '3' is out of range", "TELV::CTriple::operator[]"}},
        {"-1", [&] { (void)s[-1]; }, {telvtest::ExKind::Generic, "index '-1' is out of range"}},
        {"2^40", [&] { (void)d[1LL << 40]; }, {telvtest::ExKind::Generic, "index '1099511627776' is out of range"}},
    });
    // Indexing must stay usable in constant expressions, even though it can throw.
    static_assert(CTriple<int>(4, 5, 6)[1] == 5);
    static_assert(sizeof(CTriple<std::int32_t>) == 12, "a 32-bit long triple holds three 32-bit values");
}

TEST(Triple, ArithmeticEqualityAndOrder) {
    using T = CTriple<long long>;
    EXPECT_EQ(T(1, 2, 3) + T(10, 20, 30), T(11, 22, 33));
    EXPECT_EQ(T(1, 2, 3) - T(10, 20, 30), T(-9, -18, -27));
    EXPECT_EQ(-T(1, -2, 0), T(-1, 2, 0));
    EXPECT_NE(T(1, 2, 3), T(1, 2, 4));
    EXPECT_EQ(T(), T(0, 0, 0));
    // The order compares x first, then y, then z: (0, 5, -1) comes before (0, 5, 5) on z alone.
    std::vector<T> v = {T(1, 0, 0), T(0, 5, 5), T(0, 5, -1), T(-1, 9, 9), T(0, -5, 7)};
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<T>{T(-1, 9, 9), T(0, -5, 7), T(0, 5, -1), T(0, 5, 5), T(1, 0, 0)}));
    // std::sort needs a strict order, in which a value is never less than itself.
    EXPECT_FALSE(T(1, 2, 3) < T(1, 2, 3));
}

TEST(Triple, FloatingToIntegerRoundsHalfAwayFromZeroAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const long long lo = std::numeric_limits<long long>::min();
    const long long hi = std::numeric_limits<long long>::max();
    struct Case {
        double in;
        long long out;
    };
    // 9223372036854775808.0 is 2^63, one above the largest long long, so it saturates; the last
    // case is the largest double below it and converts exactly. NaN maps to the lowest value.
    for (const Case& c : std::vector<Case>{{2.5, 3},
                                           {-2.5, -3},
                                           {2.4999999999999996, 2},
                                           {-0.5, -1},
                                           {-0.0, 0},
                                           {1e300, hi},
                                           {-1e300, lo},
                                           {inf, hi},
                                           {-inf, lo},
                                           {nan, lo},
                                           {9223372036854775808.0, hi},
                                           {-9223372036854775808.0, lo},
                                           {9223372036854774784.0, 9223372036854774784LL}}) {
        CTriple<long long> t{CTriple<double>(c.in, c.in, c.in)};
        EXPECT_EQ(t, CTriple<long long>(c.out, c.out, c.out)) << c.in;
    }
    // A 32-bit long triple saturates at its own range.
    CTriple<std::int32_t> l{CTriple<double>(3e9, -3e9, -7.5)};
    // 3e9 lies beyond 2147483647 and is clamped, while -7.5 is in range and rounds away from zero
    // to -8.
    EXPECT_EQ(l, CTriple<std::int32_t>(2147483647, -2147483648, -8));
    // Integer to floating and integer to integer are plain conversions.
    CTriple<double> d{CTriple<long long>(1, -2, 3)};
    EXPECT_EQ(d, CTriple<double>(1.0, -2.0, 3.0));
    CTriple<std::int16_t> s{CTriple<long long>(1, -2, 3)};
    EXPECT_EQ(s, CTriple<std::int16_t>(1, -2, 3));
}
