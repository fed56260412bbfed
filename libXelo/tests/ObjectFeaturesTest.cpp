// Object features of label images: the records and their value maps, the
// per-object histograms, bounds and hull on small cases with known answers,
// the calculator's checks and its refusal of labeling data that do not fit
// the image, intrinsic volumes of digitised balls, tori and shells, the
// statistics blocks, the entry points, and cross-checks against
// skimage.measure.regionprops and pandas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Algorithm/Measurement/ObjectFeaturesImplementation.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "CrossCheckSupport.h"
#include "PointFieldPeers.h"
#include "XeloMessage.h"

namespace objectfeaturestest {

namespace {

using namespace Xelo;
using namespace xelotest;
using TELV::CImage;
using TELV::CSize;
using TELV::CValueMap;
using TELV::CValue_Key;

// Written out as a literal, so the file needs no platform math constant. It serves the closed-form
// areas and volumes of balls as well as the angles of the 2-D records.
constexpr double c_dPi = 3.141592653589793;

// The path may run through nested maps, as in "center/z" or "Features/Object Features/object
// 1/volume". Integer entries such as "no. of objects" are read with Long() in the tests instead.
double At(const CValueMap& m, const std::string& path) { return m.Entry(CValue_Key(path), true)->Double(); }

// A labelled image of the given type filled by f(x, y, z).
template <class T>
std::unique_ptr<CImage> Labelled(const TELV::IImage::CType& type, const CSize& s,
                                 const std::function<T(std::int64_t, std::int64_t, std::int64_t)>& f,
                                 std::uint64_t labels) {
    // T must be the pixel type that belongs to the image type, for example std::uint16_t with
    // IMAGE_GREY_16, because the pixels are written through a T reference. f gets plain voxel
    // indices, without offset or spacing.
    auto img = std::make_unique<CImage>(type, s);
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) telvtest::At<T>(*img, x, y, z) = f(x, y, z);
    // The number counts the background too, so callers pass the largest label plus one: 2 for an
    // image of 0 and 1, 8 for a ball labelled 7, 256 when label 255 occurs.
    TELV::CZarnHeaderTools::SetNumberOfLabels(*img, labels);
    return img;
}

// Runs the three steps a caller of the calculator needs, in their order: labeling data from the
// pixels, a result container sized by them, then the measurement. The neighbourhood is fixed to 3,
// the id that the calculator accepts for 3-D and 2-D images in these tests.
std::unique_ptr<StAllObjectFeaturesData3d> Measure3d(const CImage& img, bool statistics = false, bool background = false) {
    StLabelingData labels;
    CExtractorLabelData::Extract(img, labels);
    // The container has to be sized from the same labeling data that Calculate gets, since records
    // are found by label: with a largest label of 7, vpObjects needs the slots 0 to 7.
    auto all = std::make_unique<StAllObjectFeaturesData3d>(labels.uNoOfLabels, labels.uMaxLabel);
    CObjectFeaturesCalculator(img, statistics, background, 3).Calculate(labels, *all);
    // labels ends with this function, but the result stays usable: StatisticsBlocks later turns it
    // into a map that still has "no. of voxels", so the container keeps labeling data of its own.
    return all;
}

// ---- records -----------------------------------------------------------------------------------

TEST(ObjectFeaturesRecords, RescaleAndDiameterStatistics) {
    StObjectFeaturesData3d r;
    // With all values at 1, the result of Rescale(2) shows the power of the length unit in each
    // quantity: volume 2^3 = 8, surface 2^2 = 4, mean curvature 2^1 = 2, and the Euler number,
    // which has no unit, stays 1.
    r.dVolume = r.dSurfaceArea = r.dIntegralOfMeanCurvature = r.dEulerNumber = 1;
    for (double& d : r.adDiameters) d = 1;
    r.Rescale(2);
    EXPECT_EQ(r.dVolume, 8);
    EXPECT_EQ(r.dSurfaceArea, 4);
    EXPECT_EQ(r.dIntegralOfMeanCurvature, 2);
    EXPECT_EQ(r.dEulerNumber, 1);
    // Rescale also fills the diameter statistics, which were not set before. They come from the
    // diameters after scaling, hence 2 and not 1.
    EXPECT_EQ(r.dDiametersMean, 2);
    EXPECT_EQ(r.dDiametersStdDev, 0);
    EXPECT_EQ(r.dDiametersMin, 2);
    EXPECT_EQ(r.dDiametersMax, 2);
    // The diameters 1 to 13 have the mean 91 / 13 = 7 and squared deviations that add up to 2 * (1
    // + 4 + 9 + 16 + 25 + 36) = 182. Dividing by 12 and not 13 pins the sample standard deviation.
    for (int i = 0; i < 13; ++i) r.adDiameters[i] = i + 1;
    // A factor of 1 leaves the diameters as they are and still has to compute the statistics
    // afresh; values kept from the call before would give a mean of 2.
    r.Rescale(1);
    EXPECT_EQ(r.dDiametersMean, 7);
    EXPECT_NEAR(r.dDiametersStdDev, std::sqrt(182.0 / 12), 1e-12);
    EXPECT_EQ(r.dDiametersMin, 1);
    EXPECT_EQ(r.dDiametersMax, 13);
    StObjectFeaturesData2d q;
    q.dArea = 3;
    q.dBoundaryLength = 2;
    for (double& d : q.adDiameters) d = 1;
    // In 2-D the area grows with the square, 3 * 9 = 27, and the boundary length linearly, 2 * 3 =
    // 6.
    q.Rescale(3);
    EXPECT_EQ(q.dArea, 27);
    EXPECT_EQ(q.dBoundaryLength, 6);
    EXPECT_EQ(q.dDiametersMean, 3);
}

TEST(ObjectFeaturesRecords, ValueMapsStatusKeysAndAssignment) {
    // The smallest normal double. The status turns to "ok" above this value: the value itself
    // still counts as near machine precision, twice the value does not. NaN gives "ok", so a
    // condition rewritten as "not greater than the limit" would change that row.
    const double tiny = 2.2250738585072014e-308;
    const struct {
        double volume;
        const char* status;
    } statuses[] = {{0, "Near machine precision, result may be insignificant"},
                    {-1, "Near machine precision, result may be insignificant"},
                    {tiny, "Near machine precision, result may be insignificant"},
                    {2 * tiny, "ok"},
                    {std::nan(""), "ok"}};
    for (const auto& c : statuses) {
        StObjectFeaturesData3d r;
        r.dVolume = c.volume;
        // The conversion to a map is where the status text is chosen from dVolume, so a record
        // needs no measurement before it for this test.
        const CValueMap m = r;
        EXPECT_EQ(std::string(m.Entry(CValue_Key("status"), true)->String()), c.status) << c.volume;
    }
    StObjectFeaturesData3d r;
    const double s = std::sqrt(0.5);
    // The key of a diameter is built from the record's own direction with three decimals, so
    // sqrt(0.5) = 0.70710... appears as 0.707. Index 4 gives the "04" in the key and also selects
    // the value from adDiameters. The blank at the end belongs to the key.
    r.aDirections[4][0] = -s;
    r.aDirections[4][1] = s;
    r.adDiameters[4] = 2.5;
    r.dCenterZ = 4;
    const CValueMap m = r;
    EXPECT_EQ(m.Entry(CValue_Key("diameters"), true)
                  ->Map()
                  ->Entry(CValue_Key("direction 04  (-0.707, 0.707, 0.000) ", true, true), true)
                  ->Double(),
              2.5);
    EXPECT_EQ(At(m, "center/z"), 4);
    EXPECT_TRUE(m.HasEntry(CValue_Key("weight Miles-Lantuejoul")));

    StObjectFeaturesData2d q;
    // In 2-D the key is the angle in radians with six decimals: pi / 2 becomes "1.570796 rad". As
    // in 3-D, key and value are tied by the shared index, here 2.
    q.adAngles[2] = c_dPi / 2;
    q.adDiameters[2] = 7;
    const CValueMap m2 = q;
    EXPECT_EQ(m2.Entry(CValue_Key("diameters"), true)->Map()->Entry(CValue_Key("1.570796 rad", true, true), true)->Double(), 7);
    // The keys that depend on the third dimension or on the 3-D weight must be absent from the 2-D
    // map, not present with a zero, so that readers can tell the two kinds apart.
    EXPECT_FALSE(m2.HasEntry(CValue_Key("weight Miles-Lantuejoul")));
    EXPECT_FALSE(m2.HasEntry(CValue_Key("center/z")));
    EXPECT_TRUE(m2.HasEntry(CValue_Key("diameter of corresponding circle")));

    // Assignment keeps the target's histograms.
    StObjectFeaturesData3d a, b;
    // Different counts on both sides show which one survives the assignment: 9 means the target's
    // histogram was kept, 1 would mean it was copied.
    a.auHistogram[3] = 9;
    b.auHistogram[3] = 1;
    b.dVolume = 5;
    a = b;
    EXPECT_EQ(a.dVolume, 5);
    EXPECT_EQ(a.auHistogram[3], 9u);
    // Copy construction differs from assignment here: the new record has no histogram of its own
    // to keep and takes that of its source. Code that needs the counts as well must construct a
    // copy, not assign one.
    StObjectFeaturesData3d c(b);
    EXPECT_EQ(c.auHistogram[3], 1u);
}

// Records come from shared blocks: many records over several blocks, freed
// in a random order and made again, never overlap.
TEST(ObjectFeaturesRecords, RecordsFromBlocksDoNotOverlap) {
    // The fixed seed makes the order of freeing the same in each run, so a failure can be
    // repeated.
    std::mt19937 rng(61);
    std::vector<std::unique_ptr<StObjectFeaturesData3d>> records;
    auto make = [&](std::size_t i) {
        auto r = std::make_unique<StObjectFeaturesData3d>();
        r->uLabel = i;
        // The whole array of 318 entries is filled with the record's index. If two records shared
        // memory, the one made later would leave its own index in the other, at one end of the
        // array or in the label.
        std::fill(r->auHistogramConvexHull, r->auHistogramConvexHull + 318, i);
        return r;
    };
    for (std::size_t i = 0; i < 1500; ++i) records.push_back(make(i));
    // Each round frees about half of the records and fills the gaps. Survivors keep the value
    // written earlier, so they show whether a new record was placed over a living one.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (rng() % 2) records[i].reset();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (!records[i]) records[i] = make(i);
        // The check runs after all gaps are filled. Checking each record right after it is made
        // would miss damage done by a later one.
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(records[i]->uLabel, i);
            ASSERT_EQ(records[i]->auHistogramConvexHull[0], i);
            ASSERT_EQ(records[i]->auHistogramConvexHull[317], i);
        }
    }
}

TEST(ObjectFeaturesRecords, ContainerSizesAndTheThirtyTwoBitCheck) {
    // One argument gives both figures as the argument plus one: 5 leads to 6 labels and a largest
    // label of 6. vpObjects has one slot more than the largest label, 7, because label 0 has a
    // slot too.
    StAllObjectFeaturesData3d a(5);
    EXPECT_EQ(a.vpObjects.size(), 7u);
    EXPECT_EQ(a.uMaxLabel, 6u);
    EXPECT_EQ(a.uNoOfLabels, 6u);
    EXPECT_TRUE(a.bWithBackground);
    EXPECT_FALSE(a.bStatistics);
    EXPECT_EQ(a.stLabelingData.uMaxLabel, 6u);
    // Both arguments are checked. The count 2^32 - 1 is refused although it still fits into 32
    // bits itself, and so is the largest label 2^32, the first value that does not fit.
    EXPECT_EQ(XeloWhat([&] { a.Resize(4294967295u, 5); }), "no. of labels exceeds 32bit! (no=4294967295, maxlabel=5).");
    EXPECT_EQ(XeloWhat([&] { a.Resize(3, 4294967296u); }), "no. of labels exceeds 32bit! (no=3, maxlabel=4294967296).");
    // The size is still 7 after both refusals: the check comes before the container is changed.
    EXPECT_EQ(a.vpObjects.size(), 7u);
    // With two arguments the largest label is taken as given, so 3 leads to four slots, while the
    // count 2 is stored as 3.
    StAllObjectFeaturesData2d b(2, 3);
    EXPECT_EQ(b.vpObjects.size(), 4u);
    EXPECT_EQ(b.uNoOfLabels, 3u);
    // Labeling data without any object have no "Objects"; a record for a
    // label that the labeling data do not list has no entry to merge into.
    b.stLabelingData.uDim = 2;
    EXPECT_EQ(XeloWhat([&] { static_cast<void>(static_cast<CValueMap>(b)); }), "no key 'Objects' found in labeling data.");
    // A pixel count above zero makes label 1 an object of the labeling data. The record put at
    // label 2 then has no entry to join, which must raise an exception and not yield a map with
    // half an object.
    b.stLabelingData.vNoOfPixels[1] = 4;
    b.vpObjects[2] = std::make_unique<StObjectFeaturesData2d>();
    EXPECT_THROW(static_cast<void>(static_cast<CValueMap>(b)), TELV::CExNoData);
    // The record without a partner has to go before the conversion is tried again. With a record
    // at label 1, its entry unites both sources: "area" from the record, "no. of pixels" from the
    // labeling data.
    b.vpObjects[2].reset();
    b.vpObjects[1] = std::make_unique<StObjectFeaturesData2d>();
    const CValueMap ok = b;
    EXPECT_TRUE(ok.HasEntry(CValue_Key("object 1/area")));
    EXPECT_TRUE(ok.HasEntry(CValue_Key("object 1/no. of pixels")));
}

// ---- histograms, bounds and hull ---------------------------------------------------------------

TEST(ObjectFeaturesParts, SingleVoxelAndTwoCubedBlock) {
    // Steps in the pixel array for x, y and z of a 4 x 4 x 4 volume with x running fastest. Voxel
    // (1, 2, 1) is therefore element 1 + 8 + 16 = 25.
    const std::int64_t stride[3] = {1, 4, 16};
    std::vector<std::uint8_t> v(64, 0);
    v[1 + 4 * 2 + 16 * 1] = 3;
    // Constant rows that stand in for pixels outside the box. A box of width w has w + 1 cells in
    // a row, so five entries are enough for the widest box used here, which is 4.
    const std::vector<std::uint8_t> zeros(5, 0), ones(5, 1);
    std::uint64_t h[318];
    // The box is half open on each axis, x0, x1, y0, y1, z0, z1: {1, 2, 2, 3, 1, 2} is the single
    // voxel (1, 2, 1).
    CObjectFeaturesImplementation3d::objectHistogram<std::uint8_t>({1, 2, 2, 3, 1, 2}, v.data(), stride, zeros.data(),
                                                                   ones.data(), 3, h);
    int nonzero = 0;
    // One voxel is a corner of eight neighbouring cells and sits at another corner in each of
    // them. That gives eight different codes with a single bit set, each counted once. Code 0, the
    // empty cell, is left out.
    for (int u = 1; u < 318; ++u)
        if (h[u] != 0) {
            ++nonzero;
            EXPECT_EQ(u & (u - 1), 0) << u;  // a single corner
            EXPECT_EQ(h[u], 1u);
        }
    EXPECT_EQ(nonzero, 8);
    // Ten pairs of lower and upper bound, one for each diagonal functional. The upper bound lies
    // outside, so a single voxel at unit spacing gives slabs of width exactly 1, not 0.
    double b[20];
    const double r[3] = {1, 1, 1};
    CObjectFeaturesImplementation3d::getObjectBounds<std::uint8_t>(1, 2, 2, 3, 1, 2, v.data(), stride, r, 3, b);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(b[2 * k + 1], b[2 * k] + 1) << k;
    std::uint64_t hull[318];
    double volume = 0, surface = 0;
    CObjectFeaturesImplementation3d::convexHull({1, 2, 2, 3, 1, 2}, b, r, hull, volume, surface);
    EXPECT_EQ(volume, 1);
    // Code 0 is made false on both sides, so the count of empty cells plays no part. For the other
    // codes, u & (u - 1) is zero just for powers of two, which are the single-corner cells: the
    // hull of one voxel is that voxel.
    for (int u = 0; u < 256; ++u) EXPECT_EQ(hull[u] != 0 && u != 0, u != 0 && (u & (u - 1)) == 0) << u;

    std::vector<std::uint8_t> block(64, 0);
    for (int z = 1; z < 3; ++z)
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x) block[static_cast<std::size_t>(x + 4 * y + 16 * z)] = 1;
    CObjectFeaturesImplementation3d::objectHistogram<std::uint8_t>({1, 3, 1, 3, 1, 3}, block.data(), stride, zeros.data(),
                                                                   ones.data(), 1, h);
    // A block two voxels wide is touched by three cells along each axis, so 3^3 = 27 cells are
    // counted. One of them, in the middle, has all eight corners set and gives code 255.
    std::uint64_t cells = 0;
    for (int u = 0; u < 256; ++u) cells += h[u];
    EXPECT_EQ(cells, 27u);
    EXPECT_EQ(h[255], 1u);
    // The background measured as an object is compared with margin 1: the
    // zeros of the block's box are its pixels, never the margin.
    CObjectFeaturesImplementation3d::objectHistogram<std::uint8_t>({0, 4, 0, 4, 0, 4}, block.data(), stride,
                                                                   zeros.data(), ones.data(), 0, h);
    // Odd codes have bit 0 set, and each pixel of the object is that corner of exactly one cell.
    // Their sum therefore counts pixels: 64 in the volume less the 8 of the block. Margin pixels
    // taken for background would raise it.
    std::uint64_t odd = 0;
    for (int u = 1; u < 256; u += 2) odd += h[u];
    EXPECT_EQ(odd, 64u - 8u);
}

// The hull's histogram equals that of the hull filled voxel by voxel (every
// functional within its slab [lower, upper)), for random objects and an
// anisotropic relative spacing.
TEST(ObjectFeaturesParts, HullEqualsTheVoxelByVoxelHull) {
    std::mt19937 rng(25113);
    // The second spacing has three different values, so a swapped axis or a missing factor in a
    // slab would show; at unit spacing it would not.
    const double spacings[2][3] = {{1, 1, 1}, {1, 1.3, 2.1}};
    for (const auto& r : spacings)
        for (int trial = 0; trial < 6; ++trial) {
            // Three different extents, for the same reason: an exchange of two axes changes the
            // result. The loops below leave the outermost layer empty and set about 12 percent of
            // the inner voxels.
            const std::int64_t X = 9, Y = 8, Z = 7, stride[3] = {1, X, X * Y};
            std::vector<std::uint8_t> v(static_cast<std::size_t>(X * Y * Z), 0);
            std::uniform_int_distribution<int> d(0, 99);
            for (std::int64_t z = 1; z < Z - 1; ++z)
                for (std::int64_t y = 1; y < Y - 1; ++y)
                    for (std::int64_t x = 1; x < X - 1; ++x)
                        if (d(rng) < 12) v[static_cast<std::size_t>(x + X * y + X * Y * z)] = 5;
            // The box is the whole interior, 7 x 6 x 5 voxels, even where the random object does
            // not reach its faces. The hull is cut by this box as well as by the slabs, so both
            // ways of computing it must use the same one.
            const StObjectBox box{1, X - 1, 1, Y - 1, 1, Z - 1};
            double b[20];
            CObjectFeaturesImplementation3d::getObjectBounds<std::uint8_t>(1, X - 1, 1, Y - 1, 1, Z - 1, v.data(),
                                                                           stride, r, 5, b);
            const double rx2 = r[0] * r[0], ry2 = r[1] * r[1], rz2 = r[2] * r[2];
            const std::int64_t nx = X - 2, ny = Y - 2, nz = Z - 2;
            // The extra nx + 1 elements at the end stay zero and later serve as the margin row,
            // one entry for each cell in a row.
            std::vector<std::uint8_t> hull(static_cast<std::size_t>(nx * ny * nz + nx + 1), 0);
            for (std::int64_t k = 0; k < nz; ++k)
                for (std::int64_t j = 0; j < ny; ++j)
                    for (std::int64_t i = 0; i < nx; ++i) {
                        // i, j and k count from the corner of the box, whereas the bounds were
                        // taken in image coordinates. The 1 added here is the start of the box;
                        // without it the slabs would be shifted against the voxels. The
                        // coordinates are scaled by the squared spacing.
                        const double Xv = double(1 + i) * rx2, Yv = double(1 + j) * ry2, Zv = double(1 + k) * rz2;
                        // The order must be that of the pairs in b, as f[q] is compared with pair
                        // q: pair 4 is X + Y and pair 7 is X + Y - Z.
                        const double f[10] = {Yv + Zv,      Zv - Yv,      Xv + Zv,      Xv - Zv,      Xv + Yv,
                                              Xv - Yv,      Xv + Yv + Zv, Xv + Yv - Zv, Xv - Yv + Zv, Xv - Yv - Zv};
                        bool in = true;
                        // The lower bound belongs to the slab and the upper one does not. With
                        // "<=" above, a voxel lying one step beyond the object could be counted
                        // in.
                        for (int q = 0; q < 10; ++q) in = in && f[q] >= b[2 * q] && f[q] < b[2 * q + 1];
                        hull[static_cast<std::size_t>(i + nx * j + nx * ny * k)] = in ? 1 : 0;
                    }
            const std::uint8_t* zeros = hull.data() + nx * ny * nz;
            const std::int64_t hs[3] = {1, nx, nx * ny};
            std::uint64_t want[318], got[318];
            // The filled hull is measured as label 1 in an array of its own, so its box starts at
            // 0 and the strides are those of nx and ny, not of the image. The zero row is passed
            // for both margins, since label 1 must not find itself outside the box.
            CObjectFeaturesImplementation3d::objectHistogram<std::uint8_t>({0, nx, 0, ny, 0, nz}, hull.data(), hs, zeros,
                                                                           zeros, 1, want);
            double volume = 0, surface = 0;
            CObjectFeaturesImplementation3d::convexHull(box, b, r, got, volume, surface);
            // Equality of the 318 entries is stronger than equal volumes: any measure derived from
            // the histogram then agrees as well. ASSERT stops at the first differing code instead
            // of reporting hundreds.
            for (int u = 0; u < 318; ++u) ASSERT_EQ(got[u], want[u]) << "code " << u << " trial " << trial;
            std::uint64_t inside = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(nx * ny * nz); ++i) inside += hull[i];
            // The volume is the number of filled voxels times the volume of one, 1 * 1.3 * 2.1 =
            // 2.73 for the second spacing. The tolerance covers rounding.
            EXPECT_NEAR(volume, double(inside) * r[0] * r[1] * r[2], 1e-9);
        }
}

TEST(ObjectFeaturesParts, BoundsRefuseCoordinatesBeyondSixtyThreeBits) {
    const std::int64_t stride[3] = {1, 1, 1};
    // The buffer holds a single pixel, so the bounds must be refused before any pixel is addressed
    // with them.
    const std::uint8_t pixel = 0;
    const double r[3] = {1, 1, 1};
    double b[20];
    // 2^63 = 9223372036854775808 is the first value that a signed 64-bit coordinate cannot hold.
    // The message names the bound at fault: iy0 in the first call, and iz1 with 2^63 + 5 in the
    // second.
    const std::uint64_t big = std::uint64_t{1} << 63;
    EXPECT_EQ(XeloWhat([&] {
                  CObjectFeaturesImplementation3d::getObjectBounds<std::uint8_t>(0, 1, big, 1, 0, 1, &pixel, stride, r,
                                                                                 1, b);
              }),
              "image too big -- coordinate overflow (iy0=9223372036854775808)");
    EXPECT_EQ(XeloWhat([&] {
                  CObjectFeaturesImplementation3d::getObjectBounds<std::uint8_t>(0, 1, 0, 1, 0, big + 5, &pixel, stride,
                                                                                 r, 1, b);
              }),
              "image too big -- coordinate overflow (iz1=9223372036854775813)");
}

// ---- calculator --------------------------------------------------------------------------------

TEST(ObjectFeaturesCalculator, ChecksAndTheirOrder) {
    // This image breaks several rules at once: float pixels, neighbourhood 0 and a height of 1.
    // The message expected for it is the one about the type, so that check comes first.
    auto f = std::make_unique<CImage>(TELV::IMAGE_GREY_F, CSize(4, 1));
    auto line = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5), [](auto, auto, auto) { return 1; }, 2);
    auto flat = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5, 1), [](auto, auto, auto) { return 1; }, 2);
    auto thin = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5, 4, 1), [](auto, auto, auto) { return 1; }, 2);
    auto cube = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 3, 3), [](auto, auto, auto) { return 1; }, 2);
    auto square = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 3), [](auto, auto, auto) { return 1; }, 2);
    // The constructor itself refuses these, before any labeling data exist. The rows for cube and
    // square show that the neighbourhood named in the message follows the dimension, N14_1 for 3-D
    // and N6_1 for 2-D.
    const struct {
        const CImage* image;
        std::int32_t id;
        std::string message;
    } cases[] = {
        {f.get(), 0, "Wrong image type 'IMAGE_GREY_F' (whether mono nor gray 8/16/32 bit integer)."},
        {line.get(), 3, "Wrong image dimension '1' (only 2d and 3d supported)"},
        {cube.get(), 0, "Only neighborhood N14_1 is supported (for now)."},
        {square.get(), 9, "Only neighborhood N6_1 is supported (for now)."},
        {flat.get(), 3, "image is degenerated - size is (5,1)."},
        {thin.get(), 3, "image is degenerated - size is (5,4,1)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XeloWhat([&] { CObjectFeaturesCalculator(*c.image, false, false, c.id); }), c.message);
    // The entry point checks the dimension before the labeling data.
    CValueMap out;
    // The image carries no number of labels. The message about the dimension shows that the call
    // ends before it tries to obtain labeling data from it.
    auto unlabelled = std::make_unique<CImage>(TELV::IMAGE_GREY_8, CSize(5));
    EXPECT_EQ(XeloWhat([&] { CObjectFeatures::Calculate(*unlabelled, out, false, false, 3); }),
              "Wrong image dimension '1' (only 2d and 3d supported)");
    EXPECT_EQ(XeloWhat([&] { CObjectFeatures::Calculate(*cube, out, false, false, 0); }),
              "Only neighborhood N14_1 is supported (for now).");
    // Neither refused call may leave a partial result in the caller's map.
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ObjectFeaturesCalculator, SingleVoxelCentreOffsetAndSpacing) {
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5, 6, 7),
                                      [](auto x, auto y, auto z) { return x == 2 && y == 3 && z == 4 ? 1 : 0; }, 2);
    // The centre of a voxel is its index plus the image offset, with no half voxel added: (2, 3,
    // 4) and (10, 20, 30) give (12, 23, 34).
    TELV::CZarnHeaderTools::SetOffset(*img, 10, 20, 30);
    auto all = Measure3d(*img);
    ASSERT_TRUE(all->vpObjects[1]);
    EXPECT_FALSE(all->vpObjects[0]);
    EXPECT_EQ(all->uNoOfObjects, 1u);
    const StObjectFeaturesData3d& r = *all->vpObjects[1];
    EXPECT_EQ(r.uLabel, 1u);
    EXPECT_EQ(r.dVolume, 1);
    EXPECT_EQ(r.dVolumeConvexHull, r.dVolume);
    const double third = 1 / std::sqrt(3.0), half = 1 / std::sqrt(2.0);
    // The order is three axes, six face diagonals, four space diagonals. A voxel covers one unit
    // of X + Y, which has to be divided by the length of (1, 1, 0), so the diagonal values are 1 /
    // sqrt(2) and 1 / sqrt(3), shorter than the voxel's true diagonals.
    const double want[13] = {1, 1, 1, half, half, half, half, half, half, third, third, third, third};
    for (int k = 0; k < 13; ++k) EXPECT_NEAR(r.adDiameters[k], want[k], 1e-15) << k;
    EXPECT_EQ(r.dCenterX, 12);
    EXPECT_EQ(r.dCenterY, 23);
    EXPECT_EQ(r.dCenterZ, 34);
    EXPECT_EQ(r.dEulerNumber, 1);
    // 4 pi, the total curvature that goes with the Euler number 1.
    EXPECT_NEAR(r.dIntegralOfTotalCurvature, 12.566370614359172, 1e-15);
    EXPECT_NEAR(r.aDirections[4][0], -half, 1e-15);
    EXPECT_EQ(all->uTotalVoxel, 210u);
    EXPECT_EQ(all->dTotalVolume, 210);

    // A spacing of (0, 2, NaN) counts as (1, 2, 1).
    TELV::CZarnHeaderTools::SetSpacing(*img, 0, 2, std::nan(""));
    auto spaced = Measure3d(*img);
    // Doubling the spacing along y alone doubles the volume of a voxel and the diameter with index
    // 1, which is the one along y.
    EXPECT_NEAR(spaced->dUnitVolume, 2, 1e-12);
    EXPECT_NEAR(spaced->vpObjects[1]->dVolume, 2, 1e-12);
    EXPECT_NEAR(spaced->vpObjects[1]->adDiameters[1], 2, 1e-12);
}

TEST(ObjectFeaturesCalculator, MilesLantuejoulWeight) {
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(100, 100, 100),
                                      [](auto x, auto y, auto z) -> std::uint8_t {
                                          if (x >= 40 && x < 50 && y >= 30 && y < 40 && z >= 20 && z < 30) return 1;
                                          return x == 99 && y == 5 && z == 5 ? 2 : 0;
                                      },
                                      3);
    auto all = Measure3d(*img);
    // Each axis contributes extent / (extent - box size), here 100 / (100 - 10) three times, about
    // 1.37 in total. An object touching the border, like the voxel at x = 99, gets the weight 0.
    EXPECT_NEAR(all->vpObjects[1]->dWeightMilesLantuejoul, std::pow(100.0 / 90.0, 3), 1e-12);
    EXPECT_EQ(all->vpObjects[2]->dWeightMilesLantuejoul, 0);  // on the border
    // The hull of a box is the box.
    EXPECT_NEAR(all->vpObjects[1]->dVolumeConvexHull, 1000, 1e-9);
    EXPECT_NEAR(all->vpObjects[1]->dSurfaceAreaConvexHull, all->vpObjects[1]->dSurfaceArea, 1e-9);
    // Box sizes and extents that differ on every axis: 10 x 6 x 3 in 30 x 24 x 18.
    auto flat = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(30, 24, 18),
                                       [](auto x, auto y, auto z) -> std::uint8_t {
                                           return x >= 5 && x < 15 && y >= 4 && y < 10 && z >= 7 && z < 10 ? 1 : 0;
                                       },
                                       2);
    // Traced by axis: 30 / (30 - 10), 24 / (24 - 6) and 18 / (18 - 3), together 1.5 * 1.333 * 1.2
    // = 2.4. With a cube in a cubic image, a box size paired with the wrong axis would go
    // unnoticed.
    EXPECT_DOUBLE_EQ(Measure3d(*flat)->vpObjects[1]->dWeightMilesLantuejoul, 30.0 / 20 * 24.0 / 18 * 18.0 / 15);
}

// A ball, a solid torus and a hollow shell, each in its own image.
TEST(ObjectFeaturesCalculator, BallsToriAndShells) {
    const double R = 20;
    const std::int64_t n = 47;
    // With n = 47 the centre is 23, on a voxel, and the ball spans the indices 3 to 43. It stays
    // clear of the border, and its width is 41 voxels, which is why the diameters below are
    // compared with 2 * R + 1.
    const double c = (n - 1) / 2.0;
    auto ball = Labelled<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(n, n, n),
                                        [&](auto x, auto y, auto z) -> std::uint16_t {
                                            const double d = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                                            return d <= R * R ? 7 : 0;
                                        },
                                        8);
    auto b = Measure3d(*ball);
    const StObjectFeaturesData3d& o = *b->vpObjects[7];
    EXPECT_EQ(o.dEulerNumber, 1);
    // The quantities are compared as ratios to the continuous ball, so one relative tolerance of
    // one percent suits volume, surface and curvature alike, whatever their size.
    EXPECT_NEAR(o.dVolume / (4.0 / 3 * c_dPi * R * R * R), 1, 0.01);
    EXPECT_NEAR(o.dSurfaceArea / (4 * c_dPi * R * R), 1, 0.01);
    EXPECT_NEAR(o.dIntegralOfMeanCurvature / (4 * c_dPi * R), 1, 0.01);
    EXPECT_NEAR(o.dShapeFactor1, 1, 0.03);
    EXPECT_NEAR(o.dDiameterOfBall, 2 * R, 0.1);
    // The hull of ten slabs and the box, reaching rx^2 beyond the object.
    EXPECT_GT(o.dVolumeConvexHull, o.dVolume);
    // The hull has few directions, so it is coarser than the ball. The limit of 1.25 allows for
    // that and still notices a slab that cuts nothing.
    EXPECT_LT(o.dVolumeConvexHull, 1.25 * o.dVolume);
    for (int k = 0; k < 13; ++k) EXPECT_NEAR(o.adDiameters[k], 2 * R + 1, 1.5) << k;

    auto torus = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(40, 40, 16),
                                        [](auto x, auto y, auto z) -> std::uint8_t {
                                            // q is the distance from the circle of radius 12
                                            // around the axis, so the solid has a tube radius of
                                            // 5. One piece with one tunnel gives 1 - 1 = 0.
                                            const double q = std::hypot(x - 19.5, y - 19.5) - 12;
                                            return q * q + (z - 7.5) * (z - 7.5) <= 25 ? 1 : 0;
                                        },
                                        2);
    EXPECT_EQ(Measure3d(*torus)->vpObjects[1]->dEulerNumber, 0);
    auto shell = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(30, 30, 30),
                                        [](auto x, auto y, auto z) -> std::uint8_t {
                                            // A wall between the radii 8 and 12. One piece with
                                            // one enclosed cavity gives 1 + 1 = 2, so the result
                                            // depends on the inner surface being counted.
                                            const double d = std::sqrt((x - 14.5) * (x - 14.5) + (y - 14.5) * (y - 14.5) +
                                                                       (z - 14.5) * (z - 14.5));
                                            return d <= 12 && d >= 8 ? 1 : 0;
                                        },
                                        2);
    EXPECT_EQ(Measure3d(*shell)->vpObjects[1]->dEulerNumber, 2);
}

// The neighbourhood 14.1 (the only one the calculator takes) with and
// without the rotation average: a ball, a solid torus and a hollow ball in
// one image keep 1, 0 and 2. Two voxels sharing an edge are one object for
// the rotations that take their edge line to one of the three of six in the
// neighbourhood, two sharing a corner for one of four corner lines: averaged
// 1.5 and 1.75, one orientation 1 or 2. In 2-D the hexagonal neighbourhood
// joins a pair along (1, 1) but not one along (-1, 1), as the field features
// count them, and averaged both give the mean 1.5; a ring is 0 either way.
TEST(ObjectFeaturesCalculator, EulerNumbersWithAndWithoutTheRotationAverage) {
    // The flag is static and shared by all calculators of the process. The destructor sets it back
    // to false however this test ends, by an exception too; otherwise tests run afterwards would
    // measure with the average.
    struct Restore {
        ~Restore() { CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false; }
    } restore;
    auto volume = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(60, 24, 18),
                                         [](auto x, auto y, auto z) -> std::uint8_t {
                                             const double bx = x - 8.3, by = y - 11.6, bz = z - 8.2;
                                             const double q = std::hypot(x - 27.4, y - 11.5) - 7.5, tz = z - 8.5;
                                             const double sx = x - 48.5, sy = y - 11.5, sz = z - 8.5;
                                             // The hollow ball ends at x = 56, as 48.5 + 8 = 56.5.
                                             // The voxel pairs at x = 57 and 58 are therefore free
                                             // for the labels 4 and 5.
                                             const double r2 = sx * sx + sy * sy + sz * sz;
                                             if (bx * bx + 0.7 * by * by + 1.3 * bz * bz < 40) return 1;
                                             if (q * q + tz * tz <= 9) return 2;
                                             if (r2 <= 64 && r2 >= 16) return 3;
                                             // These two differ by one in x and y and share an
                                             // edge; the next pair differs by one in all three
                                             // indices and shares a corner. Distinct labels keep
                                             // the pairs apart, so each is measured as an object
                                             // of its own.
                                             if ((x == 57 && y == 3 && z == 3) || (x == 58 && y == 4 && z == 3)) return 4;
                                             if ((x == 57 && y == 12 && z == 10) || (x == 58 && y == 13 && z == 11)) return 5;
                                             return 0;
                                         },
                                         6);
    auto plane = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(15, 9),
                                        [](auto x, auto y, auto) -> std::uint8_t {
                                            if ((x == 2 && y == 2) || (x == 3 && y == 3)) return 1;
                                            if ((x == 7 && y == 2) || (x == 6 && y == 3)) return 2;
                                            // The outline of a 4 x 4 square around a hole of 2 x 2
                                            // pixels: one piece less one hole gives 0.
                                            if (x >= 9 && x < 13 && y >= 3 && y < 7 && (x == 9 || x == 12 || y == 3 || y == 6))
                                                return 3;
                                            return 0;
                                        },
                                        4);
    // The labeling data depend on the pixels alone, so one extraction serves both passes of the
    // loop. The result containers are made anew in each pass, so nothing from the first can be
    // mistaken for a result of the second.
    StLabelingData labels3, labels2;
    CExtractorLabelData::Extract(*volume, labels3);
    CExtractorLabelData::Extract(*plane, labels2);
    for (bool average : {false, true}) {
        SCOPED_TRACE(average ? "averaged" : "single orientation");
        // Set before the calculators are made, so the construction and the measurement see the
        // same value.
        CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = average;
        StAllObjectFeaturesData3d all3(labels3.uNoOfLabels, labels3.uMaxLabel);
        CObjectFeaturesCalculator(*volume, false, false, 3).Calculate(labels3, all3);
        EXPECT_EQ(all3.vpObjects[1]->dEulerNumber, 1);
        EXPECT_EQ(all3.vpObjects[2]->dEulerNumber, 0);
        EXPECT_EQ(all3.vpObjects[3]->dEulerNumber, 2);
        // Averaged, the edge pair is joined in 3 of 6 cases, (3 * 1 + 3 * 2) / 6 = 1.5, and the
        // corner pair in 1 of 4, (1 + 3 * 2) / 4 = 1.75. Both values are exact in binary, so they
        // may be compared with EXPECT_EQ.
        const double edge = all3.vpObjects[4]->dEulerNumber, corner = all3.vpObjects[5]->dEulerNumber;
        if (average) {
            EXPECT_EQ(edge, 1.5);
            EXPECT_EQ(corner, 1.75);
        } else {
            // Without the average the count depends on which diagonals the single orientation
            // joins. The test leaves that choice open and refuses fractions.
            EXPECT_TRUE(edge == 1 || edge == 2) << edge;
            EXPECT_TRUE(corner == 1 || corner == 2) << corner;
        }
        StAllObjectFeaturesData2d all2(labels2.uNoOfLabels, labels2.uMaxLabel);
        CObjectFeaturesCalculator(*plane, false, false, 3).Calculate(labels2, all2);
        EXPECT_EQ(all2.vpObjects[1]->dEulerNumber, average ? 1.5 : 1);
        EXPECT_EQ(all2.vpObjects[2]->dEulerNumber, average ? 1.5 : 2);
        EXPECT_EQ(all2.vpObjects[3]->dEulerNumber, 0);
    }
}

TEST(ObjectFeaturesCalculator, LargestLabelsOfThePixelTypeDoNotWrap) {
    // With 255 as the largest label, the number of labels is 256, which no longer fits the pixel
    // type. A counter or loop variable of that type would wrap to 0. The object has 2 * 4 * 4 = 32
    // voxels.
    auto a = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(4, 4, 4),
                                    [](auto x, auto, auto) -> std::uint8_t { return x < 2 ? 255 : 3; }, 256);
    auto all = Measure3d(*a);
    ASSERT_TRUE(all->vpObjects[255]);
    EXPECT_EQ(all->vpObjects[255]->dVolume, 32);
    EXPECT_EQ(all->uNoOfObjects, 2u);
    // The same limit for 16 bits and the 2-D path: label 65535 needs 65536 slots. The object is 2
    // columns by 3 rows, 6 pixels.
    auto b = Labelled<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(4, 3),
                                     [](auto x, auto, auto) -> std::uint16_t { return x < 2 ? 65535 : 0; }, 65536);
    StLabelingData labels;
    CExtractorLabelData::Extract(*b, labels);
    StAllObjectFeaturesData2d flat(labels.uNoOfLabels, labels.uMaxLabel);
    CObjectFeaturesCalculator(*b, false, false, 3).Calculate(labels, flat);
    ASSERT_TRUE(flat.vpObjects[65535]);
    EXPECT_EQ(flat.vpObjects[65535]->dArea, 6);
}

TEST(ObjectFeaturesCalculator, TwoDimensionalFeatures) {
    // A 5 x 3 rectangle at (3, 4) in an image with an offset.
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(12, 10),
                                      [](auto x, auto y, auto) -> std::uint8_t {
                                          return x >= 3 && x < 8 && y >= 4 && y < 7 ? 1 : 0;
                                      },
                                      2);
    // The offset is set to show a difference between the dimensions: the 2-D centre stays at (3 +
    // 7) / 2 = 5 and (4 + 6) / 2 = 5, whereas the 3-D centre includes the offset.
    TELV::CZarnHeaderTools::SetOffset(*img, 100, 200, 0);
    StLabelingData labels;
    CExtractorLabelData::Extract(*img, labels);
    StAllObjectFeaturesData2d all(labels.uNoOfLabels, labels.uMaxLabel);
    CObjectFeaturesCalculator(*img, false, false, 3).Calculate(labels, all);
    const StObjectFeaturesData2d& r = *all.vpObjects[1];
    EXPECT_EQ(r.dArea, 15);
    EXPECT_EQ(r.dEulerNumber, 1);
    EXPECT_NEAR(r.dIntegralOfCurvature, 2 * c_dPi, 1e-12);
    EXPECT_EQ(r.dCenterX, 5);  // without the image offset
    EXPECT_EQ(r.dCenterY, 5);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(r.adAngles[k], k * c_dPi / 4, 1e-12);
    // The circle of equal area: sqrt(4 * 15 / pi).
    EXPECT_NEAR(r.dDiameterOfCircle, std::sqrt(60 / c_dPi), 1e-12);
    // Along x the area 15 is divided by the projection length 3, which gives 5; along y it is 15 /
    // 5 = 3. For a rectangle these are its sides.
    EXPECT_NEAR(r.adDiameters[0], 5, 1e-9);  // area / projection length along x
    EXPECT_NEAR(r.adDiameters[2], 3, 1e-9);
    EXPECT_EQ(all.uTotalPixel, 120u);
    // Labels and boxes are counted in pixels, so the labeling data taken before the change of
    // spacing still hold. A new calculator is made for the new spacing, and the area becomes 15 *
    // 1 * 2 = 30.
    TELV::CZarnHeaderTools::SetSpacing(*img, 1, 2, 1);
    StAllObjectFeaturesData2d spaced(labels.uNoOfLabels, labels.uMaxLabel);
    CObjectFeaturesCalculator(*img, false, false, 3).Calculate(labels, spaced);
    EXPECT_NEAR(spaced.vpObjects[1]->adAngles[1], std::atan2(1.0, 2.0), 1e-12);
    EXPECT_NEAR(spaced.vpObjects[1]->dArea, 30, 1e-9);
}

TEST(ObjectFeaturesCalculator, StatisticsBlocks) {
    auto make = [](std::uint8_t top) {
        // Three slabs across x with 2, 4 and 3 columns of 16 voxels: 32, 64 and 48. With top = 1
        // the last two merge into one object.
        return Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(9, 4, 4),
                                      [=](auto x, auto, auto) -> std::uint8_t { return x < 2 ? 0 : x < 6 ? 1 : top; },
                                      top + 1u);
    };
    auto two = make(1);
    // Statistics over a single object would say nothing, so the request is dropped and the flag
    // tells the caller that the blocks are not filled.
    EXPECT_FALSE(Measure3d(*two, true)->bStatistics);  // labels 0 and 1 only
    auto three = make(2);
    auto all = Measure3d(*three, true, false);
    ASSERT_TRUE(all->bStatistics);
    // Volumes 32 (background), 64 and 48.
    EXPECT_EQ(all->astStatisticsWithoutBackground[0].dVolume, 56);
    // Block 0 holds the means and block 1 the standard deviations. 64 and 48 lie 8 on either side
    // of 56, so the result is sqrt((64 + 64) / (2 - 1)), again with n - 1.
    EXPECT_NEAR(all->astStatisticsWithoutBackground[1].dVolume, std::sqrt(128.0), 1e-12);
    // The background was not measured in this run, so "all" objects are the same two, and the
    // missing record of label 0 must not enter as a zero.
    EXPECT_EQ(all->astStatisticsAll[0].dVolume, 56);
    EXPECT_FALSE(all->vpObjects[0]);
    auto with = Measure3d(*three, true, true);
    EXPECT_EQ(with->astStatisticsWithoutBackground[0].dVolume, 56);
    // With the background the mean is (32 + 64 + 48) / 3 = 48, and the deviation sqrt((256 + 256 +
    // 0) / 2) = 16. The block without the background is unchanged by it.
    EXPECT_EQ(with->astStatisticsAll[0].dVolume, 48);
    EXPECT_EQ(with->astStatisticsAll[1].dVolume, 16);
    EXPECT_EQ(with->astStatisticsAll[0].aDirections[0][0], 1);
    EXPECT_TRUE(with->vpObjects[0]);
    const CValueMap map = *with;
    EXPECT_TRUE(map.HasEntry(CValue_Key("statistics all objects/mean values/diameters")));
    EXPECT_TRUE(map.HasEntry(CValue_Key("statistics without background object/std deviations/volume")));
    // Centre, status and weight belong to single objects, so the statistics maps leave them out.
    EXPECT_FALSE(map.HasEntry(CValue_Key("statistics all objects/mean values/center")));
    EXPECT_FALSE(map.HasEntry(CValue_Key("statistics all objects/std deviations/status")));
    EXPECT_FALSE(map.HasEntry(CValue_Key("statistics all objects/mean values/weight Miles-Lantuejoul")));
    EXPECT_EQ(At(map, "object 0/volume"), 32);  // the background, merged with its labeling entries
    EXPECT_EQ(map.Entry(CValue_Key("object 0/no. of voxels"), true)->Long(), 32);
    // A mono image runs the plain pass but keeps the flag.
    auto mono = Labelled<std::uint8_t>(TELV::IMAGE_BINARY_FG, CSize(9, 4, 4),
                                       [](auto x, auto, auto) -> std::uint8_t { return x < 3 ? 0 : x < 6 ? 1 : 2; }, 3);
    auto m = Measure3d(*mono, true);
    EXPECT_TRUE(m->bStatistics);
    // For a mono image the blocks stay zero although the flag is true, so the flag alone does not
    // prove that they hold figures.
    EXPECT_EQ(m->astStatisticsAll[0].dVolume, 0);
}

// Labeling data read back from attributes that do not belong to the image
// are refused before anything is measured.
TEST(ObjectFeaturesCalculator, RefusesLabelingDataThatDoNotFitTheImage) {
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(6, 5, 4),
                                      [](auto x, auto, auto) -> std::uint8_t { return x == 2 ? 1 : 0; }, 2);
    StLabelingData labels;
    CExtractorLabelData::Extract(*img, labels);
    // One constant calculator serves all cases, which requires that a refused call leaves nothing
    // behind in it that would affect the next.
    const CObjectFeaturesCalculator calc(*img, false, false, 3);
    struct Case {
        // Each case changes a fresh copy of valid data in one respect, so the message can be
        // traced to that change. The slab x = 2 has the box offset (2, 0, 0) and the size (1, 5,
        // 4).
        std::function<void(StLabelingData&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](StLabelingData& d) { d.vBoxSizeX[1] = 6; },
         "the box of label 1 lies outside the image (axis x: offset 2, size 6, image offset 0, extent 6)."},
        {[](StLabelingData& d) { d.vBoxOffsetZ[1] = -1; },
         "the box of label 1 lies outside the image (axis z: offset -1, size 4, image offset 0, extent 4)."},
        {[](StLabelingData& d) { d.vBoxSizeY[1] = 0; },
         "the box of label 1 lies outside the image (axis y: offset 0, size 0, image offset 0, extent 5)."},
        {[](StLabelingData& d) {
             // The arrays have to be enlarged before label 300 can be given a pixel. The count
             // alone makes it an object, and 300 is more than an 8-bit pixel can hold.
             d.Resize(301);
             d.vNoOfPixels[300] = 1;
         },
         "label 300 cannot occur in an image of type 'IMAGE_GREY_8'."},
        {[](StLabelingData& d) { d.uDim = 2; }, "labeling data of dimension 2 do not belong to a 3d image."},
    };
    for (const auto& c : cases) {
        StLabelingData bad = labels;
        c.change(bad);
        // Sized from the changed data, so label 300 has a slot and the refusal cannot stem from a
        // container that is too small.
        StAllObjectFeaturesData3d all(bad.uNoOfLabels, bad.uMaxLabel);
        EXPECT_EQ(XeloWhat([&] { calc.Calculate(bad, all); }), c.message);
        EXPECT_EQ(all.uNoOfObjects, 0u);
    }
    // The same through the attributes: a stored box beyond the image.
    StLabelingData bad = labels;
    bad.vBoxSizeX[1] = 9;
    // In-place calculation prefers labeling data stored with the image, so the wrong box gets in
    // through the attributes: 2 + 9 = 11 against the extent 6. The pixels themselves are still
    // valid.
    TELV::CZarnHeaderTools::SetFeatures(*img, "Objects", static_cast<CValueMap>(bad));
    EXPECT_EQ(XeloWhat([&] { CObjectFeatures::Calculate(*img, false, true, 3); }),
              "the box of label 1 lies outside the image (axis x: offset 2, size 9, image offset 0, extent 6).");
}

// ---- entry points ------------------------------------------------------------------------------

TEST(ObjectFeaturesEntryPoints, InPlaceStoredLabelingDataAndReplacement) {
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(6, 5, 4),
                                      [](auto x, auto y, auto) -> std::uint8_t { return x == 2 ? 1 : y == 4 ? 2 : 0; }, 3);
    // "Features" is occupied by a string. The calculation has to replace it with a map, or the
    // path below it could not be created.
    img->Attributes().SetEntry(CValue_Key("Features"), new TELV::CValueString("not a map"));
    CObjectFeatures::Calculate(*img, false, false, 3);
    // A reference to the live attributes, so the checks after the second calculation see its
    // results without fetching the map again.
    const CValueMap& a = img->Attributes();
    EXPECT_EQ(std::string(CObjectFeatures::s_szTagObjectFeaturesInImageAttributes), "Features/Object Features");
    // Just one entry: the labeling data made for this run are not left next to the features. They
    // are stored when asked for, as the call of Extract below does.
    EXPECT_EQ(a.Entry(CValue_Key("Features"), true)->Map()->Size(), 1u);
    // The column x = 2 takes 5 * 4 = 20 voxels. It also wins the voxels with y = 4, because the
    // condition for label 1 is tested first.
    EXPECT_EQ(At(a, "Features/Object Features/object 1/volume"), 20);
    EXPECT_EQ(a.Entry(CValue_Key("Features/Object Features/no. of objects"), true)->Long(), 2);
    EXPECT_FALSE(a.HasEntry(CValue_Key("Features/Object Features/object 0")));
    EXPECT_EQ(a.Entry(CValue_Key("Features/Object Features/maximum label"), true)->Long(), 2);

    // Stored labeling data are used as they are: label 2 is dropped there.
    CExtractorLabelData::Extract(*img);
    TELV::CValueMap* stored = img->Attributes().Entry(CValue_Key("Features/Objects"), true)->Map();
    // The pixels with label 2 are still there; just the stored count says that the label is
    // absent. One object in the result therefore proves that the stored data were used and that
    // the earlier features, with two objects, were replaced.
    stored->Entry(CValue_Key("Objects/object 2/no. of voxels"), true)->Long() = 0;
    CObjectFeatures::Calculate(*img, false, false, 3);
    EXPECT_TRUE(a.HasEntry(CValue_Key("Features/Objects")));
    EXPECT_EQ(a.Entry(CValue_Key("Features/Object Features/no. of objects"), true)->Long(), 1);
    EXPECT_FALSE(a.HasEntry(CValue_Key("Features/Object Features/object 2/volume")));

    // Into a map; 2-D with statistics and the background.
    auto flat = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(9, 4),
                                       [](auto x, auto, auto) -> std::uint8_t { return x / 3; }, 3);
    CValueMap out;
    // The form with an output map writes below "Object Features" there. The three labels are
    // strips of 3 x 4 = 12 pixels, and the background counts as an object with its own 12.
    CObjectFeatures::Calculate(*flat, out, true, true, 3);
    EXPECT_EQ(At(out, "Object Features/object 0/area"), 12);
    EXPECT_EQ(At(out, "Object Features/total area"), 36);
    EXPECT_EQ(At(out, "Object Features/unit area"), 1);
    EXPECT_EQ(out.Entry(CValue_Key("Object Features/total pixel"), true)->Long(), 36);
    EXPECT_TRUE(out.HasEntry(CValue_Key("Object Features/statistics all objects/mean values/area")));
    EXPECT_TRUE(out.HasEntry(CValue_Key("Object Features/object 2/no. of pixels")));
}

TEST(ObjectFeaturesEntryPoints, AliasesGiveTheCalculatorsValues) {
    auto img = Labelled<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(12, 11, 10),
                                      [](auto x, auto y, auto z) -> std::uint8_t {
                                          return (x - 5) * (x - 5) + (y - 5) * (y - 5) + (z - 4) * (z - 4) < 14 ? 1 : 0;
                                      },
                                      2);
    auto all = Measure3d(*img);
    StObjectFeaturesData3d r;
    // Just the histogram is handed over. The shape features must follow from it and the spacing,
    // without the image or the labeling data.
    std::copy(all->vpObjects[1]->auHistogram, all->vpObjects[1]->auHistogram + 318, r.auHistogram);
    const double v[3] = {1, 1, 1};
    CalculateObjectShapeFeatures3d(v, 3, false, r);
    // Compared exactly, without a tolerance: both ways must run the same arithmetic on the same
    // counts. A reordered sum in one of them could already fail here.
    EXPECT_EQ(r.dVolume, all->vpObjects[1]->dVolume);
    EXPECT_EQ(r.dSurfaceArea, all->vpObjects[1]->dSurfaceArea);
    EXPECT_EQ(r.dShapeFactor2, all->vpObjects[1]->dShapeFactor2);
    EXPECT_EQ(r.dEulerNumber, 1);
    // The estimators under their other names.
    const auto& h = r.auHistogram;
    EXPECT_EQ(EstimateVolume3d(h, 1, 1, 1), r.dVolume);
    double terms[26], weights[7], sections[13], normals[7];
    // The surface is formed in two parts, terms from the histogram and weights from the spacing,
    // and then combined. The mean curvature below follows the same pattern with 13 sections and 7
    // normals.
    SurfaceAreaTerms3d(h, v, terms);
    SurfaceAreaWeights3d(v, weights);
    EXPECT_EQ(CombineSurfaceArea3d(terms, weights), r.dSurfaceArea);
    MeanCurvatureTerms3d(h, v, sections);
    MeanCurvatureWeights3d(v, normals);
    EXPECT_EQ(CombineMeanCurvature3d(sections, normals), r.dIntegralOfMeanCurvature);
    EXPECT_EQ(EstimateEulerNumber3d(h, 3, false), 1);
    double bounds[20], d[13];
    // Pair k runs from k to 2k + 1 and so has the width k + 1, different for each pair. The result
    // tells which pair a diameter was taken from: width 5 is pair 4, width 8 is pair 7.
    for (int k = 0; k < 10; ++k) {
        bounds[2 * k] = k;
        bounds[2 * k + 1] = 2 * k + 1;
    }
    // The axis diameters come from first and last coordinate, 5 - 2 = 3 along x and 7 - 7 = 0
    // along z, the diagonal ones from the pairs. The diagonals are not in the order of the pairs:
    // the first, d[3], takes pair 4.
    CalculateObjectDiameters3d(2, 5, 0, 1, 7, 7, bounds, v, d);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[2], 0);  // equal first and last
    EXPECT_NEAR(d[3], 5 / std::sqrt(2.0), 1e-15);  // pair 4: X + Y
    EXPECT_NEAR(d[12], 8 / std::sqrt(3.0), 1e-15);  // pair 7: X + Y - Z
}

// Blobs that every connectivity sees alike, against regionprops; the map
// written as CSV is read by pandas.
TEST(ObjectFeaturesEntryPoints, EqualRegionpropsAndReadByPandas) {
    XELO_REQUIRE_PEER("numpy, scipy, skimage, pandas");
    CExchange ex("crosscheck_measurement.py");
    std::mt19937 rng(6161);
    const std::int64_t n = 40;
    std::vector<std::uint16_t> v(static_cast<std::size_t>(n * n * n), 0);
    // Centres from 3 to 36 and radii up to 3 keep each cube within the indices 0 to 39, so the
    // loops that fill it need no clamping. The search of the margin reaches one voxel further and
    // does.
    std::uniform_int_distribution<int> at(3, static_cast<int>(n) - 4), radius(1, 3);
    std::uint16_t label = 0;
    for (int k = 0; k < 60; ++k) {
        const int cx = at(rng), cy = at(rng), cz = at(rng), r = radius(rng);
        // Requiring an empty margin keeps two boxes from touching, even at a corner. Otherwise the
        // Euler numbers could depend on the neighbourhood, and the two programs would differ
        // without either being wrong.
        bool free = true;
        // The one-pixel margin around the box, as far as the image reaches.
        const int last = static_cast<int>(n) - 1;
        for (int z = std::max(cz - r - 1, 0); z <= std::min(cz + r + 1, last) && free; ++z)
            for (int y = std::max(cy - r - 1, 0); y <= std::min(cy + r + 1, last) && free; ++y)
                for (int x = std::max(cx - r - 1, 0); x <= std::min(cx + r + 1, last); ++x)
                    if (v[static_cast<std::size_t>((z * n + y) * n + x)] != 0) free = false;
        if (!free) continue;
        // Labels grow by 1 to 3, which leaves gaps. Labels without an object must yield no record
        // and must not shift the others.
        label = static_cast<std::uint16_t>(label + 1 + rng() % 3);
        for (int z = cz - r; z <= cz + r; ++z)
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)  // boxes: convex in every connectivity
                    v[static_cast<std::size_t>((z * n + y) * n + x)] = label;
    }
    auto img = telvtest::MakeImage<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(n, n, n), v);
    TELV::CZarnHeaderTools::SetNumberOfLabels(*img, label + 1u);
    auto all = Measure3d(*img);
    std::vector<double> rows;
    // Goes by label, so the rows come in ascending order, and the gaps are skipped through their
    // empty slots.
    for (std::uint64_t l = 1; l <= all->uMaxLabel; ++l) {
        if (!all->vpObjects[l]) continue;
        const auto& o = *all->vpObjects[l];
        // Six numbers per object in a fixed order. The 2-D rows further down keep the same layout,
        // and the CSV check finds the volumes by their position in it.
        for (double x : {double(l), o.dVolume, o.dCenterX, o.dCenterY, o.dCenterZ, o.dEulerNumber}) rows.push_back(x);
    }
    // The extents are written as text and must be changed together with n.
    ex.Line("regionprops\tu16\t40\t40\t40\t" + ex.Write(v) + "\t" + ex.Write(rows));
    // 2-D: rectangles of an 8-bit image.
    {
        const std::int64_t w = 60, hgt = 45;
        std::vector<std::uint8_t> flat(static_cast<std::size_t>(w * hgt), 0);
        std::uint8_t top = 0;
        for (int k = 0; k < 40; ++k) {
            // The ranges fit the image: x0 is at most 54 and the width at most 6, so x1 reaches 60
            // at most; in y it is 39 + 6 = 45.
            const int x0 = static_cast<int>(rng() % 55), y0 = static_cast<int>(rng() % 40);
            const int x1 = std::min<int>(static_cast<int>(w), x0 + 1 + static_cast<int>(rng() % 6));
            const int y1 = std::min<int>(static_cast<int>(hgt), y0 + 1 + static_cast<int>(rng() % 6));
            bool free = true;
            // x1 and y1 lie one past the rectangle, so going up to y1 + 1 covers exactly one
            // further row, matching the start at y0 - 1.
            for (int y = std::max(0, y0 - 1); y < std::min<int>(static_cast<int>(hgt), y1 + 1) && free; ++y)
                for (int x = std::max(0, x0 - 1); x < std::min<int>(static_cast<int>(w), x1 + 1); ++x)
                    if (flat[static_cast<std::size_t>(y * w + x)] != 0) free = false;
            if (!free) continue;
            ++top;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) flat[static_cast<std::size_t>(y * w + x)] = top;
        }
        auto img2 = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(w, hgt), flat);
        TELV::CZarnHeaderTools::SetNumberOfLabels(*img2, top + 1u);
        StLabelingData labels2;
        CExtractorLabelData::Extract(*img2, labels2);
        StAllObjectFeaturesData2d all2(labels2.uNoOfLabels, labels2.uMaxLabel);
        CObjectFeaturesCalculator(*img2, false, false, 3).Calculate(labels2, all2);
        std::vector<double> rows2;
        for (std::uint64_t l = 1; l <= all2.uMaxLabel; ++l) {
            if (!all2.vpObjects[l]) continue;
            const auto& o = *all2.vpObjects[l];
            // The 0.0 fills the place of the z centre, so that a row has six numbers as in 3-D.
            for (double x : {double(l), o.dArea, o.dCenterX, o.dCenterY, 0.0, o.dEulerNumber}) rows2.push_back(x);
        }
        // The third extent is 0 for a plane image, where the 3-D case gives 40.
        ex.Line("regionprops\tu8\t60\t45\t0\t" + ex.Write(flat) + "\t" + ex.Write(rows2));
    }
    // The CSV of the map.
    CValueMap map;
    // Measured again through the entry point, from the same image as the rows above, so the
    // volumes in the CSV can be compared with those rows.
    CObjectFeatures::Calculate(*img, map, true, false, 3);
    std::ostringstream csv;
    CFeaturesToCsv::SaveObjectFeatures(csv, *map.Entry(CValue_Key("Object Features"), true)->Map());
    const std::string text = csv.str();
    const std::string file = ex.Write(std::vector<char>(text.begin(), text.end()));
    std::string volumes;
    // Starts at 1, the volume in the first row, and steps by the row length 6. At unit spacing the
    // cubes have whole volumes, 27, 125 or 343, so the cast to long loses nothing.
    for (std::size_t i = 1; i < rows.size(); i += 6) volumes += (volumes.empty() ? "" : ",") + std::to_string(static_cast<long>(rows[i]));
    ex.Line("csv\t" + file + "\tvolume\t" + volumes);
    // Comes last, after the 3-D, the 2-D and the CSV case have been added to the exchange.
    ex.ExpectSummary("\n0 mismatches");
}

}  // namespace

}  // namespace objectfeaturestest
