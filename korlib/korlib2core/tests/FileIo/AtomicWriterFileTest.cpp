// A writer that puts a file of its own in place of the temporary file (a
// library that writes a spool file and renames it over the name it was
// given): the file made for it beforehand carries the temporary file's mark
// and lock under either name, so that a save killed after the writer's
// rename leaves nothing that the next save does not remove, and a running
// save's file is left alone.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

namespace fs = std::filesystem;

bool Marked(const std::string& path) {
    char mark[8];
    return ::getxattr(path.c_str(), "user.telv.partial-save", mark, sizeof mark) > 0;
}

// What the library does: writes the spool file by name (truncating), removes
// the file it was given and renames the spool file over it.
void WriteSpoolAndRename(const std::string& spool, const std::string& given, const std::string& bytes) {
    std::FILE* f = std::fopen(spool.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::remove(given.c_str()), 0);
    ASSERT_EQ(std::rename(spool.c_str(), given.c_str()), 0);
}

}  // namespace

TEST(AtomicWriterFile, TheWritersFileKeepsTheMarkAndTheLockOfTheTemporaryFile) {
    TempDir dir;
    const std::string target = dir.File("a.bin");
    const std::string spool = dir.File("a.bin.spool");
    WriteFile(target, "old");
    {
        CAtomicFile file(target.c_str());
        ASSERT_TRUE(file.PrepareWriterFile(spool));
        EXPECT_TRUE(Marked(spool));
        EXPECT_FALSE(file.PrepareWriterFile(dir.File("other")));  // one a save
        WriteSpoolAndRename(spool, file.TempPath(), "new");
        EXPECT_TRUE(Marked(file.TempPath())) << "the writer's file in place of the temporary one lost the mark";
        // Another save of the target meanwhile: the running save's file is
        // locked, so it stays.
        CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "second"); });
        ASSERT_TRUE(fs::exists(file.TempPath()));
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_FALSE(Marked(target));
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});

    // A writer that fails before its rename, or writes nothing: its file goes
    // with the save, whether it is discarded or committed.
    for (const bool commit : {false, true}) {
        CAtomicFile file(target.c_str());
        ASSERT_TRUE(file.PrepareWriterFile(spool));
        if (!commit) WriteFile(spool, "half");
        if (commit) {
            WriteFile(file.TempPath(), "plain");
            file.Commit();
        } else {
            file.Discard();
        }
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"}) << commit;
    }
    EXPECT_EQ(ReadFile(target), "plain");

    // A file of someone else's under the name is not the writer's: it stays.
    WriteFile(spool, "mine");
    {
        CAtomicFile file(target.c_str());
        EXPECT_FALSE(file.PrepareWriterFile(spool));
        file.Discard();
    }
    EXPECT_EQ(ReadFile(spool), "mine");
    fs::remove(spool);
}

// Saves killed (SIGKILL) after the writer's rename, and while the writer's
// file is still under its own name: the next save leaves only the target.
TEST(AtomicWriterFile, ASaveKilledBeforeOrAfterTheWritersRenameLeavesNothingToTheNextSave) {
    TempDir dir;
    const std::string target = dir.File("a.bin");
    const std::string spool = dir.File("a.bin.spool");
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "after the writer's rename" : "before it");
        WriteFile(target, "old");
        const int status = telvtest::RunAndKillWhen(
            [&] {
                CAtomicFile file(target.c_str());
                if (!file.PrepareWriterFile(spool)) return;
                if (renamed) WriteSpoolAndRename(spool, file.TempPath(), std::string(5000, 'n'));
                else WriteFile(spool, std::string(5000, 'n'));
                ::pause();
            },
            [&] { return telvtest::LargestOtherFile(dir.Path(), {"a.bin"}) >= 5000 && fs::exists(spool) != renamed; });
        ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
        EXPECT_EQ(NamesIn(dir.Path()).size(), renamed ? 2u : 3u);
        EXPECT_EQ(ReadFile(target), "old");
        // The next save of the target, the writer's file made again.
        CAtomicFile file(target.c_str());
        EXPECT_TRUE(file.PrepareWriterFile(spool));
        WriteSpoolAndRename(spool, file.TempPath(), "new");
        file.Commit();
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});
    }
}

// A writer that put a file of its own in place of the temporary file without
// one made for it: the commit marks the file again before its rename, so a
// save killed at that rename leaves nothing to the next save either.
TEST(AtomicWriterFile, ASaveKilledAtItsRenameAfterAWritersOwnRenameLeavesNothingToTheNextSave) {
    TempDir dir;
    const std::string target = dir.File("a.bin");
    WriteFile(target, "old");
    const auto save = [&] {
        CAtomicFile file(target.c_str());
        WriteSpoolAndRename(dir.File("own.spool"), file.TempPath(), "new");
        file.Commit();
    };
    const telvtest::StChangeRun whole = telvtest::RunAndKillAtChange(save, 0, dir.Path());
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_GE(whole.changes, 3u);
    WriteFile(target, "old");
    const telvtest::StChangeRun run = telvtest::RunAndKillAtChange(save, whole.changes, dir.Path());
    ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_EQ(NamesIn(dir.Path()).size(), 2u);
    CAtomicFile::Replace(target.c_str(), [](const std::string& temp) { WriteFile(temp, "next"); });
    EXPECT_EQ(ReadFile(target), "next");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.bin"});
}
