// The commands that the tests start read /dev/null, never the input of the
// test's run (a terminal, or the lines of the loop that runs the tests).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "telvtest/TestUtil.h"

namespace {

// While it lives, the process's standard input is a pipe that holds `text`
// (and then ends); Unread() reads what is left of it.
class CInputOfTheRun {
public:
    explicit CInputOfTheRun(const std::string& text) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_saved = ::dup(0);
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fds[1]);
        m_ready = written && m_saved >= 0 && ::dup2(fds[0], 0) == 0;
        ::close(fds[0]);
    }
    ~CInputOfTheRun() {
        if (m_saved < 0) return;
        ::dup2(m_saved, 0);
        ::close(m_saved);
    }
    CInputOfTheRun(const CInputOfTheRun&) = delete;
    CInputOfTheRun& operator=(const CInputOfTheRun&) = delete;

    bool Ready() const { return m_ready; }
    std::string Unread() {
        // Not blocking: the pipe's writer is closed, so a read ends.
        std::string left;
        char buffer[256];
        for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) left.append(buffer, static_cast<std::size_t>(n));
        return left;
    }

private:
    int m_saved = -1;
    bool m_ready = false;
};

}  // namespace

// A command that reads its input (cat), alone, in a pipeline, in a list, in a
// subshell and behind popen, finds it empty; the run's input is all there
// afterwards.
TEST(CommandInput, CommandsOfTheTestsReadDevNullNotTheRunsInput) {
    const std::string line = "a line of the loop that runs the tests\n";
    telvtest::TempDir dir;
    const std::string file = dir.File("read.txt");
    {
        CInputOfTheRun input(line);
        ASSERT_TRUE(input.Ready());
        struct Case {
            const char* command;
            const char* output;
        } cases[] = {
            {"cat", ""},
            {"echo x | cat; cat", "x\n"},
            {"cat | wc -c", "0\n"},
            {"(read -r l && echo \"got $l\") || echo none", "none\n"},
            {"true && cat", ""},
        };
        for (const Case& c : cases) {
            const telvtest::CommandResult r = telvtest::RunCommand(c.command);
            EXPECT_EQ(r.exitCode, 0) << c.command;
            EXPECT_EQ(r.output, c.output) << c.command;
        }
        EXPECT_EQ(telvtest::RunProgram({"cat"}).output, "");
        EXPECT_EQ(telvtest::RunProgram({"sh", "-c", "cat; echo end"}).output, "end\n");
        EXPECT_EQ(telvtest::RunShell("cat > " + telvtest::ShellQuote(file)), 0);
        EXPECT_EQ(telvtest::ReadFile(file), "");
        std::string out;
        if (FILE* p = ::popen(telvtest::WithoutInput("cat; echo end").c_str(), "r")) {
            char buffer[256];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            EXPECT_EQ(::pclose(p), 0);
        }
        EXPECT_EQ(out, "end\n");
        EXPECT_EQ(input.Unread(), line);
    }
}
