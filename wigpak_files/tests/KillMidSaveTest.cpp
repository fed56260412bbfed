// A saver killed half way (SIGKILL: no handler, no clean-up) leaves the
// file it replaces as it was, for every saver of the library: PEXA, PEXA.gz
// and TIFF volumes, raw data with its AVS header, REK (plain and packed),
// svif (plain and packed), Gravik; a stack killed between slices leaves only
// whole slice files under their names.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FilesTestUtil.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/KillMidWrite.h"

using namespace filestest;
using namespace TELV;

namespace {

namespace fs = std::filesystem;

// A volume of random bytes: packed writers cannot shrink it, so their
// temporary file grows as fast as the plain ones'.
CImage* Noise(const IImage::CType& type, std::int64_t nx, std::int64_t ny, std::int64_t nz, unsigned seed) {
    auto* image = new CImage(type, CSize(nx, ny, nz));
    std::mt19937 rng(seed);
    unsigned char* p = image->Access().Ptr();
    const std::size_t bytes = static_cast<std::size_t>(nx * ny * nz) * type.BytesPerPixel();
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(rng() >> 7);
    return image;
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

enum class EnEnd { KILLED_MID_WRITE, FINISHED, FAILED };

// Runs the save in a child process and kills it once a file of more than
// `threshold` bytes besides the known ones exists (the new data on its way).
EnEnd KillMidWrite(const std::function<void()>& save, const std::string& dir, const std::set<std::string>& known,
                   std::uintmax_t threshold = 1u << 20) {
    const int status =
        telvtest::RunAndKillWhen(save, [&] { return telvtest::LargestOtherFile(dir, known) > threshold; });
    if (telvtest::KilledBySigkill(status)) return EnEnd::KILLED_MID_WRITE;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? EnEnd::FINISHED : EnEnd::FAILED;
}

}  // namespace

TEST(FilesKilledSave, EverySaverLeavesTheOldFileWhenKilledMidWrite) {
    CBoxes boxes;
    for (const StVolumeSaver& c : VolumeSavers()) {
        SCOPED_TRACE(std::string(c.saver) + " " + c.file);
        telvtest::TempDir dir;
        const std::string target = dir.File(c.file);
        Doc small(Noise(*c.type, 24, 20, 3, 1), "small");
        testing::internal::CaptureStdout();
        const bool saved = RunSaver(c.saver, small, target);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(saved);
        std::set<std::string> known{c.file};
        std::vector<std::pair<std::string, std::string>> before{{target, telvtest::ReadFile(target)}};
        for (const std::string& companion : c.companions) {
            known.insert(companion);
            before.emplace_back(dir.File(companion), telvtest::ReadFile(dir.File(companion)));
        }
        ASSERT_EQ(Names(dir.Path()), known);

        Doc big(Noise(*c.type, 512, 512, 96, 2), "big");
        bool killed = false;
        for (int attempt = 0; attempt < 4 && !killed; ++attempt) {
            const EnEnd end = KillMidWrite(
                [&] {
                    testing::internal::CaptureStdout();
                    RunSaver(c.saver, big, target);
                },
                dir.Path(), known);
            ASSERT_NE(end, EnEnd::FAILED) << "the save itself failed";
            if (end == EnEnd::KILLED_MID_WRITE) {
                killed = true;
                for (const auto& [path, bytes] : before)
                    EXPECT_TRUE(telvtest::ReadFile(path) == bytes) << path << " was changed";
            } else {
                for (const auto& [path, bytes] : before) telvtest::WriteFile(path, bytes);  // try again
            }
            // A killed writer leaves its temporary; nothing else is new.
            for (const std::string& n : Names(dir.Path()))
                if (!known.count(n)) fs::remove(dir.File(n));
        }
        EXPECT_TRUE(killed) << "the save always ended before it could be killed";
    }
}

TEST(FilesKilledSave, AStackKilledBetweenSlicesLeavesOnlyWholeSlices) {
    telvtest::TempDir dir;
    Doc doc(Noise(IMAGE_GREY_8, 1024, 1024, 12, 3), "stack");
    const std::string pattern = dir.File("s.tif");
    auto save = [&] {
        testing::internal::CaptureStdout();
        std::unique_ptr<CPluginBase> saver = Create("StackSaver");
        CValueMap entry;
        entry.SetEntry(CValue_Path("parameters/filename"), new CValueString(pattern));
        entry.SetEntry(CValue_Path("parameters/axis"), new CValueString("Z"));
        entry.SetEntry(CValue_Path("parameters/save_spacing"), new CValueBool(false));
        saver->Init(nullptr, entry);
        saver->UpdateParameters(entry);
        CValueMap context = Context(&doc.map);
        saver->UpdateParameters(context);
        CValueMap result;
        saver->GetData(result);
    };
    // Killed once some slices are done and the next one is being written:
    // as it is about to make the change half way through the save, counted
    // in a run to its end. (A slice goes out in one write and is renamed at
    // once: a look at the folder from outside seldom meets it half made.)
    const telvtest::StChangeRun all = telvtest::RunAndKillAtChange(save, 0, dir.Path());
    if (!all.traced) GTEST_SKIP() << all.reason;
    ASSERT_TRUE(WIFEXITED(all.status) && WEXITSTATUS(all.status) == 0) << all.status;
    ASSERT_GE(all.changes, 24u) << "fewer changes than two a slice";
    for (const std::string& n : Names(dir.Path())) fs::remove(dir.File(n));
    const telvtest::StChangeRun run = telvtest::RunAndKillAtChange(save, all.changes / 2, dir.Path());
    ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << "the stack was not killed half way: " << run.status;
    int whole = 0;
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%02d.tif", i);
        if (!fs::exists(dir.File(name))) continue;
        SCOPED_TRACE(name);
        std::unique_ptr<CImage> slice;
        const Raised r = Catch([&] { slice.reset(CImageIo2::Load(dir.File(name).c_str())); });
        ASSERT_TRUE(slice) << "a slice file that does not load: " << r.what;
        ASSERT_EQ(slice->Size(), CSize(1024, 1024));
        for (std::int64_t y = 0; y < 1024; y += 97)
            for (std::int64_t x = 0; x < 1024; x += 13)
                ASSERT_EQ(At<unsigned char>(*slice, x, y, 0), At<unsigned char>(doc.Image(), x, y, i));
        ++whole;
    }
    EXPECT_GE(whole, 3);
    EXPECT_LT(whole, 12);
}

// Raw data with its AVS header: the header is made before the data replaces
// the old data, so a header that cannot be written leaves both old files (a
// pair of new data and old header would describe other dimensions).
TEST(FilesKilledSave, RawDataIsNotReplacedWhenItsHeaderCannotBeWritten) {
    telvtest::TempDir dir;
    const std::string data = dir.File("v.rec");
    Doc old(Noise(IMAGE_GREY_8, 8, 6, 2, 4), "old");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("RawImageSaver", old, data));
    const std::string oldData = telvtest::ReadFile(data);
    // The header's name is taken by a folder: it cannot be replaced.
    fs::remove(dir.File("v.fld"));
    fs::create_directory(dir.File("v.fld"));
    Doc other(Noise(IMAGE_GREY_8, 16, 12, 4, 5), "new");
    const Raised r = Catch([&] { RunSaver("RawImageSaver", other, data); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.function, "RawImage Save Error");
    EXPECT_NE(r.what.find("Unable to open header file for writing."), std::string::npos) << r.what;
    EXPECT_TRUE(telvtest::ReadFile(data) == oldData) << "the data was replaced without its header";
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"v.fld", "v.rec"}));
}
