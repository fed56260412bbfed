// End-to-end runs of the workbench program: a test fixture that gives each
// test a fresh folder, edits the default parameter file (a driver daemon in
// front of the daemons, tool entries, a file path instead of a dialog),
// starts the program on it with XDG_DATA_HOME in that folder and collects
// the driver's trace, the log and the error stream.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace telvtest {

// Checks that the texts appear in the given order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts);

// This process's environment without the entries whose names the given
// entries ("NAME=value") set, followed by the given entries.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries);

// Starts a program (arguments without the program's own name) with the given
// environment, its standard output and error into files, and waits for it.
// Returns its exit code, minus the signal that ended it, or -1000 when it was
// killed after the time limit.
int RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::filesystem::path& out, const std::filesystem::path& err, std::chrono::seconds limit);

struct StWorkbenchRun {
    int exitCode = -1000;
    std::string trace, log, err;
};

// Where the program under test, its build folder and its default parameter
// file are (the test target's compile definitions).
struct StWorkbenchProgram {
    std::string exe, buildDir, defaultParams;
};

class CWorkbenchRun : public ::testing::Test {
protected:
    // "dirPrefix" names the temporary folder (/tmp/<dirPrefix>-XXXXXX), which
    // is kept when a test fails.
    CWorkbenchRun(std::string dirPrefix, StWorkbenchProgram program);

    void SetUp() override;
    void TearDown() override;

    // The default parameter file's text.
    std::string DefaultParams() const;
    // Inserts the text right after the first occurrence of the anchor.
    static void InsertAfter(std::string& params, const std::string& anchor, const std::string& text);
    // Inserts a daemon entry in front of the daemons.
    static void AddFirstDaemon(std::string& params, const std::string& entry);
    // The open-image tool reads the given file instead of asking for it.
    static void OpenImageWithoutDialog(std::string& params, const std::filesystem::path& file);

    std::filesystem::path TraceFile() const { return m_dir / "trace.txt"; }
    std::filesystem::path LogFile() const { return m_dir / "data" / "TELV" / "korviewer.log"; }

    // Writes the parameter file, runs the program on it (killed after the
    // time limit) and returns what it left.
    StWorkbenchRun RunWorkbench(const std::string& params, std::chrono::seconds limit);

    std::filesystem::path m_dir;

private:
    std::string m_dirPrefix;
    StWorkbenchProgram m_program;
};

}  // namespace telvtest
