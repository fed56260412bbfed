// Cube-corner neighbourhoods and the geometry of the corner pairs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DORV/DorvException.h"
#include "DORV/NhProp.h"

namespace {

// Republishes inherited members under public access, so the tests can read the tables directly and
// call connect on a single mask.
struct Peer : NhProp {
    using Neighborhood::_fgConn;
    using Neighborhood::connect;
    using NhProp::_vertex;
};

// Turns a throw into comparable text. The "C:" prefix keeps a thrown C string distinct from a
// DorvException, so an expected text also pins the exception kind. A call that returns normally
// gives "", which fails against a non-empty expectation, and other exception types pass through to
// the test framework.
std::string thrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const DorvException& e) {
        return e.message();
    } catch (const char* s) {
        return std::string("C:") + s;
    }
    return "";
}

}  // namespace

TEST(Neighborhood, ConnectionCountsAndNames) {
    struct Case {
        unsigned config;
        unsigned fg, bg, both;
        const char* name;
    };
    // The 28 corner pairs are 12 edges, 12 face diagonals and 4 space diagonals, chosen by bits 1,
    // 2 and 4: config 6 gives 12 + 4 = 16 foreground pairs. The last count is the pairs present on
    // both sides; for config 3 that is 24 + 16 - 28 = 12. Setup returns true even where the name
    // stays "invalid".
    const Case cases[] = {{1, 12, 28, 12, "N6"},   {7, 28, 12, 12, "N26"},  {9, 19, 19, 19, "N14I"},
                          {17, 19, 19, 19, "N14II"}, {4, 4, 24, 0, "N8"}, {6, 16, 12, 0, "N12"},
                          {0, 0, 28, 0, "invalid"},  {3, 24, 16, 12, "invalid"}};
    for (const Case& c : cases) {
        Neighborhood n;
        EXPECT_STREQ(n.getName(), "invalid");
        EXPECT_TRUE(n.setupNeighborhood(c.config));
        SCOPED_TRACE(c.config);
        EXPECT_EQ(n.getConnSize(), 28u);
        EXPECT_EQ(n.getFgConnSize(), c.fg);
        EXPECT_EQ(n.getBgConnSize(), c.bg);
        EXPECT_EQ(n.getConnIdxSize(), c.both);
        EXPECT_STREQ(n.getName(), c.name);
    }
}

TEST(Neighborhood, N14IConnectsEdgesThenItsDiagonals) {
    Peer n;
    n.setupNeighborhood(9);
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < 12; ++i) expected.push_back(i);
    // The comparison is order-sensitive: the diagonals follow in connection order, not sorted.
    // Entry 12 is therefore pair 24, whose corners 0 and 7 give the mask 1 + 128 = 129.
    for (unsigned i : {24u, 22u, 20u, 19u, 16u, 13u, 15u}) expected.push_back(i);
    EXPECT_EQ(n._fgConn, expected);
    EXPECT_EQ(n.getFgConn(12), 129);
}

TEST(Neighborhood, Failures) {
    Neighborhood n;
    EXPECT_EQ(thrownText([&] { n.setupNeighborhood(24); }), "GLConn::connect ERROR:connection already defined");
    EXPECT_EQ(thrownText([&] { n.getConn(28); }), "Neighborhood::getConn invalid Index");
    // Config 1 has 12 foreground, 28 background and 12 common pairs, so each index below is the
    // first one past its list.
    n.setupNeighborhood(1);
    EXPECT_EQ(thrownText([&] { n.getFgConn(12); }), "Neighborhood::getConn invalid Index");
    EXPECT_EQ(thrownText([&] { n.getBgConn(28); }), "Neighborhood::getConn invalid Index");
    EXPECT_EQ(thrownText([&] { n.getConnIdx(12); }), "Neighborhood::getConn invalid Index");
    Peer p;
    // 7 has three corner bits set, while a connection joins exactly two.
    EXPECT_EQ(thrownText([&] { p.connect(7); }), "GLConn::connect ERROR:invalid connection");
    EXPECT_EQ(thrownText([&] { p.getVInfo(28); }), "C:NhProp::getVInfo: invald index:");
    EXPECT_EQ(thrownText([&] { p.getP0ofConn(28); }), "C:NhProp::getP0ofConn: invald index:");
    EXPECT_EQ(thrownText([&] { p.getNormal(28, true); }), "C:NhProp::getNormal: invald index:");
}

TEST(Neighborhood, ObjectsOfConfigurations) {
    struct Case {
        unsigned config;
        unsigned char corners;
        std::vector<unsigned char> fg, bg;
    };
    // Corner sets are bit masks, one per connected object. Mask 129 splits into 1 and 128 under
    // edges alone but stays whole once space diagonals connect.
    const Case cases[] = {
        {1, 129, {1, 128}, {126}},
        {7, 129, {129}, {126}},
        {7, 126, {126}, {1, 128}},
        {1, 0, {}, {255}},
        {7, 255, {255}, {}},
        {9, 129, {129}, {126}},
        {1, 6, {2, 4}, {249}},  // corners 1 and 2: a face diagonal
        {7, 6, {6}, {249}},
    };
    for (const Case& c : cases) {
        Neighborhood n;
        n.setupNeighborhood(c.config);
        std::vector<unsigned char> fg, bg;
        EXPECT_EQ(n.getFgObjects(c.corners, fg), c.fg.size());
        EXPECT_EQ(n.getBgObjects(c.corners, bg), c.bg.size());
        EXPECT_EQ(fg, c.fg) << "config " << c.config << " corners " << int(c.corners);
        EXPECT_EQ(bg, c.bg) << "config " << c.config << " corners " << int(c.corners);
    }
}

TEST(Neighborhood, ShowWritesCorner7First) {
    Neighborhood n;
    testing::internal::CaptureStdout();
    // 5 sets bits 0 and 2, which land in the last and third-last places.
    n.show(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "00000*0*\n");
}

TEST(NhProp, PairWordsAndGeometry) {
    struct Case {
        unsigned config, pair, word;
    };
    // The low byte is the pair kind: 1 edge, 2 face diagonal, 4 space diagonal. 0x100 marks a
    // foreground pair and 0x200 a background one, so 0x002 is a face diagonal connected in
    // neither.
    for (const Case& c : {Case{1, 0, 0x301}, Case{1, 12, 0x202}, Case{1, 24, 0x204}, Case{7, 0, 0x301},
                          Case{7, 12, 0x102}, Case{7, 24, 0x104}, Case{9, 24, 0x304}, Case{9, 13, 0x302},
                          Case{9, 12, 0x002}}) {
        NhProp p;
        p.setupNeighborhood(c.config);
        p.setupProperties();
        EXPECT_EQ(p.getVInfo(c.pair), c.word) << "config " << c.config << " pair " << c.pair;
    }
    Peer p;
    p.setupNeighborhood(1);
    p.setupProperties();
    // Pair 17 runs from corner 3 at (1,1,0) to (0,1,1): its midpoint is (0.5,1,0.5) and its unit
    // direction (-1,0,1)/sqrt(2).
    EXPECT_EQ(p.getP0ofConn(17), 3);
    EXPECT_EQ(p._vertex[17], GLVec3f(0.5f, 1.0f, 0.5f));
    const float s = 1.0f / std::sqrt(2.0f);
    const GLVec3f d = p.getNormal(17, true);
    EXPECT_FLOAT_EQ(d.x, -s);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, s);
    EXPECT_EQ(p.getNormal(17, false), GLVec3f(-d.x, -d.y, -d.z));
    EXPECT_EQ(p.getNormal(0, true), GLVec3f(1, 0, 0));  // edges keep their unit difference
    // All four space diagonals cross at the cell centre, so their vertices coincide.
    for (unsigned i = 24; i < 28; ++i) EXPECT_EQ(p._vertex[i], GLVec3f(0.5f, 0.5f, 0.5f));
}
