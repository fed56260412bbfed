// Tessellation-based patches, their optional reduction, and the choice of
// builder per neighbourhood.
#include <memory>

#include <gtest/gtest.h>

#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLTesselation.h"

// Every call works on a new GLConnectivity, so no object state passes from one check to the next.
struct GLConnectivityTestPeer {
    static GLPolygon* combine(GLPolygon* a, GLPolygon* b, bool check) {
        GLConnectivity c;
        return c.combinePolygons(a, b, 3, check);
    }
    static unsigned fan(GLObject* o) {
        GLConnectivity c;
        GLVec3f dir;
        return c.makeTriangleFan(o, GLAccess3f(dir));
    }
    static unsigned reduce(GLObject* o, bool check) {
        GLConnectivity c;
        return c.reducePolygons(o, 3, check);
    }
};

namespace {

// Builds a triangle with the same normal at its vertices. The caller takes over the new polygon:
// the tests give it to a unique_ptr or put it into a GLObject.
GLPolygon* triangle(GLVec3f a, GLVec3f b, GLVec3f c, GLVec3f n) {
    GLPolygon* p = new GLPolygon(3);
    p->vertex(0) = a;
    p->vertex(1) = b;
    p->vertex(2) = c;
    p->setNormals(n);
    return p;
}

// Strict comparison: the same patches in another order count as different, and the floats must be
// equal without a tolerance. The sizes are compared first, so the indexing of b stays in range.
bool sameLists(const GLObjectList& a, const GLObjectList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c]->size() != b[c]->size()) return false;
        for (std::size_t k = 0; k < a[c]->size(); ++k) {
            const auto& p = *(*a[c])[k];
            const auto& q = *(*b[c])[k];
            // The casts pick the comparison of the stored floats, whatever else the polygon class
            // holds.
            if (static_cast<const std::vector<float>&>(p) != static_cast<const std::vector<float>&>(q)) return false;
        }
    }
    return true;
}

}  // namespace

TEST(GLTesselation, Sizes) {
    GLTesselation t(0);
    EXPECT_EQ(t.size(), 0);
    // An empty tessellation has no valid index, so even index 0 is refused.
    EXPECT_FALSE(t.setPolyh(0, GLPolyh()));
    EXPECT_FALSE(t.resize(0));
    EXPECT_TRUE(t.resize(2));
    EXPECT_EQ(t.size(), 2);
    EXPECT_EQ(t.polyhSize(1), 4u);
    EXPECT_TRUE(t.setPolyh(1, GLPolyh{2, 4, 6, 7}));
    // After resize(2) the valid indices are 0 and 1. An index equal to the size is refused with
    // false.
    EXPECT_FALSE(t.setPolyh(2, GLPolyh{2, 4, 6, 7}));
    EXPECT_EQ(t.getNook(1, 3), 7);
    // Entry 0 was never set: a new entry has four nooks, and its first one reads 0.
    EXPECT_EQ(t.getNook(0, 0), 0);
}

TEST(GLConnectivity, SixTetrahedraPatches) {
    GLObjectList list;
    GLObjectListForNeighborhood(17, list);
    // One entry for each pattern of eight corners, 2^8 = 256. Corner k is bit k of the index, so 1
    // is corner 0 alone and 64 is corner 6 alone. Patterns 0 and 255 have no boundary and thus no
    // patches.
    ASSERT_EQ(list.size(), 256u);
    EXPECT_TRUE(list[0]->empty());
    EXPECT_TRUE(list[255]->empty());
    EXPECT_EQ(list[1]->size(), 5u);   // five tetrahedra hold corner 0
    EXPECT_EQ(list[64]->size(), 1u);  // one holds corner 6
    for (const GLPolygon* p : *list[1]) {
        ASSERT_EQ(p->size(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            const GLVec3f v = p->vertex(i).vec();
            // the midpoint of an edge leaving corner 0: components 0 or 0.5
            for (float x : {v.x, v.y, v.z}) EXPECT_TRUE(x == 0.0f || x == 0.5f);
            // Rules out corner 0 itself, which the test of the components alone would let through.
            EXPECT_GT(v.x + v.y + v.z, 0.0f);
        }
        EXPECT_GT(p->normal(0).dot(GLVec3f(1, 1, 1)), 0.0f);  // facing away from corner 0
    }
    for (int c = 1; c < 255; ++c) {
        for (const GLPolygon* p : *list[c]) {
            // A plane cuts a tetrahedron in a triangle when it parts one corner from three, and in
            // a quadrilateral when it parts two from two.
            EXPECT_TRUE(p->size() == 3 || p->size() == 4);
            EXPECT_EQ(p->type(), 9);
            // Patches straight from the tessellation are red; a combined quadrilateral is green,
            // as the combine test checks.
            EXPECT_EQ(p->color(), GLVec3f(1, 0, 0));
        }
        // The complement: the same midpoints, turned the other way.
        const GLObject& a = *list[c];
        // 255 - c flips all eight corners, for example 1 and 254. The same edges are cut, so patch
        // k of one list must match patch k of the other.
        const GLObject& b = *list[255 - c];
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k]->size(), b[k]->size());
            for (unsigned i = 0; i < a[k]->size(); ++i) {
                bool found = false;
                // The position within the patch is left open, since turning a patch round changes
                // the order of its vertices.
                for (unsigned j = 0; j < b[k]->size(); ++j) found |= a[k]->vertex(i) == b[k]->vertex(j);
                EXPECT_TRUE(found);
            }
            EXPECT_LT(a[k]->normal(0).dot(b[k]->normal(0)), 0.0f);
        }
    }
}

// Four neighbourhood numbers must give equal lists, patch order included. Comparing each with n8
// is enough to show that all four agree. The last check shows that sameLists can also fail, as 9
// gives a different list.
TEST(GLConnectivity, OtherNeighbourhoodsShareTheTessellationList) {
    GLObjectList n8, n12, n14ii, three, n14i;
    GLObjectListForNeighborhood(4, n8);
    GLObjectListForNeighborhood(6, n12);
    GLObjectListForNeighborhood(17, n14ii);
    GLObjectListForNeighborhood(3, three);
    GLObjectListForNeighborhood(9, n14i);
    EXPECT_TRUE(sameLists(n8, n12));
    EXPECT_TRUE(sameLists(n8, n14ii));
    EXPECT_TRUE(sameLists(n8, three));
    EXPECT_FALSE(sameLists(n8, n14i));
}

TEST(GLConnectivity, CombineTrianglesIntoQuadrilaterals) {
    const GLVec3f up(0, 0, 1), tilted(0, 0.6f, 0.8f);
    std::unique_ptr<GLPolygon> a(triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, up));
    std::unique_ptr<GLPolygon> b(triangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, up));
    // The triangles share the diagonal from (0, 0, 0) to (1, 1, 0), so the result is the unit
    // square, with area 0.5 + 0.5 = 1. It is a new polygon that the caller must delete.
    std::unique_ptr<GLPolygon> c(GLConnectivityTestPeer::combine(a.get(), b.get(), true));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), 4u);
    EXPECT_EQ(c->color(), GLVec3f(0, 1, 0));
    EXPECT_FLOAT_EQ(c->area(), 1.0f);
    EXPECT_EQ(a->size(), 3u);  // inputs unchanged

    // The same corners as b with another unit normal (0.36 + 0.64 = 1), so only the normal can
    // decide. With check set the pair is refused by a null pointer, without it the pair is
    // combined.
    std::unique_ptr<GLPolygon> t(triangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, tilted));
    EXPECT_EQ(GLConnectivityTestPeer::combine(a.get(), t.get(), true), nullptr);
    std::unique_ptr<GLPolygon> m(GLConnectivityTestPeer::combine(a.get(), t.get(), false));
    EXPECT_TRUE(m);
    std::unique_ptr<GLPolygon> corner(triangle({1, 1, 0}, {2, 1, 0}, {2, 2, 0}, up));
    EXPECT_EQ(GLConnectivityTestPeer::combine(a.get(), corner.get(), false), nullptr);  // one shared vertex
    std::unique_ptr<GLPolygon> same(triangle({1, 1, 0}, {0, 0, 0}, {1, 0, 0}, up));
    EXPECT_EQ(GLConnectivityTestPeer::combine(a.get(), same.get(), false), nullptr);  // all three
    EXPECT_EQ(GLConnectivityTestPeer::combine(c.get(), b.get(), false), nullptr);     // a quadrilateral
}

TEST(GLConnectivity, TriangleFanOnlyWhenEveryPatchPassesTheCentre) {
    const GLVec3f m(0.5f, 0.5f, 0.5f), up(0, 0, 1);
    // Both triangles touch the centre, yet two are too few for a fan: the answer is 0 and the
    // object stays as it was.
    GLObject two;
    two.push_back(triangle(m, {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, up));
    two.push_back(triangle(m, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}, up));
    EXPECT_EQ(GLConnectivityTestPeer::fan(&two), 0u);
    EXPECT_EQ(two.size(), 2u);

    GLObject off;
    off.push_back(triangle(m, {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, up));
    off.push_back(triangle(m, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}, up));
    // Three patches, but this one misses the centre. The whole object is then left alone, rather
    // than a fan made of the other two.
    off.push_back(triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, up));
    EXPECT_EQ(GLConnectivityTestPeer::fan(&off), 0u);
    EXPECT_EQ(off.size(), 3u);

    // Four triangles round the centre in the plane z = 0.5 become one closed fan.
    GLObject ring;
    const GLVec3f r[4] = {{1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}};
    // The modulo closes the ring: the last triangle runs from r[3] back to r[0].
    for (int k = 0; k < 4; ++k) ring.push_back(triangle(m, r[k], r[(k + 1) % 4], up));
    testing::internal::CaptureStderr();
    // The answer is the number of vertices saved. Four triangles need 12, the fan needs 6: the
    // centre, four rim points and the first rim point again.
    EXPECT_EQ(GLConnectivityTestPeer::fan(&ring), 12u - 6u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ring.size(), 1u);
    const GLPolygon& f = *ring[0];
    EXPECT_TRUE(f.isFan() && f.isClosed());
    ASSERT_EQ(f.size(), 6u);
    EXPECT_TRUE(f.vertex(0) == m);
    EXPECT_TRUE(f.vertex(5) == f.vertex(1));
    // The fan may start at any rim point, so each vertex is looked up in r and the next one must
    // be its successor. Starting at r[2], the rim must go on with r[3], r[0] and r[1].
    for (unsigned i = 1; i < 4; ++i) EXPECT_TRUE(f.vertex(i + 1) == r[(std::find(r, r + 4, f.vertex(i).vec()) - r + 1) % 4]);

    // Reduction of a patch pair sharing an edge with equal normals.
    GLObject pair;
    pair.push_back(triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, up));
    pair.push_back(triangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, up));
    // One merge, answered by 1: the object itself now holds a single quadrilateral in place of the
    // two triangles.
    EXPECT_EQ(GLConnectivityTestPeer::reduce(&pair, true), 1u);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0]->size(), 4u);
}
