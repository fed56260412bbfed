// Keys of container entries: integers or texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CString;

// The key of a map or vector entry.
//
// Order (operator<), used by every map: integer keys before text keys;
// integer keys compared as unsigned 64-bit numbers (so a key made from a
// negative number follows every non-negative one); text keys by length, then
// byte by byte (unsigned bytes). Matching is case-sensitive.
//
// A text made only of decimal digits becomes an integer key (summed in 32-bit
// two's-complement arithmetic, so ten or more digits wrap around). The integer
// key 0x7FFFFFFF is the invalid key. A text containing '/' is a path key.
//
// A key built from a const char* without copying borrows the caller's text,
// which must then outlive the key; every copy of a key owns its text (copies
// of a key that owns its text share that text, which is never changed).
//
// Threads may read one key at once: the digits of an integer key are made
// once, by whichever thread asks first.
class CValue_Key : public IVectorizable {
public:
    enum EnFixedKey : std::int32_t { INVALID_KEY = 0x7FFFFFFF };

    // Integer keys; signed arguments are sign-extended, unsigned ones
    // zero-extended to 64 bits.
    CValue_Key(char key);
    CValue_Key(int key);
    CValue_Key(long key);
    CValue_Key(long long key);
    CValue_Key(unsigned char key);
    CValue_Key(unsigned int key);
    CValue_Key(unsigned long key);
    CValue_Key(unsigned long long key);
    CValue_Key(EnFixedKey key);
    // Parsed texts (see above). The first form borrows the text.
    CValue_Key(const char* text);
    CValue_Key(const char* text, bool copy);
    // With noPath the text is one key even when it contains '/'.
    CValue_Key(const char* text, bool copy, bool noPath);
    // Parsed from the text up to its first zero byte; always copies.
    CValue_Key(const CString& text);
    CValue_Key(const std::string& text);
    // Devectorize(vector).
    explicit CValue_Key(const CValueVector* vector);
    CValue_Key(const CValue_Key& other);
    CValue_Key(CValue_Key&& other) noexcept;
    ~CValue_Key() override;

    CValue_Key& operator=(const CValue_Key& other);
    CValue_Key& operator=(CValue_Key&& other) noexcept;

    // Text combinations that would silently mean something else.
    CValue_Key(const char*, int) = delete;
    CValue_Key(const char*, unsigned int) = delete;
    CValue_Key(const char*, long) = delete;
    CValue_Key(const char*, char) = delete;
    CValue_Key(const char*, const char*) = delete;
    CValue_Key(const char*, const unsigned char*) = delete;
    CValue_Key(const char*, const std::string&) = delete;
    CValue_Key(const char*, float) = delete;
    CValue_Key(const char*, double) = delete;

    bool IsValid() const { return m_nKey != INVALID_KEY; }
    bool IsNumeric() const { return m_bNumeric; }
    bool IsPath() const { return m_bPath; }

    // The number of an integer key; a text key throws CExBadParam
    // "No numeric representation of key '%1' available!".
    unsigned long long ToLong() const;
    // The text. An integer key makes (and then keeps) its decimal digits,
    // read as an unsigned 64-bit number.
    const char* ToString() const;
    operator const char*() const { return ToString(); }
    // Text length; for an integer key the length of ToString().
    unsigned int Length() const;

    bool operator<(const CValue_Key& other) const;
    bool operator==(const CValue_Key& other) const;
    bool operator!=(const CValue_Key& other) const { return !(*this == other); }
    // Compared with the key parsed from the text, so the integer key 5
    // equals "5". A null text equals the invalid key.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Integer comparison, so that key == 0 means the integer key 0 and not a
    // null text.
    bool operator==(int key) const { return *this == CValue_Key(key); }
    bool operator!=(int key) const { return !(*this == key); }

    // [0] long: low 32 bits of the number (or the text length),
    // [1] bool: numeric, [2] string: the text (text keys only).
    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

private:
    void Init(const char* text, bool copy);
    void FreeText();
    void CopyFrom(const CValue_Key& other);

    std::int64_t m_nKey = INVALID_KEY;  // number, or text length
    // The text; for an integer key its digits (a counted text this key holds
    // a use of), copied when the key is made or made once by ToString.
    mutable std::atomic<char*> m_szKey{nullptr};
    bool m_bNumeric = true;
    bool m_bPath = false;
    bool m_bOwner = false;  // a text key's m_szKey is a counted text this key holds a use of
};

std::ostream& operator<<(std::ostream& out, const CValue_Key& key);

}  // namespace TELV
