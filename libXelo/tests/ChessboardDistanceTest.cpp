// The chessboard distances (N26, N8) of the discrete distance transform on
// thin and odd-sized images, on padded input rows and on output layouts both
// with x contiguous and without it, against a brute-force Chebyshev distance
// to the nearest pixel of the other phase (capped at 65533; the border is no
// boundary); and against scipy's distance_transform_cdt with inputs and
// outputs packed, padded and stored z fastest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"
#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"

namespace chessboarddistancetest {

namespace {

using namespace TELV;
using namespace Xelo;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Distances in x-fastest order for extents X, Y, Z (Z = 1 for a plane).
std::vector<u16> BruteForce(const std::vector<u8>& v, std::int64_t X, std::int64_t Y, std::int64_t Z, u8 phase) {
    // Pixels of the other phase are skipped in the loop and keep the 0 set here.
    std::vector<u16> d(v.size(), 0);
    for (std::int64_t p = 0; p < X * Y * Z; ++p) {
        if (v[p] != phase) continue;
        // The cap doubles as the starting value, so an image without a pixel of the other phase
        // yields 65533 throughout.
        std::int64_t best = 65533;
        for (std::int64_t q = 0; q < X * Y * Z; ++q) {
            if (v[q] == phase) continue;
            // Both indices are split back into coordinates: x is p % X, y is p / X % Y and z is p
            // / (X * Y). With X = 9 and Y = 6, index 90 is (0, 4, 1). The largest of the three
            // differences is the chessboard distance; in a plane Z is 1, so the last one is 0.
            const std::int64_t c = std::max({std::abs(p % X - q % X), std::abs(p / X % Y - q / X % Y),
                                             std::abs(p / (X * Y) - q / (X * Y))});
            best = std::min(best, c);
        }
        d[p] = static_cast<u16>(best);
    }
    return d;
}

enum class EnLayout { Packed, PaddedRows, SpreadPixels };

// Strides are in bytes and an output pixel takes 2 of them, so only an x stride of 2 puts
// neighbouring pixels side by side.
CSize OutputStride(EnLayout layout, const CSize& s) {
    const bool planar = s.Dim() == 2;
    switch (layout) {
        case EnLayout::Packed:
            return CSize(0, 0, 0);  // automatic
        case EnLayout::PaddedRows:  // x contiguous, rows and slices apart
            // A 9 x 6 x 5 image gets rows of 18 bytes that start 24 apart, and slices 24 * 7 = 168
            // apart, which leaves one spare row per slice.
            return planar ? CSize(2, 2 * s.x + 6) : CSize(2, 2 * s.x + 6, (2 * s.x + 6) * (s.y + 1));
        case EnLayout::SpreadPixels:  // x not contiguous
            // Every 16-bit pixel is followed by 2 unused bytes, so code that walks a row as a
            // plain array of 16-bit values would write into the gaps.
            return planar ? CSize(4, 4 * s.x) : CSize(4, 4 * s.x, 4 * s.x * s.y);
    }
    return {};
}

// N has to fit the dimension of s: the callers pass N8 for planes and N26 for volumes.
template <class N>
void CheckCase(const CSize& s, const std::vector<u8>& v, const std::string& what) {
    const bool planar = s.Dim() == 2;
    const std::int64_t X = s.x, Y = s.y, Z = planar ? 1 : s.z;
    // The input is padded whatever the output layout: 3 extra bytes per row and 2 extra rows per
    // slice. For 9 x 6 x 5 that is a row stride of 12 and a slice stride of 12 * 8 = 96.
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
            // The returned maximum is checked apart from the pixels. An empty vector has no
            // largest element to dereference, hence the 0 for it.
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
    // Index n / 3 is off centre in the larger images. With n = 1 it is pixel 0, so the 1 x 1 x 1
    // case turns into an image of background only.
    single[n / 3] = 0;
    CheckCase<N>(s, single, name + " one background pixel");
    // With one phase only, the foreground run expects 65533 in every pixel and the background run
    // expects 0 in every pixel.
    CheckCase<N>(s, std::vector<u8>(n, 1), name + " foreground only");
}

TEST(ChessboardDistance, EqualsBruteForceOnThinOddSizesAndLayouts) {
    // One generator with a fixed seed serves all sizes in turn, so adding or moving a size changes
    // the random images of those after it.
    std::mt19937 rng(4711);
    for (const CSize& s : {CSize(1, 1, 1), CSize(1, 1, 6), CSize(7, 1, 1), CSize(1, 5, 1), CSize(2, 3, 2),
                           CSize(9, 6, 5), CSize(17, 3, 4)})
        CheckSize<CNeighborhood3dDiffN26>(s, rng);
    for (const CSize& s : {CSize(1, 1), CSize(1, 7), CSize(8, 1), CSize(3, 2), CSize(13, 11)})
        CheckSize<CNeighborhood2dDiffN8>(s, rng);
}

// Strides of a layout for pixels of e bytes: packed, padded rows and slices,
// z fastest.
enum class EnPeerLayout { Packed, Padded, ZFastest };
// e is the pixel size in bytes, which lets the same layouts serve the 8-bit input and the 16-bit
// output.
CSize PeerStride(EnPeerLayout layout, const CSize& s, std::int64_t e) {
    const bool planar = s.Dim() == 2;
    const std::int64_t Y = s.y, Z = planar ? 1 : s.z;
    switch (layout) {
        case EnPeerLayout::Packed:
            return planar ? CSize(0, 0) : CSize(0, 0, 0);
        case EnPeerLayout::Padded:
            return planar ? CSize(e, e * (s.x + 5)) : CSize(e, e * (s.x + 5), e * (s.x + 5) * (Y + 1));
        case EnPeerLayout::ZFastest:
            // Here x has the largest stride. For 3 x 4 x 5 pixels of 2 bytes the steps are 40 in
            // x, 10 in y and 2 in z; in a plane y is the fastest axis instead.
            return planar ? CSize(e * Y, e) : CSize(e * Z * Y, e * Z, e);
    }
    return {};
}

// The extents arrive as x, y and, for a volume, z. Reversing them makes x the last numpy axis,
// which matches the x-fastest raw file. A negative result, scipy's answer when there is no pixel
// of the other phase, becomes 65533 to agree with the library.
const char* const c_cdtScript = R"PY(
import sys, numpy as np
from scipy import ndimage
d, fg = sys.argv[1], int(sys.argv[2])
shape = tuple(int(v) for v in reversed(sys.argv[3:]))
a = np.fromfile(d + '/in.raw', np.uint8).reshape(shape)
phase = a == fg
r = ndimage.distance_transform_cdt(phase.astype(np.uint8), metric='chessboard').astype(np.int64)
r[r < 0] = 65533
r = np.minimum(r, 65533)
r[~phase] = 0
r.astype(np.uint16).tofile(d + '/cdt.raw')
)PY";

TEST(ChessboardDistance, EveryLayoutEqualsScipy) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    std::mt19937 rng(99);
    std::bernoulli_distribution dense(0.85);
    for (const CSize& s : {CSize(3, 4, 5), CSize(15, 9, 7), CSize(21, 13)}) {
        const bool planar = s.Dim() == 2;
        const std::int64_t n = s.x * s.y * (planar ? 1 : s.z);
        std::vector<u8> v(static_cast<std::size_t>(n), 0);
        // A slice has 3 * 4 = 12 pixels, so the block fills indices 27 to 32 at z = 2. Slices 1
        // and 3 are background, hence the distance 1 for each of its pixels.
        if (s == CSize(3, 4, 5)) {
            // A 3 x 2 block of foreground in the middle slice: all 1.
            for (int y = 1; y <= 2; ++y)
                for (int x = 0; x < 3; ++x) v[static_cast<std::size_t>(2 * 12 + y * 3 + x)] = 1;
        } else {
            for (u8& b : v) b = dense(rng) ? 1 : 0;
        }
        // scipy runs once per phase, and its one result then serves all nine pairs of input and
        // output layout.
        for (const bool fg : {true, false}) {
            telvtest::TempDir dir;
            xelotest::WriteRaw(dir.File("in.raw"), v);
            std::vector<std::string> args = {dir.Path(), fg ? "1" : "0", std::to_string(s.x), std::to_string(s.y)};
            if (!planar) args.push_back(std::to_string(s.z));
            const auto r = telvtest::RunPython(c_cdtScript, args);
            // A fatal check, because the result file read next is only there if the script ran to
            // its end.
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const std::vector<u16> want = xelotest::ReadRaw<u16>(dir.File("cdt.raw"));
            for (const EnPeerLayout li : {EnPeerLayout::Packed, EnPeerLayout::Padded, EnPeerLayout::ZFastest})
                for (const EnPeerLayout lo : {EnPeerLayout::Packed, EnPeerLayout::Padded, EnPeerLayout::ZFastest}) {
                    SCOPED_TRACE(s.ToString() + (fg ? " fg" : " bg") + " input layout " +
                                 std::to_string(static_cast<int>(li)) + " output layout " +
                                 std::to_string(static_cast<int>(lo)));
                    CImage input(IMAGE_BINARY_FG, s, PeerStride(li, s, 1));
                    xelotest::Fill(input, v);
                    CImage out(IMAGE_GREY_16, s, PeerStride(lo, s, 2));
                    const u16 max = planar ? CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>::DoTransform(out, input, fg)
                                           : CDiscreteDistanceTransformation<CNeighborhood3dDiffN26>::DoTransform(out, input, fg);
                    EXPECT_EQ(xelotest::Read<u16>(out), want);
                    EXPECT_EQ(max, *std::max_element(want.begin(), want.end()));
                }
        }
    }
}

}  // namespace

}  // namespace chessboarddistancetest
