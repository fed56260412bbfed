// The resident memory an operation adds at its peak, for benchmarks that
// report bytes per voxel beside their times. Linux only: it reads
// /proc/self/status and resets the kernel's high-water mark through
// /proc/self/clear_refs, so that memory mapped outside operator new (large
// page tables, mapped images) counts too. Run such a row alone: the mark is
// per process (or in a child of its own, PeakInChild).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace telvtest {

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 where it is missing.
inline double StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtod(line.c_str() + key.size(), nullptr) * 1024.0;
    return 0;
}

// What `run` adds at its peak to the resident memory the process held before it, in bytes.
template <class F>
double AddedPeakBytes(F&& run) {
    const double before = StatusBytes("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    run();
    return StatusBytes("VmHWM") - before;
}

}  // namespace telvtest

namespace telvtest {

// What a child process measured of one operation: its resident memory when
// it started (what it shares with its parent), before the operation (with
// what the operation needs made, e.g. the volume to save) and at the peak of
// the operation, in bytes, and the operation's wall-clock seconds. ok is
// false when the child failed (an exception, a signal, a short report).
struct StChildPeak {
    bool ok = false;
    double startBytes = 0, beforeBytes = 0, peakBytes = 0, seconds = 0;
    // The process's peak over what it held when it started: what a fresh
    // process of the operation alone would need.
    double PeakOverStart() const { return peakBytes - startBytes; }
    // What the operation adds at its peak to what it was given.
    double Added() const { return peakBytes - beforeBytes; }
};

// Runs prepare() and then run() in a forked child (its own high-water mark,
// so that every row is measured alone and a peak of an earlier row does not
// count) and reports the figures. Neither may start threads that the
// parent's state depends on; the child ends with _exit.
template <class Prepare, class Run>
StChildPeak PeakInChild(Prepare&& prepare, Run&& run) {
    int fds[2];
    StChildPeak r;
    if (::pipe(fds) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::close(fds[0]);
        StChildPeak c;
        try {
            c.startBytes = StatusBytes("VmRSS");
            auto state = prepare();
            c.beforeBytes = StatusBytes("VmRSS");
            std::ofstream("/proc/self/clear_refs") << "5";
            const auto t0 = std::chrono::steady_clock::now();
            run(state);
            c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            c.peakBytes = StatusBytes("VmHWM");
            c.ok = true;
        } catch (...) {
            c.ok = false;
        }
        const ssize_t n = ::write(fds[1], &c, sizeof c);
        ::_exit(n == static_cast<ssize_t>(sizeof c) && c.ok ? 0 : 1);
    }
    ::close(fds[1]);
    StChildPeak c;
    size_t got = 0;
    while (got < sizeof c) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&c) + got, sizeof c - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof c && WIFEXITED(status) && WEXITSTATUS(status) == 0) r = c;
    return r;
}

}  // namespace telvtest
