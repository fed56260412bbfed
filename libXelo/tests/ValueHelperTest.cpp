// Key listing, copying of sub-maps, the feature-map recognisers and the
// arithmetic of feature maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/Value/CValuePointer.h"
#include "XeloTestUtil.h"
#include "telvtest/ExceptionMatchers.h"

namespace {

using namespace xelotest;
using Keys = std::vector<std::string>;

// The list starts with a leftover entry, so every test that compares the result also checks that
// ExtractKeys replaces the contents instead of appending. CreateKeyListRecursivly, by contrast,
// appends.
Keys Extract(const TELV::CValueMap& map, int mode, const Keys& excluded = {}) {
    Keys keys{"stale"};
    Xelo::ExtractKeys(map, keys, mode, excluded);
    return keys;
}

// Mode 1 lists numbers and truth values, mode 2 adds texts, and 0 and 3 look alike here because
// the map has no empty container; a later test tells them apart.
TEST(XeloValueHelper, KeyListingByMode) {
    Tree map(M({{"a", L(1)}, {"b", M({{"k", D(2.5)}, {"t", S("x")}})}, {"e", B(true)}}));
    struct Case {
        int mode;
        Keys excluded;
        Keys expected;
    };
    // An excluded path takes everything below it along: "b" removes b/k and b/t, while "b/t"
    // removes that leaf alone. The empty string is the path of the root, so excluding it leaves
    // nothing.
    const Case cases[] = {
        {1, {}, {"a", "b/k", "e"}},
        {2, {}, {"a", "b/k", "b/t", "e"}},
        {2, {"b"}, {"a", "e"}},
        {2, {"b/t"}, {"a", "b/k", "e"}},
        {0, {}, {"a", "b/k", "b/t", "e"}},
        {3, {}, {"a", "b/k", "b/t", "e"}},
        {7, {}, {"a", "b/k", "e"}},  // any other mode lists numbers and truth values
        {-1, {}, {"a", "b/k", "e"}},
        {2, {""}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Extract(*map, c.mode, c.excluded), c.expected) << "mode " << c.mode;
}

TEST(XeloValueHelper, KeyListingFollowsTheCoreKeyOrder) {
    Tree map(M({{"aaa", L(1)}, {"zz", L(2)}, {"b", L(3)}, {"a", L(4)}, {"10", L(5)}, {"9", L(6)}, {"ab", L(7)}}));
    // Numeric keys come first and by value, 9 before 10. The others go by length and then
    // alphabetically, so "zz" precedes "aaa". Later tests that compare whole key lists depend on
    // this order.
    EXPECT_EQ(Extract(*map, 1), (Keys{"9", "10", "a", "b", "ab", "zz", "aaa"}));
}

TEST(XeloValueHelper, VectorsEmptyContainersAndLeaves) {
    Tree map(M({{"v", V({D(1.0), D(2.0)})}, {"m", M({})}, {"w", V({})}, {"s", S("t")}}));
    EXPECT_EQ(Extract(*map, 1), (Keys{"v/0", "v/1"}));
    EXPECT_EQ(Extract(*map, 2), (Keys{"s", "v/0", "v/1"}));
    // Mode 3 is the one that lists the empty map and the empty vector by their own paths; mode 0
    // takes leaves of every kind but skips both.
    EXPECT_EQ(Extract(*map, 3), (Keys{"m", "s", "v/0", "v/1", "w"}));
    EXPECT_EQ(Extract(*map, 0), (Keys{"s", "v/0", "v/1"}));

    // A leaf handed over directly with a path that begins with "/".
    Keys keys;
    TELV::CValueLong leaf(3);
    // The leading "/" is dropped from the listed path.
    Xelo::CreateKeyListRecursivly(leaf, "/x/y", keys, 1, {});
    Xelo::CreateKeyListRecursivly(leaf, "z", keys, 1, {});
    EXPECT_EQ(keys, (Keys{"x/y", "z"}));  // appended, duplicates kept
    TELV::CValueMap empty;
    // Mode 3 would list an empty container, but here the path is empty once the "/" is gone, so
    // there is no name to list and the count stays at 2.
    Xelo::CreateKeyListRecursivly(empty, "/", keys, 3, {});
    Xelo::CreateKeyListRecursivly(empty, "", keys, 3, {});
    EXPECT_EQ(keys.size(), 2u);
}

TEST(XeloValueHelper, ExactKindsDecideWhatIsALeaf) {
    int object = 0;
    // The pointer value refers to a local variable, which is declared before the map and so
    // outlives it.
    Tree map(M({{"p", new TELV::CValuePointer<int>(&object)}, {"n", L(1)}}));
    // The source Tree is a temporary that dies with this statement, so the operator map must hold
    // values of its own. SetEntry then hands the new object to the map.
    auto* derived = new Xelo::CValueMapWithOperators(*Tree(M({{"x", L(2)}})), {});
    map->SetEntry("d", derived);
    // Pointer values and a derived map are leaves of no listed kind...
    EXPECT_EQ(Extract(*map, 2), (Keys{"n"}));
    // ... but leaves all the same in mode 0: the derived map is not walked.
    EXPECT_EQ(Extract(*map, 0), (Keys{"d", "n", "p"}));
}

// The exact-type rule of the test before applies to entries, not to the map passed in: as the
// root, a derived map is walked like a plain one.
TEST(XeloValueHelper, ExtractKeysWalksAMapOfADerivedClass) {
    Xelo::CValueMapWithOperators sum(*Tree(M({{"x", L(2)}, {"s", M({{"y", D(1.0)}})}})), {});
    Keys keys;
    Xelo::ExtractKeys(sum, keys, 1, {});
    EXPECT_EQ(keys, (Keys{"s/y", "x"}));
    // keys still holds two entries from the call before, so the empty result also shows that the
    // list is cleared when the root is excluded.
    Xelo::ExtractKeys(sum, keys, 1, {""});
    EXPECT_TRUE(keys.empty());
}

TEST(XeloValueHelper, MissingVectorElementsAreReported) {
    Tree map(M({{"v", V({D(1.0)})}}));
    // Writing slot 2 of a one-element vector stretches it and leaves a gap between the two
    // numbers.
    map->Entry("v")->Vector()->SetEntry(2, new TELV::CValueDouble(3.0));  // slot 1 stays empty
    ::testing::internal::CaptureStderr();
    const Keys keys = Extract(*map, 1);
    // This call ends the capture and must follow the extraction. The text is compared whole, so
    // any other output to stderr in between would fail the test.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The gap does not shift the numbering: the third slot stays v/2, so each listed key still
    // finds its value.
    EXPECT_EQ(keys, (Keys{"v/0", "v/2"}));
    EXPECT_EQ(err, "Error: could not non-existent TELV::CValueVector::item detected: #1\n");
}

TEST(XeloValueHelper, CopyMapEntriesCopiesSubMapsUnderThePrefix) {
    Tree source(M({{"s", M({{"x", L(1)}})}, {"n", L(5)}, {"t", M({})}}));
    Tree destination(M({{"ps", L(9)}, {"keep", L(1)}}));
    // Only sub-maps are copied, each under prefix + key. "n" is a long, so no "pn" appears; the
    // long already stored under "ps" gives way to the map; and the empty map "t" arrives as "pt".
    Xelo::CopyMapEntries(*destination, *source, "p");
    EXPECT_FALSE(destination->HasEntry("pn"));
    ASSERT_TRUE(destination->HasEntry("ps", typeid(TELV::CValueMap)));
    EXPECT_EQ(destination->Entry("ps")->Map()->EntryLong("x"), 1);
    EXPECT_TRUE(destination->HasEntry("pt", typeid(TELV::CValueMap)));
    EXPECT_EQ(destination->EntryLong("keep"), 1);
    // A deep copy: the source keeps its maps.
    source->Entry("s")->Map()->SetEntry("x", L(2));
    EXPECT_EQ(destination->Entry("ps")->Map()->EntryLong("x"), 1);
    // The prefix is joined to the key as it stands, with its trailing blank, which gives
    // "X-Profile s".
    Xelo::CopyMapEntries(*destination, *source, "X-Profile ");
    EXPECT_TRUE(destination->HasEntry(TELV::CValue_Key("X-Profile s", true, true)));
}

// Supplies the two counts the recogniser looks for, so a case need only vary the sub-map and its
// key. The result is a raw pointer that the caller has to put into a Tree.
TELV::CValueMap* ObjectMap(const char* objectKey, TELV::CValue* object) {
    return M({{"maximum label", L(3)}, {"no. of objects", L(1)}, {objectKey, object}});
}

TEST(XeloValueHelper, RecognisesObjectBasedFeatureMaps) {
    struct Case {
        const char* name;
        TELV::CValueMap* map;
        const char* prefix;
        bool expected;
    };
    // A match needs long counts and a sub-map with texts for "object" and "status" and a long
    // size. The size goes by fixed names: "volume [px]" counts, plain "volume" does not. A prefix
    // must be followed by a blank in the key, but an empty prefix accepts even "zz".
    const Case cases[] = {
        {"voxels", ObjectMap("object 1", M({{"object", S("1")}, {"status", S("ok")}, {"no. of voxels", L(4)}})),
         "object", true},
        {"volume only",
         ObjectMap("object 1", M({{"object", S("1")}, {"status", S("ok")}, {"volume [px]", L(4)}})), "object", true},
        {"no size", ObjectMap("object 1", M({{"object", S("1")}, {"status", S("ok")}, {"volume", L(4)}})),
         "object", false},
        {"size not long", ObjectMap("object 1", M({{"object", S("1")}, {"status", S("ok")}, {"pixel", D(4)}})),
         "object", false},
        {"status missing", ObjectMap("object 1", M({{"object", S("1")}, {"pixel", L(4)}})), "object", false},
        {"other prefix", ObjectMap("object 1", M({{"object", S("1")}, {"status", S("ok")}, {"pixel", L(4)}})),
         "grayvalue", false},
        {"empty prefix takes any sub-map",
         ObjectMap("zz", M({{"object", S("1")}, {"status", S("ok")}, {"no. of pixels", L(4)}})), "", true},
        {"no blank after the prefix",
         ObjectMap("object1", M({{"object", S("1")}, {"status", S("ok")}, {"pixel", L(4)}})), "object", false},
        {"maximum label not long",
         M({{"maximum label", D(3)}, {"no. of objects", L(1)},
            {"object 1", M({{"object", S("1")}, {"status", S("ok")}, {"pixel", L(4)}})}}),
         "object", false},
    };
    for (const Case& c : cases) {
        // All maps are allocated when the table is built, and each is freed only once its turn
        // comes. With EXPECT the loop goes on after a failure; an ASSERT would leave the loop and
        // leak the remaining maps.
        Tree map(c.map);
        EXPECT_EQ(Xelo::IsObjectBasedFeaturesMap(*map, c.prefix), c.expected) << c.name;
    }
}

TEST(XeloValueHelper, RecognisesGreyValueBasedFeatureMaps) {
    auto greyMap = [](const char* key) {
        return M({{"no. of grayvalues", L(2)}, {key, M({{"grayvalue", S("7")}, {"status", S("ok")}})}});
    };
    struct Case {
        const char* name;
        TELV::CValueMap* map;
        const char* prefix;
        bool expected;
    };
    // Here the blank after the prefix is required even if the prefix is empty, unlike for object
    // maps: "" matches " 007" but not "grayvalue 007". The value itself must be a text, so the
    // long 7 in the last row is refused, and "status" is absent there as well.
    const Case cases[] = {
        {"prefix", greyMap("grayvalue 007"), "grayvalue", true},
        {"empty prefix needs a leading blank", greyMap("grayvalue 007"), "", false},
        {"empty prefix, key with a leading blank", greyMap(" 007"), "", true},
        {"count missing", M({{"grayvalue 007", M({{"grayvalue", S("7")}, {"status", S("ok")}})}}), "grayvalue",
         false},
        {"texts missing", M({{"no. of grayvalues", L(2)}, {"grayvalue 1", M({{"grayvalue", L(7)}})}}), "grayvalue",
         false},
    };
    for (const Case& c : cases) {
        Tree map(c.map);
        EXPECT_EQ(Xelo::IsGrayvalueBasedFeaturesMap(*map, c.prefix), c.expected) << c.name;
    }
}

TEST(XeloValueHelper, MapWithOperatorsAveragesNumericLeaves) {
    Tree first(M({{"x", L(2)}, {"n", S("first")}, {"sub", M({{"b", B(true)}, {"d", D(1.5)}})}, {"skip", L(8)}}));
    // The constructor keeps the numeric leaves that are not excluded and stores them as doubles:
    // the long 2 becomes 2.0 and the truth value true becomes 1.0. The text "n" and the excluded
    // "skip" are dropped from the map itself, not just from the key list.
    Xelo::CValueMapWithOperators sum(*first, {"skip"});
    EXPECT_TRUE(sum.Type() == typeid(Xelo::CValueMapWithOperators));
    EXPECT_EQ(sum.m_OperandKeys, (Keys{"x", "sub/b", "sub/d"}));
    EXPECT_EQ(sum.m_ExcludedKeys, (Keys{"skip"}));
    EXPECT_FALSE(sum.HasEntry("n"));
    EXPECT_FALSE(sum.HasEntry("skip"));
    ASSERT_TRUE(sum.HasEntry("x", typeid(TELV::CValueDouble)));

    // The added map decides nothing about the set of keys: "extra" is ignored. The averages are (2
    // + 3) / 2 = 2.5, (1 + 0) / 2 = 0.5 and (1.5 + 2.5) / 2 = 2.
    Tree second(M({{"x", L(3)}, {"sub", M({{"b", B(false)}, {"d", D(2.5)}})}, {"extra", L(100)}}));
    sum += *second;
    sum /= 2.0;
    EXPECT_DOUBLE_EQ(sum.EntryDouble("x"), 2.5);
    EXPECT_DOUBLE_EQ(sum.EntryDouble(TELV::CValue_Key("sub/b")), 0.5);
    EXPECT_DOUBLE_EQ(sum.EntryDouble(TELV::CValue_Key("sub/d")), 2.0);
    EXPECT_FALSE(sum.HasEntry("extra"));

    Xelo::CValueMapWithOperators copy(sum);
    EXPECT_EQ(copy.m_OperandKeys, sum.m_OperandKeys);
    // Dividing the copy must leave the original alone: 2.5 / 0.5 = 5 in the copy, still 2.5 in
    // sum. Shared entries would show up here.
    copy /= 0.5;
    EXPECT_DOUBLE_EQ(copy.EntryDouble("x"), 5.0);
    EXPECT_DOUBLE_EQ(sum.EntryDouble("x"), 2.5);
    Xelo::CValueMapWithOperators assigned;
    assigned = copy;
    EXPECT_DOUBLE_EQ(assigned.EntryDouble("x"), 5.0);
    EXPECT_EQ(assigned.m_ExcludedKeys, (Keys{"skip"}));
    // A zero divisor is not refused; 5.0 / 0.0 follows floating-point rules and gives infinity.
    // Callers that average over a count have to rule out zero themselves.
    assigned /= 0.0;
    EXPECT_TRUE(std::isinf(assigned.EntryDouble("x")));
}

TEST(XeloValueHelper, AddingAMapWithoutAnOperandKeyFails) {
    Tree first(M({{"a", L(1)}, {"b", L(2)}, {"c", L(3)}}));
    Xelo::CValueMapWithOperators sum(*first, {});
    Tree lacking(M({{"a", L(10)}, {"c", L(30)}}));
    // The addition runs in key order and is not undone on failure. "a" has already become 1 + 10 =
    // 11 when "b" is missed, and "c" stays 3 although the added map has a value for it. After such
    // an exception the sum is half updated.
    EXPECT_TELV_THROW(sum += *lacking, NoData, "No entry found for key 'b'.");
    // The keys before the missing one have their new values, the rest the old.
    EXPECT_DOUBLE_EQ(sum.EntryDouble("a"), 11.0);
    EXPECT_DOUBLE_EQ(sum.EntryDouble("c"), 3.0);
}

}  // namespace

namespace {

// Adding and dividing give what the key-by-key arithmetic gives, also where
// the maps are not alike: numbers of every kind in maps and vectors, extra
// entries in the added map, an operand the caller set to a long, operand
// keys the caller changed, a map added to itself, and an added map whose own
// key holds '/' beside a map of that path (the lookup by key takes the key
// whole).
TEST(XeloValueHelper, MapWithOperatorsAddsWhatTheKeysName) {
    // A lambda builds a new map for each case, because the operations change the sums in place.
    const auto first = [] {
        return Tree(M({{"a", L(1)}, {"sub", M({{"d", D(0.5)}, {"deep", M({{"z", B(true)}})}})}, {"v", V({D(1.5), L(2)})}}));
    };
    const auto alike = [] {
        return Tree(M({{"a", D(2.25)}, {"sub", M({{"d", L(4)}, {"deep", M({{"z", B(false)}, {"t", S("x")}})}})},
                       {"v", V({D(0.5), D(-1.0)})}, {"extra", D(100.0)}}));
    };
    // expected need not name every operand; the rows for a long operand and for the key with "/"
    // leave some out.
    struct Case {
        const char* name;
        std::function<void(Xelo::CValueMapWithOperators&)> run;
        std::vector<std::pair<std::string, double>> expected;
    };
    // In the row with changed keys, both += and /= follow m_OperandKeys as it stands at the call:
    // "v/1" becomes (2 - 1) / 4 = 0.25, while "sub/d" and "v/0" keep 0.5 and 1.5. In the row for
    // the long operand, 7 + 2.25 = 9.25 has to come out as a double.
    const Case cases[] = {
        {"alike", [&](auto& sum) { sum += *alike(); },
         {{"a", 3.25}, {"sub/d", 4.5}, {"sub/deep/z", 1.0}, {"v/0", 2.0}, {"v/1", 1.0}}},
        {"twice, then halved", [&](auto& sum) { sum += *alike(); sum += *alike(); sum /= 2.0; },
         {{"a", 2.75}, {"sub/d", 4.25}, {"sub/deep/z", 0.5}, {"v/0", 1.25}, {"v/1", 0.0}}},
        {"an operand set to a long", [&](auto& sum) { sum.SetEntry(TELV::CValue_Key("a"), new TELV::CValueLong(7)); sum += *alike(); },
         {{"a", 9.25}, {"sub/d", 4.5}}},
        {"operand keys changed", [&](auto& sum) { sum.m_OperandKeys = {"a", "v/1"}; sum += *alike(); sum /= 4.0; },
         {{"a", 3.25 / 4}, {"sub/d", 0.5}, {"v/0", 1.5}, {"v/1", 0.25}}},
        {"itself", [&](auto& sum) { sum += sum; },
         {{"a", 2.0}, {"sub/d", 1.0}, {"sub/deep/z", 2.0}, {"v/0", 3.0}, {"v/1", 4.0}}},
        {"a key with '/'", [&](auto& sum) {
             Tree other = alike();
             // The two true arguments make "sub/d" one key instead of a path. The map now offers 4
             // by the path and 10 under the whole key; the whole key wins, so the sum is 0.5 + 10
             // = 10.5 and not 4.5.
             other->SetEntry(TELV::CValue_Key("sub/d", true, true), new TELV::CValueDouble(10.0));
             sum += *other;
         },
         {{"a", 3.25}, {"sub/d", 10.5}, {"v/1", 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree from = first();
        Xelo::CValueMapWithOperators sum(*from, {});
        // "v" is shorter than "sub" and therefore comes first. The cases build on this exact key
        // list, so a change in the listing stops the test here and not in the arithmetic below.
        ASSERT_EQ(sum.m_OperandKeys, (Keys{"a", "v/0", "v/1", "sub/d", "sub/deep/z"}));
        c.run(sum);
        for (const auto& [key, value] : c.expected) {
            const TELV::CValue* entry = sum.Entry(TELV::CValue_Key(key));
            ASSERT_NE(entry, nullptr) << key;
            // The type is checked for unchanged operands too, so a value of the right size stored
            // as a long would still fail.
            EXPECT_EQ(entry->Type(), typeid(TELV::CValueDouble)) << key;
            EXPECT_DOUBLE_EQ(entry->Double(), value) << key;
        }
    }
}

}  // namespace
