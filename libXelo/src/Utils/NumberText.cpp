#include "Xelo/Utils/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <sstream>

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

// "00" .. "99".
constexpr char c_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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

// Six significant digits as %g writes them: the value rounded to six digits
// n (100000 <= n < 1000000) with decimal exponent x, then fixed notation for
// -4 <= x < 6 and exponent notation otherwise, trailing zeros dropped. The
// scaling is one correctly rounded multiplication or division by an exact
// power of ten, so its error stays far below the distance to a tie that is
// required before the rounding is trusted.
char* FormatDoubleFast(char* first, double value) {
    char* p = first;
    if (value == 0.0) {
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        return p;
    }
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const double a = std::bit_cast<double>(bits & 0x7FFFFFFFFFFFFFFFull);
    if (!(a >= 1e-17 && a < 1e27)) return nullptr;
    // floor(log10(2^(e - 1))) for the binary exponent e: the decimal exponent or one below it.
    const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1022;
    int x = ((e2 - 1) * 78913) >> 18;
    std::uint32_t n = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3) return nullptr;
        const int k = 5 - x;
        if (k > 22 || k < -22) return nullptr;
        const double s = k >= 0 ? a * c_pow10[k] : a / c_pow10[-k];
        // To the nearest integer (s is positive and below 10^7); a value
        // this close to halfway is left to the exact path.
        const std::int64_t rounded = std::llrint(s);
        const double off = s - static_cast<double>(rounded);
        if (off > 0.499999 || off < -0.499999) return nullptr;
        if (rounded >= 1000000) {
            ++x;
            continue;
        }
        if (rounded < 100000) {
            --x;
            continue;
        }
        n = static_cast<std::uint32_t>(rounded);
        break;
    }
    // The six digits, two at a time, as the bytes of one register (the first
    // digit lowest, then '0' bytes); the position of the last digit kept
    // (trailing zeros are dropped).
    const std::uint32_t hi = n / 10000, mid = (n / 100) % 100, lo = n % 100;
    auto pair = [](std::uint32_t v) {
        std::uint16_t two;
        std::memcpy(&two, c_pairs + 2 * v, 2);
        return static_cast<std::uint64_t>(two);
    };
    const std::uint64_t digits = pair(hi) | pair(mid) << 16 | pair(lo) << 32 | 0x3030ull << 48;
    int last = 5;
    if (lo == 0) {
        last = 3;
        if (mid == 0) last = hi % 10 == 0 ? 0 : 1;
        else if (mid % 10 == 0) last = 2;
    } else if (lo % 10 == 0) {
        last = 4;
    }
    *p = '-';
    p += value < 0 ? 1 : 0;
    // The callers' buffers hold 32 characters, so whole blocks of 8 may be
    // written and the end set after.
    if (x >= 0 && x < 6) {
        std::memcpy(p, &digits, 8);
        p += x + 1;
        if (last > x) {
            *p = '.';
            const std::uint64_t fraction = digits >> (8 * (x + 1));
            std::memcpy(p + 1, &fraction, 8);
            p += 1 + last - x;
        }
        return p;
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
