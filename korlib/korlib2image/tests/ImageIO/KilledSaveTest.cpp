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
#include <thread>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::Make;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

namespace fs = std::filesystem;

// The largest file of the folder other than `name`.
std::uintmax_t LargestOther(const std::string& dir, const std::string& name) {
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().filename() == name) continue;
        const std::uintmax_t size = fs::file_size(e.path(), ec);
        if (!ec) largest = std::max(largest, size);
    }
    return largest;
}

}  // namespace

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
            const pid_t pid = ::fork();
            if (pid == 0) {
                try {
                    c.save(target, *big);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            bool reaped = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < until) {
                if (LargestOther(dir.Path(), c.file) > (1u << 20)) {
                    ::kill(pid, SIGKILL);
                    break;
                }
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    reaped = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the save itself failed";
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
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
