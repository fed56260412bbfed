#include "korlib2core/Messaging/CSocketCheckThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <vector>

#include "korlib2core/Messaging/CServerSocket.h"
#include "korlib2core/Messaging/CSocket.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {
std::atomic<CSocketCheckThread*> g_pCheckThread{nullptr};
}

namespace Impl {

void CreateSocketCheckThread() {
    if (!g_pCheckThread.load()) g_pCheckThread.store(new CSocketCheckThread());
}

void DeleteSocketCheckThread() { delete g_pCheckThread.exchange(nullptr); }

}  // namespace Impl

CSocketCheckThread::CSockRef::~CSockRef() = default;

CSocketCheckThread& CSocketCheckThread::Obj() { return *g_pCheckThread.load(); }

bool CSocketCheckThread::Exists() { return g_pCheckThread.load() != nullptr; }

CSocketCheckThread::CSocketCheckThread() : CThread(TP_NORMAL, "SocketCheckThread") {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Create();
}

CSocketCheckThread::~CSocketCheckThread() {
    m_bStop.store(true);
    const auto start = std::chrono::steady_clock::now();
    while (IsRunning() && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        TriggerEvent();
        CThread::Sleep(1);
    }
    Wait();
    m_ack.Set();
    m_mutex.Lock();
    for (auto& entry : m_registrations) delete entry.second;
    m_registrations.clear();
    m_mutex.Unlock();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_wakeFd = -1;
}

void CSocketCheckThread::Wake() {
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void CSocketCheckThread::TriggerEvent() {
    m_trigger.Set();
    Wake();
}

void CSocketCheckThread::Add(std::uint64_t handle, CSocket* socket, CServerSocket* server) {
    m_mutex.Lock();
    if (m_registrations.find(handle) == m_registrations.end())
        m_registrations.emplace(handle, new CSockRef(socket, server));
    m_ack.Reset();
    m_mutex.Unlock();
    TriggerEvent();
}

void CSocketCheckThread::Remove(std::uint64_t handle) {
    m_mutex.Lock();
    auto it = m_registrations.find(handle);
    const bool found = it != m_registrations.end();
    if (found) {
        delete it->second;
        m_registrations.erase(it);
        m_ack.Reset();
    }
    m_mutex.Unlock();
    if (found) TriggerEvent();
}

void CSocketCheckThread::WaitSocketChangeAck() {
    if (IsRunning() && GetCurId() != GetId()) m_ack.Lock(2000);
}

std::size_t CSocketCheckThread::Registered() {
    m_mutex.Lock();
    const std::size_t n = m_registrations.size();
    m_mutex.Unlock();
    return n;
}

bool CSocketCheckThread::IsListening(const CSockRef& ref) const {
    const CSocket* s = ref.m_pSocket;
    if (!s || s->SocketHandle() == CSocket::INVALID_HANDLE) return false;
    return s->IsServer() || (s->IsOpen() && s->CanConnect());
}

bool CSocketCheckThread::_Run() {
    std::vector<pollfd> watched;
    std::vector<std::uint64_t> pass;
    while (true) {
        if (m_bStop.load()) return true;
        watched.clear();
        pass.clear();

        m_mutex.Lock();
        m_ack.Set();
        for (const auto& entry : m_registrations) {
            if (!IsListening(*entry.second)) continue;
            bool present = false;
            for (const pollfd& p : watched) present = present || p.fd == static_cast<int>(entry.first);
            if (!present && static_cast<int>(watched.size()) < MAX_WATCHED)
                watched.push_back(pollfd{static_cast<int>(entry.first), POLLIN, 0});
            pass.push_back(entry.first);
        }
        m_mutex.Unlock();

        if (pass.empty()) {
            m_trigger.Lock(-1);
            std::uint64_t drained;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &drained, sizeof drained);
            continue;
        }

        const std::size_t sockets = watched.size();
        if (m_wakeFd >= 0) watched.push_back(pollfd{m_wakeFd, POLLIN, 0});
        const int ready = ::poll(watched.data(), watched.size(), 1000);
        if (m_wakeFd >= 0 && (watched.back().revents & POLLIN)) {
            std::uint64_t drained;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &drained, sizeof drained);
        }
        bool anySocket = false;
        for (std::size_t i = 0; i < sockets; ++i) anySocket = anySocket || watched[i].revents != 0;
        if (ready <= 0 || !anySocket || m_ack.Test() != CSyncObject::SO_SIGNALED) continue;

        bool pause = false;
        try {
            for (std::uint64_t handle : pass) {
                bool isReady = false;
                for (std::size_t i = 0; i < sockets; ++i) {
                    if (watched[i].fd == static_cast<int>(handle) &&
                        (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                        isReady = true;
                }
                if (!isReady) continue;
                CSocket* socket = nullptr;
                CServerSocket* server = nullptr;
                bool busy = false;
                m_mutex.Lock();
                auto it = m_registrations.find(handle);
                if (it != m_registrations.end()) {
                    socket = it->second->m_pSocket;
                    server = it->second->m_pServer;
                    busy = it->second->m_bBusy;
                }
                m_mutex.Unlock();
                if (!socket) continue;

                auto setBusy = [this, handle](bool value) {
                    m_mutex.Lock();
                    auto found = m_registrations.find(handle);
                    if (found != m_registrations.end()) found->second->m_bBusy = value;
                    m_mutex.Unlock();
                };

                if (socket->IsServer() && socket->CanConnect()) {
                    static_cast<CServerSocket*>(socket)->ConnectClient();
                } else if (busy) {
                    if (!socket->HasData()) {
                        setBusy(false);
                        pause = false;
                    } else {
                        pause = true;
                    }
                } else if (socket->PeekDataSize() == 0) {
                    if (server) server->DisconnectClient(socket);
                    else socket->Close();
                } else if (socket->PreProcessHeader()) {
                    socket->Set();
                    if (server) server->Set();
                    setBusy(true);
                    pause = true;
                }
            }
        } catch (const CException& e) {
            std::cout << "*EX*:" << e.FormattedWhat() << std::endl;
        }
        if (pause) CThread::Sleep(1);
    }
}

}  // namespace TELV
