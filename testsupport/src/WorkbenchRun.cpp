/*
 * Runs a program on an edited parameter file inside a googletest fixture and returns its exit
 * code, trace, log and error output. A test takes the text from DefaultParams, changes it in
 * memory with the editing helpers and hands it to RunWorkbench, which writes it to the test's own
 * folder and starts the program through RunProgram. SetUp has to make that folder first, since the
 * parameter file and the redirected streams go there; TearDown removes it unless the test failed.
 */
#include "telvtest/WorkbenchRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

#include "telvtest/TestUtil.h"

extern char** environ;
namespace fs = std::filesystem;

namespace telvtest {

// Each search starts behind the previous hit, so parts cannot overlap: "ab", "b" is not found in
// "ab" but is in "abb". The first missing part ends the check, as later ones would have no
// position to start from.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << "missing (in order): " << part << "\n--- in ---\n" << text;
        if (found == std::string::npos) return;
        at = found + part.size();
    }
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The compared prefix includes the '=', so an extra "PATH=/x" replaces "PATH=..." but
        // leaves "PATHEXT=..." alone.
        for (const std::string& extra : entries)
            replaced |= entry.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), entries.begin(), entries.end());
    return env;
}

// Returns the exit code, or the negated signal number if a signal ended the program (-11 for
// signal 11). -1000 stands for both a failed start and a run over the limit, and lies outside the
// range of the other results.
int RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const fs::path& out, const fs::path& err, std::chrono::seconds limit) {
    std::vector<std::string> argStore{exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argStore, which must therefore not grow or change from here
    // until the spawn; envp depends on envStore in the same way.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << exe;
    if (spawned != 0) return -1000;
    int status = 0;
    for (;;) {
        // WNOHANG makes this a poll, so that the time limit can be checked between two looks at
        // the child.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (std::chrono::steady_clock::now() - started > limit) {
            kill(pid, SIGKILL);
            // The blocking wait collects the killed child, which would otherwise stay behind as a
            // zombie.
            waitpid(pid, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CWorkbenchRun::CWorkbenchRun(std::string dirPrefix, StWorkbenchProgram program)
    : m_dirPrefix(std::move(dirPrefix)), m_program(std::move(program)) {}

void CWorkbenchRun::SetUp() {
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = "/tmp/" + m_dirPrefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
}

void CWorkbenchRun::TearDown() {
    // m_dir is still empty if SetUp could not make the folder.
    if (m_dir.empty()) return;
    if (!HasFailure()) fs::remove_all(m_dir);
    else std::cout << "kept " << m_dir << std::endl;
}

std::string CWorkbenchRun::DefaultParams() const { return ReadFile(m_program.defaultParams); }

void CWorkbenchRun::InsertAfter(std::string& params, const std::string& anchor, const std::string& text) {
    const std::size_t at = params.find(anchor);
    EXPECT_NE(at, std::string::npos) << "no " << anchor << " in the parameter file";
    if (at != std::string::npos) params.insert(at + anchor.size(), text);
}

void CWorkbenchRun::AddFirstDaemon(std::string& params, const std::string& entry) {
    // The entry goes directly behind the opening tag, so of two entries added in turn the later
    // one comes first.
    InsertAfter(params, "<vector id=\"daemon plugins\">", "\n    " + entry);
}

void CWorkbenchRun::OpenImageWithoutDialog(std::string& params, const fs::path& file) {
    // The text must match the parameter file exactly, with its line break and ten blanks of
    // indentation; only the first occurrence is replaced.
    const std::string config = "<string id=\"callaction\">open_image</string>\n"
                               "          <string id=\"configplugin\">wigpak_files::PexaLoaderDlg</string>";
    const std::size_t open = params.find(config);
    EXPECT_NE(open, std::string::npos) << "no open-image tool entry in the parameter file";
    if (open != std::string::npos)
        params.replace(open, config.size(),
                       "<string id=\"callaction\">open_image</string><map id=\"parameters\">"
                       "<string id=\"filepath\">" + file.string() + "</string></map>");
}

StWorkbenchRun CWorkbenchRun::RunWorkbench(const std::string& params, std::chrono::seconds limit) {
    const fs::path file = m_dir / "params.xml";
    WriteFile(file.string(), params);
    StWorkbenchRun run;
    run.exitCode = RunProgram(m_program.exe, {file.string(), m_program.buildDir},
                              EnvironmentWith({"XDG_DATA_HOME=" + (m_dir / "data").string()}),
                              m_dir / "stdout.txt", m_dir / "stderr.txt", limit);
    // RunProgram returns only after the program has ended or been killed, so nothing more is
    // written by it while these files are read.
    run.trace = ReadFile(TraceFile().string());
    run.log = ReadFile(LogFile().string());
    run.err = ReadFile((m_dir / "stderr.txt").string());
    return run;
}

}  // namespace telvtest
