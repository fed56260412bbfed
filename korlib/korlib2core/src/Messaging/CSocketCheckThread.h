// The process-wide thread that reads on behalf of every registered socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CMutex.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class CSocket;
class CServerSocket;
class CSocketCheckThread;

namespace Impl {
// The core's start and stop create and delete the singleton through these.
void CreateSocketCheckThread();
void DeleteSocketCheckThread();
}  // namespace Impl

// Watches the registered sockets for readability (poll, one second at most,
// woken at once by every change of the registrations): accepts pending
// connections of listening servers, closes sockets whose peer has gone, and
// announces incoming data by setting the socket's data event (and its
// server's) after PreProcessHeader. A socket with announced data is not
// looked at again until its consumer has reset the event. Only the first 64
// registered handles (in handle order) are watched.
//
// Deleting a registered socket: Remove its handle, then WaitSocketChangeAck,
// so that the thread has begun a pass without it.
class CSocketCheckThread : public CThread {
public:
    static constexpr int MAX_WATCHED = 64;

    class CSockRef {
    public:
        CSockRef(CSocket* socket, CServerSocket* server) : m_pSocket(socket), m_pServer(server) {}
        virtual ~CSockRef();
        CSocket* m_pSocket;        // not owned
        CServerSocket* m_pServer;  // not owned; null for sockets of their own
        bool m_bBusy = false;      // data announced and not yet consumed
    };

    // The process's object (exists between the core's start and stop).
    static CSocketCheckThread& Obj();
    static bool Exists();

    ~CSocketCheckThread() override;

    // Registers the socket under its handle (a handle already registered
    // keeps its first record); wakes the thread.
    void Add(std::uint64_t handle, CSocket* socket, CServerSocket* server);
    // Deletes the handle's record; only then wakes the thread.
    void Remove(std::uint64_t handle);
    // While the thread runs: waits at most 2000 ms until it has begun a pass
    // after the last change.
    void WaitSocketChangeAck();
    void TriggerEvent();
    // Number of registrations.
    std::size_t Registered();

protected:
    bool _Run() override;

private:
    friend void Impl::CreateSocketCheckThread();
    CSocketCheckThread();

    bool IsListening(const CSockRef& ref) const;
    void Wake();

    std::atomic<bool> m_bStop{false};
    std::map<std::uint64_t, CSockRef*> m_registrations;  // owned records
    CEvent m_trigger{true};
    CMutex m_mutex;
    CEvent m_ack{false};
    int m_wakeFd = -1;  // an eventfd in the poll set, so a change ends a wait at once
};

}  // namespace TELV
