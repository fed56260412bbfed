// The file tracker: limits on number and size, sort modes, growing files,
// deleting or gzipping and moving what is taken off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/FileIo/CFileTracker.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace filetrackertest {

using namespace TELV;
namespace fs = std::filesystem;

namespace {

const std::time_t kBase = 1700000000;  // a fixed moment, so that ages are exact

// The time is set for both access and modification. ASSERT_EQ in a helper returns from the helper
// only, so the calling test records the failure and still goes on.
void SetMtime(const std::string& path, std::time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file of that many bytes whose last write lies at the moment given.
void MakeFile(const std::string& path, std::size_t size, std::time_t mtime) {
    // Writing moves the modification time to now, so the time must be set after the bytes are
    // written; the other way round the age order would depend on when the test ran.
    telvtest::WriteFile(path, std::string(size, 'x'));
    SetMtime(path, mtime);
}

// The size is the new total, not the amount added: the file is written again from the start at
// that length.
void Grow(const std::string& path, std::size_t size, std::time_t mtime) { MakeFile(path, size, mtime); }

// Sums what is really on disk, at any depth, independently of what the tracker believes; folders
// add nothing to it.
std::uint64_t DiskTotal(const std::string& dir) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// Builds a complete set of parameters for Init. The limit is read in the unit of the track mode:
// "Size" with 10 means 10 KiB, "NumberOfFiles" with 10 means ten entries.
CValueMap Params(const std::string& base, const char* select, const char* track, int limit,
                 const char* handle = "Delete", const std::string& dest = "") {
    CValueMap p;
    p.SetEntry("BaseDir", new CValueString(base.c_str()));
    p.SetEntry("SelectMode", new CValueString(select));
    p.SetEntry("TrackMode", new CValueString(track));
    // Just one of the two limit keys is set, the one that belongs to the track mode, so a test
    // that removes that key leaves Init with no limit at all.
    p.SetEntry(std::string(track) == "Size" ? "MaxSize" : "MaxFiles", new CValueLong(limit));
    p.SetEntry("HandleMode", new CValueString(handle));
    // Without a destination the key is left out rather than set to an empty text; the refusal test
    // relies on this to get a "MoveNCompress" without "DestDir".
    if (!dest.empty()) p.SetEntry("DestDir", new CValueString(dest.c_str()));
    return p;
}

// The tracked paths relative to the folder.
std::vector<std::string> Tracked(const CFileTracker& tracker, const std::string& dir) {
    std::vector<std::string> names;
    // Cuts off the folder and the slash after it, so each tracked path must lie beneath the
    // folder, and the folder must be given without a trailing slash. The tracker's order is kept,
    // since the tests compare it too.
    for (const CPath& p : tracker.Files()) names.push_back(std::string(p.Path()).substr(dir.size() + 1));
    return names;
}

// True for folders as well as files, which the check on the sub-folder below needs.
bool Exists(const std::string& path) { return fs::exists(path); }

}  // namespace

// Five files against a limit of three, so two must go. By age these are b and d, by name a and b;
// the survivors are also compared in the order of the select mode.
TEST(FileTrackerTest, ANumberLimitTakesOffTheOldestOrTheFirstInTheAlphabet) {
    struct Case {
        const char* select;
        std::vector<std::string> kept;  // tracked afterwards, in the tracker's order
        std::vector<std::string> gone;
    };
    // Ages: b oldest, then d, c, e, a newest.
    const Case cases[] = {
        {"OldFilesFirst", {"c", "e", "a"}, {"b", "d"}},
        {"Alphabetically", {"c", "d", "e"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        telvtest::TempDir dir;
        // The number is the offset in seconds from the fixed moment. The ages deliberately do not
        // follow the names; otherwise both select modes would take off the same files and could
        // not be told apart.
        const std::pair<const char*, int> files[] = {{"a", 5}, {"b", 1}, {"c", 3}, {"d", 2}, {"e", 4}};
        for (const auto& f : files) MakeFile(dir.File(f.first), 10, kBase + f.second);

        CFileTracker tracker("tracker");
        const CValueMap params = Params(dir.Path(), c.select, "NumberOfFiles", 3);
        // The files are there before Init, so the limit has to be applied by Init itself, without
        // any Add.
        tracker.Init(&params);
        EXPECT_EQ(Tracked(tracker, dir.Path()), c.kept);
        for (const std::string& name : c.kept) EXPECT_TRUE(Exists(dir.File(name))) << name;
        for (const std::string& name : c.gone) EXPECT_FALSE(Exists(dir.File(name))) << name;
    }
}

// The size counted for a file when it was added is the size that must be given back when it goes.
// Here 1 KiB + 10 KiB = 11 KiB is over the limit of 10; taking off a.log gives back 1 KiB and
// leaves 10. Using the 20 KiB now on disk instead would spoil the total, and with it the decision
// about b.log.
TEST(FileTrackerTest, AFileThatGrewAfterItWasAddedNeverTakesOffTheOthers) {
    telvtest::TempDir dir;
    CFileTracker tracker;
    const CValueMap params = Params(dir.Path(), "Alphabetically", "Size", 10);  // 10 KiB
    tracker.Init(&params);
    EXPECT_TRUE(tracker.Files().empty());

    MakeFile(dir.File("a.log"), 1024, kBase);
    tracker.Add(dir.File("a.log").c_str());
    Grow(dir.File("a.log"), 20 * 1024, kBase + 1);  // grows without the tracker being told
    MakeFile(dir.File("b.log"), 10 * 1024, kBase + 2);
    tracker.Add(dir.File("b.log").c_str());

    // a.log goes (it counted 1 KiB); b.log alone is exactly at the limit.
    EXPECT_FALSE(Exists(dir.File("a.log")));
    EXPECT_TRUE(Exists(dir.File("b.log")));
    EXPECT_EQ(Tracked(tracker, dir.Path()), (std::vector<std::string>{"b.log"}));
    auto* sizes = dynamic_cast<CSizeStrategy*>(tracker.Tracking());
    // The size strategy exists only under the track mode "Size"; the test stops here rather than
    // use a null pointer below.
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->Total(), 10u * 1024);
}

// Each log grows from 1 to 4 KiB, so the folder holds two full logs. The first KiB of log2 makes 9
// KiB and pushes out log0; the remaining 5 KiB then leave room for log2 to reach 4 KiB, at exactly
// 8 in total. Each later round repeats this with the next oldest log.
TEST(FileTrackerTest, GrowingLogsReportedThroughChangeKeepTheFolderUnderItsLimit) {
    telvtest::TempDir dir;
    CFileTracker tracker;
    const CValueMap params = Params(dir.Path(), "OldFilesFirst", "Size", 8);  // 8 KiB
    tracker.Init(&params);

    for (int round = 0; round < 6; ++round) {
        const std::string log = dir.File("log" + std::to_string(round) + ".txt");
        // Rounds start 100 seconds apart and use only the three seconds after their start, so a
        // later log is always newer than an earlier one, even after growing.
        std::time_t when = kBase + round * 100;
        MakeFile(log, 1024, when);
        tracker.Add(log.c_str());
        for (int step = 2; step <= 4; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(step) + " KiB");
            Grow(log, static_cast<std::size_t>(step) * 1024, ++when);
            // The new path comes first and the old one second. Passing the same path twice reports
            // growth: the file is measured again and the limit applied again.
            tracker.Change(log.c_str(), log.c_str());
            EXPECT_LE(DiskTotal(dir.Path()), 8u * 1024);
            EXPECT_TRUE(Exists(log));
            std::uint64_t tracked = 0;
            for (const CPath& p : tracker.Files()) tracked += CFile::Size(p.Path());
            // Three figures must agree after each step: the sizes of the tracked files, the bytes
            // in the folder and the strategy's running total. A file dropped from the list but
            // left on disk, or a stale size in the total, would part them.
            EXPECT_EQ(tracked, DiskTotal(dir.Path()));
            EXPECT_EQ(dynamic_cast<CSizeStrategy*>(tracker.Tracking())->Total(), tracked);
        }
    }
    // The two newest logs are what is left.
    EXPECT_EQ(Tracked(tracker, dir.Path()), (std::vector<std::string>{"log4.txt", "log5.txt"}));
}

TEST(FileTrackerTest, LimitsAtTheirEdges) {
    struct Case {
        const char* name;
        const char* track;
        // KiB for "Size", a count for "NumberOfFiles"; a negative value switches the limit off,
        // while 0 is a real limit.
        int limit;
        std::vector<std::pair<std::string, std::size_t>> files;  // added in this order (older first)
        std::vector<std::string> kept;
    };
    // The size cases turn on "more than" against "at least": 1024 bytes stay under 1 KiB, 1025
    // take off the older file and leave 1 byte. With 10 and 2000 bytes, removing the first still
    // leaves 2000, so the new file goes too.
    const Case cases[] = {
        {"1 KiB holds a file of exactly 1024 bytes", "Size", 1, {{"a", 1024}}, {"a"}},
        {"a further non-empty file takes off until the limit holds", "Size", 1, {{"a", 1024}, {"b", 1}}, {"b"}},
        {"a file larger than the limit takes off everything and itself", "Size", 1, {{"a", 10}, {"b", 2000}}, {}},
        {"a negative size limit never takes anything off", "Size", -1, {{"a", 5000}, {"b", 5000}}, {"a", "b"}},
        {"no files allowed: everything goes at once", "NumberOfFiles", 0, {{"a", 1}, {"b", 1}}, {}},
        {"a negative number never takes anything off", "NumberOfFiles", -2, {{"a", 1}, {"b", 1}, {"c", 1}},
         {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::TempDir dir;
        CFileTracker tracker;
        const CValueMap params = Params(dir.Path(), "OldFilesFirst", c.track, c.limit);
        tracker.Init(&params);
        int age = 0;
        // Files are made and added one at a time, so the limit is applied after each Add and not
        // once at the end. The increasing age makes the order of adding the order of taking off.
        for (const auto& f : c.files) {
            MakeFile(dir.File(f.first), f.second, kBase + ++age);
            tracker.Add(dir.File(f.first).c_str());
        }
        EXPECT_EQ(Tracked(tracker, dir.Path()), c.kept);
        for (const auto& f : c.files) {
            // A file no longer tracked must also be gone from the disk, since the handle mode here
            // is the default "Delete".
            const bool kept = std::find(c.kept.begin(), c.kept.end(), f.first) != c.kept.end();
            EXPECT_EQ(Exists(dir.File(f.first)), kept) << f.first;
        }
    }
}

TEST(FileTrackerTest, InitTakesInTheFolderRecursivelyAndASecondInitStartsAfresh) {
    telvtest::TempDir dir;
    fs::create_directory(dir.File("sub"));
    MakeFile(dir.File("a"), 3, kBase);
    MakeFile(dir.File("sub/x"), 3, kBase);
    MakeFile(dir.File("z"), 3, kBase);
    CFileTracker tracker;
    const CValueMap many = Params(dir.Path(), "Alphabetically", "NumberOfFiles", 10);
    tracker.Init(&many);
    // The sub-folder counts like a file, and so does every file beneath it.
    EXPECT_EQ(Tracked(tracker, dir.Path()), (std::vector<std::string>{"a", "sub", "sub/x", "z"}));

    // Remove: only the exact path; Change with an untracked old path is an Add.
    EXPECT_FALSE(tracker.Remove(dir.File("A").c_str()));
    EXPECT_FALSE(tracker.Remove(dir.File("nothing").c_str()));
    // Remove only ends the tracking and leaves the file on disk, which is why the second Init
    // below finds sub/x again. The repeated call returns false because the path is no longer
    // known.
    EXPECT_TRUE(tracker.Remove(dir.File("sub/x").c_str()));
    EXPECT_FALSE(tracker.Remove(dir.File("sub/x").c_str()));
    MakeFile(dir.File("b"), 3, kBase);
    tracker.Change(dir.File("b").c_str(), dir.File("not-tracked").c_str());
    // The added path stands at the end, after z: Add does not sort it in by name. Only the next
    // Init brings b into its alphabetical place.
    EXPECT_EQ(Tracked(tracker, dir.Path()), (std::vector<std::string>{"a", "sub", "z", "b"}));

    // A second Init forgets those paths and takes the folder in again.
    const CValueMap few = Params(dir.Path(), "Alphabetically", "NumberOfFiles", 2);
    // The folder now gives a, b, sub, sub/x and z. Five entries against a limit of two take off
    // the first three, and the folder among them counts towards that number although it stays on
    // disk.
    tracker.Init(&few);
    EXPECT_EQ(Tracked(tracker, dir.Path()), (std::vector<std::string>{"sub/x", "z"}));
    EXPECT_FALSE(Exists(dir.File("a")));
    EXPECT_FALSE(Exists(dir.File("b")));
    EXPECT_TRUE(Exists(dir.File("sub")));  // a folder is not deleted by the file delete

    // A tracked file that vanished can still be removed (size limit).
    telvtest::TempDir other;
    MakeFile(other.File("gone"), 2048, kBase);
    CFileTracker sized;
    const CValueMap sizeParams = Params(other.Path(), "OldFilesFirst", "Size", 100);
    sized.Init(&sizeParams);
    // Deleted behind the tracker's back. Its size can no longer be asked for, so Remove has to
    // give back the 2048 bytes remembered from Init for the total to return to 0.
    fs::remove(other.File("gone"));
    EXPECT_TRUE(sized.Remove(other.File("gone").c_str()));
    EXPECT_EQ(dynamic_cast<CSizeStrategy*>(sized.Tracking())->Total(), 0u);
}

TEST(FileTrackerTest, TakenOffFilesAreGzippedAndMovedIntoTheDestination) {
    telvtest::TempDir dir;
    const std::string base = dir.File("base");
    // The archive lies beside the base folder, not in it: Init takes in its folder recursively, so
    // archived files beneath it would be tracked again.
    const std::string dest = dir.File("archive");  // made by the tracker
    fs::create_directory(base);
    const std::string content = "line one\nline two\n" + std::string(3000, 'q');
    telvtest::WriteFile(base + "/a.txt", content);
    SetMtime(base + "/a.txt", kBase);
    MakeFile(base + "/b.gz", 10, kBase + 1);
    MakeFile(base + "/c.txt", 10, kBase + 2);

    CFileTracker tracker;
    const CValueMap params = Params(base, "OldFilesFirst", "NumberOfFiles", 1, "MoveNCompress", dest);
    // With a limit of one, the two oldest go: a.txt is compressed and moved, b.gz is only dropped
    // from the list, and c.txt remains.
    tracker.Init(&params);
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_EQ(Tracked(tracker, base), (std::vector<std::string>{"c.txt"}));
    EXPECT_FALSE(Exists(base + "/a.txt"));
    // The compressed file must not stay behind in the base folder either, where a later Init would
    // take it in.
    EXPECT_FALSE(Exists(base + "/a.txt.gz"));
    ASSERT_TRUE(Exists(dest + "/a.txt.gz"));
    // A compressed file taken off stays where it is and is no longer tracked.
    EXPECT_TRUE(Exists(base + "/b.gz"));
    EXPECT_FALSE(Exists(dest + "/b.gz"));

    // Python unpacks the file, so the check does not rest on the library reading back its own
    // output; writing to the binary stream keeps the bytes unchanged.
    const auto r = telvtest::RunPython("import gzip,sys\nsys.stdout.buffer.write(gzip.open(sys.argv[1]).read())\n",
                                       {dest + "/a.txt.gz"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, content);

    // A path that no longer exists when it is taken off reaches the caller.
    CFileTracker strict;
    telvtest::TempDir empty;
    // A limit of 0 takes off the added path at once, so the missing file is met inside Add. The
    // destination already exists by now, and Init accepts that.
    const CValueMap none = Params(empty.Path(), "Alphabetically", "NumberOfFiles", 0, "MoveNCompress", dest);
    strict.Init(&none);
    const std::string ghost = empty.File("ghost.txt");
    EXPECT_TRUE(telvtest::Raises([&] { strict.Add(ghost.c_str()); },
                                 {telvtest::ExKind::BadParam, "The file .*ghost.txt does not exist\\.", "", true}));
}

TEST(FileTrackerTest, InitRefusesWhatItCannotUse) {
    telvtest::TempDir dir;
    const std::string missingDir = dir.File("no-such-folder");
    // Starts from valid parameters and replaces one entry, so each refusal can be put down to that
    // entry alone.
    auto with = [&](const char* key, CValue* value) {
        CValueMap p = Params(dir.Path(), "OldFilesFirst", "NumberOfFiles", 3);
        p.SetEntry(key, value);
        return p;
    };
    CValueMap noBase = Params(dir.Path(), "OldFilesFirst", "NumberOfFiles", 3);
    noBase.RemoveEntry("BaseDir");
    // Mode names are compared exactly, including upper and lower case.
    const CValueMap badSelect = with("SelectMode", new CValueString("oldfilesfirst"));
    const CValueMap badTrack = with("TrackMode", new CValueString("Files"));
    const CValueMap badHandle = with("HandleMode", new CValueString("delete"));
    const CValueMap noDest = with("HandleMode", new CValueString("MoveNCompress"));
    const CValueMap badBase = with("BaseDir", new CValueString(missingDir.c_str()));
    const CValueMap textLimit = with("MaxFiles", new CValueString("three"));
    CValueMap noLimit = Params(dir.Path(), "OldFilesFirst", "Size", 3);
    noLimit.RemoveEntry("MaxSize");

    CFileTracker tracker;
    using telvtest::ExKind;
    EXPECT_TELV_THROW(tracker.Add(dir.File("x").c_str()), Generic, "The file tracker was not initialized!");
    const std::string fn = "TELV::CFileTracker::Init";
    // One tracker serves all rows, so a refused Init must also leave it fit for the next call.
    telvtest::ExpectExceptionTable({
        {"no parameters", [&] { tracker.Init(nullptr); }, {ExKind::BadParam, "Parameter 'pParams' is missing!", fn}},
        {"no base folder", [&] { tracker.Init(&noBase); }, {ExKind::NoData, "No entry found for key 'BaseDir'."}},
        {"select mode in other letters", [&] { tracker.Init(&badSelect); },
         {ExKind::BadParam, "Invalid entry for 'SelectMode': oldfilesfirst", fn}},
        {"unknown track mode", [&] { tracker.Init(&badTrack); },
         {ExKind::BadParam, "Invalid entry for 'TrackMode': Files", fn}},
        {"no size limit", [&] { tracker.Init(&noLimit); }, {ExKind::NoData, "No entry found for key 'MaxSize'."}},
        {"limit of the wrong kind", [&] { tracker.Init(&textLimit); }, {ExKind::BadType, ".*", "", true}},
        {"unknown handle mode", [&] { tracker.Init(&badHandle); },
         {ExKind::BadParam, "Invalid entry for 'HandleMode' : delete", fn}},
        {"no destination", [&] { tracker.Init(&noDest); }, {ExKind::NoData, "No entry found for key 'DestDir'."}},
        {"base folder missing", [&] { tracker.Init(&badBase); },
         {ExKind::BadParam,
          "Invalid path: '" + missingDir + "' does not point to a valid (or accessible) directory!", fn}},
    });

    // What a failed Init leaves: the strategies made before the failing step.
    try {
        tracker.Init(&badTrack);
    } catch (const CException&) {
    }
    // Earlier calls had already got as far as making a tracking strategy, so the null pointer
    // shows that Init drops the old strategies and does not keep them when it fails.
    EXPECT_EQ(tracker.Tracking(), nullptr);
    try {
        tracker.Init(&badHandle);
    } catch (const CException&) {
    }
    // Init makes the tracking strategy before it looks at the handle mode, so this failure leaves
    // one without the other. Such a half-made tracker still counts as not initialized, and Add
    // refuses.
    EXPECT_NE(tracker.Tracking(), nullptr);
    EXPECT_EQ(tracker.Handling(), nullptr);
    EXPECT_TELV_THROW(tracker.Add(dir.File("x").c_str()), Generic, "The file tracker was not initialized!");
    try {
        tracker.Init(&badBase);
    } catch (const CException&) {
    }
    // The folder is checked last: by then both strategies exist and the base folder is already
    // stored, even though the path was refused.
    EXPECT_NE(tracker.Handling(), nullptr);
    EXPECT_EQ(tracker.BaseDir(), missingDir);
}

}  // namespace filetrackertest
