#include "telvtest/FileRaces.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "telvtest/TestUtil.h"

namespace telvtest {

namespace {

// What the kernel says a thread of this process is doing: its state letter
// and the system call it waits in ("running" while it runs), read together.
std::string ThreadActivity(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string stat, call;
    std::getline(std::ifstream(task + "/stat"), stat);
    std::getline(std::ifstream(task + "/syscall"), call);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::string();
    // The system call's number and its first argument name the wait.
    std::istringstream words(call);
    std::string number, first;
    words >> number >> first;
    return std::string(1, stat[close + 2]) + " " + number + " " + first;
}

// Whether the thread sleeps in one system call, the same at two looks some
// time apart, while no read ended (a read blocked on the FIFO does; a read
// that only goes slowly on a busy machine runs or waits to run).
bool SleepsInOneCall(pid_t tid) {
    const std::string first = ThreadActivity(tid);
    if (first.size() < 3 || first[0] != 'S' || first.compare(2, 7, "running") == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ThreadActivity(tid) == first;
}

// Whether the thread is blocked on the FIFO: it sleeps in one system call
// and the FIFO has a reader (a writer's open without blocking succeeds only
// then, and lets a reader blocked in its open go on).
bool BlockedOnTheFifo(pid_t tid, const std::string& fifo) {
    if (!SleepsInOneCall(tid)) return false;
    const int probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (probe < 0) return false;
    ::close(probe);
    return true;
}

pid_t ThisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

bool BlockedOnFifo(const std::string& path, const std::function<void()>& call, int ms) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
    const pid_t caller = ThisThread();
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool blocked = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return done; })) return;
        // The time gives no verdict of its own (a busy machine may take
        // longer): the call is blocked when the caller sleeps in one system
        // call and the FIFO has a reader then. A writer's open without
        // blocking shows the latter and lets a reader blocked in its open go
        // on (it then sees an empty file).
        while (!done) {
            guard.unlock();
            const bool onFifo = BlockedOnTheFifo(caller, path);
            guard.lock();
            if (onFifo) blocked = true;
            changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return done; });
        }
    });
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        changed.notify_all();
        writer.join();
        ::unlink(path.c_str());
    };
    try {
        call();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return blocked;
}

StFifoSwapRun ReadWhileFifoSwapped(const std::string& path, const std::string& bytes,
                                   const std::function<std::string()>& read, int reads, int limitMs) {
    // Both stay under names of their own; the name read is a second link to
    // one of them at a time.
    const std::string fifo = path + ".fifo";
    const std::string file = path + ".file";
    const std::string spare = path + ".swap";
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + fifo);
    WriteFile(file, bytes);
    ::unlink(path.c_str());
    if (::link(file.c_str(), path.c_str()) != 0) throw std::runtime_error("link failed: " + path);

    StFifoSwapRun run;
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        bool toFifo = true;
        while (!stop) {
            ::unlink(spare.c_str());
            if (::link((toFifo ? fifo : file).c_str(), spare.c_str()) != 0) continue;
            if (::rename(spare.c_str(), path.c_str()) != 0) continue;
            ++swaps;
            toFifo = !toFifo;
        }
    });

    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::atomic<pid_t> readerTid{0};
    // The race starts with the swaps.
    WaitUntil([&] { return swaps > 0; }, limitMs);
    std::thread worker([&] {
        readerTid = ThisThread();
        int seen = 0;
        std::minstd_rand jitter(12345);
        for (int i = 0; i < reads && !stop; ++i) {
            // Each read meets a swap of its own, however the two threads
            // are scheduled, and starts at a varying time after it, so that
            // the moment of the swap falls anywhere in the read's open.
            while (swaps == seen && !stop) std::this_thread::yield();
            seen = swaps;
            const auto start = std::chrono::steady_clock::now();
            const auto delay = std::chrono::nanoseconds(jitter() % 20000);
            while (std::chrono::steady_clock::now() - start < delay) {
            }
            std::string outcome;
            try {
                outcome = read();
            } catch (...) {
                outcome = "an exception";
            }
            std::lock_guard<std::mutex> guard(lock);
            run.outcomes.insert(outcome);
            ++run.reads;
        }
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        changed.notify_all();
    });

    {
        // The time limit gives no verdict of its own (on a busy machine the
        // reads may take far longer): once it has passed, a read counts as
        // blocked only when the reader sleeps in one system call while no
        // read ends, and the FIFO has a reader then. Opening the FIFO for
        // writing shows the latter, and lets that read go on.
        std::unique_lock<std::mutex> guard(lock);
        while (!changed.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return finished; })) {
            const int readsBefore = run.reads;
            guard.unlock();
            const bool onFifo = BlockedOnTheFifo(readerTid, fifo);
            guard.lock();
            if (!onFifo || finished || run.reads != readsBefore) continue;
            run.blocked = true;
            stop = true;
            // Opening for writing succeeds while the blocked read has the
            // FIFO open; the read goes on once the writer is there.
            while (!finished) {
                guard.unlock();
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                guard.lock();
            }
            break;
        }
    }
    stop = true;
    worker.join();
    swapper.join();
    run.swaps = swaps;
    for (const std::string& name : {spare, path, file, fifo}) ::unlink(name.c_str());
    return run;
}

COpenCounter::COpenCounter(const std::string& path) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("inotify_init1 failed");
    m_file = ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE);
    // The folder's watch reports each open of the name as well, between two
    // opens of the file, which then cannot fold into one event.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (m_file < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_fd);
        throw std::runtime_error("cannot watch " + path);
    }
}

COpenCounter::~COpenCounter() { ::close(m_fd); }

int COpenCounter::Opens() {
    int opens = 0;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->wd == m_file && (event->mask & IN_OPEN)) ++opens;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return opens;
}

void MakeSparseFile(const std::string& path, std::uint64_t size, const std::string& head) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool written =
        head.empty() || ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    const bool sized = ::ftruncate(fd, static_cast<off_t>(std::max<std::uint64_t>(size, head.size()))) == 0;
    ::close(fd);
    if (!written || !sized) throw std::runtime_error("cannot make the sparse file " + path);
}

std::uint64_t SizeBeyondMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t physical =
        pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
    return std::max<std::uint64_t>(std::uint64_t(40) << 30, physical + (std::uint64_t(1) << 30));
}

namespace {
std::uint64_t ProcessIo(const std::string& wanted) {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == wanted + ":") return value;
    throw std::runtime_error("/proc/self/io gives no " + wanted);
}
}  // namespace

std::uint64_t BytesReadByProcess() { return ProcessIo("rchar"); }

std::uint64_t ReadCallsByProcess() { return ProcessIo("syscr"); }

}  // namespace telvtest
