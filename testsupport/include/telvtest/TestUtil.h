// Small helpers for the test suites: temporary folders, environment variables
// and the time zone set for a scope, waiting for a condition, running the
// distribution's python for cross-checks, reading and writing whole files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "telvtest/Commands.h"

namespace telvtest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets (or, with nullopt, unsets) an environment variable until destruction,
// then gives it back its old value (or unsets it again).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Sets the time zone (TZ, then tzset) until destruction.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<ScopedEnv> m_tz;
};

// Points TMPDIR at a fresh folder for the object's lifetime, then restores it.
class ScopedTmpDir {
public:
    ScopedTmpDir() : m_env("TMPDIR", m_dir.Path()) {}
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

// The number of entries of a folder ("." and ".." not counted); 0 when it
// cannot be read.
std::size_t EntriesIn(const std::string& dir);
// The names of the entries of a folder, sorted.
std::vector<std::string> NamesIn(const std::string& dir);

// Asks the condition every stepMs milliseconds until it holds (true) or ms
// milliseconds have passed (false).
bool WaitUntil(const std::function<bool()>& condition, int ms, int stepMs = 1);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);


// The lines of a text (a program's output), empty ones left out.
std::vector<std::string> NonEmptyLines(const std::string& text);

// The python interpreter of the distribution (its packages are the oracles):
// $TELV_PYTHON, else the one the build found.
std::string Python();
// True when the python modules can be imported.
bool PythonHas(const std::string& modules);
// Runs a python script given as text, with arguments; returns its result.
CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {});
// True when a program is on PATH.
bool HaveProgram(const std::string& name);

// True when the tests run in continuous integration (CI=true), whose test
// command installs every cross-check peer: a missing one is then a fault.
bool InCi();
// The one place where a cross-check learns whether its peer (python modules,
// a program, a data file of a package) is there. When it is missing, under
// CI=true the current test fails with a message naming what is missing;
// elsewhere a line naming it goes to the standard output. Answers available.
// A test that needs the peer throughout uses TELV_REQUIRE_PEER (or the two
// forms below); one that only leaves a part out asks this directly.
bool PeerPresent(bool available, const std::string& what);
// The modules of a comma-separated list that python cannot import, joined
// by ", " (empty when all can).
std::string MissingPythonModules(const std::string& modules);

// Runs `call` with a FIFO that has no writer at `path` (made here, removed
// afterwards), for readers that must refuse such a file before opening it.
// A call that blocks in opening the FIFO for reading is told by what the
// kernel shows, not by the time: once `ms` milliseconds have passed, the
// calling thread is looked at, and counts as blocked when it sleeps in one
// system call at two looks while the FIFO has a reader; a writer that opens
// and closes the FIFO then frees it (the reader sees an empty file). The
// answer says whether that was needed. (Defined with the race helpers of
// FileRaces.cpp.)
bool BlockedOnFifo(const std::string& path, const std::function<void()>& call, int ms = 5000);

}  // namespace telvtest

// Leaves the current test when a cross-check peer is missing: a failure
// naming it under CI=true, else a skip naming it.
#define TELV_REQUIRE_PEER(available, what)                                                  \
    do {                                                                                    \
        if (!::telvtest::PeerPresent((available), (what)))                                  \
            GTEST_SKIP() << "cross-check peer not available: " << (what);                   \
    } while (0)

#define TELV_REQUIRE_PYTHON(modules)                                                        \
    do {                                                                                    \
        if (!::telvtest::PythonHas(modules)) {                                              \
            const std::string missing_ = "python modules " + ::telvtest::MissingPythonModules(modules); \
            TELV_REQUIRE_PEER(false, missing_);                                             \
        }                                                                                   \
    } while (0)

#define TELV_REQUIRE_PROGRAM(name) TELV_REQUIRE_PEER(::telvtest::HaveProgram(name), std::string("program ") + (name))
