// Small helpers for the test suites: temporary folders, running the
// distribution's python for cross-checks, reading and writing whole files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace telvtest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/telvtest-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        m_path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects its output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// The python interpreter of the distribution (its packages are the oracles).
inline std::string Python() {
    const char* env = std::getenv("TELV_PYTHON");
    if (env && *env) return env;
#ifdef TELV_PYTHON
    return TELV_PYTHON;
#else
    return "python3";
#endif
}

// True when the python modules can be imported.
inline bool PythonHas(const std::string& modules) {
    return RunCommand(Python() + " -c " + ShellQuote("import " + modules)).exitCode == 0;
}

// Runs a python script given as text, with arguments; returns its result.
inline CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
    TempDir dir;
    std::string file = dir.File("script.py");
    WriteFile(file, script);
    std::string cmd = Python() + " " + ShellQuote(file);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    return RunCommand(cmd);
}

// True when a program is on PATH.
inline bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null").exitCode == 0;
}

}  // namespace telvtest

// Skips the current test when an independent tool is missing.
#define TELV_REQUIRE_PYTHON(modules)                                          \
    do {                                                                      \
        if (!::telvtest::PythonHas(modules))                                  \
            GTEST_SKIP() << "python modules not available: " << (modules);    \
    } while (0)

#define TELV_REQUIRE_PROGRAM(name)                                            \
    do {                                                                      \
        if (!::telvtest::HaveProgram(name))                                   \
            GTEST_SKIP() << "program not available: " << (name);              \
    } while (0)
