// Temporary files in a folder whose file system keeps no extended
// attributes (a ramfs, as vfat sticks and many network shares are): the
// name is the mark. A killed save's file goes with the next save of its
// target; a file of the user's, of another user, of another target, or of a
// save that runs stays.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::WriteFile;
namespace fs = std::filesystem;

TEST(AtomicFileWithoutMarks, AKilledSavesFileGoesWithTheNextSaveAndEveryOtherFileStays) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    const std::string target = disk.File("a.bin");
    WriteFile(target, "old");
    struct Form {
        unsigned options;
        const char* pattern;
    };
    for (const Form form : {Form{0u, R"(a\.bin\.partial-save-[A-Za-z0-9]{12})"},
                            Form{unsigned(CAtomicFile::c_keepNameAsSuffix), R"(\.partial-save-[A-Za-z0-9]{12}-a\.bin)"}}) {
        SCOPED_TRACE(form.pattern);
        {
            CAtomicFile file(target.c_str(), 0666, form.options);
            const std::string name = fs::path(file.TempPath()).filename().string();
            EXPECT_TRUE(std::regex_match(name, std::regex(form.pattern))) << name;
            struct stat st {};
            ASSERT_EQ(::stat(file.TempPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        // Killed while its temporary file holds half the data.
        const int status = telvtest::RunAndKillWhen(
            [&] {
                CAtomicFile file(target.c_str(), 0666, form.options);
                const std::string half(40000, 'x');
                file.Write(half.data(), half.size());
                ::pause();
            },
            [&] { return telvtest::LargestOtherFile(disk.Path(), {"a.bin"}) >= 40000; });
        ASSERT_TRUE(telvtest::KilledBySigkill(status));
        const std::vector<std::string> left = NamesIn(disk.Path());
        ASSERT_EQ(left.size(), 2u);
        EXPECT_TRUE(std::regex_match(left[0] == "a.bin" ? left[1] : left[0], std::regex(form.pattern)));
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "new"); });
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(disk.Path()), std::vector<std::string>{"a.bin"});
        WriteFile(target, "old");
    }

    // Named almost as a temporary file of a.bin, or as one of another
    // target; a link, a folder and another user's file named as one.
    const std::vector<std::string> kept = {
        "a.bin.backup",                    // a user's file
        "a.bin.AbC123",                    // the form of folders with marks: no mark here
        ".tmpAbC123-a.bin",                //   in the other form
        "a.bin.partial-save-AbCdEfGhIjK",  // eleven random characters
        "a.bin.partial-save-AbCdEf-hIjKl", // a character never given
        ".partial-save-AbCdEfGhIjKl_a.bin",// no '-' after the random part
        "b.bin.partial-save-AbCdEfGhIjKl", // another target
        ".partial-save-AbCdEfGhIjKl-b.bin",
        "a.bin.partial-save-0therUser000", // another user's
    };
    for (const std::string& name : kept) WriteFile(disk.File(name), "keep");
    ASSERT_EQ(::chown(disk.File("a.bin.partial-save-0therUser000").c_str(), 65534, 65534), 0);
    fs::create_symlink("a.bin.backup", disk.File("a.bin.partial-save-LinkLinkLink"));
    fs::create_directory(disk.File(".partial-save-FolderFolder-a.bin"));
    {
        // A save in progress, then a second save of the same file beside it.
        CAtomicFile running(target.c_str());
        running.Write("run", 3);
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "second"); });
        EXPECT_EQ(ReadFile(target), "second");
        EXPECT_TRUE(fs::exists(running.TempPath()));
        running.Commit();
    }
    EXPECT_EQ(ReadFile(target), "run");
    for (const std::string& name : kept) EXPECT_EQ(ReadFile(disk.File(name)), "keep") << name;
    EXPECT_TRUE(fs::is_symlink(disk.File("a.bin.partial-save-LinkLinkLink")));
    EXPECT_TRUE(fs::is_directory(disk.File(".partial-save-FolderFolder-a.bin")));

    // The clean-up of writers that choose new names takes both forms.
    for (const char* name : {"s1.dat.partial-save-AbCdEfGhIjKl", ".partial-save-AbCdEfGhIjKl-s1.dat"})
        WriteFile(disk.File(name), "stale");
    CAtomicFile::RemoveStaleTemporaries(disk.Path(), [](const std::string& name) { return name == "s1.dat"; });
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(disk.File(name))) << name;
    EXPECT_FALSE(fs::exists(disk.File("s1.dat.partial-save-AbCdEfGhIjKl")));
    EXPECT_FALSE(fs::exists(disk.File(".partial-save-AbCdEfGhIjKl-s1.dat")));
}

// Saves of one target in four processes at once, each clean-up meeting the
// others' files as they are made: every save ends whole, none removes
// another's file, and nothing stays.
TEST(AtomicFileWithoutMarks, SavesOfOneTargetAtOnceNeverTakeEachOthersFiles) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    const std::string target = disk.File("a.bin");
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string bytes(1000, static_cast<char>('a' + i));
            for (int n = 0; n < 200; ++n) {
                for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)}) {
                    try {
                        CAtomicFile file(target.c_str(), 0666, options);
                        file.Write(bytes.data(), bytes.size());
                        file.Commit();
                    } catch (...) {
                        ::_exit(2);
                    }
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed, status " << status;
    }
    EXPECT_EQ(NamesIn(disk.Path()), std::vector<std::string>{"a.bin"});
    const std::string last = ReadFile(target);
    ASSERT_EQ(last.size(), 1000u);
    EXPECT_EQ(last, std::string(1000, last[0]));
}

// Where the folder keeps marks, a name alone is none: a file of the user's
// named as a temporary file of a folder without marks stays.
TEST(AtomicFileWithoutMarks, WhereMarksAreKeptANameAloneIsNoMark) {
    telvtest::TempDir dir;
    if (::setxattr(dir.Path().c_str(), "user.telv.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder " << dir.Path() << " keeps no extended attributes";
    const std::string target = dir.File("a.bin");
    WriteFile(target, "old");
    const std::vector<std::string> kept = {"a.bin.partial-save-AbCdEfGhIjKl", ".partial-save-AbCdEfGhIjKl-a.bin"};
    for (const std::string& name : kept) WriteFile(dir.File(name), "keep");
    for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)}) {
        CAtomicFile file(target.c_str(), 0666, options);
        EXPECT_EQ(fs::path(file.TempPath()).filename().string().find("partial-save"), std::string::npos);
        file.Write("new", 3);
        file.Commit();
    }
    CAtomicFile::RemoveStaleTemporaries(dir.Path(), [](const std::string& name) { return name == "a.bin"; });
    for (const std::string& name : kept) EXPECT_EQ(ReadFile(dir.File(name)), "keep") << name;
}
