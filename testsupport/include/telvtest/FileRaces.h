// Files that make readers fail: a name that a FIFO takes over while a reader
// opens it, and sparse files far larger than the memory of the machine, with
// the bytes the process has read to show that a reader did not read them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace telvtest {

// What ReadWhileFifoSwapped saw.
struct StFifoSwapRun {
    std::set<std::string> outcomes;  // every text the reads gave back
    int reads = 0;                   // reads that ended
    int swaps = 0;                   // times the FIFO or the file took the name
    bool blocked = false;            // a read did not end in time
};

// Runs `read` up to `reads` times on `path` while a thread puts, as fast as
// it can, a FIFO without a writer and a regular file holding `bytes` in turn
// at that name (a rename over it each time, so the name never leads
// nowhere); each read starts, after a varying short delay, once a swap has
// come that the one before did not see. `read` gives back a text for each outcome and throws nothing.
// A read blocked on the FIFO is told by what the kernel shows, not by the
// time: each `limitMs` without the end of the runs, the reader is looked at,
// and it counts as blocked when it sleeps in one system call at two looks
// while no read ends and the FIFO has a reader. Then the runs stop and the
// FIFO is opened for writing until that read ends (it then sees an empty
// file), so that the test fails instead of hanging. A read that is only slow
// (a busy machine) runs or waits to run, and the runs go on.
StFifoSwapRun ReadWhileFifoSwapped(const std::string& path, const std::string& bytes,
                                   const std::function<std::string()>& read, int reads = 300, int limitMs = 5000);

// Counts the opens of one file (of its inode, by any name) from the moment
// it is made: what a reader that opens a file once and reads everything
// through that descriptor shows as 1, and a second open while the first is
// held as 2. (The kernel folds an event into an unread one just like it; the
// folder of the name is watched too, so that the events of each open of the
// name come in pairs that keep two opens apart. Opens by a name in another
// folder are counted, but may fold into one when they overlap.)
class COpenCounter {
public:
    explicit COpenCounter(const std::string& path);
    ~COpenCounter();
    COpenCounter(const COpenCounter&) = delete;
    COpenCounter& operator=(const COpenCounter&) = delete;
    // The opens since the object was made (or since the last call).
    int Opens();

private:
    int m_fd = -1;
    int m_file = -1;  // the watch of the file
};

// Makes a sparse file of `size` bytes that starts with `head` and holds
// zeros after it (they take no room on the disk).
void MakeSparseFile(const std::string& path, std::uint64_t size, const std::string& head = std::string());

// A size no machine this runs on has the memory for: 40 GiB, or 1 GiB more
// than the physical memory when that is larger.
std::uint64_t SizeBeyondMemory();

// The bytes this process has read from files so far (/proc/self/io, rchar).
std::uint64_t BytesReadByProcess();
// The read calls (read, pread, readv ...) this process has made so far
// (/proc/self/io, syscr); the look itself takes one or two.
std::uint64_t ReadCallsByProcess();

}  // namespace telvtest
