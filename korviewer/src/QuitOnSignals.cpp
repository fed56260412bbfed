#include "korviewer/QuitOnSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace TELV::Viewer {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The pipe stays open for the process's life: a handler that is still
// running while the handlers are put back never writes to a closed (or
// reused) descriptor.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flag");

// Only async-signal-safe calls: sigaction, write, raise.
void OnQuitSignal(int signo) {
    const int savedErrno = errno;
    // The next signal of these kinds takes its ordinary course.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : kSignals) sigaction(s, &dfl, nullptr);
    if (g_armed.load()) {
        const unsigned char number = static_cast<unsigned char>(signo);
        ssize_t ignored = write(g_pipe[1], &number, 1);
        (void)ignored;
    } else {
        // Delivered once this handler returns (the signal is blocked meanwhile).
        raise(signo);
    }
    errno = savedErrno;
}

bool OpenPipe() {
    if (g_pipe[0] >= 0) return true;
    return pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

}  // namespace

struct CQuitOnSignals::StState {
    QSocketNotifier* notifier = nullptr;
    struct sigaction previous[kSignalCount] {};
    bool installed = false;
};

CQuitOnSignals::CQuitOnSignals() : m_pState(new StState) {
    if (!OpenPipe()) return;
    // Numbers left over from an earlier loop are dropped.
    unsigned char drain[16];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
    m_pState->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_pState->notifier, &QSocketNotifier::activated, [] {
        unsigned char numbers[16];
        const ssize_t n = read(g_pipe[0], numbers, sizeof numbers);
        if (n <= 0) return;
        if (numbers[0] == SIGINT) std::cerr << "CTRL+C detected" << std::endl;
        QCoreApplication::exit(128 + numbers[0]);
    });
    g_armed.store(true);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &m_pState->previous[i]);
    m_pState->installed = true;
}

CQuitOnSignals::~CQuitOnSignals() {
    if (m_pState->installed) {
        for (int i = 0; i < kSignalCount; ++i) {
            struct sigaction current {};
            sigaction(kSignals[i], nullptr, &current);
            // After a signal the default action stays in place.
            if (current.sa_handler == OnQuitSignal) sigaction(kSignals[i], &m_pState->previous[i], nullptr);
        }
        g_armed.store(false);
    }
    delete m_pState->notifier;
    delete m_pState;
}

bool CQuitOnSignals::Installed() const { return m_pState->installed; }

}  // namespace TELV::Viewer
