#include "telvtest/FileRaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "telvtest/TestUtil.h"

namespace telvtest {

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
    // The race starts with the swaps.
    WaitUntil([&] { return swaps > 0; }, limitMs);
    std::thread worker([&] {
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
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return finished; })) {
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
        }
    }
    stop = true;
    worker.join();
    swapper.join();
    run.swaps = swaps;
    for (const std::string& name : {spare, path, file, fifo}) ::unlink(name.c_str());
    return run;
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

std::uint64_t BytesReadByProcess() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    throw std::runtime_error("/proc/self/io gives no rchar");
}

}  // namespace telvtest
