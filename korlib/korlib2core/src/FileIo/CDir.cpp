#include "korlib2core/FileIo/CDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

bool IsRealDirectory(const char* name) {
    struct stat st;
    return ::lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CDir::CDir() = default;

CDir::CDir(const char* name) : m_path(name) {
    if (!TryOpen(m_path))
        throw CExIo(TELV_EXLOC0("TELV::CDir::CDir"), CString("Opening the file '%1' failed!").Arg(name));
}

CDir::~CDir() = default;

bool CDir::Open(const char* name) {
    if (m_bOpen) return false;
    try {
        const CPath path(name);
        if (!TryOpen(path)) return false;
        m_path = path;
        return true;
    } catch (const CException&) {
        return false;
    }
}

bool CDir::TryOpen(const CPath& path) {
    const char* name = path.Path();
    if (!CFile::Exists(name)) ::mkdir(name, 0755);
    m_bOpen = CFile::Exists(name) && (IsRootForm(name) || IsDirectory(name));
    return m_bOpen;
}

bool CDir::IsRootForm(const char* name) { return name && name[0] == '/' && name[1] == 0; }

CDir::PathList CDir::List(bool recursive, bool unused) const {
    if (!m_bOpen)
        throw CExIo(TELV_EXLOC0("TELV::CDir::List"),
                    CString("Directory '%1' not opened!").Arg(m_path.Path()));
    return List(m_path.Path(), recursive, unused);
}

CDir::PathList CDir::List(const char* name, bool recursive, bool) {
    PathList result;
    ListRec(CString(name), recursive, result);
    return result;
}

void CDir::ReadNames(const char* directory, std::vector<std::string>& names) {
    DIR* dir = ::opendir(directory);
    if (!dir)
        throw CException(TELV_EXLOC0("TELV::CDir::ListRec"),
                         CString("Unable to list directory '%1'!").Arg(directory));
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0)
                throw CException(TELV_EXLOC0("TELV::CDir::ListRec"),
                                 CString("Listing the next file failed with error code '%1'!").Arg(error));
            break;
        }
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    std::sort(names.begin(), names.end());
}

void CDir::ListRec(const CString& directory, bool recursive, PathList& result) {
    std::vector<std::string> names;
    ReadNames(directory.c_str(), names);
    std::string prefix = directory.String();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (const std::string& entryName : names) {
        const std::string full = prefix + entryName;
        // Names with the characters a path refuses cannot be worked with
        // through CPath or CFile: they are left out of the listing.
        if (entryName.find_first_of("?*|<>") != std::string::npos) continue;
        result.emplace_back(full.c_str());
        if (recursive && IsRealDirectory(full.c_str())) ListRec(CString(full), recursive, result);
    }
}

bool CDir::Exists(const char* name) { return CFile::Exists(name) && (IsRootForm(name) || IsDirectory(name)); }

bool CDir::IsDirectory(const char* name) {
    if (!name) return false;
    if (IsRootForm(name)) return true;
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool CDir::Create(const char* name, bool failIfExists) {
    if (!name) return false;
    if (failIfExists && CFile::Exists(name) && (IsRootForm(name) || IsDirectory(name))) return false;
    return ::mkdir(name, 0755) == 0;
}

bool CDir::CreateWithParents(const char* name) {
    if (!name || !*name) return false;
    const std::string path = CPath(name).Path();
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (!IsDirectory(part.c_str()) && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(name);
}

bool CDir::Delete(const char* name, bool recursive) {
    if (!CFile::Exists(name)) return false;
    if (!IsRootForm(name) && !IsDirectory(name)) return false;
    // A link to a directory is removed as a link; what it points to stays.
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(name) == 0;
    const bool removed = ::rmdir(name) == 0;
    if (removed || !recursive) return removed;
    std::vector<std::string> names;
    ReadNames(name, names);
    std::string prefix = name;
    if (prefix.back() != '/') prefix += '/';
    for (const std::string& entryName : names) {
        const std::string full = prefix + entryName;
        const bool ok = IsRealDirectory(full.c_str()) ? Delete(full.c_str(), true) : CFile::Delete(full.c_str());
        if (!ok) return false;
    }
    return ::rmdir(name) == 0;
}

bool CDir::Delete(bool recursive) {
    if (!recursive && !List(m_path.Path(), false).empty()) return false;
    m_bOpen = false;
    return Delete(m_path.Path(), recursive);
}

bool CDir::ChangeDirectory(const char* name) {
    if (!name) return false;
    CCriticalSectionGuard guard(CPath::WorkingDirLock());
    return ::chdir(name) == 0;
}

CDir CDir::Home() {
    CValueMap user;
    CSystemInfo::GetUserInfo(user);
    return CDir(user.GetString("Homedir").c_str());
}

CDir CDir::Current() { return CDir(CPath::CurWorkingDir().c_str()); }

CDir CDir::Root() { return CDir(CPath(CPath::CurWorkingDir().c_str()).Root()); }

}  // namespace TELV
