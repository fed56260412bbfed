// Helpers of the tests of the core's process-wide services: environment
// variables set for one test, and a started core whose per-user data
// directory lies in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "korlib2core/System/KorInit.h"
#include "telvtest/TestUtil.h"

namespace telvtest {

// Sets (or, with nullopt, unsets) an environment variable until destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = std::string(old);
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) setenv(m_name.c_str(), m_old->c_str(), 1);
        else unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary XDG_DATA_HOME (not yet created, below a folder that is not yet
// created either) and a stop of the core after the test.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() : m_xdg("XDG_DATA_HOME", m_dir.Path() + "/share/data") {}
    void TearDown() override {
        TELV::KorExit();
        TELV::Impl::SetStartFaultForTest(TELV::Impl::EnStartFault::None);
    }
    std::string DataDir() const { return m_dir.Path() + "/share/data/TELV"; }

    TempDir m_dir;
    ScopedEnv m_xdg;
};

}  // namespace telvtest
