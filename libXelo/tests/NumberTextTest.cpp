// The fast default-notation text of a double equals what std::to_chars
// writes with six significant digits in general notation (the notation of a
// default text stream), over special values, every boundary of the notation
// switch and the rounding carry, and millions of random floats and doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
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

namespace {

// The block writers against the same reference, value by value: the text
// "<d>v0<d>v1..." must equal the concatenation of the references.
template <class T, class Writer>
std::size_t BlockMismatches(const std::vector<T>& values, Writer writer) {
    std::vector<char> buffer(values.size() * 32 + 64);
    const char* end = writer(buffer.data(), values.data(), values.size(), ';');
    std::size_t mismatches = 0;
    const char* p = buffer.data();
    for (T v : values) {
        const std::string expected = ";" + Reference(static_cast<double>(v));
        if (end - p < static_cast<std::ptrdiff_t>(expected.size()) ||
            std::string(p, expected.size()) != expected) {
            if (++mismatches <= 10) ADD_FAILURE() << "value " << expected << " written " << std::string(p, std::min<std::ptrdiff_t>(end - p, 20));
            return mismatches;  // the rest is out of step
        }
        p += expected.size();
    }
    EXPECT_EQ(p, end);
    return mismatches;
}

// Floats of special kinds: zeros, subnormals, the extremes, NaN, infinities,
// powers of ten and their neighbours, and six-digit halfway cases with their
// neighbours one unit in the last place away.
std::vector<float> SpecialFloats() {
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                 std::bit_cast<float>(0x007FFFFFu), std::bit_cast<float>(0x00000123u)};
    for (int e = -45; e <= 38; ++e) {
        for (double m : {1.0, 9.999995, 9.99999, 1.000005, 5.0, 2.5, 1.234565}) {
            const float f = static_cast<float>(m * std::pow(10.0, e));
            for (float g : {f, std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::infinity())}) {
                values.push_back(g);
                values.push_back(-g);
            }
        }
    }
    // Floats that are exact six-digit halfway cases: k + 0.5 for k < 2^23
    // scaled by powers of two keep the tie exact.
    for (std::uint32_t k : {100000u, 123456u, 999999u, 555555u, 200000u})
        for (int shift = -20; shift <= 20; ++shift) {
            const float f = std::ldexp(static_cast<float>(k) + 0.5f, shift);
            values.push_back(f);
            values.push_back(std::nextafter(f, 0.0f));
            values.push_back(std::nextafter(f, std::numeric_limits<float>::infinity()));
        }
    return values;
}

TEST(NumberText, BlockTextsEqualTheStreamNotation) {
    std::vector<float> floats = SpecialFloats();
    std::vector<double> doubles(floats.begin(), floats.end());
    for (double d : {1e-300, 4.9e-324, 1e300, 0.1, 2.675, 999999.5, 0.30000000000000004}) {
        doubles.push_back(d);
        doubles.push_back(-d);
    }
    EXPECT_EQ(BlockMismatches(floats, Xelo::Impl::FormatFloats), 0u);
    EXPECT_EQ(BlockMismatches(doubles, Xelo::Impl::FormatDoubles), 0u);

    // Every float exponent with random mantissas and signs, random bit
    // patterns (subnormals, NaN payloads and infinities among them) and
    // typical grey values; random double bit patterns.
    std::mt19937_64 rng(3030);
    std::vector<float> randomFloats;
    std::vector<double> randomDoubles;
    for (int i = 0; i < 3000000; ++i) {
        randomFloats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
        randomFloats.push_back(static_cast<float>(static_cast<double>(rng() % 4000000) / 1000.0 - 2000.0));
        randomFloats.push_back(static_cast<float>(static_cast<double>(rng() >> 11) / 9007199254740992.0 * 2000.0 - 1000.0));
    }
    for (int i = 0; i < 1000000; ++i) randomDoubles.push_back(std::bit_cast<double>(rng()));
    EXPECT_EQ(BlockMismatches(randomFloats, Xelo::Impl::FormatFloats), 0u);
    EXPECT_EQ(BlockMismatches(randomDoubles, Xelo::Impl::FormatDoubles), 0u);
}

// Floats handed over one to seven at a time, fewer than the float writer
// takes in one vector step, go through its value-by-value path; the texts
// stay the same.
TEST(NumberText, FloatTextsOfShortCallsEqualTheStreamNotation) {
    std::vector<float> floats = SpecialFloats();
    std::mt19937_64 rng(303);
    for (int i = 0; i < 1000000; ++i) {
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
        floats.push_back(static_cast<float>(static_cast<double>(rng() % 4000000) / 1000.0 - 2000.0));
    }
    auto inShortCalls = [](char* first, const float* values, std::size_t count, char delimiter) {
        char* p = first;
        for (std::size_t i = 0, length = 1; i < count; i += length, length = length % 7 + 1)
            p = Xelo::Impl::FormatFloats(p, values + i, std::min(length, count - i), delimiter);
        return p;
    };
    EXPECT_EQ(BlockMismatches(floats, inShortCalls), 0u);
}

}  // namespace
