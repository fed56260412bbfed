/*
 * Wraps one compiled PCRE2 pattern and the captures of its latest match. The constructor and both
 * setters go through Compile, the setters after releasing the old code with FreeHd, so text and
 * case option stay in step with the compiled form. Match runs that code, turns engine errors into
 * exceptions and returns the byte offset of the match, or -1.
 */
#include "korlib2core/System/CRegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <new>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {

// Pairs of offsets offered to the engine: the historical vector of 60 ints.
constexpr std::uint32_t kOffsetPairs = 20;
constexpr int kOffsetInts = 60;

pcre2_code* Code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

CRegExp::CRegExp(const char* szExp, bool bIgnoreCase) {
    if (!szExp)
        throw CExBadParam(TELV_EXLOC0("TELV::CRegExp::CRegExp"), "Parameter 'szExp' is missing!");
    m_strExp = szExp;
    m_nOptions = bIgnoreCase ? CASELESS : 0;
    Compile(m_strExp.c_str(), m_nOptions);
}

CRegExp::~CRegExp() { FreeHd(); }

void CRegExp::SetExp(const char* szExp) {
    if (!szExp)
        throw CExBadParam(TELV_EXLOC0("TELV::CRegExp::SetExp"), "Parameter 'szExp' is missing!");
    // The old code goes first: if the new text does not compile, none is left, and Match throws
    // until a later setter call compiles successfully.
    FreeHd();
    m_strExp = szExp;
    Compile(m_strExp.c_str(), m_nOptions);
}

void CRegExp::SetIgnoreCase(bool bIgnoreCase) {
    const bool current = (m_nOptions & CASELESS) != 0;
    if (current == bIgnoreCase) return;
    FreeHd();
    if (bIgnoreCase)
        m_nOptions |= CASELESS;
    else
        m_nOptions &= ~static_cast<std::int32_t>(CASELESS);
    Compile(m_strExp.c_str(), m_nOptions);
}

int CRegExp::Match(const char* szSubject, int nStart) {
    if (!szSubject)
        throw CExBadParam(TELV_EXLOC0("TELV::CRegExp::Match"), "Parameter 'szSubject' is missing!");

    pcre2_match_data* md = pcre2_match_data_create(kOffsetPairs, nullptr);
    if (!md) throw std::bad_alloc();

    const size_t len = std::strlen(szSubject);
    // A negative start is out of range like one beyond the end.
    const PCRE2_SIZE start = nStart < 0 ? PCRE2_SIZE(len + 1) : PCRE2_SIZE(nStart);
    // PCRE2 rejects a start beyond the end with a negative code, which becomes an exception below;
    // a start equal to the length is allowed and can match empty text.
    const int rc = m_pCode ? pcre2_match(Code(m_pCode), reinterpret_cast<PCRE2_SPTR>(szSubject), len,
                                         start, 0, md, nullptr)
                           : PCRE2_ERROR_NULL;
    // Zero means the match needed more pairs than the 20 offered; the whole match takes one, which
    // leaves 19 for groups.
    if (rc == 0) {
        pcre2_match_data_free(md);
        throw CException(TELV_EXLOC0("TELV::CRegExp::Match"),
                         CString("Only %1 captures are allowed.").Arg(kOffsetInts));
    }
    if (rc < -1) {
        pcre2_match_data_free(md);
        throw CException(TELV_EXLOC0("TELV::CRegExp::Match"),
                         CString("Fatal error in pattern matching: %1!").Arg(rc));
    }
    // The throwing paths above leave the previous captures in place; no match empties them.
    m_captures.clear();
    if (rc == PCRE2_ERROR_NOMATCH) {
        pcre2_match_data_free(md);
        return -1;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    m_captures.reserve(static_cast<size_t>(rc));
    // rc is the highest group set plus one, and entry 0 is the whole match. For (a)|(b) on "b", rc
    // is 3 and entry 1 is empty, so indexes stay group numbers; on "a", rc is 2 and group 2 has no
    // entry.
    for (int i = 0; i < rc; ++i) {
        const PCRE2_SIZE b = ov[2 * i], e = ov[2 * i + 1];
        if (b == PCRE2_UNSET || e == PCRE2_UNSET || e < b)
            m_captures.emplace_back();
        else
            m_captures.emplace_back(szSubject + b, e - b);
    }
    const int result = static_cast<int>(ov[0]);
    pcre2_match_data_free(md);
    return result;
}

void CRegExp::Compile(const char* text, std::int32_t options) {
    uint32_t flags = 0;
    if (options & CASELESS) flags |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, flags,
                                     &errorCode, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR buf[256];
        if (pcre2_get_error_message(errorCode, buf, sizeof buf) < 0) buf[0] = 0;
        throw CException(TELV_EXLOC0("TELV::CRegExp::Compile"),
                         CString("Error compiling the pattern: %1").Arg(reinterpret_cast<const char*>(buf)));
    }
    // Overwrites the pointer without freeing it, so callers that may hold code run FreeHd first.
    m_pCode = code;
}

void CRegExp::FreeHd() {
    if (m_pCode) {
        pcre2_code_free(Code(m_pCode));
        m_pCode = nullptr;
    }
}

}  // namespace TELV
