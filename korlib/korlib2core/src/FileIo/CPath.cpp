/*
 * Turns a path into an absolute, normalized one and splits it into directory and name. Parse
 * drives this: Normalize puts the working directory in front of relative text and resolves "." and
 * ".." by text alone, then Parse refuses forbidden characters and cuts at the last slash. Reads of
 * the working directory here go through one shared lock.
 */
#include "korlib2core/FileIo/CPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

namespace {

// Looked for in the absolute path, so a working directory containing one of these makes a relative
// path fail as well.
const char* const kForbidden = "?*|<>";

// The working directory; the caller holds the working-directory lock.
bool ReadWorkingDir(std::string& out) {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            out = buf.data();
            return true;
        }
        // ERANGE means the buffer was too small, so it is doubled and tried again, up to 2 MiB;
        // other errors end the search at once.
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

CPath::CPath() = default;

CPath::CPath(const char* path) {
    if (!path) throw CExBadParam(TELV_EXLOC0("TELV::CPath::CPath"), "Invalid filename!");
    Parse(path);
}

CPath::~CPath() = default;

void CPath::Parse(const char* path) {
    m_ePlatform = PF_POSIX;
    m_strSource = path;
    CString absolute(path);
    if (!Normalize(absolute))
        throw CExIo(TELV_EXLOC0("TELV::CPath::Parse"),
                    CString("Error normalizing path string '%1'!").Arg(path));
    if (absolute.find_first_of(kForbidden) != std::string::npos)
        throw CExBadParam(TELV_EXLOC0("TELV::CPath::Parse"),
                          CString("The string '%1' is not valid!").Arg(absolute));
    m_strPath = absolute;
    const size_t slash = absolute.rfind('/');
    m_strName = (slash == std::string::npos) ? absolute : absolute.Substr(slash + 1);
    m_strRoot = "/";
    const size_t dirLength = absolute.size() - m_strName.size();
    // "/a/b.txt" has dirLength 3 and gives "/a". "/b.txt" and "/" both have dirLength 1, where
    // cutting the slash would leave nothing, so the root is used.
    m_strDir = dirLength > 1 ? absolute.Substr(0, dirLength - 1) : m_strRoot;
}

// For "a.tar.gz", first gives "tar.gz" and otherwise "gz". Without a dot the result points at the
// name's closing NUL, an empty string. The pointer is into m_strName and lasts only while that is
// unchanged.
const char* CPath::Extension(bool first) const {
    const size_t dot = first ? m_strName.find('.') : m_strName.rfind('.');
    if (dot == std::string::npos) return m_strName.c_str() + m_strName.size();
    return m_strName.c_str() + dot + 1;
}

CString CPath::CurWorkingDir() {
    CCriticalSectionGuard guard(WorkingDirLock());
    std::string cwd;
    // Failure is reported as an empty string, which CurDrive turns into '/'.
    if (!ReadWorkingDir(cwd)) return CString("");
    return CString(cwd);
}

char CPath::CurDrive() {
    const CString cwd = CurWorkingDir();
    return cwd.empty() ? '/' : cwd.front();
}

char CPath::Delimiter() { return '/'; }

bool CPath::IsAbsolute(const char* path) { return path && path[0] == '/'; }

bool CPath::CanConvert(EnPlatform platform) const {
    if (platform == m_ePlatform) return true;
    return !IsAbsolute();
}

void CPath::Convert(EnPlatform platform) {
    if (platform == m_ePlatform) return;
    if (IsAbsolute())
        throw CExBadParam(TELV_EXLOC0("TELV::CPath::Convert"),
                          "The current path cannot be converted to the selected target!");
    // A relative path has nothing to rewrite: '/' is the only delimiter here
    // and a backslash belongs to the name, so no text changes.
}

CCriticalSection& CPath::WorkingDirLock() {
    // Created on first use, so it is ready even for callers that run during static initialization.
    // It protects only against code that takes this same lock.
    static CCriticalSection lock;
    return lock;
}

// The forward result is a distance from start, the backward one an index into text. For "/a/b" and
// start 1, forward gives 1 and backward gives 0.
int CPath::FindDirDelim(const char* text, int start, bool forward) {
    if (!text || start < 0) return -1;
    const int length = static_cast<int>(std::strlen(text));
    if (forward) {
        for (int i = start; i < length; ++i)
            if (IsDirDelim(text[i])) {
                const int distance = i - start;
                return distance < length ? distance : -1;
            }
        return -1;
    }
    // A start past the end is moved to the last character; for empty text that is -1 and the loop
    // does not run.
    for (int i = start < length ? start : length - 1; i >= 0; --i)
        if (IsDirDelim(text[i])) return i;
    return -1;
}

bool CPath::Normalize(CString& text) {
    if (text.empty()) return false;
    std::string full;
    if (text[0u] != '/') {
        CCriticalSectionGuard guard(WorkingDirLock());
        // getcwd can give text without a leading slash for a directory outside the current root,
        // which is no base for an absolute path.
        if (!ReadWorkingDir(full) || full.empty() || full[0] != '/') return false;
        full += '/';
    }
    full += text.String();

    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= full.size()) {
        size_t end = full.find('/', pos);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(pos, end - pos);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == "..") {
            // At the root ".." has nothing to remove and is dropped. Symbolic links are not
            // consulted: "/a/link/../c" becomes "/a/c" wherever link leads.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string result;
    for (const std::string& p : parts) {
        result += '/';
        result += p;
    }
    if (result.empty()) result = "/";
    text = CString(result);
    return true;
}

}  // namespace TELV
