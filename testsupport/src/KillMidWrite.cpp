/*
 * Runs work in forked children and ends them at chosen moments, so that a test can look at what a
 * killed save leaves on disk. One way polls a condition from outside and kills when it holds; the
 * other steps the child through its system calls with ptrace and kills it at the entry of a
 * numbered file change. Both hand back the wait status, from which the caller tells a kill from a
 * normal end. A report through a pipe and a wait with a time limit serve work that is to end by
 * itself.
 */
#include "telvtest/KillMidWrite.h"

#include <limits.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "telvtest/TestUtil.h"

namespace telvtest {

namespace {

// Ends a forked child after work(): exit status 0, or 2 when it throws.
[[noreturn]] void EndChildWith(const std::function<void()>& work) {
    // The child leaves through _exit, so the parent's exit handlers and its buffered output are
    // not run a second time here.
    try {
        work();
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(0);
}

}  // namespace

// The child sends its text through a pipe, and the parent adds a note when the child did not exit
// normally. The exit code itself is not looked at.
std::string ReportOfChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const std::string report = body();
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    // The pipe is read to its end before waitpid: a child with a report larger than the pipe holds
    // would otherwise block in write while the parent waits for it. The end comes only because the
    // parent closed its own writing end first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        report += "the child did not end normally";
    } else if (!WIFEXITED(status)) {
        report += "the child did not end normally";
        if (WIFSIGNALED(status)) report += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    return report;
}

int RunAndKillWhen(const std::function<void()>& work, const std::function<bool()>& killNow, std::chrono::seconds limit,
                   bool killLate) {
    const pid_t pid = ::fork();
    if (pid == 0) EndChildWith(work);
    int status = 0;
    bool reaped = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // A child that has just ended but is not yet waited for stays a zombie, which SIGKILL does
        // not change. The status then still says that it exited, so a kill that came too late is
        // not mistaken for a real one.
        if (killNow()) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Once waited for, the pid no longer belongs to this child, so the code after the loop
            // must neither signal it nor wait again.
            reaped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!reaped) {
        // Without killLate the wait below has no limit and lasts until the child ends by itself.
        if (killLate) ::kill(pid, SIGKILL);  // a child that hangs is no answer either
        ::waitpid(pid, &status, 0);
    }
    return status;
}

std::optional<std::string> WithinTime(const std::function<std::string()>& work, std::chrono::seconds limit) {
    struct StShared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<std::string> result;
    };
    // The state is shared by pointer because the detached thread may outlive this call when the
    // time runs out. For the same reason it gets its own copy of work; whatever work refers to
    // must live as long as the thread. An exception out of work would end the process.
    auto shared = std::make_shared<StShared>();
    std::thread([shared, work] {
        std::string text = work();
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->result = std::move(text);
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(shared->lock);
    // The predicate covers a result stored before the wait began, whose notification nobody heard.
    // After the limit the result is still empty and the caller gets nullopt.
    shared->done.wait_for(guard, limit, [&] { return shared->result.has_value(); });
    return shared->result;
}

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

std::uintmax_t LargestOtherFile(const std::string& dir, const std::set<std::string>& known) {
    namespace fs = std::filesystem;
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (known.count(e.path().filename().string())) continue;
        const std::uintmax_t size = fs::file_size(e.path(), ec);
        // A file renamed or removed between the listing and the size query sets ec and is passed
        // over.
        if (!ec) largest = std::max(largest, size);
    }
    return largest;
}

// Kills a save once its new file holds 1 byte and once it holds 32768, and expects the old content
// to survive both. The target must be alone in its folder, and save must write something other
// than what is there, or the last checks fail.
void ExpectKilledSavesKeepTheOldFile(const std::string& target, const std::function<std::string()>& save) {
    namespace fs = std::filesystem;
    const fs::path path(target);
    const std::string dir = path.parent_path().string();
    const std::string name = path.filename().string();
    ASSERT_EQ(NamesIn(dir), std::vector<std::string>{name}) << "the target alone in its folder";
    const std::string old = ReadFile(target);
    for (const std::uintmax_t at : {std::uintmax_t(1), std::uintmax_t(32768)}) {
        SCOPED_TRACE("killed at " + std::to_string(at) + " bytes");
        bool killed = false;
        for (int attempt = 0; attempt < 4 && !killed; ++attempt) {
            // New files only: what an earlier killed save left is no sign.
            const std::vector<std::string> before = NamesIn(dir);
            const std::set<std::string> known(before.begin(), before.end());
            const int status = RunAndKillWhen(
                [&] {
                    // Status 3 sets a save that reports an error apart from one that finished
                    // before the kill, which exits with 0 and is tried again.
                    if (!save().empty()) ::_exit(3);
                },
                [&] { return LargestOtherFile(dir, known) >= at; });
            killed = KilledBySigkill(status);
            if (!killed) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed, status " << status;
                WriteFile(target, old);  // finished before the kill: again
            }
            // Compared inside EXPECT_TRUE so that a failure does not print both files in full.
            EXPECT_TRUE(ReadFile(target) == old) << "the old file was changed";
        }
        EXPECT_TRUE(killed) << "the save always ended before it could be killed";
        EXPECT_GT(NamesIn(dir).size(), 1u) << "the killed save left its temporary file";
    }
    // This save runs in the test's own process and is not killed; it has to clear away the
    // leftovers that the loop made sure exist.
    ASSERT_EQ(save(), "");
    EXPECT_NE(ReadFile(target), old);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{name}) << "the next save removes what the killed ones left";
}

namespace {

// Whether the system call (at its entry, seen through ptrace) changes the
// files: a write to a descriptor of a file under the folder, or a change of
// names.
bool IsFileChange(pid_t pid, const __ptrace_syscall_info& info, const std::string& under, bool flushes) {
    const auto nr = static_cast<long>(info.entry.nr);
    if (flushes && (nr == SYS_fsync || nr == SYS_fdatasync)) return true;
    switch (nr) {
#ifdef SYS_rename
        // Newer architectures such as arm64 lack these older calls and have only the forms with
        // "at", hence the checks.
        case SYS_rename:
#endif
#ifdef SYS_unlink
        case SYS_unlink:
#endif
#ifdef SYS_mkdir
        case SYS_mkdir:
#endif
#ifdef SYS_rmdir
        case SYS_rmdir:
#endif
        case SYS_renameat:
        case SYS_renameat2:
        case SYS_unlinkat:
        case SYS_mkdirat:
            return true;
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_pwritev2: {
            // The descriptor is a number in the child, so its file is looked up through the
            // child's /proc entry. The kernel gives a resolved absolute path there, so under must
            // be one too, without a slash at its end.
            const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(info.entry.args[0]);
            char target[PATH_MAX];
            const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
            if (n <= 0) return false;
            // The added slash keeps neighbours out: with under "/tmp/a", "/tmp/a/x" counts and
            // "/tmp/ab/x" does not. Pipes and sockets read as "pipe:[...]" or the like and never
            // match.
            return std::string(target, static_cast<size_t>(n)).rfind(under + "/", 0) == 0;
        }
        default:
            return false;
    }
}

}  // namespace

// Counts the file changes and kills the child as it enters number killAt, before the kernel
// carries it out: with killAt 3, two changes are done and changes is 3. With killAt 0 no count
// matches, so work runs to its end and changes gives the total.
StChangeRun RunAndKillAtChange(const std::function<void()>& work, std::uint64_t killAt, const std::string& under,
                               std::chrono::seconds limit, bool flushes) {
    StChangeRun run;
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.reason = "no child";
        return run;
    }
    if (pid == 0) {
        // The child then stops itself, so that the parent can set its options before work makes
        // its first system call.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(4);
        ::raise(SIGSTOP);
        EndChildWith(work);
    }
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        run.reason = WIFEXITED(status) ? "the child could not be traced (PTRACE_TRACEME refused)"
                                       : "the child could not be traced (PTRACE_SETOPTIONS refused)";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.traced = true;
    const auto until = std::chrono::steady_clock::now() + limit;
    int deliver = 0;
    for (;;) {
        // Lets the child run to its next system call entry or exit, handing it the signal held
        // back at the last stop, if there was one.
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) != 0) break;
        deliver = 0;
        if (::waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run.status = status;
            return run;
        }
        if (!WIFSTOPPED(status)) continue;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 in system call stops, which tells them from a real
        // SIGTRAP.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // the child's own signal, passed on
            continue;
        }
        __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        const bool late = std::chrono::steady_clock::now() > until;
        // Each call stops twice, at entry and at exit; counting entries alone keeps one change
        // from counting as two.
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && IsFileChange(pid, info, under, flushes) && ++run.changes == killAt) break;
        if (late) break;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    run.status = status;
    return run;
}

}  // namespace telvtest
