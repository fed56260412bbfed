// The chessboard distances (N26, N8) of the discrete distance transform on
// thin and odd-sized images, on padded input rows and on output layouts both
// with x contiguous and without it, against a brute-force Chebyshev distance
// to the nearest pixel of the other phase (capped at 65533; the border is no
// boundary).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"

namespace {

using namespace TELV;
using namespace Xelo;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Distances in x-fastest order for extents X, Y, Z (Z = 1 for a plane).
std::vector<u16> BruteForce(const std::vector<u8>& v, std::int64_t X, std::int64_t Y, std::int64_t Z, u8 phase) {
    std::vector<u16> d(v.size(), 0);
    for (std::int64_t p = 0; p < X * Y * Z; ++p) {
        if (v[p] != phase) continue;
        std::int64_t best = 65533;
        for (std::int64_t q = 0; q < X * Y * Z; ++q) {
            if (v[q] == phase) continue;
            const std::int64_t c = std::max({std::abs(p % X - q % X), std::abs(p / X % Y - q / X % Y),
                                             std::abs(p / (X * Y) - q / (X * Y))});
            best = std::min(best, c);
        }
        d[p] = static_cast<u16>(best);
    }
    return d;
}

enum class EnLayout { Packed, PaddedRows, SpreadPixels };

CSize OutputStride(EnLayout layout, const CSize& s) {
    const bool planar = s.Dim() == 2;
    switch (layout) {
        case EnLayout::Packed:
            return CSize(0, 0, 0);  // automatic
        case EnLayout::PaddedRows:  // x contiguous, rows and slices apart
            return planar ? CSize(2, 2 * s.x + 6) : CSize(2, 2 * s.x + 6, (2 * s.x + 6) * (s.y + 1));
        case EnLayout::SpreadPixels:  // x not contiguous
            return planar ? CSize(4, 4 * s.x) : CSize(4, 4 * s.x, 4 * s.x * s.y);
    }
    return {};
}

template <class N>
void CheckCase(const CSize& s, const std::vector<u8>& v, const std::string& what) {
    const bool planar = s.Dim() == 2;
    const std::int64_t X = s.x, Y = s.y, Z = planar ? 1 : s.z;
    const CSize inStride = planar ? CSize(1, X + 3) : CSize(1, X + 3, (X + 3) * (Y + 2));
    CImage input(IMAGE_BINARY_FG, s, inStride);
    xelotest::Fill(input, v);
    for (const EnLayout layout : {EnLayout::Packed, EnLayout::PaddedRows, EnLayout::SpreadPixels})
        for (const bool fg : {true, false}) {
            const std::vector<u16> want = BruteForce(v, X, Y, Z, fg ? 1 : 0);
            CImage out(IMAGE_GREY_16, s, OutputStride(layout, s));
            const u16 max = CDiscreteDistanceTransformation<N>::DoTransform(out, input, fg);
            const std::string where = what + " layout " + std::to_string(static_cast<int>(layout)) + (fg ? " fg" : " bg");
            EXPECT_EQ(xelotest::Read<u16>(out), want) << where;
            EXPECT_EQ(max, want.empty() ? 0 : *std::max_element(want.begin(), want.end())) << where;
        }
}

// Random, single other-phase pixel and one-phase images of one size.
template <class N>
void CheckSize(const CSize& s, std::mt19937& rng) {
    const std::size_t n = static_cast<std::size_t>(s.x * s.y * (s.Dim() == 2 ? 1 : s.z));
    const std::string name = std::to_string(s.x) + "x" + std::to_string(s.y) +
                             (s.Dim() == 2 ? std::string() : "x" + std::to_string(s.z));
    std::bernoulli_distribution dense(0.8);
    std::vector<u8> random(n);
    for (u8& b : random) b = dense(rng) ? 1 : 0;
    CheckCase<N>(s, random, name + " random");
    std::vector<u8> single(n, 1);
    single[n / 3] = 0;
    CheckCase<N>(s, single, name + " one background pixel");
    CheckCase<N>(s, std::vector<u8>(n, 1), name + " foreground only");
}

TEST(ChessboardDistance, EqualsBruteForceOnThinOddSizesAndLayouts) {
    std::mt19937 rng(4711);
    for (const CSize& s : {CSize(1, 1, 1), CSize(1, 1, 6), CSize(7, 1, 1), CSize(1, 5, 1), CSize(2, 3, 2),
                           CSize(9, 6, 5), CSize(17, 3, 4)})
        CheckSize<CNeighborhood3dDiffN26>(s, rng);
    for (const CSize& s : {CSize(1, 1), CSize(1, 7), CSize(8, 1), CSize(3, 2), CSize(13, 11)})
        CheckSize<CNeighborhood2dDiffN8>(s, rng);
}

}  // namespace
