/*
 * Carries messages over one TCP connection, as an 8-byte protocol header followed by a message
 * frame. Open or BindSocket provides the connection, and the check thread then calls
 * PreProcessHeader, which handles key offers and replies itself and reports a message header so
 * that Receive can read the frame behind it. Send writes header, frame head and payload under
 * m_sendLock. Where locks nest, the order is m_sendLock, m_stateLock, m_cryptLock; taking them in
 * another order can deadlock. Once a stream has lost its frame boundary it is given up through
 * Abandon, and only Close, Open or BindSocket clears that mark.
 */
#include "korlib2core/Messaging/CTcpClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "korlib2core/DataPipeline/CCryptBfStage.h"
#include "korlib2core/DataPipeline/CCryptRsaStage.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

namespace {

// The sockets of one transport (a server's slots and its client) share one
// serializer, which serves one thread at a time.
std::recursive_mutex& SerializerLock() {
    // One lock for the whole process, so transports with different serializers also wait for each
    // other. It is created on first use and can be entered again by the thread that holds it.
    static std::recursive_mutex lock;
    return lock;
}

// Stores the low byte first whatever the host's byte order: 0x0102 becomes 02 01.
void PutU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to 32 bits before its shift, because shifting a promoted int left by 24
// would reach the sign bit for bytes of 0x80 and above.
std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t RandomWord() {
    std::uint32_t word = 0;
    Impl::RandomBytes(&word, sizeof word);
    return word;
}

// Keys a Blowfish stage with authentication on the given bytes; the stage
// overwrites them afterwards.
void KeyCipher(CCryptBfStage& stage, unsigned char* key, std::size_t length) {
    CValueMap settings;
    settings.SetEntry("Authenticate", new CValueBool(true));
    settings.SetEntry("Key", new CValuePointer<unsigned char>(key, length));
    stage.Init(&settings);
}

}  // namespace

CTcpClientSocket::StProtocolHeader::~StProtocolHeader() = default;

// Without a serializer the socket can be configured, but Open raises until one is set.
CTcpClientSocket::CTcpClientSocket() : CTcpClientSocket(nullptr, false) {}

CTcpClientSocket::CTcpClientSocket(CSerializer* serializer, bool ownsSerializer) {
    m_pSerializer = serializer;
    m_bOwnSerializer = ownsSerializer;
}

CTcpClientSocket::~CTcpClientSocket() {
    Close();
    // Close has already removed the registration. The wait lets the check thread begin a pass
    // without this object before its memory goes, as a pass under way may still use the pointer.
    if (m_eError != SE_NOT_INITIALIZED && CSocketCheckThread::Exists()) CSocketCheckThread::Obj().WaitSocketChangeAck();
}

void CTcpClientSocket::Init(const CValueMap* parameters) {
    if (!parameters)
        throw CExBadParam(TELV_EXLOC0("TELV::CTcpClientSocket::Init"), "Parameter 'pParams' is missing!");
    // Comes before m_stateLock is taken, because Close enters m_sendLock first. The opposite order
    // could deadlock with a thread in Send, which holds m_sendLock when it calls Close.
    Close();
    CCriticalSectionGuard guard(m_stateLock);
    CClientSocket::Init(parameters);
    m_bCloseAfterSend = parameters->EntryBool("CloseAfterSend", false);
    // The default is the current value, so a second Init without this key keeps the earlier
    // time-out, whereas the frame limit and the read time-out return to their defaults.
    m_nConnectTimeout = parameters->EntryLong("ConnectTimeout", m_nConnectTimeout);
    // The entry is a signed 32-bit number, so Init can set at most 2147483647 bytes;
    // SetMaxFrameLength takes the full unsigned range.
    const std::int32_t maxFrame =
        parameters->EntryLong("MaxFrameLength", static_cast<std::int32_t>(DEFAULT_MAX_FRAME_LENGTH));
    if (maxFrame < 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CTcpClientSocket::Init"),
                          "Parameter 'MaxFrameLength' must not be negative!");
    m_nMaxFrameLength = static_cast<std::uint32_t>(maxFrame);
    m_nReadTimeout = parameters->EntryLong("ReadTimeout", DEFAULT_READ_TIMEOUT);
    m_bEncryptSetting = parameters->EntryBool("Encrypt", false);
    m_bEncrypt = m_bEncryptSetting;
    if (m_bEncryptSetting) {
        CCriticalSectionGuard crypt(m_cryptLock);
        delete m_pCipher;
        m_pCipher = new CCryptBfStage();
    }
}

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us. For zero or a
// negative value the structure stays zero, which SO_RCVTIMEO takes as no limit. A value set later
// through SetReadTimeout reaches the system only when this runs again, in Open or BindSocket.
void CTcpClientSocket::ApplyReadTimeout() {
    timeval tv{};
    if (m_nReadTimeout > 0) {
        tv.tv_sec = m_nReadTimeout / 1000;
        tv.tv_usec = (m_nReadTimeout % 1000) * 1000;
    }
    std::shared_lock<std::shared_mutex> handle(m_handleLock);
    const std::uint64_t h = m_hSocket.load();
    if (h != INVALID_HANDLE) ::setsockopt(static_cast<int>(h), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool CTcpClientSocket::Open() {
    if (!m_pSerializer) throw CException(TELV_EXLOC0("TELV::CTcpClientSocket::Open"), "No serializer available!");
    if (m_bOpen) {
        m_eError = SE_ALREADY_OPEN;
        ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Open"));
    }
    // Fetched before a descriptor is created, so an unusable address leaves nothing to clean up.
    const CTea::StInAddr4 to = m_address.IpAddr();  // raises for an address that is not INET
    if (m_hSocket == INVALID_HANDLE) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_eError = SE_CREATE_FAILED;
            ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Open"));
        }
        m_hSocket = static_cast<std::uint64_t>(fd);
    }
    const int fd = static_cast<int>(m_hSocket);
    m_bAccepted = false;
    m_bAbandoned = false;

    // Connect without blocking, then wait for the outcome at most the
    // connect time-out.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The address number is copied unchanged and so must already be in network byte order, while
    // the port is in host order and is converted here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = to.number;
    address.sin_port = htons(static_cast<std::uint16_t>(to.port));
    bool connected = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || SetState() == SE_WOULD_BLOCK) {
        pollfd p{fd, POLLOUT, 0};
        // Seconds become milliseconds in 64 bits, so a large setting cannot overflow before it is
        // capped to poll's int: 5 gives 5000. Zero or less gives 0, which looks once without
        // waiting.
        const long long limit = m_nConnectTimeout > 0 ? static_cast<long long>(m_nConnectTimeout) * 1000 : 0;
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(limit, std::numeric_limits<int>::max())));
        } while (ready < 0 && errno == EINTR);
        // Writability only says that the attempt has ended. A refused connection is reported as
        // writable too, so SO_ERROR decides: 0 means connected.
        if (ready > 0 && (p.revents & POLLOUT)) {
            int pending = 0;
            socklen_t length = sizeof pending;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
        }
    }
    if (!connected) {
        SysCloseSocket();
        m_hSocket = INVALID_HANDLE;
        m_eError = SE_CONNECT_FAILED;
        ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Open"));
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The descriptor is blocking again, so a read waits for bytes still under way; this time-out
    // bounds that wait.
    ApplyReadTimeout();
    m_eError = SE_NONE;
    m_bOpen = true;

    // Without encryption there is nothing to negotiate. The flag is set before Add, because the
    // check thread may handle the socket as soon as it is registered.
    if (!m_bEncrypt) {
        m_bHandshakeComplete = true;
        CSocketCheckThread::Obj().Add(m_hSocket, this, nullptr);
        return true;
    }

    // Key offer: the key pair waits for the reply, which the check thread
    // reads, so it is in place before the socket is registered.
    StProtocolHeader offer;
    {
        CCriticalSectionGuard crypt(m_cryptLock);
        if (!m_pCipher) m_pCipher = new CCryptBfStage();
        delete m_pKeyPair;
        m_pKeyPair = nullptr;
        // The local owner frees the new pair if exporting the public key raises; m_pKeyPair takes
        // it over only after that.
        auto pair = std::make_unique<CCryptRsaStage>(RSA_BITS);
        CBuffer publicKey;
        pair->GetPublicKey(publicKey);
        m_pKeyPair = pair.release();
        offer.type = HT_KEY_OFFER;
        // The length fits 16 bits easily: a 1024-bit modulus takes 128 bytes, and the exponent and
        // DER framing add only a few more.
        offer.extraLength = static_cast<std::uint16_t>(publicKey.Size());
        offer.extra.assign(publicKey.Ptr(), publicKey.Ptr() + publicKey.Size());
    }
    CSocketCheckThread::Obj().Add(m_hSocket, this, nullptr);
    bool sent;
    {
        CCriticalSectionGuard send(m_sendLock);
        sent = WriteProtoHdr(offer, true);
    }
    if (!sent) {
        // The registration goes before the descriptor is closed, so that the check thread does not
        // poll a number the system may already have given to something else.
        CSocketCheckThread::Obj().Remove(m_hSocket);
        CloseHelper();
        m_hSocket = INVALID_HANDLE;
        m_eError = SE_SHUTDOWN;
        ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Open"));
    }
    // With encryption, Open returns while the handshake is still pending. TakeKeyReply completes
    // it on the check thread, and Send waits for it.
    return true;
}

void CTcpClientSocket::Close() {
    // No frame is being written while the handle goes: a writer on another
    // thread would otherwise write to a closed handle, or to the next
    // connection that the system gives the same number. A writer that holds
    // the send lock is cut off first, so that it cannot hold up the close.
    if (!m_sendLock.TryEnter()) {
        ShutdownHandle(SHUT_RDWR);
        m_sendLock.Enter();
    }
    // Leaves the lock on every way out, exceptions included. It is declared before the state
    // guard, so m_stateLock is released first and m_sendLock last.
    struct StLeave {
        CCriticalSection& lock;
        ~StLeave() { lock.Leave(); }
    } leave{m_sendLock};
    CCriticalSectionGuard guard(m_stateLock);
    if (m_hSocket != INVALID_HANDLE) {
        if (CSocketCheckThread::Exists()) CSocketCheckThread::Obj().Remove(m_hSocket);
        CloseHelper();
    }
    m_bOpen = false;
    m_hSocket = INVALID_HANDLE;
    m_bHandshakeComplete = false;
    {
        CCriticalSectionGuard crypt(m_cryptLock);
        delete m_pCipher;
        m_pCipher = nullptr;
        delete m_pKeyPair;
        m_pKeyPair = nullptr;
        // AnswerKeyOffer may have switched encryption on for this connection alone; the next one
        // starts from the configured setting.
        m_bEncrypt = m_bEncryptSetting;
    }
    m_bAbandoned = false;
}

// The counterpart of Open for a connection that already exists: no connect and no key offer from
// this end. With encrypt set, the handshake stays incomplete until the peer's key offer has been
// answered.
void CTcpClientSocket::BindSocket(std::uint64_t handle) {
    CClientSocket::BindSocket(handle);
    m_bAccepted = true;
    m_bAbandoned = false;
    ApplyReadTimeout();
    if (!m_bEncrypt) m_bHandshakeComplete = true;
}

void CTcpClientSocket::Abandon() {
    // Set before the shutdown wakes anyone, so that PeekDataSize already reports 0 even if unread
    // bytes remain. The handle is only shut down here, not closed, so its number stays taken until
    // the connection is closed.
    m_bAbandoned = true;
    ShutdownHandle(SHUT_RDWR);
    if (CSocketCheckThread::Exists()) CSocketCheckThread::Obj().TriggerEvent();
}

std::uint64_t CTcpClientSocket::PeekDataSize() {
    if (m_bAbandoned) return 0;
    return CSocket::PeekDataSize();
}

// All or nothing: a closed peer, an expired time-out and a raised read error all give 0. Bytes
// that did arrive are then lost to the caller, so the stream cannot be resumed and callers give
// the connection up.
std::size_t CTcpClientSocket::ReadBlocking(unsigned char* destination, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        std::size_t n;
        try {
            n = Read(destination + got, count - got);
        } catch (const CException&) {
            return 0;
        }
        if (n == 0) return 0;
        got += n;
    }
    return count;
}

// Example: 01 00 8C 00 00 00 00 00 is type 1 with 140 extra bytes and word 0. The extra bytes are
// read for every type, so the stream then stands at the next header or at the message frame.
bool CTcpClientSocket::ReadProtoHdr(StProtocolHeader& header) {
    unsigned char bytes[HEADER_SIZE];
    if (ReadBlocking(bytes, HEADER_SIZE) != HEADER_SIZE) return false;
    header.type = GetU16(bytes);
    header.extraLength = GetU16(bytes + 2);
    header.word = GetU32(bytes + 4);
    header.extra.assign(header.extraLength, 0);
    if (header.extraLength == 0) return true;
    return ReadBlocking(header.extra.data(), header.extraLength) == header.extraLength;
}

// The callers hold m_sendLock, so no other frame can come between header and extra bytes. Send
// passes false for flush because its frame follows and is flushed together with the header.
bool CTcpClientSocket::WriteProtoHdr(StProtocolHeader& header, bool flush) {
    unsigned char bytes[HEADER_SIZE];
    PutU16(bytes, header.type);
    PutU16(bytes + 2, header.extraLength);
    PutU32(bytes + 4, header.word);
    if (Write(bytes, HEADER_SIZE) != HEADER_SIZE) return false;
    if (header.extraLength > 0) {
        // Keeps Write from reading past the vector when extraLength announces more bytes than
        // extra holds.
        if (header.extra.size() < header.extraLength) return false;
        if (Write(header.extra.data(), header.extraLength) != header.extraLength) return false;
    }
    return flush ? Flush() : true;
}

// False tells the check thread that there is nothing to announce, either because a key header was
// dealt with here or because the connection was given up. With true, the stream stands at the
// frame head that Receive reads next.
bool CTcpClientSocket::PreProcessHeader() {
    if (m_bAbandoned) return false;
    if (!ReadProtoHdr(m_lastHeader)) {
        // A header that does not arrive whole leaves the stream without a
        // frame boundary.
        Abandon();
        return false;
    }
    try {
        switch (m_lastHeader.type) {
            case HT_KEY_OFFER: AnswerKeyOffer(); return false;
            case HT_KEY_REPLY: TakeKeyReply(); return false;
            default: return true;
        }
    } catch (const CException&) {
        // After a failed key exchange the two ends share no key, so the connection is given up
        // before the cause is passed on.
        Abandon();
        throw;
    }
}

void CTcpClientSocket::AnswerKeyOffer() {
    // This end accepted the connection: draw the connection key, encipher it
    // with the offered public key and send it back.
    unsigned char key[CONNECTION_KEY_SIZE];
    Impl::RandomBytes(key, sizeof key);
    CBuffer publicKey(m_lastHeader.extra.data(), m_lastHeader.extra.size());
    // Encode works in place, so it gets a copy; the clear bytes in key are still needed to key
    // this end's own stage.
    CBuffer sealed(sizeof key, 1);
    std::memcpy(sealed.Ptr(), key, sizeof key);
    // The stage is complete before the reply goes out, so a keying failure raises while the old
    // cipher and flags are still untouched.
    auto stage = std::make_unique<CCryptBfStage>();
    try {
        CCryptRsaStage::Encode(&sealed, publicKey);
        KeyCipher(*stage, key, sizeof key);
    } catch (...) {
        Impl::SecureZero(key, sizeof key);
        throw;
    }
    // Both the failing and the normal path wipe the clear key from the stack.
    Impl::SecureZero(key, sizeof key);

    StProtocolHeader reply;
    reply.type = HT_KEY_REPLY;
    reply.extraLength = static_cast<std::uint16_t>(sealed.Size());
    reply.extra.assign(sealed.Ptr(), sealed.Ptr() + sealed.Size());
    // The new key takes effect together with the reply: no frame can go out
    // between them.
    CCriticalSectionGuard send(m_sendLock);
    if (!WriteProtoHdr(reply, true)) {
        Abandon();
        return;
    }
    CCriticalSectionGuard crypt(m_cryptLock);
    delete m_pCipher;
    m_pCipher = stage.release();
    m_bEncrypt = true;
    m_bHandshakeComplete = true;
}

void CTcpClientSocket::TakeKeyReply() {
    // Held to the end, so that no other thread uses the stage while it is being keyed.
    CCriticalSectionGuard crypt(m_cryptLock);
    if (!m_bEncrypt) {
        // A peer that answers an offer this end never made: ignored.
        delete m_pKeyPair;
        m_pKeyPair = nullptr;
        return;
    }
    if (!m_pKeyPair)
        throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::PreProcessHeader"), "Unexpected key reply!");
    CBuffer key(m_lastHeader.extra.size(), 1);
    if (key.Size() > 0) std::memcpy(key.Ptr(), m_lastHeader.extra.data(), key.Size());
    // The pair serves for one reply. Clearing the member makes a second reply raise as unexpected,
    // and the local owner frees the pair even if Decode raises.
    std::unique_ptr<CCryptRsaStage> pair(m_pKeyPair);
    m_pKeyPair = nullptr;
    pair->Decode(&key);
    if (key.Size() == 0)
        throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::PreProcessHeader"), "The key reply could not be deciphered!");
    if (!m_pCipher) m_pCipher = new CCryptBfStage();
    KeyCipher(*m_pCipher, key.Ptr(), key.Size());
    m_bHandshakeComplete = true;
}

// Brings the connection into a usable state first, then builds the payload (serialize, then
// encipher) and writes the frame. False means nothing was sent: the address differs, an accepted
// connection is closed, or the socket was closed before the lock was taken.
bool CTcpClientSocket::Send(const CMessage* message) {
    if (!message) throw CExBadParam(TELV_EXLOC0("TELV::CTcpClientSocket::Send"), "Parameter 'pMsg' is missing!");
    const CTea& to = message->GetAddress();
    if (to.Type() == CTea::INET && to != m_address) return false;

    if (m_eError != SE_NONE) {
        if (m_bAccepted) {
            // An accepted connection cannot be made again from this end.
            const EnSockError error = m_eError;
            Close();
            // The error that made the connection unusable is kept across Close so that
            // ThrowOnError reports that cause.
            m_eError = error;
            ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Send"));
        }
        Close();
        Open();
    } else if (!m_bOpen) {
        if (m_bAccepted) return false;
        Open();  // a delayed first connect
    }

    // Held until the frame is out, so that frames of several senders and key replies do not mix on
    // the wire.
    CCriticalSectionGuard send(m_sendLock);
    // TakeKeyReply needs only m_cryptLock, so the check thread can finish the handshake while this
    // thread sleeps with the send lock.
    if (!m_bHandshakeComplete) {
        CThread::Sleep(500);
        if (!m_bHandshakeComplete) {
            Close();
            throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Send"), "Socket handshake not complete!");
        }
    }
    // Checked again because another thread may have closed the socket before the lock was
    // obtained.
    if (!m_bOpen) return false;
    ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Send"));

    CBuffer payload;
    if (CValue* data = message->Data()) {
        if (!m_pSerializer) throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Send"), "Serializer is missing!");
        {
            std::lock_guard<std::recursive_mutex> serializer(SerializerLock());
            m_pSerializer->Serialize(data, payload);
        }
        if (m_bEncrypt) {
            CCriticalSectionGuard crypt(m_cryptLock);
            if (!m_pCipher)
                throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Send"), "Socket handshake not complete!");
            m_pCipher->Encode(&payload);
        }
    }
    // Checked after enciphering, since the cipher adds bytes and the frame head has 32 bits for
    // the final length.
    if (payload.Size() > std::numeric_limits<std::uint32_t>::max())
        throw CExBadParam(TELV_EXLOC0("TELV::CTcpClientSocket::Send"), "The message payload is too large to be sent!");

    StProtocolHeader header;
    header.type = HT_MESSAGE;
    header.word = RandomWord();
    unsigned char frame[FRAME_HEAD_SIZE];
    PutU32(frame, static_cast<std::uint32_t>(message->Id()));
    PutU32(frame + 4, static_cast<std::uint32_t>(payload.Size()));
    // Example: a 10-byte payload in clear makes 8 + 8 + 10 = 26 bytes on the wire, enciphered 50,
    // and a message without data 16. A failed step does not skip the later ones; ok keeps the
    // failure until the check below.
    bool ok = WriteProtoHdr(header, false);
    ok = Write(frame, FRAME_HEAD_SIZE) == FRAME_HEAD_SIZE && ok;
    if (payload.Size() > 0) ok = Write(payload.Ptr(), payload.Size()) == payload.Size() && ok;
    ok = Flush() && ok;
    // A write can fail without the system naming an error; SE_SHUTDOWN then makes sure that
    // ThrowOnError raises.
    if (!ok && SetState() == SE_NONE) m_eError = SE_SHUTDOWN;
    ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Send"));
    if (m_bCloseAfterSend) Close();
    return true;
}

// Reads the frame whose header PreProcessHeader has already consumed, so it must start exactly at
// the frame head. The data event stays set while reading, which keeps the check thread from taking
// frame bytes for a new header.
CMessage* CTcpClientSocket::Receive() {
    CCriticalSectionGuard guard(m_stateLock);
    if (!m_bOpen || !HasData()) return nullptr;
    if (!m_pSerializer) throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"), "Serializer is missing!");
    ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"));

    CMessage* message = nullptr;
    CValue* value = nullptr;
    bool cut = false;
    try {
        unsigned char head[FRAME_HEAD_SIZE];
        if (ReadBlocking(head, FRAME_HEAD_SIZE) != FRAME_HEAD_SIZE) {
            cut = true;
        } else {
            const std::int32_t id = static_cast<std::int32_t>(GetU32(head));
            const std::uint32_t length = GetU32(head + 4);
            // Compared before the buffer is allocated, so an announced 4294967295 bytes costs no
            // memory. A length equal to the limit is accepted.
            if (length > m_nMaxFrameLength) {
                Abandon();
                throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"),
                            CString("The announced message length (%1 bytes) exceeds the limit of %2 bytes!")
                                .Arg(static_cast<unsigned long long>(length))
                                .Arg(static_cast<unsigned long long>(m_nMaxFrameLength)));
            }
            CBuffer bytes(length, 1);
            if (length > 0 && ReadBlocking(bytes.Ptr(), length) != length) {
                cut = true;
            } else {
                if (m_bEncrypt) {
                    CCriticalSectionGuard crypt(m_cryptLock);
                    if (!m_pCipher)
                        throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"), "Socket handshake not complete!");
                    try {
                        m_pCipher->Decode(&bytes);
                    } catch (const CException&) {
                        Abandon();  // too short to be enciphered: the peer does not speak this key
                        throw;
                    }
                    // Without the length test, a frame announced with no payload would look like a
                    // failed authentication.
                    if (length > 0 && bytes.Size() == 0) {
                        Abandon();
                        throw CExIo(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"),
                                    "The message payload failed its authentication!");
                    }
                }
                // With no bytes, value stays null and the message is delivered without data.
                if (bytes.Size() > 0) {
                    std::lock_guard<std::recursive_mutex> serializer(SerializerLock());
                    m_pSerializer->Deserialize(bytes.Ptr(), bytes.Size(), value);
                }
                message = new CMessage(id, value, CMessage::MP_NORMAL);
                // The message now refers to the value. Clearing the local pointer keeps the catch
                // block, which deletes both value and the message's data, from deleting it twice.
                value = nullptr;
                message->SetAddress(m_address);
            }
        }
    } catch (const CException& e) {
        // The event is reset on failure too, otherwise the check thread would not look at this
        // socket again and could not close an abandoned connection.
        m_dataEvent.Reset();
        delete value;
        if (message) delete message->Data();
        delete message;
        throw CException(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"), e, nullptr);
    }
    if (cut) {
        // A frame cut short: the stream has lost its frame boundary.
        if (SetState() == SE_NONE || m_eError == SE_WOULD_BLOCK) m_eError = SE_SHUTDOWN;
        Abandon();
    }
    // Only now is the frame fully consumed and the stream at the next header, so the check thread
    // may look at the socket again.
    m_dataEvent.Reset();
    // Raises for a frame cut short, in which case message is still null and nothing leaks.
    ThrowOnError(TELV_EXLOC0("TELV::CTcpClientSocket::Receive"));
    return message;
}

}  // namespace TELV
