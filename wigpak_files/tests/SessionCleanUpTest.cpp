// What the clean-up of a session save takes from its folder: the files that
// killed saves of the same session file left, as their journals list them,
// and nothing else. A journal can come from anything that writes in the
// folder (a sync tool that restores dot-files, a script), so whatever it
// lists that the saver does not name so, that another journal of a running
// save lists, that a running save holds locked or that lies outside the
// folder stays; so do the journals of running saves and of no session file,
// and a killed save's journal that lists anything the saver never writes.
// On a folder that keeps marks (ext4, tmpfs) and on one that keeps none
// (ramfs), one save at a time and two at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

#include "SessionTestUtil.h"
#include "telvtest/FullDisk.h"
#include "telvtest/MarklessDisk.h"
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

// A journal as a save writes it: the session file's name, then names, each
// ended by a zero byte.
std::string Journal(const std::string& owner, const std::vector<std::string>& names) {
    std::string bytes = owner + '\0';
    for (const std::string& name : names) bytes += name + '\0';
    return bytes;
}

// One planted file: its path inside the session folder ("../" for one
// beside it), whether the test holds it locked as a running save holds its
// files, and whether the clean-up is to take it.
struct StPlanted {
    std::string name;
    const char* why;
    bool locked = false;
    bool goes = false;
};

const std::string c_nul("00-zero\0.g1.tif", 15);

// Every file planted in and beside the folder "s" of the session file
// "s.xml". The journal ".session-save-DEAD01" is a killed save's of s.xml
// and lists every one of them (and a name with a zero byte) but the two
// that only the journals of another session file and of none (an empty
// first field) list and the other killed save's journal; that one,
// ".session-save-DEAD02", lists only names the saver writes (two of them
// a running save's); ".session-save-LIVE01" is a running save's.
const std::vector<StPlanted>& Planted() {
    static const std::vector<StPlanted> planted = {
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
        {"00-both.g1.svif.gz", "listed by a running save's journal and a killed save's"},
        {"00-empty.g1.tif", "listed by a journal of no session file"},
        {"00-other.g1.tif", "listed by a journal of another session file"},
        {"00-held.g1.tif", "held locked by a running save", true},
        {".partial-save-AbCdEfGhIjKl-01-head.g1.svif.gz", "a running save's temporary file", true},
        {".session-save-LIVE01", "the journal of a running save", true},
        {".session-save-EMPTY1", "a journal of no session file"},
        {".session-save-OTHER1", "a journal of another session file"},
        {".session-save-DEAD01", "a killed save's journal that lists names the saver never writes"},
        {"05-gone.g1.tif", "a killed save's file", false, true},
        {"06-gone.g3.pexa.gz.xml", "a killed save's attributes file", false, true},
        {".partial-save-ZyXwVuTsRqPo-07-gone.g2.svif.gz", "a killed save's temporary file", false, true},
        {"08-gone.g1.tif.partial-save-Q1w2E3r4T5y6", "a killed save's temporary file (suffix)", false, true},
        {".session-save-DEAD02", "a killed save's journal as a save writes it", false, true},
    };
    return planted;
}

std::string Bytes(const StPlanted& p) {
    if (p.name == ".session-save-LIVE01") return Journal("s.xml", {"00-live.g1.tif", "00-both.g1.svif.gz"});
    if (p.name == ".session-save-EMPTY1") return Journal("", {"00-empty.g1.tif", "notes.txt"});
    if (p.name == ".session-save-OTHER1") return Journal("t.xml", {"00-other.g1.tif", "notes.txt"});
    if (p.name == ".session-save-DEAD02")
        return Journal("s.xml", {"05-gone.g1.tif", "06-gone.g3.pexa.gz.xml", ".partial-save-ZyXwVuTsRqPo-07-gone.g2.svif.gz",
                                 "08-gone.g1.tif.partial-save-Q1w2E3r4T5y6", "00-both.g1.svif.gz", "00-held.g1.tif"});
    if (p.name == ".session-save-DEAD01") {
        std::vector<std::string> names;
        for (const StPlanted& q : Planted())
            if (q.name != "00-zero" && q.name != ".g1.tif" && q.name != "00-empty.g1.tif" && q.name != "00-other.g1.tif" &&
                q.name != ".session-save-DEAD02")
                names.push_back(q.name);
        names.push_back(c_nul);  // one name with a zero byte in it
        return Journal("s.xml", names);
    }
    return "planted: " + std::string(p.why);
}

// The planted files of a ground, their locks held until destruction.
class CPlantedFolder {
public:
    explicit CPlantedFolder(const std::string& ground) : m_ground(ground) {
        fs::create_directories(ground + "/s/sub");
        for (const StPlanted& p : Planted()) {
            const std::string path = ground + "/s/" + p.name;
            telvtest::WriteFile(path, Bytes(p));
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
    CPlantedFolder(const CPlantedFolder&) = delete;
    CPlantedFolder& operator=(const CPlantedFolder&) = delete;

    // Every planted file that is to stay is there with its bytes, and those
    // that are to go are gone.
    void Expect(bool removalsToo = true) const {
        for (const StPlanted& p : Planted()) {
            const std::string path = m_ground + "/s/" + p.name;
            if (p.goes) {
                if (removalsToo) {
                    EXPECT_FALSE(fs::exists(path)) << p.why << " stayed: " << p.name;
                }
                continue;
            }
            ASSERT_TRUE(fs::exists(path)) << p.why << " was removed: " << p.name;
            EXPECT_TRUE(telvtest::ReadFile(path) == Bytes(p)) << p.why << " was changed: " << p.name;
        }
    }
    // What is to be in the folder beside the files of the session.
    std::vector<std::string> Staying() const {
        std::vector<std::string> names;
        for (const StPlanted& p : Planted())
            if (!p.goes && p.name.find('/') == std::string::npos) names.push_back(p.name);
        names.push_back("sub");
        return names;
    }

private:
    std::string m_ground;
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

// Runs `test` on every ground that is here (a line for each that is not),
// then clears from it what a test of the session file "s.xml" leaves.
void OnEveryGround(const std::function<void(const std::string& ground)>& test) {
    CGrounds grounds;
    for (const StGround& ground : grounds.grounds) {
        SCOPED_TRACE(ground.what);
        if (ground.path.empty()) {
            std::cout << "[ SKIPPED  ] " << ground.what << ": " << ground.skip << std::endl;
            continue;
        }
        test(ground.path);
        fs::remove_all(ground.path + "/s");
        fs::remove(ground.path + "/s.xml");
        fs::remove(ground.path + "/x");
        fs::remove(ground.path + "/00-out.g1.tif");
    }
}


// A session saved over itself in a folder planted with files that a
// killed save's journal lists: the next save takes only the killed save's
// own files and its journal; every other planted file stays byte for byte,
// the session loads back whole, and the folder then holds what the session
// file names and the files that stay.
TEST(SessionCleanUp, ASaveTakesOnlyWhatAKilledSaveOfItsSessionFileWrote) {
    OnEveryGround([](const std::string& ground) {
        StSessionDocs sets[2];
        ThreeDocuments(sets[0], 0);
        ThreeDocuments(sets[1], 1);
        const std::string file = ground + "/s.xml";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        const std::vector<std::string> before = SessionFileNames(file);
        {
            CPlantedFolder planted(ground);
            ASSERT_EQ(SaveSession(sets[1], file), "");
            planted.Expect();
            EXPECT_EQ(SessionLoadsAsOneOf(file, {&sets[0], &sets[1]}), 1);
            std::vector<std::string> want = planted.Staying();
            for (const std::string& name : SessionFileNames(file)) want.push_back(name);
            EXPECT_EQ(telvtest::NamesIn(ground + "/s"), Sorted(want));
            for (const std::string& name : before) EXPECT_FALSE(fs::exists(ground + "/s/" + name)) << name;
        }
    });
}


// The same planted folder with two saves of the session file at once (two
// workbenches): both go through, the session loads back whole as one of
// them (never a mix, never a file missing), every planted file that is to
// stay stays, and the folder holds nothing of the save that came first.
TEST(SessionCleanUp, TwoSavesAtOnceTakeOnlyWhatAKilledSaveWrote) {
    OnEveryGround([](const std::string& ground) {
        StSessionDocs sets[3];
        for (int i = 0; i < 3; ++i) ThreeDocuments(sets[i], i);
        const std::string file = ground + "/s.xml";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            CPlantedFolder planted(ground);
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
    OnEveryGround([](const std::string& ground) {
        StSessionDocs sets[2];
        ThreeDocuments(sets[0], 0);
        ThreeDocuments(sets[1], 1);
        const std::string file = ground + "/s.xml";
        ASSERT_EQ(SaveSession(sets[0], file), "");
        CPlantedFolder planted(ground);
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
            if (p.goes && p.name.find("partial-save-") == std::string::npos) {
                EXPECT_TRUE(fs::exists(ground + "/s/" + p.name)) << p.name;
            }
        EXPECT_EQ(SessionLoadsAsOneOf(file, {&sets[0], &sets[1]}), 1);
    });
}

}  // namespace sessioncleanup
