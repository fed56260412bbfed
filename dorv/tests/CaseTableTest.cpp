// Case-table patches: the case look-up table, its printed form and the
// patches of characteristic configurations.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "DORV/GLConn.h"
#include "DORV/GLObjectListForNeighborhood.h"

struct GLConnTestPeer {
    static void print(const GLConn& c, int i) { c.printCaseLut(i); }
};

namespace {

std::map<unsigned, int> lutHistogram(const GLConn& c) {
    std::map<unsigned, int> h;
    for (unsigned i = 0; i < 256; ++i) ++h[c.getCaseLut(i)];
    return h;
}

const GLObject& entry(const GLObjectList& l, int c) { return *l[static_cast<std::size_t>(c)]; }

bool hasVertex(const GLPolygon& p, const GLVec3f& v) {
    for (unsigned i = 0; i < p.size(); ++i)
        if (p.vertex(i) == v) return true;
    return false;
}

}  // namespace

TEST(GLConn, CaseTableCountsDoNotDependOnTheNeighbourhood) {
    const std::map<unsigned, int> expected = {{0, 40},     {1, 12},     {2, 12},     {4, 4},     {0x801, 12},
                                              {0x802, 12}, {0x804, 4},  {8, 8},      {0x808, 8}, {16, 24},
                                              {0x810, 24}, {32, 24},    {0x820, 24}, {64, 12},   {0x840, 12},
                                              {128, 12},   {0x880, 12}};
    for (unsigned config : {1u, 7u, 9u}) {
        GLConn c(config);
        EXPECT_EQ(lutHistogram(c), expected) << "config " << config;
    }
    GLConn c(1);
    for (int s : {0, 255, 22, 104, 151, 233}) EXPECT_EQ(c.getCaseLut(s), 0u) << s;
    for (int s : {228, 226, 216, 209, 202, 197, 184, 177, 172, 163, 141, 139}) EXPECT_EQ(c.getCaseLut(s), 64u);
    for (int s : {27, 29, 39, 46, 53, 58, 71, 78, 83, 92, 114, 116}) EXPECT_EQ(c.getCaseLut(s), 0x840u);
    for (int s : {41, 45, 57, 73, 75, 89, 97, 99, 101, 107, 109, 121}) EXPECT_EQ(c.getCaseLut(s), 128u);
    for (int s : {134, 146, 148, 154, 156, 158, 166, 180, 182, 198, 210, 214}) EXPECT_EQ(c.getCaseLut(s), 0x880u);
}

TEST(GLConn, PrintedEntries) {
    GLConn c(1);
    struct Case {
        int i;
        const char* text;
    };
    for (const Case& k : {Case{3, "caselut[3]:Edge"}, Case{252, "caselut[252]:Edge inv"}, Case{0, "caselut[0]:default"},
                          Case{6, "caselut[6]:FDiag"}, Case{129, "caselut[129]:SDiag"}, Case{1, "caselut[1]:Pixel"},
                          Case{127, "caselut[127]:Pixel inv"}, Case{7, "caselut[7]:Case 7"},
                          Case{25, "caselut[25]:Case25"}, Case{228, "caselut[228]:Case27"},
                          Case{27, "caselut[27]:Case27 inv"}, Case{41, "caselut[41]:Case41"}}) {
        testing::internal::CaptureStdout();
        GLConnTestPeer::print(c, k.i);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.text);
    }
}

TEST(GLConn, SetupWithARepeatedPairReportsTheException) {
    GLConn c(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.setupConn(24));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cought exception:\"GLConn::connect ERROR:connection already defined\"\n");
    EXPECT_TRUE(c.setupConn(9));
}

TEST(GLConn, CharacteristicPatches) {
    GLObjectList n6, n26, n14;
    testing::internal::CaptureStderr();
    GLObjectListForNeighborhood(1, n6);
    GLObjectListForNeighborhood(7, n26);
    GLObjectListForNeighborhood(9, n14);
    // Every object pair of the three neighbourhoods finds usable pairs.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const GLObjectList* l : {&n6, &n26, &n14}) {
        ASSERT_EQ(l->size(), 256u);
        EXPECT_TRUE(entry(*l, 0).empty());
        EXPECT_TRUE(entry(*l, 255).empty());
    }
    // N6, corner 0 alone: one triangle through the three edge midpoints,
    // facing away from the corner.
    ASSERT_EQ(entry(n6, 1).size(), 1u);
    const GLPolygon& t = *entry(n6, 1)[0];
    ASSERT_EQ(t.size(), 3u);
    for (const GLVec3f v : {GLVec3f(0.5f, 0, 0), GLVec3f(0, 0.5f, 0), GLVec3f(0, 0, 0.5f)}) EXPECT_TRUE(hasVertex(t, v));
    const GLVec3f n = t.normal(0).vec();
    EXPECT_GT(n.dot(GLVec3f(1, 1, 1)), 0.0f);
    // Corners 0 and 7: one such triangle around each.
    ASSERT_EQ(entry(n6, 129).size(), 2u);
    EXPECT_EQ(entry(n6, 129)[0]->size(), 3u);
    EXPECT_TRUE(hasVertex(*entry(n6, 129)[1], GLVec3f(1, 1, 0.5f)));
    // All but 0 and 7 (N6), and 0 and 7 (N26): one strip of 8 vertices
    // around the space diagonal, the last two repeating the first two.
    for (const GLObject* o : {&entry(n6, 126), &entry(n26, 129)}) {
        ASSERT_EQ(o->size(), 1u);
        const GLPolygon& s = *(*o)[0];
        EXPECT_TRUE(s.isStrip());
        ASSERT_EQ(s.size(), 8u);
        EXPECT_TRUE(s.vertex(6) == s.vertex(0));
        EXPECT_TRUE(s.vertex(7) == s.vertex(1));
        for (unsigned i = 0; i < 8; ++i) {
            const GLVec3f v = s.vertex(i).vec();
            EXPECT_EQ((v.x == 0.5f) + (v.y == 0.5f) + (v.z == 0.5f), 1);  // edge midpoints
        }
    }
    // N14I: the same configurations give a strip over 6 edge midpoints and 6 face centres.
    for (int c : {126, 129}) {
        ASSERT_EQ(entry(n14, c).size(), 1u);
        const GLPolygon& s = *entry(n14, c)[0];
        EXPECT_TRUE(s.isStrip());
        EXPECT_EQ(s.size(), 14u);
    }
    // N14I, kind 128 and their complements: one closed fan from the cell centre.
    for (int c : {41, 45, 57, 73, 75, 89, 97, 99, 101, 107, 109, 121, 134, 146, 148, 154, 156, 158, 166, 180, 182,
                  198, 210, 214}) {
        ASSERT_EQ(entry(n14, c).size(), 1u) << c;
        const GLPolygon& f = *entry(n14, c)[0];
        EXPECT_TRUE(f.isFan() && f.isClosed()) << c;
        EXPECT_TRUE(f.vertex(0) == GLVec3f(0.5f, 0.5f, 0.5f)) << c;
        EXPECT_TRUE(f.vertex(f.size() - 1) == f.vertex(1)) << c;
    }
    // Chains of three edges: one polygon each for N6 and N26. Chains and
    // 25-sets for N14I: one polygon through the cell centre or a patch split in two.
    const unsigned char chains[] = {27, 228, 29, 226, 39, 216, 46, 209, 53, 202, 58, 197,
                                    71, 184, 78, 177, 83, 172, 92, 163, 114, 141, 116, 139};
    const unsigned char c25[] = {25, 145, 152, 137, 100, 38, 98, 70, 52, 56, 28, 44,
                                 67, 131, 194, 193, 26, 74, 82, 88, 37, 133, 164, 161};
    for (const unsigned char* set : {chains, c25}) {
        int centre = 0, split = 0;
        for (int k = 0; k < 24; ++k) {
            if (set == chains) {
                EXPECT_EQ(entry(n6, set[k]).size(), 1u);
                EXPECT_EQ(entry(n26, set[k]).size(), 1u);
            }
            const GLObject& o = entry(n14, set[k]);
            if (o.size() == 1 && hasVertex(*o[0], GLVec3f(0.5f, 0.5f, 0.5f))) ++centre;
            if (o.size() == 2) ++split;
        }
        EXPECT_EQ(centre + split, 24);
        EXPECT_GT(centre, 0);
        EXPECT_GT(split, 0);
    }
}

TEST(GLConn, RebuildingReplacesTheOldObjects) {
    GLObjectList list;
    GLObjectListForNeighborhood(9, list);
    const GLObject* before = list[1];
    GLObjectListForNeighborhood(9, list);
    EXPECT_EQ(list.size(), 256u);
    EXPECT_NE(list[1], nullptr);
    (void)before;  // the old objects were deleted (checked by the sanitizer build)
}
