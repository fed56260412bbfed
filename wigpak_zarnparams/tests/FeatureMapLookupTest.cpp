// The representative feature map of a feature set and the key lists.
#include <gtest/gtest.h>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/FeatureMapLookup.h"

using namespace TELV;
using zarn::GetFirstFeatureMap;
using zarn::KeysOfMap;
using zarn::ParseCoordinateKey;

// Each row pairs a key with the numbers expected from it. Blanks inside the brackets are accepted,
// a fourth number is dropped, so "(1,2,3,4)" gives {1,2,3}, and text that is no bracketed list of
// numbers gives an empty vector instead of an error.
TEST(FeatureMapLookup, CoordinateKeys) {
    const struct {
        const char* key;
        std::vector<int> numbers;
    } rows[] = {
        {"( 3, 10, 0)", {3, 10, 0}}, {"(3,10)", {3, 10}}, {"Subfield size", {}}, {"(7)", {7}},
        {"(1,2,3,4)", {1, 2, 3}}, {"(-4, 5)", {-4, 5}}, {"", {}}, {"statistics", {}}, {"(x, 1)", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(ParseCoordinateKey(row.key), row.numbers) << row.key;
}

TEST(FeatureMapLookup, FirstMapOfTheKindInKeyOrder) {
    CImage image(IMAGE_GREY_8, CSize(4, 4));
    // The entry "n" is a fingerprint: the lookup hands back a map without its key, so this number
    // tells which one was chosen.
    auto add = [&](const std::string& path, int n) {
        auto* m = new CValueMap();
        m->SetEntry(CValue_Key("n"), new CValueLong(n));
        image.Attributes().SetEntry(CValue_Path(path.c_str()), m);
    };
    // Objects: "object 10" orders after "object 9" (shorter keys first).
    add("Features/Objects/object 100", 100);
    add("Features/Objects/object 10", 10);
    add("Features/Objects/object 9", 9);
    // A decoy: "objects 1" begins like the kind "object" but is not one of its numbered maps.
    add("Features/Objects/objects 1", 1);
    // Sorts ahead of "object 9" among keys of equal length, yet holds a string, so the lookup has
    // to step over it and answer 9.
    image.Attributes().SetEntry(CValue_Path("Features/Objects/object 1"), new CValueString("not a map"));
    // Subfields beside their size, step and statistics entries.
    add("Features/Sub/statistics", -1);
    add("Features/Sub/Subfield size", -2);
    // The shortest key of the set comes first in key order, but a single number does not make a
    // subfield. Of the two pairs, equal in length, "(0, 10)" wins alphabetically.
    add("Features/Sub/(7)", -3);
    add("Features/Sub/(0, 20)", 20);
    add("Features/Sub/(0, 10)", 10);
    image.Attributes().SetEntry(CValue_Path("Features/Plain"), new CValueString("x"));

    const struct {
        const char* set;
        const char* kind;
        int n;  // 0: empty
    } rows[] = {
        {"Objects", "object", 9}, {"Sub", "subfield", 10}, {"Objects", "subfield", 0}, {"Sub", "object", 0},
        {"Objects", "other", 0}, {"Missing", "object", 0}, {"Plain", "object", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.set) + " " + row.kind);
        CValueMap out;
        // The leftover entry shows that the result map is emptied in both outcomes: a miss must
        // leave nothing, and a hit must leave one entry, not two.
        out.SetEntry(CValue_Key("stale"), new CValueLong(1));
        GetFirstFeatureMap(&image, row.set, row.kind, out);
        if (row.n == 0) {
            EXPECT_TRUE(out.IsEmpty());
        } else {
            EXPECT_EQ(out.Size(), 1u);
            EXPECT_EQ(out.EntryLong(CValue_Key("n")), row.n);
        }
    }
    CValueMap out;
    // Neither a null image nor one without a "Features" entry is an error; both give an empty map.
    GetFirstFeatureMap(nullptr, "Objects", "object", out);
    EXPECT_TRUE(out.IsEmpty());
    CImage bare(IMAGE_GREY_8, CSize(2, 2));
    GetFirstFeatureMap(&bare, "Objects", "object", out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(FeatureMapLookup, KeysInKeyOrder) {
    CValueMap map;
    for (const char* k : {"volume", "b", "aa", "center"}) map.SetEntry(CValue_Key(k), new CValueDouble(1));
    map.SetEntry(CValue_Key(3), new CValueDouble(1));
    // Shorter keys come first and equal lengths go alphabetically, so "b" precedes "aa". The
    // numeric key 3 is listed as the text "3".
    EXPECT_EQ(KeysOfMap(&map), (std::vector<std::string>{"3", "b", "aa", "center", "volume"}));
    EXPECT_TRUE(KeysOfMap(nullptr).empty());
}
