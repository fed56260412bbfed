// The hierarchical-queue watershed and its flooding constraints: the checks
// with their messages and lines, the one-dimensional cases, every
// constraint, the depth constraint deciding by grey values, and the basin
// count against the regional minima on plateau-free images for every
// neighbourhood and both input types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"

namespace {

using namespace TELV;
using namespace Xelo;
using telvtest::MakeImage;
using telvtest::Pixels;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;
using V32 = std::vector<u32>;
constexpr u32 MASK = 0xFFFFFFFEu;

using xelotest::Message;

// A row along x of a 3-D image, flooded with N6.
template <class K = CNoConstraint>
V32 Row(const V8& values, u32& basins, K constraint = K()) {
    auto im = MakeImage<u8>(IMAGE_GREY_8, CSize(values.size(), 1, 1), values);
    CImage labels(IMAGE_GREY_32, CSize(values.size(), 1, 1));
    CWatershed<CNeighborhood3dDiffN6> ws;
    basins = ws.DoWatershed<u8>(labels, *im, constraint);
    EXPECT_EQ(ws.Result(), basins);
    return Pixels<u32>(labels);
}

CAreaConstraint Area(u32 n) {
    CAreaConstraint c;
    c.n = n;
    return c;
}
CHeightConstraint Height(u32 n) {
    CHeightConstraint c;
    c.n = n;
    return c;
}
CDepthConstraint Depth(u32 n) {
    CDepthConstraint c;
    c.n = n;
    return c;
}

TEST(Watershed, OneDimensionalCases) {
    u32 b = 0;
    EXPECT_EQ(Row({0, 1, 1, 0}, b), (V32{1, 1, 0, 2}));
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(Row({0, 1, 0}, b), (V32{1, 0, 2}));
    // The lower minimum is basin 1 wherever it lies.
    EXPECT_EQ(Row({5, 9, 2}, b), (V32{2, 0, 1}));
    // A constant image is one basin.
    EXPECT_EQ(Row({4, 4, 4, 4}, b), V32(4, 1));
    EXPECT_EQ(b, 1u);
    // Levels without voxels leave no trace.
    EXPECT_EQ(Row({7, 200, 7, 200, 200, 7}, b), Row({0, 1, 0, 1, 1, 0}, b));
    EXPECT_EQ(Row({1, 9, 0, 0, 9, 4}, b), (V32{2, 0, 1, 1, 0, 3}));
}

// Every row along x is 0 1 5 1 0: the column of 5s between the two basins is
// the line, in each neighbourhood of 2-D and 3-D images. A voxel of the line
// that sees both basins stays on the line whatever it sees after them.
template <class N>
V32 RidgeLabels(const CSize& size, u32& basins) {
    V8 values;
    for (std::uint64_t row = 0; row < size.Elements() / 5; ++row)
        values.insert(values.end(), {0, 1, 5, 1, 0});
    auto im = MakeImage<u8>(IMAGE_GREY_8, size, values);
    CImage labels(IMAGE_GREY_32, size);
    CWatershed<N> ws;
    CNoConstraint none;
    basins = ws.template DoWatershed<u8>(labels, *im, none);
    return Pixels<u32>(labels);
}

TEST(Watershed, TheLineBetweenTwoBasinsIn2dAnd3d) {
    V32 expected;
    for (int row = 0; row < 9; ++row) expected.insert(expected.end(), {1, 1, 0, 2, 2});
    const V32 rows3(expected.begin(), expected.begin() + 15);
    u32 b = 0;
    EXPECT_EQ(RidgeLabels<CNeighborhood2dDiffN8>(CSize(5, 3), b), rows3);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(RidgeLabels<CNeighborhood2dDiffN4>(CSize(5, 3), b), rows3);
    EXPECT_EQ(RidgeLabels<CNeighborhood2dDiffN6_1>(CSize(5, 3), b), rows3);
    EXPECT_EQ(RidgeLabels<CNeighborhood2dDiffN6_2>(CSize(5, 3), b), rows3);
    EXPECT_EQ(RidgeLabels<CNeighborhood3dDiffN26>(CSize(5, 3, 3), b), expected);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(RidgeLabels<CNeighborhood3dDiffN6>(CSize(5, 3, 3), b), expected);
    EXPECT_EQ(RidgeLabels<CNeighborhood3dDiffN14_1>(CSize(5, 3, 3), b), expected);
    EXPECT_EQ(RidgeLabels<CNeighborhood3dDiffN14_2>(CSize(5, 3, 3), b), expected);
}

TEST(Watershed, AreaConstraintCountsEveryAdditionAndFloodsRejectedMinima) {
    u32 b = 0;
    // n = 2: the two-voxel plateau (3 additions) stays, the single voxels are flooded from it.
    EXPECT_EQ(Row({1, 9, 0, 0, 9, 4}, b, Area(2)), V32(6, 1));
    EXPECT_EQ(b, 1u);
    // n = 5: a three-voxel plateau (5 additions) stays, a two-voxel one (3) does not.
    EXPECT_EQ(Row({0, 0, 0, 9, 1, 1}, b, Area(5)), V32(6, 1));
    EXPECT_EQ(Row({0, 0, 0, 9, 1, 1, 1}, b, Area(5)), (V32{1, 1, 1, 0, 2, 2, 2}));
    // n = 0 and 1 label the basins of the plain flooding.
    u32 plain = 0;
    const V32 normal = Row({1, 9, 0, 0, 9, 4}, plain);
    EXPECT_EQ(Row({1, 9, 0, 0, 9, 4}, b, Area(0)), normal);
    EXPECT_EQ(Row({1, 9, 0, 0, 9, 4}, b, Area(1)), normal);
    // A rejected attempt gives its number back: the next accepted basin is 1.
    EXPECT_EQ(Row({0, 9, 3, 3}, b, Area(3)), (V32{1, 1, 1, 1}));
    EXPECT_EQ(b, 1u);
    // n = -1 as unsigned refuses every region: nothing is reached.
    EXPECT_EQ(Row({0, 9, 3, 3}, b, Area(0xFFFFFFFFu)), V32(4, MASK));
    EXPECT_EQ(b, 0u);
}

TEST(Watershed, HeightConstraintRefusesLowSeeds) {
    u32 b = 0;
    EXPECT_EQ(Row({10, 20, 11}, b, Height(10)), V32(3, 1));
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(Row({10, 20, 11}, b, Height(9)), (V32{1, 0, 2}));
    EXPECT_EQ(Row({0, 5, 1}, b, Height(0)), V32(3, 1));
    // No seed above n: no basin, every voxel waits.
    EXPECT_EQ(Row({3, 7, 5}, b, Height(7)), V32(3, MASK));
    EXPECT_EQ(b, 0u);
}

// The depth constraint compares grey values: a region is kept once it holds
// a voxel more than n + 1 levels below the level it is grown at. Reading the
// label image instead would compare the candidate label with the level.
TEST(Watershed, DepthConstraintDecidesByGreyValues) {
    u32 b = 0;
    EXPECT_EQ(Row({0, 1, 2, 3, 9, 5, 6, 7, 8}, b, Depth(1)), (V32{1, 1, 1, 1, 0, 2, 2, 2, 2}));
    EXPECT_EQ(b, 2u);
    // The second dip is only two levels deep when the first basin floods it.
    EXPECT_EQ(Row({0, 1, 2, 3, 6, 5, 6, 7}, b, Depth(1)), V32(8, 1));
    EXPECT_EQ(b, 1u);
    // High minima keep the same verdict as low ones of the same depth.
    EXPECT_EQ(Row({200, 201, 202, 203, 209, 205, 206, 207, 208}, b, Depth(1)),
              (V32{1, 1, 1, 1, 0, 2, 2, 2, 2}));
}

template <class N, class T>
void BasinsAreTheRegionalMinima(std::mt19937& rng) {
    constexpr bool three = NeighborhoodDimension<N>() == 3;
    const CSize s = three ? CSize(12, 10, 8) : (sizeof(T) == 1 ? CSize(16, 16) : CSize(40, 30));
    const std::int64_t X = s.x, Y = s.y, Z = three ? s.z : 1;
    std::vector<T> v(static_cast<std::size_t>(X * Y * Z));
    std::iota(v.begin(), v.end(), T(0));
    std::shuffle(v.begin(), v.end(), rng);
    auto im = MakeImage<T>(sizeof(T) == 1 ? IMAGE_GREY_8 : IMAGE_GREY_16, s, v);
    // Distinct values: a regional minimum is a voxel below all its neighbours.
    std::size_t minima = 0;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) {
                bool lowest = true;
                for (std::size_t i = 0; i < N::c_nNeighbors; ++i) {
                    const std::int64_t qx = x + N::dx[i], qy = y + N::dy[i], qz = z + N::dz[i];
                    if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
                    if (v[(qz * Y + qy) * X + qx] < v[(z * Y + y) * X + x]) lowest = false;
                }
                minima += lowest;
            }
    CImage labels(IMAGE_GREY_32, s);
    CWatershed<N> ws;
    const u32 basins = ws.template DoWatershed<T>(labels, *im, NullConstraint);
    EXPECT_EQ(basins, minima) << NeighborhoodClassName<N>() << " " << sizeof(T);
    EXPECT_GT(minima, 3u);
    for (u32 l : Pixels<u32>(labels)) EXPECT_LE(l, basins);
}

TEST(Watershed, BasinCountEqualsRegionalMinimaWithoutPlateaus) {
    std::mt19937 rng(23108);
    for (int round = 0; round < 3; ++round) {
        BasinsAreTheRegionalMinima<CNeighborhood3dDiffN6, u16>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood3dDiffN14_1, u16>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood3dDiffN14_2, u16>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood3dDiffN26, u16>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN4, u8>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN6_1, u8>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN6_2, u8>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN8, u8>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN4, u16>(rng);
        BasinsAreTheRegionalMinima<CNeighborhood2dDiffN8, u16>(rng);
    }
}

TEST(Watershed, PaddedStridesGiveTheSameLabels) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(0, 40);
    const CSize s(9, 7, 5);
    V8 v(9 * 7 * 5);
    for (auto& x : v) x = static_cast<u8>(d(rng));
    auto compact = MakeImage<u8>(IMAGE_GREY_8, s, v);
    CImage padded(IMAGE_GREY_8, s, CSize(2, 9 * 2 + 3, (9 * 2 + 3) * 8));
    xelotest::Fill(padded, v);
    CImage a(IMAGE_GREY_32, s), b(IMAGE_GREY_32, s, CSize(8, 9 * 8 + 4, (9 * 8 + 4) * 7));
    CWatershed<CNeighborhood3dDiffN26> w1, w2;
    CAreaConstraint c1 = Area(4), c2 = Area(4);
    EXPECT_EQ(w1.DoWatershed<u8>(a, *compact, c1), w2.DoWatershed<u8>(b, padded, c2));
    EXPECT_EQ(Pixels<u32>(a), xelotest::Read<u32>(b));
}

TEST(Watershed, ChecksWithTheirTextsAndLines) {
    struct StCase {
        CSize in;
        const IImage::CType* inType;
        CSize out;
        const IImage::CType* outType;
        bool twoD;
        const char* message;
        int line;
    };
    const StCase cases[] = {
        {CSize(4, 4), &IMAGE_GREY_8, CSize(4, 4), &IMAGE_GREY_32, false,
         "image dimension of input image and neighborhood does not match (2 vs 3).", 213},
        {CSize(4, 4, 2), &IMAGE_GREY_8, CSize(4, 4, 2), &IMAGE_GREY_32, true,
         "image dimension of input image and neighborhood does not match (3 vs 2).", 213},
        {CSize(32767, 1, 1), &IMAGE_GREY_8, CSize(3, 1, 1), &IMAGE_GREY_32, false,
         "one image size is too big (max is 32767)", 220},
        {CSize(4, 3, 2), &IMAGE_GREY_8, CSize(4, 3, 3), &IMAGE_GREY_32, false, "image sizes are not equal", 223},
        {CSize(4, 3, 2), &IMAGE_GREY_F, CSize(4, 3, 3), &IMAGE_GREY_8, false, "image sizes are not equal", 223},
        {CSize(4, 3, 2), &IMAGE_GREY_32, CSize(4, 3, 2), &IMAGE_GREY_8, false, "input image type does not match", 228},
        {CSize(4, 3, 2), &IMAGE_GREY_F, CSize(4, 3, 2), &IMAGE_GREY_32, false, "input image type does not match", 228},
        {CSize(4, 3, 2), &IMAGE_GREY_16, CSize(4, 3, 2), &IMAGE_GREY_16, false, "output image type does not match", 231},
    };
    for (const auto& c : cases) {
        CImage in(*c.inType, c.in), out(*c.outType, c.out);
        try {
            if (c.twoD) CWatershed<CNeighborhood2dDiffN4>().DoWatershed<u8>(out, in, NullConstraint);
            else CWatershed<CNeighborhood3dDiffN6>().DoWatershed<u8>(out, in, NullConstraint);
            ADD_FAILURE() << c.message;
        } catch (const Xelo::CException& e) {
            EXPECT_EQ(Message(e), c.message);
            const std::string w = e.what();
            EXPECT_NE(w.find(std::string(" at Line ") + std::to_string(c.line) + ":"), std::string::npos) << w;
            EXPECT_NE(w.find(c.twoD ? "Xelo::CWatershed<struct Xelo::CNeighborhood2dDiffN4>::DoWatershed"
                                    : "Xelo::CWatershed<struct Xelo::CNeighborhood3dDiffN6>::DoWatershed"),
                      std::string::npos);
        }
    }
    // 32766 passes (a flat row: one basin).
    CImage wide(IMAGE_GREY_8, CSize(32766, 1, 1)), wideOut(IMAGE_GREY_32, CSize(32766, 1, 1));
    std::fill(wide.Buffer().Ptr(), wide.Buffer().Ptr() + wide.Buffer().Size(), static_cast<unsigned char>(0));
    EXPECT_EQ(CWatershed<CNeighborhood3dDiffN6>().DoWatershed<u8>(wideOut, wide, NullConstraint), 1u);
    // An 8-bit instance given 16-bit input fails at the sort, with the labels initialised.
    CImage in16(IMAGE_GREY_16, CSize(3, 1, 1)), labels(IMAGE_GREY_32, CSize(3, 1, 1));
    try {
        CWatershed<CNeighborhood3dDiffN6>().DoWatershed<u8>(labels, in16, NullConstraint);
        ADD_FAILURE();
    } catch (const Xelo::CException& e) {
        EXPECT_EQ(Message(e), "image type 'IMAGE_GREY_16' does not match");
    }
    EXPECT_EQ(Pixels<u32>(labels), V32(3, 0xFFFFFFFFu));
}

// The wrapper hands the constraint the grey value of each added voxel, and
// puts every listed voxel back to the mask on reset.
TEST(Watershed, PreFloodingWrapperReadsGreyValuesAndResets) {
    V32 labels = {5, 5, 5};
    std::vector<u16> grey = {7, 300, 9};
    struct CRecorder {
        std::vector<u32> values;
        void init() { values.clear(); }
        void addPoint(u32 v) { values.push_back(v); }
        bool precheck(u32) { return true; }
        bool postcheck() { return false; }
    } recorder;
    CPreFloodingConstraint<CRecorder, u16> w(reinterpret_cast<unsigned char*>(labels.data()), 4, 0, 0,
                                             reinterpret_cast<const unsigned char*>(grey.data()), 2, 0, 0, &recorder);
    w.init(3);
    w.addPoint({1, 0, 0});
    w.addPoint({2, 0, 0});
    w.addPoint({1, 0, 0});
    EXPECT_EQ(recorder.values, (std::vector<u32>{300, 9, 300}));
    w.reset();
    EXPECT_EQ(labels, (V32{5, MASK, MASK}));
    EXPECT_TRUE(w.m_Points.empty());
}

}  // namespace
