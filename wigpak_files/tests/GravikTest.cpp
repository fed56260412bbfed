// Gravik ".gvk" files: the run-length code, round trips and hostile files.
#include <sstream>

#include "FilesTestUtil.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "wigpak_files/Formats/Gravik.h"

using namespace filestest;
using namespace TELV;

namespace {
// The header describes a volume of 1 x 1 x n, so the whole input is one line along z. That is the
// direction in which the format forms its runs.
std::string Encode(const std::vector<unsigned char>& line) {
    StGvkHeader h;
    h.nx = h.ny = 1;
    h.nz = static_cast<std::uint32_t>(line.size());
    h.sz = 1;
    std::ostringstream out;
    EXPECT_TRUE(WriteGvkData(line.data(), h, out));
    return out.str();
}
// The string is built byte by byte, so zeros are kept; a C string would end at the first of them.
std::string Pairs(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}
}  // namespace

TEST(Gravik, RunLengthCodeOfALine) {
    // Each pair is a count followed by a value: three 7s and two 2s give 3 7 2 2.
    EXPECT_EQ(Encode({7, 7, 7, 2, 2}), Pairs({3, 7, 2, 2}));
    // A count fits into one byte. A run that reaches 255 is written at once and counting restarts
    // at 0, so exactly 255 voxels leave a closing pair of count 0, while 256 leave one of count 1.
    EXPECT_EQ(Encode(std::vector<unsigned char>(255, 9)), Pairs({255, 9, 0, 9}));
    EXPECT_EQ(Encode(std::vector<unsigned char>(256, 9)), Pairs({255, 9, 1, 9}));
    std::vector<unsigned char> mixed(255, 9);
    mixed.push_back(4);
    // The empty pair also appears in the middle of a line, before the next value, so a reader must
    // not take count 0 for the end.
    EXPECT_EQ(Encode(mixed), Pairs({255, 9, 0, 9, 1, 4}));
    // Reading skips pairs of count 0 and refuses a run past the end of its line.
    StGvkHeader h;
    h.nx = h.ny = 1;
    h.nz = 3;
    h.sz = 1;
    // The line has 3 voxels; the fourth byte is a marker that shows any write past the end.
    unsigned char line[4] = {0, 0, 0, 0xee};
    // The pairs 0 5 and 0 5 add nothing, 2 1 fills voxels 0 and 1, and 1 3 fills voxel 2, giving 1
    // 1 3.
    std::istringstream ok(Pairs({0, 5, 2, 1, 0, 5, 1, 3}));
    EXPECT_TRUE(ReadGvkData(line, h, ok));
    EXPECT_EQ(line[0], 1);
    EXPECT_EQ(line[2], 3);
    std::istringstream over(Pairs({4, 1}));
    EXPECT_FALSE(ReadGvkData(line, h, over));
    // The run of 4 was refused without touching the byte behind the line.
    EXPECT_EQ(line[3], 0xee);
}

TEST(Gravik, SavesAndLoadsWithFooterAndWarnsAboutAnisotropy) {
    telvtest::TempDir dir;
    CBoxes boxes;
    Doc flat(Volume<std::uint8_t>(IMAGE_GREY_8, 4, 3, 0, [](auto x, auto y, auto) { return std::uint8_t(x * 3 + y); }),
             "flat");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunSaver("GVKSaver", flat, dir.File("flat.gvk")));
    Loaded loaded = RunLoader("GVKLoader", dir.File("flat.gvk"));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const std::string bytes = telvtest::ReadFile(dir.File("flat.gvk"));
    EXPECT_EQ(bytes.substr(0, 4), "gvk1");
    const std::uint32_t footer = *reinterpret_cast<const std::uint32_t*>(bytes.data() + 4);
    // The footer starts after the 20 bytes of the header and 4 * 3 lines of one pair each: 20 + 24
    // = 44.
    EXPECT_EQ(footer, 20u + 12 * 2);
    EXPECT_EQ(bytes.substr(footer), "VoxelLength 1\n");
    EXPECT_NE(out.find("Gravik Save Plugin: Saving '"), std::string::npos);
    EXPECT_NE(out.find("GVKLoader: Loading '" + dir.File("flat.gvk") + "' ... ok"), std::string::npos);
    ASSERT_TRUE(loaded);
    // The header stores three extents, so a flat image comes back as a volume of depth 1.
    EXPECT_EQ(loaded.image->Size().Dim(), 3u);
    EXPECT_EQ(loaded.image->Size().z, 1);
    // The voxel at x = 3, y = 2 was made as 3 * 3 + 2 = 11, which would differ if x and y were
    // swapped.
    EXPECT_EQ(At<std::uint8_t>(*loaded.image, 3, 2, 0), 11);
    EXPECT_EQ(History(*loaded.image), "GVK File Name: flat.gvk");
    EXPECT_TRUE(boxes.seen.empty());

    // Each line holds two runs of 300 voxels, and 300 = 255 + 45, so both have to be split into
    // several pairs and joined again on loading.
    Doc vol(Volume<std::uint8_t>(IMAGE_GREY_8, 5, 4, 600, [](auto x, auto, auto z) { return std::uint8_t(z < 300 ? x : 7); }),
            "v");
    CZarnHeaderTools::SetSpacing(vol.Image(), 1e-6, 1e-6, 2e-6);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunSaver("GVKSaver", vol, dir.File("v.gvk")));
    Loaded back = RunLoader("GVKLoader", dir.File("v.gvk"));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Gravik Save Plugin: Gravik format does not support anisotropic pixel spacing."),
              std::string::npos);
    // The warning goes to stderr and to one message box; the flat image before it raised none.
    ASSERT_EQ(boxes.seen.size(), 1u);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameBytes(*back.image, vol.Image()));
    double sx, sy, sz;
    CZarnHeaderTools::GetSpacing(*back.image, sx, sy, sz);
    EXPECT_DOUBLE_EQ(sx, 1e-6);
    // One voxel length is stored for all axes, so the z spacing of 2e-6 is lost and returns as
    // 1e-6.
    EXPECT_DOUBLE_EQ(sz, 1e-6);
    Doc sixteen(new CImage(IMAGE_GREY_16, CSize(2, 2, 2)));
    EXPECT_FALSE(Accepts("GVKSaver", sixteen));
}

TEST(Gravik, HostileFiles) {
    telvtest::TempDir dir;
    auto file = [&](const char* name, const std::string& bytes) {
        telvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    };
    // The 20 bytes are the mark, a footer offset of 0, and the extents 2, 1 and 3, low byte first:
    // two lines of three voxels.
    const std::string head = std::string("gvk1") + Pairs({0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0});
    // Filling the table also writes the files. Two lines need at least two pairs, so cut.gvk, with
    // one, is refused by its size alone, whereas cutrun.gvk has enough bytes and fails only when
    // its second line ends at 2 of 3 voxels.
    struct Case {
        std::string path, what;
    } cases[] = {
        {file("magic.gvk", "gvk2" + head.substr(4)), "Can't read header!"},
        {file("short.gvk", head.substr(0, 10)), "Can't read header!"},
        {file("cut.gvk", head + Pairs({3, 1})), "Can't read data! (the file of 22 bytes cannot hold 2 x 1 lines of 3 voxels)"},
        {file("cutrun.gvk", head + Pairs({3, 1, 2, 2})), "Can't read data! (the file of 24 bytes ends before all lines are filled)"},
        {file("over.gvk", head + Pairs({3, 1, 4, 2})), "Can't read data! (a run in the file of 24 bytes passes the end of its line)"},
        {file("huge.gvk", std::string("gvk1") + Pairs({0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})),
         "Can't read data! (a volume of 4294967295 x 4294967295 x 4294967295 voxels does not fit into memory)"},
        {file("large.gvk", std::string("gvk1") + Pairs({0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0})),
         "Can't read data! (The volume of 1073741824 bytes is larger than the memory available (1073741824 bytes).)"},
        // Lines without voxels, however many lines the head names.
        {file("empty.gvk", std::string("gvk1") + Pairs({0, 0, 0, 0, 255, 255, 255, 127, 255, 255, 255, 127, 0, 0, 0, 0})),
         "Can't read header! (the size 2147483647 x 2147483647 x 0 has an extent below 1)"},
        {dir.File("none.gvk"), "Can't open file!"},
    };
    // 2^20 KiB are 1073741824 bytes, exactly the 1024^3 voxels of large.gvk, so a volume that
    // equals the limit is refused too. The call returns the former setting, which is put back
    // after the loop.
    const std::uint64_t available = CInputFile::SetAvailableKiBForTest(1u << 20);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const Raised r = Catch([&] { RunLoader("GVKLoader", c.path); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.what, c.what) << c.path;
        EXPECT_EQ(r.function, "GVKLoader") << c.path;
        EXPECT_NE(out.find("GVKLoader Exception: GVKLoader: " + c.what), std::string::npos) << out;
    }
    CInputFile::SetAvailableKiBForTest(available);
    // No footer: spacing 0.
    testing::internal::CaptureStdout();
    Loaded bare = RunLoader("GVKLoader", file("bare.gvk", head + Pairs({3, 1, 3, 2})));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bare);
    // Starting from 1 shows that the 0 checked below was really written by GetSpacing.
    double sx = 1, sy = 1, sz = 1;
    CZarnHeaderTools::GetSpacing(*bare.image, sx, sy, sz);
    EXPECT_EQ(sx, 0.0);
}
