// Nearest-neighbour distances, K, L, F, G, J, pair and mark product
// correlation, Poisson references and pair distances: the fixed two-point
// examples, the refusals, numpy re-estimates on saved coordinates and the
// values over seeded Poisson fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "XeloMessage.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CPointFieldStatistics;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using MatrixPtr = std::unique_ptr<TELV::CNumericMatrix<double>>;
using VectorPtr = std::unique_ptr<std::vector<double>>;

namespace {

constexpr double c_dPi = 3.141592653589793;

// A field in [0, side]^d with the points (and marks, where given).
FieldPtr Field(const std::vector<std::vector<double>>& points, double side = 10.0,
               const std::vector<double>& marks = {}) {
    const unsigned long d = points.empty() ? 2 : points[0].size();
    auto f = std::make_unique<CMarkedPointField>(d, 1, false);
    f->SetWindow(Xelo::CObservationWindow(d, side));
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto* p = new CMarkedPoint(points[i]);
        if (i < marks.size()) p->SetMark(new TELV::CValueDouble(marks[i]));
        f->InsertPoint(p);
    }
    return f;
}

std::vector<double> Column(const TELV::CNumericMatrix<double>& m, int c) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < m.Rows(); ++i) v.push_back(m[i][c]);
    return v;
}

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

TEST(XeloPointFieldStatistics, NearestNeighbourDistances) {
    struct Case {
        std::vector<std::vector<double>> points;
        long k;
        std::vector<double> plain, extended;
    };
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
    ASSERT_EQ(twice->Entries(), 2u);
    VectorPtr e(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*twice, 1));
    EXPECT_EQ(*e, (std::vector<double>{0.0, 3.0, 0.0}));
    // Fewer than two points: no list.
    EXPECT_EQ(CPointFieldStatistics::NearestNeighbourDistance(*Field({{1, 1}}), 1), nullptr);
    EXPECT_EQ(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*Field({}), 1), nullptr);
    EXPECT_THROW(CPointFieldStatistics::ExtendedNearestNeighbourDistance(*Field({{1, 1}, {2, 2}}), 6),
                 std::out_of_range);
    EXPECT_THROW(CPointFieldStatistics::NearestNeighbourDistance(*Field({{1, 1}, {2, 2}}), -1), std::out_of_range);

    // Moments with Hanisch's weights: one kept distance d gives (d, d^2).
    VectorPtr moments(CPointFieldStatistics::MomentsNearestNeighbourDistance(*Field({{1, 5}, {4, 5}}), 2, 1));
    EXPECT_EQ(*moments, (std::vector<double>{3.0, 9.0}));
    EXPECT_EQ(XeloWhat([] { CPointFieldStatistics::MomentsNearestNeighbourDistance(*Field({{1, 1}}), 2, 1); }),
              "CPointFieldStatistics::MomentsNearestNeighbourDistance Error in NearestNeighbourDistance!");
}

TEST(XeloPointFieldStatistics, TwoPointExamples) {
    FieldPtr f = Field({{4, 5}, {5, 5}});
    MatrixPtr K(CPointFieldStatistics::KFunction(*f, 2.0, 0.5, 0));
    EXPECT_EQ(Column(*K, 0), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    ExpectColumn(*K, {0, 0, 0, 10000.0 / 90, 10000.0 / 90});
    MatrixPtr L(CPointFieldStatistics::LFunction(*f, 2.0, 0.5, 0));
    const double l = std::sqrt(10000.0 / (90 * c_dPi));
    ExpectColumn(*L, {0, 0, 0, l, l});
    EXPECT_NEAR(l, 5.947, 1e-3);
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*f, 2.0, 0.5));
    ExpectColumn(*G, {0, 0, 0, 1, 1});
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 1.5, 0.5, 0.5, 0));
    ExpectColumn(*g, {0, 0, 10000.0 * 1.5 / (2 * c_dPi * 90), 0});
    EXPECT_NEAR((*g)[2][1], 26.5258, 1e-4);

    FieldPtr marked = Field({{4, 5}, {5, 5}}, 10.0, {2.0, 3.0});
    testing::internal::CaptureStdout();
    MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*marked, 1.5, 0.5, 0.5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.5\n");
    ExpectColumn(*m, {0, 0, 10000.0 / (2 * c_dPi) * (1.5 / 15) / (2.5 * 2.5), 0});
    EXPECT_NEAR((*m)[2][1], 25.4648, 1e-4);

    // Fewer than two points: K and L are zero whatever the window; G is undefined.
    for (const auto& points : {std::vector<std::vector<double>>{}, {{1.0}}, {{1.0, 2.0, 3.0, 4.0}}}) {
        FieldPtr few = Field(points);
        ExpectColumn(*MatrixPtr(CPointFieldStatistics::KFunction(*few, 1.0, 0.5, 1)), {0, 0, 0});
        ExpectColumn(*MatrixPtr(CPointFieldStatistics::LFunction(*few, 1.0, 0.5, 1)), {0, 0, 0});
    }
    const double nan = std::nan("");
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*Field({{1, 1}}), 1.0, 0.5)),
                 {nan, nan, nan});
    // A positive rmax below the step gives two rows, rmax 0 one.
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*f, 0.2, 0.5))->Rows(), 2u);
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::KFunction(*f, 0.0, 0.5, 0))->Rows(), 1u);
    // A bandwidth of 0 fails only where a radius equals a pair distance.
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::Paircorrelation(*f, 0.5, 0.5, 0.0, 0)), {0, 0});
    EXPECT_EQ(XeloWhat([&] { CPointFieldStatistics::Paircorrelation(*f, 1.0, 0.5, 0.0, 0); }),
              "CPointFieldStatistics::Epanechnikov Kernel width not positive!");
    // Fewer than two points leave the kernel scan without pairs.
    EXPECT_THROW(CPointFieldStatistics::Paircorrelation(*Field({{1, 1}}), 1.0, 0.5, 0.5, 0), std::out_of_range);
}

TEST(XeloPointFieldStatistics, PoissonReferencesAndPairDistances) {
    ExpectColumn(*MatrixPtr(CPointFieldStatistics::KFunctionPoisson(2, 1.0, 0.5)), {0, c_dPi / 4, c_dPi});
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunctionPoisson(3, 1.0, 1.0, 1.0));
    ExpectColumn(*F, {0, 1 - std::exp(-4 * c_dPi / 3)});
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistributionPoisson(3, 1.0, 1.0, 1.0));
    EXPECT_EQ(Column(*G, 1), Column(*F, 1));
    for (const auto& call : std::vector<std::function<void()>>{
             [] { CPointFieldStatistics::KFunctionPoisson(0, 1, 1); },
             [] { CPointFieldStatistics::EmptySpaceFunctionPoisson(0, 1, 1, 1); },
             [] { CPointFieldStatistics::NearestNeighbourDistributionPoisson(0, 1, 1, 1); }})
        EXPECT_EQ(XeloWhat(call), "CPointFieldStatistics::VolBall No positive dimension!");

    MatrixPtr D(CPointFieldStatistics::PairDistance(*Field({{0, 0}, {3, 4}})));
    ASSERT_EQ(D->Rows(), 2u);
    EXPECT_EQ(std::vector<double>((*D)[0]), (std::vector<double>{0, 5}));
    EXPECT_EQ(std::vector<double>((*D)[1]), (std::vector<double>{5, 0}));
    EXPECT_EQ(MatrixPtr(CPointFieldStatistics::PairDistance(*Field({})))->Rows(), 0u);
}

TEST(XeloPointFieldStatistics, Refusals) {
    FieldPtr twice = Field({{3, 3}, {3, 3}, {7, 7}});
    FieldPtr line = Field({{1.0}, {2.0}});
    FieldPtr four = Field({{1, 1, 1, 1}, {2, 2, 2, 2}});
    struct Case {
        std::function<void()> call;
        const char* message;
    };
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
    EXPECT_NO_THROW(MatrixPtr(CPointFieldStatistics::Paircorrelation(*four, 1, 1, 1, 0)));
    // G needs no particular dimension.
    EXPECT_NO_THROW(MatrixPtr(CPointFieldStatistics::NearestNeighbourDistribution(*four, 1, 1)));
}

TEST(XeloPointFieldStatistics, EmptySpaceAndJ) {
    // At r = 0 every pixel is eligible: F(0) is the share of set pixels.
    FieldPtr f = Field({{2.5, 2.5}, {7.5, 7.5}, {2.5, 7.5}});
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunction(*f, 4.0, 0.5));
    const std::int64_t g = static_cast<std::int64_t>(std::pow(3000.0, 0.5));  // 54
    EXPECT_DOUBLE_EQ((*F)[0][1], 3.0 / static_cast<double>(g * g));
    // Beyond half the window no pixel keeps its ball inside: NaN; J is then -1.
    MatrixPtr J(CPointFieldStatistics::JFunction(*f, 6.0, 0.5));
    EXPECT_TRUE(std::isnan(MatrixPtr(CPointFieldStatistics::EmptySpaceFunction(*f, 6.0, 0.5))->at(12)[1]));
    EXPECT_EQ((*J)[12][1], -1.0);
    for (std::uint32_t i = 1; i < F->Rows(); ++i) EXPECT_GE((*F)[i][1], (*F)[i - 1][1]);
    // One point: G is NaN, so J is NaN wherever F < 1.
    MatrixPtr one(CPointFieldStatistics::JFunction(*Field({{5, 5}}), 2.0, 1.0));
    EXPECT_TRUE(std::isnan((*one)[1][1]));
}

// On points written by SaveCoordinates and read back, numpy re-estimates
// from pdist with the same weights give the same functions.
TEST(XeloPointFieldStatistics, NumpyReestimates) {
    XELO_REQUIRE_PEER("numpy, scipy.spatial, scipy.ndimage");
    telvtest::TempDir dir;
    Xelo::CRandomGenerator random(11);
    FieldPtr drawn(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{20.0, 10.0}, 1.0, &random));
    const std::string coordinates = dir.File("points.txt");
    Xelo::CMarkedPointFieldIO::SaveCoordinates(coordinates.c_str(), *drawn);
    // The saved coordinates (six decimals) are the field both sides measure.
    auto field = std::make_unique<CMarkedPointField>(2, 1, false);
    field->SetWindow(drawn->Window());
    std::ifstream in(coordinates);
    double x, y;
    std::vector<std::vector<double>> marks;
    while (in >> x >> y) {
        auto* p = new CMarkedPoint(x, y);
        const double m = 0.5 + random.RandomUniform();
        p->SetMark(new TELV::CValueDouble(m));
        marks.push_back({m});
        field->InsertPoint(p);
    }
    ASSERT_GT(field->NumberPoints(), 150u);
    telvtest::WriteFile(dir.File("marks.txt"), xelotest::Rows(marks));

    const double rmax = 3.0, step = 0.25, h = 0.4;
    MatrixPtr K(CPointFieldStatistics::KFunction(*field, rmax, step, 0));
    MatrixPtr L(CPointFieldStatistics::LFunction(*field, rmax, step, 0));
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*field, rmax, step));
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*field, rmax, step, h, 0));
    testing::internal::CaptureStdout();
    MatrixPtr m(CPointFieldStatistics::MarkProductCorrelation(*field, rmax, step, h));
    testing::internal::GetCapturedStdout();
    VectorPtr nn(CPointFieldStatistics::NearestNeighbourDistance(*field, 1));
    std::vector<std::vector<double>> rows;
    for (std::uint32_t i = 0; i < K->Rows(); ++i)
        rows.push_back({(*K)[i][0], (*K)[i][1], (*L)[i][1], (*G)[i][1], (*g)[i][1], (*m)[i][1]});
    telvtest::WriteFile(dir.File("ours.txt"), xelotest::Rows(rows));
    telvtest::WriteFile(dir.File("nn.txt"), xelotest::Rows({*nn}));

    // The raster and distance transform of F.
    const TELV::CSize size(141, 141);
    std::unique_ptr<TELV::CImage> raster(Xelo::CMarkedPointFieldIO::PointField2Image(*field, size));
    TELV::CImage distances(TELV::IMAGE_GREY_F, size, TELV::CSize(0, 0, 0));
    double s[3];
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetSpacing(*raster, s[0], s[1], s[2]));
    TELV::CZarnHeaderTools::SetSpacing(distances, s[0], s[1], s[2]);
    Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(distances, *raster, 0, false);
    std::vector<std::vector<double>> pixels(2);
    for (std::int64_t yy = 0; yy < size.y; ++yy)
        for (std::int64_t xx = 0; xx < size.x; ++xx) {
            const unsigned char* b = raster->Buffer().Ptr() + xx * raster->Stride().x + yy * raster->Stride().y;
            const unsigned char* f = distances.Buffer().Ptr() + xx * distances.Stride().x + yy * distances.Stride().y;
            pixels[0].push_back(*b);
            pixels[1].push_back(*reinterpret_cast<const float*>(f));
        }
    telvtest::WriteFile(dir.File("raster.txt"), xelotest::Rows(pixels));

    char tail[128];
    std::snprintf(tail, sizeof tail, "%.17g %.17g %.17g %.17g %.17g", h, s[0], s[1], 20.0, 10.0);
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
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("mismatches 0"), std::string::npos) << result.output;
}

// Over seeded Poisson fields the estimates follow the Poisson references.
TEST(XeloPointFieldStatistics, PoissonFieldsFollowTheirReferences) {
    Xelo::CRandomGenerator random(5);
    const double lambda = 1.0;
    FieldPtr f(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{40.0, 40.0}, lambda, &random));
    MatrixPtr K(CPointFieldStatistics::KFunction(*f, 2.0, 0.5, 1));
    MatrixPtr L(CPointFieldStatistics::LFunction(*f, 2.0, 0.5, 0));
    MatrixPtr F(CPointFieldStatistics::EmptySpaceFunction(*f, 1.0, 0.25));
    MatrixPtr G(CPointFieldStatistics::NearestNeighbourDistribution(*f, 1.0, 0.25));
    MatrixPtr J(CPointFieldStatistics::JFunction(*f, 0.5, 0.25));
    MatrixPtr g(CPointFieldStatistics::Paircorrelation(*f, 2.0, 0.5, 0.3, 1));
    MatrixPtr reference(CPointFieldStatistics::EmptySpaceFunctionPoisson(2, lambda, 1.0, 0.25));
    for (std::uint32_t i = 2; i < K->Rows(); ++i) {
        const double r = (*K)[i][0];
        EXPECT_NEAR((*K)[i][1] / (c_dPi * r * r), 1.0, 0.15) << r;
        EXPECT_NEAR((*L)[i][1] / r, 1.0, 0.08) << r;
        EXPECT_NEAR((*g)[i][1], 1.0, 0.25) << r;
    }
    for (std::uint32_t i = 1; i < F->Rows(); ++i) {
        EXPECT_NEAR((*F)[i][1], (*reference)[i][1], 0.05) << i;
        EXPECT_NEAR((*G)[i][1], (*reference)[i][1], 0.06) << i;
    }
    for (std::uint32_t i = 1; i < J->Rows(); ++i) EXPECT_NEAR((*J)[i][1], 1.0, 0.2) << i;

    // In 3-D K follows 4/3 pi r^3.
    FieldPtr f3(Xelo::CRandomPointFields::PoissonPointField(3, TELV::CNumericVector<double>{12.0, 12.0, 12.0}, 1.0, &random));
    MatrixPtr K3(CPointFieldStatistics::KFunction(*f3, 1.5, 0.5, 0));
    for (std::uint32_t i = 2; i < K3->Rows(); ++i) {
        const double r = (*K3)[i][0];
        EXPECT_NEAR((*K3)[i][1] / (4.0 / 3.0 * c_dPi * r * r * r), 1.0, 0.15) << r;
    }
}
