/*
 * Checks the neighbour offset tables of planar and spatial neighbourhoods, and the ids, names and
 * dimensions that go with them. Read copies the static arrays of a table type into a common
 * runtime form, and Families groups each full table with its forward and backward halves and the
 * expected entry order. The table tests walk these families to check order, symmetry and
 * inclusion. The id tests use ENeighborhood alone and do not touch the tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "ZarnBase/ENeighborhood.h"
#include "ZarnBase/NeighborhoodTables.h"

using namespace TELV;

namespace {

using Offset = std::array<std::int64_t, 3>;

// Holds the same offsets twice, read from the two forms in which a table type stores them, so that
// a test can compare the forms.
struct Table {
    std::string name;
    int columns;
    std::vector<Offset> rows;      // from aNeighborDiff (dz 0 for two columns)
    std::vector<Offset> separate;  // from dx, dy, dz
};

// Turns the compile-time arrays of T into a Table. The column count comes from the second extent
// of aNeighborDiff, so planar and spatial types need no separate reader.
template <typename T>
Table Read(const char* name) {
    Table t;
    t.name = name;
    t.columns = static_cast<int>(std::extent_v<decltype(T::aNeighborDiff), 1>);
    const size_t n = std::size(T::dx);
    // Arrays of unequal length stop the build here, so the loop below can use one count for all
    // four.
    static_assert(std::size(T::dx) == std::size(T::dy));
    static_assert(std::size(T::dx) == std::size(T::dz));
    static_assert(std::size(T::dx) == std::extent_v<decltype(T::aNeighborDiff), 0>);
    for (size_t i = 0; i < n; ++i) {
        Offset r{T::aNeighborDiff[i][0], T::aNeighborDiff[i][1], 0};
        // The branch is discarded at compile time for two columns, where an entry [2] does not
        // exist; the third component then stays 0.
        if constexpr (std::extent_v<decltype(T::aNeighborDiff), 1> == 3) r[2] = T::aNeighborDiff[i][2];
        t.rows.push_back(r);
        // dz is read for planar tables too. As their rows carry 0 there, the later comparison
        // demands that dz is 0 in every planar entry.
        t.separate.push_back({T::dx[i], T::dy[i], T::dz[i]});
    }
    return t;
}

// The order strings matter because the tests compare sequences, not sets. pinnedFull may be null;
// the order of such a full table is then checked by a rule: backward plus forward for the
// 14-neighbourhoods, raster order for the 26-neighbourhood.
struct Family {
    Table full, fwd, bwd;
    const char* pinnedFull;  // the entry order, "(dx,dy[,dz]) ..."
    const char* pinnedFwd;
    const char* pinnedBwd;
};

// Pastes the suffixes onto T, so a new family needs all three types under this naming scheme. The
// text of T also becomes the table name, which later lookups compare literally.
#define FAMILY(T, F, FW, BW) \
    Family { Read<T>(#T), Read<T##_Forward>(#T "_Forward"), Read<T##_Backward>(#T "_Backward"), F, FW, BW }

// The planar full tables are sorted by dx and then dy, so they are not their two halves joined: N4
// starts with (-1,0), but its backward half starts with (0,-1). Each table's order therefore has
// to be pinned on its own.
std::vector<Family> Families() {
    return {
        FAMILY(CNeighborhood2dDiffN4, "(-1,0) (0,-1) (0,1) (1,0)", "(1,0) (0,1)", "(0,-1) (-1,0)"),
        FAMILY(CNeighborhood2dDiffN6_1, "(-1,-1) (-1,0) (0,-1) (0,1) (1,0) (1,1)", "(0,1) (1,0) (1,1)",
               "(-1,-1) (-1,0) (0,-1)"),
        FAMILY(CNeighborhood2dDiffN6_2, "(-1,0) (-1,1) (0,-1) (0,1) (1,-1) (1,0)", "(1,0) (-1,1) (0,1)",
               "(-1,0) (0,-1) (1,-1)"),
        FAMILY(CNeighborhood2dDiffN8, "(-1,-1) (-1,0) (-1,1) (0,-1) (0,1) (1,-1) (1,0) (1,1)",
               "(1,0) (-1,1) (0,1) (1,1)", "(-1,-1) (-1,0) (0,-1) (1,-1)"),
        FAMILY(CNeighborhood3dDiffN6, "(0,0,-1) (0,-1,0) (-1,0,0) (1,0,0) (0,1,0) (0,0,1)",
               "(1,0,0) (0,1,0) (0,0,1)", "(0,0,-1) (0,-1,0) (-1,0,0)"),
        FAMILY(CNeighborhood3dDiffN14_1, nullptr,
               "(1,0,0) (0,1,0) (1,1,0) (0,0,1) (1,0,1) (0,1,1) (1,1,1)",
               "(-1,-1,-1) (0,-1,-1) (-1,0,-1) (0,0,-1) (-1,-1,0) (0,-1,0) (-1,0,0)"),
        FAMILY(CNeighborhood3dDiffN14_2, nullptr,
               "(1,0,0) (0,1,0) (1,1,0) (0,-1,1) (0,0,1) (1,0,1) (1,1,1)",
               "(-1,-1,-1) (-1,0,-1) (0,0,-1) (0,1,-1) (-1,-1,0) (0,-1,0) (-1,0,0)"),
        FAMILY(CNeighborhood3dDiffN26, nullptr,
               "(1,0,0) (-1,1,0) (0,1,0) (1,1,0) (-1,-1,1) (0,-1,1) (1,-1,1) (-1,0,1) (0,0,1) (1,0,1) (-1,1,1) "
               "(0,1,1) (1,1,1)",
               "(-1,-1,-1) (0,-1,-1) (1,-1,-1) (-1,0,-1) (0,0,-1) (1,0,-1) (-1,1,-1) (0,1,-1) (1,1,-1) (-1,-1,0) "
               "(0,-1,0) (1,-1,0) (-1,0,0)"),
        FAMILY(CNeighborhood3dDiffLineX, "(-1,0,0) (1,0,0)", "(1,0,0)", "(-1,0,0)"),
        FAMILY(CNeighborhood3dDiffLineY, "(0,-1,0) (0,1,0)", "(0,1,0)", "(0,-1,0)"),
        FAMILY(CNeighborhood3dDiffLineZ, "(0,0,-1) (0,0,1)", "(0,0,1)", "(0,0,-1)"),
    };
}

// Blanks out the punctuation and reads plain numbers, so "(1,0) (0,1)" with two columns becomes
// {1,0,0} and {0,1,0}. The column count must fit the text: "(1,0,0) (0,1,0)" read with two columns
// would give three wrong rows.
std::vector<Offset> ParseRows(const char* text, int columns) {
    std::string s(text);
    for (char& c : s)
        if (c == '(' || c == ')' || c == ',') c = ' ';
    std::istringstream in(s);
    std::vector<Offset> out;
    std::int64_t a, b, c = 0;
    while (in >> a >> b) {
        if (columns == 3) in >> c;
        out.push_back({a, b, columns == 3 ? c : 0});
    }
    return out;
}

// Drops order and duplicates. Tests that need either compare the vectors or the sizes as well.
std::set<Offset> AsSet(const std::vector<Offset>& v) {
    return std::set<Offset>(v.begin(), v.end());
}

// Later than the centre in raster order (z slowest, then y, x fastest).
bool RasterLater(const Offset& o) {
    // The first non-zero component, taken from z down to x, decides: (-1,1,0) is later although
    // its x is negative, and (1,-1,0) is not. Of an offset and its reflection exactly one is
    // later, and the centre itself is not.
    if (o[2] != 0) return o[2] > 0;
    if (o[1] != 0) return o[1] > 0;
    return o[0] > 0;
}

}  // namespace

TEST(NeighborhoodTables, EntriesFollowTheirPinnedOrder) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.full.name);
        const int cols = f.full.columns;
        EXPECT_EQ(f.fwd.rows, ParseRows(f.pinnedFwd, cols));
        EXPECT_EQ(f.bwd.rows, ParseRows(f.pinnedBwd, cols));
        // A null pointer must not reach ParseRows, which builds a string from it.
        if (f.pinnedFull) {
            EXPECT_EQ(f.full.rows, ParseRows(f.pinnedFull, cols));
        }
    }
    // The 14-neighbourhoods list the backward half, then the forward half.
    for (const Family& f : Families()) {
        if (f.full.name.find("N14") == std::string::npos) continue;
        std::vector<Offset> joined = f.bwd.rows;
        joined.insert(joined.end(), f.fwd.rows.begin(), f.fwd.rows.end());
        EXPECT_EQ(f.full.rows, joined) << f.full.name;
    }
    // The 26-neighbourhood lists the cube in raster order, centre left out.
    std::vector<Offset> raster;
    // x runs in the innermost loop and so changes fastest. The 27 positions without the centre
    // leave 26 entries.
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                if (x || y || z) raster.push_back({x, y, z});
    EXPECT_EQ(Read<CNeighborhood3dDiffN26>("N26").rows, raster);
}

TEST(NeighborhoodTables, HalvesReflectEachOtherAndMakeUpTheFullTable) {
    for (const Family& f : Families()) {
        for (const Table* t : {&f.full, &f.fwd, &f.bwd}) {
            SCOPED_TRACE(t->name);
            EXPECT_EQ(t->rows, t->separate) << "dx/dy/dz disagree with aNeighborDiff";
            // Needed because the set comparisons further down would hide an offset that is listed
            // twice.
            EXPECT_EQ(AsSet(t->rows).size(), t->rows.size()) << "duplicate entry";
            for (const Offset& o : t->rows) {
                EXPECT_NE(o, (Offset{0, 0, 0})) << "centre listed";
                for (auto c : o) EXPECT_LE(std::abs(c), 1);
                if (t->columns == 2) {
                    EXPECT_EQ(o[2], 0);
                }
            }
        }
        SCOPED_TRACE(f.full.name);
        EXPECT_EQ(f.fwd.rows.size(), f.bwd.rows.size());
        EXPECT_EQ(f.full.rows.size(), 2 * f.fwd.rows.size());
        std::set<Offset> reflected;
        // Negating each backward entry must give the forward half, for instance (1,-1) becomes
        // (-1,1) in the 8-neighbourhood. Sets are compared because the halves need not list
        // partners at the same position.
        for (const Offset& o : f.bwd.rows) reflected.insert({-o[0], -o[1], -o[2]});
        EXPECT_EQ(AsSet(f.fwd.rows), reflected);
        std::set<Offset> both = AsSet(f.fwd.rows);
        both.insert(f.bwd.rows.begin(), f.bwd.rows.end());
        EXPECT_EQ(AsSet(f.full.rows), both);
        // Together with the reflection check this also places every backward entry before the
        // centre, so the two halves cannot overlap.
        for (const Offset& o : f.fwd.rows) EXPECT_TRUE(RasterLater(o)) << "forward entry before the centre";
    }
}

TEST(NeighborhoodTables, SizesAndInclusionsOfTheNeighbourhoods) {
    const auto families = Families();
    // Finds a full table by its type name and returns it without order. An unknown name is
    // recorded as a failure, since the empty set returned then would pass an inclusion test as the
    // smaller set.
    auto full = [&](const std::string& name) {
        for (const Family& f : families)
            if (f.full.name == name) return AsSet(f.full.rows);
        ADD_FAILURE() << name;
        return std::set<Offset>();
    };
    EXPECT_EQ(full("CNeighborhood2dDiffN4").size(), 4u);
    EXPECT_EQ(full("CNeighborhood2dDiffN8").size(), 8u);
    EXPECT_EQ(full("CNeighborhood3dDiffN6").size(), 6u);
    EXPECT_EQ(full("CNeighborhood3dDiffN14_1").size(), 14u);
    EXPECT_EQ(full("CNeighborhood3dDiffN14_2").size(), 14u);
    EXPECT_EQ(full("CNeighborhood3dDiffN26").size(), 26u);
    // The two 6-neighbourhoods of the plane are the 4-neighbourhood plus one
    // diagonal pair each; together they make the 8-neighbourhood.
    std::set<Offset> n61 = full("CNeighborhood2dDiffN6_1"), n62 = full("CNeighborhood2dDiffN6_2");
    std::set<Offset> n4 = full("CNeighborhood2dDiffN4");
    // std::includes needs both ranges sorted alike, which the sets provide.
    EXPECT_TRUE(std::includes(n61.begin(), n61.end(), n4.begin(), n4.end()));
    EXPECT_TRUE(std::includes(n62.begin(), n62.end(), n4.begin(), n4.end()));
    // The first adds (-1,-1) and (1,1) to the four axis neighbours, the second (-1,1) and (1,-1),
    // so the union has 4 + 2 + 2 = 8 entries.
    std::set<Offset> u = n61;
    u.insert(n62.begin(), n62.end());
    EXPECT_EQ(u, full("CNeighborhood2dDiffN8"));
    // The 14-neighbourhoods hold the 6-neighbourhood.
    std::set<Offset> n6 = full("CNeighborhood3dDiffN6");
    for (const char* n : {"CNeighborhood3dDiffN14_1", "CNeighborhood3dDiffN14_2"}) {
        std::set<Offset> s = full(n);
        EXPECT_TRUE(std::includes(s.begin(), s.end(), n6.begin(), n6.end())) << n;
    }
}

TEST(NeighborhoodIds, NamesAbbreviationsAndTheirLookups) {
    EXPECT_EQ(ENeighborhood::StringToId("4-neighborhood"), 0);
    EXPECT_EQ(ENeighborhood::StringToId("user-defined neighborhood"), 34);
    // This text stands in the tables at index 35, behind the last valid id. The lookup must not
    // return that index as if it were an id.
    EXPECT_EQ(ENeighborhood::StringToId("unknown neighborhood id"), -1);
    EXPECT_EQ(ENeighborhood::StringToId("4-Neighborhood"), -1);
    EXPECT_EQ(ENeighborhood::StringToId(""), -1);
    EXPECT_EQ(ENeighborhood::StringToId(nullptr), -1);
    EXPECT_EQ(ENeighborhood::StringToId("4-neighborhood "), -1);
    EXPECT_EQ(ENeighborhood::AbbrToId("N14.2bwd"), 20);
    // The text from IdAbbrUserDefined is not the abbreviation of id 34, which is "Nuser", so it
    // does not convert back to an id.
    EXPECT_EQ(ENeighborhood::AbbrToId("Nuserdefined"), -1);
    EXPECT_EQ(ENeighborhood::AbbrToId("<unknown neighborhood id>"), -1);
    EXPECT_EQ(ENeighborhood::AbbrToId(nullptr), -1);
    // Ids out of range give a placeholder text and not null, so the result can be printed but does
    // not show by itself whether the id was valid.
    EXPECT_STREQ(ENeighborhood::IdToString(-1), "unknown neighborhood id");
    EXPECT_STREQ(ENeighborhood::IdToString(35), "unknown neighborhood id");
    EXPECT_STREQ(ENeighborhood::IdToAbbr(35), "<unknown neighborhood id>");
    EXPECT_STREQ(ENeighborhood::IdToAbbr(-7), "<unknown neighborhood id>");
    EXPECT_STREQ(ENeighborhood::IdAbbrUserDefined(), "Nuserdefined");
    EXPECT_STREQ(ENeighborhood::IdAbbrUserCombined(), "Nusercombined");
    EXPECT_STREQ(ENeighborhood::s_szNeighborhoodIds[35], "unknown neighborhood id");
    EXPECT_STREQ(ENeighborhood::s_szNeighborhoodAbbrs[35], "<unknown neighborhood id>");

    // Every id converts to both texts and back; the names follow one pattern
    // per triple.
    const char* stems[] = {"4", "6.1", "6.2", "8", "6", "14.1", "14.2", "26"};
    const char* lines[] = {"X", "Y", "Z"};
    // Ids 0 to 32 come in triples of full, forward and backward, with the lines starting at 24. Id
    // 20 gives stem 20 / 3 = 6 and suffix 20 % 3 = 2, hence "N14.2bwd". Id 31 gives line (31 - 24)
    // / 3 = 2 and suffix 1, hence "lineZfwd". As 24 is a multiple of 3, the suffix rule is the
    // same for both groups.
    for (int id = 0; id <= 34; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ENeighborhood::IsValidId(id));
        EXPECT_EQ(ENeighborhood::StringToId(ENeighborhood::IdToString(id)), id);
        EXPECT_EQ(ENeighborhood::AbbrToId(ENeighborhood::IdToAbbr(id)), id);
        // Ids 33 and 34 belong to no triple. They take part in the round trip above, and their own
        // texts are checked apart from the pattern.
        if (id > 32) continue;
        const char* suffixName[] = {"", " forward", " backward"};
        const char* suffixAbbr[] = {"", "fwd", "bwd"};
        std::string name, abbr;
        if (id < 24) {
            name = std::string(stems[id / 3]) + "-neighborhood" + suffixName[id % 3];
            abbr = std::string("N") + stems[id / 3] + suffixAbbr[id % 3];
        } else {
            name = std::string("line ") + lines[(id - 24) / 3] + suffixName[id % 3];
            abbr = std::string("line") + lines[(id - 24) / 3] + suffixAbbr[id % 3];
        }
        EXPECT_EQ(ENeighborhood::IdToString(id), name);
        EXPECT_EQ(ENeighborhood::IdToAbbr(id), abbr);
    }
    EXPECT_STREQ(ENeighborhood::IdToString(33), "null-neighborhood");
    EXPECT_STREQ(ENeighborhood::IdToAbbr(33), "Nnull");
    EXPECT_STREQ(ENeighborhood::IdToAbbr(34), "Nuser");
    EXPECT_FALSE(ENeighborhood::IsValidId(-1));
    EXPECT_FALSE(ENeighborhood::IsValidId(35));
}

TEST(NeighborhoodIds, DimensionsAndKinds) {
    struct Case {
        int id, dim, type;
    };
    // Type is the position in the triple: 0 full, 1 forward, 2 backward. The value 3 and dimension
    // 0 are shared by ids 33 and 34 and by invalid ids, so they do not tell whether an id is
    // valid.
    for (const Case& c : std::vector<Case>{{0, 2, 0},   {1, 2, 1},   {2, 2, 2},  {11, 2, 2}, {12, 3, 0},
                                           {23, 3, 2},  {24, 3, 0},  {31, 3, 1}, {32, 3, 2}, {33, 0, 3},
                                           {34, 0, 3},  {-5, 0, 3},  {35, 0, 3}}) {
        EXPECT_EQ(ENeighborhood::Dim(c.id), c.dim) << c.id;
        EXPECT_EQ(ENeighborhood::Type(c.id), c.type) << c.id;
    }
    struct Fit {
        int id, dimension, ok;
    };
    // CheckDim is not a comparison with Dim: line id 24 has dimension 3 but also fits 1 and 2. Ids
    // 33 and 34 fit even 7 and 0, the planar and spatial neighbourhoods fit just their own
    // dimension, and invalid ids fit none.
    for (const Fit& f : std::vector<Fit>{{0, 2, 1},  {0, 3, 0},  {11, 2, 1}, {12, 2, 0}, {12, 3, 1},
                                         {23, 3, 1}, {24, 1, 1}, {24, 2, 1}, {30, 3, 1}, {32, 0, 0},
                                         {32, 4, 0}, {33, 7, 1}, {34, 0, 1}, {35, 3, 0}, {-1, 2, 0}})
        EXPECT_EQ(ENeighborhood::CheckDim(f.id, f.dimension), f.ok) << f.id << " in " << f.dimension;

    using V = std::vector<std::string>;
    // The lists hold full neighbourhoods in id order, without forward or backward halves. The
    // three lines appear for dimensions 1 to 3, because they fit each of them.
    EXPECT_EQ(ENeighborhood::GetAbbreviationsFullNByDim(1), (V{"lineX", "lineY", "lineZ"}));
    EXPECT_EQ(ENeighborhood::GetAbbreviationsFullNByDim(2),
              (V{"N4", "N6.1", "N6.2", "N8", "lineX", "lineY", "lineZ"}));
    EXPECT_EQ(ENeighborhood::GetAbbreviationsFullNByDim(3),
              (V{"N6", "N14.1", "N14.2", "N26", "lineX", "lineY", "lineZ"}));
    // Ids 33 and 34 are left out of these lists, so dimension 0 is empty although CheckDim accepts
    // id 34 for it.
    EXPECT_TRUE(ENeighborhood::GetAbbreviationsFullNByDim(0).empty());
    EXPECT_TRUE(ENeighborhood::GetAbbreviationsFullNByDim(4).empty());
}
