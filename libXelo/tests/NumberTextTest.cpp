// The fast default-notation text of a double equals what std::to_chars
// writes with six significant digits in general notation (the notation of a
// default text stream), over special values, every boundary of the notation
// switch and the rounding carry, and millions of random floats and doubles.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Xelo/Utils/NumberText.h"

namespace {

std::string Reference(double v) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + 64, v, std::chars_format::general, 6).ptr);
}

std::string Fast(double v) {
    char buffer[64];
    return std::string(buffer, Xelo::Impl::FormatDouble(buffer, v));
}

TEST(NumberText, FastDoubleTextEqualsTheStreamNotation) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 7.0, 2.5, 0.1, 1e-5, 1e-4, 9.99999e-5, 9.999995e-5,
                                  0.0001, 123456.0, 999999.0, 999999.4, 999999.5, 999999.6, 1e6, 1e5, 99999.95,
                                  4294967295.0, 3.4028235e38, 1.17549435e-38, 1e-17, 1e27, 9.9999999e26,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
                                  0.5, 1.5, 2.675, 1.0000005, 0.30000000000000004};
    for (int e = -20; e <= 30; ++e)
        for (double m : {1.0, 9.999995, 9.9999949999, 9.99999500001, 5.0, 1.0000005}) {
            values.push_back(m * std::pow(10.0, e));
            values.push_back(-m * std::pow(10.0, e));
        }
    for (double v : values) EXPECT_EQ(Fast(v), Reference(v)) << v;

    std::mt19937_64 rng(30);
    std::size_t mismatches = 0;
    for (int i = 0; i < 3000000 && mismatches < 10; ++i) {
        // Floats of every exponent, floats of typical grey values, and doubles.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        const float g = static_cast<float>(static_cast<double>(rng() % 4000000) / 1000.0 - 2000.0);
        const double d = std::bit_cast<double>(rng());
        for (double v : {static_cast<double>(f), static_cast<double>(g), d}) {
            if (Fast(v) != Reference(v)) {
                ++mismatches;
                ADD_FAILURE() << "value " << Reference(v) << " written " << Fast(v);
            }
        }
    }
}

}  // namespace
