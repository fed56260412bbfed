#include "korlib2core/System/CStringTools.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

std::string CStringTools::Printf(const char* fmt, ...) {
    if (!fmt || !*fmt) return std::string();
    char buf[8192];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buf);
}

std::string CStringTools::UnwrapEnvVars(const char* text) {
    if (!text) throw CExBadParam(TELV_EXLOC0("TELV::CStringTools::UnwrapEnvVars"), "Input string is NULL!");
    CString s(text);
    s.UnwrapEnvVars();
    return s.String();
}

std::string CStringTools::FormatSystemErrorMessage(unsigned long code) {
    return CString::FormatSystemErrorMessage(code).String();
}

namespace {
template <class T>
std::string StreamText(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
}  // namespace

std::string CStringTools::toString(short v) { return StreamText(v); }
std::string CStringTools::toString(int v) { return StreamText(v); }
std::string CStringTools::toString(unsigned int v) { return StreamText(v); }
std::string CStringTools::toString(long v) { return StreamText(v); }
std::string CStringTools::toString(unsigned long v) { return StreamText(v); }
std::string CStringTools::toString(long long v) { return StreamText(v); }
std::string CStringTools::toString(unsigned long long v) { return StreamText(v); }
std::string CStringTools::toString(float v) { return StreamText(v); }
std::string CStringTools::toString(double v) { return StreamText(v); }

void CStringTools::MakeLowercase(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void CStringTools::MakeUppercase(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void CStringTools::StringTokenizer(std::list<std::string>& tokens, const std::string& text, const char* delims) {
    const std::string d(delims);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(d, pos);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(d, start);
        if (end == std::string::npos) end = text.size();
        tokens.push_back(text.substr(start, end - start));
        pos = end;
    }
}

std::string CStringTools::Bool2String(bool b) { return b ? "true" : "false"; }
std::string CStringTools::Bool2OkString(bool b) { return b ? "ok" : "not ok"; }
std::string CStringTools::Bool2SuccessString(bool b) { return b ? "success" : "failed"; }
std::string CStringTools::Bool2YesNoString(bool b) { return b ? "yes" : "no"; }

void CStringTools::CutStringBeforeNewline(std::string& s) {
    size_t lf = s.find('\n');
    if (lf != std::string::npos) s.erase(lf);
}

std::string CStringTools::TypeName(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && readable) ? readable : type.name();
    std::free(readable);
    return out;
}

bool EEndian::IsValidId(int id) { return id >= ENDIAN_LITTLE && id <= ENDIAN_UNKNOWN; }

const char* EEndian::IdToString(int id) {
    switch (id) {
        case ENDIAN_LITTLE: return "little endian";
        case ENDIAN_BIG: return "big endian";
        case ENDIAN_PDP: return "pdp endian";
        case ENDIAN_UNKNOWN: return "unknown endian";
        default: return "invalid endian id";
    }
}

namespace Impl {

std::int32_t CheckByteOrderImpl::ClassifyInt32(std::uint32_t v) {
    switch (v) {
        case 0x03020100u: return EEndian::ENDIAN_LITTLE;
        case 0x00010203u: return EEndian::ENDIAN_BIG;
        case 0x02030001u: return EEndian::ENDIAN_PDP;
        default: return EEndian::ENDIAN_UNKNOWN;
    }
}

std::int32_t CheckByteOrderImpl::ClassifyFloat(const unsigned char b[4]) {
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x80 && b[3] == 0x3F) return EEndian::ENDIAN_LITTLE;
    if (b[0] == 0x3F && b[1] == 0x80 && b[2] == 0x00 && b[3] == 0x00) return EEndian::ENDIAN_BIG;
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x3F && b[3] == 0x3F) return EEndian::ENDIAN_PDP;
    return EEndian::ENDIAN_UNKNOWN;
}

CheckByteOrderImpl::CheckByteOrderImpl() {
    const unsigned char bytes[4] = {0x00, 0x01, 0x02, 0x03};
    std::uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    m_nInt32Order = ClassifyInt32(v);

    const float one = 1.0f;
    unsigned char fb[4];
    std::memcpy(fb, &one, sizeof fb);
    m_nFloatOrder = ClassifyFloat(fb);
}

}  // namespace Impl

}  // namespace TELV
