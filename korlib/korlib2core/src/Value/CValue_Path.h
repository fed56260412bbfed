// Paths: sequences of keys leading through nested containers.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

class CString;

// A '/'-separated sequence of keys such as "output/documents/add/0".
// Digit-only steps become integer keys; ".." means the container above; a
// leading '/' makes the path absolute (it starts at the root container).
//
// The text constructors are explicit so that a text passed to a container
// operation means a key; write CValue_Path("a/b") to mean a path.
class CValue_Path {
public:
    static constexpr char DELIMITER = '/';

    CValue_Path();
    // Parses the text: CExBadParam "Input string is NULL.",
    // "Missing key at position '%1' in the path. ('%2')",
    // "Last path character must not be a delimiter. ('%1')". An empty text
    // gives an empty relative path.
    explicit CValue_Path(const char* text);
    explicit CValue_Path(const CString& text);
    // Set(k1, ..., k6).
    explicit CValue_Path(const CValue_Key& k1,
                         const CValue_Key& k2 = CValue_Key(CValue_Key::INVALID_KEY),
                         const CValue_Key& k3 = CValue_Key(CValue_Key::INVALID_KEY),
                         const CValue_Key& k4 = CValue_Key(CValue_Key::INVALID_KEY),
                         const CValue_Key& k5 = CValue_Key(CValue_Key::INVALID_KEY),
                         const CValue_Key& k6 = CValue_Key(CValue_Key::INVALID_KEY));
    CValue_Path(const CValue_Path& other) = default;
    CValue_Path& operator=(const CValue_Path& other) = default;

    // Clears, then Add(k1), then Add of every valid key among k2 to k6.
    void Set(const CValue_Key& k1,
             const CValue_Key& k2 = CValue_Key(CValue_Key::INVALID_KEY),
             const CValue_Key& k3 = CValue_Key(CValue_Key::INVALID_KEY),
             const CValue_Key& k4 = CValue_Key(CValue_Key::INVALID_KEY),
             const CValue_Key& k5 = CValue_Key(CValue_Key::INVALID_KEY),
             const CValue_Key& k6 = CValue_Key(CValue_Key::INVALID_KEY));
    // A path key is split into its steps; any other key (the invalid one
    // included) is appended as it is.
    void Add(const CValue_Key& key);
    // Appends the other path's keys; an invalid one throws CExBadParam
    // "Cannot add invalid key to a path!" (the keys before it stay).
    void Add(const CValue_Path& other);
    // Removes all keys; the absolute flag stays.
    void Clear();

    unsigned int Size() const { return static_cast<unsigned int>(m_keys.size()); }
    // The index lies in 0 .. Size()-1 and the key there is valid.
    bool HasKey(std::int64_t index) const;
    // CExBadParam "No key at position %1 in the path." unless HasKey(index).
    const CValue_Key& Key(std::int64_t index) const;
    // The keys joined with '/' (no leading '/') as one key; an empty path
    // gives the invalid key.
    CValue_Key ToKey() const;
    bool IsAbsolute() const { return m_bAbsolute; }

private:
    bool ParseString(const char* text);

    std::vector<CValue_Key> m_keys;
    bool m_bAbsolute = false;
};

}  // namespace TELV
