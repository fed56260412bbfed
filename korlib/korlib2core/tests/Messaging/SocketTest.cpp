// The socket base classes and the socket check thread, over the loopback
// interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CClientSocket.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CServerSocket.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "../NetTestUtil.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

namespace sockettest {

using namespace TELV;
using telvtest::CoreTest;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the condition holds or two seconds have passed.
bool Eventually(const std::function<bool()>& condition) { return nettest::Eventually(condition, 2000); }

// A connected client over the base class: messages are 4-byte ids.
class CTestClient : public CClientSocket {
public:
    // Close runs here because a virtual call from a base destructor would no longer reach this
    // override. It also takes the object off the check thread's list while it is still whole.
    ~CTestClient() override { Close(); }
    // Connects with a blocking connect to the address that Init stored, then hands the descriptor
    // to the base class and registers it with the check thread. A failing step sets m_eError and
    // returns false with nothing left registered.
    bool Open() override {
        // Tested before a descriptor is created, so a second Open leaves the running connection as
        // it is.
        if (m_bOpen) {
            m_eError = SE_ALREADY_OPEN;
            return false;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_eError = SE_CREATE_FAILED;
            return false;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The address number is copied unchanged, so it has to be in network byte order already.
        // The port is kept in host order and needs htons.
        to.sin_addr.s_addr = m_address.IpAddr().number;
        to.sin_port = htons(static_cast<std::uint16_t>(m_address.IpAddr().port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            m_eError = SE_CONNECT_FAILED;
            return false;
        }
        // BindSocket comes before Add because Add is given m_hSocket, which Open does not set
        // itself. It also throws if the socket is already open.
        BindSocket(static_cast<std::uint64_t>(fd));
        CSocketCheckThread::Obj().Add(m_hSocket, this, nullptr);
        return true;
    }
    void Close() override {
        // m_hSocket is tested and cleared under the state lock, so of two closing threads one does
        // the work and the other returns. The same test makes the Close in the destructor harmless
        // after an explicit one.
        CCriticalSectionGuard guard(m_stateLock);
        if (m_hSocket == INVALID_HANDLE) return;
        // Deregister before closing: the system may hand a closed descriptor number to the next
        // socket, and the check thread would then watch a stranger under this object's record.
        CSocketCheckThread::Obj().Remove(m_hSocket);
        CloseHelper();
        m_hSocket = INVALID_HANDLE;
    }
    bool CanConnect() const override { return true; }
    // Puts just the id on the wire, four bytes in host byte order; the message's data is not sent.
    // The send lock spans Write and Flush so that the bytes of two senders cannot mix.
    bool Send(const CMessage* message) override {
        CCriticalSectionGuard guard(m_sendLock);
        std::int32_t id = message->Id();
        Write(reinterpret_cast<unsigned char*>(&id), 4);
        return Flush();
    }
    // Blocks until a whole id is there and returns a new message that the caller must delete. If
    // Read yields 0 the result is null and the data event keeps its state.
    CMessage* Receive() override {
        unsigned char bytes[4];
        std::size_t got = 0;
        // TCP keeps no message borders, so an id may arrive in pieces. If the first Read gives 3
        // bytes, the next asks for 1 byte at bytes + 3.
        while (got < 4) {
            const std::size_t n = Read(bytes + got, 4 - got);
            if (n == 0) return nullptr;
            got += n;
        }
        std::int32_t id;
        std::memcpy(&id, bytes, 4);
        m_dataEvent.Reset();  // consumed: the check thread announces what follows
        return new CMessage(id, nullptr);
    }
    // Access for the tests.
    using CSocket::Flush;
    using CSocket::PeekDataSize;
    using CSocket::Read;
    using CSocket::SetState;
    using CSocket::ThrowOnError;
    using CSocket::Write;
    // Sets the error directly, so that ThrowOnError can be checked for states that are hard to
    // provoke on a real connection.
    void SetError(EnSockError e) { m_eError = e; }
};

// Listens on a loopback port picked by the system and leaves accepting to the base class and the
// check thread. It carries no messages itself, hence the empty Send and Receive; data passes
// through the client slots.
class CTestServer : public CServerSocket {
public:
    // In this constructor body a virtual call already resolves to CTestServer's CreateClient,
    // which would not be so in the base constructor.
    explicit CTestServer(int slots) { ResizeClientVector(slots); }
    ~CTestServer() override { Close(); }
    bool Open() override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 from the initializer, which lets the system choose a free port, so
        // parallel test runs do not collide.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            m_eError = SE_CONNECT_FAILED;
            return false;
        }
        socklen_t len = sizeof at;
        // Reads back the chosen port; before bind there would be none to read. Tests get it
        // through Port().
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
        m_nPort = ntohs(at.sin_port);
        m_hSocket = static_cast<std::uint64_t>(fd);
        // Handle and open flag are set before Add, since the check thread may look at the object
        // as soon as it is registered, and a socket that is not open is not listened to.
        m_bOpen = true;
        CSocketCheckThread::Obj().Add(m_hSocket, this, nullptr);
        return true;
    }
    void Close() override {
        if (m_hSocket == INVALID_HANDLE) return;
        CSocketCheckThread::Obj().Remove(m_hSocket);
        // Waits until the check thread has acknowledged the removal, so that the descriptor is not
        // closed while a running pass may still use it.
        CSocketCheckThread::Obj().WaitSocketChangeAck();
        m_bOpen = false;
        SysCloseSocket();
        m_hSocket = INVALID_HANDLE;
    }
    bool Send(const CMessage*) override { return false; }
    CMessage* Receive() override { return nullptr; }
    // Every client made here is a CTestClient, which is what lets a test cast the result of
    // Client() down to that type.
    CClientSocket* CreateClient() override { return new CTestClient(); }
    int Port() const { return m_nPort; }

private:
    int m_nPort = 0;
};

// Records the messages of connects and disconnects.
class CRecorder : public INotifiable {
public:
    // Takes over the message: the id and the peer's endpoint are copied out, then the data and the
    // message are deleted. The data goes first because it is reached through the message.
    void Notify(CMessage* message) override {
        std::lock_guard<std::mutex> g(m);
        ids.push_back(message->Id());
        CTea peer;
        peer.Devectorize(message->Data());
        peers.push_back(peer);
        delete message->Data();
        delete message;
    }
    // Meant for polling from the test thread while notifications come in. Tests read ids and peers
    // without the lock, so they first wait until the expected count is reached and no further
    // event is due.
    std::size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return ids.size();
    }
    // Guards both vectors. They grow together, so the same index in ids and peers belongs to the
    // same notification.
    std::mutex m;
    std::vector<int> ids;
    std::vector<CTea> peers;
};

using nettest::RawConnect;

// A plain listening socket and the connections it accepts.
struct RawListener {
    // Binds to port 0 and reads the chosen port back. With the backlog the system completes
    // connections by itself, so a test can call a client's Open and then Accept on the same thread
    // without a deadlock.
    RawListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(fd, 128);
        socklen_t len = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
        port = ntohs(at.sin_port);
    }
    // Closes what is still listed in accepted. A test that closes such a descriptor itself must
    // clear the list, or its number would be closed twice and might by then belong to another
    // socket.
    ~RawListener() {
        for (int a : accepted) ::close(a);
        ::close(fd);
    }
    int Accept() {
        const int a = ::accept(fd, nullptr, nullptr);
        accepted.push_back(a);
        return a;
    }
    int fd;
    int port;
    std::vector<int> accepted;
};

CValueMap ClientParams(int port) {
    CValueMap p;
    p.SetEntry("ConnectToIp", new CValueString("127.0.0.1"));
    p.SetEntry("ConnectToPort", new CValueLong(port));
    return p;
}

// Starts the core before each test body. The tests about starting and stopping the core use
// CoreTest directly, because they control its state themselves.
class SocketTest : public CoreTest {
protected:
    void SetUp() override {
        KorInit(3);
        // A fatal failure in SetUp keeps the test body from running, so no socket is tried on a
        // core that did not come up.
        ASSERT_EQ(KorState(), 0xFF04);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Sockets

TEST_F(SocketTest, ErrorTableAndTexts) {
    struct Case {
        CSocket::EnSockError error;
        const char* text;
    };
    // A null text marks a state that must not throw. SE_WOULD_BLOCK is one of them: it means try
    // again later, not a failure.
    const Case cases[] = {
        {CSocket::SE_NONE, nullptr},
        {CSocket::SE_NOT_INITIALIZED,
         "Last error: Networking subsystem is not yet initialized (or has already been shut down)."},
        {CSocket::SE_NOT_CONNECTED, "Last error: Socket is not connected."},
        {CSocket::SE_ALREADY_OPEN, "Last error: Socket is already open."},
        {CSocket::SE_CREATE_FAILED, "Last error: Failed to create the socket."},
        {CSocket::SE_CONNECT_FAILED, "Last error: Failed to connect."},
        {CSocket::SE_WOULD_BLOCK, nullptr},
        {CSocket::SE_SHUTDOWN, "Last error: Connection was shutdown unexpectedly."},
        {CSocket::SE_MSG_SIZE, "Last error: Invalid message size."},
        {CSocket::SE_OTHER, "Last error: *Unknown socket error*"},
    };
    CTestClient s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        s.SetError(c.error);
        if (c.text) {
            EXPECT_TELV_THROW(s.ThrowOnError(TELV_EXLOC0("TELV::Test")), Io, c.text);
        } else {
            EXPECT_NO_THROW(s.ThrowOnError(TELV_EXLOC0("TELV::Test")));
        }
    }
    struct Errno {
        int value;
        CSocket::EnSockError state;
    };
    // Errors without a state of their own, such as ECONNREFUSED, end in SE_OTHER. The last row
    // checks that 0 clears the state left by the row before it.
    const Errno errnos[] = {{EWOULDBLOCK, CSocket::SE_WOULD_BLOCK}, {EINPROGRESS, CSocket::SE_WOULD_BLOCK},
                            {EINTR, CSocket::SE_SHUTDOWN},         {ECONNRESET, CSocket::SE_SHUTDOWN},
                            {ENOTCONN, CSocket::SE_SHUTDOWN},      {ESHUTDOWN, CSocket::SE_SHUTDOWN},
                            {EPIPE, CSocket::SE_SHUTDOWN},         {EMSGSIZE, CSocket::SE_MSG_SIZE},
                            {ECONNREFUSED, CSocket::SE_OTHER},     {0, CSocket::SE_NONE}};
    for (const Errno& e : errnos) {
        // SetState both returns the state and stores it, so the two are checked separately.
        EXPECT_EQ(s.SetState(e.value), e.state) << e.value;
        EXPECT_EQ(s.GetLastError(), e.state);
    }
    // Reading more than 2 GB is refused before anything touches the network.
    unsigned char b;
    // 2147483648 is 2^31, one more than a signed 32-bit count can hold. The one-byte buffer is
    // enough because the call throws before it writes anything.
    EXPECT_TELV_THROW(s.Read(&b, 2147483648ull), Unimp, "Cannot receive more than 2GB at the moment!");
    EXPECT_TELV_THROW(s.Read(&b, 1), Io, "A socket error occurred!");  // no handle
}

TEST_F(SocketTest, ClientParameters) {
    CTestClient c;
    EXPECT_TELV_THROW(c.Init(nullptr), BadParam, "Parameter 'pParams' is missing!");

    CValueMap byText = ClientParams(4711);
    c.Init(&byText);
    EXPECT_EQ(c.SocketAddress(), CTea(CTea::INET, CTea::IpStringToIpNumber("127.0.0.1"), 4711));

    CValueMap byNumber;
    // The number form of the address travels as a signed 32-bit value, so Init has to take it back
    // as plain bits. The key is spelled with "IP" here and "Ip" in ClientParams; both must be
    // found.
    byNumber.SetEntry("ConnectToIP", new CValueLong(static_cast<std::int32_t>(CTea::IpStringToIpNumber("10.1.2.3"))));
    // 0x10000 + 80 is 65616, and its low 16 bits are 80, the port expected below.
    byNumber.SetEntry("ConnectToPort", new CValueLong(0x10000 + 80));  // the low 16 bits
    c.Init(&byNumber);
    EXPECT_EQ(c.SocketAddress(), CTea(CTea::INET, CTea::IpStringToIpNumber("10.1.2.3"), 80));

    CValueMap byEndpoint;
    // A single packed endpoint under "Connect" stands in for the separate address and port
    // entries.
    byEndpoint.SetEntry("Connect", CTea(CTea::INET, CTea::IpStringToIpNumber("10.9.9.9"), 99).Vectorize());
    c.Init(&byEndpoint);
    EXPECT_EQ(c.SocketAddress().IpAddr().port, 99);

    // The lambdas capture nothing, so each row builds its own client and map and cannot be
    // influenced by what an earlier row has set.
    telvtest::ExpectExceptionTable({
        {"double address",
         [] {
             CTestClient t;
             CValueMap p;
             p.SetEntry("ConnectToIp", new CValueDouble(1.0));
             p.SetEntry("ConnectToPort", new CValueLong(1));
             t.Init(&p);
         },
         {telvtest::ExKind::BadParam, "'ConnectToIp' parameter must have CValueLong or CValueString type."}},
        {"endpoint of another kind",
         [] {
             CTestClient t;
             CValueMap p;
             p.SetEntry("Connect", CTea(CTea::PROCESS, 5u).Vectorize());
             t.Init(&p);
         },
         {telvtest::ExKind::BadParam, "Key 'Connect' does not hold correct CTea type!"}},
        {"no port",
         [] {
             CTestClient t;
             CValueMap p;
             p.SetEntry("ConnectToIp", new CValueString("127.0.0.1"));
             t.Init(&p);
         },
         {telvtest::ExKind::NoData, "No entry found for key 'ConnectToPort'."}},
        {"no address",
         [] {
             CTestClient t;
             CValueMap p;
             p.SetEntry("ConnectToPort", new CValueLong(1));
             t.Init(&p);
         },
         {telvtest::ExKind::NoData, "No entry found for key 'ConnectToIP'."}},
    });

    // The serializer of the parameters, owned on request.
    CValueMap withSerializer = ClientParams(1);
    withSerializer.SetEntry("Serializer", new CValuePointer<CSerializer>(new CBinarySerializer()));
    withSerializer.SetEntry("OwnSerializer", new CValueBool(true));
    c.Init(&withSerializer);
    EXPECT_NE(c.Serializer(), nullptr);
    EXPECT_TRUE(c.OwnsSerializer());
    CValueMap replace = ClientParams(1);
    CBinarySerializer mine;
    // Without "OwnSerializer" the client merely borrows the pointer. That matters here, as mine
    // lives on the stack and must not be deleted.
    replace.SetEntry("Serializer", new CValuePointer<CSerializer>(&mine));
    c.Init(&replace);  // the owned one is deleted
    EXPECT_EQ(c.Serializer(), &mine);
    EXPECT_FALSE(c.OwnsSerializer());
}

TEST_F(SocketTest, OutputIsBufferedUntilFlushAndSentWhole) {
    RawListener peer;
    CTestClient c;
    CValueMap p = ClientParams(peer.port);
    c.Init(&p);
    ASSERT_TRUE(c.Open());
    const int in = peer.Accept();
    // The 5 is never used as a descriptor, since an open socket refuses a second one first.
    EXPECT_TELV_THROW(c.BindSocket(5), Generic, "Socket is already open!");

    std::vector<unsigned char> small(100, 7);
    EXPECT_EQ(c.Write(small.data(), small.size()), 100u);
    // Gives bytes sent too early time to arrive, so that the probe below would see them. On an
    // empty connection the non-blocking recv returns -1; 0 would mean the peer had closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char probe;
    EXPECT_EQ(::recv(in, &probe, 1, MSG_DONTWAIT), -1);  // nothing went out yet
    EXPECT_TRUE(c.Flush());

    // More than the output buffer holds goes out in order.
    std::vector<unsigned char> big(100000);
    // The pattern runs 5, 36, 67 and so on and repeats after 256 bytes, so most lost or swapped
    // blocks show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 31 + 5);
    // The writer needs its own thread: once the system's buffers are full, sending waits for a
    // reader, and the reader is the test thread.
    std::thread writer([&] {
        EXPECT_EQ(c.Write(big.data(), big.size()), big.size());
        EXPECT_TRUE(c.Flush());
    });
    std::vector<unsigned char> got;
    unsigned char buf[8192];
    // The 100 small bytes were flushed but not yet read, so 100100 bytes are due and the big block
    // starts at offset 100.
    while (got.size() < 100 + big.size()) {
        const ssize_t n = ::recv(in, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    writer.join();
    EXPECT_TRUE(std::equal(small.begin(), small.end(), got.begin()));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 100));
}

TEST_F(SocketTest, BrokenPeerNeverRaisesSigpipe) {
    RawListener peer;
    CTestClient c;
    CValueMap p = ClientParams(peer.port);
    c.Init(&p);
    ASSERT_TRUE(c.Open());
    ::close(peer.Accept());
    // The accepted descriptor was closed by hand, so the listener's destructor must not close its
    // number again.
    peer.accepted.clear();
    // Even with the default disposition a send to the dead peer only fails.
    struct sigaction dfl {};
    // By default SIGPIPE ends the process, so getting past the loop is itself part of the check.
    // The old disposition is put back afterwards because it holds for the whole process.
    dfl.sa_handler = SIG_DFL;
    struct sigaction old {};
    sigaction(SIGPIPE, &dfl, &old);
    std::vector<unsigned char> data(4096, 1);
    bool failed = false;
    // The first send after the peer has closed usually still succeeds; the reset it provokes makes
    // a later one fail. Hence the repeated tries with short pauses, at most 50.
    for (int i = 0; i < 50 && !failed; ++i) {
        c.Write(data.data(), data.size());
        failed = !c.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_TRUE(failed);
}

TEST_F(SocketTest, ServerAcceptsIntoSlotsAnnouncesDataAndNoticesClosedPeers) {
    // Declared before the server and therefore destroyed after it, so the pointers given to Init
    // stay valid while the server shuts down.
    CRecorder connects, disconnects;
    CTestServer server(2);
    CValueMap p;
    p.SetEntry("ConnectNotify", new CValuePointer<INotifiable>(&connects));
    p.SetEntry("DisconnectNotify", new CValuePointer<INotifiable>(&disconnects));
    server.Init(&p);
    ASSERT_TRUE(server.Open());

    int localA = 0, localB = 0;
    // RawConnect reports the local port of the new connection, which is the peer port the server
    // has to announce.
    const int a = RawConnect(server.Port(), &localA);
    const int b = RawConnect(server.Port(), &localB);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(Eventually([&] { return connects.Count() == 2; }));
    // A connect is announced with id -2, a disconnect with -3.
    EXPECT_EQ(connects.ids, (std::vector<int>{-2, -2}));
    EXPECT_EQ(connects.peers[0], CTea(CTea::INET, CTea::IpStringToIpNumber("127.0.0.1"), localA));
    EXPECT_EQ(connects.peers[1], CTea(CTea::INET, CTea::IpStringToIpNumber("127.0.0.1"), localB));
    auto* slotA = static_cast<CTestClient*>(server.Client(0));
    auto* slotB = static_cast<CTestClient*>(server.Client(1));
    EXPECT_TRUE(slotA->IsOpen());
    EXPECT_TRUE(slotB->IsOpen());

    // A third connection finds no free slot and is closed.
    const int c = RawConnect(server.Port());
    ASSERT_GE(c, 0);
    char x;
    // A recv result of 0 means the other side has closed. The call blocks until then, so the count
    // checked afterwards already reflects the refused connection.
    EXPECT_EQ(::recv(c, &x, 1, 0), 0);
    ::close(c);
    EXPECT_EQ(connects.Count(), 2u);

    // Data is announced on the slot and on the server.
    const std::int32_t id = 1234;
    // The raw integer in host byte order is just what CTestClient::Receive copies back into an id.
    ASSERT_EQ(::send(b, &id, 4, 0), 4);
    EXPECT_EQ(slotB->Lock(2000), CSyncObject::SO_SIGNALED);
    EXPECT_TRUE(Eventually([&] { return server.HasData(); }));  // announced right after the slot
    EXPECT_FALSE(slotA->HasData());
    // More data while the first is unconsumed changes nothing; after the
    // consumer has read, the rest is announced again.
    const std::int32_t id2 = 5678;
    ASSERT_EQ(::send(b, &id2, 4, 0), 4);
    std::unique_ptr<CMessage> m(slotB->Receive());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Id(), 1234);
    ASSERT_TRUE(Eventually([&] { return slotB->HasData(); }));
    m.reset(slotB->Receive());
    EXPECT_EQ(m->Id(), 5678);
    EXPECT_FALSE(slotB->HasData());

    // A peer that closes is disconnected through the server.
    ::close(a);
    ASSERT_TRUE(Eventually([&] { return disconnects.Count() == 1; }));
    EXPECT_EQ(disconnects.ids, std::vector<int>{-3});
    // The announced endpoint equals the one from the connect, although the peer has already gone
    // by then.
    EXPECT_EQ(disconnects.peers[0], connects.peers[0]);
    // Polled, because the notification may be seen before the slot has been closed.
    EXPECT_TRUE(Eventually([&] { return !slotA->IsOpen(); }));
    // The free slot takes the next connection.
    const int d = RawConnect(server.Port());
    ASSERT_TRUE(Eventually([&] { return connects.Count() == 3; }));
    EXPECT_TRUE(slotA->IsOpen());
    ::close(b);
    ::close(d);
    // Three in total: the one for a from before, plus b and d.
    ASSERT_TRUE(Eventually([&] { return disconnects.Count() == 3; }));
}

TEST_F(SocketTest, ClientOfItsOwnIsClosedWhenThePeerGoes) {
    RawListener peer;
    CTestClient c;
    CValueMap p = ClientParams(peer.port);
    c.Init(&p);
    ASSERT_TRUE(c.Open());
    const int in = peer.Accept();
    const std::int32_t id = 42;
    ASSERT_EQ(::send(in, &id, 4, 0), 4);
    ASSERT_EQ(c.Lock(2000), CSyncObject::SO_SIGNALED);
    std::unique_ptr<CMessage> m(c.Receive());
    EXPECT_EQ(m->Id(), 42);
    ::close(in);
    peer.accepted.clear();
    // The test never calls Close here. The client belongs to no server, so this shows that a lone
    // client is closed too when its peer goes.
    EXPECT_TRUE(Eventually([&] { return !c.IsOpen(); }));
    EXPECT_FALSE(c.HasData());
}

TEST_F(SocketTest, OnlyTheFirst64RegisteredSocketsAreWatched) {
    RawListener peer;
    std::vector<std::unique_ptr<CTestClient>> clients;
    std::vector<int> ends;
    for (int i = 0; i < 70; ++i) {
        auto c = std::make_unique<CTestClient>();
        CValueMap p = ClientParams(peer.port);
        c->Init(&p);
        ASSERT_TRUE(c->Open());
        ends.push_back(peer.Accept());
        clients.push_back(std::move(c));
    }
    // Handles ascend with creation, so the last ones are beyond the first 64.
    const std::int32_t id = 9;
    ASSERT_EQ(::send(ends.back(), &id, 4, 0), 4);
    ASSERT_EQ(::send(ends.front(), &id, 4, 0), 4);
    // Waiting for the first client before the last shows that the check thread is at work, so the
    // timeout that follows comes from the limit and not from a slow start.
    EXPECT_EQ(clients.front()->Lock(2000), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(clients.back()->Lock(300), CSyncObject::SO_TIMEOUT);
    // Once room is made, the socket is served.
    for (int i = 0; i < 6; ++i) clients[static_cast<std::size_t>(i)]->Close();
    // Six of 70 are closed, which leaves 64 and brings the last client into range. Its four bytes
    // are still waiting in the system's buffer, so nothing has to be sent again.
    EXPECT_EQ(clients.back()->Lock(2000), CSyncObject::SO_SIGNALED);
}

TEST_F(SocketTest, RegistrationsAndAcknowledgements) {
    CSocketCheckThread& checker = CSocketCheckThread::Obj();
    EXPECT_TRUE(checker.IsRunning());
    EXPECT_EQ(std::string(checker.GetInstance().c_str()), "SocketCheckThread");
    // Counts are compared with this starting value, so the test does not depend on an empty list.
    const std::size_t before = checker.Registered();
    CTestClient c;
    checker.Add(100000, &c, nullptr);  // a handle that is no socket: never listened to (not open)
    // A handle can be registered once: the second Add with the same number is ignored, so the
    // count rises by one and a single Remove brings it back.
    checker.Add(100000, nullptr, nullptr);  // the first record stays
    EXPECT_EQ(checker.Registered(), before + 1);
    const auto start = Clock::now();
    checker.WaitSocketChangeAck();
    // With no change outstanding or a quick pass of the thread, the wait must end well before this
    // bound.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    checker.Remove(100000);
    checker.Remove(100000);  // not registered: nothing happens
    EXPECT_EQ(checker.Registered(), before);
}

TEST_F(CoreTest, SocketsStartTheCoreAndNeedItToBeUsable) {
    {
        CTestClient c;  // starts the core itself
        // No KorInit was called here; constructing the socket alone has brought the core up.
        EXPECT_EQ(KorState(), 0xFF04);
    }
    KorExit();
    const std::string plain = m_dir.File("plain");
    telvtest::WriteFile(plain, "x");
    // "plain" is a regular file, so no directory can be created below it, and the next start of
    // the core has to fail.
    telvtest::ScopedEnv xdg("XDG_DATA_HOME", plain + "/below");
    // Keeps whatever the failing start prints out of the test output; the captured text is
    // dropped.
    testing::internal::CaptureStdout();
    EXPECT_TELV_THROW(CTestClient(), Generic, "Korlib was not properly initialized!");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(KorState(), 1);
}

TEST_F(CoreTest, StopEndsTheCheckThreadQuickly) {
    KorInit(3);
    RawListener peer;
    CTestClient c;
    CValueMap p = ClientParams(peer.port);
    c.Init(&p);
    ASSERT_TRUE(c.Open());
    // The client outlives KorExit, so it is closed while the check thread still exists. Its
    // destructor then finds INVALID_HANDLE and does not go back to the thread.
    c.Close();
    const auto start = Clock::now();
    KorExit();
    // The bound shows that stopping wakes the check thread or ends its wait soon, and the next
    // line that the singleton is gone as well.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(CSocketCheckThread::Exists());
}

}  // namespace sockettest
