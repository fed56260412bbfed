// Messages: construction, copies, the synchronisation event and the vector form.
#include <gtest/gtest.h>

#include <memory>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

// Counts destroyed payloads for the tests below, which reset it before use. A plain int is enough
// because they create and delete everything on one thread.
int g_deleted = 0;

// The base destructor is virtual, so a delete through a base pointer is counted as well.
struct CTrackedString : public CValueString {
    explicit CTrackedString(const char* s) : CValueString(s, CString::NPOS) {}
    ~CTrackedString() override { ++g_deleted; }
};

}  // namespace

TEST(MessageTest, FieldsAndAddresses) {
    CValueLong payload(5);
    CMessage m(1234, &payload, CMessage::MP_LOW);
    EXPECT_EQ(m.Id(), 1234);
    EXPECT_EQ(m.Data(), &payload);
    EXPECT_EQ(m.Priority(), CMessage::MP_LOW);
    EXPECT_EQ(m.GetAddress().Type(), CTea::NONE);
    EXPECT_EQ(m.GetEvent(), nullptr);

    const CTea origin(CTea::PROCESS, 99u);
    CMessage addressed(origin, 7, nullptr, CMessage::MP_HIGH);
    EXPECT_TRUE(addressed.GetAddress() == origin);
    addressed.SetAddress(CTea(CTea::INET, 16777343u, 1));
    EXPECT_EQ(addressed.GetAddress().Type(), CTea::INET);

    try {
        // The constructor that takes an origin refuses an address of type NONE, whereas the one
        // without an origin accepts having none and leaves the type at NONE.
        CMessage bad(CTea(), 7, &payload, CMessage::MP_HIGH);
        ADD_FAILURE() << "no exception";
    } catch (const CExBadParam& e) {
        EXPECT_STREQ(e.what(), "Originator of the original message is unknown!");
    }
    EXPECT_EQ(payload.Long(), 5);  // still the caller's
}

TEST(MessageTest, DestroyingAMessageSetsItsEventOnce) {
    CEvent event(true);
    {
        CMessage m(1, nullptr, CMessage::MP_NORMAL);
        m.SetEvent(&event);
        EXPECT_EQ(event.Test(), CSyncObject::SO_NOT_SIGNALED);
    }
    // This successful Lock consumes the signal, so the next one times out. A second signal from
    // the same message would show up there.
    EXPECT_EQ(event.Lock(0), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(event.Lock(0), CSyncObject::SO_TIMEOUT);
    { CMessage m(1, nullptr, CMessage::MP_NORMAL); }
    EXPECT_EQ(event.Lock(0), CSyncObject::SO_TIMEOUT);
}

TEST(MessageTest, DeletingAMessageLeavesItsPayload) {
    g_deleted = 0;
    auto* payload = new CTrackedString("p");
    // A message never frees its payload in its destructor. Whoever handles the message has to
    // delete the payload as well.
    delete new CMessage(1, payload, CMessage::MP_NORMAL);
    EXPECT_EQ(g_deleted, 0);
    delete payload;
    EXPECT_EQ(g_deleted, 1);
}

TEST(MessageTest, CloneMoveDataTakesThePayloadOver) {
    g_deleted = 0;
    auto* payload = new CTrackedString("moved");
    CEvent event(true);
    auto* source = new CMessage(CTea(CTea::PROCESS, 3u), 40, payload, CMessage::MP_LOW);
    source->SetEvent(&event);
    // The payload pointer itself changes hands and the source is left with null, so only one
    // message refers to it afterwards. MSGID_SAME keeps the id 40; another number, as below,
    // replaces it.
    std::unique_ptr<CMessage> same(source->CloneMoveData(CMessage::MSGID_SAME));
    EXPECT_EQ(same->Id(), 40);
    EXPECT_EQ(same->Data(), payload);
    EXPECT_EQ(same->Priority(), CMessage::MP_LOW);
    EXPECT_TRUE(same->GetAddress() == source->GetAddress());
    // The event stays with the source. A sender waiting on it is therefore released when the
    // source is deleted, not when the clone is.
    EXPECT_EQ(same->GetEvent(), nullptr);
    EXPECT_EQ(source->Data(), nullptr);
    delete source;
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(event.Lock(0), CSyncObject::SO_SIGNALED);

    std::unique_ptr<CMessage> renamed(same->CloneMoveData(41));
    EXPECT_EQ(renamed->Id(), 41);
    EXPECT_EQ(renamed->Data(), payload);
    // The unique_ptr frees only the message, so the payload has to be deleted by hand while the
    // message can still name it.
    delete renamed->Data();
}

TEST(MessageTest, CloneCopiesThePayloadDeeply) {
    CValueMap* map = new CValueMap;
    map->SetEntry("a", new CValueLong(1));
    CMessage m(CTea(CTea::PROCESS, 8u), 3, map, CMessage::MP_HIGH);
    std::unique_ptr<CMessage> c(m.Clone());
    ASSERT_NE(c->Data(), nullptr);
    EXPECT_NE(c->Data(), map);
    EXPECT_TRUE(c->Data()->Equal(*map));
    EXPECT_EQ(c->Id(), 3);
    EXPECT_EQ(c->Priority(), CMessage::MP_HIGH);
    EXPECT_TRUE(c->GetAddress() == m.GetAddress());
    // Changing the original map after the copy shows that the clone shares no entries with it: the
    // clone still reads 1.
    map->SetEntry("a", new CValueLong(2));
    EXPECT_EQ(c->Data()->Map()->Entry("a", true)->Long(), 1);
    delete c->Data();
    delete map;

    // Owning pointer values are not copied.
    int* object = new int(1);
    CValueOwnedPointer<int>* owning = new CValueOwnedPointer<int>(object);
    CMessage o(4, owning, CMessage::MP_NORMAL);
    // A copied owning pointer would leave two values that both delete the same int, so Clone
    // refuses with an exception. The message and its payload stay as they were.
    EXPECT_THROW(o.Clone(), CExBadParam);
    delete owning;
}

TEST(MessageTest, VectorFormRoundTrip) {
    CValueString payload("text", CString::NPOS);
    CMessage m(CTea(CTea::INET, 16777343u, 8080), 1001, &payload, CMessage::MP_LOW);
    std::unique_ptr<CValueVector> v(m.Vectorize());
    // The entries are, in order, the id, the payload, the priority and the address. The address is
    // a vector of its own with its type in entry 0.
    ASSERT_EQ(v->Size(), 4u);
    EXPECT_EQ(v->Entry(0, true)->Long(), 1001);
    // The payload is copied into the vector. It lives on the stack here, so it could not be handed
    // over to a vector that deletes its entries.
    EXPECT_NE(v->Entry(1, true), &payload);
    EXPECT_EQ(v->Entry(1, true)->String(), CString("text"));
    EXPECT_EQ(v->Entry(2, true)->Long(), CMessage::MP_LOW);
    EXPECT_EQ(v->Entry(3, true)->Vector()->Entry(0, true)->Long(), CTea::INET);

    g_deleted = 0;
    CMessage target(1, new CTrackedString("old"), CMessage::MP_HIGH);
    // Unlike the destructor, Devectorize deletes the payload it replaces. The former payload must
    // therefore be a heap object that nobody else will delete.
    target.Devectorize(v.get());
    EXPECT_EQ(g_deleted, 1);  // the former payload
    EXPECT_EQ(target.Id(), 1001);
    EXPECT_EQ(target.Priority(), CMessage::MP_LOW);
    EXPECT_EQ(target.Data()->String(), CString("text"));
    EXPECT_TRUE(target.GetAddress() == m.GetAddress());
    delete target.Data();

    // A message without an address is valid in memory but has no vector form, because the address
    // type NONE cannot be written.
    CMessage unaddressed(2, &payload, CMessage::MP_NORMAL);
    try {
        unaddressed.Vectorize();
        ADD_FAILURE() << "no exception";
    } catch (const CExIo& e) {
        EXPECT_STREQ(e.what(), "Error vectorizing CTea. Invalid AddrType.");
    }

    // Entry 3 must be a vector.
    v->SetEntry(3, new CValueLong(1));
    CMessage other(3, nullptr, CMessage::MP_NORMAL);
    EXPECT_THROW(other.Devectorize(v.get()), CExBadType);
    // The id in the vector is 1001, yet the message still has 3: the entries are checked before
    // the id is overwritten.
    EXPECT_EQ(other.Id(), 3);
}
