/*
 * Scans an XML text before RapidXML parses it and turns RapidXML's complaint into a log line and
 * an exception. Neither scan allocates; the depth scan relies on a terminating NUL, while the
 * prefix test stays within the length given.
 */
#include "korlib2core/Value/XmlTextChecks.h"

#include <cstring>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/System/CString.h"

namespace TELV {
namespace Impl {

void RaiseRapidxmlParseError(const char* what, const char* where) {
    try {
        std::string line("Parse error: ");
        line += what ? what : "";
        line += ", ";
        for (int i = 0; where && i < 40 && where[i] != '\0'; ++i) {
            const unsigned char c = static_cast<unsigned char>(where[i]);
            // Line feeds and other control characters become blanks so the excerpt stays on one
            // line; the unsigned value keeps UTF-8 bytes from 0x80 up from comparing as negative
            // and being blanked too.
            line += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
        }
        kor_cout.Log(line.c_str());
    } catch (...) {
        // The error is thrown in any case.
    }
    throw CException(TELV_EXLOC0("rapidxml::parse_error_handler"),
                     CString("Rapidxml parse error: %1").Arg(what ? what : ""));
}

bool XmlNestedDeeperThan(const char* text, int limit) {
    int depth = 0;
    const char* p = text;
    // Without its end mark a construct runs to the terminating NUL, so the outer loop ends there.
    auto skipTo = [&p](const char* end) {
        const char* found = std::strstr(p, end);
        p = found ? found + std::strlen(end) : p + std::strlen(p);
    };
    while (*p) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (std::strncmp(p, "<!--", 4) == 0) {
            p += 4;
            skipTo("-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p += 9;
            skipTo("]]>");
        } else if (p[1] == '?') {
            p += 2;
            skipTo("?>");
        } else if (p[1] == '!') {
            // The '>' of a declaration inside the square brackets is met while brackets is 1 and
            // passed over; the one after the closing bracket ends the document type.
            int brackets = 0;
            for (p += 2; *p; ++p) {
                if (*p == '[') {
                    ++brackets;
                } else if (*p == ']') {
                    --brackets;
                } else if (*p == '>' && brackets <= 0) {
                    ++p;
                    break;
                }
            }
        } else if (p[1] == '/') {
            --depth;
            p += 2;
            skipTo(">");
        } else {
            char quote = 0;
            const char* tagStart = p;
            for (++p; *p; ++p) {
                if (quote) {
                    if (*p == quote) quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                }
            }
            const bool selfClosing = *p == '>' && p > tagStart && p[-1] == '/';
            if (*p) ++p;
            // With limit 2, an element a that holds an empty-element tag b and then c with d
            // inside counts a as 1, skips b, counts c as 2 and returns at d with 3.
            if (!selfClosing && ++depth > limit) return true;
        }
    }
    return false;
}

std::size_t XmlFailingPrefix(const char* head, std::size_t length) {
    std::size_t at = 0;
    if (length >= 3 && static_cast<unsigned char>(head[0]) == 0xEF && static_cast<unsigned char>(head[1]) == 0xBB &&
        static_cast<unsigned char>(head[2]) == 0xBF)
        at = 3;
    // RapidXML's white space.
    while (at < length && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r')) ++at;
    if (at == length || head[at] == '<') return 0;
    // Turns the offset into a count: two blanks and then 'x' give at = 2 and the result 3.
    return at + 1;
}

}  // namespace Impl
}  // namespace TELV
