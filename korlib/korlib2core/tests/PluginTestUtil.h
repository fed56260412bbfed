// Helpers of the plug-in and graph tests: the library folder with the test
// plug-ins, and running this test program again as a child process with
// another plug-in path.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace plugintest {

// The folder that holds libkorlib2core.so and the test plug-ins.
inline std::string LibDir() { return TELV_LIB_DIR; }

// The plug-in path this process was started with (the tests expect the library folder).
inline std::string PluginPath() {
    const char* p = std::getenv("TELV_PLUGIN_PATH");
    return p ? p : "";
}

// Runs the tests matching filter in a new process of this program; env holds
// the arguments of env(1) before the command, one word each (for example
// {"TELV_PLUGIN_PATH=/x"} or {"-u", "TELV_PLUGIN_PATH"}).
// The child tests skip themselves unless TELV_PLUGIN_CHILD is set.
inline telvtest::CommandResult RunChild(const std::string& filter, const std::vector<std::string>& env) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"TELV_PLUGIN_CHILD=1", exe, "--gtest_filter=" + filter});
    return telvtest::RunProgram(argv);
}

inline bool IsChild() { return std::getenv("TELV_PLUGIN_CHILD") != nullptr; }

// The child ran exactly one test and it passed.
inline ::testing::AssertionResult ChildPassed(const telvtest::CommandResult& r) {
    if (r.exitCode == 0 && r.output.find("[  PASSED  ] 1 test") != std::string::npos &&
        r.output.find("SKIPPED") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "child exit " << r.exitCode << ":\n" << r.output;
}

}  // namespace plugintest

#define PLUGIN_CHILD_ONLY() \
    if (!plugintest::IsChild()) GTEST_SKIP() << "runs only as a child process of another test"
