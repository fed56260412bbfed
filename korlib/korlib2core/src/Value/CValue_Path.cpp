/*
 * Turns '/'-separated text into a list of keys and back again. Text enters through ParseString,
 * which cuts it into steps and leaves it to CValue_Key to decide whether a step is a number or a
 * text. Set and Add build the same list from ready-made keys, and a path key given to Add goes
 * through ParseString as well. Key relies on HasKey, so a reader gets either a valid key or an
 * exception.
 */
#include "korlib2core/Value/CValue_Path.h"

#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

CValue_Path::CValue_Path() = default;

CValue_Path::CValue_Path(const char* text) {
    ParseString(text);
}

CValue_Path::CValue_Path(const CString& text) {
    ParseString(text.c_str());
}

CValue_Path::CValue_Path(const CValue_Key& k1, const CValue_Key& k2, const CValue_Key& k3, const CValue_Key& k4,
                         const CValue_Key& k5, const CValue_Key& k6) {
    Set(k1, k2, k3, k4, k5, k6);
}

void CValue_Path::Set(const CValue_Key& k1, const CValue_Key& k2, const CValue_Key& k3, const CValue_Key& k4,
                      const CValue_Key& k5, const CValue_Key& k6) {
    Clear();
    Add(k1);
    // Only k1 is added unchecked: an invalid k1 still takes a place, so Size() is 1 while
    // HasKey(0) is false.
    for (const CValue_Key* key : {&k2, &k3, &k4, &k5, &k6})
        if (key->IsValid()) Add(*key);
}

void CValue_Path::Add(const CValue_Key& key) {
    if (key.IsPath()) {
        // Parsing into a separate path keeps the existing keys, which ParseString would clear, and
        // leaves this path's absolute flag alone: adding "/a/b" appends a and b only.
        CValue_Path steps;
        steps.ParseString(key.ToString());
        for (const CValue_Key& step : steps.m_keys) m_keys.push_back(step);
    } else {
        m_keys.push_back(key);
    }
}

void CValue_Path::Add(const CValue_Path& other) {
    // Appending to m_keys while iterating over it would invalidate the loop's iterators, so a path
    // added to itself is copied first.
    if (&other == this) {
        const CValue_Path copy(other);
        Add(copy);
        return;
    }
    for (const CValue_Key& key : other.m_keys) {
        if (!key.IsValid())
            throw CExBadParam(TELV_EXLOC0("TELV::CValue_Path::Add"), "Cannot add invalid key to a path!");
        m_keys.push_back(key);
    }
}

void CValue_Path::Clear() {
    m_keys.clear();
}

bool CValue_Path::HasKey(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(m_keys.size())) return false;
    return m_keys[static_cast<std::size_t>(index)].IsValid();
}

const CValue_Key& CValue_Path::Key(std::int64_t index) const {
    if (!HasKey(index))
        throw CExBadParam(TELV_EXLOC0("TELV::CValue_Path::Key"),
                          CString("No key at position %1 in the path.").Arg(static_cast<long long>(index)));
    return m_keys[static_cast<std::size_t>(index)];
}

CValue_Key CValue_Path::ToKey() const {
    if (m_keys.empty()) return CValue_Key(CValue_Key::INVALID_KEY);
    CString joined;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (i > 0) joined += DELIMITER;
        joined += m_keys[i].ToString();
    }
    // The joined text is parsed anew: steps a and 0 give the path key "a/0", while a single step 5
    // gives the integer key 5.
    return CValue_Key(joined);
}

bool CValue_Path::ParseString(const char* text) {
    if (text == nullptr) throw CExBadParam(TELV_EXLOC0("TELV::CValue_Path::ParseString"), "Input string is NULL.");
    m_keys.clear();
    if (text[0] == '\0') return false;
    std::size_t pos = 0;
    if (text[0] == DELIMITER) {
        m_bAbsolute = true;
        pos = 1;
    } else {
        m_bAbsolute = false;
    }
    std::string step;
    for (; text[pos] != '\0'; ++pos) {
        const char c = text[pos];
        if (c != DELIMITER) {
            step += c;
            continue;
        }
        // An empty step means two delimiters in a row: "a//b" fails at position 2.
        if (step.empty())
            throw CExBadParam(TELV_EXLOC0("TELV::CValue_Path::ParseString"),
                              CString("Missing key at position '%1' in the path. ('%2')")
                                  .Arg(static_cast<unsigned long long>(pos))
                                  .Arg(text));
        // The key must copy the text, because step is cleared and reused for the next one.
        m_keys.emplace_back(step.c_str(), true);
        step.clear();
    }
    if (pos > 0 && text[pos - 1] == DELIMITER)
        throw CExBadParam(TELV_EXLOC0("TELV::CValue_Path::ParseString"),
                          CString("Last path character must not be a delimiter. ('%1')").Arg(text));
    if (!step.empty()) m_keys.emplace_back(step.c_str(), true);
    return true;
}

}  // namespace TELV
