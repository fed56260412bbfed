// Cell writer of the feature tables: value trees as semicolon-separated text.
//
// A CCsvOStream writes cells onto a caller's standard output stream (it never
// opens, closes or positions the stream, and never sets its precision, width
// or flags). Every cell but the first of a line is preceded by the value
// delimiter; text cells are enclosed in the string delimiter without any
// escaping; std::endl ends a line.
//
//   std::ofstream file("features.csv");
//   CCsvOStream csv(file, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter);
//   csv << "label" << CValueLong(3) << std::endl;         // "label";3
//   csv << featureMap << std::endl;                       // all scalar leaves
//
// Numbers are written by the stream's own insertion (its precision and flags
// apply) but always with '.' as decimal point and without digit grouping,
// whatever locale the stream or the process uses.
//
// Map entries are written in the value map's key order: integer keys first,
// then text keys by length, then bytewise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace TELV {

class CValue;
class CValueBool;
class CValueDouble;
class CValueLong;
class CValueMap;
class CValueVector;

class CCsvOStream {
public:
    enum EDlimiterAtNewLine { eNoDelimiterAtNewLine = 0, eDelimiterAtNewLine = 1 };

    // The conventional delimiters: the semicolon and the double quotation mark.
    static const char s_cValueDelimiter;
    static const char s_cStringDelimiter;
    // Process-wide: when 1, every line end written through the writers of the
    // feature I/O library is preceded by one value delimiter. Initially 0.
    static EDlimiterAtNewLine s_bDelimiterAtNewLine;

    CCsvOStream(std::ostream& stream, char valueDelimiter, char stringDelimiter);
    virtual ~CCsvOStream();

    char ValueDelimiter() const { return m_cValueDelimiter; }
    char StringDelimiter() const { return m_cStringDelimiter; }
    std::ostream& Stream() const { return m_stream; }

    // One text cell (a standard string up to its first NUL).
    CCsvOStream& operator<<(const std::string& text);
    CCsvOStream& operator<<(const char* text);
    // One number cell.
    CCsvOStream& operator<<(const CValueLong& value);
    CCsvOStream& operator<<(const CValueDouble& value);
    CCsvOStream& operator<<(const CValueBool& value);
    // A scalar: one cell; a map or vector: all its scalar leaves. No line end.
    CCsvOStream& operator<<(const CValue& value);
    CCsvOStream& operator<<(const CValueMap& value);
    CCsvOStream& operator<<(const CValueVector& value);
    // std::endl ends the line; any other manipulator goes to the stream.
    CCsvOStream& operator<<(std::ostream& (*manipulator)(std::ostream&));

protected:
    // One text cell.
    void putStringToStream(const char* text);
    // The value dispatch: numbers and texts as cells, maps and vectors by
    // their leaves, anything else only a diagnostic on the standard error.
    void putToStream(const CValue& value, const std::string& path);
    // The leaves of a container in key (index) order.
    void recursiveOutput(const CValueMap& map, const std::string& path);
    void recursiveOutput(const CValueVector& vector, const std::string& path);

    // Writes the value delimiter unless this is the first cell of the line.
    void beginCell();
    // Number cells.
    void putNumber(std::int32_t value);
    void putNumber(double value);
    void putNumber(float value);
    void putBool(bool value);
    // The line end: the optional trailing delimiter, std::endl, line start.
    void endLine();
    // The manipulator operator's work, shared by the table writers.
    void applyManipulator(std::ostream& (*manipulator)(std::ostream&));

    std::ostream& m_stream;
    char m_cValueDelimiter;
    char m_cStringDelimiter;
    bool m_bLineStart;
};

namespace Impl {

// Numbers through a stream's insertion with its flags and precision, but with
// '.' as decimal point and no digit grouping.
void PutNumber(std::ostream& os, std::int32_t value);
void PutNumber(std::ostream& os, std::int64_t value);
void PutNumber(std::ostream& os, double value);
void PutNumber(std::ostream& os, float value);
void PutNumber(std::ostream& os, bool value);

// True when the manipulator is std::endl.
bool IsEndl(std::ostream& (*manipulator)(std::ostream&));

// A leaf path as a column name: without its leading '/'.
std::string HeaderPath(const std::string& path);

}  // namespace Impl

}  // namespace TELV
