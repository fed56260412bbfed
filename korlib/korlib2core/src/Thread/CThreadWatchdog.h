// Turns processor faults (invalid memory access, division by zero, illegal
// instruction, stack overflow) of watched threads into messages or exceptions.
#pragma once

#include <cstdint>
#include <csetjmp>
#include <utility>

#include "korlib2core/System/CException.h"

namespace TELV {

class CThread;
class INotifiable;

namespace Impl {
// The core's start and stop create and delete the singleton through these.
void CreateThreadWatchdog();
void DeleteThreadWatchdog();
}  // namespace Impl

// The process-wide watchdog. The core's start creates it and its stop deletes it.
//
// A thread opts in with InstallTranslator, which gives the calling thread an
// alternate signal stack (so that even a stack overflow can be reported) and
// routes its SIGSEGV, SIGBUS, SIGFPE and SIGILL through the watchdog:
//  - TR_NOTIFY: _NotifyHandler runs first: a message with id -15, priority 1
//    and the vector form of a CExSystem goes to the target recorded for the
//    thread (AddThread);
//  - then, inside Guarded, the fault becomes a CExSystem thrown out of Guarded;
//    outside Guarded the fault takes its ordinary, fatal course (a processor
//    fault cannot continue as an exception at the faulting instruction).
// Threads that did not opt in keep whatever handling the process had before.
// Skipping out of a faulting body skips the destructors of its local objects;
// Guarded is meant for small, self-contained work.
class CThreadWatchdog {
public:
    enum EnTranslator : std::int32_t { TR_NONE = 0, TR_THROW = 1, TR_NOTIFY = 2 };

    virtual ~CThreadWatchdog();

    // The singleton; null before the core's start and after its stop.
    static CThreadWatchdog* Obj();

    // Faults of that thread (by its id) go to the target; an id already
    // recorded keeps its first target. The target is not owned.
    void AddThread(const CThread& thread, INotifiable* target);
    // The target recorded for a thread id, or null.
    static INotifiable* TargetOf(std::uint64_t threadId);

    // Throws a CExSystem built from the fault code and the calling thread's id.
    [[noreturn]] static void _ExceptionHandler(unsigned int code, void* info);
    // Reports instead of throwing: when the calling thread has a recorded
    // target, a new message -15 (payload the CExSystem's vector form, priority
    // 1) is passed to its Notify; then it returns.
    static void _NotifyHandler(unsigned int code, void* info);

    // Installs the translator for the calling thread (TR_NONE removes it).
    static void InstallTranslator(EnTranslator mode);
    static EnTranslator CurrentTranslator();

    // Runs work; a processor fault inside it (on a thread with a translator)
    // becomes a CExSystem thrown from here.
    template <class F>
    static void Guarded(F&& work) {
        StGuard guard;
        if (sigsetjmp(guard.env, 1) != 0) {
            const unsigned int code = guard.code;
            LeaveGuard(guard);
            throw CExSystem(code, CurrentThreadId());
        }
        EnterGuard(guard);
        try {
            std::forward<F>(work)();
        } catch (...) {
            LeaveGuard(guard);
            throw;
        }
        LeaveGuard(guard);
    }

private:
    friend void Impl::CreateThreadWatchdog();
    friend void Impl::DeleteThreadWatchdog();

    struct StGuard {
        sigjmp_buf env;
        volatile unsigned int code = 0;
        StGuard* previous = nullptr;
    };

    CThreadWatchdog();
    static void EnterGuard(StGuard& guard);
    static void LeaveGuard(StGuard& guard);
    static std::uint64_t CurrentThreadId();

public:
    // The process-wide handler of the four fault signals (siginfo_t* info).
    static void SignalHandler(int signal, void* info, void* context);
};

}  // namespace TELV
