// Box distances and the neighbour table of a cell grid.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ZarnUtils/Metric.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CMetric;
using TELV::EEdgeTreatment;
using Table = std::vector<std::vector<std::int64_t>>;

TEST(Metric, Distances) {
    const EEdgeTreatment::EnEdgeTreatmentId none = EEdgeTreatment::NoEdgeTreatment;
    const EEdgeTreatment::EnEdgeTreatmentId per = EEdgeTreatment::Periodic;
    const EEdgeTreatment::EnEdgeTreatmentId plus = EEdgeTreatment::PlusSampling;
    EXPECT_DOUBLE_EQ(CMetric::EuclideanDistance({0, 0}, {3, 4}, {}, none), 5.0);
    EXPECT_DOUBLE_EQ(CMetric::EuclideanDistance({0, 0}, {3, 4}, {}, plus), 5.0);
    // Periodic distances use the shorter way round in each coordinate. With a window of 5, the
    // differences 3 and 4 become 2 and 1, so the result is sqrt(4 + 1).
    EXPECT_DOUBLE_EQ(CMetric::EuclideanDistance({0, 0}, {3, 4}, {5, 5}, per), std::sqrt(5.0));
    // The differences 8, 0 and 8 wrap to 2, 0 and 2 in a window of 10, giving 4 + 0 + 4 = 8
    // without the root.
    EXPECT_DOUBLE_EQ(CMetric::SquaredEuclideanDistance({1, 1, 9}, {9, 1, 1}, {10, 10, 10}, per), 8.0);
    EXPECT_DOUBLE_EQ(CMetric::SquaredEuclideanDistance({}, {}, {}, none), 0.0);

    using telvtest::ExKind;
    // The cases call EuclideanDistance but expect this name, because the argument checks are
    // reported from the squared variant.
    const char* f = "TELV::CMetric::SquaredEuclideanDistance";
    const EEdgeTreatment::EnEdgeTreatmentId refl = EEdgeTreatment::Reflective;
    telvtest::ExpectExceptionTable({
        {"sizes", [&] { CMetric::EuclideanDistance({0}, {1, 2}, {}, none); },
         {ExKind::Generic, "EuclideanDistance Points of different size!", f}},
        {"1-D periodic", [&] { CMetric::EuclideanDistance({0}, {9}, {10}, per); },
         {ExKind::Generic, "EuclideanDistance Periodic boundary only implemented for dimension 2 and 3!", f}},
        {"window", [&] { CMetric::EuclideanDistance({0, 0}, {9, 9}, {10}, per); },
         {ExKind::Generic, "EuclideanDistance Window size of wrong dimension!", f}},
        {"edge", [&] { CMetric::EuclideanDistance({0, 0}, {9, 9}, {10, 10}, refl); },
         {ExKind::Generic, "Only edge treatments usable are NoEdgeTreatment, Periodic and PlusSampling!", f}},
    });
}

TEST(Metric, NeighbourTables) {
    // The table starts with the wrong number of rows, rows of the wrong length and stale values,
    // so the call must resize and overwrite all of it.
    Table t(4, std::vector<std::int64_t>(12, 7));
    t[1] = {1, 2, 3};
    CMetric::CalculateNeighbourTable(&t, 2, 3, EEdgeTreatment::NoEdgeTreatment);
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0], (std::vector<std::int64_t>{-1, -1, -1, -1, 3, -1, 1, 4, 0}));
    // In 2-D, dy runs fastest, cell (x, y) has index x + 3 * y, and the cell itself comes last.
    // Cell 4 is (1, 1), so its list starts with (0, 0) = 0, (0, 1) = 3, (0, 2) = 6. Without edge
    // treatment, a neighbour outside the grid is -1.
    EXPECT_EQ(t[4], (std::vector<std::int64_t>{0, 3, 6, 1, 7, 2, 5, 8, 4}));
    for (const auto& c : t) EXPECT_EQ(c.size(), 9u);

    CMetric::CalculateNeighbourTable(&t, 2, 3, EEdgeTreatment::Periodic);
    // The first offset (-1, -1) wraps from cell (0, 0) to (2, 2), which is index 8.
    EXPECT_EQ(t[0], (std::vector<std::int64_t>{8, 2, 5, 6, 3, 7, 1, 4, 0}));

    Table one;
    // With one cell per axis, all 27 offsets wrap back to cell 0; the duplicates are kept.
    CMetric::CalculateNeighbourTable(&one, 3, 1, EEdgeTreatment::Periodic);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::vector<std::int64_t>(27, 0));

    // 3-D: raster order of the offsets, dx fastest; every cell of a periodic
    // 4^3 grid has 26 distinct neighbours.
    Table cube;
    CMetric::CalculateNeighbourTable(&cube, 3, 4, EEdgeTreatment::Periodic);
    // This is cell (1, 2, 3), index 57. Its last offset (+1, +1, +1) wraps only in z, to (2, 3, 0)
    // = 14.
    const std::int64_t c = 1 + 4 * (2 + 4 * 3);
    EXPECT_EQ(cube[c][0], 0 + 4 * (1 + 4 * 2));
    EXPECT_EQ(cube[c][1], 1 + 4 * (1 + 4 * 2));
    EXPECT_EQ(cube[c][25], 2 + 4 * (3 + 4 * 0));
    EXPECT_EQ(cube[c][26], c);
    for (const auto& cell : cube) {
        std::set<std::int64_t> s(cell.begin(), cell.end());
        EXPECT_EQ(s.size(), 27u);
    }

    Table four;
    using telvtest::ExKind;
    EXPECT_TELV_THROW(CMetric::CalculateNeighbourTable(&four, 4, 2, EEdgeTreatment::NoEdgeTreatment), Generic,
                      " CMetric::CalculateNeighbourTable Only implemented for dimension 2 and 3");
    // The table is already resized to 2^4 = 16 cells when the dimension is rejected, so a failed
    // call still changes the caller's table.
    EXPECT_EQ(four.size(), 16u);
    EXPECT_TELV_THROW(CMetric::CalculateNeighbourTable(&four, 2, 2, EEdgeTreatment::Reflective), Generic,
                      "Only edge treatments usable are NoEdgeTreatment, Periodic and PlusSampling!");
}
