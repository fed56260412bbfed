// Nearest-neighbour distances, K, L, F, G, J, pair and mark product
// correlation, Poisson references and pair distances: the fixed two-point
// examples, the refusals, numpy re-estimates on saved coordinates and the
// values over seeded Poisson fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Measurement/SetCovariance.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "XeloMessage.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace pointfieldstatisticstest {

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CPointFieldStatistics;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using MatrixPtr = std::unique_ptr<TELV::CNumericMatrix<double>>;
using VectorPtr = std::unique_ptr<std::vector<double>>;

namespace {

// This literal reads back as the double nearest to pi. Several checks below compare L and the
// kernel sums with EXPECT_EQ, so a constant that differs in its last digits would fail them even
// where the statistics are right.
constexpr double c_dPi = 3.141592653589793;

// A field in [0, side]^d with the points (and marks, where given).
FieldPtr Field(const std::vector<std::vector<double>>& points, double side = 10.0,
               const std::vector<double>& marks = {}) {
    // Without a first point there is no dimension to read, so Field({}) is an empty planar field.
    // All the points must have as many coordinates as the first.
    const unsigned long d = points.empty() ? 2 : points[0].size();
    auto f = std::make_unique<CMarkedPointField>(d, 1, false);
    f->SetWindow(Xelo::CObservationWindow(d, side));
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The point and its mark are created here and handed over as raw pointers; nothing in the
        // helper deletes them or uses them after the insertion. A point that repeats an earlier
        // one raises its multiplicity instead of adding an entry.
        auto* p = new CMarkedPoint(points[i]);
        // A mark list shorter than the point list leaves the remaining points without a mark. The
        // default empty list leaves all of them unmarked, which is how the refusal of
        // MarkProductCorrelation is provoked.
        if (i < marks.size()) p->SetMark(new TELV::CValueDouble(marks[i]));
        f->InsertPoint(p);
    }
    return f;
}

// The statistics return one row per radius, with the radius in column 0 and the value in column 1.
// Copying a column into a vector allows exact comparison as a whole.
std::vector<double> Column(const TELV::CNumericMatrix<double>& m, int c) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < m.Rows(); ++i) v.push_back(m[i][c]);
    return v;
}

// Compares column 1 only; the radii in column 0 are left to the caller. An expected NaN is asked
// for by isnan, because NaN is near nothing, not even itself. The tolerance grows with the value:
// at 1e-12 an expected 0 allows 1e-12, an expected 111.1 about 1.1e-10. The row count is asserted
// first, so that no row past the end is read.
void ExpectColumn(const TELV::CNumericMatrix<double>& m, const std::vector<double>& expected, double tolerance = 1e-12) {
    ASSERT_EQ(m.Rows(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(m[static_cast<std::uint32_t>(i)][1])) << "row " << i;
        else
            EXPECT_NEAR(m[static_cast<std::uint32_t>(i)][1], expected[i], tolerance * (1.0 + std::fabs(expected[i])))
                << "row " << i;
    }
}

}  // namespace

// The plain list drops a point when too few neighbours lie within its distance to the faces, so it
// can be shorter than the field. The extended list keeps an entry for every point, because the
// face distances themselves take part in the ranking.
TEST(XeloPointFieldStatistics, NearestNeighbourDistances) {
    struct Case {
        std::vector<std::vector<double>> points;
        long k;
        std::vector<double> plain, extended;
    };
    // In the second case (1, 5) has the face distances 1, 9, 5, 5 and the point distances 0 and 3.
    // Rank 1 of all six is 1, the face, while the plain list omits the point. In the third case k
    // = 3 would need four distances including the zero to the point itself, and three points give
    // only three, so the plain list is empty.
    const Case cases[] = {
        {{{4, 5}, {6, 5}}, 1, {2, 2}, {2, 2}},
        // The first point's neighbour lies beyond its face at x = 0.
        {{{1, 5}, {4, 5}}, 1, {3}, {1, 3}},
        {{{1, 5}, {4, 5}, {8, 5}}, 3, {}, {5, 4, 5}},
        {{{2, 5}, {4, 5}, {5, 5}}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        FieldPtr f = Field(c.points);
        VectorPtr plain(CPointFieldStatistics::NearestNeighbourDistance(*f, c.k));
        VectorPtr extended(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*f, c.k));
        ASSERT_TRUE(plain && extended);
        EXPECT_EQ(*plain, c.plain);
        EXPECT_EQ(*extended, c.extended);
    }
    // A point of multiplicity 2 is its own nearest neighbour; the entry past
    // the distinct points stays 0.
    FieldPtr twice = Field({{3, 3}, {3, 3}, {7, 7}});
    // Three points are inserted but two entries remain, while the extended list has one place per
    // inserted point. For (3, 3) the zero distance counts twice, so rank 1 is 0. For (7, 7) the
    // ranks start 0, 3, the second being its distance to the upper faces. The third place is never
    // filled.
    ASSERT_EQ(twice->Entries(), 2u);
    VectorPtr e(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*twice, 1));
    EXPECT_EQ(*e, (std::vector<double>{0.0, 3.0, 0.0}));
    // Fewer than two points: no list.
    EXPECT_EQ(CPointFieldStatistics::NearestNeighbourDistance(*Field({{1, 1}}), 1), nullptr);
    EXPECT_EQ(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*Field({}), 1), nullptr);
    // Two planar points give 2 * 2 face distances and 2 point distances, six in all with the ranks
    // 0 to 5. Rank 6 is the first one out of range.
    EXPECT_THROW(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*Field({{1, 1}, {2, 2}}), 6),
                 std::out_of_range);
    EXPECT_THROW(CPointFieldStatistics::NearestNeighbourDistance(*Field({{1, 1}, {2, 2}}), -1), std::out_of_range);

    // Moments with Hanisch's weights: one kept distance d gives (d, d^2).
    VectorPtr moments(CPointFieldStatistics::MomentsNearestNeighbourDistance(*Field({{1, 5}, {4, 5}}), 2, 1));
    // Only (4, 5) keeps its distance 3, since (1, 5) is 1 from a face. With a single term the
    // weight 1 / (4 * 4) cancels against the total, which leaves exactly 3 and 3^2.
    EXPECT_EQ(*moments, (std::vector<double>{3.0, 9.0}));
    // One point has no neighbour list at all, and the moments turn that null result into an
    // exception instead of an empty vector.
    EXPECT_EQ(XeloWhat([] { CPointFieldStatistics::MomentsNearestNeighbourDistance(*Field({{1, 1}}), 2, 1); }),
              "CPointFieldStatistics::MomentsNearestNeighbourDistance Error in NearestNeighbourDistance!");
}

// Hanisch's weight of a kept distance d is 1 / ((20 - 2d)(12 - 2d)) in the
// 20 x 12 window: distances that differ (2, 2 and 4.5) in a window whose
// extents differ, so that an unweighted mean, an erosion by d instead of 2d
// or one axis's extent for both give other moments.
TEST(XeloPointFieldStatistics, MomentsWeightEachKeptDistanceByTheErodedWindow) {
    auto field = std::make_unique<CMarkedPointField>(2, 1, false);
    field->SetWindow(Xelo::CObservationWindow(2, std::vector<double>{20.0, 12.0}));
    // (14, 10.5) lies 1.5 from the upper face, nearer than its neighbour at
    // 4.5: its distance is not kept; the other three are.
    for (const std::vector<double>& p : {std::vector<double>{5, 6}, {7, 6}, {14, 6}, {14, 10.5}})
        field->InsertPoint(new CMarkedPoint(p));
    // The neighbour of (14, 6) is (14, 10.5) at 4.5, within its smallest face distance 6. The
    // relation is not symmetric: the same 4.5 is refused from the other end. Sorting below makes
    // the check independent of the order in which the field stores its points.
    VectorPtr kept(CPointFieldStatistics::NearestNeighbourDistance(*field, 1));
    ASSERT_TRUE(kept);
    std::vector<double> sorted = *kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{2.0, 2.0, 4.5}));

    // For d = 2 the window shrinks to 20 - 4 = 16 by 12 - 4 = 8, for d = 4.5 to 20 - 9 = 11 by 12
    // - 9 = 3. The single long distance therefore weighs almost four times as much as one short
    // distance.
    const double w2 = 1.0 / (16.0 * 8.0), w45 = 1.0 / (11.0 * 3.0);
    const double total = 2 * w2 + w45;
    VectorPtr moments(CPointFieldStatistics::MomentsNearestNeighbourDistance(*field, 3, 1));
    ASSERT_TRUE(moments);
    ASSERT_EQ(moments->size(), 3u);
    // The sums run over three terms: a few units in the last place.
    EXPECT_NEAR((*moments)[0], (2 * 2.0 * w2 + 4.5 * w45) / total, 1e-14);
    // The allowed error rises with the order of the moment because the powers do: 4.5 becomes
    // 20.25 and then 91.125. The last line pins the mean to a plain number; an unweighted mean
    // would be 8.5 / 3, about 2.83.
    EXPECT_NEAR((*moments)[1], (2 * 4.0 * w2 + 20.25 * w45) / total, 1e-13);
    EXPECT_NEAR((*moments)[2], (2 * 8.0 * w2 + 91.125 * w45) / total, 1e-12);
    EXPECT_NEAR((*moments)[0], 3.6495, 1e-4);
}

TEST(XeloPointFieldStatistics, TwoPointExamples) {
    // The one pair has distance 1 and translation weight (10 - 1) * (10 - 0) = 90. With the
    // squared volume 10000 and one pair in all, K jumps to 10000 / 90, but only from radius 1.5
    // on: a radius equal to the smallest distance counts nothing, so row 2 is still 0.
    FieldPtr f = Field({{4, 5}, {5, 5}});
    MatrixPtr K(CPointFieldStatistics::KFunction(*f, 2.0, 0.5, 0));
    EXPECT_EQ(Column(*K, 0), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    ExpectColumn(*K, {0, 0, 0, 10000.0 / 90, 10000.0 / 90});
    MatrixPtr L(CPointFieldStatistics::LFunction(*f, 2.0, 0.5, 0));
    const double l = std::sqrt(10000.0 / (90 * c_dPi));
    ExpectColumn(*L, {0, 0, 0, l, l});
    EXPECT_NEAR(l, 5.947, 1e-3);
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*f, 2.0, 0.5));
    // G follows the same rule as K at the smallest distance: both points have their neighbour at
    // 1, yet the share becomes 1 only at the next radius.
    ExpectColumn(*G, {0, 0, 0, 1, 1});
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 1.5, 0.5, 0.5, 0));
    // At r = 1 the kernel is taken at 0, where it is 0.75 / 0.5 = 1.5, and divided by the weight
    // 90. At 0.5 and 1.5 the pair is exactly one bandwidth away, where the kernel is already 0.
    ExpectColumn(*g, {0, 0, 10000.0 * 1.5 / (2 * c_dPi * 90), 0});
    EXPECT_NEAR((*g)[2][1], 26.5258, 1e-4);

    FieldPtr marked = Field({{4, 5}, {5, 5}}, 10.0, {2.0, 3.0});
    testing::internal::CaptureStdout();
    // MarkProductCorrelation prints the mean mark, so the output is captured and checked as well.
    // The marks 2 and 3 turn the weight 90 into 90 / 6 = 15, and the result is divided by the
    // squared mean 2.5 * 2.5.
    MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*marked, 1.5, 0.5, 0.5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.5\n");
    ExpectColumn(*m, {0, 0, 10000.0 / (2 * c_dPi) * (1.5 / 15) / (2.5 * 2.5), 0});
    EXPECT_NEAR((*m)[2][1], 25.4648, 1e-4);

    // Fewer than two points: K and L are zero whatever the window; G is undefined.
    for (const auto& points : {std::vector<std::vector<double>>{}, {{1.0}}, {{1.0, 2.0, 3.0, 4.0}}}) {
        // The dimensions here are 2, 1 and 4, and the calls ask for the rotation correction, which
        // is refused outside dimensions 2 and 3. Zeros in every row show that the short field is
        // answered before the dimension is looked at.
        FieldPtr few = Field(points);
        ExpectColumn(*MatrixPtr(CPointFieldStatistics::KFunction(*few, 1.0, 0.5, 1)), {0, 0, 0});
        ExpectColumn(*MatrixPtr(CPointFieldStatistics::LFunction(*few, 1.0, 0.5, 1)), {0, 0, 0});
    }
    const double nan = std::nan("");
    // With no neighbour distance there is no share to form, so each row is NaN, also the one at
    // radius 0. ExpectColumn recognises these by isnan.
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*Field({{1, 1}}), 1.0, 0.5)),
                 {nan, nan, nan});
    // A positive rmax below the step gives two rows, rmax 0 one.
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*f, 0.2, 0.5))->Rows(), 2u);
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::KFunction(*f, 0.0, 0.5, 0))->Rows(), 1u);
    // A bandwidth of 0 fails only where a radius equals a pair distance.
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::Paircorrelation(*f, 0.5, 0.5, 0.0, 0)), {0, 0});
    // The radii are 0, 0.5 and 1, and the pair distance is 1. Only the last radius finds the pair
    // within a bandwidth of 0 and evaluates the kernel, which then refuses the width; the call
    // before it stops at 0.5 and never gets there.
    EXPECT_EQ(XeloWhat([&] { CPointFieldStatistics::Paircorrelation(*f, 1.0, 0.5, 0.0, 0); }),
              "CPointFieldStatistics::Epanechnikov Kernel width not positive!");
    // Fewer than two points leave the kernel scan without pairs.
    EXPECT_THROW(CPointFieldStatistics::Paircorrelation(*Field({{1, 1}}), 1.0, 0.5, 0.5, 0), std::out_of_range);
}

TEST(XeloPointFieldStatistics, PoissonReferencesAndPairDistances) {
    // For a Poisson field K(r) is the volume of the ball of radius r, whatever the intensity, so
    // the call takes none: pi / 4 at 0.5 and pi at 1.
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::KFunctionPoisson(2, 1.0, 0.5)), {0, c_dPi / 4, c_dPi});
    // With intensity 1 and r = 1 the mean number of points in the ball is 4/3 pi, and the chance
    // that at least one lies in it is 1 - exp(-4/3 pi), about 0.985.
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunctionPoisson(3, 1.0, 1.0, 1.0));
    ExpectColumn(*F, {0, 1 - std::exp(-4 * c_dPi / 3)});
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistributionPoisson(3, 1.0, 1.0, 1.0));
    // In a Poisson field the distance from a point to its neighbour is distributed like the
    // distance from an arbitrary location, so G and F have one formula. The columns are compared
    // for exact equality.
    EXPECT_EQ(Column(*G, 1), Column(*F, 1));
    for (const auto& call : std::vector<std::function<void()>>{
             [] { CPointFieldStatistics::KFunctionPoisson(0, 1, 1); },
             [] { CPointFieldStatistics::EmptySpaceFunctionPoisson(0, 1, 1, 1); },
             [] { CPointFieldStatistics::NearestNeighbourDistributionPoisson(0, 1, 1, 1); }})
        EXPECT_EQ(XeloWhat(call), "CPointFieldStatistics::VolBall No positive dimension!");

    // The matrix holds every ordered pair: zeros on the diagonal and the 3-4-5 distance on both
    // sides of it. An empty field gives a matrix without rows, not an error.
    MatrixPtr D(CPointFieldStatistics::PairDistance(*Field({{0, 0}, {3, 4}})));
    ASSERT_EQ(D->Rows(), 2u);
    EXPECT_EQ(std::vector<double>((*D)[0]), (std::vector<double>{0, 5}));
    EXPECT_EQ(std::vector<double>((*D)[1]), (std::vector<double>{5, 0}));
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::PairDistance(*Field({})))->Rows(), 0u);
}

TEST(XeloPointFieldStatistics, Refusals) {
    // The repeated (3, 3) makes this field non-simple, which the second-order functions, F, G, J
    // and PairDistance refuse. The other two fields have the dimensions 1 and 4, on either side of
    // the range with a rotation correction.
    FieldPtr twice = Field({{3, 3}, {3, 3}, {7, 7}});
    FieldPtr line = Field({{1.0}, {2.0}});
    FieldPtr four = Field({{1, 1, 1, 1}, {2, 2, 2, 2}});
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The message names the function that refuses, which need not be the one called. JFunction
    // checks for a simple field under its own name, but its wrong dimension is reported by
    // EmptySpaceFunction. The texts are compared in full, so rewording a message means changing it
    // here too.
    const Case cases[] = {
        {[&] { CPointFieldStatistics::KFunction(*twice, 1, 1, 0); }, "CPointFieldStatistics::KFunction This is not a simple point field!"},
        {[&] { CPointFieldStatistics::LFunction(*twice, 1, 1, 0); }, "CPointFieldStatistics::LFunction This is not a simple point field!"},
        {[&] { CPointFieldStatistics::EmptySpaceFunction(*twice, 1, 1); },
         "CPointFieldStatistics::EmptySpaceFunction This is not a simple point field!"},
        {[&] { CPointFieldStatistics::NearestNeighbourDistribution(*twice, 1, 1); },
         "CPointFieldStatistics::NearestNeighbourDistribution This is not a simple point field!"},
        {[&] { CPointFieldStatistics::JFunction(*twice, 1, 1); }, "CPointFieldStatistics::JFunction This is not a simple point field!"},
        {[&] { CPointFieldStatistics::Paircorrelation(*twice, 1, 1, 1, 0); },
         "CPointFieldStatistics::Paircorrelation This is not a simple point field!"},
        {[&] { CPointFieldStatistics::MarkProductCorrelation(*twice, 1, 1, 1); },
         "CPointFieldStatistics::MarkProductCorrelation This is not a simple point field!"},
        {[&] { CPointFieldStatistics::PairDistance(*twice); }, "CPointFieldStatistics::PairDistance This is not a simple point field!"},
        {[&] { CPointFieldStatistics::KFunction(*line, 1, 1, 1); },
         "CPointFieldStatistics::KFunction Rotation edge correction only implemented for dimensions 2 and 3!"},
        {[&] { CPointFieldStatistics::Paircorrelation(*four, 1, 1, 1, 1); },
         "CPointFieldStatistics::Paircorrelation Rotation edge correction only implemented for dimensions 2 and 3!"},
        {[&] { CPointFieldStatistics::EmptySpaceFunction(*line, 1, 1); },
         "CPointFieldStatistics::EmptySpaceFunction Only implemented for dimensions 2 and 3!"},
        {[&] { CPointFieldStatistics::JFunction(*four, 1, 1); },
         "CPointFieldStatistics::EmptySpaceFunction Only implemented for dimensions 2 and 3!"},
        {[&] { CPointFieldStatistics::MarkProductCorrelation(*Field({{1, 1}, {2, 2}}), 1, 1, 1); },
         "CPointFieldStatistics::MarkProductCorrelation Every point needs a mark!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
    // The translation correction works in any dimension.
    EXPECT_NO_THROW(MatrixPtr(CPointFieldStatistics::KFunction(*line, 1, 1, 0)));
    // The same four-dimensional field is refused above with edge correction 1 and accepted here
    // with 0, because the translation weight is a plain product over the axes.
    EXPECT_NO_THROW(MatrixPtr(CPointFieldStatistics::Paircorrelation(*four, 1, 1, 1, 0)));
    // G needs no particular dimension.
    EXPECT_NO_THROW(MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*four, 1, 1)));
}

TEST(XeloPointFieldStatistics, EmptySpaceAndJ) {
    // At r = 0 every pixel is eligible: F(0) is the share of set pixels.
    FieldPtr f = Field({{2.5, 2.5}, {7.5, 7.5}, {2.5, 7.5}});
    // The largest radius, 4, stays below half the window, 5, so some pixels remain eligible in
    // every row. The ordering check further down relies on this, as a comparison with NaN would
    // fail.
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunction(*f, 4.0, 0.5));
    // The raster has the same number of pixels along both axes, the integer part of the square
    // root of 1000 per point: 54 for three points, since 54 * 54 = 2916. Each point falls into a
    // pixel of its own, hence 3 / 2916 at radius 0.
    const std::int64_t g = static_cast<std::int64_t>(std::pow(3000.0, 0.5));  // 54
    EXPECT_DOUBLE_EQ((*F)[0][1], 3.0 / static_cast<double>(g * g));
    // Beyond half the window no pixel keeps its ball inside: NaN; J is then -1.
    MatrixPtr J(CPointFieldStatistics::JFunction(*f, 6.0, 0.5));
    EXPECT_TRUE(std::isnan(MatrixPtr(CPointFieldStatistics::EmptySpaceFunction(*f, 6.0, 0.5))->at(12)[1]));
    EXPECT_EQ((*J)[12][1], -1.0);
    // The share is taken among the eligible pixels, and these become fewer as r grows, so such an
    // estimate need not rise for every field. The check holds for this arrangement of points.
    for (std::uint32_t i = 1; i < F->Rows(); ++i) EXPECT_GE((*F)[i][1], (*F)[i - 1][1]);
    // One point: G is NaN, so J is NaN wherever F < 1.
    MatrixPtr one(CPointFieldStatistics::JFunction(*Field({{5, 5}}), 2.0, 1.0));
    EXPECT_TRUE(std::isnan((*one)[1][1]));
}

// F on radii of summed tenths over a raster of spacing 0.125, where pixel
// and face distances are exact: r_5 = 0.5 equals a face distance and a pixel
// distance, which both count; r_10 = 0.9999999999999999 stays below the
// pixels at distance 1.
TEST(XeloPointFieldStatistics, EmptySpaceCountsPixelsAndFacesAtExactlyTheRadius) {
    // One point: a raster of 31 x 31 pixels over [0, 3.875]^2, the point in
    // pixel (15, 15).
    const double s = 0.125;
    auto f = std::make_unique<CMarkedPointField>(2, 1, false);
    // The side 31 * 0.125 = 3.875 and the 31 pixels that one point calls for give the spacing
    // 0.125, which a double holds exactly. Another number of points would change the raster and
    // spoil the ties this test is built on.
    f->SetWindow(Xelo::CObservationWindow(2, 31 * s));
    f->InsertPoint(new CMarkedPoint(15.5 * s, 15.5 * s));
    const MatrixPtr F(CPointFieldStatistics::EmptySpaceFunction(*f, 1.0, 0.1));
    // The radii are added up like the grid under test, not formed as k * 0.1: ten additions end at
    // 0.9999999999999999, while 10 * 0.1 is 1. The assertions below stop the test if the two grids
    // differ or if the ties are lost.
    std::vector<double> r = {0.0};
    for (int k = 1; k <= 10; ++k) r.push_back(r.back() + 0.1);
    ASSERT_EQ(Column(*F, 0), r);
    ASSERT_EQ(r[5], 0.5);
    ASSERT_LT(r[10], 1.0);
    std::vector<double> want;
    for (const double radius : r) {
        double eligible = 0, hits = 0;
        for (int i = 0; i < 31; ++i)
            for (int j = 0; j < 31; ++j) {
                // A pixel's distance to a face includes the pixel itself: pixel 0 is 1 * s from
                // the lower face and 31 * s from the upper. At radius 0.5 this keeps the pixels 3
                // to 27, 25 along each axis.
                const double face = std::min({(i + 1) * s, (31 - i) * s, (j + 1) * s, (31 - j) * s});
                if (!(radius <= face)) continue;
                ++eligible;
                // Hits are counted among eligible pixels only, after the face test above. The
                // offsets are whole numbers under the root, so a pixel four steps along an axis is
                // at exactly 4 * 0.125 = 0.5 and passes the <= comparison.
                hits += std::sqrt(double((i - 15) * (i - 15) + (j - 15) * (j - 15))) * s <= radius;
            }
        want.push_back(hits / eligible);
    }
    // Both sides divide whole counts, so equality to the last digit can be asked for. One pixel
    // wrongly in or out at a tie changes the value.
    EXPECT_EQ(Column(*F, 1), want);
    // At 0.5 the pixels 4 away along the axes count, the faces 0.5 away
    // keep their pixels: 49 hits among 25^2 pixels.
    EXPECT_EQ(want[5], 49.0 / 625.0);
}

// On points written by SaveCoordinates and read back, numpy re-estimates
// from pdist with the same weights give the same functions.
TEST(XeloPointFieldStatistics, NumpyReestimates) {
    XELO_REQUIRE_PEER("numpy, scipy.spatial, scipy.ndimage");
    telvtest::TempDir dir;
    Xelo::CRandomGenerator random(11);
    // Intensity 1 over 20 x 10 gives about 200 points, and the seed above fixes which. The sides
    // differ so that a mix-up of the axes would show.
    FieldPtr drawn(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{20.0, 10.0}, 1.0, &random));
    const std::string coordinates = dir.File("points.txt");
    Xelo::CMarkedPointFieldIO::SaveCoordinates(coordinates.c_str(), *drawn);
    // The saved coordinates (six decimals) are the field both sides measure.
    auto field = std::make_unique<CMarkedPointField>(2, 1, false);
    // The rebuilt field takes the window of the drawn one. Volume, face distances and weights all
    // depend on it, and the script receives the same 20 and 10 as its arguments.
    field->SetWindow(drawn->Window());
    std::ifstream in(coordinates);
    double x, y;
    std::vector<std::vector<double>> marks;
    while (in >> x >> y) {
        auto* p = new CMarkedPoint(x, y);
        // The offset of 0.5 keeps the marks away from zero, which matters because each pair weight
        // is divided by both marks. One mark is drawn per line read, so row i of marks.txt belongs
        // to row i of points.txt.
        const double m = 0.5 + random.RandomUniform();
        p->SetMark(new TELV::CValueDouble(m));
        marks.push_back({m});
        field->InsertPoint(p);
    }
    ASSERT_GT(field->NumberPoints(), 150u);
    // Rows writes 17 significant digits, enough for a double to be read back unchanged. The tight
    // tolerances of the script would otherwise measure the text format.
    telvtest::WriteFile(dir.File("marks.txt"), xelotest::Rows(marks));

    const double rmax = 3.0, step = 0.25, h = 0.4;
    // All five functions get the same largest radius and step, hence the same rows. This lets them
    // share one table with the radii of K in front.
    MatrixPtr K(CPointFieldStatistics::KFunction(*field, rmax, step, 0));
    MatrixPtr L(CPointFieldStatistics::LFunction(*field, rmax, step, 0));
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*field, rmax, step));
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*field, rmax, step, h, 0));
    testing::internal::CaptureStdout();
    MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*field, rmax, step, h));
    testing::internal::GetCapturedStdout();
    VectorPtr nn(CPointFieldStatistics::NearestNeighbourDistance(*field, 1));
    // The script addresses these columns by position: radius, K, L, G, g, mark product. Changing
    // the order here means changing the indices in the script.
    std::vector<std::vector<double>> rows;
    for (std::uint32_t i = 0; i < K->Rows(); ++i)
        rows.push_back({(*K)[i][0], (*K)[i][1], (*L)[i][1], (*G)[i][1], (*g)[i][1], (*m)[i][1]});
    telvtest::WriteFile(dir.File("ours.txt"), xelotest::Rows(rows));
    telvtest::WriteFile(dir.File("nn.txt"), xelotest::Rows({*nn}));

    // The raster and distance transform of F.
    const TELV::CSize size(141, 141);
    // The script reshapes the pixels to 141 x 141 as well, so the size must be changed in both
    // places.
    std::unique_ptr<TELV::CImage> raster(Xelo::CMarkedPointFieldIO::PointField2Image(*field, size));
    TELV::CImage distances(TELV::IMAGE_GREY_F, size, TELV::CSize(0, 0, 0));
    double s[3];
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*raster, s[0], s[1], s[2]));
    // The distance image gets the raster's spacing before the transformation, so that distances
    // come out in window units and not in pixels. The script passes the same spacings to its own
    // transform, y first because its rows are y.
    TELV::CZarnHeaderTools::SetSpacing(distances, s[0], s[1], s[2]);
    Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(distances, *raster, 0, false);
    std::vector<std::vector<double>> pixels(2);
    // With y in the outer loop the pixels are written row by row, the layout the script's reshape
    // expects. The strides are added to a byte pointer, so the float image is addressed in bytes
    // and its value read through a cast.
    for (std::int64_t yy = 0; yy < size.y; ++yy)
        for (std::int64_t xx = 0; xx < size.x; ++xx) {
            const unsigned char* b = raster->Buffer().Ptr() + xx * raster->Stride().x + yy * raster->Stride().y;
            const unsigned char* f = distances.Buffer().Ptr() + xx * distances.Stride().x + yy * distances.Stride().y;
            pixels[0].push_back(*b);
            pixels[1].push_back(*reinterpret_cast<const float*>(f));
        }
    telvtest::WriteFile(dir.File("raster.txt"), xelotest::Rows(pixels));

    char tail[128];
    // The script splits this one argument into five numbers. The digits let Python start from the
    // same bandwidth and spacings.
    std::snprintf(tail, sizeof tail, "%.17g %.17g %.17g %.17g %.17g", h, s[0], s[1], 20.0, 10.0);
    // The script sorts the pairs, sums the inverse weights and picks the last pair at or below
    // each radius, as the references further down do. In its neighbour search index 1 is taken
    // because index 0 is the point's zero distance to itself. The transform is squared before
    // comparing, since the library's image holds squared distances. The kernel sums are allowed
    // 1e-10 instead of 1e-12, as their terms are added in another order.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial.distance import pdist, squareform
from scipy import ndimage
d = sys.argv[1]
h, sx, sy, W0, W1 = map(float, sys.argv[2].split())
p = np.loadtxt(d + "/points.txt", ndmin=2)
mk = np.loadtxt(d + "/marks.txt")
ours = np.loadtxt(d + "/ours.txt", ndmin=2)
n = len(p); P = n * (n - 1) / 2; V = W0 * W1
dist = pdist(p)
i, j = np.triu_indices(n, 1)
w = (W0 - np.abs(p[i, 0] - p[j, 0])) * (W1 - np.abs(p[i, 1] - p[j, 1]))
o = np.argsort(dist, kind="stable")
ds, ws = dist[o], w[o]
S = np.cumsum(1 / ws) * V * V
bad = []
def check(name, a, b, tol=1e-12):
    if not np.allclose(a, b, rtol=tol, atol=tol, equal_nan=True):
        bad.append(name + " " + repr(a) + " " + repr(b))
r = ours[:, 0]
t = np.searchsorted(ds, r, side="right") - 1
K = np.where(t >= 0, S[np.maximum(t, 0)] / P, 0.0)
check("K", ours[:, 1], K)
check("L", ours[:, 2], np.sqrt(K / np.pi))
D = squareform(dist)
face = np.minimum(np.minimum(p[:, 0], W0 - p[:, 0]), np.minimum(p[:, 1], W1 - p[:, 1]))
nn = []
for b in range(n):
    kept = np.sort(D[b][D[b] <= face[b]])
    if len(kept) > 1: nn.append(kept[1])
nn = np.array(nn)
check("nn", np.loadtxt(d + "/nn.txt"), nn)
G = np.array([np.sum(np.sort(nn) <= x) / len(nn) for x in r])
check("G", ours[:, 3], G)
kappa = V * V / (2 * P * np.pi)
def ker(x): return np.where(np.abs(x) < h, 0.75 / h * (1 - x * x / (h * h)), 0.0)
g = np.array([kappa / x * np.sum(ker(dist - x) / w) if x != 0 else 0.0 for x in r])
check("g", ours[:, 4], g, 1e-10)
mu = mk.mean()
mw = w / mk[i] / mk[j]
mpc = np.array([kappa / x * np.sum(ker(dist - x) / mw) / mu / mu if x != 0 else 0.0 for x in r])
check("mark product", ours[:, 5], mpc, 1e-10)
raster = np.loadtxt(d + "/raster.txt")
img = raster[0].reshape(141, 141)
edt = ndimage.distance_transform_edt(img == 0, sampling=(sy, sx)) ** 2
if np.max(np.abs(edt.ravel() - raster[1])) > 1e-4 * max(1.0, edt.max()): bad.append("edt")
print("mismatches", len(bad)); print("\n".join(bad))
)",
                                            {dir.Path(), tail});
    // The script reports mismatches in its output and still ends normally, so the exit code only
    // shows that it ran through. The line with the count decides; its text is attached to both
    // checks for the details.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("mismatches 0"), std::string::npos) << result.output;
}

// Over seeded Poisson fields the estimates follow the Poisson references.
TEST(XeloPointFieldStatistics, PoissonFieldsFollowTheirReferences) {
    Xelo::CRandomGenerator random(5);
    const double lambda = 1.0;
    FieldPtr f(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{40.0, 40.0}, lambda, &random));
    // K and g use the rotation correction and L the translation correction, so both are held
    // against the Poisson values. About 1600 points keep the scatter inside the tolerances.
    MatrixPtr K(CPointFieldStatistics::KFunction(*f, 2.0, 0.5, 1));
    MatrixPtr L(CPointFieldStatistics::LFunction(*f, 2.0, 0.5, 0));
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunction(*f, 1.0, 0.25));
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*f, 1.0, 0.25));
    MatrixPtr J(CPointFieldStatistics::JFunction(*f, 0.5, 0.25));
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 2.0, 0.5, 0.3, 1));
    MatrixPtr reference(CPointFieldStatistics::EmptySpaceFunctionPoisson(2, lambda, 1.0, 0.25));
    // The loop starts at r = 1. Row 0 would divide 0 by 0, and at r = 0.5 the functions rest on
    // far fewer pairs. L is allowed about half of K's error because it is a square root: a K that
    // is 15 % too large makes L about 7 % too large.
    for (std::uint32_t i = 2; i < K->Rows(); ++i) {
        const double r = (*K)[i][0];
        EXPECT_NEAR((*K)[i][1] / (c_dPi * r * r), 1.0, 0.15) << r;
        EXPECT_NEAR((*L)[i][1] / r, 1.0, 0.08) << r;
        EXPECT_NEAR((*g)[i][1], 1.0, 0.25) << r;
    }
    // One reference serves both columns because F and G agree for a Poisson field.
    for (std::uint32_t i = 1; i < F->Rows(); ++i) {
        EXPECT_NEAR((*F)[i][1], (*reference)[i][1], 0.05) << i;
        EXPECT_NEAR((*G)[i][1], (*reference)[i][1], 0.06) << i;
    }
    // J compares 1 - G with 1 - F and is 1 for a Poisson field. Its radii end at 0.5, where 1 - F
    // is still about 0.46; at r = 1 it would be about 0.04, and small errors would swing the
    // quotient.
    for (std::uint32_t i = 1; i < J->Rows(); ++i) EXPECT_NEAR((*J)[i][1], 1.0, 0.2) << i;

    // In 3-D K follows 4/3 pi r^3.
    FieldPtr f3(Xelo::CRandomPointFields::PoissonPointField(3, TELV::CNumericVector<double>{12.0, 12.0, 12.0}, 1.0, &random));
    MatrixPtr K3(CPointFieldStatistics::KFunction(*f3, 1.5, 0.5, 0));
    for (std::uint32_t i = 2; i < K3->Rows(); ++i) {
        const double r = (*K3)[i][0];
        EXPECT_NEAR((*K3)[i][1] / (4.0 / 3.0 * c_dPi * r * r * r), 1.0, 0.15) << r;
    }
}

namespace {

// The statistics of the pair list as the definitions state them, over every
// pair (i < j in PointAt order): distance and weight of each pair, the list
// sorted by distance (equal distances by weight), and the searches and sums
// over that whole list.
struct TRefPair {
    // The weight is the divisor of a pair's term, not its factor: a pair contributes 1 / weight.
    double distance, weight;
};

// The squares are added in the order of the axes and the root is taken last. The results are
// compared bit by bit, so even a rearranged sum could break the equality. Both points must have
// the same dimension.
double RefDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// Builds the full sorted pair list that RefK and RefKernel share. PointAt is indexed up to
// NumberPoints, which equals the number of entries only in a simple field, so a field with
// repeated points must not be passed. The isotropic weight treats any dimension other than 2 as a
// cuboid, and a marked list needs a mark on every point.
std::vector<TRefPair> RefPairs(const CMarkedPointField& f, bool isotropic, bool marked = false) {
    const auto& w = f.Window();
    std::vector<TRefPair> pairs;
    for (std::uint32_t i = 0; i < f.NumberPoints(); ++i)
        for (std::uint32_t j = i + 1; j < f.NumberPoints(); ++j) {
            const CMarkedPoint& p = *f.PointAt(i);
            const CMarkedPoint& q = *f.PointAt(j);
            const double dist = RefDistance(p, q);
            double weight = 1.0;
            if (isotropic)
                weight = w.Dimension() == 2 ? Xelo::CSetCovariance::CovRectangle(w.Size(0), w.Size(1), dist)
                                            : Xelo::CSetCovariance::CovCuboid(w.Size(), dist);
            else
                for (std::size_t k = 0; k < p.size(); ++k) weight *= w.Size(k) - std::fabs(p[k] - q[k]);
            // Dividing the weight by both marks multiplies the pair's term by them: a weight of 90
            // with the marks 2 and 3 becomes 15, and 1 / 15 is 6 / 90. The two divisions are kept
            // apart because a division by the product may round differently.
            if (marked) weight = weight / p.Mark()->Double() / q.Mark()->Double();
            pairs.push_back({dist, weight});
        }
    // Floating-point sums depend on the order of their terms. Breaking ties of the distance by the
    // weight gives one fixed sequence of values, even on a lattice with many equal distances.
    std::sort(pairs.begin(), pairs.end(), [](const TRefPair& a, const TRefPair& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.weight < b.weight);
    });
    return pairs;
}

// The last position whose distance is <= r, -1 at the first distance.
long RefSearch(const std::vector<TRefPair>& pairs, double r) {
    // For the distances 1, 2, 2 the radius 1.5 gives position 0 and the radius 2 gives position 2,
    // the last of the equal ones. The radius 1 gives -1, because the smallest distance is treated
    // as not yet reached. An empty list gives -1 as well.
    long t = -1;
    while (t + 1 < long(pairs.size()) && pairs[std::size_t(t + 1)].distance <= r) ++t;
    if (!pairs.empty() && r == pairs.front().distance) return -1;
    return t;
}

// Forms running sums of the inverse weights and looks up one per radius. A result of -1 from the
// search means that no pair counts, hence 0. With fewer than two points the number of pairs is 0
// but is never divided by, as the list is empty.
std::vector<double> RefK(const CMarkedPointField& f, const std::vector<double>& radii, bool isotropic) {
    const std::vector<TRefPair> pairs = RefPairs(f, isotropic);
    const double volume = f.Window().VolumeCuboid(), n = f.NumberPoints(), P = n * (n - 1.0) / 2.0;
    std::vector<double> S;
    double sum = 0.0;
    // A pair of weight 0, such as two points on opposite faces, adds nothing instead of infinity.
    // The squared volume multiplies each running sum and not the single terms, which keeps the
    // rounding in one fixed place.
    for (const TRefPair& p : pairs) S.push_back((sum += p.weight != 0.0 ? 1.0 / p.weight : 0.0) * (volume * volume));
    std::vector<double> K;
    for (double r : radii) {
        const long t = RefSearch(pairs, r);
        K.push_back(t != -1 ? S[std::size_t(t)] / P : 0.0);
    }
    return K;
}

// The kernel sum from the pair at or below r: upwards, then downwards.
std::vector<double> RefKernel(const CMarkedPointField& f, const std::vector<double>& radii, double h, bool isotropic,
                              bool marked) {
    const std::vector<TRefPair> pairs = RefPairs(f, isotropic, marked);
    const double volume = f.Window().VolumeCuboid(), n = f.NumberPoints(), P = n * (n - 1.0) / 2.0;
    const double d = double(f.Dimension());
    // The dimension times the volume of the unit ball is the surface of the unit sphere: 2 pi in
    // the plane and 4 pi in space. Only dimensions 2 and 3 are covered.
    const double kappa = volume * volume / (d * P * (d == 2 ? c_dPi : 4.0 * c_dPi / 3.0));
    // The Epanechnikov kernel: 0.75 / h at 0, falling to 0 at a distance of h, which no longer
    // counts. For h = 0.5 it starts at 1.5.
    auto kernel = [h](double x) { return h - std::fabs(x) > 0.0 ? 0.75 / h * (1.0 - x * x / (h * h)) : 0.0; };
    double mean = 0.0;
    if (marked) {
        for (std::uint32_t i = 0; i < f.NumberPoints(); ++i) mean += f.PointAt(i)->Mark()->Double();
        mean /= n;
    }
    std::vector<double> g;
    for (double r : radii) {
        // The value at radius 0 is set to 0, since the division by r^(d - 1) below would be one by
        // zero.
        if (r == 0.0) {
            g.push_back(0.0);
            continue;
        }
        // The sorted list lets both sweeps stop at the first pair further than h from r. Where r
        // equals the smallest distance the search gives -1 and the upward sweep starts at the
        // first pair, so here, unlike in K, that pair is not lost. The two directions fix the
        // order of addition.
        const long t = RefSearch(pairs, r);
        double sum = 0.0;
        for (long u = t + 1; u < long(pairs.size()) && pairs[std::size_t(u)].distance - r <= h; ++u)
            sum += kernel(pairs[std::size_t(u)].distance - r) / pairs[std::size_t(u)].weight;
        for (long u = t; u >= 0 && pairs[std::size_t(u)].distance - r >= -h; --u)
            sum += kernel(pairs[std::size_t(u)].distance - r) / pairs[std::size_t(u)].weight;
        double v = kappa / std::pow(r, d - 1.0) * sum;
        if (marked) v = v / mean / mean;
        g.push_back(v);
    }
    return g;
}

// The k-th smallest of the distances to all points that lie within every
// face distance, per point in PointAt order.
std::vector<double> RefNearest(const CMarkedPointField& f, long k) {
    // Every entry is compared with every entry including itself, so rank 0 is the distance 0 and
    // rank 1 the nearest other point. An entry counts once whatever its multiplicity, in contrast
    // to RefExtended.
    const auto& w = f.Window();
    std::vector<double> out;
    for (std::uint32_t b = 0; b < f.Entries(); ++b) {
        const CMarkedPoint& p = *f.PointAt(b);
        std::vector<double> kept;
        for (std::uint32_t i = 0; i < f.Entries(); ++i) {
            const double dist = RefDistance(p, *f.PointAt(i));
            bool inside = true;
            for (unsigned long j = 0; j < f.Dimension(); ++j)
                inside = inside && dist <= p[j] - w.Min(j) && dist <= w.Max(j) - p[j];
            if (inside) kept.push_back(dist);
        }
        std::sort(kept.begin(), kept.end());
        // A point with too few distances inside the window is left out, not filled in, so
        // positions in the result do not correspond to points of the field.
        if (k < long(kept.size())) out.push_back(kept[std::size_t(k)]);
    }
    return out;
}

// Per distinct point the k-th smallest of its face distances and of its
// distances to every point, as often as that point occurs.
std::vector<double> RefExtended(const CMarkedPointField& f, long k) {
    const auto& w = f.Window();
    // The list has a place for each inserted point, but only one per distinct point is filled.
    // With 540 points in 500 entries the last 40 stay 0.
    std::vector<double> out(f.NumberPoints(), 0.0);
    for (std::uint32_t e = 0; e < f.Entries(); ++e) {
        const CMarkedPoint& p = *f.PointAt(e);
        std::vector<double> list;
        for (unsigned long j = 0; j < f.Dimension(); ++j) {
            list.push_back(p[j] - w.Min(j));
            list.push_back(w.Max(j) - p[j]);
        }
        // A point of multiplicity 2 enters its distance twice, also into its own list, where rank
        // 1 then becomes 0. The list has 2d + NumberPoints entries, and k must stay below that
        // because the index is not checked.
        for (std::uint32_t i = 0; i < f.Entries(); ++i)
            list.insert(list.end(), f.PointAt(i)->Multiplicity(), RefDistance(p, *f.PointAt(i)));
        std::sort(list.begin(), list.end());
        out[e] = list[std::size_t(k)];
    }
    return out;
}

// n seeded uniform points in [0, side]^d, with marks in [1, 2) when asked;
// a lattice of spacing 0.5 when lattice is set (many equal distances).
FieldPtr Scatter(unsigned long d, std::size_t n, double side, std::uint32_t seed, bool marks = false,
                 bool lattice = false) {
    Xelo::CRandomGenerator g(seed);
    std::vector<std::vector<double>> points;
    std::vector<double> m;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> p(d);
        // On the lattice the first axis runs through the index and the second advances after each
        // full row: with side 6 there are 12 places per axis, and i = 13 gives (0.75, 0.75). All
        // axes after the first share that formula, so the lattice is meant for the plane, and 144
        // points fill it without repetition. The uniform points keep at least a thousandth of the
        // side from the faces.
        for (unsigned long k = 0; k < d; ++k)
            p[k] = lattice ? 0.25 + 0.5 * double((i / (k ? std::size_t(side * 2) : 1)) % std::size_t(side * 2))
                           : side * (0.001 + 0.998 * g.RandomUniform());
        points.push_back(p);
        // The mark is drawn whether or not it is wanted. The coordinates for a given seed are
        // therefore the same with and without marks.
        m.push_back(1.0 + g.RandomUniform());
    }
    return Field(points, side, marks ? m : std::vector<double>{});
}

}  // namespace

TEST(XeloPointFieldStatistics, SecondOrderFunctionsEqualTheSumsOverAllPairs) {
    // Fields large enough to be searched through cells, with radii that
    // reach a tenth of the window: every value equals the definition's over
    // all pairs to the last digit.
    struct Case {
        // The last three numbers are the largest radius, the step and the bandwidth. The fourth
        // case goes to radius 7 in a window of side 4, beyond its diagonal of about 5.7, so that
        // every pair is counted.
        const char* name;
        FieldPtr field;
        double rmax, step, h;
    } cases[] = {
        {"2-D uniform", Scatter(2, 400, 10.0, 3, true), 1.0, 0.05, 0.2},
        {"3-D uniform", Scatter(3, 300, 10.0, 4, true), 1.5, 0.1, 0.3},
        {"2-D lattice (equal distances; a radius equal to the smallest)", Scatter(2, 144, 6.0, 5, true, true), 1.0,
         0.25, 0.3},
        {"2-D, radii past the window", Scatter(2, 100, 4.0, 6, true), 7.0, 0.5, 1.0},
        {"2-D dense, thousands of pairs per radius", Scatter(2, 1500, 10.0, 13, true), 1.0, 0.5, 0.2},
    };
    for (const Case& c : cases) {
        for (const long edge : {0L, 1L}) {
            SCOPED_TRACE(std::string(c.name) + (edge == 1 ? ", isotropic" : ", translation"));
            const MatrixPtr K(CPointFieldStatistics::KFunction(*c.field, c.rmax, c.step, edge));
            // The reference is evaluated at the radii the function itself returns. Radii computed
            // anew could differ in the last digit and move a pair at a tie into another row.
            const std::vector<double> radii = Column(*K, 0);
            const std::vector<double> want = RefK(*c.field, radii, edge == 1);
            EXPECT_EQ(Column(*K, 1), want);
            const MatrixPtr L(CPointFieldStatistics::LFunction(*c.field, c.rmax, c.step, edge));
            // Dividing K by the volume of the unit ball and taking the d-th root gives L. The same
            // expression is evaluated here, as the comparison is exact.
            const double omega = c.field->Dimension() == 2 ? c_dPi : 4.0 * c_dPi / 3.0;
            for (std::size_t i = 0; i < radii.size(); ++i)
                ASSERT_EQ((*L)[std::uint32_t(i)][1], std::pow(want[i] / omega, 1.0 / double(c.field->Dimension())));
            const MatrixPtr g(CPointFieldStatistics::Paircorrelation(*c.field, c.rmax, c.step, c.h, edge));
            EXPECT_EQ(Column(*g, 1), RefKernel(*c.field, radii, c.h, edge == 1, false));
            // The mark product takes no edge argument and uses the translation weights, so one run
            // per field is enough.
            if (edge == 0) {
                testing::internal::CaptureStdout();  // the mean mark
                const MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*c.field, c.rmax, c.step, c.h));
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(Column(*m, 1), RefKernel(*c.field, radii, c.h, false, true));
            }
        }
    }
    // Radii that reach no pair: every value 0, as over all pairs.
    const FieldPtr sparse = Field({{1, 1}, {9, 9}, {1, 9}, {9, 1}});
    // The nearest points are 8 apart, while the radii end at 1 and the kernel reaches 1.2 at most.
    const MatrixPtr K(CPointFieldStatistics::KFunction(*sparse, 1.0, 0.5, 0));
    EXPECT_EQ(Column(*K, 1), (std::vector<double>{0, 0, 0}));
    const MatrixPtr g(CPointFieldStatistics::Paircorrelation(*sparse, 1.0, 0.5, 0.2, 0));
    EXPECT_EQ(Column(*g, 1), (std::vector<double>{0, 0, 0}));
}

// Radii of step 0.1 are sums of tenths (0.1 + 0.1 + 0.1 = 0.30000000000000004,
// 0.7999999999999999, ...): a pair at exactly such a radius counts from that
// radius on, in every statistic of the radius grid.
TEST(XeloPointFieldStatistics, PairsOnRadiiOfSummedTenthsCountFromTheirRadiusOn) {
    std::vector<double> r = {0.0};
    for (int k = 1; k <= 10; ++k) r.push_back(r.back() + 0.1);
    ASSERT_EQ(r[3], 0.30000000000000004);
    // Both passes hold the same ten pairs. The lone points add neighbour distances to G but no
    // pair within reach of K or of the kernels, as 1.5 is more than the largest radius plus the
    // bandwidth.
    for (const bool fillers : {false, true}) {
        SCOPED_TRACE(fillers ? "among 54 lone points, searched through cells" : "ten pairs alone");
        // Pair k from (0, 3.5k) to (r_k, 3.5k), 3.5 apart from the others and
        // at least 1 from the window faces; the lone points 1.5 apart.
        auto f = std::make_unique<CMarkedPointField>(2, 1, false);
        // The window runs from -2 to 2 across, so the second point of pair 10, at almost x = 1, is
        // still at least its pair distance from the face. Otherwise its neighbour would be dropped
        // and the counts for G below would not hold.
        f->SetWindow(Xelo::CObservationWindow(2, std::vector<double>{-2.0, 0.0}, std::vector<double>{2.0, 75.0}));
        std::vector<std::vector<double>> points;
        for (int k = 1; k <= 10; ++k) {
            points.push_back({0.0, 3.5 * k});
            points.push_back({r[std::size_t(k)], 3.5 * k});
            // The test stands on this equality: a distance one bit larger than its radius would be
            // counted only at the next one.
            ASSERT_EQ(RefDistance(points[points.size() - 2], points.back()), r[std::size_t(k)]);
        }
        // The points stand in three columns at x = -1.5, 0 and 1.5 and in 18 rows from y = 45 to
        // 70.5, well above the last pair at y = 35.
        if (fillers)
            for (int j = 0; j < 54; ++j) points.push_back({1.5 * (j % 3 - 1), 45.0 + 1.5 * (j / 3)});
        for (std::size_t i = 0; i < points.size(); ++i) {
            auto* p = new CMarkedPoint(points[i]);
            // The marks repeat with period 7 from 1.0 to 1.6, so the two points of a pair never
            // have the same mark and swapping in a constant would be noticed.
            p->SetMark(new TELV::CValueDouble(1.0 + 0.1 * double(i % 7)));
            f->InsertPoint(p);
        }
        for (const long edge : {0L, 1L}) {
            const MatrixPtr K(CPointFieldStatistics::KFunction(*f, 1.0, 0.1, edge));
            ASSERT_EQ(Column(*K, 0), r);
            const std::vector<double> want = RefK(*f, r, edge == 1);
            EXPECT_EQ(Column(*K, 1), want);
            // Each radius from the second on adds its own pair (the first
            // equals the smallest distance and counts nothing).
            EXPECT_EQ(want[1], 0.0);
            // The comparison starts at 3. At radius 2 two pairs enter together: pair 2 and pair 1,
            // which was held back at its own radius.
            for (std::size_t k = 3; k < r.size(); ++k) EXPECT_GT(want[k], want[k - 1]) << k;
            const MatrixPtr L(CPointFieldStatistics::LFunction(*f, 1.0, 0.1, edge));
            for (std::size_t k = 0; k < r.size(); ++k)
                EXPECT_EQ((*L)[std::uint32_t(k)][1], std::sqrt(want[k] / c_dPi)) << k;
            const MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 1.0, 0.1, 0.1, edge));
            EXPECT_EQ(Column(*g, 1), RefKernel(*f, r, 0.1, edge == 1, false));
        }
        testing::internal::CaptureStdout();  // the mean mark
        const MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*f, 1.0, 0.1, 0.1));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Column(*m, 1), RefKernel(*f, r, 0.1, false, true));

        // G: the nearest-neighbour distances of the pairs' points are the
        // radii themselves, two each.
        const MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*f, 1.0, 0.1));
        ASSERT_EQ(Column(*G, 0), r);
        // The 20 points of the pairs all keep their distance. Among the lone points the 18 of the
        // middle column keep 1.5, while the outer columns are only 0.5 from a face and drop out. G
        // therefore divides by 20 without and by 38 with them.
        std::vector<double> nn = RefNearest(*f, 1);
        std::sort(nn.begin(), nn.end());
        ASSERT_EQ(nn.front(), r[1]);
        for (std::size_t k = 0; k < r.size(); ++k) {
            // upper_bound counts the distances up to and including the radius: at k = 3 the pairs
            // 1 to 3 with two points each, so 6. At k = 1 two distances are already reached, but G
            // is 0 there by the rule for the smallest distance.
            const double below = double(std::upper_bound(nn.begin(), nn.end(), r[k]) - nn.begin());
            EXPECT_EQ((*G)[std::uint32_t(k)][1], k <= 1 ? 0.0 : below / double(nn.size())) << k;
            if (k >= 2) {
                EXPECT_EQ(below, double(2 * k)) << k;
            }
        }
    }
}

TEST(XeloPointFieldStatistics, NearestNeighboursEqualTheSearchOverAllPoints) {
    struct Case {
        const char* name;
        FieldPtr field;
    } cases[] = {
        {"2-D uniform", Scatter(2, 600, 10.0, 7)},
        {"3-D uniform", Scatter(3, 400, 10.0, 8)},
        {"2-D lattice", Scatter(2, 144, 6.0, 9, false, true)},
        {"2-D crowded corner", Scatter(2, 300, 1.0, 10)},
        {"2-D with repeated points", Scatter(2, 500, 10.0, 12)},
    };
    // The first 40 points of the last field once more: multiplicity 2.
    {
        // The index must keep pointing at the field with repeated points if cases are added or
        // moved.
        CMarkedPointField& f = *cases[4].field;
        // The points are copied out before any is inserted, so the field is not read while it is
        // being changed. The assertions confirm that the copies raised multiplicities and added no
        // entries.
        std::vector<std::vector<double>> again;
        for (std::uint32_t i = 0; i < 40; ++i) again.push_back(*f.PointAt(i));
        for (const auto& p : again) f.InsertPoint(new CMarkedPoint(p));
        ASSERT_EQ(f.NumberPoints(), 540u);
        ASSERT_EQ(f.Entries(), 500u);
    }
    for (Case& c : cases) {
        // The corner field: its points in [0, 1]^2 of a [0, 10]^2 window.
        if (std::string(c.name) == "2-D crowded corner") c.field->SetWindow(Xelo::CObservationWindow(2, 10.0));
        // Rank 0 gives the zero distance of each point to itself. At rank 40 many points near a
        // face lack 41 distances inside the window, so the plain lists become shorter while the
        // extended ones keep their length.
        for (const long k : {0L, 1L, 2L, 5L, 40L}) {
            SCOPED_TRACE(std::string(c.name) + ", k = " + std::to_string(k));
            const VectorPtr got(CPointFieldStatistics::NearestNeighbourDistance(*c.field, k));
            ASSERT_TRUE(got);
            const std::vector<double> want = RefNearest(*c.field, k);
            EXPECT_EQ(*got, want);
            const VectorPtr extended(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*c.field, k));
            EXPECT_EQ(*extended, RefExtended(*c.field, k));
        }
        if (!c.field->Simple()) continue;  // G asks for a simple field
        const MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*c.field, 1.0, 0.05));
        std::vector<double> nn = RefNearest(*c.field, 1);
        std::sort(nn.begin(), nn.end());
        for (std::uint32_t row = 0; row < G->Rows(); ++row) {
            const double r = (*G)[row][0];
            // The same search as in RefSearch, on the neighbour distances: the last one at or
            // below r, and none at all where r equals the smallest. The share at position t is (t
            // + 1) / n.
            long t = -1;
            while (t + 1 < long(nn.size()) && nn[std::size_t(t + 1)] <= r) ++t;
            if (r == nn.front()) t = -1;
            ASSERT_EQ((*G)[row][1], t == -1 ? 0.0 : double(t + 1) / double(nn.size())) << c.name << " r " << r;
        }
    }
}

TEST(XeloPointFieldStatistics, PairStatisticsOfManyPointsTakeTimeByTheirNearPairs) {
    // 8000 points: 32 million pairs in all, about 25000 within the radius.
    const FieldPtr f = Scatter(2, 8000, 100.0, 11);
    // The steady clock is not moved by changes of the system time. The interval covers the three
    // statistics only; the field is generated before it starts.
    const auto start = std::chrono::steady_clock::now();
    const MatrixPtr K(CPointFieldStatistics::KFunction(*f, 1.0, 0.1, 0));
    const MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 1.0, 0.1, 0.1, 0));
    const VectorPtr nn(CPointFieldStatistics::NearestNeighbourDistance(*f, 1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Values above zero and a filled list show that the calls did find pairs, so that the short
    // time is not that of an empty search.
    EXPECT_GT((*K)[10][1], 0.0);
    EXPECT_FALSE(nn->empty());
    // All pairs took about 5 s here.
    EXPECT_LT(seconds, 1.0);
}

TEST(XeloPointFieldStatistics, PairStatisticsOfAHundredThousandPointsIn3d) {
    // 100000 points in [0, 200]^3: about 2.5 million pairs within 10, of
    // 5 billion pairs in all, more than a 32-bit count holds.
    constexpr std::size_t n = 100000;
    constexpr double side = 200.0, rmax = 10.0;
    // The sequence of this engine is fixed by the C++ standard, so the points are the same on
    // every platform. The shift below keeps 53 of the 64 bits, and scaling by 2^-53 turns them
    // into exact doubles in [0, 1).
    std::mt19937_64 random(2026);
    std::vector<std::vector<double>> points(n, std::vector<double>(3));
    for (auto& p : points)
        for (double& c : p) c = side * (double(random() >> 11) * 0x1p-53);
    // Coordinates of 53 random bits: no point repeats.
    CMarkedPointField field(3, 1, true);
    field.SetWindow(Xelo::CObservationWindow(3, side));
    for (const auto& p : points) field.InsertPoint(new CMarkedPoint(p));
    const CMarkedPointField* f = &field;
    const MatrixPtr K(CPointFieldStatistics::KFunction(*f, rmax, 0.5, 0));
    const MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 2.0, 0.25, 0.2, 0));

    // The sums over all pairs, found through cells of width rmax: per pair
    // at distance d <= rmax the inverse translation weight in the row of the
    // smallest radius at or above d, and the kernel terms of the radii of g.
    const std::vector<double> radii = Column(*K, 0), gRadii = Column(*g, 0);
    // The step 0.5 is exact in binary, so the last of the 21 radii is exactly 10. The row lookup
    // in visit relies on this: any distance it lets through has a radius at or above it.
    ASSERT_EQ(radii.size(), 21u);
    const double h = 0.2;
    std::vector<double> byRow(radii.size(), 0.0), kernel(gRadii.size(), 0.0);
    double smallest = std::numeric_limits<double>::infinity();
    // The cells are as wide as the largest radius, here 20 along each axis. Two points no more
    // than 10 apart then lie in the same or in adjacent cells.
    const int cells = int(side / rmax);
    std::vector<std::vector<std::uint32_t>> cell(std::size_t(cells * cells * cells));
    // The minimum puts a coordinate that would fall past the end into the last cell.
    const auto at = [cells](double c) { return std::min(int(c / rmax), cells - 1); };
    for (std::uint32_t i = 0; i < n; ++i)
        cell[std::size_t((at(points[i][2]) * cells + at(points[i][1])) * cells + at(points[i][0]))].push_back(i);
    // Adds one pair to both statistics. A distance of 0.7 goes into the row of radius 1.0, and the
    // running sum below carries it on to all larger radii. The kernel terms reach 2 + 0.2 at most,
    // so the cut at 10 loses none of them.
    const auto visit = [&](std::uint32_t i, std::uint32_t j) {
        const double d = RefDistance(points[i], points[j]);
        if (d > rmax) return;
        double w = 1.0;
        for (int k = 0; k < 3; ++k) w *= side - std::fabs(points[i][std::size_t(k)] - points[j][std::size_t(k)]);
        smallest = std::min(smallest, d);
        const std::size_t row = std::size_t(std::lower_bound(radii.begin(), radii.end(), d) - radii.begin());
        byRow[row] += 1.0 / w;
        for (std::size_t r = 1; r < gRadii.size(); ++r) {
            const double x = d - gRadii[r];
            if (std::fabs(x) < h) kernel[r] += 0.75 / h * (1.0 - x * x / (h * h)) / w;
        }
    };
    for (int z = 0; z < cells; ++z)
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                const auto& here = cell[std::size_t((z * cells + y) * cells + x)];
                // Looking at all 27 surrounding cells meets each pair once from either point's
                // side. The condition i < j keeps one of the two meetings and also excludes a
                // point paired with itself.
                for (int oz = z - 1; oz <= z + 1; ++oz)
                    for (int oy = y - 1; oy <= y + 1; ++oy)
                        for (int ox = x - 1; ox <= x + 1; ++ox) {
                            if (ox < 0 || oy < 0 || oz < 0 || ox >= cells || oy >= cells || oz >= cells) continue;
                            for (std::uint32_t i : here)
                                for (std::uint32_t j : cell[std::size_t((oz * cells + oy) * cells + ox)])
                                    if (i < j) visit(i, j);
                        }
            }
    // The factors are converted to double before they are multiplied, as 100000 * 99999 does not
    // fit into 32 bits.
    const double V = side * side * side, P = double(n) * double(n - 1) / 2.0;
    double sum = 0.0;
    for (std::size_t row = 0; row < radii.size(); ++row) {
        sum += byRow[row];
        // The strict comparison applies the rule that a radius equal to the smallest distance
        // counts nothing. Where 0 is wanted the tolerance is 0 too, so the result must be exactly
        // 0; elsewhere a relative 1e-9 allows for sums taken in cell order instead of by distance.
        const double want = radii[row] > smallest ? sum * V * V / P : 0.0;
        EXPECT_NEAR((*K)[std::uint32_t(row)][1], want, 1e-9 * want) << "r " << radii[row];
    }
    EXPECT_GT((*K)[20][1], 0.0);
    const double kappa = V * V / (3.0 * P * 4.0 * c_dPi / 3.0);
    // Radius 0 is skipped, as the factor 1 / r^2 has no value there.
    for (std::size_t r = 1; r < gRadii.size(); ++r) {
        const double want = kappa / (gRadii[r] * gRadii[r]) * kernel[r];
        EXPECT_NEAR((*g)[std::uint32_t(r)][1], want, 1e-9 * want) << "r " << gRadii[r];
    }
}

}  // namespace pointfieldstatisticstest
