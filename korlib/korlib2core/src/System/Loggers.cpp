/*
 * Implements three log targets behind the CLogger interface: an output stream, a string in memory
 * and one that discards everything. In the first two, Log writes the current prefix and then the
 * text, while LogIncremental continues a line without a prefix. The string logger sends its text
 * and its << operators through LogIncremental, which also enforces the size limit.
 */
#include <cstdarg>
#include <iostream>
#include <ostream>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CNullLogger.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/System/CStringLogger.h"

namespace TELV {

// ---- CStreamLogger ----

CStreamLogger::CStreamLogger(std::ostream& stream) : CLogger(nullptr), m_pStream(&stream) {}

// A copy writes to the same stream, which has to outlive every logger that points to it.
CStreamLogger::CStreamLogger(const CStreamLogger& other) = default;
CStreamLogger& CStreamLogger::operator=(const CStreamLogger& other) = default;

CStreamLogger::~CStreamLogger() = default;

void CStreamLogger::Log(const char* text, bool newline) {
    // Held from the prefix to the line end, so that threads sharing this logger cannot mix their
    // lines or change m_strCurPrefix in between.
    CCriticalSectionGuard guard(m_lock);
    ParsePrefix();
    *m_pStream << m_strCurPrefix;
    if (text) *m_pStream << text;
    if (newline) *m_pStream << std::endl;
}

void CStreamLogger::LogIncremental(const char* text, bool newline) {
    CCriticalSectionGuard guard(m_lock);
    if (text) *m_pStream << text;
    if (newline) *m_pStream << std::endl;
}

std::ostream& CStreamLogger::Stream() { return *m_pStream; }

// Text already sent to a stream cannot be taken back, so no size limit applies here.
void CStreamLogger::HandleMaxSize(std::uint64_t) {}

// Built before the other static objects of the library, so that their
// constructors and destructors may log.
__attribute__((init_priority(200))) CStreamLogger kor_cout(std::cout);
__attribute__((init_priority(200))) CStreamLogger kor_cerr(std::cerr);

// ---- CStringLogger ----

CStringLogger::CStringLogger(const CValueMap* settings) : CLogger(nullptr) { Init(settings); }

CStringLogger::CStringLogger(const CStringLogger& other) = default;
CStringLogger& CStringLogger::operator=(const CStringLogger& other) = default;

CStringLogger::~CStringLogger() = default;

void CStringLogger::Init(const CValueMap* settings) { CLogger::Init(settings); }

void CStringLogger::Log(const char* text, bool newline) {
    ParsePrefix();
    m_strText.Add(m_strCurPrefix);
    // The prefix is added before this call, so it counts towards the size limit checked there.
    LogIncremental(text, newline);
}

void CStringLogger::LogIncremental(const char* text, bool newline) {
    m_strText.Add(text);
    if (newline) m_strText.Add("\r\n");
    HandleMaxSize(m_strText.size());
}

void CStringLogger::LogVar(const char*, ...) {
    throw CException(TELV_EXLOC0("TELV::CStringLogger::LogVar"),
                     "Variable data logging is not supported by this logger!");
}

// Drops the oldest characters and keeps the newest: with a limit of 10 and a size of 13, the first
// 3 go, even in the middle of a line. A limit of 0 means no limit. The last test keeps the erased
// count within the text.
void CStringLogger::HandleMaxSize(std::uint64_t size) {
    if (m_nMaxSize != 0 && size > static_cast<std::uint64_t>(m_nMaxSize) && size <= m_strText.size())
        m_strText.erase(0, size - static_cast<std::uint64_t>(m_nMaxSize));
}

CLogger& CStringLogger::operator<<(const char* text) {
    LogIncremental(text, false);
    return *this;
}

CLogger& CStringLogger::operator<<(bool value) {
    LogIncremental(value ? "true" : "false", false);
    return *this;
}

namespace {

// Uses a new stream with default formatting for each value, so a double gets six significant
// digits: 3.14159265 becomes "3.14159".
template <class T>
std::string Formatted(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

CLogger& CStringLogger::operator<<(long value) {
    LogIncremental(Formatted(value).c_str(), false);
    return *this;
}

CLogger& CStringLogger::operator<<(unsigned long value) {
    LogIncremental(Formatted(value).c_str(), false);
    return *this;
}

CLogger& CStringLogger::operator<<(double value) {
    LogIncremental(Formatted(value).c_str(), false);
    return *this;
}

// The manipulator acts on a temporary stream and only the characters it produces are kept.
// std::endl adds "\n", not the "\r\n" of LogIncremental, and std::hex has no effect on later
// numbers.
CLogger& CStringLogger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    std::ostringstream os;
    os << manipulator;
    LogIncremental(os.str().c_str(), false);
    return *this;
}

// ---- CNullLogger ----

CNullLogger::~CNullLogger() = default;

void CNullLogger::Log(const char*, bool) {}
void CNullLogger::LogIncremental(const char*, bool) {}
// Ignores the call, where CStringLogger throws.
void CNullLogger::LogVar(const char*, ...) {}
void CNullLogger::HandleMaxSize(std::uint64_t) {}

// These overloads return without formatting anything, though the caller still evaluates the
// arguments.
CLogger& CNullLogger::operator<<(std::ostream& (*)(std::ostream&)) { return *this; }
CLogger& CNullLogger::operator<<(const std::string&) { return *this; }
CLogger& CNullLogger::operator<<(double) { return *this; }
CLogger& CNullLogger::operator<<(float) { return *this; }
CLogger& CNullLogger::operator<<(unsigned long) { return *this; }
CLogger& CNullLogger::operator<<(unsigned int) { return *this; }
CLogger& CNullLogger::operator<<(unsigned short) { return *this; }
CLogger& CNullLogger::operator<<(unsigned char) { return *this; }
CLogger& CNullLogger::operator<<(long) { return *this; }
CLogger& CNullLogger::operator<<(short) { return *this; }
CLogger& CNullLogger::operator<<(int) { return *this; }
CLogger& CNullLogger::operator<<(char) { return *this; }
CLogger& CNullLogger::operator<<(bool) { return *this; }
CLogger& CNullLogger::operator<<(const char*) { return *this; }

}  // namespace TELV
