// The string type of the whole system: the standard 8-bit string with an
// encoding tag, positional argument substitution (%1..%9), formatted numbers,
// splitting, trimming, conversions and %NAME% environment expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace TELV {

class CCriticalSection;

// Integer overloads of Arg and Add.
//
// A "long" of this system is 32 bits wide. On this platform the fixed-width
// integer types map onto the C++ types as follows, and every C++ integer type
// has an overload of its own, so no call is ambiguous and no 64-bit value is
// silently cut:
//
//   short, unsigned short             16 bit, formatted as signed 16-bit ("%d")
//   int, unsigned int                 32 bit (std::int32_t, std::uint32_t: the
//                                     system's long), formatted as signed 32-bit
//   long, unsigned long               64 bit on this platform (also size_t),
//   long long, unsigned long long     formatted as signed 64-bit ("%lld")
//
// Unsigned values are formatted as the signed type of the same width: an
// unsigned 16-bit 65535 gives "-1", a std::uint32_t 4294967295 gives "-1", a
// size_t of 2^64-1 gives "-1". A width w from 1 to 9 zero-pads to w characters
// ("%0wd"); any other width gives the plain number. Doubles: Arg uses "%g", or
// "%.pg" for a precision p from 1 to 9; Add uses "%f", or "%.pf".
//
// Placeholders: a '%' followed by one digit from '1' to '9'. Each Arg fills the
// NEXT placeholder in the order of the text, whatever its digit ("%2 before %1"
// with Arg("a").Arg("b") reads "a before b"); "%10" is "%1" followed by "0".
// The search continues at the start of the inserted text, so an inserted
// placeholder receives the next argument. An Arg without a further placeholder
// raises CException "No argument placeholder found!".
class CString : public std::string {
public:
    enum EnEncoding : std::int32_t {
        ENC_NONE = 0,   // null assignment, Clear, empty Printf, undefined GetEnv
        ENC_ASCII = 1,  // the default
        ENC_UTF8 = 2    // SetUtf8 or given to a constructor
    };

    enum EnSide : std::int32_t {
        SIDE_LEFT = 1,   // Find searches forwards; Strip removes from the start
        SIDE_RIGHT = 2,  // Find searches backwards; Strip removes from the end
        SIDE_BOTH = 3    // Find searches backwards; Strip removes from both ends
    };

    // "up to the end" / "not found" / "the whole NUL-terminated text".
    static constexpr size_t NPOS = std::string::npos;

    // ---- construction and assignment (each sets the search position to 0) ----
    CString();
    CString(const char* p, EnEncoding e = ENC_ASCII);
    // n == NPOS: the whole NUL-terminated text; otherwise at most n characters,
    // fewer when a NUL comes first. A null p gives the empty text.
    CString(const char* p, size_t n, EnEncoding e = ENC_ASCII);
    // The text a, or b when a is null; both null: CExBadParam
    // "Both string parameters are missing!".
    CString(const char* a, const char* b, EnEncoding e = ENC_ASCII);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const std::string& s);
    virtual ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    // A null pointer empties the text and sets ENC_NONE; otherwise ENC_ASCII.
    CString& operator=(const char* p);
    // The characters up to the first NUL.
    CString& operator=(const std::string& s);
    CString& operator=(char c);

    // As the constructor with a length, ENC_ASCII; a null p empties the text
    // and sets ENC_NONE.
    CString& Set(const char* p, size_t n = NPOS);
    // As Set, but the tag is ENC_UTF8 in every case.
    CString& SetUtf8(const char* p, size_t n = NPOS);
    // Empties the text; tag ENC_NONE.
    CString& Clear();

    // ---- access ----
    const char* Str() const { return c_str(); }
    operator const char*() const { return c_str(); }
    const std::string& String() const { return *this; }
    std::string& String() { return *this; }
    size_t Length() const { return size(); }
    bool IsEmpty() const { return empty(); }
    CString& Reserve(size_t n);
    EnEncoding GetEncoding() const { return m_eEncoding; }
    // Where the next placeholder search of Arg begins.
    std::uint64_t GetArgPos() const { return m_nArgPos; }

    // Range-checked access: an index at or beyond the length, or a negative
    // one, raises std::out_of_range.
    char operator[](int i) const;
    char& operator[](int i);
    char operator[](unsigned int i) const;
    char& operator[](unsigned int i);
    char operator[](long i) const;
    char& operator[](long i);
    char operator[](size_t i) const;
    char& operator[](size_t i);

    // Copies the text into a caller's buffer; returns the number of bytes
    // copied without the NUL. Null pDst: CExBadParam "Parameter 'pDst' is missing!".
    size_t Put(char* pDst, size_t nSize, bool bTerminate = true) const;

    // ---- appending (each returns the string itself) ----
    CString& Add(const CString& s);
    CString& Add(const std::string& s);
    CString& Add(const char* p);                  // null appends nothing
    CString& Add(const char* a, const char* b);   // a, or b when a is null
    CString& Add(const char* p, size_t n);        // NPOS: up to the NUL; else exactly n bytes
    CString& Add(char c);
    CString& Add(unsigned char c);
    CString& Add(short v, int w = 0);
    CString& Add(unsigned short v, int w = 0);
    CString& Add(int v, int w = 0);
    CString& Add(unsigned int v, int w = 0);
    CString& Add(long v, int w = 0);
    CString& Add(unsigned long v, int w = 0);
    CString& Add(long long v, int w = 0);
    CString& Add(unsigned long long v, int w = 0);
    CString& Add(double x, int p = 0);

    using std::string::operator+=;
    CString& operator+=(const char* p);           // null appends nothing

    // A new string with this string's tag and text and the argument appended
    // as by Add (an int with width 0, a double with precision -1).
    CString operator+(const CString& s) const;
    CString operator+(const std::string& s) const;
    CString operator+(const char* p) const;
    CString operator+(char c) const;
    CString operator+(int v) const;
    CString operator+(double x) const;

    // ---- argument substitution (each returns the string itself) ----
    CString& Arg(const CString& s);
    CString& Arg(const std::string& s);
    CString& Arg(const char* p);                  // null inserts nothing
    CString& Arg(const char* a, const char* b);   // a, or b when a is null
    CString& Arg(char c);                         // NUL inserts nothing, still consumes
    CString& Arg(unsigned char c);
    CString& Arg(const void* p);                  // "%p"
    CString& Arg(short v, int w = 0);
    CString& Arg(unsigned short v, int w = 0);
    CString& Arg(int v, int w = 0);
    CString& Arg(unsigned int v, int w = 0);
    CString& Arg(long v, int w = 0);
    CString& Arg(unsigned long v, int w = 0);
    CString& Arg(long long v, int w = 0);
    CString& Arg(unsigned long long v, int w = 0);
    CString& Arg(double x, int p = 0);

    // ---- comparison ----
    // Equal tags, equal lengths and equal bytes (other read up to its first NUL).
    bool Equal(const CString& s) const;
    // False for a null p; NPOS: p has this length and these bytes; otherwise n
    // must equal the length and p must still have this length and these bytes.
    bool Equal(const char* p, size_t n = NPOS) const;
    bool operator==(const CString& s) const { return Equal(s); }
    bool operator==(const char* p) const { return Equal(p, NPOS); }
    bool operator==(const std::string& s) const { return Equal(s.c_str(), NPOS); }
    bool operator!=(const CString& s) const { return !Equal(s); }
    bool operator!=(const char* p) const;         // false for a null p
    bool operator!=(const std::string& s) const;
    // Byte-wise (unsigned), each text up to its first NUL; tags are ignored.
    bool operator<(const CString& s) const;
    bool operator>(const CString& s) const;

    // ---- search and pieces ----
    // 0 for a null p, off for an empty p; SIDE_LEFT: first occurrence at or
    // after off; any other side: last occurrence starting at or before off.
    size_t Find(const char* p, size_t off = 0, EnSide side = SIDE_LEFT) const;
    size_t Find(const CString& s, size_t off = 0, EnSide side = SIDE_LEFT) const;
    // ENC_ASCII; off beyond the length raises std::out_of_range.
    CString Substr(size_t off, size_t n = NPOS) const;
    // Replaces every occurrence from left to right, never searching the
    // inserted text; an empty search text changes nothing.
    CString& Replace(const CString& from, const CString& to);
    // Null: nothing; empty: one element per character; otherwise the maximal
    // runs of non-delimiters (no empty elements).
    std::vector<CString> Split(const char* delims) const;

    // ---- trimming, case, environment, system texts ----
    // Removes bytes that read as signed 8-bit are <= 32 (controls, space and
    // every byte from 128 to 255) at both ends.
    CString& StripWs();
    CString& Strip(size_t n, EnSide side);
    CString& MakeLower();
    CString& MakeUpper();
    // Replaces %NAME% references by environment values ("%%" and a lone '%'
    // stay; an undefined variable's reference disappears; values are never
    // expanded again).
    CString& UnwrapEnvVars();
    // ENC_ASCII value; undefined: empty with ENC_NONE; null name: empty, ENC_ASCII.
    static CString GetEnv(const char* name);
    // The system's text for an error number (errno), ending in a line break;
    // empty for an unknown code.
    static CString FormatSystemErrorMessage(unsigned long code);
    CString& MakeAscii();
    CString& MakeUtf8();

    // ---- conversions and formatted text ----
    // printf-style, at most 8191 characters; keeps the tag; null or empty fmt: Clear.
    CString& Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // scanf-style reading from the text (from offset off); returns the number
    // of fields assigned; null or empty fmt or off at/after the end: 0.
    int Scanf(const char* fmt, ...) const __attribute__((format(scanf, 2, 3)));
    int Scanf(size_t off, const char* fmt, ...) const __attribute__((format(scanf, 3, 4)));
    // CException "Error during conversion!" when nothing can be read.
    double ToDouble(size_t off = 0) const;
    float ToFloat(size_t off = 0) const;
    // Read as a 64-bit number and cut to its low 32 bits.
    std::int32_t ToLong(size_t off = 0) const;
    // "true" (first 4 characters, any case) or "false" (5 characters).
    bool ToBool(size_t off = 0) const;

private:
    // Finds the next placeholder from m_nArgPos; returns the digit's position.
    size_t PreReplaceArgHelper();
    // Splices text in place of the placeholder whose digit is at digitPos.
    CString& PostReplaceArgHelper(size_t digitPos, const char* text, size_t n);
    CString& ArgFormatted(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    CString& AddFormatted(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static CCriticalSection& BuffGuard();

    EnEncoding m_eEncoding = ENC_ASCII;
    std::uint64_t m_nArgPos = 0;
};

// Writes the text up to its first NUL.
std::ostream& operator<<(std::ostream& os, const CString& s);

}  // namespace TELV
