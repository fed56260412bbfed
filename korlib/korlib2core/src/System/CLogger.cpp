/*
 * Supplies what loggers share: settings, the line prefix, the words for data types and the
 * conversion of values to text. It has no output of its own: the streaming operators end in the
 * virtual Stream(), which like Log and LogIncremental throws unless a derived class overrides it.
 * LogVar runs the full course under m_lock: HandleMaxSize, ParsePrefix, then the formatted text.
 * The streaming operators for plain values take no lock, so callers keep a chain of them together
 * with lock and unlock.
 */
#include "korlib2core/System/CLogger.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace TELV {

namespace {

// The value as compact XML text (validation off, compact vectors on).
std::string ValueToXmlText(const CValue* value) {
    std::ostringstream os;
    SerializeStream(new CXmlSerializer2(false, true, nullptr), value, os, true);
    return os.str();
}

void AppendTwo(std::string& out, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    out += buf;
}

}  // namespace

// During construction this runs CLogger::Init even for a derived object, so a derived class has to
// call its own Init from its own constructor.
CLogger::CLogger(const CValueMap* settings) { Init(settings); }

// The lock is left out here and in the assignment: each logger keeps its own.
CLogger::CLogger(const CLogger& other)
    : m_bStatus(other.m_bStatus),
      m_strPattern(other.m_strPattern),
      m_strCurPrefix(other.m_strCurPrefix),
      m_eDataType(other.m_eDataType),
      m_nMaxSize(other.m_nMaxSize) {}

CLogger& CLogger::operator=(const CLogger& other) {
    if (this != &other) {
        m_bStatus = other.m_bStatus;
        m_strPattern = other.m_strPattern;
        m_strCurPrefix = other.m_strCurPrefix;
        m_eDataType = other.m_eDataType;
        m_nMaxSize = other.m_nMaxSize;
    }
    return *this;
}

CLogger::~CLogger() = default;

// An absent key leaves the current value alone, so a second call changes just what its settings
// name.
void CLogger::Init(const CValueMap* settings) {
    if (!settings) return;
    const CValue* pattern = settings->Entry("Prefix");
    if (!pattern) pattern = settings->Entry("LogPrefix");
    if (pattern) m_strPattern = pattern->String();
    const CValue* maxSize = settings->Entry("MaxSize");
    if (!maxSize) maxSize = settings->Entry("LogMaxSize");
    if (maxSize) m_nMaxSize = static_cast<std::int64_t>(maxSize->Long());
}

void CLogger::Log(const char*, bool) {
    throw CExUnimp(TELV_EXLOC0("TELV::CLogger::Log"), "Standard logging not supported by this logger!");
}

void CLogger::LogIncremental(const char*, bool) {
    throw CExUnimp(TELV_EXLOC0("TELV::CLogger::LogIncremental"), "Incremental logging not supported by this logger!");
}

std::ostream& CLogger::LogStream() {
    throw CExUnimp(TELV_EXLOC0("TELV::CLogger::LogStream"),
                   "This method is deprecated! Use operator<<() methods for streaming.");
}

// A logger that does not override this throws from every operator that reaches the stream.
std::ostream& CLogger::Stream() {
    throw CExUnimp(TELV_EXLOC0("TELV::CLogger::Stream"), "Streaming is not supported by this logger!");
}

CLogger& CLogger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    Stream() << manipulator;
    return *this;
}

CLogger& CLogger::operator<<(const std::string& text) {
    Stream() << text;
    return *this;
}

CLogger& CLogger::operator<<(double value) {
    Stream() << value;
    return *this;
}

CLogger& CLogger::operator<<(float value) { return *this << static_cast<double>(value); }

CLogger& CLogger::operator<<(unsigned long value) {
    Stream() << value;
    return *this;
}

CLogger& CLogger::operator<<(unsigned int value) { return *this << static_cast<unsigned long>(value); }
CLogger& CLogger::operator<<(unsigned short value) { return *this << static_cast<unsigned long>(value); }
CLogger& CLogger::operator<<(unsigned char value) { return *this << static_cast<unsigned long>(value); }

CLogger& CLogger::operator<<(long value) {
    Stream() << value;
    return *this;
}

CLogger& CLogger::operator<<(short value) { return *this << static_cast<long>(value); }
CLogger& CLogger::operator<<(int value) { return *this << static_cast<long>(value); }
// Characters are logged as numbers: 'A' gives 65. Going through signed char makes the byte 0xFF
// come out as -1 on every platform, whether plain char is signed there or not.
CLogger& CLogger::operator<<(char value) { return *this << static_cast<long>(static_cast<signed char>(value)); }

// Writes the word itself, so the result does not depend on the stream's boolalpha flag.
CLogger& CLogger::operator<<(bool value) {
    Stream() << (value ? "true" : "false");
    return *this;
}

CLogger& CLogger::operator<<(const char* text) {
    // Streaming a null char pointer is undefined behaviour in the standard library, so null writes
    // nothing.
    if (text) Stream() << text;
    return *this;
}

const char* CLogger::DataTypeWord(EnLogdataType type) {
    switch (type) {
        case LDT_INIT: return "INIT: ";
        case LDT_SHUTDOWN: return "SHUTDOWN: ";
        case LDT_WARNING: return "WARNING: ";
        case LDT_ERROR: return "ERROR: ";
        case LDT_CRITICAL: return "CRITICAL: ";
        default: return "";
    }
}

// The word appears only when the type changes: setting LDT_ERROR twice in a row writes "ERROR: "
// once. If Stream() throws, the old type stays, so a later attempt writes the word again.
void CLogger::SetDataType(EnLogdataType type) {
    if (type != m_eDataType) {
        CCriticalSectionGuard guard(m_lock);
        Stream() << DataTypeWord(type);
    }
    m_eDataType = type;
}

// Writes nothing; it makes the next SetDataType with a real type write its word even if that type
// was the last one used.
void CLogger::UnsetDataType() { m_eDataType = LDT_NONE; }

void CLogger::SetLinePrefix(const char* pattern) { m_strPattern = pattern ? pattern : ""; }

bool CLogger::IsStatusOk() { return m_bStatus; }

// "[%d %tm] " on 5 March 2024 at 09:07:03 and 45 ms gives "[03/05/2024 09:07:03.045] ", month
// first. After any other character the '%' is dropped and the character kept, so "%%" gives "%".
std::string CLogger::FormatPrefix(const std::string& pattern, int day, int month, int year, int hours, int minutes,
                                  int seconds, int milliseconds) {
    std::string out;
    const size_t n = pattern.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= n) break;  // a '%' at the end gives nothing
        const char k = pattern[++i];
        if (k == 'd') {
            char buf[48];
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", month, day, year);
            out += buf;
        } else if (k == 't') {
            AppendTwo(out, hours);
            out += ':';
            AppendTwo(out, minutes);
            out += ':';
            AppendTwo(out, seconds);
            // An 'm' directly after "%t" is always taken as the request for milliseconds, so
            // "%tms" ends in ".045s" and not in "ms".
            if (i + 1 < n && pattern[i + 1] == 'm') {
                ++i;
                char buf[16];
                std::snprintf(buf, sizeof buf, ".%03d", milliseconds);
                out += buf;
            }
        } else {
            out += k;
        }
    }
    return out;
}

// Fills the shared m_strCurPrefix, so LogVar and CFileLogger::Log call it with m_lock held. A
// pattern without '%' is copied without reading the clock.
void CLogger::ParsePrefix() {
    if (m_strPattern.find('%') == std::string::npos) {
        m_strCurPrefix = m_strPattern;
        return;
    }
    const CDate date(true);
    const CTime time(true);
    m_strCurPrefix = FormatPrefix(m_strPattern, date.Day(), date.Month(), date.Year(), time.Hours(), time.Minutes(),
                                  time.Seconds(), time.Milliseconds());
}

// No line end is added: the format has to bring its own '\n'.
void CLogger::LogVar(const char* format, ...) {
    CCriticalSectionGuard guard(m_lock);
    // Comes before any output, since it may replace the file into which the prefix and text go.
    HandleMaxSize(0);
    ParsePrefix();
    std::ostream& os = Stream();
    os << m_strCurPrefix;
    // A null format leaves just the prefix. Returning before va_start means no va_end is owed.
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            // In the file logger each of these characters passes through
            // CLineWriteThrough::overflow, so a '\n' in the format syncs the file at once.
            os.put(*p);
            continue;
        }
        // A '%' at the very end stops the loop, which still leads to va_end.
        if (!*++p) break;
        char c = *p;
        bool isLong = false;
        if (c == 'l') {
            if (!*++p) break;
            c = *p;
            isLong = true;
        }
        // Widths and precisions are not understood: in "%5d" the "%5" is dropped, the 'd' is
        // written as text and no argument is taken. "%%" writes nothing here, unlike in
        // FormatPrefix.
        switch (c) {
            case 'd': os << static_cast<std::int32_t>(va_arg(ap, int)); break;
            case 'u': os << static_cast<std::uint32_t>(va_arg(ap, unsigned int)); break;
            // The stream's own format applies, by default six significant digits: 3.14159265 gives
            // 3.14159.
            case 'f': os << va_arg(ap, double); break;
            case 's':
                if (!isLong) {
                    const char* s = va_arg(ap, const char*);
                    os << (s ? s : "(null)");
                }
                break;
            default: break;  // both (or all three) characters are dropped
        }
    }
    va_end(ap);
}

// Null writes nothing. The casts pick the overload for text or numbers explicitly; other kinds of
// value are logged as XML.
CLogger& CLogger::operator<<(const CValue* value) {
    if (!value) return *this;
    switch (value->GenericType()) {
        case CValue::VALTYPE_BOOL: return *this << (value->Bool() ? "true" : "false");
        case CValue::VALTYPE_LONG: return *this << static_cast<long>(value->Long());
        case CValue::VALTYPE_DOUBLE: return *this << value->Double();
        case CValue::VALTYPE_STRING: return *this << static_cast<const std::string&>(value->String());
        case CValue::VALTYPE_POINTER: {
            char buf[64];
            // Padded with zeros to 16 digits: address 0x1234 gives "[Pointer:
            // 0x0000000000001234]".
            std::snprintf(buf, sizeof buf, "[Pointer: 0x%016" PRIxPTR "]",
                          reinterpret_cast<std::uintptr_t>(value->VoidPointer()));
            return *this << static_cast<const char*>(buf);
        }
        // The temporary string lives until the whole expression ends, so the pointer stays valid
        // while it is written.
        default: return *this << static_cast<const char*>(ValueToXmlText(value).c_str());
    }
}

// Each lock needs its unlock: an exception thrown between the two leaves the logger's lock held.
CLogger& lock(CLogger& logger) {
    logger.Lock().Enter();
    return logger;
}

CLogger& unlock(CLogger& logger) {
    logger.Lock().Leave();
    return logger;
}

// Empty text without a line end leaves only what Log itself adds, which in the file logger is the
// prefix, after a rotation if one is due.
CLogger& prefix(CLogger& logger) {
    logger.Log("", false);
    return logger;
}

CLogger& notype(CLogger& logger) {
    logger.UnsetDataType();
    return logger;
}

// The object is turned into text completely before the logger is touched, so an exception while
// serializing leaves no partial output in the log. As a C string, the text ends at the first null
// character.
CLogger& operator<<(CLogger& logger, const serialize& object) {
    std::ostringstream os;
    SerializeStream(object.m_pSerializer, object.m_pValue, os, true);
    const std::string text = os.str();
    return logger << text.c_str();
}

CLogger& operator<<(CLogger& logger, const type& object) {
    logger.SetDataType(object.m_eType);
    return logger;
}

}  // namespace TELV
