/*
 * Checks the regex helpers on small texts: whole and partial matches, the groups they hand back,
 * replacement, finding all hits, and the exception for a malformed pattern.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "telvtest/Regex.h"

using telvtest::RegexFindAll;
using telvtest::RegexMatch;
using telvtest::RegexReplace;
using telvtest::RegexSearch;

TEST(TestRegex, MatchIsOfTheWholeTextAndSearchOfAPart) {
    // The old content shows that a match replaces the vector rather than appending to it; index 0
    // is the whole hit and the groups follow.
    std::vector<std::string> m{"stale"};
    EXPECT_TRUE(RegexMatch("STEP 12 File|Open", "STEP (\\d+) (.*)", &m));
    EXPECT_EQ(m, (std::vector<std::string>{"STEP 12 File|Open", "12", "File|Open"}));
    EXPECT_FALSE(RegexMatch("x STEP 12 y", "STEP (\\d+) (.*)", &m));
    // A failed match empties the vector, so no groups of the earlier match remain.
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(RegexSearch("x STEP 12 y", "STEP (\\d+)", &m));
    EXPECT_EQ(m, (std::vector<std::string>{"STEP 12", "12"}));
    EXPECT_FALSE(RegexSearch("no steps", "STEP (\\d+)"));
    // A group that takes no part is empty.
    EXPECT_TRUE(RegexMatch("probe - view", "probe( \\d+)? - view", &m));
    EXPECT_EQ(m, (std::vector<std::string>{"probe - view", ""}));
}

TEST(TestRegex, ReplaceAndFindAll) {
    // The lookahead spares an '&' that has another behind it: of "&&" the first stays and the
    // second goes, which leaves "&Save".
    EXPECT_EQ(RegexReplace("&File &&Save", "&(?!&)", ""), "File &Save");
    EXPECT_EQ(RegexReplace("a1b22", "(\\d+)", "<$1>"), "a<1>b<22>");
    EXPECT_EQ(RegexFindAll("k=1 k=22 j=3", "k=(\\d+)"),
              (std::vector<std::vector<std::string>>{{"k=1", "1"}, {"k=22", "22"}}));
    EXPECT_TRUE(RegexFindAll("", "k").empty());
    EXPECT_THROW(RegexMatch("x", "(unclosed"), std::runtime_error);  // a std::regex_error
}
