// The exception of the in-house algorithm library Xelo.
//
// One text: a three-line location header followed by the message proper,
//
//   Function 'Xelo::sliceindex'
//    in File 'libXelo/src/Algorithm/Filter/SliceFiller.cpp'
//    at Line 42:
//   Invalid index
//
// Every throw site builds a location object and extends a copy of it with the
// call operator, which never changes the object it is applied to:
//
//   throw XELO_EXCEPTION("Xelo::CMorphology::Erode")("Invalid edge condition");
//   throw Xelo::CException(__FILE__, "Xelo::Foo", __LINE__)("size %d too small ", n)(name)(".");
//
// The format form expands printf-style (at most 2047 characters per call). The
// value forms append a value's text literally, never as a format: numbers in
// the default notation of a text stream (integers in decimal, floating-point
// numbers with six significant digits) and, for a std::string, only its first
// blank-delimited word. So a text that comes from outside (a file name, a
// label) is appended with ("%s", text.c_str()) when it is wanted whole, and is
// never passed as the format itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#if defined(__GNUC__)
#define XELO_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define XELO_PRINTF_FORMAT(f, a)
#endif

// A location object for the current source file and line.
#define XELO_EXCEPTION(function) ::Xelo::CException(::Xelo::Impl::SourceName(__FILE__), (function), __LINE__)

namespace Xelo {

namespace Impl {

// The project-relative name of a source file of this library: the path from
// its last "libXelo/" folder on, whatever folder the build ran in and however
// the compiler was handed the file. Other paths are kept whole.
constexpr const char* SourceName(const char* path) {
    constexpr char folder[] = "libXelo/";
    const char* result = path;
    for (const char* p = path; *p; ++p) {
        if (p != path && p[-1] != '/') continue;
        std::size_t i = 0;
        while (folder[i] && p[i] == folder[i]) ++i;
        if (!folder[i]) result = p;
    }
    return result;
}

}  // namespace Impl

class CException : public std::exception {
public:
    // Most characters one format expansion keeps (a longer one is cut).
    static constexpr std::size_t c_nMaxExpansion = 2047;

    // The text is the location header of (function, file, line).
    CException(const std::string& file, const std::string& function, std::int32_t line);
    // The header, then the message unchanged.
    CException(const std::string& file, const std::string& function, std::int32_t line,
               const std::string& message);
    // The header, then the format expanded with the further arguments.
    CException(const char* file, const char* function, std::int32_t line, const char* format, ...)
        XELO_PRINTF_FORMAT(5, 6);
    CException(const CException& other);
    CException& operator=(const CException& other);
    ~CException() override;

    // A copy of this exception.
    CException operator()() const;
    // A copy whose text has the expanded format appended; an empty or null
    // format appends nothing.
    CException operator()(const char* format, ...) const XELO_PRINTF_FORMAT(2, 3);

    // Copies with a value's text appended (see the file comment).
    CException operator()(int value) const;
    CException operator()(unsigned int value) const;
    CException operator()(long value) const;
    CException operator()(unsigned long value) const;
    CException operator()(long long value) const;
    CException operator()(unsigned long long value) const;
    CException operator()(unsigned short value) const;
    CException operator()(unsigned char value) const;
    CException operator()(double value) const;
    CException operator()(float value) const;
    // Appends the first blank-delimited word of the text (nothing for an
    // empty or blank text).
    CException operator()(const std::string& text) const;

    // The whole text, header included.
    const char* what() const noexcept override;

protected:
    // Replaces the whole text by the location header.
    void FillMessage(const std::string& file, const std::string& function, std::int32_t line);

private:
    CException();
    CException Appended(const char* text, std::size_t length) const;

    std::string m_sMessage;
};

namespace Impl {
// The location header "Function '<function>'\n in File '<file>'\n at Line <line>:\n".
std::string LocationHeader(const std::string& file, const std::string& function, std::int32_t line);
// The first blank-delimited word of a text, as a text stream reads it.
std::string FirstWord(const std::string& text);
// What the guards of what and operator= do when an exception escapes: the line
// "CRITICAL! 'Xelo::CException::<operation>()' catched std::exception! '<text>'"
// (or, with a null text, "CRITICAL! 'Xelo::CException::<operation>' catched
// unknown exception!") on the standard error stream, then abort.
[[noreturn]] void AbortFromGuard(const char* operation, const char* text);
}  // namespace Impl

}  // namespace Xelo
