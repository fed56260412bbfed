// The display of the OpenGL tests: a refused connection is asked for again
// for a bounded time, and a run that expects a display fails without one
// instead of skipping.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "telvtest/GlDisplay.h"
#include "telvtest/RequireDisplay.h"
#include "telvtest/TestUtil.h"

extern char** environ;

namespace {

// An X server of its own, started as xvfb-run starts one: it resets whenever
// its last client leaves. -displayfd lets it choose a free display number.
class CResettingServer {
public:
    CResettingServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // (Not the test's output: a server outliving a test that died would
        // hold the runner's pipe open, and the runner would wait on it.)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned =
            posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (!spawned) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char c = 0;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (c == '\n' && !number.empty()) m_name = ":" + number;
    }
    ~CResettingServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Spawned() const { return m_pid > 0; }
    // Empty when the server did not come up.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// A display number that no server can take while this object lives: its lock
// file names this process, and X servers do not start on a locked number.
// (A number a killed server leaves behind may be taken at once by another
// server of the same run.)
class CHeldDisplayNumber {
public:
    CHeldDisplayNumber() {
        for (int n = 600; n < 1000 && m_lock.empty(); ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) continue;
            char pid[16];
            const int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            const bool written = write(fd, pid, static_cast<std::size_t>(len)) == len;
            close(fd);
            if (!written || access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
                unlink(lock.c_str());
                continue;
            }
            m_lock = lock;
            m_name = ":" + std::to_string(n);
        }
    }
    ~CHeldDisplayNumber() {
        if (!m_lock.empty()) unlink(m_lock.c_str());
    }
    // Empty when no number could be held.
    const std::string& Name() const { return m_name; }

private:
    std::string m_lock, m_name;
};

}  // namespace

TEST(OpenDisplay, WaitsForAServerThatResetsAfterItsLastClientLeft) {
    std::string name;
    {
        CResettingServer server;
        TELV_REQUIRE_PEER(server.Spawned(), "the program Xvfb");
        ASSERT_FALSE(server.Name().empty()) << "Xvfb did not report its display";
        name = server.Name();
        // Each round leaves the server without clients, so the next
        // connection meets a server that resets (refused, not queued).
        for (int round = 0; round < 200; ++round) {
            std::string problem;
            _XDisplay* d = telvtest::OpenDisplay(name.c_str(), telvtest::kDisplayWaitMs, &problem);
            ASSERT_NE(d, nullptr) << "round " << round << ": " << problem;
            telvtest::CloseDisplay(d);
        }
    }
    // Where no server is, the wait ends after its bound and says why.
    const CHeldDisplayNumber held;
    ASSERT_FALSE(held.Name().empty()) << "no display number could be held";
    name = held.Name();
    std::string problem;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(telvtest::OpenDisplay(name.c_str(), 300, &problem), nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(problem.find("The X display \"" + name + "\" cannot be opened"), std::string::npos) << problem;
}

TEST(RequireDisplay, ARunThatExpectsADisplayFailsWithoutOne) {
    using telvtest::DisplayVerdict;
    const struct Case {
        bool opened;
        const char* ci;
        const char* display;
        DisplayVerdict verdict;
    } cases[] = {
        {true, nullptr, nullptr, DisplayVerdict::Run},  {true, "true", ":99", DisplayVerdict::Run},
        {false, nullptr, nullptr, DisplayVerdict::Skip}, {false, "", "", DisplayVerdict::Skip},
        {false, "false", nullptr, DisplayVerdict::Skip}, {false, "true", nullptr, DisplayVerdict::Fail},
        {false, nullptr, ":99", DisplayVerdict::Fail},   {false, "true", ":0", DisplayVerdict::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened ? "opened" : "not opened") + ", CI=" + (c.ci ? c.ci : "(unset)") +
                     ", DISPLAY=" + (c.display ? c.display : "(unset)"));
        EXPECT_EQ(telvtest::JudgeDisplay(c.opened, c.ci, c.display), c.verdict);
    }
}

// The check itself, with what it reports caught: a fatal failure where a
// display is expected, a skip elsewhere, nothing with a display.
TEST(RequireDisplay, TheCheckFailsWhereADisplayIsExpectedAndSkipsElsewhere) {
    using Type = ::testing::TestPartResult::Type;
    const struct Case {
        bool opened;
        std::optional<std::string> ci, display;
        std::optional<Type> reported;
    } cases[] = {
        {false, "true", std::nullopt, Type::kFatalFailure},
        {false, std::nullopt, ":99", Type::kFatalFailure},
        {false, std::nullopt, std::nullopt, Type::kSkip},
        {true, "true", ":99", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened ? "opened" : "not opened") + ", CI=" + c.ci.value_or("(unset)") +
                     ", DISPLAY=" + c.display.value_or("(unset)"));
        ::testing::TestPartResultArray reported;
        bool ranOn = false;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
            telvtest::ScopedEnv ci("CI", c.ci);
            telvtest::ScopedEnv display("DISPLAY", c.display);
            [&] {
                TELV_REQUIRE_DISPLAY(c.opened);
                ranOn = true;
            }();
        }
        if (c.reported) {
            ASSERT_EQ(reported.size(), 1);
            EXPECT_EQ(reported.GetTestPartResult(0).type(), *c.reported);
            EXPECT_FALSE(ranOn);
        } else {
            EXPECT_EQ(reported.size(), 0);
            EXPECT_TRUE(ranOn);
        }
    }
}
