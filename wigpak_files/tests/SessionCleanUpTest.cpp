// What the clean-up of a session save takes from its folder: the files that
// killed saves of the same session file left, and nothing else. Where the
// folder keeps marks (ext4, tmpfs), a file is the save's when it carries the
// mark of this session file, this folder and this very file: a copy the user
// restored with its attributes, or a file moved in from the folder of
// another session file of the same name, stays, and no journal is read.
// Where it keeps none (ramfs), a journal of a killed save proves a file only
// by its record (inode and time) of that file. A journal can come from
// anything that writes in the folder (a sync tool that restores dot-files, a
// script), so whatever it lists that the saver does not name so, that it
// only lists, that another journal of a running save lists, that a running
// save holds locked or that lies outside the folder stays; so do the
// journals of running saves and of no session file, and a killed save's
// journal that lists anything the saver never writes. A hard link the user
// made of a session image carries that image's mark, yet stays under every
// name. One save at a time and two at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "SessionTestUtil.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "wigpak_files/Formats/SessionNames.h"
#include "wigpak_files/Plugins/SessionSaverPlugin.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

// A namespace of its own: the suite is compiled in one unit with the others.
namespace sessioncleanup {

// A plane and two volumes (a TIFF, an svif and a PEXA file), told apart by
// `variant`.
void ThreeDocuments(StSessionDocs& set, int variant) {
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return VariantRamp(variant, x, y, z); };
    set.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 5, 4, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "plane");
    set.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 3, 3, 2, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(900 + v(x, y, z)); }), "head");
    set.Add(VariantFft(variant), "fft");
}

// A journal as a save writes it: the session file's name, then fields
// (names, and records of files), each ended by a zero byte.
std::string Journal(const std::string& owner, const std::vector<std::string>& fields) {
    std::string bytes = owner + '\0';
    for (const std::string& field : fields) bytes += field + '\0';
    return bytes;
}

// A save's record of the file at `path` under `name`: its inode and
// modification time (ns), shifted by `inodeOff` and `timeOff` for a record
// of another file.
std::string RecordOf(const std::string& path, const std::string& name, long inodeOff = 0, long timeOff = 0) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return "/f/" + std::to_string(static_cast<unsigned long long>(st.st_ino) + inodeOff) + "/" +
           std::to_string(mtime + timeOff) + "/" + name;
}

// Which planted files go: none, or those that a journal proves the files
// of a killed save where the folder keeps no marks (where it keeps marks,
// no journal is read, and no file the test writes carries a save's mark).
enum class Goes { never, withoutMarks };

// One planted file: its path inside the session folder ("../" for one
// beside it), whether the test holds it locked as a running save holds its
// files, and whether the clean-up is to take it.
struct StPlanted {
    std::string name;
    const char* why;
    bool locked = false;
    Goes goes = Goes::never;
    // A hard link the user made of the image file `linkOf` of the session
    // (its place among the images s.xml names, -1: none), with, when
    // `linkedOut`, a third name in the folder "kept" beside the session
    // folder.
    int linkOf = -1;
    bool linkedOut = false;
};

const std::string c_nul("00-zero\0.g1.tif", 15);

// Temporary files' names (where the folder keeps no marks) of names too long
// for them, cut to their ends as the atomic file cuts them: of a file the
// saver writes, and of a user's file.
const std::string c_cutOfSaved = ".partial-save-Mn0pQr5tUv7x-" + std::string(228 - 16, 'g') + "-gone.g2.svif.gz";
const std::string c_cutOfUsers = ".partial-save-AbCdEfGhIjKl-" + std::string(228 - 10, 'u') + "-notes.txt";

// The user's files with the saver's name form that a journal lists.
const std::vector<std::string> c_userFiles = {"07-mine.g9.pexa.gz", "00-v8.svif",   "03-scan.g2.tif",
                                              "99-a.svif.gz",       "12-x.g1.svif", "05-notes.pexa.gz.xml"};

// Every file planted in and beside the folder "s" of the session file
// "s.xml". The journal ".session-save-DEAD01" is a killed save's of s.xml
// and lists every one of them (and a name with a zero byte) but the two
// that only the journals of another session file and of none (an empty
// first field) list and the other killed saves' journals; the others of
// s.xml: DEAD02 records only files the saver writes (two of them a running
// save's), as a save writes it; DEAD03 and DEAD04 list saver names besides a
// name with a '/' or a last field without its zero byte; DEAD05 records
// temporary files of names the saver never gives; DEAD06 lists the user's
// files with the saver's name form, as a save lists what it is about to
// write; DEAD07 records the user's files, but other files than they are
// (another inode, another time: they were copied since). LIVE01 is a
// running save's.
const std::vector<StPlanted>& Planted() {
    static const std::vector<StPlanted> planted = [] {
        std::vector<StPlanted> table = {
            {"notes.txt", "a user's file"},
            {"x.xml", "a user's XML file"},
            {"x.zarn", "a file named as a session file"},
            {".hidden", "a dot-file"},
            {".tmpAbC123-00-plane.g1.tif", "a dot-file named as another writer's temporary file"},
            {"a\nb", "a name with a line end"},
            {"00-nl\n.g1.tif", "a saver's name with a line end in the stem"},
            {"00-zero", "the part of a name before a zero byte"},
            {".g1.tif", "the part of a name after a zero byte"},
            {"../00-out.g1.tif", "a saver's name outside the folder"},
            {"../x", "a user's file outside the folder"},
            {"sub/00-in.g1.tif", "a saver's name in a folder of the folder"},
            {"00-live.g1.tif", "listed by the journal of a running save"},
            {"00-both.g1.svif.gz", "listed by a running save's journal and recorded by a killed save's"},
            {"00-empty.g1.tif", "listed by a journal of no session file"},
            {"00-other.g1.tif", "listed by a journal of another session file"},
            {"00-held.g1.tif", "held locked by a running save", true},
            {".partial-save-AbCdEfGhIjKl-01-head.g1.svif.gz", "a running save's temporary file", true},
            {".partial-save-AbCdEfGhIjKl-notes.txt", "a temporary file's name for a user's file, recorded"},
            {c_cutOfUsers, "a temporary file's name for a user's file of a long name, cut, recorded"},
            {".partial-save-AbCdEfGhIjKl-.session-save-DEAD05", "a temporary file's name for a journal, recorded"},
            {".session-save-LIVE01", "the journal of a running save", true},
            {".session-save-EMPTY1", "a journal of no session file"},
            {".session-save-OTHER1", "a journal of another session file"},
            {".session-save-DEAD01", "a killed save's journal that lists names the saver never writes"},
            {".session-save-DEAD03", "a killed save's journal that lists saver names and one with a '/'"},
            {".session-save-DEAD04", "a killed save's journal whose last field has no zero byte"},
            {".session-save-DEAD05", "a killed save's journal that records temporary files of other names"},
            {"05-gone.g1.tif", "a killed save's file, recorded", false, Goes::withoutMarks},
            {"06-gone.g3.pexa.gz.xml", "a killed save's attributes file, recorded", false, Goes::withoutMarks},
            {".partial-save-ZyXwVuTsRqPo-07-gone.g2.svif.gz", "a killed save's temporary file", false, Goes::withoutMarks},
            {c_cutOfSaved, "a killed save's temporary file of a long name, cut, recorded", false, Goes::withoutMarks},
            {"08-gone.g1.tif.partial-save-Q1w2E3r4T5y6", "a killed save's temporary file (suffix)", false,
             Goes::withoutMarks},
            {".session-save-DEAD02", "a killed save's journal as a save writes it", false, Goes::withoutMarks},
            {".session-save-DEAD06", "a killed save's journal that only lists (the user's files)", false,
             Goes::withoutMarks},
            {".session-save-DEAD07", "a killed save's journal that records other files than the user's", false,
             Goes::withoutMarks},
        };
        for (const std::string& name : c_userFiles) table.push_back({name, "a user's file with the saver's name form"});
        table.push_back({"50-kept.g1.tif", "a hard link of a session image under a generation name", false,
                         Goes::never, 0});
        table.push_back({"kept-fft.pexa.gz", "a hard link of a session image under a plain name", false, Goes::never, 2});
        table.push_back({"51-kept.g2.svif.gz", "a hard link of a session image that is linked from another folder too",
                         false, Goes::never, 1, true});
        return table;
    }();
    return planted;
}

// The bytes of a planted file; a journal's records are of the files planted
// before it in `folder`.
std::string Bytes(const StPlanted& p, const std::string& folder) {
    const auto record = [&](const std::string& name, long inodeOff = 0, long timeOff = 0) {
        return RecordOf(folder + "/" + name, name, inodeOff, timeOff);
    };
    if (p.name == ".session-save-LIVE01") return Journal("s.xml", {"00-live.g1.tif", "00-both.g1.svif.gz"});
    if (p.name == ".session-save-EMPTY1") return Journal("", {"00-empty.g1.tif", "notes.txt"});
    if (p.name == ".session-save-OTHER1")
        return Journal("t.xml", {"00-other.g1.tif", record("00-other.g1.tif"), "notes.txt"});
    if (p.name == ".session-save-DEAD02")
        return Journal("s.xml", {"05-gone.g1.tif", "06-gone.g3.pexa.gz.xml", record("05-gone.g1.tif"),
                                 record("06-gone.g3.pexa.gz.xml"), record(".partial-save-ZyXwVuTsRqPo-07-gone.g2.svif.gz"),
                                 record("08-gone.g1.tif.partial-save-Q1w2E3r4T5y6"), record(c_cutOfSaved),
                                 record("00-both.g1.svif.gz"),
                                 record("00-held.g1.tif")});
    if (p.name == ".session-save-DEAD03")
        return Journal("s.xml", {"00-a.g1.tif", "00-a.g1.tif.xml", "sub/00-in.g1.tif", "01-b.g1.svif.gz"});
    if (p.name == ".session-save-DEAD04")
        return Journal("s.xml", {"00-a.g2.tif", "00-a.g2.tif.xml"}) + "01-b.g2.svif.gz";
    if (p.name == ".session-save-DEAD05")
        return Journal("s.xml", {record(".partial-save-AbCdEfGhIjKl-notes.txt"), record(c_cutOfUsers),
                                 record(".partial-save-AbCdEfGhIjKl-.session-save-DEAD05")});
    if (p.name == ".session-save-DEAD06") return Journal("s.xml", c_userFiles);
    if (p.name == ".session-save-DEAD07") {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < c_userFiles.size(); ++i)
            fields.push_back(i % 2 ? record(c_userFiles[i], 1, 0) : record(c_userFiles[i], 0, -1000000000));
        return Journal("s.xml", fields);
    }
    if (p.name == ".session-save-DEAD01") {
        std::vector<std::string> names;
        for (const StPlanted& q : Planted())
            if (q.name != "00-zero" && q.name != ".g1.tif" && q.name != "00-empty.g1.tif" && q.name != "00-other.g1.tif" &&
                q.name.rfind(".session-save-DEAD", 0) != 0)
                names.push_back(q.name);
        names.push_back(c_nul);  // one name with a zero byte in it
        return Journal("s.xml", names);
    }
    return "planted: " + std::string(p.why);
}

// The planted files of a ground, their locks held until destruction.
class CPlantedFolder {
public:
    // `marks`: whether the folder keeps marks.
    CPlantedFolder(const std::string& ground, bool marks) : m_ground(ground), m_marks(marks) {
        fs::create_directories(ground + "/s/sub");
        // Journals last, so that they may record the other files.
        for (const bool journals : {false, true})
            for (const StPlanted& p : Planted()) {
                if ((p.name.rfind(".session-save-", 0) == 0) != journals) continue;
                const std::string path = ground + "/s/" + p.name;
                if (p.linkOf >= 0) {
                    Link(p, ground);
                    continue;
                }
                telvtest::WriteFile(path, Bytes(p, ground + "/s"));
                m_bytes[p.name] = telvtest::ReadFile(path);
                if (!p.locked) continue;
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                EXPECT_GE(fd, 0) << p.name;
                EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << p.name;
                m_locks.push_back(fd);
            }
    }
    ~CPlantedFolder() {
        for (int fd : m_locks) ::close(fd);
    }
    // The user's hard link of a row: of the session's image, which carries
    // the mark of this session file, this folder and that very file.
    void Link(const StPlanted& p, const std::string& ground) {
        std::vector<std::string> images;
        for (const std::string& name : SessionFileNames(ground + "/s.xml"))
            if (name.compare(name.size() - 4, 4, ".xml") != 0) images.push_back(name);
        ASSERT_LT(static_cast<std::size_t>(p.linkOf), images.size());
        const std::string image = ground + "/s/" + images[static_cast<std::size_t>(p.linkOf)];
        ASSERT_EQ(::link(image.c_str(), (ground + "/s/" + p.name).c_str()), 0) << p.name << ": " << std::strerror(errno);
        m_bytes[p.name] = telvtest::ReadFile(image);
        if (!p.linkedOut) return;
        fs::create_directories(ground + "/kept");
        fs::remove(ground + "/kept/" + p.name);
        ASSERT_EQ(::link(image.c_str(), (ground + "/kept/" + p.name).c_str()), 0) << p.name << ": " << std::strerror(errno);
    }
    CPlantedFolder(const CPlantedFolder&) = delete;
    CPlantedFolder& operator=(const CPlantedFolder&) = delete;

    bool IsToGo(const StPlanted& p) const { return p.goes == Goes::withoutMarks && !m_marks; }

    // Every planted file that is to stay is there with its bytes, and those
    // that are to go are gone.
    void Expect(bool removalsToo = true) const {
        for (const StPlanted& p : Planted()) {
            const std::string path = m_ground + "/s/" + p.name;
            if (IsToGo(p)) {
                if (removalsToo) {
                    EXPECT_FALSE(fs::exists(path)) << p.why << " stayed: " << p.name;
                }
                continue;
            }
            ASSERT_TRUE(fs::exists(path)) << p.why << " was removed: " << p.name;
            EXPECT_TRUE(telvtest::ReadFile(path) == m_bytes.at(p.name)) << p.why << " was changed: " << p.name;
        }
    }
    // What is to be in the folder beside the files of the session.
    std::vector<std::string> Staying() const {
        std::vector<std::string> names;
        for (const StPlanted& p : Planted())
            if (!IsToGo(p) && p.name.find('/') == std::string::npos) names.push_back(p.name);
        names.push_back("sub");
        return names;
    }

private:
    std::string m_ground;
    bool m_marks;
    std::map<std::string, std::string> m_bytes;
    std::vector<int> m_locks;
};

// The folders the table runs on: the temporary folder, a tmpfs and a ramfs.
struct StGround {
    std::string what;
    std::string path;  // empty: not here (skip says why)
    std::string skip;
};

class CGrounds {
public:
    CGrounds() : m_small(16 << 20) {
        grounds.push_back({"the temporary folder", m_dir.Path(), ""});
        grounds.push_back({"a tmpfs", m_small.Mounted() ? m_small.Path() : "", m_small.Reason()});
        grounds.push_back({"a ramfs (no marks)", m_markless.Mounted() ? m_markless.Path() : "", m_markless.Reason()});
    }
    std::vector<StGround> grounds;

private:
    telvtest::TempDir m_dir;
    telvtest::SmallDisk m_small;
    telvtest::MarklessDisk m_markless;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Whether files in the folder keep user extended attributes.
bool KeepsMarks(const std::string& folder) {
    const std::string probe = folder + "/.marks-probe";
    telvtest::WriteFile(probe, "");
    const bool kept = ::setxattr(probe.c_str(), "user.telv.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

// Runs `test` on every ground that is here (a line for each that is not),
// with whether it keeps marks, then clears from it what a test of the
// session file "s.xml" leaves.
void OnEveryGround(const std::function<void(const std::string& ground, bool marks)>& test) {
    CGrounds grounds;
    for (const StGround& ground : grounds.grounds) {
        SCOPED_TRACE(ground.what);
        if (ground.path.empty()) {
            std::cout << "[ SKIPPED  ] " << ground.what << ": " << ground.skip << std::endl;
            continue;
        }
        test(ground.path, KeepsMarks(ground.path));
        for (const char* name : {"s", "s.xml", "x", "x.xml", "x.zarn", "o", "o.xml", "00-out.g1.tif", "kept"})
            fs::remove_all(ground.path + "/" + name);
    }
}

// A file as `cp -a` or `tar --xattrs` puts it back: its bytes and its
// extended attributes, in a new file.
struct StCopy {
    std::string bytes;
    std::map<std::string, std::string> attributes;
};

StCopy CopyOf(const std::string& path) {
    StCopy copy{telvtest::ReadFile(path), {}};
    char names[4096];
    const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t v = ::getxattr(path.c_str(), names + at, value, sizeof value);
        if (v >= 0) copy.attributes[names + at] = std::string(value, static_cast<std::size_t>(v));
    }
    return copy;
}

void PutBack(const std::string& path, const StCopy& copy) {
    telvtest::WriteFile(path, copy.bytes);
    for (const auto& [name, value] : copy.attributes)
        EXPECT_EQ(::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << path << " " << name;
}

// A save of the set in a child, for the kill tests (it throws when the save
// did not go through: the child's exit status then says so).
void SaveInChild(StSessionDocs& set, const std::string& file) {
    if (!SaveSessionInChild(set, file)) throw std::runtime_error("the save did not go through");
}

// A session saved over itself in a folder that holds what a save of it
// killed half way left, files the user put back there and the planted
// files: the next saves take only the killed save's own files (and, where
// the folder keeps no marks, what the journals prove a killed save's);
// every other planted file stays byte for byte, and so do the older images
// of the session restored with their attributes (`cp -a`) and the images
// moved in from the folder of another project whose session file has the
// same name. The session loads back whole, and the folder then holds what
// the session file names and the files that stay.
TEST(SessionCleanUp, ASaveTakesOnlyWhatAKilledSaveOfItsSessionFileWrote) {
    OnEveryGround([](const std::string& ground, bool marks) {
        StSessionDocs sets[5];
        for (int i = 0; i < 4; ++i) ThreeDocuments(sets[i], i);
        // The other project: its documents named apart from this one's.
        sets[4].Add(VariantFft(9), "moved");
        sets[4].Add(Volume<std::uint8_t>(IMAGE_GREY_8, 4, 3, 0,
                                         [](auto x, auto y, auto) { return static_cast<std::uint8_t>(x + 5 * y); }),
                    "plane2");
        const std::string file = ground + "/s.xml", folder = ground + "/s";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        // The first save's files, as a backup keeps them.
        std::map<std::string, StCopy> backup;
        for (const std::string& name : SessionFileNames(file)) backup[name] = CopyOf(folder + "/" + name);
        const telvtest::StChangeRun whole =
            telvtest::RunAndKillAtChange([&] { SaveInChild(sets[1], file); }, 0, ground, std::chrono::seconds(60), true);
        if (!whole.traced) GTEST_SKIP() << whole.reason;
        ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
        ASSERT_TRUE(SessionLoadsAs(file, sets[1]));
        for (const auto& [name, copy] : backup) ASSERT_FALSE(fs::exists(folder + "/" + name)) << name;

        // The user's files: the first save's restored with their attributes,
        // and the other project's moved in.
        for (const auto& [name, copy] : backup) PutBack(folder + "/" + name, copy);
        const std::string other = ground + "/o/s.xml";
        fs::create_directories(ground + "/o");
        ASSERT_EQ(SaveSession(sets[4], other), "");
        std::map<std::string, std::string> user;  // name -> bytes
        for (const std::string& name : SessionFileNames(other)) {
            ASSERT_FALSE(fs::exists(folder + "/" + name)) << name;
            ASSERT_EQ(::rename((ground + "/o/s/" + name).c_str(), (folder + "/" + name).c_str()), 0) << name;
            user[name] = telvtest::ReadFile(folder + "/" + name);
        }
        for (const auto& [name, copy] : backup) user[name] = copy.bytes;

        // A save killed two thirds of the way, before its session file.
        const std::vector<std::string> beforeKill = telvtest::NamesIn(folder);
        const telvtest::StChangeRun killed = telvtest::RunAndKillAtChange(
            [&] { SaveInChild(sets[2], file); }, whole.changes * 2 / 3, ground, std::chrono::seconds(60), true);
        ASSERT_TRUE(telvtest::KilledBySigkill(killed.status)) << killed.status;
        ASSERT_TRUE(SessionLoadsAs(file, sets[1]));
        std::vector<std::string> left;
        for (const std::string& name : telvtest::NamesIn(folder))
            if (std::find(beforeKill.begin(), beforeKill.end(), name) == beforeKill.end()) left.push_back(name);
        const auto isSaverName = [](const std::string& n) { return Session::SplitFileName(n).has_value(); };
        ASSERT_GE(std::count_if(left.begin(), left.end(), isSaverName), 2) << "the killed save left too little to show";

        CPlantedFolder planted(ground, marks);
        for (const int set : {3, 0}) {
            SCOPED_TRACE("save of set " + std::to_string(set));
            ASSERT_EQ(SaveSession(sets[set], file), "");
            planted.Expect();
            EXPECT_TRUE(SessionLoadsAs(file, sets[set]));
            for (const std::string& name : left)
                EXPECT_FALSE(fs::exists(folder + "/" + name)) << "left by the killed save: " << name;
            for (const auto& [name, bytes] : user) {
                ASSERT_TRUE(fs::exists(folder + "/" + name)) << "the user's file was removed: " << name;
                EXPECT_TRUE(telvtest::ReadFile(folder + "/" + name) == bytes) << name;
            }
            std::vector<std::string> want = planted.Staying();
            for (const std::string& name : SessionFileNames(file)) want.push_back(name);
            for (const auto& [name, bytes] : user) want.push_back(name);
            EXPECT_EQ(telvtest::NamesIn(folder), Sorted(want));
        }
    });
}

// Hard links the user made of the session's images (a version kept by hand,
// or by a tool that links): under a generation name and a plain one inside
// the folder, and images of another folder linked in under a generation name
// and a plain one. They share the inode, and so the mark, of an image of
// this session (or of the other folder's session), yet no save wrote them
// under these names: every one stays with its bytes while the saves replace
// the images they were linked to. So does an image linked out to a folder of
// the user's and, once its own name has gone with the save that replaced it,
// linked back in under that name.
TEST(SessionCleanUp, AHardLinkTheUserMadeStays) {
    OnEveryGround([](const std::string& ground, bool) {
        StSessionDocs sets[3];
        for (int i = 0; i < 3; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml", folder = ground + "/s", keep = ground + "/x";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        std::vector<std::string> images;  // plane, head, fft
        for (const std::string& name : SessionFileNames(file))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) images.push_back(name);
        ASSERT_EQ(images.size(), 3u);
        fs::create_directories(ground + "/o");
        fs::create_directories(keep);
        ASSERT_EQ(SaveSession(sets[1], ground + "/o/s.xml"), "");
        const std::vector<std::string> ofOther = SessionFileNames(ground + "/o/s.xml");
        ASSERT_EQ(ofOther.front(), "00-plane.g1.tif");

        std::map<std::string, std::string> links;  // name in the folder -> bytes
        const auto link = [&](const std::string& from, const std::string& name) {
            ASSERT_EQ(::link(from.c_str(), (folder + "/" + name).c_str()), 0) << name << ": " << std::strerror(errno);
            links[name] = telvtest::ReadFile(from);
        };
        link(folder + "/" + images[0], "50-plane-kept.g1.tif");
        link(folder + "/" + images[1], "kept-head.svif.gz");
        link(ground + "/o/s/" + ofOther[0], "70-moved.g1.tif");
        link(ground + "/o/s/" + ofOther[1], "from-o-" + ofOther[1]);
        ASSERT_EQ(::link((folder + "/" + images[2]).c_str(), (keep + "/" + images[2]).c_str()), 0);
        const std::string keptOut = telvtest::ReadFile(keep + "/" + images[2]);

        const auto expectLinks = [&] {
            for (const auto& [name, bytes] : links) {
                ASSERT_TRUE(fs::exists(folder + "/" + name)) << "the user's link was removed: " << name;
                EXPECT_TRUE(telvtest::ReadFile(folder + "/" + name) == bytes) << name;
            }
            EXPECT_TRUE(telvtest::ReadFile(keep + "/" + images[2]) == keptOut);
            std::vector<std::string> want = SessionFileNames(file);
            for (const auto& [name, bytes] : links) want.push_back(name);
            EXPECT_EQ(telvtest::NamesIn(folder), Sorted(want));
        };
        ASSERT_EQ(SaveSession(sets[1], file), "");
        EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
        for (const std::string& name : images) EXPECT_FALSE(fs::exists(folder + "/" + name)) << "replaced: " << name;
        expectLinks();

        link(keep + "/" + images[2], images[2]);
        for (const int set : {2, 0}) {
            SCOPED_TRACE("save of set " + std::to_string(set));
            ASSERT_EQ(SaveSession(sets[set], file), "");
            EXPECT_TRUE(SessionLoadsAs(file, sets[set]));
            expectLinks();
        }
    });
}

// The identity of a file or folder in the earlier marks: device and inode,
// then the file system's handle or else the birth time.
std::string EarlierIdentity(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) == 0) {
        char hex[3];
        id += ":h" + std::to_string(handle->handle_type) + "-";
        for (unsigned i = 0; i < handle->handle_bytes; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", buffer[offsetof(file_handle, f_handle) + i]);
            id += hex;
        }
    } else {
        struct statx sx {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
            id += ":b" + std::to_string(sx.stx_btime.tv_sec) + "." + std::to_string(sx.stx_btime.tv_nsec);
    }
    ::close(fd);
    return id;
}

// What a killed save of the build before left carries the earlier mark (the
// session file's name, the folder's and the file's identity on three lines):
// the next save takes it, as it takes what a killed save of its own left.
// The same mark on a file another name shares, on a file of another session
// file, under a plain name or the saver's form without a generation, and a
// mark of another folder (a file moved in from another project's folder) or
// another file (a copy restored with its attributes) keeps the file. The
// saves' own marks are short.
TEST(SessionCleanUp, AKilledSavesFileWithTheEarlierMarkGoes) {
    OnEveryGround([](const std::string& ground, bool marks) {
        if (!marks) return;
        StSessionDocs sets[2];
        for (int i = 0; i < 2; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml", folder = ground + "/s";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        for (const std::string& name : SessionFileNames(file)) {
            char value[256];
            const ssize_t n = ::getxattr((folder + "/" + name).c_str(), "user.telv.session-file", value, sizeof value);
            EXPECT_TRUE(n > 0 && n <= 32) << name << ": " << n;
        }
        struct Case {
            const char* name;
            const char* owner;
            bool linked;
            bool goes;
            // The mark of the folder (beside s) and of the file (in x) a
            // copy or a move came from; nullptr: this folder, this file.
            const char* folderOf = nullptr;
            const char* fileOf = nullptr;
        };
        const Case cases[] = {
            {"05-left.g7.tif", "s.xml", false, true},
            {"06-left.g3.pexa.gz.xml", "s.xml", false, true},
            {"07-linked.g7.tif", "s.xml", true, false},
            {"08-other.g7.tif", "t.xml", false, false},
            {"left.tif", "s.xml", false, false},
            {"05-left.tif", "s.xml", false, false},  // the saver's form, no generation
            {"09-moved.g7.tif", "s.xml", false, false, "o"},  // moved in from the folder o of another s.xml
            {"10-restored.g7.tif", "s.xml", false, false, nullptr, "original"},  // a copy with its attributes
            {"11-both.g7.tif", "s.xml", false, false, "o", "original"},
        };
        const std::string folderId = EarlierIdentity(folder);
        fs::create_directories(ground + "/x");
        fs::create_directories(ground + "/o");
        telvtest::WriteFile(ground + "/x/original", "the file a copy was made of");
        for (const Case& c : cases) {
            const std::string path = folder + "/" + c.name;
            telvtest::WriteFile(path, std::string("left: ") + c.name);
            const std::string mark = std::string(c.owner) + "\n" +
                                     (c.folderOf ? EarlierIdentity(ground + "/" + c.folderOf) : folderId) + "\n" +
                                     EarlierIdentity(c.fileOf ? ground + "/x/" + c.fileOf : path);
            ASSERT_EQ(::setxattr(path.c_str(), "user.telv.session-file", mark.data(), mark.size(), 0), 0) << c.name;
            if (c.linked) { ASSERT_EQ(::link(path.c_str(), (ground + "/x/" + c.name).c_str()), 0); }
        }
        ASSERT_EQ(SaveSession(sets[1], file), "");
        EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
        for (const Case& c : cases) EXPECT_EQ(fs::exists(folder + "/" + c.name), !c.goes) << c.name;
    });
}

// The session file the user edited so that its entries name files of their
// own: the save that replaces it takes what it named only under a name the
// saver gives (an earlier save's); every other file it named stays.
TEST(SessionCleanUp, WhatAnEditedSessionFileNamesGoesOnlyUnderTheSaversNames) {
    OnEveryGround([](const std::string& ground, bool) {
        StSessionDocs sets[2];
        for (int i = 0; i < 2; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml", folder = ground + "/s";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        struct Case {
            int entry;
            const char* key;
            const char* name;
            bool goes;
        };
        const Case cases[] = {
            {0, "image file", "mine.tif", false},
            {0, "attributes file", "notes.txt", false},
            {1, "image file", "mine.pexa.gz", false},
            {1, "attributes file", "05-mine.tif", true},  // as a save of an earlier build named it
            {2, "image file", "06-mine.svif", true},
        };
        std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), file.c_str(), true));
        ASSERT_TRUE(read && read->GenericType() == CValue::VALTYPE_MAP);
        for (const Case& c : cases) {
            CValue* entry = read->Map()->Entry(CValue_Key(c.entry), true);
            entry->Map()->SetEntry(CValue_Key(c.key), new CValueString(c.name));
            telvtest::WriteFile(folder + "/" + c.name, std::string("the user's ") + c.name);
        }
        SerializeFile(new CXmlSerializer2(false, false), read.get(), file.c_str(), true);
        ASSERT_EQ(SaveSession(sets[1], file), "");
        EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
        for (const Case& c : cases) {
            EXPECT_EQ(fs::exists(folder + "/" + c.name), !c.goes) << c.name;
            if (!c.goes) {
                EXPECT_EQ(telvtest::ReadFile(folder + "/" + c.name), std::string("the user's ") + c.name);
            }
        }
    });
}

// The path of the file or folder open on fd.
std::string PathOf(int fd) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The seams of the saves set for a test, and put back after it.
struct StSeamsSet {
    ~StSeamsSet() {
        Session::SetRenameCall(nullptr);
        Session::SetLockCall(nullptr);
        Session::SetPlacedCall(nullptr);
    }
};

// Staging folders that are not this save's keep what they hold, whatever
// the save's clean-up finds: one of the saver's name form that no save made
// (no mark, no journal), one a running save holds locked, folders whose
// names only resemble a stage's (empty or not), and a folder that took the
// save's own stage name while the save ran (the stage itself moved away).
TEST(SessionCleanUp, AStagingFolderThatIsNotTheSavesKeepsWhatItHolds) {
    OnEveryGround([](const std::string& ground, bool) {
        StSessionDocs sets[2];
        for (int i = 0; i < 2; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml", folder = ground + "/s";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        struct Planted {
            const char* folder;
            const char* file;  // nullptr: empty
            bool locked;
        };
        const Planted planted[] = {
            {".session-stage-AbC123", "00-a.g1.tif", false},      {".session-stage-Held01", "01-b.g1.svif.gz", true},
            {".session-stage-notes2024", nullptr, false},        {".session-stage-notes2024b", "00-a.g1.tif", false},
            {".session-stage-ab", nullptr, false},               {".session-stage-", nullptr, false},
            {".session-stage-AbC12!", nullptr, false},
        };
        std::vector<int> locks;
        for (const Planted& p : planted) {
            ASSERT_TRUE(fs::create_directory(folder + "/" + p.folder)) << p.folder;
            if (p.file) telvtest::WriteFile(folder + "/" + p.folder + "/" + p.file, std::string("user's ") + p.file);
            if (!p.locked) continue;
            const int fd = ::open((folder + "/" + p.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
        // At the last move of the save, its stage is moved away and another
        // folder, with a file of the saver's name form, takes its name.
        StSeamsSet seams;
        std::string swapped;
        int moves = 0;
        Session::SetRenameCall([&](const char* from, const char* to, unsigned flags) {
            const int done = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
            if (done == 0 && ++moves == 6) {
                const std::string stage = fs::path(from).parent_path().string();
                swapped = stage;
                EXPECT_EQ(::rename(stage.c_str(), (folder + "/moved-stage").c_str()), 0);
                EXPECT_EQ(::mkdir(stage.c_str(), 0777), 0);
                telvtest::WriteFile(stage + "/02-c.g1.pexa.gz", "the user's, in a folder of the stage's name");
            }
            return done;
        });
        ASSERT_EQ(SaveSession(sets[1], file), "");
        Session::SetRenameCall(nullptr);
        for (int fd : locks) ::close(fd);
        EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
        ASSERT_EQ(moves, 6);
        ASSERT_FALSE(swapped.empty());
        for (const Planted& p : planted) {
            const std::string path = folder + "/" + p.folder;
            ASSERT_TRUE(fs::is_directory(path)) << "removed: " << p.folder;
            if (p.file) {
                EXPECT_EQ(telvtest::ReadFile(path + "/" + p.file), std::string("user's ") + p.file) << p.folder;
            }
        }
        EXPECT_EQ(telvtest::ReadFile(swapped + "/02-c.g1.pexa.gz"), "the user's, in a folder of the stage's name");
    });
}

// A save moves each file from its stage to its name in the session folder,
// never over a file that took that name between the plan and the move: the
// save fails naming the file, which keeps its bytes, and the session in
// place stays whole. Where the file system refuses the exclusive rename
// (EINVAL), the save links each file to its name instead: saved and saved
// again, the session loads whole, the folder holds what it names and no name
// shares a file with another; a name taken meanwhile fails the save there
// too. After each move the placed call names the file in the session
// folder, where it stands.
TEST(SessionCleanUp, AFileMovesToItsNameOnlyWhereTheNameIsFree) {
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive rename" : "the file system refuses the exclusive rename");
        OnEveryGround([&](const std::string& ground, bool) {
            StSessionDocs sets[3];
            for (int i = 0; i < 3; ++i) ThreeDocuments(sets[i], i);
            const std::string file = ground + "/s.xml", folder = ground + "/s";
            StSeamsSet seams;
            int refused = 0;
            if (!exclusive)
                Session::SetRenameCall([&](const char*, const char*, unsigned) {
                    ++refused;
                    errno = EINVAL;
                    return -1;
                });
            // What the placed call sees is checked after the save, whose
            // output the test captures (a failure inside would say nothing).
            struct StSeen {
                std::string path;
                bool there;
            };
            std::vector<StSeen> seen;
            std::vector<std::string> placed;
            Session::SetPlacedCall([&](const std::string& path) { seen.push_back({path, fs::is_regular_file(path)}); });
            for (const int set : {0, 1}) {
                SCOPED_TRACE("save of set " + std::to_string(set));
                seen.clear();
                ASSERT_EQ(SaveSession(sets[set], file), "");
                placed.clear();
                for (const StSeen& s : seen) {
                    placed.push_back(s.path);
                    EXPECT_EQ(fs::path(s.path).parent_path().string(), folder) << s.path;
                    EXPECT_TRUE(s.there) << "placed, not there: " << s.path;
                }
                EXPECT_TRUE(SessionLoadsAs(file, sets[set]));
                const std::vector<std::string> names = SessionFileNames(file);
                EXPECT_EQ(telvtest::NamesIn(folder), names);
                std::vector<std::string> placedNames;
                for (const std::string& path : placed) placedNames.push_back(fs::path(path).filename().string());
                EXPECT_EQ(Sorted(placedNames), names);
                for (const std::string& name : names) {
                    struct stat st {};
                    ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
                    EXPECT_EQ(st.st_nlink, 1u) << name;
                }
            }
            EXPECT_EQ(refused > 0, !exclusive);

            // The attributes file's name of the first document is taken as
            // its image has got its name.
            std::string taken;
            Session::SetPlacedCall([&](const std::string& path) {
                if (!taken.empty()) return;
                taken = path + ".xml";
                telvtest::WriteFile(taken, "the user's, under the name a save is about to give");
            });
            const std::string failed = SaveSession(sets[2], file);
            ASSERT_FALSE(taken.empty());
            EXPECT_NE(failed.find("Error writing file '" + taken + "' (" + std::strerror(EEXIST) + ")"), std::string::npos)
                << failed;
            EXPECT_EQ(telvtest::ReadFile(taken), "the user's, under the name a save is about to give");
            EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
            std::vector<std::string> want = SessionFileNames(file);
            want.push_back(fs::path(taken).filename().string());
            EXPECT_EQ(telvtest::NamesIn(folder), Sorted(want));
        });
    }
}

// A staging folder whose lock is refused right after the save made it (the
// clean-up of another save took it, empty, for a killed save's) is not
// used: the save makes another and writes every file there.
TEST(SessionCleanUp, AStagingFolderWhoseLockIsRefusedIsNotUsed) {
    OnEveryGround([](const std::string& ground, bool) {
        StSessionDocs sets[2];
        for (int i = 0; i < 2; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml", folder = ground + "/s";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        StSeamsSet seams;
        std::string refused;
        Session::SetLockCall([&](int fd, int operation) {
            const std::string path = PathOf(fd);
            if (refused.empty() && fs::path(path).filename().string().rfind(".session-stage-", 0) == 0) {
                refused = path;
                errno = EWOULDBLOCK;
                return -1;
            }
            return ::flock(fd, operation);
        });
        std::vector<std::string> from;
        Session::SetRenameCall([&](const char* a, const char* b, unsigned flags) {
            from.push_back(a);
            return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, flags);
        });
        ASSERT_EQ(SaveSession(sets[1], file), "");
        EXPECT_TRUE(SessionLoadsAs(file, sets[1]));
        ASSERT_FALSE(refused.empty());
        ASSERT_EQ(from.size(), 6u);
        for (const std::string& path : from) {
            const std::string stage = fs::path(path).parent_path().string();
            EXPECT_NE(stage, refused) << path;
            EXPECT_EQ(fs::path(stage).parent_path().string(), folder) << path;
        }
    });
}

// The same planted folder with two saves of the session file at once (two
// workbenches): both go through, the session loads back whole as one of
// them (never a mix, never a file missing), every planted file that is to
// stay stays, and the folder holds nothing of the save that came first.
TEST(SessionCleanUp, TwoSavesAtOnceTakeOnlyWhatAKilledSaveWrote) {
    OnEveryGround([](const std::string& ground, bool marks) {
        StSessionDocs sets[3];
        for (int i = 0; i < 3; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            CPlantedFolder planted(ground, marks);
            // Both children wait for one byte, so that they start together.
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            std::vector<pid_t> children;
            for (int child = 1; child <= 2; ++child) {
                const pid_t pid = ::fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    ::close(go[1]);
                    char byte;
                    (void)::read(go[0], &byte, 1);
                    ::_exit(SaveSessionInChild(sets[child], file) ? 0 : 1);
                }
                children.push_back(pid);
            }
            ::close(go[0]);
            ASSERT_EQ(::write(go[1], "gg", 2), 2);
            ::close(go[1]);
            for (const pid_t pid : children) {
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            // The killed save's files may be taken by either child; no more.
            planted.Expect();
            const int set = SessionLoadsAsOneOf(file, {&sets[0], &sets[1], &sets[2]});
            EXPECT_TRUE(set == 1 || set == 2) << set;
            // The second save replaced the first's session and took its files.
            std::vector<std::string> want = planted.Staying();
            for (const std::string& name : SessionFileNames(file)) want.push_back(name);
            EXPECT_EQ(telvtest::NamesIn(ground + "/s"), Sorted(want));
            for (const StPlanted& p : Planted())
                if (p.name.find('/') == std::string::npos) fs::remove(ground + "/s/" + p.name);
        }
    });
}

// Where no lock can be had (a network share without its lock service: the
// lock call fails with ENOLCK), no journal counts as a killed save's: the
// save goes through and everything planted stays, the killed save's files
// too.
TEST(SessionCleanUp, WithoutLocksNothingAJournalListsIsTaken) {
    OnEveryGround([](const std::string& ground, bool marks) {
        StSessionDocs sets[2];
        ThreeDocuments(sets[0], 0);
        ThreeDocuments(sets[1], 1);
        const std::string file = ground + "/s.xml";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        CPlantedFolder planted(ground, marks);
        int calls = 0;
        Session::SetLockCall([&](int, int) {
            ++calls;
            errno = ENOLCK;
            return -1;
        });
        const std::string saved = SaveSession(sets[1], file);
        Session::SetLockCall(nullptr);
        ASSERT_EQ(saved, "");
        EXPECT_GT(calls, 0);
        planted.Expect(false);
        // (Unheld temporary files of killed writes are the atomic writes'
        // own clean-up's, which takes its locks itself.)
        for (const StPlanted& p : Planted())
            if (planted.IsToGo(p) && p.name.find("partial-save-") == std::string::npos) {
                EXPECT_TRUE(fs::exists(ground + "/s/" + p.name)) << p.name;
            }
        EXPECT_EQ(SessionLoadsAsOneOf(file, {&sets[0], &sets[1]}), 1);
    });
}

// A save killed at the moment each of its files has got its name in the
// session folder, in turn: the next save leaves the folder holding what its
// session file names and nothing else (no file of a save stands under its
// name before the clean-up can know it as the save's), also where the file
// system refuses the exclusive rename (EINVAL) and each file is linked to its
// name. A file the user put in the killed save's staging folder stays, and so
// does that folder. Where no lock can be had (ENOLCK), the killed save cannot
// be told from a running one: its staging folder stays.
TEST(SessionCleanUp, ASaveKilledAsAFileGetsItsNameLeavesNothingForGood) {
    struct Way {
        const char* what;
        bool renameRefused = false;
        bool locksRefused = false;
        bool userFileInStage = false;
    };
    const Way ways[] = {
        {"as it runs"},
        {"the exclusive rename refused", true},
        {"a file of the user's put in the killed save's staging folder", false, false, true},
        {"locks refused", false, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        OnEveryGround([&](const std::string& ground, bool) {
            StSessionDocs sets[2];
            ThreeDocuments(sets[0], 0);
            ThreeDocuments(sets[1], 1);
            const std::string file = ground + "/s.xml", folder = ground + "/s";
            ASSERT_EQ(SaveSession(sets[0], file), "");
            const std::size_t files = SessionFileNames(file).size();
            ASSERT_EQ(files, 6u);
            StSeamsSet seams;
            if (way.renameRefused)
                Session::SetRenameCall([](const char*, const char*, unsigned) {
                    errno = EINVAL;
                    return -1;
                });
            if (way.locksRefused)
                Session::SetLockCall([](int, int) {
                    errno = ENOLCK;
                    return -1;
                });
            for (std::size_t at = way.locksRefused ? 2 : 1; at <= (way.locksRefused ? 2 : files); ++at) {
                SCOPED_TRACE("killed as file " + std::to_string(at) + " got its name");
                const std::vector<std::string> before = telvtest::NamesIn(folder);
                const pid_t pid = ::fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    std::size_t placed = 0;
                    Session::SetPlacedCall([&](const std::string&) {
                        if (++placed == at) ::_exit(9);
                    });
                    (void)SaveSessionInChild(sets[at % 2], file);
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
                ASSERT_GT(telvtest::NamesIn(folder).size(), files) << "the killed save left nothing";
                std::string stage;
                for (const std::string& name : telvtest::NamesIn(folder))
                    if (name.rfind(".session-stage-", 0) == 0 &&
                        std::find(before.begin(), before.end(), name) == before.end())
                        stage = name;
                ASSERT_FALSE(stage.empty()) << "the killed save left no staging folder";
                if (way.userFileInStage) telvtest::WriteFile(folder + "/" + stage + "/notes.txt", "the user's");
                ASSERT_EQ(SaveSession(sets[(at + 1) % 2], file), "");
                EXPECT_TRUE(SessionLoadsAs(file, sets[(at + 1) % 2]));
                if (way.locksRefused) {
                    EXPECT_TRUE(fs::is_directory(folder + "/" + stage)) << "the killed save's stage went: " << stage;
                    continue;
                }
                std::vector<std::string> want = SessionFileNames(file);
                if (way.userFileInStage) {
                    want.push_back(stage);
                    ASSERT_TRUE(fs::is_directory(folder + "/" + stage)) << "the stage that holds the user's file went";
                    EXPECT_EQ(telvtest::NamesIn(folder + "/" + stage), std::vector<std::string>{"notes.txt"});
                    EXPECT_EQ(telvtest::ReadFile(folder + "/" + stage + "/notes.txt"), "the user's");
                }
                EXPECT_EQ(telvtest::NamesIn(folder), Sorted(want)) << "what the killed save left is gone";
                if (way.userFileInStage) fs::remove_all(folder + "/" + stage);
            }
        });
    }
}

// x.xml and x.zarn share the folder x. While x.zarn cannot be read (cut
// short, or empty as while it is written again), a save of x.xml takes
// nothing that x.zarn may name: not its images that a dead journal of x.xml
// records (as only a journal made to match them can), not even what a killed
// save of x.xml left or the files it replaces. Once x.zarn reads again, its
// images still stay, and the next save of x.xml takes what its killed save
// left and the files the saves meanwhile replaced.
TEST(SessionCleanUp, WhileAnotherSessionFileOfTheFolderCannotBeReadNothingItMayNameGoes) {
    struct Case {
        const char* what;
        std::size_t keep;  // bytes of x.zarn kept; npos: truncated to half
    };
    const Case cases[] = {{"cut short", std::string::npos}, {"empty", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnEveryGround([&](const std::string& ground, bool marks) {
            StSessionDocs sets[3];
            for (int i = 0; i < 3; ++i) ThreeDocuments(sets[i], i);
            const std::string xml = ground + "/x.xml", zarn = ground + "/x.zarn", folder = ground + "/x";
            ASSERT_EQ(SaveSession(sets[0], xml), "");
            ASSERT_EQ(SaveSession(sets[1], zarn), "");
            const std::vector<std::string> ofZarn = SessionFileNames(zarn);
            std::map<std::string, std::string> zarnBytes;
            for (const std::string& name : ofZarn) zarnBytes[name] = telvtest::ReadFile(folder + "/" + name);
            // A save of x.xml killed two thirds of the way.
            const telvtest::StChangeRun whole =
                telvtest::RunAndKillAtChange([&] { SaveInChild(sets[2], xml); }, 0, ground, std::chrono::seconds(60), true);
            if (!whole.traced) GTEST_SKIP() << whole.reason;
            const std::vector<std::string> beforeKill = telvtest::NamesIn(folder);
            const telvtest::StChangeRun killed = telvtest::RunAndKillAtChange(
                [&] { SaveInChild(sets[0], xml); }, whole.changes * 2 / 3, ground, std::chrono::seconds(60), true);
            ASSERT_TRUE(telvtest::KilledBySigkill(killed.status)) << killed.status;
            std::vector<std::string> left;
            for (const std::string& name : telvtest::NamesIn(folder))
                if (std::find(beforeKill.begin(), beforeKill.end(), name) == beforeKill.end()) left.push_back(name);
            ASSERT_FALSE(left.empty());
            // A dead journal of x.xml that records x.zarn's files as they are.
            std::vector<std::string> fields;
            for (const std::string& name : ofZarn) fields.push_back(RecordOf(folder + "/" + name, name));
            telvtest::WriteFile(folder + "/.session-save-ZARN01", Journal("x.xml", fields));

            const std::string whole_zarn = telvtest::ReadFile(zarn);
            telvtest::WriteFile(zarn, c.keep == std::string::npos ? whole_zarn.substr(0, whole_zarn.size() / 2)
                                                                  : whole_zarn.substr(0, c.keep));
            // Two saves meanwhile: the files the first writes are replaced
            // by the second only.
            for (const int set : {1, 2}) {
                SCOPED_TRACE("save of set " + std::to_string(set) + " while x.zarn cannot be read");
                ASSERT_EQ(SaveSession(sets[set], xml), "");
                EXPECT_TRUE(SessionLoadsAs(xml, sets[set]));
                for (const auto& [name, bytes] : zarnBytes) {
                    ASSERT_TRUE(fs::exists(folder + "/" + name)) << "x.zarn's file went: " << name;
                    EXPECT_TRUE(telvtest::ReadFile(folder + "/" + name) == bytes) << name;
                }
                // (Its staging folder, which no session file can name, may go.)
                for (const std::string& name : left)
                    if (Session::SplitFileName(name)) {
                        EXPECT_TRUE(fs::exists(folder + "/" + name)) << "went while x.zarn could not be read: " << name;
                    }
            }

            telvtest::WriteFile(zarn, whole_zarn);
            ASSERT_EQ(SaveSession(sets[0], xml), "");
            EXPECT_TRUE(SessionLoadsAs(xml, sets[0]));
            EXPECT_TRUE(SessionLoadsAs(zarn, sets[1]));
            for (const auto& [name, bytes] : zarnBytes)
                EXPECT_TRUE(fs::exists(folder + "/" + name)) << "x.zarn's file went: " << name;
            for (const std::string& name : left)
                EXPECT_FALSE(fs::exists(folder + "/" + name)) << "left by the killed save: " << name;
            // Nor did the files that the save before replaced stay (where
            // journals are read, the one of x.xml's goes: it records only
            // files named as the saver names them).
            std::vector<std::string> want = SessionFileNames(xml), ofZarnNow = SessionFileNames(zarn);
            want.insert(want.end(), ofZarnNow.begin(), ofZarnNow.end());
            if (marks) want.push_back(".session-save-ZARN01");
            EXPECT_EQ(telvtest::NamesIn(folder), Sorted(want));
        });
    }
}

// A label whose document's longest file name, its attributes file
// ("NN-<label>.g1<ending>.xml", or under generation 2), takes `bytes` bytes:
// letters with two-byte characters ("ä") among them, so that a cut of the
// name to fit a working name's form falls beside or inside a character.
std::string LabelForLongestName(std::size_t bytes, const std::string& ending, char letter) {
    const std::size_t room = bytes - 3 - 3 - ending.size() - 4;
    std::string label;
    while (label.size() < room) label += (label.size() % 7 == 3 && label.size() + 2 <= room) ? "\xC3\xA4" : std::string(1, letter);
    return label;
}

// The three kinds of documents of ThreeDocuments under labels that make
// their longest file names `bytes` long.
void ThreeLongDocuments(StSessionDocs& set, int variant, std::size_t bytes) {
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return VariantRamp(variant, x, y, z); };
    set.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 5, 4, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }),
            LabelForLongestName(bytes, ".tif", 'p').c_str());
    set.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 40, 30, 8,
                                  [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(900 + v(x, y, z)); }),
            LabelForLongestName(bytes, ".svif.gz", 'h').c_str());
    set.Add(VariantFft(variant), LabelForLongestName(bytes, ".pexa.gz", 'f').c_str());
}

// Whether a name holds the whole name of a file that a save of the set
// writes (under one of the first generations): a working name of a name
// short enough for its form does.
bool HoldsAWholeName(const std::string& entry, const StSessionDocs& set) {
    const char* endings[] = {".tif", ".svif.gz", ".pexa.gz"};
    for (std::size_t n = 0; n < set.docs.size(); ++n)
        for (unsigned generation = 1; generation <= 4; ++generation) {
            const std::string name =
                Session::FileName(Session::Stem(static_cast<long long>(n), set.docs[n]->Label(), "test"), generation, endings[n]);
            if (entry.find(name) != std::string::npos) return true;
        }
    return false;
}

// Sessions whose file names take 200 to 255 bytes (the longest a folder
// takes): saves killed at points all through them leave working files whose
// names hold the long names cut to fit (the start of the name, or its end
// where the name's ending counts), and staging folders; the next save takes
// every one of them, the user's files stay (among them one named as a cut
// working name is, without a save's mark), and the session loads back whole.
// Where the folder keeps no marks, the names carry the mark and are longer,
// so that they are cut from 229 bytes on.
TEST(SessionCleanUp, ASaveTakesWhatAKilledSaveOfLongNamesLeft) {
    OnEveryGround([](const std::string& ground, bool marks) {
        for (const std::size_t bytes : {200u, 229u, 240u, 251u, 255u}) {
            SCOPED_TRACE("longest file name of " + std::to_string(bytes) + " bytes");
            StSessionDocs sets[2];
            for (int i = 0; i < 2; ++i) ThreeLongDocuments(sets[i], i, bytes);
            const std::string file = ground + "/s.xml", folder = ground + "/s";
            const std::vector<std::string> groundBefore = telvtest::NamesIn(ground);
            ASSERT_EQ(SaveSession(sets[0], file), "");
            ASSERT_TRUE(SessionLoadsAs(file, sets[0]));
            std::size_t longest = 0;
            for (const std::string& name : SessionFileNames(file)) longest = std::max(longest, name.size());
            ASSERT_EQ(longest, bytes);

            // The user's files: one named as a cut working name of an image
            // is (no save marked it), one of the longest name a folder takes.
            const std::string image = SessionFileNames(file).front();
            std::map<std::string, std::string> user = {
                {image.substr(0, std::min<std::size_t>(image.size(), 248)) + ".Ab12Cd", "the user's, named as a working file"},
                {std::string(255, 'u'), "the user's, of the longest name"},
                {"notes.txt", "the user's notes"}};
            for (const auto& [name, bytes] : user) telvtest::WriteFile(folder + "/" + name, bytes);

            const telvtest::StChangeRun whole =
                telvtest::RunAndKillAtChange([&] { SaveInChild(sets[1], file); }, 0, ground, std::chrono::seconds(60), true);
            if (!whole.traced) GTEST_SKIP() << whole.reason;
            ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
            ASSERT_GT(whole.changes, 20u);
            int current = 1;
            bool cutLeft = false;  // a killed save left a working file of a cut name
            constexpr int c_kills = 9;
            for (int k = 1; k <= c_kills; ++k) {
                const std::uint64_t at = whole.changes * static_cast<std::uint64_t>(k) / (c_kills + 1);
                SCOPED_TRACE("killed at change " + std::to_string(at) + " of " + std::to_string(whole.changes));
                const std::vector<std::string> beforeKill = telvtest::NamesIn(folder);
                const telvtest::StChangeRun killed = telvtest::RunAndKillAtChange(
                    [&] { SaveInChild(sets[1 - current], file); }, at, ground, std::chrono::seconds(60), true);
                ASSERT_TRUE(telvtest::KilledBySigkill(killed.status)) << killed.status;
                const int loads = SessionLoadsAsOneOf(file, {&sets[0], &sets[1]});
                ASSERT_NE(loads, -1) << "the killed save left no whole session";
                std::vector<std::string> left;
                for (const std::string& name : telvtest::NamesIn(folder))
                    if (std::find(beforeKill.begin(), beforeKill.end(), name) == beforeKill.end()) left.push_back(name);
                for (const std::string& name : left) {
                    if (name.rfind(".session-stage-", 0) == 0) {
                        for (const std::string& n : telvtest::NamesIn(folder + "/" + name))
                            if (!Session::SplitFileName(n) && !HoldsAWholeName(n, sets[0])) cutLeft = true;
                    } else if (name.rfind(".session-", 0) != 0 && !Session::SplitFileName(name) && !HoldsAWholeName(name, sets[0])) {
                        cutLeft = true;
                    }
                }

                current = 1 - current;
                ASSERT_EQ(SaveSession(sets[current], file), "");
                EXPECT_TRUE(SessionLoadsAs(file, sets[current]));
                for (const auto& [name, bytes] : user) {
                    ASSERT_TRUE(fs::exists(folder + "/" + name)) << "the user's file was removed: " << name;
                    EXPECT_EQ(telvtest::ReadFile(folder + "/" + name), bytes) << name;
                }
                std::vector<std::string> want = SessionFileNames(file);
                for (const auto& [name, bytes] : user) want.push_back(name);
                const std::vector<std::string> now = telvtest::NamesIn(folder);
                for (const std::string& name : now)
                    EXPECT_NE(std::find(want.begin(), want.end(), name), want.end()) << "left by the killed save: " << name;
                EXPECT_EQ(now.size(), want.size());
                std::vector<std::string> wantGround = groundBefore;
                for (const char* name : {"s", "s.xml"})
                    if (std::find(wantGround.begin(), wantGround.end(), name) == wantGround.end()) wantGround.push_back(name);
                EXPECT_EQ(telvtest::NamesIn(ground), Sorted(wantGround));
            }
            // From the length on where the working names of the form are cut.
            const std::size_t cutFrom = marks ? 244 : 229;
            if (bytes >= cutFrom) { EXPECT_TRUE(cutLeft) << "no kill left a working file of a cut name"; }
            for (const char* name : {"s", "s.xml"}) fs::remove_all(ground + "/" + name);
        }
    });
}

// A document whose label makes a name the folder cannot take (its attributes
// file's, the longest, past 255 bytes) refuses the whole save before
// anything is written, saying which name and how long: in a new folder (none
// is made) and over a saved session (which stays as it was), alone and
// beside a document that fits, and where the first free generation's number
// makes a name that fits under generation 1 one byte too long.
TEST(SessionLongNames, ANameTheFolderCannotTakeRefusesTheSaveBeforeAnythingIsWritten) {
    telvtest::TempDir dir;
    const std::string file = dir.File("s.xml"), folder = dir.File("s");
    const auto plane = [](int variant) {
        return Volume<std::uint8_t>(IMAGE_GREY_8, 5, 4, 0, [&](auto x, auto y, auto) { return static_cast<std::uint8_t>(x + y + variant); });
    };
    const auto refusal = [&](const std::string& label, const std::string& attributes) {
        return "Save error|Failed to write session file " + file + " : 1 of the documents cannot be stored in a session, "
               "so nothing was written:\n" + label + ": its attributes file '" + attributes + "' would have a name of " +
               std::to_string(attributes.size()) + " bytes, and a file name in the session folder has at most 255 (a "
               "label shorter before its first '.' makes it fit)";
    };
    struct Case {
        std::size_t bytes;  // of the attributes file's name under generation 1
        bool fitting;       // a document that fits goes first
    };
    for (const bool saved : {false, true})
        for (const Case c : {Case{256, false}, Case{259, true}, Case{300, false}, Case{600, true}}) {
            SCOPED_TRACE(std::to_string(c.bytes) + " bytes" + (saved ? ", over a saved session" : ", in a new folder") +
                         (c.fitting ? ", beside a document that fits" : ""));
            StSessionDocs before;
            before.Add(plane(0), "kept");
            if (saved) { ASSERT_EQ(SaveSession(before, file), ""); }
            const std::vector<std::string> groundBefore = telvtest::NamesIn(dir.Path());
            const std::vector<std::string> folderBefore = saved ? telvtest::NamesIn(folder) : std::vector<std::string>();
            const std::string sessionBefore = saved ? telvtest::ReadFile(file) : "";

            StSessionDocs set;
            if (c.fitting) set.Add(plane(1), "fits");
            const std::string label = LabelForLongestName(c.bytes, ".tif", 'l') + ".raw";
            set.Add(plane(2), label.c_str());
            const std::string stem = Session::Stem(c.fitting ? 1 : 0, label, "test");
            CBoxes boxes;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            std::unique_ptr<CPluginBase> saver = SessionSaverFor(set, file);
            CValueMap data;
            const Raised raised = Catch([&] { saver->GetData(data); });
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(raised.what, "");
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0], refusal(label, Session::FileName(stem, 1, ".tif") + ".xml"));
            EXPECT_NE(err.find("SessionSaverPlugin: cannot be stored: " + label + ": "), std::string::npos) << err;
            EXPECT_NE(out.find("... failed\n"), std::string::npos) << out;
            EXPECT_EQ(telvtest::NamesIn(dir.Path()), groundBefore);
            if (saved) {
                EXPECT_EQ(telvtest::NamesIn(folder), folderBefore);
                EXPECT_TRUE(telvtest::ReadFile(file) == sessionBefore);
                EXPECT_TRUE(SessionLoadsAs(file, before));
            }
            fs::remove_all(folder);
            fs::remove(file);
        }

    // 255 bytes under generation 1, but the first nine generations' names
    // are taken (files of the user's with the saver's names): generation 10
    // makes it 256.
    StSessionDocs set;
    const std::string label = LabelForLongestName(255, ".tif", 'g');
    set.Add(plane(3), label.c_str());
    const std::string stem = Session::Stem(0, label, "test");
    fs::create_directories(folder);
    for (unsigned generation = 1; generation <= 9; ++generation)
        telvtest::WriteFile(folder + "/" + Session::FileName(stem, generation, ".tif"), "the user's");
    const std::vector<std::string> folderBefore = telvtest::NamesIn(folder);
    const std::string refused = SaveSession(set, file);
    EXPECT_EQ(refused.substr(0, refused.find('\n', refused.find(" written:\n") + 10)),
              refusal(label, Session::FileName(stem, 10, ".tif") + ".xml"));
    EXPECT_EQ(telvtest::NamesIn(folder), folderBefore);
    EXPECT_FALSE(fs::exists(file));
    // Without them the generation is 1, and the name fits.
    for (unsigned generation = 1; generation <= 9; ++generation)
        fs::remove(folder + "/" + Session::FileName(stem, generation, ".tif"));
    ASSERT_EQ(SaveSession(set, file), "");
    EXPECT_TRUE(SessionLoadsAs(file, set));
    EXPECT_EQ(SessionFileNames(file), Sorted({Session::FileName(stem, 1, ".tif"), Session::FileName(stem, 1, ".tif") + ".xml"}));
}

}  // namespace sessioncleanup
