/*
 * Builds an exception's text piece by piece in a single string. The constructors write a location
 * header into it, and the call operators leave their object alone and return a longer copy, so
 * calls can be chained at a throw site. Formatted text passes through Expand, which cuts it to a
 * fixed limit, and then through Appended. Numbers and strings are first turned into plain text and
 * then handed to the format operator as a %s argument, which puts them under the same limit.
 */
#include "Xelo/Utils/CException.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

#include "Xelo/Utils/NumberText.h"

namespace Xelo {

namespace {

// Expands a format into at most c_nMaxExpansion characters (a buffer of 2048
// bytes whose last byte is forced to zero).
std::string Expand(const char* format, va_list args) {
    if (format == nullptr || *format == '\0') return std::string();
    char buffer[CException::c_nMaxExpansion + 1];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    buffer[CException::c_nMaxExpansion] = '\0';
    // A negative result reports a failed conversion; the buffer is then not used and nothing is
    // appended.
    if (n < 0) return std::string();
    // vsnprintf returns the length the full expansion would have had, not what it stored. For 3000
    // characters n is 3000 and only 2047 are kept; for 10 all 10 are.
    const std::size_t kept =
        static_cast<std::size_t>(n) < CException::c_nMaxExpansion ? static_cast<std::size_t>(n)
                                                                   : CException::c_nMaxExpansion;
    return std::string(buffer, kept);
}

}  // namespace

namespace Impl {

std::string LocationHeader(const std::string& file, const std::string& function, std::int32_t line) {
    char number[CException::c_nMaxExpansion + 1];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(line));
    number[CException::c_nMaxExpansion] = '\0';
    std::string text;
    // The fixed parts take 35 characters, so 40 leaves room for a five-character line number; a
    // longer one merely makes the string grow.
    text.reserve(function.size() + file.size() + 40);
    text += "Function '";
    text += function;
    text += "'\n in File '";
    text += file;
    text += "'\n at Line ";
    text += number;
    text += ":\n";
    return text;
}

std::string FirstWord(const std::string& text) {
    std::istringstream in(text);
    // The classic locale fixes which characters count as blanks, whatever global locale the
    // program has set. "disk 7" gives "disk".
    in.imbue(std::locale::classic());
    std::string word;
    in >> word;
    return word;
}

void AbortFromGuard(const char* operation, const char* text) {
    // A stream set to throw could raise a second exception here; it is swallowed so that abort is
    // still reached.
    try {
        if (text != nullptr)
            std::cerr << "CRITICAL! 'Xelo::CException::" << operation << "()' catched std::exception! '" << text
                      << "'" << std::endl;
        else
            std::cerr << "CRITICAL! 'Xelo::CException::" << operation << "' catched unknown exception!"
                      << std::endl;
    } catch (...) {
    }
    std::abort();
}

}  // namespace Impl

CException::CException() = default;

CException::CException(const std::string& file, const std::string& function, std::int32_t line) {
    FillMessage(file, function, line);
}

CException::CException(const std::string& file, const std::string& function, std::int32_t line,
                       const std::string& message) {
    FillMessage(file, function, line);
    m_sMessage += message;
}

CException::CException(const char* file, const char* function, std::int32_t line, const char* format, ...) {
    // A null name becomes an empty one, since a std::string must not be built from null. The
    // header bypasses Expand, so a percent sign in a path stays literal and the header does not
    // use up the expansion limit.
    m_sMessage = Impl::LocationHeader(file ? file : "", function ? function : "", line);
    va_list args;
    va_start(args, format);
    m_sMessage += Expand(format, args);
    va_end(args);
}

CException::CException(const CException& other) : std::exception(other), m_sMessage(other.m_sMessage) {}

CException& CException::operator=(const CException& other) {
    // Copying the text may need memory. The handlers do not return, so a failed assignment ends
    // the process instead of reaching the caller.
    try {
        m_sMessage = other.m_sMessage;
        return *this;
    } catch (const std::exception& e) {
        Impl::AbortFromGuard("operator =", e.what());
    } catch (...) {
        Impl::AbortFromGuard("operator =", nullptr);
    }
}

CException::~CException() = default;

const char* CException::what() const noexcept {
    try {
        // The pointer refers to this object's own string and holds only until the object is
        // assigned to or destroyed.
        return m_sMessage.c_str();
    } catch (const std::exception& e) {
        Impl::AbortFromGuard("what", e.what());
    } catch (...) {
        Impl::AbortFromGuard("what", nullptr);
    }
}

void CException::FillMessage(const std::string& file, const std::string& function, std::int32_t line) {
    m_sMessage = Impl::LocationHeader(file, function, line);
}

CException CException::Appended(const char* text, std::size_t length) const {
    CException copy;
    // Reserving for both parts before copying lets the text be joined with one allocation.
    copy.m_sMessage.reserve(m_sMessage.size() + length);
    copy.m_sMessage = m_sMessage;
    copy.m_sMessage.append(text, length);
    return copy;
}

CException CException::operator()() const { return *this; }

CException CException::operator()(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    // The expansion goes into a separate string first, so an argument may point into this
    // exception's own what() text.
    const std::string text = Expand(format, args);
    va_end(args);
    return Appended(text.data(), text.size());
}

namespace {
template <class T>
CException AppendNumber(const CException& e, T value) {
    const std::string text = Impl::NumberText(value);
    return e("%s", text.c_str());
}
}  // namespace

// A literal 0 matches this overload exactly and is not taken as a null format. Types without an
// overload of their own, such as short, are promoted to int and land here too.
CException CException::operator()(int value) const { return AppendNumber(*this, value); }
CException CException::operator()(unsigned int value) const { return AppendNumber(*this, value); }
CException CException::operator()(long value) const { return AppendNumber(*this, value); }
CException CException::operator()(unsigned long value) const { return AppendNumber(*this, value); }
CException CException::operator()(long long value) const { return AppendNumber(*this, value); }
CException CException::operator()(unsigned long long value) const { return AppendNumber(*this, value); }
CException CException::operator()(unsigned short value) const { return AppendNumber(*this, value); }
CException CException::operator()(unsigned char value) const { return AppendNumber(*this, value); }
CException CException::operator()(double value) const { return AppendNumber(*this, value); }
CException CException::operator()(float value) const { return AppendNumber(*this, value); }

// Only a std::string argument comes here; a string literal selects the format operator instead.
CException CException::operator()(const std::string& text) const {
    const std::string word = Impl::FirstWord(text);
    return (*this)("%s", word.c_str());
}

}  // namespace Xelo
