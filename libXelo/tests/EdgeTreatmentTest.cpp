// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// Edge-treatment names, neighbourhood names and offset tables, slice indexing.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Xelo/Algorithm/Filter/SliceFiller.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/Neighborhood.h"
#include "Xelo/Utils/NeighborhoodTables.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace {

using Xelo::EEdgeTreatment;

// The position in both arrays is the id, so adding or moving an edge treatment means changing them
// together. Each id goes to its name and initials and back, which also shows that no two ids share
// a text.
TEST(XeloEdgeTreatment, NamesAndInitialsRoundTrip) {
    const char* names[] = {"no edge treatment", "adaptive filter mask", "embedded", "periodic",
                           "plus sampling", "reflective", "reflective double edge"};
    const char* initials[] = {"NET", "AFM", "EMB", "PER", "PLS", "REFL", "RDE"};
    for (int id = 0; id < 7; ++id) {
        EXPECT_TRUE(EEdgeTreatment::IsValidId(id));
        EXPECT_STREQ(EEdgeTreatment::IdToString(id), names[id]);
        EXPECT_STREQ(EEdgeTreatment::IdToInitials(id), initials[id]);
        EXPECT_EQ(EEdgeTreatment::StringToId(names[id]), id);
        EXPECT_EQ(EEdgeTreatment::InitialsToId(initials[id]), id);
        EXPECT_STREQ(EEdgeTreatment::s_szStrings[id], names[id]);
    }
    // Both string arrays end with a null pointer after the seventh entry, so a caller can walk
    // through them without knowing the count.
    EXPECT_EQ(EEdgeTreatment::s_szStrings[7], nullptr);
    EXPECT_EQ(EEdgeTreatment::s_szInitials[7], nullptr);
    // The numeric values are pinned because ids are also passed as plain integers.
    EXPECT_EQ(Xelo::ReflectiveDoubledEdge, 6);
    EXPECT_EQ(Xelo::PlusSampling, 4);
}

TEST(XeloEdgeTreatment, UnknownIdsAndTexts) {
    // The last value is the smallest int. It is written as a difference because 2147483648 does
    // not fit an int, so negating it would not be an int constant.
    for (int id : {-1, 7, 100, -2147483647 - 1}) {
        EXPECT_FALSE(EEdgeTreatment::IsValidId(id));
        // Unknown ids give a null pointer and no placeholder text, so callers have to test the
        // result before using it as a string.
        EXPECT_EQ(EEdgeTreatment::IdToString(id), nullptr);
        EXPECT_EQ(EEdgeTreatment::IdToInitials(id), nullptr);
    }
    // Matching is exact: a capital letter, a trailing blank or the initials in place of the name
    // all give -1.
    for (const char* text : {"Periodic", "", "periodic ", "PERIODIC", "per", "REFL ", "refl"})
        EXPECT_EQ(EEdgeTreatment::StringToId(text), text == std::string("periodic") ? 3 : -1) << text;
    // A null text is accepted as an argument and treated as unknown.
    EXPECT_EQ(EEdgeTreatment::StringToId(nullptr), -1);
    EXPECT_EQ(EEdgeTreatment::InitialsToId(nullptr), -1);
    EXPECT_EQ(EEdgeTreatment::InitialsToId(""), -1);
    EXPECT_EQ(EEdgeTreatment::InitialsToId("refl"), -1);
    // The two lookups do not fall back on each other: a full name is not accepted where initials
    // are expected.
    EXPECT_EQ(EEdgeTreatment::InitialsToId("periodic"), -1);
}

// Ids come in groups of three: id / 3 selects the connectivity, id % 3 the full, forward or
// backward table. The same id serves both dimensions, so 7 is "6.2-neighborhood forward" in the
// plane and "14.2-neighborhood forward" in space.
TEST(XeloNeighborhood, Names) {
    const char* names2d[] = {"4-neighborhood",   "4-neighborhood forward",   "4-neighborhood backward",
                             "6.1-neighborhood", "6.1-neighborhood forward", "6.1-neighborhood backward",
                             "6.2-neighborhood", "6.2-neighborhood forward", "6.2-neighborhood backward",
                             "8-neighborhood",   "8-neighborhood forward",   "8-neighborhood backward"};
    const char* names3d[] = {"6-neighborhood",    "6-neighborhood forward",    "6-neighborhood backward",
                             "14.1-neighborhood", "14.1-neighborhood forward", "14.1-neighborhood backward",
                             "14.2-neighborhood", "14.2-neighborhood forward", "14.2-neighborhood backward",
                             "26-neighborhood",   "26-neighborhood forward",   "26-neighborhood backward"};
    for (int id = 0; id < 12; ++id) {
        EXPECT_TRUE(Xelo::IsValidNeighborhoodId(id));
        EXPECT_STREQ(Xelo::Neighborhood2dIdToString(id), names2d[id]);
        EXPECT_STREQ(Xelo::Neighborhood3dIdToString(id), names3d[id]);
    }
    // Unlike the edge treatments, an unknown neighbourhood id gives a fixed text and not a null
    // pointer.
    for (int id : {-1, 12, 1000}) {
        EXPECT_FALSE(Xelo::IsValidNeighborhoodId(id));
        EXPECT_STREQ(Xelo::Neighborhood2dIdToString(id), "unknown 2d neighborhood id");
        EXPECT_STREQ(Xelo::Neighborhood3dIdToString(id), "unknown 3d neighborhood id");
    }
}

// ---- offset tables ---------------------------------------------------------------------------

using Offset = std::array<int, 3>;

// A run-time copy of one static table. The tables are separate types with different lengths, so
// they are brought into this common form before the tests loop over them.
struct StTable {
    std::string name;
    int dim;
    std::vector<Offset> offsets;  // from dx, dy, dz
    bool pairsAgree;              // aNeighborDiff holds the same offsets
};

// Copies the table of the type T into an StTable. D decides at compile time whether a third
// component of aNeighborDiff is read; for D = 2 that access is discarded, and dz has to be 0
// instead. Disagreements are gathered in pairsAgree and reported later, where the name of the
// table is known.
template <class T, int D>
StTable Read(const char* name) {
    StTable t{name, D, {}, true};
    for (std::size_t i = 0; i < T::c_nNeighbors; ++i) {
        t.offsets.push_back({T::dx[i], T::dy[i], T::dz[i]});
        t.pairsAgree = t.pairsAgree && T::aNeighborDiff[i][0] == T::dx[i] && T::aNeighborDiff[i][1] == T::dy[i];
        if constexpr (D == 3) t.pairsAgree = t.pairsAgree && T::aNeighborDiff[i][2] == T::dz[i];
        if constexpr (D == 2) t.pairsAgree = t.pairsAgree && T::dz[i] == 0;
    }
    // The loop trusts c_nNeighbors, so a longer dx would leave offsets unread without this check.
    EXPECT_EQ(std::size(T::dx), T::c_nNeighbors);
    return t;
}

// Full table, forward half, backward half.
std::vector<std::array<StTable, 3>> AllTables() {
    using namespace Xelo;
    // The tests address these rows by number: 0 to 3 are the planar N4, N6_1, N6_2 and N8, 4 to 7
    // the spatial N6, N14_1, N14_2 and N26. A new row has to go at the end, or the numbers used
    // below must change too.
    return {
        {Read<CNeighborhood2dDiffN4, 2>("2d N4"), Read<CNeighborhood2dDiffN4_Forward, 2>("2d N4 f"),
         Read<CNeighborhood2dDiffN4_Backward, 2>("2d N4 b")},
        {Read<CNeighborhood2dDiffN6_1, 2>("2d N6_1"), Read<CNeighborhood2dDiffN6_1_Forward, 2>("2d N6_1 f"),
         Read<CNeighborhood2dDiffN6_1_Backward, 2>("2d N6_1 b")},
        {Read<CNeighborhood2dDiffN6_2, 2>("2d N6_2"), Read<CNeighborhood2dDiffN6_2_Forward, 2>("2d N6_2 f"),
         Read<CNeighborhood2dDiffN6_2_Backward, 2>("2d N6_2 b")},
        {Read<CNeighborhood2dDiffN8, 2>("2d N8"), Read<CNeighborhood2dDiffN8_Forward, 2>("2d N8 f"),
         Read<CNeighborhood2dDiffN8_Backward, 2>("2d N8 b")},
        {Read<CNeighborhood3dDiffN6, 3>("3d N6"), Read<CNeighborhood3dDiffN6_Forward, 3>("3d N6 f"),
         Read<CNeighborhood3dDiffN6_Backward, 3>("3d N6 b")},
        {Read<CNeighborhood3dDiffN14_1, 3>("3d N14_1"), Read<CNeighborhood3dDiffN14_1_Forward, 3>("3d N14_1 f"),
         Read<CNeighborhood3dDiffN14_1_Backward, 3>("3d N14_1 b")},
        {Read<CNeighborhood3dDiffN14_2, 3>("3d N14_2"), Read<CNeighborhood3dDiffN14_2_Forward, 3>("3d N14_2 f"),
         Read<CNeighborhood3dDiffN14_2_Backward, 3>("3d N14_2 b")},
        {Read<CNeighborhood3dDiffN26, 3>("3d N26"), Read<CNeighborhood3dDiffN26_Forward, 3>("3d N26 f"),
         Read<CNeighborhood3dDiffN26_Backward, 3>("3d N26 b")},
    };
}

// Position of an offset in raster order (x fastest, then y, then z).
int RasterIndex(const Offset& o) { return o[2] * 9 + o[1] * 3 + o[0]; }

// Components lie between -1 and 1, so the raster index is 0 for the centre alone and its sign
// tells whether a neighbour comes before or after it. For example (-1, 1, 0) gives 3 - 1 = 2 and
// is forward, while (1, 1, -1) gives -9 + 3 + 1 = -5 and is backward.
TEST(XeloNeighborhood, HalvesSplitTheTablesInRasterOrder) {
    const std::vector<int> sizes = {4, 6, 6, 8, 6, 14, 14, 26};
    const auto tables = AllTables();
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const auto& [full, forward, backward] = tables[k];
        SCOPED_TRACE(full.name);
        EXPECT_EQ(full.offsets.size(), static_cast<std::size_t>(sizes[k]));
        EXPECT_EQ(forward.offsets.size() * 2, full.offsets.size());
        EXPECT_EQ(backward.offsets.size() * 2, full.offsets.size());
        for (const StTable* t : {&full, &forward, &backward}) EXPECT_TRUE(t->pairsAgree) << t->name;
        // A set drops duplicates, so equal sizes mean that no offset is listed twice.
        const std::set<Offset> all(full.offsets.begin(), full.offsets.end());
        EXPECT_EQ(all.size(), full.offsets.size());
        std::set<Offset> halves;
        for (const Offset& o : forward.offsets) {
            EXPECT_GT(RasterIndex(o), 0);
            halves.insert(o);
        }
        for (const Offset& o : backward.offsets) {
            EXPECT_LT(RasterIndex(o), 0);
            halves.insert(o);
            // Symmetric connectivities: the backward half mirrors the forward one.
            EXPECT_TRUE(all.count({-o[0], -o[1], -o[2]}));
        }
        // Each half has half the size of the full table, so their union can equal it only if they
        // have no offset in common.
        EXPECT_EQ(halves, all);
    }
}

// The other tests compare sets and would not notice a changed order. This one compares vectors, so
// swapping two entries fails.
TEST(XeloNeighborhood, TablesKeepTheirOrder) {
    // Orders that the raster passes rely on, spot-checked entry by entry.
    const auto tables = AllTables();
    // k is the row in AllTables; half is 0 for the full table, 1 for forward and 2 for backward.
    auto offsets = [&](std::size_t k, int half) { return tables[k][static_cast<std::size_t>(half)].offsets; };
    // The planar N4 table runs left, up, down, right and is not in raster order, unlike the
    // spatial N6 table below, so the order cannot be derived from a common rule.
    EXPECT_EQ(offsets(0, 0), (std::vector<Offset>{{-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(offsets(2, 1), (std::vector<Offset>{{1, 0, 0}, {-1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(offsets(4, 0),
              (std::vector<Offset>{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(offsets(6, 1), (std::vector<Offset>{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 1}, {0, 0, 1}, {1, 0, 1},
                                                  {1, 1, 1}}));
    // 26-neighbourhood: z, then y, then x ascending, centre left out.
    std::vector<Offset> n26;
    // The loops run from the slowest axis to the fastest, which yields raster order without
    // sorting.
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                if (x || y || z) n26.push_back({x, y, z});
    EXPECT_EQ(offsets(7, 0), n26);
    // The centre is the 14th of 27 positions, so the first 13 entries are exactly the neighbours
    // before it.
    EXPECT_EQ(offsets(7, 2), std::vector<Offset>(n26.begin(), n26.begin() + 13));
}

TEST(XeloNeighborhood, ConnectivitiesAgreeWithScipy) {
    TELV_REQUIRE_PYTHON("scipy.ndimage");
    const auto tables = AllTables();
    const auto result = telvtest::RunPython(R"(
import numpy as np
from scipy import ndimage
for rank, conn in ((2, 1), (2, 2), (3, 1), (3, 3)):
    s = ndimage.generate_binary_structure(rank, conn)
    pts = sorted(tuple(int(v) for v in (np.array(p[::-1]) - 1)) for p in zip(*np.nonzero(s)) if any(v != 1 for v in p))
    print(" ".join(",".join(str(v) for v in p + (0,) * (3 - rank)) for p in pts))
)");
    // Without a successful run there are no lines to parse, so the test stops here and shows what
    // Python printed.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    // The rows must stand in the order in which the script prints its structures, as lines and
    // tables are paired by position alone.
    for (std::size_t k : {0u, 3u, 4u, 7u}) {  // N4, N8, N6, N26
        std::string line;
        std::getline(lines, line);
        std::set<Offset> expected;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            Offset o{};
            char c;
            // The character variable swallows the commas, so "-1,0,0" is read as three signed
            // numbers.
            std::istringstream(word) >> o[0] >> c >> o[1] >> c >> o[2];
            expected.insert(o);
        }
        const auto& full = tables[k][0].offsets;
        // Sets are compared because the script sorts by x first, which is not the order of the
        // tables.
        EXPECT_EQ(std::set<Offset>(full.begin(), full.end()), expected) << tables[k][0].name;
    }
}

// ---- slice indexing --------------------------------------------------------------------------

TEST(XeloSliceIndex, RulesPerEdgeTreatment) {
    // The expected values follow simple formulas for 10 slices. Rule 0 gives 8 + i for periodic, 2
    // - i for reflective and 1 - i for the doubled edge. Rule 1 gives i, 8 - i and 9 - i. Rule 2
    // gives i - 10, 18 - i and 19 - i, so index 17 maps to 7, 1 and 2.
    struct Case {
        int rule;  // 0 sliceindex(i, 2, 10), 1 extrasliceindex(i, 10), 2 extsliceindex(i, 10)
        std::int64_t index;
        std::int32_t id;
        std::int64_t expected;
    };
    // Ids without a rule of their own, even an invalid one such as -5, give slice 0 and no error.
    // The doubled edge repeats the border slice, which is why its results lie one slice closer to
    // the border than the reflective ones.
    const Case cases[] = {
        {0, 0, Xelo::Periodic, 8},   {0, 1, Xelo::Periodic, 9},  {0, 0, Xelo::Reflective, 2},
        {0, 1, Xelo::Reflective, 1}, {0, 0, Xelo::ReflectiveDoubledEdge, 1},
        {0, 1, Xelo::ReflectiveDoubledEdge, 0}, {0, 0, Xelo::Embedded, 0}, {0, 1, Xelo::Embedded, 0},
        {0, 1, -5, 0},
        {1, 0, Xelo::Periodic, 0},   {1, 0, Xelo::Reflective, 8}, {1, 0, Xelo::ReflectiveDoubledEdge, 9},
        {1, 3, Xelo::Reflective, 5}, {1, 3, Xelo::NoEdgeTreatment, 0},
        {2, 10, Xelo::Periodic, 0},  {2, 10, Xelo::Reflective, 8}, {2, 10, Xelo::ReflectiveDoubledEdge, 9},
        {2, 17, Xelo::Periodic, 7},  {2, 17, Xelo::Reflective, 1}, {2, 17, Xelo::ReflectiveDoubledEdge, 2},
        {2, 12, Xelo::PlusSampling, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.rule << " index " << c.index << " id " << c.id);
        const std::int64_t got = c.rule == 0   ? Xelo::sliceindex(c.index, 2, 10, c.id)
                                 : c.rule == 1 ? Xelo::extrasliceindex(c.index, 10, c.id)
                                               : Xelo::extsliceindex(c.index, 10, c.id);
        EXPECT_EQ(got, c.expected);
    }
}

// The calls are stored and run later, so that each can be paired with the function name its
// message must carry. The arguments lead just outside 0 to 9: sliceindex(5, 2, 10) would be 13
// when periodic, extrasliceindex(9, 10) would be -1 when reflective. A negative index is refused
// as well, not wrapped round.
TEST(XeloSliceIndex, ResultsOutsideTheImageThrow) {
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Xelo::extsliceindex", [] { Xelo::extsliceindex(9, 10, Xelo::ReflectiveDoubledEdge); }},  // gives 10
        {"Xelo::sliceindex", [] { Xelo::sliceindex(0, 12, 10, Xelo::Reflective); }},
        {"Xelo::sliceindex", [] { Xelo::sliceindex(5, 2, 10, Xelo::Periodic); }},
        {"Xelo::extrasliceindex", [] { Xelo::extrasliceindex(10, 10, Xelo::Periodic); }},
        {"Xelo::extrasliceindex", [] { Xelo::extrasliceindex(9, 10, Xelo::Reflective); }},
        {"Xelo::extsliceindex", [] { Xelo::extsliceindex(-1, 10, Xelo::Periodic); }},
    };
    for (const Case& c : cases) {
        const std::string text = telvtest::WhatOf<Xelo::CException>(c.call);
        // rfind with start position 0 tests for a prefix. The text stops before the line number,
        // so moving code within the source file does not fail the test, but renaming the function
        // or the file does.
        EXPECT_EQ(text.rfind(std::string("Function '") + c.function + "'\n in File 'libXelo/src/Algorithm/Filter/SliceFiller.cpp'\n at Line ", 0), 0u)
            << text;
        // The last 16 characters are the colon, the line break and the message with its trailing
        // blank; what stands between them and the prefix is not checked.
        EXPECT_EQ(text.substr(text.size() - 16), ":\nInvalid index ") << text;
    }
}

TEST(XeloSliceIndex, EmptyAndSingleSliceImages) {
    // The range covers the seven valid ids and one unknown id on either side. For an empty image
    // even slice 0, the usual answer for ids without a rule, lies outside and has to throw.
    for (std::int32_t id = -1; id <= 7; ++id) {
        EXPECT_THROW(Xelo::sliceindex(0, 1, 0, id), Xelo::CException) << id;
        EXPECT_THROW(Xelo::extrasliceindex(0, 0, id), Xelo::CException) << id;
        // No slice of an empty image can stand in, under any id.
        EXPECT_THROW(Xelo::extsliceindex(0, 0, id), Xelo::CException) << id;
    }
    // A single slice stands in for every index under the reflective rules.
    for (std::int32_t id : {Xelo::Reflective, Xelo::ReflectiveDoubledEdge, Xelo::Periodic})
        for (std::int64_t index : {1, 2, 7}) EXPECT_EQ(Xelo::extsliceindex(index, 1, id), 0) << id << " " << index;
}

}  // namespace
