/*
 * Turns values and value trees into delimited cells on a stream that the caller owns. The
 * insertion operators hand over to putToStream, which writes a scalar as one cell and walks maps
 * and vectors through recursiveOutput, which calls putToStream again for each child. Every cell
 * begins with beginCell, and m_bLineStart tells it whether a delimiter is due. endLine sets that
 * flag again, so line ends have to go through this class and not directly to the stream.
 */
#include "ZarnIo/CCsvOStream.h"

#include <iostream>
#include <locale>
#include <sstream>
#include <typeinfo>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

const char CCsvOStream::s_cValueDelimiter = ';';
const char CCsvOStream::s_cStringDelimiter = '"';
// This is read at each line end, so a change also affects writers that already exist, from their
// next line on.
CCsvOStream::EDlimiterAtNewLine CCsvOStream::s_bDelimiterAtNewLine = CCsvOStream::eNoDelimiterAtNewLine;

namespace Impl {

namespace {

// A stream whose locale writes numbers as the classic locale does.
bool WritesPlainNumbers(const std::ostream& os) {
    const std::locale loc = os.getloc();
    // Comparing with the classic locale settles the common case cheaply. Another locale may still
    // format plainly, so its punctuation is examined next; the names for true and false matter
    // when the stream has boolalpha set.
    if (loc == std::locale::classic()) return true;
    const auto& punct = std::use_facet<std::numpunct<char>>(loc);
    return punct.decimal_point() == '.' && punct.grouping().empty() && punct.truename() == "true" &&
           punct.falsename() == "false";
}

template <typename T>
void Put(std::ostream& os, T value) {
    if (WritesPlainNumbers(os)) {
        os << value;
        return;
    }
    // The number is formatted apart and inserted as text, which the stream's locale no longer
    // alters: 1234.5 stays "1234.5" where that locale would give "1.234,5". Flags and precision
    // are copied so the digits match a direct insertion, while a width set on the stream applies
    // to the finished text.
    std::ostringstream fmt;
    fmt.imbue(std::locale::classic());
    fmt.flags(os.flags());
    fmt.precision(os.precision());
    fmt << value;
    os << fmt.str();
}

}  // namespace

void PutNumber(std::ostream& os, std::int32_t value) { Put(os, value); }
void PutNumber(std::ostream& os, std::int64_t value) { Put(os, value); }
void PutNumber(std::ostream& os, double value) { Put(os, value); }
void PutNumber(std::ostream& os, float value) { Put(os, value); }
void PutNumber(std::ostream& os, bool value) { Put(os, value); }

bool IsEndl(std::ostream& (*manipulator)(std::ostream&)) {
    // std::endl is a template, so the cast selects the char version whose address can be compared.
    // Other manipulators, such as std::flush, do not match.
    return manipulator == static_cast<std::ostream& (*)(std::ostream&)>(&std::endl<char, std::char_traits<char>>);
}

std::string HeaderPath(const std::string& path) {
    // Just one leading slash goes: "/a/b" becomes "a/b", while "a/b" is returned as it is.
    if (!path.empty() && path[0] == '/') return path.substr(1);
    return path;
}

}  // namespace Impl

CCsvOStream::CCsvOStream(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : m_stream(stream), m_cValueDelimiter(valueDelimiter), m_cStringDelimiter(stringDelimiter), m_bLineStart(true) {}

CCsvOStream::~CCsvOStream() = default;

// Each cell writer calls this exactly once before its own output. A second call for the same cell
// would insert a delimiter and so an extra empty column.
void CCsvOStream::beginCell() {
    if (m_bLineStart)
        m_bLineStart = false;
    else
        m_stream << m_cValueDelimiter;
}

void CCsvOStream::putStringToStream(const char* text) {
    beginCell();
    // A delimiter inside the text is doubled, so that readers take the cell whole.
    m_stream << m_cStringDelimiter;
    // A null pointer is written as an empty quoted cell, so the column is still filled. With the
    // usual delimiters a"b is written as "a""b".
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == m_cStringDelimiter) m_stream << m_cStringDelimiter;
        m_stream << *c;
    }
    m_stream << m_cStringDelimiter;
}

void CCsvOStream::putNumber(std::int32_t value) {
    beginCell();
    Impl::PutNumber(m_stream, value);
}

void CCsvOStream::putNumber(double value) {
    beginCell();
    Impl::PutNumber(m_stream, value);
}

void CCsvOStream::putNumber(float value) {
    beginCell();
    Impl::PutNumber(m_stream, value);
}

void CCsvOStream::putBool(bool value) {
    beginCell();
    Impl::PutNumber(m_stream, value);
}

void CCsvOStream::endLine() {
    // With the switch on, a line holding 1 and 2 reads 1;2; and otherwise 1;2.
    if (s_bDelimiterAtNewLine == eDelimiterAtNewLine) m_stream << m_cValueDelimiter;
    m_bLineStart = true;
    m_stream << std::endl;
}

void CCsvOStream::applyManipulator(std::ostream& (*manipulator)(std::ostream&)) {
    // std::endl has to be caught here: passed straight to the stream it would leave m_bLineStart
    // false, and the next line would begin with a delimiter.
    if (Impl::IsEndl(manipulator))
        endLine();
    else
        manipulator(m_stream);
}

CCsvOStream& CCsvOStream::operator<<(const std::string& text) {
    putStringToStream(text.c_str());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const char* text) {
    putStringToStream(text);
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValueLong& value) {
    putNumber(static_cast<const CValue&>(value).Long());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValueDouble& value) {
    putNumber(static_cast<const CValue&>(value).Double());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValueBool& value) {
    putBool(static_cast<const CValue&>(value).Bool());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValue& value) {
    putToStream(value, std::string());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValueMap& value) {
    recursiveOutput(value, std::string());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const CValueVector& value) {
    recursiveOutput(value, std::string());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    applyManipulator(manipulator);
    return *this;
}

// The path is handed down but not written by this class. Nested containers go to this class's own
// recursiveOutput, which is not virtual, so leaves below this point are written without any filter
// of a derived writer. A type outside the list produces a diagnostic and no cell.
void CCsvOStream::putToStream(const CValue& value, const std::string& path) {
    const std::type_info& type = value.Type();
    if (AreTypesEqual(type, typeid(CValueLong)))
        putNumber(value.Long());
    else if (AreTypesEqual(type, typeid(CValueDouble)))
        putNumber(value.Double());
    else if (AreTypesEqual(type, typeid(CValueBool)))
        putBool(value.Bool());
    else if (AreTypesEqual(type, typeid(CValueString)))
        putStringToStream(value.String().c_str());
    else if (AreTypesEqual(type, typeid(CValueMap)))
        recursiveOutput(*value.Map(), path);
    else if (AreTypesEqual(type, typeid(CValueVector)))
        recursiveOutput(*value.Vector(), path);
    else
        std::cerr << "unknown type" << std::endl;
}

void CCsvOStream::recursiveOutput(const CValueMap& map, const std::string& path) {
    // A map {a: {b: 1, c: 2}} reaches its leaves as "/a/b" and "/a/c" and writes 1;2. A null entry
    // ends this map's output, but cells already written stay.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* value = it.Value();
        if (!value) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        putToStream(*value, path + "/" + it.Key().ToString());
    }
}

void CCsvOStream::recursiveOutput(const CValueVector& vector, const std::string& path) {
    // Elements extend the path by their index, so the second element under "/v" has the path
    // "/v/1".
    for (size_t i = 0; i < vector.size(); ++i) {
        const CValue* value = vector[i];
        if (!value) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        putToStream(*value, path + "/" + std::to_string(i));
    }
}

}  // namespace TELV
