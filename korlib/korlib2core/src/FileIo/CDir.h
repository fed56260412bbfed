// Directories: open or create, list, delete, change into.
#pragma once

#include <string>
#include <vector>

#include "korlib2core/FileIo/CPath.h"

namespace TELV {

// A directory object: a CPath and an open flag.
//
// On this platform the root form (the text "/") takes the place of a drive
// root: it always counts as an existing directory.
//
// Listings are pre-order: each entry is followed at once by the contents of
// the directory it names when the listing is recursive. Within a directory
// the entries come in byte order of their names, so that a listing does not
// depend on the order in which the file system happens to keep them.
// Symbolic links are listed as entries but never followed, and a delete
// removes a link itself, never what it points to. Entries whose names hold
// one of the characters a CPath refuses (? * | < >) are left out of listings.
//
// Only the constructor from a name, List on an object that is not open and
// the listing itself raise; every other operation reports failure by its
// result. A CDir is a value: copying copies the path and the flag.
class CDir {
public:
    using PathList = std::vector<CPath>;

    // Empty path, not open.
    CDir();
    // Parses the path; a name that does not exist is created (that one
    // directory, not its parents). Open when the name then is the root form or
    // a directory; otherwise CExIo "Opening the file '%1' failed!" (the name
    // as given).
    explicit CDir(const char* name);
    CDir(const CDir& other) = default;
    CDir& operator=(const CDir& other) = default;
    virtual ~CDir();

    // False when already open; otherwise the constructor's steps, answering
    // false instead of raising.
    bool Open(const char* name);
    void Close() { m_bOpen = false; }
    bool IsOpen() const { return m_bOpen; }
    const CPath& Path() const { return m_path; }

    // The listing of the directory. CExIo "Directory '%1' not opened!" (the
    // absolute path) when the object is not open. The second flag is accepted
    // and has no effect.
    PathList List(bool recursive, bool unused = false) const;
    // The listing of the named directory, without opening it. A directory that
    // cannot be read raises CException "Unable to list directory '%1'!"; a
    // failure while reading CException "Listing the next file failed with
    // error code '%1'!" (the system's error number).
    static PathList List(const char* name, bool recursive, bool unused = false);

    // The name exists and is the root form or a directory.
    static bool Exists(const char* name);
    // True for the root form; otherwise whether the name is a directory.
    static bool IsDirectory(const char* name);
    // Creates that one directory (parents are not created). With
    // failIfExists set, an existing directory gives false without asking the
    // system; otherwise the system's answer (false for an existing one too).
    static bool Create(const char* name, bool failIfExists);
    // Creates the directory and every missing parent (mode 0755 less the
    // umask); true when the name is a directory afterwards.
    static bool CreateWithParents(const char* name);
    // Removes the directory; with recursive set a directory that is not empty
    // is emptied first (files deleted, directories removed the same way). False
    // when the name is no directory or anything could not be removed.
    static bool Delete(const char* name, bool recursive);
    // With recursive false, false for a directory that lists any entry (the
    // object stays open); otherwise closes the object and deletes its path.
    bool Delete(bool recursive);
    // Sets the process's current directory (for every thread).
    static bool ChangeDirectory(const char* name);

    // The user's home directory ("Homedir" of CSystemInfo::GetUserInfo), the
    // current working directory and the root "/", each through the
    // constructor from a name.
    static CDir Home();
    static CDir Current();
    static CDir Root();

private:
    static bool IsRootForm(const char* name);
    bool TryOpen(const CPath& path);
    static void ReadNames(const char* directory, std::vector<std::string>& names);
    static void ListRec(const CString& directory, bool recursive, PathList& result);

    CPath m_path;
    bool m_bOpen = false;
};

}  // namespace TELV
