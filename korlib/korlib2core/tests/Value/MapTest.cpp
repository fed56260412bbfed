// Value maps: key order, the store rules (owners, identity, paths), reads,
// detaching and removing, deep merge, move, comparison, search, method
// calls by name and the map's own lock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

std::vector<std::string> KeyTexts(const CValueMap& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.first.ToString());
    return out;
}

// A value that counts its destructions, to see that nothing dies twice or never.
class CCounted : public CValueLong {
public:
    explicit CCounted(std::int32_t v, int* deaths) : CValueLong(v), m_deaths(deaths) {}
    ~CCounted() override { ++*m_deaths; }

private:
    int* m_deaths;
};

class CCountingListener : public INotifiable {
public:
    void Notify(CMessage* message) override {
        ids.push_back(message->Id());
        delete message->Data();
        delete message;
    }
    std::vector<int> ids;
};

}  // namespace

TEST(MapOrder, IntegerKeysThenTextKeysByLength) {
    CValueMap map;
    for (const char* k : {"10", "b", "2", "aa", "B", "1"}) map.SetEntry(CValue_Key(k, true), new CValueLong(0));
    map.SetEntry(CValue_Key(-3), new CValueLong(0));
    const std::vector<std::string> expected = {"1", "2", "10", "18446744073709551613", "B", "b", "aa"};
    EXPECT_EQ(KeyTexts(map), expected);
    std::vector<std::string> keys;
    for (const auto& k : map.Keys()) keys.push_back(k.ToString());
    EXPECT_EQ(keys, expected);
    // Backwards through the iterator.
    auto it = map.end();
    --it;
    EXPECT_EQ(std::string(it.Key().ToString()), "aa");
    it--;
    EXPECT_EQ(std::string(it.Key().ToString()), "b");
}

TEST(MapStore, OwnerRulesOnEveryStore) {
    int deaths = 0;
    CValueMap first;
    CValueMap second;
    CCounted* value = new CCounted(1, &deaths);
    first.SetEntry("k", value);
    EXPECT_EQ(value->Owner(), &first);
    const std::string owned = "Value already has an owner! Remove from previous container first!";
    // A value of another container is refused under a new key and as a
    // replacement, and stays where it is.
    EXPECT_TELV_THROW(second.SetEntry("new", value), BadParam, owned);
    second.SetEntry("old", new CValueLong(5));
    EXPECT_TELV_THROW(second.SetEntry("old", value), BadParam, owned);
    EXPECT_EQ(second.EntryLong("old"), 5);
    EXPECT_FALSE(second.HasEntry("new"));
    // The same map under another key is refused too.
    EXPECT_TELV_THROW(first.SetEntry("other", value), BadParam, owned);
    // Through a path key the owner rule holds in the last container.
    EXPECT_TELV_THROW(second.SetEntry("deep/er", value), BadParam, owned);
    EXPECT_EQ(first.Entry("k"), value);
    EXPECT_EQ(value->Owner(), &first);
    EXPECT_EQ(deaths, 0);
    // Detached, it may go elsewhere.
    second.SetEntry("new", first.Detach("k"));
    EXPECT_EQ(value->Owner(), &second);
    EXPECT_FALSE(first.HasEntry("k"));
    second.Clear();
    EXPECT_EQ(deaths, 1);
}

TEST(MapStore, RefusalsAndWhatBecomesOfTheValue) {
    int deaths = 0;
    CValueMap map;
    EXPECT_TRUE(telvtest::Raises([&] { map.SetEntry("k", nullptr); },
                                 {telvtest::ExKind::BadParam, "Invalid value provided!", "TELV::CValueMap::SetEntry"}));
    // An invalid key destroys an unowned value ...
    EXPECT_TELV_THROW(map.SetEntry(CValue_Key(CValue_Key::INVALID_KEY), new CCounted(1, &deaths)), BadParam,
                      "Invalid key provided!");
    EXPECT_EQ(deaths, 1);
    // ... but not one that another container holds.
    CValueMap owner;
    CCounted* held = new CCounted(2, &deaths);
    owner.SetEntry("h", held);
    EXPECT_TELV_THROW(map.SetEntry(CValue_Key(CValue_Key::INVALID_KEY), held), BadParam, "Invalid key provided!");
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(owner.Entry("h"), held);
    // A path that cannot be walked destroys the unowned value.
    map.SetEntry("leaf", new CValueLong(0));
    EXPECT_TELV_THROW(map.SetEntry("leaf/x", new CCounted(3, &deaths)), BadParam,
                      "Element at subkey 'leaf' is no container!");
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(map.Size(), 1u);
}

TEST(MapStore, SameValueAgainIsKeptAndAnnounced) {
    int deaths = 0;
    CCountingListener listener;
    CValueMap map;
    map.SetNotify(&listener);
    CCounted* value = new CCounted(1, &deaths);
    map.SetEntry("k", value);
    map.SetEntry("k", value);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(map.Entry("k"), value);
    EXPECT_EQ(listener.ids, (std::vector<int>{-12, -12}));
    // A different value replaces and destroys the old one.
    map.SetEntry("k", new CValueLong(2));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(map.EntryLong("k"), 2);
    map.SetNotify(nullptr);
}

TEST(MapStore, PathKeysCreateNestedContainers) {
    CValueMap map;
    map.SetEntry("a/b", new CValueLong(1));
    map.SetEntry("output/documents/add/0", new CValueString("doc"));
    EXPECT_EQ(KeyTexts(map), (std::vector<std::string>{"a", "output"}));
    EXPECT_TRUE(map.HasEntry("a/b"));
    EXPECT_EQ(map.Entry("a/b")->Long(), 1);
    EXPECT_EQ(map.Entry("a")->Type(), typeid(CValueMap));
    const CValue* add = map.Entry("output/documents/add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Type(), typeid(CValueVector));
    EXPECT_EQ(std::string(map.EntryString("output/documents/add/0")), "doc");
    // A key that is itself present is used as it is, even with '/'.
    map.SetEntry(CValue_Key("x/y", true, true), new CValueLong(7));
    EXPECT_EQ(map.EntryLong(CValue_Key("x/y", true, true)), 7);
    EXPECT_FALSE(map.HasEntry(CValue_Key("x")));
    // Removing and detaching through a path.
    std::unique_ptr<CValue> b(map.Detach("a/b"));
    EXPECT_EQ(b->Long(), 1);
    EXPECT_EQ(b->Owner(), nullptr);
    EXPECT_TRUE(map.RemoveEntry("output/documents/add/0"));
    EXPECT_FALSE(map.RemoveEntry("output/documents/add/0"));
    EXPECT_FALSE(map.RemoveEntry("no/such"));
}

TEST(MapReads, MissingEntries) {
    CValueMap map;
    EXPECT_EQ(map.Entry("x"), nullptr);
    EXPECT_EQ(map.Entry("a//b"), nullptr);
    EXPECT_FALSE(map.HasEntry("a//b"));
    EXPECT_FALSE(map.HasEntry(CValue_Key(CValue_Key::INVALID_KEY)));
    EXPECT_FALSE(map.RemoveEntry(CValue_Key(CValue_Key::INVALID_KEY)));
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"entry", [&] { map.Entry("x", true); }, {ExKind::NoData, "No entry found for key 'x'.", "TELV::CValueMap::Entry"}},
        {"entry integer", [&] { map.Entry(17, true); }, {ExKind::NoData, "No entry found for key '17'."}},
        {"detach", [&] { map.Detach("x"); }, {ExKind::NoData, "No entry found for key 'x'.", "TELV::CValueMap::Detach"}},
        {"detach invalid", [&] { map.Detach(CValue_Key(CValue_Key::INVALID_KEY)); },
         {ExKind::BadParam, "Invalid key provided!", "TELV::CValueMap::Detach"}},
    });
    // The map is a plug-in object: its exceptions name it as the instance.
    map.SetInstance("settings");
    EXPECT_EQ(telvtest::FormattedWhatOf([&] { map.Entry("x", true); }),
              "TELV::CValueMap::Entry: (settings) No entry found for key 'x'.");
}

TEST(MapReads, DeadLinksAreNotEntries) {
    CValueMap map;
    CValueLong* target = new CValueLong(3);
    map.SetEntry("t", target);
    CValueHardLink* link = new CValueHardLink(target);
    map.SetEntry("l", link);
    EXPECT_TRUE(map.HasEntry("l"));
    EXPECT_EQ(map.EntryLong("l"), 3);
    EXPECT_TRUE(map.RemoveEntry("t"));
    EXPECT_FALSE(map.HasEntry("l"));
    EXPECT_EQ(map.Entry("l"), link);
    EXPECT_EQ(map.GetLong("l", 9), 9);
}

TEST(MapCopy, MergeKeepsOrReplacesAndNeverRemoves) {
    CValueMap target;
    target.SetEntry("scalar", new CValueLong(1));
    target.SetEntry("only", new CValueLong(2));
    target.SetEntry("nested/keep", new CValueLong(3));
    target.SetEntry("list/0", new CValueLong(4));
    CValueMap source;
    source.SetEntry("scalar", new CValueLong(10));
    source.SetEntry("nested/add", new CValueLong(30));
    source.SetEntry("nested/keep", new CValueLong(33));
    source.SetEntry("list/1", new CValueLong(40));
    source.SetEntry("fresh", new CValueString("f"));
    source.Meta().SetEntry("m", new CValueLong(1));

    CValueMap keep(target);
    keep.Copy(source, CValue::TF_NONE, false);
    EXPECT_EQ(keep.EntryLong("scalar"), 1);
    EXPECT_EQ(keep.EntryLong("nested/keep"), 3);
    EXPECT_EQ(keep.EntryLong("nested/add"), 30);
    EXPECT_EQ(keep.EntryLong("list/0"), 4);
    EXPECT_EQ(keep.EntryLong("list/1"), 40);
    EXPECT_EQ(keep.EntryLong("only"), 2);
    EXPECT_EQ(std::string(keep.EntryString("fresh")), "f");
    EXPECT_EQ(keep.Meta().EntryLong("m"), 1);

    target.Copy(source, CValue::TF_NONE, true);
    EXPECT_EQ(target.EntryLong("scalar"), 10);
    EXPECT_EQ(target.EntryLong("nested/keep"), 33);
    EXPECT_EQ(target.EntryLong("only"), 2);
    // Copies are deep: the source's entries are not shared.
    EXPECT_NE(target.Entry("fresh"), source.Entry("fresh"));
    EXPECT_EQ(target.Entry("fresh")->Owner(), &target);

    CValueMap unchanged(target);
    EXPECT_TELV_THROW(target.Copy(CValueLong(1)), BadType, "A wrong type was assumed for 'TELV::CValueLong'.");
    EXPECT_TRUE(target.Equal(unchanged));
    CValueMap merged;
    merged.MergeNewEntries(source);
    merged.Merge(&source);
    EXPECT_TRUE(merged.Equal(source));
}

TEST(MapCopy, CloneIsDeepAndOfTheMapsKind) {
    CValueMap map;
    map.SetEntry("a/b", new CValueLong(1));
    map.Meta().SetEntry("info", new CValueString("i"));
    std::unique_ptr<CValue> clone(map.Clone());
    EXPECT_TRUE(clone->Equal(map));
    EXPECT_EQ(std::string(clone->Meta().EntryString("info")), "i");
    clone->Map()->Entry("a/b")->Long() = 2;
    EXPECT_EQ(map.EntryLong("a/b"), 1);
    // A meta map clones into a plain map.
    std::unique_ptr<CValue> metaClone(map.Meta().Clone());
    EXPECT_EQ(metaClone->Type(), typeid(CValueMap));
    // Assignment replaces everything.
    CValueMap other;
    other.SetEntry("z", new CValueLong(0));
    other = map;
    EXPECT_FALSE(other.HasEntry("z"));
    EXPECT_TRUE(other.Equal(map));
}

TEST(MapMove, MergesNestedMapsAndEmptiesTheSource) {
    CValueMap target;
    target.SetEntry("nested/keep", new CValueLong(1));
    target.SetEntry("list/0", new CValueLong(1));
    target.SetEntry("scalar", new CValueLong(1));
    CValueMap source;
    CValueLong* moved = new CValueLong(2);
    source.SetEntry("nested/new", moved);
    source.SetEntry("list/1", new CValueLong(2));
    source.SetEntry("scalar", new CValueString("s"));
    source.SetEntry("extra", new CValueLong(3));
    source.Meta().SetEntry("m", new CValueLong(5));
    target.Move(source);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_FALSE(source.HasMeta());
    EXPECT_EQ(target.EntryLong("nested/keep"), 1);
    EXPECT_EQ(target.Entry("nested/new"), moved);  // moved, not copied
    EXPECT_EQ(target.EntryLong("list/0"), 1);
    EXPECT_EQ(target.EntryLong("list/1"), 2);
    EXPECT_EQ(std::string(target.EntryString("scalar")), "s");
    EXPECT_EQ(target.EntryLong("extra"), 3);
    EXPECT_EQ(target.Meta().EntryLong("m"), 5);

    CValueMap self;
    self.SetEntry("k", new CValueLong(1));
    self.Move(self);
    EXPECT_EQ(self.EntryLong("k"), 1);
    CValueVector notAMap;
    EXPECT_TELV_THROW(self.Move(notAMap), BadType, "A wrong type was assumed for 'TELV::CValueVector'.");
    EXPECT_TELV_THROW(self.Move(self.Meta()), BadType,
                      "A wrong type was assumed for 'TELV::Impl::CValueMapMeta'.");
}

TEST(MapCompare, EqualAndSubset) {
    CValueMap a;
    a.SetEntry("x", new CValueLong(1));
    a.SetEntry("y/z", new CValueString("s"));
    CValueMap b(a);
    EXPECT_TRUE(a.Equal(b));
    EXPECT_TRUE(a.EqualData(b));
    b.Meta().SetEntry("ignored", new CValueLong(0));
    EXPECT_TRUE(a.Equal(b));
    b.SetEntry("x", new CValueDouble(1.0));
    EXPECT_FALSE(a.Equal(b));
    CValueMap c(a);
    c.SetEntry("w", new CValueLong(0));
    EXPECT_FALSE(a.Equal(c));
    EXPECT_TRUE(c.IsSubset(a));
    EXPECT_FALSE(a.IsSubset(c));
    EXPECT_TRUE(a.IsSubset(CValueMap()));
    EXPECT_FALSE(a.Equal(CValueLong(1)));
    CValueVector vector;
    EXPECT_FALSE(CValueMap().Equal(vector));
    // A plain map may compare with a meta map, not the other way round.
    CValueMap plain;
    CValueLong holder(0);
    EXPECT_TRUE(holder.Meta().Equal(plain));
    EXPECT_FALSE(plain.Equal(holder.Meta()));
}

TEST(MapFind, StartsBehindTheStartKey) {
    CValueMap map;
    map.SetEntry("a", new CValueLong(5));
    map.SetEntry("b", new CValueLong(6));
    map.SetEntry("c", new CValueLong(5));
    const CValueLong five(5);
    const CValue_Key first = map.Find(five);
    EXPECT_EQ(std::string(first.ToString()), "a");
    const CValue_Key second = map.Find(five, first);
    EXPECT_EQ(std::string(second.ToString()), "c");
    EXPECT_FALSE(map.Find(five, second).IsValid());
    EXPECT_FALSE(map.Find(five, CValue_Key("zz")).IsValid());
}

TEST(MapDispatch, MethodsByName) {
    CValueMap map;
    CValueVector args;
    CValueVector results;
    args.SetEntry(0, CValue_Key("k").Vectorize());
    args.SetEntry(1, new CValueLong(42));
    EXPECT_TRUE(map.DispatchMethodCall("SetEntry", &args, &results));
    EXPECT_EQ(map.EntryLong("k"), 42);
    EXPECT_FALSE(args.HasEntry(1));
    EXPECT_TRUE(map.DispatchMethodCall("Size", &args, &results));
    EXPECT_EQ(results.EntryLong(0), 1);
    EXPECT_TRUE(map.DispatchMethodCall("HasEntry", &args, &results));
    EXPECT_TRUE(results.EntryBool(0));
    EXPECT_TRUE(map.DispatchMethodCall("Entry", &args, &results));
    EXPECT_EQ(results.EntryLong(0), 42);
    EXPECT_NE(results.Entry(0), map.Entry("k"));
    EXPECT_TRUE(map.DispatchMethodCall("IsEmpty", &args, &results));
    EXPECT_FALSE(results.EntryBool(0));
    EXPECT_TRUE(map.DispatchMethodCall("Detach", &args, &results));
    EXPECT_EQ(results.EntryLong(0), 42);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.DispatchMethodCall("Frobnicate", &args, &results));
    EXPECT_EQ(results.EntryLong(0), 42);  // untouched
    EXPECT_TRUE(map.TestInterface(CString("CValueMap")));
    EXPECT_TRUE(map.TestInterface(CString("IPluginObject")));
    EXPECT_FALSE(map.TestInterface(CString("CValueVector")));
}

TEST(MapLock, ConcurrentWritersAndReaders) {
    CValueMap map;
    const int perThread = 2000;
    std::atomic<int> found{0};
    auto writer = [&](int base) {
        for (int i = 0; i < perThread; ++i) map.SetEntry(CValue_Key(base + i), new CValueLong(i));
    };
    auto reader = [&] {
        for (int i = 0; i < perThread; ++i)
            if (map.HasEntry(CValue_Key(i))) ++found;
    };
    std::thread t1(writer, 0), t2(writer, perThread), t3(reader);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(map.Size(), static_cast<unsigned>(2 * perThread));
    EXPECT_EQ(map.EntryLong(perThread + 5), 5);
}
