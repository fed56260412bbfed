// Field features of binary images: the configuration histograms against a
// cell-by-cell count, Euler numbers against skimage and scipy.ndimage.label,
// intrinsic volumes of digitised balls and discs, the lattice weights and
// direction distribution against scipy and numpy, the value maps (and their
// CSV as pandas reads it), and the checks with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Measurement/EulerConfigurations.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "CrossCheckSupport.h"

namespace fieldfeaturestest {

namespace {

using namespace Xelo;
using namespace xelotest;
using TELV::CImage;
using TELV::CSize;
using u8 = std::uint8_t;
using u64 = std::uint64_t;

constexpr double c_dPi = 3.141592653589793;

// A zero stride leaves the layout to MakeImage, so tests read the strides back from the image.
// Tests also pass a vector of one element for a constant image: {1} with 5 x 4 x 3 is expected to
// give volume density 1.
std::unique_ptr<CImage> Binary(const CSize& size, const std::vector<u8>& v, const CSize& stride = CSize(0, 0, 0)) {
    return telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, size, v, stride);
}

// A random volume with a background margin of one pixel.
std::vector<u8> Padded(std::mt19937& rng, int X, int Y, int Z, int percent, u8 foreground = 1) {
    // The draw is 0 to 99, so percent = 20 sets an inner pixel with probability 0.2, 0 sets none
    // and 100 sets all of them.
    std::uniform_int_distribution<int> d(0, 99);
    std::vector<u8> v(static_cast<std::size_t>(X) * Y * Z, 0);
    // With Z = 1 the loop runs over z = 0 alone, so a 2-D image keeps its margin in x and y only.
    // With Z > 1 the first and last slices stay empty, so at least three slices are needed for any
    // foreground.
    for (int z = Z > 1 ? 1 : 0; z < (Z > 1 ? Z - 1 : 1); ++z)
        for (int y = 1; y < Y - 1; ++y)
            for (int x = 1; x < X - 1; ++x)
                if (d(rng) < percent) v[(static_cast<std::size_t>(z) * Y + y) * X + x] = foreground;
    return v;
}

// The record carries the histograms of 318 and 256 bins besides the results, so it is kept on the
// heap and handed over by unique_ptr. The id picks the neighbourhood that dEulerNumber refers to.
std::unique_ptr<StFieldFeaturesData3d> Features3d(const CImage& image, std::int32_t id) {
    auto r = std::make_unique<StFieldFeaturesData3d>();
    CFieldFeaturesCalculator(image, id).Calculate(*r);
    return r;
}

// ---- histograms ------------------------------------------------------------------------------

// The complete 3-D histogram counted corner set by corner set.
std::vector<u64> NaiveHistogram3d(const std::vector<u8>& v, int X, int Y, int Z) {
    // Reduces any nonzero byte to 1 so that it can be shifted into a code. It indexes the compact
    // vector, not the image, which makes the count independent of the strides under test.
    auto b = [&](int x, int y, int z) -> unsigned { return v[(static_cast<std::size_t>(z) * Y + y) * X + x] != 0; };
    // 318 bins: 256 codes of 2x2x2 cells, then 16 codes for each of the last planes in x, y and z
    // (from 256, 272, 288), 4 codes for each of the three last edges (from 304, 308, 312) and 2
    // for the last corner (from 316).
    std::vector<u64> h(318, 0);
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                // Each voxel enters exactly one branch, chosen by the axes on which it has no
                // successor. So the bins add up to the number of voxels.
                const bool lx = x == X - 1, ly = y == Y - 1, lz = z == Z - 1;
                if (!lx && !ly && !lz) {
                    unsigned c = 0;
                    // Bit k stands for the corner at x + bit 0 of k, y + bit 1, z + bit 2. A cell
                    // with only its corner (1, 1, 0) set has k = 3 and code 8. Corner 0 is the
                    // voxel itself, so an odd code means a foreground voxel.
                    for (int k = 0; k < 8; ++k) c |= b(x + (k & 1), y + (k >> 1 & 1), z + (k >> 2 & 1)) << k;
                    ++h[c];
                } else if (lx && !ly && !lz) {
                    // On the last x plane the cell shrinks to a square in y and z. The voxel
                    // itself stays in bit 0, as in every branch, which keeps the parity rule valid
                    // for all 318 bins.
                    ++h[256 + (b(x, y, z) | b(x, y + 1, z) << 1 | b(x, y, z + 1) << 2 | b(x, y + 1, z + 1) << 3)];
                } else if (ly && !lx && !lz) {
                    ++h[272 + (b(x, y, z) | b(x + 1, y, z) << 1 | b(x, y, z + 1) << 2 | b(x + 1, y, z + 1) << 3)];
                } else if (lz && !lx && !ly) {
                    ++h[288 + (b(x, y, z) | b(x + 1, y, z) << 1 | b(x, y + 1, z) << 2 | b(x + 1, y + 1, z) << 3)];
                } else if (ly && lz && !lx) {
                    ++h[304 + (b(x, y, z) | b(x + 1, y, z) << 1)];  // the pair (x, x+1) counts at x+1
                } else if (lx && lz && !ly) {
                    ++h[308 + (b(x, y, z) | b(x, y + 1, z) << 1)];
                } else if (lx && ly && !lz) {
                    ++h[312 + (b(x, y, z) | b(x, y, z + 1) << 1)];
                } else {
                    // Only the voxel that is last on all three axes gets here, so bins 316 and 317
                    // together hold exactly one count per volume.
                    ++h[316 + b(x, y, z)];
                }
            }
    return h;
}

// Compares ghist3d with the naive count, then plays the two cell passes ghist3d0 and ghist3d1
// against each other. The cases include extent 1 along x, where no full cell exists and all counts
// fall into the bins of the last x plane.
TEST(XeloFieldHistograms, CompleteHistogramsMatchCellByCellCountsWithAnyStrides) {
    std::mt19937 rng(60);
    struct Case {
        int X, Y, Z;
        CSize stride;
    };
    // Compact, padded rows and a pixel stride of two bytes (the general walk).
    for (const Case& c : {Case{9, 7, 5, CSize(0, 0, 0)}, Case{2, 2, 2, CSize(0, 0, 0)}, Case{1, 6, 4, CSize(0, 0, 0)},
                          Case{17, 3, 2, CSize(1, 24, 24 * 3)}, Case{11, 6, 4, CSize(2, 22, 22 * 6)}}) {
        std::vector<u8> v(static_cast<std::size_t>(c.X) * c.Y * c.Z);
        std::uniform_int_distribution<int> d(0, 2);
        // The second comparison draws again, so about 1/3 of the bytes are 0, 2/9 are 1 and 4/9
        // are 255. An implementation that tests for 1, or looks at one bit only, would not match
        // the count.
        for (u8& p : v) p = d(rng) == 0 ? 0 : d(rng) == 1 ? 1 : 255;  // any nonzero byte is foreground
        auto img = Binary(CSize(c.X, c.Y, c.Z), v, c.stride);
        const u64 size[3] = {u64(c.X), u64(c.Y), u64(c.Z)};
        // Taken from the image because a requested stride of (0, 0, 0) says nothing about the real
        // step widths, which ghist3d needs in bytes.
        const std::int64_t stride[3] = {img->Stride().x, img->Stride().y, img->Stride().z};
        std::vector<u64> h(318);
        CFieldFeaturesImplementation::ghist3d(size, stride, img->Access().Ptr(), h.data());
        EXPECT_EQ(h, NaiveHistogram3d(v, c.X, c.Y, c.Z)) << c.X << "x" << c.Y << "x" << c.Z;
        u64 odd = 0, all = 0, fg = 0;
        // Sums all bins and, separately, the odd ones. As bit 0 is the voxel itself, the odd sum
        // has to equal the number of nonzero bytes.
        for (int u = 0; u < 318; ++u) (all += h[u]), (odd += u % 2 ? h[u] : 0);
        for (u8 p : v) fg += p != 0;
        EXPECT_EQ(all, v.size());
        EXPECT_EQ(odd, fg);
        // The two cell passes agree; one adds, the other replaces.
        std::vector<u64> a(256, 0), b(256, 7);
        // Distance 2 takes corners two voxels apart. The 2x2x2 case then has no cell, so both
        // passes must deliver an all-zero histogram, which for b also means clearing what it held
        // before.
        for (std::uint32_t s : {1u, 2u}) {
            // ghist3d0 adds to its output, so without this reset the counts for s = 1 would still
            // be in a when s = 2 is compared.
            std::fill(a.begin(), a.end(), 0);
            CFieldFeaturesImplementation::ghist3d0(size, stride, img->Access().Ptr(), a.data(), s);
            // b enters with 7 in every bin the first time, and with the doubled counts of s = 1
            // the second time. Equality with a therefore holds only if ghist3d1 overwrites every
            // bin.
            CFieldFeaturesImplementation::ghist3d1(size, stride, img->Access().Ptr(), b.data(), s);
            EXPECT_EQ(a, b);
            // A repeated call must leave the same counts; had the pass added, b would now be twice
            // a.
            CFieldFeaturesImplementation::ghist3d1(size, stride, img->Access().Ptr(), b.data(), s);
            EXPECT_EQ(a, b);
            // The adding pass runs on top of the counts already in b, hence the factor 2 in each
            // bin.
            CFieldFeaturesImplementation::ghist3d0(size, stride, img->Access().Ptr(), b.data(), s);
            for (int u = 0; u < 256; ++u) EXPECT_EQ(b[u], 2 * a[u]);
        }
    }
}

// The lowest and the highest configuration (no corner set, every corner
// set) and the lowest and highest foreground byte: empty and full volumes,
// and a volume empty below and full above, cell by cell.
TEST(XeloFieldHistograms, TheEmptyAndTheFullConfigurationAreCounted) {
    constexpr int X = 6, Y = 5, Z = 4;
    struct Case {
        const char* name;
        std::function<u8(int z)> value;
    } cases[] = {
        {"empty", [](int) { return u8(0); }},
        {"full of 255", [](int) { return u8(255); }},
        {"full of 1", [](int) { return u8(1); }},
        {"empty below z = 2, 255 above", [](int z) { return u8(z < 2 ? 0 : 255); }},
    };
    for (const Case& c : cases) {
        std::vector<u8> v(std::size_t(X * Y * Z));
        for (int z = 0; z < Z; ++z)
            for (std::size_t i = 0; i < std::size_t(X * Y); ++i) v[std::size_t(z * X * Y) + i] = c.value(z);
        // The volume is 6 x 5 x 4, so it has 5 * 4 * 3 = 60 cells in three layers of 20.
        auto img = Binary(CSize(X, Y, Z), v);
        const u64 size[3] = {X, Y, Z};
        const std::int64_t stride[3] = {img->Stride().x, img->Stride().y, img->Stride().z};
        std::vector<u64> h(318);
        CFieldFeaturesImplementation::ghist3d(size, stride, img->Access().Ptr(), h.data());
        const std::vector<u64> want = NaiveHistogram3d(v, X, Y, Z);
        EXPECT_EQ(h, want) << c.name;
        // Cells of one kind: all of them, or the lowest and the highest layer.
        const u64 pure = c.value(0) == c.value(Z - 1) ? (X - 1) * (Y - 1) * (Z - 1) : 2 * (X - 1) * (Y - 1);
        // A constant volume has all 60 cells in bin 0 or bin 255. In the stepped one the layer
        // between z = 1 and z = 2 has only its upper four corners set, code 240, which leaves 2 *
        // 20 = 40 pure cells.
        EXPECT_EQ(want[0] + want[255], pure) << c.name;
        // The 2-D cells of the first slice: code 0 or 15 in every cell.
        std::vector<u64> cells(16, 0);
        // The 2-D pass is handed the 3-D size and stride arrays. The expected 20 cells are those
        // of slice z = 0 alone, so only the x and y entries may matter.
        CFieldFeaturesImplementation::ghist2d0(size, stride, img->Access().Ptr(), cells.data(), 1);
        EXPECT_EQ(cells[c.value(0) ? 15 : 0], u64((X - 1) * (Y - 1))) << c.name;
    }
}

// The cell passes pack the columns of a row in blocks of 4096 bytes, each
// block overlapping the last by the corner distance s: rows just short of,
// at and beyond one and two blocks, compact and with a pixel stride of two
// bytes, counted cell by cell at corner distances 1, 2 and 3.
TEST(XeloFieldHistograms, CellsAcrossTheColumnBlocksOfWideRows) {
    std::mt19937 rng(61);
    std::uniform_int_distribution<int> d(0, 1);
    for (int X : {4095, 4096, 4097, 4099, 8193})
        for (int px : {0, 2})
            for (int Z : {1, 2}) {
                // Three rows give two rows of origins for s = 1, one for s = 2 and none for s = 3,
                // where both histograms must stay empty. With Z = 2 the third axis already leaves
                // no cells at s = 2.
                const int Y = 3;
                std::vector<u8> v(static_cast<std::size_t>(X) * Y * Z);
                for (u8& p : v) p = u8(d(rng));
                auto img = Binary(Z == 1 ? CSize(X, Y) : CSize(X, Y, Z), v,
                                  Z == 1 ? (px ? CSize(px, px * X) : CSize(0, 0))
                                         : (px ? CSize(px, px * X, px * X * Y) : CSize(0, 0, 0)));
                // A plane has no step between slices, so that entry is set to 0.
                const std::int64_t stride[3] = {img->Stride().x, img->Stride().y, Z == 1 ? 0 : img->Stride().z};
                const u64 size[3] = {u64(X), u64(Y), u64(Z)};
                // The bytes are drawn as 0 or 1 here, so they can be shifted into the code as they
                // are.
                auto b = [&](int x, int y, int z) -> unsigned { return v[(std::size_t(z) * Y + y) * X + x]; };
                for (std::uint32_t s : {1u, 2u, 3u}) {
                    // For a plane the z distance must be 0: the loop condition z + sz < Z then
                    // admits z = 0, whereas a distance of s would leave no origin at all.
                    const int sz = Z == 1 ? 0 : int(s);
                    // Both cell passes used below add to their output, so got has to start at zero
                    // for each distance.
                    std::vector<u64> want(Z == 1 ? 16 : 256, 0), got(want.size(), 0);
                    for (int z = 0; z + sz < Z; ++z)
                        for (int y = 0; y + int(s) < Y; ++y)
                            for (int x = 0; x + int(s) < X; ++x) {
                                unsigned c = 0;
                                // Four corners of a square for a plane, eight of a cube for a
                                // volume. The bit order is the one of NaiveHistogram3d, only with
                                // corners s apart instead of 1.
                                for (int k = 0; k < (Z == 1 ? 4 : 8); ++k)
                                    c |= b(x + int(s) * (k & 1), y + int(s) * (k >> 1 & 1), z + sz * (k >> 2 & 1)) << k;
                                ++want[c];
                            }
                    if (Z == 1) CFieldFeaturesImplementation::ghist2d0(size, stride, img->Access().Ptr(), got.data(), s);
                    else CFieldFeaturesImplementation::ghist3d0(size, stride, img->Access().Ptr(), got.data(), s);
                    EXPECT_EQ(got, want) << X << "x" << Y << "x" << Z << " pixel stride " << px << " s " << s;
                }
                // The complete histogram is checked as well, since its last-plane and last-edge
                // bins are filled besides the cells and must also survive the block borders.
                if (Z == 2) {
                    std::vector<u64> h(318);
                    CFieldFeaturesImplementation::ghist3d(size, stride, img->Access().Ptr(), h.data());
                    EXPECT_EQ(h, NaiveHistogram3d(v, X, Y, Z)) << X << " pixel stride " << px;
                }
            }
}

// Small images whose bins can be counted by hand. The 2-D histogram has 26 bins: 16 cell codes, 4
// codes for pairs down the last column (from 16), 4 for pairs along the last row (from 20) and 2
// for the corner (from 24).
TEST(XeloFieldHistograms, EdgeCases) {
    const std::int64_t compact2[2] = {1, 4};
    // 2-D all foreground 4 x 3: cells 15, column pairs 19, row pairs 23, corner 25.
    std::vector<u8> full(12, 9);
    u64 h[26];
    const u64 size[2] = {4, 3};
    // h is not initialised, so ghist2d itself has to set all 26 bins.
    CFieldFeaturesImplementation::ghist2d(size, compact2, full.data(), h);
    // A 4 x 3 image has 3 * 2 = 6 cells, 2 pairs down the last column, 3 pairs along the last row
    // and one corner, together its 12 pixels.
    EXPECT_EQ(h[15], 6u);
    EXPECT_EQ(h[19], 2u);
    EXPECT_EQ(h[23], 3u);
    EXPECT_EQ(h[25], 1u);
    u64 sumOdd = 0;
    for (int u = 1; u < 26; u += 2) sumOdd += h[u];
    EXPECT_EQ(sumOdd, 12u);
    // The transposed layout, twice, is the first one.
    u64 t[26];
    std::copy(h, h + 26, t);
    CFieldFeaturesImplementation::correct_ghist2d(t);
    // The column and row pair counts have changed places: 2 and 3 in bins 19 and 23 became 3 and
    // 2.
    EXPECT_EQ(t[23], 2u);
    EXPECT_EQ(t[19], 3u);
    CFieldFeaturesImplementation::correct_ghist2d(t);
    EXPECT_TRUE(std::equal(h, h + 26, t));
    // Extent 1 along x: no cells; the column and the corner count every pixel.
    const u64 column[2] = {1, 3};
    const std::int64_t s1[2] = {1, 1};
    const u8 pixels[3] = {1, 0, 1};
    // h still holds the counts of the 4 x 3 image. The expected zeros show that ghist2d replaces
    // old contents.
    CFieldFeaturesImplementation::ghist2d(column, s1, pixels, h);
    EXPECT_EQ(std::accumulate(h, h + 16, u64{0}), 0u);
    EXPECT_EQ(h[16 + 1], 1u);  // (1, 0)
    EXPECT_EQ(h[16 + 2], 1u);  // (0, 1)
    // The last of the pixels 1, 0, 1 has no successor and counts as a foreground corner.
    EXPECT_EQ(h[25], 1u);
    // A 2x2x2 image: one cell, one square per face, one pair per edge, the corner.
    std::vector<u8> cube = {1, 0, 0, 1, 0, 1, 1, 0};
    const u64 size3[3] = {2, 2, 2};
    const std::int64_t s3[3] = {1, 2, 4};
    u64 h3[318];
    CFieldFeaturesImplementation::ghist3d(size3, s3, cube.data(), h3);
    // Voxels 0, 3, 5 and 6 are set, which gives the code 1 + 8 + 32 + 64 = 105.
    EXPECT_EQ(h3[1 + 8 + 32 + 64], 1u);
    // Eight voxels, eight counts: 1 cell, 3 faces, 3 edges and 1 corner.
    EXPECT_EQ(std::accumulate(h3, h3 + 318, u64{0}), 8u);
    // The corner voxel (1, 1, 1) is the last byte of the cube, which is 0, so the even bin of the
    // pair is used.
    EXPECT_EQ(h3[316], 1u);
    // Extent equal to the corner distance: empty cell histograms.
    u64 cells[256] = {};
    CFieldFeaturesImplementation::ghist3d0(size3, s3, cube.data(), cells, 2);
    EXPECT_EQ(std::accumulate(cells, cells + 256, u64{0}), 0u);
    u64 cells2[16] = {};
    // The plane has three rows, so at distance 3 no origin has a partner row although four columns
    // would suffice.
    CFieldFeaturesImplementation::ghist2d0(size, compact2, full.data(), cells2, 3);
    EXPECT_EQ(std::accumulate(cells2, cells2 + 16, u64{0}), 0u);
    CFieldFeaturesImplementation::ghist2d0(size, compact2, full.data(), cells2, 2);
    EXPECT_EQ(cells2[15], 2u);  // origins (0,0), (1,0)
}

// ---- Euler numbers ---------------------------------------------------------------------------

TEST(XeloFieldEuler, AgreesWithSkimageAndScipyLabelOnPaddedRandomImages) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    CExchange ex("crosscheck_field_features.py");
    std::mt19937 rng(6060);
    for (int percent : {20, 45, 70}) {
        // The same extents are spelled out as 19, 14 and 11 in the lines sent to the script below;
        // change them together.
        const int X = 19, Y = 14, Z = 11;
        // The margin keeps objects off the last planes, where a voxel is corner 0 of no cell and
        // would be missing from the Euler number, while labelling would still count it. The
        // densest volume uses 255 as foreground.
        const std::vector<u8> v = Padded(rng, X, Y, Z, percent, percent == 70 ? 255 : 1);
        auto img = Binary(CSize(X, Y, Z), v);
        const std::string file = ex.Write(v);
        // Unaveraged: id 0 is connectivity 1, id 9 connectivity 3.
        const auto r = Features3d(*img, 0);
        // dEulerNumbers holds the numbers of all four neighbourhoods whatever id was asked for:
        // index i belongs to id 3 * i. One calculation therefore serves both connectivities.
        ex.Line("euler3d\t19\t14\t11\t" + file + "\t1\t" + std::to_string(r->dEulerNumbers[0]));
        ex.Line("euler3d\t19\t14\t11\t" + file + "\t3\t" + std::to_string(r->dEulerNumbers[3]));
        EXPECT_EQ(r->dEulerNumber, r->dEulerNumbers[0]);

        const int W = 31, H = 23;
        const std::vector<u8> p = Padded(rng, W, H, 1, percent);
        auto img2 = Binary(CSize(W, H), p);
        const std::string file2 = ex.Write(p);
        const std::string dims = std::to_string(W) + "\t" + std::to_string(H) + "\t" + file2 + "\t";
        // The 2-D numbers are read from dEulerNumber, which covers just the id of its calculator,
        // so each neighbourhood needs its own calculation.
        StFieldFeaturesData2d r0, r3, r6, r9;
        CFieldFeaturesCalculator(*img2, 0).Calculate(r0);
        CFieldFeaturesCalculator(*img2, 3).Calculate(r3);
        CFieldFeaturesCalculator(*img2, 6).Calculate(r6);
        CFieldFeaturesCalculator(*img2, 9).Calculate(r9);
        ex.Line("euler2d\t" + dims + "1\t" + std::to_string(r0.dEulerNumber));
        ex.Line("euler2d\t" + dims + "2\t" + std::to_string(r9.dEulerNumber));
        // The label lines spell the neighbourhood out as offsets. That also reaches the two
        // hexagonal ones, 6.1 and 6.2, which lie between the connectivities 1 and 2 used in the
        // lines above.
        ex.Line("label2d\t" + dims + Offsets<CNeighborhood2dDiffN4>() + "\t" + std::to_string(r0.dEulerNumber));
        ex.Line("label2d\t" + dims + Offsets<CNeighborhood2dDiffN6_1>() + "\t" + std::to_string(r3.dEulerNumber));
        ex.Line("label2d\t" + dims + Offsets<CNeighborhood2dDiffN6_2>() + "\t" + std::to_string(r6.dEulerNumber));
        ex.Line("label2d\t" + dims + Offsets<CNeighborhood2dDiffN8>() + "\t" + std::to_string(r9.dEulerNumber));
    }
    ex.ExpectSummary("\n0 mismatches");
}

// The two diagonal pairs, where the 2-D single-orientation formulas of the
// 6.2- and 8-neighbourhoods differ from a naive reading.
TEST(XeloFieldEuler, DiagonalPairsIn2d) {
    struct Case {
        std::vector<u8> pixels;
        // Expected Euler numbers for the ids 0, 3, 6 and 9. A pair that the neighbourhood joins
        // counts 1, a pair it leaves apart counts 2. Id 3 joins (1,1) with (2,2), id 6 joins (2,1)
        // with (1,2), id 9 joins both and id 0 neither.
        double e0, e3, e6, e9;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 2, 1, 2, 1},  // (1,1), (2,2)
        {{0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 2, 2, 1, 1},  // (2,1), (1,2)
    };
    for (const Case& c : cases) {
        auto img = Binary(CSize(4, 4), c.pixels);
        // Index i belongs to id 3 * i.
        const double want[4] = {c.e0, c.e3, c.e6, c.e9};
        for (int i = 0; i < 4; ++i) {
            StFieldFeaturesData2d r;
            CFieldFeaturesCalculator(*img, 3 * i).Calculate(r);
            EXPECT_EQ(r.dEulerNumber, want[i]) << "id " << 3 * i;
        }
        // The rotation average is exact for 4 and 8 and the mean of the two
        // hexagonal counts for 6.1 and 6.2.
        CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = true;
        // For either pair the hexagonal mean is (1 + 2) / 2 = 1.5, which a double holds exactly,
        // so EXPECT_EQ is enough.
        const double averaged[4] = {c.e0, (c.e3 + c.e6) / 2, (c.e3 + c.e6) / 2, c.e9};
        for (int i = 0; i < 4; ++i) {
            StFieldFeaturesData2d r;
            CFieldFeaturesCalculator(*img, 3 * i).Calculate(r);
            EXPECT_EQ(r.dEulerNumber, averaged[i]) << "averaged id " << 3 * i;
        }
        // The switch is a static member shared by all calculators. Left on, it would change the
        // unaveraged numbers expected for the next case and in later tests.
        CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;
    }
}

// Every id, averaged over the rotations or not: 1 for a convex blob, 0 for a
// solid torus, 2 for a hollow ball.
TEST(XeloFieldEuler, BlobsToriAndShellsForEveryIdAndAverage) {
    const int n = 24;
    // Samples a predicate on the lattice, relative to a centre that lies off the voxel positions,
    // so the digitised shapes are not symmetric. The outermost voxel layer stays background.
    auto shape = [&](const std::function<bool(double, double, double)>& inside) {
        std::vector<u8> v(static_cast<std::size_t>(n) * n * n, 0);
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x)
                    v[(static_cast<std::size_t>(z) * n + y) * n + x] = inside(x - 11.3, y - 11.6, z - 11.1);
        return Binary(CSize(n, n, n), v);
    };
    // An ellipsoid with semi-axes of about 8.4, 10 and 7.3, so it stays clear of the margin of the
    // 24-voxel cube.
    auto ball = shape([](double x, double y, double z) { return x * x + 0.7 * y * y + 1.3 * z * z < 70; });
    auto torus = shape([](double x, double y, double z) {
        // Distance from a ring of radius 6.5 around the z axis. With a tube radius of 3 the hole
        // keeps a radius of 3.5, wide enough to stay open for every neighbourhood.
        const double q = std::sqrt(x * x + y * y) - 6.5;
        return q * q + z * z < 9;
    });
    auto shell = shape([](double x, double y, double z) {
        const double r2 = x * x + y * y + z * z;
        // Radii between 5 and about 9.5. One component with one enclosed cavity gives 1 + 1 = 2.
        return r2 < 90 && r2 > 25;
    });
    struct Case {
        const CImage* image;
        double chi;
    };
    // The cases only borrow the images; ball, torus and shell own them until the test ends.
    for (const Case& c : {Case{ball.get(), 1}, Case{torus.get(), 0}, Case{shell.get(), 2}})
        for (bool average : {false, true}) {
            CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = average;
            for (std::int32_t id : {0, 3, 6, 9}) EXPECT_EQ(Features3d(*c.image, id)->dEulerNumber, c.chi) << id << average;
        }
    // Restores the shared switch to unaveraged, the state the other tests calculate in.
    CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;
}

// Covers the ends of the Euler calculation: one isolated voxel, a voxel on the last plane, a full
// image, and the weight tables including arguments outside the supported set.
TEST(XeloFieldEuler, SingleVoxelFullImageAndWeightTables) {
    std::vector<u8> v(4 * 4 * 4, 0);
    v[(1 * 4 + 1) * 4 + 1] = 1;
    EXPECT_EQ(Features3d(*Binary(CSize(4, 4, 4), v), 0)->dEulerNumber, 1);
    std::vector<u8> last(4 * 4 * 4, 0);
    last[(1 * 4 + 1) * 4 + 3] = 1;  // on the plane x = 3: corner 0 of no cell
    EXPECT_EQ(Features3d(*Binary(CSize(4, 4, 4), last), 0)->dEulerNumber, 0);
    // The single value 1 fills the whole image. Every cell then has code 255, whose weight is 0,
    // so the Euler number is 0 and not the 1 one might expect for a solid block.
    const auto full = Features3d(*Binary(CSize(5, 4, 3), {1}), 3);
    EXPECT_EQ(full->dVolumeDensity, 1);
    EXPECT_EQ(full->dEulerNumber, 0);
    for (std::int32_t id : {0, 3, 6, 9})
        for (bool average : {false, true}) {
            const auto& w = *EulerConfigurations::Table(id, average);
            // Uniform cells must weigh nothing, so that only cells at the border between
            // foreground and background contribute.
            EXPECT_EQ(w[255], 0) << id;
            EXPECT_EQ(w[0], 0) << id;
        }
    std::int64_t w[256];
    // Index 4 lies beyond the four neighbourhoods 0 to 3. w is uninitialised here, so the function
    // must still write all 256 entries, as zeros.
    CFieldFeaturesImplementation3d::eulerWeights(w, 4, false);
    EXPECT_EQ(std::count(w, w + 256, 0), 256);
    // Id 1 has no table and yields a null pointer, so a caller has to check the result before
    // dereferencing it for an arbitrary id.
    EXPECT_EQ(EulerConfigurations::Table(1, false), nullptr);
}

// ---- intrinsic volumes -----------------------------------------------------------------------

std::unique_ptr<CImage> Ball(double r) {
    // Leaves room around the ball: r = 20 gives n = 45 and centres near 22, so the ball spans
    // about 2 to 42 and does not touch the image border, where surface would be lost.
    const int n = static_cast<int>(2 * r) + 5;
    const double c = n / 2.0 - 0.37;
    std::vector<u8> v(static_cast<std::size_t>(n) * n * n);
    std::size_t k = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++k)
                v[k] = (x - c) * (x - c) + (y - c + 0.21) * (y - c + 0.21) + (z - c - 0.13) * (z - c - 0.13) <= r * r;
    return Binary(CSize(n, n, n), v);
}

// Checks the intrinsic volumes against the formulas for a ball: surface 4 pi r^2, integral of mean
// curvature 4 pi r, Euler number 1. The tolerance of 1 % is for the digitisation, not for
// rounding.
TEST(XeloFieldFeatures, DigitisedBallsAndSpacing) {
    for (double r : {20.0, 40.0}) {
        auto ball = Ball(r);
        const auto f = Features3d(*ball, 3);
        u64 count = 0;
        // Odd bins are those whose voxel is foreground, so their sum is the voxel count, which
        // equals the volume at unit spacing.
        for (int u = 1; u < 318; u += 2) count += f->nHistogram[u];
        EXPECT_EQ(f->dVolume, static_cast<double>(count));
        EXPECT_NEAR(f->dSurface / (4 * c_dPi * r * r), 1, 0.01) << r;
        EXPECT_NEAR(f->dMeanCurvature / (4 * c_dPi * r), 1, 0.01) << r;
        EXPECT_EQ(f->dEulerNumber, 1);
        EXPECT_EQ(f->nNumberOfFields, 1);
        if (r == 20) {
            // Changes the spacing of the same image, not its pixels. Doubling it scales volume by
            // 8, surface by 4 and mean curvature by 2, while the ratio dVolumeDensity stays the
            // same.
            TELV::CZarnHeaderTools::SetSpacing(*ball, 2, 2, 2);
            const auto g = Features3d(*ball, 3);
            EXPECT_DOUBLE_EQ(g->dVolume, 8 * f->dVolume);
            EXPECT_DOUBLE_EQ(g->dSurface, 4 * f->dSurface);
            EXPECT_DOUBLE_EQ(g->dMeanCurvature, 2 * f->dMeanCurvature);
            EXPECT_DOUBLE_EQ(g->dVolumeDensity, f->dVolumeDensity);
            EXPECT_DOUBLE_EQ(g->dSpacing[2], 2);
            // Mean chord length of a ball: 4 r / 3.
            EXPECT_NEAR(f->dMeanChordLength / (4 * r / 3), 1, 0.02);
            // A ball prefers no direction, so each of the 13 should get about 1/13 = 0.077.
            for (double d : f->dNormalDistribution) EXPECT_NEAR(d, 1 / 13.0, 0.02);
        }
    }
}

// The plane counterpart of the ball test: perimeter 2 pi r, Euler number 1, and a boundary
// dimension near 1 because the outline is smooth.
TEST(XeloFieldFeatures, DiscIn2d) {
    const int n = 64;
    const double r = 25, c = 31.6;
    std::vector<u8> v(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) v[y * n + x] = (x - c) * (x - c) + (y - c) * (y - c) <= r * r;
    auto disc = Binary(CSize(n, n), v);
    StFieldFeaturesData2d f;
    CFieldFeaturesCalculator(*disc, 3).Calculate(f);
    EXPECT_EQ(f.dArea, static_cast<double>(std::count(v.begin(), v.end(), 1)));
    EXPECT_NEAR(f.dBoundaryLength / (2 * c_dPi * r), 1, 0.02);
    EXPECT_EQ(f.dEulerNumber, 1);
    EXPECT_NEAR(f.dBoundaryFractalDimension, 1, 0.05);
    // Total area is that of the whole field, 64 * 64 = 4096, not of the disc.
    EXPECT_EQ(f.dTotalArea, n * n);
    TELV::CZarnHeaderTools::SetSpacing(*disc, 0.5, 0.5, 1);
    StFieldFeaturesData2d g;
    CFieldFeaturesCalculator(*disc, 3).Calculate(g);
    EXPECT_DOUBLE_EQ(g.dArea, f.dArea / 4);
    EXPECT_DOUBLE_EQ(g.dBoundaryLength, f.dBoundaryLength / 2);
    // The Euler number does not depend on spacing, but the field area falls to a quarter, so the
    // density rises by 4.
    EXPECT_DOUBLE_EQ(g.dEulerDensity, 4 * f.dEulerDensity);
}

// Fields without any surface make ratios such as mean chord length or structure model index
// degenerate. Fixed values have to come out instead of NaN or infinity, in the record and in the
// CSV.
TEST(XeloFieldFeatures, EmptyAndFullFieldsGiveNoNaN) {
    auto empty = Binary(CSize(6, 5, 4), {0});
    const auto e = Features3d(*empty, 3);
    EXPECT_EQ(e->dVolume, 0);
    EXPECT_EQ(e->dVolumeDensity, 0);
    EXPECT_EQ(e->dSurface, 0);
    EXPECT_EQ(e->dEulerNumber, 0);
    EXPECT_EQ(e->dStructureModelIndex, 0);
    EXPECT_EQ(e->dMeanCurvatureFractalDimension, 2);  // no section carries scaling information
    EXPECT_EQ(e->dSurfaceFractalDimension, 3);
    EXPECT_EQ(e->dCurvatureScalingExponent, 0);
    // A NaN in any of the three arrays would make the sum compare unequal to 0.
    for (int k = 0; k < 13; ++k) EXPECT_EQ(e->dChordLengths[k] + e->dNormalDistribution[k] + e->dEdgeDistribution[k], 0);
    // The full image is released from its unique_ptr to fit into a list of raw pointers, so the
    // loop deletes it itself; the empty one stays with its owner.
    for (const CImage* image : {empty.get(), Binary(CSize(6, 5, 4), {1}).release()}) {
        TELV::CValueMap map;
        CFieldFeatures::Calculate(*image, map, 3);
        std::ostringstream csv;
        CFeaturesToCsv::SaveFieldFeatures(csv, *map.Entry("Field Features", true)->Map());
        // This searches the whole text, titles included, so a column title containing "nan" or
        // "inf" would fail the test as well.
        EXPECT_EQ(csv.str().find("nan"), std::string::npos) << csv.str();
        EXPECT_EQ(csv.str().find("inf"), std::string::npos) << csv.str();
        if (image != empty.get()) delete image;
    }
}

// Histograms of equally sized fields may be added bin by bin and evaluated once. Both the full and
// the coarse histogram have to be summed, since CalculateFromH gets its counts from the record.
TEST(XeloFieldFeatures, HistogramsOfSeveralFieldsAddUp) {
    std::mt19937 rng(3);
    // The sums start from this fresh record, so its histograms have to begin at zero.
    auto sum = std::make_unique<StFieldFeaturesData3d>();
    for (int i = 0; i < 3; ++i) {
        auto f = Features3d(*Binary(CSize(8, 7, 6), Padded(rng, 8, 7, 6, 50)), 3);
        for (int u = 0; u < 318; ++u) sum->nHistogram[u] += f->nHistogram[u];
        for (int u = 0; u < 256; ++u) sum->nCoarseHistogram[u] += f->nCoarseHistogram[u];
    }
    const double spacing[3] = {1, 1, 1};
    CFieldFeatures::CalculateFromH(*sum, CSize(8, 7, 6), spacing, 3);
    // The number of fields is not passed in. The bins add up to 1008 voxels, and one field of 8 *
    // 7 * 6 has 336, which makes three.
    EXPECT_EQ(sum->nNumberOfFields, 3);
    EXPECT_EQ(sum->dTotalVolume, 3 * 8 * 7 * 6);
    EXPECT_EQ(XeloWhat([&] { CFieldFeatures::CalculateFromH(*sum, CSize(8, 7), spacing, 3); }),
              "CalculateFromH supports only 3d field features.");
}

// ---- lattice ---------------------------------------------------------------------------------

std::string Joined(const double* v, int n) {
    std::ostringstream s;
    // 17 significant digits carry a double through text without loss, so the script compares the
    // same values that were calculated here.
    s.precision(17);
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
    return s.str();
}

// Seven weights cover 26 directions by symmetry: 0 to 2 for the axes, 3 to 5 for the face
// diagonals, 6 for the space diagonals. The checks against pinned values come first and use no
// Python.
TEST(XeloFieldLattice, WeightsAndDistributionAgreeWithScipyAndNumpy) {
    struct Case {
        double s[3];
        double pinned[7];
    };
    const Case cases[] = {{{1, 1, 1}, {0.045778, 0.045778, 0.045778, 0.036981, 0.036981, 0.036981, 0.035196}},
                          {{1, 1, 2}, {0.062670, 0.062670, 0.016740, 0.056290, 0.025135, 0.025135, 0.036200}}};
    for (const Case& c : cases) {
        double w[7], n[7];
        const double axes = CFieldFeaturesImplementation3d::directionWeights(c.s, w);
        // The return value is the share of the six axis directions, about 0.2747 for equal
        // spacings.
        EXPECT_NEAR(axes, 2 * (w[0] + w[1] + w[2]), 1e-15);
        CFieldFeaturesImplementation3d::normalWeights(c.s, n);
        // The pinned values have six decimals, hence the tolerance of 5e-6.
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(w[i], c.pinned[i], 5e-6) << i;
        // Each axis has 2 directions, each coordinate plane 4 diagonals and the cube 8 space
        // diagonals. For equal spacings that is 0.2747 + 0.4438 + 0.2816 = 1, up to rounding.
        EXPECT_NEAR(2 * (w[0] + w[1] + w[2]) + 4 * (w[3] + w[4] + w[5]) + 8 * w[6], 1, 1e-12);
        if (c.s[2] == 1)
            for (int i = 0; i < 7; ++i) EXPECT_NEAR(n[i], w[i], 1e-12);
        else
            EXPECT_GT(std::fabs(n[2] - w[2]), 0.01);
    }
    // Section normals 0, 1, 2 of equal spacings are z, y, x.
    const double one[3] = {1, 1, 1};
    double normals[39];
    CFieldFeaturesImplementation3d::sectionNormals(one, normals);
    EXPECT_EQ(Joined(normals, 9), "0,0,1,0,1,0,1,0,0");

    TELV_REQUIRE_PYTHON("numpy, scipy");
    CExchange ex("crosscheck_field_features.py");
    const double odd[3] = {0.7, 1.9, 1.2};
    for (const double* s : {cases[0].s, cases[1].s, odd}) {
        double w[7], n[7];
        CFieldFeaturesImplementation3d::directionWeights(s, w);
        CFieldFeaturesImplementation3d::normalWeights(s, n);
        ex.Line("weights\t" + Joined(s, 1) + "\t" + Joined(s + 1, 1) + "\t" + Joined(s + 2, 1) + "\t" + Joined(w, 7));
        // The normal weights for spacing s are checked as the direction weights of the reciprocal
        // spacings, so one kind of script line serves both functions.
        const double r[3] = {1 / s[0], 1 / s[1], 1 / s[2]};
        ex.Line("weights\t" + Joined(r, 1) + "\t" + Joined(r + 1, 1) + "\t" + Joined(r + 2, 1) + "\t" + Joined(n, 7));
        double u[39], out[13];
        CFieldFeaturesImplementation3d::directions(s, u);
        // The seed depends on the z spacing, 10, 20 or 12 here, so each case has its own values
        // and every run repeats them.
        std::mt19937 rng(static_cast<unsigned>(s[2] * 10));
        std::uniform_real_distribution<double> d(0, 3);
        double g[13];
        for (double& x : g) x = d(rng);
        ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(u, g, out), 0);
        ex.Line("distrib\t" + Joined(u, 39) + "\t" + Joined(g, 13) + "\t" + Joined(out, 13));
        // Overwrites the directions in u with the section normals; g is kept, so the same
        // measurements are solved for a second set of vectors.
        CFieldFeaturesImplementation3d::sectionNormals(s, u);
        ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(u, g, out), 0);
        ex.Line("distrib\t" + Joined(u, 39) + "\t" + Joined(g, 13) + "\t" + Joined(out, 13));
    }
    ex.ExpectSummary("\n0 mismatches");
}

TEST(XeloFieldLattice, DistributionEdgeCases) {
    const double one[3] = {1, 1, 1};
    double u[39], out[13];
    CFieldFeaturesImplementation3d::directions(one, u);
    const double zeros[13] = {};
    // All-zero measurements cannot be scaled to sum 1. The result has to be all-zero too, not a
    // division by zero.
    ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(u, zeros, out), 0);
    EXPECT_EQ(std::accumulate(out, out + 13, 0.0), 0);
    const double ones[13] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(u, ones, out), 0);
    // Any other result is scaled to sum 1 and has no negative entry.
    EXPECT_NEAR(std::accumulate(out, out + 13, 0.0), 1, 1e-12);
    for (double x : out) EXPECT_GE(x, 0);
    // One axis alone asks for negative weights elsewhere: they become 0.
    double axis[13] = {1};
    ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(u, axis, out), 0);
    // The sum is still 1 although negative weights were cut off, so the scaling has to include
    // that cut.
    EXPECT_NEAR(std::accumulate(out, out + 13, 0.0), 1, 1e-12);
    EXPECT_GT(std::count(out, out + 13, 0.0), 0);
    // Thirteen equal vectors: a singular matrix that elimination meets.
    double same[39];
    for (int i = 0; i < 13; ++i) same[3 * i] = 1, same[3 * i + 1] = same[3 * i + 2] = 0;
    // Expected to return 0 like a regular system, in contrast to the null vectors below, which
    // throw. The values in out are not checked.
    ASSERT_EQ(CFieldFeaturesImplementation3d::dir_distrib(same, ones, out), 0);
    // Null vectors: every row zero.
    const double nothing[39] = {};
    EXPECT_EQ(XeloWhat([&] { CFieldFeaturesImplementation3d::dir_distrib(nothing, ones, out); }),
              "ArithmeticError singular matrix");
}

// ---- records, maps and checks ----------------------------------------------------------------

TEST(XeloFieldFeatures, ChecksInOrderWithTheirMessages) {
    // This image has the wrong type and is also one pixel wide. The message expected for it is the
    // one about the type, which fixes the order of the two checks.
    auto grey = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(1, 5, 5), {1});
    auto flat = Binary(CSize(1, 5, 5), {1});
    auto line = Binary(CSize(7), {1});
    auto plane = Binary(CSize(6, 5), {1});
    auto volume = Binary(CSize(6, 5, 4), {1});
    // The text XeloWhat yields when the callable throws nothing, here for the one valid case at
    // the end of the table.
    const std::string gone = "<nothing thrown>";
    struct Case {
        const CImage* image;
        std::int32_t id;
        std::string message;
    };
    // Two refusals are kept apart: 12 and -1 are no neighbourhood ids at all, while 1 and 11 are
    // known by name but not supported for field features.
    const Case cases[] = {
        {grey.get(), 3, std::string("Wrong image type '") + grey->Type().ToString() + "' (has to be MONO)"},
        {line.get(), 3, "Wrong image dimension '1' (only 2d and 3d supported)"},
        {plane.get(), 12, "Invalid 2d neighborhood id '12'."},
        {plane.get(), 1, "Unsupported 2d neighborhood id='1', name='4-neighborhood forward'."},
        {volume.get(), 11, "Unsupported 3d neighborhood id='11', name='26-neighborhood backward'."},
        {volume.get(), -1, "Invalid 3d neighborhood id '-1'."},
        {flat.get(), 3, "image is degenerated - size is (1,5,5)."},
        {volume.get(), 9, gone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XeloWhat([&] { CFieldFeaturesCalculator calculator(*c.image, c.id); }), c.message);
    StFieldFeaturesData2d r2;
    // The calculator itself is valid here. Whether the record fits the dimension can be checked
    // only in Calculate, where the record is first seen.
    EXPECT_EQ(XeloWhat([&] { CFieldFeaturesCalculator(*volume, 3).Calculate(r2); }),
              "field features structure and image dimension do not match\n. image dim is 3d, structure is 2d");
    auto r3 = std::make_unique<StFieldFeaturesData3d>();
    EXPECT_EQ(XeloWhat([&] { CFieldFeaturesCalculator(*plane, 3).Calculate(*r3); }),
              "field features structure and image dimension do not match\n. image dim is 2d, structure is 3d");
    // Indices run from 0 to 3, for the ids 0, 3, 6 and 9.
    EXPECT_EQ(XeloWhat([&] { StFieldFeaturesData3d::NeighborhoodIndexToId(4); }), "invalid neighborhood index '4'");
    // A map is left as it was when a check fails.
    TELV::CValueMap map;
    EXPECT_EQ(XeloWhat([&] { CFieldFeatures::Calculate(*line, map, 3); }),
              "Wrong image dimension '1' (only 2d and 3d supported)");
    EXPECT_TRUE(map.IsEmpty());
    // Spacings that are not positive or not finite count as 1.
    TELV::CZarnHeaderTools::SetSpacing(*volume, 0, 2, std::nan(""));
    // Each axis is judged by itself: the valid 2 in y is kept while 0 in x and NaN in z are
    // replaced.
    EXPECT_EQ(Features3d(*volume, 3)->dSpacing[1], 2);
    EXPECT_EQ(Features3d(*volume, 3)->dSpacing[0], 1);
    EXPECT_EQ(Features3d(*volume, 3)->dSpacing[2], 1);
}

// Reads a number from nested maps; slashes in the path separate the levels.
double At(const TELV::CValueMap& map, const char* path) {
    return map.Entry(TELV::CValue_Key(path), true)->Double();
}

// Follows one result through its outputs: the attributes of the image, a separate map, and the CSV
// text read back by Python. The map entries are compared with a record calculated independently
// from the same image.
TEST(XeloFieldFeatures, ValueMapsInTheImageAttributesAndAsCsv) {
    std::mt19937 rng(17);
    auto volume = Binary(CSize(12, 10, 9), Padded(rng, 12, 10, 9, 55));
    CFieldFeatures::Calculate(*volume, 3);
    CFieldFeatures::Calculate(*volume, 3);  // replaces
    // f refers to the map inside the attributes of the image, so volume has to live as long as f
    // is used. It keeps the values for unit spacing, which the CSV check at the end relies on.
    const TELV::CValueMap& f = *volume->Attributes().Entry(TELV::CValue_Key("Features/Field Features"), true)->Map();
    const auto r = Features3d(*volume, 3);
    // Still 1 after two calls, since the second result replaces the first and is not added to it.
    EXPECT_EQ(f.Entry("number of fields", true)->Long(), 1);
    EXPECT_EQ(f.Entry("neighborhood", true)->String(), "14.1-neighborhood");
    EXPECT_EQ(At(f, "Volume/porosity"), 1 - r->dVolumeDensity);
    EXPECT_EQ(At(f, "Surface/surface"), r->dSurface);
    EXPECT_EQ(At(f, "Integral of Mean Curvature/integral of mean curvature"), r->dMeanCurvature);
    EXPECT_EQ(At(f, "Integral of Total Curvature/Euler number"), r->dEulerNumber);
    EXPECT_EQ(At(f, "Euler Number for All Neighborhoods/26-neighborhood"), r->dEulerNumbers[3]);
    EXPECT_EQ(At(f, "Chord Length/mean chord lengths mean"), r->dStatChords[0]);
    EXPECT_FALSE(f.HasEntry(TELV::CValue_Path("Integral of Total Curvature/method")));
    EXPECT_EQ(f.Entry(TELV::CValue_Key("Integral of Mean Curvature/method"), true)->String(), "rotation average");
    // Direction keys; with equal spacings the section normal z carries the number of direction z.
    const TELV::CValueMap& areas = *f.Entry(TELV::CValue_Key("Surface/area of projections"), true)->Map();
    // The vector is part of the key, so width, decimals and the trailing blank must match exactly.
    // The entry -0.577 below is -1 / sqrt(3), a component of a space diagonal.
    EXPECT_TRUE(areas.HasEntry(TELV::CValue_Key("direction 00  ( 1.000, 0.000, 0.000) ", true, true)));
    EXPECT_TRUE(areas.HasEntry(TELV::CValue_Key("direction 12  (-0.577,-0.577, 0.577) ", true, true)));
    const TELV::CValueMap& sections =
        *f.Entry(TELV::CValue_Key("Integral of Mean Curvature/lengths of projections"), true)->Map();
    // Section normal 0 is z, but among the directions z has number 02. So the key with 02 has to
    // hold the value with index 0.
    EXPECT_EQ(sections.Entry(TELV::CValue_Key("direction 02  ( 0.000, 0.000, 1.000) ", true, true), true)->Double(),
              r->dSectionValues[0]);
    // Unequal spacings: the normals are numbered in their own order.
    TELV::CZarnHeaderTools::SetSpacing(*volume, 1, 1, 2);
    TELV::CValueMap aniso;
    // Writes to a map of its own, so the attributes behind f are not replaced by the results for
    // the new spacing.
    CFieldFeatures::Calculate(*volume, aniso, 3);
    const TELV::CValueMap& own =
        *aniso.Entry(TELV::CValue_Key("Field Features/Integral of Mean Curvature/lengths of projections"), true)->Map();
    // Only the number is compared, because the normal that follows it in the key depends on the
    // spacing.
    EXPECT_EQ(std::string(own.begin().Key().ToString()).substr(0, 12), "direction 00");

    // 2-D map keys.
    auto plane = Binary(CSize(9, 8), Padded(rng, 9, 8, 1, 50));
    TELV::CValueMap two;
    CFieldFeatures::Calculate(*plane, two, 0);
    const TELV::CValueMap& t = *two.Entry("Field Features", true)->Map();
    EXPECT_EQ(t.Entry("neighborhood", true)->String(), "4-neighborhood");
    // The projection directions of a plane are keyed by their angle; 1.570796 is pi / 2.
    EXPECT_TRUE(t.HasEntry(TELV::CValue_Path("Boundary/lengths of projections/1.570796 rad")));
    EXPECT_TRUE(t.HasEntry(TELV::CValue_Path("Chord Length/mean intercept length")));
    EXPECT_FALSE(t.HasEntry(TELV::CValue_Key("Integral of Mean Curvature")));

    // The CSV writer's tables, read back by pandas.
    TELV_REQUIRE_PYTHON("pandas");
    telvtest::TempDir dir;
    {
        // The inner block ends the life of the stream, so the file is flushed and closed before
        // Python opens it.
        std::ofstream file(dir.File("field.csv"));
        CFeaturesToCsv::SaveFieldFeatures(file, f);
    }
    const auto result = telvtest::RunPython(R"(
import sys, pandas as pd
text = open(sys.argv[1]).read().split("\n\n")
# the last block holds the scalar entries: titles, then values
last = [b for b in text if b.strip()][-1]
import io
df = pd.read_csv(io.StringIO(last), sep=";", quotechar='"')
print(sorted(df.columns))
print(repr(float(df["total volume"][0])), int(df["number of fields"][0]))
)",
                                            {dir.File("field.csv")});
    // Stops here on failure, with the script's output as message, since comparing the text would
    // then say nothing.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The total volume is 12 * 10 * 9 = 1080 at unit spacing, taken from f and so not affected by
    // the spacing of 2 set later.
    EXPECT_EQ(result.output, "['neighborhood', 'number of fields', 'structure model index', 'total volume']\n1080.0 1\n");
}

}  // namespace

}  // namespace fieldfeaturestest
