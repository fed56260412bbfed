// Sessions in a folder whose file system keeps no extended attributes (a
// ramfs, as vfat sticks and many network shares are): no file can carry the
// mark of the session file it was written for, and saves killed half way
// still leave nothing behind the next save of the same session file, while
// the files of another session file of the folder stay.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "SessionTestUtil.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "wigpak_files/Formats/SessionNames.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

// A namespace of its own: the suite is compiled in one unit with the others.
namespace markless {

// Four documents, one of each file a session writes (a plane in a TIFF
// file, volumes in svif files, a complex volume in a PEXA file), told apart
// by `variant`.
void FourDocuments(StSessionDocs& set, int variant) {
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return VariantRamp(variant, x, y, z); };
    set.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 6, 5, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "plane.tif");
    set.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 4, 3, 3, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(900 + v(x, y, z)); }), "head");
    set.Add(Volume<float>(IMAGE_GREY_F, 3, 3, 2, [&](auto x, auto y, auto z) { return 0.25f * static_cast<float>(v(x, y, z)); }), "cells");
    set.Add(VariantFft(variant), "fft");
}

// The save of a child of the kill tests; it throws when the save did not go
// through (the child's exit status then says so).
void SaveSetInChild(StSessionDocs& set, const std::string& file) {
    if (!SaveSessionInChild(set, file)) throw std::runtime_error("the save did not go through");
}

}  // namespace markless

using namespace markless;

// Four documents saved over themselves, each save after one killed before
// a write, a rename, a removal or a flush, at every such point in turn:
// after each whole save the session folder holds the eight files its
// session file names and nothing else, and beside the session file there
// is nothing but the folder.
TEST(SessionWithoutMarks, ASaveAfterAKilledOneLeavesOnlyTheFilesOfTheSession) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StSessionDocs sets[2];
    FourDocuments(sets[0], 0);
    FourDocuments(sets[1], 1);
    const std::string file = disk.File("s.xml"), folder = disk.File("s");
    ASSERT_EQ(SaveSession(sets[0], file), "");
    ASSERT_EQ(SessionFileNames(file).size(), 8u);
    const telvtest::StChangeRun whole =
        telvtest::RunAndKillAtChange([&] { SaveSetInChild(sets[1], file); }, 0, disk.Path(), std::chrono::seconds(60), true);
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    ASSERT_GT(whole.changes, 20u);
    std::size_t mostLeft = 0;
    for (std::uint64_t at = 1; at <= whole.changes; ++at) {
        SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
        StSessionDocs& next = sets[at % 2];
        const telvtest::StChangeRun run = telvtest::RunAndKillAtChange([&] { SaveSetInChild(next, file); }, at,
                                                                       disk.Path(), std::chrono::seconds(60), true);
        ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
        mostLeft = std::max(mostLeft, telvtest::NamesIn(folder).size());
        StSessionDocs& again = sets[(at + 1) % 2];
        ASSERT_EQ(SaveSession(again, file), "");
        EXPECT_TRUE(SessionLoadsAs(file, again));
        EXPECT_EQ(telvtest::NamesIn(folder), SessionFileNames(file)) << "what the killed save left is gone";
        EXPECT_EQ(telvtest::NamesIn(disk.Path()), (std::vector<std::string>{"s", "s.xml"}));
    }
    EXPECT_GT(mostLeft, 8u) << "no kill left a file for the next save to remove";
}

// x.xml and x.zarn share the folder x. A save of x.zarn killed after its
// first files: a save of x.xml leaves what it left (another session file's),
// and x.zarn still loads; the next save of x.zarn removes it.
TEST(SessionWithoutMarks, ASaveLeavesWhatAKilledSaveOfAnotherSessionFileLeft) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StSessionDocs sets[3];
    for (int i = 0; i < 3; ++i) FourDocuments(sets[i], i);
    const std::string xml = disk.File("x.xml"), zarn = disk.File("x.zarn"), folder = disk.File("x");
    ASSERT_EQ(SaveSession(sets[0], xml), "");
    ASSERT_EQ(SaveSession(sets[1], zarn), "");
    // Killed two thirds of the way (its files in the folder by then, each
    // moved there from its staging folder).
    const auto saveZarn = [&] { SaveSetInChild(sets[2], zarn); };
    const telvtest::StChangeRun whole = telvtest::RunAndKillAtChange([&] { SaveSetInChild(sets[1], zarn); }, 0,
                                                                     disk.Path(), std::chrono::seconds(60), true);
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_TRUE(SessionLoadsAs(zarn, sets[1]));
    const telvtest::StChangeRun killed = telvtest::RunAndKillAtChange(saveZarn, whole.changes * 2 / 3, disk.Path(),
                                                                      std::chrono::seconds(60), true);
    ASSERT_TRUE(telvtest::KilledBySigkill(killed.status)) << killed.status;
    const std::vector<std::string> left = telvtest::NamesIn(folder);
    ASSERT_GT(left.size(), 16u);

    // The files of the killed save of x.zarn and its journal: neither
    // session file names them, and no temporary file.
    const std::vector<std::string> ofXml = SessionFileNames(xml), ofZarn = SessionFileNames(zarn);
    std::vector<std::string> ofKilled;
    for (const std::string& name : left)
        if (std::find(ofXml.begin(), ofXml.end(), name) == ofXml.end() &&
            std::find(ofZarn.begin(), ofZarn.end(), name) == ofZarn.end() &&
            (Session::SplitFileName(name) || name.rfind(".session-save-", 0) == 0))
            ofKilled.push_back(name);
    ASSERT_GT(ofKilled.size(), 2u);

    ASSERT_EQ(SaveSession(sets[2], xml), "");
    EXPECT_TRUE(SessionLoadsAs(xml, sets[2]));
    EXPECT_TRUE(SessionLoadsAs(zarn, sets[1]));
    for (const std::string& name : ofKilled) EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " went";

    ASSERT_EQ(SaveSession(sets[0], zarn), "");
    EXPECT_TRUE(SessionLoadsAs(zarn, sets[0]));
    EXPECT_TRUE(SessionLoadsAs(xml, sets[2]));
    std::vector<std::string> both = SessionFileNames(xml);
    const std::vector<std::string> nowOfZarn = SessionFileNames(zarn);
    both.insert(both.end(), nowOfZarn.begin(), nowOfZarn.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(telvtest::NamesIn(folder), both);
}
