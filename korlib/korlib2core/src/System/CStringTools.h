// Static helpers over the standard string, and the byte order of the machine.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <typeinfo>

namespace TELV {

class CStringTools {
public:
    // printf-style into a new string, at most 8191 characters; null or empty fmt: "".
    static std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // %NAME% references expanded as CString::UnwrapEnvVars does; a null text
    // raises CExBadParam "Input string is NULL!".
    static std::string UnwrapEnvVars(const char* text);
    // The system's text for an error number; empty for an unknown code.
    static std::string FormatSystemErrorMessage(unsigned long code);

    // Default-formatted output stream text: integers in decimal (unsigned
    // types as unsigned values), floating point with 6 significant digits.
    static std::string toString(short v);
    static std::string toString(int v);
    static std::string toString(unsigned int v);
    static std::string toString(long v);
    static std::string toString(unsigned long v);
    static std::string toString(long long v);
    static std::string toString(unsigned long long v);
    static std::string toString(float v);
    static std::string toString(double v);

    // ASCII letters only; every other byte is left unchanged.
    static void MakeLowercase(std::string& s);
    static void MakeUppercase(std::string& s);

    // Appends the maximal runs of non-delimiters of text to the end of tokens.
    // An empty delimiter set makes the whole (non-empty) text one token.
    static void StringTokenizer(std::list<std::string>& tokens, const std::string& text, const char* delims);

    static std::string Bool2String(bool b);         // "true" / "false"
    static std::string Bool2OkString(bool b);       // "ok" / "not ok"
    static std::string Bool2SuccessString(bool b);  // "success" / "failed"
    static std::string Bool2YesNoString(bool b);    // "yes" / "no"

    // Keeps the characters before the first line feed.
    static void CutStringBeforeNewline(std::string& s);

    // The readable (demangled) name of a type, as messages show it.
    static std::string TypeName(const std::type_info& type);
};

// Byte orders by id: 0 "little endian", 1 "big endian", 2 "pdp endian",
// 3 "unknown endian"; any other id "invalid endian id".
class EEndian {
public:
    enum EnEndian : std::int32_t {
        ENDIAN_LITTLE = 0,
        ENDIAN_BIG = 1,
        ENDIAN_PDP = 2,
        ENDIAN_UNKNOWN = 3
    };

    static bool IsValidId(int id);
    static const char* IdToString(int id);
};

namespace Impl {

// Determines, once at construction, the byte order of 32-bit floating-point
// numbers and of 32-bit integers of the running machine.
class CheckByteOrderImpl {
public:
    CheckByteOrderImpl();

    std::int32_t getFloatSysByteOrder() const { return m_nFloatOrder; }
    std::int32_t getInt32SysByteOrder() const { return m_nInt32Order; }

    // The order that the bytes 00 01 02 03 (in memory order) read as one
    // unsigned 32-bit integer reveal: 0x03020100 little, 0x00010203 big,
    // 0x02030001 pdp, anything else unknown.
    static std::int32_t ClassifyInt32(std::uint32_t valueOfBytes0123);
    // The order that the stored bytes of the float 1.0 reveal: 00 00 80 3F
    // little, 3F 80 00 00 big, 00 00 3F 3F pdp, anything else unknown.
    static std::int32_t ClassifyFloat(const unsigned char bytes[4]);

private:
    std::int32_t m_nFloatOrder;
    std::int32_t m_nInt32Order;
};

}  // namespace Impl

}  // namespace TELV
