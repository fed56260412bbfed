#include "korlib2core/Messaging/CSocket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

CSocket::CSocket() {
    KorInit(-1);
    const std::int32_t state = KorState();
    if (state != KOR_STATE_STARTING && (state < 3 || (state & KOR_SOCKETS) == 0))
        throw CException(TELV_EXLOC0("TELV::CSocket::CSocket"), "Korlib was not properly initialized!");
    m_outBuffer.SetPos(0);
}

CSocket::~CSocket() {
    if (m_bOwnSerializer) delete m_pSerializer;
    m_pSerializer = nullptr;
}

void CSocket::Init(const CValueMap* parameters) {
    if (!parameters) throw CExBadParam(TELV_EXLOC0("TELV::CSocket::Init"), "Parameter 'pParams' is missing!");
    if (parameters->HasEntry("Serializer")) {
        CSerializer* serializer = UnwrapPointer<CSerializer>(parameters->Entry("Serializer", true));
        if (m_bOwnSerializer && m_pSerializer != serializer) delete m_pSerializer;
        m_pSerializer = serializer;
    }
    m_bOwnSerializer = parameters->EntryBool("OwnSerializer", false);
}

bool CSocket::HasData() const { return m_dataEvent.Test() == CSyncObject::SO_SIGNALED; }

CSyncObject::EnState CSocket::Lock(std::int32_t milliseconds) { return m_dataEvent.Lock(milliseconds); }

const char* CSocket::ErrorText(EnSockError error) {
    switch (error) {
        case SE_NOT_INITIALIZED:
            return "Last error: Networking subsystem is not yet initialized (or has already been shut down).";
        case SE_NOT_CONNECTED: return "Last error: Socket is not connected.";
        case SE_ALREADY_OPEN: return "Last error: Socket is already open.";
        case SE_CREATE_FAILED: return "Last error: Failed to create the socket.";
        case SE_CONNECT_FAILED: return "Last error: Failed to connect.";
        case SE_SHUTDOWN: return "Last error: Connection was shutdown unexpectedly.";
        case SE_MSG_SIZE: return "Last error: Invalid message size.";
        case SE_OTHER: return "Last error: *Unknown socket error*";
        default: return "";
    }
}

CSocket::EnSockError CSocket::ErrorFromErrno(int error) {
    switch (error) {
        case 0: return SE_NONE;
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        case EINPROGRESS: return SE_WOULD_BLOCK;
        case EINTR:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
        case EPIPE: return SE_SHUTDOWN;
        case EMSGSIZE: return SE_MSG_SIZE;
        default: return SE_OTHER;
    }
}

CSocket::EnSockError CSocket::SetState() { return SetState(errno); }

CSocket::EnSockError CSocket::SetState(int error) {
    const EnSockError state = ErrorFromErrno(error);
    m_eError.store(state);
    return state;
}

void CSocket::ThrowOnError(const Impl::StExLocation& location) {
    const EnSockError error = m_eError.load();
    if (error == SE_NONE || error == SE_WOULD_BLOCK) return;
    throw CExIo(location, ErrorText(error));
}

size_t CSocket::Read(unsigned char* destination, size_t count) {
    if (count > static_cast<size_t>(INT_MAX))
        throw CExUnimp(TELV_EXLOC0("TELV::CSocket::Read"), "Cannot receive more than 2GB at the moment!");
    ssize_t n = -1;
    int error = EBADF;
    {
        std::shared_lock<std::shared_mutex> handle(m_handleLock);
        const std::uint64_t h = m_hSocket.load();
        if (h != INVALID_HANDLE) {
            do {
                n = ::recv(static_cast<int>(h), destination, count, 0);
            } while (n < 0 && errno == EINTR);
            error = errno;
        }
    }
    if (n < 0) {
        SetState(error);
        throw CExIo(TELV_EXLOC0("TELV::CSocket::Read"), "A socket error occurred!");
    }
    return static_cast<size_t>(n);
}

size_t CSocket::Write(unsigned char* source, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t n = m_outBuffer.Write(source + done, count - done);
        done += n;
        if (done < count) Flush();
    }
    return count;
}

bool CSocket::Flush() {
    const size_t held = m_outBuffer.GetPos();
    size_t sent = 0;
    bool ok = true;
    int error = 0;
    {
        std::shared_lock<std::shared_mutex> handle(m_handleLock);
        const std::uint64_t h = m_hSocket.load();
        if (h == INVALID_HANDLE && held > 0) {
            ok = false;
            error = EBADF;
        }
        while (ok && sent < held) {
            const size_t piece = std::min(held - sent, MAX_SEND_PIECE);
            ssize_t n;
            do {
                n = ::send(static_cast<int>(h), m_outBuffer.Ptr() + sent, piece, MSG_NOSIGNAL);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                if (n < 0) error = errno;
                ok = false;
                break;
            }
            sent += static_cast<size_t>(n);
        }
    }
    if (error != 0) SetState(error);
    m_outBuffer.SetPos(0);
    return ok;
}

std::uint64_t CSocket::PeekDataSize() {
    int pending = 0;
    std::shared_lock<std::shared_mutex> handle(m_handleLock);
    const std::uint64_t h = m_hSocket.load();
    if (h == INVALID_HANDLE || ::ioctl(static_cast<int>(h), FIONREAD, &pending) != 0) return 0;
    return pending > 0 ? static_cast<std::uint64_t>(pending) : 0;
}

bool CSocket::PreProcessHeader() { return true; }

void CSocket::Set() {
    CCriticalSectionGuard guard(m_stateLock);
    if (m_bOpen && m_eError == SE_NONE) m_dataEvent.Set();
}

void CSocket::CloseHelper() {
    CCriticalSectionGuard guard(m_stateLock);
    if (m_hSocket.load() == INVALID_HANDLE) return;
    m_bOpen = false;
    ShutdownHandle(SHUT_WR);
    unsigned char discard[10];
    while (PeekDataSize() > 0) {
        std::shared_lock<std::shared_mutex> handle(m_handleLock);
        const std::uint64_t h = m_hSocket.load();
        if (h == INVALID_HANDLE || ::recv(static_cast<int>(h), discard, sizeof discard, 0) <= 0) break;
    }
    // A receive blocked on another thread returns now and lets the handle go.
    ShutdownHandle(SHUT_RD);
    SysCloseSocket();
    if (CSocketCheckThread::Exists()) CSocketCheckThread::Obj().TriggerEvent();
    m_dataEvent.Reset();
    m_eError = SE_NONE;
}

void CSocket::SysCloseSocket() {
    std::unique_lock<std::shared_mutex> handle(m_handleLock);
    const std::uint64_t h = m_hSocket.exchange(INVALID_HANDLE);
    if (h != INVALID_HANDLE) ::close(static_cast<int>(h));
}

void CSocket::ShutdownHandle(int how) {
    std::shared_lock<std::shared_mutex> handle(m_handleLock);
    const std::uint64_t h = m_hSocket.load();
    if (h != INVALID_HANDLE) ::shutdown(static_cast<int>(h), how);
}

}  // namespace TELV
