#include "Xelo/Utils/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <sstream>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace Xelo::Impl {

namespace {

// The flags that change how numbers look (everything but skipws and unitbuf).
constexpr std::ios_base::fmtflags c_numberFlags =
    std::ios_base::basefield | std::ios_base::adjustfield | std::ios_base::floatfield | std::ios_base::boolalpha |
    std::ios_base::showbase | std::ios_base::showpoint | std::ios_base::showpos | std::ios_base::uppercase;

// A string stream in the classic locale that takes over the target stream's
// number formatting, inserts the value and hands the text to the target.
template <class T>
void PutThroughClassicStream(std::ostream& stream, T value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.flags(stream.flags());
    text.precision(stream.precision());
    text.width(stream.width());
    text.fill(stream.fill());
    text << value;
    stream.width(0);
    const std::string s = text.str();
    stream.write(s.data(), static_cast<std::streamsize>(s.size()));
}

}  // namespace

std::string NumberText(long long value) {
    char buffer[32];
    return std::string(buffer, FormatInteger(buffer, value));
}

std::string NumberText(unsigned long long value) {
    char buffer[32];
    return std::string(buffer, FormatUnsigned(buffer, value));
}

namespace {
constexpr double c_pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The powers 10^-17 .. 10^27 (nearest doubles), 10^(x + 1) at index x + 18.
constexpr double c_pow10Above[45] = {
    1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2,
    1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27};
constexpr double c_roundShift = 6755399441055744.0;  // 1.5 * 2^52

// Decimal digits of n (below 100) with at least two digits.
char* PutExponent(char* p, int x) {
    *p++ = x < 0 ? '-' : '+';
    if (x < 0) x = -x;
    if (x >= 100) *p++ = static_cast<char>('0' + x / 100);
    *p++ = static_cast<char>('0' + (x / 10) % 10);
    *p++ = static_cast<char>('0' + x % 10);
    return p;
}
}  // namespace

namespace {

// Six significant digits as %g writes them: the value rounded to six digits
// n (100000 <= n < 1000000) with decimal exponent x, then fixed notation for
// -4 <= x < 6 and exponent notation otherwise, trailing zeros dropped. The
// scaling is one correctly rounded multiplication or division by an exact
// power of ten, so its error stays far below the distance to a tie that is
// required before the rounding is trusted.
//
// The digits n and the exponent x of a non-zero |value|; false where the
// integer arithmetic would not be exact: NaN, infinities, magnitudes outside
// [1e-17, 1e27) and values within a rounding error of a tie.
[[gnu::always_inline]] inline bool SixDigits(double value, std::uint32_t& digits, int& exponent) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value) & 0x7FFFFFFFFFFFFFFFull;
    const double a = std::bit_cast<double>(bits);
    if (!(a >= 1e-17 && a < 1e27)) return false;
    // floor(log10(2^(e - 1))) for the binary exponent e is the decimal
    // exponent or one below it; one comparison with the power of ten above
    // settles it (a comparison with an inexact negative power can be off for
    // a value next to that power, which the range checks below catch).
    const int e2 = static_cast<int>(bits >> 52) - 1022;
    int x = ((e2 - 1) * 78913) >> 18;
    x += a >= c_pow10Above[x + 18] ? 1 : 0;
    const int k = 5 - x;
    if (k > 22 || k < -22) return false;
    const double s = k >= 0 ? a * c_pow10[k] : a / c_pow10[-k];
    // To the nearest integer by adding 1.5 * 2^52 (s is positive and below
    // 10^7, so the sum's last bits are the integer); a value this close to
    // halfway is left to the exact path.
    const double shifted = s + c_roundShift;
    const std::int64_t rounded = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(shifted) -
                                                           std::bit_cast<std::uint64_t>(c_roundShift));
    const double off = s - (shifted - c_roundShift);
    if (std::fabs(off) > 0.499999) return false;
    if (rounded >= 100000 && rounded < 1000000) {
        digits = static_cast<std::uint32_t>(rounded);
    } else if (rounded == 1000000) {
        // Rounded up to the next power of ten.
        digits = 100000;
        ++x;
    } else {
        return false;
    }
    exponent = x;
    return true;
}

// The texts "000" .. "999" in the first three bytes of the entries, and in
// the fourth byte 4 plus the position of the last digit that is not zero (0
// for 0).
constexpr std::array<std::uint32_t, 1000> c_triples = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t d0 = v / 100, d1 = v / 10 % 10, d2 = v % 10;
        const std::uint32_t last = d2 != 0 ? 6 : d1 != 0 ? 5 : d0 != 0 ? 4 : 0;
        table[v] = (0x30 + d0) | (0x30 + d1) << 8 | (0x30 + d2) << 16 | last << 24;
    }
    return table;
}();

// The text of n * 10^(x - 5) for 100000 <= n < 1000000; writes up to 24
// characters past p.
[[gnu::always_inline]] inline char* PutSixDigits(char* p, std::uint32_t n, int x) {
    // The six digits as the bytes of one register, the first digit lowest
    // (the bytes after them belong to no text), from two independent
    // table entries.
    const std::uint32_t high = c_triples[n / 1000], low = c_triples[n % 1000];
    const std::uint64_t digits = (high & 0xFFFFFFu) | static_cast<std::uint64_t>(low) << 24;
    // The position of the last digit that is not zero (trailing zeros are
    // dropped; the first digit is never zero): in the low half unless that
    // is zero.
    const int last = std::max(static_cast<int>(low >> 24) - 1, static_cast<int>(high >> 24) - 4);
    // Whole blocks of 8 are written and the end set after.
    if (static_cast<unsigned>(x) < 6u) {
        // The integer digits, a point and the fraction digits; the point
        // and fraction count only when a digit after the point is kept.
        std::memcpy(p, &digits, 8);
        p[x + 1] = '.';
        const std::uint64_t fraction = digits >> (8 * (x + 1));
        std::memcpy(p + x + 2, &fraction, 8);
        return p + (last > x ? last + 2 : x + 1);
    }
    if (x < 0 && x >= -4) {
        std::memcpy(p, "0.000000", 8);
        p += 1 - x;
        std::memcpy(p, &digits, 8);
        return p + last + 1;
    }
    *p++ = static_cast<char>(digits & 0xFF);
    if (last > 0) {
        *p++ = '.';
        const std::uint64_t rest = digits >> 8;
        std::memcpy(p, &rest, 8);
        p += last;
    }
    *p++ = 'e';
    return PutExponent(p, x);
}

// The same with a '-' before it when negative.
[[gnu::always_inline]] inline char* PutSixDigits(char* p, bool negative, std::uint32_t n, int x) {
    *p = '-';
    return PutSixDigits(p + (negative ? 1 : 0), n, x);
}

}  // namespace

char* FormatDoubleFast(char* first, double value) {
    char* p = first;
    if (value == 0.0) {
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        return p;
    }
    std::uint32_t n;
    int x;
    if (!SixDigits(value, n, x)) return nullptr;
    return PutSixDigits(p, value < 0, n, x);
}

namespace {

// The first pass over a block of doubles: digits 0 marks zero and the cases
// of the exact path.
void SixDigitsOfBlock(const double* values, std::size_t count, std::uint32_t* digits, int* exponents) {
    for (std::size_t i = 0; i < count; ++i)
        if (!SixDigits(values[i], digits[i], exponents[i])) digits[i] = 0;
}

// The scaling of a float by its binary exponent: a float a of biased
// exponent e lies in [2^(e - 127), 2^(e - 126)), so its decimal exponent is
// x0 = floor(log10(2^(e - 127))) or x0 + 1, the latter when a >= 10^(x0 + 1)
// (compared as float bits with the smallest float at or above the nearest
// double of that power). The scale factors 10^(5 - x0) and 10^(4 - x0) are
// the nearest doubles: their error and that of the product stay below 3e-10
// of the six-digit integer, far inside the distance from a tie required
// below. Zero and subnormal floats (e = 0), infinities and NaN (e = 255) get
// NaN factors and so take the exact path.
struct StFloatScales {
    std::int32_t threshold[256];  // float bits
    std::int32_t x0[256];
    double scale[512];  // 10^(5 - x0) at 2 e, 10^(4 - x0) at 2 e + 1
};

double PowerOfTen(int exponent) {
    char text[8] = "1e";
    char* end = std::to_chars(text + 2, text + sizeof text, exponent).ptr;
    double value = 0.0;
    std::from_chars(text, end, value);
    return value;
}

// The smallest float (as bits) that is not below the double.
std::int32_t FloatBitsNotBelow(double value) {
    float f = static_cast<float>(value);
    while (static_cast<double>(f) < value) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    while (static_cast<double>(std::nextafter(f, 0.0f)) >= value) f = std::nextafter(f, 0.0f);
    return std::bit_cast<std::int32_t>(f);
}

const StFloatScales& FloatScales() {
    static const StFloatScales* const s_pTables = [] {
        auto* tables = new StFloatScales;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int e = 0; e < 256; ++e) {
            const int x0 = ((e - 127) * 78913) >> 18;
            tables->x0[e] = x0;
            if (e == 0 || e == 255) {
                tables->threshold[e] = 0;
                tables->scale[2 * e] = tables->scale[2 * e + 1] = nan;
            } else {
                tables->threshold[e] = FloatBitsNotBelow(PowerOfTen(x0 + 1));
                tables->scale[2 * e] = PowerOfTen(5 - x0);
                tables->scale[2 * e + 1] = PowerOfTen(4 - x0);
            }
        }
        return tables;
    }();
    return *s_pTables;
}

// The first pass over a block of floats: the six digits (0 for zero and the
// cases of the exact path) and the decimal exponent of every value.
void SixDigitsOfFloats(const float* values, std::size_t count, std::uint32_t* digits, int* exponents) {
    const StFloatScales& scales = FloatScales();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(values[i]) & 0x7FFFFFFFu;
        const std::uint32_t e = magnitude >> 23;
        const double a = std::bit_cast<float>(magnitude);
        // An indexed load, not a branch: within one binary exponent the
        // side of the power of ten is as random as the data.
        const int high = static_cast<std::int32_t>(magnitude) >= scales.threshold[e] ? 1 : 0;
        const double s = a * scales.scale[2 * e + high];
        const double shifted = s + c_roundShift;
        const std::int64_t rounded = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(shifted) -
                                                               std::bit_cast<std::uint64_t>(c_roundShift));
        const double off = s - (shifted - c_roundShift);
        // Rounded up to the next power of ten: 100000 one exponent higher.
        const bool carry = rounded == 1000000;
        const std::uint32_t n = carry ? 100000u : static_cast<std::uint32_t>(rounded);
        const bool exact = std::fabs(off) <= 0.499999 && static_cast<std::uint64_t>(rounded - 100000) <= 900000;
        digits[i] = exact ? n : 0;
        exponents[i] = scales.x0[e] + high + (carry ? 1 : 0);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four values of the AVX2 first pass: the six digits (0 for the exact path),
// the masks of the values at or above the power of ten and of the carries,
// as 32-bit lanes. The product with 10^(5 - x0) tells the side of the power
// of ten itself: with seven digits before the point it is divided by ten, by
// a multiplication with 0.1. The error of the two products stays below 5e-10
// of the six-digit integer, as far inside the margin of the ties as in the
// value-by-value pass, and a product on the wrong side of 10^6 is one that
// rounds to 10^6 anyway.
[[gnu::target("avx2"), gnu::always_inline]] inline void FourSixDigits(const double* scaleTable, __m128i index4,
                                                                     __m128i magnitude4, __m128i& n4,
                                                                     __m128i& carry4, __m128i& high4) {
    const __m256d shift = _mm256_set1_pd(c_roundShift);
    const __m256i low = _mm256_set1_epi64x(100000), minusOne = _mm256_set1_epi64x(-1);
    const __m256d a = _mm256_cvtps_pd(_mm_castsi128_ps(magnitude4));
    // Four loads, not a gather instruction (which some processors split
    // into slow steps).
    const __m256d scale =
        _mm256_setr_pd(scaleTable[_mm_cvtsi128_si32(index4)], scaleTable[_mm_extract_epi32(index4, 1)],
                       scaleTable[_mm_extract_epi32(index4, 2)], scaleTable[_mm_extract_epi32(index4, 3)]);
    const __m256d s0 = _mm256_mul_pd(a, scale);
    const __m256d high = _mm256_cmp_pd(s0, _mm256_set1_pd(1e6), _CMP_GE_OQ);
    const __m256d s = _mm256_blendv_pd(s0, _mm256_mul_pd(s0, _mm256_set1_pd(0.1)), high);
    const __m256d shifted = _mm256_add_pd(s, shift);
    const __m256i rounded = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(shift));
    const __m256d off = _mm256_and_pd(_mm256_sub_pd(s, _mm256_sub_pd(shifted, shift)),
                                      _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
    const __m256i nearTie = _mm256_castpd_si256(_mm256_cmp_pd(off, _mm256_set1_pd(0.499999), _CMP_NLE_UQ));
    // rounded - 100000 outside [0, 900000] (rounded is far inside the signed
    // range or NaN bits, which are far outside).
    const __m256i r = _mm256_sub_epi64(rounded, low);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi64(r, _mm256_set1_epi64x(900000)), _mm256_cmpgt_epi64(minusOne, r));
    const __m256i carry = _mm256_cmpeq_epi64(rounded, _mm256_set1_epi64x(1000000));
    const __m256i n = _mm256_andnot_si256(_mm256_or_si256(nearTie, outside), _mm256_blendv_epi8(rounded, low, carry));
    // The low halves of the 64-bit lanes, in order.
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    n4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(n, evens));
    carry4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(carry, evens));
    high4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(high), evens));
}

// The same, eight values at a time with the AVX2 instructions (the same
// digits and exponents by the slightly different arithmetic above).
[[gnu::target("avx2")]] void SixDigitsOfFloatsAvx2(const float* values, std::size_t count, std::uint32_t* digits,
                                                    int* exponents) {
    const StFloatScales& scales = FloatScales();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
        const __m256i e = _mm256_srli_epi32(magnitude, 23);
        __m128i n0, n1, carry0, carry1, high0, high1;
        // The factors 10^(5 - x0) at 2 e.
        const __m256i index = _mm256_add_epi32(e, e);
        FourSixDigits(scales.scale, _mm256_castsi256_si128(index), _mm256_castsi256_si128(magnitude), n0, carry0,
                      high0);
        FourSixDigits(scales.scale, _mm256_extracti128_si256(index, 1), _mm256_extracti128_si256(magnitude, 1), n1,
                      carry1, high1);
        // floor(log10(2^(e - 127))), the decimal exponent of the scaling.
        const __m256i x0 = _mm256_srai_epi32(
            _mm256_mullo_epi32(_mm256_sub_epi32(e, _mm256_set1_epi32(127)), _mm256_set1_epi32(78913)), 18);
        // x0 + high + carry (the masks are -1).
        const __m256i x = _mm256_sub_epi32(
            _mm256_sub_epi32(x0, _mm256_set_m128i(high1, high0)), _mm256_set_m128i(carry1, carry0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(digits + i), _mm256_set_m128i(n1, n0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(exponents + i), x);
    }
    SixDigitsOfFloats(values + i, count - i, digits + i, exponents + i);
}

using FirstPass = void (*)(const float*, std::size_t, std::uint32_t*, int*);
FirstPass FloatFirstPass() {
    static const FirstPass s_pass = [] {
        // Also when called before the constructors of the run-time library.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? SixDigitsOfFloatsAvx2 : SixDigitsOfFloats;
    }();
    return s_pass;
}
#else
using FirstPass = void (*)(const float*, std::size_t, std::uint32_t*, int*);
FirstPass FloatFirstPass() { return SixDigitsOfFloats; }
#endif

// Two passes over blocks: first the digits and exponents of every value
// (independent of each other, so the processor overlaps them), then the
// texts. One pass would chain each value's long computation to the position
// of the next text.
template <class T>
char* FormatBlock(char* first, const T* values, std::size_t count, char delimiter) {
    constexpr std::size_t c_nBlock = 128;
    std::uint32_t digits[c_nBlock];
    int exponents[c_nBlock];
    char* p = first;
    for (std::size_t start = 0; start < count; start += c_nBlock) {
        const std::size_t n = count - start < c_nBlock ? count - start : c_nBlock;
        const T* block = values + start;
        SixDigitsOfBlock(block, n, digits, exponents);
        for (std::size_t i = 0; i < n; ++i) {
            *p++ = delimiter;
            if (digits[i] != 0)
                p = PutSixDigits(p, block[i] < 0, digits[i], exponents[i]);
            else
                p = FormatDouble(p, static_cast<double>(block[i]));
        }
    }
    return p;
}

// The values that the float loop leaves to the general path (zero,
// subnormals, infinities, NaN, values next to a tie), kept out of the loop.
[[gnu::noinline]] char* FormatFloatExactly(char* p, float value) {
    return FormatDouble(p, static_cast<double>(value));
}

}  // namespace

char* FormatDoubles(char* first, const double* values, std::size_t count, char delimiter) {
    return FormatBlock(first, values, count, delimiter);
}

// Two passes over blocks as for doubles; the first pass takes eight values
// at a time where the processor has the AVX2 instructions.
char* FormatFloats(char* first, const float* values, std::size_t count, char delimiter) {
    constexpr std::size_t c_nBlock = 128;
    const FirstPass firstPass = FloatFirstPass();
    std::uint32_t digits[c_nBlock];
    int exponents[c_nBlock];
    char* p = first;
    for (std::size_t start = 0; start < count; start += c_nBlock) {
        const std::size_t n = count - start < c_nBlock ? count - start : c_nBlock;
        const float* block = values + start;
        firstPass(block, n, digits, exponents);
        for (std::size_t i = 0; i < n; ++i) {
            *p++ = delimiter;
            if (digits[i] != 0)
                p = PutSixDigits(p, std::signbit(block[i]), digits[i], exponents[i]);
            else
                p = FormatFloatExactly(p, block[i]);
        }
    }
    return p;
}

std::string NumberText(double value) {
    char buffer[32];
    return std::string(buffer, FormatDouble(buffer, value));
}

bool HasDefaultNumberFormat(const std::ostream& stream) {
    return (stream.flags() & c_numberFlags) == std::ios_base::dec && stream.precision() == 6 && stream.width() == 0;
}

double LeadingDouble(const char* text) {
    if (text == nullptr) return 0.0;
    // The "C" locale of the process, made once.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, c_locale);
}

void PutInteger(std::ostream& stream, long long value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatInteger(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutUnsigned(std::ostream& stream, unsigned long long value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatUnsigned(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutDouble(std::ostream& stream, double value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatDouble(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutBool(std::ostream& stream, bool value) {
    if (HasDefaultNumberFormat(stream)) {
        stream.put(value ? '1' : '0');
    } else {
        PutThroughClassicStream(stream, value);
    }
}

}  // namespace Xelo::Impl
