// The Quickhull computer: the unit cube, simplices, failures, list orders,
// vertex de-duplication, and half-spaces, vertices and inside tests against
// scipy's ConvexHull in two, three and four dimensions.
#include "ZarnNumeric/CConvexHullComputer.h"
#include "ZarnNumeric/CMatrix.h"
#include "korlib2core/System/CRandom.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

using TELV::CConvexHullComputer;
using TELV::CConvexHullHelpers;
using TELV::CFacet;
using TELV::CMatrix;
using telvtest::ExKind;

namespace {

CMatrix<double> Vec(const std::vector<double>& v) {
    CMatrix<double> m(v.size(), 1);
    for (std::size_t i = 0; i < v.size(); ++i) m(i, 0) = v[i];
    return m;
}

// Opens the protected steps.
class CHullProbe : public CConvexHullComputer {
public:
    using CConvexHullComputer::CConvexHullComputer;
    using CConvexHullComputer::CheckHoldsPoints;
    using CConvexHullComputer::constructHorizon;
    using CConvexHullComputer::constructNewFacets;
    using CConvexHullComputer::deleteVisibleFacets;
    using CConvexHullComputer::distributePoints;
    using CConvexHullComputer::getStartPoints;
    using CConvexHullComputer::makeSimplex;
};

void AddCube(CConvexHullComputer& hull) {
    for (int i = 0; i < 8; ++i) hull.addPoint(Vec({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}));
}

// Half-spaces as (normal..., offset) rows.
std::vector<std::vector<double>> HalfSpaces(const CConvexHullComputer& hull) {
    std::vector<std::vector<double>> rows;
    auto b = hull.getb().begin();
    for (const CMatrix<double>& a : hull.getA()) {
        std::vector<double> row;
        for (std::size_t k = 0; k < a.Cols(); ++k) row.push_back(a(0, k));
        row.push_back(*b++);
        rows.push_back(row);
    }
    return rows;
}

bool Close(const std::vector<double>& a, const std::vector<double>& b, double tol) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
    return true;
}

TEST(ConvexHull, UnitCube) {
    CConvexHullComputer hull(3);
    AddCube(hull);
    hull.compute();
    EXPECT_EQ(hull.GetFacets().size(), 12u);
    EXPECT_TRUE(hull.getPoints().empty());
    const auto rows = HalfSpaces(hull);
    ASSERT_EQ(rows.size(), 6u);
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {1.0, -1.0}) {
            std::vector<double> want(4, 0.0);
            want[axis] = sign;
            want[3] = sign > 0 ? 1.0 : 0.0;
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return Close(r, want, 1e-12); }), 1)
                << "axis " << axis << " sign " << sign;
        }
    const auto vertices = hull.getVertices();
    EXPECT_EQ(vertices.size(), 8u);
    for (const CMatrix<double>& v : vertices)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(v(k, 0) == 0.0 || v(k, 0) == 1.0);
    EXPECT_TRUE(hull.isInside(Vec({0.5, 0.5, 0.5})));
    EXPECT_FALSE(hull.isInside(Vec({2, 0.5, 0.5})));
    EXPECT_TRUE(hull.isInside(Vec({1, 1, 1})));
    EXPECT_TRUE(hull.isInside(Vec({1 + 5e-13, 0.5, 0.5})));
    EXPECT_FALSE(hull.isInside(Vec({1 + 5e-12, 0.5, 0.5})));

    // Every facet has all three neighbour slots filled, each neighbour a
    // facet of the hull that links back.
    for (const CFacet* f : hull.GetFacets()) {
        const auto neighbours = f->getNeighbours();
        ASSERT_EQ(neighbours.size(), 3u);
        for (const CFacet* n : neighbours) {
            ASSERT_NE(n, nullptr);
            EXPECT_NE(std::find(hull.GetFacets().begin(), hull.GetFacets().end(), n), hull.GetFacets().end());
            const auto back = n->getNeighbours();
            EXPECT_NE(std::find(back.begin(), back.end(), f), back.end());
        }
    }
}

TEST(ConvexHull, InnerPointChangesNothing) {
    // The same start simplex for both runs: the cube alone, and the cube with
    // its centre added in front of every other point.
    CMatrix<double> start(3, 4);
    const std::vector<std::vector<double>> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 3; ++r) start(r, c) = corners[c][r];
    CConvexHullComputer plain(3), withCentre(3);
    AddCube(plain);
    AddCube(withCentre);
    withCentre.addPoint(Vec({0.5, 0.5, 0.5}));
    plain.compute(start);
    withCentre.compute(start);
    EXPECT_EQ(HalfSpaces(plain), HalfSpaces(withCentre));
    const auto vertices = withCentre.getVertices();
    EXPECT_EQ(vertices.size(), 8u);
    for (const CMatrix<double>& v : vertices) EXPECT_FALSE(v == Vec({0.5, 0.5, 0.5}));
}

TEST(ConvexHull, SimplexNeedsNoStep) {
    for (std::size_t d : {2u, 3u, 5u}) {
        SCOPED_TRACE("dimension " + std::to_string(d));
        CConvexHullComputer hull(d);
        std::vector<double> origin(d, 0.0);
        hull.addPoint(Vec(origin));
        for (std::size_t k = 0; k < d; ++k) {
            std::vector<double> p(d, 0.0);
            p[k] = 1.0 + k;
            hull.addPoint(Vec(p));
        }
        hull.compute();
        ASSERT_EQ(hull.GetFacets().size(), d + 1);
        EXPECT_EQ(hull.getA().size(), d + 1);
        for (const CFacet* f : hull.GetFacets()) {
            const auto neighbours = f->getNeighbours();
            EXPECT_EQ(neighbours.size(), d);
            for (const CFacet* n : neighbours) {
                EXPECT_NE(n, nullptr);
                EXPECT_NE(n, f);
            }
        }
        // The vertex list keys on the first three coordinates only.
        EXPECT_EQ(hull.getVertices().size(), d <= 3 ? d + 1 : 4u);
        std::list<std::vector<double>> vertices;
        CConvexHullHelpers::GetVertices(vertices, hull);
        EXPECT_EQ(vertices.size(), d + 1);
        std::vector<double> inner(d, 0.1);
        EXPECT_TRUE(hull.isInside(Vec(inner)));
        std::vector<double> outer(d, 1.0);
        EXPECT_FALSE(hull.isInside(Vec(outer)));
    }
}

TEST(ConvexHull, StartPointFailures) {
    CHullProbe three(3);
    three.addPoint(Vec({0, 0, 0}));
    three.addPoint(Vec({1, 0, 0}));
    three.addPoint(Vec({0, 1, 0}));
    // The count is checked before any random number is drawn.
    TELV::kor_srand15(99);
    const int first = TELV::kor_rand15();
    TELV::kor_srand15(99);
    EXPECT_TRUE(telvtest::Raises(
        [&] { three.compute(); },
        {ExKind::Generic, "Will not be able to find any affinely independentpoints. Pointset contains only 3 points.",
         "TELV::CConvexHullComputer::getStartPoints"}));
    EXPECT_EQ(TELV::kor_rand15(), first);

    CConvexHullComputer none(3);
    EXPECT_TRUE(telvtest::Raises(
        [&] { none.compute(); },
        {ExKind::Generic, "Could not find any affinely independent points. Maybe your data form an affine subspace.",
         "TELV::CConvexHullComputer::getStartPoints"}));

    // All points in one plane of space, a small set and one large enough
    // that exhausting 10 N attempts would take very long.
    for (int n : {40, 20000}) {
        CConvexHullComputer flat(3);
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> uni(0.0, 100.0);
        for (int i = 0; i < n; ++i) {
            const double x = std::floor(uni(gen)), y = std::floor(uni(gen));
            flat.addPoint(Vec({x, y, 7.0}));
        }
        EXPECT_TELV_THROW(flat.compute(), Generic,
                          "Could not find any affinely independent points. Maybe your data form an affine subspace.");
    }
    // A set on a tilted plane through rounding-free points.
    CConvexHullComputer tilted(3);
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 60; ++y) tilted.addPoint(Vec({double(x), double(y), double(x + 2 * y)}));
    EXPECT_TELV_THROW(tilted.compute(), Generic,
                      "Could not find any affinely independent points. Maybe your data form an affine subspace.");
}

TEST(ConvexHull, AffineIndependence) {
    CMatrix<double> P(3, 4);
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 3; ++r) P(r, c) = pts[c][r];
    EXPECT_TRUE(CConvexHullComputer::areAffinelyIndependent(P));
    P(2, 3) = 0.0;
    EXPECT_FALSE(CConvexHullComputer::areAffinelyIndependent(P));
    P(2, 3) = 1e-13;
    EXPECT_FALSE(CConvexHullComputer::areAffinelyIndependent(P));
    P(2, 3) = 1e-9;
    EXPECT_TRUE(CConvexHullComputer::areAffinelyIndependent(P));
}

TEST(ConvexHull, PointsOnOrBarelyAboveAFacetAreDropped) {
    CHullProbe hull(3);
    CMatrix<double> start(3, 4);
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 3; ++r) start(r, c) = pts[c][r];
    hull.makeSimplex(start);
    ASSERT_EQ(hull.GetFacets().size(), 4u);
    // The facet z = 0 has the outward normal (0, 0, -1).
    hull.addPoint(Vec({0.2, 0.2, 0.0}));
    hull.addPoint(Vec({0.2, 0.2, -5e-13}));
    hull.addPoint(Vec({0.2, 0.2, -2e-12}));
    hull.addPoint(Vec({0.1, 0.1, 0.1}));
    hull.distributePoints(hull.GetFacets());
    EXPECT_TRUE(hull.getPoints().empty());
    std::size_t assigned = 0;
    for (const CFacet* f : hull.GetFacets()) {
        for (const CMatrix<double>& p : f->getOutsideSet()) {
            EXPECT_TRUE(p == Vec({0.2, 0.2, -2e-12}));
            ++assigned;
        }
    }
    EXPECT_EQ(assigned, 1u);
}

TEST(ConvexHull, DistributionGoesToTheFirstFacetAbove) {
    CHullProbe hull(2);
    CMatrix<double> start(2, 3);
    const double pts[3][2] = {{0, 0}, {4, 0}, {0, 4}};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 2; ++r) start(r, c) = pts[c][r];
    hull.makeSimplex(start);
    // Points above one edge and points above two edges.
    for (const auto& p : std::vector<std::vector<double>>{
             {6, -1}, {1, -1}, {7, -2}, {-1, 6}, {-2, 1}, {3, 3}, {-3, -3}, {2, -5}, {1, 1}, {5, 5}})
        hull.addPoint(Vec(p));
    const std::vector<CMatrix<double>> walk(hull.getPoints().begin(), hull.getPoints().end());

    // Each point goes to the first facet of the list it lies above and
    // arrives at the front of that facet's outside set.
    std::vector<std::vector<CMatrix<double>>> expected;
    std::vector<bool> taken(walk.size(), false);
    for (const CFacet* f : hull.GetFacets()) {
        std::vector<CMatrix<double>> set;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            const double h = f->getA()(0, 0) * walk[i](0, 0) + f->getA()(0, 1) * walk[i](1, 0);
            if (!taken[i] && h > f->getb()(0, 0) + 1e-12) {
                set.insert(set.begin(), walk[i]);
                taken[i] = true;
            }
        }
        expected.push_back(set);
    }
    hull.distributePoints(hull.GetFacets());
    EXPECT_TRUE(hull.getPoints().empty());
    std::size_t k = 0, total = 0;
    for (const CFacet* f : hull.GetFacets()) {
        const auto set = f->getOutsideSet();
        EXPECT_EQ(std::vector<CMatrix<double>>(set.begin(), set.end()), expected[k++]);
        total += set.size();
    }
    EXPECT_EQ(total, 9u);  // only (1, 1) is inside
}

TEST(ConvexHull, CoplanarFacetsGiveOneHalfSpaceFromTheFirstFacet) {
    CConvexHullComputer hull(3);
    AddCube(hull);
    hull.compute();
    // Walking the facet list, each hyperplane's first facet contributes, in
    // front of what came before.
    std::vector<std::vector<double>> firsts;
    for (const CFacet* f : hull.GetFacets()) {
        std::vector<double> row{f->getA()(0, 0), f->getA()(0, 1), f->getA()(0, 2), f->getb()(0, 0)};
        const bool known = std::any_of(firsts.begin(), firsts.end(), [&](const auto& r) {
            return std::fabs(r[0] - row[0]) <= 1e-12 && std::fabs(r[1] - row[1]) <= 1e-12 && std::fabs(r[2] - row[2]) <= 1e-12;
        });
        if (!known) firsts.insert(firsts.begin(), row);
    }
    EXPECT_EQ(HalfSpaces(hull), firsts);
}

TEST(ConvexHull, BeforeComputeAndRepeatedCompute) {
    CConvexHullComputer hull(3);
    EXPECT_TRUE(hull.isInside(Vec({1e9, -1e9, 3})));
    EXPECT_TRUE(hull.getVertices().empty());
    AddCube(hull);
    hull.compute();
    const auto cube = HalfSpaces(hull);
    // Without new points a second run fails and keeps the result.
    EXPECT_TELV_THROW(hull.compute(), Generic,
                      "Could not find any affinely independent points. Maybe your data form an affine subspace.");
    EXPECT_EQ(HalfSpaces(hull), cube);
    EXPECT_EQ(hull.GetFacets().size(), 12u);
    // With new points it replaces the result by their hull.
    for (const auto& p : std::vector<std::vector<double>>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}}) hull.addPoint(Vec(p));
    hull.compute();
    EXPECT_EQ(hull.GetFacets().size(), 4u);
    EXPECT_EQ(hull.getA().size(), 4u);
    EXPECT_TRUE(hull.isInside(Vec({0.5, 0.5, 0.5})));
    EXPECT_FALSE(hull.isInside(Vec({1, 1, 1})));
}

TEST(ConvexHull, ConstructionFromAPointList) {
    std::list<CMatrix<double>> points;
    for (int i = 0; i < 8; ++i) points.push_back(Vec({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}));
    CConvexHullComputer hull(points);
    EXPECT_EQ(hull.getDimSpace(), 3u);
    EXPECT_EQ(hull.getPoints().size(), 8u);
    EXPECT_TRUE(hull.getPoints().front() == points.front());
    hull.compute();
    EXPECT_EQ(hull.getA().size(), 6u);
    EXPECT_THROW(CConvexHullComputer(std::list<CMatrix<double>>{}), TELV::CException);
}

TEST(ConvexHull, VertexListsCompareWithTheirTolerances) {
    // A square whose corners appear in several facets with tiny differences
    // is still listed with one vertex per corner.
    CConvexHullComputer hull(2);
    for (const auto& p : std::vector<std::vector<double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}) hull.addPoint(Vec(p));
    hull.compute();
    EXPECT_EQ(hull.getVertices().size(), 4u);
    std::list<std::vector<double>> vertices;
    CConvexHullHelpers::GetVertices(vertices, hull);
    EXPECT_EQ(vertices.size(), 4u);
    vertices.push_back({5, 5});
    CConvexHullHelpers::GetVertices(vertices, hull);
    EXPECT_EQ(vertices.size(), 4u);

    // A one-dimensional computer has no second coordinate for its keys.
    CConvexHullComputer line(1);
    line.addPoint(Vec({1}));
    CMatrix<double> ends(1, 2);
    ends(0, 1) = 3.0;
    line.compute(ends);
    EXPECT_EQ(line.getA().size(), 2u);
    EXPECT_TRUE(line.isInside(Vec({2})));
    EXPECT_FALSE(line.isInside(Vec({4})));
    EXPECT_THROW(line.getVertices(), TELV::CException);
    CConvexHullHelpers::GetVertices(vertices, line);
    EXPECT_EQ(vertices.size(), 2u);
}

// Random point sets against scipy's ConvexHull: every distinct hyperplane of
// scipy's equations is one of our half-spaces and vice versa; vertices and
// inside tests agree.
TEST(ConvexHull, AgreesWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    struct StCase {
        const char* name;
        std::size_t d, n;
        int shape;  // 0 cube, 1 on a sphere, 2 integer lattice ball
        std::vector<std::vector<double>> points, queries;
    };
    std::vector<StCase> cases = {{"square", 2, 500, 0, {}, {}},      {"circle", 2, 2000, 1, {}, {}},
                                 {"cube", 3, 3000, 0, {}, {}},       {"sphere", 3, 4000, 1, {}, {}},
                                 {"lattice ball", 3, 0, 2, {}, {}},  {"4-cube", 4, 400, 0, {}, {}},
                                 {"4-sphere", 4, 600, 1, {}, {}}};
    std::mt19937 gen(1234);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uni(-3.0, 3.0);
    telvtest::TempDir dir;
    std::vector<std::string> args;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        StCase& c = cases[k];
        if (c.shape == 2) {
            for (int z = -9; z <= 9; ++z)
                for (int y = -9; y <= 9; ++y)
                    for (int x = -9; x <= 9; ++x)
                        if (x * x + y * y + z * z <= 81) c.points.push_back({double(x), double(y), double(z)});
        } else {
            for (std::size_t i = 0; i < c.n; ++i) {
                std::vector<double> p(c.d);
                if (c.shape == 0) {
                    for (double& x : p) x = uni(gen);
                } else {
                    double r = 0.0;
                    for (double& x : p) {
                        x = normal(gen);
                        r += x * x;
                    }
                    for (double& x : p) x *= 3.0 / std::sqrt(r);
                }
                c.points.push_back(p);
            }
        }
        for (int i = 0; i < 300; ++i) {
            std::vector<double> q(c.d);
            for (double& x : q) x = uni(gen) * (c.shape == 2 ? 3.5 : 1.0);
            c.queries.push_back(q);
        }
        const std::string pname = dir.File("points" + std::to_string(k) + ".txt");
        const std::string qname = dir.File("queries" + std::to_string(k) + ".txt");
        std::ofstream pf(pname), qf(qname);
        pf.precision(17);
        qf.precision(17);
        for (const auto& p : c.points) {
            for (double x : p) pf << x << ' ';
            pf << '\n';
        }
        for (const auto& q : c.queries) {
            for (double x : q) qf << x << ' ';
            qf << '\n';
        }
        args.push_back(pname);
        args.push_back(qname);
    }
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import ConvexHull
for k in range(1, len(sys.argv), 2):
    p = np.loadtxt(sys.argv[k], ndmin=2)
    q = np.loadtxt(sys.argv[k + 1], ndmin=2)
    h = ConvexHull(p)
    # One row per distinct hyperplane (coplanar simplices repeat theirs).
    _, first = np.unique(np.round(h.equations, 8), axis=0, return_index=True)
    rows = h.equations[np.sort(first)]
    print(len(rows))
    for r in rows:
        print(' '.join(repr(float(x)) for x in list(r[:-1]) + [-r[-1]]))
    print(len(h.vertices))
    for v in h.vertices:
        print(' '.join(repr(float(x)) for x in p[v]))
    inside = np.all(q @ rows[:, :-1].T + rows[:, -1] <= 1e-9, axis=1)
    print(' '.join(str(int(x)) for x in inside))
)",
                                            args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t count = 0;
        ASSERT_TRUE(in >> count);
        std::vector<std::vector<double>> expected(count, std::vector<double>(c.d + 1));
        for (auto& row : expected)
            for (double& x : row) ASSERT_TRUE(in >> x);
        std::size_t vertexCount = 0;
        ASSERT_TRUE(in >> vertexCount);
        std::vector<std::vector<double>> expectedVertices(vertexCount, std::vector<double>(c.d));
        for (auto& row : expectedVertices)
            for (double& x : row) ASSERT_TRUE(in >> x);
        std::vector<int> expectedInside(c.queries.size());
        for (int& x : expectedInside) ASSERT_TRUE(in >> x);

        CConvexHullComputer hull(c.d);
        for (const auto& p : c.points) hull.addPoint(Vec(p));
        hull.compute();
        const auto ours = HalfSpaces(hull);
        EXPECT_EQ(ours.size(), expected.size());
        for (const auto& row : expected)
            EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const auto& r) { return Close(r, row, 1e-9); }))
                << "scipy half-space missing";
        for (const auto& row : ours)
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto& r) { return Close(r, row, 1e-9); }))
                << "half-space not in scipy's hull";

        // Every extreme point is a vertex; in general position there are no others.
        std::list<std::vector<double>> vertices;
        CConvexHullHelpers::GetVertices(vertices, hull);
        for (const auto& v : expectedVertices)
            EXPECT_TRUE(std::any_of(vertices.begin(), vertices.end(), [&](const auto& w) { return Close(v, w, 1e-12); }));
        if (c.shape != 2) {
            EXPECT_EQ(vertices.size(), expectedVertices.size());
        }
        if (c.d <= 3) {
            EXPECT_EQ(hull.getVertices().size(), vertices.size());
        }
        for (std::size_t i = 0; i < c.queries.size(); ++i)
            EXPECT_EQ(hull.isInside(Vec(c.queries[i])), expectedInside[i] != 0) << "query " << i;
    }
}

}  // namespace

namespace {

// FNV-1a over raw bytes.
void Mix(std::uint64_t& h, const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
}

// The facet list in its order (vertex columns, normal and offset of each
// facet, bit for bit), the half-spaces and the vertex list.
std::uint64_t Fingerprint(CConvexHullComputer& hull) {
    std::uint64_t h = 1469598103934665603ull;
    for (const CFacet* f : hull.GetFacets()) {
        const CMatrix<double>& V = f->getVertices();
        Mix(h, V.Data(), V.Rows() * V.Cols() * sizeof(double));
        Mix(h, f->getA().Data(), f->getA().Cols() * sizeof(double));
        const double b = f->getb()(0, 0);
        Mix(h, &b, sizeof b);
    }
    for (const auto& row : HalfSpaces(hull)) Mix(h, row.data(), row.size() * sizeof(double));
    for (const CMatrix<double>& v : hull.getVertices()) Mix(h, v.Data(), v.Rows() * sizeof(double));
    return h;
}

}  // namespace

// The hull of fixed point sets, facet for facet in list order, as the
// computer has always given it: random points in a cube and in a ball in
// two, three and four dimensions, and an integer lattice whose many equal
// heights test which outside point counts as the furthest.
TEST(ConvexHull, FacetListsStayTheSame) {
    struct StCase {
        const char* name;
        std::size_t d, n;
        int shape;  // 0 cube, 1 ball, 2 lattice
        std::size_t facets;
        std::uint64_t fingerprint;
    };
    const std::vector<StCase> cases = {
        {"square", 2, 5000, 0, 22, 0x42e1aad71e6ac6bdull},  {"disc", 2, 5000, 1, 53, 0xf76afd8bee6bbc84ull},
        {"cube", 3, 20000, 0, 266, 0x757494c9c3470eb6ull},  {"ball", 3, 20000, 1, 1290, 0x4274f8240371d437ull},
        {"lattice", 3, 0, 2, 18, 0x11d99dcfc85b5573ull},     {"4-ball", 4, 3000, 1, 3653, 0x22ff5c657231e9fbull},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Coordinates from the raw 64-bit output, which the standard fixes.
        std::mt19937_64 gen(77 + c.d);
        auto coordinate = [&] { return static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0; };
        CConvexHullComputer hull(c.d);
        if (c.shape == 2) {
            for (int z = 0; z <= 6; ++z)
                for (int y = 0; y <= 6; ++y)
                    for (int x = 0; x <= 6; ++x)
                        if ((x + 2 * y + 3 * z) % 4 != 1) hull.addPoint(Vec({double(x), double(y), double(z)}));
        } else {
            for (std::size_t added = 0; added < c.n;) {
                std::vector<double> p(c.d);
                double r = 0.0;
                for (double& x : p) {
                    x = coordinate();
                    r += x * x;
                }
                if (c.shape == 1 && r > 1.0) continue;
                hull.addPoint(Vec(p));
                ++added;
            }
        }
        TELV::kor_srand15(4242);
        hull.compute();
        EXPECT_EQ(hull.GetFacets().size(), c.facets);
        EXPECT_EQ(Fingerprint(hull), c.fingerprint);
        EXPECT_TRUE(hull.getPoints().empty());
        for (const CFacet* f : hull.GetFacets()) EXPECT_TRUE(f->getOutsideSet().empty());
    }
}

// Coordinates in the thousands defeat the absolute tolerance, and a step
// fails half way. The points stay where they were when the step failed: the
// outside sets of the facets the step had found visible in the point list,
// in the order the search found them, the others with their facets.
TEST(ConvexHull, AFailedStepLeavesThePointsWhereTheyWere) {
    struct StCase {
        unsigned seed;
        double scale;
        const char* message;
        std::size_t facets, points, outside;
        std::uint64_t fingerprint;
    };
    const StCase cases[] = {
        {2, 3e3, "Trying to construct new Facets with a point that is already inside the convex hull.", 108, 1, 1421,
         0x5b0cdeddddc7db8ull},
        {1, 1e4, "Unable to construct a facet.", 6, 311, 1461, 0x1d122544bd7aec85ull},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.message);
        CConvexHullComputer hull(3);
        std::mt19937_64 gen(c.seed);
        auto coordinate = [&] { return (static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0) * c.scale; };
        for (int i = 0; i < 2000; ++i) {
            const double x = coordinate(), y = coordinate(), z = coordinate();
            hull.addPoint(Vec({x, y, z}));
        }
        TELV::kor_srand15(1);
        EXPECT_TELV_THROW(hull.compute(), Generic, c.message);
        std::uint64_t h = 1469598103934665603ull;
        for (const CMatrix<double>& p : hull.getPoints()) Mix(h, p.Data(), 3 * sizeof(double));
        std::size_t outside = 0;
        for (const CFacet* f : hull.GetFacets()) {
            const double separator = -1.0;
            Mix(h, &separator, sizeof separator);
            for (const CMatrix<double>& p : f->getOutsideSet()) {
                Mix(h, p.Data(), 3 * sizeof(double));
                ++outside;
            }
        }
        EXPECT_EQ(hull.GetFacets().size(), c.facets);
        EXPECT_EQ(hull.getPoints().size(), c.points);
        EXPECT_EQ(outside, c.outside);
        EXPECT_EQ(h, c.fingerprint);
    }
}

namespace {

// The point sets of the start sweep, in two, three and four dimensions:
// random points in a cube and a ball, on a sphere (every point a vertex),
// integer lattices with many coplanar points (a ball, a box's surface, a
// tilted slab) whose flat sides are flat only within rounding.
struct StShape {
    const char* name;
    std::size_t d;
    std::vector<std::vector<double>> points;
    // The starts 1 .. starts are swept.
    std::uint32_t starts = 100;
};

std::vector<StShape> SweepShapes() {
    std::vector<StShape> shapes;
    std::mt19937_64 gen(2024);
    auto coordinate = [&] { return static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0; };
    auto random = [&](const char* name, std::size_t d, std::size_t n, int kind) {
        StShape s{name, d, {}};
        while (s.points.size() < n) {
            std::vector<double> p(d);
            double r = 0.0;
            for (double& x : p) {
                x = coordinate();
                r += x * x;
            }
            if (kind == 1 && r > 1.0) continue;
            if (kind == 2) {
                if (r < 1e-6) continue;
                for (double& x : p) x /= std::sqrt(r);
            }
            s.points.push_back(p);
        }
        shapes.push_back(std::move(s));
    };
    random("square", 2, 2000, 0);
    random("disc", 2, 2000, 1);
    random("cube", 3, 3000, 0);
    random("ball", 3, 3000, 1);
    random("sphere", 3, 600, 2);
    random("4-cube", 4, 400, 0);
    random("4-ball", 4, 500, 1);
    StShape ball{"lattice ball", 3, {}}, box{"box surface", 3, {}}, slab{"tilted slab", 3, {}};
    for (int z = -9; z <= 9; ++z)
        for (int y = -9; y <= 9; ++y)
            for (int x = -9; x <= 9; ++x)
                if (x * x + y * y + z * z <= 81) ball.points.push_back({double(x), double(y), double(z)});
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 40; ++x)
                if (x == 0 || x == 39 || y == 0 || y == 24 || z == 0 || z == 11)
                    box.points.push_back({double(x) + 100.0, double(y) + 200.0, double(z) + 50.0});
    // The row ends of the pixels with 640 <= 4x + y + 8z <= 767 of a
    // 200 x 150 x 50 volume.
    for (int z = 0; z < 50; ++z)
        for (int y = 0; y < 150; ++y) {
            const int lo = std::max(0, (640 - y - 8 * z + 3) / 4), hi = std::min(199, (767 - y - 8 * z) / 4);
            if (767 - y - 8 * z < 0 || lo > hi) continue;
            slab.points.push_back({double(lo), double(y), double(z)});
            if (hi > lo) slab.points.push_back({double(hi), double(y), double(z)});
        }
    // Start 134 of the slab meets points of facets seen within rounding that
    // lie beyond facets being removed as well.
    slab.starts = 200;
    shapes.push_back(std::move(ball));
    shapes.push_back(std::move(box));
    shapes.push_back(std::move(slab));
    return shapes;
}

// How far the point lies beyond the hull's half-spaces (negative inside).
double Excess(const CConvexHullComputer& hull, const std::vector<double>& p) {
    double worst = -HUGE_VAL;
    auto b = hull.getb().begin();
    for (const CMatrix<double>& a : hull.getA()) {
        double h = -*b++;
        for (std::size_t k = 0; k < p.size(); ++k) h += a.Data()[k] * p[k];
        worst = std::max(worst, h);
    }
    return worst;
}

}  // namespace

// From each of 100 random starts every shape gets its whole hull: every
// point inside it up to rounding, and the same faces whatever the start.
TEST(ConvexHull, EveryShapeHoldsItsPointsFromAnyStart) {
    for (const StShape& shape : SweepShapes()) {
        SCOPED_TRACE(shape.name);
        std::size_t planes = 0;
        for (std::uint32_t start = 1; start <= shape.starts; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            CConvexHullComputer hull(shape.d);
            for (const auto& p : shape.points) hull.addPoint(Vec(p));
            TELV::kor_srand15(start);
            const std::string what = telvtest::WhatOf([&] { hull.compute(); }, "");
            ASSERT_EQ(what, "");
            std::size_t outside = 0;
            double worst = -HUGE_VAL;
            for (const auto& p : shape.points) {
                const double e = Excess(hull, p);
                worst = std::max(worst, e);
                outside += e > 1e-9;
            }
            EXPECT_EQ(outside, 0u) << "the furthest point lies " << worst << " outside";
            if (start == 1) planes = hull.getA().size();
            EXPECT_EQ(hull.getA().size(), planes);
        }
    }
}

namespace {

// A hand-made closed surface: a tetrahedron whose base (z = 0, outside
// below) is cut into an inner triangle, dented 1 upwards, and a ring of six
// facets to the outer edges, with three sides up to an apex. Each facet faces
// away from (0, 0, 10) and links to the facets it shares an edge with. Seen
// from (0, 0, 1.1), inside the dent, the ring is visible and the inner
// triangle is not: the horizon is two closed rings.
struct StDentedTetrahedron {
    std::vector<CFacet*> ring, inner, sides;

    StDentedTetrahedron() {
        const std::vector<double> A{-15, -9, 0}, B{15, -9, 0}, C{0, 17, 0};
        auto scaled = [](const std::vector<double>& v) { return std::vector<double>{0.2 * v[0], 0.2 * v[1], 1.0}; };
        const std::vector<double> a = scaled(A), b = scaled(B), c = scaled(C), Q{0, 0, 20};
        auto facet = [](const std::vector<std::vector<double>>& corners) {
            CMatrix<double> P(3, 3);
            for (std::size_t col = 0; col < 3; ++col)
                for (std::size_t row = 0; row < 3; ++row) P(row, col) = corners[col][row];
            CFacet* f = new CFacet(P);
            if (f->getA()(0, 0) * 0 + f->getA()(0, 1) * 0 + f->getA()(0, 2) * 10 > f->getb()(0, 0)) f->flipDirection();
            return f;
        };
        ring = {facet({A, B, b}), facet({A, b, a}), facet({B, C, c}), facet({B, c, b}), facet({C, A, a}), facet({C, a, c})};
        inner = {facet({a, b, c})};
        sides = {facet({A, B, Q}), facet({B, C, Q}), facet({C, A, Q})};
        const std::vector<CFacet*> all = All();
        for (CFacet* f : all)
            for (CFacet* g : all)
                if (f != g && Shared(f, g) == 2) f->addNeighbour(g);
    }

    std::vector<CFacet*> All() const {
        std::vector<CFacet*> all = ring;
        all.insert(all.end(), inner.begin(), inner.end());
        all.insert(all.end(), sides.begin(), sides.end());
        return all;
    }

    static int Shared(const CFacet* f, const CFacet* g) {
        int shared = 0;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                bool same = true;
                for (std::size_t k = 0; k < 3; ++k) same = same && f->getVertices()(k, i) == g->getVertices()(k, j);
                shared += same;
            }
        return shared;
    }

    static bool Sees(const CFacet* f, const CMatrix<double>& p) {
        return f->getA()(0, 0) * p(0, 0) + f->getA()(0, 1) * p(1, 0) + f->getA()(0, 2) * p(2, 0) > f->getb()(0, 0) + 1e-9;
    }
};

}  // namespace

// The facets seen from a point must form one region with one closed
// boundary. Facets seen around a hidden one (a horizon of two rings), and
// facets seen on both sides of a hidden one that meet only at a vertex (a
// horizon pinched there), are refused with the horizon's message before any
// facet is built; a disc of seen facets gets its cone.
TEST(ConvexHull, AHorizonOfTwoRingsIsRefused) {
    const char* const message =
        "The facets seen from a point do not form one region with a closed boundary: the hull is not convex within "
        "the tolerance.";
    for (const bool pinched : {false, true}) {
        SCOPED_TRACE(pinched ? "pinched at a vertex" : "two rings");
        StDentedTetrahedron surface;
        CMatrix<double> p = Vec({0, 0, 1.1});
        // Turned inward, the ring's facet (A, b, a) is hidden: the seen ring
        // facets on both sides of it meet at A only.
        if (pinched) surface.ring[1]->flipDirection();
        for (std::size_t i = 0; i < surface.ring.size(); ++i)
            ASSERT_EQ(StDentedTetrahedron::Sees(surface.ring[i], p), !(pinched && i == 1));
        for (const CFacet* f : surface.inner) ASSERT_FALSE(StDentedTetrahedron::Sees(f, p));
        for (const CFacet* f : surface.sides) ASSERT_FALSE(StDentedTetrahedron::Sees(f, p));
        CHullProbe hull(3);
        hull.constructHorizon(surface.ring.front(), p);
        EXPECT_TELV_THROW(hull.constructNewFacets(p), Generic, message);
        for (CFacet* f : surface.All()) delete f;
    }
    {
        // From below, the whole base is seen: one region whose boundary is
        // the base's outer triangle, and three new facets on it.
        StDentedTetrahedron surface;
        CMatrix<double> p = Vec({0, 0, -5});
        CHullProbe hull(3);
        hull.constructHorizon(surface.ring.front(), p);
        hull.constructNewFacets(p);
        hull.deleteVisibleFacets();
        for (CFacet* side : surface.sides) {
            const auto neighbours = side->getNeighbours();
            ASSERT_EQ(neighbours.size(), 3u);
            // The base's facets are gone: every side now links to a new
            // facet through p.
            int throughP = 0;
            for (const CFacet* n : neighbours) {
                ASSERT_NE(n, nullptr);
                for (std::size_t c = 0; c < 3; ++c)
                    throughP += n->getVertices()(2, c) == -5.0 && n->getVertices()(0, c) == 0.0;
            }
            EXPECT_EQ(throughP, 1);
        }
        for (CFacet* f : surface.sides) delete f;
    }
}

// The horizon check on made horizons: ridges as vertex columns, in any order
// within a ridge; a vertex matches its copies whatever the sign of a zero
// coordinate.
TEST(ConvexHull, TheHorizonCheckOnMadeHorizons) {
    using Point = std::vector<double>;
    using Ridge = std::vector<Point>;
    const double m0 = -0.0;
    const Point A{0, 0, 0}, Am{m0, 0, m0}, B{1, 0, 0}, C{0, 1, 0}, D{0, 0, 1}, E{1, 1, 1}, F{2, 0, 1};
    // The same in four dimensions, for ridges of three vertices.
    const Point A4{0, 0, 0, 0}, A4m{m0, 0, 0, m0}, B4{1, 0, 0, 0}, C4{0, 1, 0, 0}, D4{0, 0, 1, 0};
    const struct {
        const char* name;
        std::vector<Ridge> ridges;
        bool closed;
    } cases[] = {
        {"a triangle", {{A, B}, {B, C}, {C, A}}, true},
        {"a triangle, its ridges turned", {{B, A}, {B, C}, {A, C}}, true},
        {"a triangle through a vertex given as (-0, 0, -0)", {{A, B}, {B, C}, {C, Am}}, true},
        {"a triangle with (-0, 0, -0) in both ridges at it", {{Am, B}, {B, C}, {C, Am}}, true},
        {"an open chain", {{A, B}, {B, C}}, false},
        {"an open chain through (-0, 0, -0)", {{Am, B}, {B, C}, {C, D}}, false},
        {"a ridge alone", {{A, B}}, false},
        {"two triangles apart", {{A, B}, {B, C}, {C, A}, {D, E}, {E, F}, {F, D}}, false},
        {"two triangles pinched at a vertex", {{A, B}, {B, C}, {C, A}, {A, D}, {D, E}, {E, A}}, false},
        {"a tetrahedron's surface", {{A4, B4, C4}, {A4, B4, D4}, {A4, C4, D4}, {B4, C4, D4}}, true},
        {"a tetrahedron's surface with (-0, 0, 0, -0)", {{A4, B4, C4}, {D4, B4, A4m}, {A4, C4, D4}, {B4, C4, D4}}, true},
        {"three faces of a tetrahedron", {{A4, B4, C4}, {A4, B4, D4}, {A4, C4, D4}}, false},
        {"three faces through (-0, 0, 0, -0)", {{A4m, B4, C4}, {A4, B4, D4}, {A4m, C4, D4}}, false},
        {"no ridge", {}, true},
    };
    for (const auto& c : cases) {
        std::vector<CMatrix<double>> matrices;
        for (const Ridge& ridge : c.ridges) {
            CMatrix<double> m(ridge.front().size(), ridge.size());
            for (std::size_t col = 0; col < ridge.size(); ++col)
                for (std::size_t row = 0; row < ridge[col].size(); ++row) m(row, col) = ridge[col][row];
            matrices.push_back(m);
        }
        std::vector<const CMatrix<double>*> ridges;
        for (const CMatrix<double>& m : matrices) ridges.push_back(&m);
        EXPECT_EQ(RidgesFormClosedBoundary(ridges), c.closed) << c.name;
    }
}

// The check of a finished run: points on the hull or beyond a facet only by
// rounding pass, a point truly beyond fails the run with the count, and the
// points outside come back in the point list while the hull stays. The box
// lies away from the origin, as an image object does, and has thin facets
// (its long faces cut into two triangles each).
TEST(ConvexHull, AFinishedHullMustHoldItsPoints) {
    CHullProbe hull(3);
    for (int i = 0; i < 8; ++i)
        hull.addPoint(Vec({i & 1 ? 400.0 : 100.0, i & 2 ? 301.0 : 300.0, i & 4 ? 61.0 : 60.0}));
    TELV::kor_srand15(7);
    hull.compute();
    ASSERT_EQ(hull.getA().size(), 6u);
    const auto before = HalfSpaces(hull);
    struct StCase {
        std::vector<double> p;
        bool outside;
    };
    const StCase cases[] = {
        {{250, 300.5, 60.5}, false},        {{400, 301, 61}, false},           {{123.25, 300, 60.75}, false},
        {{400 + 1e-13, 300.5, 60.5}, false}, {{250, 301 + 1e-12, 60.2}, false}, {{400 + 1e-6, 300.5, 60.5}, true},
        {{250, 300.5, 60 - 1e-4}, true},     {{99, 300, 60}, true},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.p));
        hull.getPoints().clear();
        const std::vector<double> points = {250, 300.5, 60.5, c.p[0], c.p[1], c.p[2]};
        if (!c.outside) {
            hull.CheckHoldsPoints(points);
            EXPECT_TRUE(hull.getPoints().empty());
            continue;
        }
        EXPECT_TELV_THROW(hull.CheckHoldsPoints(points), Generic,
                          "1 of the points lie outside the computed hull: the hull is not convex within the tolerance.");
        ASSERT_EQ(hull.getPoints().size(), 1u);
        EXPECT_TRUE(hull.getPoints().front() == Vec(c.p));
        EXPECT_EQ(HalfSpaces(hull), before);
    }
}

// The check of a finished hull on many points, in two, three and four
// dimensions: every point of a sphere is a vertex, and copies of some moved
// outwards by 1e-6 must all be found, in their order, and copies moved
// inwards by as much must not; the points of a lattice ball and copies of its
// extreme points moved outwards along the axes the same.
TEST(ConvexHull, TheCheckFindsEveryPointOutsideAmongMany) {
    std::mt19937_64 gen(77);
    std::normal_distribution<double> normal(0.0, 1.0);
    struct StCase {
        const char* name;
        std::size_t d;
        std::vector<std::vector<double>> points;
    };
    std::vector<StCase> cases;
    for (std::size_t d : {2u, 3u, 4u}) {
        StCase c{d == 2 ? "circle" : d == 3 ? "sphere" : "4-sphere", d, {}};
        for (int i = 0; i < (d == 4 ? 400 : 1500); ++i) {
            std::vector<double> p(d);
            double r = 0.0;
            for (double& x : p) {
                x = normal(gen);
                r += x * x;
            }
            for (double& x : p) x = 50.0 + 40.0 * x / std::sqrt(r);
            c.points.push_back(p);
        }
        cases.push_back(std::move(c));
    }
    StCase ball{"lattice ball", 3, {}};
    for (int z = -20; z <= 20; ++z)
        for (int y = -20; y <= 20; ++y)
            for (int x = -20; x <= 20; ++x)
                if (x * x + y * y + z * z <= 400) ball.points.push_back({x + 100.0, y + 60.0, z + 30.0});
    cases.push_back(std::move(ball));
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHullProbe hull(c.d);
        for (const auto& p : c.points) hull.addPoint(Vec(p));
        TELV::kor_srand15(3);
        ASSERT_EQ(telvtest::WhatOf([&] { hull.compute(); }, ""), "");
        // The points of the run, then moved copies: out of the vertices of
        // the hull (every fifth of the sphere, those on the lattice ball's
        // axes), in again by the same step.
        std::vector<double> points, expected;
        for (const auto& p : c.points) points.insert(points.end(), p.begin(), p.end());
        std::vector<double> centre(c.d, 0.0);
        for (const auto& p : c.points)
            for (std::size_t k = 0; k < c.d; ++k) centre[k] += p[k] / static_cast<double>(c.points.size());
        std::size_t moved = 0;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            std::vector<double> u(c.d);
            double r = 0.0;
            for (std::size_t k = 0; k < c.d; ++k) {
                u[k] = c.points[i][k] - centre[k];
                r += u[k] * u[k];
            }
            const bool axis = c.d == 3 && std::count_if(u.begin(), u.end(), [](double x) { return std::fabs(x) > 0.5; }) == 1 &&
                              r > 390.0;
            if (!(c.d != 3 || std::string(c.name) == "sphere" ? i % 5 == 0 : axis)) continue;
            for (double sign : {1.0, -1.0}) {
                std::vector<double> q = c.points[i];
                for (std::size_t k = 0; k < c.d; ++k) q[k] += sign * 1e-6 * u[k] / std::sqrt(r);
                points.insert(points.end(), q.begin(), q.end());
                if (sign > 0) expected.insert(expected.end(), q.begin(), q.end());
            }
            ++moved;
        }
        ASSERT_GT(moved, 5u);
        hull.getPoints().clear();
        const std::size_t count = expected.size() / c.d;
        EXPECT_TELV_THROW(hull.CheckHoldsPoints(points), Generic,
                          std::to_string(count) +
                              " of the points lie outside the computed hull: the hull is not convex within the tolerance.");
        std::vector<double> found;
        for (const CMatrix<double>& q : hull.getPoints()) found.insert(found.end(), q.Data(), q.Data() + c.d);
        EXPECT_EQ(found, expected);
        // Without the moved copies the same points pass.
        hull.getPoints().clear();
        std::vector<double> inside(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(c.points.size() * c.d));
        hull.CheckHoldsPoints(inside);
        EXPECT_TRUE(hull.getPoints().empty());
    }
}

namespace {

// A run whose finished hull has its first facet turned inside out.
class CTurnedFacetRun : public CHullProbe {
public:
    explicit CTurnedFacetRun(std::size_t d) : CHullProbe(d) {
        m_facetsBuilt = [](CConvexHullComputer& hull) { hull.GetFacets().front()->flipDirection(); };
    }
};

}  // namespace

// The run itself tries its points against the finished hull: one that does
// not hold them fails compute with the count of the points outside, which
// come back in the point list.
TEST(ConvexHull, ARunThatLosesItsPointsFailsItsOwnCheck) {
    CTurnedFacetRun hull(3);
    std::vector<std::vector<double>> points;
    for (int i = 0; i < 8; ++i) points.push_back({double(i & 1) * 3, double((i >> 1) & 1) * 2, double((i >> 2) & 1)});
    points.push_back({1.5, 1.0, 0.5});
    for (const auto& p : points) hull.addPoint(Vec(p));
    TELV::kor_srand15(5);
    const std::string what = telvtest::WhatOf([&] { hull.compute(); }, "");
    ASSERT_FALSE(hull.GetFacets().empty());
    const CFacet* turned = hull.GetFacets().front();
    std::size_t above = 0;
    for (const auto& p : points) {
        double h = -turned->getb()(0, 0);
        for (std::size_t k = 0; k < 3; ++k) h += turned->getA()(0, k) * p[k];
        above += h > 1e-9;
    }
    ASSERT_GT(above, 0u);
    EXPECT_EQ(what, std::to_string(above) +
                        " of the points lie outside the computed hull: the hull is not convex within the tolerance.");
    EXPECT_EQ(hull.getPoints().size(), above);
}
