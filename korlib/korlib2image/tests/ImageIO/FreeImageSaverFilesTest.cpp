// The files a FreeImage save writes: only its own temporary file (created
// new, under a name no one else knows) and, by its last rename, the target.
// Whatever stands under another name beside the target (a link to another
// file, a hard link, a FIFO, under the names of the library's cache and
// spool files) stays as it was; two saves of one name at once both end
// whole; a full disk is named as the cause; and where the folder keeps no
// extended attributes a killed save's file goes with the next save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/FileRaces.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
namespace fs = std::filesystem;
using formattest::CountDifferences;
using formattest::Make;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// The saves of the sweep: a volume (pages made by the library's multi-page
// writer) as TIFF and GIF, and a plane.
struct StSaveCase {
    const char* what;
    const char* file;
    CSize size;
};

const StSaveCase c_saves[] = {
    {"TIFF volume", "vol.tif", CSize(40, 30, 5)},
    {"GIF volume", "vol.gif", CSize(40, 30, 3)},
    {"TIFF plane", "vol.tif", CSize(40, 30)},
};

// The names the library's multi-page writer used to open beside a target
// (its cache and spool files, after the target's name or in place of its
// extension), and names of the save's temporary file of a fixed form.
std::vector<std::string> NamesBeside(const std::string& file) {
    const std::string stem = file.substr(0, file.rfind('.'));
    return {file + ".ficache", file + ".fispool", stem + ".ficache", stem + ".fispool", file + ".XXXXXX",
            "." + file + ".ficache"};
}

// "" when the file holds the image whole, else what differs.
std::string Whole(const std::string& path, const CImage& image) {
    try {
        std::unique_ptr<CImage> back(CImageIo2::Load(path.c_str()));
        if (!back) return "nothing loaded";
        const std::int64_t differences = CountDifferences(*back, image);
        return differences == 0 ? "" : std::to_string(differences) + " voxels differ";
    } catch (const CException& e) {
        return e.what();
    }
}

}  // namespace

// A symbolic link to another file, a hard link of it and a FIFO, each in
// turn under every name the library's writer used beside the target, with
// the target there before and not: the other file keeps its bytes, what was
// planted stays as it was, and the save is whole.
TEST(FreeImageSaverFiles, WhatStandsUnderAnotherNameBesideTheTargetStaysAsItWas) {
    enum class Kind { symlink, hardlink, fifo };
    for (const StSaveCase& c : c_saves) {
        for (const Kind kind : {Kind::symlink, Kind::hardlink, Kind::fifo}) {
            for (const bool replacing : {false, true}) {
                for (const std::string& name : NamesBeside(c.file)) {
                    SCOPED_TRACE(std::string(c.what) + ", " + name + (replacing ? ", over a file" : ", a new name") +
                                 (kind == Kind::symlink ? ", link" : kind == Kind::hardlink ? ", hard link" : ", FIFO"));
                    TempDir dir;
                    fs::create_directory(dir.File("other"));
                    const std::string victim = dir.File("other/victim.bin");
                    WriteFile(victim, "14 bytes here.");
                    const std::string target = dir.File(c.file), planted = dir.File(name);
                    if (kind == Kind::symlink) fs::create_symlink(victim, planted);
                    if (kind == Kind::hardlink) fs::create_hard_link(victim, planted);
                    if (kind == Kind::fifo) {
                        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
                    }
                    auto image = Make(IMAGE_GREY_8, c.size, 3);
                    if (replacing) CImageIo2::Save(target.c_str(), *Make(IMAGE_GREY_8, c.size, 9));
                    // A save blocked on the FIFO ends the test instead of hanging it.
                    const std::optional<std::string> saved = telvtest::WithinTime([&] {
                        try {
                            CImageIo2::Save(target.c_str(), *image);
                            return std::string();
                        } catch (const CException& e) {
                            return std::string(e.what());
                        }
                    });
                    ASSERT_TRUE(saved.has_value()) << "the save blocked";
                    EXPECT_EQ(*saved, "");
                    EXPECT_EQ(ReadFile(victim), "14 bytes here.");
                    struct stat st {};
                    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
                    const bool asPlanted = kind == Kind::symlink    ? S_ISLNK(st.st_mode)
                                           : kind == Kind::hardlink ? st.st_nlink == 2u
                                                                    : S_ISFIFO(st.st_mode);
                    EXPECT_TRUE(asPlanted) << "what was planted changed";
                    std::vector<std::string> want = {c.file, "other", name};
                    std::sort(want.begin(), want.end());
                    EXPECT_EQ(NamesIn(dir.Path()), want);
                    EXPECT_EQ(Whole(target, *image), "");
                }
            }
        }
    }
}

// Two processes save different volumes under one name at the same moment,
// five times: both saves succeed, the file is one of the two whole, and no
// other file stays.
TEST(FreeImageSaverFiles, TwoSavesOfOneNameAtOnceBothEndWhole) {
    for (const StSaveCase& c : c_saves) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.File(c.file);
        const CSize size = c.size.Dim() == 3 ? CSize(200, 150, 12) : CSize(600, 400);
        auto first = Make(IMAGE_GREY_8, size, 1), second = Make(IMAGE_GREY_8, size, 2);
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (round % 2 == 1) fs::remove(target);  // every other round a new name
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            pid_t children[2];
            for (int i = 0; i < 2; ++i) {
                children[i] = ::fork();
                ASSERT_GE(children[i], 0);
                if (children[i] == 0) {
                    ::close(go[1]);
                    char start;
                    if (::read(go[0], &start, 1) != 1) ::_exit(4);
                    try {
                        CImageIo2::Save(target.c_str(), i == 0 ? *first : *second);
                    } catch (...) {
                        ::_exit(2);
                    }
                    ::_exit(0);
                }
            }
            ::close(go[0]);
            const char start[2] = {'g', 'g'};
            ASSERT_EQ(::write(go[1], start, 2), 2);
            ::close(go[1]);
            for (const pid_t child : children) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed, status " << status;
            }
            EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{c.file});
            std::unique_ptr<CImage> back(CImageIo2::Load(target.c_str()));
            EXPECT_TRUE(CountDifferences(*back, *first) == 0 || CountDifferences(*back, *second) == 0)
                << "the file is neither save's whole";
        }
    }
}

// A save that runs out of room names its file and the system's reason
// after the saver's text, and leaves the old file and nothing else; the
// file system's own full disk where one can be mounted, else the file size
// limit. The TIFF volumes run out of room while their pieces go out, and
// with a file that fits in the save's buffer, at its last flush.
TEST(FreeImageSaverFiles, AFullDiskIsNamedAsTheCause) {
    struct Case {
        const char* what;
        const char* file;
        CSize old, big;
        int flags;
    };
    // Noise: the library's codecs cannot shrink it below the room left.
    const Case cases[] = {
        {"TIFF volume", "vol.tif", CSize(40, 30, 5), CSize(512, 512, 8), -1},
        {"TIFF volume, no codec", "vol.tif", CSize(40, 30, 5), CSize(512, 512, 8), TIFF_NONE},
        {"TIFF volume of less than a mebibyte", "vol.tif", CSize(40, 30, 5), CSize(512, 512, 2), TIFF_NONE},
        {"GIF volume", "vol.gif", CSize(40, 30, 3), CSize(512, 512, 8), -1},
        {"TIFF plane", "vol.tif", CSize(40, 30), CSize(1500, 1500), -1},
    };
    telvtest::SmallDisk disk(1 << 20);
    TempDir dir;
    const std::string folder = disk.Mounted() ? disk.Path() : dir.Path();
    const std::string reason = disk.Mounted() ? "No space left on device" : "File too large";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = folder + "/" + c.file;
        auto old = Make(IMAGE_GREY_8, c.old, 1);
        CImageIo2::Save(target.c_str(), *old);
        const std::string good = ReadFile(target);
        auto big = Make(IMAGE_GREY_8, c.big, 5);
        std::string what;
        {
            std::unique_ptr<telvtest::ScopedFileSizeLimit> limit;
            if (disk.Mounted()) disk.Fill(256 << 10);
            else limit = std::make_unique<telvtest::ScopedFileSizeLimit>(256 << 10);
            try {
                CImageIo2::Save(target.c_str(), *big, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_NONE, c.flags));
            } catch (const CException& e) {
                what = e.what();
            }
        }
        if (disk.Mounted()) disk.Unfill();
        EXPECT_EQ(what, "Failed writing image data. (Error writing file '" + target + "' (" + reason + ")!)");
        EXPECT_TRUE(ReadFile(target) == good) << "the old file was changed";
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{c.file});
        fs::remove(target);
    }
}

// On a file system that keeps no extended attributes (a ramfs), a save
// killed before each of its writes, renames and flushes in turn: the old
// file stays until the save's rename and the new one is whole after it, and
// the next save of the name leaves nothing but the file.
TEST(FreeImageSaverFiles, WithoutMarksASaveKilledAtAnyWriteOrFlushLeavesNothingBehindTheNextSave) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    struct Case {
        const char* what;
        CSize size;
        bool replacing;
    };
    for (const Case& c : {Case{"volume over a file", CSize(40, 30, 4), true},
                          Case{"volume to a new name", CSize(40, 30, 4), false},
                          Case{"plane over a file", CSize(40, 30), true}}) {
        SCOPED_TRACE(c.what);
        const std::string target = disk.File("vol.tif");
        auto old = Make(IMAGE_GREY_8, c.size.Dim() == 3 ? CSize(32, 24, 3) : CSize(32, 24), 3);
        auto next = Make(IMAGE_GREY_16, c.size, 5);
        const auto start = [&] {
            for (const auto& e : fs::directory_iterator(disk.Path())) fs::remove(e.path());
            if (c.replacing) CImageIo2::Save(target.c_str(), *old);
        };
        start();
        const std::string good = c.replacing ? ReadFile(target) : std::string();
        const auto save = [&] { CImageIo2::Save(target.c_str(), *next); };
        const telvtest::StChangeRun whole =
            telvtest::RunAndKillAtChange(save, 0, disk.Path(), std::chrono::seconds(60), true);
        if (!whole.traced) GTEST_SKIP() << whole.reason;
        ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
        ASSERT_GE(whole.changes, c.replacing ? 4u : 2u);
        bool leftOne = false;
        for (std::uint64_t at = 1; at <= whole.changes; ++at) {
            SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
            start();
            const telvtest::StChangeRun run =
                telvtest::RunAndKillAtChange(save, at, disk.Path(), std::chrono::seconds(60), true);
            ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
            // Until the save's rename the old file (or none), after it the new one whole.
            if (!fs::exists(target)) {
                EXPECT_FALSE(c.replacing) << "the old file went";
            } else if (!c.replacing || ReadFile(target) != good) {
                EXPECT_EQ(Whole(target, *next), "") << "neither file";
            }
            for (const std::string& name : NamesIn(disk.Path()))
                if (name != "vol.tif") {
                    leftOne = true;
                    EXPECT_EQ(name.rfind("vol.tif.partial-save-", 0), 0u) << name;
                }
            save();
            EXPECT_EQ(NamesIn(disk.Path()), std::vector<std::string>{"vol.tif"}) << "a killed save's file stayed";
            EXPECT_EQ(Whole(target, *next), "");
        }
        EXPECT_TRUE(leftOne) << "no kill left a file for the next save to remove";
    }
}
