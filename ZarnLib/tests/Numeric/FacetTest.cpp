// Hull faces, facets and horizon connectors.
#include "ZarnNumeric/CFace.h"
#include "ZarnNumeric/CFacet.h"
#include "ZarnNumeric/CMatrix.h"
#include "MatrixTestUtil.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include "telvtest/StreamCapture.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

using TELV::CFace;
using TELV::CFacet;
using TELV::CFacetConnector;
using TELV::CMatrix;
using telvtest::ExKind;
using zarntest::Make;

namespace {

// A point is a 3 x 1 column, the shape in which facets, ridges and outside sets take their points;
// a 1 x 3 row with the same numbers does not count as a vertex, as HasVertexIsExact shows.
CMatrix<double> Point(double x, double y, double z) { return Make(3, 1, {x, y, z}); }

// Columns p0, p1, p2 as a 3 x 3 matrix.
CMatrix<double> Columns(const CMatrix<double>& a, const CMatrix<double>& b, const CMatrix<double>& c) {
    // AddCols appends in place, so the columns are gathered in a copy and the caller's first point
    // keeps its single column.
    CMatrix<double> m(a);
    m.AddCols(b);
    m.AddCols(c);
    return m;
}

TEST(Face, ConstructorsAndChecks) {
    // One equation in three unknowns leaves a face of 3 - 1 = 2 dimensions, which needs 2 + 1 = 3
    // vertices, one for each column of the last matrix.
    const CFace face(Make(1, 3, {0, 0, 1}), Make(1, 1, {2}), CMatrix<double>(3, 3));
    EXPECT_EQ(face.getDimSpace(), 3u);
    EXPECT_EQ(face.getDimSelf(), 2u);
    // The sizes follow from the two dimensions: a 1-dimensional face in 4-space has 4 - 1 = 3
    // equations in 4 unknowns, and 1 + 1 = 2 vertices.
    const CFace zero(4, 1);
    EXPECT_EQ(zero.getA().Rows(), 3u);
    EXPECT_EQ(zero.getA().Cols(), 4u);
    EXPECT_EQ(zero.getb().Rows(), 3u);
    EXPECT_EQ(zero.getVertices().Rows(), 4u);
    EXPECT_EQ(zero.getVertices().Cols(), 2u);

    // Each row breaks one rule and keeps to those checked before it, so the message tells which
    // check fired. The vertex count row, for example, has one equation in 3-space, hence needs 3
    // vertices, and passes 2.
    telvtest::ExpectExceptionTable({
        {"more equations than unknowns", [] { CFace f(CMatrix<double>(4, 3), CMatrix<double>(4, 1), CMatrix<double>(3, 1)); },
         {ExKind::Generic, "Dimension of CFace must be lower/equal dimension of space", "TELV::CFace::CFace"}},
        {"b not a vector", [] { CFace f(CMatrix<double>(1, 3), CMatrix<double>(1, 2), CMatrix<double>(3, 3)); },
         {ExKind::Generic, "The Argument b for the CFace constructor is exspected to be a vector but hat 2 Cols",
          "TELV::CFace::CFace"}},
        {"b of other size (message names columns)",
         [] { CFace f(CMatrix<double>(1, 3), CMatrix<double>(2, 1), CMatrix<double>(3, 3)); },
         {ExKind::Generic,
          "The Arguement A and b for the CFace constructor do not have same size. A.Cols() = 3 but b.Cols() = 1"}},
        {"vertex count", [] { CFace f(CMatrix<double>(1, 3), CMatrix<double>(1, 1), CMatrix<double>(3, 2)); },
         {ExKind::Generic, "Wrong number of vertices", "TELV::CFace::CFace"}},
        {"dimensions", [] { CFace f(2, 3); },
         {ExKind::Generic, "Dimension of CFace must be lower/equal dimension of space", "TELV::CFace::CFace"}},
    });
}

TEST(Face, HasVertexIsExact) {
    const CFace face(CMatrix<double>(1, 3), CMatrix<double>(1, 1), Columns(Point(0, 0, 0), Point(1, 2, 3), Point(0, 1, 0)));
    EXPECT_TRUE(face.hasVertex(Point(1, 2, 3)));
    EXPECT_TRUE(face.hasVertex(Point(0, 1, 0)));
    // Doubles near 3 lie about 4.4e-16 apart, so 3 + 1e-15 really is another number, and a
    // comparison with a tolerance would wrongly accept it.
    EXPECT_FALSE(face.hasVertex(Point(1, 2, 3 + 1e-15)));
    EXPECT_FALSE(face.hasVertex(Make(1, 3, {1, 2, 3})));
    // A shorter vector of zeros must not match the vertex (0, 0, 0) on the rows the two have in
    // common.
    EXPECT_FALSE(face.hasVertex(Make(2, 1, {0, 0})));
    // Negative zero compares equal to zero, so the match goes by value and not by bit pattern.
    EXPECT_TRUE(face.hasVertex(Point(-0.0, 0, 0)));
}

TEST(Facet, NormalAndOffset) {
    for (double z : {0.0, 5.0, -2.5}) {
        const CFacet facet(Columns(Point(0, 0, z), Point(1, 0, z), Point(0, 1, z)));
        const CMatrix<double>& A = facet.getA();
        EXPECT_EQ(A.Rows(), 1u);
        // Three points fix the plane but not the side its normal points to, so the checks accept
        // either sign.
        EXPECT_NEAR(std::fabs(A(0, 2)), 1.0, 1e-15);
        EXPECT_NEAR(A(0, 0), 0.0, 1e-15);
        EXPECT_NEAR(A(0, 1), 0.0, 1e-15);
        // The offset is the normal times any point of the plane and so carries the normal's sign:
        // at z = -2.5 a normal of -z gives b = 2.5.
        EXPECT_NEAR(facet.getb()(0, 0), A(0, 2) * z, 1e-14);
        // There is one neighbour slot for each vertex from the start, before any neighbour is
        // linked.
        EXPECT_EQ(facet.getNeighbours().size(), 3u);
        EXPECT_TRUE(facet.getOutsideSet().empty());
    }
    // A tilted plane: the normal is a unit vector orthogonal to the edges.
    const CFacet tilted(Columns(Point(1, 0, 0), Point(0, 2, 0), Point(0, 0, 3)));
    const CMatrix<double>& n = tilted.getA();
    EXPECT_NEAR(n(0, 0) * n(0, 0) + n(0, 1) * n(0, 1) + n(0, 2) * n(0, 2), 1.0, 1e-15);
    // The edges from the first vertex are (-1, 2, 0) and (-1, 0, 3); these two lines are their
    // products with the normal.
    EXPECT_NEAR(-n(0, 0) + 2 * n(0, 1), 0.0, 1e-15);
    EXPECT_NEAR(-n(0, 0) + 3 * n(0, 2), 0.0, 1e-15);
    EXPECT_NEAR(tilted.getb()(0, 0), n(0, 0), 1e-15);

    // Collinear points still give a facet whose unit normal is
    // perpendicular to the line.
    const CFacet line(Columns(Point(0, 0, 0), Point(1, 1, 0), Point(2, 2, 0)));
    const CMatrix<double>& m = line.getA();
    EXPECT_NEAR(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2), 1.0, 1e-15);
    // The line runs along (1, 1, 0). Many unit normals are perpendicular to it, so only the length
    // and this product are checked, not a particular vector.
    EXPECT_NEAR(m(0, 0) + m(0, 1), 0.0, 1e-15);

    // A 2-D facet is an edge.
    const CFacet edge(Make(2, 2, {0, 4, 1, 1}));
    // The matrix is filled row by row, so its columns are the points (0, 1) and (4, 1). The edge
    // lies on y = 1, with normal (0, 1) or (0, -1) and an offset of the same sign.
    EXPECT_NEAR(std::fabs(edge.getA()(0, 1)), 1.0, 1e-15);
    EXPECT_NEAR(edge.getb()(0, 0), edge.getA()(0, 1), 1e-15);
}

TEST(Facet, FlipTwiceRestores) {
    CFacet facet(Columns(Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 1)));
    // Both are held by value, since a reference into the facet could change with the flip and make
    // the comparison meaningless.
    const CMatrix<double> A = facet.getA();
    const CMatrix<double> b = facet.getb();
    facet.flipDirection();
    // Negating A and b together keeps the plane and swaps its sides. Negation is exact in floating
    // point, hence equality without a tolerance.
    EXPECT_EQ(facet.getA()(0, 2), -A(0, 2));
    EXPECT_EQ(facet.getb()(0, 0), -b(0, 0));
    facet.flipDirection();
    EXPECT_TRUE(facet.getA() == A);
    EXPECT_TRUE(facet.getb() == b);
}

TEST(Facet, ConstructionErrors) {
    const CFacet base(Columns(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)));
    // The ridge opposite vertex 2: vertices 0 and 1.
    const CFacetConnector ridge(nullptr, nullptr, base.getVertices().GetWithoutCol(2), base.getVertices().GetCol(2));
    // The ridge constructor takes a face and one further point. The face must have n - 2
    // dimensions, an edge in 3-space, and the point must be a column vector that is not yet among
    // the vertices.
    telvtest::ExpectExceptionTable({
        {"too few points", [] { CFacet f(Make(3, 2, {0, 1, 0, 0, 0, 1})); },
         {ExKind::Generic, "Constructor of a CFacet in 3-space, exspectes 3 affinely independent points but got 2.",
          "TELV::CFacet::CFacet"}},
        {"point matrix", [&] { CFacet f(&ridge, Make(3, 2, {0, 0, 0, 0, 1, 1})); },
         {ExKind::Generic, "p is expected to be a vector, but its size is '3x2'", "TELV::CFacet::CFacet"}},
        {"point is a ridge vertex", [&] { CFacet f(&ridge, Point(1, 0, 0)); },
         {ExKind::Generic, "f has vertex p", "TELV::CFacet::CFacet"}},
        {"the ridge is a facet", [&] { CFacet f(&base, Point(5, 5, 5)); },
         {ExKind::Generic, "f is expected to be a n-2 dim face, but it is 2-dim.", "TELV::CFacet::CFacet"}},
    });
}

TEST(Facet, RidgeConstructorAppendsThePoint) {
    const CMatrix<double> ridgeVertices = Make(3, 2, {0, 1, 0, 0, 0, 0});
    const CFacetConnector ridge(nullptr, nullptr, ridgeVertices, Point(0, 1, 0));
    // The new point becomes the last column, after the ridge vertices in their old order. The
    // facet then lies in the plane y = 0, hence the normal of plus or minus y below.
    const CFacet facet(&ridge, Point(0, 0, 2));
    const CMatrix<double>& V = facet.getVertices();
    ASSERT_EQ(V.Cols(), 3u);
    EXPECT_TRUE(V.GetCol(0) == Point(0, 0, 0));
    EXPECT_TRUE(V.GetCol(1) == Point(1, 0, 0));
    EXPECT_TRUE(V.GetCol(2) == Point(0, 0, 2));
    EXPECT_NEAR(std::fabs(facet.getA()(0, 1)), 1.0, 1e-15);
    // Building on a ridge links nothing: all three slots stay null until neighbours are added.
    EXPECT_EQ(facet.getNeighbours(), std::vector<CFacet*>(3, nullptr));
}

TEST(Facet, NeighbourSlots) {
    // The four facets of a tetrahedron.
    const CMatrix<double> p0 = Point(0, 0, 0), p1 = Point(1, 0, 0), p2 = Point(0, 1, 0), p3 = Point(0, 0, 1);
    CFacet f012(Columns(p0, p1, p2));
    CFacet f013(Columns(p0, p1, p3));
    CFacet f123(Columns(p1, p2, p3));
    f012.addNeighbour(&f013);  // f013 lacks p2, vertex 2 of f012
    f012.addNeighbour(&f123);  // f123 lacks p0, vertex 0 of f012
    // A neighbour goes into the slot of the vertex it lacks. Slot 1 stays null because no facet
    // opposite p1 has been added.
    EXPECT_EQ(f012.getNeighbours(), (std::vector<CFacet*>{&f123, nullptr, &f013}));
    // A facet lacks none of its own vertices, so there is no slot for it, and adding it to itself
    // changes nothing.
    f012.addNeighbour(&f012);
    EXPECT_EQ(f012.getNeighbours(), (std::vector<CFacet*>{&f123, nullptr, &f013}));
    f013.addNeighbour(&f012);
    EXPECT_EQ(f013.getNeighbours(), (std::vector<CFacet*>{nullptr, nullptr, &f012}));

    // Sharing one vertex: both facets are printed, other first.
    CFacet far(Columns(p3, Point(5, 5, 5), Point(6, 5, 5)));
    std::string printed;
    // f012 and far have no vertex in common, while f013 and far share p3. Both are too few, as
    // neighbours in 3-space share an edge of two vertices.
    EXPECT_TRUE(telvtest::Raises([&] { printed = telvtest::CaptureStdout([&] { f012.addNeighbour(&far); }); },
                                 {ExKind::Generic, "Cannot add a neighbor to facet with only 0 common vertices.",
                                  "TELV::CFacet::addNeighbour"}));
    // The exception is caught inside the captured call; if it left the lambda, the text printed
    // before the throw would never reach output.
    const std::string output = telvtest::CaptureStdout([&] {
        try {
            f013.addNeighbour(&far);
        } catch (const TELV::CException& e) {
            EXPECT_STREQ(e.what(), "Cannot add a neighbor to facet with only 1 common vertices.");
        }
    });
    // The expected text goes through the same matrix output operator, so the test fixes the layout
    // and order of the two facets but not the number format.
    std::ostringstream farText, thisText;
    farText << "\n2dim Face in 3dim space: ------------------\nEquation:\n" << far.getA() << far.getb() << "\nVertices:\n"
            << far.getVertices();
    thisText << "\n2dim Face in 3dim space: ------------------\nEquation:\n" << f013.getA() << f013.getb()
             << "\nVertices:\n"
             << f013.getVertices();
    EXPECT_EQ(output, farText.str() + thisText.str());
}

TEST(Facet, FurthestOutsidePoint) {
    CFacet facet(Columns(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)));
    // The outside is the side the normal points to, and construction leaves that open. Without
    // this flip the points with z > 0 could count as lying behind the facet.
    if (facet.getA()(0, 2) < 0) facet.flipDirection();  // normal +z
    // This value marks that a search without a result leaves its argument untouched.
    CMatrix<double> out = Point(7, 7, 7);
    EXPECT_FALSE(facet.getFurthest(out));
    EXPECT_TRUE(out == Point(7, 7, 7));

    facet.addToOutsideSet(Point(0, 0, 1e-12));  // exactly eps above: not counted
    EXPECT_FALSE(facet.getFurthest(out));
    facet.addToOutsideSet(Point(1, 0, 2));
    facet.addToOutsideSet(Point(2, 0, 1));
    // With normal +z and offset 0 a point's distance is its z, so the set now holds 1e-12, 2, 1
    // and 2.
    facet.addToOutsideSet(Point(3, 0, 2));  // ties with (1, 0, 2), nearer the front
    ASSERT_TRUE(facet.getFurthest(out));
    EXPECT_TRUE(out == Point(3, 0, 2));
    // Adding does not filter and searching does not remove: the point at eps is still stored, and
    // so is the one just returned.
    EXPECT_EQ(facet.getOutsideSet().size(), 4u);
    EXPECT_TRUE(facet.getOutsideSet().front() == Point(3, 0, 2));
}

TEST(Facet, ConnectorVertices) {
    CFacet visible(Columns(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)));
    CFacet hidden(Columns(Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, 1)));
    // The ridge runs from (0, 0, 0) to (1, 0, 0), the edge both facets share; (0, 1, 0) is the
    // visible facet's remaining vertex.
    CFacetConnector c(&visible, &hidden, Make(3, 2, {0, 1, 0, 0, 0, 0}), Point(0, 1, 0));
    EXPECT_EQ(c.getDimSelf(), 1u);
    EXPECT_EQ(c.getVisibleFacet(), &visible);
    EXPECT_EQ(c.getHiddenFacet(), &hidden);
    EXPECT_EQ(c.getConstructedFacet(), nullptr);
    // Any facet other than null will do here, as only the stored pointer is compared.
    c.setConstructedFacet(&hidden);
    EXPECT_EQ(c.getConstructedFacet(), &hidden);
    EXPECT_TRUE(c.getReferencePoint() == Point(0, 1, 0));
    // An empty set of points is contained in any face.
    EXPECT_TRUE(c.hasVertices(CMatrix<double>(3, 0)));
    EXPECT_TRUE(c.hasVertices(Make(3, 1, {1, 0, 0})));
    // The same two vertices in reverse order: the test is for membership, not for equal matrices.
    EXPECT_TRUE(c.hasVertices(Make(3, 2, {1, 0, 0, 0, 0, 0})));
    // The second column is the reference point (0, 1, 0), which is kept apart from the vertices;
    // one missing point makes the answer false.
    EXPECT_FALSE(c.hasVertices(Make(3, 2, {1, 0, 0, 1, 0, 0})));
    EXPECT_EQ(c.getA().Rows(), 2u);
}

}  // namespace
