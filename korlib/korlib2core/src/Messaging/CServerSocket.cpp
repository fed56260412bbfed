#include "korlib2core/Messaging/CServerSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

CServerSocket::CServerSocket() = default;

CServerSocket::~CServerSocket() {
    for (CSocket* client : m_clients) {
        if (client && client->IsOpen()) client->Close();
    }
    if (!m_clients.empty() && CSocketCheckThread::Exists()) CSocketCheckThread::Obj().WaitSocketChangeAck();
    for (CSocket* client : m_clients) delete client;
    m_clients.clear();
}

void CServerSocket::Init(const CValueMap* parameters) {
    if (!parameters) return;
    CSocket::Init(parameters);
    if (parameters->HasEntry("ConnectNotify"))
        m_pConnectNotify = UnwrapPointer<INotifiable>(parameters->Entry("ConnectNotify", true));
    if (parameters->HasEntry("DisconnectNotify"))
        m_pDisconnectNotify = UnwrapPointer<INotifiable>(parameters->Entry("DisconnectNotify", true));
}

CSocket* CServerSocket::Client(int slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_clients.size()) return nullptr;
    return m_clients[static_cast<std::size_t>(slot)];
}

bool CServerSocket::ConnectClient() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    {
        std::shared_lock<std::shared_mutex> handle(m_handleLock);
        const std::uint64_t listening = m_hSocket.load();
        if (listening != INVALID_HANDLE) {
            do {
                fd = ::accept4(static_cast<int>(listening), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            } while (fd < 0 && errno == EINTR);
        }
    }
    if (fd < 0) return false;
    CClientSocket* slot = nullptr;
    for (CSocket* client : m_clients) {
        if (client && !client->IsOpen()) {
            slot = static_cast<CClientSocket*>(client);
            break;
        }
    }
    if (!slot) {
        // No slot to serve it: refuse the connection rather than leave it hanging.
        ::close(fd);
        return false;
    }
    slot->BindSocket(static_cast<std::uint64_t>(fd));
    slot->SocketAddress().SetIpAddr(*reinterpret_cast<const sockaddr*>(&peer));
    CSocketCheckThread::Obj().Add(static_cast<std::uint64_t>(fd), slot, this);
    if (m_pConnectNotify)
        m_pConnectNotify->Notify(
            new CMessage(MSGID_CLIENT_CONNECTED, slot->SocketAddress().Vectorize(), CMessage::MP_NORMAL));
    return true;
}

void CServerSocket::DisconnectClient(CSocket* client) {
    CCriticalSectionGuard guard(m_stateLock);
    bool found = false;
    for (CSocket* s : m_clients) found = found || (s == client);
    if (!found || !client || !client->IsOpen()) return;  // a free slot has no connection to end
    if (m_pDisconnectNotify)
        m_pDisconnectNotify->Notify(
            new CMessage(MSGID_CLIENT_DISCONNECTED, client->SocketAddress().Vectorize(), CMessage::MP_NORMAL));
    client->Close();
}

void CServerSocket::ResizeClientVector(int count) {
    for (CSocket* client : m_clients) {
        if (client && client->IsOpen()) client->Close();
    }
    if (CSocketCheckThread::Exists()) CSocketCheckThread::Obj().WaitSocketChangeAck();
    for (CSocket* client : m_clients) delete client;
    m_clients.clear();
    m_nMaxClients = count;
    for (int i = 0; i < count; ++i) m_clients.push_back(CreateClient());
}

}  // namespace TELV
