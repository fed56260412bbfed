/*
 * Turns SIGSEGV, SIGBUS, SIGFPE and SIGILL into codes that a thread can recover from or have
 * reported to a target object. The signal handlers are installed once for the process, but the
 * mode, alternate stack and guard chain are thread-local, so InstallTranslator has to run on the
 * thread it is meant for. On a fault, SignalHandler works out the code, in TR_NOTIFY mode first
 * looks up the target that AddThread stored for the thread id, and then jumps to the innermost
 * guard. With no guard, or in mode TR_NONE, the signal goes back to its previous handling.
 */
#include "korlib2core/Thread/CThreadWatchdog.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

std::atomic<CThreadWatchdog*> g_pWatchdog{nullptr};

// The notification map: thread id -> target. Filled before the watched threads
// can fault and read from signal handlers, hence a fixed table of atomics.
struct StSlot {
    // Zero marks a free slot, which is why AddThread refuses a thread whose id is still zero.
    std::atomic<std::uint64_t> id{0};
    std::atomic<INotifiable*> target{nullptr};
};
constexpr int kSlots = 1024;
StSlot g_slots[kSlots];

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Runs parallel to kSignals: entry i holds the earlier handling of kSignals[i].
struct sigaction g_previous[4];
std::once_flag g_installOnce;

constexpr size_t kAltStackSize = 256 * 1024;

// Per-thread state of the translator.
struct StThreadTranslator {
    CThreadWatchdog::EnTranslator mode = CThreadWatchdog::TR_NONE;
    void* altStack = nullptr;
    std::uintptr_t stackLow = 0;  // lowest address of the thread's stack
    ~StThreadTranslator() {
        if (altStack) {
            // The alternate stack is switched off before its memory is freed, so that no later
            // signal on this thread can run on freed memory.
            stack_t ss{};
            ss.ss_flags = SS_DISABLE;
            sigaltstack(&ss, nullptr);
            std::free(altStack);
        }
    }
};

thread_local StThreadTranslator t_translator;
thread_local void* t_guard = nullptr;  // the innermost CThreadWatchdog::StGuard

int SignalIndex(int signal) {
    for (int i = 0; i < 4; ++i)
        if (kSignals[i] == signal) return i;
    return -1;
}

// Gives the signal back to the handling the process had before and lets it
// take its course: a fault re-executes and meets that handling, a signal that
// was sent is raised again.
void PassOn(int signal, siginfo_t* info) {
    const int i = SignalIndex(signal);
    if (i >= 0) sigaction(signal, &g_previous[i], nullptr);
    // A si_code of zero or less means the signal was sent by a process rather than caused by a
    // faulting instruction, so returning would not make it happen again.
    if (info && info->si_code <= 0) raise(signal);
}

void Trampoline(int signal, siginfo_t* info, void* context) { CThreadWatchdog::SignalHandler(signal, info, context); }

void InstallProcessHandlers() {
    for (int i = 0; i < 4; ++i) {
        struct sigaction sa{};
        sa.sa_sigaction = &Trampoline;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

}  // namespace

namespace Impl {

void CreateThreadWatchdog() {
    if (!g_pWatchdog.load()) g_pWatchdog.store(new CThreadWatchdog);
}

void DeleteThreadWatchdog() { delete g_pWatchdog.exchange(nullptr); }

}  // namespace Impl

CThreadWatchdog::CThreadWatchdog() = default;

CThreadWatchdog::~CThreadWatchdog() {
    CThreadWatchdog* self = this;
    // Clears the global pointer only if it still names this object. DeleteThreadWatchdog has
    // already put null there, so in that case nothing changes.
    g_pWatchdog.compare_exchange_strong(self, nullptr);
}

CThreadWatchdog* CThreadWatchdog::Obj() { return g_pWatchdog.load(); }

std::uint64_t CThreadWatchdog::CurrentThreadId() { return CThread::GetCurId(); }

void CThreadWatchdog::AddThread(const CThread& thread, INotifiable* target) {
    const std::uint64_t id = thread.GetId();
    if (id == 0) return;
    for (auto& slot : g_slots)
        if (slot.id.load() == id) return;  // the first target stays
    // The exchange claims a free slot in one step, so two threads adding entries cannot take the
    // same one. On failure, expected holds the id found there, which shows whether the same thread
    // was added meanwhile. When all 1024 slots are taken, the thread is left out without a report.
    for (auto& slot : g_slots) {
        std::uint64_t expected = 0;
        if (slot.id.compare_exchange_strong(expected, id)) {
            slot.target.store(target);
            return;
        }
        if (expected == id) return;
    }
}

INotifiable* CThreadWatchdog::TargetOf(std::uint64_t threadId) {
    for (auto& slot : g_slots)
        if (slot.id.load() == threadId) return slot.target.load();
    return nullptr;
}

void CThreadWatchdog::_ExceptionHandler(unsigned int code, void* /*info*/) {
    throw CExSystem(code, CurrentThreadId());
}

void CThreadWatchdog::_NotifyHandler(unsigned int code, void* /*info*/) {
    const std::uint64_t id = CurrentThreadId();
    CExSystem ex(code, id);
    INotifiable* target = TargetOf(id);
    if (!target) return;
    target->Notify(new CMessage(-15, ex.Vectorize(), CMessage::MP_NORMAL));
}

void CThreadWatchdog::InstallTranslator(EnTranslator mode) {
    StThreadTranslator& tr = t_translator;
    // Only the mode changes: the process handlers and this thread's alternate stack stay, and
    // SignalHandler passes signals on.
    if (mode == TR_NONE) {
        tr.mode = TR_NONE;
        return;
    }
    std::call_once(g_installOnce, &InstallProcessHandlers);
    // After a stack overflow the normal stack has no room for a handler, so each thread gets its
    // own alternate one. Later calls keep it and change just the mode; if setting it up failed,
    // the next call tries again.
    if (!tr.altStack) {
        void* mem = std::malloc(kAltStackSize);
        if (mem) {
            stack_t ss{};
            ss.ss_sp = mem;
            ss.ss_size = kAltStackSize;
            ss.ss_flags = 0;
            if (sigaltstack(&ss, nullptr) == 0) tr.altStack = mem;
            else std::free(mem);
        }
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) tr.stackLow = reinterpret_cast<std::uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    tr.mode = mode;
}

CThreadWatchdog::EnTranslator CThreadWatchdog::CurrentTranslator() { return t_translator.mode; }

// Guards form a per-thread list through previous. They must be left in reverse order of entry,
// because LeaveGuard makes the given guard's predecessor the innermost without checking.
void CThreadWatchdog::EnterGuard(StGuard& guard) {
    guard.previous = static_cast<StGuard*>(t_guard);
    t_guard = &guard;
}

void CThreadWatchdog::LeaveGuard(StGuard& guard) { t_guard = guard.previous; }

void CThreadWatchdog::SignalHandler(int signal, void* rawInfo, void* /*context*/) {
    auto* info = static_cast<siginfo_t*>(rawInfo);
    StThreadTranslator& tr = t_translator;
    if (tr.mode == TR_NONE) {
        PassOn(signal, info);
        return;
    }
    // A fault just below the stack's lowest address (its guard area) is a stack overflow.
    bool overflow = false;
    // With 4096-byte pages and stackLow at 0x700000, addresses from 0x6C0000 to 0x700FFF count as
    // overflow: 64 pages below the limit and the lowest page itself. A stackLow of zero, meaning
    // the bounds are unknown, turns the test off.
    if ((signal == SIGSEGV || signal == SIGBUS) && info && tr.stackLow) {
        const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        overflow = addr + 64 * page >= tr.stackLow && addr < tr.stackLow + page;
    }
    const unsigned int code = CExSystem::CodeFromSignal(signal, overflow);
    // Comes before the guard check because siglongjmp does not return; a guarded thread in this
    // mode is both reported and resumed at its guard.
    if (tr.mode == TR_NOTIFY) _NotifyHandler(code, info);
    if (t_guard) {
        StGuard* guard = static_cast<StGuard*>(t_guard);
        guard->code = code;
        siglongjmp(guard->env, 1);
    }
    PassOn(signal, info);
}

}  // namespace TELV
