// Every volume saver of the library on a file system that keeps no extended
// attributes (a ramfs, as vfat sticks and many network shares are), killed
// before each of its writes, renames and flushes: the next save of the same
// file leaves nothing but the file (and its companion) in the folder.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FilesTestUtil.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"

using namespace filestest;
using namespace TELV;

TEST(FilesSaversWithoutMarks, ASaveAfterAKilledOneLeavesOnlyTheFile) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    CBoxes boxes;
    for (const StVolumeSaver& c : VolumeSavers()) {
        SCOPED_TRACE(std::string(c.saver) + " " + c.file);
        for (const std::string& name : telvtest::NamesIn(disk.Path())) std::filesystem::remove_all(disk.File(name));
        const std::string target = disk.File(c.file);
        std::vector<std::string> known = c.companions;
        known.push_back(c.file);
        std::sort(known.begin(), known.end());
        Doc old(Volume<std::uint8_t>(*c.type, 20, 16, 3, [](auto x, auto y, auto z) { return static_cast<std::uint8_t>(x + y + z); }),
                "old");
        Doc next(Volume<std::uint8_t>(*c.type, 40, 30, 6, [](auto x, auto y, auto z) { return static_cast<std::uint8_t>(x * y + z); }),
                 "next");
        const auto save = [&](Doc& doc) {
            testing::internal::CaptureStdout();
            const bool saved = RunSaver(c.saver, doc, target);
            testing::internal::GetCapturedStdout();
            return saved;
        };
        ASSERT_TRUE(save(old));
        const auto child = [&] { (void)save(next); };
        const telvtest::StChangeRun whole =
            telvtest::RunAndKillAtChange(child, 0, disk.Path(), std::chrono::seconds(60), true);
        if (!whole.traced) GTEST_SKIP() << whole.reason;
        ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
        ASSERT_GE(whole.changes, 2u);
        // Every point of a short save; of a longer one the first eight, the
        // last eight and eight between.
        std::set<std::uint64_t> points;
        for (std::uint64_t at = 1; at <= whole.changes; ++at)
            if (whole.changes <= 24 || at <= 8 || at + 8 > whole.changes || at % (whole.changes / 8) == 0) points.insert(at);
        for (const std::uint64_t at : points) {
            SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
            const telvtest::StChangeRun run =
                telvtest::RunAndKillAtChange(child, at, disk.Path(), std::chrono::seconds(60), true);
            ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
            ASSERT_TRUE(save(old));
            EXPECT_EQ(telvtest::NamesIn(disk.Path()), known) << "a killed save's file stayed";
        }
    }
}
