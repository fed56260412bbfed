// Raw data saved under a ".rec" name with its AVS header beside it: the pair
// is replaced together or not at all. A save that fails at any flush or
// rename of either file leaves the old pair byte for byte (or, for a new
// name, nothing), with nothing beside it, and says why in the saver's words
// with the system's reason; a save killed before or between the two renames
// leaves what the next save of the pair removes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "FilesTestUtil.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"

namespace avspairsavetest {

using namespace filestest;
using namespace TELV;

namespace {

namespace fs = std::filesystem;

CImage* Grey16(std::int64_t nx, std::int64_t ny, std::int64_t nz, int seed) {
    return Volume<std::uint16_t>(IMAGE_GREY_16, nx, ny, nz, [seed](auto x, auto y, auto z) {
        return std::uint16_t(x + 7 * y + 50 * z + 1000 * seed);
    });
}

struct StSeamsReset {
    ~StSeamsReset() { CAtomicFile::Seams() = CAtomicFile::StSeams{}; }
};

Raised Save(Doc& doc, const std::string& path, bool* answered = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool saved = false;
    const Raised raised = Catch([&] { saved = RunSaver("RawImageSaver", doc, path); });
    std::cout.clear();
    std::cerr.clear();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (answered != nullptr) *answered = saved;
    return raised;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The pair loads back as the image saved, and neither file is marked as a
// save's any more.
void ExpectPairHolds(const std::string& folder, Doc& doc) {
    EXPECT_EQ(telvtest::NamesIn(folder), (std::vector<std::string>{"v.fld", "v.rec"}));
    for (const char* name : {"v.fld", "v.rec"}) {
        char mark[8];
        EXPECT_LT(::getxattr((folder + "/" + name).c_str(), "user.telv.partial-save", mark, sizeof mark), 0)
            << name << " is still marked as a save's";
    }
    testing::internal::CaptureStdout();
    Loaded back = RunLoader("AVSLoader", folder + "/v.fld");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameBytes(*back.image, doc.Image()));
}

}  // namespace

// Each flush and rename of the save fails in turn (the data file's comes
// first, then the header's), over a pair saved before and onto a new name
// (which is renamed into place unflushed).
TEST(AvsPairSave, AFailedFlushOrRenameOfEitherFileKeepsTheOldPair) {
    struct StRow {
        const char* step;
        bool flush;  // else the rename
        int failingCall;
        bool existing;
        const char* named;  // the file whose step fails
        int error;
    };
    const StRow rows[] = {
        {"first flush", true, 1, true, "v.rec", EIO},
        {"second flush", true, 2, true, "v.fld", EIO},
        {"first rename", false, 1, true, "v.rec", EDQUOT},
        {"second rename", false, 2, true, "v.fld", EDQUOT},
        {"first rename", false, 1, false, "v.rec", EDQUOT},
        {"second rename", false, 2, false, "v.fld", EDQUOT},
    };
    StSeamsReset reset;
    telvtest::TempDir dir;
    for (const StRow& row : rows) {
        SCOPED_TRACE(std::string("the ") + row.step + " fails" + (row.existing ? " over a pair saved before" : " for a new name"));
        const std::string folder = dir.Path() + "/case";
        fs::remove_all(folder);
        ASSERT_TRUE(fs::create_directory(folder));
        const std::string path = folder + "/v.rec";
        std::vector<std::string> names, before;
        ino_t oldData = 0;
        if (row.existing) {
            Doc old(Grey16(12, 10, 4, 1), "old");
            ASSERT_EQ(Save(old, path).what, "");
            names = {"v.fld", "v.rec"};
            for (const std::string& name : names) before.push_back(telvtest::ReadFile(folder + "/" + name));
            oldData = InodeOf(path);
        }
        int calls = 0;
        if (row.flush) {
            CAtomicFile::Seams().flush = [&](int fd) {
                if (++calls != row.failingCall) return ::fsync(fd);
                errno = row.error;
                return -1;
            };
        } else {
            CAtomicFile::Seams().rename = [&](const char* from, const char* to) {
                if (++calls != row.failingCall) return ::rename(from, to);
                errno = row.error;
                return -1;
            };
        }
        // Other dimensions than the old pair's: old data under a new header
        // would not even load.
        Doc fresh(Grey16(20, 16, 6, 2), "new");
        bool answered = true;
        const Raised raised = Save(fresh, path, &answered);
        CAtomicFile::Seams() = CAtomicFile::StSeams{};
        EXPECT_GE(calls, row.failingCall);
        EXPECT_FALSE(answered);
        EXPECT_EQ(raised.function, "RawImage Save Error");
        EXPECT_EQ(raised.what, "Could not save image '" + path + "'\nWhy: Error writing file '" + folder + "/" +
                                   row.named + "' (" + std::strerror(row.error) + ")!");
        EXPECT_EQ(telvtest::NamesIn(folder), names) << "the pair is not as it was, or something is left beside it";
        for (size_t n = 0; n < names.size(); ++n)
            EXPECT_TRUE(telvtest::ReadFile(folder + "/" + names[n]) == before[n]) << names[n] << " changed";
        if (row.existing) {
            EXPECT_EQ(InodeOf(path), oldData) << "the old data file is not the one put back";
        }

        // The same save without a failure replaces both.
        ASSERT_EQ(Save(fresh, path).what, "");
        ExpectPairHolds(folder, fresh);
    }
}

// Saved over a pair, both new files reach the disk before either is renamed
// into place: a crash of the system between the renames finds the header's
// successor complete, whatever the order of the renames leaves.
TEST(AvsPairSave, BothFilesAreFlushedBeforeEitherIsRenamed) {
    StSeamsReset reset;
    telvtest::TempDir dir;
    const std::string path = dir.File("v.rec");
    Doc old(Grey16(12, 10, 4, 1), "old");
    ASSERT_EQ(Save(old, path).what, "");
    std::vector<std::string> steps;
    const auto which = [](const std::string& name) {
        for (const char* pair : {"v.rec", "v.fld"})
            if (name.size() >= 5 && name.compare(name.size() - 5, 5, pair) == 0) return std::string(pair);
        return "another file (" + name + ")";
    };
    CAtomicFile::Seams().flush = [&](int fd) {
        std::vector<char> link(4096);
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size() - 1);
        steps.push_back("flush " + which(n > 0 ? std::string(link.data(), static_cast<size_t>(n)) : std::string()));
        return ::fsync(fd);
    };
    CAtomicFile::Seams().rename = [&](const char* from, const char* to) {
        steps.push_back("rename " + which(to));
        return ::rename(from, to);
    };
    Doc fresh(Grey16(20, 16, 6, 2), "new");
    ASSERT_EQ(Save(fresh, path).what, "");
    CAtomicFile::Seams() = CAtomicFile::StSeams{};
    EXPECT_EQ(steps, (std::vector<std::string>{"flush v.rec", "flush v.fld", "rename v.rec", "rename v.fld"}));
    ExpectPairHolds(dir.Path(), fresh);
}

// A save killed just before its first rename (the old pair is whole) or
// between the two (the new data beside the old header): what it left beside
// the pair, the next save removes, in a folder that keeps marks on its files
// and in one that keeps none (where the names are the marks).
TEST(AvsPairSave, ASaveKilledAtEitherRenameLeavesNothingAfterTheNextSave) {
    telvtest::MarklessDisk markless;
    telvtest::TempDir dir;
    for (const bool marks : {true, false}) {
        if (!marks && !markless.Mounted()) {
            std::cout << "[ SKIPPED  ] no folder without marks: " << markless.Reason() << std::endl;
            continue;
        }
        for (const bool existing : {true, false})
            for (const int killedAt : {1, 2}) {
                SCOPED_TRACE(std::string(marks ? "marks kept" : "no marks") + ", killed before rename " +
                             std::to_string(killedAt) + (existing ? " over a pair saved before" : " for a new name"));
                const std::string folder = (marks ? dir.Path() : markless.Path()) + "/case";
                fs::remove_all(folder);
                ASSERT_TRUE(fs::create_directory(folder));
                const std::string path = folder + "/v.rec";
                Doc old(Grey16(12, 10, 4, 1), "old");
                std::vector<std::string> before;
                if (existing) {
                    ASSERT_EQ(Save(old, path).what, "");
                    for (const char* name : {"v.fld", "v.rec"}) before.push_back(telvtest::ReadFile(folder + "/" + name));
                }
                Doc fresh(Grey16(20, 16, 6, 2), "new");
                const int status = telvtest::RunAndKillWhen(
                    [&] {
                        int calls = 0;
                        CAtomicFile::Seams().rename = [&](const char* from, const char* to) {
                            if (++calls == killedAt) ::kill(::getpid(), SIGKILL);
                            return ::rename(from, to);
                        };
                        (void)Save(fresh, path);
                    },
                    [] { return false; });
                ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
                const std::vector<std::string> left = telvtest::NamesIn(folder);
                if (killedAt == 1) {
                    if (existing) {
                        EXPECT_TRUE(telvtest::ReadFile(folder + "/v.fld") == before[0]) << "v.fld changed";
                        EXPECT_TRUE(telvtest::ReadFile(folder + "/v.rec") == before[1]) << "v.rec changed";
                    } else {
                        EXPECT_FALSE(fs::exists(path));
                    }
                } else {
                    ASSERT_TRUE(fs::exists(path));
                    EXPECT_NE(telvtest::ReadFile(path), before.empty() ? std::string() : before[1]);
                }
                EXPECT_GT(left.size(), existing ? 2u : 0u) << "the killed save left nothing to remove";

                Doc next(Grey16(8, 6, 3, 3), "next");
                ASSERT_EQ(Save(next, path).what, "");
                ExpectPairHolds(folder, next);
            }
    }
}

// A pair saved again with other voxels in a data file of another size (a
// 16-bit volume of spacing 2 over an 8-bit one of spacing 1, each of 480
// voxels) is killed before each write, flush, rename and removal of the
// save, in a folder that keeps marks and in one that keeps none, over a pair
// saved before and onto a new name. Loaded right after the kill, the pair is
// the old save or the new one whole, or refused; never the new voxels read
// under the old header. The user's files beside the pair stay, and the next
// save of the pair is whole.
TEST(AvsPairSave, AtEveryMomentOfAKilledSaveThePairLoadsAsOneSaveOrIsRefused) {
    telvtest::MarklessDisk markless;
    telvtest::TempDir dir;
    const std::vector<std::string> users = {"notes.txt", "v.rec.backup"};
    const auto withSpacing = [](CImage* image, double spacing) {
        CZarnHeaderTools::SetSpacing(*image, spacing, spacing, spacing);
        return image;
    };
    Doc old(withSpacing(Volume<std::uint8_t>(IMAGE_GREY_8, 12, 10, 4,
                                             [](auto x, auto y, auto z) { return std::uint8_t(x + 3 * y + 40 * z); }),
                        1e-6),
            "old");
    Doc fresh(withSpacing(Grey16(12, 10, 4, 2), 2e-6), "new");
    const auto sameSave = [](const CImage& loaded, Doc& saved) {
        double lx = 0, ly = 0, lz = 0, sx = 0, sy = 0, sz = 0;
        CZarnHeaderTools::GetSpacing(loaded, lx, ly, lz);
        CZarnHeaderTools::GetSpacing(saved.Image(), sx, sy, sz);
        return SameBytes(loaded, saved.Image()) && lx == sx && lz == sz;
    };
    int refused = 0, between = 0;
    for (const bool marks : {true, false}) {
        if (!marks && !markless.Mounted()) {
            std::cout << "[ SKIPPED  ] no folder without marks: " << markless.Reason() << std::endl;
            continue;
        }
        const std::string ground = marks ? dir.Path() : markless.Path();
        const std::string folder = ground + "/case";
        const std::string path = folder + "/v.rec";
        for (const bool existing : {true, false}) {
            const auto prepare = [&] {
                fs::remove_all(folder);
                ASSERT_TRUE(fs::create_directory(folder));
                for (const std::string& name : users) telvtest::WriteFile(folder + "/" + name, "the user's " + name);
                if (existing) { ASSERT_EQ(Save(old, path).what, ""); }
            };
            const auto child = [&] { (void)Save(fresh, path); };
            // The files of each save as they are written whole.
            std::string pairs[2][2];
            for (int n = 0; n < 2; ++n) {
                const std::string ref = ground + "/ref";
                fs::remove_all(ref);
                ASSERT_TRUE(fs::create_directory(ref));
                ASSERT_EQ(Save(n == 0 ? old : fresh, ref + "/v.rec").what, "");
                pairs[n][0] = telvtest::ReadFile(ref + "/v.fld");
                pairs[n][1] = telvtest::ReadFile(ref + "/v.rec");
                fs::remove_all(ref);
            }
            // Whole pairs refused: the old one only with both second names
            // made (the moment before the data's rename), the new one only
            // until the data's second name is gone (before the folder's
            // flush and before that removal).
            int oldRefused = 0, newRefused = 0;
            prepare();
            const telvtest::StChangeRun whole = telvtest::RunAndKillAtChange(child, 0, ground, std::chrono::seconds(60), true);
            if (!whole.traced) GTEST_SKIP() << whole.reason;
            ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
            ASSERT_GE(whole.changes, 4u);
            for (std::uint64_t at = 1; at <= whole.changes; ++at) {
                SCOPED_TRACE(std::string(marks ? "marks kept" : "no marks") +
                             (existing ? ", over a pair saved before" : ", onto a new name") + ", killed before change " +
                             std::to_string(at) + " of " + std::to_string(whole.changes));
                prepare();
                const telvtest::StChangeRun run =
                    telvtest::RunAndKillAtChange(child, at, ground, std::chrono::seconds(60), true);
                ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
                const bool newData = fs::exists(path) && telvtest::ReadFile(path).size() == 960;
                const bool oldHeader = !fs::exists(folder + "/v.fld") ||
                                       telvtest::ReadFile(folder + "/v.fld").find("data=byte") != std::string::npos;
                if (newData && oldHeader) ++between;

                const StLoad load = LoadCapturing("AVSLoader", folder + "/v.fld");
                if (load.loaded) {
                    EXPECT_TRUE((existing && sameSave(*load.loaded.image, old)) || sameSave(*load.loaded.image, fresh))
                        << "the pair loads as neither save";
                } else {
                    ++refused;
                    const auto holds = [&](int n) {
                        return fs::exists(path) && telvtest::ReadFile(folder + "/v.fld") == pairs[n][0] &&
                               telvtest::ReadFile(path) == pairs[n][1];
                    };
                    if (existing && holds(0)) ++oldRefused;
                    if (holds(1)) ++newRefused;
                    EXPECT_NE(load.raised.what, "");
                    if (newData && oldHeader && existing) {
                        EXPECT_EQ(load.raised.what,
                                  "'" + folder + "/v.fld' was being saved when the save was interrupted; save it again "
                                  "(its data file '" + path + "' is already the new one, the header still the one it "
                                  "replaces).");
                    }
                }
                for (const std::string& name : users)
                    EXPECT_EQ(telvtest::ReadFile(folder + "/" + name), "the user's " + name) << name;

                Doc next(Grey16(8, 6, 3, 3), "next");
                ASSERT_EQ(Save(next, path).what, "");
                std::vector<std::string> expected = {"notes.txt", "v.fld", "v.rec", "v.rec.backup"};
                EXPECT_EQ(telvtest::NamesIn(folder), expected) << "a killed save's file stayed, or a user's went";
                const StLoad again = LoadCapturing("AVSLoader", folder + "/v.fld");
                ASSERT_TRUE(again.loaded) << again.raised.what;
                EXPECT_TRUE(SameBytes(*again.loaded.image, next.Image()));
            }
            EXPECT_LE(oldRefused, 1) << "the old pair, whole, refused at " << oldRefused << " moments";
            EXPECT_LE(newRefused, 2) << "the new pair, whole, refused at " << newRefused << " moments";
        }
    }
    EXPECT_GT(between, 0) << "no kill fell between the two renames";
    EXPECT_GT(refused, 0);
}

// The header's rename fails and so does the rename that would put the old
// data back: the save still says why the header could not be saved, the old
// data waits under its second name, the pair is refused until the next save,
// and that save removes it.
TEST(AvsPairSave, OldDataThatCannotBePutBackIsRemovedByTheNextSave) {
    StSeamsReset reset;
    telvtest::TempDir dir;
    const std::string path = dir.File("v.rec");
    Doc old(Grey16(12, 10, 4, 1), "old");
    ASSERT_EQ(Save(old, path).what, "");
    int calls = 0;
    CAtomicFile::Seams().rename = [&](const char* from, const char* to) {
        if (++calls == 1) return ::rename(from, to);
        errno = EDQUOT;
        return -1;
    };
    Doc fresh(Grey16(20, 16, 6, 2), "new");
    const Raised raised = Save(fresh, path);
    CAtomicFile::Seams() = CAtomicFile::StSeams{};
    EXPECT_EQ(calls, 3) << "the data's rename, the header's, the data's back";
    EXPECT_EQ(raised.what, "Could not save image '" + path + "'\nWhy: Error writing file '" + dir.File("v.fld") +
                               "' (" + std::strerror(EDQUOT) + ")!");
    EXPECT_EQ(telvtest::NamesIn(dir.Path()).size(), 3u) << "the old data is not kept beside the pair";
    // The new data beside the old header: refused, never read as a pair.
    const StLoad load = LoadCapturing("AVSLoader", dir.File("v.fld"));
    EXPECT_FALSE(load.loaded);
    EXPECT_NE(load.raised.what.find("was being saved when the save was interrupted"), std::string::npos)
        << load.raised.what;

    Doc next(Grey16(8, 6, 3, 3), "next");
    ASSERT_EQ(Save(next, path).what, "");
    ExpectPairHolds(dir.Path(), next);
}

}  // namespace avspairsavetest
