// Raw data saved under a ".rec" name with its AVS header beside it: the pair
// is replaced together or not at all. A save that fails at any flush or
// rename of either file leaves the old pair byte for byte (or, for a new
// name, nothing), with nothing beside it, and says why in the saver's words
// with the system's reason; a save killed before or between the two renames
// leaves what the next save of the pair removes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The pair loads back as the image saved.
void ExpectPairHolds(const std::string& folder, Doc& doc) {
    EXPECT_EQ(telvtest::NamesIn(folder), (std::vector<std::string>{"v.fld", "v.rec"}));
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

// The header's rename fails and so does the rename that would put the old
// data back: the save still says why the header could not be saved, the old
// data waits under its second name, and the next save removes it.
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

    Doc next(Grey16(8, 6, 3, 3), "next");
    ASSERT_EQ(Save(next, path).what, "");
    ExpectPairHolds(dir.Path(), next);
}

}  // namespace avspairsavetest
