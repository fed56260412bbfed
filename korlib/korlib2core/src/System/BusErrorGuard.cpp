#include "korlib2core/System/BusErrorGuard.h"

#include <setjmp.h>

#include <mutex>

namespace TELV::Faults {

namespace {

struct StBusGuard {
    const char* begin = nullptr;
    const char* end = nullptr;
    sigjmp_buf jump;
};

// (Initial-exec: the handler reads it without the allocation a dynamic TLS
// access may make on a thread's first use.)
thread_local StBusGuard* t_busGuard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous {};

void OnBusError(int signo, siginfo_t* info, void* context) {
    Impl::TakeGuardedBusError(signo, info);
    // Not one of ours: as before this handler came.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signo, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signo);
        return;
    }
    // The default action, taken when the faulting access runs again (an
    // ignored bus error of a fault ends the process all the same).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGBUS, &dfl, nullptr);
}

}  // namespace

bool GuardBusErrors() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return installed;
}

namespace {

// The use in a frame of its own, so that nothing of the caller lives
// between the jump's target and the fault.
__attribute__((noinline)) bool Guarded(StBusGuard& guard, void (*use)(void*), void* arg) {
    StBusGuard* const outer = t_busGuard;
    if (sigsetjmp(guard.jump, 1) != 0) {
        t_busGuard = outer;
        return false;
    }
    t_busGuard = &guard;
    use(arg);
    t_busGuard = outer;
    return true;
}

}  // namespace

namespace Impl {
void TakeGuardedBusError(int signo, const siginfo_t* info) {
    StBusGuard* const guard = t_busGuard;
    if (signo != SIGBUS || guard == nullptr || info == nullptr || info->si_code <= 0) return;
    const auto* at = static_cast<const char*>(info->si_addr);
    if (at >= guard->begin && at < guard->end) siglongjmp(guard->jump, 1);
}
}  // namespace Impl

bool RunWithBusErrorsIn(const void* begin, const void* end, void (*use)(void*), void* arg) {
    StBusGuard guard;
    guard.begin = static_cast<const char*>(begin);
    guard.end = static_cast<const char*>(end);
    return Guarded(guard, use, arg);
}

}  // namespace TELV::Faults
