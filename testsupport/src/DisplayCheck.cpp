/*
 * Decides whether a display test runs, is skipped or fails.
 */
#include "telvtest/RequireDisplay.h"

#include <cstdlib>
#include <string_view>

namespace telvtest {

namespace {

bool Set(const char* value) { return value != nullptr && *value != 0; }

}  // namespace

DisplayVerdict JudgeDisplay(bool opened, const char* ci, const char* display) {
    if (opened) return DisplayVerdict::Run;
    // The same reading of CI as InCi() (telvtest/TestUtil.h).
    const bool underCi = ci != nullptr && std::string_view(ci) == "true";
    // Skipping needs both a CI value other than "true" and an unset or empty DISPLAY; a DISPLAY
    // that is set but cannot be opened fails.
    return underCi || Set(display) ? DisplayVerdict::Fail : DisplayVerdict::Skip;
}

DisplayVerdict JudgeDisplay(bool opened) { return JudgeDisplay(opened, std::getenv("CI"), std::getenv("DISPLAY")); }

}  // namespace telvtest
