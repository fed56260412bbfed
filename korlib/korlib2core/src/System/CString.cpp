#include "korlib2core/System/CString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

namespace {

constexpr size_t kPrintBufferSize = 1024;
constexpr size_t kPrintfLimit = 8192;  // at most 8191 characters and the NUL

// The shared formatting buffer; used only under CString's class-wide lock.
char g_printBuffer[kPrintBufferSize];

size_t TextLength(const char* p, size_t n) {
    if (!p) return 0;
    if (n == CString::NPOS) return std::strlen(p);
    return strnlen(p, n);
}

// A printf format made for one call (valid to the end of the expression).
struct StFormat {
    char text[16];
};

// "%0_d"-style format with the digit w, or the plain one outside 1..9.
StFormat WidthFormat(const char* lengthModifier, int w) {
    StFormat f;
    if (w >= 1 && w <= 9)
        std::snprintf(f.text, sizeof f.text, "%%0%d%sd", w, lengthModifier);
    else
        std::snprintf(f.text, sizeof f.text, "%%%sd", lengthModifier);
    return f;
}

StFormat PrecisionFormat(char conversion, int p) {
    StFormat f;
    if (p >= 1 && p <= 9)
        std::snprintf(f.text, sizeof f.text, "%%.%d%c", p, conversion);
    else
        std::snprintf(f.text, sizeof f.text, "%%%c", conversion);
    return f;
}

}  // namespace

namespace Impl {

// Formats into the shared buffer; the caller holds CString's class-wide lock.
const char* CString_PrintToBuffer(const char* fmt, va_list args) {
    int n = std::vsnprintf(g_printBuffer, kPrintBufferSize, fmt, args);
    if (n < 0 || static_cast<size_t>(n) >= kPrintBufferSize)
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::CString_PrintToBuffer"),
                          "Error while inserting value into string!");
    return g_printBuffer;
}

}  // namespace Impl

// ---------------------------------------------------------------- construction

CString::CString() = default;

CString::CString(const char* p, EnEncoding e) : m_eEncoding(e) {
    if (p) std::string::assign(p);
}

CString::CString(const char* p, size_t n, EnEncoding e) : m_eEncoding(e) {
    if (p) std::string::assign(p, TextLength(p, n));
}

CString::CString(const char* a, const char* b, EnEncoding e) : m_eEncoding(e) {
    if (!a && !b)
        throw CExBadParam(TELV_EXLOC0("TELV::CString::CString"), "Both string parameters are missing!");
    std::string::assign(a ? a : b);
}

CString::CString(const CString& other) : std::string(other), m_eEncoding(other.m_eEncoding) {}

CString::CString(CString&& other) noexcept
    : std::string(std::move(static_cast<std::string&>(other))), m_eEncoding(other.m_eEncoding) {}

CString::CString(const std::string& s) : std::string(s) {}

CString::~CString() = default;

CString& CString::operator=(const CString& other) {
    if (this != &other) std::string::operator=(static_cast<const std::string&>(other));
    m_eEncoding = other.m_eEncoding;
    m_nArgPos = 0;
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) std::string::operator=(std::move(static_cast<std::string&>(other)));
    m_eEncoding = other.m_eEncoding;
    m_nArgPos = 0;
    return *this;
}

CString& CString::operator=(const char* p) {
    if (p) {
        std::string::assign(p);
        m_eEncoding = ENC_ASCII;
    } else {
        std::string::clear();
        m_eEncoding = ENC_NONE;
    }
    m_nArgPos = 0;
    return *this;
}

CString& CString::operator=(const std::string& s) {
    // Up to the first NUL; the source may be this very string.
    std::string copy(s.c_str());
    std::string::operator=(std::move(copy));
    m_eEncoding = ENC_ASCII;
    m_nArgPos = 0;
    return *this;
}

CString& CString::operator=(char c) {
    std::string::assign(1, c);
    m_eEncoding = ENC_ASCII;
    m_nArgPos = 0;
    return *this;
}

CString& CString::Set(const char* p, size_t n) {
    if (p) {
        std::string copy(p, TextLength(p, n));
        std::string::operator=(std::move(copy));
        m_eEncoding = ENC_ASCII;
    } else {
        std::string::clear();
        m_eEncoding = ENC_NONE;
    }
    m_nArgPos = 0;
    return *this;
}

CString& CString::SetUtf8(const char* p, size_t n) {
    Set(p, n);
    m_eEncoding = ENC_UTF8;
    return *this;
}

CString& CString::Clear() {
    std::string::clear();
    m_eEncoding = ENC_NONE;
    m_nArgPos = 0;
    return *this;
}

// ---------------------------------------------------------------------- access

CString& CString::Reserve(size_t n) {
    std::string::reserve(n);
    return *this;
}

namespace {
[[noreturn]] void ThrowIndex() { throw std::out_of_range("CString: index out of range"); }
}  // namespace

char CString::operator[](int i) const {
    if (i < 0 || static_cast<size_t>(i) >= size()) ThrowIndex();
    return data()[i];
}
char& CString::operator[](int i) {
    if (i < 0 || static_cast<size_t>(i) >= size()) ThrowIndex();
    return data()[i];
}
char CString::operator[](unsigned int i) const { return (*this)[static_cast<size_t>(i)]; }
char& CString::operator[](unsigned int i) { return (*this)[static_cast<size_t>(i)]; }
char CString::operator[](long i) const {
    if (i < 0) ThrowIndex();
    return (*this)[static_cast<size_t>(i)];
}
char& CString::operator[](long i) {
    if (i < 0) ThrowIndex();
    return (*this)[static_cast<size_t>(i)];
}
char CString::operator[](size_t i) const {
    if (i >= size()) ThrowIndex();
    return data()[i];
}
char& CString::operator[](size_t i) {
    if (i >= size()) ThrowIndex();
    return data()[i];
}

size_t CString::Put(char* pDst, size_t nSize, bool bTerminate) const {
    if (!pDst) throw CExBadParam(TELV_EXLOC0("TELV::CString::Put"), "Parameter 'pDst' is missing!");
    if (nSize == 0) return 0;
    if (empty()) {
        pDst[0] = '\0';
        return 0;
    }
    size_t n = size();
    size_t limit = bTerminate ? nSize - 1 : nSize;
    if (n > limit) n = limit;
    std::memcpy(pDst, data(), n);
    if (bTerminate) pDst[n] = '\0';
    return n;
}

// ------------------------------------------------------------------- appending

CString& CString::Add(const CString& s) {
    std::string::append(s.c_str());
    return *this;
}

CString& CString::Add(const std::string& s) {
    std::string::append(s);
    return *this;
}

CString& CString::Add(const char* p) {
    if (p) std::string::append(p);
    return *this;
}

CString& CString::Add(const char* a, const char* b) {
    if (!a && !b) throw CExBadParam(TELV_EXLOC0("TELV::CString::Add"), "Both string parameters are missing!");
    std::string::append(a ? a : b);
    return *this;
}

CString& CString::Add(const char* p, size_t n) {
    if (!p) return *this;
    if (n == NPOS)
        std::string::append(p);
    else
        std::string::append(p, n);
    return *this;
}

CString& CString::Add(char c) {
    std::string::push_back(c);
    return *this;
}

CString& CString::Add(unsigned char c) {
    std::string::push_back(static_cast<char>(c));
    return *this;
}

CString& CString::AddFormatted(const char* fmt, ...) {
    CCriticalSectionGuard guard(BuffGuard());
    va_list args;
    va_start(args, fmt);
    const char* text;
    try {
        text = Impl::CString_PrintToBuffer(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    std::string::append(text);
    return *this;
}

CString& CString::Add(short v, int w) { return AddFormatted(WidthFormat("", w).text, static_cast<int>(v)); }

CString& CString::Add(unsigned short v, int w) { return Add(static_cast<short>(v), w); }

CString& CString::Add(int v, int w) { return AddFormatted(WidthFormat("", w).text, v); }

CString& CString::Add(unsigned int v, int w) { return Add(static_cast<int>(v), w); }

CString& CString::Add(long long v, int w) { return AddFormatted(WidthFormat("ll", w).text, v); }

CString& CString::Add(long v, int w) { return Add(static_cast<long long>(v), w); }
CString& CString::Add(unsigned long v, int w) { return Add(static_cast<long long>(v), w); }
CString& CString::Add(unsigned long long v, int w) { return Add(static_cast<long long>(v), w); }

CString& CString::Add(double x, int p) { return AddFormatted(PrecisionFormat('f', p).text, x); }

CString& CString::operator+=(const char* p) {
    if (p) std::string::append(p);
    return *this;
}

CString CString::operator+(const CString& s) const {
    CString r(*this);
    return r.Add(s);
}

CString CString::operator+(const std::string& s) const {
    CString r(*this);
    return r.Add(s);
}

CString CString::operator+(const char* p) const {
    CString r(*this);
    return r.Add(p);
}

CString CString::operator+(char c) const {
    CString r(*this);
    return r.Add(c);
}

CString CString::operator+(int v) const {
    CString r(*this);
    return r.Add(v, 0);
}

CString CString::operator+(double x) const {
    CString r(*this);
    return r.Add(x, -1);
}

// ------------------------------------------------------- argument substitution

size_t CString::PreReplaceArgHelper() {
    for (;;) {
        size_t pct = std::string::find('%', static_cast<size_t>(m_nArgPos));
        if (pct == std::string::npos) {
            m_nArgPos = size();
            throw CException(TELV_EXLOC0("TELV::CString::PreReplaceArgHelper"), "No argument placeholder found!");
        }
        m_nArgPos = pct;
        if (pct + 1 >= size())
            throw CException(TELV_EXLOC0("TELV::CString::PreReplaceArgHelper"), "No argument placeholder found!");
        char next = data()[pct + 1];
        if (next >= '1' && next <= '9') return pct + 1;
        m_nArgPos = pct + 1;
    }
}

CString& CString::PostReplaceArgHelper(size_t digitPos, const char* text, size_t n) {
    std::string::replace(digitPos - 1, 2, text, n);
    m_nArgPos = digitPos - 1;
    return *this;
}

CString& CString::ArgFormatted(const char* fmt, ...) {
    CCriticalSectionGuard guard(BuffGuard());
    size_t digit = PreReplaceArgHelper();
    va_list args;
    va_start(args, fmt);
    const char* text;
    try {
        text = Impl::CString_PrintToBuffer(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return PostReplaceArgHelper(digit, text, std::strlen(text));
}

CString& CString::Arg(const CString& s) {
    const char* p = s.c_str();
    // Searching first keeps the text unchanged when there is no placeholder.
    size_t digit = PreReplaceArgHelper();
    std::string copy(p);  // s may be this very string
    return PostReplaceArgHelper(digit, copy.data(), copy.size());
}

CString& CString::Arg(const std::string& s) {
    std::string copy(s.c_str());
    size_t digit = PreReplaceArgHelper();
    return PostReplaceArgHelper(digit, copy.data(), copy.size());
}

CString& CString::Arg(const char* p) {
    std::string copy(p ? p : "");
    size_t digit = PreReplaceArgHelper();
    return PostReplaceArgHelper(digit, copy.data(), copy.size());
}

CString& CString::Arg(const char* a, const char* b) {
    if (!a && !b) throw CExBadParam(TELV_EXLOC0("TELV::CString::Arg"), "Both string parameters are missing!");
    return Arg(a ? a : b);
}

CString& CString::Arg(char c) { return ArgFormatted("%c", c); }

CString& CString::Arg(unsigned char c) { return ArgFormatted("%c", c); }

CString& CString::Arg(const void* p) { return ArgFormatted("%p", p); }

CString& CString::Arg(short v, int w) { return ArgFormatted(WidthFormat("", w).text, static_cast<int>(v)); }

CString& CString::Arg(unsigned short v, int w) { return Arg(static_cast<short>(v), w); }

CString& CString::Arg(int v, int w) { return ArgFormatted(WidthFormat("", w).text, v); }

CString& CString::Arg(unsigned int v, int w) { return Arg(static_cast<int>(v), w); }

CString& CString::Arg(long long v, int w) { return ArgFormatted(WidthFormat("ll", w).text, v); }

CString& CString::Arg(long v, int w) { return Arg(static_cast<long long>(v), w); }
CString& CString::Arg(unsigned long v, int w) { return Arg(static_cast<long long>(v), w); }
CString& CString::Arg(unsigned long long v, int w) { return Arg(static_cast<long long>(v), w); }

CString& CString::Arg(double x, int p) { return ArgFormatted(PrecisionFormat('g', p).text, x); }

CCriticalSection& CString::BuffGuard() {
    // Built on first use, so strings may be formatted during static initialisation.
    static CCriticalSection* guard = new CCriticalSection;
    return *guard;
}

// ------------------------------------------------------------------ comparison

bool CString::Equal(const CString& s) const {
    if (m_eEncoding != s.m_eEncoding) return false;
    const char* o = s.c_str();
    size_t ol = strnlen(o, s.size());
    return size() == ol && std::memcmp(data(), o, ol) == 0;
}

bool CString::Equal(const char* p, size_t n) const {
    if (!p) return false;
    size_t len = size();
    if (n != NPOS && n != len) return false;
    if (strnlen(p, len + 1) != len) return false;
    return std::memcmp(data(), p, len) == 0;
}

bool CString::operator!=(const char* p) const {
    if (!p) return false;
    return !Equal(p, NPOS);
}

bool CString::operator!=(const std::string& s) const { return (*this) != s.c_str(); }

bool CString::operator<(const CString& s) const { return std::strcmp(c_str(), s.c_str()) < 0; }

bool CString::operator>(const CString& s) const { return std::strcmp(c_str(), s.c_str()) > 0; }

// --------------------------------------------------------------------- search

size_t CString::Find(const char* p, size_t off, EnSide side) const {
    if (!p) return 0;
    if (!*p) return off;
    if (side == SIDE_LEFT) return std::string::find(p, off);
    return std::string::rfind(p, off);
}

size_t CString::Find(const CString& s, size_t off, EnSide side) const {
    if (side == SIDE_LEFT) return std::string::find(s.c_str(), off, std::strlen(s.c_str()));
    return std::string::rfind(s.c_str(), off, std::strlen(s.c_str()));
}

CString CString::Substr(size_t off, size_t n) const {
    return CString(std::string::substr(off, n));
}

CString& CString::Replace(const CString& from, const CString& to) {
    if (from.empty()) return *this;
    const std::string f(from);
    const std::string t(to);
    size_t pos = 0;
    for (;;) {
        size_t hit = std::string::find(f, pos);
        if (hit == std::string::npos) break;
        std::string::replace(hit, f.size(), t);
        pos = hit + t.size();
    }
    return *this;
}

std::vector<CString> CString::Split(const char* delims) const {
    std::vector<CString> out;
    if (!delims) return out;
    if (!*delims) {
        for (char c : static_cast<const std::string&>(*this)) out.emplace_back(std::string(1, c));
        return out;
    }
    const std::string d(delims);
    size_t pos = 0;
    const size_t n = size();
    while (pos < n) {
        size_t start = std::string::find_first_not_of(d, pos);
        if (start == std::string::npos) break;
        size_t end = std::string::find_first_of(d, start);
        if (end == std::string::npos) end = n;
        out.emplace_back(std::string::substr(start, end - start));
        pos = end;
    }
    return out;
}

// ------------------------------------------------------------------- trimming

CString& CString::StripWs() {
    auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
    size_t n = size();
    size_t b = 0;
    while (b < n && blank(data()[b])) ++b;
    size_t e = n;
    while (e > b && blank(data()[e - 1])) --e;
    std::string copy(data() + b, e - b);
    std::string::operator=(std::move(copy));
    m_eEncoding = ENC_ASCII;
    m_nArgPos = 0;
    return *this;
}

CString& CString::Strip(size_t n, EnSide side) {
    std::string text(*this);
    if (side & SIDE_LEFT) {
        if (n > text.size()) throw std::out_of_range("CString::Strip: count beyond the text");
        text.erase(0, n);
    }
    if (side & SIDE_RIGHT) {
        if (n >= text.size())
            text.clear();
        else
            text.erase(text.size() - n);
    }
    return *this = text.c_str();
}

CString& CString::MakeLower() {
    for (char& c : static_cast<std::string&>(*this))
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *this;
}

CString& CString::MakeUpper() {
    for (char& c : static_cast<std::string&>(*this))
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

CString& CString::UnwrapEnvVars() {
    if (empty()) return *this;
    size_t pos = 0;
    for (;;) {
        size_t a = std::string::find('%', pos);
        if (a == std::string::npos) break;
        size_t b = std::string::find('%', a + 1);
        if (b == std::string::npos) break;
        if (b == a + 1) {
            pos = b + 1;
            continue;
        }
        CString value = GetEnv(std::string::substr(a + 1, b - a - 1).c_str());
        std::string::replace(a, b - a + 1, value.c_str());
        pos = a + std::strlen(value.c_str());
    }
    return *this;
}

CString CString::GetEnv(const char* name) {
    if (!name) return CString();
    const char* v = std::getenv(name);
    if (!v) return CString(nullptr, ENC_NONE);
    return CString(v);
}

CString CString::FormatSystemErrorMessage(unsigned long code) {
    if (code > 0x7FFFFFFFUL) return CString();
    char buf[512];
    buf[0] = '\0';
    // The GNU form returns the text (possibly a static one).
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return CString();
    CString r(text);
    r.Add('\n');
    return r;
}

CString& CString::MakeAscii() {
    if (m_eEncoding != ENC_ASCII)
        throw CException(TELV_EXLOC0("TELV::CString::MakeAscii"), "Function unavailable on this platform!");
    return *this;
}

CString& CString::MakeUtf8() {
    if (m_eEncoding != ENC_UTF8)
        throw CException(TELV_EXLOC0("TELV::CString::MakeUtf8"), "Function unavailable on this platform!");
    return *this;
}

// ---------------------------------------------------------------- conversions

CString& CString::Printf(const char* fmt, ...) {
    if (!fmt || !*fmt) return Clear();
    char buf[kPrintfLimit];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) buf[0] = '\0';
    std::string::assign(buf);
    m_nArgPos = 0;
    return *this;
}

int CString::Scanf(const char* fmt, ...) const {
    if (!fmt || !*fmt || empty()) return 0;
    va_list args;
    va_start(args, fmt);
    int n = std::vsscanf(c_str(), fmt, args);
    va_end(args);
    return n < 0 ? 0 : n;
}

int CString::Scanf(size_t off, const char* fmt, ...) const {
    if (!fmt || !*fmt || off >= size()) return 0;
    va_list args;
    va_start(args, fmt);
    int n = std::vsscanf(c_str() + off, fmt, args);
    va_end(args);
    return n < 0 ? 0 : n;
}

namespace {
[[noreturn]] void ThrowConversion(const char* function) {
    throw CException(TELV_EXLOC0(function), "Error during conversion!");
}
}  // namespace

double CString::ToDouble(size_t off) const {
    double d = 0;
    if (off >= size() || std::sscanf(c_str() + off, "%lf", &d) != 1) ThrowConversion("TELV::CString::ToDouble");
    return d;
}

float CString::ToFloat(size_t off) const {
    float f = 0;
    if (off >= size() || std::sscanf(c_str() + off, "%f", &f) != 1) ThrowConversion("TELV::CString::ToFloat");
    return f;
}

std::int32_t CString::ToLong(size_t off) const {
    long long v = 0;
    if (off >= size() || std::sscanf(c_str() + off, "%lld", &v) != 1) ThrowConversion("TELV::CString::ToLong");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

bool CString::ToBool(size_t off) const {
    if (off >= size()) throw CExBadParam(TELV_EXLOC0("TELV::CString::ToBool"), "Parameter 'nOffset' is too big!");
    std::string word;
    for (size_t i = off; i < size() && word.size() < 5 && data()[i] != '\0'; ++i) {
        char c = data()[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        word.push_back(c);
    }
    if (word.compare(0, 4, "true") == 0 && word.size() >= 4) return true;
    if (word == "false") return false;
    ThrowConversion("TELV::CString::ToBool");
}

std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.c_str(); }

}  // namespace TELV
