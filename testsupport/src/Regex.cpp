/*
 * Wraps std::regex so that callers get plain strings and need not include <regex> themselves. Each
 * call compiles its pattern anew, and a malformed one throws std::regex_error.
 */
#include "telvtest/Regex.h"

#include <regex>

namespace telvtest {
namespace {

std::vector<std::string> Groups(const std::smatch& m) {
    std::vector<std::string> groups;
    groups.reserve(m.size());
    // Group 0 is the whole match. A group that took no part gives an empty string and keeps its
    // place: "(a)|(b)" on "b" gives "b", "", "b".
    for (const auto& g : m) groups.push_back(g.str());
    return groups;
}

}  // namespace

bool RegexMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
    std::smatch m;
    const bool found = std::regex_match(text, m, std::regex(pattern));
    // Without a match the caller's old groups are cleared; groups may be null.
    if (groups) *groups = found ? Groups(m) : std::vector<std::string>();
    return found;
}

bool RegexSearch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
    std::smatch m;
    const bool found = std::regex_search(text, m, std::regex(pattern));
    if (groups) *groups = found ? Groups(m) : std::vector<std::string>();
    return found;
}

std::string RegexReplace(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

std::vector<std::vector<std::string>> RegexFindAll(const std::string& text, const std::string& pattern) {
    // Needs a name of its own, as the iterator keeps a pointer to it.
    const std::regex re(pattern);
    std::vector<std::vector<std::string>> all;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) all.push_back(Groups(*it));
    return all;
}

}  // namespace telvtest
