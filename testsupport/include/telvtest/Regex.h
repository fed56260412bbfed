// Regular expressions (ECMAScript grammar, as std::regex) for the tests.
//
//   std::vector<std::string> m;
//   if (telvtest::RegexMatch(line, "STEP (\\d+) (.*)", &m)) step = std::stoi(m[1]);
//
// They are compiled here once: <regex> instantiated in a test file costs
// that file seconds of compile time, which every build pays again.
#pragma once

#include <string>
#include <vector>

namespace telvtest {

// Whether the whole of text matches pattern. groups, when given, receives
// the whole match and then each group's text (empty for a group that took no
// part); it is emptied when nothing matches. A bad pattern throws
// std::regex_error.
bool RegexMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);
// Whether some part of text matches pattern; groups as above, of the first
// match.
bool RegexSearch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);
// text with every match of pattern replaced by with (in the format of
// std::regex_replace: $1 for a group, $& for the match).
std::string RegexReplace(const std::string& text, const std::string& pattern, const std::string& with);
// The groups (as above) of every match of pattern in text, in order.
std::vector<std::vector<std::string>> RegexFindAll(const std::string& text, const std::string& pattern);

}  // namespace telvtest
