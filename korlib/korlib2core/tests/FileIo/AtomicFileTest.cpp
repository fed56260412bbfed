// Replacing a file through a temporary file beside it: nothing reaches the
// target before the commit, every failure removes the temporary file, and
// the replaced file keeps its permissions and the links that lead to it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::NamesIn;
using telvtest::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The flushes this process asks for, while a test records them: the file or
// folder flushed, "range:" before a started writeback, and what the watched
// target held at that moment.
struct StFlush {
    std::string what;
    std::string targetHeld;
};
std::vector<StFlush>* g_pFlushes = nullptr;
std::string g_watchedTarget;

void RecordFlush(const char* kind, int fd) {
    if (g_pFlushes == nullptr) return;
    char path[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, PATH_MAX);
    std::string held = "(none)";
    if (std::ifstream in(g_watchedTarget, std::ios::binary); in) held.assign(std::istreambuf_iterator<char>(in), {});
    g_pFlushes->push_back({kind + std::string(path, n > 0 ? static_cast<size_t>(n) : 0), held});
}

}  // namespace

// Stand in for the C library's calls (also for the library under test) and
// pass each on to the system.
extern "C" int fsync(int fd) {
    RecordFlush("", fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    RecordFlush("range:", fd);
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, count, flags));
}

// A replaced file's successor reaches the disk before the rename (the old
// content is still in place while it is flushed), and the folder after it; a
// new name is neither flushed nor written back early.
TEST(AtomicFile, OnlyAReplacementIsFlushedBeforeItsRename) {
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.Path()).string();
    const std::string target = folder + "/a.bin";
    std::vector<StFlush> flushes;
    g_pFlushes = &flushes;
    g_watchedTarget = target;
    struct StStop {
        ~StStop() { g_pFlushes = nullptr; }
    } stop;

    // Saves text; the temporary file's name, and whether a file was replaced.
    const auto save = [&](const std::string& text) {
        CAtomicFile file(target.c_str());
        const std::pair<std::string, bool> made{file.TempPath(), file.Replaces()};
        file.Write(text.data(), text.size());
        file.StartWriteback();
        file.Commit();
        return made;
    };
    EXPECT_FALSE(save("new").second);
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_TRUE(flushes.empty()) << flushes.front().what;

    const auto [temp, replaced] = save("newer");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadFile(target), "newer");
    ASSERT_EQ(flushes.size(), 3u);
    EXPECT_EQ(flushes[0].what, "range:" + temp);
    EXPECT_EQ(flushes[1].what, temp);
    EXPECT_EQ(flushes[1].targetHeld, "new") << "flushed before the rename";
    EXPECT_EQ(flushes[2].what, folder);
    EXPECT_EQ(flushes[2].targetHeld, "newer");
}

TEST(AtomicFile, NothingReachesTheTargetBeforeTheCommit) {
    TempDir dir;
    const std::string target = dir.File("a.bin");
    WriteFile(target, "old");
    {
        CAtomicFile file(target.c_str());
        EXPECT_EQ(file.Target(), target);
        EXPECT_EQ(file.TempPath().compare(0, target.size() + 1, target + "."), 0);
        EXPECT_EQ(ModeOf(file.TempPath()), 0600u) << "private while it is written";
        file.Write("new", 3);
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(NamesIn(dir.Path()).size(), 2u);
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});

    // A writer's exception passes on; the temporary file goes.
    EXPECT_THROW(CAtomicFile::Replace(target.c_str(),
                                      [](const std::string& temp) {
                                          WriteFile(temp, "half");
                                          throw CExIo(TELV_EXLOC0("writer"), "failed");
                                      }),
                 CExIo);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});

    CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); });
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});

    // Discard, then a commit that has nothing left to rename.
    CAtomicFile dropped(target.c_str());
    dropped.Discard();
    EXPECT_TRUE(dropped.TempPath().empty());
    EXPECT_TELV_THROW(dropped.Commit(), Io, "Error writing file '" + target + "' (Bad file descriptor)!");
    EXPECT_EQ(ReadFile(target), "new");
}

TEST(AtomicFile, OptionsKeepTheNameAsSuffixAndLeaveOpenFailuresToTheWriter) {
    constexpr unsigned c_both = CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure;
    TempDir dir;
    const std::string target = dir.File("vol.tif");
    WriteFile(target, "old");
    {
        CAtomicFile file(target.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix);
        EXPECT_TRUE(file.Ready());
        EXPECT_EQ(file.Error(), 0);
        const std::string name = std::filesystem::path(file.TempPath()).filename().string();
        EXPECT_EQ(name.compare(0, 4, ".tmp"), 0) << name;
        EXPECT_EQ(name.substr(name.size() - 8), "-vol.tif") << name;
        EXPECT_EQ(std::filesystem::path(file.TempPath()).parent_path(), std::filesystem::path(target).parent_path());
        WriteFile(file.TempPath(), "new");
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"vol.tif"});

    // No folder: without the option the constructor throws, with it the
    // writer's own open fails and nothing is created.
    const std::string missing = dir.File("missing/vol.tif");
    EXPECT_TELV_THROW(CAtomicFile(missing.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix), Io,
                      "Could not open file '" + missing + "' (No such file or directory)!");
    {
        CAtomicFile nowhere(missing.c_str(), 0666, c_both);
        EXPECT_FALSE(nowhere.Ready());
        // The system's reason stays for the writer's own message.
        EXPECT_EQ(nowhere.Error(), ENOENT);
        EXPECT_EQ(std::filesystem::path(nowhere.TempPath()).filename().string(), "vol.tif");
        EXPECT_FALSE(std::ofstream(nowhere.TempPath()).is_open());
        EXPECT_TELV_THROW(nowhere.Commit(), Io, "Error writing file '" + missing + "' (Bad file descriptor)!");
        EXPECT_EQ(nowhere.Error(), EBADF);
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"vol.tif"});
}

TEST(AtomicFile, PermissionsLinksAndTargetsThatAreNoFile) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = dir.File("fresh");
    CAtomicFile::Replace(fresh.c_str(), [](const std::string& temp) { WriteFile(temp, "1"); });
    EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
    const std::string secret = dir.File("secret");
    CAtomicFile::Replace(secret.c_str(), [](const std::string& temp) { WriteFile(temp, "1"); }, 0600);
    EXPECT_EQ(ModeOf(secret), 0600u & ~mask);

    ASSERT_EQ(::chmod(fresh.c_str(), 0604), 0);
    CAtomicFile::Replace(fresh.c_str(), [](const std::string& temp) { WriteFile(temp, "2"); });
    EXPECT_EQ(ModeOf(fresh), 0604u);
    EXPECT_EQ(ReadFile(fresh), "2");

    // Through a chain of links, relative and absolute: the links stay.
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_symlink("../fresh", dir.File("sub/one"));
    std::filesystem::create_symlink(dir.File("sub/one"), dir.File("two"));
    CAtomicFile link(dir.File("two").c_str());
    EXPECT_EQ(link.ResolvedTarget(), dir.File("sub/../fresh"));
    link.Write("3", 1);
    link.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("two")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("sub/one")));
    EXPECT_EQ(ReadFile(fresh), "3");

    // A dangling link names the file to create.
    std::filesystem::create_symlink("made", dir.File("dangling"));
    CAtomicFile::Replace(dir.File("dangling").c_str(), [](const std::string& temp) { WriteFile(temp, "4"); });
    EXPECT_EQ(ReadFile(dir.File("made")), "4");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling")));

    const std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    EXPECT_TELV_THROW(CAtomicFile(folder.c_str()), Io, "Could not open file '" + folder + "': not a regular file!");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TELV_THROW(CAtomicFile(fifo.c_str()), Io, "Could not open file '" + fifo + "': not a regular file!");
    const std::string nowhere = dir.File("no/such/folder/x");
    EXPECT_TELV_THROW(CAtomicFile(nowhere.c_str()), Io, "Could not open file '" + nowhere + "' (No such file or directory)!");
    EXPECT_TELV_THROW(CAtomicFile(""), Io, "Could not open file ''!");
    EXPECT_TELV_THROW(CAtomicFile(nullptr), Io, "Could not open file ''!");
}

// A full disk, through the file size limit: the write fails, the old file
// stays and the temporary file goes (in a child process, which alone gets
// the limit).
TEST(AtomicFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string target = dir.File("big.bin");
    WriteFile(target, "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(97);
        int code = 1;
        try {
            CAtomicFile file(target.c_str());
            const std::string data(100000, 'x');
            file.Write(data.data(), data.size());
            file.Commit();
        } catch (const CExIo& e) {
            code = std::string(e.what()) == "Error writing file '" + target + "' (File too large)!" ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"big.bin"});
}

// The commit's last steps failing for a reason of the system's (through the
// seams: an I/O error of the disk as the replacement is flushed, a quota as
// it is renamed): the commit throws with the reason, keeps it as Error(),
// and leaves the old file (or no file) with nothing beside it; a stream over
// the file answers the same words. A new name is not flushed, so a failing
// flush leaves its save alone.
TEST(AtomicFile, AFailedFlushOrRenameAtTheCommitNamesTheReasonAndLeavesTheOldFile) {
    struct StSeamsReset {
        ~StSeamsReset() { CAtomicFile::Seams() = CAtomicFile::StSeams{}; }
    } reset;
    struct StRow {
        bool flush;  // else the rename fails
        bool replacing;
        int error;   // 0: the save succeeds
    };
    const StRow rows[] = {
        {true, true, EIO},
        {true, false, 0},
        {false, true, EDQUOT},
        {false, false, EDQUOT},
    };
    TempDir dir;
    const std::string target = dir.File("a.bin");
    for (const StRow& row : rows)
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(row.flush ? "flush" : "rename") +
                         (row.replacing ? " over a file" : " of a new name") + (stream ? ", through a stream" : ""));
            std::filesystem::remove(target);
            if (row.replacing) WriteFile(target, "old");
            int calls = 0;
            const int error = row.flush ? EIO : EDQUOT;
            if (row.flush) {
                CAtomicFile::Seams().flush = [&](int) {
                    ++calls;
                    errno = error;
                    return -1;
                };
            } else {
                CAtomicFile::Seams().rename = [&](const char*, const char*) {
                    ++calls;
                    errno = error;
                    return -1;
                };
            }
            const std::string words = "Error writing file '" + target + "' (" + std::strerror(error) + ")!";
            if (stream) {
                CAtomicOStream out(target);
                out << "new";
                EXPECT_EQ(out.Close(), row.error == 0);
                EXPECT_EQ(out.Error(), row.error == 0 ? std::string() : words);
            } else {
                CAtomicFile file(target.c_str());
                file.Write("new", 3);
                if (row.error == 0) {
                    file.Commit();
                } else {
                    EXPECT_TELV_THROW(file.Commit(), Io, words);
                }
                EXPECT_EQ(file.Error(), row.error);
                EXPECT_EQ(file.IsCommitted(), row.error == 0);
            }
            CAtomicFile::Seams() = CAtomicFile::StSeams{};
            EXPECT_EQ(calls, row.error == 0 ? 0 : 1);
            if (row.error == 0) {
                EXPECT_EQ(ReadFile(target), "new");
                EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});
            } else if (row.replacing) {
                EXPECT_EQ(ReadFile(target), "old");
                EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});
            } else {
                EXPECT_TRUE(NamesIn(dir.Path()).empty());
            }
        }
}

// A save killed half way leaves its temporary file; the next save of the
// same target removes it (and only what is named and left as one: the
// temporary file of a save still running, files of other targets, links and
// names that merely look alike stay).
TEST(AtomicFile, TheNextSaveRemovesTheTemporaryFilesOfKilledSaves) {
    TempDir dir;
    const std::string target = dir.File("a.bin");
    WriteFile(target, "old");
    for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)}) {
        SCOPED_TRACE(options);
        // Killed while its temporary file holds half the data.
        const int status = telvtest::RunAndKillWhen(
            [&] {
                CAtomicFile file(target.c_str(), 0666, options);
                const std::string half(40000, 'x');
                file.Write(half.data(), half.size());
                ::pause();
            },
            [&] { return telvtest::LargestOtherFile(dir.Path(), {"a.bin"}) >= 40000; });
        ASSERT_TRUE(telvtest::KilledBySigkill(status));
        ASSERT_EQ(NamesIn(dir.Path()).size(), 2u);
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); });
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});
        WriteFile(target, "old");
    }

    // "a.bin.backup" is named as a temporary file would be, but carries no mark.
    const std::vector<std::string> kept = {"a.bin.backup", "a.bin.12345", "a.bin.1234567", "b.bin.AbC123",
                                           ".tmpAbC123-b.bin", ".tmpAbC123_a.bin", "a.bin.Ab-123"};
    for (const std::string& name : kept) WriteFile(dir.File(name), "keep");
    std::filesystem::create_symlink("a.bin.backup", dir.File("a.bin.LnK123"));
    std::filesystem::create_directory(dir.File(".tmpDiR123-a.bin"));
    {
        // A save in progress, then a second save of the same file beside it.
        CAtomicFile running(target.c_str());
        running.Write("run", 3);
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "second"); });
        EXPECT_TRUE(std::filesystem::exists(running.TempPath()));
        running.Commit();
    }
    EXPECT_EQ(ReadFile(target), "run");
    char mark[8];
    EXPECT_LT(::getxattr(target.c_str(), "user.telv.partial-save", mark, sizeof mark), 0) << "a saved file is unmarked";
    for (const std::string& name : kept) EXPECT_EQ(ReadFile(dir.File(name)), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("a.bin.LnK123")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File(".tmpDiR123-a.bin")));
}

// The clean-up for writers that choose a new name on each save: in a folder
// given with or without its trailing '/', the marked temporary files of the
// names the writer accepts go in both forms ("<name>.XXXXXX" and
// ".tmpXXXXXX-<name>", the writer judging <name> alone); what is not marked,
// is held by a save, belongs to a name the writer does not accept, is named
// slightly otherwise, or is a link or a folder stays.
TEST(AtomicFile, RemoveStaleTemporariesTakesBothFormsInAFolderSpelledEitherWay) {
    const std::set<std::string> targets = {"s1.dat", "a-b.dat"};
    // Marked as a save's temporary file is.
    const std::vector<std::string> stale = {"s1.dat.AbC123", ".tmpAbC123-s1.dat", "a-b.dat.zZ09aQ",
                                            ".tmpzZ09aQ-a-b.dat"};
    const std::vector<std::string> keptMarked = {
        "s2.dat.AbC123",      // a name the writer does not accept
        ".tmpAbC123-s2.dat",  // the same in the other form
        "s1.dat.AbC12",       // five random characters
        ".tmpAbC12-s1.dat",   //   in the other form
        "s1.dat.Ab-123",      // a character mkstemp never gives
        ".tmpAbC123_s1.dat",  // no '-' after the random part
        ".tmpAbC123--s1.dat", // the name would be "-s1.dat"
        "s1.dat",             // a target itself
    };
    const std::vector<std::string> keptUnmarked = {"s1.dat.XyZ789", ".tmpXyZ789-s1.dat"};
    const std::vector<std::string> held = {"s1.dat.HeLd12"};  // marked, and a save still holds it
    for (const bool slash : {false, true}) {
        SCOPED_TRACE(slash ? "with '/'" : "without '/'");
        TempDir dir;
        for (const std::string& name : stale) WriteFile(dir.File(name), "x");
        for (const std::string& name : keptMarked) WriteFile(dir.File(name), "x");
        for (const std::string& name : keptUnmarked) WriteFile(dir.File(name), "x");
        WriteFile(dir.File(held[0]), "x");
        for (const std::vector<std::string>* list : {&stale, &keptMarked, &held})
            for (const std::string& name : *list) {
                if (::setxattr(dir.File(name).c_str(), "user.telv.partial-save", "1", 1, 0) != 0) {
                    if (errno == ENOTSUP) GTEST_SKIP() << "the file system keeps no extended attributes";
                    FAIL() << name << ": " << std::strerror(errno);
                }
            }
        const int holder = ::open(dir.File(held[0]).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        // A link to a marked file and a folder, both named as temporary files.
        std::filesystem::create_symlink(stale[0], dir.File("s1.dat.LnK123"));
        std::filesystem::create_directory(dir.File(".tmpDiR123-s1.dat"));

        CAtomicFile::RemoveStaleTemporaries(slash ? dir.Path() + "/" : dir.Path(),
                                            [&](const std::string& name) { return targets.count(name) != 0; });
        ::close(holder);

        std::vector<std::string> expected = keptMarked;
        expected.insert(expected.end(), keptUnmarked.begin(), keptUnmarked.end());
        expected.insert(expected.end(), {held[0], "s1.dat.LnK123", ".tmpDiR123-s1.dat"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(dir.Path()), expected);
    }
}

// A temporary file that a killed save of another user left beside the same
// target (a shared folder) is that user's to clean up: neither the next save
// of the target, nor the clean-up for writers that choose new names, nor a
// writer's file-to-be under its name removes it, while this user's own
// leftover beside it goes. The other user's file is made by chown, so the
// test runs as root only.
TEST(AtomicFile, AKilledSaveOfAnotherUserLeavesItsTemporaryFileToThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user (uid 65534) takes root";
    constexpr uid_t c_other = 65534;
    for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)}) {
        SCOPED_TRACE(options);
        TempDir dir;
        const std::string target = dir.File("a.bin");
        WriteFile(target, "old");
        // A save killed while its temporary file holds data; the names of
        // the folder it added.
        const auto killedSave = [&] {
            const std::vector<std::string> before = NamesIn(dir.Path());
            std::set<std::string> known(before.begin(), before.end());
            const int status = telvtest::RunAndKillWhen(
                [&] {
                    CAtomicFile file(target.c_str(), 0666, options);
                    const std::string half(40000, 'x');
                    file.Write(half.data(), half.size());
                    ::pause();
                },
                [&] { return telvtest::LargestOtherFile(dir.Path(), known) >= 40000; });
            EXPECT_TRUE(telvtest::KilledBySigkill(status));
            std::vector<std::string> added;
            for (const std::string& name : NamesIn(dir.Path()))
                if (!known.count(name)) added.push_back(name);
            return added;
        };
        const std::vector<std::string> first = killedSave();
        ASSERT_EQ(first.size(), 1u);
        const std::string others = dir.File(first[0]);
        ASSERT_EQ(::chown(others.c_str(), c_other, c_other), 0) << std::strerror(errno);

        // This user's save killed after it: it left its own file and did not
        // take the other user's.
        const std::vector<std::string> second = killedSave();
        ASSERT_EQ(second.size(), 1u);
        ASSERT_TRUE(std::filesystem::exists(others));
        char mark[8];
        const bool marked = ::getxattr(dir.File(second[0]).c_str(), "user.telv.partial-save", mark, sizeof mark) > 0;

        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); });
        EXPECT_EQ(ReadFile(target), "new");
        ASSERT_TRUE(std::filesystem::exists(others)) << "the other user's temporary file was removed";
        EXPECT_EQ(ReadFile(others), std::string(40000, 'x'));
        struct stat st {};
        ASSERT_EQ(::stat(others.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c_other);
        if (marked)
            EXPECT_FALSE(std::filesystem::exists(dir.File(second[0]))) << "this user's own leftover stays";
        else
            std::cout << "the file system keeps no marks: the removal of this user's own leftover is not checked"
                      << std::endl;

        CAtomicFile::RemoveStaleTemporaries(dir.Path(), [](const std::string& name) { return name == "a.bin"; });
        EXPECT_TRUE(std::filesystem::exists(others));
        {
            CAtomicFile file(target.c_str());
            EXPECT_FALSE(file.PrepareWriterFile(others)) << "a writer's file made in place of the other user's";
        }
        EXPECT_TRUE(std::filesystem::exists(others));
        EXPECT_EQ(ReadFile(others), std::string(40000, 'x'));
    }
}
