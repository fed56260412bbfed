// Polygon descriptors: entries of point index and normal, ordering around
// their centre, and the polygon they make.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "DORV/GLPolygonDesc.h"

namespace {
std::vector<GLVec3f> table() {
    std::vector<GLVec3f> t;
    for (int i = 0; i < 10; ++i) t.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    return t;
}
}  // namespace

TEST(GLPolygonDesc, FreshAddSwapErase) {
    const std::vector<GLVec3f> pts = table();
    GLPolygonDesc d(&pts, 10);
    EXPECT_EQ(d.count(), 0);
    EXPECT_FALSE(d.isFan() || d.isStrip() || d.isClosed() || d.isCCW() || d.centerFound());
    std::unique_ptr<GLPolygon> empty(d.createPolygon());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    EXPECT_FALSE(d.add(10, GLVec3f(1, 0, 0)));  // index = limit
    const GLVec3f a(0, 0, 1), b(0, 1, 0);
    EXPECT_TRUE(d.add(3, a));
    EXPECT_TRUE(d.add(5, b));
    d.swap(0, 1);
    std::unique_ptr<GLPolygon> p(d.createPolygon());
    EXPECT_EQ(p->vertex(0).vec(), pts[5]);
    EXPECT_EQ(p->normal(0).vec(), b);
    EXPECT_EQ(p->vertex(1).vec(), pts[3]);
    EXPECT_EQ(p->normal(1).vec(), a);

    GLPolygonDesc e(&pts, 10);
    const GLVec3f n3(1, 0, 0), n5(0, 1, 0), n7(0, 0, 1);
    e.add(3, n3);
    e.add(5, n5);
    e.add(7, n7);
    e.sortAroundCenter(0, 0, false, &n7);
    EXPECT_TRUE(e.isCCW());
    EXPECT_TRUE(e.erase(5));
    EXPECT_FALSE(e.isCCW());
    EXPECT_FALSE(e.erase(5));
    ASSERT_EQ(e.count(), 2);
    EXPECT_EQ(e.index(0), 3);
    EXPECT_EQ(e.normal(0), n3);
    EXPECT_EQ(e.index(1), 7);
    EXPECT_EQ(e.normal(1), n7);
    // A later entry gets a normal slot of its own: the survivors keep theirs.
    const GLVec3f n9(0.6f, 0.8f, 0.0f);
    e.add(9, n9);
    EXPECT_EQ(e.normal(0), n3);
    EXPECT_EQ(e.normal(1), n7);
    EXPECT_EQ(e.normal(2), n9);
}

TEST(GLPolygonDesc, AtMost26Entries) {
    std::vector<GLVec3f> pts(28);
    GLPolygonDesc d(&pts, 28);
    for (int i = 0; i < 26; ++i) EXPECT_TRUE(d.add(static_cast<unsigned char>(i), GLVec3f(0, 0, 1)));
    EXPECT_FALSE(d.add(26, GLVec3f(0, 0, 1)));
    EXPECT_EQ(d.count(), 26);
}

TEST(GLPolygonDesc, SquareSortedByAngle) {
    // 0, 180, 90 and 270 degrees around (0.5, 0.5, 0), normals along +z.
    const std::vector<GLVec3f> pts = {{1, 0.5f, 0}, {0, 0.5f, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}};
    GLPolygonDesc d(&pts, 4);
    for (unsigned char i = 0; i < 4; ++i) d.add(i, GLVec3f(0, 0, 1));
    d.sortAroundCenter(0, 0, false, nullptr);
    EXPECT_EQ(d.index(0), 0);
    EXPECT_EQ(d.index(1), 2);
    EXPECT_EQ(d.index(2), 1);
    EXPECT_EQ(d.index(3), 3);
    EXPECT_FALSE(d.isClosed());
    EXPECT_TRUE(d.isCCW());
    EXPECT_EQ(d.center(), GLVec3f(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(d.meanNormal(), GLVec3f(0, 0, 1));
}

TEST(GLPolygonDesc, CentreFanWithForcedFirstEntryIsClosed) {
    // Four rim points on the face z = 0.5 around the cell centre, plus the centre.
    const std::vector<GLVec3f> pts = {
        {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0.5f}};
    for (bool fan : {true, false}) {
        GLPolygonDesc d(&pts, 10);
        for (unsigned char i = 0; i < 5; ++i) d.add(i, GLVec3f(0, 0, 1));
        d.setFan(fan);
        d.sortAroundCenter(2, 0, true, nullptr);
        EXPECT_TRUE(d.centerFound());
        ASSERT_EQ(d.count(), 6);  // the centre closes the fan in both cases
        EXPECT_EQ(d.index(0), 4);
        EXPECT_EQ(d.index(1), 2);
        EXPECT_EQ(d.index(5), d.index(1));
        EXPECT_EQ(d.normal(5), d.normal(1));
        EXPECT_TRUE(d.isClosed());
        // Counter-clockwise about +z from the forced entry: 180, 270, 0, 90 degrees.
        EXPECT_EQ(d.index(2), 3);
        EXPECT_EQ(d.index(3), 0);
        EXPECT_EQ(d.index(4), 1);
        std::unique_ptr<GLPolygon> p(d.createPolygon());
        EXPECT_EQ(p->size(), 6u);
        EXPECT_TRUE(p->isClosed());
        EXPECT_EQ(p->isFan(), fan);
    }
    // Without a centre entry and without the fan flag, close has no effect.
    GLPolygonDesc d(&pts, 10);
    for (unsigned char i = 0; i < 4; ++i) d.add(i, GLVec3f(0, 0, 1));
    d.setClosed(true);
    d.sortAroundCenter(0, 0, true, nullptr);
    EXPECT_EQ(d.count(), 4);
    EXPECT_FALSE(d.isClosed());
    EXPECT_TRUE(d.isCCW());
}
