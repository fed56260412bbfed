// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// The non-separable mean filters whole rows on the widest vector unit
// (column sums over the window rows, then Wx of them per pixel). Under every
// unit the machine has, each row must equal the per-pixel evaluation, and a
// filtered image the window sum truncated by the window volume as written
// out here voxel by voxel over the margins of every edge treatment: windows
// of 3 and 5, cubic and planar, both pixel types up to their largest value,
// rows longer than a block, extents that differ on every axis.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Algorithm/Filter/SliceFiller.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace {

using namespace Xelo;
using TELV::CSize;
namespace Simd = TELV::Simd;

// Random values with stretches of the largest value (long enough to fill a
// window of 5 along x, and a whole row when rows are short) and of zeros.
template <class T>
std::vector<T> Values(std::size_t n, std::size_t rowLength, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<T> v(n);
    const T top = std::numeric_limits<T>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t x = i % rowLength;
        if (x >= 40 && x < 52) v[i] = top;
        else if (x >= 20 && x < 28) v[i] = 0;
        else v[i] = g() % 5 == 0 ? static_cast<T>(top - g() % 3) : static_cast<T>(g());
    }
    return v;
}

template <class T>
CNonSeparableFilteringMeanFilter<T> MeanVisitor(int size, bool planar, int edge) {
    CNonSeparableFilteringMeanFilter<T> v(size, edge);
    if (planar) v.MakePlanar();
    return v;
}

// Rows of random values (the largest value in runs) through ApplyFilterRow
// against ApplyFilterMask for every pixel, the results stored at a step of
// one pixel and of three, where the bytes between two results must stay.
template <class T>
void ExpectRowsAsPerPixel(const std::string& name, const CNonSeparableFilteringMeanFilter<T>& v) {
    const CSize w = v.GetFilterSize();
    const std::int64_t nRows = w.y * w.z;
    for (const std::int64_t nx : {1, 2, 255, 256, 257, 600}) {
        std::vector<std::vector<T>> data;
        std::vector<T*> rows;
        for (std::int64_t r = 0; r < nRows; ++r)
            data.push_back(Values<T>(static_cast<std::size_t>(nx + w.x - 1), 64, static_cast<unsigned>(nx * 31 + r)));
        for (auto& d : data) rows.push_back(d.data());
        std::vector<T> expected(static_cast<std::size_t>(nx));
        for (std::int64_t x = 0; x < nx; ++x) v.ApplyFilterMask(expected[static_cast<std::size_t>(x)], x, rows.data());
        for (const std::int64_t spacing : {1, 3}) {
            const std::int64_t step = spacing * static_cast<std::int64_t>(sizeof(T));
            for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
                Simd::CForcedVectorUnit forced(u);
                std::vector<unsigned char> out(static_cast<std::size_t>(nx * step), 0xA5);
                std::vector<T> work;
                v.ApplyFilterRow(out.data(), step, nx, rows.data(), work);
                std::string failure;
                for (std::int64_t b = 0; b < nx * step && failure.empty(); ++b) {
                    const std::int64_t x = b / step, inPixel = b % step;
                    if (inPixel >= static_cast<std::int64_t>(sizeof(T))) {
                        if (out[static_cast<std::size_t>(b)] != 0xA5) failure = "byte between pixels written";
                        continue;
                    }
                    T got;
                    std::memcpy(&got, out.data() + x * step, sizeof(T));
                    if (got != expected[static_cast<std::size_t>(x)])
                        failure = "pixel " + std::to_string(x) + ": " + std::to_string(got) + " instead of " +
                                  std::to_string(expected[static_cast<std::size_t>(x)]);
                }
                EXPECT_EQ(failure, "") << name << ", width " << nx << ", step " << step << ", " << Simd::Name(u);
            }
        }
    }
}

template <class T>
void ExpectEveryWindowAsPerPixel() {
    for (const int size : {3, 5})
        for (const bool planar : {false, true}) {
            const std::string name = "mean " + std::to_string(size) + (planar ? " planar" : "");
            ExpectRowsAsPerPixel<T>(name, MeanVisitor<T>(size, planar, Periodic));
            // Limits and norm of the visitor's own (members a caller may set):
            // sums below the lower limit give it, quotients above the upper one give that.
            CNonSeparableFilteringMeanFilter<T> limited = MeanVisitor<T>(size, planar, Periodic);
            limited.m_tLower = 100;
            limited.m_tUpper = static_cast<T>(std::numeric_limits<T>::max() / 3);
            limited.m_nNorm = 7;
            ExpectRowsAsPerPixel<T>(name + ", limits 100 and max / 3, norm 7", limited);
            // A norm beyond the row path's: the per-pixel evaluation.
            CNonSeparableFilteringMeanFilter<T> wide = MeanVisitor<T>(size, planar, Periodic);
            wide.m_nNorm = (1 << 16) + 3;
            ExpectRowsAsPerPixel<T>(name + ", norm 2^16 + 3", wide);
        }
}

TEST(FilterMeanRows, RowsEqualThePerPixelMeanOnEveryUnit) {
    ExpectEveryWindowAsPerPixel<std::uint8_t>();
    ExpectEveryWindowAsPerPixel<std::uint16_t>();
}

// The mean written out: every voxel's window through the margins of the
// edge treatment (zeros outside under Embedded), the int64 sum divided by
// the window volume, rounded down.
template <class T>
std::vector<T> WrittenOut(const std::vector<T>& in, const CSize& s, std::int64_t nz, int size, bool planar,
                          int edge) {
    const std::int64_t nx = s.x, ny = s.y, h = size / 2, wz = planar ? 1 : size, hz = planar ? 0 : h;
    auto source = [&](std::int64_t i, std::int64_t n) { return edge == Embedded ? i : MarginSource(i, n, edge); };
    std::vector<T> out(in.size());
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                std::int64_t sum = 0;
                for (std::int64_t kz = 0; kz < wz; ++kz)
                    for (std::int64_t ky = 0; ky < size; ++ky)
                        for (std::int64_t kx = 0; kx < size; ++kx) {
                            const std::int64_t ix = source(x + kx - h, nx), iy = source(y + ky - h, ny),
                                               iz = source(z + kz - hz, nz);
                            if (ix < 0 || ix >= nx || iy < 0 || iy >= ny || iz < 0 || iz >= nz) continue;
                            sum += in[static_cast<std::size_t>(ix + nx * (iy + ny * iz))];
                        }
                out[static_cast<std::size_t>(x + nx * (y + ny * z))] = static_cast<T>(sum / (size * size * wz));
            }
    return out;
}

template <class T>
void ExpectImagesAsWrittenOut() {
    const struct {
        CSize size;
        bool planar;
    } shapes[] = {
        {CSize(521, 3, 4), false},  // rows of two blocks and a part
        {CSize(300, 7, 2), false},  // fewer planes than a window of 5
        {CSize(1, 1, 1), false},
        {CSize(263, 6), true},      // a 2-D image with a planar window
        {CSize(263, 6), false},     // ... and with a cubic one over its single plane
    };
    for (const auto& shape : shapes)
        for (const int size : {3, 5})
            for (const int edge : {Embedded, Periodic, Reflective, ReflectiveDoubledEdge}) {
                const CSize& s = shape.size;
                const std::int64_t nz = s.Dim() >= 3 ? s.z : 1;
                const std::vector<T> in = Values<T>(static_cast<std::size_t>(s.x * s.y * nz), static_cast<std::size_t>(s.x),
                                                    static_cast<unsigned>(s.x + size));
                const std::vector<T> expected = WrittenOut(in, s, nz, size, shape.planar, edge);
                const CNonSeparableFilteringMeanFilter<T> v = MeanVisitor<T>(size, shape.planar, edge);
                for (Simd::EVectorUnit u : Simd::SupportedUnits()) {
                    Simd::CForcedVectorUnit forced(u);
                    auto image = telvtest::MakeImage<T>(telvtest::PixelTypeOf<T>(), s, in);
                    CFilterOperations::NonSeparableFiltering(*image, v);
                    EXPECT_EQ(telvtest::Pixels<T>(*image), expected)
                        << "mean " << size << (shape.planar ? " planar" : "") << ", " << s.x << "x" << s.y << "x"
                        << nz << ", edge " << edge << ", " << Simd::Name(u);
                }
            }
}

TEST(FilterMeanRows, EveryEdgeTreatmentGivesTheWrittenOutMean) {
    ExpectImagesAsWrittenOut<std::uint8_t>();
    ExpectImagesAsWrittenOut<std::uint16_t>();
}

}  // namespace
