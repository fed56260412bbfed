// One compiled Perl-compatible regular expression and the captures of its
// last match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TELV {

// Wraps a PCRE2 pattern. Option bit 0 (CASELESS) makes matching ignore case;
// it is the only option the class uses.
//
// Match runs with room for 20 capture pairs (group 0 plus 19 groups, the
// classic 60-integer offset vector): a pattern whose match sets a higher group
// raises "Only 60 captures are allowed.".
//
// Used by one thread at a time; distinct objects are independent. Not copyable
// (it owns the compiled pattern).
class CRegExp {
public:
    enum : std::int32_t { CASELESS = 1 };

    // Stores the text and compiles it. Null: CExBadParam "Parameter 'szExp' is
    // missing!"; a pattern that does not compile: CException "Error compiling
    // the pattern: %1" with the engine's own error text.
    CRegExp(const char* szExp, bool bIgnoreCase = false);
    ~CRegExp();

    CRegExp(const CRegExp&) = delete;
    CRegExp& operator=(const CRegExp&) = delete;

    // Frees the old pattern, stores the new text and compiles it with the
    // current options. After a failed compile no pattern is held and Match
    // fails with "Fatal error in pattern matching: %1!" until one compiles.
    void SetExp(const char* szExp);
    std::string GetExp() const { return m_strExp; }

    // Recompiles only when the option really changes.
    void SetIgnoreCase(bool bIgnoreCase);

    // Matches from byte offset nStart. Returns the offset at which the whole
    // match starts, or -1 for no match (captures emptied). On a match the
    // captures hold groups 0..n-1 (a group that took no part gives "").
    // Null subject: CExBadParam "Parameter 'szSubject' is missing!"; too many
    // groups: CException "Only %1 captures are allowed." (60); an engine error
    // (bad offset, no pattern): CException "Fatal error in pattern matching: %1!".
    int Match(const char* szSubject, int nStart = 0);

    std::vector<std::string> GetCaptures() const { return m_captures; }

private:
    void Compile(const char* text, std::int32_t options);
    void FreeHd();

    std::string m_strExp;
    void* m_pCode = nullptr;  // pcre2_code_8*, owned
    std::int32_t m_nOptions = 0;
    std::vector<std::string> m_captures;
};

}  // namespace TELV
