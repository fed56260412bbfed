// Shared set-up of the main program's tests: the core library runs for the
// whole test binary.
#pragma once

#include <gtest/gtest.h>

#include "korlib2core/System/KorInit.h"

namespace KorviewerTest {
struct CoreStart : ::testing::Environment {
    void SetUp() override { TELV::KorInit(TELV::KOR_INIT_ALL); }
    void TearDown() override { TELV::KorExit(); }
};
}  // namespace KorviewerTest
