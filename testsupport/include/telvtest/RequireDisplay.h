// The display check of the OpenGL tests. Without a display a test skips,
// unless the run expects one: under CI (CI=true) or with DISPLAY set (as
// xvfb-run does) a display that cannot be opened fails the test with the
// reason, so that a run never passes with its OpenGL tests left out.
//
//   TEST(View, Draws) { TELV_REQUIRE_DISPLAY(App() != nullptr); ... }
#pragma once

#include <gtest/gtest.h>

#include "telvtest/GlDisplay.h"

namespace telvtest {

enum class DisplayVerdict { Run, Skip, Fail };

// What a test does, given whether its display opened and the values of CI and
// DISPLAY (null when unset).
DisplayVerdict JudgeDisplay(bool opened, const char* ci, const char* display);

// The same with the values of the environment.
DisplayVerdict JudgeDisplay(bool opened);

}  // namespace telvtest

#define TELV_REQUIRE_DISPLAY(opened)                                                               \
    do {                                                                                           \
        switch (::telvtest::JudgeDisplay(opened)) {                                                \
            case ::telvtest::DisplayVerdict::Run:                                                  \
                break;                                                                             \
            case ::telvtest::DisplayVerdict::Skip:                                                 \
                GTEST_SKIP() << "No X display can be opened (run the OpenGL tests under xvfb-run)"; \
            case ::telvtest::DisplayVerdict::Fail:                                                 \
                GTEST_FAIL() << ::telvtest::DisplayProblem();                                      \
        }                                                                                          \
    } while (0)
