#include "wigpak_files/Plugins/SessionSaverPlugin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
#include "wigpak_files/Plugins/SessionCleanUp.h"
#include "wigpak_files/Plugins/SvifPlugins.h"

namespace TELV {

namespace {
using namespace SessionCleanUp;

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

// The longest file name the session folder takes (asked of the folder it is
// in while it does not exist yet).
std::size_t LongestNameIn(const std::string& folder) {
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) {
        const std::size_t slash = folder.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        longest = ::pathconf(parent.c_str(), _PC_NAME_MAX);
    }
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

// Why the files of an image file name cannot stand in the session folder,
// or "": its attributes file, whose name is the longest, needs a name the
// folder takes.
std::string WhyNameTooLong(const std::string& imageFile, std::size_t longest) {
    const std::string attributes = imageFile + ".xml";
    if (attributes.size() <= longest) return "";
    return CString("its attributes file '%1' would have a name of %2 bytes, and a file name in the session folder "
                   "has at most %3 (a label shorter before its first '.' makes it fit)")
        .Arg(attributes)
        .Arg(static_cast<std::uint64_t>(attributes.size()))
        .Arg(static_cast<std::uint64_t>(longest))
        .Str();
}

// Why the session file's own name cannot stand in the folder it is in, or ""
// (checked before the session folder is made or anything written in it).
std::string WhySessionNameTooLong(const std::string& sessionFile) {
    const std::size_t slash = sessionFile.find_last_of('/');
    const std::string name = slash == std::string::npos ? sessionFile : sessionFile.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : sessionFile.substr(0, slash);
    const long found = ::pathconf(parent.c_str(), _PC_NAME_MAX);
    const std::size_t longest = found > 0 ? static_cast<std::size_t>(found) : 255;
    if (name.size() <= longest) return "";
    return CString("its name has %1 bytes, and a file name in the folder it is in has at most %2 (%3); nothing was "
                   "written")
        .Arg(static_cast<std::uint64_t>(name.size()))
        .Arg(static_cast<std::uint64_t>(longest))
        .Arg(std::strerror(ENAMETOOLONG))
        .Str();
}

// The folder the files of a session stand in: the session folder itself, or,
// where the user made the session folder a symbolic link (the folder moved to
// another disk, a link left in its place), the folder the link leads to,
// resolved once for the whole save. Inside that folder no link is followed.
// CException (naming the link) for a link of another user's, or one that
// leads to no folder.
std::string PlaceOfFolder(const std::string& folder) {
    struct stat named {};
    if (::lstat(folder.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return folder;
    const auto refuse = [&](const std::string& why) {
        throw CException(c_szSaver, CString("the session folder '%1' is a symbolic link %2").Arg(folder).Arg(why).Str(),
                         nullptr);
    };
    if (named.st_uid != ::geteuid()) refuse("of another user's, which a save does not follow");
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) refuse(CString("that leads to no folder (%1)").Arg(std::strerror(errno)).Str());
    const std::string place = real;
    std::free(real);
    struct stat st {};
    if (::lstat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        refuse(CString("to '%1', which is not a folder").Arg(place).Str());
    return place;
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
}  // namespace

// ---------------------------------------------------------------------------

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
    // `folder` is the session folder as the user names it (in messages, and
    // for the session files that share it); `place` the folder its files
    // stand in, the same but where the session folder is a link.
    const std::string folder = Session::Folder(m_fileName, c_szSaver);
    std::string place;
    {
        std::string why = WhySessionNameTooLong(m_fileName);
        if (why.empty()) try {
                place = PlaceOfFolder(folder);
            } catch (const CException& e) {
                why = e.what();
            }
        if (!why.empty()) {
            Report(c_szSaver, "Save error", CString("Failed to write session file %1 : %2").Arg(m_fileName).Arg(why).Str());
            return;
        }
    }
    // A reason names the files as the user knows them: under the session
    // folder's name, not the folder a link of it leads to.
    const auto asTheUserNamesIt = [&](std::string reason, const std::string& from) {
        if (from != folder)
            for (std::size_t at = 0; (at = reason.find(from + "/", at)) != std::string::npos; at += folder.size())
                reason.replace(at, from.size(), folder);
        return reason;
    };
    const std::string owner = OwnerName(m_fileName);
    const CValueVector empty;
    const CValueVector& list = m_documents ? *m_documents : empty;

    // What each document becomes. A document that no file of a session can
    // hold, or whose label cannot name a file (or a file the folder takes),
    // refuses the whole save before anything is written: a session is saved
    // whole or not at all.
    const auto refuse = [&](const std::vector<std::string>& refused) {
        for (const std::string& line : refused) std::cerr << c_szSaver << ": cannot be stored: " << line << std::endl;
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
    };
    const std::size_t longestName = LongestNameIn(place);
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
                // The first generation's names are the shortest.
                if (why.empty()) why = WhyNameTooLong(Session::FileName(planned.stem, 1, planned.ending), longestName);
            } catch (const CException& e) {
                why = e.what();
            }
            if (why.empty())
                plan.push_back(std::move(planned));
            else
                refused.push_back(planned.label + ": " + why);
        }
        if (!refused.empty()) {
            refuse(refused);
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
        if (!CFile::Exists(place.c_str())) {
            if (::mkdir(place.c_str(), 0777) == 0) {
                made.path = place;
                SyncFolderOf(place);
            } else if (errno != EEXIST) {
                return;
            }
        }
        const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) break;
        if (Lock(fd, LOCK_EX) != 0) {
            ::close(fd);
            break;
        }
        // A folder that the save before removed while this one waited (it
        // left it empty) is made again.
        struct stat own {}, named {};
        if ((::fstat(fd, &own) == 0 && ::stat(place.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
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
    const std::set<std::string> present = NamesIn(place);

    if (!m_bOverwrite) {
        // The files of the session in place, under whatever generation they
        // were written, by stem and ending.
        std::set<std::string> currentFiles;
        for (const std::string& name : current) {
            const std::optional<Session::StFileNameParts> parts = Session::SplitFileName(name);
            if (parts && !parts->attributes && present.count(name)) currentFiles.insert(parts->stem + parts->ending);
        }
        for (const StPlanned& planned : plan) {
            const std::string base = place + "/" + planned.stem;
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
    const bool marks = FolderKeepsMarks(place);
    if (!marks) {
        const std::set<std::string> listed = NamesListedByJournals(place);
        taken.insert(listed.begin(), listed.end());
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
    {
        // A later generation's number may make a name one byte too long.
        std::vector<std::string> refused;
        for (const StPlanned& planned : plan) {
            const std::string why = WhyNameTooLong(Session::FileName(planned.stem, generation, planned.ending), longestName);
            if (!why.empty()) refused.push_back(planned.label + ": " + why);
        }
        if (!refused.empty()) {
            refuse(refused);
            return;
        }
    }

    const std::string folderId = folderLock.fd >= 0 ? IdentityOf(folderLock.fd) : FolderIdentity(place);
    CSaveJournal journal;
    if (!marks) {
        std::vector<std::string> names;
        for (const StPlanned& planned : plan) {
            const std::string fileName = Session::FileName(planned.stem, generation, planned.ending);
            names.push_back(fileName);
            names.push_back(fileName + ".xml");
        }
        journal.Begin(place, owner, names);
        // And the files it replaces: once its session file is in place they
        // are no session's, and a save killed before removing them leaves
        // them to the next.
        for (const std::string& name : current)
            if (present.count(name)) journal.Record(place, name);
    }
    CStage stage;
    stage.Begin(place, owner, folderId, marks);
    if (!stage.Path().empty()) journal.RecordStage(stage.Name());
    const std::string& staging = stage.Path().empty() ? place : stage.Path();
    // A file of the save, written in the staging folder, gets its mark (or
    // its record in the journal) there, and only then its name in the
    // session folder.
    const auto putInPlace = [&](const std::string& name) {
        const std::string from = staging + "/" + name;
        const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw CExIo(TELV_EXLOC0("CSessionSaverPlugin::GetData"),
                        CString("Error writing file '%1' (%2)!").Arg(from).Arg(std::strerror(errno)).c_str());
        if (marks) MarkAsWrittenFor(fd, owner, folderId, name);
        else journal.Record(name, fd);
        ::close(fd);
        if (staging != place) MoveIn(from, place + "/" + name);
        Placed(place + "/" + name);
    };
    std::vector<std::string> written;  // by this save, inside the folder
    const auto removeWritten = [&] {
        for (const std::string& name : written) ::unlink((place + "/" + name).c_str());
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
            if (staging != place)
                for (std::size_t at; (at = reason.find(staging + "/")) != std::string::npos;)
                    reason.replace(at, staging.size(), place);
            reason = asTheUserNamesIt(reason, place);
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
        for (const std::string& name : written) SyncFile(place + "/" + name);
        SyncFolder(place);
        WriteXml(session, m_fileName, c_szSaver, "Failed to write session file '%1'.");
    } catch (const CException& e) {
        removeWritten();
        Report(c_szSaver, "Save error",
               CString("Failed to write session file %1 : %2").Arg(m_fileName).Arg(asTheUserNamesIt(e.what(), place)).Str());
        return;
    }
    stage.End();
    const StSessionNames others = NamesOfOtherSessions(m_fileName, folder);
    RemoveReplacedFiles(place, current, session, others, owner, folderId, journal.Path(), stage.Path());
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
    // The load is "ok" when a document came in (or the session holds none).
    CStatusMessageGuard guard(false, c_szLoader, m_fileName.c_str());
    {
        std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), m_fileName.c_str(), true));
        if (!read || read->Type() != typeid(CValueMap))
            throw CException(c_szLoader, CString("The session file '%1' holds no value map.").Arg(m_fileName).Str(), nullptr);
        session.reset(static_cast<CValueMap*>(read.release()));
        CValueMapFileVersionHandling stamps = SessionStamps();
        if (!stamps.VerifyLoadedMapWithErrorMessageBox(*session, m_fileName.c_str(), "ZARN session", c_szLoader)) return;
    }
    // Where the folder beside the session file is missing or holds none of
    // the images its entries name (the session file was renamed or moved
    // without it), every entry would fail alike: that is said once, with
    // the folder where the images were looked for.
    std::string lostFolder;
    std::size_t named = 0;
    {
        std::size_t found = 0;
        for (auto it = session->begin(); it != session->end(); ++it) {
            Session::StDocumentEntry entry;
            try {
                Session::ReadDocumentEntry(it->second, entry, c_szLoader);
            } catch (const CException&) {
                continue;
            }
            ++named;
            if (CFile::Exists((folder + entry.imageFile).c_str())) ++found;
        }
        if (named > 0 && found == 0) {
            const std::string path = folder.substr(0, folder.size() - 1);
            struct stat st {};
            const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            lostFolder = CString("the folder '%1' beside the session file, where its images are looked for, %2")
                             .Arg(path.substr(path.find_last_of('/') + 1))
                             .Arg(exists ? "holds none of them" : "does not exist")
                             .Str();
        }
    }

    auto* added = new CValueVector();
    data.SetEntry(CValue_Path("output/documents/add"), added);
    std::size_t refused = 0;
    std::string firstRefusal;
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
            if (firstRefusal.empty()) firstRefusal = message;
            if (++refused <= c_nRefusalBoxes && lostFolder.empty()) Report(c_szLoader, "Load error", message);
            else std::cerr << c_szLoader << ": " << message << std::endl;
        }
    }
    guard.SetSuccess(added->Size() > 0 || session->Size() == 0);
    if (!lostFolder.empty() && added->Size() == 0 && !firstRefusal.empty()) {
        const std::string message = CString("%1 (%2; none of the %3 images of %4 was loaded)")
                                        .Arg(firstRefusal)
                                        .Arg(lostFolder)
                                        .Arg(static_cast<std::uint64_t>(named))
                                        .Arg(m_fileName)
                                        .Str();
        Report(c_szLoader, "Load error", message);
        return;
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
