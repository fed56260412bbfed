#include "korlib2core/FileIo/CAtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

constexpr int c_maxLinks = 40;

// The folder part of a path with its trailing '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a chain of symbolic links ends in (which need not exist).
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int i = 0; i < c_maxLinks; ++i) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) return current;
        const std::string link(buffer.data(), static_cast<size_t>(n));
        current = link.front() == '/' ? link : FolderOf(current) + link;
    }
    return current;
}

// The process's file creation mask, read without changing it (umask(2)
// would, for a moment, for every thread).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

std::string Quoted(const std::string& target) { return "'" + target + "'"; }

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The six characters mkstemp puts in place of "XXXXXX".
bool IsRandomPart(const std::string& text, size_t at) {
    if (at + 6 > text.size()) return false;
    for (size_t i = at; i < at + 6; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Where the folder keeps no marks (no user extended attributes: ramfs,
// vfat, many network shares), the temporary file's name is its mark:
// "<name>.partial-save-R" or ".partial-save-R-<name>", R twelve random
// letters and digits. No file of a user's is named so by chance, and no one
// can foresee R. (Where marks are kept, saves on a system that makes no
// unnamed files name theirs so too, until the mark is written.)
constexpr const char c_namedMark[] = "partial-save-";
constexpr size_t c_namedMarkLength = sizeof(c_namedMark) - 1;
constexpr size_t c_namedRandomLength = 12;

bool IsAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool IsNamedRandomPart(const std::string& text, size_t at) {
    if (at + c_namedRandomLength > text.size()) return false;
    for (size_t i = at; i < at + c_namedRandomLength; ++i)
        if (!IsAlphanumeric(text[i])) return false;
    return true;
}

// The longest file name a folder (with its trailing '/', or "") takes. Asked
// of the system only for a name that needs it: 255 bytes on the usual file
// systems, and every working name of a shorter name fits in that.
constexpr size_t c_usualNameMax = 255;
constexpr size_t c_longestDecoration = 1 + c_namedMarkLength + c_namedRandomLength + 1;

size_t NameMax(const std::string& folder, const std::string& name) {
    if (name.size() + c_longestDecoration <= c_usualNameMax) return c_usualNameMax;
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : c_usualNameMax;
}

// `name` as part of a working name that adds `decoration` bytes to it: whole
// where that fits in `nameMax` bytes, else cut to fit, at the start of a
// character (UTF-8): its end kept (`keepEnd`, for the names that must end as
// the target does) or its start. Two targets whose kept parts agree share
// the working names' form; the random part still tells the files apart.
std::string FittedName(const std::string& name, size_t decoration, size_t nameMax, bool keepEnd) {
    if (decoration >= nameMax) return {};
    const size_t room = nameMax - decoration;
    if (name.size() <= room) return name;
    const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    if (keepEnd) {
        size_t start = name.size() - room;
        while (start < name.size() && continuation(start)) ++start;
        return name.substr(start);
    }
    size_t end = room;
    while (end > 0 && continuation(end)) --end;
    return name.substr(0, end);
}

// The working names of a save of `name`, given their random part:
// "<name>.XXXXXX" and ".tmpXXXXXX-<name>" (made unnamed and named once
// marked), "<name>.partial-save-R" and ".partial-save-R-<name>" (named with
// the mark). A name too long for its form is cut (FittedName), so that
// every working name fits wherever the target's own name does.
constexpr size_t c_randomDecoration = 7;                                             // ".XXXXXX"
constexpr size_t c_randomPrefixDecoration = 11;                                      // ".tmpXXXXXX-"
constexpr size_t c_namedDecoration = 1 + c_namedMarkLength + c_namedRandomLength;  // ".partial-save-R"
constexpr size_t c_namedPrefixDecoration = c_longestDecoration;                      // ".partial-save-R-"

std::string RandomWorkingName(const std::string& name, bool nameAsSuffix, const std::string& random, size_t nameMax) {
    return nameAsSuffix ? ".tmp" + random + "-" + FittedName(name, c_randomPrefixDecoration, nameMax, true)
                        : FittedName(name, c_randomDecoration, nameMax, false) + "." + random;
}

std::string MarkedWorkingName(const std::string& name, bool nameAsSuffix, const std::string& random, size_t nameMax) {
    return nameAsSuffix ? "." + std::string(c_namedMark) + random + "-" +
                              FittedName(name, c_namedPrefixDecoration, nameMax, true)
                        : FittedName(name, c_namedDecoration, nameMax, false) + "." + c_namedMark + random;
}

// The (possibly cut) target name in a temporary file's name that carries the
// mark, or "" when the entry is not named so; `prefixForm` tells which form.
std::string TargetOfNamedTemporary(const std::string& entry, bool* prefixForm = nullptr) {
    // "<name>.partial-save-R"
    const size_t tail = c_namedDecoration;
    if (entry.size() > tail && entry[entry.size() - tail] == '.' &&
        entry.compare(entry.size() - tail + 1, c_namedMarkLength, c_namedMark) == 0 &&
        IsNamedRandomPart(entry, entry.size() - c_namedRandomLength)) {
        if (prefixForm != nullptr) *prefixForm = false;
        return entry.substr(0, entry.size() - tail);
    }
    // ".partial-save-R-<name>"
    const size_t head = c_namedPrefixDecoration;
    if (entry.size() > head && entry[0] == '.' && entry.compare(1, c_namedMarkLength, c_namedMark) == 0 &&
        IsNamedRandomPart(entry, 1 + c_namedMarkLength) && entry[head - 1] == '-') {
        if (prefixForm != nullptr) *prefixForm = true;
        return entry.substr(head);
    }
    return {};
}

bool IsNamedTemporary(const std::string& entry) { return !TargetOfNamedTemporary(entry).empty(); }

// Whether `entry`, in `folder` (with its trailing '/', or ""), is named as
// a working file of a save of a target that `isTarget` accepts (with
// `namedOnly`, in a form named with the mark). The target's name as the form
// holds it is asked of isTarget whole, and, where it is as long as a name
// cut to fit that form is (FittedName leaves room - 3 to room bytes: the cut
// backs off to a character's start), as the kept start or end of a longer
// name too.
bool IsWorkingNameOfTarget(const std::string& folder, const std::string& entry, bool namedOnly,
                           const CAtomicFile::TargetTest& isTarget) {
    using EnNamePart = CAtomicFile::EnNamePart;
    const auto holds = [&](const std::string& part, size_t decoration, bool keepEnd) {
        if (part.empty()) return false;
        if (isTarget(part, EnNamePart::c_whole)) return true;
        const size_t nameMax = NameMax(folder, part);
        if (decoration >= nameMax) return false;
        const size_t room = nameMax - decoration;
        if (part.size() > room || part.size() + 3 < room) return false;
        if (keepEnd && (static_cast<unsigned char>(part[0]) & 0xC0) == 0x80) return false;
        return isTarget(part, keepEnd ? EnNamePart::c_end : EnNamePart::c_start);
    };
    if (!namedOnly) {
        // "<name>.XXXXXX"
        if (entry.size() > 7 && entry[entry.size() - 7] == '.' && IsRandomPart(entry, entry.size() - 6) &&
            holds(entry.substr(0, entry.size() - 7), c_randomDecoration, false))
            return true;
        // ".tmpXXXXXX-<name>"
        if (entry.size() > 11 && entry.compare(0, 4, ".tmp") == 0 && IsRandomPart(entry, 4) && entry[10] == '-' &&
            holds(entry.substr(11), c_randomPrefixDecoration, true))
            return true;
    }
    // Named with the mark.
    bool prefixForm = false;
    const std::string target = TargetOfNamedTemporary(entry, &prefixForm);
    return holds(target, prefixForm ? c_namedPrefixDecoration : c_namedDecoration, prefixForm);
}

// The working names of the saves of one target, as a folder's entries are
// matched against them: the target's name as each form holds it.
struct StWorkingForms {
    std::string start, end, namedStart, namedEnd;  // "<name>.XXXXXX", ".tmpXXXXXX-<name>", the marked forms
    StWorkingForms(const std::string& name, size_t nameMax) {
        if (name.empty()) return;
        start = FittedName(name, c_randomDecoration, nameMax, false);
        end = FittedName(name, c_randomPrefixDecoration, nameMax, true);
        namedStart = FittedName(name, c_namedDecoration, nameMax, false);
        namedEnd = FittedName(name, c_namedPrefixDecoration, nameMax, true);
    }
    // Whether `entry` is named as a working file of such a save is.
    bool Match(const std::string& entry) const {
        if (start.empty()) return false;
        // "<name>.XXXXXX"
        if (entry.size() == start.size() + 7 && entry[start.size()] == '.' && entry.compare(0, start.size(), start) == 0 &&
            IsRandomPart(entry, start.size() + 1))
            return true;
        // ".tmpXXXXXX-<name>"
        if (entry.size() == end.size() + 11 && entry.compare(0, 4, ".tmp") == 0 && IsRandomPart(entry, 4) &&
            entry[10] == '-' && entry.compare(11, std::string::npos, end) == 0)
            return true;
        if (entry.size() != namedStart.size() + c_namedDecoration && entry.size() != namedEnd.size() + c_namedPrefixDecoration)
            return false;
        bool prefixForm = false;
        const std::string target = TargetOfNamedTemporary(entry, &prefixForm);
        return !target.empty() && target == (prefixForm ? namedEnd : namedStart);
    }
};

// The mark every temporary file carries (where the file system keeps
// extended attributes), so that a file of the user's that merely looks like
// one ("vol.raw.backup") is never taken for it.
constexpr const char* c_markName = "user.telv.partial-save";

// Whether the folder (with its trailing '/', or "") keeps the mark: a
// folder of a file system without user extended attributes answers that it
// supports none, any other answer counts as keeping them.
bool KeepsMarks(const std::string& folder) {
    char mark[8];
    if (::lgetxattr(folder.empty() ? "." : folder.c_str(), c_markName, mark, sizeof mark) >= 0) return true;
    return errno != ENOTSUP && errno != EOPNOTSUPP;
}

// The temporary and writer's files of the saves that run in this process,
// by device and inode. On file systems that lock by byte ranges for flock
// (NFS), the process's own lock does not keep its own clean-up away, and
// closing any descriptor of the file drops it: the clean-up never opens
// these.
std::mutex g_liveFilesLock;
std::set<std::pair<dev_t, ino_t>> g_liveFiles;

void AddLiveFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> guard(g_liveFilesLock);
    g_liveFiles.insert({st.st_dev, st.st_ino});
}

void RemoveLiveFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> guard(g_liveFilesLock);
    g_liveFiles.erase({st.st_dev, st.st_ino});
}

bool IsLiveFile(const struct stat& st) {
    std::lock_guard<std::mutex> guard(g_liveFilesLock);
    return g_liveFiles.count({st.st_dev, st.st_ino}) > 0;
}

// The lock call of the saves and the clean-up (flock, or the tests' seam).
int Lock(int fd, int operation) {
    const CAtomicFile::StSeams& seams = CAtomicFile::Seams();
    return seams.lock ? seams.lock(fd, operation) : ::flock(fd, operation);
}

// Removes the file if it is one that a killed save left: a regular file of
// this user, marked as a temporary file (by the extended attribute, or, in
// a folder that keeps none, `namesAreMarks`, by its name) and locked by no
// save. The lock is held until the name is gone, and the name must still
// lead to the file locked: a save that has just made the file under its
// name and not yet locked it finds it gone or its own lock refused, and
// makes another. Opened for writing where it may be (NFS grants an
// exclusive lock on such descriptors only).
bool RemoveIfLeftByAKilledSave(const std::string& path, bool namesAreMarks) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
        IsLiveFile(named))
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {}, still {};
    char mark[8];
    const size_t slash = path.rfind('/');
    const bool namedAsMarked = IsNamedTemporary(slash == std::string::npos ? path : path.substr(slash + 1));
    const bool known = ::fstat(fd, &st) == 0;
    // Where marks are kept, a file named with the mark is one a save made
    // by name because the system would not make it unnamed; killed before
    // it wrote the mark, it had written nothing yet either.
    const bool markedByName = namedAsMarked && (namesAreMarks || (known && st.st_size == 0));
    const bool left = known && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      st.st_dev == named.st_dev && st.st_ino == named.st_ino &&
                      (markedByName || ::fgetxattr(fd, c_markName, mark, sizeof mark) > 0) &&
                      Lock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &still) == 0 &&
                      still.st_dev == st.st_dev && still.st_ino == st.st_ino && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return left;
}

// Removes what killed saves left in a folder (with its trailing '/', or ""):
// files named as temporary files of a target that `isTarget` accepts, marked
// as one, owned by this user and locked by no save (every save holds a lock
// on its temporary file until it ends, and a killed process holds none).
void RemoveStale(const std::string& folder, const std::function<bool(const std::string& entry)>& isTemporary) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (isTemporary(entryName)) candidates.push_back(folder + entryName);
    }
    ::closedir(dir);
    const bool namesAreMarks = !candidates.empty() && !KeepsMarks(folder);
    for (const std::string& path : candidates) (void)RemoveIfLeftByAKilledSave(path, namesAreMarks);
}

// `length` random letters and digits (the tests' seam may choose them).
std::string RandomPart(size_t length) {
    const CAtomicFile::StSeams& seams = CAtomicFile::Seams();
    if (seams.randomPart) return seams.randomPart(length);
    static constexpr char c_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<unsigned char> bytes(length);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < bytes.size()) {
        // No getrandom (an old kernel): the standard library's random
        // device; the file is still created exclusively.
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string part;
    for (const unsigned char b : bytes) part += c_alphabet[b % (sizeof(c_alphabet) - 1)];
    return part;
}

// A file of the folder without a name yet, marked and locked, so that it
// never stands under a name unmarked or unlocked; -1 where the system makes
// no unnamed files (no O_TMPFILE: NFS, many FUSE file systems) or keeps no
// mark on them.
int CreateUnnamedMarked(const std::string& folder) {
    if (CAtomicFile::Seams().noUnnamedFiles) return -1;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::fsetxattr(fd, c_markName, "1", 1, 0) != 0) {
        ::close(fd);
        return -1;
    }
    // Nobody can open the file yet: the lock is granted.
    (void)Lock(fd, LOCK_EX | LOCK_NB);
    AddLiveFile(fd);
    return fd;
}

// Gives an unnamed file the name `path` (never replacing a file there):
// 0, or the system's error.
int NameUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const CAtomicFile::StSeams& seams = CAtomicFile::Seams();
    const int named = seams.link ? seams.link(self.c_str(), path.c_str())
                                 : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    return named == 0 ? 0 : errno;
}

// The commit's flush and rename (the system's, or the tests' seams).
int Flush(int fd) {
    const CAtomicFile::StSeams& seams = CAtomicFile::Seams();
    return seams.flush ? seams.flush(fd) : ::fsync(fd);
}

int Rename(const char* from, const char* to) {
    const CAtomicFile::StSeams& seams = CAtomicFile::Seams();
    return seams.rename ? seams.rename(from, to) : ::rename(from, to);
}

// Brings the folder's renames to the disk (with its trailing '/', or "").
void FlushFolder(const std::string& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void CloseUnnamed(int fd) {
    RemoveLiveFile(fd);
    ::close(fd);
}

constexpr int c_nameAttempts = 100;

// Creates the temporary file of a save of `name` in `folder` (with its
// trailing '/', or ""), exclusively and without following a link, and locks
// it before anyone may take it for a killed save's: the descriptor, its
// path in `path`; or -1 with the system's reason in errno.
//
// Where the folder keeps marks, the file is made unnamed, marked and locked,
// and named "<name>.XXXXXX" (".tmpXXXXXX-<name>" with `nameAsSuffix`) only
// then: a save killed at any moment leaves no file, or a marked one. Where
// the system makes no unnamed file, and where the folder keeps no marks, the
// name carries the mark from the start: "<name>.partial-save-R"
// (".partial-save-R-<name>"), R twelve random letters and digits, marked
// (where marks are kept) once locked.
int CreateTemporary(const std::string& folder, const std::string& name, bool nameAsSuffix, bool marks,
                    std::string& path, int& lockFd) {
    const size_t nameMax = NameMax(folder, name);
    if (marks) {
        const int unnamed = CreateUnnamedMarked(folder);
        if (unnamed >= 0) {
            for (int attempt = 0; attempt < c_nameAttempts; ++attempt) {
                path = folder + RandomWorkingName(name, nameAsSuffix, RandomPart(6), nameMax);
                const int error = NameUnnamed(unnamed, path);
                if (error == EEXIST) continue;
                if (error != 0) break;
                // The writer's descriptor opened by the name, so that the
                // system names it so (/proc, lsof); the unnamed one keeps
                // the lock. Another file under the name by now (only this
                // user could have put it there) is left alone.
                const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                struct stat own {}, named {};
                const bool known = ::fstat(unnamed, &own) == 0;
                if (fd >= 0 && known && ::fstat(fd, &named) == 0 && own.st_dev == named.st_dev &&
                    own.st_ino == named.st_ino) {
                    lockFd = unnamed;
                    return fd;
                }
                if (fd >= 0) ::close(fd);
                // The name goes again if it is still the file's.
                if (known && ::lstat(path.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
                    own.st_ino == named.st_ino)
                    ::unlink(path.c_str());
                break;
            }
            // (No /proc to name it by, say: made by name below.)
            CloseUnnamed(unnamed);
        }
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < c_nameAttempts; ++attempt) {
        path = folder + MarkedWorkingName(name, nameAsSuffix, RandomPart(c_namedRandomLength), nameMax);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            break;
        }
        // Until the lock is held, a clean-up of another save may take the
        // file for a killed save's: then its lock is refused, or the name
        // is gone, and another name is tried.
        struct stat own {}, named {};
        if (Lock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            own.st_dev == named.st_dev && own.st_ino == named.st_ino) {
            if (marks) (void)::fsetxattr(fd, c_markName, "1", 1, 0);
            // The lock on a descriptor of its own, so that Commit may close
            // the writer's.
            lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lockFd >= 0) AddLiveFile(lockFd);
            return fd;
        }
        ::close(fd);
    }
    errno = error;
    return -1;
}

void RemoveStaleOfTarget(const std::string& folder, const std::string& name1, const std::string& name2) {
    if (name1.empty()) return;
    const StWorkingForms forms1(name1, NameMax(folder, name1)), forms2(name2 != name1 ? name2 : std::string(), NameMax(folder, name2));
    RemoveStale(folder, [&](const std::string& entry) {
        return forms1.Match(entry) || forms2.Match(entry);
    });
}

}  // namespace

CAtomicFile::StSeams& CAtomicFile::Seams() {
    static StSeams seams;
    return seams;
}

CAtomicFile::CAtomicFile(const char* target, unsigned newFileMode, unsigned options)
    : m_target(target ? target : "") {
    const std::string reason = Open(newFileMode, options);
    if (reason.empty()) return;
    if (!(options & c_deferOpenFailure)) throw CExIo(TELV_EXLOC0("TELV::CAtomicFile::CAtomicFile"), reason.c_str());
    // The writer's own open fails on this name, with the writer's own message.
    const size_t slash = m_target.rfind('/');
    m_temp = FolderOf(m_target) + ".no-such-folder-for-saving/" +
             (slash == std::string::npos ? m_target : m_target.substr(slash + 1));
    m_bFailed = true;
}

std::string CAtomicFile::Open(unsigned newFileMode, unsigned options) {
    // With the system's reason, which is also kept for Error().
    const auto cannotOpen = [this](int error) {
        m_error = error;
        if (error == 0) return "Could not open file " + Quoted(m_target) + "!";
        return "Could not open file " + Quoted(m_target) + " (" + std::strerror(error) + ")!";
    };
    if (m_target.empty()) return cannotOpen(0);
    m_resolved = FollowLinks(m_target);

    struct stat st;
    if (::stat(m_resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "Could not open file " + Quoted(m_target) + ": not a regular file!";
        // A file that may not be written stays protected, as it would be
        // from writing in place.
        if (::access(m_resolved.c_str(), W_OK) != 0) return cannotOpen(errno);
        m_mode = st.st_mode & 07777;
        m_bReplacing = true;
    } else {
        m_mode = static_cast<unsigned>(newFileMode & ~CurrentUmask() & 07777);
    }

    const std::string name = NameOf(m_target);
    const std::string folder = FolderOf(m_resolved);
    // A name the folder cannot take is refused before anything is written:
    // the working names are cut to fit, the target's own name is not.
    for (const std::string& own : {name, NameOf(m_resolved)})
        if (own.size() > NameMax(folder, own)) return cannotOpen(ENAMETOOLONG);
    RemoveStaleOfTarget(folder, NameOf(m_resolved), name);
    const bool nameAsSuffix = (options & c_keepNameAsSuffix) != 0;
    m_bNameAsSuffix = nameAsSuffix;
    if (nameAsSuffix && name.empty()) return cannotOpen(0);
    // The lock marks the file as a save in progress until the save ends
    // (it goes with the last descriptor, so a killed process drops it): the
    // next save of the target removes only unlocked temporary files.
    std::string path;
    m_fd = CreateTemporary(folder, nameAsSuffix ? name : NameOf(m_resolved), nameAsSuffix, KeepsMarks(folder), path,
                           m_lockFd);
    if (m_fd < 0) return cannotOpen(errno);
    m_temp = path;
    return {};
}

CAtomicFile::~CAtomicFile() {
    if (!m_bCommitted) Discard();
    DropKept();
    // A mark not released stays: the save did not end whole.
    if (m_heldFd >= 0) ::close(m_heldFd);
}

void CAtomicFile::ReleaseMark() {
    if (m_heldFd < 0) return;
    (void)::fremovexattr(m_heldFd, c_markName);
    ::close(m_heldFd);
    m_heldFd = -1;
}

bool CAtomicFile::IsMarked(const std::string& path, bool& marksKept) {
    char mark[8];
    if (::getxattr(path.c_str(), c_markName, mark, sizeof mark) > 0) return true;
    if (errno == ENOTSUP || errno == EOPNOTSUPP) marksKept = false;
    return false;
}

void CAtomicFile::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_commitFd >= 0) ::close(m_commitFd);
    m_commitFd = -1;
    DropKept();
    if (!m_temp.empty() && !m_bFailed) ::unlink(m_temp.c_str());
    m_temp.clear();
    ReleaseLock();
}

void CAtomicFile::ReleaseLock() {
    if (m_lockFd >= 0) {
        RemoveLiveFile(m_lockFd);
        ::close(m_lockFd);
    }
    m_lockFd = -1;
    if (m_writerFd < 0) return;
    RemoveLiveFile(m_writerFd);
    // A writer's file that the writer did not rename (it failed, or wrote
    // none) goes, unless another file stands under its name by now.
    struct stat own {}, named {};
    if (::fstat(m_writerFd, &own) == 0 && ::lstat(m_writerFile.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino)
        ::unlink(m_writerFile.c_str());
    ::close(m_writerFd);
    m_writerFd = -1;
    m_writerFile.clear();
}

bool CAtomicFile::PrepareWriterFile(const std::string& path) {
    if (m_fd < 0 || m_writerFd >= 0 || path.empty()) return false;
    // A file of this kind that a killed save left under the name goes;
    // anything else under it stays, and the writer makes its own.
    const std::string folder = FolderOf(path);
    const bool marks = KeepsMarks(folder);
    (void)RemoveIfLeftByAKilledSave(path, !marks);
    // Marked and locked before it has its name, where the system allows.
    int fd = marks ? CreateUnnamedMarked(folder) : -1;
    if (fd >= 0) {
        const int error = NameUnnamed(fd, path);
        if (error != 0) CloseUnnamed(fd);
        if (error == EEXIST) return false;
        if (error != 0) fd = -1;
    }
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        AddLiveFile(fd);
        (void)Lock(fd, LOCK_EX | LOCK_NB);
        (void)::fsetxattr(fd, c_markName, "1", 1, 0);
    }
    m_writerFd = fd;
    m_writerFile = path;
    return true;
}

void CAtomicFile::FailWrite(const char* function, int error) {
    Discard();
    m_error = error;
    const std::string message = "Error writing file " + Quoted(m_target) + " (" + std::strerror(error) + ")!";
    throw CExIo(TELV_EXLOC0(function), message.c_str());
}

void CAtomicFile::Write(const void* data, size_t size) {
    const char* fn = "TELV::CAtomicFile::Write";
    if (m_fd < 0) FailWrite(fn, EBADF);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWrite(fn, errno);
        }
        if (n == 0) FailWrite(fn, EIO);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void CAtomicFile::StartWriteback() {
    if (m_bReplacing && m_fd >= 0) (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void CAtomicFile::PrepareCommit() {
    const char* fn = "TELV::CAtomicFile::Commit";
    if (m_bCommitted || m_commitFd >= 0) return;
    if (m_fd < 0) FailWrite(fn, EBADF);
    const int own = m_fd;
    m_fd = -1;
    if (::close(own) != 0) FailWrite(fn, errno);
    // Opened again by name: a writer may have put a new file in its place
    // (some libraries write a spool file and rename it), but never a link.
    const int fd = ::open(m_temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailWrite(fn, errno);
    m_commitFd = fd;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) FailWrite(fn, known ? EINVAL : errno);
    m_newDev = st.st_dev;
    m_newIno = st.st_ino;
    // Marked again: a file that a writer put in its place carries no mark,
    // and a save killed before the rename must leave a file the next save
    // knows to remove.
    (void)::fsetxattr(fd, c_markName, "1", 1, 0);
    // The permissions of the file replaced (or of a plain new file); a
    // refusal leaves the private ones of the temporary file.
    (void)::fchmod(fd, static_cast<mode_t>(m_mode));
    // The old file must survive a crash of the system as well: its
    // replacement reaches the disk before the rename does. A new name puts
    // nothing at risk and is left to the system's own writing back.
    if (m_bReplacing && Flush(fd) != 0) FailWrite(fn, errno);
}

void CAtomicFile::Commit() {
    const char* fn = "TELV::CAtomicFile::Commit";
    if (m_bCommitted) return;
    PrepareCommit();
    const int fd = m_commitFd;
    if (Rename(m_temp.c_str(), m_resolved.c_str()) != 0) FailWrite(fn, errno);
    // The file is no partial save any more (until the rename it kept its
    // mark, so that a save killed on the way leaves a file the next save
    // knows to remove), unless the save holds the mark for its other files.
    if (m_bHoldMark) {
        m_heldFd = fd;
    } else {
        (void)::fremovexattr(fd, c_markName);
        ::close(fd);
    }
    m_commitFd = -1;
    m_temp.clear();
    m_bCommitted = true;
    ReleaseLock();
    if (!m_bReplacing) return;
    // The rename itself reaches the disk with the folder.
    FlushFolder(FolderOf(m_resolved));
}

bool CAtomicFile::KeepReplaced() {
    if (!m_bReplacing) return true;
    if (m_keptFd >= 0) return true;
    if (m_bCommitted || m_bFailed) return false;
    // The file as it is now: opened for writing where it may be (NFS grants
    // an exclusive lock on such descriptors only), never truncated.
    int fd = ::open(m_resolved.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open(m_resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Marked and locked before it has its second name, so that no clean-up
    // takes it for a killed save's while this one runs, and any takes it
    // once this one is killed.
    const std::string folder = FolderOf(m_resolved);
    const bool marked = KeepsMarks(folder) && ::fsetxattr(fd, c_markName, "1", 1, 0) == 0;
    (void)Lock(fd, LOCK_EX | LOCK_NB);
    AddLiveFile(fd);
    const std::string name = m_bNameAsSuffix ? NameOf(m_target) : NameOf(m_resolved);
    for (int attempt = 0; attempt < c_nameAttempts; ++attempt) {
        const std::string path =
            folder + MarkedWorkingName(name, m_bNameAsSuffix, RandomPart(c_namedRandomLength), NameMax(folder, name));
        const int error = NameUnnamed(fd, path);
        if (error == EEXIST) continue;
        if (error != 0) break;
        m_kept = path;
        m_keptFd = fd;
        m_bKeptMarked = marked;
        return true;
    }
    if (marked) (void)::fremovexattr(fd, c_markName);
    CloseUnnamed(fd);
    return false;
}

bool CAtomicFile::Undo() {
    if (!m_bCommitted) return false;
    if (!m_bReplacing) {
        // A new name: the new file goes if it is still the one put there.
        struct stat named {};
        return ::lstat(m_resolved.c_str(), &named) == 0 && named.st_dev == m_newDev &&
               named.st_ino == m_newIno && ::unlink(m_resolved.c_str()) == 0;
    }
    if (m_keptFd < 0) return false;
    struct stat own {}, named {}, current {};
    if (::fstat(m_keptFd, &own) != 0 || ::lstat(m_kept.c_str(), &named) != 0 || own.st_dev != named.st_dev ||
        own.st_ino != named.st_ino)
        return false;
    // Only this save's file is taken back: one that another program has put
    // under the name since stays (and the old file under its second name,
    // which the next save removes).
    if (::lstat(m_resolved.c_str(), &current) != 0 || current.st_dev != m_newDev || current.st_ino != m_newIno ||
        Rename(m_kept.c_str(), m_resolved.c_str()) != 0) {
        // The old content stays under its second name, which the next save
        // removes: this save's lock and mark go, the name does not.
        m_kept.clear();
        m_bKeptMarked = false;
        DropKept();
        return false;
    }
    m_kept.clear();
    DropKept();
    FlushFolder(FolderOf(m_resolved));
    return true;
}

void CAtomicFile::DropKept() {
    if (m_keptFd < 0) return;
    // The second name goes if it still leads to the kept file (after a
    // commit it is the old file's last name).
    struct stat own {}, named {};
    if (!m_kept.empty() && ::fstat(m_keptFd, &own) == 0 && ::lstat(m_kept.c_str(), &named) == 0 &&
        own.st_dev == named.st_dev && own.st_ino == named.st_ino)
        ::unlink(m_kept.c_str());
    if (m_bKeptMarked) (void)::fremovexattr(m_keptFd, c_markName);
    CloseUnnamed(m_keptFd);
    m_keptFd = -1;
    m_kept.clear();
    m_bKeptMarked = false;
}

void CAtomicFile::RemoveStaleTemporaries(const std::string& folder,
                                         const std::function<bool(const std::string& name)>& isTarget) {
    RemoveStaleTemporaries(folder, [&](const std::string& part, EnNamePart kind) {
        return kind == EnNamePart::c_whole && isTarget(part);
    });
}

void CAtomicFile::RemoveStaleTemporaries(const std::string& folder, const TargetTest& isTarget) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    RemoveStale(prefix, [&](const std::string& entry) { return IsWorkingNameOfTarget(prefix, entry, false, isTarget); });
}

bool CAtomicFile::IsNamedTemporaryOf(const std::string& folder, const std::string& entry, const TargetTest& isTarget) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return IsWorkingNameOfTarget(prefix, entry, true, isTarget);
}

std::vector<CAtomicFile::StSaveFile> CAtomicFile::FilesOfSaves(const std::string& target) {
    std::vector<StSaveFile> files;
    const std::string resolved = FollowLinks(target);
    const std::string folder = FolderOf(resolved);
    const std::string name1 = NameOf(resolved), name2 = NameOf(target);
    if (name1.empty()) return files;
    const StWorkingForms forms1(name1, NameMax(folder, name1)), forms2(name2 != name1 ? name2 : std::string(), NameMax(folder, name2));
    std::vector<std::string> candidates;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        std::string entryName;
        while (const dirent* entry = ::readdir(dir)) {
            entryName.assign(entry->d_name);
            if (forms1.Match(entryName) || forms2.Match(entryName)) candidates.push_back(entryName);
        }
        ::closedir(dir);
    }
    if (candidates.empty()) return files;
    // Marked as a save's: by the mark, or, where the folder keeps none, by
    // the name.
    const bool namesAreMarks = !KeepsMarks(folder);
    for (const std::string& entryName : candidates) {
        const std::string path = folder + entryName;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        char mark[8];
        const bool marked = (namesAreMarks && IsNamedTemporary(entryName)) ||
                            ::lgetxattr(path.c_str(), c_markName, mark, sizeof mark) > 0;
        if (marked) files.push_back({path, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
    }
    return files;
}

void CAtomicFile::Replace(const char* target, const std::function<void(const std::string& tempPath)>& writer,
                          unsigned newFileMode) {
    CAtomicFile file(target, newFileMode);
    writer(file.TempPath());
    file.Commit();
}

}  // namespace TELV
