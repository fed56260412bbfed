/*
 * Writes values, nested maps and vectors, tables, header lines and image pixels as delimited text
 * to a std::ostream supplied by the caller. CCsvOStream is the cell layer: it puts the delimiter
 * before a cell unless the line has just begun, and the other writers send their cells through
 * one, directly or by way of the lineariser. They share its line-start flag, which std::endl sent
 * through CCsvOStream sets again. Nested values are walked depth first under slash-separated
 * paths, which become column titles and decide which row values belong to a table. Pixel lines
 * bypass the cells through a large buffer when the stream has its default number format.
 */
#include "Xelo/Io/CsvOstream.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <type_traits>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CTime.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/System/CException.h"
#include "Xelo/Utils/NumberText.h"
#include "korlib2core/Value/CValueString.h"

namespace Xelo {

namespace {

using TELV::CValue;
using TELV::CValueMap;
using TELV::CValueVector;

// The location of the image writer's refusal, as the library reports it.
constexpr const char* c_szCsvOstreamFile = "libXelo/src/Io/CsvOstream.cpp";
constexpr std::int32_t c_nStreamImageDataLine = 615;

// The test is equality of the type_info, so types merely related by inheritance do not match. The
// if chains below depend on this: a value fits at most one of their branches.
bool IsKind(const CValue& value, const std::type_info& type) { return value.Type() == type; }

// Recognises std::endl by its function address; the cast picks the char instantiation of the
// template. A lambda or another function that also ends the line compares unequal, and the
// line-start flag then stays as it was.
bool IsEndl(CCsvOStream::Manipulator manipulator) {
    return manipulator == static_cast<CCsvOStream::Manipulator>(std::endl<char, std::char_traits<char>>);
}

// The kinds that get a column title of their own in createTableHeaderRec. Maps and vectors are
// split into their elements there, and a value of a further kind gets no title.
bool IsScalarLeaf(const CValue& value) {
    return IsKind(value, typeid(TELV::CValueLong)) || IsKind(value, typeid(TELV::CValueDouble)) ||
           IsKind(value, typeid(TELV::CValueBool)) || IsKind(value, typeid(TELV::CValueString));
}

// Characters into the stream as its write operation puts them: straight into
// its buffer when the stream is good, has no tied stream and no unit
// buffering (what the write operation's sentry would do then is nothing),
// through write otherwise.
void PutChars(std::ostream& stream, const char* text, std::size_t count) {
    std::streambuf* buffer = stream.rdbuf();
    // A tied stream must be flushed before output and a unit-buffered one after it, and a failed
    // stream must take nothing. Writing to the buffer directly does none of this, so each
    // condition has to hold before the shortcut is taken.
    if (buffer != nullptr && stream.good() && stream.tie() == nullptr && !(stream.flags() & std::ios_base::unitbuf)) {
        // sputn only returns how much it took. A short count is turned into badbit here, as write
        // does itself, so that callers can still see the failure in the stream state.
        if (buffer->sputn(text, static_cast<std::streamsize>(count)) != static_cast<std::streamsize>(count))
            stream.setstate(std::ios_base::badbit);
    } else {
        stream.write(text, static_cast<std::streamsize>(count));
    }
}

// Paths grow by appending '/' and a key, so they begin with a slash that titles leave out: "/a/b"
// becomes "a/b". Just one slash is removed, and an empty path stays empty.
std::string WithoutLeadingSlash(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

}  // namespace

// ---- CCsvOStream -----------------------------------------------------------------------------

CCsvOStream::CCsvOStream(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : m_pStream(&stream),
      m_cValueDelimiter(valueDelimiter),
      m_cStringDelimiter(stringDelimiter),
      m_bAtLineStart(true) {}

// The manipulator acts on the underlying stream at once. Only std::endl brings back the line
// start; after std::flush, or a newline sent inside a text, the next cell still gets a delimiter
// in front.
CCsvOStream& CCsvOStream::operator<<(Manipulator manipulator) {
    manipulator(*m_pStream);
    if (IsEndl(manipulator)) m_bAtLineStart = true;
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const std::string& text) {
    PutStringCell(text.data(), text.size());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const char* text) {
    putStringToStream(text);
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const TELV::CValueLong& value) {
    PutIntegerCell(value.Long());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const TELV::CValueDouble& value) {
    PutDoubleCell(value.Double());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const TELV::CValueBool& value) {
    PutBoolCell(value.Bool());
    return *this;
}

// The cells of the map go onto the current line and the line stays open, so the caller can add
// further cells before sending std::endl.
CCsvOStream& CCsvOStream::operator<<(const TELV::CValueMap& map) {
    recursiveOutput(map, std::string());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const TELV::CValueVector& vector) {
    recursiveOutput(vector, std::string());
    return *this;
}

CCsvOStream& CCsvOStream::operator<<(const TELV::CValue& value) {
    putToStream(value, std::string());
    return *this;
}

// The delimiter goes before a cell and not after it, so the end of a line needs no special care.
// The first cell of a line merely clears the flag. PutNumberCell and PutStringCell repeat this
// logic in their own buffers, so a change here has to be made there too.
void CCsvOStream::Separate() {
    if (m_bAtLineStart)
        m_bAtLineStart = false;
    else
        m_pStream->put(m_cValueDelimiter);
}

// A number cell in the default format: the separator and the digits go to
// the stream in one piece; a stream with its own format takes the number
// through its inserter.
template <class Format>
void CCsvOStream::PutNumberCell(const Format& format) {
    // The format callable has two modes. Given a null pointer it writes the number to the stream
    // itself and its result is ignored; given a buffer position it writes the characters there and
    // returns the position behind them.
    if (!Impl::HasDefaultNumberFormat(*m_pStream)) {
        Separate();
        format(nullptr);
        return;
    }
    // Has to hold one delimiter and the longest number. The smallest 64-bit integer takes 20
    // characters, and CLineBuffer reckons with up to 32 for a number, which makes 33 with the
    // delimiter.
    char text[40];
    char* p = text;
    if (m_bAtLineStart)
        m_bAtLineStart = false;
    else
        *p++ = m_cValueDelimiter;
    // The end returned by format gives the length: 42 in the middle of a line with ';' as the
    // delimiter fills three characters, ";42", and these go out in a single call.
    p = format(p);
    PutChars(*m_pStream, text, static_cast<std::size_t>(p - text));
}

void CCsvOStream::PutIntegerCell(long long value) {
    PutNumberCell([&](char* p) {
        if (p == nullptr) Impl::PutInteger(*m_pStream, value);
        return p == nullptr ? p : Impl::FormatInteger(p, value);
    });
}

void CCsvOStream::PutUnsignedCell(unsigned long long value) {
    PutNumberCell([&](char* p) {
        if (p == nullptr) Impl::PutUnsigned(*m_pStream, value);
        return p == nullptr ? p : Impl::FormatUnsigned(p, value);
    });
}

void CCsvOStream::PutDoubleCell(double value) {
    PutNumberCell([&](char* p) {
        if (p == nullptr) Impl::PutDouble(*m_pStream, value);
        return p == nullptr ? p : Impl::FormatDouble(p, value);
    });
}

void CCsvOStream::PutBoolCell(bool value) {
    PutNumberCell([&](char* p) {
        if (p == nullptr) {
            Impl::PutBool(*m_pStream, value);
            return p;
        }
        *p = value ? '1' : '0';
        return p + 1;
    });
}

// The separator, the string delimiter, the text and the string delimiter, in
// one piece when it is short.
void CCsvOStream::PutStringCell(const char* text, std::size_t length) {
    char small[256];
    // The 3 stands for the value delimiter and the two string delimiters. A text of 253 characters
    // just fills the 256 bytes; one of 254 takes the piecewise route, which yields the same
    // characters.
    if (length + 3 > sizeof small) {
        Separate();
        m_pStream->put(m_cStringDelimiter);
        PutChars(*m_pStream, text, length);
        m_pStream->put(m_cStringDelimiter);
        return;
    }
    char* p = small;
    if (m_bAtLineStart)
        m_bAtLineStart = false;
    else
        *p++ = m_cValueDelimiter;
    *p++ = m_cStringDelimiter;
    // memcpy requires valid pointers even for zero bytes, so an empty text skips the call.
    if (length != 0) std::memcpy(p, text, length);
    p += length;
    *p++ = m_cStringDelimiter;
    PutChars(*m_pStream, small, static_cast<std::size_t>(p - small));
}

void CCsvOStream::putStringToStream(const char* text) {
    // A null text becomes an empty cell, two string delimiters with nothing between them, so the
    // cells after it keep their columns.
    PutStringCell(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

// A scalar makes one cell, while a map or vector makes one for each scalar found inside it, all on
// the current line. The path is only handed down the recursion and does not reach the output,
// which is why other callers pass an empty one. A value of an unknown kind is reported on
// std::cerr and leaves no cell.
void CCsvOStream::putToStream(const TELV::CValue& value, const std::string& path) {
    if (IsKind(value, typeid(TELV::CValueLong))) {
        PutIntegerCell(value.Long());
    } else if (IsKind(value, typeid(TELV::CValueDouble))) {
        PutDoubleCell(value.Double());
    } else if (IsKind(value, typeid(TELV::CValueBool))) {
        PutBoolCell(value.Bool());
    } else if (IsKind(value, typeid(TELV::CValueString))) {
        *this << static_cast<const std::string&>(value.String());
    } else if (IsKind(value, typeid(TELV::CValueMap))) {
        recursiveOutput(*value.Map(), path);
    } else if (IsKind(value, typeid(TELV::CValueVector))) {
        recursiveOutput(*value.Vector(), path);
    } else {
        std::cerr << "unknown type" << std::endl;
    }
}

void CCsvOStream::recursiveOutput(const TELV::CValueMap& map, const std::string& prefix) {
    // One string is reused for all entries: assign replaces the previous key but keeps the memory.
    // With the prefix "/a" the key "b" gives "/a/b".
    std::string path;
    for (auto it = map.begin(); it != map.end(); ++it) {
        path.assign(prefix).append(1, '/').append(it.Key().ToString());
        // A missing item ends the walk of this map only. Cells already written stay on the line,
        // and an enclosing map or vector goes on with its next entry.
        if (it.Value() == nullptr) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        putToStream(*it.Value(), path);
    }
}

void CCsvOStream::recursiveOutput(const TELV::CValueVector& vector, const std::string& prefix) {
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const CValue* element = vector[i];
        if (element == nullptr) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        // The index serves as the key, counted from 0: the third element under "/v" has the path
        // "/v/2".
        putToStream(*element, prefix + "/" + std::to_string(i));
    }
}

// ---- CCsvOStreamValueMapLineariser -----------------------------------------------------------

CCsvOStreamValueMapLineariser::CCsvOStreamValueMapLineariser(const TELV::CValueMap& reference, std::ostream& stream,
                                                             const std::string& primaryKey, char valueDelimiter,
                                                             char stringDelimiter)
    : m_CsvStream(stream, valueDelimiter, stringDelimiter), m_sPrimaryKey(primaryKey) {
    // An empty reference writes no header and leaves m_pReference null. Rows are then not
    // filtered, and CCsvOStreamAsTable relies on this by passing an empty map.
    if (!reference.IsEmpty()) {
        // The primary key is taken out of this clone, so the caller's own map keeps its entry. The
        // unique pointer owns the clone.
        m_pReference.reset(static_cast<CValueMap*>(reference.Clone(CValue::TF_REFERENCE)));
        // Has to come before HeaderOfMap: it writes the title of the primary key, which makes that
        // the first column, and removes the entry so that the walk does not title it again.
        removePrimaryKey();
        HeaderOfMap(*m_pReference, std::string());
        m_CsvStream << std::endl;
    }
}

CCsvOStreamValueMapLineariser::CCsvOStreamValueMapLineariser(const TELV::CValueMap& reference, std::ostream& stream,
                                                             char valueDelimiter, char stringDelimiter)
    : CCsvOStreamValueMapLineariser(reference, stream, std::string(), valueDelimiter, stringDelimiter) {}

CCsvOStreamValueMapLineariser::~CCsvOStreamValueMapLineariser() = default;

CCsvOStreamValueMapLineariser& CCsvOStreamValueMapLineariser::operator<<(CCsvOStream::Manipulator manipulator) {
    m_CsvStream << manipulator;
    return *this;
}

// Writes one table line, the primary key first. In the walk that follows, the key is no longer
// part of the reference, so it is filtered out there. The row is walked in its own order, and a
// path it lacks leaves no empty cell; cells therefore stand under their titles only if the row has
// the reference's paths in the same order.
CCsvOStreamValueMapLineariser& CCsvOStreamValueMapLineariser::operator<<(const TELV::CValueMap& row) {
    if (!m_sPrimaryKey.empty()) {
        const TELV::CValue_Key key(m_sPrimaryKey);
        if (row.HasEntry(key)) m_CsvStream.putToStream(*row.Entry(key), std::string());
    }
    OutputOfMap(row, std::string());
    m_CsvStream << std::endl;
    return *this;
}

void CCsvOStreamValueMapLineariser::createTableHeader() {
    // Without a reference nothing at all is written, not even a line end.
    if (!m_pReference) return;
    removePrimaryKey();
    HeaderOfMap(*m_pReference, std::string());
    m_CsvStream << std::endl;
}

// Besides removing the entry this writes its title as a cell, so it belongs at the start of a
// header line. A key that is empty or not in the reference writes nothing.
void CCsvOStreamValueMapLineariser::removePrimaryKey() {
    // The remembered answers may say that the primary key is in the reference, which stops being
    // true below, so they are dropped first.
    m_InReference.clear();
    if (m_sPrimaryKey.empty() || !m_pReference) return;
    const TELV::CValue_Key key(m_sPrimaryKey);
    if (!m_pReference->HasEntry(key)) return;
    if (m_pReference->RemoveEntry(key))
        m_CsvStream << WithoutLeadingSlash(m_sPrimaryKey);
    else
        std::cerr << "warning: could not find primary key in reference object!" << std::endl;
}

// Writes one title for each scalar leaf. A map with "a" holding {"b": 1} and "v" holding the
// vector 5, 6 yields the titles "a/b", "v/0" and "v/1". Together with HeaderOfMap it forms a
// mutual recursion.
void CCsvOStreamValueMapLineariser::createTableHeaderRec(const TELV::CValue& value, const std::string& path) {
    if (IsKind(value, typeid(TELV::CValueMap))) {
        const CValueMap* map = value.Map();
        if (map == nullptr) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        HeaderOfMap(*map, path);
    } else if (IsKind(value, typeid(TELV::CValueVector))) {
        const CValueVector* vector = value.Vector();
        for (unsigned int i = 0; i < vector->Size(); ++i) {
            const CValue* element = vector->Entry(i);
            if (element == nullptr) {
                std::cerr << "Error: could not instantiate the TELV::CValueVector::item!" << std::endl;
                // The missing element gets no title, but the index still counts it, so the later
                // elements keep the paths that match their positions.
                continue;
            }
            createTableHeaderRec(*element, path + "/" + std::to_string(i));
        }
    } else if (IsScalarLeaf(value)) {
        m_CsvStream << WithoutLeadingSlash(path);
    }
}

void CCsvOStreamValueMapLineariser::HeaderOfMap(const TELV::CValueMap& map, const std::string& path) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.Value() == nullptr) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            continue;
        }
        createTableHeaderRec(*it.Value(), path + "/" + it.Key().ToString());
    }
}

// Follows the same path scheme as the header walk, so that a leaf can be looked up in the
// reference by its path. Containers are entered without a lookup; the filter applies to the
// leaves.
void CCsvOStreamValueMapLineariser::recursiveOutput(const TELV::CValue& value, const std::string& path) {
    if (IsKind(value, typeid(TELV::CValueMap))) {
        const CValueMap* map = value.Map();
        if (map == nullptr) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        OutputOfMap(*map, path);
    } else if (IsKind(value, typeid(TELV::CValueVector))) {
        const CValueVector* vector = value.Vector();
        if (vector == nullptr) {
            std::cerr << "Error: could not instantiate the object vector!" << std::endl;
            return;
        }
        for (std::size_t i = 0; i < vector->size(); ++i) {
            const CValue* element = (*vector)[i];
            if (element == nullptr) {
                std::cerr << "Error: could not get the iterator item!" << std::endl;
                return;
            }
            recursiveOutput(*element, path + "/" + std::to_string(i));
        }
    } else if (!path.empty() && (!m_pReference || InReference(path))) {
        // Reached by a leaf with a path if there is no reference or the reference knows that path.
        // Other leaves are dropped without a message, so a row may carry more values than the
        // table has columns.
        m_CsvStream.putToStream(value, std::string());
    }
}

void CCsvOStreamValueMapLineariser::OutputOfMap(const TELV::CValueMap& map, const std::string& path) {
    std::string child;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.Value() == nullptr) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        // The string is overwritten for each entry. Deeper levels build strings of their own from
        // it, so the reference handed down stays valid during the call.
        child.assign(path).append(1, '/').append(it.Key().ToString());
        recursiveOutput(*it.Value(), child);
    }
}

bool CCsvOStreamValueMapLineariser::InReference(const std::string& path) {
    // Every row of a table asks for the same paths; the reference changes
    // only where the primary key is removed, which empties the memory.
    const auto known = m_InReference.find(path);
    if (known != m_InReference.end()) return known->second;
    // Needs a reference to be present; recursiveOutput tests m_pReference before it asks. Negative
    // answers are remembered as well, so surplus values in the rows cost one lookup for the table.
    const bool in = m_pReference->HasEntry(TELV::CValue_Key(path));
    m_InReference.emplace(path, in);
    return in;
}

// ---- CCsvOStreamAsTable ----------------------------------------------------------------------

CCsvOStreamAsTable::CCsvOStreamAsTable(std::ostream& stream, char valueDelimiter, char stringDelimiter,
                                       float indexStep, bool header)
    : m_Lineariser(CValueMap(), stream, valueDelimiter, stringDelimiter),
      m_bHorizontal(false),
      m_fIndexStep(indexStep),
      m_bHeader(header) {}

CCsvOStreamAsTable::~CCsvOStreamAsTable() = default;

// The orientation is kept for all vectors that follow, until Vertical is sent. Maps are not
// affected by it.
CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(Horizontal) {
    m_bHorizontal = true;
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(Vertical) {
    m_bHorizontal = false;
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(CCsvOStream::Manipulator manipulator) {
    CsvStream() << manipulator;
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const TELV::CValueMap& map) {
    WriteMap(map);
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const TELV::CValueVector& vector) {
    WriteVector(vector);
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const TELV::CValue& value) {
    if (IsKind(value, typeid(TELV::CValueMap)))
        WriteMap(*value.Map());
    else if (IsKind(value, typeid(TELV::CValueVector)))
        WriteVector(*value.Vector());
    else
        CsvStream().putToStream(value, std::string());
    return *this;
}

// With the header switched on, each map is a block of two lines, titles and values. Both walks go
// over the same map in the same order, and the lineariser has no reference here, so no scalar is
// filtered out and each value stands under its title.
void CCsvOStreamAsTable::WriteMap(const TELV::CValueMap& map) {
    if (m_bHeader) {
        m_Lineariser.HeaderOfMap(map, std::string());
        CsvStream() << std::endl;
    }
    m_Lineariser.OutputOfMap(map, std::string());
    CsvStream() << std::endl;
}

// Pairs each element with its index times the index step. With step 0.5, the values 7, 8, 9 and
// ';' as the delimiter, the horizontal form is "0;0.5;1" above "7;8;9", the vertical one "0;7",
// "0.5;8" and "1;9" on lines of their own.
void CCsvOStreamAsTable::WriteVector(const TELV::CValueVector& vector) {
    CCsvOStream& csv = CsvStream();
    if (m_bHorizontal) {
        for (std::size_t i = 0; i < vector.size(); ++i) csv.PutDoubleCell(static_cast<float>(i) * m_fIndexStep);
        csv << std::endl;
        csv.recursiveOutput(vector, std::string());
    } else {
        for (std::size_t i = 0; i < vector.size(); ++i) {
            // A missing element ends the table, as the other vector walks do.
            if (vector[i] == nullptr) {
                std::cerr << "Error: could not get the iterator item!" << std::endl;
                return;
            }
            csv.PutDoubleCell(static_cast<float>(i) * m_fIndexStep);
            csv.putToStream(*vector[i], std::string());
            csv << std::endl;
        }
    }
}

// ---- CCsvHeader ------------------------------------------------------------------------------

CCsvHeader::CCsvHeader(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : m_CsvStream(stream, valueDelimiter, stringDelimiter) {}

CCsvHeader::~CCsvHeader() = default;

CCsvHeader& CCsvHeader::operator<<(CCsvOStream::Manipulator manipulator) {
    m_CsvStream << manipulator;
    return *this;
}

// Lines are only queued here. They reach the stream in Finish, because the first line of the
// header states how many there are.
void CCsvHeader::AddHeaderLine(const std::string& key, const std::string& value) {
    m_HeaderLines.push_back("# " + key + ": " + value);
}

void CCsvHeader::AddHeaderLine(const std::string& key, double value) {
    AddHeaderLine(key, Impl::NumberText(value));
}

void CCsvHeader::AddHeaderLine(const std::string& key, int value) { AddHeaderLine(key, std::to_string(value)); }

// Takes the digits as text, so a number beyond the range of int can be given too.
void CCsvHeader::AddIntegerLine(const std::string& key, const std::string& digits) { AddHeaderLine(key, digits); }

// Packs the scalar entries of one level into a single header line; nested maps and vectors are
// left out. With ';' and '"' as delimiters, a = 1 and b = "x" give the value "a"=1;"b"="x"; where
// the last item carries its delimiter as well.
void CCsvHeader::AddMap(const std::string& name, const TELV::CValueMap& map) {
    const char v = m_CsvStream.ValueDelimiter();
    const char s = m_CsvStream.StringDelimiter();
    std::string items;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* value = it.Value();
        if (value == nullptr) continue;
        std::string number;
        if (IsKind(*value, typeid(TELV::CValueLong)))
            number = Impl::NumberText(static_cast<long long>(value->Long()));
        else if (IsKind(*value, typeid(TELV::CValueDouble)))
            number = Impl::NumberText(value->Double());
        else if (IsKind(*value, typeid(TELV::CValueBool)))
            number = value->Bool() ? "1" : "0";
        // An empty number means that the value was none of the three kinds above. Only then is it
        // tested for being a string, whose text is quoted while numbers are not.
        if (!number.empty()) {
            items += s;
            items += it.Key().ToString();
            items += s;
            items += '=';
            items += number;
            items += v;
        } else if (IsKind(*value, typeid(TELV::CValueString))) {
            items += s;
            items += it.Key().ToString();
            items += s;
            items += '=';
            items += s;
            items += value->String();
            items += s;
            items += v;
        }
    }
    AddHeaderLine(name, items);
}

void CCsvHeader::AddVersionInformation() {
    if (TELV::CRegistry::Exists()) {
        const TELV::CRegistry& registry = TELV::CRegistry::Obj();
        const CValue* application = registry.Entry(TELV::CValue_Key("main/application"), false);
        // Without an application name there is no Version line. If only the version is absent, the
        // line holds the application name and the blank after it.
        if (application != nullptr && IsKind(*application, typeid(TELV::CValueString))) {
            const CValue* version = registry.Entry(TELV::CValue_Key("main/version"), false);
            std::string text = application->String();
            text += ' ';
            if (version != nullptr && IsKind(*version, typeid(TELV::CValueString))) text += version->String();
            AddHeaderLine("Version", text);
        }
    }
    // The preprocessor fills in both macros, so this is the moment this source file was compiled,
    // which may be earlier than the rest of the program.
    AddHeaderLine("Build", std::string(__DATE__ ":" __TIME__));
    const TELV::CDate date(true);
    const TELV::CTime time(true);
    AddHeaderLine("Date/Time", std::string(date.ToString('.')) + " " + std::string(time.ToString(':', '.')));
}

void CCsvHeader::AddImageAttributes(const TELV::CImage& image) {
    std::string text;
    if (TELV::CZarnHeaderTools::GetCreator(image, text) && !text.empty()) AddHeaderLine("Creator", text);
    // The same string serves all four queries. It is emptied between them so that the text of one
    // attribute cannot turn up under the title of the next.
    text.clear();
    if (TELV::CZarnHeaderTools::GetDescription(image, text) && !text.empty()) AddHeaderLine("Description", text);
    text.clear();
    if (TELV::CZarnHeaderTools::GetContentType(image, text) && !text.empty()) AddHeaderLine("Content Type", text);
    text.clear();
    if (TELV::CZarnHeaderTools::GetHistory(image, text) && !text.empty()) AddHeaderLine("History", text);
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (TELV::CZarnHeaderTools::GetSpacing(image, sx, sy, sz))
        AddHeaderLine("Spacing", Impl::NumberText(sx) + ", " + Impl::NumberText(sy) + ", " + Impl::NumberText(sz));
    const TELV::CSize& size = image.Size();
    AddHeaderLine("Size", std::to_string(static_cast<int>(size.x)) + ", " + std::to_string(static_cast<int>(size.y)) +
                              ", " + std::to_string(static_cast<int>(size.z)));
    std::uint64_t labels = 0;
    if (TELV::CZarnHeaderTools::GetNumberOfLabels(image, labels))
        AddHeaderLine("No. Of Labels", std::to_string(static_cast<int>(labels)));
}

// The announced count includes the line that states it: three queued lines give "# ZARN-CSV 4
// lines". The text goes to the stream directly and not as cells, so the line-start flag stays as
// it is and the first cell after the header gets no delimiter. The queue is empty afterwards.
void CCsvHeader::Finish() {
    std::ostream& out = m_CsvStream.Stream();
    out << "# ZARN-CSV ";
    Impl::PutUnsigned(out, static_cast<unsigned long long>(m_HeaderLines.size() + 1));
    out << " lines" << std::endl;
    while (!m_HeaderLines.empty()) {
        out << m_HeaderLines.front() << std::endl;
        m_HeaderLines.pop_front();
    }
}

// ---- CCsvOStreamImage ------------------------------------------------------------------------

namespace {

// Collects the pixel line in a buffer and hands it to the stream in large
// pieces; numbers in the default notation.
class CLineBuffer {
public:
    explicit CLineBuffer(std::ostream& stream)
        : m_Stream(stream), m_pBuffer(new char[c_nCapacity + c_nReserve]) {}
    // Whatever is still buffered goes out when the scope is left, also when it is left by an
    // exception.
    ~CLineBuffer() { Flush(); }
    CLineBuffer(const CLineBuffer&) = delete;
    CLineBuffer& operator=(const CLineBuffer&) = delete;

    // Does not check the fill level. The few single characters between two numbers fit into the
    // reserve, and the next number makes the check; a long run of Put calls alone would need a
    // check of its own.
    void Put(char c) { m_pBuffer[m_nUsed++] = c; }
    void PutUnsigned(unsigned long long value) {
        m_nUsed = static_cast<std::size_t>(Impl::FormatUnsigned(m_pBuffer.get() + m_nUsed, value) - m_pBuffer.get());
        Check();
    }
    void PutDouble(double value) {
        m_nUsed = static_cast<std::size_t>(Impl::FormatDouble(m_pBuffer.get() + m_nUsed, value) - m_pBuffer.get());
        Check();
    }
    // Up to c_nBlock values, each after the delimiter; without the first
    // delimiter when the values open the line.
    void PutFloats(const float* values, std::size_t count, char delimiter, bool atLineStart) {
        char* start = m_pBuffer.get() + m_nUsed;
        char* end = Impl::FormatFloats(start, values, count, delimiter);
        if (atLineStart && end != start) {
            // The formatter puts a delimiter before each value, so ";1;2" has to become "1;2" at
            // the start of a line. The ranges overlap, hence memmove. The test for an empty result
            // above keeps the length from going below zero.
            std::memmove(start, start + 1, static_cast<std::size_t>(end - start - 1));
            --end;
        }
        m_nUsed = static_cast<std::size_t>(end - m_pBuffer.get());
        Check();
    }
    // The largest count that PutFloats may be given, since the reserve is worked out from it: 32 *
    // 256 + 256 = 8448 bytes.
    static constexpr std::size_t c_nBlock = 256;
    void Flush() {
        // An empty buffer does not touch the stream, so the destructor writes nothing after an
        // explicit Flush.
        if (m_nUsed != 0) m_Stream.write(m_pBuffer.get(), static_cast<std::streamsize>(m_nUsed));
        m_nUsed = 0;
    }

private:
    // The level at which the buffer is emptied, not its full size, which is 1048576 + 8448 =
    // 1057024 bytes. After each check the fill is below this level, so one more block always fits.
    static constexpr std::size_t c_nCapacity = 1 << 20;
    // Room beyond the capacity for what one call may add (a block of numbers
    // of up to 32 characters each, or a few single characters) before the
    // next check.
    static constexpr std::size_t c_nReserve = 32 * c_nBlock + 256;
    void Check() {
        if (m_nUsed >= c_nCapacity) Flush();
    }
    std::ostream& m_Stream;
    std::unique_ptr<char[]> m_pBuffer;
    std::size_t m_nUsed = 0;
};

// Strides are counted in bytes, so a sample may lie at an address that is not aligned for T.
// Copying the bytes is defined there, while reading through a cast pointer is not.
template <class T>
T Read(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The pixel line of a float image in the default number format: the values
// gathered in blocks and formatted block by block.
void StreamFloatPixels(CCsvOStream& csv, const TELV::CImage& image, bool includeBackground) {
    const TELV::CSize& size = image.Size();
    const TELV::CSize& stride = image.Stride();
    const std::uint32_t nx = static_cast<std::uint32_t>(size.x);
    const std::uint32_t ny = static_cast<std::uint32_t>(size.y);
    const std::uint32_t nz = static_cast<std::uint32_t>(size.z);
    const unsigned char* base = image.Access().Ptr();
    const char delimiter = csv.ValueDelimiter();
    // The values bypass Separate, so the line-start flag is taken over into a local one here and
    // handed back at the end.
    bool first = csv.AtLineStart();
    bool wrote = false;
    CLineBuffer line(csv.Stream());
    float block[CLineBuffer::c_nBlock];
    std::size_t used = 0;
    const bool contiguous = stride.x == static_cast<std::int64_t>(sizeof(float));
    // Must not be called with an empty block: it would clear first without writing a value, and
    // the line would then open with a delimiter. Each call is therefore guarded by the fill count.
    auto put = [&] {
        line.PutFloats(block, used, delimiter, first);
        first = false;
        wrote = true;
        used = 0;
    };
    for (std::uint32_t z = 0; z < nz; ++z) {
        for (std::uint32_t y = 0; y < ny; ++y) {
            const unsigned char* row = base + static_cast<std::int64_t>(z) * stride.z +
                                       static_cast<std::int64_t>(y) * stride.y;
            if (includeBackground && contiguous &&
                reinterpret_cast<std::uintptr_t>(row) % alignof(float) == 0) {
                // A whole row of aligned floats is formatted in place.
                const float* values = reinterpret_cast<const float*>(row);
                for (std::uint32_t x = 0; x < nx; x += CLineBuffer::c_nBlock) {
                    // Rows can differ in alignment when the row stride is no multiple of the float
                    // size. Values gathered from an earlier row have to go out before this one, or
                    // the pixel order would be lost.
                    if (used != 0) put();
                    // The last piece of a row may be shorter: 600 pixels go out as 256, 256 and
                    // 88.
                    const std::size_t count = std::min<std::size_t>(CLineBuffer::c_nBlock, nx - x);
                    line.PutFloats(values + x, count, delimiter, first);
                    first = false;
                    wrote = true;
                }
                continue;
            }
            for (std::uint32_t x = 0; x < nx; ++x) {
                const float v = Read<float>(row + static_cast<std::int64_t>(x) * stride.x);
                // Negative zero compares equal to zero and counts as background; NaN does not and
                // is written. The block is not emptied at the end of a row, so it may hold values
                // of several short rows.
                if (v == 0.0f && !includeBackground) continue;
                block[used++] = v;
                if (used == CLineBuffer::c_nBlock) put();
            }
        }
    }
    if (used != 0) put();
    line.Flush();
    // If all pixels were skipped as background the line is still at its start, and the flag must
    // stay set.
    if (wrote) csv.SetAtLineStart(false);
}

// The pixel line of the scalar types, T the sample type.
template <class T>
void StreamScalarPixels(CCsvOStream& csv, const TELV::CImage& image, bool includeBackground) {
    // Has to be decided at compile time, since StreamFloatPixels reads the samples as float. A
    // float stream with its own number format goes on to the general loop below.
    if constexpr (std::is_same_v<T, float>) {
        if (Impl::HasDefaultNumberFormat(csv.Stream())) {
            StreamFloatPixels(csv, image, includeBackground);
            return;
        }
    }
    constexpr bool floating = std::is_floating_point_v<T>;
    const TELV::CSize& size = image.Size();
    const TELV::CSize& stride = image.Stride();
    const std::uint32_t nx = static_cast<std::uint32_t>(size.x);
    const std::uint32_t ny = static_cast<std::uint32_t>(size.y);
    const std::uint32_t nz = static_cast<std::uint32_t>(size.z);
    const unsigned char* base = image.Access().Ptr();
    std::ostream& out = csv.Stream();
    const bool fast = Impl::HasDefaultNumberFormat(out);
    bool first = csv.AtLineStart();
    bool wrote = false;
    CLineBuffer line(out);
    for (std::uint32_t z = 0; z < nz; ++z) {
        for (std::uint32_t y = 0; y < ny; ++y) {
            const unsigned char* row = base + static_cast<std::int64_t>(z) * stride.z +
                                       static_cast<std::int64_t>(y) * stride.y;
            for (std::uint32_t x = 0; x < nx; ++x) {
                const unsigned char* p = row + static_cast<std::int64_t>(x) * stride.x;
                const T v = Read<T>(p);
                const bool zero = v == T(0);
                if (zero && !includeBackground) continue;
                // On the fast route the delimiters are kept here by means of first; on the other
                // one the cell methods of csv place them and look after the flag. That is why
                // wrote is set on the fast route only.
                if (fast) {
                    if (first)
                        first = false;
                    else
                        line.Put(csv.ValueDelimiter());
                    if constexpr (floating)
                        line.PutDouble(static_cast<double>(v));
                    else
                        line.PutUnsigned(static_cast<unsigned long long>(v));
                    wrote = true;
                } else if constexpr (floating) {
                    csv.PutDoubleCell(static_cast<double>(v));
                } else {
                    csv.PutUnsignedCell(static_cast<unsigned long long>(v));
                }
            }
        }
    }
    line.Flush();
    if (wrote) csv.SetAtLineStart(false);
}

// Each pixel is written as a bracketed pair followed by the delimiter, the last one included. Zero
// pixels are written too; the background option does not reach this function.
void StreamComplexPixels(CCsvOStream& csv, const TELV::CImage& image) {
    const TELV::CSize& size = image.Size();
    const TELV::CSize& stride = image.Stride();
    const std::uint32_t nx = static_cast<std::uint32_t>(size.x);
    const std::uint32_t ny = static_cast<std::uint32_t>(size.y);
    const std::uint32_t nz = static_cast<std::uint32_t>(size.z);
    const unsigned char* base = image.Access().Ptr();
    const std::size_t imaginary = sizeof(float);  // the imaginary part follows the real part
    std::ostream& out = csv.Stream();
    const char delimiter = csv.ValueDelimiter();
    // The two parts need a separator other than the one between pixels. With ';' as the delimiter
    // the line reads "(1,2);(3,4);", with ',' it reads "(1;2),(3;4),".
    const char inner = delimiter == ',' ? ';' : ',';
    const bool fast = Impl::HasDefaultNumberFormat(out);
    CLineBuffer line(out);
    for (std::uint32_t z = 0; z < nz; ++z) {
        for (std::uint32_t y = 0; y < ny; ++y) {
            const unsigned char* row = base + static_cast<std::int64_t>(z) * stride.z +
                                       static_cast<std::int64_t>(y) * stride.y;
            for (std::uint32_t x = 0; x < nx; ++x) {
                const unsigned char* p = row + static_cast<std::int64_t>(x) * stride.x;
                const double re = Read<float>(p);
                const double im = Read<float>(p + imaginary);
                if (fast) {
                    line.Put('(');
                    line.PutDouble(re);
                    line.Put(inner);
                    line.PutDouble(im);
                    line.Put(')');
                    line.Put(delimiter);
                } else {
                    line.Flush();
                    out.put('(');
                    Impl::PutDouble(out, re);
                    out.put(inner);
                    Impl::PutDouble(out, im);
                    out.put(')');
                    out.put(delimiter);
                }
            }
        }
    }
    line.Flush();
}

// The pixel types written as image data.
using StCsvPixelTypes = TELV::PixelTypeSet<
    TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
    TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>, TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
    TELV::StPixelCase<TELV::IMAGE_GREY_F, float>, TELV::StPixelCase<TELV::IMAGE_COMPLEX_F, std::complex<float>>>;

// Picks the writer by the pixel type found at run time. The handler for types outside
// StCsvPixelTypes throws, so no line end is written for them.
void StreamImageData(CCsvOStream& csv, const TELV::CImage& image, bool includeBackground) {
    const TELV::IImage::CType& type = image.Type();
    TELV::DispatchPixelTypeOr<StCsvPixelTypes>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same_v<T, std::complex<float>>)
                StreamComplexPixels(csv, image);
            else
                StreamScalarPixels<T>(csv, image, includeBackground);
        },
        [&] {
            // The name may be null, and %s needs a valid string, so an empty one takes its place.
            const char* name = type.ToString();
            throw CException(c_szCsvOstreamFile, "Xelo::" TELV_ANONYMOUS_NAMESPACE "::StreamImageData",
                             c_nStreamImageDataLine)("image type '%s' not supported.", name != nullptr ? name : "");
        });
    // The whole image is one line: x runs fastest, then y, then z, with no break between rows or
    // slices.
    csv << std::endl;
}

}  // namespace

CCsvOStreamImage::CCsvOStreamImage(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : m_CsvStream(stream, valueDelimiter, stringDelimiter),
      m_bImageData(true),
      m_bImageAttributes(true),
      m_bIncludeBackground(true) {}

CCsvOStreamImage& CCsvOStreamImage::operator<<(All) {
    m_bImageData = m_bImageAttributes = m_bIncludeBackground = true;
    return *this;
}

CCsvOStreamImage& CCsvOStreamImage::operator<<(ImageData) {
    m_bImageData = true;
    return *this;
}

CCsvOStreamImage& CCsvOStreamImage::operator<<(NoImageData) {
    m_bImageData = false;
    return *this;
}

CCsvOStreamImage& CCsvOStreamImage::operator<<(ImageAttributes) {
    m_bImageAttributes = true;
    return *this;
}

CCsvOStreamImage& CCsvOStreamImage::operator<<(NoImageAttributes) {
    m_bImageAttributes = false;
    return *this;
}

CCsvOStreamImage& CCsvOStreamImage::operator<<(IncludeBackgroundVoxel) {
    m_bIncludeBackground = true;
    return *this;
}

// Stays in force for the images that follow, as the other switches do. It concerns scalar images
// only; complex ones are written in full.
CCsvOStreamImage& CCsvOStreamImage::operator<<(NoBackgroundVoxel) {
    m_bIncludeBackground = false;
    return *this;
}

// Writes up to two lines, first the values of the image attributes, then the pixels. An image
// without the attribute entry gets no empty line in its place.
CCsvOStreamImage& CCsvOStreamImage::operator<<(const TELV::CImage& image) {
    if (m_bImageAttributes) {
        const CValue* attributes = image.Attributes().Entry(TELV::CValue_Key(TELV::CZarnHeaderTools::c_sTagImage));
        if (attributes != nullptr) {
            m_CsvStream.putToStream(*attributes, std::string());
            m_CsvStream << std::endl;
        }
    }
    if (m_bImageData) StreamImageData(m_CsvStream, image, m_bIncludeBackground);
    return *this;
}

// ---- CCsvOStreamColumnTable ------------------------------------------------------------------

CCsvOStreamColumnTable::CCsvBindColumns::CCsvBindColumns() : m_nColumns(0), m_nRows(0) {}

void CCsvOStreamColumnTable::CCsvBindColumns::AddColumnVector(TELV::CValueVector* column, std::size_t rows,
                                                             const std::string& title) {
    // The column is stored under its running number, the key by which the table output finds it
    // again. The number must therefore be raised only after the entry is set, and it matches the
    // position of the title.
    SetEntry(TELV::CValue_Key(m_nColumns), column);
    m_Titles.push_back(title);
    ++m_nColumns;
    // The count given with the last column holds for the whole table, so each column needs at
    // least that many entries.
    m_nRows = static_cast<int>(rows);
}

CCsvOStreamColumnTable::CCsvOStreamColumnTable(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : m_CsvStream(stream, valueDelimiter, stringDelimiter) {}

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(CCsvOStream::Manipulator manipulator) {
    m_CsvStream << manipulator;
    return *this;
}

namespace {

// The number a key text reads as in the classic locale (0 when it reads as
// none).
double KeyNumber(const char* text) {
    // Reads a number at the front of the text and ignores what follows, so "3.5 mm" gives 3.5.
    std::istringstream in(text);
    // A new stream takes the global locale, where the decimal sign may be a comma; "3.5" would
    // then be read as 3.
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    return value;
}

}  // namespace

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(const BindValueMap& table) {
    if (table.m_pMap == nullptr) return *this;
    CCsvOStream& csv = CsvStream();
    csv << table.m_sKeyTitle << table.m_sValueTitle << std::endl;
    struct StRow {
        double number;
        const char* key;
        const CValue* value;
    };
    // The rows only point at the keys and values of the map, so the map must stay unchanged until
    // the last line is written.
    std::vector<StRow> rows;
    for (auto it = table.m_pMap->begin(); it != table.m_pMap->end(); ++it) {
        const char* key = it.Key().ToString();
        rows.push_back({table.m_bSorted || table.m_bNumericKeys ? KeyNumber(key) : 0.0, key, it.Value()});
    }
    // Sorts by number and not by text: the keys "10", "9" and "2" come out as 2, 9, 10. The sort
    // is stable, so keys of equal number, among them all that read as 0, keep the order of the
    // map.
    if (table.m_bSorted)
        std::stable_sort(rows.begin(), rows.end(), [](const StRow& a, const StRow& b) { return a.number < b.number; });
    for (const StRow& row : rows) {
        // Sorting implies numeric keys: the number is written in place of the key text even if
        // only m_bSorted is set.
        if (table.m_bSorted || table.m_bNumericKeys)
            csv.PutDoubleCell(row.number);
        else
            csv << row.key;
        // A missing value leaves the key as the only cell of its line.
        if (row.value != nullptr) csv.putToStream(*row.value, std::string());
        csv << std::endl;
    }
    return *this;
}

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(const CCsvBindColumns& columns) {
    CCsvOStream& csv = CsvStream();
    // The column vectors are looked up once, while the titles are written, and not again for each
    // row.
    std::vector<const CValueVector*> vectors;
    for (int i = 0; i < columns.ColumnCount(); ++i) {
        csv << columns.Titles()[static_cast<std::size_t>(i)];
        const CValue* column = columns.Entry(TELV::CValue_Key(i), true);
        vectors.push_back(column->Vector());
    }
    csv << std::endl;
    for (int j = 0; j < columns.RowCount(); ++j) {
        // Takes entry j of each column. A scalar fills one cell; a map or vector would spread over
        // several and shift the columns to its right.
        for (const CValueVector* column : vectors)
            csv.putToStream(*column->Entry(TELV::CValue_Key(j), true), std::string());
        csv << std::endl;
    }
    return *this;
}

}  // namespace Xelo
