// The crash-safety tests of the savers: a save run in a child process that
// is killed (SIGKILL: no handler, no clean-up) while it writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace telvtest {

// Runs work() in a forked child (exit status 0, or 2 when it throws) and
// kills the child with SIGKILL as soon as killNow() answers true. killNow is
// asked every 0.2 ms until the child ends or `limit` has passed; a child
// still running then is killed with killLate, else waited for. Returns the
// child's wait status.
int RunAndKillWhen(const std::function<void()>& work, const std::function<bool()>& killNow,
                   std::chrono::seconds limit = std::chrono::seconds(60), bool killLate = true);

// Runs body() in a forked child with SIGXFSZ ignored (so that a file size
// limit set inside makes writes fail instead of killing it) and returns the
// text body() gave back through a pipe; "no pipe", "no child" or "the child
// did not end normally" (appended, with " (signal N)" for a child a signal
// ended) when the child could not report.
std::string ReportOfChild(const std::function<std::string()>& body);

// Runs work() in a thread of its own and returns its text, or nullopt when
// it has not ended within `limit` (a call that blocks for ever, on a FIFO
// say: the thread is left behind, blocked, and the test goes on to fail).
std::optional<std::string> WithinTime(const std::function<std::string()>& work,
                                      std::chrono::seconds limit = std::chrono::seconds(10));

// Whether the wait status is that of a child ended by SIGKILL.
bool KilledBySigkill(int status);

// The size of the largest file in the folder whose name is none of `known`
// (0 when there is none).
std::uintmax_t LargestOtherFile(const std::string& dir, const std::set<std::string>& known);

// The crash-safety check of a saver that replaces `target` (a file in a
// folder of its own, which `save` writes with new content that takes more
// than 64 KiB): for each point of killing (as soon as the new data has
// started to reach a file beside the target, and once 32 KiB of it have), a
// save run in a child is killed with SIGKILL; the target must be byte for
// byte what it was and nothing else may stand under its name. A save that
// ends before it can be killed is tried again (up to four times). Then
// `save` runs in this process: it must replace the target and leave no
// other file in the folder (the next save removes what a killed one left).
// `save` returns "" on success, else the failure. Reports through
// GoogleTest; `old` is what the target holds before.
void ExpectKilledSavesKeepTheOldFile(const std::string& target, const std::function<std::string()>& save);

// A run of RunAndKillAtChange.
struct StChangeRun {
    bool traced = false;       // false: the child could not be traced (reason says why)
    std::string reason;
    int status = 0;            // the child's wait status
    std::uint64_t changes = 0; // changes it began (the last one not made when it was killed)
};

// Runs work() in a forked child that this process traces (ptrace) and kills
// it with SIGKILL as it is about to make its `killAt`-th change to the files,
// before that change is made; with killAt 0 the child runs to its end and
// `changes` counts what it did. A change is a write (write, pwrite, writev,
// pwritev) to a file whose path starts with `under` + "/", or any rename,
// unlink, mkdir or rmdir. The calls of other threads of the child are not
// seen. The child's exit status is 0, or 2 when work() throws; a child
// running longer than `limit` is killed. With `flushes`, every fsync and
// fdatasync counts as a change too (of any file or folder).
StChangeRun RunAndKillAtChange(const std::function<void()>& work, std::uint64_t killAt, const std::string& under,
                               std::chrono::seconds limit = std::chrono::seconds(60), bool flushes = false);

}  // namespace telvtest
