// Polygons, vector views, the owning containers and the library exception.
#include <cmath>

#include <gtest/gtest.h>

#include "DORV/DorvException.h"
#include "DORV/GLObject.h"
#include "DORV/GLPolygon.h"

namespace {

// The polygon gets its full size first because vertex(i) writes into a slot that already exists.
// Normals, colour and flags stay as the constructor left them, so a test that needs them sets them
// afterwards.
GLPolygon makePolygon(std::initializer_list<GLVec3f> pts) {
    GLPolygon p(static_cast<unsigned>(pts.size()));
    unsigned i = 0;
    for (const GLVec3f& v : pts) p.vertex(i++) = v;
    return p;
}

// The comparison allows a few units in the last place for each component. A NaN equals nothing, so
// results that are meant to be undefined are checked with finite() instead.
void expectVec(const GLVec3f& a, const GLVec3f& b) {
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
}

bool finite(const GLVec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Counts the polygons alive, to see that the containers delete each once.
struct CountedPolygon : GLPolygon {
    // The counter is shared by the whole program, so each test that reads it sets it to 0 first.
    // The destructor overrides a virtual one, so a delete through a GLPolygon pointer is counted
    // too.
    static int alive;
    CountedPolygon() : GLPolygon(3) { ++alive; }
    ~CountedPolygon() override { --alive; }
};
int CountedPolygon::alive = 0;

}  // namespace

TEST(GLPolygon, ConstructionLayoutAndKind) {
    GLPolygon p(4);
    EXPECT_EQ(p.size(), 4u);
    // The cast reaches the size of the underlying float vector, since size() on the polygon itself
    // counts vertices: 4 vertices of 6 floats make 24.
    EXPECT_EQ(static_cast<const std::vector<float>&>(p).size(), 24u);
    EXPECT_FALSE(p.isFan() || p.isStrip() || p.isClosed() || p.isCCW());
    EXPECT_EQ(p.type(), 9);
    // GL_N3F_V3F: normal first, then position, six floats per vertex.
    p.vertex(1) = GLVec3f(1, 2, 3);
    p.normal(1) = GLVec3f(4, 5, 6);
    const float* d = p.vData(1);
    EXPECT_EQ(d, p.glData() + 6);
    EXPECT_EQ(d[0], 4.0f);
    EXPECT_EQ(d[3], 1.0f);
    EXPECT_EQ(d[5], 3.0f);

    struct Case {
        bool fan, strip;
        int type;
    };
    // The fan flag wins when both are set: {true, true} gives 6, the same as a fan alone. With
    // neither flag the type is the 9 of a new polygon.
    for (const Case& c : {Case{true, false, 6}, Case{false, true, 5}, Case{true, true, 6}, Case{false, false, 9}}) {
        p.setProperties(c.fan, c.strip, false, false);
        EXPECT_EQ(p.type(), c.type);
    }
    // Both flags are set at the start, so setStrip(true) has to clear the fan flag and not merely
    // set its own. setFan(true) must then do the reverse.
    p.setProperties(true, true, false, false);
    p.setStrip(true);
    EXPECT_TRUE(p.isStrip());
    EXPECT_FALSE(p.isFan());
    p.setFan(true);
    EXPECT_TRUE(p.isFan());
    EXPECT_FALSE(p.isStrip());
}

TEST(GLPolygon, CopiesScaleOrTranslatePositionsOnly) {
    GLPolygon p = makePolygon({{1, 2, 3}, {0.5f, 0, 1}, {0, 0, 0}});
    p.normal(0) = GLVec3f(0, 0, 1);
    p.color() = GLVec3f(1, 0, 0);
    p.setProperties(true, false, true, true);

    // Scaling by 2 turns (1, 2, 3) into (2, 4, 6), while the normal keeps its unit length. A
    // scaled normal would come out as (0, 0, 2).
    GLPolygon s(p, 2.0f);
    expectVec(s.vertex(0).vec(), GLVec3f(2, 4, 6));
    expectVec(s.vertex(1).vec(), GLVec3f(1, 0, 2));
    expectVec(s.normal(0).vec(), GLVec3f(0, 0, 1));
    expectVec(s.color(), GLVec3f(0, 0, 0));  // the copy does not take the colour
    EXPECT_TRUE(s.isFan() && s.isClosed() && s.isCCW());

    GLPolygon t(p, GLCoord3f(1, 2, 3));
    expectVec(t.vertex(0).vec(), GLVec3f(2, 4, 6));
    expectVec(t.normal(0).vec(), GLVec3f(0, 0, 1));

    GLPolygon a(3);
    a = p;
    expectVec(a.color(), GLVec3f(1, 0, 0));  // assignment does
    EXPECT_TRUE(a.isFan());
}

TEST(GLPolygon, EditingAndArea) {
    GLPolygon tri = makePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Index 3 is one past the last of three vertices. The refused calls must leave the polygon
    // untouched, because the steps below start from its first order.
    EXPECT_FALSE(tri.swapV(0, 3));
    EXPECT_FALSE(tri.eraseV(3));
    EXPECT_FALSE(tri.pushBack(tri.vertex(0)));
    // The exchange gives (0,1,0), (1,0,0), (0,0,0). Erasing index 0 then moves the others down, so
    // (1,0,0) becomes vertex 0, and the two vertices left enclose no area.
    EXPECT_TRUE(tri.swapV(0, 2));
    expectVec(tri.vertex(0).vec(), GLVec3f(0, 1, 0));
    EXPECT_TRUE(tri.eraseV(0));
    EXPECT_EQ(tri.size(), 2u);
    expectVec(tri.vertex(0).vec(), GLVec3f(1, 0, 0));
    EXPECT_EQ(tri.area(), 0.0f);
    EXPECT_TRUE(tri.resize(5));
    EXPECT_EQ(tri.size(), 5u);
    expectVec(tri.vertex(4).vec(), GLVec3f(0, 0, 0));
    tri.clear();
    EXPECT_EQ(tri.size(), 0u);

    GLPolygon square = makePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_FLOAT_EQ(square.area(), 1.0f);
}

TEST(GLPolygon, NormalsByKind) {
    GLPolygon square = makePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_TRUE(square.setNormals());
    for (unsigned i = 0; i < 4; ++i) expectVec(square.normal(i).vec(), GLVec3f(0, 0, 1));

    // A closed fan around the centre of the square, counter-clockwise.
    GLPolygon fan = makePolygon({{0.5f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    fan.setFan(true);
    // Closed means here that the last rim vertex repeats the first: index 5 has the position of
    // index 1. The six vertices thus make four triangles round the centre.
    fan.setClosed(true);
    EXPECT_TRUE(fan.setNormals());
    for (unsigned i = 0; i < 6; ++i) expectVec(fan.normal(i).vec(), GLVec3f(0, 0, 1));

    // A strip: the last vertex takes the corner (n-3, n-2) as the rule says.
    GLPolygon strip = makePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    strip.setStrip(true);
    EXPECT_TRUE(strip.setNormals());
    for (unsigned i = 0; i < 3; ++i) expectVec(strip.normal(i).vec(), GLVec3f(0, 0, 1));
    // With n = 4 the corner is made of vertices 1 and 2 as seen from vertex 3: (0,-1,0) x (-1,0,0)
    // = (0,0,-1). The sign is therefore opposite to the other three, although the strip is flat.
    expectVec(strip.normal(3).vec(), GLVec3f(0, 0, -1));

    GLPolygon two(2);
    EXPECT_FALSE(two.setNormals());
    GLPolygon same = makePolygon({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // Three equal points have a zero cross product, and scaling it to unit length yields no finite
    // numbers. The call still returns true, so the result tells only that there were enough
    // vertices, not that the normals are usable.
    EXPECT_TRUE(same.setNormals());
    EXPECT_FALSE(finite(same.normal(0).vec()));

    same.setNormals(GLVec3f(0, 1, 0));
    expectVec(same.normal(2).vec(), GLVec3f(0, 1, 0));
}

TEST(GLPolygon, SortCounterClockwise) {
    GLPolygon tri = makePolygon({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    const GLVec3f up(0, 0, 1);
    // The edges from vertex 0 give (0,1,0) x (1,0,0) = (0,0,-1), which points against the
    // reference direction, so vertices 1 and 2 change places.
    const GLVec3f r = tri.sortCCW(GLAccess3f(up));
    expectVec(r, GLVec3f(0, 0, -1));  // the product before the exchange
    expectVec(tri.vertex(1).vec(), GLVec3f(1, 0, 0));
    expectVec(tri.vertex(2).vec(), GLVec3f(0, 1, 0));
    EXPECT_TRUE(tri.isCCW());

    GLPolygon closed = makePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    closed.setClosed(true);
    const GLVec3f rc = closed.sortCCW(GLAccess3f(up));
    // For this closed polygon the returned vector is not finite and the vertices keep their order,
    // yet the counter-clockwise flag is set. A caller must not use the returned vector unchecked.
    EXPECT_FALSE(finite(rc));
    expectVec(closed.vertex(1).vec(), GLVec3f(0, 1, 0));
    EXPECT_TRUE(closed.isCCW());

    // A clockwise square is turned round the reference direction.
    GLPolygon sq = makePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    sq.sortCCW(GLAccess3f(up));
    EXPECT_TRUE(sq.setNormals());
    for (unsigned i = 0; i < 4; ++i) expectVec(sq.normal(i).vec(), GLVec3f(0, 0, 1));
}

TEST(GLVectors, ViewsWriteThroughAndCompareExactly) {
    GLVec3f a(1, 2, 3), b(0, 0, 0);
    GLAccess3f va(a), vb(b);
    // Assigning one view to another copies the three components into b; it does not make vb refer
    // to a.
    vb = va;
    expectVec(b, GLVec3f(1, 2, 3));
    vb += va;
    vb *= 0.5f;
    EXPECT_TRUE(vb == a);
    // This is the next float above 3, a difference of 2^-22. Its square, about 5.7e-14, is still
    // above zero in a float, so sqrDist must see it as well.
    b.z = std::nextafter(3.0f, 4.0f);
    EXPECT_TRUE(vb != a);
    EXPECT_GT(va.sqrDist(vb), 0.0f);
    EXPECT_FLOAT_EQ(va.sqrDist(GLAccess3f(GLVec3f(1, 2, 5))), 4.0f);
    EXPECT_FLOAT_EQ(GLVec3f(3, 4, 0).length(), 5.0f);
    expectVec(GLVec3f(1, 0, 0).cross(GLVec3f(0, 1, 0)), GLVec3f(0, 0, 1));
    EXPECT_FALSE(finite(GLVec3f().normalize()));
}

TEST(GLObjectList, ScaledCopyAssignmentAndOwnership) {
    CountedPolygon::alive = 0;
    {
        GLObjectList list;
        for (int c = 0; c < 3; ++c) {
            // The raw pointers pass to the containers: the object owns its polygon and the list
            // owns the object. Nothing here is deleted by hand.
            GLObject* o = new GLObject;
            GLPolygon* p = new CountedPolygon;
            p->vertex(1) = GLVec3f(0.5f, 1, static_cast<float>(c));
            p->normal(1) = GLVec3f(0, 1, 0);
            o->push_back(p);
            list.push_back(o);
        }
        EXPECT_EQ(CountedPolygon::alive, 3);
        GLObjectList twice(list, 2.0f);
        ASSERT_EQ(twice.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            const GLPolygon& q = *(*twice[c])[0];
            expectVec(q.vertex(1).vec(), GLVec3f(1, 2, 2.0f * static_cast<float>(c)));
            expectVec(q.normal(1).vec(), GLVec3f(0, 1, 0));
            // The copy must hold polygons of its own, since two lists that shared one would both
            // delete it.
            EXPECT_NE(&q, (*list[c])[0]);
        }
        GLObjectList copy;
        copy = list;
        copy = copy;  // self-assignment keeps the content
        ASSERT_EQ(copy.size(), 3u);
        EXPECT_EQ((*copy[2])[0]->vertex(1).z(), 2.0f);
        list.resize(2);  // deletes the object beyond the new size
        // The polygons in the two copies are plain GLPolygon objects, so the counter follows just
        // the three originals, one of which is now gone.
        EXPECT_EQ(CountedPolygon::alive, 2);
        list.resize(3);
        // Growing a list adds null entries, not empty objects, so code that walks a resized list
        // has to expect them.
        EXPECT_EQ(list[2], nullptr);
    }
    EXPECT_EQ(CountedPolygon::alive, 0);
}

TEST(GLObject, EraseAndReplace) {
    CountedPolygon::alive = 0;
    GLObject obj;
    GLPolygon* a = new CountedPolygon;
    GLPolygon* b = new CountedPolygon;
    GLPolygon* c = new CountedPolygon;
    obj.push_back(a);
    obj.push_back(b);
    obj.push_back(c);
    EXPECT_TRUE(obj.erase(a));   // one follows
    // The result tells whether an element follows the erased one, not whether the erase worked.
    // False can thus mean that the last one was deleted or that the pointer was not held; the
    // counter tells them apart.
    EXPECT_FALSE(obj.erase(c));  // it was the last
    EXPECT_EQ(CountedPolygon::alive, 1);
    GLPolygon* stray = new CountedPolygon;
    EXPECT_FALSE(obj.replace(a, stray));  // not held: the caller keeps the new one
    EXPECT_FALSE(obj.erase(stray));       // not held: nothing happens
    EXPECT_EQ(CountedPolygon::alive, 2);
    // A successful replace deletes b and takes over stray, so the count falls from 2 to 1.
    EXPECT_TRUE(obj.replace(b, stray));
    EXPECT_EQ(obj[0], stray);
    EXPECT_EQ(CountedPolygon::alive, 1);
    obj.clear();
    EXPECT_EQ(CountedPolygon::alive, 0);
}

TEST(DorvException, MessageHoldsTheText) {
    try {
        throw DorvException("GLConn::connect ERROR:invalid connection");
    } catch (const std::exception& e) {
        // Catching by reference keeps the thrown type, which lets the cast succeed. The text is
        // reached through message(), so a handler that prints what() alone does not show it.
        const auto* d = dynamic_cast<const DorvException*>(&e);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->message(), "GLConn::connect ERROR:invalid connection");
        EXPECT_STREQ(e.what(), std::exception().what());  // what() is the standard one
    }
}
