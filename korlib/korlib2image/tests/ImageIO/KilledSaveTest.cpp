// Writers killed half way (SIGKILL) through the paths the save-safety tests
// do not kill: the dispatcher's packed PEXA, and the FreeImage path's PEXA
// and multi-page TIFF. The old file stays as it was, and the next save
// replaces it in full.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
namespace fs = std::filesystem;
using formattest::CountDifferences;
using formattest::Make;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

TEST(KilledSave, PackedAndFreeImageWritersLeaveTheOldFile) {
    using SaveFn = std::function<void(const std::string&, const CImage&)>;
    struct Case {
        const char* name;
        const char* file;
        SaveFn save;
    };
    const SaveFn io = [](const std::string& f, const CImage& i) { CImageIO::Save(f.c_str(), i); };
    const SaveFn io2 = [](const std::string& f, const CImage& i) { CImageIo2::Save(f.c_str(), i); };
    const Case cases[] = {
        {"dispatcher PEXA gz", "k.pexa.gz", io},
        {"FreeImage PEXA", "k.pexa", io2},
        {"FreeImage TIFF volume", "k.tif", io2},
    };
    // Random bytes: the packed writer cannot shrink them.
    auto big = std::make_unique<CImage>(IMAGE_GREY_8, CSize(512, 512, 96));
    {
        std::mt19937 rng(7);
        std::unique_ptr<IImage::IAccess> a(big->CreateAccess(true));
        unsigned char* p = a->Ptr();
        for (std::int64_t i = 0; i < 512 * 512 * 96; ++i) p[i] = static_cast<unsigned char>(rng() >> 9);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.File(c.file);
        auto small = Make(IMAGE_GREY_8, CSize(32, 24, 3), 3);
        c.save(target, *small);
        const std::string good = ReadFile(target);
        bool killed = false;
        for (int attempt = 0; attempt < 4 && !killed; ++attempt) {
            const int status = telvtest::RunAndKillWhen(
                [&] { c.save(target, *big); },
                [&] { return telvtest::LargestOtherFile(dir.Path(), {c.file}) > (1u << 20); });
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the save itself failed";
            if (telvtest::KilledBySigkill(status)) {
                killed = true;
                EXPECT_TRUE(ReadFile(target) == good) << "the old file was changed";
                std::unique_ptr<CImage> back(CImageIO::Load(target.c_str()));
                EXPECT_EQ(CountDifferences(*back, *small), 0);
            } else {
                WriteFile(target, good);
            }
            for (const auto& e : fs::directory_iterator(dir.Path()))
                if (e.path().filename() != c.file) fs::remove(e.path());
        }
        EXPECT_TRUE(killed) << "the save always ended before it could be killed";
        c.save(target, *big);
        std::unique_ptr<CImage> back(CImageIo2::Load(target.c_str()));
        EXPECT_EQ(CountDifferences(*back, *big), 0);
    }
}

// A TIFF save killed before each of its changes to the folder in turn (its
// writes, and the library's and the saver's renames and removals), then
// saved again: the old file stays until the save's last rename, and the
// next save of the name leaves nothing but the file. A volume (pages made
// in memory and written into the saver's temporary file) and a plane, over
// an old file and to a new name.
TEST(KilledSave, ATiffSaveKilledAtAnyChangeLeavesNothingBehindTheNextSave) {
    struct Case {
        const char* what;
        CSize size;
        bool replacing;
    };
    for (const Case& c : {Case{"volume over a file", CSize(40, 30, 4), true}, Case{"volume to a new name", CSize(40, 30, 4), false},
                          Case{"plane over a file", CSize(40, 30), true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.File("k.tif");
        auto old = Make(IMAGE_GREY_8, c.size.Dim() == 3 ? CSize(32, 24, 3) : CSize(32, 24), 3);
        auto next = Make(IMAGE_GREY_16, c.size, 5);
        const auto start = [&] {
            for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
            if (c.replacing) CImageIo2::Save(target.c_str(), *old);
        };
        start();
        const std::string good = c.replacing ? ReadFile(target) : std::string();
        const telvtest::StChangeRun whole =
            telvtest::RunAndKillAtChange([&] { CImageIo2::Save(target.c_str(), *next); }, 0, dir.Path());
        if (!whole.traced) GTEST_SKIP() << whole.reason;
        ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
        ASSERT_GE(whole.changes, 2u);
        for (std::uint64_t at = 1; at <= whole.changes; ++at) {
            SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
            start();
            const telvtest::StChangeRun run =
                telvtest::RunAndKillAtChange([&] { CImageIo2::Save(target.c_str(), *next); }, at, dir.Path());
            ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
            if (c.replacing) EXPECT_TRUE(ReadFile(target) == good) << "the old file was changed";
            else EXPECT_FALSE(fs::exists(target));
            CImageIo2::Save(target.c_str(), *next);
            EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{"k.tif"}) << "a killed save's file stayed";
            std::unique_ptr<CImage> back(CImageIo2::Load(target.c_str()));
            EXPECT_EQ(CountDifferences(*back, *next), 0);
        }
    }
}
