// Environment variables and the time zone set for a scope and given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "telvtest/TestUtil.h"

namespace {

// Keeps unset (nullopt) apart from set but empty, and copies the value because a later setenv or
// unsetenv may invalidate getenv's pointer.
std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

TEST(ScopedEnv, SetsAndUnsetsThenGivesTheOldStateBack) {
    const char* name = "TELVTEST_SCOPED_ENV";
    struct Case {
        std::optional<std::string> before, inside;
    } cases[] = {{std::nullopt, "a"}, {std::nullopt, std::nullopt}, {"old", "new"}, {"old", std::nullopt}, {"", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(unset)") + " -> " + c.inside.value_or("(unset)"));
        if (c.before) setenv(name, c.before->c_str(), 1);
        else unsetenv(name);
        {
            telvtest::ScopedEnv env(name, c.inside);
            EXPECT_EQ(Env(name), c.inside);
            {
                // The inner scope must give back the outer scope's value, or its absence, not the
                // state from before both.
                telvtest::ScopedEnv inner(name, std::string("inner"));
                EXPECT_EQ(Env(name), "inner");
            }
            EXPECT_EQ(Env(name), c.inside);
        }
        EXPECT_EQ(Env(name), c.before);
    }
    // The last case ends with the variable set but empty.
    unsetenv(name);
}

TEST(ScopedTz, LocalTimeFollowsTheZoneUntilTheScopeEnds) {
    telvtest::ScopedTz utc("UTC0");
    const std::time_t noon = 12 * 3600;
    std::tm t{};
    {
        // POSIX counts the offset westward, so -3 is three hours ahead of UTC and 12:00 becomes
        // 15:00.
        telvtest::ScopedTz east("XST-3");
        EXPECT_EQ(Env("TZ"), "XST-3");
        localtime_r(&noon, &t);
        EXPECT_EQ(t.tm_hour, 15);
    }
    EXPECT_EQ(Env("TZ"), "UTC0");
    // localtime_r need not read TZ itself, so the restored variable alone would not prove the zone
    // is back.
    localtime_r(&noon, &t);
    EXPECT_EQ(t.tm_hour, 12) << "the zone is read again when the scope ends";
}
