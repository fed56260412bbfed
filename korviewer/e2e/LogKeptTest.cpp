// The log of a workbench that is ended from outside: a long threaded tool
// run is cancelled in the activity dialog, then the program gets SIGTERM (it
// shuts down in order, the log complete) or SIGKILL (the lines logged before
// the kill are in the file all the same).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LongToolWorkbench.h"
#include "telvtest/TestUtil.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::ExpectInOrder;

namespace {

const std::string kStars(80, '*');

// A workbench whose start-up action runs a threaded tool of 30 s; the probe
// clicks the activity dialog's cancel at the third progress report (or,
// without "cancel", never) and never ends the program itself (only its
// time-out would).
std::string LongRunParams(bool cancel, const std::string& probeExtra = "") {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
           "<config xmlns:schema=\"urn:telv:value-format:schema\" "
           "xmlns:val=\"urn:telv:value-format:validator\" xmlns:ser=\"urn:telv:value-format:serializer\">\n"
           "  <string id=\"application\">ZARN</string>\n"
           "  <string id=\"version\">0.1</string>\n"
           "  <string id=\"title\">ZARN log</string>\n"
           "  <string id=\"logfile\">korviewer.log</string>\n"
           "  <string id=\"registry\">e2e</string>\n" +
           korviewer_e2e::LongToolWorkbench(cancel ? 3 : 1000000, probeExtra, "ZARN log") + "</config>\n";
}

// The lines of the cancelled run, in the order they are logged.
const std::vector<std::string> kRunLines = {
    kStars + "\n INITIALIZATION COMPLETED\n" + kStars + "\n",
    "receiving message: ",
    "Tool run long was cancelled; its output is discarded.\n",
    "Deleting toolbox thread ...\n",
};

class LogKept : public telvtest::CWorkbenchRun {
protected:
    LogKept() : CWorkbenchRun("korviewer-log", {TELV_KORVIEWER_EXE, "", ""}) {}

    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        CWorkbenchRun::TearDown();
    }

    void Start(bool cancel, const std::string& probeExtra = "") {
        const fs::path params = m_dir / "params.xml";
        telvtest::WriteFile(params.string(), LongRunParams(cancel, probeExtra));
        std::vector<std::string> args = {TELV_KORVIEWER_EXE, params.string()};
        std::vector<std::string> env = telvtest::EnvironmentWith(
            {"XDG_DATA_HOME=" + (m_dir / "data").string(), "E2E_DIR=" + m_dir.string()});
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = posix_spawn(&m_pid, TELV_KORVIEWER_EXE, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
    }

    // Whether the condition came true within the time; it is asked every 20 ms.
    static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string Trace() const { return telvtest::ReadFile(TraceFile().string()); }
    std::string Log() const { return telvtest::ReadFile(LogFile().string()); }

    // The run's end: its exit code, or minus the signal that ended it; -1000
    // when it did not end within the time (it is then killed).
    int WaitForEnd(std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
        if (!ended) return -1000;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Starts the run and waits until its cancelled tool has stopped.
    void RunUntilTheToolStopped() {
        Start(true);
        ASSERT_TRUE(WaitFor([&] { return Trace().find("ACTIVITY_STOP") != std::string::npos; },
                            std::chrono::seconds(40)))
            << Trace();
    }

    pid_t m_pid = -1;
};

}  // namespace

TEST_F(LogKept, SigtermEndsTheWorkbenchInOrderWithTheRunsLinesLogged) {
    RunUntilTheToolStopped();
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    const int code = WaitForEnd(std::chrono::seconds(20));
    EXPECT_EQ(code, 128 + SIGTERM) << telvtest::ReadFile((m_dir / "stderr.txt").string());
    const std::string log = Log();
    ExpectInOrder(log, kRunLines);
    ExpectInOrder(log, {kRunLines.back(), kStars + "\n SHUTTING DOWN APPLICATION\n" + kStars + "\n",
                        "Storing registry for [e2e]."});
    // The registry was stored and the probe never saw a SHUTDOWN.
    EXPECT_NE(telvtest::ReadFile((m_dir / "data" / "TELV" / "e2e.ini").string()), "");
    EXPECT_EQ(Trace().find("SHUTDOWN"), std::string::npos);
    EXPECT_EQ(Trace().find("TIMEOUT"), std::string::npos);
}

TEST_F(LogKept, SigkillLeavesTheLinesLoggedBeforeIt) {
    RunUntilTheToolStopped();
    // The run's last line is in the file at once: nothing else happens in
    // the workbench that could carry it there.
    const bool written = WaitFor([&] { return Log().find(kRunLines.back()) != std::string::npos; },
                                 std::chrono::seconds(3));
    ASSERT_EQ(kill(m_pid, SIGKILL), 0);
    EXPECT_EQ(WaitForEnd(std::chrono::seconds(10)), -SIGKILL);
    EXPECT_TRUE(written) << "the run's last line took more than 3 s to reach the log";
    ExpectInOrder(Log(), kRunLines);
}

// SIGTERM comes while a progress report of the running tool is being sent:
// the probe holds the tool's second report (its id asked for, the
// communication thread found) until the shut-down has stopped that thread and
// taken the run-time section out of the registry, and the report goes on
// only then; the tool's next report finds no communication thread and ends
// the run. Every report is freed (the sanitizer build's leak check at the
// end would turn the exit code into 1), and the program ends in order.
TEST_F(LogKept, SigtermDuringAToolRunEndsItAndTheWorkbenchInOrder) {
    Start(false, "      <long id=\"sigterm in report\">2</long>\n");
    // The tool would run for 30 s.
    const int code = WaitForEnd(std::chrono::seconds(40));
    EXPECT_EQ(code, 128 + SIGTERM) << telvtest::ReadFile((m_dir / "stderr.txt").string());
    const std::string trace = Trace();
    ExpectInOrder(trace, {"ACTIVITY_UPDATE", "SIGTERM IN REPORT", "REPORT GOES ON"});
    EXPECT_EQ(trace.find("ACTIVITY_STOP"), std::string::npos);
    EXPECT_EQ(trace.find("TIMEOUT"), std::string::npos);
    ExpectInOrder(Log(), {kRunLines[0], kRunLines[1], kStars + "\n SHUTTING DOWN APPLICATION\n" + kStars + "\n",
                          "Storing registry for [e2e].",
                          "Tool thread wigpak_workbench_testplugins::LongTool could not report its end"});
}
