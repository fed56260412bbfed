// The watershed tool's result image: the label type by region count, the
// number of labels, attributes and history, unreached pixels, the marker
// size check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algpak_zarnlib/Watershed/WatershedResult.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

using namespace TELV;
using telvtest::At;

namespace {

// k one-pixel minima (value 0) on the even sites of a 513 x 513 plateau of 1.
std::unique_ptr<CImage> Pits(std::uint32_t k) {
    // The even sites of 513 x 513 number 257 * 257 = 66049, enough for the largest case of 65535
    // pits. A step of 2 leaves a plateau pixel between any two pits, so none touch, not even
    // across a corner, and each stays a minimum of its own.
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, CSize(513, 513));
    std::memset(img->Buffer().Ptr(), 1, img->Buffer().Size());
    std::uint32_t placed = 0;
    for (int y = 0; y < 513 && placed < k; y += 2)
        for (int x = 0; x < 513 && placed < k; x += 2, ++placed) At<std::uint8_t>(*img, x, y) = 0;
    return img;
}

// The check is non-fatal, so a header without a label count marks the test as failed and returns 0
// here. The comparison at the caller then fails as well.
std::uint64_t Labels(const CImage& img) {
    std::uint64_t n = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetNumberOfLabels(img, n));
    return n;
}

}  // namespace

TEST(WatershedResult, LabelTypeFollowsTheRegionCount) {
    // The cases sit on both sides of each switch of type. The type has to hold the label count,
    // which is the regions plus the 0: 254 + 1 = 255 stays in 8 bits, while 255 + 1 = 256 moves to
    // 16 bits although label 255 would still fit a byte. In the same way 65534 gives 65535 and
    // 65535 gives 65536.
    struct Case {
        std::uint32_t regions;
        const IImage::CType* type;
    } cases[] = {{254, &IMAGE_GREY_8}, {255, &IMAGE_GREY_16}, {65534, &IMAGE_GREY_16}, {65535, &IMAGE_GREY_32}};
    for (const Case& c : cases) {
        auto in = Pits(c.regions);
        std::uint32_t n = 0;
        auto out = zarn::WatershedResultImage(*in, nullptr, "Neigh_6", 0, 0, &n);
        EXPECT_EQ(n, c.regions);
        EXPECT_TRUE(out->Type() == *c.type) << c.regions << ": " << out->Type().ToString();
        EXPECT_EQ(Labels(*out), std::uint64_t(c.regions) + 1);
        // The last minimum placed carries the largest label.
        const int last = int(c.regions - 1);
        // Inverts the fill order of Pits, 257 sites to a row. For 65535 regions last is 65534 =
        // 254 * 257 + 256, hence x = 512 and y = 508.
        const int x = 2 * (last % 257), y = 2 * (last / 257);
        std::uint64_t v = 0;
        // The pixel has to be read at the width of its type, so one of the three reads applies per
        // case.
        if (c.type == &IMAGE_GREY_8) v = At<std::uint8_t>(*out, x, y);
        if (c.type == &IMAGE_GREY_16) v = At<std::uint16_t>(*out, x, y);
        if (c.type == &IMAGE_GREY_32) v = At<std::uint32_t>(*out, x, y);
        EXPECT_EQ(v, c.regions);
    }
}

TEST(WatershedResult, AttributesHistoryAndContentType) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 1), {0, 5, 5, 5, 0});
    CZarnHeaderTools::AddToHistory(*in, "loaded");
    // Spacing and history must survive into the result, while the content type set below must be
    // replaced by "Labeled".
    CZarnHeaderTools::SetSpacing(*in, 2e-6, 3e-6, 0);
    CZarnHeaderTools::SetContentType(*in, "Distances");
    auto out = zarn::WatershedResultImage(*in, nullptr, "Neigh_26", 0, 0);
    std::string text;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*out, text));
    // The new entry follows the old one after a blank. "Neigh_26" appears as N8 because the image
    // is two-dimensional, and <2> is the number of regions.
    EXPECT_EQ(text, "loaded watershed(N8)<2>");
    ASSERT_TRUE(CZarnHeaderTools::GetContentType(*out, text));
    EXPECT_EQ(text, "Labeled");
    EXPECT_EQ(Labels(*out), 3u);
    double sx = 0, sy = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*out, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 2e-6);
    EXPECT_DOUBLE_EQ(sy, 3e-6);
    // The middle pixel is two steps from both minima, so neither region wins it and it keeps the
    // line value 0.
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*out), (std::vector<std::uint8_t>{1, 1, 0, 2, 2}));
}

// Pixels that no region reached come out 0, within the label count.
TEST(WatershedResult, UnreachedPixelsAreZero) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(6, 1), {9, 0, 0, 9, 1, 9});
    CImage noSeeds(IMAGE_GREY_8, CSize(6, 1));
    std::memset(noSeeds.Buffer().Ptr(), 0, noSeeds.Buffer().Size());
    // Starts at a value that no call here returns, so that a count of 0 must have been written by
    // the call.
    std::uint32_t n = 7;
    auto seeded = zarn::WatershedResultImage(*in, &noSeeds, "Neigh_6", 0, 0, &n);
    EXPECT_EQ(n, 0u);
    // A marker image without seeds yields no region. The flooding does not fall back to the minima
    // of the input.
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*seeded), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(Labels(*seeded), 1u);
    auto refused = zarn::WatershedResultImage(*in, nullptr, "Neigh_6", 1, 100, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*refused), std::vector<std::uint8_t>(6, 0));
    // The lone pixel at level 1 is refused (count 1 < 2) and joins region 1 later.
    auto area = zarn::WatershedResultImage(*in, nullptr, "Neigh_6", 1, 2, &n);
    // The two pixels at level 0 meet the limit of 2 and open the region. Without a second region
    // there is no line either, so all six pixels become 1.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*area), std::vector<std::uint8_t>(6, 1));
}

TEST(WatershedResult, MarkerOfAnotherSizeIsRefused) {
    // The pixels stay unfilled, as the refusal depends on the sizes alone. The image flat agrees
    // in x and y but has a third extent of 1, which already counts as another size.
    CImage in(IMAGE_GREY_8, CSize(5, 4)), small(IMAGE_GREY_8, CSize(4, 4)), flat(IMAGE_GREY_8, CSize(5, 4, 1));
    EXPECT_EQ(telvtest::FormattedWhatOf([&] { zarn::WatershedResultImage(in, &small, "Neigh_6", 0, 0); }),
              "WatershedPlugin: Size of marker image does not fit to current image: (4,4) vs (5,4).");
    EXPECT_EQ(telvtest::FormattedWhatOf([&] { zarn::WatershedResultImage(in, &flat, "Neigh_6", 0, 0); }),
              "WatershedPlugin: Size of marker image does not fit to current image: (5,4,1) vs (5,4).");
}
