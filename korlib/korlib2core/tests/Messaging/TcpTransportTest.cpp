// The TCP message transport between message threads over 127.0.0.1, its
// internal sender and direct sending, and the socket probe.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CTcpClientSocket.h"
#include "korlib2core/Messaging/CTcpServerSocket.h"
#include "korlib2core/Messaging/CTcpTransport.h"
#include "../NetTestUtil.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/IExceptionHandler.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"

namespace tcptransporttest {

using namespace TELV;
using namespace nettest;
using telvtest::CoreTest;

namespace {

// KorInit runs again before the body of each test in this fixture. The state check is a fatal
// assertion inside SetUp, so when it fails gtest skips the test body and no transport is built on
// a library that did not come up.
class TcpTransportTest : public CoreTest {
protected:
    void SetUp() override {
        KorInit(3);
        ASSERT_EQ(KorState(), 0xFF04);
    }
};

// Keeps the formatted text of every exception it is given.
class CFailures : public IExceptionHandler {
public:
    // Failures can arrive on a message thread while the test thread reads, hence the lock. Just
    // the formatted text is stored, so nothing here depends on the exception object after the
    // call.
    void Handle(const CException& e) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_texts.push_back(e.FormattedWhat());
    }
    // Returns a copy made under the lock, so callers can walk the texts while new failures are
    // still being added.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_texts;
    }
    // Must not hold m_lock itself: Texts takes it, and std::mutex is not recursive.
    bool Has(const std::string& part) {
        for (const std::string& t : Texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// The data is owned by the record, which makes the record movable but not copyable. The address
// can be used as the destination of an answer.
struct StReceived {
    int id;
    CTea from;
    std::unique_ptr<CValue> data;
};

// A message thread that keeps what it receives.
class CPeer : public CMessageThread {
public:
    // The handler is attached in the body because m_failures, a member, does not exist yet while
    // the base class is being constructed.
    explicit CPeer(const char* name) : CMessageThread(new CTcpTransport(new CBinarySerializer(), name), nullptr, name, 100) {
        SetExceptionHandler(&m_failures);
    }
    // Stops the loop while Handler and the members it writes to still exist; by the time the base
    // destructor runs they are gone. The handler is detached last, so failures during the stop are
    // still recorded and the base is not left pointing at a destroyed m_failures.
    ~CPeer() override {
        Stop(true, true);
        SetExceptionHandler(nullptr);
    }
    // The static_cast holds because the constructor installs a CTcpTransport.
    CTcpTransport& Transport() { return *static_cast<CTcpTransport*>(GetTransport()); }
    void Configure(const CValueMap& parameters) { Transport().Init(&parameters); }
    // Needs a transport already configured as a server, since it goes through the server socket.
    // It reads back the port the system picked for ServeOnPort 0.
    int ServerPort() { return Transport().GetServerSocket()->SocketAddress().IpAddr().port; }

    // The next message received within the time, or an empty record (id 0).
    StReceived Next(int milliseconds = 5000) {
        StReceived r{0, CTea(), nullptr};
        // Polls instead of waiting on a signal. The lock is taken anew for each attempt, so
        // Handler can append between two attempts. On a timeout r keeps id 0, which the callers'
        // id checks then report.
        Eventually(
            [&] {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_received.empty()) return false;
                // The record is moved out before the erase because it cannot be copied. Taking
                // from the front keeps the order of arrival.
                r = std::move(m_received.front());
                m_received.erase(m_received.begin());
                return true;
            },
            milliseconds);
        return r;
    }
    std::size_t Pending() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received.size();
    }
    CFailures& Failures() { return m_failures; }

protected:
    // Takes over the payload: the unique_ptr deletes it with the record. A message without payload
    // gives an empty pointer, which the tests check before they read the data.
    int Handler(CMessage* message) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_received.push_back({message->Id(), message->GetAddress(), std::unique_ptr<CValue>(message->Data())});
        return 1;
    }

private:
    std::mutex m_lock;
    std::vector<StReceived> m_received;
    CFailures m_failures;
};

// Works on a copy of the extra entries. The server flag and the port are written last and win over
// the same keys in extra, while MaxClients is a default that extra can replace.
CValueMap ServerParams(CValueMap extra = CValueMap()) {
    CValueMap p(extra);
    p.SetEntry("IsServer", new CValueBool(true));
    // Port 0 asks the system for a free port, so tests do not collide on a fixed number. Clients
    // must take the real one from ServerPort.
    p.SetEntry("ServeOnPort", new CValueLong(0));
    if (!p.HasEntry("MaxClients")) p.SetEntry("MaxClients", new CValueLong(4));
    return p;
}

// The port is normally the ServerPort of a peer configured earlier, or a ClosedPort when the
// connect is meant to fail.
CValueMap ClientParams(int port, CValueMap extra = CValueMap()) {
    CValueMap p(extra);
    p.SetEntry("IsClient", new CValueBool(true));
    p.SetEntry("ConnectToIp", new CValueString("127.0.0.1"));
    p.SetEntry("ConnectToPort", new CValueLong(port));
    return p;
}

CValueMap With(const char* key, CValue* value) {
    CValueMap m;
    m.SetEntry(key, value);
    return m;
}

}  // namespace

TEST_F(TcpTransportTest, TwoMessageThreadsExchangeEncipheredMessages) {
    CPeer server("server");
    CRecorder notes;
    CValueMap serverExtra;
    serverExtra.SetEntry("ConnectNotify", new CValuePointer<INotifiable>(&notes));
    serverExtra.SetEntry("DisconnectNotify", new CValuePointer<INotifiable>(&notes));
    // The server has to be configured first: its port is known only then, and a client without
    // DelayedConnect connects inside its own Configure.
    server.Configure(ServerParams(serverExtra));
    server.Start();

    auto client = std::make_unique<CPeer>("client");
    // Encrypt is set on the client alone. The check of the server's slot further down shows that
    // the accepted side follows the client.
    client->Configure(ClientParams(server.ServerPort(), With("Encrypt", new CValueBool(true))));
    client->Start();
    EXPECT_FALSE(client->GetTransport()->IsConnectedSend());  // no keep-alive over TCP

    auto* payload = new CValueMap();
    payload->SetEntry("greeting", new CValueString("hello, server"));
    payload->SetEntry("count", new CValueLong(3));
    // The copy to compare with is made before the send, because the payload is given away with the
    // message and may not be touched afterwards.
    const std::unique_ptr<CValue> expected(payload->Clone(CValue::TF_NONE));
    client->TakeMessage(new CMessage(2001, payload), CMessage::MM_SYNC);

    StReceived in = server.Next();
    ASSERT_EQ(in.id, 2001);
    ASSERT_TRUE(in.data);
    EXPECT_TRUE(in.data->Equal(*expected));
    EXPECT_EQ(in.from.Type(), CTea::INET);
    // The notification is not tied to the delivery of the message, so it is polled for instead of
    // being expected at once.
    EXPECT_TRUE(Eventually([&] { return notes.Count(CServerSocket::MSGID_CLIENT_CONNECTED) == 1; }));
    // The cast gives null for an empty slot as well as for another socket type, and the assertion
    // below stops the test before the pointer is used.
    auto* slot = dynamic_cast<CTcpClientSocket*>(server.Transport().GetServerSocket()->Client(0));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsEncrypted());

    // The answer goes back to the address the message came from.
    server.TakeMessage(new CMessage(in.from, 2002, new CValueString("hello, client")), CMessage::MM_SYNC);
    StReceived back = client->Next();
    ASSERT_EQ(back.id, 2002);
    ASSERT_TRUE(back.data);
    EXPECT_EQ(back.data->String(), "hello, client");

    // Several asynchronous messages arrive in order.
    for (int i = 0; i < 5; ++i) client->TakeMessage(new CMessage(3000 + i, new CValueLong(i)));
    for (int i = 0; i < 5; ++i) {
        // Takes the messages one by one, so a swapped pair fails on both id and value: the third
        // turn expects id 3002 with value 2.
        StReceived r = server.Next();
        EXPECT_EQ(r.id, 3000 + i);
        ASSERT_TRUE(r.data);
        EXPECT_EQ(r.data->Long(), i);
    }
    EXPECT_TRUE(server.Failures().Texts().empty());
    EXPECT_TRUE(client->Failures().Texts().empty());

    // A client that goes away is reported to the disconnect notify.
    client.reset();
    EXPECT_TRUE(Eventually([&] { return notes.Count(CServerSocket::MSGID_CLIENT_DISCONNECTED) == 1; }));
}

// Builds a chain in which "near" connects to "both" and "both" connects to "far". Each peer is
// configured after the one it connects to, since it needs that peer's port.
TEST_F(TcpTransportTest, ServerAndClientInOneTransportRouteByAddress) {
    CPeer far("far");
    far.Configure(ServerParams());
    far.Start();
    CPeer both("both");
    CValueMap params = ServerParams();
    CValueMap client = ClientParams(far.ServerPort());
    // Merges the client entries into the server entries so that one transport gets both sockets.
    // The values are cloned so that the two maps do not share the same objects.
    for (const auto& entry : client) params.SetEntry(entry.first, entry.second->Clone(CValue::TF_NONE));
    both.Configure(params);
    both.Start();
    CPeer near("near");
    near.Configure(ClientParams(both.ServerPort()));
    near.Start();

    // To the client address: out on the client socket, to "far".
    both.TakeMessage(new CMessage(both.Transport().ClientAddress(), 1, nullptr), CMessage::MM_SYNC);
    EXPECT_EQ(far.Next().id, 1);

    // To an accepted peer: out through the server socket, to "near".
    near.TakeMessage(new CMessage(10, nullptr), CMessage::MM_SYNC);
    StReceived fromNear = both.Next();
    ASSERT_EQ(fromNear.id, 10);
    both.TakeMessage(new CMessage(fromNear.from, 2, nullptr), CMessage::MM_SYNC);
    EXPECT_EQ(near.Next().id, 2);

    // Without address a server transport refuses the message.
    EXPECT_TELV_THROW(both.TakeMessage(new CMessage(3, new CValueLong(3)), CMessage::MM_SYNC), Generic,
                      "This server cannot send to non-INET addresses!");
    // Gives a wrongly routed message time to arrive; without the pause the two zero counts could
    // pass too early.
    CThread::Sleep(100);
    EXPECT_EQ(far.Pending(), 0u);
    EXPECT_EQ(near.Pending(), 0u);
}

TEST_F(TcpTransportTest, PayloadsStayTheSendersWhenNotConsumed) {
    CPeer server("server");
    server.Configure(ServerParams());
    server.Start();
    CPeer client("client");
    client.Configure(ClientParams(server.ServerPort(), With("ConsumeMsgData", new CValueBool(false))));
    client.Start();
    EXPECT_FALSE(client.Transport().ConsumesMessageData());

    // The payload is a local variable, so a transport that deleted it would destroy an object not
    // made with new. That is why ConsumeMsgData must be off here, and the synchronous send keeps
    // the variable in use until the sending is done.
    CValueString kept("still mine");
    client.TakeMessage(new CMessage(1, &kept), CMessage::MM_SYNC);
    EXPECT_EQ(kept.String(), "still mine");  // the sender's object survived the send
    StReceived r = server.Next();
    ASSERT_EQ(r.id, 1);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(r.data->String(), "still mine");
}

TEST_F(TcpTransportTest, DirectSendingNeedsSynchronousMode) {
    CPeer server("server");
    server.Configure(ServerParams());
    server.Start();
    CPeer client("client");
    client.Configure(ClientParams(server.ServerPort(), With("DirectSend", new CValueBool(true))));
    ASSERT_NE(client.Transport().GetSender(), nullptr);
    // With DirectSend the sender object exists, but its thread does not run, and the client itself
    // is not started either. Sending therefore happens on the calling thread.
    EXPECT_FALSE(client.Transport().GetSender()->IsRunning());

    client.TakeMessage(new CMessage(1, new CValueLong(1)), CMessage::MM_ASYNC);
    // Checked without polling, because the failure is already recorded when TakeMessage returns.
    EXPECT_TRUE(client.Failures().Has("Direct sending requires 'CMessage::sync' mode attribute!"));
    client.TakeMessage(new CMessage(2, new CValueLong(2)), CMessage::MM_SYNC);  // sent on this thread
    StReceived r = server.Next();
    EXPECT_EQ(r.id, 2);
    CThread::Sleep(100);
    EXPECT_EQ(server.Pending(), 0u);  // the asynchronous one was dropped
}

TEST_F(TcpTransportTest, FailuresOfSendingReachTheOwnersHandler) {
    // Nothing listens: the delayed connect fails on the first send.
    CPeer lonely("lonely");
    // DelayedConnect moves the connect from Init to the first send. The same closed port therefore
    // shows up as a recorded failure here and as an exception from Configure for "eager" below.
    CValueMap delayed = ClientParams(ClosedPort(), With("DelayedConnect", new CValueBool(true)));
    lonely.Configure(delayed);  // no connect yet
    // The synchronous call returns after the attempt has failed, so the handler can be checked
    // right away.
    lonely.TakeMessage(new CMessage(1, new CValueLong(1)), CMessage::MM_SYNC);
    EXPECT_TRUE(lonely.Failures().Has("Last error: Failed to connect."));

    // Without the delay the connect fails in Init.
    CPeer eager("eager");
    EXPECT_TELV_THROW(eager.Configure(ClientParams(ClosedPort())), Io, "Last error: Failed to connect.");

    // A transport without sockets.
    CPeer idle("idle");
    // IsServer is false and no client entries are given, so Init succeeds but leaves nothing to
    // send through.
    idle.Configure(With("IsServer", new CValueBool(false)));
    idle.TakeMessage(new CMessage(1, new CValueLong(1)), CMessage::MM_SYNC);
    EXPECT_TRUE(idle.Failures().Has("The transport is not configured to send data!"));
    const auto start = Clock::now();
    idle.Transport().Receive();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));  // no sockets: no wait
}

TEST_F(TcpTransportTest, ReceiveWaitsForDataAndDeliversNothingAfterShutdown) {
    CPeer server("server");  // not started: the test drives Receive itself
    server.Configure(ServerParams());
    const auto start = Clock::now();
    server.Transport().Receive();
    // The lower bound leaves some slack below the expected wait. It shows that Receive blocks for
    // a while on silent peers instead of returning at once, which would make a thread loop spin.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));  // silent peers: about 300 ms

    const int fd = RawConnect(server.ServerPort());
    ASSERT_TRUE(SendAll(fd, Frame(77, "")));
    // Waits until the bytes have reached the server. Otherwise the queue could be empty below
    // merely because the frame was still on its way, and the test would prove nothing about
    // Shutdown.
    ASSERT_TRUE(Eventually([&] { return server.Transport().GetServerSocket()->HasData(); }));
    server.Transport().Shutdown();
    server.Transport().Receive();
    EXPECT_EQ(server.GetQueue()->Count(), 0);
    ::close(fd);
}

TEST_F(TcpTransportTest, ARefusedFrameIsReportedAndTheThreadGoesOn) {
    CPeer server("server");
    server.Configure(ServerParams(With("MaxFrameLength", new CValueLong(64))));
    server.Start();
    const int bad = RawConnect(server.ServerPort());
    // The text alone has 100 bytes, so the frame is over the limit of 64 whatever the serializer
    // adds.
    ASSERT_TRUE(SendAll(bad, Frame(1, Serialized(CValueString(std::string(100, 'z').c_str())))));
    // The server drops the connection that sent the refused frame, so the second half of the test
    // has to open a new one.
    EXPECT_TRUE(ClosedByPeer(bad));
    EXPECT_TRUE(Eventually([&] { return server.Failures().Has("exceeds the limit of 64 bytes!"); }));
    EXPECT_TRUE(server.Failures().Has("TELV::CTcpTransport::Receive"));
    ::close(bad);

    const int good = RawConnect(server.ServerPort());
    // A small frame on a fresh connection shows that the receive loop survived the failure.
    ASSERT_TRUE(SendAll(good, Frame(2, Serialized(CValueLong(8)))));
    StReceived r = server.Next();
    EXPECT_EQ(r.id, 2);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(r.data->Long(), 8);
    ::close(good);
}

TEST_F(TcpTransportTest, AQuitMessageEndsTheInternalSenderWhichStartsAgainWhenNeeded) {
    CPeer server("server");
    server.Configure(ServerParams());
    server.Start();
    CPeer client("client");
    client.Configure(ClientParams(server.ServerPort()));
    client.Start();
    CTcpTransport::CInternalSender* sender = client.Transport().GetSender();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->GetInstance(), "TcpTransport internal sender");

    client.TakeMessage(new CMessage(CMessage::MSGID_QUIT, nullptr), CMessage::MM_SYNC);
    // The quit message passes through the sender's own thread and ends it, while the client's
    // message thread is not checked here.
    EXPECT_TRUE(Eventually([&] { return !sender->IsRunning(); }));
    // The peer got the quit message and ended its loop.
    EXPECT_EQ(server.Next().id, CMessage::MSGID_QUIT);
    EXPECT_TRUE(Eventually([&] { return !server.IsRunning(); }));

    // The server left its loop because of the quit message and must be started again. Neither side
    // is configured again, so the existing sockets carry the next message.
    server.Start();
    client.TakeMessage(new CMessage(5, nullptr), CMessage::MM_SYNC);  // returns: the sender runs again
    EXPECT_EQ(server.Next().id, 5);
}

TEST_F(TcpTransportTest, TheProbeTellsWhetherAnEndpointAcceptsAMessage) {
    CPeer server("server");
    server.Configure(ServerParams());
    server.Start();

    const CValueMap toServer = ClientParams(server.ServerPort());
    // The probe is built from the same parameters as a client transport. Its question is answered
    // by really sending a message without payload, which the server then receives like any other.
    CSocketProbe reachable(&toServer);
    EXPECT_TRUE(reachable.IsSocketAccessible());
    EXPECT_FALSE(reachable.IsRunning());
    StReceived r = server.Next();
    EXPECT_EQ(r.id, CSocketProbe::MSGID_SOCKET_PROBE);
    EXPECT_FALSE(r.data);

    const CValueMap delayed = ClientParams(ClosedPort(), With("DelayedConnect", new CValueBool(true)));
    // With the delayed connect the constructor succeeds and the failure turns into a false answer.
    // Without it, as below, the constructor itself throws, so callers have to expect both
    // outcomes.
    CSocketProbe unreachable(&delayed);
    EXPECT_FALSE(unreachable.IsSocketAccessible());

    const CValueMap eager = ClientParams(ClosedPort());
    EXPECT_TELV_THROW(CSocketProbe probe(&eager), Io, "Last error: Failed to connect.");
}

}  // namespace tcptransporttest
