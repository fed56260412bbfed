// The watershed run chain: neighbourhood names by dimension, modes and their
// history pieces, pixel types, and its refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "algpak_zarnlib/Watershed/WatershedRunChain.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

using namespace TELV;
using telvtest::At;

namespace {

// Two valleys along x, each a line (in y and z) at its bottom: 10 at x = 2
// and 11 at x = 9, rising by 4 per step, the ridge between x = 5 and 6; and a
// one-pixel pit of 0 at x = 0 in the last row (and slice), a third minimum.
template <class T>
std::unique_ptr<CImage> TwoValleys(const IImage::CType& type, const CSize& size) {
    // Apart from the pit the values run from 10 to 23 (x = 6 gives 11 + 4 * 3), so all pixel types
    // used below hold them exactly and their floodings can be compared label by label.
    auto img = std::make_unique<CImage>(type, size);
    const std::int64_t nz = size.Dim() == 3 ? size.z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<T>(*img, x, y, z) = T(x < 6 ? 10 + 4 * std::abs(x - 2) : 11 + 4 * std::abs(x - 9));
    // The neighbours of the pit are 14 or higher (x = 1 gives 10 + 4), which separates it from the
    // valley line at x = 2. In a 2D image nz is 1, so the pit lies in slice 0.
    At<T>(*img, 0, size.y - 1, nz - 1) = T(0);
    return img;
}

}  // namespace

// The same name means another neighbourhood in each dimension: "Neigh_6" is N6 in 3D and N4 in 2D,
// "Neigh_26" is N26 or N8, and "Neigh_14_1" is N14_1 or N6_1. The history text shows which one
// ran.
TEST(WatershedRunChain, HistoryTextsNamesAndModes) {
    auto in3 = TwoValleys<std::uint8_t>(IMAGE_GREY_8, CSize(12, 5, 4));
    auto in2 = TwoValleys<std::uint8_t>(IMAGE_GREY_8, CSize(12, 5));
    CImage marker3(IMAGE_GREY_8, CSize(12, 5, 4));
    // Zero means no seed, so the buffer is cleared before the seeds are set. The two seeds carry 4
    // and 9, and the expected <9> shows that the number reported with markers is the largest
    // marker value, not the number of seeds.
    std::memset(marker3.Buffer().Ptr(), 0, marker3.Buffer().Size());
    At<std::uint8_t>(marker3, 0, 0, 0) = 4;
    At<std::uint8_t>(marker3, 11, 0, 0) = 9;
    // A 16-bit marker goes with an 8-bit input here: the two images need equal sizes, not equal
    // types.
    CImage marker2(IMAGE_GREY_16, CSize(12, 5));
    std::memset(marker2.Buffer().Ptr(), 0, marker2.Buffer().Size());
    At<std::uint16_t>(marker2, 2, 2) = 5;
    // Without markers, the expected number tells which minima opened a region. Free flooding finds
    // 3. With area=3 the one-pixel pit is too small, while the valley lines have 5 pixels in 2D
    // and 20 in 3D, so 2 remain.
    struct Case {
        const CImage* in;
        const CImage* marker;
        const char* name;
        int mode;
        std::int32_t parameter;
        const char* history;
    } cases[] = {
        // The pit opens a third region without constraint.
        {in3.get(), nullptr, "Neigh_26", 0, 0, "watershed(N26)<3>"},
        {in3.get(), nullptr, "Neigh_6", 1, 300, "watershed(N6,area=300)<1>"},
        {in3.get(), nullptr, "Neigh_6", 1, 3, "watershed(N6,area=3)<2>"},
        {in3.get(), &marker3, "Neigh_6", 0, 0, "watershed(N6, fromMarkerImage)<9>"},
        {in3.get(), &marker3, "Neigh_14_2", 1, 30, "watershed(N14_2,area=30, fromMarkerImage)<9>"},
        {in3.get(), nullptr, "Neigh_14_1", 0, 0, "watershed(N14_1)<3>"},
        {in2.get(), nullptr, "Neigh_6", 1, 3, "watershed(N4,area=3)<2>"},
        {in2.get(), nullptr, "Neigh_14_1", 0, 0, "watershed(N6_1)<3>"},
        {in2.get(), nullptr, "Neigh_14_2", 0, 0, "watershed(N6_2)<3>"},
        {in2.get(), &marker2, "Neigh_26", 0, 0, "watershed(N8, fromMarkerImage)<5>"},
        // A parameter of 0 and unknown modes flood freely, without a piece.
        {in2.get(), nullptr, "Neigh_26", 1, 0, "watershed(N8)<3>"},
        {in2.get(), nullptr, "Neigh_26", 7, 100, "watershed(N8)<3>"},
        {in2.get(), nullptr, "Neigh_26", -3, 100, "watershed(N8)<3>"},
        // The parameter is unsigned: -1 is the largest limit, nothing passes.
        {in2.get(), nullptr, "Neigh_6", 1, -1, "watershed(N4,area=4294967295)<0>"},
        {in2.get(), nullptr, "Neigh_6", 2, 10, "watershed(N4,height=10)<2>"},
        {in2.get(), nullptr, "Neigh_6", 3, 0, "watershed(N4)<3>"},
        {in2.get(), nullptr, "Neigh_6", 3, 1, "watershed(N4,depth=1)<2>"},
        {in2.get(), nullptr, "Neigh_6", 4, 1, "watershed(N4)<3>"},
    };
    for (const Case& c : cases) {
        CImage labels(IMAGE_GREY_32, c.in->Size());
        // The old text must be gone afterwards: on success the call replaces the string and does
        // not append to it.
        std::string history = "untouched";
        const std::uint32_t n = zarn::WatershedByNeighborhood(*c.in, labels, c.marker, c.name, c.mode, c.parameter, history);
        EXPECT_EQ(history, c.history) << c.name << " mode " << c.mode << " parameter " << c.parameter;
        // Ties the returned number to the one in the text. For "watershed(N4)<3>" the cut at index
        // 13 leaves "watershed(N4)", and a return value of 3 restores the whole.
        EXPECT_EQ(history, std::string(c.history).substr(0, history.rfind('<')) + "<" + std::to_string(n) + ">");
    }
}

TEST(WatershedRunChain, EveryPixelTypeRunsTheSameFlooding) {
    const CSize size(12, 5, 4);
    std::vector<std::uint32_t> reference;
    // Floods one image and hands back all its labels. The region count is checked here, so that a
    // type which fails in that respect is named in the message before the labels are compared.
    const auto run = [&](const CImage& in) {
        CImage labels(IMAGE_GREY_32, size);
        std::string history;
        EXPECT_EQ(zarn::WatershedByNeighborhood(in, labels, nullptr, "Neigh_6", 0, 0, history), 3u) << in.Type().ToString();
        return telvtest::Pixels<std::uint32_t>(labels);
    };
    // The 8-bit run sets the reference. The other types must give the same label at every pixel,
    // which includes the numbering of the regions and the course of the lines.
    reference = run(*TwoValleys<std::uint8_t>(IMAGE_GREY_8, size));
    EXPECT_EQ(run(*TwoValleys<std::uint16_t>(IMAGE_GREY_16, size)), reference);
    EXPECT_EQ(run(*TwoValleys<std::uint32_t>(IMAGE_GREY_32, size)), reference);
    EXPECT_EQ(run(*TwoValleys<float>(IMAGE_GREY_F, size)), reference);
    // A binary image floods as 8-bit: its two values are two levels.
    CImage binary(IMAGE_BINARY_FG, CSize(5, 1)), labels(IMAGE_GREY_32, CSize(5, 1));
    // The two outer zeros are the minima. The middle pixel at x = 2 is two steps from both, so it
    // becomes a line pixel with label 0.
    const std::uint8_t bits[5] = {0, 1, 1, 1, 0};
    for (int x = 0; x < 5; ++x) At<std::uint8_t>(binary, x) = bits[x];
    std::string history;
    EXPECT_EQ(zarn::WatershedByNeighborhood(binary, labels, nullptr, "Neigh_6", 0, 0, history), 2u);
    EXPECT_EQ(telvtest::Pixels<std::uint32_t>(labels), (std::vector<std::uint32_t>{1, 1, 0, 2, 2}));
}

TEST(WatershedRunChain, RefusalsLeaveTheHistory) {
    // One-dimensional images. They are passed once with a valid and once with an unknown name, and
    // both calls must report the dimension: that check comes before the one of the name.
    CImage line(IMAGE_GREY_8, CSize(6)), lineLabels(IMAGE_GREY_32, CSize(6));
    // The double image has a supported dimension and is used with a valid name, which leaves the
    // pixel type as the reason for its refusal.
    CImage in(IMAGE_GREY_8, CSize(4, 3)), labels(IMAGE_GREY_32, CSize(4, 3)), dbl(IMAGE_GREY_D, CSize(4, 3));
    CImage small(IMAGE_GREY_8, CSize(3, 3));
    std::memset(in.Buffer().Ptr(), 0, in.Buffer().Size());
    std::string history = "before";
    // Names have to match exactly: neither the short form "N6" from the history nor the lower-case
    // "neigh_6" is accepted. The last case passes all checks of the chain and is refused by the
    // flooding itself, whose message puts the marker size first.
    struct Case {
        std::function<void()> run;
        const char* text;
    } cases[] = {
        {[&] { zarn::WatershedByNeighborhood(line, lineLabels, nullptr, "Neigh_6", 0, 0, history); },
         "WatershedPlugin: Image Dimension not supported"},
        {[&] { zarn::WatershedByNeighborhood(line, lineLabels, nullptr, "nonsense", 0, 0, history); },
         "WatershedPlugin: Image Dimension not supported"},
        {[&] { zarn::WatershedByNeighborhood(in, labels, nullptr, "N6", 0, 0, history); },
         "WatershedPlugin: Neighborhood not supported"},
        {[&] { zarn::WatershedByNeighborhood(in, labels, nullptr, "neigh_6", 0, 0, history); },
         "WatershedPlugin: Neighborhood not supported"},
        {[&] { zarn::WatershedByNeighborhood(dbl, labels, nullptr, "Neigh_6", 1, 5, history); },
         "WatershedPlugin: Image type not supported"},
        {[&] { zarn::WatershedByNeighborhood(in, labels, &small, "Neigh_26", 0, 0, history); },
         "TELV::CWatershedTemplate<struct TELV::CNeighborhood2dDiffN8>::DoWatershed: seeding and input image sizes "
         "are not equal ((3,3) vs (4,3))."},
    };
    // The calls share one history string by reference, so the single check after the loop covers
    // all six refusals.
    for (const Case& c : cases) EXPECT_EQ(telvtest::FormattedWhatOf(c.run), c.text);
    EXPECT_EQ(history, "before");
}
