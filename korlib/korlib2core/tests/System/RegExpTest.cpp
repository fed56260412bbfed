// CRegExp: matching, captures, case option, and its pinned error texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegExp.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::WhatOf;

namespace {

std::string Groups(int n) {
    std::string p;
    for (int i = 0; i < n; ++i) p += "(a)";
    return p;
}

}  // namespace

TEST(RegExpTest, MatchResultsAndCaptures) {
    const struct {
        const char* pattern;
        const char* subject;
        int start;
        int result;
        std::vector<std::string> captures;
    } cases[] = {
        {"^\\d+$", "123", 0, 0, {"123"}},
        {"^\\d+$", "12a", 0, -1, {}},
        {"(a)|(b)", "b", 0, 0, {"b", "", "b"}},
        {"b", "abc", 0, 1, {"b"}},
        {"b", "abc", 2, -1, {}},
        {"(\\w+)@(\\w+)\\.org", "mail: alice@example.org!", 0, 6, {"alice@example.org", "alice", "example"}},
        {"x*", "", 0, 0, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
        CRegExp re(c.pattern, false);
        EXPECT_EQ(re.Match(c.subject, c.start), c.result);
        EXPECT_EQ(re.GetCaptures(), c.captures);
    }
}

TEST(RegExpTest, CaseOptionAndPatternReplacement) {
    CRegExp re("^abc$", true);
    EXPECT_EQ(re.Match("ABC"), 0);
    re.SetIgnoreCase(false);
    EXPECT_EQ(re.Match("ABC"), -1);
    EXPECT_EQ(re.GetExp(), "^abc$");
    re.SetIgnoreCase(false);  // no change, no recompile
    EXPECT_EQ(re.Match("abc"), 0);

    re.SetExp("b");
    EXPECT_EQ(re.GetExp(), "b");
    re.SetIgnoreCase(true);
    EXPECT_EQ(re.GetExp(), "b");
    EXPECT_EQ(re.Match("aBc"), 1);
}

// The match data holds 20 pairs (the old 60-integer vector): group 0 and 19
// groups fit, a 20th group does not.
TEST(RegExpTest, OnlySixtyCapturesAreAllowed) {
    CRegExp fits(Groups(19).c_str(), false);
    EXPECT_EQ(fits.Match(std::string(19, 'a').c_str()), 0);
    EXPECT_EQ(fits.GetCaptures().size(), 20u);
    CRegExp tooMany(Groups(20).c_str(), false);
    EXPECT_EQ(WhatOf([&] { tooMany.Match(std::string(20, 'a').c_str()); }), "Only 60 captures are allowed.");
    // Only groups that take part count.
    CRegExp optional((Groups(19) + "(b)?").c_str(), false);
    EXPECT_EQ(optional.Match(std::string(19, 'a').c_str()), 0);
}

TEST(RegExpTest, ErrorTexts) {
    EXPECT_EQ(WhatOf([] { CRegExp re(nullptr, false); }), "Parameter 'szExp' is missing!");
    CRegExp re("a", false);
    EXPECT_EQ(WhatOf([&] { re.SetExp(nullptr); }), "Parameter 'szExp' is missing!");
    EXPECT_EQ(re.Match("a"), 0);  // a refused SetExp keeps the pattern
    EXPECT_EQ(WhatOf([&] { re.Match(nullptr); }), "Parameter 'szSubject' is missing!");

    // The engine's own text follows the system's prefix.
    const std::string compile = WhatOf([] { CRegExp bad("(ab", false); });
    EXPECT_EQ(compile.rfind("Error compiling the pattern: ", 0), 0u) << compile;
    EXPECT_GT(compile.size(), std::string("Error compiling the pattern: ").size());

    // After a failed compile no pattern is held: matching is an engine error
    // until a pattern compiles again.
    EXPECT_THROW(re.SetExp("[z"), CException);
    const std::string fatal = WhatOf([&] { re.Match("z"); });
    EXPECT_EQ(fatal.rfind("Fatal error in pattern matching: -", 0), 0u) << fatal;
    EXPECT_EQ(fatal.back(), '!');
    re.SetExp("z");
    EXPECT_EQ(re.Match("z"), 0);

    // A start offset beyond the subject is an engine error as well.
    const std::string offset = WhatOf([&] { re.Match("z", 5); });
    EXPECT_EQ(offset.rfind("Fatal error in pattern matching: -", 0), 0u) << offset;
    EXPECT_EQ(WhatOf([&] { re.Match("z", -1); }).rfind("Fatal error in pattern matching: ", 0), 0u);
}

TEST(RegExpTest, CapturesSurviveAFailedMatchCallOnlyUntilTheNextMatch) {
    CRegExp re("(x)", false);
    EXPECT_EQ(re.Match("x"), 0);
    EXPECT_EQ(re.GetCaptures().size(), 2u);
    EXPECT_THROW(re.Match(nullptr), CExBadParam);
    EXPECT_EQ(re.GetCaptures().size(), 2u);
    EXPECT_EQ(re.Match("y"), -1);
    EXPECT_TRUE(re.GetCaptures().empty());
}
