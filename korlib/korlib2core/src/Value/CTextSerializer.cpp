#include "korlib2core/Value/CTextSerializer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/ContainerHelpers.h"
#include "korlib2core/Value/ValueReadHelpers.h"

namespace TELV {

namespace Impl {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// A number that the grammar classes as a long: a long when it is whole and
// fits in 32 bits; any other value stays a double, so that nothing is lost.
CValue* MakeLong(double value) {
    if (value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0)
        return new CValueLong(static_cast<std::int32_t>(value));
    return new CValueDouble(value);
}

}  // namespace

// The value grammar over one text: items separated by the separator, lists in
// braces, comments after '#'.
class CValueParser {
public:
    CValueParser(const char* text, std::size_t length, char separator)
        : m_text(text), m_length(length), m_separator(separator) {}

    // The items from the current position to the end of the line or text: one
    // item gives its value, several a vector; null when there is none.
    CValue* ParseValue() {
        std::vector<std::unique_ptr<CValue>> items;
        while (true) {
            while (m_pos < m_length && IsBlank(m_text[m_pos])) ++m_pos;
            if (m_pos >= m_length || IsLineEnd(m_text[m_pos]) || m_text[m_pos] == '#') break;
            if (m_text[m_pos] == '{') {
                items.emplace_back(ParseList());
            } else {
                std::unique_ptr<CValue> item(ParseSingleValue());
                // An empty item (two separators in a row) contributes nothing.
                if (item) items.push_back(std::move(item));
            }
            if (!NextItem()) break;
        }
        if (items.empty()) return nullptr;
        if (items.size() == 1) return items.front().release();
        std::unique_ptr<CValueVector> vector(new CValueVector());
        for (auto& item : items) vector->PushBack(item.release());
        return vector.release();
    }

private:
    // Moves behind the separator that follows the current item. False when the
    // item was the last: no further separator on the line, a comment before
    // it, or only blanks after it.
    bool NextItem() {
        bool quoted = false;
        std::size_t pos = m_pos;
        for (; pos < m_length; ++pos) {
            const char c = m_text[pos];
            if (IsLineEnd(c)) return false;
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '#') return false;
            if (c == m_separator) break;
        }
        if (pos >= m_length) return false;
        ++pos;
        while (pos < m_length && IsBlank(m_text[pos])) ++pos;
        if (pos >= m_length || IsLineEnd(m_text[pos])) return false;
        m_pos = pos;
        return true;
    }

    // A list in braces at the current position; the position moves behind
    // the closing brace.
    CValue* ParseList() {
        const std::size_t open = m_pos;
        int depth = 0;
        bool quoted = false;
        std::size_t close = m_length;
        for (std::size_t pos = open; pos < m_length; ++pos) {
            const char c = m_text[pos];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '{') ++depth;
            if (c == '}' && --depth == 0) {
                close = pos;
                break;
            }
        }
        if (close >= m_length) {
            const std::string head(m_text, std::min<std::size_t>(m_length, 10));
            throw CExIo(TELV_EXLOC0("TELV::CTextSerializer::CValueParser::ParseValue"),
                        CString("In string starting with '%1...': Missing closing bracket for '{' at position %2!")
                            .Arg(head)
                            .Arg(static_cast<unsigned long long>(open)));
        }
        CValueParser inner(m_text + open + 1, close - open - 1, ',');
        std::unique_ptr<CValue> value(inner.ParseValue());
        m_pos = close + 1;
        if (!value) return new CValueVector();
        if (value->Type() == typeid(CValueVector)) return value.release();
        std::unique_ptr<CValueVector> vector(new CValueVector());
        vector->PushBack(value.release());
        return vector.release();
    }

    // One item from the current position: up to a comment sign or the next
    // separator outside quotation marks, or the end of the line; the position
    // moves behind it. Null for an empty item.
    CValue* ParseSingleValue() {
        const std::size_t start = m_pos;
        std::size_t end = start;
        bool quoted = false;
        for (; end < m_length; ++end) {
            const char c = m_text[end];
            if (IsLineEnd(c)) break;
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '#' || c == m_separator) break;
        }
        m_pos = end;
        std::size_t last = end;
        while (last > start && (IsBlank(m_text[last - 1]) || m_text[last - 1] == '\r')) --last;
        if (last == start) return nullptr;
        const char* item = m_text + start;
        const std::size_t length = last - start;
        if (item[0] == '"') {
            // The text between the quotation marks, without escapes; an
            // unclosed quotation mark takes the rest of the item.
            const void* close = std::memchr(item + 1, '"', length - 1);
            const std::size_t textLength =
                close ? static_cast<std::size_t>(static_cast<const char*>(close) - item - 1) : length - 1;
            return new CValueString(CString(item + 1, textLength));
        }
        return Classify(std::string(item, length));
    }

    static CValue* Classify(const std::string& item) {
        bool plain = true;
        int points = 0;
        for (std::size_t i = 0; i < item.size() && plain; ++i) {
            const char c = item[i];
            if (c == '.') ++points;
            else if (c == '-') plain = i == 0;
            else if (c < '0' || c > '9') plain = false;
        }
        bool number = false;
        double value = 0.0;
        if (plain && points <= 1) {
            number = true;
            if (!ReadLeadingNumber(item.data(), item.size(), value)) value = 0.0;
        } else if (item.size() >= 2 && item[0] == '0' && item.find_last_of("xX") == 1) {
            number = true;
            unsigned long long parsed = 0;
            std::size_t i = 2;
            for (; i < item.size() && parsed <= 0xFFFFFFFFull; ++i) {
                const char c = item[i];
                unsigned digit;
                if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
                else break;
                parsed = parsed * 16 + digit;
            }
            // A 32-bit pattern reads as the long of its bits (0xFFFFFFFF is -1).
            if (parsed <= 0xFFFFFFFFull)
                value = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(parsed)));
            else
                value = static_cast<double>(parsed);
        } else if (CValidator::IsFloatNumber(item.c_str())) {
            number = ReadLeadingNumber(item.data(), item.size(), value);
        }
        if (number && (value != 0.0 || item.find_first_not_of("0-.") == std::string::npos)) {
            if (item.find('.') != std::string::npos) return new CValueDouble(value);
            return MakeLong(value);
        }
        if (item == "TRUE" || item == "true") return new CValueBool(true);
        if (item == "FALSE" || item == "false") return new CValueBool(false);
        return new CValueString(CString(item.data(), item.size()));
    }

    const char* m_text;
    std::size_t m_length;
    char m_separator;
    std::size_t m_pos = 0;
};

// The section text: "[name]" headers, optional braces, "key = value" lines and
// "#" comments.
class CIniFileParser {
public:
    CIniFileParser(const char* text, std::size_t length, char separator, bool ordered)
        : m_text(text), m_length(length), m_separator(separator), m_bOrdered(ordered) {}

    void ParseFile(CValueMap* root) {
        std::vector<CValueContainerBase*> stack{root};
        enum { NONE, PENDING, OPEN, CLOSED } state = NONE;
        std::size_t pos = 0;
        while (pos < m_length) {
            while (pos < m_length && IsBlank(m_text[pos])) ++pos;
            std::size_t end = pos;
            while (end < m_length && !IsLineEnd(m_text[end])) ++end;
            const std::string line(m_text + pos, end - pos);
            pos = end;
            while (pos < m_length && IsLineEnd(m_text[pos])) ++pos;
            if (line.empty()) continue;

            const std::size_t equals = line.find('=');
            const std::size_t hash = line.find('#');
            const std::size_t firstMark = std::min(equals, hash);
            const std::size_t openBrace = line.find('{');
            const std::size_t closeBrace = line.find('}');

            if (line[0] == '[' && line.find(']') != std::string::npos) {
                if (state == PENDING) stack.pop_back();
                const std::string name = line.substr(1, line.find(']') - 1);
                stack.push_back(OpenSection(stack.back(), name));
                state = (openBrace != std::string::npos && openBrace < firstMark) ? OPEN : PENDING;
                continue;
            }
            if (openBrace != std::string::npos && openBrace < firstMark) {
                if (state == OPEN || state == CLOSED)
                    throw CExIo(TELV_EXLOC0("TELV::CTextSerializer::CIniFileParser::ParseFile"),
                                "Multiple opening brackets '{' found!");
                state = OPEN;
                KeyLine(stack.back(), Rest(line, openBrace));
                continue;
            }
            if (closeBrace != std::string::npos && closeBrace < firstMark) {
                if (stack.size() == 1) TooManyClosing();
                if (state == PENDING) stack.pop_back();
                if (stack.size() == 1) TooManyClosing();
                stack.pop_back();
                state = CLOSED;
                KeyLine(stack.back(), Rest(line, closeBrace));
                continue;
            }
            KeyLine(stack.back(), line);
        }
    }

private:
    [[noreturn]] static void TooManyClosing() {
        throw CExIo(TELV_EXLOC0("TELV::CTextSerializer::CIniFileParser::ParseFile"),
                    "Too many closing brackets '}' found!");
    }

    static std::string Rest(const std::string& line, std::size_t brace) {
        std::size_t start = brace + 1;
        while (start < line.size() && IsBlank(line[start])) ++start;
        return line.substr(start);
    }

    // The map of the section: an existing entry of that name (which must be a
    // map), or a new map stored under the name.
    CValueContainerBase* OpenSection(CValueContainerBase* current, const std::string& name) {
        const CValue_Key key{CString(name)};
        if (key.IsValid() && current->HasEntry(key)) return current->Entry(key, true)->Map();
        CValueMap* section = m_bOrdered ? new CValueMapFifo() : new CValueMap();
        StoreReadValue(current, key, section, m_length + kIndexSlack);
        return section;
    }

    void KeyLine(CValueContainerBase* current, const std::string& line) {
        if (line.empty() || line[0] == '#') return;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return;
        std::size_t keyEnd = equals;
        while (keyEnd > 0 && IsBlank(line[keyEnd - 1])) --keyEnd;
        if (keyEnd == 0) return;
        const std::string keyText = line.substr(0, keyEnd);
        // One key, even when it holds '/'.
        const CValue_Key key(keyText.c_str(), true, true);
        CValueParser parser(line.data() + equals + 1, line.size() - equals - 1, m_separator);
        StoreReadValue(current, key, parser.ParseValue(), m_length + kIndexSlack);
    }

    static constexpr std::size_t kIndexSlack = 4096;

    const char* m_text;
    std::size_t m_length;
    char m_separator;
    bool m_bOrdered;
};

}  // namespace Impl

namespace {

std::string FormatG(int precision, double number) {
    const int n = std::snprintf(nullptr, 0, "%.*g", precision, number);
    if (n <= 0) return std::string();
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*g", precision, number);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const CTextSerializer::Indent& indent) {
    for (int i = 0; i < indent.Level(); ++i) stream << "  ";
    return stream;
}

CTextSerializer::CTextSerializer(bool strict, bool ordered, const char* instance)
    : CSerializer(instance), m_bStrict(strict), m_bOrdered(ordered) {}

CTextSerializer::CTextSerializer(const CTextSerializer& other) = default;

CTextSerializer& CTextSerializer::operator=(const CTextSerializer& other) = default;

CTextSerializer::~CTextSerializer() = default;

std::ostream& CTextSerializer::Serialize(const CValue* value, std::ostream& stream) {
    if (!value) throw CExBadParam(TELV_EXLOC("TELV::CTextSerializer::Serialize", this), "Parameter 'pVal' is missing!");
    SerializeHelper(stream, nullptr, value, 0);
    return stream;
}

bool CTextSerializer::Serialize(const CValue* value, CBuffer& buffer) {
    if (!value) throw CExBadParam(TELV_EXLOC("TELV::CTextSerializer::Serialize", this), "Parameter 'pVal' is missing!");
    buffer.Free();
    std::ostringstream text;
    Serialize(value, text);
    const std::string bytes = text.str();
    if (!bytes.empty()) buffer.Copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    return true;
}

void CTextSerializer::SerializeHelper(std::ostream& os, const char* name, const CValue* value, int depth) {
    os.imbue(std::locale::classic());
    const Indent indent(depth - 1);
    if (value->Type() == typeid(CValueMap)) {
        if (depth > 0) os << indent << '[' << name << ']' << '\n' << indent << '{' << '\n';
        for (const auto& entry : Impl::EntriesInKeyOrder(*value->Map()))
            SerializeHelper(os, entry.first.ToString(), entry.second, depth + 1);
        if (depth > 0) os << indent << '}' << '\n';
        return;
    }
    if (name) os << indent << name << " = ";
    if (value->Type() == typeid(CValueVector))
        WriteVectorItems(os, value);
    else
        SerializeSimpleValueHelper(os, value);
    os << '\n';
}

void CTextSerializer::WriteVectorItems(std::ostream& os, const CValue* value) {
    const CValueVector* vector = value->Vector();
    for (std::size_t i = 0; i < vector->size(); ++i) {
        const CValue* element = (*vector)[i];
        if (element && element->IsValid()) SerializeSimpleValueHelper(os, element);
        if (i + 1 < vector->size()) os << m_cSeparator;
    }
}

void CTextSerializer::WriteUnsupported(std::ostream& os, const CValue* value, const char* message) {
    if (m_bStrict) throw CExIo(TELV_EXLOC("TELV::CTextSerializer::SerializeSimpleValueHelper", this), message);
    os << "[*Unsupported type! (Address: " << static_cast<const void*>(value) << ")*]" << '\n';
}

void CTextSerializer::SerializeSimpleValueHelper(std::ostream& os, const CValue* value) {
    switch (value->GenericType()) {
        case CValue::VALTYPE_BOOL:
            os << (value->Bool() ? "true" : "false");
            return;
        case CValue::VALTYPE_STRING:
            os << '"';
            os.write(value->String().data(), static_cast<std::streamsize>(value->String().size()));
            os << '"';
            return;
        case CValue::VALTYPE_LONG:
            os << value->Long();
            return;
        case CValue::VALTYPE_DOUBLE: {
            const double number = value->Double();
            os.precision(m_nPrecision);
            os << FormatG(m_nPrecision, number);
            // A whole number keeps a point so that it reads back as a double.
            if (std::isfinite(number) && number == std::floor(number) && number >= -2147483648.0 &&
                number <= 2147483647.0 && FormatG(6, number).find_first_of("eE") == std::string::npos)
                os << ".0";
            return;
        }
        case CValue::VALTYPE_VECTOR:
            os << "{ ";
            WriteVectorItems(os, value);
            os << " }";
            return;
        case CValue::VALTYPE_MAP:
            WriteUnsupported(os, value, "The type 'CValueMap' is not supported as nested element in 'CValueVectors'.");
            return;
        case CValue::VALTYPE_POINTER:
            if (value->Type() == typeid(CValuePointer<CTime>) && value->VoidPointer()) {
                const CTime* time = UnwrapPointer<CTime>(value);
                os << time->Hours() << ':' << time->Minutes() << ':' << time->Seconds();
                return;
            }
            [[fallthrough]];
        default:
            WriteUnsupported(os, value,
                             CString("Found unsupported value type: '%1'!").Arg(Impl::TypeName(value->Type())));
            return;
    }
}

bool CTextSerializer::IsDataOnly(const unsigned char* data, std::size_t size) {
    bool quoted = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r' || c == '=')) return false;
    }
    return true;
}

void CTextSerializer::CheckHead(const unsigned char* head, std::size_t length) {
    // A NUL byte closing the bytes is a terminated string's, and no sign.
    if (length < 2) return;
    if (const void* zero = std::memchr(head, 0, length - 1))
        throw CExIo(TELV_EXLOC0("TELV::CTextSerializer::Deserialize"),
                    CString("Found a zero byte at position %1: the data is not text!")
                        .Arg(static_cast<unsigned long long>(static_cast<const unsigned char*>(zero) - head)));
}

std::uint64_t CTextSerializer::ReadingMemory(std::uint64_t length) {
    return length > UINT64_MAX / 4 ? UINT64_MAX : 4 * length;
}

bool CTextSerializer::Deserialize(unsigned char* data, std::size_t size, CValue*& value) {
    if (value)
        throw CExUnimp(TELV_EXLOC("TELV::CTextSerializer::Deserialize", this),
                       "CTextSerializer does not support multiple chunks!");
    if (size == 0) return true;
    CheckHead(data, size);
    const char* text = reinterpret_cast<const char*>(data);
    if (IsDataOnly(data, size)) {
        Impl::CValueParser parser(text, size, ',');
        value = parser.ParseValue();
        return true;
    }
    std::unique_ptr<CValueMap> map(m_bOrdered ? new CValueMapFifo() : new CValueMap());
    Impl::CIniFileParser parser(text, size, m_cSeparator, m_bOrdered);
    parser.ParseFile(map.get());
    value = map.release();
    return true;
}

CValue* CTextSerializer::DeserializeValue(const char* text, char separator) {
    if (!text || !*text) return nullptr;
    Impl::CValueParser parser(text, std::strlen(text), separator);
    return parser.ParseValue();
}

CValue* CTextSerializer::DeserializeValue(const char* text, std::size_t length, CValue::EnValType type) {
    if (!text || !*text || length == 0) return nullptr;
    const std::size_t available = std::strlen(text);
    if (length == CString::NPOS || length > available) length = available;
    switch (type) {
        case CValue::VALTYPE_NULL: {
            Impl::CValueParser parser(text, length, ',');
            return parser.ParseValue();
        }
        case CValue::VALTYPE_BOOL: {
            std::string lower(text, length);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return new CValueBool(lower == "true");
        }
        case CValue::VALTYPE_LONG:
            return new CValueLong(Impl::ReadAutoBaseLong(text, length));
        case CValue::VALTYPE_DOUBLE: {
            std::size_t pos = 0;
            while (pos < length && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
            double number = 0.0;
            if (!Impl::ReadLeadingNumber(text + pos, length - pos, number)) number = 0.0;
            return new CValueDouble(number);
        }
        case CValue::VALTYPE_STRING:
            return new CValueString(CString(text, length));
        default:
            throw CExBadParam(TELV_EXLOC0("TELV::CTextSerializer::DeserializeValue"),
                              "An unsupported type was provided!");
    }
}

void CTextSerializer::DeserializeFile(const char* fileName, CValueMap* map, char separator) {
    const char* const cannotOpen = "Could not open file!";
    const auto fail = [](const std::string& message) {
        return CExIo(TELV_EXLOC0("TELV::CTextSerializer::DeserializeFile"), message.c_str());
    };
    CInputFile file(fileName);
    if (!file.IsOpen()) throw fail(cannotOpen);
    // A file whose first bytes are no text is not read further.
    const std::string& head = file.Head();
    CheckHead(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    std::unique_ptr<CReadOnceBuffer> text = file.ReadWhole(ReadingMemory(file.Size()));
    if (!text) throw fail(file.ReadFailure(cannotOpen));
    CheckHead(text->Data(), text->Length());
    try {
        Impl::CIniFileParser parser(reinterpret_cast<const char*>(text->Data()), text->Length(), separator, false);
        parser.ParseFile(map);
    } catch (const std::bad_alloc&) {
        throw fail(cannotOpen);
    }
}

CValueMap* CTextSerializer::DeserializeFile(const char* fileName) {
    std::unique_ptr<CValueMap> map(new CValueMap());
    DeserializeFile(fileName, map.get(), ',');
    return map.release();
}

}  // namespace TELV
