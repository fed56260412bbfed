// Configuration histograms of binary images: the counting passes.
//
// The cell passes walk the image row by row in memory order. For each pair
// (2-D) or quadruple (3-D) of rows at corner distance s they first pack the
// corners of every column into one byte (bits 0, 2, 4, 6), so that the code
// of the cell at x is col[x] | col[x + s] << 1; the codes are counted into
// four interleaved tables, which keeps runs of equal codes from waiting on
// each other. Columns are packed in blocks on the stack.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"

namespace Xelo {

namespace {

constexpr std::uint64_t c_nBlock = 4096;

using Tables = std::uint64_t[4][256];

void CountCodes(const std::uint8_t* col, std::uint64_t n, std::uint32_t s, Tables& t) {
    std::uint64_t x = 0;
    for (; x + 4 <= n; x += 4) {
        ++t[0][col[x] | col[x + s] << 1];
        ++t[1][col[x + 1] | col[x + 1 + s] << 1];
        ++t[2][col[x + 2] | col[x + 2 + s] << 1];
        ++t[3][col[x + 3] | col[x + 3 + s] << 1];
    }
    for (; x < n; ++x) ++t[0][col[x] | col[x + s] << 1];
}

// The cells of corner distance s along rows r00 (y, z), r10 (y+s, z), r01
// (y, z+s), r11 (y+s, z+s); for 2-D rows r01 and r11 are null.
template <bool Unit, bool ThreeD>
void CountRows(const unsigned char* r00, const unsigned char* r10, const unsigned char* r01,
               const unsigned char* r11, std::int64_t sx, std::uint64_t nx, std::uint32_t s, Tables& t) {
    std::uint8_t col[c_nBlock];
    for (std::uint64_t x0 = 0; x0 + s < nx; x0 += c_nBlock - s) {
        const std::uint64_t end = std::min<std::uint64_t>(nx, x0 + c_nBlock);
        const std::uint64_t n = end - x0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int64_t o = Unit ? static_cast<std::int64_t>(x0 + i) : static_cast<std::int64_t>(x0 + i) * sx;
            std::uint8_t c = static_cast<std::uint8_t>((r00[o] != 0) | (r10[o] != 0) << 2);
            if constexpr (ThreeD) c = static_cast<std::uint8_t>(c | (r01[o] != 0) << 4 | (r11[o] != 0) << 6);
            col[i] = c;
        }
        CountCodes(col, n - s, s, t);
        if (end == nx) break;
    }
}

void Fold(const Tables& t, std::uint64_t* hist, int bins) {
    for (int u = 0; u < bins; ++u) hist[u] += t[0][u] + t[1][u] + t[2][u] + t[3][u];
}

const unsigned char* At(const unsigned char* data, const std::int64_t* stride, std::uint64_t x, std::uint64_t y,
                        std::uint64_t z = 0) {
    return data + static_cast<std::int64_t>(x) * stride[0] + static_cast<std::int64_t>(y) * stride[1] +
           (z ? static_cast<std::int64_t>(z) * stride[2] : 0);
}

void Cells2d(const std::uint64_t size[2], const std::int64_t stride[2], const unsigned char* data,
             std::uint64_t hist[16], std::uint32_t s) {
    if (size[0] <= s || size[1] <= s) return;
    Tables t = {};
    for (std::uint64_t y = 0; y + s < size[1]; ++y) {
        const unsigned char* a = At(data, stride, 0, y);
        const unsigned char* b = At(data, stride, 0, y + s);
        if (stride[0] == 1) CountRows<true, false>(a, b, nullptr, nullptr, 1, size[0], s, t);
        else CountRows<false, false>(a, b, nullptr, nullptr, stride[0], size[0], s, t);
    }
    Fold(t, hist, 16);
}

void Cells3d(const std::uint64_t size[3], const std::int64_t stride[3], const unsigned char* data,
             std::uint64_t hist[256], std::uint32_t s) {
    if (size[0] <= s || size[1] <= s || size[2] <= s) return;
    Tables t = {};
    for (std::uint64_t z = 0; z + s < size[2]; ++z)
        for (std::uint64_t y = 0; y + s < size[1]; ++y) {
            const unsigned char* r00 = At(data, stride, 0, y, z);
            const unsigned char* r10 = At(data, stride, 0, y + s, z);
            const unsigned char* r01 = At(data, stride, 0, y, z + s);
            const unsigned char* r11 = At(data, stride, 0, y + s, z + s);
            if (stride[0] == 1) CountRows<true, true>(r00, r10, r01, r11, 1, size[0], s, t);
            else CountRows<false, true>(r00, r10, r01, r11, stride[0], size[0], s, t);
        }
    Fold(t, hist, 256);
}

// Pairs (i-1, i), i = 1 ... n-1, along a line from p with byte step d, into hist[code].
void CountPairs(const unsigned char* p, std::int64_t d, std::uint64_t n, std::uint64_t hist[4]) {
    if (n == 0) return;
    std::uint64_t code = CFieldFeaturesImplementation::Bin(p);
    for (std::uint64_t i = 1; i < n; ++i) {
        code |= CFieldFeaturesImplementation::Bin(p + static_cast<std::int64_t>(i) * d) << 1;
        ++hist[code];
        code >>= 1;
    }
}

// The 2x2 squares of a face spanned by axis steps da (n a) and db (n b)
// from p: bit 0 (a, b), bit 1 (a+1, b), bit 2 (a, b+1), bit 3 (a+1, b+1).
void CountSquares(const unsigned char* p, std::int64_t da, std::uint64_t na, std::int64_t db, std::uint64_t nb,
                  std::uint64_t hist[16]) {
    if (na < 2 || nb < 2) return;
    for (std::uint64_t a = 0; a + 1 < na; ++a) {
        const unsigned char* q = p + static_cast<std::int64_t>(a) * da;
        std::uint64_t code = CFieldFeaturesImplementation::Bin(q) | CFieldFeaturesImplementation::Bin(q + da) << 1;
        for (std::uint64_t b = 1; b < nb; ++b) {
            const unsigned char* r = q + static_cast<std::int64_t>(b) * db;
            code |= (CFieldFeaturesImplementation::Bin(r) | CFieldFeaturesImplementation::Bin(r + da) << 1) << 2;
            ++hist[code];
            code >>= 2;
        }
    }
}

}  // namespace

void CFieldFeaturesImplementation::ghist2d0(const std::uint64_t size[2], const std::int64_t stride[2],
                                            const unsigned char* data, std::uint64_t hist[16], std::uint32_t s) {
    Cells2d(size, stride, data, hist, s);
}

void CFieldFeaturesImplementation::ghist2d(const std::uint64_t size[2], const std::int64_t stride[2],
                                           const unsigned char* data, std::uint64_t hist[26]) {
    std::fill(hist, hist + 26, std::uint64_t{0});
    const std::uint64_t nx = size[0], ny = size[1];
    Cells2d(size, stride, data, hist, 1);
    CountPairs(At(data, stride, nx - 1, 0), stride[1], ny, hist + 16);
    CountPairs(At(data, stride, 0, ny - 1), stride[0], nx, hist + 20);
    ++hist[24 + Bin(At(data, stride, nx - 1, ny - 1))];
}

void CFieldFeaturesImplementation::correct_ghist2d(std::uint64_t hist[26]) {
    std::swap(hist[2], hist[4]);
    std::swap(hist[3], hist[5]);
    std::swap(hist[10], hist[12]);
    std::swap(hist[11], hist[13]);
    for (int i = 0; i < 4; ++i) std::swap(hist[16 + i], hist[20 + i]);
}

void CFieldFeaturesImplementation::ghist3d0(const std::uint64_t size[3], const std::int64_t stride[3],
                                            const unsigned char* data, std::uint64_t hist[256], std::uint32_t s) {
    Cells3d(size, stride, data, hist, s);
}

void CFieldFeaturesImplementation::ghist3d1(const std::uint64_t size[3], const std::int64_t stride[3],
                                            const unsigned char* data, std::uint64_t hist[256], std::uint32_t s) {
    std::uint64_t local[256] = {};
    Cells3d(size, stride, data, local, s);
    std::memcpy(hist, local, sizeof local);
}

void CFieldFeaturesImplementation::ghist3d(const std::uint64_t size[3], const std::int64_t stride[3],
                                           const unsigned char* data, std::uint64_t hist[318]) {
    std::fill(hist, hist + 318, std::uint64_t{0});
    ghist3d1(size, stride, data, hist, 1);
    const std::uint64_t nx = size[0], ny = size[1], nz = size[2];
    CountSquares(At(data, stride, nx - 1, 0, 0), stride[1], ny, stride[2], nz, hist + 256);
    CountSquares(At(data, stride, 0, ny - 1, 0), stride[0], nx, stride[2], nz, hist + 272);
    CountSquares(At(data, stride, 0, 0, nz - 1), stride[0], nx, stride[1], ny, hist + 288);
    CountPairs(At(data, stride, 0, ny - 1, nz - 1), stride[0], nx, hist + 304);
    CountPairs(At(data, stride, nx - 1, 0, nz - 1), stride[1], ny, hist + 308);
    CountPairs(At(data, stride, nx - 1, ny - 1, 0), stride[2], nz, hist + 312);
    ++hist[316 + Bin(At(data, stride, nx - 1, ny - 1, nz - 1))];
}

void CFieldFeaturesImplementation::statistics(const double* first, const double* last, double out[4]) {
    const double n = static_cast<double>(last - first);
    double sum = 0;
    const double* lo = first;
    const double* hi = first;
    for (const double* p = first; p != last; ++p) {
        sum += *p;
        if (*p < *lo) lo = p;
        if (*p > *hi) hi = p;
    }
    const double mean = sum / n;
    // The squares of the differences from the mean: sum of squares - mean *
    // sum would lose the digits of a small spread of values far from 0.
    double centred = 0;
    for (const double* p = first; p != last; ++p) centred += (*p - mean) * (*p - mean);
    const double deviation = n > 1 ? std::sqrt(centred / (n - 1)) : 0.0;
    auto tidy = [](double v) {
        return std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::min() ? v : 0.0;
    };
    out[0] = tidy(mean);
    out[1] = tidy(deviation);
    out[2] = *lo;
    out[3] = *hi;
}

void StStatisticsAccumulator::Finish() {
    if (count == 0) {
        mean = deviation = 0;
        return;
    }
    const double n = static_cast<double>(count);
    mean = shift + sum / n;
    deviation = count == 1 ? 0.0 : std::sqrt(std::max(0.0, sumOfSquares - sum * sum / n) / (n - 1));
    auto tidy = [](double v) {
        return std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::min() ? v : 0.0;
    };
    mean = tidy(mean);
    deviation = tidy(deviation);
}

}  // namespace Xelo
