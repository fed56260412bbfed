// TCP/IPv4 stream sockets: the common base, read through the process-wide
// socket check thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "korlib2core/FileIo/IIoDevice.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CEvent.h"

namespace TELV {

class CMessage;
class CSerializer;
class CServerSocket;
class CValueMap;
class INotifiable;

// A byte device over a platform socket with an output buffer, an endpoint
// address, an error state and an event that announces incoming data.
//
// Reading is driven by the socket check thread (CSocketCheckThread): it
// watches every registered socket, lets it look at the head of its incoming
// data (PreProcessHeader) and then sets the data event, so a consumer never
// blocks on a socket that has nothing to say. Output is gathered in a
// 16,535-byte buffer and goes out on Flush in pieces of at most 65,535 bytes.
// Writing to a peer that has gone never raises SIGPIPE (sends use
// MSG_NOSIGNAL).
//
// Threads: the open flag, the handle and the error state are atomic. Every
// use of the handle by the system (receive, send, peek, shutdown, accept)
// happens under the shared side of the handle lock, and the handle is closed
// only under its exclusive side (after a shutdown that wakes blocked users),
// so a late send or receive never reaches a descriptor that the system has
// meanwhile given to another file or connection. Lock order: send lock,
// state lock, handle lock; nothing waits for another lock while it holds the
// handle lock.
class CSocket : public IIoDevice {
public:
    enum EnSockError : std::int32_t {
        SE_NONE = 0,
        SE_NOT_INITIALIZED = 1,
        SE_NOT_CONNECTED = 2,
        SE_ALREADY_OPEN = 3,
        SE_CREATE_FAILED = 4,
        SE_CONNECT_FAILED = 5,
        SE_WOULD_BLOCK = 6,
        SE_SHUTDOWN = 7,
        SE_MSG_SIZE = 8,
        SE_OTHER = 9
    };

    static constexpr std::uint64_t INVALID_HANDLE = ~std::uint64_t(0);
    static constexpr std::size_t OUTPUT_BUFFER_SIZE = 16535;
    static constexpr std::size_t MAX_SEND_PIECE = 65535;

    // Calls KorInit(-1) and requires the core to be starting (state 2) or to
    // have sockets (0x100); otherwise CException "Korlib was not properly
    // initialized!".
    CSocket();
    // Deletes the serializer when owned; the handle is not closed here.
    ~CSocket() override;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Null: CExBadParam "Parameter 'pParams' is missing!". "Serializer" (a
    // pointer value to a CSerializer) replaces the serializer (deleting an
    // owned one); "OwnSerializer" (bool, default false) sets the ownership.
    virtual void Init(const CValueMap* parameters);
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsServer() const = 0;
    virtual bool CanConnect() const = 0;
    virtual bool Send(const CMessage* message) = 0;
    virtual CMessage* Receive() = 0;

    bool IsOpen() const { return m_bOpen.load(); }
    // The data event is signalled.
    bool HasData() const;
    CSyncObject::EnState Lock(std::int32_t milliseconds);
    // Announcing data also sets the chained event.
    void Chain(CEvent* next) { m_dataEvent.Chain(next); }
    CTea& SocketAddress() { return m_address; }
    std::uint64_t SocketHandle() const { return m_hSocket.load(); }
    EnSockError GetLastError() const { return m_eError.load(); }
    CSerializer* Serializer() const { return m_pSerializer; }
    bool OwnsSerializer() const { return m_bOwnSerializer; }

    // The message of an error state ("" for 0 and 6).
    static const char* ErrorText(EnSockError error);
    // The state of a platform error number.
    static EnSockError ErrorFromErrno(int error);

protected:
    friend class CSocketCheckThread;

    // One blocking receive of at most count bytes; 0 when the peer closed.
    // More than 2^31-1 bytes: CExUnimp "Cannot receive more than 2GB at the
    // moment!"; a platform error: CExIo "A socket error occurred!".
    size_t Read(unsigned char* destination, size_t count) override;
    // Appends to the output buffer, flushing whenever it is full; returns count.
    size_t Write(unsigned char* source, size_t count) override;
    // Sends the held bytes; false when a piece was refused. The buffer is
    // empty afterwards in every case.
    bool Flush() override;
    // Bytes readable without blocking (0 when the query fails).
    virtual std::uint64_t PeekDataSize();
    // Looks at the head of announced data; false when the socket consumed a
    // control header itself. True in the base.
    virtual bool PreProcessHeader();

    // Maps the platform's last error (errno) to the table, stores and returns it.
    EnSockError SetState();
    EnSockError SetState(int error);
    // CExIo with the state's message and the given location; nothing for 0 and 6.
    void ThrowOnError(const Impl::StExLocation& location);
    // Sets the data event when the socket is open and without error.
    void Set();
    // Closes an open handle: shuts down sending, discards pending input,
    // shuts down receiving (which ends a receive blocked on another thread),
    // closes under the exclusive handle lock and sets the handle field to
    // INVALID_HANDLE, wakes the check thread, resets the data event, error 0.
    void CloseHelper();
    // Closes the handle (under the exclusive handle lock) and sets the handle
    // field to INVALID_HANDLE; nothing for an invalid handle.
    void SysCloseSocket();
    // Shuts the handle down in the given direction(s) under the shared
    // handle lock; nothing for an invalid handle.
    void ShutdownHandle(int how);

    CCriticalSection m_stateLock;
    CCriticalSection m_sendLock;
    mutable std::shared_mutex m_handleLock;  // see the class comment
    std::atomic<bool> m_bOpen{false};
    CTea m_address;
    std::atomic<std::uint64_t> m_hSocket{INVALID_HANDLE};
    std::atomic<EnSockError> m_eError{SE_NONE};
    CEvent m_dataEvent{false};
    CSerializer* m_pSerializer = nullptr;
    bool m_bOwnSerializer = false;
    CBuffer m_outBuffer{OUTPUT_BUFFER_SIZE, 1};
};

}  // namespace TELV
