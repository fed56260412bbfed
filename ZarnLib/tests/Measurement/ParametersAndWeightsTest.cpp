// The field-feature parameter rules in their order, the value-map form, the
// direction weights (the closed-form polygons against scipy's spherical
// Voronoi diagram and the worked numbers), the Euler tables and the
// orientation solver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/ComputeFieldFeatureWeights.h"
#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "ZarnMeasurement/FieldFeaturesParameter.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;
using zarnmeasure::Message;

// Checks the numeric base of the field-feature measurement against fixed texts, worked numbers,
// algebraic symmetries and scipy. The parameter tests alter a default record and read back its
// validity, its reason text and its value-map form. The weight tests compute seven direction
// weights from a voxel spacing, fill 256-entry Euler tables chosen by neighborhood id, and recover
// a 13-direction distribution from values projected from it. The tests share no state, but within
// a test the records, maps and tables are reused, so the order of the statements matters.
TEST(FieldFeatureParameters, RulesInTheirOrderWithTheirTexts) {
    // Each case changes a default record, and some break two rules at once to pin which one is
    // reported. Mask id 3 with zero spacing must name the mask, and a cylinder of height 1 must
    // name the height although the default radius of 2 is refused as well. The 2-D case with z
    // from -4 to -4 passes, so z is ignored there. Sizes count both ends: from 0 to 0 is size 1.
    // Spacings of 1e-200 pass singly, but their product 1e-400 underflows to 0.
    struct StCase {
        const char* what;
        void (*change)(StFieldFeaturesParameter&);
        const char* reason;  // empty: valid
    } cases[] = {
        {"default", [](StFieldFeaturesParameter&) {}, ""},
        {"2-D with N14.1", [](StFieldFeaturesParameter& p) { p.bIs3d = false; },
         "Dimension of neighborhood '14.1-neighborhood' (id '15') does not fit to image dimension '2'."},
        {"2-D with N6.1", [](StFieldFeaturesParameter& p) { p.bIs3d = false; p.nNeighborhoodId = 3; p.vFrom.z = -4; p.vTo.z = -4; }, ""},
        {"invalid id", [](StFieldFeaturesParameter& p) { p.nNeighborhoodId = 99; }, "Invalid neighborhood id '99'."},
        {"half", [](StFieldFeaturesParameter& p) { p.nNeighborhoodId = 16; },
         "Neighborhood '14.1-neighborhood forward' (id '16') is not a full neighborhood."},
        {"3-D with N8", [](StFieldFeaturesParameter& p) { p.nNeighborhoodId = 9; },
         "Dimension of neighborhood '8-neighborhood' (id '9') does not fit to image dimension '3'."},
        {"negative start", [](StFieldFeaturesParameter& p) { p.vFrom = {0, -1, 0}; },
         "one entry of start coordinate of '(0,-1,0)' is negative."},
        {"x size 1", [](StFieldFeaturesParameter& p) { p.vTo.x = 0; }, "size in direction x is '1', must be greater than 2."},
        {"x size 2", [](StFieldFeaturesParameter& p) { p.vTo.x = 1; }, ""},
        {"z size 1", [](StFieldFeaturesParameter& p) { p.vTo.z = 0; }, "size in direction z is '1', must be greater than 2."},
        {"mask 3 before spacing", [](StFieldFeaturesParameter& p) { p.nMaskId = 3; p.vPixelSpacing.x = 0; },
         "Invalid mask id '3'."},
        {"cylinder radius", [](StFieldFeaturesParameter& p) { p.nMaskId = 1; },
         "Invalid cylindrical mask radius '2', must be greater than 2."},
        {"cylinder ok", [](StFieldFeaturesParameter& p) { p.nMaskId = 1; p.dMaskRadius = 2.5; }, ""},
        {"cylinder too high", [](StFieldFeaturesParameter& p) { p.nMaskId = 1; p.dMaskRadius = 2.5; p.nMaskHeight = 4; },
         "Invalid cylindrical mask height '4' exceeds window height which is given by 'vFrom'='(0,0,0)' and "
         "'vTo'='(2,2,2)'."},
        {"cylinder low", [](StFieldFeaturesParameter& p) { p.nMaskId = 1; p.nMaskHeight = 1; },
         "Invalid cylindrical mask height '1', must be greater than 2."},
        {"spacing x", [](StFieldFeaturesParameter& p) { p.vPixelSpacing.x = 0; },
         "Spacing in x direction is '0' - lower than epsilon."},
        {"product", [](StFieldFeaturesParameter& p) { p.vPixelSpacing = {1e-200, 1e-200, 1}; },
         "Product of spacings is '0' - lower than epsilon."},
    };
    for (const auto& c : cases) {
        // A fresh record per case keeps one case's change from leaking into the next.
        StFieldFeaturesParameter p;
        c.change(p);
        EXPECT_EQ(p.IsValid(), std::string(c.reason).empty()) << c.what;
        EXPECT_EQ(p.GetInvalidityReason(), c.reason) << c.what;
        // The text CheckValidity reports must equal the stored reason. Valid cases have no text to
        // compare and are left out.
        if (*c.reason) {
            EXPECT_EQ(Message([&] { p.CheckValidity(nullptr); }), c.reason) << c.what;
        }
    }
    // A corrected record passes and clears the reason.
    StFieldFeaturesParameter p;
    p.nNeighborhoodId = 99;
    EXPECT_FALSE(p.IsValid());
    p.nNeighborhoodId = 15;
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(p.GetInvalidityReason().empty());
}

TEST(FieldFeatureParameters, ValueMapForm) {
    StFieldFeaturesParameter p;
    CValueMap m = p;
    EXPECT_EQ(m.Size(), 6u);
    EXPECT_TRUE(m.Entry(CValue_Key("is 3d"), true)->Bool());
    EXPECT_EQ(std::string(m.Entry(CValue_Key("neighborhood"), true)->String().c_str()), "14.1-neighborhood");
    EXPECT_EQ(m.Entry(CValue_Key("spacing"), true)->Vector()->Size(), 3u);
    EXPECT_EQ(m.Entry(CValue_Key("to"), true)->Vector()->Size(), 3u);
    // The neighborhood changes together with the dimension, because the default 14.1-neighborhood
    // does not fit a 2-D image.
    p.bIs3d = false;
    p.nNeighborhoodId = 3;
    p.nMaskId = 1;
    // The map is converted anew after each change of the record, so the checks below see the
    // current values.
    m = p;
    // In 2-D the coordinates lose their z component, so the vector has two entries instead of
    // three.
    EXPECT_EQ(m.Entry(CValue_Key("from"), true)->Vector()->Size(), 2u);
    EXPECT_TRUE(m.HasEntry(CValue_Key("sphere mask center in XY")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("sphere mask radius")));
    // Mask id 1 has no height in 2-D. The same mask id gains the height entry further down, once
    // the record is 3-D again.
    EXPECT_FALSE(m.HasEntry(CValue_Key("cylinder mask height")));
    p.bIs3d = true;
    p.nNeighborhoodId = 15;
    m = p;
    EXPECT_TRUE(m.HasEntry(CValue_Key("cylinder mask height")));
}

TEST(FieldFeatureWeights, WorkedNumbersAndSymmetries) {
    CComputeFieldFeatureWeights w;
    struct StCase {
        double spacing[3];
        double surface[7];
        double curvature[7];
    } cases[] = {
        {{1, 1, 1},
         {0.045777891205, 0.045777891205, 0.045777891205, 0.036980627876, 0.036980627876, 0.036980627876, 0.035195639782},
         {0.045777891205, 0.045777891205, 0.045777891205, 0.036980627876, 0.036980627876, 0.036980627876, 0.035195639782}},
        {{1, 2, 3},
         {0.094221296591, 0.034225144415, 0.014734266374, 0.054318655650, 0.016356366112, 0.033105390185, 0.037314617182},
         {0.011691782855, 0.047915886623, 0.085329018630, 0.017371453581, 0.060107478050, 0.026097988908, 0.036977367703}},
    };
    for (const auto& c : cases) {
        // The seven weights stand for the directions x, y, z, xy, yz, xz and xyz, in that order.
        // Directions that differ only in sign share one weight.
        double s[7], k[7];
        w.surface(c.spacing, s);
        w.curvature(c.spacing, k);
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(s[i], c.surface[i], 5e-12) << i;
            EXPECT_NEAR(k[i], c.curvature[i], 5e-12) << i;
        }
        // The weights are fractions of the whole sphere, so over all 26 directions they add up to
        // 1: two per axis, four per face diagonal type and eight space diagonals. For spacing 1,
        // 1, 1 this is about 0.2747 + 0.4438 + 0.2816.
        EXPECT_NEAR(2 * (s[0] + s[1] + s[2]) + 4 * (s[3] + s[4] + s[5]) + 8 * s[6], 1, 1e-14);
    }
    // b holds the reciprocals of a, exact in binary because they are powers of two, and c is 7
    // times d.
    const double a[3] = {2, 1, 4}, b[3] = {0.5, 1, 0.25}, c[3] = {7, 14, 21}, d[3] = {1, 2, 3};
    double x[7], y[7];
    // The curvature weights of a spacing are the surface weights of its reciprocal spacing.
    w.curvature(a, x);
    w.surface(b, y);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(x[i], y[i], 1e-14);
    // Only the ratios of the spacing matter, so a common factor must leave the weights unchanged.
    w.surface(c, x);
    w.surface(d, y);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(x[i], y[i], 1e-12);
}

TEST(FieldFeatureWeights, AgreeWithScipySphericalVoronoi) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    const std::vector<std::vector<double>> spacings = {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {0.7, 1.3, 1}, {2, 1, 1.5}};
    zarntest::CNumpyBatch batch;
    // The ids keep each spacing tied to its own result. The script lists every direction followed
    // by its opposite, so direction j sits at index 2j, and it picks the entries in the order that
    // surface uses: index 14 is (0,1,1) and index 10 is (1,0,1).
    std::vector<std::size_t> ids;
    for (const auto& s : spacings)
        ids.push_back(batch.Add(
            "from scipy.spatial import SphericalVoronoi\n"
            "s = a0.ravel()\n"
            "d = [(1,0,0),(0,1,0),(0,0,1),(1,1,0),(-1,1,0),(1,0,1),(-1,0,1),(0,1,1),(0,-1,1),(1,1,1),(-1,1,1),(1,-1,1),(-1,-1,1)]\n"
            "p = []\n"
            "for v in d:\n"
            "    u = np.array(v, float) * s\n"
            "    u /= np.linalg.norm(u)\n"
            "    p += [u, -u]\n"
            "a = SphericalVoronoi(np.array(p)).calculate_areas() / (4 * np.pi)\n"
            "out = [a[0], a[2], a[4], a[6], a[14], a[10], a[18]]",
            {s}, {3}));
    // All jobs must be added before this call, and the results are read only after it.
    batch.Run();
    CComputeFieldFeatureWeights w;
    for (std::size_t i = 0; i < spacings.size(); ++i) {
        double got[7];
        w.surface(spacings[i].data(), got);
        const auto want = batch.Result(ids[i]);
        // This has to stop the test, since the loop below would read past the end of a shorter
        // result.
        ASSERT_EQ(want.size(), 7u);
        for (int k = 0; k < 7; ++k) EXPECT_NEAR(got[k], want[std::size_t(k)], 1e-10) << i << " " << k;
    }
}

TEST(FieldFeatureWeights, EulerTables) {
    CComputeFieldFeatureWeights w;
    std::int64_t t[256];
    // The table index is a bit mask of eight cells: 1 has one cell set, 3 two, 7 three and 255 all
    // of them.
    w.euler(t, 12, false);
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[7], -1);
    EXPECT_EQ(t[255], 0);
    // These masks have two cells set: bits 0 and 3, 0 and 6, 0 and 7. Id 12 counts each pair as 1,
    // while id 15 below gives 0.
    for (int c : {0x09, 0x41, 0x81}) EXPECT_EQ(t[c], 1) << c;
    std::int64_t n6[256];
    // The table for id 12 is kept, because t is overwritten by the next calls and the comparison
    // with id 21 needs it.
    std::copy(t, t + 256, n6);
    w.euler(t, 15, false);
    for (int c : {0x09, 0x41, 0x81}) EXPECT_EQ(t[c], 0) << c;
    w.euler(t, 18, false);
    EXPECT_EQ(t[0x41], 1);
    EXPECT_EQ(t[0x14], -1);
    w.euler(t, 21, false);
    EXPECT_EQ(t[254], 1);
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(t[0x7E], 1);
    // Id 21 is id 12 with set and unset cells exchanged. So entry 254 equals entry 1 of id 12, and
    // 0x7E equals its entry 0x81, both 1.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(t[c], n6[255 - c]);
    for (int id : {12, 15, 18, 21}) {
        w.euler(t, id, true);
        EXPECT_EQ(t[1], 3) << id;
        EXPECT_EQ(t[255], 0) << id;
    }
    // The filler 77 shows that euler leaves the table untouched for ids 3 and 16, whereas ecoeff
    // reports id 9 with a message.
    for (int c = 0; c < 256; ++c) t[c] = 77;
    w.euler(t, 3, false);
    w.euler(t, 16, true);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(t[c], 77);
    EXPECT_EQ(Message([&] { FieldFeatureKernels::ecoeff(t, 9, false); }), "Invalid neighborhood id '9'.");
}

TEST(FieldFeatureWeights, OrientationDistribution) {
    double n[13][3];
    FieldFeatureKernels::LineDirections(CTriple<double>(1, 1, 1), n);
    // All-zero values must give an all-zero distribution and the return value 0, not a division by
    // a zero total.
    double zero[13] = {}, x[13];
    EXPECT_EQ(Impl::StFieldFeaturesData3dPublic::dir_distrib(n, zero, x), 0);
    for (double v : x) EXPECT_EQ(v, 0);
    // Values made from a known distribution come back as that distribution.
    const double w[13] = {0.2, 0.1, 0.05, 0.05, 0.1, 0.1, 0, 0.1, 0.05, 0.05, 0.1, 0.05, 0.05};
    double b[13];
    // Each value is the sum of the weights times the absolute cosine between two directions, so a
    // direction and its opposite count the same. The solver has to invert this. The weights add up
    // to 1 and include a zero at index 6, which must come back as zero too.
    for (int i = 0; i < 13; ++i) {
        b[i] = 0;
        for (int j = 0; j < 13; ++j)
            b[i] += std::fabs(n[i][0] * n[j][0] + n[i][1] * n[j][1] + n[i][2] * n[j][2]) * w[j];
    }
    EXPECT_EQ(Impl::StFieldFeaturesData3dPublic::dir_distrib(n, b, x), 0);
    for (int i = 0; i < 13; ++i) EXPECT_NEAR(x[i], w[i], 1e-12);
    double normals[13][3];
    FieldFeatureKernels::PlaneNormals(CTriple<double>(1, 1, 1), normals);
    // The first three normals run z, y, x, the reverse of the axis order. Absolute values are
    // compared because the sign of a plane normal is free.
    EXPECT_NEAR(std::fabs(normals[0][2]), 1, 1e-15);
    EXPECT_NEAR(std::fabs(normals[1][1]), 1, 1e-15);
    EXPECT_NEAR(std::fabs(normals[2][0]), 1, 1e-15);
    // Normal 11 is a space diagonal: for equal spacings each component has the size 1/sqrt(3),
    // about 0.577.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(normals[11][i]), 1 / std::sqrt(3.0), 1e-15);
}
