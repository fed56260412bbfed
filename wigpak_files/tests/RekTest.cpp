// REK volumes: header layout, round trips plain and compressed, the size
// consistency rule, refusals and hostile files.
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "FilesTestUtil.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/RekHeader.h"

namespace rektest {

using namespace filestest;
using namespace TELV;

namespace {
template <class T>
T Read(const std::string& bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

std::string Gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[65536];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, n);
    gzclose(f);
    return out;
}

CImage* Grey16(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return Volume<std::uint16_t>(IMAGE_GREY_16, nx, ny, nz, [](auto x, auto y, auto z) {
        return static_cast<std::uint16_t>(x * 7 + y * 131 + z * 1009);
    });
}
}  // namespace

TEST(Rek, SavesTheHeaderFieldsAndLoadsTheSameVoxelsAndSpacing) {
    telvtest::TempDir dir;
    Doc doc(Grey16(100, 200, 50), "vol.rek");
    CZarnHeaderTools::SetSpacing(doc.Image(), 2e-6, 2e-6, 3e-6);
    const std::string path = dir.File("vol.rek");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("RekSaver", doc, path));
    Loaded loaded = RunLoader("RekLoader", path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RekSaver: Saving '" + path + "' ... ok\n"), std::string::npos);
    EXPECT_NE(out.find("RekLoader: Loading '" + path + "' ... ok\n"), std::string::npos);

    const std::string bytes = telvtest::ReadFile(path);
    ASSERT_EQ(bytes.size(), 2048u + 2000000u);
    const std::uint16_t head[] = {100, 200, 16, 50, 2048, 2, 4};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Read<std::uint16_t>(bytes, 2 * i), head[i]) << "offset " << 2 * i;
    EXPECT_EQ(Read<std::int32_t>(bytes, 568), 100);
    EXPECT_EQ(Read<std::int32_t>(bytes, 572), 200);
    EXPECT_EQ(Read<std::int32_t>(bytes, 576), 50);
    EXPECT_EQ(Read<float>(bytes, 580), 1.0f);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 584), 2.0f);
    EXPECT_FLOAT_EQ(Read<float>(bytes, 588), 3.0f);
    EXPECT_EQ(std::string(bytes.data() + 14, 554), std::string(554, '\0'));

    ASSERT_TRUE(loaded);
    EXPECT_TRUE(SameBytes(*loaded.image, doc.Image()));
    EXPECT_EQ(loaded.label, "vol.rek");
    EXPECT_EQ(Attribute(*loaded.image, "FILENAME"), "vol.rek");
    EXPECT_EQ(History(*loaded.image), "Ostrand raw volume file name: vol.rek");
    double sx, sy, sz;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*loaded.image, sx, sy, sz));
    EXPECT_NEAR(sx, 2e-6, 1e-12);
    EXPECT_NEAR(sy, 2e-6, 1e-12);
    EXPECT_NEAR(sz, 3e-6, 1e-12);
    EXPECT_TRUE(loaded.document->Entry(CValue_Path("is_saved/image"), true)->Bool());
    // The label equals the file name: unchanged.
    EXPECT_FALSE(doc.Flag("update/label"));
    EXPECT_TRUE(doc.Flag("update/is_saved/image"));
    EXPECT_FALSE(doc.Flag("update/content"));
}

TEST(Rek, GzNamesInAnyCaseCompressAndTheLoaderReadsWhatever) {
    telvtest::TempDir dir;
    Doc doc(Volume<std::uint8_t>(IMAGE_GREY_8, 9, 5, 4, [](auto x, auto y, auto z) { return std::uint8_t(x ^ y ^ z); }),
            "a");
    const std::string gz = dir.File("vol.REC.Gz");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("RekSaver", doc, gz));
    EXPECT_EQ(doc.Label(), "vol.REC.Gz");
    EXPECT_TRUE(doc.Flag("update/label"));
    const std::string raw = Gunzip(gz);
    EXPECT_EQ(raw.size(), 2048u + 9 * 5 * 4);
    EXPECT_EQ(Read<std::uint16_t>(raw, 4), 8);
    // A compressed file under a plain name loads too.
    std::filesystem::copy_file(gz, dir.File("plain-name.rek"));
    Loaded a = RunLoader("RekLoader", gz), b = RunLoader("RekLoader", dir.File("plain-name.rek"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(SameBytes(*a.image, doc.Image()));
    EXPECT_TRUE(SameBytes(*b.image, doc.Image()));
}

TEST(Rek, SizeSectionsThatDisagreeWarnAndLoadTheReconstructionSize) {
    EXPECT_TRUE(Rek::AxisAgrees(0, 0));
    EXPECT_TRUE(Rek::AxisAgrees(32768, 0));
    EXPECT_TRUE(Rek::AxisAgrees(65536, 0));
    EXPECT_TRUE(Rek::AxisAgrees(98304, 0));
    EXPECT_FALSE(Rek::AxisAgrees(40000, -25536));
    EXPECT_TRUE(Rek::AxisAgrees(32768 + 5, 5));

    telvtest::TempDir dir;
    Doc doc(Volume<std::uint8_t>(IMAGE_GREY_8, 40000, 1, 2, [](auto x, auto, auto z) { return std::uint8_t(x + z); }), "w");
    const std::string path = dir.File("wide.rek");
    CBoxes boxes;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("RekSaver", doc, path));
    Loaded loaded = RunLoader("RekLoader", path);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.image->Size().x, 40000);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], "RekLoader|File " + path +
                                 "\nInconsistency in Ostrand REK header found:\nimage size from 'image' section "
                                 "'(-25536,1,2)' does not match size from 'reconstruction parameter' section "
                                 "'(40000,1,2)'.\nImage will be loaded with size '(40000,1,2)'.");
}

TEST(Rek, SaverRefusalsLeaveNoFileAndKeepAnExistingOne) {
    telvtest::TempDir dir;
    CBoxes boxes;
    struct Case {
        const char* what;
        CImage* image;
        double sx, sy;
    } cases[] = {
        {"anisotropic x/y", Grey16(4, 4, 4), 1e-6, 2e-6},
        {"2-D", new CImage(IMAGE_GREY_8, CSize(4, 4)), 1e-6, 1e-6},
        {"float", new CImage(IMAGE_GREY_F, CSize(4, 4, 4)), 1e-6, 1e-6},
    };
    for (Case& c : cases) {
        Doc doc(c.image, "x");
        CZarnHeaderTools::SetSpacing(doc.Image(), c.sx, c.sy, c.sx);
        const std::string path = dir.File(std::string("refused.rek"));
        testing::internal::CaptureStdout();
        const Raised r = Catch([&] { RunSaver("RekSaver", doc, path, true); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.function, "RekSaver Error") << c.what;
        EXPECT_EQ(r.what, "Could not save image '" + path + "'.") << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
    Doc flat(new CImage(IMAGE_GREY_8, CSize(4, 4)));
    EXPECT_FALSE(Accepts("RekSaver", flat));
    // A save into a folder that does not exist fails; an existing file is never emptied.
    Doc good(Grey16(3, 3, 3), "g");
    const std::string existing = dir.File("keep.rek");
    telvtest::WriteFile(existing, "precious");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Catch([&] { RunSaver("RekSaver", good, dir.File("no/such/dir.rek")); }).function, "RekSaver Error");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(telvtest::ReadFile(existing), "precious");
}

TEST(Rek, MonoImagesAreWrittenAsBytesAfterAWarning) {
    telvtest::TempDir dir;
    Doc doc(Volume<std::uint8_t>(IMAGE_BINARY_FG, 5, 4, 3, [](auto x, auto y, auto) { return std::uint8_t((x + y) % 2); }),
            "m");
    CBoxes boxes;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("RekSaver", doc, dir.File("m.rek")));
    Loaded loaded = RunLoader("RekLoader", dir.File("m.rek"));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], "RekSaver|Image is MONO, in the resulting volume there will be present only the values 0 and 1");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded.image->Type() == IMAGE_GREY_8);
    EXPECT_EQ(At<std::uint8_t>(*loaded.image, 1, 0, 2), 1);
}

TEST(Rek, HostileFilesFailCleanly) {
    telvtest::TempDir dir;
    Rek::StRekHeader h = Rek::FreshHeader();
    Rek::Fill(h, 16, 10, 10, 10, 1, 1);
    const std::string header(reinterpret_cast<const char*>(h.bytes), 2048);
    auto write = [&](const char* name, const std::string& bytes) {
        telvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    };
    Rek::StRekHeader twelve = h;
    twelve.bytes[4] = 12;
    Rek::StRekHeader huge = h;
    const std::int32_t big = 0x7fffffff;
    std::memcpy(huge.bytes + 568, &big, 4);
    std::memcpy(huge.bytes + 572, &big, 4);
    std::memcpy(huge.bytes + 576, &big, 4);
    Rek::StRekHeader negative = h;
    const std::int32_t minus = -5;
    std::memcpy(negative.bytes + 568, &minus, 4);
    struct Case {
        std::string path, what;
    } cases[] = {
        {write("short.rek", header.substr(0, 100)),
         "File '" + dir.File("short.rek") + "' is too short for an Ostrand raw volume header of 2048 bytes."},
        {write("bpp.rek", std::string(reinterpret_cast<const char*>(twelve.bytes), 2048) + std::string(2000, 'x')),
         "Ostrand raw volume format bits per pixel 12 not supported."},
        {write("trunc.rek", header + std::string(1999, 'x')),
         "Data file size too small, should be at least 4048 bytes, but is 4047 bytes long."},
        {write("huge.rek", std::string(reinterpret_cast<const char*>(huge.bytes), 2048)),
         "Ostrand raw volume size does not fit into memory."},
        {dir.File("missing.rek"), "Can't open file!"},
        {write("negative.rek", std::string(reinterpret_cast<const char*>(negative.bytes), 2048)),
         "Ostrand raw volume size -5 x 10 x 10 has an extent below 1."},
    };
    CBoxes boxes;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const Raised r = Catch([&] { RunLoader("RekLoader", c.path); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.what, c.what) << c.path;
        EXPECT_NE(out.find("' ... failed"), std::string::npos) << c.path;
        EXPECT_NE(out.find("Exception: "), std::string::npos) << c.path;
    }
    // A compressed volume cut short is refused, naming what the stream held.
    const std::string gz = dir.File("cut.rek.gz");
    {
        gzFile f = gzopen(gz.c_str(), "wb");
        gzwrite(f, h.bytes, 2048);
        const std::string half(1000, '\x01');
        gzwrite(f, half.data(), static_cast<unsigned>(half.size()));
        gzclose(f);
    }
    testing::internal::CaptureStdout();
    const Raised cut = Catch([&] { RunLoader("RekLoader", gz); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cut.what, "Compressed data file too small, should hold at least 4048 bytes, but holds 3048 bytes.");
    EXPECT_EQ(cut.function, "RekLoader");
}

// The pixel size (584) and the slice distance (588) become the spacing: a
// field that holds no finite number refuses the file, naming both values;
// the largest and the smallest finite floats load.
TEST(Rek, APixelSizeOrSliceDistanceThatIsNoFiniteNumberIsRefused) {
    telvtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float biggest = std::numeric_limits<float>::max(), tiniest = std::numeric_limits<float>::min();
    struct Row {
        std::size_t offset;
        float value;
        const char* refusal;  // "" when the file loads
    } rows[] = {
        {584, nan, "Ostrand raw volume pixel size nan or slice distance 2 is no finite number."},
        {584, inf, "Ostrand raw volume pixel size inf or slice distance 2 is no finite number."},
        {584, -inf, "Ostrand raw volume pixel size -inf or slice distance 2 is no finite number."},
        {588, nan, "Ostrand raw volume pixel size 2 or slice distance nan is no finite number."},
        {588, inf, "Ostrand raw volume pixel size 2 or slice distance inf is no finite number."},
        {588, -inf, "Ostrand raw volume pixel size 2 or slice distance -inf is no finite number."},
        {584, biggest, ""}, {588, biggest, ""}, {584, tiniest, ""}, {588, tiniest, ""},
    };
    CBoxes boxes;
    for (const Row& row : rows) {
        SCOPED_TRACE("offset " + std::to_string(row.offset) + " = " + std::to_string(row.value));
        Rek::StRekHeader h = Rek::FreshHeader();
        Rek::Fill(h, 8, 3, 2, 2, 2, 2);
        std::memcpy(h.bytes + row.offset, &row.value, sizeof row.value);
        const std::string path = dir.File("spacing.rek");
        telvtest::WriteFile(path, std::string(reinterpret_cast<const char*>(h.bytes), 2048) + std::string(12, '\x05'));
        Loaded loaded;
        testing::internal::CaptureStdout();
        const Raised r = Catch([&] { loaded = RunLoader("RekLoader", path); });
        const std::string out = testing::internal::GetCapturedStdout();
        if (*row.refusal == '\0') {
            ASSERT_TRUE(loaded) << r.what;
            double sx, sy, sz;
            ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*loaded.image, sx, sy, sz));
            // The loader gives the decimal number the float stands for, in metres.
            EXPECT_EQ(row.offset == 584 ? sx : sz, Files::DecimalOfFloat(row.value, -6));
            EXPECT_EQ(row.offset == 584 ? sz : sx, 2e-6);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(r.function, "RekLoader");
        EXPECT_EQ(r.what, row.refusal);
        EXPECT_NE(out.find("' ... failed"), std::string::npos) << out;
    }
    EXPECT_TRUE(boxes.seen.empty());
}

TEST(Rek, ReadsAFileWrittenByAnIndependentScript) {
    telvtest::TempDir dir;
    const std::string script = std::string(TELV_TEST_SOURCE_DIR) + "/volume_fixtures.py";
    const telvtest::CommandResult made = telvtest::RunProgram({telvtest::Python(), script, "rek", dir.File("py.rek")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    testing::internal::CaptureStdout();
    Loaded loaded = RunLoader("RekLoader", dir.File("py.rek"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.image->Size().x, 6);
    EXPECT_EQ(loaded.image->Size().y, 5);
    EXPECT_EQ(loaded.image->Size().z, 4);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(At<std::uint16_t>(*loaded.image, x, y, z), x + 10 * y + 100 * z);
    double sx, sy, sz;
    CZarnHeaderTools::GetSpacing(*loaded.image, sx, sy, sz);
    EXPECT_NEAR(sx, 1.5e-6, 1e-12);
    EXPECT_NEAR(sz, 2.5e-6, 1e-12);
}

}  // namespace rektest
