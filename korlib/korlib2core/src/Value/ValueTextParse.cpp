#include "Value/ValueTextParse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "System/CException.h"
#include "System/CString.h"
#include "Value/CValueBool.h"
#include "Value/CValueDouble.h"
#include "Value/CValueLong.h"
#include "Value/CValueString.h"
#include "Value/CValueVector.h"

namespace TELV {
namespace Impl {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Reads a decimal floating-point number at the start of text (no locale).
// Returns false when no number can be read.
bool ReadDouble(const char* text, std::size_t length, double& value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) return false;
    double parsed = 0.0;
    const auto result = std::from_chars(text + pos, text + length, parsed, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument || result.ptr == text + pos) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small: infinity, or zero for a negative exponent.
        const std::string consumed(text + pos, result.ptr);
        const std::size_t e = consumed.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < consumed.size() && consumed[e + 1] == '-';
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    value = negative ? -parsed : parsed;
    return true;
}

// Low 32 bits of an integer read from text.
std::int32_t Wrap32(unsigned long long value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFull));
}

// A whole number: a long when it fits in 32 bits, else kept as a double so that
// nothing is lost.
CValue* MakeWholeNumber(double value) {
    if (value >= -2147483648.0 && value <= 2147483647.0) return new CValueLong(static_cast<std::int32_t>(value));
    return new CValueDouble(value);
}

class CParser {
public:
    CParser(const char* text, std::size_t length, char separator)
        : m_text(text), m_length(length), m_separator(separator) {}

    // The value grammar over the whole text.
    CValue* ParseValue() {
        std::unique_ptr<CValueVector> items(new CValueVector());
        std::size_t pos = 0;
        unsigned int count = 0;
        while (true) {
            while (pos < m_length && IsBlank(m_text[pos])) ++pos;
            if (pos >= m_length || IsLineEnd(m_text[pos])) break;
            CValue* item = nullptr;
            if (m_text[pos] == '{') {
                const std::size_t close = MatchingBrace(pos);
                item = ParseList(pos + 1, close);
                pos = close;
            } else {
                item = ParseSingleValue(pos);
            }
            items->SetEntry(CValue_Key(count), item);
            ++count;
            // Find the next item.
            const std::size_t separator = FindOutsideQuotes(pos + 1, m_separator);
            if (separator == std::string::npos) break;
            const std::size_t comment = FindOutsideQuotes(pos + 1, '#');
            if (comment != std::string::npos && comment < separator) break;
            std::size_t next = separator + 1;
            while (next < m_length && IsBlank(m_text[next])) ++next;
            if (next >= m_length || IsLineEnd(m_text[next])) break;
            pos = next;
        }
        if (count == 0) return nullptr;
        if (count == 1) return items->Detach(CValue_Key(0));
        return items.release();
    }

private:
    // Position of the first c at or after pos outside double-quoted stretches,
    // not crossing a line end; npos when there is none.
    std::size_t FindOutsideQuotes(std::size_t pos, char c) const {
        bool quoted = false;
        for (; pos < m_length; ++pos) {
            const char ch = m_text[pos];
            if (ch == '"') {
                quoted = !quoted;
                continue;
            }
            if (quoted) continue;
            if (IsLineEnd(ch)) return std::string::npos;
            if (ch == c) return pos;
        }
        return std::string::npos;
    }

    std::size_t MatchingBrace(std::size_t open) const {
        int depth = 0;
        bool quoted = false;
        for (std::size_t pos = open; pos < m_length; ++pos) {
            const char ch = m_text[pos];
            if (ch == '"') {
                quoted = !quoted;
                continue;
            }
            if (quoted) continue;
            if (ch == '{') ++depth;
            if (ch == '}' && --depth == 0) return pos;
        }
        const std::string head(m_text, m_length < 10 ? m_length : 10);
        throw CExIo(TELV_EXLOC0("TELV::CTextSerializer::CValueParser::ParseValue"),
                    CString("In string starting with '%1...': Missing closing bracket for '{' at position %2!")
                        .Arg(head)
                        .Arg(static_cast<unsigned long long>(open)));
    }

    CValue* ParseList(std::size_t begin, std::size_t end) const {
        CParser inner(m_text + begin, end - begin, ',');
        CValue* value = inner.ParseValue();
        if (value == nullptr) return new CValueVector();
        if (value->GenericType() == CValue::VALTYPE_VECTOR && value->Type() == typeid(CValueVector)) return value;
        return new CValueVector(value);
    }

    // One item from pos; pos moves to the item's last character.
    CValue* ParseSingleValue(std::size_t& pos) const {
        const std::size_t start = pos;
        std::size_t end = start;
        bool quoted = false;
        for (; end < m_length; ++end) {
            const char ch = m_text[end];
            if (ch == '"') {
                quoted = !quoted;
                continue;
            }
            if (quoted) continue;
            if (ch == '#' || ch == m_separator || IsLineEnd(ch)) break;
        }
        std::size_t last = end;
        while (last > start && (IsBlank(m_text[last - 1]) || m_text[last - 1] == '\r')) --last;
        if (last == start) {
            pos = start;
            return nullptr;
        }
        pos = last - 1;
        const char* item = m_text + start;
        const std::size_t length = last - start;
        if (item[0] == '"') {
            const char* close = static_cast<const char*>(std::memchr(item + 1, '"', length - 1));
            const std::size_t textLength = close ? static_cast<std::size_t>(close - item - 1) : length - 1;
            return new CValueString(CString(item + 1, textLength));
        }
        return ClassifyItem(item, length);
    }

    static CValue* ClassifyItem(const char* item, std::size_t length) {
        const std::string text(item, length);
        bool plainNumber = true;
        int points = 0;
        for (std::size_t i = 0; i < length && plainNumber; ++i) {
            const char c = item[i];
            if (c == '.')
                ++points;
            else if (c == '-')
                plainNumber = i == 0;
            else if (c < '0' || c > '9')
                plainNumber = false;
        }
        bool number = false;
        bool hex = false;
        std::int32_t hexValue = 0;
        double value = 0.0;
        if (plainNumber && points <= 1) {
            number = true;
            if (!ReadDouble(item, length, value)) value = 0.0;
        } else if (text.find_last_of("xX") == 1 && item[0] == '0') {
            number = true;
            hex = true;
            unsigned long long parsed = 0;
            const auto result = std::from_chars(item + 2, item + length, parsed, 16);
            if (result.ec == std::errc::result_out_of_range) parsed = std::numeric_limits<unsigned long long>::max();
            if (result.ptr != item + 2) hexValue = Wrap32(parsed);
            value = hexValue;
        } else if (IsFloatNumberText(item, length)) {
            number = ReadDouble(item, length, value);
        }
        if (number) {
            const bool onlyZeroChars = text.find_first_not_of("0-.") == std::string::npos;
            if (value != 0.0 || onlyZeroChars) {
                if (text.find('.') != std::string::npos) return new CValueDouble(value);
                if (hex) return new CValueLong(hexValue);
                return MakeWholeNumber(value);
            }
        }
        if (text == "TRUE" || text == "true") return new CValueBool(true);
        if (text == "FALSE" || text == "false") return new CValueBool(false);
        return new CValueString(CString(item, length));
    }

    const char* m_text;
    std::size_t m_length;
    char m_separator;
};

}  // namespace

bool IsFloatNumberText(const char* text, std::size_t length) {
    std::size_t pos = 0;
    if (pos < length && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
        while (pos < length && std::strchr(" \t\n\r\f\v", text[pos]) != nullptr && text[pos] != '\0') ++pos;
    }
    // [0-9]*\.?[0-9]+ : digits, an optional point, at least one digit after
    // the point (or at least one digit when there is no point).
    std::size_t intDigits = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
        ++intDigits;
    }
    if (pos < length && text[pos] == '.') {
        ++pos;
        std::size_t fracDigits = 0;
        while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
            ++fracDigits;
        }
        if (fracDigits == 0) return false;
    } else if (intDigits == 0) {
        return false;
    }
    if (pos < length && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < length && (text[pos] == '-' || text[pos] == '+')) ++pos;
        std::size_t expDigits = 0;
        while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    return pos == length;
}

CValue* ParseValueText(const char* text, char separator) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    CParser parser(text, std::strlen(text), separator);
    return parser.ParseValue();
}

CValue* ParseValueTextAs(const char* text, std::size_t length, CValue::EnValType type) {
    if (text == nullptr || text[0] == '\0' || length == 0) return nullptr;
    if (type == CValue::VALTYPE_NULL) return ParseValueText(text, ',');
    const std::size_t available = std::strlen(text);
    if (length == CString::NPOS || length > available) length = available;
    const std::string part(text, length);
    switch (type) {
    case CValue::VALTYPE_BOOL: {
        std::string lower(part);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return new CValueBool(lower == "true");
    }
    case CValue::VALTYPE_LONG: {
        // Automatic base: 0x/0X hexadecimal, a leading 0 octal, else decimal;
        // reading stops at the first other character.
        std::size_t pos = 0;
        while (pos < part.size() && std::strchr(" \t\n\r\f\v", part[pos]) != nullptr) ++pos;
        bool negative = false;
        if (pos < part.size() && (part[pos] == '+' || part[pos] == '-')) {
            negative = part[pos] == '-';
            ++pos;
        }
        int base = 10;
        if (pos + 1 < part.size() && part[pos] == '0' && (part[pos + 1] == 'x' || part[pos + 1] == 'X')) {
            base = 16;
            pos += 2;
        } else if (pos < part.size() && part[pos] == '0') {
            base = 8;
        }
        unsigned long long parsed = 0;
        const auto result = std::from_chars(part.data() + pos, part.data() + part.size(), parsed, base);
        if (result.ec == std::errc::result_out_of_range) parsed = std::numeric_limits<unsigned long long>::max();
        if (result.ptr == part.data() + pos) parsed = 0;
        const std::uint32_t low = static_cast<std::uint32_t>(parsed);
        const std::uint32_t signedLow = negative ? 0u - low : low;
        return new CValueLong(static_cast<std::int32_t>(signedLow));
    }
    case CValue::VALTYPE_DOUBLE: {
        std::size_t pos = 0;
        while (pos < part.size() && std::strchr(" \t\n\r\f\v", part[pos]) != nullptr) ++pos;
        double value = 0.0;
        if (!ReadDouble(part.data() + pos, part.size() - pos, value)) value = 0.0;
        return new CValueDouble(value);
    }
    case CValue::VALTYPE_STRING:
        return new CValueString(CString(part.data(), part.size()));
    default:
        throw CExBadParam(TELV_EXLOC0("TELV::CTextSerializer::DeserializeValue"),
                          "An unsupported type was provided!");
    }
}

}  // namespace Impl
}  // namespace TELV
