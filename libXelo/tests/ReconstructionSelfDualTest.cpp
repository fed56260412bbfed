// Self-dual reconstruction: the documented small cases (order of updates
// included) and agreement with the one-sided reconstructions where the
// marker lies wholly on one side of the mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionSelfDual.h"

namespace reconstructionselfdualtest {

namespace {

using namespace TELV;
using namespace Xelo;
using telvtest::MakeImage;
using telvtest::Pixels;
using u8 = std::uint8_t;
using V8 = std::vector<u8>;

// Runs the 6-neighbour reconstruction on one-byte images and returns the output's pixels. Marker
// and mask need one value per pixel of s, x running fastest. Note the order: marker before mask,
// as in DoReconstruction after its output.
V8 SelfDual(const CSize& s, const V8& marker, const V8& mask) {
    auto f = MakeImage<u8>(IMAGE_GREY_8, s, marker);
    auto g = MakeImage<u8>(IMAGE_GREY_8, s, mask);
    CImage out(IMAGE_GREY_8, s);
    CReconstructionSelfDual<CNeighborhood3dDiffN6>::DoReconstruction<u8>(out, *f, *g);
    return Pixels<u8>(out);
}

TEST(ReconstructionSelfDual, RaisesBelowAndLowersAboveTheMask) {
    const CSize s(5, 1, 1);
    // In a single row just the left and right neighbours count. The zeros rise to 5 and the nines
    // sink to 5, as the mask is the limit from both sides. In the next two cases the marker's
    // extreme, 3 or 8, spreads along the row and stops short of the mask.
    EXPECT_EQ(SelfDual(s, {0, 9, 0, 9, 0}, V8(5, 5)), V8(5, 5));
    EXPECT_EQ(SelfDual(s, {0, 0, 3, 0, 0}, V8(5, 5)), V8(5, 3));
    EXPECT_EQ(SelfDual(s, {9, 9, 8, 9, 9}, V8(5, 5)), V8(5, 8));
    EXPECT_EQ(SelfDual(s, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}), (V8{1, 2, 3, 4, 5}));
    // The forward pass reads the marker, not the output: 0, 0, 1.
    EXPECT_EQ(SelfDual(CSize(3, 1, 1), {0, 1, 0}, {0, 0, 1}), (V8{0, 0, 1}));
}

TEST(ReconstructionSelfDual, EqualsTheOneSidedReconstructions) {
    std::mt19937 rng(22108);
    std::uniform_int_distribution<int> d(0, 255), coin(0, 99);
    const CSize s(17, 13, 7);
    const std::size_t n = 17 * 13 * 7;
    V8 mask(n), below(n), above(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Integer division leaves the eight grey levels 0, 32, ..., 224, so neighbours often tie.
        mask[i] = static_cast<u8>(d(rng) / 32 * 32);
        // About 5 pixels in 100 start at the mask, the others at the far end of the range. So
        // below <= mask and above >= mask hold everywhere, which the one-sided versions need.
        below[i] = coin(rng) < 5 ? mask[i] : 0;
        above[i] = coin(rng) < 5 ? mask[i] : 255;
    }
    auto g = MakeImage<u8>(IMAGE_GREY_8, s, mask);
    auto fb = MakeImage<u8>(IMAGE_GREY_8, s, below);
    auto fa = MakeImage<u8>(IMAGE_GREY_8, s, above);
    CImage a(IMAGE_GREY_8, s), b(IMAGE_GREY_8, s);
    CReconstructionSelfDual<CNeighborhood3dDiffN26>::DoReconstruction<u8>(a, *fb, *g);
    CReconstructionByDilatation<CNeighborhood3dDiffN26>::DoReconstruction<u8>(b, *fb, *g);
    EXPECT_EQ(Pixels<u8>(a), Pixels<u8>(b));
    // Shows that the marker really changed; two outputs equal to an untouched marker would agree
    // as well.
    EXPECT_NE(Pixels<u8>(a), below);
    CReconstructionSelfDual<CNeighborhood3dDiffN6>::DoReconstruction<u8>(a, *fa, *g);
    CReconstructionByErosion<CNeighborhood3dDiffN6>::DoReconstruction<u8>(b, *fa, *g);
    EXPECT_EQ(Pixels<u8>(a), Pixels<u8>(b));
    EXPECT_NE(Pixels<u8>(a), above);
}

TEST(ReconstructionSelfDual, ConnectivityAndChecks) {
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {7.f, 1.f, 1.f, 1.f});
    auto g = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {7.f, 0.f, 0.f, 7.f});
    CImage out(IMAGE_GREY_F, CSize(2, 2));
    CReconstructionSelfDual<CNeighborhood2dDiffN4>::DoReconstruction<float>(out, *f, *g);
    // The last pixel may rise to 7, but its two edge neighbours hold 1. With 8 neighbours it
    // touches the 7 on the diagonal and takes it over.
    EXPECT_EQ(Pixels<float>(out), (std::vector<float>{7.f, 1.f, 1.f, 1.f}));
    CReconstructionSelfDual<CNeighborhood2dDiffN8>::DoReconstruction<float>(out, *f, *g);
    EXPECT_EQ(Pixels<float>(out), (std::vector<float>{7.f, 1.f, 1.f, 7.f}));
    // One row more than marker and mask: the output's size must match theirs.
    CImage wrong(IMAGE_GREY_F, CSize(2, 3));
    EXPECT_THROW((CReconstructionSelfDual<CNeighborhood2dDiffN4>::DoReconstruction<float>(wrong, *f, *g)),
                 Xelo::CException);
}

}  // namespace

}  // namespace reconstructionselfdualtest
