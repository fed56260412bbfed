#include "korlib2core/Messaging/CTcpServerSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

CTcpServerSocket::CTcpServerSocket() : CTcpServerSocket(nullptr, false) {}

CTcpServerSocket::CTcpServerSocket(CSerializer* serializer, bool ownsSerializer) {
    m_pSerializer = serializer;
    m_bOwnSerializer = ownsSerializer;
}

CTcpServerSocket::~CTcpServerSocket() {
    Close();
    ResizeClientVector(0);
}

void CTcpServerSocket::Init(const CValueMap* parameters) {
    if (!parameters)
        throw CExBadParam(TELV_EXLOC0("TELV::CTcpServerSocket::Init"), "Parameter 'pParams' is missing!");
    Close();
    std::int32_t clients;
    {
        CCriticalSectionGuard guard(m_stateLock);
        CServerSocket::Init(parameters);
        std::uint32_t number = htonl(INADDR_LOOPBACK);
        if (parameters->HasEntry("ServeOnIp"))
            number = CTea::IpStringToIpNumber(parameters->Entry("ServeOnIp", true)->String().Str());
        const int port = static_cast<int>(parameters->EntryLong("ServeOnPort") & 0xFFFF);
        m_address.SetIpAddr(number, port);
        clients = parameters->EntryLong("MaxClients", 1);
        if (clients < 1)
            throw CExBadParam(TELV_EXLOC0("TELV::CTcpServerSocket::Init"), "Must support at least one client!");
        m_bCloseAfterSend = parameters->EntryBool("CloseAfterSend", false);
        const std::int32_t maxFrame =
            parameters->EntryLong("MaxFrameLength", static_cast<std::int32_t>(CTcpClientSocket::DEFAULT_MAX_FRAME_LENGTH));
        if (maxFrame < 0)
            throw CExBadParam(TELV_EXLOC0("TELV::CTcpServerSocket::Init"),
                              "Parameter 'MaxFrameLength' must not be negative!");
        m_nMaxFrameLength = static_cast<std::uint32_t>(maxFrame);
        m_nReadTimeout = parameters->EntryLong("ReadTimeout", CTcpClientSocket::DEFAULT_READ_TIMEOUT);
        m_nReceiveCursor = -1;
    }
    // Outside the state lock: replacing the slots waits for the check thread,
    // which may itself be waiting for that lock to report a disconnect.
    ResizeClientVector(clients);
}

CClientSocket* CTcpServerSocket::CreateClient() {
    auto* client = new CTcpClientSocket(m_pSerializer, false);
    client->SetMaxFrameLength(m_nMaxFrameLength);
    client->SetReadTimeout(m_nReadTimeout);
    return client;
}

bool CTcpServerSocket::Open() {
    if (m_bOpen) {
        m_eError = SE_ALREADY_OPEN;
        ThrowOnError(TELV_EXLOC0("TELV::CTcpServerSocket::Open"));
    }
    if (m_hSocket == INVALID_HANDLE) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_eError = SE_CREATE_FAILED;
            ThrowOnError(TELV_EXLOC0("TELV::CTcpServerSocket::Open"));
        }
        m_hSocket = static_cast<std::uint64_t>(fd);
    }
    const int fd = static_cast<int>(m_hSocket);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const CTea::StInAddr4 at = m_address.IpAddr();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = at.number;
    address.sin_port = htons(static_cast<std::uint16_t>(at.port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, m_nMaxClients > 0 ? m_nMaxClients : 1) != 0) {
        SysCloseSocket();
        m_hSocket = INVALID_HANDLE;
        m_eError = SE_CONNECT_FAILED;
        ThrowOnError(TELV_EXLOC0("TELV::CTcpServerSocket::Open"));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_address.SetIpAddr(*reinterpret_cast<const sockaddr*>(&address));
    m_eError = SE_NONE;
    m_bOpen = true;
    CSocketCheckThread::Obj().Add(m_hSocket, this, nullptr);
    return true;
}

void CTcpServerSocket::Close() {
    CCriticalSectionGuard guard(m_stateLock);
    if (m_hSocket != INVALID_HANDLE) {
        if (CSocketCheckThread::Exists()) CSocketCheckThread::Obj().Remove(m_hSocket);
        CloseHelper();
    }
    m_bOpen = false;
    m_hSocket = INVALID_HANDLE;
    for (CSocket* client : m_clients) {
        if (client) client->Close();
    }
}

CMessage* CTcpServerSocket::Receive() {
    CCriticalSectionGuard guard(m_stateLock);
    if (!HasData()) return nullptr;
    const int slots = static_cast<int>(m_clients.size());
    if (slots == 0) {
        m_dataEvent.Reset();
        return nullptr;
    }
    ++m_nReceiveCursor;
    if (m_nReceiveCursor >= slots || m_nReceiveCursor < 0) m_nReceiveCursor = 0;

    CMessage* message = nullptr;
    int withData = 0;
    for (int i = 0; i < slots; ++i) {
        CSocket* slot = m_clients[static_cast<std::size_t>((m_nReceiveCursor + i) % slots)];
        if (!slot || !slot->HasData()) continue;
        ++withData;
        if (message) continue;
        try {
            message = slot->Receive();
        } catch (const CException& e) {
            DisconnectClient(slot);
            throw CException(TELV_EXLOC0("TELV::CTcpServerSocket::Receive"), e, nullptr);
        }
        if (message) message->SetAddress(slot->SocketAddress());
    }
    if (withData <= 1) {
        m_dataEvent.Reset();
        // A slot announced meanwhile must not be left unnoticed.
        for (CSocket* slot : m_clients) {
            if (slot && slot->HasData()) {
                Set();
                break;
            }
        }
    }
    return message;
}

bool CTcpServerSocket::Send(const CMessage* message) {
    if (!message) throw CExBadParam(TELV_EXLOC0("TELV::CTcpServerSocket::Send"), "Parameter 'pMsg' is missing!");
    CCriticalSectionGuard send(m_sendLock);
    ThrowOnError(TELV_EXLOC0("TELV::CTcpServerSocket::Send"));
    const CTea& to = message->GetAddress();
    if (to.Type() != CTea::NONE) {
        for (CSocket* slot : m_clients) {
            if (!slot || !slot->IsOpen() || slot->SocketAddress() != to) continue;
            bool sent;
            try {
                sent = slot->Send(message);
            } catch (const CException& e) {
                DisconnectClient(slot);
                throw CExIo(TELV_EXLOC0("TELV::CTcpServerSocket::Send"), e, nullptr);
            }
            if (m_bCloseAfterSend) DisconnectClient(slot);
            return sent;
        }
        return false;
    }
    bool any = false;
    for (CSocket* slot : m_clients) {
        if (!slot || !slot->IsOpen()) continue;
        try {
            any = slot->Send(message) || any;
        } catch (const CException&) {
            break;
        }
    }
    return any;
}

}  // namespace TELV
