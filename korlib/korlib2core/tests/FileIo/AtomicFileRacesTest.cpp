// The moments of a save that no timing can reach, brought about through the
// seams of CAtomicFile (the random part of the names, the lock call, the
// link step): a save killed right after it made its temporary file or after
// its first write, a file that takes the temporary file's name first, a
// clean-up whose lock keeps nothing away (as NFS's locks keep nothing of the
// same process away), a file that takes a candidate's name between the
// clean-up's open and its lock, and a writer's name taken at the moment its
// file is linked to it. Each in the three ways a temporary file is made:
// unnamed and then named where marks are kept (on the disk of the temporary
// folder and on a tmpfs), by a name that carries the mark where the system
// makes no unnamed files, and by such a name where no marks are kept (a
// ramfs).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::WriteFile;

// (A named namespace: the test files are compiled in batches.)
namespace atomicfileraces {
namespace {

namespace fs = std::filesystem;

constexpr const char* c_mark = "user.telv.partial-save";

// The seams as the system's own again at the end of the scope.
struct StSeamsReset {
    ~StSeamsReset() { CAtomicFile::Seams() = CAtomicFile::StSeams{}; }
};

enum class EnWay { UNNAMED_FIRST, UNNAMED_FIRST_ON_TMPFS, NAMED_WITH_MARKS, NAMED_WITHOUT_MARKS };

bool Unnamed(EnWay way) { return way == EnWay::UNNAMED_FIRST || way == EnWay::UNNAMED_FIRST_ON_TMPFS; }

const char* WayName(EnWay way) {
    switch (way) {
        case EnWay::UNNAMED_FIRST: return "unnamed, then named";
        case EnWay::UNNAMED_FIRST_ON_TMPFS: return "unnamed, then named, on a tmpfs";
        case EnWay::NAMED_WITH_MARKS: return "by name where marks are kept (no unnamed files)";
        case EnWay::NAMED_WITHOUT_MARKS: return "by name where no marks are kept";
    }
    return "";
}

// A folder for one way of making temporary files; null (with the reason
// printed) where this machine has none.
class CFolder {
public:
    explicit CFolder(EnWay way) : m_way(way) {
        if (way == EnWay::NAMED_WITHOUT_MARKS) {
            m_disk = std::make_unique<telvtest::MarklessDisk>();
            if (!m_disk->Mounted()) m_skip = m_disk->Reason();
            return;
        }
        if (way == EnWay::UNNAMED_FIRST_ON_TMPFS) {
            m_tmpfs = std::make_unique<telvtest::SmallDisk>(8 << 20);
            if (!m_tmpfs->Mounted()) m_skip = m_tmpfs->Reason();
        } else {
            m_dir = std::make_unique<telvtest::TempDir>();
        }
        if (m_skip.empty() && ::setxattr(Path().c_str(), "user.telv.probe", "1", 1, 0) != 0)
            m_skip = "the folder keeps no extended attributes";
        CAtomicFile::Seams().noUnnamedFiles = way == EnWay::NAMED_WITH_MARKS;
    }
    const std::string& Skip() const { return m_skip; }
    std::string Path() const { return m_dir ? m_dir->Path() : m_tmpfs ? m_tmpfs->Path() : m_disk->Path(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    // The temporary file's name for a random part, as this way names it.
    std::string TempName(const std::string& random, unsigned options) const {
        const bool suffix = (options & CAtomicFile::c_keepNameAsSuffix) != 0;
        if (Unnamed(m_way)) return suffix ? ".tmp" + random + "-a.bin" : "a.bin." + random;
        return suffix ? ".partial-save-" + random + "-a.bin" : "a.bin.partial-save-" + random;
    }

private:
    EnWay m_way;
    std::unique_ptr<telvtest::TempDir> m_dir;
    std::unique_ptr<telvtest::MarklessDisk> m_disk;
    std::unique_ptr<telvtest::SmallDisk> m_tmpfs;
    std::string m_skip;
};

constexpr EnWay c_ways[] = {EnWay::UNNAMED_FIRST, EnWay::UNNAMED_FIRST_ON_TMPFS, EnWay::NAMED_WITH_MARKS,
                            EnWay::NAMED_WITHOUT_MARKS};
const std::vector<unsigned> c_forms = {0u, CAtomicFile::c_keepNameAsSuffix};

// Runs `test` for every way of making temporary files and every form of
// name of `forms`, each in a folder of its own and with the system's seams
// again after it; a line for each way this machine has no folder for.
void ForEveryWay(const std::vector<unsigned>& forms, const std::function<void(EnWay, const CFolder&, unsigned)>& test) {
    for (const EnWay way : c_ways)
        for (const unsigned options : forms) {
            SCOPED_TRACE(std::string(WayName(way)) + (options ? ", name as suffix" : ""));
            StSeamsReset reset;
            CFolder folder(way);
            if (!folder.Skip().empty()) {
                std::cout << "[ SKIPPED  ] " << WayName(way) << ": " << folder.Skip() << std::endl;
                continue;
            }
            test(way, folder, options);
        }
}

std::string RandomOf(size_t length, char c) { return std::string(length, c); }

bool SameFile(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Killed at its first lock, right after the temporary file was made (where
// it is made by name: before the mark is written): the next save of the
// target leaves the target alone beside nothing.
TEST(AtomicFileRaces, ASaveKilledRightAfterMakingItsTemporaryFileLeavesNothingAfterTheNextSave) {
    ForEveryWay(c_forms, [](EnWay way, const CFolder& folder, unsigned options) {
        const std::string target = folder.File("a.bin");
        WriteFile(target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CAtomicFile::Seams().lock = [](int, int) -> int {
                ::raise(SIGKILL);
                return -1;
            };
            CAtomicFile file(target.c_str(), 0666, options);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
        const std::vector<std::string> left = NamesIn(folder.Path());
        // Made by name, the file is there, unmarked; made unnamed, it
        // never got its name.
        EXPECT_EQ(left.size(), Unnamed(way) ? 1u : 2u);
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); }, 0666);
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"a.bin"});
    });
}

// Killed after its first write, the temporary file holding part of the new
// content: the next save of the target removes it (made by name where marks
// are kept, the file's mark is written once it is locked, as its name stands
// for the mark only while the file is empty).
TEST(AtomicFileRaces, ASaveKilledAfterItsFirstWriteLeavesNothingAfterTheNextSave) {
    ForEveryWay(c_forms, [](EnWay, const CFolder& folder, unsigned options) {
        const std::string target = folder.File("a.bin");
        WriteFile(target, "old");
        const int status = telvtest::RunAndKillWhen(
            [&] {
                CAtomicFile file(target.c_str(), 0666, options);
                file.Write("half", 4);
                ::pause();
            },
            [&] { return telvtest::LargestOtherFile(folder.Path(), {"a.bin"}) >= 4; });
        ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
        ASSERT_EQ(NamesIn(folder.Path()).size(), 2u);
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); }, 0666);
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"a.bin"});
    });
}

// A file that takes the name the save chose, after the clean-up and before
// the save makes its file (a user's, an unmarked one): it is never written
// into nor moved over the target; the save takes another name of the same
// form (an unnamed file is named again, not given up for one made by name),
// and its file carries the mark where marks are kept.
TEST(AtomicFileRaces, AFileUnderTheChosenNameIsNeverWrittenInto) {
    ForEveryWay(c_forms, [](EnWay way, const CFolder& folder, unsigned options) {
        const std::string target = folder.File("a.bin");
        WriteFile(target, "old");
        std::string planted;
        std::vector<size_t> lengths;
        CAtomicFile::Seams().randomPart = [&](size_t length) {
            lengths.push_back(length);
            if (lengths.size() > 1) return RandomOf(length, 'Z');
            planted = folder.TempName(RandomOf(length, 'A'), options);
            WriteFile(folder.File(planted), "the user's");
            return RandomOf(length, 'A');
        };
        {
            CAtomicFile file(target.c_str(), 0666, options);
            const size_t length = Unnamed(way) ? 6 : 12;
            EXPECT_EQ(lengths, (std::vector<size_t>{length, length}));
            EXPECT_EQ(fs::path(file.TempPath()).filename().string(),
                      folder.TempName(RandomOf(length, 'Z'), options));
            if (way != EnWay::NAMED_WITHOUT_MARKS) {
                char mark[8];
                EXPECT_GT(::getxattr(file.TempPath().c_str(), c_mark, mark, sizeof mark), 0) << "unmarked";
            }
            file.Write("new", 3);
            file.Commit();
        }
        ASSERT_FALSE(planted.empty());
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(ReadFile(folder.File(planted)), "the user's");
        std::vector<std::string> expected = {"a.bin", planted};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(folder.Path()), expected);
    });
}

// Where a lock keeps nothing of the same process away (NFS emulates flock by
// locks of byte ranges, which a process holds only once): a second save of
// the target and the clean-up for new names, in the process of a running
// save, leave the running save's temporary file, whose commit then succeeds.
TEST(AtomicFileRaces, ACleanUpWhoseLockKeepsNothingAwayLeavesTheProcesssOwnRunningSave) {
    ForEveryWay(c_forms, [](EnWay, const CFolder& folder, unsigned options) {
        CAtomicFile::Seams().lock = [](int, int) { return 0; };
        const std::string target = folder.File("a.bin");
        WriteFile(target, "old");
        {
            CAtomicFile running(target.c_str(), 0666, options);
            running.Write("run", 3);
            CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "second"); }, 0666);
            ASSERT_TRUE(fs::exists(running.TempPath())) << "the next save removed the running save's file";
            CAtomicFile::RemoveStaleTemporaries(folder.Path(), [](const std::string& name) { return name == "a.bin"; });
            ASSERT_TRUE(fs::exists(running.TempPath())) << "the clean-up for new names removed it";
            running.Commit();
        }
        EXPECT_EQ(ReadFile(target), "run");
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"a.bin"});
    });
}

// A killed save's temporary file whose name another file takes while the
// clean-up holds the killed one open (a running save's file, renamed into
// place by its writer): the clean-up removes the name only when it still
// leads to the file it locked, so the running save's file stays.
TEST(AtomicFileRaces, AFileThatTakesTheCandidatesNameBeforeTheLockStays) {
    ForEveryWay({0u}, [](EnWay way, const CFolder& folder, unsigned) {
        const std::string target = folder.File("a.bin");
        WriteFile(target, "old");
        // The killed save's file: marked as this way marks it.
        const std::string stale = folder.File(folder.TempName(Unnamed(way) ? "StAlE1" : "StAlEStAlE12", 0));
        WriteFile(stale, "killed");
        if (way != EnWay::NAMED_WITHOUT_MARKS) {
            ASSERT_EQ(::setxattr(stale.c_str(), c_mark, "1", 1, 0), 0);
        }
        // The running save's file, marked and locked, about to be renamed.
        const std::string coming = folder.File("a.bin.coming");
        WriteFile(coming, "running");
        if (way != EnWay::NAMED_WITHOUT_MARKS) {
            ASSERT_EQ(::setxattr(coming.c_str(), c_mark, "1", 1, 0), 0);
        }
        const int holder = ::open(coming.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        bool renamed = false;
        CAtomicFile::Seams().lock = [&](int fd, int operation) {
            if (!renamed && SameFile(fd, stale)) {
                renamed = true;
                if (::rename(coming.c_str(), stale.c_str()) != 0) ADD_FAILURE() << std::strerror(errno);
            }
            return ::flock(fd, operation);
        };
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); }, 0666);
        EXPECT_TRUE(renamed) << "the clean-up never locked the killed save's file";
        EXPECT_EQ(ReadFile(target), "new");
        ASSERT_TRUE(fs::exists(stale)) << "the running save's file was removed";
        EXPECT_EQ(ReadFile(stale), "running");
        ::close(holder);
    });
}

// A file under the writer's name at the moment the writer's file is linked
// to it, gone again right after: the writer's file is refused at once (the
// writer makes its own), and none is made by name in the moment after.
// (Where files are made by name, an exclusive open alone refuses a name
// taken.)
TEST(AtomicFileRaces, AWritersNameTakenAtItsLinkIsRefusedAtOnce) {
    ForEveryWay({0u}, [](EnWay way, const CFolder& folder, unsigned) {
        if (!Unnamed(way)) return;
        const std::string target = folder.File("a.bin");
        const std::string spool = folder.File("a.bin.spool");
        WriteFile(target, "old");
        int taken = 0;
        CAtomicFile::Seams().link = [&](const char* from, const char* to) {
            const bool writers = spool == to;
            if (writers) {
                ++taken;
                WriteFile(spool, "another's");
            }
            const int linked = ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
            const int error = errno;
            if (writers) fs::remove(spool);
            errno = error;
            return linked;
        };
        {
            CAtomicFile file(target.c_str());
            EXPECT_FALSE(file.PrepareWriterFile(spool));
            EXPECT_EQ(taken, 1);
            EXPECT_FALSE(fs::exists(spool));
            file.Write("new", 3);
            file.Commit();
        }
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"a.bin"});
    });
}

}  // namespace atomicfileraces
