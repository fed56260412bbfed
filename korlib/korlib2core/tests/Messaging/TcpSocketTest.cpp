// The framed TCP sockets: wire format (checked by a python peer), key
// exchange and enciphered payloads, round-robin receiving, broadcasts, and
// connections that cannot be served.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/DataPipeline/CCryptRsaStage.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/Messaging/CTcpClientSocket.h"
#include "korlib2core/Messaging/CTcpServerSocket.h"
#include "../NetTestUtil.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace tcpsockettest {

using namespace TELV;
using namespace nettest;
// nettest's, not the helpers of these names in the other socket tests
using nettest::CRecorder;
using nettest::Eventually;
using nettest::RawListener;
using telvtest::CoreTest;

namespace {

// Starts the runtime before each test. The fatal assertion on the state keeps a test body from
// running when the start did not succeed, so the bodies use sockets and values without checking
// again.
class TcpSocketTest : public CoreTest {
protected:
    void SetUp() override {
        KorInit(3);
        ASSERT_EQ(KorState(), 0xFF04);
    }
};

// A server on 127.0.0.1 with a port of the system's choice.
std::unique_ptr<CTcpServerSocket> MakeServer(int maxClients, CValueMap extra = CValueMap()) {
    // The serializer is handed over with the ownership flag set, and the same ownership is
    // repeated in the parameters below, because Init would otherwise settle it differently.
    auto server = std::make_unique<CTcpServerSocket>(new CBinarySerializer(), true);
    CValueMap params(extra);
    params.SetEntry("OwnSerializer", new CValueBool(true));  // Init decides the ownership anew
    // Port 0 lets the system pick a free port, so tests never compete for a fixed one. The real
    // number exists only once the server is open and is then read with PortOf.
    params.SetEntry("ServeOnPort", new CValueLong(0));
    params.SetEntry("MaxClients", new CValueLong(maxClients));
    server->Init(&params);
    server->Open();
    return server;
}

// The port comes back in host byte order: it is printed in decimal for the python peer and put
// into client parameters as it is. The address number beside it is in network order, as the
// comparison with htonl further down shows.
int PortOf(CSocket& socket) { return socket.SocketAddress().IpAddr().port; }

CValueMap ClientParams(int port, bool encrypt = false) {
    CValueMap p;
    p.SetEntry("ConnectToIp", new CValueString("127.0.0.1"));
    p.SetEntry("ConnectToPort", new CValueLong(port));
    p.SetEntry("Encrypt", new CValueBool(encrypt));
    p.SetEntry("OwnSerializer", new CValueBool(true));  // Init decides the ownership anew
    return p;
}

// Returns a client that is already connected, since Open raises an exception when the connection
// fails. With encrypt set, Open does not wait for the answer to the key offer; that wait belongs
// to the first Send.
std::unique_ptr<CTcpClientSocket> MakeClient(int port, bool encrypt = false) {
    auto client = std::make_unique<CTcpClientSocket>(new CBinarySerializer(), true);
    CValueMap params = ClientParams(port, encrypt);
    client->Init(&params);
    client->Open();
    return client;
}

// The next message the socket announces, within the time (null when none).
std::unique_ptr<CMessage> NextMessage(CSocket& socket, int milliseconds = 5000) {
    // Polls HasData and calls Receive only when something is announced, so a silent socket ends in
    // a null result instead of a blocked test. The caller owns the message, and its payload
    // separately; a message with a payload goes to Release.
    std::unique_ptr<CMessage> message;
    Eventually(
        [&] {
            if (socket.HasData()) message.reset(socket.Receive());
            return message != nullptr;
        },
        milliseconds);
    return message;
}

// A missing payload gives -1, so comparing with an expected value fails plainly instead of
// following a null pointer. The tests compare with non-negative numbers only, which keeps the two
// cases apart.
std::int32_t LongOf(const CMessage& m) {
    const CValue* v = m.Data();
    return v ? v->Long() : -1;
}

// A message does not delete its payload, which is why tests can send values that live on the
// stack. A received payload is on the heap and must be deleted while the message still holds the
// pointer to it, so the reset comes second.
void Release(std::unique_ptr<CMessage>& m) {
    if (m) delete m->Data();
    m.reset();
}

// Common start of the peer scripts. All numbers are little-endian without padding: an 8-byte
// header (type, count of extra bytes, a word), then a signed id and an unsigned payload length.
// recv_exact loops because one recv may return less than asked for, and it exits with code 3 on an
// early end, which the tests notice through the exit code.
const char* kPythonPrelude = R"PY(
import socket, struct, sys, warnings
warnings.filterwarnings('ignore')
port = int(sys.argv[1])
s = socket.create_connection(('127.0.0.1', port), timeout=10)
def recv_exact(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c:
            print('EOF after', len(b), 'of', n)
            sys.exit(3)
        b += c
    return b
def read_frame():
    typ, extra, word = struct.unpack('<HHI', recv_exact(8))
    assert typ == 0 and extra == 0, (typ, extra)
    mid, n = struct.unpack('<iI', recv_exact(8))
    return mid, recv_exact(n)
)PY";

}  // namespace

TEST_F(TcpSocketTest, APythonPeerSpeaksTheWireFormat) {
    // With a single slot, the python peer can only be Client(0).
    auto server = MakeServer(1);
    const std::string longFive = Serialized(CValueLong(5));
    // Pins the serialized form before it is used on the wire. The last four bytes are the value 5,
    // low byte first.
    ASSERT_EQ(Hex(longFive), "68a9973b05000000");

    // The second header has an unknown type, yet its frame must still be read: the server skips
    // the 3 announced extra bytes and finds the id -9 and the length right behind them. Ignoring
    // the count would make 'xyz' part of the id.
    const std::string script = std::string(kPythonPrelude) + R"PY(
# a message with id 7 and no payload
s.sendall(struct.pack('<HHI', 0, 0, 0x12345678) + struct.pack('<iI', 7, 0))
# a header of unknown type 5 with 3 extra bytes, then a frame with a payload
payload = bytes.fromhex(sys.argv[2])
s.sendall(struct.pack('<HHI', 5, 3, 0) + b'xyz' + struct.pack('<iI', -9, len(payload)) + payload)
first = recv_exact(16)
print('first', first.hex())
mid, body = read_frame()
print('second', mid, body.hex())
)PY";
    // The script runs on a thread of its own because it waits for answers that this thread sends
    // later. When an assertion ends the test early, the future's destructor waits for the script;
    // the server, declared earlier, is still alive then.
    auto python = std::async(std::launch::async, [&] {
        return telvtest::RunPython(script, {std::to_string(PortOf(*server)), Hex(longFive)});
    });

    auto plain = NextMessage(*server);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Id(), 7);
    // A payload length of 0 gives a null pointer, not an empty value.
    EXPECT_EQ(plain->Data(), nullptr);
    EXPECT_EQ(plain->Priority(), CMessage::MP_NORMAL);
    const CTea peer = plain->GetAddress();
    EXPECT_EQ(peer.Type(), CTea::INET);
    // The address of a received message is that of the slot it came through, which is what lets
    // the server route an answer back to the same connection.
    EXPECT_EQ(peer, server->Client(0)->SocketAddress());

    auto typed = NextMessage(*server);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->Id(), -9);
    EXPECT_EQ(LongOf(*typed), 5);
    Release(typed);

    // Back to the peer: id 7 without payload, then a string payload.
    CMessage bare(peer, 7, nullptr);
    EXPECT_TRUE(server->Send(&bare));
    CValueString text("hi there");
    CMessage withText(peer, 12, &text);
    EXPECT_TRUE(server->Send(&withText));

    const telvtest::CommandResult r = python.get();
    // The exit code is checked first, since the printed lines searched for below are complete only
    // when the script ran to its end.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 00 00 00 00, four random bytes, 07 00 00 00, 00 00 00 00.
    const std::string first = r.output.substr(r.output.find("first ") + 6, 32);
    // The 16 bytes are 32 hex digits. Digits 0 to 7 are the type and the extra count, 8 to 15 the
    // random word, which cannot be compared, and 16 to 31 the id 7 and the length 0.
    EXPECT_EQ(first.substr(0, 8), "00000000");
    EXPECT_EQ(first.substr(16), "0700000000000000");
    EXPECT_NE(r.output.find("second 12 " + Hex(Serialized(text))), std::string::npos) << r.output;
}

TEST_F(TcpSocketTest, APythonPeerExchangesKeysAndEnciphersPayloads) {
    TELV_REQUIRE_PYTHON("cryptography");
    // Declared before the server and so destroyed after it, because the server is given a plain
    // pointer to the recorder.
    CRecorder notes;
    CValueMap extra;
    extra.SetEntry("DisconnectNotify", new CValuePointer<INotifiable>(&notes));
    auto server = MakeServer(1, extra);
    const std::string longFive = Serialized(CValueLong(5));
    // Built with an explicit length, so a zero byte within the label would not cut it short.
    const std::string label(reinterpret_cast<const char*>(CCryptRsaStage::Label()), CCryptRsaStage::LABEL_SIZE);

    // The peer offers its public key as the extra bytes of a type 1 header and gets the cipher key
    // back, sealed, in a type 2 header. A payload is followed by its MD5 digest, both are
    // enciphered in counter mode, and the 8-byte start value is appended in the clear. The counter
    // is that value read as a little-endian number plus the block index, wrapping at 2^64.
    // Changing one bit of the blob changes the same bit of the plain text, so only the digest can
    // reveal the tampering.
    const std::string script = std::string(kPythonPrelude) + R"PY(
import hashlib, os
from cryptography.hazmat.primitives.asymmetric import rsa, padding
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.ciphers import Cipher, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
label = bytes.fromhex(sys.argv[2])
plain = bytes.fromhex(sys.argv[3])
key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
der = key.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1)
s.sendall(struct.pack('<HHI', 1, len(der), 0) + der)
typ, extra, word = struct.unpack('<HHI', recv_exact(8))
sealed = recv_exact(extra)
print('reply', typ, extra, word)
ck = key.decrypt(sealed, padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=label))
print('key', len(ck))
def ctr(iv, data):
    ecb = Cipher(Blowfish(ck), modes.ECB()).encryptor()
    c = int.from_bytes(iv, 'little')
    out = bytearray()
    for i in range(0, len(data), 8):
        ks = ecb.update(((c + i // 8) % 2**64).to_bytes(8, 'little'))
        out += bytes(a ^ b for a, b in zip(data[i:i + 8], ks))
    return bytes(out)
def seal(data):
    iv = os.urandom(8)
    return ctr(iv, data + hashlib.md5(data).digest()) + iv
def unseal(blob):
    p = ctr(blob[-8:], blob[:-8])
    assert hashlib.md5(p[:-16]).digest() == p[-16:], 'digest'
    return p[:-16]
blob = seal(plain)
s.sendall(struct.pack('<HHI', 0, 0, 1) + struct.pack('<iI', 11, len(blob)) + blob)
mid, body = read_frame()
print('answer', mid, len(body), unseal(body).hex())
tampered = bytearray(seal(plain))
tampered[2] ^= 0x10
s.sendall(struct.pack('<HHI', 0, 0, 2) + struct.pack('<iI', 12, len(tampered)) + bytes(tampered))
s.settimeout(10)
try:
    rest = len(s.recv(100))
except ConnectionResetError:
    rest = 0
print('after tampering', rest)
)PY";
    auto python = std::async(std::launch::async, [&] {
        return telvtest::RunPython(script, {std::to_string(PortOf(*server)), Hex(label), Hex(longFive)});
    });

    // The longer wait also covers the start of the interpreter and the generation of the key.
    auto first = NextMessage(*server, 10000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Id(), 11);
    EXPECT_EQ(LongOf(*first), 5);
    auto* slot = dynamic_cast<CTcpClientSocket*>(server->Client(0));
    ASSERT_NE(slot, nullptr);
    // The server was given no Encrypt parameter; the peer's key offer alone switched this slot to
    // enciphered payloads.
    EXPECT_TRUE(slot->IsEncrypted());
    EXPECT_TRUE(slot->IsHandshakeComplete());

    CValueString secret("not for the wire");
    CMessage answer(first->GetAddress(), 21, &secret);
    EXPECT_TRUE(server->Send(&answer));
    Release(first);

    // The tampered frame is refused and its connection closed; no message
    // without payload comes out of it.
    std::string failure;
    // A broken frame is announced by HasData like a good one, and the error appears only when the
    // consumer calls Receive. The lambda therefore returns true after the first Receive, whatever
    // came of it, and the text is judged afterwards.
    EXPECT_TRUE(Eventually([&] {
        if (!server->HasData()) return false;
        failure = telvtest::FormattedWhatOf([&] {
            std::unique_ptr<CMessage> m(server->Receive());
            ADD_FAILURE() << "a message came out of a tampered frame";
            if (m) delete m->Data();
        });
        return true;
    }, 10000));
    EXPECT_NE(failure.find("The message payload failed its authentication!"), std::string::npos) << failure;
    EXPECT_NE(failure.find("TELV::CTcpServerSocket::Receive"), std::string::npos) << failure;
    // Waits for the notification, which need not have arrived when Receive raises. Exactly one is
    // expected for the one connection.
    EXPECT_TRUE(Eventually([&] { return notes.Count(CServerSocket::MSGID_CLIENT_DISCONNECTED) == 1; }));
    // The slot object outlives its connection, so the pointer taken earlier can still be asked.
    EXPECT_FALSE(slot->IsOpen());

    const telvtest::CommandResult r = python.get();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Type 2 with 128 extra bytes: a block sealed with a 1024-bit RSA key is 1024 / 8 = 128 bytes
    // long.
    EXPECT_NE(r.output.find("reply 2 128 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("key 16"), std::string::npos) << r.output;
    const std::string secretBytes = Serialized(secret);
    // The enciphered payload is 24 bytes longer than the serialized one: 16 for the digest and 8
    // for the counter's start value.
    EXPECT_NE(r.output.find("answer 21 " + std::to_string(secretBytes.size() + 24) + " " + Hex(secretBytes)),
              std::string::npos)
        << r.output;
    // A reset connection is counted as 0 bytes by the script, so either way of closing passes, but
    // any data sent after the tampered frame does not.
    EXPECT_NE(r.output.find("after tampering 0"), std::string::npos) << r.output;
}

TEST_F(TcpSocketTest, TwoSocketsOfTheirOwnExchangeEncipheredMessages) {
    // The client reconnects at the end of the test. The second slot takes that connection even if
    // the server has not yet noticed that the first one is gone; with one slot it could be turned
    // away as surplus.
    auto server = MakeServer(2);
    auto client = MakeClient(PortOf(*server), true);
    EXPECT_TRUE(client->IsEncrypted());

    CValueMap payload;
    payload.SetEntry("text", new CValueString("over the wire"));
    payload.SetEntry("n", new CValueLong(-4));
    CMessage out(1001, &payload);
    EXPECT_TRUE(client->Send(&out));  // waits for the key reply if needed
    // Send returns only after the key reply has been taken in, so the handshake is complete here
    // without any waiting.
    EXPECT_TRUE(client->IsHandshakeComplete());

    auto in = NextMessage(*server);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Id(), 1001);
    ASSERT_NE(in->Data(), nullptr);
    // Compares the contents of the maps, as the received payload is a new object built from the
    // deciphered bytes.
    EXPECT_TRUE(in->Data()->Equal(payload));
    auto* slot = dynamic_cast<CTcpClientSocket*>(server->Client(0));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsEncrypted());

    CValueLong answer(77);
    CMessage back(in->GetAddress(), 1002, &answer);
    Release(in);
    EXPECT_TRUE(server->Send(&back));
    auto reply = NextMessage(*client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Id(), 1002);
    EXPECT_EQ(LongOf(*reply), 77);
    // A client's SocketAddress is the endpoint it connects to, so messages from the server carry
    // the server's address.
    EXPECT_EQ(reply->GetAddress(), client->SocketAddress());
    Release(reply);

    // Closing forgets the connection's key; the next send makes a new
    // connection with a key exchange of its own.
    client->Close();
    EXPECT_FALSE(client->IsHandshakeComplete());
    // Encryption is a setting of the socket and survives Close; only the state of the handshake
    // belongs to the connection.
    EXPECT_TRUE(client->IsEncrypted());
    CMessage again(1003, nullptr);
    EXPECT_TRUE(client->Send(&again));
    auto third = NextMessage(*server);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Id(), 1003);
}

TEST_F(TcpSocketTest, ConnectionsThatCannotBeServedAreClosedAndTheServerGoesOn) {
    // One broken connection and its expected outcome. The peer never closes its end before the
    // outcome is known, so the closing seen in the loop is the server's doing.
    struct Case {
        const char* name;
        std::string bytes;   // what the peer sends before it falls silent
        std::string failure;  // what the consumer's Receive raises ("" none; "-" a message with id 4 is served)
    };
    // 2000 characters make a payload well above the 1024 bytes set as MaxFrameLength below.
    const std::string big = Serialized(CValueString(std::string(2000, 'b').c_str()));
    // Where a connection fails decides who hears of it. Trouble within the header or the key offer
    // closes the connection without a word to the consumer; once a message header is complete, the
    // failure is raised by Receive. The length is treated as unsigned: 0xFFFFFFFF must be reported
    // as 4294967295, not as -1. The frame cut short announces 100 bytes and delivers 10.
    const std::vector<Case> cases = {
        {"a frame longer than the limit", Frame(1, big),
         "The announced message length (" + std::to_string(big.size()) + " bytes) exceeds the limit of 1024 bytes!"},
        {"an announced length of 4 GiB", Header(0) + U32(1) + U32(0xFFFFFFFFu),
         "The announced message length (4294967295 bytes) exceeds the limit of 1024 bytes!"},
        {"a payload that is not the serializer's", Frame(2, "garbage!"), "TELV::CTcpClientSocket::Receive"},
        {"a header cut short", std::string("\x00\x00\x00", 3), ""},
        {"a frame cut short", Header(0) + U32(3) + U32(100) + std::string(10, 'y'),
         "Last error: Connection was shutdown unexpectedly."},
        {"a key offer without a usable key", Header(1, "0123456789"), ""},
        {"a key reply nobody asked for", Header(2, std::string(128, 'k')) + Frame(4, ""), "-"},
    };
    CRecorder notes;
    CValueMap extra;
    extra.SetEntry("DisconnectNotify", new CValuePointer<INotifiable>(&notes));
    extra.SetEntry("MaxFrameLength", new CValueLong(1024));
    // Kept short because some cases send too little and then fall silent, and the server has to
    // give up on them well within the 8 seconds that the loop allows.
    extra.SetEntry("ReadTimeout", new CValueLong(300));
    auto server = MakeServer(1, extra);
    const int port = PortOf(*server);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = RawConnect(port);
        ASSERT_GE(fd, 0);
        // With only one slot, every case must get hold of it before sending, and must have left it
        // before the next case connects. The wait at the end of the loop body is the other half of
        // this.
        ASSERT_TRUE(Eventually([&] { return server->Client(0)->IsOpen(); }));
        ASSERT_TRUE(SendAll(fd, c.bytes));
        // The consumer keeps receiving; what it gets are failures, never a
        // message made of the broken bytes (an ignored key reply is followed
        // by a frame that is served normally).
        std::string failures;
        bool served = false;
        // Each round first takes what the server announces and then looks for the closing, so a
        // failure is collected before the loop can end. Texts are appended because Receive may
        // raise more than once for a connection.
        const bool closed = Eventually([&] {
            if (server->HasData()) {
                try {
                    std::unique_ptr<CMessage> m(server->Receive());
                    if (m) {
                        EXPECT_EQ(m->Id(), 4);
                        delete m->Data();
                        served = true;
                        return true;  // the connection is ended from here
                    }
                } catch (const CException& e) {
                    failures += e.FormattedWhat();
                }
            }
            return ClosedByPeer(fd, 20);
        }, 8000);
        EXPECT_TRUE(closed);
        ::close(fd);
        if (c.failure == "-") {
            EXPECT_TRUE(served);
        } else {
            EXPECT_FALSE(served);
            if (c.failure.empty())
                EXPECT_EQ(failures, "");
            else
                EXPECT_NE(failures.find(c.failure), std::string::npos) << failures;
        }
        // After a served message it is the peer's close that frees the slot, and the server learns
        // of it with a delay. Connecting again before that would count as a surplus connection.
        EXPECT_TRUE(Eventually([&] { return !server->Client(0)->IsOpen(); }));
    }

    // The slot serves the next connection normally.
    const int fd = RawConnect(port);
    ASSERT_TRUE(SendAll(fd, Frame(42, Serialized(CValueLong(9)))));
    auto good = NextMessage(*server);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Id(), 42);
    EXPECT_EQ(LongOf(*good), 9);
    Release(good);
    ::close(fd);
    // Each of the seven cases ends one connection. The last, good connection has just been closed
    // too and may or may not have been counted yet, so the number can be 7 or 8.
    EXPECT_GE(notes.Count(CServerSocket::MSGID_CLIENT_DISCONNECTED), cases.size());
}

TEST_F(TcpSocketTest, ASurplusConnectionIsClosedAtOnce) {
    auto server = MakeServer(1);
    const int port = PortOf(*server);
    const int first = RawConnect(port);
    // The first connection must hold the only slot before the second one arrives, otherwise it
    // would not be certain which of them is surplus.
    ASSERT_TRUE(Eventually([&] { return server->Client(0)->IsOpen(); }));
    const int second = RawConnect(port);
    ASSERT_GE(second, 0);
    // The surplus connection does get through, since the system completes it on behalf of the
    // listener; the server then closes it instead of leaving it waiting.
    EXPECT_TRUE(ClosedByPeer(second));
    // The first one is still served.
    ASSERT_TRUE(SendAll(first, Frame(5, "")));
    auto m = NextMessage(*server);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Id(), 5);
    ::close(first);
    ::close(second);
}

TEST_F(TcpSocketTest, TheServerServesItsSlotsInTurn) {
    auto server = MakeServer(3);
    std::vector<std::unique_ptr<CTcpClientSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(MakeClient(PortOf(*server)));
        // Connecting one at a time ties client i to slot i.
        ASSERT_TRUE(Eventually([&] { return server->Client(i)->IsOpen(); }));
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            // The id carries round and client: client 2 in round 1 sends 102, and 102 % 100 gives
            // back 2.
            CMessage m(100 * round + i, nullptr);
            ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->Send(&m));
        }
        // Every slot has its frame announced before the first Receive.
        ASSERT_TRUE(Eventually([&] {
            // If a slot were still empty, the order of the receives would depend on arrival times
            // and say nothing about taking turns.
            return server->Client(0)->HasData() && server->Client(1)->HasData() && server->Client(2)->HasData();
        }));
        std::vector<CTea> from;
        std::vector<int> ids;
        for (int k = 0; k < 3; ++k) {
            std::unique_ptr<CMessage> m(server->Receive());
            ASSERT_TRUE(m) << "round " << round << ", receive " << k;
            from.push_back(m->GetAddress());
            ids.push_back(m->Id() % 100);
        }
        EXPECT_NE(from[0], from[1]);
        EXPECT_NE(from[1], from[2]);
        EXPECT_NE(from[0], from[2]);
        // Sorted because the test does not lay down which slot comes first, only that three
        // receives serve three different slots.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(server->HasData());
    }
}

TEST_F(TcpSocketTest, ABroadcastReachesEveryConnectedSlotAndSkipsFreeOnes) {
    CRecorder notes;
    CValueMap extra;
    extra.SetEntry("ConnectNotify", new CValuePointer<INotifiable>(&notes));
    extra.SetEntry("DisconnectNotify", new CValuePointer<INotifiable>(&notes));
    auto server = MakeServer(3, extra);
    std::vector<std::unique_ptr<CTcpClientSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(MakeClient(PortOf(*server)));
        ASSERT_TRUE(Eventually([&] { return server->Client(i)->IsOpen(); }));
    }
    // The slot opens before its connection is told to the connect notify.
    EXPECT_TRUE(Eventually([&] { return notes.Count(CServerSocket::MSGID_CLIENT_CONNECTED) == 3u; }));
    // Taken while the slot is connected, to be compared later with the address in the disconnect
    // notification.
    const CTea middle = server->Client(1)->SocketAddress();
    clients[1]->Close();
    // The broadcast must find this slot free, so both the closing and its notification are awaited
    // first.
    ASSERT_TRUE(Eventually([&] { return !server->Client(1)->IsOpen(); }));
    ASSERT_TRUE(Eventually([&] { return notes.Count(CServerSocket::MSGID_CLIENT_DISCONNECTED) == 1; }));
    {
        // The list is read directly here, so the recorder's own lock has to be held against
        // notifications arriving on other threads.
        std::lock_guard<std::mutex> g(notes.m_lock);
        EXPECT_EQ(notes.peers.back(), middle);
    }

    CValueLong news(3);
    // Without an address the message is for all connected slots. Send reports success although
    // slot 1 is free.
    CMessage all(50, &news);
    EXPECT_TRUE(server->Send(&all));
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        auto m = NextMessage(*clients[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Id(), 50);
        EXPECT_EQ(LongOf(*m), 3);
        Release(m);
    }

    // Addressed: only that slot; an unknown address reaches nobody.
    CMessage one(server->Client(2)->SocketAddress(), 51, nullptr);
    EXPECT_TRUE(server->Send(&one));
    auto m = NextMessage(*clients[2]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Id(), 51);
    CMessage nobody(CTea(CTea::INET, "127.0.0.1", 1), 52, nullptr);
    // No slot has this address, so Send returns false rather than raising an exception.
    EXPECT_FALSE(server->Send(&nobody));
    // Gives a message that went astray time to arrive; without the pause the next check could pass
    // merely because it came too early.
    CThread::Sleep(50);
    EXPECT_FALSE(clients[0]->HasData());
}

TEST_F(TcpSocketTest, ParametersAndFailuresRaiseTheirTexts) {
    CValueMap noPort;
    CValueMap noClients;
    noClients.SetEntry("ServeOnPort", new CValueLong(0));
    noClients.SetEntry("MaxClients", new CValueLong(0));
    CValueMap negativeFrame;
    negativeFrame.SetEntry("ServeOnPort", new CValueLong(0));
    negativeFrame.SetEntry("MaxFrameLength", new CValueLong(-1));
    auto server = MakeServer(1);
    CTcpServerSocket other(new CBinarySerializer(), true);
    CValueMap samePort;
    samePort.SetEntry("ServeOnPort", new CValueLong(PortOf(*server)));
    samePort.SetEntry("OwnSerializer", new CValueBool(true));
    // Init accepts a port that is already taken. The port is claimed in Open, which is where the
    // table expects the failure.
    other.Init(&samePort);
    CTcpServerSocket bare;
    CTcpClientSocket noSerializer;
    CValueMap toClosed = ClientParams(ClosedPort());
    // These parameters name a port where nobody listens, yet opening this client reports the
    // missing serializer: that check comes before any attempt to connect.
    noSerializer.Init(&toClosed);
    CTcpClientSocket refused(new CBinarySerializer(), true);
    refused.Init(&toClosed);
    auto connected = MakeClient(PortOf(*server));

    using telvtest::ExKind;
    // Each row gives a call, the kind of exception and pieces of its text, in some rows also the
    // method that raises it. The refused client is opened twice on purpose: the second attempt
    // must fail to connect again, not claim that the socket is already open.
    telvtest::ExpectExceptionTable({
        {"server without parameters", [&] { bare.Init(nullptr); },
         {ExKind::BadParam, "Parameter 'pParams' is missing!", "TELV::CTcpServerSocket::Init"}},
        {"server without port", [&] { bare.Init(&noPort); }, {ExKind::NoData, "No entry found for key 'ServeOnPort'."}},
        {"server without clients", [&] { bare.Init(&noClients); },
         {ExKind::BadParam, "Must support at least one client!"}},
        {"negative frame limit", [&] { bare.Init(&negativeFrame); },
         {ExKind::BadParam, "Parameter 'MaxFrameLength' must not be negative!"}},
        {"server opened twice", [&] { server->Open(); }, {ExKind::Io, "Last error: Socket is already open."}},
        {"port in use", [&] { other.Open(); }, {ExKind::Io, "Last error: Failed to connect."}},
        {"server send without message", [&] { server->Send(nullptr); },
         {ExKind::BadParam, "Parameter 'pMsg' is missing!"}},
        {"client without parameters", [&] { noSerializer.Init(nullptr); },
         {ExKind::BadParam, "Parameter 'pParams' is missing!", "TELV::CTcpClientSocket::Init"}},
        {"client without serializer", [&] { noSerializer.Open(); }, {ExKind::Generic, "No serializer available!"}},
        {"nobody listens", [&] { refused.Open(); }, {ExKind::Io, "Last error: Failed to connect."}},
        {"nobody listens, again", [&] { refused.Open(); }, {ExKind::Io, "Last error: Failed to connect."}},
        {"client opened twice", [&] { connected->Open(); }, {ExKind::Io, "Last error: Socket is already open."}},
        {"client send without message", [&] { connected->Send(nullptr); },
         {ExKind::BadParam, "Parameter 'pMsg' is missing!"}},
    });
    // A failed Open leaves no handle behind, which is what makes another attempt possible.
    EXPECT_EQ(refused.SocketHandle(), CSocket::INVALID_HANDLE);
    EXPECT_FALSE(refused.IsOpen());

    // The server listens on 127.0.0.1 unless told otherwise.
    EXPECT_EQ(server->SocketAddress().IpAddr().number, htonl(INADDR_LOOPBACK));
    CTcpServerSocket everywhere(new CBinarySerializer(), true);
    CValueMap any;
    any.SetEntry("ServeOnPort", new CValueLong(0));
    any.SetEntry("ServeOnIp", new CValueString("0.0.0.0"));
    any.SetEntry("OwnSerializer", new CValueBool(true));
    everywhere.Init(&any);
    // The address is known after Init alone; this server is never opened.
    EXPECT_EQ(everywhere.SocketAddress().IpAddr().number, 0u);
}

TEST_F(TcpSocketTest, AnUnansweredKeyOfferFailsTheSendAfterHalfASecond) {
    // A plain listener that reads the offer and never answers.
    sockaddr_in at{};
    const int listener = RawListener(4, at);
    ASSERT_GE(listener, 0);

    // Open succeeds although nothing has been accepted yet, because the system completes
    // connections waiting in the listener's queue. The key offer is then already on its way when
    // accept is called.
    auto client = MakeClient(ntohs(at.sin_port), true);
    const int peer = ::accept(listener, nullptr, nullptr);
    const std::string offer = RecvExact(peer, 8);
    ASSERT_EQ(offer.size(), 8u);
    EXPECT_EQ(offer[0], 1);  // a key offer
    // Bytes 2 and 3 hold the extra count, low byte first. The casts matter where char is signed: a
    // byte 0x8C would otherwise become negative and spoil the sum instead of giving 140.
    const std::size_t keyLength = static_cast<unsigned char>(offer[2]) | (static_cast<unsigned char>(offer[3]) << 8);
    EXPECT_EQ(RecvExact(peer, keyLength).size(), keyLength);

    CMessage m(3, nullptr);
    const auto start = Clock::now();
    EXPECT_TELV_THROW(client->Send(&m), Io, "Socket handshake not complete!");
    // The bound lies a little under half a second to allow for timer granularity. It shows that
    // Send really waited for the reply before giving up.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
    // A connection without an agreed key is not kept; the failed Send closes it.
    EXPECT_FALSE(client->IsOpen());
    ::close(peer);
    ::close(listener);
}

TEST_F(TcpSocketTest, SendingRulesOfAClientOfItsOwn) {
    // Two slots, because the second connection may arrive before the server has let go of the
    // first.
    auto server = MakeServer(2);
    auto client = std::make_unique<CTcpClientSocket>(new CBinarySerializer(), true);
    CValueMap params = ClientParams(PortOf(*server));
    params.SetEntry("CloseAfterSend", new CValueBool(true));
    // Open is not called here, so that the first Send has to make the connection itself.
    client->Init(&params);

    // The first send connects; close-after-send ends the connection again.
    CMessage first(1, nullptr);
    EXPECT_TRUE(client->Send(&first));
    EXPECT_FALSE(client->IsOpen());
    // The message arrives even though the client has already closed: TCP delivers the bytes sent
    // before it reports the end of the stream.
    auto m = NextMessage(*server);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Id(), 1);

    // A message for another endpoint is not sent.
    CMessage elsewhere(CTea(CTea::INET, "127.0.0.1", 9), 2, nullptr);
    // The address is compared before anything else happens, so a refused message gives false and
    // does not even open a connection.
    EXPECT_FALSE(client->Send(&elsewhere));
    EXPECT_FALSE(client->IsOpen());

    // A message addressed to the server's endpoint goes out on a new connection.
    CMessage addressed(client->SocketAddress(), 3, nullptr);
    EXPECT_TRUE(client->Send(&addressed));
    auto n = NextMessage(*server);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Id(), 3);
    EXPECT_NE(n->GetAddress(), m->GetAddress());  // another connection, another port
}

TEST_F(TcpSocketTest, AConnectTimeOutEndsAnAttemptThatNobodyAnswers) {
    // A listener that never accepts, its queue filled: further connection
    // attempts are not answered at all (neither accepted nor refused).
    sockaddr_in at{};
    const int listener = RawListener(0, at);
    ASSERT_GE(listener, 0);
    const int port = ntohs(at.sin_port);
    std::vector<int> fillers;
    // More attempts than the queue holds. The sockets do not block, so connect returns at once,
    // and its result is ignored since some of the attempts are meant to hang.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        fillers.push_back(fd);
    }
    CThread::Sleep(100);

    CTcpClientSocket client(new CBinarySerializer(), true);
    CValueMap params = ClientParams(port);
    // The time is in seconds: 1 here, measured below as 900 to 3000 milliseconds.
    params.SetEntry("ConnectTimeout", new CValueLong(1));
    client.Init(&params);
    EXPECT_EQ(client.ConnectTimeout(), 1);
    const auto start = Clock::now();
    EXPECT_TELV_THROW(client.Open(), Io, "Last error: Failed to connect.");
    const auto waited = Clock::now() - start;
    // The lower bound rules out an immediate refusal, the upper one the system's own, much longer,
    // connect time-out.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_EQ(client.SocketHandle(), CSocket::INVALID_HANDLE);
    EXPECT_FALSE(client.IsOpen());

    // Once the listener accepts, a second Open connects with a fresh socket.
    for (int fd : fillers) ::close(fd);
    std::atomic<bool> accepting{true};
    // Only the acceptor thread touches this list while it runs; the main thread reads it after the
    // join, so no lock is needed.
    std::vector<int> accepted;  // kept open: a closing peer would close the client too
    std::thread acceptor([&] {
        while (accepting) {
            // The short poll lets the thread look at the flag again every 20 milliseconds; a
            // blocking accept could keep the join waiting forever.
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd >= 0) accepted.push_back(fd);
            }
        }
    });
    CThread::Sleep(200);  // the queue has drained
    bool opened = false;
    EXPECT_NO_THROW(opened = client.Open());
    EXPECT_TRUE(opened);
    EXPECT_TRUE(client.IsOpen());
    client.Close();
    accepting = false;
    acceptor.join();
    for (int fd : accepted) ::close(fd);
    ::close(listener);
}

TEST_F(TcpSocketTest, ClosingCutsOffAFrameThatAPeerDoesNotRead) {
    // A peer that accepts and never reads: a large frame fills the buffers
    // and its writer blocks. Closing from another thread must not wait for
    // it, and the writer must not go on writing to the closed handle.
    sockaddr_in at{};
    const int listener = RawListener(4, at);
    ASSERT_GE(listener, 0);
    auto client = MakeClient(ntohs(at.sin_port));
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // 32u << 20 is 33554432 characters, far more than the socket buffers on both sides take in, so
    // the send cannot finish without a reader.
    CValueString big(std::string(32u << 20, 'w').c_str());
    CMessage frame(9, &big);
    // Written by the writer thread and read only after the join. The initial text lacks the words
    // searched for below, so it cannot pass as a result.
    std::string failure = "(no exception)";
    std::thread writer([&] { failure = telvtest::FormattedWhatOf([&] { client->Send(&frame); }); });
    // The writer is under way once the first bytes have arrived.
    ASSERT_TRUE(Eventually([&] {
        int pending = 0;
        // FIONREAD tells how many bytes wait unread at the peer. Anything above 0 proves that the
        // writer has started, without reading and thereby making room for it.
        return ::ioctl(peer, FIONREAD, &pending) == 0 && pending > 0;
    }));
    // Lets the buffers fill up, so that Close meets a writer that is blocked and not one still
    // copying.
    CThread::Sleep(100);
    const auto start = Clock::now();
    client->Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    writer.join();
    // The interrupted Send has to end with an exception; returning normally would claim that the
    // frame was delivered.
    EXPECT_NE(failure.find("Last error:"), std::string::npos) << failure;
    EXPECT_FALSE(client->IsOpen());
    ::close(peer);
    ::close(listener);
}

TEST_F(TcpSocketTest, ConnectionsClosedMeanwhileNeverTouchAnotherOnesStream) {
    // One connection carries numbered messages while, on other threads,
    // connections to a second server are opened, used and closed (by their
    // owner and by the check thread), and files take the descriptor numbers
    // that the closes free. A receive or send that reached a closed handle
    // would take bytes from, or put bytes into, whatever holds its number
    // now: the numbered stream must arrive whole and in order, and no file
    // may receive a byte.
    auto carrier = MakeServer(1);
    // This connection stays open for the whole test, and its numbered stream is the one watched
    // for damage.
    auto sender = MakeClient(PortOf(*carrier));
    auto churned = MakeServer(4);
    std::atomic<bool> stop{false};
    std::atomic<int> churns{0};
    std::atomic<std::int64_t> strayBytes{0};
    std::thread churn([&] {
        while (!stop.load()) {
            try {
                auto c = MakeClient(PortOf(*churned));
                CValueLong n(1);
                CMessage m(5, &n);
                c->Send(&m);
                c->Close();
            } catch (const CException&) {
                // A connection refused while all slots are busy: go on.
            }
            // Counts failed rounds too, as a refused connection also opens and frees descriptors.
            ++churns;
        }
    });
    std::thread files([&] {
        telvtest::TempDir dir;
        const std::string path = dir.File("f");
        while (!stop.load()) {
            // open takes the lowest free descriptor number, so the file tends to land on one that
            // a socket has just given up. O_TRUNC starts every round at size 0, so stray bytes are
            // counted once.
            const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            CThread::Sleep(1);
            // Nothing here writes to the file, so any size above 0 after the pause came from a
            // write meant for a socket.
            struct stat st {};
            if (::fstat(fd, &st) == 0) strayBytes += st.st_size;
            ::close(fd);
        }
    });
    for (int i = 0; i < 300; ++i) {
        CValueLong n(i);
        CMessage m(100 + i, &n);
        ASSERT_TRUE(sender->Send(&m)) << i;
        auto in = NextMessage(*carrier);
        ASSERT_TRUE(in) << i;
        // Id and payload both carry the number: for i = 7 the id is 107 and the value 7. A lost,
        // repeated or damaged message breaks at least one of the two.
        EXPECT_EQ(in->Id(), 100 + i);
        EXPECT_EQ(LongOf(*in), i);
        Release(in);
        // The other server's slots are emptied now and then, so that its
        // connections keep coming and going.
        if (churned->HasData()) {
            try {
                // The result may be null or an exception, since these clients close right after
                // sending. Neither matters here; only the carrier's stream is judged.
                std::unique_ptr<CMessage> other(churned->Receive());
                Release(other);
            } catch (const CException&) {
            }
        }
    }
    // Both threads are stopped and joined before the totals are read, so the last file has been
    // measured and nothing uses the churned server any more.
    stop.store(true);
    churn.join();
    files.join();
    // Guards against an empty success: without a single round of opening and closing, the checks
    // above would prove nothing.
    EXPECT_GT(churns.load(), 0);
    EXPECT_EQ(strayBytes.load(), 0);
}

}  // namespace tcpsockettest
