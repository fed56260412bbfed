#include "korlib2image/ImageIO/MappedBytes.h"

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <mutex>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TELV::Impl {

namespace {

// The guard of the mapping this thread uses now.
struct StGuard {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    sigjmp_buf jump;
};

// (Initial-exec: the handler reads it without the allocation a dynamic TLS
// access may make on a thread's first use.)
thread_local StGuard* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous {};

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
    StGuard* guard = t_guard;
    const auto* at = static_cast<const unsigned char*>(info->si_addr);
    if (guard != nullptr && at >= guard->begin && at < guard->end) siglongjmp(guard->jump, 1);
    // Not a fault of ours: as before this handler came.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default action, taken when the faulting access runs again (an
    // ignored SIGBUS of a fault ends the process all the same).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGBUS, &dfl, nullptr);
}

bool InstallHandler() {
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

// The use under the guard; a separate frame, so that nothing of the caller
// lives between the jump's target and the fault.
__attribute__((noinline)) bool GuardedUse(StGuard& guard, const unsigned char* bytes,
                                          void (*use)(const unsigned char*, void*), void* arg) {
    if (sigsetjmp(guard.jump, 1) != 0) {
        t_guard = nullptr;
        return false;
    }
    t_guard = &guard;
    use(bytes, arg);
    t_guard = nullptr;
    return true;
}

}  // namespace

EnMapped WithMappedBytes(int fd, std::uint64_t offset, std::uint64_t n,
                         void (*use)(const unsigned char* bytes, void* arg), void* arg) {
    if (n == 0 || !InstallHandler()) return EnMapped::Unavailable;
    // Only regular files are mapped. The bytes past the end of the file in
    // its last page read as zeros: the file must hold them all, before and
    // after their use.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return EnMapped::Unavailable;
    auto holds = [fd, offset, n] {
        struct stat now {};
        return ::fstat(fd, &now) == 0 && now.st_size >= 0 && offset <= static_cast<std::uint64_t>(now.st_size) &&
               n <= static_cast<std::uint64_t>(now.st_size) - offset;
    };
    if (!holds()) return EnMapped::Cut;
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page, lead = offset - start;
    if (n > SIZE_MAX - lead || start > static_cast<std::uint64_t>(INT64_MAX)) return EnMapped::Unavailable;
    const std::size_t length = static_cast<std::size_t>(lead + n);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (map == MAP_FAILED) return EnMapped::Unavailable;
    StGuard guard;
    guard.begin = static_cast<const unsigned char*>(map);
    guard.end = guard.begin + length;
    const bool done = GuardedUse(guard, guard.begin + lead, use, arg);
    ::munmap(map, length);
    return done && holds() ? EnMapped::Done : EnMapped::Cut;
}

}  // namespace TELV::Impl
