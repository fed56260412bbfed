// The TCP message transport of message threads, and the socket probe.
#pragma once

#include <atomic>
#include <memory>

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/Messaging/CTransport.h"
#include "korlib2core/System/IExceptionHandler.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CEvent.h"

namespace TELV {

class CClientSocket;
class CServerSocket;

// Lets a message thread exchange messages with message threads of other
// processes or machines: the owner's TakeMessage sends through it, and the
// owner's receive loop pulls the messages arriving on its sockets into the
// owner's queue (one per Receive). It serves as a server (a CTcpServerSocket
// with several peers), as a client (one CTcpClientSocket), or both.
//
// Sending is done by a small message thread of the transport's own (the
// internal sender), so the owner's thread waits for the network only when it
// sends synchronously. With "DirectSend" the message is sent on the caller's
// thread instead, which requires MM_SYNC.
//
// Parameters (Init), beside the socket keys of CTcpServerSocket and
// CTcpClientSocket that the same map carries:
//   "IsServer", "IsClient" (bool, false): which sockets to make;
//   "ServerSocket", "ClientSocket": pointer values to sockets to use instead
//     (the transport takes them over);
//   "DelayedConnect" (bool, false): the client connects on its first send;
//   "ConsumeMsgData" (bool, true): a sent message's payload is deleted;
//     false leaves it to the sender;
//   "DirectSend" (bool, false).
//
// The connected flags stay false: the owner sends no keep-alive messages.
// Failures of sending are reported through the owner's exception handler;
// failures of receiving are raised from Receive (and so reach the same
// handler through the owner's loop).
class CTcpTransport : public CTransport {
public:
    // Sends for its transport; runs on its own local transport.
    class CInternalSender : public CMessageThread {
    public:
        explicit CInternalSender(CTcpTransport* transport);
        ~CInternalSender() override;
        // Sends one message through the client socket (no address, or the
        // client's address) or the server socket; a failure goes to the
        // transport's owner. Deletes the payload when the transport consumes
        // message data. 0 for MSGID_QUIT, else 1.
        int Handler(CMessage* message) override;

    private:
        CTcpTransport* m_pTransport;  // not owned
    };

    // The serializer is owned by the transport and used by its sockets.
    explicit CTcpTransport(CSerializer* serializer = nullptr, const char* name = nullptr);
    ~CTcpTransport() override;

    // Clears the earlier configuration and configures sockets and sender
    // from the map (see the class comment). Null does nothing. Socket
    // failures are raised.
    void Init(const CValueMap* parameters) override;
    // With a server socket the message must carry an INET address, else
    // CException "This server cannot send to non-INET addresses!" is raised
    // to the caller (the message is dropped). Without sockets: "The transport
    // is not configured to send data!" goes to the owner's handler and the
    // message is dropped. Direct send in MM_ASYNC: "Direct sending requires
    // 'CMessage::sync' mode attribute!" to the owner's handler, message
    // dropped.
    void Send(CMessage* message, CMessage::EnMsgMode mode) override;
    // Waits up to 300 ms for announced data and delivers at most one message
    // into the owner's queue; returns at once without sockets. After
    // Shutdown nothing is delivered.
    void Receive() override;
    void Shutdown() override;

    CServerSocket* GetServerSocket() const { return m_pServer; }
    CClientSocket* GetClientSocket() const { return m_pClient; }
    const CTea& ClientAddress() const { return m_clientAddress; }
    CInternalSender* GetSender() const { return m_pSender; }
    bool IsDirectSend() const { return m_bDirectSend; }
    bool ConsumesMessageData() const { return m_bConsume; }

protected:
    // Deletes the sender and both sockets; consume message data becomes true.
    virtual void Clear();

private:
    // Deletes a dropped message (its payload too when message data is consumed).
    void Drop(CMessage* message);

    CServerSocket* m_pServer = nullptr;  // owned
    CClientSocket* m_pClient = nullptr;  // owned
    CTea m_clientAddress;
    CInternalSender* m_pSender = nullptr;  // owned
    CCriticalSection m_lock;
    CEvent m_stopEvent{false};
    std::atomic<bool> m_bDirectSend{false};
    std::atomic<bool> m_bConsume{true};
    bool m_bDelayedConnect = false;
};

// Finds out whether an endpoint accepts a connection and a message: a
// message thread over a TCP transport (binary serializer) configured by the
// probe's parameters, which sends one probe message (id -101, no payload)
// synchronously from the constructor. Every failure reported on the way (no
// connection, a failed handshake, a failed send) makes the endpoint count as
// not accessible. The probe's thread is never started.
class CSocketProbe : public CMessageThread {
public:
    static constexpr std::int32_t MSGID_SOCKET_PROBE = -101;

    class CProbeFailHandler : public IExceptionHandler {
    public:
        explicit CProbeFailHandler(CSocketProbe* probe) : m_pProbe(probe) {}
        ~CProbeFailHandler() override;
        // The probe's endpoint is not accessible.
        void Handle(const CException& exception) override;

    private:
        CSocketProbe* m_pProbe;  // not owned
    };

    // A failure of the transport's Init (an immediate connect that fails) is
    // raised from here.
    explicit CSocketProbe(const CValueMap* parameters);
    ~CSocketProbe() override;

    bool IsSocketAccessible() const { return m_bAccessible.load(); }

protected:
    // Does nothing.
    int Handler(CMessage* message) override;

private:
    std::atomic<bool> m_bAccessible{true};
    std::unique_ptr<CProbeFailHandler> m_pFailHandler;
};

}  // namespace TELV
