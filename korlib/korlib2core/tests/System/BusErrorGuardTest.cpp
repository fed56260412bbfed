// The bus error guard beside the fault translator, in either order of
// installation: a bus error of a guarded mapping fails the guarded call, and
// one outside the guard, in a translating thread's guarded call, is still
// the translator's exception; guards inside guards; each case in a process
// of its own, so that the order of installation is the case's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korlib2core/System/BusErrorGuard.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/FaultTranslation.h"

using namespace TELV;

// (A named namespace: the test files are compiled in batches.)
namespace buserrorguard {
namespace {

// A page of a file mapped, the file then cut to nothing: every access to the
// page is a bus error.
volatile const char* CutMapping() {
    char path[] = "/tmp/buserrorguard-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) _exit(20);
    ::unlink(path);
    char page[4096];
    std::memset(page, 7, sizeof page);
    if (::write(fd, page, sizeof page) != static_cast<ssize_t>(sizeof page)) _exit(21);
    void* map = ::mmap(nullptr, sizeof page, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(22);
    return static_cast<volatile const char*>(map);
}

void Touch(void* p) { (void)static_cast<volatile const char*>(p)[100]; }

struct StNested {
    volatile const char* outer;
    volatile const char* inner;
    bool innerResult = true;
};

void TouchInnerThenOuter(void* p) {
    auto& n = *static_cast<StNested*>(p);
    n.innerResult = Faults::RunWithBusErrorsIn(const_cast<const char*>(n.inner), const_cast<const char*>(n.inner) + 4096,
                                               &Touch, const_cast<char*>(n.inner));
    Touch(const_cast<char*>(n.outer));
}

// How a bus error ends the process where no guard takes it: killed by the
// signal, or under a sanitizer by its report and exit (its handler came
// first).
bool EndedByBusError(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // (AddressSanitizer exits with 1, ThreadSanitizer with 66.)
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 66)) return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

void Scenario(bool translatorFirst) {
    if (translatorFirst) Faults::InstallTranslator("bus error scenario");
    if (!Faults::GuardBusErrors()) _exit(2);
    if (!translatorFirst) Faults::InstallTranslator("bus error scenario");
    volatile const char* map = CutMapping();
    auto* bytes = const_cast<char*>(map);
    if (Faults::RunWithBusErrorsIn(bytes, bytes + 4096, &Touch, bytes)) _exit(3);
    // A guard for other addresses does not take it.
    volatile const char* other = CutMapping();
    StNested nested{map, other};
    if (Faults::RunWithBusErrorsIn(bytes, bytes + 4096, &TouchInnerThenOuter, &nested)) _exit(4);
    if (nested.innerResult) _exit(5);
    try {
        Faults::RunGuarded([&] { Touch(bytes + 8); });
        _exit(6);
    } catch (const CException& e) {
        _exit(std::strstr(e.formattedWhat(), "EXCEPTION_IN_PAGE_ERROR") != nullptr ? 0 : 7);
    }
}

TEST(BusErrorGuardDeathTest, GuardedBusErrorsFailTheirCallBesideTheFaultTranslator) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Scenario(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(Scenario(true), testing::ExitedWithCode(0), "");
    // Outside any guard and any translator, the process ends as it did:
    // by the bus error, also where bus errors were ignored before the guard
    // came (a fault's bus error cannot be ignored).
    for (const bool ignoredBefore : {false, true}) {
        SCOPED_TRACE(ignoredBefore ? "SIGBUS ignored before" : "SIGBUS at its default before");
        EXPECT_EXIT(
            {
                if (ignoredBefore) ::signal(SIGBUS, SIG_IGN);
                if (!Faults::GuardBusErrors()) _exit(2);
                Touch(const_cast<char*>(CutMapping()));
                _exit(3);
            },
            EndedByBusError, "");
    }
}

}  // namespace
}  // namespace buserrorguard
