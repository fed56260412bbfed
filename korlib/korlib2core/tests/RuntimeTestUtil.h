// Helpers of the tests of the core's process-wide services: a started core
// whose per-user data directory lies in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "korlib2core/System/KorInit.h"
#include "telvtest/TestUtil.h"

namespace telvtest {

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
