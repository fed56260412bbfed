// Value vectors: slots with holes, the store rules, detaching and removing,
// the inclusive search, slot-wise merge, move and comparison.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

namespace vectortest {

using namespace TELV;

namespace {

// Counts its own destruction in the test's variable, so a test can tell whether a container
// destroyed a value, kept it or handed it back. The counter is only borrowed and the destructor
// writes through it, so it must be declared before the containers and smart pointers that hold
// such values.
class CCounted : public CValueLong {
public:
    explicit CCounted(std::int32_t v, int* deaths) : CValueLong(v), m_deaths(deaths) {}
    ~CCounted() override { ++*m_deaths; }

private:
    int* m_deaths;
};

}  // namespace

TEST(VectorSlots, GrowingLeavesHoles) {
    CValueVector v;
    // Storing at index 3 in an empty vector grows it to four slots, and 0 to 2 stay empty.
    v.SetEntry(3, new CValueLong(3));
    EXPECT_EQ(v.Size(), 4u);
    EXPECT_FALSE(v.HasEntry(1));
    EXPECT_EQ(v.Entry(1), nullptr);
    // With true as second argument a missing entry throws instead of giving null. Slot 1 exists
    // but is empty and slot 9 lies beyond the end, yet both get the same message.
    EXPECT_TELV_THROW(v.Entry(1, true), NoData, "Entry '1' is missing or NULL.");
    EXPECT_TELV_THROW(v.Entry(9, true), NoData, "Entry '9' is missing or NULL.");
    v.PushBack(new CValueLong(4));
    EXPECT_EQ(v.Size(), 5u);
    EXPECT_EQ(v.EntryLong(4), 4);
    // PushBack after an empty last slot appends behind it.
    v.PushBack(nullptr);
    v.PushBack(new CValueLong(6));
    EXPECT_EQ(v.Size(), 7u);
    EXPECT_EQ(v.EntryLong(6), 6);
    EXPECT_EQ(v.Entry(3)->Owner(), &v);

    // A lone number is a count of empty slots, while pointers are the contents themselves. A null
    // pointer among them still takes up a slot.
    CValueVector counted(3);
    EXPECT_EQ(counted.Size(), 3u);
    EXPECT_FALSE(counted.HasEntry(0));
    CValueVector pair(nullptr, new CValueLong(2));
    EXPECT_EQ(pair.Size(), 2u);
    EXPECT_FALSE(pair.HasEntry(0));
    EXPECT_EQ(pair.EntryLong(1), 2);
    CValueVector six(new CValueLong(0), new CValueLong(1), new CValueLong(2), new CValueLong(3), new CValueLong(4),
                     new CValueLong(5));
    EXPECT_EQ(six.Size(), 6u);
    EXPECT_EQ(six.EntryLong(5), 5);
}

TEST(VectorSlots, DetachAndRemoveLeaveEmptySlots) {
    int deaths = 0;
    CValueVector v(new CCounted(0, &deaths), new CCounted(1, &deaths), new CCounted(2, &deaths));
    // Detach hands ownership back, hence the smart pointer, and clears the owner. The slot is
    // emptied, not closed, so the later indexes stay put.
    std::unique_ptr<CValue> first(v.Detach(0));
    EXPECT_EQ(v.Size(), 3u);
    EXPECT_FALSE(v.HasEntry(0));
    EXPECT_EQ(first->Owner(), nullptr);
    // The result tells whether the index lies within the vector, not whether anything was
    // destroyed: slot 1 gives true twice but counts one death, and index 3, equal to the size,
    // gives false.
    EXPECT_TRUE(v.RemoveEntry(1));
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(v.RemoveEntry(1));  // already empty
    EXPECT_FALSE(v.RemoveEntry(3));
    EXPECT_FALSE(v.RemoveEntry(CValue_Key(CValue_Key::INVALID_KEY)));
    EXPECT_FALSE(CValueVector().RemoveEntry(0));
    EXPECT_EQ(v.Size(), 3u);
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"beyond", [&] { v.Detach(5); }, {ExKind::NoData, "Entry '5' is missing.", "TELV::CValueVector::Detach"}},
        {"invalid", [&] { v.Detach(CValue_Key(CValue_Key::INVALID_KEY)); }, {ExKind::BadParam, "Invalid key provided!"}},
        {"text key", [&] { v.Detach("x"); }, {ExKind::BadParam, "No numeric key! (Key: 'x')"}},
    });
    // Value 1 is already counted. The detached value 0 dies here through the smart pointer and
    // value 2 in Clear(), which makes three.
    first.reset();
    v.Clear();
    EXPECT_EQ(deaths, 3);
}

TEST(VectorStore, RefusalsAndWhatBecomesOfTheValue) {
    int deaths = 0;
    CValueVector v;
    v.PushBack(new CValueLong(0));
    CValueMap owner;
    // The map owns this value. The raw pointer serves to check that the refused stores below
    // neither move nor destroy it.
    CCounted* held = new CCounted(1, &deaths);
    owner.SetEntry("h", held);
    const std::string ownedText = "Value already has an owner! Remove from previous container first!";
    // An owned value is refused wherever it would go: over a valid entry,
    // into an empty slot, and behind the end.
    EXPECT_TELV_THROW(v.SetEntry(0, held), BadParam, ownedText);
    v.PushBack(nullptr);
    EXPECT_TELV_THROW(v.SetEntry(1, held), BadParam, ownedText);
    EXPECT_TELV_THROW(v.SetEntry(7, held), BadParam, ownedText);
    EXPECT_TELV_THROW(v.PushBack(held), BadParam, ownedText);
    // Still two slots: the refused store at index 7 must not have grown the vector first.
    EXPECT_EQ(v.Size(), 2u);
    EXPECT_EQ(owner.Entry("h"), held);
    EXPECT_EQ(held->Owner(), &owner);
    EXPECT_EQ(deaths, 0);

    EXPECT_TELV_THROW(v.SetEntry(0, nullptr), BadParam,
                      "Trying to overwrite an existing entry with NULL! Use RemoveEntry() instead!");
    v.SetEntry(1, nullptr);  // null into an empty slot is fine
    // The refusals differ in who ends up with the value. An invalid key destroys it, so the caller
    // must not touch it afterwards.
    EXPECT_TELV_THROW(v.SetEntry(CValue_Key(CValue_Key::INVALID_KEY), new CCounted(2, &deaths)), BadParam,
                      "Invalid key provided!");
    EXPECT_EQ(deaths, 1);
    // A text key is refused without taking the value, so the caller has to keep an owner for it or
    // it would leak.
    std::unique_ptr<CCounted> stays(new CCounted(3, &deaths));
    EXPECT_TELV_THROW(v.SetEntry("name", stays.get()), BadParam,
                      "The key 'name' cannot be used to index a CValueVector entry.");
    EXPECT_EQ(deaths, 1);  // the value stays with the caller
    // A negative index is not treated as the invalid key: it ends in the general error. The value
    // is destroyed all the same and the size stays at 2.
    EXPECT_TELV_THROW(v.SetEntry(-1, new CCounted(4, &deaths)), Generic, "Error while adding value.");
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(v.Size(), 2u);
}

TEST(VectorStore, TheSameDeadLinkGivenAgainStaysAlive) {
    CValueVector v;
    CValueLong* target = new CValueLong(1);
    v.PushBack(target);
    CValueHardLink* link = new CValueHardLink(target);
    v.PushBack(link);
    EXPECT_TRUE(v.HasEntry(1));
    // The link has to stay in slot 1 while its target dies. The slot then holds an object and yet
    // counts as having no entry.
    v.RemoveEntry(0);  // the link's target dies
    EXPECT_FALSE(v.HasEntry(1));
    EXPECT_FALSE(link->IsValid());
    // Storing that very link in its own slot again must neither destroy it
    // nor leave a dangling pointer in the slot.
    v.SetEntry(1, link);
    // The index operator shows the raw slot content, whereas Entry() reports a dead link as null.
    // Only the former can prove that the link object is still stored.
    ASSERT_EQ(v[1], link);
    EXPECT_EQ(v.Entry(1), nullptr);  // a dead link is no entry
    EXPECT_FALSE(link->IsValid());
    EXPECT_EQ(link->Owner(), nullptr);  // a dead link has no target and so no target's owner
    // Once the link has a live target again, the same slot is an entry again without another
    // store. Deleting that target below empties the entry once more.
    link->LinkTo(new CValueLong(5));
    EXPECT_EQ(v.EntryLong(1), 5);
    delete link->GetTarget();
    EXPECT_FALSE(v.HasEntry(1));
}

TEST(VectorStore, ReplacingAValidEntry) {
    int deaths = 0;
    CValueVector v;
    CCounted* first = new CCounted(1, &deaths);
    v.PushBack(first);
    // This value is already owned by the vector, so the store has to notice that it is the same
    // pointer before it refuses owned values or destroys the old content.
    v.SetEntry(0, first);  // the same value: nothing happens
    EXPECT_EQ(deaths, 0);
    v.SetEntry(0, new CValueLong(2));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(v.EntryLong(0), 2);
    // A slot holding a dead link is replaced even by null.
    CValueLong* target = new CValueLong(0);
    CValueHardLink* link = new CValueHardLink(target);
    v.SetEntry(1, link);
    delete target;
    v.SetEntry(1, nullptr);
    EXPECT_EQ(v.Entry(1), nullptr);
    EXPECT_EQ(v.Size(), 2u);
}

TEST(VectorStore, SetFromTextAppendsForTheInvalidKey) {
    CValueVector v;
    v.PushBack(new CValueLong(0));
    // SetEntry() refuses the invalid key, but setting from text takes it as "append". Without a
    // type given, "7" becomes a long. The next call, at index 5, grows the vector from 2 to 6
    // slots.
    EXPECT_TRUE(v.Set(CValue_Key(CValue_Key::INVALID_KEY), "7"));
    EXPECT_EQ(v.Size(), 2u);
    EXPECT_EQ(v.EntryLong(1), 7);
    EXPECT_TRUE(v.Set(5, "x", CValue::VALTYPE_STRING));
    EXPECT_EQ(v.Size(), 6u);
    // A key text that is a number works as an index, and the long in slot 0 gives way to a double.
    EXPECT_TRUE(v.Set("0", 3.5));  // numbers use the base setters
    EXPECT_EQ(v.EntryDouble(0), 3.5);
}

TEST(VectorSearch, IncludesItsStart) {
    CValueVector v;
    v.PushBack(new CValueLong(5));
    v.PushBack(nullptr);
    v.PushBack(new CValueLong(5));
    const CValueLong five(5);
    const CValue_Key first = v.Find(five);
    EXPECT_EQ(first.ToLong(), 0u);
    // Searching from a hit returns that hit again, so a loop over all matches has to go on from
    // the index after it. From 1 the hole is skipped and slot 2 found; 3, equal to the size, gives
    // an invalid key.
    EXPECT_EQ(v.Find(five, first).ToLong(), 0u);
    EXPECT_EQ(v.Find(five, CValue_Key(1)).ToLong(), 2u);
    EXPECT_FALSE(v.Find(five, CValue_Key(3)).IsValid());
    // The kind of value counts as well: a double 5.0 does not match the long 5.
    EXPECT_FALSE(v.Find(CValueDouble(5.0)).IsValid());
}

TEST(VectorCopy, SlotWiseMerge) {
    CValueVector target;
    target.PushBack(new CValueLong(1));
    target.PushBack(new CValueLong(2));
    target.PushBack(new CValueLong(3));
    CValueMap* inner = new CValueMap();
    inner->SetEntry("keep", new CValueLong(1));
    target.PushBack(inner);
    CValueVector source;
    source.PushBack(new CValueLong(10));
    source.PushBack(nullptr);
    // The path creates a map in slot 3 and stores "add" in it. The source thus has four slots,
    // with 1 and 2 empty.
    source.SetEntry("3/add", new CValueLong(4));

    CValueVector keep(target);
    // Without overwriting, slot 0 keeps its 1, but the maps in slot 3 are still merged and end up
    // with both "keep" and "add".
    keep.Copy(source, CValue::TF_NONE, false);
    EXPECT_EQ(keep.EntryLong(0), 1);
    EXPECT_EQ(keep.Size(), 4u);
    EXPECT_EQ(keep.Entry(3)->Map()->EntryLong("keep"), 1);
    EXPECT_EQ(keep.Entry(3)->Map()->EntryLong("add"), 4);

    target.Copy(source, CValue::TF_NONE, true);
    EXPECT_EQ(target.EntryLong(0), 10);
    EXPECT_EQ(target.EntryLong(1), 2);  // no entry in the source there
    EXPECT_EQ(target.EntryLong(2), 3);  // the source is shorter: extra slots stay
    EXPECT_EQ(target.Entry(3)->Map()->Size(), 2u);

    CValueVector grow;
    // Copying into an empty vector carries the holes over as holes, so the size becomes 4 and not
    // 2.
    grow.Copy(source);
    EXPECT_EQ(grow.Size(), 4u);
    EXPECT_FALSE(grow.HasEntry(1));
    EXPECT_TELV_THROW(grow.Copy(CValueMap()), BadType, "A wrong type was assumed for 'TELV::CValueMap'.");
    std::unique_ptr<CValue> clone(source.Clone());
    EXPECT_TRUE(clone->Equal(source));
}

TEST(VectorCompare, HolesMustAgree) {
    CValueVector a;
    a.PushBack(new CValueLong(1));
    a.PushBack(nullptr);
    CValueVector b;
    b.PushBack(new CValueLong(1));
    b.PushBack(nullptr);
    EXPECT_TRUE(a.Equal(b));
    EXPECT_TRUE(a == b);
    b.SetEntry(1, new CValueLong(2));
    // Both directions are checked, because a comparison that only walked the filled slots of one
    // side would overlook the extra value on the other.
    EXPECT_FALSE(a.Equal(b));
    EXPECT_FALSE(b.Equal(a));
    CValueVector shorter;
    shorter.PushBack(new CValueLong(1));
    EXPECT_FALSE(a.Equal(shorter));
    // A map with the same value under key 0 is still not equal to the vector: the kind of
    // container is part of the comparison.
    CValueMap map;
    map.SetEntry(0, new CValueLong(1));
    CValueVector one;
    one.PushBack(new CValueLong(1));
    EXPECT_FALSE(one.Equal(map));
    EXPECT_FALSE(map.Equal(one));
}

TEST(VectorResize, ShrinkDestroysClearFirstEmpties) {
    int deaths = 0;
    CValueVector v(new CCounted(0, &deaths), new CCounted(1, &deaths), new CCounted(2, &deaths));
    // The meta data is a marker that tells a plain resize, which keeps it, from a clearing one,
    // which drops it.
    v.Meta().SetEntry("m", new CValueLong(1));
    v.Resize(1);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(v.Size(), 1u);
    v.Resize(3);
    EXPECT_EQ(v.Size(), 3u);
    EXPECT_TRUE(v.HasEntry(0));
    EXPECT_FALSE(v.HasEntry(2));
    EXPECT_TRUE(v.HasMeta());
    // The flag empties the vector before sizing it. Slot 0 would have fitted into two slots, yet
    // its value dies and the count goes from 2 to 3.
    v.Resize(2, true);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(v.Size(), 2u);
    EXPECT_FALSE(v.HasEntry(0));
    EXPECT_FALSE(v.HasMeta());
}

TEST(VectorMove, ReplacesSlotsWithoutMerging) {
    CValueVector target;
    CValueMap* inner = new CValueMap();
    inner->SetEntry("old", new CValueLong(1));
    target.PushBack(inner);
    target.PushBack(new CValueLong(9));
    CValueVector source;
    CValueMap* replacement = new CValueMap();
    replacement->SetEntry("new", new CValueLong(2));
    source.PushBack(replacement);
    source.PushBack(nullptr);
    source.PushBack(new CValueLong(3));
    target.Move(source);
    // The very map object of the source now sits in the slot, so "old" is gone. The hole in the
    // source leaves the 9 in slot 1 alone.
    EXPECT_EQ(target.Entry(0), replacement);
    EXPECT_FALSE(replacement->HasEntry("old"));
    EXPECT_EQ(target.EntryLong(1), 9);
    EXPECT_EQ(target.EntryLong(2), 3);
    EXPECT_EQ(source.Size(), 0u);
    // Moving a vector onto itself must change nothing. Emptying the source at the end, as for any
    // other move, would lose the content.
    target.Move(target);
    EXPECT_EQ(target.Size(), 3u);
    EXPECT_EQ(target.EntryLong(2), 3);
}

}  // namespace vectortest
