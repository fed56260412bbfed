/*
 * Converts value maps to and from a line-based text of keys and values with one level of bracketed
 * sections. Both writing forms go through SerializationHelper, which sends every non-map entry to
 * SerializationHelperSimpleValue. Reading is a single pass over the bytes in Deserialize: it
 * applies CheckHead first, then fills whichever map is current, the root until a section header is
 * met and the latest section after that. The methods keep nothing in the object between calls.
 */
#include "korlib2core/Value/CConfigSerializer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/ContainerHelpers.h"
#include "korlib2core/Value/ValueReadHelpers.h"

namespace TELV {

namespace {

// Added to the input size to form the limit handed to StoreReadValue, so a text of 100 bytes is
// read with a limit of 4196.
constexpr std::size_t kIndexSlack = 4096;

}  // namespace

CConfigSerializer::CConfigSerializer() : CSerializer(nullptr) {}

CConfigSerializer::~CConfigSerializer() = default;

std::ostream& CConfigSerializer::Serialize(const CValue* value, std::ostream& stream) {
    SerializationHelper(stream, value);
    return stream;
}

bool CConfigSerializer::Serialize(const CValue* value, CBuffer& buffer) {
    if (!value)
        throw CExBadParam(TELV_EXLOC("TELV::CConfigSerializer::Serialize", this), "Parameter 'pVal' is missing!");
    // Freed only after the null check, so a null value leaves the old content in place. An
    // unsupported value type is found later, when the buffer has already been emptied.
    buffer.Free();
    std::ostringstream text;
    SerializationHelper(text, value);
    std::string bytes = text.str();
    bytes.push_back('\0');
    buffer.Copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    return true;
}

void CConfigSerializer::SerializationHelper(std::ostream& os, const CValue* value) {
    if (!value)
        throw CExBadParam(TELV_EXLOC("TELV::CConfigSerializer::SerializationHelper", this),
                          "Parameter 'pVal' is missing!");
    // The classic locale keeps digit grouping out of the longs: 1234567 is written without
    // separators. The caller's stream keeps this locale after the return.
    os.imbue(std::locale::classic());
    os << "##################################################" << '\n';
    os << "##### created by korlib2core::CConfigSerializer   " << '\n';
    os << '\n';
    // A root that is not a map ends here without an error, and the text then consists of the
    // header comment alone.
    if (value->Type() != typeid(CValueMap)) return;
    // Value lines first, then the section blocks: the reader puts every value
    // line after a section header into that section, so root entries written
    // after a section would come back inside it.
    const auto entries = Impl::EntriesInKeyOrder(*value->Map());
    for (const auto& entry : entries)
        if (entry.second->Type() != typeid(CValueMap))
            SerializationHelperSimpleValue(os, entry.first.ToString(), entry.second);
    for (const auto& entry : entries) {
        if (entry.second->Type() != typeid(CValueMap)) continue;
        const char* key = entry.first.ToString();
        os << "########### SECTION " << '[' << key << ']' << '\n';
        os << '[' << key << ']' << '\n';
        // Entries of a section go straight to the simple writer, so a map inside a section ends in
        // its "Unsupported value type" error. With the stream form, the lines before it have been
        // written by then.
        for (const auto& inner : Impl::EntriesInKeyOrder(*entry.second->Map()))
            SerializationHelperSimpleValue(os, inner.first.ToString(), inner.second);
    }
}

void CConfigSerializer::SerializationHelperSimpleValue(std::ostream& os, const char* key, const CValue* value) {
    if (!value)
        throw CExBadParam(TELV_EXLOC("TELV::CConfigSerializer::SerializationHelperSimpleValue", this),
                          "Parameter 'pVal' is missing!");
    const std::type_info& type = value->Type();
    if (type == typeid(CValueLong)) {
        os << key << ' ' << value->Long() << '\n';
    } else if (type == typeid(CValueDouble)) {
        // General notation at the stream's own precision.
        const int precision = static_cast<int>(os.precision());
        // The first call only measures; the second writes into a string with one extra byte for
        // the terminator, which the resize then drops. At the default precision of 6, 0.1234567
        // becomes 0.123457.
        const int n = std::snprintf(nullptr, 0, "%.*g", precision, value->Double());
        std::string text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
        if (n > 0) std::snprintf(text.data(), text.size(), "%.*g", precision, value->Double());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        os << key << ' ' << text << '\n';
    } else if (type == typeid(CValueString)) {
        os << key << ' ';
        // Written by length rather than as a C string, so the text does not stop at a zero byte.
        os.write(value->String().data(), static_cast<std::streamsize>(value->String().size()));
        os << '\n';
    } else {
        throw CExBadParam(TELV_EXLOC("TELV::CConfigSerializer::SerializationHelperSimpleValue", this),
                          CString("Unsupported value type: '%1'!").Arg(Impl::TypeName(type)));
    }
}

// Also used on the first bytes of a longer text, whose last byte then stays unjudged here;
// Deserialize runs the same test over the complete data.
void CConfigSerializer::CheckHead(const unsigned char* head, std::size_t length) {
    // The buffer form closes its text with a NUL byte.
    if (length < 2) return;
    // The last byte is left out of the search: of the 4 bytes "a 1" plus NUL only the first 3 are
    // looked at, so the closing zero passes.
    if (const void* zero = std::memchr(head, 0, length - 1))
        throw CExIo(TELV_EXLOC0("TELV::CConfigSerializer::Deserialize"),
                    CString("Found a zero byte at position %1: the data is not a configuration text.")
                        .Arg(static_cast<unsigned long long>(static_cast<const unsigned char*>(zero) - head)));
}

std::uint64_t CConfigSerializer::ReadingMemory(std::uint64_t length) {
    // Saturates instead of wrapping: a length of 10 gives 40, and a length above a quarter of the
    // range gives the largest number.
    return length > UINT64_MAX / 4 ? UINT64_MAX : 4 * length;
}

bool CConfigSerializer::Deserialize(unsigned char* data, std::size_t size, CValue*& value) {
    if (value)
        throw CExUnimp(TELV_EXLOC("TELV::CConfigSerializer::Deserialize", this),
                       "CConfigSerializer does not support multiple chunks.");
    // No bytes give success with a null value, whereas a text of comments alone gives an empty
    // map.
    if (size == 0) return true;
    CheckHead(data, size);
    auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // Includes the blank, so values may contain blanks, while a tab or a carriage return ends the
    // line.
    auto isPrintable = [](unsigned char c) { return c >= 0x20 && c <= 0x7E; };

    // Owns the whole tree until the end, so an error on a later line destroys what was read before
    // it.
    std::unique_ptr<CValueMap> root(new CValueMap());
    CValueMap* current = root.get();
    const std::size_t limit = size + kIndexSlack;
    std::size_t pos = 0;
    while (pos < size) {
        while (pos < size && isSpace(data[pos])) ++pos;
        if (pos >= size) break;
        // Only a '#' that is the first non-blank character starts a comment; further along the
        // line it belongs to the key or value.
        if (data[pos] == '#') {
            while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
            if (pos < size) ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < size && isPrintable(data[pos])) ++pos;
        const std::string line(reinterpret_cast<const char*>(data) + start, pos - start);
        if (pos < size) ++pos;  // the character that ends the line
        // Happens at a byte that is neither white space nor printable, such as the closing zero of
        // the buffer form. The step above has already passed it, so the loop moves on.
        if (line.empty()) continue;

        const std::size_t bracket = line.find(']');
        // The name needs at least one character: "[net]" has its bracket at 4 and yields the 3
        // characters "net", while "[]x" is treated as a key. Text after the bracket is ignored.
        if (line.size() > 2 && line[0] == '[' && bracket != std::string::npos && bracket >= 2) {
            auto* section = new CValueMap();
            Impl::StoreReadValue(root.get(), CValue_Key(CString(line.substr(1, bracket - 1))), section, limit);
            current = section;
            continue;
        }
        const std::size_t blank = line.find(' ');
        const CValue_Key key{CString(line.substr(0, blank))};
        CValue* entry = nullptr;
        // A key alone, or one followed by a single blank at the end of the line, gets an empty
        // string. For "count 5" the blank is at 5 and the value text starts at 6.
        if (blank == std::string::npos || blank + 1 >= line.size())
            entry = new CValueString();
        else
            entry = CTextSerializer::DeserializeValue(line.c_str() + blank + 1, ',');
        Impl::StoreReadValue(current, key, entry, limit);
    }
    value = root.release();
    return true;
}

}  // namespace TELV
