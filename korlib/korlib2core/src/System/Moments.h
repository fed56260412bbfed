// Mean and variance without cancellation. The textbook form
// (sum of squares - mean * sum) subtracts two nearly equal numbers when the
// values lie far from 0 and close together (32-bit values near 2^32 - 1,
// floats near 10^6 with a spread of 1) and loses every digit of the spread.
//
// Whole numbers: keep the count, the sum and the sum of squares exact as
// integers and take the centred sum from them:
//
//   TELV::Moments::CentredSquares(n, sum, squares)   // = sum (x - mean)^2
//
// Other values: subtract a shift that is one of the values (the first one)
// before summing; then the centred sum loses at most a factor n of the
// double's precision, whatever the offset:
//
//   TELV::Moments::CShifted m;
//   for (double x : values) m.Add(x);
//   m.Mean(); m.CentredSquares();
//
// The sample variance is CentredSquares / (n - 1), the population one
// CentredSquares / n.
#pragma once

#include <cstdint>

namespace TELV::Moments {

using Wide = unsigned __int128;

inline double ToDouble(Wide v) {
    return (v >> 64) == 0 ? static_cast<double>(static_cast<std::uint64_t>(v)) : static_cast<double>(v);
}

// Sum of (x - mean)^2 over n whole numbers given by their exact sum and sum
// of squares (squares may reach 2^128 - 1, the values 2^64 - 1). Exact up to
// the final rounding to double; without a division of 128-bit numbers while
// n sum(x^2) fits 128 bits (fewer than 2^32 values, squares below 2^96).
inline double CentredSquares(std::uint64_t n, Wide sum, Wide squares) {
    if (n < 2) return 0.0;
    // sum^2 <= n sum(x^2), so each difference below is exact and not negative.
    std::uint64_t product;
    if ((squares >> 64) == 0 &&
        !__builtin_mul_overflow(n, static_cast<std::uint64_t>(squares), &product)) {
        const std::uint64_t s = static_cast<std::uint64_t>(sum);
        return static_cast<double>(product - s * s) / static_cast<double>(n);
    }
    if ((n >> 32) == 0 && (squares >> 96) == 0) {
        return ToDouble(squares * n - sum * sum) / static_cast<double>(n);
    }
    // sum = q n + r; n sum(x^2) - sum^2 = n (squares - q^2 n - 2 q r) - r^2,
    // and r^2 = a n + b, so the centred sum is (whole - a) - b / n with
    // whole - a >= 0. Every term stays below squares, so nothing overflows.
    const Wide q = sum / n, r = sum % n;
    const Wide whole = squares - q * q * n - 2 * q * r;
    const Wide rr = r * r;
    const Wide a = rr / n, b = rr % n;
    return ToDouble(whole - a) - static_cast<double>(b) / static_cast<double>(n);
}

// Mean of n whole numbers with the exact sum.
inline double Mean(std::uint64_t n, Wide sum) {
    return n == 0 ? 0.0 : ToDouble(sum) / static_cast<double>(n);
}

// Running moments of values shifted by the first one.
struct CShifted {
    double shift = 0.0;
    double sum = 0.0;      // of x - shift
    double squares = 0.0;  // of (x - shift)^2
    std::uint64_t n = 0;

    void Add(double x) {
        if (n == 0) shift = x;
        const double d = x - shift;
        sum += d;
        squares += d * d;
        ++n;
    }
    // Takes in the moments of other values (with a shift of their own).
    void Merge(const CShifted& o) {
        if (o.n == 0) return;
        if (n == 0) {
            *this = o;
            return;
        }
        const double t = o.shift - shift;
        const double m = static_cast<double>(o.n);
        squares += o.squares + 2.0 * t * o.sum + m * t * t;
        sum += o.sum + m * t;
        n += o.n;
    }
    double Mean() const { return n == 0 ? 0.0 : shift + sum / static_cast<double>(n); }
    double CentredSquares() const {
        if (n < 2) return 0.0;
        const double c = squares - sum * sum / static_cast<double>(n);
        return c > 0.0 ? c : 0.0;
    }
};

}  // namespace TELV::Moments
