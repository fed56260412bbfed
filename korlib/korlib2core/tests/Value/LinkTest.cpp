// Value links: forwarding, invalidation when the target dies, cycle checks,
// soft links among siblings, and links inside containers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

TEST(HardLink, ForwardsAndDiesWithItsTarget) {
    CValueLong* target = new CValueLong(42);
    CValueHardLink link(target);
    EXPECT_TRUE(link.IsLink());
    EXPECT_TRUE(link.IsValid());
    EXPECT_EQ(link.Long(), 42);
    EXPECT_EQ(static_cast<const CValue&>(link).Double(), 42.0);
    EXPECT_EQ(link.GenericType(), CValue::VALTYPE_LONG);
    EXPECT_EQ(link.Type(), typeid(CValueLong));
    EXPECT_TRUE(link.Equal(CValueLong(42)));
    EXPECT_TRUE(CValueLong(42).Equal(link));
    link.Long() = 7;
    EXPECT_EQ(target->Long(), 7);
    EXPECT_EQ(Impl::HardLinkCount(target), 1u);
    delete target;
    EXPECT_FALSE(link.IsValid());
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"Long", [&] { link.Long(); }, {ExKind::NoData, "ValueLink is invalid!", "TELV::CValueLink::AssertTarget"}},
        {"Type", [&] { link.Type(); }, {ExKind::NoData, "ValueLink is invalid!"}},
        {"Copy", [&] { link.Copy(CValueLong(1)); }, {ExKind::NoData, "ValueLink is invalid!"}},
        {"SetString", [&] { link.SetString("x", 1); }, {ExKind::NoData, "ValueLink is invalid!"}},
    });
}

TEST(HardLink, RegisterFollowsTheLinks) {
    CValueString target("t");
    {
        CValueHardLink none(nullptr);
        EXPECT_FALSE(none.IsValid());
        CValueHardLink a(&target);
        CValueHardLink b(a);  // a copy links to the same target
        EXPECT_EQ(Impl::HardLinkCount(&target), 2u);
        std::unique_ptr<CValue> clone(a.Clone());
        EXPECT_EQ(Impl::HardLinkCount(&target), 3u);
        CValueString other("o");
        b.LinkTo(&other);
        EXPECT_EQ(Impl::HardLinkCount(&target), 2u);
        EXPECT_EQ(Impl::HardLinkCount(&other), 1u);
        b.LinkTo(nullptr);
        EXPECT_EQ(Impl::HardLinkCount(&other), 0u);
    }
    EXPECT_EQ(Impl::HardLinkCount(&target), 0u);
}

TEST(HardLink, ClonesDieTogetherWithTheTarget) {
    CValueDouble* target = new CValueDouble(1.5);
    CValueHardLink a(target);
    std::unique_ptr<CValue> b(a.Clone());
    delete target;
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b->IsValid());
}

TEST(HardLink, CyclesAreRefused) {
    const std::string cycle = "Cycle detected! A Link can not link to itself!";
    CValueHardLink self(nullptr);
    EXPECT_TRUE(telvtest::Raises([&] { self.LinkTo(&self); },
                                 {telvtest::ExKind::BadParam, cycle, "TELV::CValueHardLink::LinkTo"}));
    EXPECT_FALSE(self.IsValid());
    CValueString text("end");
    CValueHardLink a(nullptr);
    CValueHardLink b(&a);
    EXPECT_TELV_THROW(a.LinkTo(&b), BadParam, cycle);
    // A chain that ends in a value is fine.
    a.LinkTo(&text);
    EXPECT_EQ(std::string(b.String()), "end");
    EXPECT_EQ(b.GenericType(), CValue::VALTYPE_STRING);
    CValueHardLink c(&b);
    EXPECT_TELV_THROW(a.LinkTo(&c), BadParam, cycle);
    EXPECT_EQ(a.GetTarget(), &text);  // the link keeps its previous target
}

TEST(HardLink, EqualLinkComparesKindAndTarget) {
    CValueMap map;
    CValueLong* value = new CValueLong(1);
    map.SetEntry("a", value);
    CValueHardLink h1(value), h2(value);
    EXPECT_TRUE(h1.EqualLink(h2));
    CValueSoftLink* soft = new CValueSoftLink(CValue_Key("a"));
    map.SetEntry("s", soft);
    EXPECT_EQ(soft->GetTarget(), value);
    EXPECT_FALSE(h1.EqualLink(*soft));
    CValueHardLink dead1(nullptr), dead2(nullptr);
    EXPECT_TRUE(dead1.EqualLink(dead2));
    EXPECT_EQ(h1.Owner(), &map);
}

TEST(HardLink, CopyThroughALinkMergesIntoTheTarget) {
    CValueMap target;
    target.SetEntry("a", new CValueLong(1));
    CValueHardLink link(&target);
    CValueMap source;
    source.SetEntry("b", new CValueLong(2));
    CValue& result = link.Copy(source, CValue::TF_NONE, true);
    EXPECT_EQ(&result, &link);
    EXPECT_EQ(target.EntryLong("a"), 1);
    EXPECT_EQ(target.EntryLong("b"), 2);
    EXPECT_EQ(link.Map(), &target);
    // Paths walk through links to containers.
    CValueMap root;
    root.SetEntry("alias", new CValueHardLink(&target));
    EXPECT_EQ(root.Entry(CValue_Path("alias/b"))->Long(), 2);
}

TEST(HardLink, ReplacedEntryInvalidatesItsLinks) {
    CValueMap map;
    map.SetEntry("v", new CValueLong(1));
    CValueHardLink toOld(map.Entry("v"));
    CValueLong* incoming = new CValueLong(2);
    CValueHardLink toNew(incoming);
    map.SetEntry("v", incoming);
    EXPECT_FALSE(toOld.IsValid());
    EXPECT_EQ(toNew.Long(), 2);
    EXPECT_EQ(Impl::HardLinkCount(incoming), 1u);
    map.RemoveEntry("v");
    EXPECT_FALSE(toNew.IsValid());
}

TEST(HardLink, LinksAndTargetsInOneMapDieInAnyOrder) {
    for (int order = 0; order < 2; ++order) {
        CValueMap map;
        CValueLong* target = new CValueLong(1);
        map.SetEntry(order == 0 ? "a" : "zz", target);
        map.SetEntry(order == 0 ? "zz" : "a", new CValueHardLink(target));
        map.SetEntry("vec/0", new CValueHardLink(target));
        map.Clear();
    }
}

TEST(SoftLink, ResolvesAmongSiblings) {
    CValueMap map;
    CValueSoftLink* soft = new CValueSoftLink(CValue_Key("a"));
    map.SetEntry("b", soft);
    EXPECT_FALSE(soft->IsValid());
    EXPECT_FALSE(map.HasEntry("b"));
    map.SetEntry("a", new CValueString("first"));
    EXPECT_TRUE(soft->IsValid());
    EXPECT_EQ(std::string(map.Entry("b")->String()), "first");
    map.SetEntry("a", new CValueString("second"));  // always the current entry
    EXPECT_EQ(std::string(soft->String()), "second");
    CValueSoftLink loose(CValue_Key("a"));
    EXPECT_FALSE(loose.IsValid());
    EXPECT_TELV_THROW(loose.String(), NoData, "ValueLink is invalid!");
    std::unique_ptr<CValue> clone(soft->Clone());
    EXPECT_FALSE(clone->IsValid());  // outside any container
}

TEST(SoftLink, NamingItselfOrEachOtherResolvesToNothing) {
    CValueMap map;
    map.SetEntry("self", new CValueSoftLink(CValue_Key("self")));
    EXPECT_FALSE(map.HasEntry("self"));
    map.SetEntry("x", new CValueSoftLink(CValue_Key("y")));
    map.SetEntry("y", new CValueSoftLink(CValue_Key("x")));
    EXPECT_FALSE(map.HasEntry("x"));
    EXPECT_FALSE(map.HasEntry("y"));
    CValueHardLink hard(map.Entry("x"));
    EXPECT_FALSE(hard.IsValid() && hard.GetTarget()->IsValid());
}

TEST(SoftLink, InVectors) {
    CValueVector vector;
    vector.PushBack(new CValueLong(3));
    vector.PushBack(new CValueSoftLink(CValue_Key(0)));
    EXPECT_TRUE(vector.HasEntry(1));
    EXPECT_EQ(vector.EntryLong(1), 3);
    vector.RemoveEntry(0);
    EXPECT_FALSE(vector.HasEntry(1));
}
