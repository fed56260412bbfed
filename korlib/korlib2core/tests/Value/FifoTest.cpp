// Insertion-ordered maps: the order list through every walking operation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Takes the base type by reference, so for a CValueMapFifo this shows that the insertion order
// holds for callers that know it as a plain CValueMap. The key texts are copied into strings and
// stay valid after the map changes.
std::vector<std::string> IterationOrder(const CValueMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.emplace_back(it->first.ToString());
    return keys;
}

// Reads the order through Keys() instead of the iterators. The tests use both helpers because an
// entry has to appear, or disappear, in both views.
std::vector<std::string> KeyList(const CValueMap& map) {
    std::vector<std::string> keys;
    for (const CValue_Key& key : map.Keys()) keys.emplace_back(key.ToString());
    return keys;
}

using Order = std::vector<std::string>;

// c, a, b stored in that order.
void FillCab(CValueMap& map) {
    // Each value is the letter's rank (a=1, b=2, c=3), so a value found under the wrong key shows
    // up. The order c, a, b is neither key order nor its reverse, so a wrong walk cannot match it
    // by luck. The map takes ownership of the new values.
    map.SetEntry("c", new CValueLong(3));
    map.SetEntry("a", new CValueLong(1));
    map.SetEntry("b", new CValueLong(2));
}

}  // namespace

TEST(ValueMapFifo, IteratesAndListsKeysInInsertionOrder) {
    CValueMapFifo fifo;
    CValueMap plain;
    FillCab(fifo);
    FillCab(plain);
    EXPECT_EQ(IterationOrder(fifo), (Order{"c", "a", "b"}));
    EXPECT_EQ(KeyList(fifo), (Order{"c", "a", "b"}));
    // The control case: the same three calls on a plain map give key order, so the difference
    // comes from the map class and not from the filling.
    EXPECT_EQ(IterationOrder(plain), (Order{"a", "b", "c"}));
    EXPECT_EQ(fifo.Size(), 3u);
    // Type() reports the base map, so it cannot tell the two classes apart; the clone test needs a
    // dynamic_cast for that.
    EXPECT_EQ(fifo.Type(), typeid(CValueMap));
    EXPECT_EQ(fifo.GenericType(), CValue::VALTYPE_MAP);

    // Backwards through the order list as well.
    auto it = fifo.end();
    // end() must be decrementable. Stepping back from it gives the last key stored, "b", where key
    // order would give "c".
    --it;
    EXPECT_STREQ(it.Key().ToString(), "b");
    --it;
    EXPECT_STREQ(it.Key().ToString(), "a");
    EXPECT_EQ(it.Value()->Long(), 1);
}

TEST(ValueMapFifo, ReplacingKeepsThePlaceRemovingAndStoringAgainGoesLast) {
    CValueMapFifo fifo;
    FillCab(fifo);
    // A replacement done as remove and insert would move "a" to the end and give c, b, a.
    fifo.SetEntry("a", new CValueLong(10));
    EXPECT_EQ(IterationOrder(fifo), (Order{"c", "a", "b"}));
    EXPECT_EQ(fifo.EntryLong("a"), 10);

    // The very value stored again stays.
    CValue* same = fifo.Entry("c");
    // The stored pointer already has this map as its owner. Storing it under its own key must
    // neither be refused as owned nor delete the value, hence the comparison by pointer.
    fifo.SetEntry("c", same);
    EXPECT_EQ(fifo.Entry("c"), same);

    EXPECT_TRUE(fifo.RemoveEntry("a"));
    EXPECT_FALSE(fifo.RemoveEntry("a"));
    EXPECT_EQ(IterationOrder(fifo), (Order{"c", "b"}));
    fifo.SetEntry("a", new CValueLong(1));
    EXPECT_EQ(IterationOrder(fifo), (Order{"c", "b", "a"}));

    // Detach passes ownership to the caller: the value loses its owner and has to be deleted
    // outside, here by the unique_ptr. The key leaves the order list as it does with RemoveEntry.
    std::unique_ptr<CValue> detached(fifo.Detach("b"));
    EXPECT_EQ(detached->Long(), 2);
    EXPECT_EQ(detached->Owner(), nullptr);
    EXPECT_EQ(KeyList(fifo), (Order{"c", "a"}));

    EXPECT_TRUE(fifo.RemoveEntry("c"));
    EXPECT_TRUE(fifo.RemoveEntry("a"));
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_TRUE(fifo.Keys().empty());
    EXPECT_TRUE(fifo.begin() == fifo.end());
}

TEST(ValueMapFifo, CopiesAndClonesKeepTheOrder) {
    CValueMapFifo fifo;
    FillCab(fifo);

    std::unique_ptr<CValue> clone(fifo.Clone(CValue::TF_NONE));
    ASSERT_NE(dynamic_cast<CValueMapFifo*>(clone.get()), nullptr);
    EXPECT_EQ(IterationOrder(*clone->Map()), (Order{"c", "a", "b"}));

    CValueMapFifo copy(fifo);
    EXPECT_EQ(IterationOrder(copy), (Order{"c", "a", "b"}));
    CValueMapFifo assigned;
    // The old entry makes sure that assignment replaces the contents and the order. A leftover "z"
    // would show in the next walk.
    assigned.SetEntry("z", new CValueLong(0));
    assigned = fifo;
    EXPECT_EQ(IterationOrder(assigned), (Order{"c", "a", "b"}));

    // From a plain map: that map's order at copy time.
    CValueMap plain;
    // Stored as b, a but walked by the plain map as a, b, and that walk is the order the new map
    // takes over.
    plain.SetEntry("b", new CValueLong(2));
    plain.SetEntry("a", new CValueLong(1));
    CValueMapFifo fromPlain(plain);
    EXPECT_EQ(IterationOrder(fromPlain), (Order{"a", "b"}));
    EXPECT_EQ(fromPlain.Size(), 2u);
    // "0" would come first in key order. Landing last shows that the copied map goes on by
    // insertion and does not sort.
    fromPlain.SetEntry("0", new CValueLong(0));
    EXPECT_EQ(IterationOrder(fromPlain), (Order{"a", "b", "0"}));

    // A plain map copied from it is in key order again.
    CValueMap back(fifo);
    EXPECT_EQ(IterationOrder(back), (Order{"a", "b", "c"}));
}

TEST(ValueMapFifo, ComparisonsWalkBothMapsInTheirOwnOrder) {
    CValueMapFifo cab, cab2, abc;
    FillCab(cab);
    FillCab(cab2);
    abc.SetEntry("a", new CValueLong(1));
    abc.SetEntry("b", new CValueLong(2));
    abc.SetEntry("c", new CValueLong(3));
    CValueMap plain;
    FillCab(plain);
    // Equal compares the walks step by step. cab and abc hold the same entries, but their first
    // pair is already c against a, so they differ; IsSubset below accepts the same contents in
    // another order.
    EXPECT_TRUE(cab.Equal(cab2));
    EXPECT_FALSE(cab.Equal(abc));
    EXPECT_FALSE(cab.Equal(plain));
    EXPECT_TRUE(abc.Equal(plain));  // insertion order happens to be key order
    EXPECT_TRUE(cab.IsSubset(plain));
}

TEST(ValueMapFifo, FindSearchesInInsertionOrder) {
    CValueMapFifo fifo;
    fifo.SetEntry("z", new CValueLong(7));
    fifo.SetEntry("m", new CValueLong(1));
    fifo.SetEntry("a", new CValueLong(7));
    const CValueLong seven(7);
    // The second argument is the key to continue after, and the invalid key means from the start.
    // The sevens are at "z" and "a", so insertion order finds "z" first and then "a".
    const CValue_Key first = fifo.Find(seven, CValue_Key(CValue_Key::INVALID_KEY));
    EXPECT_STREQ(first.ToString(), "z");
    const CValue_Key second = fifo.Find(seven, first);
    EXPECT_STREQ(second.ToString(), "a");
    EXPECT_FALSE(fifo.Find(seven, second).IsValid());
    // A start key that is not in the map ends the search with an invalid key; it does not fall
    // back to the beginning, where "z" would match.
    EXPECT_FALSE(fifo.Find(seven, CValue_Key("nothere")).IsValid());
}

TEST(ValueMapFifo, PathKeysGoThroughNestedContainers) {
    CValueMapFifo fifo;
    fifo.SetEntry("first", new CValueLong(1));
    // A path key is split at the slash: "p" becomes an entry of this map and "q" an entry of the
    // container below it. The order list therefore holds "p" and not "p/q".
    fifo.SetEntry("p/q", new CValueString("deep"));
    EXPECT_EQ(KeyList(fifo), (Order{"first", "p"}));
    ASSERT_TRUE(fifo.HasEntry(CValue_Key("p/q")));
    EXPECT_EQ(fifo.Entry("p/q")->String(), "deep");
    std::unique_ptr<CValue> detached(fifo.Detach("p/q"));
    EXPECT_EQ(detached->String(), "deep");
    fifo.SetEntry("p/r", new CValueLong(2));
    EXPECT_TRUE(fifo.RemoveEntry(CValue_Key("p/r")));
    EXPECT_FALSE(fifo.HasEntry(CValue_Key("p/r")));
}

TEST(ValueMapFifo, RefusalsAndMessages) {
    CValueMapFifo fifo;
    fifo.SetEntry("held", new CValueLong(1));
    CValueMap other;
    telvtest::ExpectExceptionTable({
        {"missing key", [&] { fifo.Detach("x"); },
         {telvtest::ExKind::NoData, "No entry found for key 'x'!", "TELV::CValueMapFifo::Detach"}},
        {"null value", [&] { fifo.SetEntry("n", nullptr); },
         {telvtest::ExKind::BadParam, "Invalid value provided!"}},
        {"invalid key", [&] { fifo.SetEntry(CValue_Key(CValue_Key::INVALID_KEY), new CValueLong(1)); },
         {telvtest::ExKind::BadParam, "Invalid key provided!"}},
        // A value held by the insertion-ordered map cannot be stored elsewhere
        // as well, and the other way round.
        {"held by the fifo", [&] { other.SetEntry("x", fifo.Entry("held")); },
         {telvtest::ExKind::BadParam, "Value already has an owner! Remove from previous container first!"}},
    });
    other.SetEntry("y", new CValueLong(2));
    // The refusal must come before anything is recorded. The checks below look for "y" both as an
    // entry and in the order list, and make sure "held" still belongs to this map.
    EXPECT_TELV_THROW(fifo.SetEntry("y", other.Entry("y")), BadParam,
                      "Value already has an owner! Remove from previous container first!");
    EXPECT_FALSE(fifo.HasEntry(CValue_Key("y")));
    EXPECT_EQ(KeyList(fifo), (Order{"held"}));
    EXPECT_EQ(fifo.Entry("held")->Owner(), &fifo);
}

TEST(ValueMapFifo, MoveFromAFifoEmptiesIt) {
    CValueMapFifo fifo;
    FillCab(fifo);
    CValueMap target;
    // The target's own "a" is overwritten by the moved one, 100 becoming 1, so the size ends at 3
    // and not 4.
    target.SetEntry("a", new CValueLong(100));
    target.Move(fifo);
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_TRUE(fifo.Keys().empty());
    EXPECT_EQ(target.Size(), 3u);
    EXPECT_EQ(target.EntryLong("a"), 1);
    EXPECT_EQ(target.EntryLong("c"), 3);

    // The emptied map stays usable. If Move had left the order list behind, c, a and b would still
    // stand before "x".
    fifo.SetEntry("x", new CValueLong(5));
    EXPECT_EQ(KeyList(fifo), (Order{"x"}));
    fifo.Clear();
    EXPECT_TRUE(fifo.Keys().empty());
}
