// Truncated and bit-flipped files of every binary format: each load ends in a
// document or in an exception, never in a crash (the sanitizer build checks
// the memory accesses on the way).
#include <filesystem>
#include <random>

#include "FilesTestUtil.h"

using namespace filestest;
using namespace TELV;

namespace {
// One row of the table: the saver makes a good file, which the loader then gets in damaged form.
// The voxel type is held by address and refers to one of the library's type objects.
struct StFormat {
    const char* loader;
    const char* saver;  // null: the file comes from the fixture script
    const char* name;
    const IImage::CType* type;
};

}  // namespace

TEST(Hostile, TruncatedAndBitFlippedFilesNeverCrashTheLoaders) {
    telvtest::TempDir dir;
    CBoxes boxes;
    const StFormat formats[] = {
        {"RekLoader", "RekSaver", "v.rek", &IMAGE_GREY_16},
        {"RekLoader", "RekSaver", "v.rek.gz", &IMAGE_GREY_8},
        {"GVKLoader", "GVKSaver", "v.gvk", &IMAGE_GREY_8},
        {"SvifLoader", "SvifSaver", "v.svif", &IMAGE_GREY_F},
        {"SvifLoader", "SvifSaver", "v.svif.gz", &IMAGE_GREY_16},
        {"AVSLoader", "RawImageSaver", "v.rec", &IMAGE_GREY_32},
    };
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing round can
    // be repeated.
    std::mt19937 random(24);
    for (const StFormat& f : formats) {
        CImage* image = new CImage(*f.type, CSize(7, 5, 4));
        for (std::size_t i = 0; i < 7 * 5 * 4 * f.type->BytesPerPixel(); ++i)
            image->Access().Ptr()[i] = static_cast<unsigned char>(i * 37 / 11);
        Doc doc(image, "d");
        const std::string good = dir.File(f.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(RunSaver(f.saver, doc, good)) << f.name;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // The AVS loader reads the header beside the data.
        const std::string target = std::string(f.loader) == "AVSLoader" ? dir.File("v.fld") : good;
        const std::string bytes = telvtest::ReadFile(target);
        const std::string bad = dir.File(std::string("bad-") + f.name);
        // A damaged copy gets the prefix "bad-" and keeps its ending, so packed files still end in
        // ".gz". The AVS header is damaged under its own name instead, beside its intact data
        // file.
        const std::string loadPath = std::string(f.loader) == "AVSLoader" ? dir.File("v.fld") : bad;
        for (int round = 0; round < 60; ++round) {
            std::string mutated = bytes;
            // The first 12 rounds cut the file to round/12 of its length: 1200 bytes would become
            // 0, 100, 200 and so on up to 1100. The remaining 48 rounds keep the length and flip
            // bits.
            if (round < 12) {
                mutated.resize(mutated.size() * round / 12);
            } else {
                const int flips = 1 + round % 4;
                for (int k = 0; k < flips; ++k) {
                    // Mostly the head, where the counts and sizes live.
                    const std::size_t limit = std::min<std::size_t>(mutated.size(), round % 3 ? 2100 : mutated.size());
                    // The limit never exceeds the file's length, so the index stays inside even
                    // for a file shorter than 2100 bytes. Every third round draws from the whole
                    // file and so reaches the voxel data too.
                    const std::size_t at = random() % limit;
                    mutated[at] = static_cast<char>(mutated[at] ^ (1u << (random() % 8)));
                }
            }
            if (std::string(f.loader) == "AVSLoader") {
                telvtest::WriteFile(dir.File("v.fld"), mutated);
            } else {
                telvtest::WriteFile(bad, mutated);
            }
            LoadSafely(f.loader, Params(loadPath));
        }
        if (std::string(f.loader) == "AVSLoader") telvtest::WriteFile(dir.File("v.fld"), bytes);
    }
    // ESRF info files from the fixture script, mutated the same way.
    const telvtest::CommandResult made = telvtest::RunProgram({telvtest::Python(),
        std::string(TELV_TEST_SOURCE_DIR) + "/volume_fixtures.py", "esrf", dir.File("e.vol.info"), "u2", "plain"});
    // Without the script's files the rounds below would test nothing, so its failure stops the
    // test and shows its output.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string info = telvtest::ReadFile(dir.File("e.vol.info"));
    for (int round = 0; round < 60; ++round) {
        std::string mutated = info;
        if (round < 12) mutated.resize(mutated.size() * round / 12);
        else mutated[random() % mutated.size()] ^= static_cast<char>(1u << (random() % 8));
        telvtest::WriteFile(dir.File("e.vol.info"), mutated);
        CValueMap params = Params(dir.File("e.vol.info"));
        // The voxel type is given as a parameter. Odd rounds ask for two bytes a voxel, even ones
        // for four, so the same data file meets two different expected sizes.
        params.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString(round % 2 ? "uint16" : "float32"));
        LoadSafely("EsrfLoader", params);
    }
}
