#include "korlib2core/Messaging/CTcpTransport.h"

#include "korlib2core/Messaging/CLocalTransport.h"
#include "korlib2core/Messaging/CServerSocket.h"
#include "korlib2core/Messaging/CTcpClientSocket.h"
#include "korlib2core/Messaging/CTcpServerSocket.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

// ---------------------------------------------------------------------------
// CInternalSender

CTcpTransport::CInternalSender::CInternalSender(CTcpTransport* transport)
    : CMessageThread(new CLocalTransport(nullptr), nullptr, "TcpTransport internal sender", 20),
      m_pTransport(transport) {}

CTcpTransport::CInternalSender::~CInternalSender() { Stop(true, true); }

int CTcpTransport::CInternalSender::Handler(CMessage* message) {
    CTcpTransport* transport = m_pTransport;
    const CTea& to = message->GetAddress();
    try {
        if (to.Type() == CTea::NONE || to == transport->m_clientAddress) {
            if (transport->m_pClient) transport->m_pClient->Send(message);
        } else if (transport->m_pServer) {
            transport->m_pServer->Send(message);
        }
    } catch (const CException& e) {
        transport->ThrowExceptionAtCallback(e);
    }
    if (message->Data() && transport->m_bConsume.load()) {
        CValue* data = message->Data();
        delete message->CloneMoveData(CMessage::MSGID_SAME);  // leaves the message without payload
        delete data;
    }
    return message->Id() == MSGID_QUIT ? 0 : 1;
}

// ---------------------------------------------------------------------------
// CTcpTransport

CTcpTransport::CTcpTransport(CSerializer* serializer, const char* name) : CTransport(serializer, name) {
    m_stopEvent.Chain(&m_event);
}

CTcpTransport::~CTcpTransport() {
    m_stopEvent.Set();
    CTcpTransport::Clear();  // this class's own, whatever a derived one does
}

void CTcpTransport::Clear() {
    CCriticalSectionGuard guard(m_lock);
    delete m_pSender;
    m_pSender = nullptr;
    delete m_pServer;
    m_pServer = nullptr;
    delete m_pClient;
    m_pClient = nullptr;
    m_clientAddress.Clear();
    m_bConsume = true;
}

void CTcpTransport::Init(const CValueMap* parameters) {
    if (!parameters) return;
    CCriticalSectionGuard guard(m_lock);
    Clear();
    m_stopEvent.Reset();

    if (parameters->EntryBool("IsServer", false)) {
        CServerSocket* server = nullptr;
        if (parameters->HasEntry("ServerSocket"))
            server = UnwrapPointer<CServerSocket>(parameters->Entry("ServerSocket", true));
        if (!server) server = new CTcpServerSocket(m_pSerializer, false);
        m_pServer = server;
        server->Init(parameters);
        server->Open();
        server->Chain(&m_event);
    }
    if (parameters->EntryBool("IsClient", false)) {
        CClientSocket* client = nullptr;
        if (parameters->HasEntry("ClientSocket"))
            client = UnwrapPointer<CClientSocket>(parameters->Entry("ClientSocket", true));
        if (!client) client = new CTcpClientSocket(m_pSerializer, false);
        m_pClient = client;
        client->Init(parameters);
        m_bDelayedConnect = parameters->EntryBool("DelayedConnect", false);
        if (!m_bDelayedConnect) client->Open();
        m_clientAddress = client->SocketAddress();
        client->Chain(&m_event);
    }
    m_bConsume = parameters->EntryBool("ConsumeMsgData", true);
    m_bDirectSend = parameters->EntryBool("DirectSend", false);

    if (m_bDirectSend) {
        m_pSender = new CInternalSender(this);
    } else if (m_pServer || m_pClient) {
        m_pSender = new CInternalSender(this);
        m_pSender->Start();
    }
}

void CTcpTransport::Drop(CMessage* message) {
    if (m_bConsume.load()) delete message->Data();
    delete message;
}

void CTcpTransport::Send(CMessage* message, CMessage::EnMsgMode mode) {
    if (!message) return;
    if (m_pServer && message->GetAddress().Type() != CTea::INET) {
        Drop(message);
        throw CException(TELV_EXLOC("TELV::CTcpTransport::Send", this),
                         "This server cannot send to non-INET addresses!");
    }
    if ((!m_pServer && !m_pClient) || !m_pSender) {
        ThrowExceptionAtCallback(CException(TELV_EXLOC("TELV::CTcpTransport::Send", this),
                                            "The transport is not configured to send data!"));
        Drop(message);
        return;
    }
    if (!m_bDirectSend.load()) {
        // A sender that a quit message has ended is started again, so that no
        // message waits in a queue that nobody serves.
        if (!m_pSender->IsRunning()) m_pSender->Start();
        m_pSender->TakeMessage(message, mode);
        return;
    }
    if (mode == CMessage::MM_SYNC) {
        m_pSender->Handler(message);
        delete message;
        return;
    }
    ThrowExceptionAtCallback(CException(TELV_EXLOC("TELV::CTcpTransport::Send", this),
                                        "Direct sending requires 'CMessage::sync' mode attribute!"));
    Drop(message);
}

void CTcpTransport::Receive() {
    if (!m_pServer && !m_pClient) return;
    m_event.Lock(300);
    CCriticalSectionGuard guard(m_lock);
    if (m_stopEvent.Test() == CSyncObject::SO_SIGNALED) return;
    CMessage* message = nullptr;
    try {
        if (m_pServer && m_pServer->HasData()) message = m_pServer->Receive();
        if (!message && m_pClient && m_pClient->HasData()) message = m_pClient->Receive();
    } catch (const CException& e) {
        if (message) delete message->Data();
        delete message;
        throw CException(TELV_EXLOC("TELV::CTcpTransport::Receive", this), e, nullptr);
    }
    if (message) {
        QueueMessageAtCallback(message);
        m_event.Set();
    }
}

void CTcpTransport::Shutdown() { m_stopEvent.Set(); }

// ---------------------------------------------------------------------------
// CSocketProbe

CSocketProbe::CProbeFailHandler::~CProbeFailHandler() = default;

void CSocketProbe::CProbeFailHandler::Handle(const CException& /*exception*/) {
    m_pProbe->m_bAccessible.store(false);
}

CSocketProbe::CSocketProbe(const CValueMap* parameters)
    : CMessageThread(new CTcpTransport(new CBinarySerializer(), nullptr), nullptr, nullptr, 20),
      m_pFailHandler(std::make_unique<CProbeFailHandler>(this)) {
    SetExceptionHandler(m_pFailHandler.get());
    try {
        GetTransport()->Init(parameters);
        TakeMessage(new CMessage(MSGID_SOCKET_PROBE, nullptr, CMessage::MP_NORMAL), CMessage::MM_SYNC);
    } catch (...) {
        SetExceptionHandler(nullptr);
        throw;
    }
}

CSocketProbe::~CSocketProbe() {
    Stop(true, true);
    // The transport's sender may still report while the base part goes.
    SetExceptionHandler(nullptr);
}

int CSocketProbe::Handler(CMessage* message) {
    if (message) {
        CValue* data = message->Data();
        delete message->CloneMoveData(CMessage::MSGID_SAME);
        delete data;
    }
    return 1;
}

}  // namespace TELV
