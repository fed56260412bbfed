// File names made absolute and split into their parts.
#pragma once

#include <cstdint>

#include "korlib2core/System/CString.h"

namespace TELV {

class CCriticalSection;

// A path object: the name as given, its absolute form, the last component
// (the name), the directory part and the root.
//
// Rules of this platform:
// - The delimiter is '/'. A backslash is an ordinary character of a name, as
//   the file system treats it: "a\b.txt" is one file name, not a directory a.
// - A name is absolute when it begins with '/'. A relative name is resolved
//   against the current working directory.
// - The absolute form is lexical: runs of '/' collapse, "." components
//   vanish and ".." removes the component before it ("/.." stays "/").
//   Symbolic links are not resolved and the file need not exist.
// - The root is "/". Comparison is byte for byte (letter case counts).
// - A name whose absolute form holds one of the characters ? * | < > is
//   refused, so that such names never reach the file system from here.
//
// Name is the text after the last '/', DirPath the absolute path without its
// last '/' and name (the root when that is empty): "/data/x.raw" gives the
// name "x.raw" and the directory "/data", "/x" gives "x" and "/", and "/"
// gives the empty name and the directory "/".
//
// A CPath is a value: copying copies every part.
class CPath {
public:
    // The convention of a path. Every path parsed here is PF_POSIX; PF_WINDOWS
    // is the convention of names written on Windows.
    enum EnPlatform : std::int32_t { PF_NONE = 0, PF_WINDOWS = 1, PF_POSIX = 2 };

    // Every text empty.
    CPath();
    // Parses the name. Null: CExBadParam "Invalid filename!"; a name that
    // cannot be made absolute (the empty name, or a relative name while the
    // working directory is unknown): CExIo "Error normalizing path string
    // '%1'!"; a forbidden character: CExBadParam "The string '%1' is not valid!".
    explicit CPath(const char* path);
    CPath(const CPath& other) = default;
    CPath& operator=(const CPath& other) = default;
    virtual ~CPath();

    // The absolute path.
    const char* Path() const { return m_strPath.c_str(); }
    const char* NativePath() const { return m_strPath.c_str(); }
    operator const char*() const { return m_strPath.c_str(); }
    // The last component of the absolute path.
    const char* Name() const { return m_strName.c_str(); }
    // The absolute path without its last delimiter and name; the root when empty.
    const char* DirPath() const { return m_strDir.c_str(); }
    // "/" for every parsed path.
    const char* Root() const { return m_strRoot.c_str(); }
    // The name exactly as given.
    const char* Source() const { return m_strSource.c_str(); }
    EnPlatform Platform() const { return m_ePlatform; }

    // The text after the first '.' of the name (first true) or after its last
    // '.' (first false); empty when the name has no '.'. Points into the name.
    const char* Extension(bool first = false) const;

    // The absolute paths are equal byte for byte.
    bool operator==(const CPath& other) const { return m_strPath == other.m_strPath; }
    bool operator!=(const CPath& other) const { return !(*this == other); }

    // The current working directory (empty when it cannot be read).
    static CString CurWorkingDir();
    // The first character of the working directory: '/'.
    static char CurDrive();
    // The directory delimiter: '/'.
    static char Delimiter();
    // False for null or empty; true when the text begins with '/'.
    static bool IsAbsolute(const char* path);
    // The same test on the absolute path.
    bool IsAbsolute() const { return IsAbsolute(m_strPath.c_str()); }

    // True when the convention is the path's own; otherwise true only for a
    // path that is not absolute.
    bool CanConvert(EnPlatform platform) const;
    // Nothing for the path's own convention; an absolute path raises
    // CExBadParam "The current path cannot be converted to the selected
    // target!"; otherwise nothing changes: no path is rewritten to '\', and a
    // backslash is part of a name, never turned into '/'. The platform stays.
    void Convert(EnPlatform platform);

    // The lock held while the process-wide working directory is read or
    // changed (CDir::ChangeDirectory takes it too).
    static CCriticalSection& WorkingDirLock();

protected:
    static bool IsDirDelim(char c) { return c == '/'; }
    // forward: the number of characters from start to the first delimiter at
    // or after it, or -1 when that number is not less than the text's length;
    // backward: the index of the last delimiter at or before start, or -1.
    static int FindDirDelim(const char* text, int start, bool forward);
    // Replaces the text by its lexical absolute form; false (text unchanged)
    // for an empty text or an unreadable working directory.
    static bool Normalize(CString& text);

private:
    void Parse(const char* path);

    EnPlatform m_ePlatform = PF_POSIX;
    CString m_strSource;
    CString m_strPath;
    CString m_strName;
    CString m_strDir;
    CString m_strRoot;
};

}  // namespace TELV
