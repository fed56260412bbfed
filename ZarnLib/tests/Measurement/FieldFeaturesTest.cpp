// Field features: the digital ball's intrinsic volumes, configuration counts
// against an independent numpy count, Euler numbers against scikit-image,
// the counting cases (faces, edges, corner, window, cylinder, 2-D), the
// records' value maps and the refusals in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using zarnmeasure::Binary;
using zarnmeasure::Message;

namespace {

// Reads one number from a value map; the slashes in the path lead into nested maps.
double Entry(const CValueMap& m, const char* path) { return m.Entry(CValue_Key(path), true)->Double(); }

// Makes a repeatable test image with many components, holes and tunnels: a sum of waves cut at the
// threshold, with about 8 % of the voxels flipped.
std::unique_ptr<CImage> Blobs(const CSize& size, std::uint32_t seed, double threshold, int margin) {
    zarntest::CLcg rng(seed);
    return Binary(size, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const double r = std::sin(0.9 * double(x)) + std::cos(0.7 * double(y)) + std::sin(0.8 * double(z + x));
        // The margin stays background. A flat image is tested in x and y alone, since its z of 0
        // would fail z >= margin for a margin of 1.
        const bool inside = x >= margin && y >= margin && x < size.x - margin && y < size.y - margin &&
                            (size.Dim() == 2 || (z >= margin && z < size.z - margin));
        // The comparison of the two conditions with != does the flipping. Random numbers are drawn
        // for voxels inside the margin only, so a change of margin also changes the noise.
        return inside && ((r > threshold) != (rng.Next() < 0.08));
    });
}

}  // namespace

TEST(FieldFeatures, DigitalBallHasTheKnownIntrinsicVolumes) {
    telvtest::StreamCapture quiet(std::cout);
    auto ball = Binary(CSize(32, 32, 32), [](std::int64_t x, std::int64_t y, std::int64_t z) {
        // The centre lies between the voxels 15 and 16, which keeps the ball symmetric in the 32
        // voxels of each axis. The radius is 12.
        const double dx = double(x) - 15.5, dy = double(y) - 15.5, dz = double(z) - 15.5;
        return dx * dx + dy * dy + dz * dz <= 144;
    });
    StFieldFeaturesData3d data;
    CFieldFeatures().Calculate(*ball, StFieldFeaturesData3d::StandardParameter(), data);
    // For a true ball of radius 12 the volume is 7238.2, the surface 1809.6 and the integral of
    // mean curvature 150.8. The expected values are those of the digital ball, a little below.
    EXPECT_DOUBLE_EQ(data.m_dVolume, 7208);
    EXPECT_NEAR(data.m_dSurface, 1795.55, 0.01);
    EXPECT_NEAR(data.m_dIntegralOfMeanCurvature, 149.38, 0.01);
    EXPECT_DOUBLE_EQ(data.m_dEulerNumber, 1);
    // A solid ball is one component without tunnels or cavities, so all four neighbourhoods must
    // agree on 1.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(data.m_adEulerNumbers[i], 1) << i;
    EXPECT_DOUBLE_EQ(data.m_dTotalVolume, 32768);
    EXPECT_EQ(data.m_nNumberOfFields, 1);
    // The total curvature is 4 pi times the Euler number.
    EXPECT_NEAR(data.m_dIntegralOfTotalCurvature, 4 * M_PI, 1e-12);
    // The distributions are distributions.
    double s = 0, f = 0;
    // Sums over the 13 directions; each orientation distribution has to add up to 1.
    for (int k = 0; k < 13; ++k) {
        EXPECT_GE(data.m_adSurfaceOrientation[k], 0);
        s += data.m_adSurfaceOrientation[k];
        f += data.m_adFiberOrientation[k];
    }
    EXPECT_NEAR(s, 1, 1e-12);
    EXPECT_NEAR(f, 1, 1e-12);

    // Scaling all spacings by t scales volume by t^3, surface by t^2, IMC by t.
    CZarnHeaderTools::SetSpacing(*ball, 2, 2, 2);
    StFieldFeaturesData3d scaled;
    // Spacing 2 gives factors 8, 4 and 2 for volume, surface and mean curvature. The densities are
    // per volume, so that of the surface falls by 4 / 8 and that of the Euler number by 1 / 8.
    CFieldFeatures().Calculate(*ball, StFieldFeaturesData3d::StandardParameter(), scaled);
    EXPECT_NEAR(scaled.m_dVolume, 8 * data.m_dVolume, 1e-6);
    EXPECT_NEAR(scaled.m_dSurface, 4 * data.m_dSurface, 1e-6);
    EXPECT_NEAR(scaled.m_dIntegralOfMeanCurvature, 2 * data.m_dIntegralOfMeanCurvature, 1e-9);
    EXPECT_NEAR(scaled.m_dSurfaceDensity, data.m_dSurfaceDensity / 2, 1e-12);
    EXPECT_NEAR(scaled.m_dEulerDensity, data.m_dEulerDensity / 8, 1e-15);
    // A fractal dimension has no unit and must not react to the spacing.
    EXPECT_NEAR(scaled.m_dSurfaceFractalDimension, data.m_dSurfaceFractalDimension, 1e-12);
}

// Recounts the 2x2x2 voxel patterns with shifted numpy arrays, for cells of edge 1 and of edge 2,
// and checks that the partition counts each voxel once.
TEST(FieldFeatures, CountsEqualAnIndependentNumpyCount) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(13, 11, 9);
    // Margin 0 lets the foreground touch the image faces, so cells at the border are tested with
    // real patterns.
    auto img = Blobs(size, 3, 0.2, 0);
    StFieldFeaturesParameter p;
    StNeighborConfiguration counts;
    CFieldFeatures().Calculate(*img, p, counts);
    // Cells of edge 1 and 2, code bit dx + 2 dy + 4 dz.
    const std::vector<double> got = [&] {
        std::vector<double> v;
        for (int c = 0; c < 256; ++c) v.push_back(double(counts.m_aConfigurations[c]));
        for (int c = 0; c < 256; ++c) v.push_back(double(counts.m_aCoarseConfigurations[c]));
        return v;
    }();
    // A cell is counted where all of it fits, so 12 * 10 * 8 = 960 cells of edge 1 and 11 * 9 * 7
    // = 693 of edge 2. Its code sets bit dx + 2 dy + 4 dz for each foreground corner.
    const auto want = zarntest::Numpy(
        "a = a0.astype(np.int64)\n"
        "def hist(s):\n"
        "    Z, Y, X = a.shape\n"
        "    code = np.zeros((Z - s, Y - s, X - s), dtype=np.int64)\n"
        "    for dz in (0, 1):\n"
        "        for dy in (0, 1):\n"
        "            for dx in (0, 1):\n"
        "                code += a[dz*s:Z-s+dz*s, dy*s:Y-s+dy*s, dx*s:X-s+dx*s] << (dx + 2*dy + 4*dz)\n"
        "    return np.bincount(code.ravel(), minlength=256)\n"
        "out = np.concatenate([hist(1), hist(2)])",
        {zarnmeasure::AsDouble(*img)}, {9, 11, 13});
    EXPECT_EQ(got, want);
    std::uint64_t sum = 0, odd = 0;
    // The partition has 318 entries: 256 cell codes, three face blocks of 16, three edge blocks of
    // 4 and a corner block of 2. Every block starts at an even index, so an odd index means that
    // bit 0, the voxel at the cell's origin, is foreground.
    for (int i = 0; i < 318; ++i) {
        sum += counts.m_aPartition[i];
        if (i % 2) odd += counts.m_aPartition[i];
    }
    // Each voxel is the origin of just one cell, face square, edge piece or corner, so the sum is
    // the number of voxels.
    EXPECT_EQ(sum, std::uint64_t(13 * 11 * 9));
    std::uint64_t fg = 0;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(*img)) fg += v;
    EXPECT_EQ(odd, fg);
}

TEST(FieldFeatures, EulerNumbersAgreeWithScikitImage) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    telvtest::StreamCapture quiet(std::cout);
    zarntest::CNumpyBatch batch;
    // One image: threshold and seed go in, the Euler numbers of the 6- and the 26-neighbourhood
    // come out, and id finds the reference in the batch.
    struct StCase {
        double threshold;
        std::uint32_t seed;
        double n6 = 0, n26 = 0;
        std::size_t id = 0;
    } cases[] = {{0.6, 1}, {0.0, 2}, {-0.4, 3}, {1.1, 4}};
    // The loop needs the reference: results are written back into the cases and read again after
    // the batch has run.
    for (auto& c : cases) {
        // The margin of 1 keeps the foreground off the image faces, so no component is cut and the
        // number is that of the whole object.
        auto img = Blobs(CSize(14, 12, 10), c.seed, c.threshold, 1);
        StFieldFeaturesData3d data;
        CFieldFeatures().Calculate(*img, StFieldFeaturesData3d::StandardParameter(), data);
        // Index 0 is the 6-neighbourhood and index 3 the 26-neighbourhood, which scikit-image
        // calls connectivity 1 and 3.
        c.n6 = data.m_adEulerNumbers[0];
        c.n26 = data.m_adEulerNumbers[3];
        c.id = batch.Add("import skimage.measure\nb = a0 > 0\n"
                         "out = [skimage.measure.euler_number(b, connectivity=1), "
                         "skimage.measure.euler_number(b, connectivity=3)]",
                         {zarnmeasure::AsDouble(*img)}, {10, 12, 14});
    }
    batch.Run();
    for (auto& c : cases) {
        const auto r = batch.Result(c.id);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(c.n6, r[0]) << c.threshold;
        EXPECT_EQ(c.n26, r[1]) << c.threshold;
    }
}

// Small images whose counts can be worked out by hand. They pin down the layout of the partition,
// the bit order of the codes and the meaning of the window's end.
TEST(FieldFeatures, CountingCasesOfFacesWindowsAndTwoDimensions) {
    telvtest::StreamCapture quiet(std::cout);
    StFieldFeaturesParameter p;
    {  // 3x3x3 all foreground.
        auto img = Binary(CSize(3, 3, 3), [](auto, auto, auto) { return true; });
        StNeighborConfiguration c;
        CFieldFeatures().Calculate(*img, p, c);
        // Three voxels per axis hold 2 * 2 * 2 cells of edge 1 and a single cell of edge 2.
        EXPECT_EQ(c.m_aConfigurations[255], 8u);
        EXPECT_EQ(c.m_aCoarseConfigurations[255], 1u);
        EXPECT_EQ(c.m_aPartition[255], 8u);
        // The last entry of each face block, 256 + 15, 272 + 15 and 288 + 15, stands for a full
        // square; 307, 311 and 315 are the full edge pieces. Together 8 + 3 * 4 + 3 * 2 + 1 = 27,
        // the number of voxels.
        for (int i : {271, 287, 303}) EXPECT_EQ(c.m_aPartition[i], 4u) << i;
        for (int i : {307, 311, 315}) EXPECT_EQ(c.m_aPartition[i], 2u) << i;
        EXPECT_EQ(c.m_aPartition[317], 1u);
    }
    {  // The single voxel (1,0,0) in a 2x2x2 image: code 2.
        auto img = Binary(CSize(2, 2, 2), [](auto x, auto y, auto z) { return x == 1 && y == 0 && z == 0; });
        StNeighborConfiguration c;
        CFieldFeatures().Calculate(*img, p, c);
        // The neighbour in x is bit 1, value 2, and the neighbour in z is bit 4, value 16. Swapped
        // axes would put the voxel into entry 16.
        EXPECT_EQ(c.m_aConfigurations[2], 1u);
        EXPECT_EQ(c.m_aConfigurations[16], 0u);
    }
    {  // A window: only its cells, the faces on its last coordinates.
        auto img = Binary(CSize(8, 7, 6), [](auto, auto, auto) { return true; });
        StFieldFeaturesParameter w;
        w.nMaskId = 0;
        // Both ends belong to the window: x runs from 1 to 4, which is four voxels but three
        // cells.
        w.vFrom = {1, 2, 1};
        w.vTo = {4, 4, 3};
        StNeighborConfiguration c;
        CFieldFeatures().Calculate(*img, w, c);
        EXPECT_EQ(c.m_aConfigurations[255], 3u * 2u * 2u);
        std::uint64_t sum = 0;
        for (std::uint64_t v : c.m_aPartition) sum += v;
        // All 4 * 3 * 3 voxels of the window are counted once, although the image goes on behind
        // its far faces.
        EXPECT_EQ(sum, 4u * 3u * 3u);
    }
    {  // 2-D: all foreground 3x3.
        auto img = Binary(CSize(3, 3), [](auto, auto, auto) { return true; });
        StFieldFeaturesParameter q = StFieldFeaturesData2d::StandardParameter();
        StNeighborConfiguration c;
        CFieldFeatures().Calculate(*img, q, c);
        // In 2-D the partition is shorter: 16 square codes, two edge blocks of 4 and a corner
        // block of 2, 26 entries in all.
        EXPECT_EQ(c.m_aPartition[15], 4u);
        // A flat square fills every second bit of the 8-bit code: 1 + 4 + 16 + 64 = 85.
        EXPECT_EQ(c.m_aConfigurations[85], 4u);
        EXPECT_EQ(c.m_aPartition[25], 1u);
        std::uint64_t sum = 0;
        for (int i = 0; i < 26; ++i) sum += c.m_aPartition[i];
        // Four squares, two pieces on each of the two edges and one corner make 9 pixels.
        EXPECT_EQ(sum, 9u);
    }
}

// Counting and reading are separate steps: one count with the standard parameters serves every 2-D
// neighbourhood id. The second half checks how the direction angles follow the spacing.
TEST(FieldFeatures, TwoDimensionalEulerNumbersAndAngles) {
    telvtest::StreamCapture quiet(std::cout);
    auto pixel = Binary(CSize(7, 6), [](auto x, auto y, auto) { return x == 3 && y == 2; });
    auto full = Binary(CSize(7, 6), [](auto, auto, auto) { return true; });
    for (int id : {0, 3, 6, 9}) {
        StFieldFeaturesParameter p = StFieldFeaturesData2d::StandardParameter();
        p.nNeighborhoodId = id;
        // The counting takes N6.1 only; the features read every 2-D id.
        StFieldFeaturesParameter counting = StFieldFeaturesData2d::StandardParameter();
        StNeighborConfiguration c;
        CFieldFeatures().Calculate(*pixel, counting, c);
        StFieldFeaturesData2d d;
        CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(c, p, d, nullptr);
        // A single pixel is one component without a hole in any connectivity.
        EXPECT_EQ(d.m_dEulerNumber, 1) << id;
        EXPECT_EQ(d.m_dArea, 1) << id;
        StNeighborConfiguration f;
        CFieldFeatures().Calculate(*full, counting, f);
        CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(f, p, d, nullptr);
        // A full window shows no boundary, so the Euler number is 0 and not the 1 of a filled
        // rectangle.
        EXPECT_EQ(d.m_dEulerNumber, 0) << id;
    }
    CZarnHeaderTools::SetSpacing(*pixel, 1, 2, 1);
    StFieldFeaturesData2d d;
    CFieldFeatures().Calculate(*pixel, StFieldFeaturesData2d::StandardParameter(), d);
    // The common divisor 1.5, the mean of the spacings 1 and 2, cancels out, leaving atan(1 / 2) =
    // 0.4636.
    const double t = std::atan2(1 / 1.5, 2 / 1.5);
    EXPECT_NEAR(t, 0.4636, 1e-4);
    // The eight directions go once round the circle; the slanted ones are t mirrored into the
    // other quadrants.
    const double want[8] = {0, t, M_PI / 2, M_PI - t, M_PI, M_PI + t, 3 * M_PI / 2, 2 * M_PI - t};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(d.m_adDirectionAngles[i], want[i]);
    // One pixel of 1 by 2.
    EXPECT_DOUBLE_EQ(d.m_dArea, 2);
    // The record converts itself into the nested map. The angle is part of the key, with six
    // decimals, so these keys change with the spacing.
    const CValueMap m = d;
    EXPECT_TRUE(m.HasEntry(CValue_Key("Chord Length/mean chord lengths/0.463648 rad")));
}

// Fixes the values returned where a quotient has nothing to divide by: no counts at all, and an
// image without any boundary.
TEST(FieldFeatures, EmptyCountsAndAFullWindowGiveTheDegenerateValues) {
    StNeighborConfiguration zero;
    StFieldFeaturesData3d d;
    CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(zero, StFieldFeaturesParameter(), d, nullptr);
    // Volume and surface density answer -1 when nothing was counted, while the curvature densities
    // answer 0. Callers have to tell these apart from measured values.
    EXPECT_EQ(d.m_dVolumeDensity, -1);
    EXPECT_EQ(d.m_dSurfaceDensity, -1);
    EXPECT_EQ(d.m_dMeanCurvatureDensity, 0);
    EXPECT_EQ(d.m_dEulerDensity, 0);
    EXPECT_EQ(d.m_dSurfaceFractalDimension, 3);
    EXPECT_EQ(d.m_dMeanCurvatureFractalDimension, 1);
    // This is the double just below 1. The comparison is exact, so a different order of the
    // arithmetic can break it.
    EXPECT_EQ(d.m_dTotalCurvatureFractalDimension, 0.9999999999999999);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(d.m_adSurfaceOrientation[k], 0);

    telvtest::StreamCapture quiet(std::cout);
    auto full = Binary(CSize(6, 5, 4), [](auto, auto, auto) { return true; });
    // The record d is used again, so every value checked from here on also shows that the old one
    // was replaced.
    CFieldFeatures().Calculate(*full, StFieldFeaturesData3d::StandardParameter(), d);
    EXPECT_EQ(d.m_dEulerNumber, 0);
    EXPECT_EQ(d.m_dSurface, 0);
    // Without a boundary there is no chord to average, and -1 stands for that.
    EXPECT_EQ(d.m_dMeanChordLength, -1);
    // Position (2, 2, 2) is off all faces of the 6x5x4 image, so the voxel is seen from every
    // side.
    auto dot = Binary(CSize(6, 5, 4), [](auto x, auto y, auto z) { return x == 2 && y == 2 && z == 2; });
    CFieldFeatures().Calculate(*dot, StFieldFeaturesData3d::StandardParameter(), d);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.m_adEulerNumbers[i], 1);
    EXPECT_EQ(d.m_dVolume, 1);
}

TEST(FieldFeatures, CylinderCountsTheCellsOfTheDiscOverTheHeight) {
    telvtest::StreamCapture quiet(std::cout);
    auto full = Binary(CSize(12, 12, 8), [](auto, auto, auto) { return true; });
    StFieldFeaturesParameter p;
    // Mask 1 is the cylinder. The box from vFrom to vTo still applies, but it is larger than the
    // disc and taller than the mask, so the mask decides the counts.
    p.nMaskId = 1;
    p.vFrom = {0, 0, 1};
    p.vTo = {11, 11, 6};
    p.vMaskCenter = {5, 5, 0};
    p.dMaskRadius = 2.5;
    // Four layers of voxels hold three layers of cells, 3 * 12 = 36, and two layers of cells of
    // edge 2.
    p.nMaskHeight = 4;
    StNeighborConfiguration c;
    CFieldFeatures().Calculate(*full, p, c);
    // The 12 cells of the disc's mask in each of 3 layers of cells, the top
    // face with its 12 squares.
    EXPECT_EQ(c.m_aConfigurations[255], 36u);
    // The coarse cells use the same 12 mask cells as the fine ones: 2 * 12 = 24.
    EXPECT_EQ(c.m_aCoarseConfigurations[255], 24u);
    EXPECT_EQ(c.m_aPartition[288 + 15], 12u);
}

// Covers the default records, which fields equality looks at, the mapping from index to
// neighbourhood id and the transposed adding of counts.
TEST(FieldFeatures, RecordsAndTheirValueMaps) {
    StFieldFeaturesData3d a, b;
    EXPECT_TRUE(a == b);
    const CValueMap m = a;
    // A record without any measurement reads as empty space: porosity 1.
    EXPECT_EQ(Entry(m, "Volume/porosity"), 1);
    EXPECT_EQ(Entry(m, "Integral of Mean Curvature/fiber aspect ratio"), 0);
    EXPECT_EQ(m.Entry(CValue_Key("number of fields"), true)->Long(), 0);
    const CValueMap* euler = m.Entry(CValue_Key("Euler Number for All Neighborhoods"), true)->Map();
    EXPECT_EQ(euler->Size(), 4u);
    EXPECT_TRUE(euler->HasEntry(CValue_Key("14.2-neighborhood")));
    // Fresh record: all directions the zero vector, fibre values under one key.
    EXPECT_TRUE(m.HasEntry(CValue_Key("Surface/area of projections/direction 12  ( 0.000, 0.000, 0.000) ")));
    EXPECT_EQ(m.Entry(CValue_Key("Integral of Mean Curvature/lengths of projections"), true)->Map()->Size(), 1u);

    b.m_configurations.m_aConfigurations[3] = 7;
    b.m_adSurfaceWeights[0] = 2;
    // The raw counts and the surface weights do not take part in the comparison.
    EXPECT_TRUE(a == b);
    b.m_nNumberOfFields = 1;
    EXPECT_FALSE(a == b);
    StFieldFeaturesData2d c, d;
    d.m_dTotalArea = 1e-17;
    // The total area is compared exactly: even 1e-17 makes the records differ. The boundary length
    // below is compared with a tolerance and lets the same difference pass.
    EXPECT_FALSE(c == d);
    d.m_dTotalArea = 0;
    d.m_dBoundaryLength = 1e-17;
    EXPECT_TRUE(c == d);

    // The valid indices are 0 to 3, one for each 3-D neighbourhood.
    EXPECT_EQ(Message([] { StFieldFeaturesData3d::NeighborhoodIndexToId(4); }), "invalid neighborhood index '4'.");
    EXPECT_EQ(StFieldFeaturesData3d::NeighborhoodIndexToId(3), 21);
    std::uint64_t src[256] = {}, dst[256] = {};
    src[2] = 1;
    src[8] = 2;
    src[160] = 3;
    dst[16] = 5;
    // Swaps x and z in each code and adds the count to what is there. Code 2 (bit 1, x) goes to 16
    // (bit 4, z), giving 5 + 1 = 6; code 8 (bit 3, x and y) goes to 64 (bit 6, y and z); 160 has
    // bits 5 and 7, which map to themselves.
    StNeighborConfiguration::AddTransposed(src, dst);
    EXPECT_EQ(dst[16], 6u);
    EXPECT_EQ(dst[64], 2u);
    EXPECT_EQ(dst[160], 3u);
}

TEST(FieldFeatures, IsotropicAndAnisotropicDirectionKeys) {
    telvtest::StreamCapture quiet(std::cout);
    auto ball = Binary(CSize(9, 9, 9), [](auto x, auto y, auto z) {
        return (x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 4) * (z - 4) <= 9;
    });
    StFieldFeaturesData3d d;
    CFieldFeatures().Calculate(*ball, StFieldFeaturesData3d::StandardParameter(), d);
    CValueMap m = d;
    const CValueMap& fibres = *m.Entry(CValue_Key("Integral of Mean Curvature/lengths of projections"), true)->Map();
    // With equal spacings the 13 directions have different keys; in a fresh record they fall
    // together under one.
    EXPECT_EQ(fibres.Size(), 13u);
    EXPECT_TRUE(fibres.HasEntry(CValue_Key("direction 02  ( 0.000, 0.000, 1.000) ")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("Surface/area of projections/direction 03  ( 0.707, 0.707, 0.000) ")));
    CZarnHeaderTools::SetSpacing(*ball, 1, 1, 2);
    CFieldFeatures().Calculate(*ball, StFieldFeaturesData3d::StandardParameter(), d);
    // The reference fibres points into the old content of m and must not be used after this
    // assignment.
    m = d;
    // With the z spacing doubled, the z direction has moved from number 02 to 00 among the fibre
    // keys. Number and direction are tied together only for a given spacing.
    EXPECT_TRUE(m.HasEntry(CValue_Key("Integral of Mean Curvature/lengths of projections/direction 00  ( 0.000, 0.000, 1.000) ")));
}

// Each call breaks one more rule or a later one, and the texts show which check comes first. Which
// overload is called matters, since their order differs.
TEST(FieldFeatures, RefusalsInTheirOrder) {
    telvtest::StreamCapture quiet(std::cout);
    CFieldFeatures ff;
    CImage grey(IMAGE_GREY_8, CSize(4, 4, 4));
    StFieldFeaturesParameter p;
    StNeighborConfiguration c;
    StFieldFeaturesData3d d3;
    StFieldFeaturesData2d d2;
    EXPECT_EQ(Message([&] { ff.Calculate(grey, p, c); }), "Invalid image type 'IMAGE_GREY_8', must be 'BINARY_FG'.");
    CImage line(IMAGE_BINARY_FG, CSize(5));
    EXPECT_EQ(Message([&] { ff.Calculate(line, p, c); }), "Invalid image dimension '1', 2 or 3 expected.");
    CValueMap map;
    CImage greyLine(IMAGE_GREY_8, CSize(5));
    // Type and dimension are both wrong. The overload with a value map looks at the dimension
    // first, the one with the counts above at the type.
    EXPECT_EQ(Message([&] { ff.Calculate(greyLine, p, map); }), "Invalid image dimension '1'.");
    auto flat = Binary(CSize(4, 4), [](auto, auto, auto) { return true; });
    EXPECT_EQ(Message([&] { ff.Calculate(*flat, p, d3); }),
              "Dimension of neighborhood '14.1-neighborhood' (id '15') does not fit to image dimension '2'.");
    auto vol = Binary(CSize(4, 4, 4), [](auto, auto, auto) { return true; });
    EXPECT_EQ(Message([&] { ff.Calculate(*vol, StFieldFeaturesData2d::StandardParameter(), d2); }),
              "Dimension of neighborhood '6.1-neighborhood' (id '3') does not fit to image dimension '3'.");
    StFieldFeaturesParameter n26;
    // Id 21 is a 3-D neighbourhood, so the dimension check passes and the refusal comes from the
    // counting, which takes one neighbourhood per dimension.
    n26.nNeighborhoodId = 21;
    EXPECT_EQ(Message([&] { ff.Calculate(*vol, n26, d3); }),
              "Parametrization error: 3d neighborhood N14.I only supported (yet).");
    StFieldFeaturesParameter n8 = StFieldFeaturesData2d::StandardParameter();
    n8.nNeighborhoodId = 9;
    EXPECT_EQ(Message([&] { ff.Calculate(*flat, n8, d2); }),
              "Parametrization error: 2d neighborhood N6.I only supported (yet).");
    // This overload gets counts and no image, so it can compare only the parameters with the kind
    // of record.
    EXPECT_EQ(Message([&] { ff.Calculate(c, StFieldFeaturesData2d::StandardParameter(), d3); }),
              "Dimension in parameters is not 3.");
    // An image one layer deep still has dimension 3, but its window ends at z = 0, where it
    // starts, and holds no cell.
    auto thin = Binary(CSize(4, 4, 1), [](auto, auto, auto) { return true; });
    EXPECT_EQ(Message([&] { ff.Calculate(*thin, p, d3); }),
              "start position '(0,0,0)' greater/equal end position '(3,3,0)'.");
    // NullValueMap stores into the attributes, another map leaves them alone.
    ff.Calculate(*vol, p, CFieldFeatures::NullValueMap);
    EXPECT_TRUE(vol->Attributes().HasEntry(CValue_Key("Field Features")));
    // The shared marker itself must not receive the result, or it would no longer be recognised as
    // empty.
    EXPECT_EQ(CFieldFeatures::NullValueMap.Size(), 0u);
    ff.Calculate(*flat, StFieldFeaturesData2d::StandardParameter(), map);
    EXPECT_TRUE(map.HasEntry(CValue_Key("total area")));
    EXPECT_FALSE(flat->Attributes().HasEntry(CValue_Key("Field Features")));
    EXPECT_STREQ(CFieldFeatures::s_szTagFieldFeaturesInImageAttributes, "Features/Field Features");
}

TEST(FieldFeatures, CancellationLeavesTheRecordAndSkipsFinish) {
    telvtest::StreamCapture quiet(std::cout);
    auto ball = Binary(CSize(12, 12, 12), [](auto x, auto y, auto z) {
        return (x - 6) * (x - 6) + (y - 6) * (y - 6) + (z - 6) * (z - 6) <= 16;
    });
    StNeighborConfiguration counts;
    StFieldFeaturesParameter p;
    CFieldFeatures().Calculate(*ball, p, counts);
    for (bool threeD : {true, false}) {
        telvtest::RecordingProgress rec;
        // Cancelled before the start, so the 42 put into the record has to survive.
        rec.Cancel();
        if (threeD) {
            StFieldFeaturesData3d d;
            d.m_dVolume = 42;
            CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(counts, p, d, &rec);
            EXPECT_EQ(d.m_dVolume, 42);
        } else {
            StFieldFeaturesData2d d;
            d.m_dArea = 42;
            // The counts come from a volume, which does no harm here: the call gives up before it
            // writes any feature.
            CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(counts, StFieldFeaturesData2d::StandardParameter(), d, &rec);
            EXPECT_EQ(d.m_dArea, 42);
        }
        EXPECT_EQ(rec.Count("Finish"), 0);
        // The 3-D evaluation announces 7 steps, the 2-D one 3.
        EXPECT_EQ(rec.Calls().at(1), (telvtest::ProgressCall{"Start", threeD ? 7 : 3, "Scanning neighborhood configurations ..."}));
    }
    // Cancelled in the first slab: no interior counts, no exception.
    CFieldFeatures ff;
    auto* rec = new telvtest::RecordingProgress;
    // Cancels during the scan itself. Calculate must then return normally, and the caller sees it
    // by the missing cell counts.
    rec->CancelAfter(0);
    ff.SetProgress(rec);
    StNeighborConfiguration c;
    ff.Calculate(*ball, p, c);
    std::uint64_t interior = 0;
    for (std::uint64_t v : c.m_aConfigurations) interior += v;
    EXPECT_EQ(interior, 0u);
    EXPECT_EQ(rec->Calls().front(), (telvtest::ProgressCall{"Start", 10, "Scanning image ..."}));
}

// The 2-D kernel averaged over the rotations, for every neighbourhood id:
// 4- and 8-connectivity stay exact, the two hexagonal ones give the mean of
// the counts with either diagonal joined. Counted by hand (components minus
// holes, the background in the complementary connectivity); the average
// treats the corners alike, so any numbering of the cell's bits will do.
TEST(FieldFeatures, TwoDimensionalEulerNumberAveragedOverRotations) {
    // A small pixel pattern with its Euler numbers for 4-connectivity, the two hexagonal
    // neighbourhoods and 8-connectivity. The middle value is the mean of the outer two: the
    // diagonal pair has 2 and 1, hence 1.5.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> pixels;
        double chi4, chiHex, chi8;
    } const cases[] = {
        {"single pixel", {{1}}, 1, 1, 1},
        {"diagonal pair", {{1, 0}, {0, 1}}, 2, 1.5, 1},
        {"anti-diagonal pair", {{0, 1}, {1, 0}}, 2, 1.5, 1},
        {"ring", {{1, 1, 1}, {1, 0, 1}, {1, 1, 1}}, 0, 0, 0},
        {"diamond", {{0, 1, 0}, {1, 0, 1}, {0, 1, 0}}, 4, 2, 0},
        {"ring of two diagonal joints", {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        // Every 2x2 cell of the pixels with a background frame.
        const int h = int(c.pixels.size()), w = int(c.pixels[0].size());
        // Pixels outside the pattern are background, which gives the frame for the cells along the
        // border.
        auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h ? c.pixels[y][x] : 0; };
        // Both loops start at -1 so that every pixel is seen from all four cells around it. The
        // single pixel gives one cell each of code 1, 2, 4 and 8.
        std::uint64_t hist[16] = {};
        for (int y = -1; y < h; ++y)
            for (int x = -1; x < w; ++x) ++hist[at(x, y) + 2 * at(x + 1, y) + 4 * at(x, y + 1) + 8 * at(x + 1, y + 1)];
        // The last argument selects the kernel averaged over the rotations; without it, the plain
        // kernel is used. The values 1.5 and smaller wholes are exact in binary, so EXPECT_EQ is
        // enough.
        EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(hist, 0, true), c.chi4) << c.name;
        EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(hist, 3, true), c.chiHex) << c.name;
        EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(hist, 6, true), c.chiHex) << c.name;
        EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(hist, 9, true), c.chi8) << c.name;
        EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(hist, 1, true), 0) << c.name;  // no such neighbourhood
    }
}

// Compares the 4- and 8-connected Euler numbers and the area of random flat images with
// scikit-image, then checks the kernel without averaging on a case counted by hand.
TEST(FieldFeatures, TwoDimensionalEulerNumbersAndAreasAgreeWithScikitImage) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    telvtest::StreamCapture quiet(std::cout);
    zarntest::CNumpyBatch batch;
    struct StCase {
        double threshold;
        std::uint32_t seed;
        double n4 = 0, n8 = 0, area = 0;
        std::size_t id = 0;
    } cases[] = {{0.6, 5}, {0.0, 6}, {-0.5, 7}};
    for (auto& c : cases) {
        // As in 3-D, the margin of 1 keeps the objects whole.
        auto img = Blobs(CSize(31, 23), c.seed, c.threshold, 1);
        StNeighborConfiguration counts;
        StFieldFeaturesParameter counting = StFieldFeaturesData2d::StandardParameter();
        CFieldFeatures().Calculate(*img, counting, counts);
        // One count is read twice, with id 0 for 4-connectivity and id 9 for 8-connectivity. The
        // area does not depend on the id, so it may be written twice.
        for (int id : {0, 9}) {
            StFieldFeaturesParameter p = StFieldFeaturesData2d::StandardParameter();
            p.nNeighborhoodId = id;
            StFieldFeaturesData2d d;
            CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(counts, p, d, nullptr);
            (id == 0 ? c.n4 : c.n8) = d.m_dEulerNumber;
            c.area = d.m_dArea;
        }
        // In 2-D connectivity 2 is the 8-neighbourhood. Converted to integers, the whole
        // foreground is one region with label 1, so its area is the number of foreground pixels;
        // an empty image has no region and needs the 0.
        c.id = batch.Add("import skimage.measure\nb = a0 > 0\n"
                         "out = [skimage.measure.euler_number(b, connectivity=1), "
                         "skimage.measure.euler_number(b, connectivity=2), "
                         "skimage.measure.regionprops(b.astype(int))[0].area if b.any() else 0]",
                         {zarnmeasure::AsDouble(*img)}, {23, 31});
    }
    // The object features' kernel: an anti-diagonal pair is one 8-connected
    // object (two cells with the pixel at their origin, one cell of code 6).
    std::uint64_t h[16] = {};
    h[1] = 2;
    h[6] = 1;
    // The two origin cells count 2, and the diagonal joint of code 6 takes one off in
    // 8-connectivity. In 4-connectivity it joins nothing and 2 remains.
    EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(h, 9, false), 1);
    EXPECT_EQ(FieldFeatureKernels::EulerNumber2d(h, 0, false), 2);
    batch.Run();
    for (auto& c : cases) {
        const auto r = batch.Result(c.id);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(c.n4, r[0]) << c.threshold;
        EXPECT_EQ(c.n8, r[1]) << c.threshold;
        EXPECT_EQ(c.area, r[2]) << c.threshold;
    }
}
