// Point-process densities: the partition of the window, the neighbour search
// and the Papangelou intensity of the (multi-scale) Strauss densities.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Xelo/Algorithm/Modelling/Densities.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "XeloMessage.h"

namespace densitytest {

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CObservationWindow;
using Xelo::CPairwiseInteraction;
using Xelo::CStrauss;
using xelotest::XeloWhat;
using Vec = std::vector<double>;

namespace {

// Exposes the part index of a location.
struct Probe : CStrauss {
    using CStrauss::CStrauss;
    using CStrauss::IndexPart;
    using CStrauss::NeighbourTable;
};

// A field partitioned like the density.
CMarkedPointField FieldFor(const Xelo::CDensity& density, const std::vector<Vec>& points) {
    // The field takes its part count and window from the density that will search it, because part
    // numbers mean the same place only when both are cut alike. The window is set before the first
    // point goes in, since the part of a location depends on the window's extent.
    CMarkedPointField field(density.Dimension(), density.Parts(), false);
    field.SetWindow(density.Window());
    for (const Vec& p : points) field.InsertPoint(new CMarkedPoint(p));
    return field;
}

}  // namespace

// Parts() is a count per axis, taken from the longest side: side / range rounded down, but at
// least 1. So 10 / 3 gives 3, 10 / 20 gives 1, and the 10 x 2 window with range 1 gets 10 parts on
// both axes, which leaves slabs of 0.2 on the short one. The cap of 31 in three dimensions fits a
// signed 16-bit number: 31^3 = 29791, whereas 32^3 = 32768 is one above 32767.
TEST(XeloDensity, PartitionOfTheWindow) {
    struct Case {
        Vec size;
        double range;
        unsigned short parts;
    };
    const Case cases[] = {
        {{10, 10}, 2.5, 4}, {{10, 10}, 3, 3}, {{10, 10}, 20, 1}, {{10, 2}, 1, 10}, {{2, 2}, 3, 1},
        // 100^3 parts would overflow the 16-bit part numbers: 31^3 is the finest that fits.
        {{100, 100, 100}, 1, 31},
    };
    for (const Case& c : cases) {
        const CStrauss s(CObservationWindow(static_cast<unsigned long>(c.size.size()), c.size), Xelo::Periodic, 1.0, 0.5,
                         c.range);
        EXPECT_EQ(s.Parts(), c.parts) << c.size[0] << " " << c.range;
        EXPECT_EQ(s.Intensity(), 1.0);
        EXPECT_EQ(s.InteractionRange(), c.range);
    }

    const Probe p(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, 1.0, 0.5, 2.5);
    // With 4 parts of width 2.5 per axis the index is x part + 4 * y part, so (0, 9.99) lies in
    // parts 0 and 3 and gives 12.
    EXPECT_EQ(p.IndexPart(CMarkedPoint(0.0, 9.99)), 12);
    // 7.5 is exactly the border between parts 2 and 3; a location on an inner border belongs to
    // the upper part.
    EXPECT_EQ(p.IndexPart(CMarkedPoint(7.5, 0.0)), 3);
    // The upper faces belong to the last part of their axis, as in a field.
    EXPECT_EQ(p.IndexPart(CMarkedPoint(10.0, 10.0)), 15);
    // Without the clamp to the last part, x = 10 would give 4, which is the number of the first
    // part in the next row.
    EXPECT_EQ(p.IndexPart(CMarkedPoint(10.0, 0.0)), 3);
    const Probe one(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, 1.0, 0.5, 20.0);
    // With a single part the index is 0 even for a location far outside the window.
    EXPECT_EQ(one.IndexPart(CMarkedPoint(-50.0, 70.0)), 0);

    // The copy is taken before the window grows, so its unchanged maximum of 10 shows that the two
    // objects do not share a window.
    Probe grown(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, 1.0, 0.5, 2.5);
    const Probe copy(grown);
    grown.ExtendWindow(2.0);
    EXPECT_EQ(grown.Window().Max(0), 12.0);
    // 12 / 2.5 = 4.8 still rounds down to 4 parts; the neighbour table has one entry per part, 4^2
    // = 16.
    EXPECT_EQ(grown.Parts(), 4);
    EXPECT_EQ(grown.NeighbourTable().size(), 16u);
    EXPECT_EQ(copy.Window().Max(0), 10.0);
    grown.ExtendWindow(3.0);  // 15 / 5 = 3 is still at least 2.5
    // The side is now 15 and 15 / 2.5 is exactly 6, so both the part count and the table must be
    // rebuilt by the extension.
    EXPECT_EQ(grown.Parts(), 6);
    EXPECT_EQ(grown.NeighbourTable().size(), 36u);
}

// Several rows break more than one rule, and the message that wins fixes the order of the checks:
// density before radius in the first row, radius before gamma in the second. The last row marks
// what is allowed: gammas of exactly 0 and 1, and two equal radii.
TEST(XeloDensity, ConstructionChecksInOrder) {
    const CObservationWindow w(2, 10.0);
    struct Case {
        double beta;
        Vec gammas, radii;
        const char* message;
    };
    const Case cases[] = {
        {0.0, {0.5}, {-1.0}, "CPairwiseInteraction No positive point density!"},
        {1.0, {2.0}, {0.0}, "CPairwiseInteraction No positive interaction radius!"},
        {1.0, {1.5, 0.5}, {1.0, 2.0}, "CPairwiseInteraction Range for gamma is between 0 and 1!"},
        {1.0, {-0.1}, {1.0}, "CPairwiseInteraction Range for gamma is between 0 and 1!"},
        {1.0, {0.5, 0.5}, {2.0, 1.0}, "CPairwiseInteraction R values not in increasing order!"},
        {1.0, {0.5, 0.5}, {1.0}, "CPairwiseInteraction Number of R and gamma values not equal!"},
        {1.0, {}, {}, "CPairwiseInteraction No interaction radius given!"},
        {1.0, {0.0, 1.0}, {1.0, 1.0}, "<nothing thrown>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XeloWhat([&] { CPairwiseInteraction(w, Xelo::Periodic, c.beta, c.gammas, c.radii); }), c.message);
    // The derived class reports under the name of its base class, whose checks it relies on.
    EXPECT_EQ(XeloWhat([&] { CStrauss(w, Xelo::Periodic, 0.0, 0.5, 1.0); }), "CPairwiseInteraction No positive point density!");
    // Density, gamma and radius are valid here, so the failure comes from the dimension alone. The
    // leading blank is part of the expected text.
    EXPECT_EQ(XeloWhat([&] { CStrauss(CObservationWindow(4, 10.0), Xelo::Periodic, 1.0, 0.5, 1.0); }),
              " CEdgeTreatment::CalculateNeighbourTable Only implemented for dimension 2 and 3");
    // One radius means that 0 is the last valid index; index 1 is refused even though the field
    // holds no points to count.
    const CStrauss s(w, Xelo::Periodic, 1.0, 0.5, 1.0);
    const CMarkedPointField f = FieldFor(s, {});
    EXPECT_EQ(XeloWhat([&] { s.NumberNeighbours(f, CMarkedPoint(1.0, 1.0), 1); }),
              "CPairwiseInteraction::NumberNeighbours No interaction radius with that index!");
}

// The expected intensity is beta times one gamma per neighbour, chosen by the smallest radius that
// is strictly larger than the distance. In the last row 0.5 falls under radius 1 and both 1.5 and
// 1.7 under radius 2, giving 3 * 0.5 * 0.8^2. A gamma of 0 with no neighbour must act as 1, as the
// third row shows.
TEST(XeloDensity, PapangelouIntensities) {
    const Vec at = {5.0, 5.0};
    auto around = [&](const Vec& distances) {
        std::vector<Vec> points;
        // Along the axes, so that the distances are exact.
        const double dx[] = {1, 0, -1, 0}, dy[] = {0, 1, 0, -1};
        // Directions cycle through +x, +y, -x and -y, so up to four points get different
        // directions.
        for (std::size_t i = 0; i < distances.size(); ++i)
            points.push_back({at[0] + distances[i] * dx[i % 4], at[1] + distances[i] * dy[i % 4]});
        return points;
    };
    struct Case {
        double beta;
        Vec gammas, radii, distances;
        double expected;
    };
    const Case cases[] = {
        {2.0, {0.5}, {1.0}, {0.5, 0.99, 1.0, 3.0}, 0.5},
        {2.0, {0.0}, {1.0}, {0.5, 3.0}, 0.0},
        {2.0, {0.0}, {1.0}, {1.0, 3.0}, 2.0},
        {2.0, {1.0}, {1.0}, {0.1, 0.2, 0.3}, 2.0},
        {2.0, {0.5}, {1.0}, {0.0, 0.5}, 1.0},  // the location itself does not count
        {1.0, {0.5, 0.9, 0.8}, {1.0, 1.0, 2.0}, {0.5, 1.5}, 0.5 * 0.8},
        {3.0, {0.5, 0.8}, {1.0, 2.0}, {0.5, 1.5, 1.7}, 3.0 * 0.5 * 0.64},
    };
    for (const Case& c : cases) {
        const CPairwiseInteraction density(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, c.beta, c.gammas, c.radii);
        // A field is built per case because the partition depends on the largest radius of that
        // density.
        const CMarkedPointField field = FieldFor(density, around(c.distances));
        EXPECT_NEAR(density.Papangelou(field, CMarkedPoint(at)), c.expected, 1e-12) << c.distances[0];
    }
    // Across the border of a torus.
    const CStrauss periodic(CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 0.5, 1.5);
    const CMarkedPointField across = FieldFor(periodic, {{0.2, 5.0}});
    // Going round the border, 9.9 and 0.2 are 0.3 apart, within the range of 1.5; without edge
    // treatment the same pair is 9.7 apart and does not count.
    EXPECT_EQ(periodic.NumberNeighbours(across, CMarkedPoint(9.9, 5.0), 0), 1u);
    EXPECT_EQ(periodic.Papangelou(across, CMarkedPoint(9.9, 5.0)), 0.5);
    const CStrauss bounded(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, 1.0, 0.5, 1.5);
    EXPECT_EQ(bounded.NumberNeighbours(FieldFor(bounded, {{0.2, 5.0}}), CMarkedPoint(9.9, 5.0), 0), 0u);
}

TEST(XeloDensity, NeighbourCountsEqualBruteForceInEveryWindow) {
    // Elongated windows give slabs narrower than the range on their short
    // axes; partners several parts away must still be found. Points on the
    // upper faces are among the locations.
    struct Case {
        Vec size;
        double range;
    };
    // The 10 x 2 window with range 1 has slabs of 0.2 in y, so a partner can be five parts away.
    // The 30^3 window reaches the cap of 31 parts, as 30 / 0.8 would allow 37.
    const Case cases[] = {
        {{10, 2}, 1.0}, {{10, 10}, 2.5}, {{2, 10}, 0.9}, {{10, 3, 1.5}, 1.2}, {{4, 4, 4}, 1.0}, {{30, 30, 30}, 0.8},
    };
    // The fixed seed repeats the same points on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    for (const Case& c : cases)
        for (const auto edge : {Xelo::NoEdgeTreatment, Xelo::Periodic}) {
            const auto d = static_cast<unsigned long>(c.size.size());
            const CPairwiseInteraction density(CObservationWindow(d, c.size), edge, 1.0, {0.5, 0.7}, {c.range / 2, c.range});
            std::vector<Vec> points;
            for (int i = 0; i < 300; ++i) {
                Vec p(d);
                // One point in ten is put on an upper face, with the axis changing from one such
                // point to the next: i = 0 sets x, i = 10 sets y.
                for (unsigned long k = 0; k < d; ++k)
                    p[k] = i % 10 == 0 && k == (i / 10) % d ? c.size[k]
                                                            : std::uniform_real_distribution<double>(0.0, c.size[k])(rng);
                points.push_back(p);
            }
            const CMarkedPointField field = FieldFor(density, points);
            for (const Vec& at : points)
                for (unsigned k = 0; k < 2; ++k) {
                    // Counts are cumulative: the larger radius also includes the points within the
                    // smaller one.
                    const double R = k == 0 ? c.range / 2 : c.range;
                    unsigned expected = 0;
                    for (const Vec& q : points) {
                        const double dist = Xelo::CEdgeTreatment::EuclideanDistance(q, at, c.size, edge);
                        // The comparison is strict and distance 0 is left out, so a point does not
                        // count itself, nor a twin at the same place.
                        expected += R > dist && dist != 0.0;
                    }
                    ASSERT_EQ(density.NumberNeighbours(field, CMarkedPoint(at), k), expected)
                        << "window " << c.size[0] << "x" << c.size[1] << " edge " << edge << " parts " << density.Parts();
                }
        }
}

}  // namespace densitytest
