/*
 * Gives tests their common tools: temporary folders, settings that are put back at the end of a
 * scope, whole-file reading and writing, and checks for outside programs. The scoped types change
 * the state of the whole process and restore what they found, so nested ones must end in reverse
 * order. The Python helpers all go through Python() to choose the interpreter, and PeerPresent
 * decides whether a missing tool fails the test or only leaves a check out.
 */
#include "telvtest/TestUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace telvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/telvtest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    // Passing an error code keeps remove_all from reporting a failure by an exception, which would
    // end the process if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    // Kept as an optional, since a variable that was set but empty must come back as such and not
    // be unset.
    if (const char* old = std::getenv(name)) m_old = std::string(old);
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedTz::ScopedTz(const char* tz) {
    // The C library rereads TZ in tzset, so that call has to follow each change of the variable,
    // here and in the destructor.
    m_tz.emplace("TZ", std::string(tz));
    tzset();
}

ScopedTz::~ScopedTz() {
    // Reset by hand: left to the member's own destruction, the old value would return only after
    // tzset.
    m_tz.reset();
    tzset();
}

std::size_t EntriesIn(const std::string& dir) {
    std::size_t n = 0;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened counts as empty, whereas NamesIn throws for it.
    if (!d) return 0;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

// The condition is tried before the clock is looked at, so it gets at least one try even with ms
// 0, and one more after the last sleep.
bool WaitUntil(const std::function<bool()>& condition, int ms, int stepMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The order in which a directory is listed is unspecified; sorting lets tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    // In blocks: a character at a time through the stream buffer took most of
    // the time of the tests that compare files of hundreds of megabytes.
    std::string bytes;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and sets the fail bit, but gcount still tells how
        // many bytes arrived. A file that cannot be opened gives an empty string.
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Python() {
    const char* env = std::getenv("TELV_PYTHON");
    // The environment wins over the path set at build time; an empty value counts as unset.
    if (env && *env) return env;
#ifdef TELV_PYTHON
    return TELV_PYTHON;
#else
    return "python3";
#endif
}

bool PythonHas(const std::string& modules) {
    // The list goes into one import statement, so a single missing module makes the whole answer
    // false.
    return RunProgram({Python(), "-c", "import " + modules}).exitCode == 0;
}

CommandResult RunPython(const std::string& script, const std::vector<std::string>& args) {
    // Removes the script when the function returns, which is after RunProgram has come back.
    TempDir dir;
    std::string file = dir.File("script.py");
    WriteFile(file, script);
    std::vector<std::string> argv{Python(), file};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        // A last line without a newline ends at the end of the text. In "a\n\nb" the middle line
        // has end equal to at, both 2, and is dropped.
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null").exitCode == 0;
}

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Returns whether the check can run. Under CI a missing peer is also a test failure, so a check
// cannot drop out there unnoticed.
bool PeerPresent(bool available, const std::string& what) {
    if (available) return true;
    if (InCi())
        ADD_FAILURE() << "cross-check peer missing under CI=true: " << what
                      << " (the test command installs it; see scripts/install-deps.sh)";
    else
        std::cout << "cross-check peer not available, its check is left out: " << what << std::endl;
    return false;
}

std::string MissingPythonModules(const std::string& modules) {
    std::string missing;
    std::size_t start = 0;
    while (start <= modules.size()) {
        std::size_t end = modules.find(',', start);
        // The last name runs to the end of the list; start then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos) end = modules.size();
        std::string name = modules.substr(start, end - start);
        // Trims the blanks, so "numpy, scipy" gives "numpy" and "scipy". A name of blanks alone
        // becomes empty and is skipped.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!name.empty() && !PythonHas(name)) missing += (missing.empty() ? "" : ", ") + name;
        start = end + 1;
    }
    // When each module imports by itself although the caller found the list wanting, the whole
    // list is named, so the message is not empty.
    return missing.empty() ? modules : missing;
}

}  // namespace telvtest
