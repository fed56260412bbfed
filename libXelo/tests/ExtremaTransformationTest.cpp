// Border markers, hole filling, hills and holes, regional, h- and extended
// extrema: known small cases, the refusals, and cross-checks of FillHoles
// against scipy.ndimage.binary_fill_holes and of the regional extrema against
// skimage.morphology.local_maxima / local_minima for every neighbourhood.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/GetBorderPixel.h"
#include "CrossCheckSupport.h"

namespace {

using namespace TELV;
using namespace Xelo;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using namespace xelotest;  // the cross-check support
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;

// Runs f and returns the message of a Xelo::CException as text, so that a refusal can be compared
// with EXPECT_EQ. Other exception types are not caught here and reach the test framework. If f
// succeeds, the placeholder text makes the comparison fail readably.
template <class F>
std::string Thrown(F&& f) {
    try {
        f();
    } catch (const Xelo::CException& e) {
        return Message(e);
    }
    return "(nothing thrown)";
}

TEST(GetBorderPixel, CopiesTheBorderAndFillsTheInside) {
    auto in = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CImage out(IMAGE_GREY_8, CSize(3, 3));
    // In a 3x3 image only the centre has neighbours on all sides, so just the 5 is replaced by the
    // fill value 0.
    CGetBorderPixel::GetBorder<u8>(out, *in, 0);
    EXPECT_EQ(Pixels<u8>(out), (V8{1, 2, 3, 4, 0, 6, 7, 8, 9}));

    auto in1 = MakeImage<u16>(IMAGE_GREY_16, CSize(5), {10, 11, 12, 13, 14});
    CImage out1(IMAGE_GREY_16, CSize(5));
    // In one dimension the border is the two end pixels.
    CGetBorderPixel::GetBorder<u16>(out1, *in1, 99);
    EXPECT_EQ(Pixels<u16>(out1), (std::vector<u16>{10, 99, 99, 99, 14}));

    // All input pixels are 3 and the fill value is 7, so counting sevens counts the inside: (4 -
    // 2)^3 = 8 pixels.
    V8 v(64, 3);
    auto in3 = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), v);
    CImage out3(IMAGE_GREY_8, CSize(4, 4, 4));
    CGetBorderPixel::GetBorder<u8>(out3, *in3, 7);
    int inside = 0;
    for (u8 p : Pixels<u8>(out3)) inside += p == 7;
    EXPECT_EQ(inside, 8);
}

TEST(GetBorderPixel, RefusesMismatchedTypesFloatAndWideFormsOnBinaryImages) {
    CImage b(IMAGE_BINARY_FG, CSize(4, 4)), g8(IMAGE_GREY_8, CSize(4, 4)), g16(IMAGE_GREY_16, CSize(4, 4));
    CImage f(IMAGE_GREY_F, CSize(4, 4)), g8big(IMAGE_GREY_8, CSize(5, 4));
    // The type rule is not symmetric: a grey image may not be written into a binary one, but the
    // next check reads a binary image into a grey output.
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<u8>(b, g8, 1); }), "input image type does not match");
    EXPECT_NO_THROW(CGetBorderPixel::GetBorder<u8>(g8, b, 1));
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<u16>(g8, g8, 1); }), "output image type does not match");
    // Both images are float and fit the element type, yet the call is refused: this function has
    // no float form.
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<float>(f, f, 1.f); }), "image type does not match");
    // The types agree here, so the call gets as far as the size comparison.
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<u8>(g8big, g8, 1); }), "image sizes are not equal");
    // The 16- and 32-bit forms would write 2 or 4 bytes into 1-byte pixels.
    Xelo::CPointOperations::Initialize<u8>(b, 0);
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<u16>(b, b, 1); }), "output image type does not match");
    EXPECT_EQ(Thrown([&] { CGetBorderPixel::GetBorder<u32>(b, b, 1); }), "output image type does not match");
    // All 16 pixels are still 0, so the refusals came before the first write.
    EXPECT_EQ(Pixels<u8>(b), V8(16, 0));
}

// Walks the operations over one basin and one peak. out and bin are reused from call to call, so
// each check also relies on the call overwriting every pixel, including those that become 0.
TEST(RegionalExtrema, SmallBasinAndPeak) {
    using R = CRegionalExtrema<CNeighborhood2dDiffN4>;
    const CSize s(3, 3);
    auto basin = MakeImage<u8>(IMAGE_GREY_8, s, {10, 10, 10, 10, 5, 10, 10, 10, 10});
    CImage out(IMAGE_GREY_8, s), bin(IMAGE_BINARY_FG, s);
    // The centre 5 cannot reach the border without climbing to 10, so it is raised to 10.
    R::FillHoles<u8>(out, *basin);
    EXPECT_EQ(Pixels<u8>(out), V8(9, 10));
    // The holes are the difference between the filled image and the input: 10 - 5 = 5 at the
    // centre and 0 elsewhere.
    R::ExtractHoles<u8>(out, *basin);
    EXPECT_EQ(Pixels<u8>(out), (V8{0, 0, 0, 0, 5, 0, 0, 0, 0}));
    R::ExtractHills<u8>(out, *basin);
    EXPECT_EQ(Pixels<u8>(out), V8(9, 0));
    R::GetRegionalMinima<u8>(bin, *basin);
    EXPECT_EQ(Pixels<u8>(bin), (V8{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // The eight tens form one plateau that is connected along the edges and has no higher
    // neighbour, so the whole ring is marked and not only one pixel of it.
    R::GetRegionalMaxima<u8>(bin, *basin);
    EXPECT_EQ(Pixels<u8>(bin), (V8{1, 1, 1, 1, 0, 1, 1, 1, 1}));

    auto peak = MakeImage<u8>(IMAGE_GREY_8, s, {10, 10, 10, 10, 15, 10, 10, 10, 10});
    // The mirror case of the basin: the peak stands 15 - 10 = 5 above its surroundings.
    R::ExtractHills<u8>(out, *peak);
    EXPECT_EQ(Pixels<u8>(out), (V8{0, 0, 0, 0, 5, 0, 0, 0, 0}));
    // Nothing in this image is enclosed by higher values, so filling returns the input.
    R::FillHoles<u8>(out, *peak);
    EXPECT_EQ(Pixels<u8>(out), Pixels<u8>(*peak));
    R::GetRegionalMaxima<u8>(bin, *peak);
    EXPECT_EQ(Pixels<u8>(bin), (V8{0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(RegionalExtrema, BinaryRingWithAndWithoutADiagonalGap) {
    V8 ring(25, 0);
    // Builds a ring of eight foreground pixels around the background pixel (2, 2), which has index
    // 2 * 5 + 2 = 12.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            if (x != 2 || y != 2) ring[y * 5 + x] = 1;
    const CSize s(5, 5);
    auto closed = MakeImage<u8>(IMAGE_BINARY_FG, s, ring);
    CImage out(IMAGE_BINARY_FG, s);
    CRegionalExtrema<CNeighborhood2dDiffN4>::FillHoles<u8>(out, *closed);
    EXPECT_EQ(Pixels<u8>(out)[12], 1);
    CRegionalExtrema<CNeighborhood2dDiffN8>::FillHoles<u8>(out, *closed);
    EXPECT_EQ(Pixels<u8>(out)[12], 1);
    // Opens the corner (1, 1), which touches the centre only diagonally. The neighbourhood
    // describes the steps the background may take: with N4 the centre stays enclosed and is
    // filled, with N8 it escapes through the corner and stays 0.
    ring[1 * 5 + 1] = 0;
    auto open = MakeImage<u8>(IMAGE_BINARY_FG, s, ring);
    CRegionalExtrema<CNeighborhood2dDiffN4>::FillHoles<u8>(out, *open);
    EXPECT_EQ(Pixels<u8>(out)[12], 1);
    CRegionalExtrema<CNeighborhood2dDiffN8>::FillHoles<u8>(out, *open);
    EXPECT_EQ(Pixels<u8>(out)[12], 0);
}

// The regional minima and maxima of one image of the element type T, in 3-D
// (N6) and in 2-D (N8), as binary pixels.
template <class T>
std::pair<V8, V8> RegionalMinMax(const CSize& size, const std::vector<T>& values) {
    auto img = MakeImage<T>(PixelTypeOf<T>(), size, values);
    CImage min(IMAGE_BINARY_FG, size), max(IMAGE_BINARY_FG, size);
    // 9 is neither of the two binary values, so a pixel that the call leaves unwritten shows up in
    // the comparison.
    Xelo::CPointOperations::Initialize<u8>(min, 9);
    Xelo::CPointOperations::Initialize<u8>(max, 9);
    // The neighbourhood is a compile-time type while the dimension is known only at run time,
    // hence the branch. Sizes that are not 3-D take the N8 form.
    if (size.Dim() == 3) {
        CRegionalExtrema<CNeighborhood3dDiffN6>::GetRegionalMinima<T>(min, *img);
        CRegionalExtrema<CNeighborhood3dDiffN6>::GetRegionalMaxima<T>(max, *img);
    } else {
        CRegionalExtrema<CNeighborhood2dDiffN8>::GetRegionalMinima<T>(min, *img);
        CRegionalExtrema<CNeighborhood2dDiffN8>::GetRegionalMaxima<T>(max, *img);
    }
    return {Pixels<u8>(min), Pixels<u8>(max)};
}

// A constant image is one plateau with no neighbour outside it, so it is one
// regional minimum and one regional maximum, whatever its value: also at 0
// and at the largest value of the type, where the marker cannot step past
// the value.
TEST(RegionalExtrema, ConstantImagesAreOneMinimumAndOneMaximumAtEveryValue) {
    // Both sizes used below, 3x2x2 and 4x3, have 12 pixels, so one expected vector serves every
    // case.
    const CSize s(3, 2, 2);
    const V8 all(12, 1);
    const float inf = std::numeric_limits<float>::infinity();
    struct StCase {
        std::string name;
        std::pair<V8, V8> got;
    };
    // The cases sit where a step of 1 has no effect or nowhere to go: below 0 and above the
    // maximum for the integer types, and at -1e30, the largest float and the infinities, where
    // adding or subtracting 1 gives the same float again.
    const std::vector<StCase> cases = {
        {"u8 0", RegionalMinMax<u8>(s, std::vector<u8>(12, 0))},
        {"u8 7", RegionalMinMax<u8>(s, std::vector<u8>(12, 7))},
        {"u8 255", RegionalMinMax<u8>(s, std::vector<u8>(12, 255))},
        {"u16 0", RegionalMinMax<u16>(s, std::vector<u16>(12, 0))},
        {"u16 65535", RegionalMinMax<u16>(s, std::vector<u16>(12, 65535))},
        {"u32 0", RegionalMinMax<u32>(s, std::vector<u32>(12, 0))},
        {"u32 max", RegionalMinMax<u32>(s, std::vector<u32>(12, 4294967295u))},
        {"float 0", RegionalMinMax<float>(s, std::vector<float>(12, 0.f))},
        {"float 0.5", RegionalMinMax<float>(s, std::vector<float>(12, 0.5f))},
        {"float -1e30", RegionalMinMax<float>(s, std::vector<float>(12, -1e30f))},
        {"float largest", RegionalMinMax<float>(s, std::vector<float>(12, std::numeric_limits<float>::max()))},
        {"float +inf", RegionalMinMax<float>(s, std::vector<float>(12, inf))},
        {"float -inf", RegionalMinMax<float>(s, std::vector<float>(12, -inf))},
        {"2-D u8 0", RegionalMinMax<u8>(CSize(4, 3), std::vector<u8>(12, 0))},
        {"2-D float 255", RegionalMinMax<float>(CSize(4, 3), std::vector<float>(12, 255.f))},
    };
    for (const StCase& c : cases) {
        EXPECT_EQ(c.got.first, all) << "minima of " << c.name;
        EXPECT_EQ(c.got.second, all) << "maxima of " << c.name;
    }
}

// Values closer than 1 still differ: the extrema of float images are the
// plateaus, as for integer images, whatever the distance between values.
TEST(RegionalExtrema, FloatValuesOfAnyDistanceAreDifferent) {
    struct StCase {
        const char* name;
        std::pair<V8, V8> got;
        V8 minima, maxima;
    };
    // The smallest positive float is a denormal. If the processor were set to treat denormals as
    // zero, this pair would look like a constant image and the case would fail.
    const float tiny = std::numeric_limits<float>::denorm_min();
    // 0.0625 is the spacing of floats near 1e6, so that pair holds direct neighbours. In the
    // plateau case 0.3 has a lower neighbour on one side and a higher one on the other, so it is
    // neither minimum nor maximum. In the 3-D case the lower voxel is index 4, that is x = 1 and z
    // = 1, and the other five stay connected around it.
    const std::vector<StCase> cases = {
        {"[0, 0.5]", RegionalMinMax<float>(CSize(2, 1), {0.f, 0.5f}), {1, 0}, {0, 1}},
        {"[0.5, 0]", RegionalMinMax<float>(CSize(2, 1), {0.5f, 0.f}), {0, 1}, {1, 0}},
        {"[0, smallest above 0]", RegionalMinMax<float>(CSize(2, 1), {0.f, tiny}), {1, 0}, {0, 1}},
        {"[1e6, 1e6 + 0.0625]", RegionalMinMax<float>(CSize(2, 1), {1e6f, 1e6f + 0.0625f}), {1, 0}, {0, 1}},
        {"[-0.25, -0.5, -0.25]", RegionalMinMax<float>(CSize(3, 1), {-0.25f, -0.5f, -0.25f}), {0, 1, 0}, {1, 0, 1}},
        {"plateau of 0.3 beside 0.2 and 0.9",
         RegionalMinMax<float>(CSize(4, 1), {0.2f, 0.3f, 0.3f, 0.9f}),
         {1, 0, 0, 0},
         {0, 0, 0, 1}},
        {"3x3, centre 0.25 above 0",
         RegionalMinMax<float>(CSize(3, 3), {0, 0, 0, 0, 0.25f, 0, 0, 0, 0}),
         {1, 1, 1, 1, 0, 1, 1, 1, 1},
         {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"3-D, one voxel 0.75 below 1",
         RegionalMinMax<float>(CSize(3, 1, 2), {1, 1, 1, 1, 0.75f, 1}),
         {0, 0, 0, 0, 1, 0},
         {1, 1, 1, 1, 0, 1}},
        // Integer types keep their plateaus too, next to the limits.
        {"u8 [0, 1]", RegionalMinMax<u8>(CSize(2, 1), {0, 1}), {1, 0}, {0, 1}},
        {"u16 [65535, 65534]", RegionalMinMax<u16>(CSize(2, 1), {65535, 65534}), {0, 1}, {1, 0}},
        {"u32 [0, max]", RegionalMinMax<u32>(CSize(2, 1), {0u, 4294967295u}), {1, 0}, {0, 1}},
    };
    for (const StCase& c : cases) {
        EXPECT_EQ(c.got.first, c.minima) << "minima of " << c.name;
        EXPECT_EQ(c.got.second, c.maxima) << "maxima of " << c.name;
    }
}

TEST(RegionalExtrema, Refusals) {
    using R = CRegionalExtrema<CNeighborhood3dDiffN6>;
    const CSize s(3, 2, 2);
    auto img = MakeImage<u8>(IMAGE_GREY_8, s, V8(12, 3));
    CImage grey(IMAGE_GREY_8, s), small(IMAGE_BINARY_FG, CSize(3, 2, 1));
    Xelo::CPointOperations::Initialize<u8>(grey, 9);
    EXPECT_EQ(Thrown([&] { R::GetRegionalMinima<u8>(grey, *img); }),
              "output image type has to be IMAGE_BINARY_FG (type is IMAGE_GREY_8).");
    // The output still holds its 9s: the type is checked before any pixel is written.
    EXPECT_EQ(Pixels<u8>(grey), V8(12, 9));
    // small has the required binary type, so the call passes the type check and fails on its size,
    // with one slice instead of two.
    EXPECT_EQ(Thrown([&] { R::GetRegionalMaxima<u8>(small, *img); }), "image sizes are not equal");
    CImage f(IMAGE_GREY_F, s), fo(IMAGE_GREY_F, s);
    Xelo::CPointOperations::Initialize<float>(f, 1.f);
    Xelo::CPointOperations::Initialize<float>(fo, 4.f);
    // As with the border function, float is refused even though input and output types agree, and
    // the output keeps its 4s.
    EXPECT_EQ(Thrown([&] { R::FillHoles<float>(fo, f); }), "image type does not match");
    EXPECT_EQ(Pixels<float>(fo), std::vector<float>(12, 4.f));
}

TEST(HExtrema, ShallowAndDeepMinima) {
    using H = CHExtrema<CNeighborhood2dDiffN4>;
    const CSize s(3, 3);
    auto basin = MakeImage<u8>(IMAGE_GREY_8, s, {10, 10, 10, 10, 5, 10, 10, 10, 10});
    CImage out(IMAGE_GREY_8, s), bin(IMAGE_BINARY_FG, s);
    // The marker is the input plus h, that is 7 at the centre and 12 around it. Reconstruction
    // lowers the marker as far as the input allows, so the ring returns to 10 while the centre
    // keeps 7.
    H::GetHMinima<u8>(out, *basin, 2);
    EXPECT_EQ(Pixels<u8>(out), (V8{10, 10, 10, 10, 7, 10, 10, 10, 10}));
    // The concave part is the h-minima image minus the input, here 7 - 5 = 2 at the centre.
    H::GetHConcave<u8>(out, *basin, 2);
    EXPECT_EQ(Pixels<u8>(out), (V8{0, 0, 0, 0, 2, 0, 0, 0, 0}));
    H::GetExtendedMinima<u8>(bin, *basin, 2);
    EXPECT_EQ(Pixels<u8>(bin), (V8{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // The basin is 5 deep, so h = 6 removes it: the centre marker 11 lies above the ring, spreads
    // outwards and leaves a flat image of 11, one above the original ring.
    H::GetHMinima<u8>(out, *basin, 6);
    EXPECT_EQ(Pixels<u8>(out), V8(9, 11));
    H::GetHConcave<u8>(out, *basin, 6);
    EXPECT_EQ(Pixels<u8>(out), (V8{1, 1, 1, 1, 6, 1, 1, 1, 1}));
    // The ring was raised by 1 and the centre by 6, and all nine pixels are marked. In the cases
    // of this test the extended minima are the pixels where the concave part is above 0.
    H::GetExtendedMinima<u8>(bin, *basin, 6);
    EXPECT_EQ(Pixels<u8>(bin), V8(9, 1));
    // Input plus 255 does not fit into 8 bits; the marker stops at 255 instead of wrapping around
    // to small values.
    H::GetHMinima<u8>(out, *basin, 255);
    EXPECT_EQ(Pixels<u8>(out), V8(9, 255));
    // With h = 0 nothing is lowered, so the convex part is 0 and the extended maxima are empty,
    // although GetRegionalMaxima marks the ring of this same image.
    for (u8 h0 : {u8(0)}) {
        H::GetHMaxima<u8>(out, *basin, h0);
        EXPECT_EQ(Pixels<u8>(out), Pixels<u8>(*basin));
        H::GetHConvex<u8>(out, *basin, h0);
        EXPECT_EQ(Pixels<u8>(out), V8(9, 0));
        H::GetExtendedMaxima<u8>(bin, *basin, h0);
        EXPECT_EQ(Pixels<u8>(bin), V8(9, 0));
    }

    auto two = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3), {9, 9, 9, 9, 9, 9, 1, 3, 9, 9, 9, 9, 9, 9, 9});
    CImage out2(IMAGE_GREY_8, CSize(5, 3)), bin2(IMAGE_BINARY_FG, CSize(5, 3));
    // The marker values of the pair 1, 3 are 3 and 5. The 3 spreads to its neighbour, whose input
    // is also 3, and both end at 3.
    H::GetHMinima<u8>(out2, *two, 2);
    EXPECT_EQ(Pixels<u8>(out2), (V8{9, 9, 9, 9, 9, 9, 3, 3, 9, 9, 9, 9, 9, 9, 9}));
    H::GetExtendedMinima<u8>(bin2, *two, 2);
    // Only the pixel that was 1 is marked. Its neighbour belongs to the same plateau of the
    // h-minima image but was not raised, since its input was already 3.
    EXPECT_EQ(Pixels<u8>(bin2), (V8{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    CImage g16(IMAGE_GREY_16, CSize(5, 3));
    EXPECT_EQ(Thrown([&] { H::GetExtendedMaxima<u8>(g16, *two, 2); }),
              "output image type has to be IMAGE_BINARY_FG (type is IMAGE_GREY_16).");
    // A negative float h puts the marker on the wrong side of the input.
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(3, 1), {1.f, 2.f, 3.f});
    CImage fo(IMAGE_GREY_F, CSize(3, 1));
    // With h = -1 the marker would be 0, 1, 2 and lie below the input 1, 2, 3, while
    // reconstruction from above needs it at or above the input.
    EXPECT_EQ(Thrown([&] { CHExtrema<CNeighborhood2dDiffN4>::GetHMinima<float>(fo, *f, -1.f); }),
              "mask image has to be lesser than marker image");
}

// Cross-checks against scipy / skimage.
template <class N, class T>
void Case(CExchange& ex, std::mt19937& rng) {
    // The number of dimensions follows from the neighbourhood type, so one template covers both
    // kinds. All extents of a size differ, so that swapped axes cannot go unnoticed, and count has
    // to stay the product of the chosen size.
    constexpr bool three = NeighborhoodDimension<N>() == 3;
    const CSize size = three ? CSize(21, 17, 9) : CSize(53, 41);
    const std::size_t count = three ? 21 * 17 * 9 : 53 * 41;
    // These tab-separated fields come between the operation name and the data. A 2-D image is
    // given the depth 0 and not 1. The order is a contract with the Python script that the test
    // names.
    const std::string head = std::string("\t") + Dtype<T>() + "\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) +
                             "\t" + (three ? std::to_string(size.z) : "0") + "\t" + Offsets<N>() + "\t-\t";
    std::uniform_int_distribution<int> level(1, 6), coin(0, 99);
    std::vector<T> grey(count);
    // Six levels on a few thousand pixels make equal neighbours, and so plateaus, frequent. The
    // values stay away from 0 and from the maximum: for 8 bits 255 / 7 = 36, giving 36 to 216.
    for (auto& v : grey) v = static_cast<T>(level(rng) * (std::numeric_limits<T>::max() / 7));
    auto img = MakeImage<T>(PixelTypeOf<T>(), size, grey);
    CImage bin(IMAGE_BINARY_FG, size);
    // The template keyword is needed because the class depends on N; without it the < would be
    // parsed as a comparison.
    CRegionalExtrema<N>::template GetRegionalMaxima<T>(bin, *img);
    ex.Line("regmax" + head + ex.Write(grey) + "\t" + ex.Write(Pixels<u8>(bin)));
    CRegionalExtrema<N>::template GetRegionalMinima<T>(bin, *img);
    ex.Line("regmin" + head + ex.Write(grey) + "\t" + ex.Write(Pixels<u8>(bin)));
    // Binary pixels are one byte wide, so hole filling is exchanged for the 8-bit element type
    // only.
    if constexpr (std::is_same_v<T, u8>) {
        std::vector<u8> fg(count);
        // More neighbours give the background more ways out, so the foreground gets denser to keep
        // some holes closed: coin runs from 0 to 99, which makes 56 percent foreground with 4
        // neighbours and 60 percent with 8.
        for (auto& v : fg) v = coin(rng) < 52 + static_cast<int>(N::c_nNeighbors) ? 1 : 0;
        auto b = MakeImage<u8>(IMAGE_BINARY_FG, size, fg);
        CImage filled(IMAGE_BINARY_FG, size);
        CRegionalExtrema<N>::template FillHoles<u8>(filled, *b);
        // If filling changed nothing, agreement with scipy would say little about it, so the
        // random image must contain at least one hole.
        EXPECT_NE(Pixels<u8>(filled), fg) << "no hole in the fixture";
        ex.Line("fillholes" + head + ex.Write(fg) + "\t" + ex.Write(Pixels<u8>(filled)));
    }
}

template <class T>
void AllNeighborhoods(CExchange& ex, std::mt19937& rng) {
    // The lambda has its own template parameter, so the callback receives the neighbourhood as a
    // type and can hand it on to Case.
    xelotest::ForEachNeighborhood([&]<class N>() { Case<N, T>(ex, rng); });
}

// Float images are left out: the regional members step by 1.0 there, which is
// not skimage's definition of a plateau extremum.
TEST(RegionalExtremaCrossCheck, AgreesWithScipyAndSkimage) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    CExchange ex("crosscheck_reconstruction.py");
    // The fixed seed repeats the run, though the distributions are implementation-defined, so
    // another standard library may draw other images. One generator runs through all cases in
    // order: adding or moving a case changes the images of those after it.
    std::mt19937 rng(22104);
    AllNeighborhoods<u8>(ex, rng);
    AllNeighborhoods<u16>(ex, rng);
    AllNeighborhoods<u32>(ex, rng);
    // The leading newline belongs to the expected text: without it, "10 mismatches" would contain
    // the same words.
    ex.ExpectSummary("\n0 mismatches");
}

}  // namespace

namespace {

// The pair forms: the documented 8-bit markers (seen through the h-minima of
// a ramp, where the marker is the result), the refused pairs.
TEST(HExtremaPairs, LinearMarkerAndRefusals) {
    using H = Xelo::CHExtrema<Xelo::CNeighborhood3dDiffN6>;
    // One pixel per value, each isolated by extents of 1 on y and z, so the result is the marker.
    const std::vector<u8> v = {0, 100, 200, 248, 249};
    // The expected values fit an h that rises linearly from 3 at value 0 to 7 at value 255, with
    // the fraction dropped from the sum. For 100 that is 100 + 3 + 4 * 100 / 255 = 104.57, so 104;
    // for 249 it is 255.9, so 255.
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(1, 1, 1), {v[i]});
        CImage out(IMAGE_GREY_8, CSize(1, 1, 1));
        H::GetHMinima<u8>(out, *img, 3, 7);
        EXPECT_EQ(int(Pixels<u8>(out)[0]), (std::vector<int>{3, 104, 206, 254, 255})[i]) << int(v[i]);
    }
    const std::vector<u8> w = {3, 100, 200, 255};
    // For maxima h is subtracted and the fraction is dropped from the difference, not from h: 100
    // - 4.57 = 95.43 gives 95, and 200 - 6.14 = 193.86 gives 193. At 255 the full 7 applies.
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(1, 1, 1), {w[i]});
        CImage out(IMAGE_GREY_8, CSize(1, 1, 1));
        H::GetHMaxima<u8>(out, *img, 3, 7);
        EXPECT_EQ(int(Pixels<u8>(out)[0]), (std::vector<int>{0, 95, 193, 248})[i]) << int(w[i]);
    }
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1, 1), {100, 5});
    CImage out(IMAGE_GREY_8, CSize(2, 1, 1));
    EXPECT_EQ(Thrown([&] { H::GetHMinima<u8>(out, *img, 255, 0); }), "invalid hmin/hmax-pair (255,0).");
    EXPECT_EQ(Thrown([&] { H::GetHMaxima<u8>(out, *img, 0, 255); }), "invalid hmin/hmax-pair (0,255).");
    auto img32 = MakeImage<u32>(IMAGE_GREY_32, CSize(2, 1, 1), {100, 5});
    CImage out32(IMAGE_GREY_32, CSize(2, 1, 1));
    // The message shows h in floating form with six significant digits, so the largest 32-bit
    // value reads 4.29497e+09; appended as an unsigned integer it would appear in full.
    EXPECT_EQ(Thrown([&] { H::GetHMinima<u32>(out32, *img32, 4294967295u, 0); }),
              "invalid hmin/hmax-pair (4.29497e+09,0).");
    EXPECT_EQ(Thrown([&] { H::GetHMinima<u8>(out, *img, 200, 0); }), "mask image has to be lesser than marker image");
    // An equal pair is the single-h form.
    auto two = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3), {9, 9, 9, 9, 9, 9, 1, 3, 9, 9, 9, 9, 9, 9, 9});
    CImage a(IMAGE_GREY_8, CSize(5, 3)), b(IMAGE_GREY_8, CSize(5, 3));
    Xelo::CHExtrema<Xelo::CNeighborhood2dDiffN4>::GetHMinima<u8>(a, *two, 2, 2);
    Xelo::CHExtrema<Xelo::CNeighborhood2dDiffN4>::GetHMinima<u8>(b, *two, 2);
    // This compares the two forms only with each other; the values for this image and h = 2 are
    // pinned in the test of shallow and deep minima.
    EXPECT_EQ(Pixels<u8>(a), Pixels<u8>(b));
}

}  // namespace
