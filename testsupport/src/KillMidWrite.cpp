#include "telvtest/KillMidWrite.h"

#include <signal.h>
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
    if (pid == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    bool reaped = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (killNow()) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!reaped) {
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
    auto shared = std::make_shared<StShared>();
    std::thread([shared, work] {
        std::string text = work();
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->result = std::move(text);
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(shared->lock);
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
        if (!ec) largest = std::max(largest, size);
    }
    return largest;
}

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
                    if (!save().empty()) ::_exit(3);
                },
                [&] { return LargestOtherFile(dir, known) >= at; });
            killed = KilledBySigkill(status);
            if (!killed) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed, status " << status;
                WriteFile(target, old);  // finished before the kill: again
            }
            EXPECT_TRUE(ReadFile(target) == old) << "the old file was changed";
        }
        EXPECT_TRUE(killed) << "the save always ended before it could be killed";
        EXPECT_GT(NamesIn(dir).size(), 1u) << "the killed save left its temporary file";
    }
    ASSERT_EQ(save(), "");
    EXPECT_NE(ReadFile(target), old);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{name}) << "the next save removes what the killed ones left";
}

}  // namespace telvtest
