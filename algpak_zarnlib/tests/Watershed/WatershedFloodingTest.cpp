// The flooding of the watershed tool: worked rows for every input type, the
// constrained modes (area limits 2 and 4, height, depth by level index), the
// queued-pixel step in table order, seeds, the checks with their function
// texts, cancellation, and a large plateau below the area limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/WatershedImpl.h"

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

constexpr std::uint32_t W = 0;            // watershed
constexpr std::uint32_t M = 0xFFFFFFFEu;  // masked: no region reached the pixel

template <class T>
const IImage::CType& TypeOf() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return IMAGE_GREY_8;
    if constexpr (std::is_same_v<T, std::uint16_t>) return IMAGE_GREY_16;
    if constexpr (std::is_same_v<T, std::uint32_t>) return IMAGE_GREY_32;
    return IMAGE_GREY_F;
}

// A row as a 3-D image (N6) or a 2-D one (N4).
template <class T, class N, class R = const CNoConstraint>
std::vector<std::uint32_t> FloodRow(const std::vector<double>& values, std::uint32_t* result, R& record,
                                    const std::vector<std::uint32_t>& seeds = {}) {
    constexpr bool three = std::is_same_v<N, CNeighborhood3dDiffN6>;
    const CSize size = three ? CSize(std::int64_t(values.size()), 1, 1) : CSize(std::int64_t(values.size()), 1);
    std::vector<T> typed;
    for (double v : values) typed.push_back(T(v));
    auto in = telvtest::MakeImage<T>(TypeOf<T>(), size, typed);
    CImage out(IMAGE_GREY_32, size);
    std::unique_ptr<CImage> seedImage;
    if (!seeds.empty()) seedImage = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, size, seeds);
    CWatershedTemplate<N> flood;
    telvtest::RecordingProgress progress;
    *result = flood.template DoWatershed<T>(out, *in, seedImage.get(), record, &progress);
    return Pixels<std::uint32_t>(out);
}

template <class T, class N>
void RowsFor(const char* what) {
    struct Row {
        std::vector<double> values;
        std::vector<std::uint32_t> seeds;
        std::vector<std::uint32_t> labels;
        std::uint32_t result;
    } rows[] = {
        {{0, 5, 0}, {}, {1, W, 2}, 2},
        {{0, 5, 5, 0}, {}, {1, 1, W, 2}, 2},
        {{0, 5, 5, 5, 0}, {}, {1, 1, W, 2, 2}, 2},
        {{0, 5, 5, 5, 5, 0}, {}, {1, 1, 1, W, 2, 2}, 2},
        {{7, 7, 7, 7}, {}, {1, 1, 1, 1}, 1},
        {{0, 5, 5, 5, 0}, {3, 0, 0, 0, 7}, {3, 3, W, 7, 7}, 7},
        {{0, 5, 5, 5, 0}, {0, 0, 0, 0, 0}, {M, M, M, M, M}, 0},
        {{4, 1, 3}, {2, 9, 5}, {2, 9, 5}, 9},
    };
    const CNoConstraint none;
    for (const Row& row : rows) {
        std::uint32_t result = 0;
        EXPECT_EQ((FloodRow<T, N>(row.values, &result, none, row.seeds)), row.labels) << what;
        EXPECT_EQ(result, row.result) << what;
    }
}

}  // namespace

TEST(WatershedFlooding, RowsForEveryInputTypeIn2dAnd3d) {
    RowsFor<std::uint8_t, CNeighborhood3dDiffN6>("8-bit N6");
    RowsFor<std::uint16_t, CNeighborhood3dDiffN6>("16-bit N6");
    RowsFor<std::uint32_t, CNeighborhood3dDiffN6>("32-bit N6");
    RowsFor<float, CNeighborhood3dDiffN6>("float N6");
    RowsFor<std::uint8_t, CNeighborhood2dDiffN4>("8-bit N4");
    RowsFor<float, CNeighborhood2dDiffN4>("float N4");
}

// Float levels are the distinct values: one bit apart is another level.
TEST(WatershedFlooding, FloatValuesOneBitApartAreTwoLevels) {
    const float a = 1.0f, b = std::nextafter(1.0f, 2.0f);
    std::uint32_t n = 0;
    const CNoConstraint none;
    EXPECT_EQ((FloodRow<float, CNeighborhood2dDiffN4>({a, b, a}, &n, none)), (std::vector<std::uint32_t>{1, W, 2}));
    EXPECT_EQ((FloodRow<float, CNeighborhood2dDiffN4>({a, a, a}, &n, none)), (std::vector<std::uint32_t>{1, 1, 1}));
}

TEST(WatershedFlooding, AreaLimitsCountTwicePerPixelLessOne) {
    struct Case {
        std::vector<double> values;
        std::uint32_t limit;
        std::vector<std::uint32_t> labels;
        std::uint32_t result;
    } cases[] = {
        // A lone pixel counts 1: kept from limit 1, refused at 2, and then
        // absorbed by the two-pixel lake (count 3) at the higher level.
        {{9, 0, 9, 1, 1, 9}, 0, {1, 1, W, 2, 2, 2}, 2},
        {{9, 0, 9, 1, 1, 9}, 1, {1, 1, W, 2, 2, 2}, 2},
        {{9, 0, 9, 1, 1, 9}, 2, {1, 1, 1, 1, 1, 1}, 1},
        // Two pixels count 3, three count 5.
        {{9, 0, 0, 9, 1, 1, 1, 9}, 4, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {{9, 0, 0, 9, 1, 1, 1, 9}, 3, {1, 1, 1, W, 2, 2, 2, 2}, 2},
        // Refused lakes join the lake of the next level: all 8 pixels count 15.
        {{9, 0, 0, 9, 1, 1, 1, 9}, 15, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {{9, 0, 0, 9, 1, 1, 1, 9}, 16, {M, M, M, M, M, M, M, M}, 0},
        // A constant image of n pixels counts 2n - 1.
        {{4, 4, 4, 4}, 7, {1, 1, 1, 1}, 1},
        {{4, 4, 4, 4}, 8, {M, M, M, M}, 0},
    };
    for (const Case& c : cases) {
        StAreaParameter area;
        area.limit = c.limit;
        std::uint32_t n = 0;
        EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>(c.values, &n, area)), c.labels) << "limit " << c.limit;
        EXPECT_EQ(n, c.result) << "limit " << c.limit;
        EXPECT_EQ((FloodRow<float, CNeighborhood3dDiffN6>(c.values, &n, area)), c.labels) << "float, limit " << c.limit;
    }
}

TEST(WatershedFlooding, HeightDepthAndVolumeWorkOnLevelIndices) {
    std::uint32_t n = 0;
    // Height: a minimum is a region only above the limit's level.
    StHeightParameter height;
    height.limit = 2;
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>({9, 2, 9, 3, 9}, &n, height)),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(n, 1u);
    height.limit = 1;
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>({9, 2, 9, 3, 9}, &n, height)),
              (std::vector<std::uint32_t>{1, 1, W, 2, 2}));
    // Depth 2: a lake is kept once it holds a pixel more than 3 levels below
    // it. The left basin (bottom 0) is kept at level 4, the right one (bottom
    // 1) at level 5, and the ridge at 6 parts them. Reading the label as the
    // pixel's level instead would keep the left basin only at level 5 and
    // refuse the right one.
    const std::vector<double> two = {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1};
    StDepthParameter depth;
    depth.limit = 2;
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>(two, &n, depth)),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, W, 2, 2, 2, 2, 2}));
    EXPECT_EQ(n, 2u);
    // On 32-bit input the levels are ranks: the same basins scaled.
    std::vector<double> scaled;
    for (double v : two) scaled.push_back(v * 70000.0);
    EXPECT_EQ((FloodRow<std::uint32_t, CNeighborhood2dDiffN4>(scaled, &n, depth)),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, W, 2, 2, 2, 2, 2}));
    // Volume: the seed adds 1, every other pixel twice (level - its level + 1).
    // Left lake at level 2: 1 + 2 * (2 + 3) = 11; at level 3: 1 + 2 * (2 + 3 + 4) = 19.
    StVolumeParameter volume;
    volume.limit = 19.0;
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>({0, 1, 2, 3, 9, 9, 9}, &n, volume)),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(n, 1u);
    volume.limit = 20.0;  // not before level 9: 1 + 2 * (10 + 9 + 8 + 7 + 1 + 1) = 73
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>({0, 1, 2, 3, 9, 9, 9}, &n, volume)),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, 1}));
    volume.limit = 74.0;
    EXPECT_EQ((FloodRow<std::uint8_t, CNeighborhood2dDiffN4>({0, 1, 2, 3, 9, 9, 9}, &n, volume)),
              (std::vector<std::uint32_t>(7, M)));
    EXPECT_EQ(n, 0u);
}

// The queued-pixel step on a 3 x 3 label image (N4: x-1, y-1, y+1, x+1).
TEST(WatershedFlooding, QueuedPixelTakesTheFirstLabelInTableOrder) {
    struct Case {
        std::uint32_t left, up, down, right;
        std::uint32_t expected;
    } cases[] = {
        {5, 7, 0xFFFFFFFF, 0xFFFFFFFF, W}, {5, 5, 0xFFFFFFFF, 0xFFFFFFFF, 5}, {7, 5, 0xFFFFFFFF, 0xFFFFFFFF, W},
        {W, 3, 0xFFFFFFFF, 0xFFFFFFFF, 3}, {3, W, 0xFFFFFFFF, 0xFFFFFFFF, 3}, {W, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, W},
        {4, 4, 6, 0xFFFFFFFF, W},          {4, 4, 4, 0xFFFFFFFF, 4},          {0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFD},
    };
    for (const Case& c : cases) {
        CImage labels(IMAGE_GREY_32, CSize(3, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) At<std::uint32_t>(labels, x, y) = 0xFFFFFFFF;
        At<std::uint32_t>(labels, 0, 1) = c.left;
        At<std::uint32_t>(labels, 1, 0) = c.up;
        At<std::uint32_t>(labels, 1, 2) = c.down;
        At<std::uint32_t>(labels, 2, 1) = c.right;
        At<std::uint32_t>(labels, 1, 1) = 0xFFFFFFFD;
        CWatershedTemplate<CNeighborhood2dDiffN4> t;
        t.Attach(reinterpret_cast<unsigned char*>(labels.Buffer().Ptr()), telvtest::Offset(labels, 1, 0, 0),
                 telvtest::Offset(labels, 0, 1, 0), 0, 3, 3, 1);
        t.m_oPos = CTriple<short>(1, 1, 0);
        t.ProcessQueuedPixel();
        EXPECT_EQ(At<std::uint32_t>(labels, 1, 1), c.expected) << c.left << " " << c.up << " " << c.down << " " << c.right;
        EXPECT_TRUE(t.Queue().empty());
    }
    // Masked neighbours join the queue in table order, whatever the pixel becomes.
    CImage labels(IMAGE_GREY_32, CSize(3, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) At<std::uint32_t>(labels, x, y) = 0xFFFFFFFF;
    At<std::uint32_t>(labels, 2, 1) = M;
    At<std::uint32_t>(labels, 1, 0) = M;
    At<std::uint32_t>(labels, 0, 1) = 8;
    At<std::uint32_t>(labels, 1, 1) = 0xFFFFFFFD;
    CWatershedTemplate<CNeighborhood2dDiffN4> t;
    t.Attach(reinterpret_cast<unsigned char*>(labels.Buffer().Ptr()), telvtest::Offset(labels, 1, 0, 0),
             telvtest::Offset(labels, 0, 1, 0), 0, 3, 3, 1);
    t.m_oPos = CTriple<short>(1, 1, 0);
    t.ProcessQueuedPixel();
    EXPECT_EQ(At<std::uint32_t>(labels, 1, 1), 8u);
    ASSERT_FALSE(t.Queue().empty());
    const auto first = t.Queue().take();
    const auto second = t.Queue().take();
    EXPECT_EQ((std::vector<int>{first.x, first.y, second.x, second.y}), (std::vector<int>{1, 0, 2, 1}));
    EXPECT_EQ(At<std::uint32_t>(labels, 1, 0), 0xFFFFFFFDu);
    EXPECT_EQ(At<std::uint32_t>(labels, 2, 1), 0xFFFFFFFDu);
}

TEST(WatershedFlooding, ChecksInOrderWithTheNeighborhoodsFunctionText) {
    const std::string f3 = "TELV::CWatershedTemplate<struct TELV::CNeighborhood3dDiffN6>::DoWatershed: ";
    const std::string f2 = "TELV::CWatershedTemplate<struct TELV::CNeighborhood2dDiffN8>::DoWatershed: ";
    CImage in2(IMAGE_GREY_8, CSize(5, 4)), out2(IMAGE_GREY_32, CSize(5, 4)), out16(IMAGE_GREY_16, CSize(5, 4));
    CImage in3(IMAGE_GREY_8, CSize(4, 4, 3)), out3(IMAGE_GREY_32, CSize(4, 4, 3));
    CImage wide(IMAGE_GREY_8, CSize(32767, 1)), wideOut(IMAGE_GREY_32, CSize(32767, 1));
    CImage dbl(IMAGE_GREY_D, CSize(5, 4)), small(IMAGE_GREY_8, CSize(4, 4)), seedsF(IMAGE_GREY_F, CSize(5, 4));
    CImage seedsBg(IMAGE_BINARY_BG, CSize(5, 4));
    std::vector<std::uint32_t> big(20, 0);
    big[7] = 0xFFFFFFFD;
    auto seeds32 = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(5, 4), big);
    big[7] = 0xFFFFFFFC;
    auto seedsMax = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(5, 4), big);
    telvtest::RecordingProgress progress;
    const CNoConstraint none;
    StAreaParameter area;
    area.limit = 3;
    CWatershedTemplate<CNeighborhood3dDiffN6> n6;
    CWatershedTemplate<CNeighborhood2dDiffN8> n8;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string text;
    } cases[] = {
        {"2-D input, 3-D table", [&] { n6.DoWatershed<unsigned char>(out2, in2, nullptr, none, &progress); },
         f3 + "image dimension of input image and neighborhood does not match (2 vs 3)."},
        {"3-D input, 2-D table", [&] { n8.DoWatershed<unsigned char>(out3, in3, nullptr, area, &progress); },
         f2 + "image dimension of input image and neighborhood does not match (3 vs 2)."},
        {"extent 32767", [&] { n8.DoWatershed<unsigned char>(wideOut, wide, nullptr, none, &progress); },
         f2 + "one image size is too big (max is 32767"},
        {"sizes", [&] { n8.DoWatershed<unsigned char>(out2, small, nullptr, none, &progress); },
         f2 + "image sizes are not equal ((4,4) vs (5,4))."},
        {"input type", [&] { n8.DoWatershed<unsigned char>(out2, dbl, nullptr, none, &progress); },
         f2 + "input image type 'IMAGE_GREY_D' does not match (should be gray float or int 8bit/16bit/32bit)."},
        {"output type", [&] { n8.DoWatershed<unsigned char>(out16, in2, nullptr, none, &progress); },
         f2 + "output image type 'IMAGE_GREY_16' does not match (should be gray int 32bit)."},
        {"seed size", [&] { n8.DoWatershed<unsigned char>(out2, in2, &small, none, &progress); },
         f2 + "seeding and input image sizes are not equal ((4,4) vs (5,4))."},
        {"seed type", [&] { n8.DoWatershed<unsigned char>(out2, in2, &seedsF, area, &progress); },
         f2 + "region seeding image type 'IMAGE_GREY_F' does not match (must be gray label type: int 8bit/16bit/32bit)."},
        {"binary background seeds", [&] { n8.DoWatershed<unsigned char>(out2, in2, &seedsBg, none, &progress); },
         "Init: Image type IMAGE_BINARY_BG not supported."},
        {"seed on a flooding state", [&] { n8.DoWatershed<unsigned char>(out2, in2, seeds32.get(), none, &progress); },
         f2 + "region seeding value 4294967293 exceeds the largest label 4294967292."},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) At<std::uint32_t>(out2, x, y) = 7;
    for (const Case& c : cases) EXPECT_EQ(telvtest::FormattedWhatOf(c.run), c.text) << c.name;
    for (std::uint32_t v : Pixels<std::uint32_t>(out2)) ASSERT_EQ(v, 7u) << "a refusal wrote labels";
    // The largest label is a valid seed; an extent of 32766 passes.
    EXPECT_EQ(n8.DoWatershed<unsigned char>(out2, in2, seedsMax.get(), none, &progress), 0xFFFFFFFCu);
    CImage edge(IMAGE_GREY_8, CSize(32766, 1)), edgeOut(IMAGE_GREY_32, CSize(32766, 1));
    std::memset(edge.Buffer().Ptr(), 0, edge.Buffer().Size());
    EXPECT_EQ(n8.DoWatershed<unsigned char>(edgeOut, edge, nullptr, none, &progress), 1u);
}

TEST(WatershedFlooding, CancelledBeforeTheStartLeavesTheLabels) {
    CImage in(IMAGE_GREY_8, CSize(4, 3)), out(IMAGE_GREY_32, CSize(4, 3));
    std::memset(in.Buffer().Ptr(), 0, in.Buffer().Size());
    std::memset(out.Buffer().Ptr(), 0x11, out.Buffer().Size());
    telvtest::RecordingProgress progress;
    progress.SetCanceled(true);
    StAreaParameter area;
    CWatershedTemplate<CNeighborhood2dDiffN4> t;
    EXPECT_EQ(t.DoWatershed<unsigned char>(out, in, nullptr, area, &progress), 0u);
    for (std::uint32_t v : Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 0x11111111u);
    EXPECT_EQ(t.m_nLabelCount, 0u);
}

// A plateau of a million pixels below the area limit is refused once per
// level, not once per pixel; a ring around it then floods it.
TEST(WatershedFlooding, LargePlateauBelowTheAreaLimitIsRefusedOnce) {
    const CSize size(1000, 1000);
    CImage in(IMAGE_GREY_8, size), out(IMAGE_GREY_32, size);
    std::memset(in.Buffer().Ptr(), 0, in.Buffer().Size());
    At<std::uint8_t>(in, 999, 999) = 1;
    StAreaParameter area;
    area.limit = 2000000;  // 2n - 1 = 1999999 for the plateau
    CWatershedTemplate<CNeighborhood2dDiffN4> t;
    telvtest::RecordingProgress progress;
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t n = t.DoWatershed<unsigned char>(out, in, nullptr, area, &progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At level 1 the lake holds every pixel: 2 * 1000000 - 1 < the limit.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(At<std::uint32_t>(out, 0, 0), M);
    EXPECT_EQ(At<std::uint32_t>(out, 999, 999), M);
    EXPECT_LT(seconds, 10.0);
    area.limit = 1999999;
    EXPECT_EQ(t.DoWatershed<unsigned char>(out, in, nullptr, area, &progress), 1u);
    EXPECT_EQ(At<std::uint32_t>(out, 500, 500), 1u);
}
