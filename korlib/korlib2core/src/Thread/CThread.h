// Base of every worker thread of the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CValueVector;

namespace Impl {
struct StThreadControl;
}

// A thread object: a priority, an instance name and one system thread at a
// time. Create starts the system thread, which runs the virtual _Run and then
// ends; Wait joins it; Terminate cancels it. While the system thread runs, the
// object is listed under "System/Proc/Threads" (see Thread/ThreadRegistry.h):
// the running state and that entry are in place before _Run is entered, so the
// end of the thread always finds and clears them.
//
// Subclasses that need an orderly end stop and join their thread in their own
// destructor; the destructor here terminates a thread that still runs.
//
// Cancellation: Terminate cancels the system thread (POSIX deferred
// cancellation), so a body is stopped at its next cancellation point (a wait,
// a sleep, blocking input or output). The cancellation unwinds the body's stack
// (abi::__forced_unwind): every catch (...) inside a thread body must throw it
// on (`throw;`), and work that must happen on the way out belongs in a scope
// guard's destructor.
// A body that never reaches a cancellation point cannot be terminated: after
// two seconds Terminate gives up waiting, leaves that system thread to itself
// and reports the object stopped.
class CThread : public IPluginObject {
public:
    enum EnThreadState : std::int32_t { TS_RUNNING = 0, TS_STOPPED = 2 };
    // Any other value gives the normal priority.
    enum EnPriority : std::int32_t {
        TP_IDLE = 0,
        TP_BELOW_NORMAL = 1,
        TP_NORMAL = 2,
        TP_ABOVE_NORMAL = 3,
        TP_TIME_CRITICAL = 4
    };

    explicit CThread(EnPriority priority = TP_NORMAL, const char* name = nullptr);
    ~CThread() override;

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the system thread. False when it already runs; CException
    // "Thread creation failed!" when the system refuses.
    bool Create();
    // Joins the thread. False when it is not running (a leftover system thread
    // of a run that ended by itself is released); true after waiting for its end.
    // A thread must not wait for itself (false, nothing happens).
    bool Wait();
    // Stops the thread at once. False when it was not running.
    bool Terminate();
    static void Sleep(int milliseconds);

    bool IsRunning() const { return m_eState.load() == TS_RUNNING; }
    // The system id (Linux thread id) of the last Create.
    std::uint64_t GetId() const { return m_nId.load(); }
    // The calling thread's system id.
    static std::uint64_t GetCurId();
    EnPriority GetPriority() const { return m_ePriority; }

    // Sets the instance name; a running thread stores its registry entry again.
    void SetInstance(const char* name) override;
    // True for "CThread", else the base's answer.
    bool TestInterface(const CString& name) override;
    // "Create", "SetInstance" (string in input entry 0), "Wait", "Terminate",
    // "Sleep" (integer in input entry 0), "IsRunning"; bool results go to output
    // entry 0. Other names: false, output untouched.
    virtual bool DispatchMethodCall(const char* method, CValueVector* input, CValueVector* output);

    // The nice value a priority maps to on this system, relative to the
    // process's own (normal) nice value; raising above the process's value
    // needs privileges and silently does not happen otherwise.
    static int NiceValueFor(EnPriority priority);

protected:
    // The state read under the state lock.
    EnThreadState ThreadState() const;
    // The body of the thread; its result is not used. Calling the base throws
    // CException "Pure virtual function call!".
    virtual bool _Run() = 0;

private:
    static void* ThreadMainLoop(void* arg);
    void EndOfRun();
    void ReleaseHandle();

    CCriticalSection m_control;  // serialises Create, Wait and Terminate
    mutable CCriticalSection m_stateLock;
    std::atomic<std::int32_t> m_eState{TS_STOPPED};
    EnPriority m_ePriority;
    pthread_t m_handle{};
    bool m_bHasHandle = false;
    std::atomic<std::uint64_t> m_nId{0};
    std::shared_ptr<Impl::StThreadControl> m_pControl;  // shared with the running system thread
};

}  // namespace TELV
