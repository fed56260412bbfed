// The per-plane sweep FFT core under the Fourier transformation, the spectral
// statistics and the orientation filter: its half spectra against a plain
// DFT in double, its backward transform against N times the input, on
// arrays of one plane, planes of one row, padded rows and planes, planes
// and rows that start at different alignments, column blocks filled in part
// and planes padded to an odd number of cache lines (the straight pass).
#include <gtest/gtest.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "korlib2algo/Spectral/PlaneSweepFft.h"

namespace {

using cdouble = std::complex<double>;

struct StFree {
    void operator()(float* p) const { fftwf_free(p); }
};

// The DFT of the real samples over all three axes, dense, index (p, r, l).
std::vector<cdouble> Dft(const std::vector<double>& x, const std::int64_t n[3], int sign) {
    std::vector<cdouble> a(x.begin(), x.end());
    const std::int64_t stride[3] = {n[1] * n[2], n[2], 1};
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t L = n[axis], s = stride[axis];
        std::vector<cdouble> line(static_cast<std::size_t>(L));
        for (std::int64_t i = 0; i < n[0] * n[1] * n[2]; ++i) {
            if ((i / s) % L != 0) continue;  // i starts a line along this axis
            for (std::int64_t k = 0; k < L; ++k) {
                cdouble sum = 0;
                for (std::int64_t j = 0; j < L; ++j)
                    sum += a[std::size_t(i + j * s)] * std::polar(1.0, sign * 2.0 * M_PI * double(j * k % L) / double(L));
                line[std::size_t(k)] = sum;
            }
            for (std::int64_t k = 0; k < L; ++k) a[std::size_t(i + k * s)] = line[std::size_t(k)];
        }
    }
    return a;
}

}  // namespace

TEST(PlaneSweepFft, HalfSpectraEqualAPlainDftAndBackwardGivesNTimesTheInput) {
    struct Case {
        std::int64_t planes, rows, length, rowPad, planePad;  // pads in floats, even
        bool straight;  // planes of an odd number of 64-byte lines: straight along the planes
    } cases[] = {
        // Straight along the planes (plane stride not a multiple of 256 bytes).
        {1, 1, 8, 0, 0, false}, {1, 1, 7, 4, 0, false},  // one row
        {9, 1, 6, 0, 0, true},  {5, 1, 7, 2, 6, true},   // planes of one row (2-D images)
        {1, 6, 5, 0, 0, false},                          // one plane
        {5, 3, 4, 0, 0, true},  // 18-float planes and 6-float rows: starts of several alignments
        {6, 5, 7, 0, 0, true},  {7, 4, 6, 2, 2, true},   {17, 3, 5, 0, 2, true}, {4, 9, 1, 0, 0, true},
        {10, 18, 37, 0, 0, true},
        // Through the block buffer (planes of 64 floats and of 704).
        {9, 1, 6, 0, 56, false}, {5, 4, 5, 0, 40, false}, {6, 5, 7, 0, 24, false},
        {10, 18, 37, 0, 20, false},  // 342 columns: blocks of 8 and a last one of 6
    };
    for (const Case& c : cases) {
        TELV::Algo::StSweepShape s;
        s.planes = c.planes, s.rows = c.rows, s.length = c.length;
        s.rowFloats = 2 * s.Half() + c.rowPad;
        s.planeFloats = s.rows * s.rowFloats + c.planePad;
        const std::string name = std::to_string(c.planes) + "x" + std::to_string(c.rows) + "x" +
                                 std::to_string(c.length) + " pads " + std::to_string(c.rowPad) + "/" +
                                 std::to_string(c.planePad);
        std::unique_ptr<float, StFree> a(static_cast<float*>(fftwf_malloc(sizeof(float) * s.Floats())));
        std::unique_ptr<float, StFree> b(static_cast<float*>(fftwf_malloc(sizeof(float) * s.Floats())));
        // Padding holds NaN: none of it may reach a value.
        std::fill(a.get(), a.get() + s.Floats(), std::numeric_limits<float>::quiet_NaN());
        zarntest::CLcg rng(std::uint32_t(c.planes * 131 + c.rows * 17 + c.length));
        const std::int64_t n[3] = {c.planes, c.rows, c.length};
        std::vector<double> x;
        for (std::int64_t p = 0; p < c.planes; ++p)
            for (std::int64_t r = 0; r < c.rows; ++r)
                for (std::int64_t l = 0; l < c.length; ++l) {
                    const float v = float(rng.Next() * 2.0 - 1.0);
                    a.get()[p * s.planeFloats + r * s.rowFloats + l] = v;
                    x.push_back(v);
                }
        std::memcpy(b.get(), a.get(), sizeof(float) * s.Floats());
        const TELV::Algo::CPlaneSweepFft fft(s, a.get());
        ASSERT_TRUE(fft.Made()) << name;
        EXPECT_EQ(fft.Straight(), c.straight) << name;
        fft.Forward(a.get());
        // The same plans on another array of the shape give the same bits.
        fft.Forward(b.get());
        const std::vector<cdouble> want = Dft(x, n, -1);
        const double count = double(c.planes * c.rows * c.length), tol = 2e-6 * count;
        for (std::int64_t p = 0; p < c.planes; ++p)
            for (std::int64_t r = 0; r < c.rows; ++r)
                for (std::int64_t k = 0; k < s.Half(); ++k) {
                    const std::int64_t at = p * s.planeFloats + r * s.rowFloats + 2 * k;
                    const cdouble w = want[std::size_t((p * c.rows + r) * c.length + k)];
                    ASSERT_NEAR(a.get()[at], w.real(), tol) << name << " at " << p << "," << r << "," << k;
                    ASSERT_NEAR(a.get()[at + 1], w.imag(), tol) << name << " at " << p << "," << r << "," << k;
                    ASSERT_EQ(std::memcmp(a.get() + at, b.get() + at, 2 * sizeof(float)), 0) << name;
                }
        fft.Backward(a.get());
        for (std::int64_t p = 0; p < c.planes; ++p)
            for (std::int64_t r = 0; r < c.rows; ++r)
                for (std::int64_t l = 0; l < c.length; ++l)
                    ASSERT_NEAR(a.get()[p * s.planeFloats + r * s.rowFloats + l],
                                count * x[std::size_t((p * c.rows + r) * c.length + l)], tol)
                        << name << " back at " << p << "," << r << "," << l;
    }
}

// Shapes FFTW's int counts cannot hold, or whose strides do not hold the
// rows, are refused (Made() false) instead of planned.
TEST(PlaneSweepFft, RefusesShapesItCannotPlan) {
    std::unique_ptr<float, StFree> a(static_cast<float*>(fftwf_malloc(sizeof(float) * 64)));
    auto made = [&](std::int64_t planes, std::int64_t rows, std::int64_t length, std::int64_t rowFloats,
                    std::int64_t planeFloats) {
        TELV::Algo::StSweepShape s;
        s.planes = planes, s.rows = rows, s.length = length, s.rowFloats = rowFloats, s.planeFloats = planeFloats;
        return TELV::Algo::CPlaneSweepFft(s, a.get()).Made();
    };
    EXPECT_TRUE(made(2, 2, 6, 8, 16));
    EXPECT_FALSE(made(2, 2, 6, 6, 16));                                 // row shorter than 2 (6/2 + 1)
    EXPECT_FALSE(made(2, 2, 6, 8, 14));                                 // plane shorter than its rows
    EXPECT_FALSE(made(2, 2, 6, 9, 18));                                 // odd row stride
    EXPECT_FALSE(made(0, 2, 6, 8, 16));                                 // no planes
    EXPECT_FALSE(made(2, 2, std::int64_t(1) << 32, std::int64_t(1) << 33, std::int64_t(1) << 34));  // beyond int
}
