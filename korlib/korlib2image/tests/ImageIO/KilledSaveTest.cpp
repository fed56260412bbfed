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
