// Message ids for message names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

// GetId both looks up and assigns: an unknown name takes the next candidate id, a known one
// returns the id it has. HasId and GetKey only look, so asking for "C" or 4711 assigns nothing.
TEST(MessageIdFactoryTest, NamesGetIdsUpwardFromTheLowerBound) {
    CMessageIdFactory f(1000, 999999);
    EXPECT_EQ(f.GetId("A"), 1000);
    EXPECT_EQ(f.GetId("B"), 1001);
    EXPECT_EQ(f["A"], 1000);
    EXPECT_TRUE(f.HasId("A"));
    EXPECT_FALSE(f.HasId("C"));
    EXPECT_FALSE(f.HasId("a"));  // names are compared byte for byte
    EXPECT_EQ(f.GetKey(1001), CString("B"));
    // The second argument false turns a failed lookup into a plain return value. Without it the
    // lookup throws, as GetKey(99) does in ErrorTexts.
    EXPECT_EQ(f.GetKey(4711, false), CString(""));
}

TEST(MessageIdFactoryTest, MappingsAreSkippedByLaterIds) {
    CMessageIdFactory f(1000, 999999);
    f.GetId("first");  // 1000; the next candidate is 1001
    CValueMap m;
    m.SetEntry("X", new CValueLong(1001));
    m.SetEntry("Y", new CValueLong(1003));
    // InsertMappings leaves the candidate counter alone, so GetId itself has to step over ids that
    // a mapping already holds.
    f.InsertMappings(m, true);
    // The candidate 1001 belongs to "X", so this name gets 1002. The next candidate, 1003, belongs
    // to "Y", so "new2" ends up with 1004.
    EXPECT_EQ(f.GetId("new1"), 1002);
    EXPECT_EQ(f.GetId("new2"), 1004);
    EXPECT_EQ(f.GetId("X"), 1001);

    // Mappings may make aliases: the id is not compared with the ids in use.
    CValueMap alias;
    alias.SetEntry("AliasOfX", new CValueLong(1001));
    f.InsertMappings(alias, true);
    EXPECT_EQ(f.GetId("AliasOfX"), 1001);
    EXPECT_EQ(f.GetKey(1001), CString("AliasOfX"));  // the first in name order
}

TEST(MessageIdFactoryTest, LinksMakeAliases) {
    CMessageIdFactory f(1000, 999999);
    const int a = f.GetId("A");
    // The assigned side lends its id to the unassigned one. It does not matter which argument is
    // which, but exactly one of them must be known.
    f.CreateLink("A", "Z");
    EXPECT_EQ(f.GetId("Z"), a);
    EXPECT_EQ(f.GetKey(a), CString("A"));
    f.CreateLink("Y", "A");  // either side may be the new one
    EXPECT_EQ(f.GetId("Y"), a);
    // Two links added two names without using up an id, so the next new name gets 1001.
    EXPECT_EQ(f.GetId("next"), a + 1);
}

TEST(MessageIdFactoryTest, RunsOutOfIdsAtTheUpperBound) {
    // Both bounds are inclusive: 5 to 6 leaves room for exactly two names.
    CMessageIdFactory f(5, 6);
    EXPECT_EQ(f.GetId("a"), 5);
    EXPECT_EQ(f.GetId("b"), 6);
    // Several failing names in a row show that the factory stays exhausted and does not wrap round
    // or go past 6 after the first exception.
    for (const char* name : {"c", "d", "e"}) {
        try {
            f.GetId(name);
            ADD_FAILURE() << "no exception for " << name;
        } catch (const CExNoData& e) {
            EXPECT_STREQ(e.what(), "Ran out of IDs!");
        }
        // The name must not be entered before an id has been found, or a later GetId would return
        // an id that was never properly assigned.
        EXPECT_FALSE(f.HasId(name));
    }
    EXPECT_EQ(f.GetId("a"), 5);  // known names still answer
}

TEST(MessageIdFactoryTest, ErrorTexts) {
    CMessageIdFactory f(10, 20);
    f.GetId("known");
    CValueMap dup, outside;
    // "known" holds 10, and 12 lies within 10 to 20, so only the name clash can make this mapping
    // fail. It is inserted with the bounds test off, which shows that the clash is checked
    // regardless of that flag.
    dup.SetEntry("known", new CValueLong(12));
    // 21 is one above the upper bound, the smallest value that the bounds test has to refuse.
    outside.SetEntry("far", new CValueLong(21));
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"unknown id", [&] { f.GetKey(99); },
         {ExKind::NoData, "Key for ID '99' not found!", "TELV::CMessageIdFactory::GetKey"}},
        {"link of two new keys", [&] { f.CreateLink("u", "v"); },
         {ExKind::BadParam, "One of the keys must be currently assigned!", "TELV::CMessageIdFactory::CreateLink"}},
        {"link of two known keys",
         [&] {
             // The first call succeeds and gives "other" the id of "known". Only the second call
             // meets two assigned names and throws.
             f.CreateLink("known", "other");
             f.CreateLink("known", "other");
         },
         {ExKind::BadParam, "One of the keys must be currently unassigned!", "TELV::CMessageIdFactory::CreateLink"}},
        {"key assigned twice", [&] { f.InsertMappings(dup, false); },
         {ExKind::Generic, "The key 'known' is already assigned inside the factory!",
          "TELV::CMessageIdFactory::InsertMappings"}},
        {"id outside the bounds", [&] { f.InsertMappings(outside, true); },
         {ExKind::Generic, "The key 'far' with value '21' exceeds the valid Id boundaries!",
          "TELV::CMessageIdFactory::InsertMappings"}},
    });
    // Without the bounds test the same mapping is accepted.
    f.InsertMappings(outside, false);
    EXPECT_EQ(f.GetId("far"), 21);
}

TEST(MessageIdFactoryTest, FailedMappingsKeepTheEntriesBeforeTheFailure) {
    CMessageIdFactory f(1, 100);
    f.GetId("m");  // 1
    CValueMap m;   // integer keys first, then text keys by length: "a", "b", "m", "zz"
    m.SetEntry("a", new CValueLong(50));
    m.SetEntry("b", new CValueLong(51));
    m.SetEntry("m", new CValueLong(52));
    m.SetEntry("zz", new CValueLong(53));
    // All the values lie within 1 to 100, so the failure comes from the name "m", which already
    // holds 1. "a" and "b" are in by then and are not rolled back, while "zz" is never reached. A
    // caller who catches the exception must expect a half-applied map.
    EXPECT_THROW(f.InsertMappings(m, true), CException);
    EXPECT_TRUE(f.HasId("a"));
    EXPECT_TRUE(f.HasId("b"));
    EXPECT_FALSE(f.HasId("zz"));
    // The refused entry does not overwrite the old assignment: "m" keeps 1 and does not become 52.
    EXPECT_EQ(f.GetId("m"), 1);
}

TEST(MessageIdFactoryTest, InitReadsItsParameters) {
    CMessageIdFactory f;  // 1 .. 999999
    EXPECT_EQ(f.LowerBound(), 1);
    CValueMap p;
    p.SetEntry("LoBound", new CValueLong(500));
    p.SetEntry("HiBound", new CValueLong(501));
    p.SetEntry("Instance", new CValueString("ids"));
    CValueMap* mappings = new CValueMap;
    mappings->SetEntry("fixed", new CValueLong(501));
    p.SetEntry("Mappings", mappings);
    f.Init(&p);
    EXPECT_EQ(f.GetInstance(), CString("ids"));
    EXPECT_EQ(f.GetId("fixed"), 501);
    EXPECT_EQ(f.GetId("new"), 500);  // the next candidate moved up to the new lower bound
    // The range 500 to 501 is full: "new" took 500 and the mapping holds 501.
    EXPECT_THROW(f.GetId("newer"), CExNoData);

    CValueMap bad;
    CValueMap* far = new CValueMap;
    far->SetEntry("x", new CValueLong(5));
    bad.SetEntry("Mappings", far);
    bad.SetEntry("LoBound", new CValueLong(10));
    bad.SetEntry("HiBound", new CValueLong(20));
    CMessageIdFactory g;
    // "Mappings" was set before the bounds, yet 5 is measured against 10 to 20. Init therefore has
    // to apply the bounds first, since under the default range of 1 to 999999 the value 5 would
    // have been accepted.
    EXPECT_THROW(g.Init(&bad), CException);  // the bounds test is on
    EXPECT_FALSE(g.HasId("x"));
    // Absent bounds take their defaults again, whatever the constructor gave.
    CMessageIdFactory d(10, 20);
    CValueMap none;
    none.SetEntry("DebugLevel", new CValueLong(3));
    d.Init(&none);
    EXPECT_EQ(d.LowerBound(), 1);
    EXPECT_EQ(d.UpperBound(), 999999);
    EXPECT_EQ(d.DebugLevel(), 3u);
    // The candidate is only ever raised by Init. Here it stood at 10 and the lower bound fell to
    // 1, so it stays at 10; above, it stood at 1 and was lifted to 500.
    EXPECT_EQ(d.GetId("first"), 10);  // the next candidate stays above the new lower bound

    CValueMap noCreate;
    noCreate.SetEntry("NoCreate", new CValueBool(true));
    CMessageIdFactory h(1, 10);
    // With NoCreate set, GetId becomes a pure lookup: an unknown name raises CExBadParam even
    // though ids from 1 to 10 are still free.
    h.Init(&noCreate);
    try {
        h.GetId("unknown");
        ADD_FAILURE() << "no exception";
    } catch (const CExBadParam& e) {
        EXPECT_STREQ(e.what(), "ID for key 'unknown' not found in the factory and creation is not allowed!");
    }
    EXPECT_FALSE(h.HasId("unknown"));
    // A null parameter map leaves the earlier settings as they are, unlike a map without bounds,
    // which resets the bounds to their defaults.
    h.Init(nullptr);  // nothing
    EXPECT_TRUE(h.NoCreate());
}

TEST(MessageIdFactoryTest, GlobalFactory) {
    // The global pointer is static state shared by the whole process, so it is cleared first to
    // give the test a known start.
    CMessageIdFactory::SetGlobalObj(nullptr);
    try {
        CMessageIdFactory::Obj();
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "Global CMessageIdFactory object is not available!");
    }
    auto* first = new CMessageIdFactory(1000, 999999);
    // From here the global slot owns the factory: replacing it deletes it, and the test never
    // deletes `first` itself.
    CMessageIdFactory::SetGlobalObj(first);
    EXPECT_EQ(&CMessageIdFactory::Obj(), first);
    // Without a check for the same object, this call would delete the factory that stays
    // registered, and the next lookup would use freed memory.
    CMessageIdFactory::SetGlobalObj(first);  // the same object: nothing deleted
    EXPECT_EQ(CMessageIdFactory::Obj().GetId("ON_ACTION"), 1000);

    // A factory that replaces the global one through its parameters.
    auto* second = new CMessageIdFactory(1, 10);
    CValueMap p;
    p.SetEntry("ReplaceGlobal", new CValueBool(true));
    // `first` dangles after this call and must not be used again.
    second->Init(&p);  // deletes the first
    EXPECT_EQ(&CMessageIdFactory::Obj(), second);
    // The destructor of the registered factory resets the global pointer, so Obj() throws
    // afterwards instead of returning a reference to a deleted object.
    delete second;  // clears the global pointer
    EXPECT_THROW(CMessageIdFactory::Obj(), CException);
}

TEST(MessageIdFactoryTest, DispatchMethodCallByName) {
    CMessageIdFactory f(1000, 999999);
    CValueVector in, out;
    in.PushBack(new CValueString("A"));
    // The return value only tells whether the method name is known. The method's own result
    // arrives in entry 0 of `out`.
    EXPECT_TRUE(f.DispatchMethodCall("GetId", &in, &out));
    EXPECT_EQ(out.Entry(0, true)->Long(), 1000);
    EXPECT_TRUE(f.DispatchMethodCall("HasId", &in, &out));
    EXPECT_TRUE(out.Entry(0, true)->Bool());
    // `in` held one entry, so writing index 1 extends it to "A", "B", the two arguments of
    // CreateLink.
    in.SetEntry(1, new CValueString("B"));
    EXPECT_TRUE(f.DispatchMethodCall("CreateLink", &in, &out));
    EXPECT_EQ(f.GetId("B"), 1000);
    CValueVector keyIn;
    keyIn.PushBack(new CValueLong(1000));
    EXPECT_TRUE(f.DispatchMethodCall("GetKey", &keyIn, &out));
    EXPECT_EQ(out.Entry(0, true)->String(), CString("A"));
    CValueVector mapIn;
    CValueMap* m = new CValueMap;
    m->SetEntry("M", new CValueLong(2000));
    mapIn.PushBack(m);
    // The second argument switches the bounds test on; 2000 passes because it lies within 1000 to
    // 999999.
    mapIn.PushBack(new CValueBool(true));
    EXPECT_TRUE(f.DispatchMethodCall("InsertMappings", &mapIn, &out));
    EXPECT_EQ(f.GetId("M"), 2000);
    // An unknown method name is reported by false, not by an exception.
    EXPECT_FALSE(f.DispatchMethodCall("Unknown", &in, &out));
    EXPECT_TRUE(f.TestInterface("CMessageIdFactory"));
    EXPECT_TRUE(f.TestInterface("IPluginObject"));
    EXPECT_FALSE(f.TestInterface("CThread"));
}

TEST(MessageIdFactoryTest, ConcurrentNamesGetDistinctIds) {
    CMessageIdFactory f(1, 999999);
    constexpr int kThreads = 4, kNames = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                // All four threads ask for these names, so they compete to create the same entry.
                // The "own" names below are asked for by one thread each and compete only for the
                // counter.
                f.GetId(("shared" + std::to_string(i)).c_str());
                f.GetId(("own" + std::to_string(t) + "_" + std::to_string(i)).c_str());
            }
        });
    for (auto& th : threads) th.join();
    // There are 500 shared names and 4 * 500 own ones, 2500 in all, which should hold the ids 1 to
    // 2500. The size of 2502 covers index 0, which stays unused, and one index beyond the last id.
    std::vector<bool> used(kNames * (kThreads + 1) + 2, false);
    int distinct = 0;
    for (int i = 0; i < kNames; ++i) {
        const int id = f.GetId(("shared" + std::to_string(i)).c_str());
        // This has to be an ASSERT: going on with an id that is too large would index past the end
        // of the vector.
        ASSERT_LT(id, static_cast<int>(used.size()));
        EXPECT_FALSE(used[id]);
        used[id] = true;
        ++distinct;
        for (int t = 0; t < kThreads; ++t) {
            const int own = f.GetId(("own" + std::to_string(t) + "_" + std::to_string(i)).c_str());
            ASSERT_LT(own, static_cast<int>(used.size()));
            EXPECT_FALSE(used[own]);
            used[own] = true;
            ++distinct;
        }
    }
    EXPECT_EQ(distinct, kNames * (kThreads + 1));
    // The next id is 2501, so no thread that lost the race for a shared name used up an id on the
    // way.
    EXPECT_EQ(f.GetId("after"), kNames * (kThreads + 1) + 1);
}
