// One end of a TCP connection that carries messages in the framed protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "korlib2core/Messaging/CClientSocket.h"

namespace TELV {

class CCryptBfStage;
class CCryptRsaStage;

// Wire format (all integers little-endian, unsigned unless stated):
//
//   protocol header, 8 bytes, then its extra bytes
//     0  u16  type: 0 a message follows, 1 key offer, 2 key reply (any other
//             value counts as 0)
//     2  u16  extra length (0..65535)
//     4  u32  word: a fresh random value in message headers, 0 in key
//             headers; receivers ignore it
//     8  ...  extra bytes: key offer: the offering end's RSA public key
//             (PKCS #1 DER); key reply: the 16-byte connection key,
//             RSA-OAEP-encrypted with that key; message header: none (extra
//             bytes of a message header are read and ignored)
//
//   message frame, right after a header of type 0
//     0  i32  message id
//     4  u32  payload length n
//     8  n    the serializer's bytes of the payload value; on an enciphered
//             connection those bytes passed through the Blowfish stage with
//             authentication (ciphertext, enciphered MD5, 8-byte initial
//             vector: 24 bytes more). No payload: n = 0.
//
// Priority, address and mode of a message are not sent: the receiver makes
// the message with priority MP_NORMAL and the peer's address.
//
// Encryption: a socket with "Encrypt" set offers a fresh RSA-1024 public key
// on every Open; the accepting end answers with 16 random key bytes enciphered
// with it, and both ends key their Blowfish stages with them. An accepted
// connection starts in clear and becomes enciphered when its first header is
// a key offer. Messages are sent only once the handshake is complete.
//
// Connections this end cannot serve are closed instead of being read on:
// a header that does not arrive whole, a key exchange that fails, a frame
// whose announced length exceeds the limit ("MaxFrameLength", 64 MiB by
// default), an enciphered payload that fails its authentication (the stage
// gives no bytes for a non-empty ciphertext: such a frame is never delivered
// as a message without payload) or is too short to be enciphered at all.
// The socket is shut down at once and the
// socket check thread then closes it like any connection whose peer went
// away (through its server, so that the disconnect notify hears of it).
// Reads that wait longer than "ReadTimeout" milliseconds for the rest of a
// header or frame count as a broken connection, so a silent peer cannot hold
// the check thread.
class CTcpClientSocket : public CClientSocket {
public:
    enum EnHeaderType : std::uint16_t { HT_MESSAGE = 0, HT_KEY_OFFER = 1, HT_KEY_REPLY = 2 };

    static constexpr std::size_t HEADER_SIZE = 8;
    static constexpr std::size_t FRAME_HEAD_SIZE = 8;
    static constexpr std::uint32_t DEFAULT_MAX_FRAME_LENGTH = 64u << 20;
    static constexpr std::int32_t DEFAULT_READ_TIMEOUT = 10000;  // ms
    static constexpr int RSA_BITS = 1024;
    static constexpr std::size_t CONNECTION_KEY_SIZE = 16;

    struct StProtocolHeader {
        virtual ~StProtocolHeader();
        std::uint16_t type = 0;
        std::uint16_t extraLength = 0;
        std::uint32_t word = 0;
        std::vector<unsigned char> extra;  // replaced by every header read
    };

    CTcpClientSocket();
    CTcpClientSocket(CSerializer* serializer, bool ownsSerializer);
    // As Close, then waits until the check thread has let go of the socket.
    ~CTcpClientSocket() override;

    // Null: CExBadParam "Parameter 'pParams' is missing!". Closes the socket,
    // then reads the address and serializer keys of CClientSocket,
    // "CloseAfterSend" (bool, false), "ConnectTimeout" (seconds, the current
    // value), "Encrypt" (bool, false; a new cipher stage without key),
    // "MaxFrameLength" (bytes, 64 MiB; negative: CExBadParam "Parameter
    // 'MaxFrameLength' must not be negative!") and "ReadTimeout" (ms, 10000; 0:
    // no limit).
    void Init(const CValueMap* parameters) override;
    // Connects to the address within the connect time-out and registers with
    // the check thread; with encrypt, sends a key offer. No serializer:
    // CException "No serializer available!"; open: "Last error: Socket is
    // already open."; no connection: "Last error: Failed to connect."; a key
    // offer that does not go out: "Last error: Connection was shutdown
    // unexpectedly.".
    bool Open() override;
    // Unregisters and closes; the handshake is incomplete again, both cipher
    // stages are deleted and encrypt returns to the "Encrypt" setting.
    void Close() override;
    bool CanConnect() const override { return true; }
    // Takes over an accepted connection; without encrypt the handshake is
    // complete at once.
    void BindSocket(std::uint64_t handle) override;
    // Sends one frame. Null: CExBadParam "Parameter 'pMsg' is missing!". A
    // message addressed (INET) to another endpoint is not sent (false). A
    // socket of its own reconnects after an error and connects on its first
    // send; an accepted connection with an error is closed and the error
    // raised. An incomplete handshake is waited for 500 ms once, then the
    // socket is closed and CExIo "Socket handshake not complete!" raised.
    // Failures raise the socket's error text.
    bool Send(const CMessage* message) override;
    // The announced frame as a message (priority MP_NORMAL, this socket's
    // address), or null when nothing is announced. Failures while reading or
    // decoding raise a CException wrapping the cause (function
    // "TELV::CTcpClientSocket::Receive"); a frame cut short raises "Last error:
    // Connection was shutdown unexpectedly.".
    CMessage* Receive() override;

    bool IsEncrypted() const { return m_bEncrypt; }
    bool IsHandshakeComplete() const { return m_bHandshakeComplete; }
    bool CloseAfterSend() const { return m_bCloseAfterSend; }
    std::int32_t ConnectTimeout() const { return m_nConnectTimeout; }
    std::uint32_t MaxFrameLength() const { return m_nMaxFrameLength; }
    void SetMaxFrameLength(std::uint32_t bytes) { m_nMaxFrameLength = bytes; }
    std::int32_t ReadTimeout() const { return m_nReadTimeout; }
    void SetReadTimeout(std::int32_t milliseconds) { m_nReadTimeout = milliseconds; }

protected:
    // Called by the check thread when the socket is readable: reads the
    // protocol header and answers key offers and replies itself (false);
    // true when a message frame follows.
    bool PreProcessHeader() override;
    // 0 once the connection was given up, so that the check thread closes it.
    std::uint64_t PeekDataSize() override;

    // Reads until count bytes have arrived; count, or 0 when the peer closed
    // or a read failed.
    std::size_t ReadBlocking(unsigned char* destination, std::size_t count);
    bool ReadProtoHdr(StProtocolHeader& header);
    bool WriteProtoHdr(StProtocolHeader& header, bool flush);

    // Shuts the connection down for good: nothing more is read or announced;
    // the check thread closes it on its next pass.
    void Abandon();

private:
    void ApplyReadTimeout();
    void AnswerKeyOffer();
    void TakeKeyReply();

    bool m_bCloseAfterSend = false;
    std::int32_t m_nConnectTimeout = 5;
    StProtocolHeader m_lastHeader;
    std::atomic<bool> m_bEncrypt{false};
    bool m_bEncryptSetting = false;
    std::atomic<bool> m_bHandshakeComplete{false};
    CCryptBfStage* m_pCipher = nullptr;    // owned
    CCryptRsaStage* m_pKeyPair = nullptr;  // owned; only between key offer and reply
    CCriticalSection m_cryptLock;          // guards both stages
    std::uint32_t m_nMaxFrameLength = DEFAULT_MAX_FRAME_LENGTH;
    std::int32_t m_nReadTimeout = DEFAULT_READ_TIMEOUT;
    std::atomic<bool> m_bAbandoned{false};
    std::atomic<bool> m_bAccepted{false};  // the connection came from a server's accept
};

}  // namespace TELV
