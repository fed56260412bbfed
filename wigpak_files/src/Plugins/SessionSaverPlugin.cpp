#include "wigpak_files/Plugins/SessionSaverPlugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Common/PluginRunner.h"
#include "wigpak_files/Formats/SessionNames.h"
#include "wigpak_files/Plugins/SvifPlugins.h"

namespace TELV {

namespace {
const char* const c_szSaver = "SessionSaverPlugin";
const char* const c_szLoader = "SessionLoaderPlugin";
const char* const c_szPexaLoader = "wigpak_files::PexaLoader";
const char* const c_szSvifLoader = "wigpak_files::SvifLoader";
// Refused entries of a session shown one box each; past them, one box
// counts the rest (every refusal is still written to the error stream).
constexpr std::size_t c_nRefusalBoxes = 10;

CValueMapFileVersionHandling SessionStamps() { return CValueMapFileVersionHandling("ZARN:session", "0.9"); }

template <class T>
bool Take(const CValueMap& map, const char* key, T& target);

template <>
bool Take<std::string>(const CValueMap& map, const char* key, std::string& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueString)) return false;
    target = v->String().Str();
    return true;
}

template <>
bool Take<bool>(const CValueMap& map, const char* key, bool& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueBool)) return false;
    target = v->Bool();
    return true;
}

// The document map an entry of the document list points to, or null.
CValueMap* DocumentAt(const CValueVector& list, std::size_t n) {
    const CValue* entry = list.Entry(CValue_Key(static_cast<int>(n)), false);
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_POINTER) return nullptr;
    try {
        return const_cast<CValueMap*>(UnwrapPointer<CValueMap>(entry));
    } catch (const CException&) {
        return nullptr;
    }
}

// The entry at a path, or null when any step of it is missing.
const CValue* Find(const CValueMap& map, const char* path) {
    const CValue_Path key(path);
    return map.HasEntry(key) ? map.Entry(key, false) : nullptr;
}

bool IsSvifExtension(const std::string& extension) { return extension == ".svif" || extension == ".svif.gz"; }

std::string DefaultEnding(const CImage& image) { return image.Size().Dim() < 3 ? ".tif" : ".pexa.gz"; }

void Report(const char* who, const char* title, const std::string& message) {
    std::cerr << who << ": " << message << std::endl;
    Files::ShowMessage(QMessageBox::Warning, title, message);
}

// Writes a value map as an XML value tree; the file is replaced only when
// the whole tree was written.
void WriteXml(const CValueMap& map, const std::string& path, const char* who, const char* message) {
    CAtomicOStream out(path, CAtomicFile::c_keepNameAsSuffix);
    try {
        if (out.is_open()) SerializeStream(Files::NewAttributeWriter(), &map, out, true);
    } catch (const CException&) {
        out.Discard();
    }
    if (!out.Close()) throw CException(who, CString(message).Arg(path).Str(), nullptr);
}

// One document of a save: its position, image, label, stem and ending.
struct StPlanned {
    std::size_t n;
    CImage* image;
    std::string label;
    std::string stem;
    std::string ending;
};

// The ending of a document's image file: the extension for a volume that an
// svif file holds when the extension chooses the svif saver, else the
// default ending (a PEXA file for a volume the svif saver cannot take).
std::string EndingOf(const CImage& image, const std::string& extension) {
    if (image.Size().Dim() == 3 && IsSvifExtension(extension) && CSvifSaverPlugin::CanHold(image.Type()))
        return extension;
    return DefaultEnding(image);
}

// Why the session loader would not give the image back, or "": the
// loaders of a session refuse, after reading, the pixel types that the
// workbench does not open (their check, run on one pixel of the type).
std::string WhyNotReadBack(const CImage& image) {
    CImage probe(image.Type(), image.Size().Dim() < 3 ? CSize(1, 1) : CSize(1, 1, 1));
    // Its one pixel is read (the range of a float image, the grey of a
    // colour one): zero, not whatever the memory held.
    const std::size_t bytes = std::max<std::size_t>(probe.Type().BytesPerChannel(), 1);
    for (int c = 0; c < probe.Type().ColorChannels(); ++c)
        ForEachLineWritable<unsigned char>(
            probe, [bytes](unsigned char* line, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
                std::memset(line, 0, bytes);
            },
            c);
    try {
        delete CImageFormatPexa3d::ImageLoadingPostProcessing(probe, 0);
    } catch (const CException& e) {
        return e.what();
    }
    return "";
}

// Why no file of a session can hold the image, or "" when one can.
std::string WhyNotStorable(const CImage& image, bool svif) {
    const char* typeName = image.Type().ToString();
    const std::string type = typeName ? typeName : "?";
    const bool plane = image.Size().Dim() < 3;
    const bool written = plane ? CImageIo2::CanSave(&image, CImageIo2::GetFormatForName("x.tif"))
                               : (svif && CSvifSaverPlugin::CanHold(image.Type())) ||
                                     (CImageFormatPexa3d::CanSave(image) && image.Type().Alignment() == IImage::ALIGN_1);
    const std::string what = plane ? CString("a %1-D image of the pixel type %2")
                                         .Arg(static_cast<std::uint64_t>(image.Size().Dim()))
                                         .Arg(type)
                                         .Str()
                                   : "a volume of the pixel type " + type;
    if (!written)
        return what + (plane  ? ", which a TIFF file cannot hold"
                       : svif ? ", which neither an svif nor a PEXA file can hold"
                              : ", which a PEXA file cannot hold");
    const std::string unread = WhyNotReadBack(image);
    if (!unread.empty()) return what + ", which the session loader cannot read back (" + unread + ")";
    return "";
}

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
            if (Take(*it->second->Map(), key, name)) names.insert(name);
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
    if (!Take(map, "id", id) || id != "ZARN:session") return names;
    for (const std::string& name : FileNamesOf(map))
        if (Session::IsPlainFileName(name)) names.insert(name);
    return names;
}

// Flushes a file (or, with folder, a folder) to the disk; CExIo on failure.
void Sync(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!ok)
        throw CExIo(TELV_EXLOC0("CSessionSaverPlugin::GetData"),
                    CString("Error writing file '%1' (%2)!").Arg(path).Arg(std::strerror(error)).c_str());
}
void SyncFile(const std::string& path) { Sync(path, false); }
void SyncFolder(const std::string& folder) { Sync(folder, true); }
// The folder that holds a path (a new entry in it reaches the disk).
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    try {
        Sync(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), true);
    } catch (const CException&) {
        // a flush of the parent is a precaution only
    }
}

// What a session file of the folder reads as: the names it gives, or, with
// `unreadable`, none, while it cannot be read (cut short, being written, not
// to be opened): it may then name any file of the folder.
struct StSessionNames {
    std::set<std::string> names;
    bool unreadable = false;
};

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
        if (!Take(*read->Map(), "id", id) || id != "ZARN:session") continue;
        for (const std::string& name : FileNamesOf(*read->Map()))
            if (Session::IsPlainFileName(name)) others.names.insert(name);
    }
    return others;
}

// Every file a save writes carries a mark that names its session file, the
// session folder and the file itself (device and inode of folder and file,
// and the file system's handle of the file, which changes when an inode
// number is used again, or else its birth time), so that a later save of that
// session file knows the files that a save of its own left when it was killed
// before its session file named them. A file of another session carries
// another mark; one the user put there carries none, or one that names
// another file (a copy with its attributes: another inode) or another folder
// (moved in from another session's folder), and stays.
constexpr const char* c_szOwnerMark = "user.telv.session-file";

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

// The mark of the file or folder open on fd as written for the session file
// `owner` (its name) with the folder `folderId`; "" when unknown.
std::string MarkOf(int fd, const std::string& owner, const std::string& folderId) {
    const std::string self = IdentityOf(fd);
    if (self.empty() || folderId.empty()) return "";
    return owner + '\n' + folderId + '\n' + self;
}

void MarkAsWrittenFor(int fd, const std::string& owner, const std::string& folderId) {
    const std::string mark = MarkOf(fd, owner, folderId);
    // Where the file system keeps no such mark, a killed save's files are
    // known by its journal.
    if (!mark.empty()) (void)::fsetxattr(fd, c_szOwnerMark, mark.data(), mark.size(), 0);
}

bool IsWrittenFor(int fd, const std::string& owner, const std::string& folderId) {
    const std::string mark = MarkOf(fd, owner, folderId);
    if (mark.empty()) return false;
    std::vector<char> value(mark.size() + 1);
    const ssize_t n = ::fgetxattr(fd, c_szOwnerMark, value.data(), value.size());
    return n == static_cast<ssize_t>(mark.size()) && std::equal(mark.begin(), mark.end(), value.begin());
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

Session::LockCall& CurrentLockCall() {
    static Session::LockCall call;
    return call;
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

// The journal of this save (none where the folder keeps marks).
class CSaveJournal {
public:
    CSaveJournal() = default;
    CSaveJournal(const CSaveJournal&) = delete;
    CSaveJournal& operator=(const CSaveJournal&) = delete;
    ~CSaveJournal() { End(); }

    // Creates the journal (exclusively, no link followed), locked before
    // its contents are written; without one (no room, say) a killed save's
    // files stay as where nothing marks them.
    void Begin(const std::string& folder, const std::string& owner, const std::vector<std::string>& names) {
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
    const std::string& Path() const { return m_path; }
    // Records the file open on fd, which is to stand in the folder under
    // `name`, before it does; false when there is no journal or the record
    // could not be written (the file then stays if the save is killed).
    bool Record(const std::string& name, int fd) {
        struct stat st {};
        if (m_fd < 0 || ::fstat(fd, &st) != 0) return false;
        return Append("/f/" + std::to_string(st.st_ino) + "/" + std::to_string(MtimeOf(st)) + "/" + name + '\0');
    }
    // Records the file of the folder under `name` (one this save replaces).
    bool Record(const std::string& folder, const std::string& name) {
        const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool done = Record(name, fd);
        ::close(fd);
        return done;
    }
    // Records the staging folder of this save.
    bool RecordStage(const std::string& name) { return m_fd >= 0 && Append("/s/" + name + '\0'); }
    // Leaves the journal as a killed save's, for the next save to prove the
    // files it records by (what this save could not remove yet).
    void Leave() {
        if (m_fd < 0) return;
        ::close(m_fd);
        m_fd = -1;
    }
    // Removes the journal: the save has ended.
    void End() {
        if (m_fd < 0) return;
        if (NamesTheFile(m_path, m_fd)) ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    bool Append(const std::string& bytes) {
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

    std::string m_path;
    int m_fd = -1;
};

// Whether a name that a journal lists is one that a save gives its files:
// an image or attributes file named as the saver names them, or the
// temporary file of one where the folder keeps no marks
// (".partial-save-R-<name>" or "<name>.partial-save-R", R twelve letters and
// digits). Nothing else a journal lists is ever removed: not a journal, no
// other dot-file, no name of a file the user made, nothing with a '/', a
// control character (a line end) or a zero byte in it.
bool IsNameOfASavedFile(const std::string& name) {
    if (!Session::IsPlainFileName(name)) return false;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return false;
    if (Session::SplitFileName(name)) return true;
    constexpr char mark[] = "partial-save-";
    constexpr std::size_t n = sizeof(mark) - 1, random = 12;
    const auto isRandom = [&](std::size_t at) {
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                           name.begin() + static_cast<std::ptrdiff_t>(at + random),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    // ".partial-save-R-<name>"
    const std::size_t head = 1 + n + random + 1;
    if (name.size() > head && name[0] == '.' && name.compare(1, n, mark) == 0 && isRandom(1 + n) && name[head - 1] == '-')
        return Session::SplitFileName(name.substr(head)).has_value();
    // "<name>.partial-save-R"
    const std::size_t tail = 1 + n + random;
    if (name.size() > tail && name[name.size() - tail] == '.' && name.compare(name.size() - tail + 1, n, mark) == 0 &&
        isRandom(name.size() - random))
        return Session::SplitFileName(name.substr(0, name.size() - tail)).has_value();
    return false;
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

// Removes folder/name when it is a regular file of this user's that no one
// holds locked (a running save holds its temporary files so), `proof`
// grants it, and it is still the file that was looked at when it goes.
void RemoveUnheldFile(const std::string& folder, const std::string& name, const std::function<bool(int fd)>& proof) {
    const std::string path = folder + "/" + name;
    const int fd = OpenOwn(path, false);
    if (fd < 0) return;
    if (proof(fd) && Lock(fd, LOCK_EX | LOCK_NB) == 0 && NamesTheFile(path, fd)) ::unlink(path.c_str());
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
            if (!IsNameOfASavedFile(name)) asASaveWritesIt = false;
        for (const StJournal::StRecord& record : journal.records)
            if (IsNameOfASavedFile(record.name) && !kept.count(record.name) && !running.count(record.name))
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
    CAtomicFile::RemoveStaleTemporaries(path, [](const std::string& name) { return Session::SplitFileName(name).has_value(); });
    for (const std::string& name : NamesIn(path)) {
        if (!Session::SplitFileName(name)) continue;
        const int fd = OpenOwn(path + "/" + name, false);
        if (fd < 0) continue;
        if (NamesTheFile(path + "/" + name, fd)) ::unlink((path + "/" + name).c_str());
        ::close(fd);
    }
    ::rmdir(path.c_str());
}

class CStage {
public:
    CStage() = default;
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    ~CStage() { End(); }

    // Makes the staging folder; without one (no room for it, say) the save
    // writes its files under their names.
    void Begin(const std::string& folder, const std::string& owner, const std::string& folderId, bool marks) {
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
            if (marks) MarkAsWrittenFor(fd, owner, folderId);
            m_fd = fd;
            m_path = pattern;
        }
    }
    const std::string& Path() const { return m_path; }
    std::string Name() const { return m_path.substr(m_path.find_last_of('/') + 1); }
    void End() {
        if (m_fd < 0) return;
        if (NamesTheFile(m_path, m_fd)) RemoveStage(m_path);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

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
            if ((marks && IsWrittenFor(fd, owner, folderId)) || (!marks && recorded.count(name)))
                RemoveStage(path);
            else
                ::rmdir(path.c_str());  // only when empty
        }
        ::close(fd);
    }
}

// Moves a file of the save from its staging folder to its name in the
// session folder, never over another file; CException on failure.
void MoveIn(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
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
        for (const std::string& name : replaced)
            if (!kept.count(name) && Session::SplitFileName(name)) ::unlink((folder + "/" + name).c_str());
        if (marks)
            for (const std::string& name : NamesIn(folder)) {
                const std::optional<Session::StFileNameParts> parts = Session::SplitFileName(name);
                if (parts && parts->generation > 0 && !kept.count(name))
                    RemoveUnheldFile(folder, name, [&](int fd) { return IsWrittenFor(fd, owner, folderId); });
            }
    }
    CAtomicFile::RemoveStaleTemporaries(folder,
                                        [](const std::string& name) { return Session::SplitFileName(name).has_value(); });
    std::set<std::string> stages;
    if (!marks) RemoveFilesOfKilledSaves(folder, kept, owner, ownJournal, others.unreadable, stages);
    RemoveStagesOfKilledSaves(folder, owner, folderId, marks, stages, ownStage);
}
}  // namespace

// ---------------------------------------------------------------------------
void Session::SetLockCall(LockCall call) { CurrentLockCall() = std::move(call); }
void Session::SetPlacedCall(PlacedCall call) { CurrentPlacedCall() = std::move(call); }

void CSessionSaverPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
}

void CSessionSaverPlugin::Init(const void*, const CValueMap& params) {
    m_documents.reset();
    m_fileName.clear();
    m_bOverwrite = false;
    m_bShutDown = false;
    m_restoringAction = "load_zarn_session";
    Take(params, "shutdown", m_bShutDown);
    Take(params, "sessionrestoringaction", m_restoringAction);
}

void CSessionSaverPlugin::DeleteData() { Init(nullptr, CValueMap()); }

bool CSessionSaverPlugin::TestParameters(const CValueMap& data) {
    try {
        const CValue* documents = Find(data, "input/documents");
        if (documents == nullptr || documents->GenericType() != CValue::VALTYPE_MAP) return false;
        const CValue* available = Find(data, "input/documents/available");
        return available != nullptr && available->GenericType() == CValue::VALTYPE_VECTOR &&
               const_cast<CValue*>(available)->Vector()->Size() > 0;
    } catch (...) {
        return false;
    }
}

void CSessionSaverPlugin::UpdateParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"), false);
    if (parameters != nullptr && parameters->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& p = *const_cast<CValue*>(parameters)->Map();
        Take(p, "filename", m_fileName);
        Take(p, "extension", m_extension);
        Take(p, "overwrite existing", m_bOverwrite);
    }
    const CValue* available = Find(data, "input/documents/available");
    if (available != nullptr && available->GenericType() == CValue::VALTYPE_VECTOR)
        m_documents.reset(static_cast<CValueVector*>(available->Clone(CValue::TF_NONE)));
}

void CSessionSaverPlugin::GetData(CValueMap&) {
    CWaitCursor cursor;
    CStatusMessageGuard guard(true, c_szSaver, m_fileName.c_str());
    const std::string folder = Session::Folder(m_fileName, c_szSaver);
    const std::string owner = OwnerName(m_fileName);
    const CValueVector empty;
    const CValueVector& list = m_documents ? *m_documents : empty;

    // What each document becomes. A document that no file of a session can
    // hold, or whose label cannot name a file, refuses the whole save before
    // anything is written: a session is saved whole or not at all.
    std::vector<StPlanned> plan;
    {
        std::vector<std::string> refused;
        for (std::size_t n = 0; n < list.Size(); ++n) {
            const CValueMap* document = DocumentAt(list, n);
            CImage* image = Files::ContentImage(document);
            if (image == nullptr) continue;
            StPlanned planned{n, image, Files::LabelOf(document, ""), "", EndingOf(*image, m_extension)};
            std::string why;
            try {
                planned.stem = Session::Stem(static_cast<long long>(n), planned.label, c_szSaver);
                why = WhyNotStorable(*image, IsSvifExtension(m_extension));
            } catch (const CException& e) {
                why = e.what();
            }
            if (why.empty())
                plan.push_back(std::move(planned));
            else
                refused.push_back(planned.label + ": " + why);
        }
        if (!refused.empty()) {
            for (const std::string& line : refused)
                std::cerr << c_szSaver << ": cannot be stored: " << line << std::endl;
            std::string text = CString("Failed to write session file %1 : %2 of the documents cannot be stored in a "
                                       "session, so nothing was written:")
                                   .Arg(m_fileName)
                                   .Arg(static_cast<std::uint64_t>(refused.size()))
                                   .Str();
            for (std::size_t i = 0; i < refused.size() && i < c_nRefusalBoxes; ++i) text += "\n" + refused[i];
            if (refused.size() > c_nRefusalBoxes)
                text += CString("\nand %1 more (each is named on the error stream).")
                            .Arg(static_cast<std::uint64_t>(refused.size() - c_nRefusalBoxes))
                            .Str();
            Files::ShowMessage(QMessageBox::Warning, "Save error", text);
            return;
        }
    }

    // One save of a session folder at a time: a save holds the folder
    // locked from before it looks at what is there until its clean-up has
    // ended, so that two saves at once (two workbenches) neither take one
    // generation nor remove each other's files; the second waits for the
    // first and replaces its session. Where no lock can be had, saves are not
    // kept apart.
    struct StFolderLock {
        int fd = -1;
        ~StFolderLock() {
            if (fd >= 0) ::close(fd);
        }
    } folderLock;
    // A folder that this save made and that it leaves empty (it failed, or
    // a collision stopped it) goes again, before the lock is let go; one
    // that holds anything stays.
    struct StMadeFolder {
        std::string path;
        bool keep = false;
        ~StMadeFolder() {
            if (!path.empty() && !keep) ::rmdir(path.c_str());
        }
    } made;
    for (int attempt = 0;; ++attempt) {
        if (!CFile::Exists(folder.c_str())) {
            if (::mkdir(folder.c_str(), 0777) == 0) {
                made.path = folder;
                SyncFolderOf(folder);
            } else if (errno != EEXIST) {
                return;
            }
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) break;
        if (Lock(fd, LOCK_EX) != 0) {
            ::close(fd);
            break;
        }
        // A folder that the save before removed while this one waited (it
        // left it empty) is made again.
        struct stat own {}, named {};
        if ((::fstat(fd, &own) == 0 && ::stat(folder.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
             own.st_ino == named.st_ino) ||
            attempt == 9) {
            folderLock.fd = fd;
            break;
        }
        ::close(fd);
    }

    CValueMap session;
    SessionStamps().AddIdVersion(session);
    // The files of the session in place stay untouched until the new session
    // file has replaced it.
    const std::set<std::string> current = NamesOfSession(m_fileName);
    const std::set<std::string> present = NamesIn(folder);

    if (!m_bOverwrite) {
        // The files of the session in place, under whatever generation they
        // were written, by stem and ending.
        std::set<std::string> currentFiles;
        for (const std::string& name : current) {
            const std::optional<Session::StFileNameParts> parts = Session::SplitFileName(name);
            if (parts && !parts->attributes && present.count(name)) currentFiles.insert(parts->stem + parts->ending);
        }
        for (const StPlanned& planned : plan) {
            const std::string base = folder + "/" + planned.stem;
            const std::string ending = DefaultEnding(*planned.image);
            if (CFile::Exists((base + ending).c_str()) || currentFiles.count(planned.stem + ending) ||
                (!m_extension.empty() &&
                 (CFile::Exists((base + m_extension).c_str()) || currentFiles.count(planned.stem + m_extension)))) {
                const std::string message = CString("File collision: %1").Arg(planned.stem).Str();
                std::cerr << c_szSaver << ": " << message << std::endl;
                throw CException(TELV_EXLOC0("CSessionSaverPlugin::GetData"), message.c_str());
            }
        }
    }

    // A generation whose names neither the session in place nor any file in
    // the folder has.
    std::set<std::string> taken = current;
    taken.insert(present.begin(), present.end());
    // The names that a journal lists, of a save that runs or was killed
    // (where the folder keeps marks, saves write none, and none is read).
    const bool marks = FolderKeepsMarks(folder);
    if (!marks) {
        std::vector<StJournal> journals = ReadJournals(folder);
        for (const StJournal& journal : journals) taken.insert(journal.names.begin(), journal.names.end());
        ReleaseJournals(journals);
    }
    const auto isFree = [&](unsigned generation) {
        for (const StPlanned& planned : plan) {
            const std::string name = Session::FileName(planned.stem, generation, planned.ending);
            if (taken.count(name) || taken.count(name + ".xml")) return false;
        }
        return true;
    };
    unsigned generation = 1;
    while (!isFree(generation)) ++generation;

    const std::string folderId = folderLock.fd >= 0 ? IdentityOf(folderLock.fd) : FolderIdentity(folder);
    CSaveJournal journal;
    if (!marks) {
        std::vector<std::string> names;
        for (const StPlanned& planned : plan) {
            const std::string fileName = Session::FileName(planned.stem, generation, planned.ending);
            names.push_back(fileName);
            names.push_back(fileName + ".xml");
        }
        journal.Begin(folder, owner, names);
        // And the files it replaces: once its session file is in place they
        // are no session's, and a save killed before removing them leaves
        // them to the next.
        for (const std::string& name : current)
            if (present.count(name)) journal.Record(folder, name);
    }
    CStage stage;
    stage.Begin(folder, owner, folderId, marks);
    if (!stage.Path().empty()) journal.RecordStage(stage.Name());
    const std::string& staging = stage.Path().empty() ? folder : stage.Path();
    // A file of the save, written in the staging folder, gets its mark (or
    // its record in the journal) there, and only then its name in the
    // session folder.
    const auto putInPlace = [&](const std::string& name) {
        const std::string from = staging + "/" + name;
        const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw CExIo(TELV_EXLOC0("CSessionSaverPlugin::GetData"),
                        CString("Error writing file '%1' (%2)!").Arg(from).Arg(std::strerror(errno)).c_str());
        if (marks) MarkAsWrittenFor(fd, owner, folderId);
        else journal.Record(name, fd);
        ::close(fd);
        if (staging != folder) MoveIn(from, folder + "/" + name);
        if (CurrentPlacedCall()) CurrentPlacedCall()(folder + "/" + name);
    };
    std::vector<std::string> written;  // by this save, inside the folder
    const auto removeWritten = [&] {
        for (const std::string& name : written) ::unlink((folder + "/" + name).c_str());
    };
    std::vector<std::string> failures;
    for (const StPlanned& planned : plan) {
        const std::string fileName = Session::FileName(planned.stem, generation, planned.ending);
        try {
            const std::string path = staging + "/" + fileName;
            std::string loader;
            if (planned.ending == m_extension && IsSvifExtension(m_extension)) {
                CValueMap parameters;
                parameters.SetEntry(CValue_Path("parameters/filepath"), new CValueString(path));
                Files::CPluginRunner::RunPluginImage("wigpak_files::SvifSaver", parameters, planned.image, "");
                loader = c_szSvifLoader;
            } else {
                const StImgSaveCfg settings = planned.image->Size().Dim() < 3 ? StImgSaveCfg()
                                                                              : StImgSaveCfg(IMGFMT_PEXA_GZ, IMGMETA_NONE);
                // Written beside its name and renamed when complete by the
                // save itself.
                CImageIo2::Save(path.c_str(), *planned.image, settings);
                loader = c_szPexaLoader;
            }
            // A saver that answered without writing leaves nothing to name.
            if (!CFile::Exists(path.c_str()))
                throw CException(c_szSaver, CString("The image file '%1' was not written.").Arg(path).Str(), nullptr);
            putInPlace(fileName);
            written.push_back(fileName);
            auto entry = std::make_unique<CValueMap>();
            entry->SetEntry(CValue_Key("loadplugin"), new CValueString(loader));
            entry->SetEntry(CValue_Key("label"), new CValueString(planned.label));
            entry->SetEntry(CValue_Key("image file"), new CValueString(fileName));
            const std::string attributes = fileName + ".xml";
            entry->SetEntry(CValue_Key("attributes file"), new CValueString(attributes));
            // A session must not list an attributes file that was not written.
            WriteXml(planned.image->Attributes(), staging + "/" + attributes, c_szSaver,
                     "Failed to write attributes file '%1'.");
            putInPlace(attributes);
            written.push_back(attributes);
            session.SetEntry(CValue_Key(static_cast<int>(planned.n)), entry.release());
        } catch (const CException& e) {
            // The reason names the file as the user knows it: under its name
            // in the session folder, not in the staging folder.
            std::string reason = e.what();
            if (staging != folder)
                for (std::size_t at; (at = reason.find(staging + "/")) != std::string::npos;)
                    reason.replace(at, staging.size(), folder);
            const std::string message = CString("Failed to write %1 : %2").Arg(fileName).Arg(reason).Str();
            std::cerr << c_szSaver << ": " << message << std::endl;
            failures.push_back(message);
        }
    }
    if (!failures.empty()) {
        // The session in place stays as it was, with every file it names.
        removeWritten();
        Files::ShowMessage(QMessageBox::Warning, "Save error",
                           CString("Failed to write %1 of %2 documents of %3 (each is named on the error stream), so "
                                   "the session was not saved. The first: %4")
                               .Arg(static_cast<std::uint64_t>(failures.size()))
                               .Arg(static_cast<std::uint64_t>(plan.size()))
                               .Arg(m_fileName)
                               .Arg(failures.front())
                               .Str());
        return;
    }

    try {
        // The new files reach the disk before the session file names them;
        // its replacement is the one step from the old session to the new.
        for (const std::string& name : written) SyncFile(folder + "/" + name);
        SyncFolder(folder);
        WriteXml(session, m_fileName, c_szSaver, "Failed to write session file '%1'.");
    } catch (const CException& e) {
        removeWritten();
        Report(c_szSaver, "Save error", CString("Failed to write session file %1 : %2").Arg(m_fileName).Arg(e.what()).Str());
        return;
    }
    stage.End();
    const StSessionNames others = NamesOfOtherSessions(m_fileName, folder);
    RemoveReplacedFiles(folder, current, session, others, owner, folderId, journal.Path(), stage.Path());
    // The files this save replaced stay while another session file cannot
    // be read; where the folder keeps no marks, only the journal proves them
    // this save's for a later save.
    if (others.unreadable) journal.Leave();
    guard.SetSuccess();
    made.keep = true;

    if (m_bShutDown) {
        std::cerr << c_szSaver << ": shutting ZARN down, activating session restoring for next ZARN start: '" << m_fileName
                  << "'." << std::endl;
        CRegistry& registry = CRegistry::Obj();
        registry.SetEntry(CValue_Path("main/savedsession"), new CValueString(m_fileName));
        registry.SetEntry(CValue_Path("main/startupaction"), new CValueString(m_restoringAction));
        // Ends the event loop without asking again (the windows' close
        // question belongs to a quit the user starts).
        QCoreApplication::exit(0);
    }
}

// ---------------------------------------------------------------------------
void CSessionLoaderPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
}

void CSessionLoaderPlugin::Init(const void*, const CValueMap& params) {
    m_fileName.clear();
    m_bRestore = false;
    Take(params, "restoremode", m_bRestore);
}

void CSessionLoaderPlugin::DeleteData() { Init(nullptr, CValueMap()); }

void CSessionLoaderPlugin::UpdateParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"), false);
    if (parameters != nullptr && parameters->GenericType() == CValue::VALTYPE_MAP)
        Take(*const_cast<CValue*>(parameters)->Map(), "filename", m_fileName);
}

void CSessionLoaderPlugin::GetData(CValueMap& data) {
    if (m_bRestore) {
        CRegistry& registry = CRegistry::Obj();
        const CValue* saved = Find(registry, "main/savedsession");
        if (saved != nullptr && saved->Type() == typeid(CValueString)) {
            const std::string path = saved->String().Str();
            std::cerr << c_szLoader << ": Previous ZARN session detected: '" << path << "'." << std::endl;
            const QMessageBox::StandardButton answer = CDialogHook::Message(
                CMainWidget::Get(), QMessageBox::Question, QStringLiteral("Restoring ZARN session"),
                QString::fromStdString("Restore last ZARN session \n" + path), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes);
            if (answer != QMessageBox::Yes) return;
            m_fileName = path;
            registry.RemoveEntry(CValue_Path("main/savedsession"));
        }
    }
    CWaitCursor cursor;
    const std::string folder = Session::Folder(m_fileName, c_szLoader) + "/";
    std::unique_ptr<CValueMap> session;
    {
        CStatusMessageGuard guard(false, c_szLoader, m_fileName.c_str());
        std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), m_fileName.c_str(), true));
        if (!read || read->Type() != typeid(CValueMap))
            throw CException(c_szLoader, CString("The session file '%1' holds no value map.").Arg(m_fileName).Str(), nullptr);
        session.reset(static_cast<CValueMap*>(read.release()));
        CValueMapFileVersionHandling stamps = SessionStamps();
        if (!stamps.VerifyLoadedMapWithErrorMessageBox(*session, m_fileName.c_str(), "ZARN session", c_szLoader)) return;
        guard.SetSuccess();
    }

    auto* added = new CValueVector();
    data.SetEntry(CValue_Path("output/documents/add"), added);
    std::size_t refused = 0;
    for (auto it = session->begin(); it != session->end(); ++it) {
        std::string imagePath = folder;
        Session::StDocumentEntry entry;
        try {
            try {
                Session::ReadDocumentEntry(it->second, entry, c_szLoader);
            } catch (const CException&) {
                imagePath = folder + entry.imageFile;
                throw;
            }
            const std::string& label = entry.label;
            const std::string& loader = entry.loader;
            const std::string& attributes = entry.attributes;
            const bool hasAttributes = entry.hasAttributes;
            imagePath = folder + entry.imageFile;

            CValueMap parameters;
            parameters.SetEntry(CValue_Path("parameters/filepath"), new CValueString(imagePath));
            std::cout << "loading " << imagePath << " using " << loader << std::endl;
            std::unique_ptr<CValueMap> answered = Files::CPluginRunner::ExecutePlugin(loader, parameters, nullptr, "");
            if (!answered) continue;
            CValue* content = answered->Entry(CValue_Key("content"), false);
            if (content == nullptr) continue;
            auto* pointer = dynamic_cast<CValuePointerBase*>(content);
            CImage* raw = UnwrapPointer<CImage>(content);
            if (raw == nullptr) continue;
            std::unique_ptr<CImage> image(raw);
            if (pointer != nullptr && pointer->IsOwned()) pointer->Release();
            else image.release();  // not the loader's to give: leave it
            if (!image) continue;
            if (hasAttributes) {
                CValueMap import;
                import.SetEntry(CValue_Path("parameters/filename"), new CValueString(folder + attributes));
                Files::CPluginRunner::RunPluginImage("wigpak_files::ImportImageAttributes", import, image.get(), label);
            }
            auto document = std::make_unique<CValueMap>();
            document->SetEntry(CValue_Key("label"), new CValueString(label));
            document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
            document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
            added->PushBack(new CValuePointer<CValueMap>(document.release()));
        } catch (const CException& e) {
            const std::string message = CString("Failed to load %1 : %2").Arg(imagePath).Arg(e.what()).Str();
            if (++refused <= c_nRefusalBoxes) Report(c_szLoader, "Load error", message);
            else std::cerr << c_szLoader << ": " << message << std::endl;
        }
    }
    if (refused > c_nRefusalBoxes)
        Files::ShowMessage(QMessageBox::Warning, "Load error",
                           CString("Failed to load %1 more entries of %2 (each is named on the error stream).")
                               .Arg(static_cast<std::uint64_t>(refused - c_nRefusalBoxes))
                               .Arg(m_fileName)
                               .Str());
}

// ---------------------------------------------------------------------------
void CSessionFileDlg::GetData(CValueMap& result) {
    const char* const filter = "ZARN session (*.xml)";
    std::string path;
    bool confirmed = false;
    if (m_bSaving) {
        CFileDialog dialog("session.xml", filter, CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
        path = dialog.FilePath();
        confirmed = dialog.WasOverwriteConfirmed();
    } else {
        CFileDialog dialog(CMainWidget::Get());
        if (dialog.GetOpenFileName(filter, CFileDialog::UseWorkingDir)) path = dialog.FilePath();
    }
    if (path.empty()) return;
    if (m_bSaving) {
        // A name whose folder the saver would refuse is refused here, with
        // the rule.
        try {
            (void)Session::Folder(path, c_szSaver);
        } catch (const CException& e) {
            Report(c_szSaver, "Save error", e.what());
            return;
        }
    }
    result.SetEntry(CValue_Path("parameters/filename"), new CValueString(path));
    // The user's Yes to replacing an existing session file lets the saver
    // replace that session; any other answer keeps the collision check (the
    // saver keeps the flag from run to run, so it is always given).
    if (m_bSaving) result.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(confirmed));
}

}  // namespace TELV
