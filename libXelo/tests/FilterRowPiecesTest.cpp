// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// The filters that take a row in pieces: the 16-bit median by pieces of
// about 2^20 window values between two cancel checks (the 8-bit one slides
// along the whole row), the 3x3x3 mask filters by blocks of 256 pixels on the
// vector units, the float line mean by blocks of its window. On rows shorter
// than one piece, of one piece and a pixel either side of it, and of several
// pieces and a part, every pixel must be its window's value computed
// directly, and no byte beside the pixels (row and slice padding) written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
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
#include "Xelo/Algorithm/Morphology/LinePass.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace rowpieces {

using namespace Xelo;
using TELV::CImage;
using TELV::CSize;

constexpr unsigned char c_cPadding = 0xA5;

template <class T>
std::vector<T> RandomValues(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<T> v(n);
    for (T& x : v) x = static_cast<T>(g() >> 7);
    return v;
}

// An image over memory of the test's own, whose rows are followed by pad
// pixels and whose slices (the last one too) by pad pixels more, all padding
// bytes c_cPadding.
template <class T>
struct StPadded {
    std::vector<unsigned char> bytes;
    std::unique_ptr<CImage> image;
};

template <class T>
std::unique_ptr<StPadded<T>> PaddedImage(const CSize& size, const std::vector<T>& values, std::int64_t pad) {
    const std::int64_t e = sizeof(T), sy = e * (size.x + pad), sz = sy * size.y + e * pad;
    auto padded = std::make_unique<StPadded<T>>();
    padded->bytes.assign(static_cast<std::size_t>(sz * size.z), c_cPadding);
    padded->image = std::make_unique<CImage>(telvtest::PixelTypeOf<T>(), size, padded->bytes.data(), nullptr, nullptr,
                                             CSize(e, sy, sz));
    std::size_t k = 0;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<T>(*padded->image, x, y, z) = values[k++];
    return padded;
}

// The pixels equal the expected ones and every other byte of the memory is
// still padding; the first difference, or "".
template <class T>
std::string Difference(const StPadded<T>& padded, const std::vector<T>& expected) {
    const CImage& image = *padded.image;
    const CSize& s = image.Size();
    std::vector<bool> pixel(padded.bytes.size(), false);
    std::size_t k = 0;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x, ++k) {
                const std::int64_t at = telvtest::Offset(image, x, y, z);
                for (std::size_t b = 0; b < sizeof(T); ++b) pixel[static_cast<std::size_t>(at) + b] = true;
                const T got = telvtest::At<T>(image, x, y, z);
                if (got != expected[k])
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                           "): " + std::to_string(got) + " instead of " + std::to_string(expected[k]);
            }
    for (std::size_t i = 0; i < pixel.size(); ++i)
        if (!pixel[i] && padded.bytes[i] != c_cPadding) return "padding byte " + std::to_string(i) + " written";
    return "";
}

// The window of (x, y, z) through the margins of the edge treatment.
template <class T, class V>
void Window(const V& v, const std::vector<T>& in, const CSize& s, std::int64_t x, std::int64_t y, std::int64_t z,
            int edge, std::vector<T>& window) {
    const CSize w = v.GetFilterSize(), c = v.GetAnchor();
    std::vector<std::int64_t> ix(static_cast<std::size_t>(w.x));
    for (std::int64_t kx = 0; kx < w.x; ++kx) ix[static_cast<std::size_t>(kx)] = MarginSource(x + kx - c.x, s.x, edge);
    window.clear();
    for (std::int64_t kz = 0; kz < w.z; ++kz)
        for (std::int64_t ky = 0; ky < w.y; ++ky) {
            const std::int64_t iy = MarginSource(y + ky - c.y, s.y, edge);
            const std::int64_t iz = MarginSource(z + kz - c.z, s.z, edge);
            const T* row = in.data() + s.x * (iy + s.y * iz);
            for (const std::int64_t i : ix) window.push_back(row[i]);
        }
}

template <class T, class V>
std::vector<T> DirectMedian(const V& v, const std::vector<T>& in, const CSize& s, int edge) {
    std::vector<T> out, window;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                Window(v, in, s, x, y, z, edge, window);
                std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
                out.push_back(window[window.size() / 2]);
            }
    return out;
}

// The weighted sum in 64 bits, truncated by the norm, limited to the range.
template <class T, class V>
std::vector<T> DirectMask(const V& v, const std::vector<T>& in, const CSize& s, int edge) {
    std::vector<T> out, window;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                Window(v, in, s, x, y, z, edge, window);
                std::int64_t sum = 0;
                for (std::size_t i = 0; i < window.size(); ++i) sum += std::int64_t(v.m_aMask[i]) * window[i];
                const std::int64_t top = std::numeric_limits<T>::max();
                out.push_back(sum < 0 ? T(0) : sum >= v.m_nNorm * (top + 1) ? T(top) : T(sum / v.m_nNorm));
            }
    return out;
}

// Rows of each width (ny of them in nz slices) through the filter, against
// the direct values, under each vector unit when the filter uses them.
template <class T, class V>
void ExpectRowsOfEveryWidth(const char* name, V visitor, const std::vector<std::int64_t>& widths, std::int64_t ny,
                            std::int64_t nz, std::int64_t pad,
                            std::vector<T> (*direct)(const V&, const std::vector<T>&, const CSize&, int),
                            bool everyUnit) {
    const int edges[] = {Periodic, Reflective, ReflectiveDoubledEdge};
    int round = 0;
    for (const std::int64_t nx : widths) {
        const int edge = edges[round++ % 3];
        visitor.m_eEdgeTreatment = edge;
        const CSize s = nz > 1 ? CSize(nx, ny, nz) : CSize(nx, ny);
        const std::vector<T> in = RandomValues<T>(static_cast<std::size_t>(nx * ny * nz), static_cast<unsigned>(nx));
        const std::vector<T> expected = direct(visitor, in, s, edge);
        std::vector<TELV::Simd::EVectorUnit> units = TELV::Simd::SupportedUnits();
        if (!everyUnit) units.resize(1);
        for (TELV::Simd::EVectorUnit u : units) {
            TELV::Simd::CForcedVectorUnit forced(u);
            const auto padded = PaddedImage<T>(s, in, pad);
            CFilterOperations::NonSeparableFiltering(*padded->image, visitor);
            EXPECT_EQ(Difference<T>(*padded, expected), "")
                << name << ", width " << nx << ", edge " << edge << ", " << TELV::Simd::Name(u);
        }
    }
}

TEST(FilterRowPieces, MediansOfRowsOfEveryWidth16Bit) {
    using T = std::uint16_t;
    // A 3-D window of 15 (3375 values) and a planar one of 45 (2025): the
    // rows go in pieces of 310 and 517 pixels.
    CNonSeparableFilteringMedianFilter<T> cube(15, Periodic), plane(45, Periodic);
    plane.MakePlanar();
    ASSERT_EQ(cube.PixelsPerCheck(), 310);
    ASSERT_EQ(plane.PixelsPerCheck(), 517);
    const std::int64_t pad = 530;  // wider than a piece: a piece run past its row stays in the buffer
    ExpectRowsOfEveryWidth<T>("median 15", cube, {1, 309, 310, 311, 623}, 1, 2, pad, &DirectMedian<T>, false);
    ExpectRowsOfEveryWidth<T>("median 45, planar", plane, {516, 517, 518, 1037}, 2, 1, pad, &DirectMedian<T>, false);
    // A small window: every row shorter than one piece.
    ExpectRowsOfEveryWidth<T>("median 3", CNonSeparableFilteringMedianFilter<T>(3, Periodic), {1, 2, 7, 300}, 3, 2,
                              pad, &DirectMedian<T>, false);
}

// The 8-bit median slides its histogram along the whole row.
TEST(FilterRowPieces, MediansOfRowsOfEveryWidth8Bit) {
    using T = std::uint8_t;
    CNonSeparableFilteringMedianFilter<T> plane(5, Periodic);
    plane.MakePlanar();
    ExpectRowsOfEveryWidth<T>("median 3", CNonSeparableFilteringMedianFilter<T>(3, Periodic), {1, 2, 7, 300}, 3, 2,
                              16, &DirectMedian<T>, false);
    ExpectRowsOfEveryWidth<T>("median 5, planar", plane, {1, 2, 5, 6, 301}, 4, 1, 16, &DirectMedian<T>, false);
}

template <class T>
void ExpectMasksOfEveryWidth() {
    const std::vector<std::int64_t> widths = {1, 255, 256, 257, 512, 515};
    const std::int64_t pad = 260;  // wider than a block
#define XELO_MASK_ROWS(Visitor) \
    ExpectRowsOfEveryWidth<T>(#Visitor, Visitor<T>(3, Periodic), widths, 2, 2, pad, &DirectMask<T, Visitor<T>>, true)
    XELO_MASK_ROWS(CNonSeparableFilteringGaussFilter);
    XELO_MASK_ROWS(CNonSeparableFilteringBinomialFilter);
    XELO_MASK_ROWS(CNonSeparableFilteringAverageFilter1);
    XELO_MASK_ROWS(CNonSeparableFilteringAverageFilter2);
    XELO_MASK_ROWS(CNonSeparableFilteringLaplaceFilter);
    XELO_MASK_ROWS(CNonSeparableFilteringLaplaceFilter2);
    XELO_MASK_ROWS(CNonSeparableFilteringHighPassFilter);
#undef XELO_MASK_ROWS
}

TEST(FilterRowPieces, MaskFiltersOfRowsOfEveryWidth) {
    ExpectMasksOfEveryWidth<std::uint8_t>();
    ExpectMasksOfEveryWidth<std::uint16_t>();
}

// The float line mean sums its window from the blocks of w entries of the
// line's buffer (n + w - 1 entries). Quarters sum exactly, so the mean is
// the direct one; lines of every length about the block, each result at a
// step of two floats so that the float between two results shows a stray write.
TEST(FilterRowPieces, FloatLineMeansOfEveryLength) {
    for (const std::int64_t w : {1, 2, 3, 5, 8})
        for (const std::int64_t n : {std::int64_t(1), w - 1, w, w + 1, 2 * w - 1, 2 * w + 3, 3 * w}) {
            if (n < 1) continue;
            std::mt19937 g(static_cast<unsigned>(w * 100 + n));
            std::vector<float> buffer(static_cast<std::size_t>(n + w - 1));
            for (float& b : buffer) b = static_cast<float>(static_cast<int>(g() % 4001) - 2000) * 0.25f;
            std::vector<float> data(static_cast<std::size_t>(2 * n + 2), -7.5f);
            LineOps::MeanLine<float>(buffer.data(), reinterpret_cast<unsigned char*>(data.data()), sizeof(float),
                                     n, 2 * sizeof(float), w);
            std::vector<float> expected(data.size(), -7.5f);
            for (std::int64_t j = 0; j < n; ++j) {
                double sum = 0.0;
                for (std::int64_t k = j; k < j + w; ++k) sum += buffer[static_cast<std::size_t>(k)];
                expected[static_cast<std::size_t>(1 + 2 * j)] = static_cast<float>(sum / double(w));
            }
            EXPECT_EQ(data, expected) << "w " << w << ", n " << n;
        }
}

}  // namespace rowpieces
