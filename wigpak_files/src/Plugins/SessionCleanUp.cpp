// The clean-up of session saves. A save writes each file in a staging folder
// of its own, marks it there for its session file (or, where the folder keeps
// no marks, records it in its journal) and only then moves it to its name in
// the session folder, never over another file. After its session file is in
// place it may remove:
//  - the files the session file it replaced named, that no session file of
//    the folder names now: they were the session's, and the new one holds its
//    documents;
//  - a file left by a killed save of this session file: named under a
//    generation as the saver names files, named by no session file, and
//    proved its own by a mark of this session file, this folder and this file
//    under this name (or by a dead journal's record of its inode and time),
//    held by no running save and linked under no other name (a hard link is
//    someone's way to keep the data);
//  - the temporary files of killed writes of such names (known by the forms
//    CAtomicFile gives them, a name too long for its form cut to its start
//    or end as CAtomicFile cuts it), and the staging folders of killed saves
//    of this session file (named as a save names them, held by no save, and
//    marked for this session file and folder or recorded by a dead journal),
//    emptied of what a save writes there; one that holds anything else
//    stays, and an empty one of no save goes.
// Everything else stays: the user's files, another session's, whatever a
// journal only lists, and while another session file of the folder cannot be
// read, anything it may name. What the clean-up cannot prove its own stays:
// disk space, not data, is what is lost.
#include "wigpak_files/Plugins/SessionCleanUp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "wigpak_files/Formats/SessionNames.h"
#include "wigpak_files/Plugins/SessionSaverPlugin.h"

namespace TELV::SessionCleanUp {

namespace {
const char* const c_szSaver = "SessionSaverPlugin";

// The string at `key` of a map, when it is one.
bool TakeString(const CValueMap& map, const char* key, std::string& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueString)) return false;
    target = v->String().Str();
    return true;
}

// Every file a save writes carries a mark of its session file, the session
// folder, the file itself (device and inode of folder and file, and the file
// system's handle of the file, which changes when an inode number is used
// again, or else its birth time) and the name it is given in the folder, so
// that a later save of that session file knows the files that a save of its
// own left when it was killed before its session file named them. A file of
// another session carries another mark; one the user put there carries none,
// or one of another file (a copy with its attributes: another inode), another
// folder (moved in from another session's folder) or another name (a hard
// link the user made), and stays.
//
// The mark is "m1:" and the first 18 bytes of the SHA-256 digest of those
// four, base64url: 27 bytes, which an ext4 inode of 256 bytes holds beside a
// few other attributes (the identity itself, 80 bytes and more, would take
// every saved file a 4 KiB attribute block of its own). Marks of the earlier
// form, the session file's name, the folder's and the file's identity on
// three lines, are still read; they name no file name.
constexpr const char* c_szOwnerMark = "user.telv.session-file";
constexpr char c_szMarkForm[] = "m1:";
constexpr int c_nMarkDigestBytes = 18;

// The marks that the file or folder open on fd carries when a save of the
// session file `owner` (its name) wrote it into the folder `folderId` under
// `name`: the mark a save writes, and the earlier form; none when unknown.
struct StMarks {
    std::string mark;
    std::string earlier;
};
StMarks MarksOf(int fd, const std::string& owner, const std::string& folderId, const std::string& name) {
    const std::string self = IdentityOf(fd);
    if (self.empty() || folderId.empty()) return {};
    // Each part with its length, so that no two sets of parts give one text.
    QByteArray text;
    for (const std::string* part : {&owner, &folderId, &self, &name})
        text += QByteArray::number(static_cast<qulonglong>(part->size())) + ':' + QByteArray::fromStdString(*part);
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256)
                                  .left(c_nMarkDigestBytes)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {c_szMarkForm + digest.toStdString(), owner + '\n' + folderId + '\n' + self};
}

// Whether the file or folder open on fd carries the mark of a save of the
// session file `owner` into the folder `folderId` under `name`.
bool IsWrittenFor(int fd, const std::string& owner, const std::string& folderId, const std::string& name) {
    const StMarks marks = MarksOf(fd, owner, folderId, name);
    if (marks.mark.empty()) return false;
    char value[4096];
    const ssize_t n = ::fgetxattr(fd, c_szOwnerMark, value, sizeof value);
    if (n < 0) return false;
    const std::string_view carried(value, static_cast<std::size_t>(n));
    return carried == marks.mark || carried == marks.earlier;
}

// Where the session folder keeps no marks (a file system without user
// extended attributes: ramfs, vfat, many network shares), a save lists the
// files it is about to write in a journal of its own in the folder,
// ".session-save-XXXXXX": the name of its session file, then the names of
// the files it writes, each ended by a zero byte. To these it adds, as it
// goes, a record of each file it writes and of each file it replaces, before
// that file stands under its name in the folder: "/f/<inode>/<modification
// time in ns>/<name>", and the record "/s/<name>" of its staging folder. The
// save holds a lock on it while it runs and removes it when it ends; a later
// save of the same session file removes the files that a killed save's
// journal records, that are still the files recorded (inode and time) and
// that no session file names, and the journal. A name a journal only lists
// proves nothing: a journal can come back with a folder restored from a
// stick or a sync tool, or be written by anyone.
constexpr char c_szJournalPrefix[] = ".session-save-";
constexpr std::size_t c_nJournalPrefix = sizeof(c_szJournalPrefix) - 1;
constexpr std::size_t c_nMaxJournalBytes = 1 << 20;

Session::PlacedCall& CurrentPlacedCall() {
    static Session::PlacedCall call;
    return call;
}

Session::RenameCall& CurrentRenameCall() {
    static Session::RenameCall call;
    return call;
}

Session::LockCall& CurrentLockCall() {
    static Session::LockCall call;
    return call;
}

bool IsJournalName(const std::string& name) {
    if (name.size() != c_nJournalPrefix + 6 || name.compare(0, c_nJournalPrefix, c_szJournalPrefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(c_nJournalPrefix), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Whether the name still leads to the file open on fd.
bool NamesTheFile(const std::string& path, int fd) {
    struct stat own {}, named {};
    return ::fstat(fd, &own) == 0 && ::lstat(path.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

// A journal found in the folder.
struct StJournal {
    std::string path;
    int fd = -1;  // locked by the reader: the save that wrote it is gone
    std::string owner;
    std::vector<std::string> names;  // listed or recorded
    // The files it records, with inode and modification time.
    struct StRecord {
        std::string name;
        std::uint64_t inode = 0;
        std::int64_t mtime = 0;
    };
    std::vector<StRecord> records;
    std::vector<std::string> stages;  // its staging folders
    bool empty = false;  // not a byte written: its save was killed at once
    // Something a save never lists: a name that would leave the folder, a
    // field not ended by a zero byte.
    bool foreign = false;
};

// A journal's record of a file, "/f/<inode>/<time>/<name>", or none.
std::optional<StJournal::StRecord> RecordOf(const std::string& field) {
    if (field.compare(0, 3, "/f/") != 0) return std::nullopt;
    const std::size_t a = 3, b = field.find('/', a), c = b == std::string::npos ? b : field.find('/', b + 1);
    if (c == std::string::npos) return std::nullopt;
    const auto number = [](const std::string& digits, auto& out) {
        if (digits.empty() || digits.size() > 19 ||
            !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
            return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(std::stoull(digits));
        return true;
    };
    StJournal::StRecord record;
    record.name = field.substr(c + 1);
    if (!number(field.substr(a, b - a), record.inode) || !number(field.substr(b + 1, c - b - 1), record.mtime) ||
        !Session::IsPlainFileName(record.name))
        return std::nullopt;
    return record;
}

std::int64_t MtimeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The journals of a folder but the save's own (`own`, never opened: on
// file systems that lock by byte ranges for flock, NFS, closing any
// descriptor of it would drop the save's lock): those of saves that run
// (fd -1) and those that killed saves of this user left, the latter locked
// by the reader until ReleaseJournals (so that no save takes them
// meanwhile). Opened for writing where they may be (NFS grants an exclusive
// lock on such descriptors only).
std::vector<StJournal> ReadJournals(const std::string& folder, const std::string& own = std::string()) {
    std::vector<StJournal> journals;
    for (const std::string& name : NamesIn(folder)) {
        if (!IsJournalName(name)) continue;
        StJournal journal;
        journal.path = folder + "/" + name;
        if (journal.path == own) continue;
        struct stat named {};
        if (::lstat(journal.path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        int fd = ::open(journal.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(journal.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        const bool dead =
            st.st_uid == ::geteuid() && Lock(fd, LOCK_EX | LOCK_NB) == 0 && NamesTheFile(journal.path, fd);
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; bytes.size() < c_nMaxJournalBytes && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        journal.empty = bytes.empty();
        std::vector<std::string> fields;
        for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
            fields.push_back(bytes.substr(at, end - at));
        const std::size_t last = bytes.rfind('\0');
        journal.foreign = last != std::string::npos ? last + 1 != bytes.size() : !bytes.empty();
        if (!fields.empty()) {
            journal.owner = fields.front();
            for (std::size_t i = 1; i < fields.size(); ++i) {
                const std::string& field = fields[i];
                if (Session::IsPlainFileName(field)) {
                    journal.names.push_back(field);
                } else if (field.compare(0, 3, "/s/") == 0 && Session::IsPlainFileName(field.substr(3))) {
                    journal.stages.push_back(field.substr(3));
                } else if (std::optional<StJournal::StRecord> record = RecordOf(field)) {
                    journal.names.push_back(record->name);
                    journal.records.push_back(std::move(*record));
                } else {
                    journal.foreign = true;
                }
            }
        }
        if (dead) {
            journal.fd = fd;
        } else {
            ::close(fd);
        }
        journals.push_back(std::move(journal));
    }
    return journals;
}

void ReleaseJournals(std::vector<StJournal>& journals) {
    for (StJournal& journal : journals)
        if (journal.fd >= 0) ::close(journal.fd);
    journals.clear();
}

// Whether the name of a save's target, as a working file's name holds it
// (whole, or the start or end of a name too long to be held whole), is that
// of an image or attributes file named as the saver names them.
bool IsSavedFileTarget(const std::string& part, CAtomicFile::EnNamePart kind) {
    switch (kind) {
    case CAtomicFile::EnNamePart::c_whole:
        return Session::SplitFileName(part).has_value();
    case CAtomicFile::EnNamePart::c_end:
        // The end of such a name is such a name once a stem's number is put
        // before it (what is cut off holds no '.').
        return Session::SplitFileName("00-" + part).has_value();
    case CAtomicFile::EnNamePart::c_start: {
        // The start of such a name goes on to one in the shortest ways a
        // name can end: the rest of a stem's number, of a generation, of an
        // ending.
        static const std::vector<std::string> c_ends = [] {
            std::vector<std::string> ends;
            for (const char* ending : {".tif", ".pexa.gz", ".svif", ".svif.gz"})
                for (const char* xml : {"", ".xml"}) {
                    const std::string whole = std::string("0-.g1") + ending + xml;
                    for (std::size_t at = 0; at < whole.size(); ++at) ends.push_back(whole.substr(at));
                }
            return ends;
        }();
        return std::any_of(c_ends.begin(), c_ends.end(),
                           [&](const std::string& rest) { return Session::SplitFileName(part + rest).has_value(); });
    }
    }
    return false;
}

// Whether a name that a journal lists is one that a save gives its files:
// an image or attributes file named as the saver names them, or the
// temporary file of one where the folder keeps no marks (named with the mark
// as CAtomicFile names them, the name cut where it is long). Nothing else a
// journal lists is ever removed: not a journal, no other dot-file, no name
// of a file the user made, nothing with a '/', a control character (a line
// end) or a zero byte in it.
bool IsNameOfASavedFile(const std::string& folder, const std::string& name) {
    if (!Session::IsPlainFileName(name)) return false;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return false;
    return Session::SplitFileName(name) || CAtomicFile::IsNamedTemporaryOf(folder, name, IsSavedFileTarget);
}

// Opens folder/name, a regular file (or with `folder`, a folder) of this
// user's, without following a link or waiting on a FIFO; -1 when it is none.
int OpenOwn(const std::string& path, bool folder) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || (folder ? !S_ISDIR(named.st_mode) : !S_ISREG(named.st_mode)) ||
        named.st_uid != ::geteuid())
        return -1;
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes folder/name when it is a regular file of this user's that no other
// name shares and no one holds locked (a running save holds its temporary
// files so), `proof` grants it, and it is still the file that was looked at
// when it goes.
void RemoveUnheldFile(const std::string& folder, const std::string& name, const std::function<bool(int fd)>& proof) {
    const std::string path = folder + "/" + name;
    const int fd = OpenOwn(path, false);
    if (fd < 0) return;
    // A file that another name shares was linked by someone (the user's
    // `ln`, a backup tool): no save leaves one, and its name may be the
    // last of the data.
    struct stat st {};
    const bool linkedOnce = ::fstat(fd, &st) == 0 && st.st_nlink == 1;
    if (linkedOnce && proof(fd) && Lock(fd, LOCK_EX | LOCK_NB) == 0 && NamesTheFile(path, fd)) ::unlink(path.c_str());
    ::close(fd);
}

// Whether the file open on fd is the one a journal recorded.
bool IsRecordedFile(int fd, const StJournal::StRecord& record) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_ino) == record.inode && MtimeOf(st) == record.mtime;
}

// The files that saves of this session file killed while the journal was
// their only mark left, where the folder keeps no marks: recorded by their
// journals (whose first field names this session file) and still the files
// recorded, named as the saver names its files, named by no session file of
// the folder (`kept`) and by no journal of a save that runs, and held by no
// running save. The journals go with them when they list nothing else (as a
// save writes them), and so do the empty journals of saves killed before they
// wrote a byte; the journals of other session files, of none (an empty first
// field), of other users and of running saves stay, and so does everything
// they list. With `holdAll` (a session file of the folder cannot be read)
// nothing goes. The staging folders that the journals which go recorded are
// added to `stages`.
void RemoveFilesOfKilledSaves(const std::string& folder, const std::set<std::string>& kept, const std::string& owner,
                              const std::string& ownJournal, bool holdAll, std::set<std::string>& stages) {
    std::vector<StJournal> journals = ReadJournals(folder, ownJournal);
    std::set<std::string> running;
    for (const StJournal& journal : journals)
        if (journal.fd < 0) running.insert(journal.names.begin(), journal.names.end());
    for (const StJournal& journal : journals) {
        if (journal.fd < 0 || holdAll) continue;
        const bool ours = !owner.empty() && journal.owner == owner;
        if (!ours && !journal.empty) continue;
        // A journal that lists a name the saver never gives a file is not
        // (only) a save's: what of it the saver recorded goes, the journal
        // stays with the rest.
        bool asASaveWritesIt = !journal.foreign;
        for (const std::string& name : journal.names)
            if (!IsNameOfASavedFile(folder, name)) asASaveWritesIt = false;
        for (const StJournal::StRecord& record : journal.records)
            if (IsNameOfASavedFile(folder, record.name) && !kept.count(record.name) && !running.count(record.name))
                RemoveUnheldFile(folder, record.name, [&](int fd) { return IsRecordedFile(fd, record); });
        if (asASaveWritesIt && NamesTheFile(journal.path, journal.fd)) {
            stages.insert(journal.stages.begin(), journal.stages.end());
            ::unlink(journal.path.c_str());
        }
    }
    ReleaseJournals(journals);
}

// The staging folder of a save: a folder of its own in the session folder,
// ".session-stage-XXXXXX", where each file of the save is written, marked
// (or recorded in the journal) and then moved to its name in the session
// folder, so that no file of a save stands under its name before it can be
// known as the save's. The save holds it locked while it runs and removes it
// when it ends; where the folder keeps marks it carries the save's mark.
constexpr char c_szStagePrefix[] = ".session-stage-";

bool IsStageName(const std::string& name) {
    constexpr std::size_t n = sizeof(c_szStagePrefix) - 1;
    return name.size() == n + 6 && name.compare(0, n, c_szStagePrefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(n), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Empties a staging folder of what a save writes there (its files, named as
// the saver names them, and their temporary files) and removes it; anything
// else in it keeps it.
void RemoveStage(const std::string& path) {
    CAtomicFile::RemoveStaleTemporaries(path, IsSavedFileTarget);
    for (const std::string& name : NamesIn(path)) {
        if (!Session::SplitFileName(name)) continue;
        const int fd = OpenOwn(path + "/" + name, false);
        if (fd < 0) continue;
        if (NamesTheFile(path + "/" + name, fd)) ::unlink((path + "/" + name).c_str());
        ::close(fd);
    }
    ::rmdir(path.c_str());
}

// Removes the staging folders of killed saves of this session file: this
// user's, held by no save, and marked for this session file and folder (or,
// where the folder keeps no marks, recorded by a killed save's journal that
// went, `recorded`); an empty one of no save goes too.
void RemoveStagesOfKilledSaves(const std::string& folder, const std::string& owner, const std::string& folderId,
                               bool marks, const std::set<std::string>& recorded, const std::string& ownStage) {
    for (const std::string& name : NamesIn(folder)) {
        if (!IsStageName(name)) continue;
        const std::string path = folder + "/" + name;
        if (path == ownStage) continue;
        const int fd = OpenOwn(path, true);
        if (fd < 0) continue;
        if (Lock(fd, LOCK_EX | LOCK_NB) == 0 && NamesTheFile(path, fd)) {
            if ((marks && IsWrittenFor(fd, owner, folderId, name)) || (!marks && recorded.count(name)))
                RemoveStage(path);
            else
                ::rmdir(path.c_str());  // only when empty
        }
        ::close(fd);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
void CSaveJournal::Begin(const std::string& folder, const std::string& owner, const std::vector<std::string>& names) {
    std::string bytes = owner + '\0';
    for (const std::string& name : names) bytes += name + '\0';
    for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
        std::string pattern = folder + "/" + c_szJournalPrefix + "XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return;
        // Until locked, the clean-up of another save may take it for a
        // killed save's: then the lock is refused or the name gone.
        if (Lock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (NamesTheFile(pattern, fd)) ::unlink(pattern.c_str());
            ::close(fd);
            // Where no lock can be had at all, no journal: a killed
            // save's files then stay, as where nothing marks them.
            if (error != EWOULDBLOCK) return;
            continue;
        }
        if (!NamesTheFile(pattern, fd)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = pattern;
    }
    if (m_fd < 0) return;
    Append(bytes);
}

bool CSaveJournal::Record(const std::string& name, int fd) {
    struct stat st {};
    if (m_fd < 0 || ::fstat(fd, &st) != 0) return false;
    return Append("/f/" + std::to_string(st.st_ino) + "/" + std::to_string(MtimeOf(st)) + "/" + name + '\0');
}

bool CSaveJournal::Record(const std::string& folder, const std::string& name) {
    const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = Record(name, fd);
    ::close(fd);
    return done;
}

bool CSaveJournal::RecordStage(const std::string& name) { return m_fd >= 0 && Append("/s/" + name + '\0'); }

void CSaveJournal::Leave() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void CSaveJournal::End() {
    if (m_fd < 0) return;
    if (NamesTheFile(m_path, m_fd)) ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool CSaveJournal::Append(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A journal cut short proves nothing of what comes after.
            End();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------------------
void CStage::Begin(const std::string& folder, const std::string& owner, const std::string& folderId, bool marks) {
    for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
        std::string pattern = folder + "/" + c_szStagePrefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::rmdir(pattern.c_str());
            return;
        }
        // Until locked, the clean-up of another save may take it, empty,
        // for a killed save's: then the lock is refused or the name gone.
        const int locked = Lock(fd, LOCK_EX | LOCK_NB);
        if ((locked != 0 && errno == EWOULDBLOCK) || !NamesTheFile(pattern, fd)) {
            ::close(fd);
            continue;
        }
        if (marks) MarkAsWrittenFor(fd, owner, folderId, pattern.substr(pattern.find_last_of('/') + 1));
        m_fd = fd;
        m_path = pattern;
    }
}

void CStage::End() {
    if (m_fd < 0) return;
    if (NamesTheFile(m_path, m_fd)) RemoveStage(m_path);
    ::close(m_fd);
    m_fd = -1;
}

// ---------------------------------------------------------------------------
// The names of the files in a folder.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The image and attributes files that the entries of a session map name.
std::set<std::string> FileNamesOf(const CValueMap& session) {
    std::set<std::string> names;
    for (auto it = session.begin(); it != session.end(); ++it) {
        if (it->second == nullptr || it->second->GenericType() != CValue::VALTYPE_MAP) continue;
        std::string name;
        for (const char* key : {"image file", "attributes file"})
            if (TakeString(*it->second->Map(), key, name)) names.insert(name);
    }
    return names;
}

// The image and attributes files that the session file names, when it is a
// readable session file (else none: nothing of another file is trusted).
std::set<std::string> NamesOfSession(const std::string& path) {
    std::set<std::string> names;
    if (!CFile::Exists(path.c_str())) return names;
    std::unique_ptr<CValue> read;
    try {
        read.reset(DeserializeFile(new CXmlSerializer2(false, false), path.c_str(), true));
    } catch (const CException&) {
        return names;
    }
    if (!read || read->Type() != typeid(CValueMap)) return names;
    const CValueMap& map = *read->Map();
    std::string id;
    if (!TakeString(map, "id", id) || id != "ZARN:session") return names;
    for (const std::string& name : FileNamesOf(map))
        if (Session::IsPlainFileName(name)) names.insert(name);
    return names;
}

// The other session files that share the session folder: the files beside
// the session file whose folder is the same ("x.zarn" beside "x.xml", both
// with the folder "x") and that are session files or may be: an empty file,
// one that cannot be opened, or an XML file that cannot be read (a session
// file cut short) counts as one that cannot be read.
StSessionNames NamesOfOtherSessions(const std::string& sessionFile, const std::string& folder) {
    const std::size_t slash = sessionFile.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : sessionFile.substr(0, slash + 1);
    const std::string own = sessionFile.substr(parent.size());
    const std::string prefix = folder.substr(parent.size()) + ".";
    StSessionNames others;
    for (const std::string& entry : NamesIn(parent.empty() ? "." : parent)) {
        if (entry == own || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = parent + entry;
        try {
            if (Session::Folder(path, c_szSaver) != folder) continue;
        } catch (const CException&) {
            continue;
        }
        // Only what can be an XML file is read (a large file of another kind
        // that merely shares the name is not).
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            others.unreadable = true;
            continue;
        }
        char head[64] = {};
        in.read(head, sizeof head);
        const std::string start(head, static_cast<std::size_t>(in.gcount()));
        const std::size_t first = start.find_first_not_of(std::string("\xEF\xBB\xBF \t\r\n", 7));
        if (first == std::string::npos) {
            others.unreadable = true;
            continue;
        }
        if (start[first] != '<') continue;
        std::unique_ptr<CValue> read;
        try {
            read.reset(DeserializeFile(new CXmlSerializer2(false, false), path.c_str(), true));
        } catch (const CException&) {
            others.unreadable = true;
            continue;
        }
        if (!read || read->Type() != typeid(CValueMap)) continue;
        std::string id;
        if (!TakeString(*read->Map(), "id", id) || id != "ZARN:session") continue;
        for (const std::string& name : FileNamesOf(*read->Map()))
            if (Session::IsPlainFileName(name)) others.names.insert(name);
    }
    return others;
}

std::string OwnerName(const std::string& sessionFile) {
    const std::size_t slash = sessionFile.find_last_of('/');
    return slash == std::string::npos ? sessionFile : sessionFile.substr(slash + 1);
}

// Who a file or folder open on fd is: device and inode, then the handle the
// file system gives it or, without one, its birth time; "" when unknown.
std::string IdentityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "";
    std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) == 0) {
        static constexpr char c_hex[] = "0123456789abcdef";
        id += ":h" + std::to_string(handle->handle_type) + "-";
        const unsigned char* bytes = buffer + offsetof(file_handle, f_handle);
        for (unsigned i = 0; i < handle->handle_bytes && i < MAX_HANDLE_SZ; ++i) {
            id += c_hex[bytes[i] >> 4];
            id += c_hex[bytes[i] & 15];
        }
        return id;
    }
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
        id += ":b" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
    return id;
}

// The identity of the session folder, for the marks of its files.
std::string FolderIdentity(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    const std::string id = IdentityOf(fd);
    ::close(fd);
    return id;
}

void MarkAsWrittenFor(int fd, const std::string& owner, const std::string& folderId, const std::string& name) {
    const std::string mark = MarksOf(fd, owner, folderId, name).mark;
    // Where the file system keeps no such mark, a killed save's files are
    // known by its journal.
    if (!mark.empty()) (void)::fsetxattr(fd, c_szOwnerMark, mark.data(), mark.size(), 0);
}

int Lock(int fd, int operation) {
    const Session::LockCall& call = CurrentLockCall();
    return call ? call(fd, operation) : ::flock(fd, operation);
}

bool FolderKeepsMarks(const std::string& folder) {
    char value[8];
    if (::lgetxattr(folder.c_str(), c_szOwnerMark, value, sizeof value) >= 0) return true;
    return errno != ENOTSUP && errno != EOPNOTSUPP;
}

// Moves a file of the save from its staging folder to its name in the
// session folder, never over another file; CException on failure.
void MoveIn(const std::string& from, const std::string& to) {
    const Session::RenameCall& call = CurrentRenameCall();
    if ((call ? call(from.c_str(), to.c_str(), RENAME_NOREPLACE)
              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the exclusive rename: a link, which fails
        // as well where the name is taken, then the staged name goes.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        error = errno;
    }
    throw CExIo(TELV_EXLOC0("CSessionSaverPlugin::GetData"),
                CString("Error writing file '%1' (%2)!").Arg(to).Arg(std::strerror(error)).c_str());
}

// After the session file has been replaced: removes the files that the
// session file it replaced named (`replaced`) and that neither the new one
// nor another session file of the folder (`others`) names; where the folder
// keeps marks, the files that saves of this session file killed before
// their session file was written left (named as this saver names files
// under a generation, carrying the mark of this session file, this folder
// and this very file, and named by no session file); the temporary files of
// killed writes of such names; where the folder keeps no marks, what the
// journals of killed saves of this session file recorded (the save's own
// journal, `ownJournal`, aside); and the staging folders of killed saves.
// While another session file of the folder cannot be read, nothing it may
// name goes. Every other file stays, whoever put it there.
void RemoveReplacedFiles(const std::string& folder, const std::set<std::string>& replaced, const CValueMap& session,
                         const StSessionNames& others, const std::string& owner, const std::string& folderId,
                         const std::string& ownJournal, const std::string& ownStage) {
    const bool marks = FolderKeepsMarks(folder);
    std::set<std::string> kept = FileNamesOf(session);
    kept.insert(others.names.begin(), others.names.end());
    if (!others.unreadable) {
        // Killed saves' files first: a name the user linked to a replaced
        // file is seen sharing it (a mark of the earlier form, which names no
        // file name, does not tell the link from the file). The replaced
        // files themselves go by their names after.
        if (marks)
            for (const std::string& name : NamesIn(folder)) {
                const std::optional<Session::StFileNameParts> parts = Session::SplitFileName(name);
                if (parts && parts->generation > 0 && !kept.count(name) && !replaced.count(name))
                    RemoveUnheldFile(folder, name, [&](int fd) { return IsWrittenFor(fd, owner, folderId, name); });
            }
        for (const std::string& name : replaced)
            if (!kept.count(name) && Session::SplitFileName(name)) ::unlink((folder + "/" + name).c_str());
    }
    CAtomicFile::RemoveStaleTemporaries(folder, IsSavedFileTarget);
    std::set<std::string> stages;
    if (!marks) RemoveFilesOfKilledSaves(folder, kept, owner, ownJournal, others.unreadable, stages);
    RemoveStagesOfKilledSaves(folder, owner, folderId, marks, stages, ownStage);
}

std::set<std::string> NamesListedByJournals(const std::string& folder) {
    std::set<std::string> names;
    std::vector<StJournal> journals = ReadJournals(folder);
    for (const StJournal& journal : journals) names.insert(journal.names.begin(), journal.names.end());
    ReleaseJournals(journals);
    return names;
}

void Placed(const std::string& path) {
    if (CurrentPlacedCall()) CurrentPlacedCall()(path);
}

}  // namespace TELV::SessionCleanUp

namespace TELV {
void Session::SetLockCall(LockCall call) { SessionCleanUp::CurrentLockCall() = std::move(call); }
void Session::SetPlacedCall(PlacedCall call) { SessionCleanUp::CurrentPlacedCall() = std::move(call); }
void Session::SetRenameCall(RenameCall call) { SessionCleanUp::CurrentRenameCall() = std::move(call); }
}  // namespace TELV
