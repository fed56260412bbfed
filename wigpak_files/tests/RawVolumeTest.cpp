// Raw volumes: parameter guessing from file size and contents, reading a box
// of a file (crop, byte order, sign, orientation, ASCII), and the loader's
// refusals. The dialog itself runs on an X display (gl/RawFormGlTest.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FilesTestUtil.h"
#include "korlib2core/Value/CValueLong.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "wigpak_files/Formats/RawVolume.h"
#include "wigpak_files/Plugins/RawImageLoader.h"

using namespace filestest;
using namespace TELV;

namespace {

std::string Sparse(telvtest::TempDir& dir, const std::string& name, std::uint64_t size) {
    const std::string path = dir.File(name);
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
    return path;
}

std::string Bytes(telvtest::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    telvtest::WriteFile(path, bytes);
    return path;
}

struct StKnown {
    std::int32_t width = -2, height = -2, depth = -2, type = -2, offset = -2;
};

CValueMap Known(const StKnown& k) {
    CValueMap p;
    if (k.width != -2) RawParams::SetLong(p, "ImageWidth", k.width);
    if (k.height != -2) RawParams::SetLong(p, "ImageHeight", k.height);
    if (k.depth != -2) RawParams::SetLong(p, "ImageDepth", k.depth);
    if (k.type != -2) RawParams::SetLong(p, "ImageType", k.type);
    if (k.offset != -2) RawParams::SetLong(p, "DataOffset", k.offset);
    return p;
}

std::int32_t L(const CValueMap& p, const char* key) {
    std::int32_t v = -99;
    EXPECT_TRUE(RawParams::Long(p, key, v)) << key;
    return v;
}
bool B(const CValueMap& p, const char* key) {
    bool v = false;
    EXPECT_TRUE(RawParams::Bool(p, key, v)) << key;
    return v;
}

CRawVolumeReader::Matrix Xyz() { return CRawVolumeReader::GetOrientationFromID(0); }

}  // namespace

// File size (and what is known) -> extents, bytes per pixel, type, header.
TEST(RawGuess, SizeTable) {
    telvtest::TempDir dir;
    struct Row {
        const char* what;
        std::uint64_t size;
        StKnown known;
        std::int32_t w, h, d, type, offset;
        int bpp;
        std::int64_t length;
        int state;
    };
    const Row rows[] = {
        {"16 MiB, nothing known", 16777216, {}, 256, 256, 256, 2, 0, 1, 16777216, 0},
        {"32 MiB: the first whole candidate is 2 bytes", 33554432, {}, 256, 256, 256, 3, 0, 2, 33554432, 0},
        {"24e6: 3 bytes found, then 1 byte", 24000000, {}, 200, 200, 200, 2, 16000000, 1, 8000000, 0},
        {"512 x 512 x 16 bit known", 1024 + 2ull * 512 * 512 * 100, {512, 512, -2, 3}, 512, 512, 100, 3, 1024, 2,
         2ll * 512 * 512 * 100, 0},
        {"width 100 known", 1000000, {100}, 100, 100, 100, 2, 0, 1, 1000000, 0},
        {"data one byte shorter: header 0, not 1", 16777217, {256, 256, 256}, 256, 256, 256, 2, 0, 1, 16777216, 0},
        {"header beyond the file is lowered", 4096, {-2, -2, -2, -2, 5000}, 1, 1, 1, 2, 4095, 1, 1, 0},
        {"300^3 in 16 MiB: negative header", 16777216, {300, 300, 300}, 300, 300, 300, 2, -10222784, 1, 27000000, 1},
        {"a known extent past a float's whole numbers stays exact", 16777217, {16777217, 1, 1, 2}, 16777217, 1, 1,
         2, 0, 1, 16777217, 0},
        {"a given 0 becomes 1", 1000, {0, 0, -2, 2}, 1, 1, 1000, 2, 0, 1, 1000, 0},
        {"empty file", 0, {}, 0, 0, 0, 2, 0, 1, 0, 1},
        // Extents whose data would not fit into 64 bits mark the geometry
        // invalid; nothing wraps around.
        {"overflowing extents", 4096, {2147483647, 2147483647, 2147483647, 5}, 2147483647, 2147483647, 2147483647, 5,
         -2147483648, 4, INT64_MAX, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = Sparse(dir, "f.raw", r.size);
        CRawVolumeReader reader;
        reader.SetFile(path, static_cast<std::int64_t>(r.size));
        CValueMap p = Known(r.known);
        reader.GuessParameters(p, static_cast<std::int64_t>(r.size), path);
        EXPECT_EQ(L(p, "ImageWidth"), r.w);
        EXPECT_EQ(L(p, "ImageHeight"), r.h);
        EXPECT_EQ(L(p, "ImageDepth"), r.d);
        EXPECT_EQ(L(p, "ImageType"), r.type);
        EXPECT_EQ(L(p, "DataOffset"), r.offset);
        EXPECT_EQ(reader.BytesPerPixel(), r.bpp);
        EXPECT_EQ(reader.DataLength(), r.length);
        EXPECT_EQ(reader.State(), r.state);
        // Zero bytes are no text; an empty file holds no numbers at all.
        EXPECT_EQ(B(p, "isASCII"), r.size == 0);
        EXPECT_TRUE(B(p, "WidthFirst"));
        EXPECT_EQ(L(p, "ImageLocality"), 0);
    }
}

TEST(RawGuess, KindsSignSwapAndUnknownTypes) {
    telvtest::TempDir dir;
    const std::string path = Sparse(dir, "f.raw", 2 * 64 * 64 * 64);
    CRawVolumeReader reader;
    reader.SetFile(path, 2 * 64 * 64 * 64);
    // A value of another kind counts as absent.
    CValueMap p;
    p.SetEntry(CValue_Key("ImageWidth"), new CValueString("64"));
    p.SetEntry(CValue_Key("isSigned"), new CValueLong(1));
    RawParams::SetBool(p, "SwapEndianess", true);
    reader.GuessParameters(p, 2 * 64 * 64 * 64, path);
    EXPECT_EQ(L(p, "ImageWidth"), 64);
    EXPECT_EQ(L(p, "ImageType"), 3);
    EXPECT_FALSE(B(p, "isSigned"));
    EXPECT_TRUE(B(p, "SwapEndianess"));
    // The swap decision survives a guess that does not name it.
    CValueMap empty;
    reader.GuessParameters(empty, 2 * 64 * 64 * 64, path);
    EXPECT_TRUE(B(empty, "SwapEndianess"));
    // The sign counts only for the integer grey types.
    CValueMap sign = Known({-2, -2, -2, 3});
    RawParams::SetBool(sign, "isSigned", true);
    reader.GuessParameters(sign, 2 * 64 * 64 * 64, path);
    EXPECT_TRUE(B(sign, "isSigned"));
    CValueMap floats = Known({-2, -2, -2, 5});
    RawParams::SetBool(floats, "isSigned", true);
    reader.GuessParameters(floats, 2 * 64 * 64 * 64, path);
    EXPECT_FALSE(B(floats, "isSigned"));
    // Type ids the loader does not know fail before the map is written.
    for (std::int32_t id : {0, 6, 10, -5}) {
        CValueMap bad = Known({-2, -2, -2, id});
        EXPECT_EQ(Catch([&] { reader.GuessParameters(bad, 100, path); }).what, "Unknown image type");
        EXPECT_FALSE(bad.HasEntry(CValue_Key("ImageWidth")));
    }
    // A header longer than 2^31 - 1 is flagged.
    CRawVolumeReader big;
    CValueMap header = Known({1000, 1000, 1000, 2});
    big.GuessParameters(header, 5000000000ll, path);
    EXPECT_EQ(big.DataOffset(), 4000000000ll);
    EXPECT_EQ(big.State(), CRawVolumeReader::c_nHeaderTooLong);
}

TEST(RawGuess, AsciiScanDetectsTypesAndIsCached) {
    telvtest::TempDir dir;
    struct Row {
        const char* text;
        bool ascii;
        std::int64_t length;
        std::int32_t type;
    } rows[] = {{"1 2 300\n", true, 6, 3},     {"1.5 2", true, 8, 5},        {"1 x 2", false, 0, 0},
                {"7\t8\r\n255 0\n", true, 4, 2}, {"65536 1", true, 8, 4},      {"5000000000", true, 4, 5},
                {"1e39", false, 0, 0},          {"nan 1", false, 0, 0},      {"12abc", false, 0, 0},
                {"-3 4", true, 2, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string path = Bytes(dir, "a.txt", r.text);
        CRawVolumeReader reader;
        std::int64_t length = -1;
        std::int32_t type = -1;
        EXPECT_EQ(reader.ASCIIDataLength(length, type, 0, path), r.ascii);
        if (r.ascii) {
            EXPECT_EQ(length, r.length);
            EXPECT_EQ(type, r.type);
        }
    }
    // A number across the reader's 1 MiB blocks; a token longer than any number.
    {
        CRawVolumeReader across;
        std::int64_t length = 0;
        std::int32_t type = 0;
        ASSERT_TRUE(across.ASCIIDataLength(length, type, 0, Bytes(dir, "b.txt", std::string(1048570, ' ') + "123456789 5")));
        EXPECT_EQ(length, 8);
        EXPECT_EQ(type, 4);
        CRawVolumeReader longToken;
        EXPECT_FALSE(longToken.ASCIIDataLength(length, type, 0, Bytes(dir, "l.txt", "1 " + std::string(5000, '0') + "1")));
    }
    // The offset skips characters; the first scan is kept for the file.
    const std::string path = Bytes(dir, "h.txt", "HEADER\n10 20 30 40\n");
    CRawVolumeReader reader;
    std::int64_t length = 0;
    std::int32_t type = 0;
    EXPECT_FALSE(reader.ASCIIDataLength(length, type, 0, path));
    ASSERT_TRUE(reader.ASCIIDataLength(length, type, 7, path));
    EXPECT_EQ(length, 4);
    telvtest::WriteFile(path, "garbage");
    EXPECT_TRUE(reader.ASCIIDataLength(length, type, 7, path));
    EXPECT_EQ(length, 4);
    reader.SetFile(path, 7);
    EXPECT_FALSE(reader.ASCIIDataLength(length, type, 0, path));
    EXPECT_EQ(Catch([&] { reader.ASCIIDataLength(length, type, 0, dir.File("missing.txt")); }).what,
              "Could not open file");

    // A guess on a text file: ASCII, header 0, type from the numbers.
    const std::string text = Bytes(dir, "v.txt", "0 1 2 3 4 5 6 700\n");
    CRawVolumeReader guess;
    CValueMap p;
    guess.GuessParameters(p, 18, text);
    EXPECT_TRUE(B(p, "isASCII"));
    EXPECT_EQ(L(p, "ImageType"), 3);
    EXPECT_EQ(L(p, "DataOffset"), 0);
    EXPECT_EQ(L(p, "ImageWidth") * L(p, "ImageHeight") * L(p, "ImageDepth"), 8);
    // "isASCII" false skips the scan.
    CValueMap binary;
    RawParams::SetBool(binary, "isASCII", false);
    CRawVolumeReader noScan;
    noScan.GuessParameters(binary, 18, text);
    EXPECT_FALSE(B(binary, "isASCII"));
    EXPECT_EQ(L(binary, "ImageType"), 2);
}

TEST(RawTypes, IdsAndOrientations) {
    std::int32_t id = 0;
    CRawVolumeReader::IDFromType(IMAGE_RGB_8, id);
    EXPECT_EQ(id, 6);
    CRawVolumeReader::IDFromType(CRawVolumeReader::PlanarRgba16(), id);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(CRawVolumeReader::PlanarRgba16().BytesPerPixel(), 8);
    EXPECT_EQ(Catch([&] { CRawVolumeReader::IDFromType(IMAGE_BOOL, id); }).what, "Unsupported type");
    IImage::CType type(IMAGE_UNKNOWN);
    CRawVolumeReader::TypeFromID(-1, type);
    EXPECT_TRUE(type == IMAGE_BINARY_FG);
    CRawVolumeReader::TypeFromID(5, type);
    EXPECT_TRUE(type == IMAGE_GREY_F);
    Raised r = Catch([&] { CRawVolumeReader::TypeFromID(6, type); });
    EXPECT_EQ(r.what, "Unknown image type");
    EXPECT_EQ(r.function, "CRawImageLoader::TypeFromID");
    EXPECT_EQ(Catch([&] { CRawVolumeReader::GetOrientationFromID(6); }).what, "Unknown orientation type");
    const char* names[6] = {"(1,2,3)", "(1,3,2)", "(2,1,3)", "(2,3,1)", "(3,1,2)", "(3,2,1)"};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(CRawVolumeReader::Reorient(CSize(1, 2, 3), CRawVolumeReader::GetOrientationFromID(i)).ToString(),
                  names[i]);
}

TEST(RawLoad, ByteOrderSignBinaryAndShortFiles) {
    telvtest::TempDir dir;
    // Signed 16-bit values in the opposite byte order: swap first, then the
    // sign conversion.
    CRawVolumeReader reader;
    reader.SetFile(Bytes(dir, "s.raw", std::string("\x80\x00\x00\x00\x7f\xff", 6)), 6);
    CValueMap p = Known({3, 1, 1, 3, 0});
    reader.GuessParameters(p, 6, reader.FileName());
    std::unique_ptr<CImage> img(
        reader.LoadImage(IMAGE_GREY_16, CSize(0, 0, 0), CSize(3, 1, 1), CSize(3, 1, 1), Xyz(), true, true));
    EXPECT_EQ(At<std::uint16_t>(*img, 0, 0, 0), 0);
    EXPECT_EQ(At<std::uint16_t>(*img, 1, 0, 0), 32768);
    EXPECT_EQ(At<std::uint16_t>(*img, 2, 0, 0), 65535);
    // 32-bit signed and float, swapped.
    CRawVolumeReader r32;
    r32.SetFile(Bytes(dir, "i.raw", std::string("\xff\xff\xff\xfe\x3f\x80\x00\x00", 8)), 8);
    CValueMap p32 = Known({2, 1, 1, 4, 0});
    r32.GuessParameters(p32, 8, r32.FileName());
    img.reset(r32.LoadImage(IMAGE_GREY_32, CSize(0, 0, 0), CSize(1, 1, 1), CSize(2, 1, 1), Xyz(), true, true));
    EXPECT_EQ(At<std::uint32_t>(*img, 0, 0, 0), 2147483646u);
    CValueMap pf = Known({2, 1, 1, 5, 0});
    r32.GuessParameters(pf, 8, r32.FileName());
    img.reset(r32.LoadImage(IMAGE_GREY_F, CSize(1, 0, 0), CSize(1, 1, 1), CSize(2, 1, 1), Xyz(), true, true));
    EXPECT_EQ(At<float>(*img, 0, 0, 0), 1.0f);

    // Binary data 0, 1, 7 load as 0, 255, 255 and normalise to 0, 1, 1.
    CRawVolumeReader mono;
    mono.SetFile(Bytes(dir, "m.raw", std::string("\x00\x01\x07", 3)), 3);
    CValueMap pm = Known({3, 1, 1, 1, 0});
    mono.GuessParameters(pm, 3, mono.FileName());
    img.reset(mono.LoadImage(IMAGE_BINARY_FG, CSize(0, 0, 0), CSize(3, 1, 1), CSize(3, 1, 1), Xyz(), false, false));
    EXPECT_EQ(At<std::uint8_t>(*img, 0, 0, 0), 0);
    EXPECT_EQ(At<std::uint8_t>(*img, 1, 0, 0), 255);
    EXPECT_EQ(At<std::uint8_t>(*img, 2, 0, 0), 255);
    CRawImageLoader::NormaliseBinary(img.get());
    EXPECT_EQ(At<std::uint8_t>(*img, 1, 0, 0), 1);
    EXPECT_EQ(At<std::uint8_t>(*img, 2, 0, 0), 1);
    CRawImageLoader::NormaliseBinary(nullptr);

    // A file shorter than the parameters claim: the missing pixels are 0.
    CRawVolumeReader shortFile;
    shortFile.SetFile(Bytes(dir, "short.raw", "\x05\x06\x07"), 3);
    CValueMap ps = Known({2, 2, 2, 2, 0});
    shortFile.GuessParameters(ps, 3, shortFile.FileName());
    img.reset(shortFile.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(2, 2, 2), CSize(2, 2, 2), Xyz(), false, false));
    EXPECT_EQ(At<std::uint8_t>(*img, 0, 1, 0), 7);
    EXPECT_EQ(At<std::uint8_t>(*img, 1, 1, 0), 0);
    EXPECT_EQ(At<std::uint8_t>(*img, 1, 1, 1), 0);
    EXPECT_EQ(shortFile.RequiredFileUnits(CSize(0, 0, 0), CSize(2, 2, 2), CSize(2, 2, 2)), 8);
    EXPECT_EQ(shortFile.RequiredFileUnits(CSize(0, 0, 0), CSize(1, 2, 1), CSize(2, 2, 2)), 3);
}

TEST(RawLoad, OrientationCropAndAscii) {
    telvtest::TempDir dir;
    // File of 12 x 22 x 33 16-bit values holding their own index.
    const std::int64_t W = 12, H = 22, D = 33;
    std::string bytes;
    for (std::int64_t i = 0; i < W * H * D; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(i);
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    CRawVolumeReader reader;
    reader.SetFile(Bytes(dir, "o.raw", bytes), static_cast<std::int64_t>(bytes.size()));
    CValueMap p = Known({12, 22, 33, 3, 0});
    reader.GuessParameters(p, static_cast<std::int64_t>(bytes.size()), reader.FileName());
    // YZX on a crop of 10 x 20 x 30 gives 20 x 30 x 10; image (x, y, z) is
    // the crop's file pixel (z, x, y).
    std::unique_ptr<CImage> img(reader.LoadImage(IMAGE_GREY_16, CSize(1, 2, 3), CSize(10, 20, 30), CSize(W, H, D),
                                                 CRawVolumeReader::GetOrientationFromID(3), false, false));
    EXPECT_EQ(img->Size().ToString(), "(20,30,10)");
    for (auto [x, y, z] : {std::array<std::int64_t, 3>{0, 0, 0}, {19, 29, 9}, {5, 7, 2}, {13, 0, 8}}) {
        const std::int64_t fx = z + 1, fy = x + 2, fz = y + 3;
        EXPECT_EQ(At<std::uint16_t>(*img, x, y, z), static_cast<std::uint16_t>((fz * H + fy) * W + fx));
    }

    // ASCII: the crop offset skips (oz * H + oy) * W + ox numbers.
    std::string text;
    for (int i = 0; i < 5 * 4 * 3; ++i) text += std::to_string(i) + ((i % 5) == 4 ? "\n" : " ");
    CRawVolumeReader ascii;
    const std::string path = Bytes(dir, "a.txt", "hdr\n" + text);
    ascii.SetFile(path, static_cast<std::int64_t>(text.size()) + 4);
    CValueMap pa = Known({5, 4, 3, -2, 4});
    ascii.GuessParameters(pa, static_cast<std::int64_t>(text.size()) + 4, path);
    ASSERT_TRUE(ascii.IsASCII());
    for (auto [type, id] : {std::pair<const IImage::CType*, int>{&IMAGE_GREY_8, 2}, {&IMAGE_GREY_F, 5}}) {
        CValueMap pt = Known({5, 4, 3, id, 4});
        ascii.GuessParameters(pt, static_cast<std::int64_t>(text.size()) + 4, path);
        img.reset(ascii.LoadImage(*type, CSize(1, 2, 1), CSize(2, 2, 2), CSize(5, 4, 3), Xyz(), false, false));
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    const int expected = ((z + 1) * 4 + (y + 2)) * 5 + (x + 1);
                    if (id == 2) EXPECT_EQ(At<std::uint8_t>(*img, x, y, z), expected);
                    else EXPECT_EQ(At<float>(*img, x, y, z), float(expected));
                }
    }
    // Out-of-range numbers are clamped to the type; signed ones shifted.
    CRawVolumeReader clamp;
    const std::string cpath = Bytes(dir, "c.txt", "-200 300 -1 127\n");
    clamp.SetFile(cpath, 16);
    CValueMap pc = Known({4, 1, 1, 2, 0});
    clamp.GuessParameters(pc, 16, cpath);
    img.reset(clamp.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(4, 1, 1), CSize(4, 1, 1), Xyz(), false, false));
    EXPECT_EQ(At<std::uint8_t>(*img, 0, 0, 0), 0);
    EXPECT_EQ(At<std::uint8_t>(*img, 1, 0, 0), 255);
    img.reset(clamp.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(4, 1, 1), CSize(4, 1, 1), Xyz(), true, false));
    EXPECT_EQ(At<std::uint8_t>(*img, 0, 0, 0), 0);
    EXPECT_EQ(At<std::uint8_t>(*img, 2, 0, 0), 127);
    EXPECT_EQ(At<std::uint8_t>(*img, 3, 0, 0), 255);
}

// Boxes outside the file's extents and unknown types are refused with a
// clear message before anything is allocated.
TEST(RawLoad, RefusesBoxesOutsideTheExtents) {
    telvtest::TempDir dir;
    CRawVolumeReader reader;
    reader.SetFile(Sparse(dir, "z.raw", 1000), 1000);
    CValueMap p = Known({10, 10, 10, 2, 0});
    reader.GuessParameters(p, 1000, reader.FileName());
    struct Row {
        CSize offset, size, extents;
    } rows[] = {{CSize(0, 0, 0), CSize(11, 10, 10), CSize(10, 10, 10)},
                {CSize(5, 0, 0), CSize(6, 10, 10), CSize(10, 10, 10)},
                {CSize(-1, 0, 0), CSize(1, 1, 1), CSize(10, 10, 10)},
                {CSize(0, 0, 0), CSize(0, 1, 1), CSize(10, 10, 10)},
                {CSize(INT64_MAX, 0, 0), CSize(2, 1, 1), CSize(10, 10, 10)}};
    for (const Row& r : rows) {
        Raised raised = Catch([&] { delete reader.LoadImage(IMAGE_GREY_8, r.offset, r.size, r.extents, Xyz(), false, false); });
        EXPECT_EQ(raised.function, "CRawImageLoader::LoadImage");
        EXPECT_NE(raised.what.find("does not lie inside the extents"), std::string::npos) << raised.what;
    }
    // A pixel type whose width differs from the guessed bytes per pixel.
    EXPECT_EQ(Catch([&] {
                  delete reader.LoadImage(IMAGE_GREY_16, CSize(0, 0, 0), CSize(1, 1, 1), CSize(10, 10, 10), Xyz(),
                                          false, false);
              }).what,
              "Unsupported number of bytes per pixel");
    // Huge boxes of a tiny file: the byte count saturates instead of wrapping.
    EXPECT_EQ(reader.RequiredFileUnits(CSize(0, 0, 0), CSize(2147483647, 2147483647, 2147483647),
                                       CSize(2147483647, 2147483647, 2147483647)),
              INT64_MAX);
    reader.SetFile(dir.File("gone.raw"), 10);
    EXPECT_EQ(Catch([&] {
                  delete reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(1, 1, 1), CSize(1, 1, 1), Xyz(), false,
                                          false);
              }).what,
              "Could not open file");
}

// numpy reads the same file: crop, byte swap, sign conversion and each of the
// six orientations.
TEST(RawLoad, MatchesNumpyInEveryOrientation) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    const std::string script = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
vol = rng.integers(-32768, 32767, size=(6, 5, 7), dtype=np.int16)   # D, H, W
hdr = b'H' * 13
open(d + '/n.raw', 'wb').write(hdr + vol.astype('>i2').tobytes())
crop = vol[1:5, 2:5, 1:6]                        # oz, oy, ox = 1, 2, 1; size 5 x 3 x 4
u = (crop.astype(np.int32) + 32768).astype(np.uint16)
f = u.transpose(2, 1, 0)                         # [fx, fy, fz]
axes = [(0,1,2), (0,2,1), (1,0,2), (1,2,0), (2,0,1), (2,1,0)]
for i, a in enumerate(axes):
    img = f.transpose(a)                         # [ix, iy, iz]
    open(d + '/e%d.raw' % i, 'wb').write(img.transpose(2, 1, 0).astype('<u2').tobytes())
)";
    const auto run = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string path = dir.File("n.raw");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    CRawVolumeReader reader;
    reader.SetFile(path, size);
    CValueMap p = Known({7, 5, 6, 3, 13});
    reader.GuessParameters(p, size, path);
    for (unsigned id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        std::unique_ptr<CImage> img(reader.LoadImage(IMAGE_GREY_16, CSize(1, 2, 1), CSize(5, 3, 4), CSize(7, 5, 6),
                                                     CRawVolumeReader::GetOrientationFromID(id), true, true));
        const std::string expected = telvtest::ReadFile(dir.File("e" + std::to_string(id) + ".raw"));
        ASSERT_EQ(expected.size(), img->Buffer().Size());
        EXPECT_EQ(std::memcmp(expected.data(), img->Buffer().Ptr(), expected.size()), 0);
    }
}

// Boxes of whole rows but only some rows of each slice, over several slices:
// the box is no run of whole slices, so each slice's rows are read where
// they lie. numpy crops the same files: one byte, 16 bits big-endian and
// signed (swapped, sign converted), 32-bit floats big-endian, axes kept and
// exchanged, the box at the slices' first rows, in their middle and at their
// last, and a file that ends inside the box (0 past its end).
TEST(RawLoad, WholeRowsOfPartOfEachSliceMatchNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct StBox {
        const char* what;
        CSize extents, offset, crop;
        unsigned orientation;
        const char* kind;  // "u1", "i2" or "f4"
        int header;
        int cut;  // bytes missing at the file's end
    };
    const StBox boxes[] = {
        {"middle rows, 8-bit", CSize(6, 7, 5), CSize(0, 2, 1), CSize(6, 3, 3), 0, "u1", 0, 0},
        {"first rows, 8-bit, with a header", CSize(6, 7, 5), CSize(0, 0, 0), CSize(6, 5, 5), 0, "u1", 9, 0},
        {"last rows, 8-bit, axes exchanged", CSize(6, 7, 5), CSize(0, 4, 2), CSize(6, 3, 3), 5, "u1", 0, 0},
        {"middle rows, 16-bit swapped and signed", CSize(5, 6, 4), CSize(0, 1, 0), CSize(5, 4, 4), 0, "i2", 3, 0},
        {"16-bit, swapped and signed, axes exchanged", CSize(5, 6, 4), CSize(0, 2, 1), CSize(5, 2, 3), 3, "i2", 0, 0},
        {"32-bit floats, swapped", CSize(3, 8, 3), CSize(0, 3, 0), CSize(3, 4, 3), 0, "f4", 0, 0},
        {"the file ends inside the box", CSize(6, 7, 5), CSize(0, 1, 2), CSize(6, 4, 3), 0, "u1", 0, 6 * 7 + 20},
    };
    std::vector<std::string> args;
    telvtest::TempDir dir;
    args.push_back(dir.Path());
    for (const StBox& b : boxes) {
        std::string spec;
        for (const std::int64_t v : {b.extents.x, b.extents.y, b.extents.z, b.offset.x, b.offset.y, b.offset.z, b.crop.x,
                                     b.crop.y, b.crop.z, std::int64_t(b.orientation), std::int64_t(b.header),
                                     std::int64_t(b.cut)})
            spec += std::to_string(v) + ",";
        args.push_back(spec + b.kind);
    }
    const std::string script = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(5)
axes = [(0,1,2), (0,2,1), (1,0,2), (1,2,0), (2,0,1), (2,1,0)]
stored = {'u1': 'u1', 'i2': '>i2', 'f4': '>f4'}
for i, spec in enumerate(sys.argv[2:]):
    f = spec.split(',')
    W, H, D, ox, oy, oz, cx, cy, cz, orient, header, cut = map(int, f[:12])
    kind = f[12]
    if kind == 'f4':
        vol = rng.standard_normal((D, H, W)).astype(stored[kind])
    else:
        info = np.iinfo(np.dtype(kind))
        vol = rng.integers(info.min, info.max + 1, size=(D, H, W)).astype(stored[kind])
    data = b'H' * header + vol.tobytes()
    data = data[:len(data) - cut]
    open(d + '/v%d.raw' % i, 'wb').write(data)
    # What the file holds, zero bytes past its end.
    held = np.frombuffer(data[header:] + b'\0' * cut, dtype=stored[kind]).reshape(D, H, W)
    crop = held[oz:oz + cz, oy:oy + cy, ox:ox + cx]
    if kind == 'i2':
        crop = (crop.astype(np.int32) + 32768).astype('<u2')
    else:
        crop = crop.astype('<' + kind if kind != 'u1' else 'u1')
    img = crop.transpose(2, 1, 0).transpose(axes[orient])   # [ix, iy, iz]
    open(d + '/e%d.raw' % i, 'wb').write(np.ascontiguousarray(img.transpose(2, 1, 0)).tobytes())
)";
    const auto run = telvtest::RunPython(script, args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        const StBox& b = boxes[i];
        SCOPED_TRACE(b.what);
        const std::string kind = b.kind;
        const std::string path = dir.File("v" + std::to_string(i) + ".raw");
        CRawVolumeReader reader;
        reader.OpenFile(path);
        const int id = kind == "u1" ? 2 : kind == "i2" ? 3 : 5;
        CValueMap p = Known({static_cast<std::int32_t>(b.extents.x), static_cast<std::int32_t>(b.extents.y),
                             static_cast<std::int32_t>(b.extents.z), id, b.header});
        RawParams::SetBool(p, "isASCII", false);
        reader.GuessParameters(p, reader.FileSize(), path);
        const IImage::CType& type = id == 2 ? IMAGE_GREY_8 : id == 3 ? IMAGE_GREY_16 : IMAGE_GREY_F;
        const bool wide = id != 2;
        const CRawVolumeReader::Matrix m = CRawVolumeReader::GetOrientationFromID(b.orientation);
        std::unique_ptr<CImage> image(reader.LoadImage(type, b.offset, b.crop, b.extents, m, wide, wide));
        ASSERT_EQ(image->Size(), CRawVolumeReader::Reorient(b.crop, m));
        const std::string expected = telvtest::ReadFile(dir.File("e" + std::to_string(i) + ".raw"));
        ASSERT_EQ(expected.size(), image->Buffer().Size());
        EXPECT_EQ(std::memcmp(expected.data(), image->Buffer().Ptr(), expected.size()), 0);
    }
}

TEST(RawImageLoader, FactoryCancelAndMissingFile) {
    std::unique_ptr<CPluginBase> loader = Create("RawImageLoader");
    ASSERT_TRUE(loader);
    EXPECT_NE(dynamic_cast<CRawImageLoader*>(loader.get()), nullptr);
    CValueMap setup;
    setup.SetEntry(CValue_Key("x"), new CValueLong(1));
    loader->GetPluginSetup(setup);
    EXPECT_EQ(setup.Size(), 0u);
    // No file chosen: no answer, no failure.
    {
        CChooser chooser;
        CValueMap result;
        loader->GetData(result);
        EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].filter.toStdString(),
                  "Raw binary data (*.raw *.bin *.vol *.rec *.rek *.dat);;Raw binary data (*.*)");
    }
    // A file that cannot be read: the file dialog's warning, then nothing.
    CChooser chooser({{"/nonexistent/no.raw"}});
    CBoxes boxes;
    CValueMap result;
    loader->GetData(result);
    EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].find("Cannot read file"), std::string::npos);
    EXPECT_EQ(static_cast<CRawImageLoader*>(loader.get())->Form(), nullptr);
}

// ---------------------------------------------------------------------------
// One open: the import opens the chosen name once, without blocking, and the
// guesses, the preview and the load read that descriptor.

namespace {

std::string NotRegular(const std::string& path) { return "Could not open file '" + path + "': not a regular file!"; }

// An import as the loader runs it: open, guess, the preview's first slice,
// the whole volume; "read" when the volume holds the bytes.
std::string Import(const std::string& path, const std::string& bytes, bool ascii) {
    CRawVolumeReader reader;
    reader.OpenFile(path);
    // A text's type is found from its numbers.
    CValueMap p = Known({4, 3, -2, ascii ? -2 : 2, 0});
    reader.GuessParameters(p, reader.FileSize(), path);
    const std::int64_t depth = L(p, "ImageDepth");
    std::unique_ptr<CImage> preview(
        reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(4, 3, 1), CSize(4, 3, depth), Xyz(), false, false));
    std::unique_ptr<CImage> image(
        reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(4, 3, depth), CSize(4, 3, depth), Xyz(), false, false));
    if (reader.IsASCII() != ascii || depth != 2) return "guessed wrongly";
    for (std::int64_t i = 0; i < 24; ++i)
        if (At<std::uint8_t>(*image, i % 4, i / 4 % 3, i / 12) != (ascii ? i : static_cast<unsigned char>(bytes[i])))
            return "read wrongly";
    return "read";
}

std::string Binary24() {
    std::string bytes;
    for (int i = 0; i < 24; ++i) bytes += static_cast<char>(200 + i);
    return bytes;
}

std::string Text24() {
    std::string text;
    for (int i = 0; i < 24; ++i) text += std::to_string(i) + " ";
    return text;
}

}  // namespace

TEST(RawImport, TheWholeImportOpensTheFileOnce) {
    telvtest::TempDir dir;
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "text" : "binary");
        const std::string bytes = ascii ? Text24() : Binary24();
        const std::string path = Bytes(dir, ascii ? "t.raw" : "b.raw", bytes);
        telvtest::COpenCounter opens(path);
        EXPECT_EQ(Import(path, bytes, ascii), "read");
        EXPECT_EQ(opens.Opens(), 1);
    }
}

// A FIFO or a folder chosen in the file dialog: the import refuses it with
// the readers' message at once (a FIFO without a writer used to block it for
// ever), and the reader alone refuses it too.
TEST(RawImport, AFifoOrFolderChosenIsRefusedWithoutBlocking) {
    telvtest::TempDir dir;
    const std::string fifo = dir.File("fifo.raw");
    const std::string folder = dir.File("folder.raw");
    std::filesystem::create_directory(folder);
    std::unique_ptr<CPluginBase> loader = Create("RawImageLoader");
    ASSERT_TRUE(loader);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        CChooser chooser({{QString::fromStdString(path)}});
        CBoxes dialogs;  // a form or box shown answers at once
        CValueMap result;
        telvtest::ThrownEx thrown;
        testing::internal::CaptureStderr();
        // The FIFO is made (and let go of, should the import block) by the helper.
        auto import = [&] { thrown = telvtest::Capture([&] { loader->GetData(result); }); };
        const bool blocked = path == fifo ? telvtest::BlockedOnFifo(fifo, import) : (import(), false);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(blocked) << "the import blocked on the FIFO";
        EXPECT_EQ(thrown.what, "Could not load image '" + path + "'\nWhy: " + NotRegular(path));
        EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
        EXPECT_TRUE(dialogs.seen.empty());
        EXPECT_EQ(static_cast<CRawImageLoader*>(loader.get())->Form(), nullptr);

        auto reads = [&] {
            CRawVolumeReader reader;
            EXPECT_TELV_THROW(reader.OpenFile(path), Io, NotRegular(path));
            reader.SetFile(path, 24);
            EXPECT_TELV_THROW(delete reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(4, 3, 2), CSize(4, 3, 2),
                                                      Xyz(), false, false),
                              Io, NotRegular(path));
        };
        EXPECT_FALSE(path == fifo ? telvtest::BlockedOnFifo(fifo, reads) : (reads(), false));
    }
}

// A FIFO and the file take the name in turn, the swap falling anywhere in
// the import: each import reads the file or refuses the FIFO, none blocks.
TEST(RawImport, AFifoSwappedInAtAnyLookIsRefusedNeverWaitedOn) {
    telvtest::TempDir dir;
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "text" : "binary");
        const std::string bytes = ascii ? Text24() : Binary24();
        const std::string path = dir.File("swapped.raw");
        const telvtest::StFifoSwapRun run = telvtest::ReadWhileFifoSwapped(
            path, bytes,
            [&]() -> std::string {
                std::string outcome;
                const telvtest::ThrownEx thrown = telvtest::Capture([&] { outcome = Import(path, bytes, ascii); });
                if (!thrown.thrown) return outcome;
                return thrown.what == NotRegular(path) ? "refused" : thrown.what + thrown.other;
            },
            200);
        EXPECT_FALSE(run.blocked) << "an import blocked on the FIFO";
        EXPECT_EQ(run.reads, 200);
        for (const std::string& outcome : run.outcomes)
            EXPECT_TRUE(outcome == "read" || outcome == "refused") << outcome;
    }
}

// A thin volume (1 x 1 x n) reads its run of slices in a few calls, as the
// same bytes as a wide one (n x 1 x 1) do: one call per slice made a thin
// volume of 2^24 + 1 slices take 39 s. The read calls of the process are
// counted, not the time. Both give the file's bytes.
TEST(RawLoad, AThinVolumeReadsAsFewTimesAsAWideOne) {
    telvtest::TempDir dir;
    const std::int64_t n = 100003;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    for (std::int64_t i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 % 251);
    const std::string path = Bytes(dir, "thin.raw", bytes);
    for (const CSize& extents : {CSize(n, 1, 1), CSize(1, 1, n), CSize(1, n, 1)}) {
        SCOPED_TRACE(extents.ToString());
        CRawVolumeReader reader;
        reader.OpenFile(path);
        CValueMap p = Known({static_cast<std::int32_t>(extents.x), static_cast<std::int32_t>(extents.y),
                             static_cast<std::int32_t>(extents.z), 2, 0});
        reader.GuessParameters(p, reader.FileSize(), path);
        const std::uint64_t before = telvtest::ReadCallsByProcess();
        std::unique_ptr<CImage> image(
            reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), extents, extents, Xyz(), false, false));
        const std::uint64_t calls = telvtest::ReadCallsByProcess() - before;
        EXPECT_LE(calls, 8u);
        EXPECT_EQ(std::memcmp(image->Buffer().Ptr(), bytes.data(), bytes.size()), 0);
    }
}

// Boxes of whole slices, read in runs of slices: a run that starts inside
// the file, one that reaches past its end, axes exchanged, slices larger
// than one run, and 16-bit values in the other byte order with their sign
// converted (every voxel of a run, not only its first slice); each voxel is
// the file's value (0 past the end).
TEST(RawLoad, RunsOfWholeSlicesHoldTheFilesBytes) {
    telvtest::TempDir dir;
    struct StBox {
        const char* what;
        CSize extents, offset, crop;
        unsigned orientation;
        std::int64_t fileBytes;
        int bytes;  // per voxel: 1, or 2 (big-endian signed, swapped and converted)
    };
    const StBox boxes[] = {
        {"slices 2..5 of 7", CSize(5, 3, 7), CSize(0, 0, 2), CSize(5, 3, 4), 0, 0, 1},
        {"the last slices past the end", CSize(5, 3, 7), CSize(0, 0, 3), CSize(5, 3, 4), 0, 5 * 3 * 6 + 2, 1},
        {"axes exchanged", CSize(5, 3, 7), CSize(0, 0, 1), CSize(5, 3, 6), 5, 0, 1},
        {"x and z exchanged, thin", CSize(1, 1, 4099), CSize(0, 0, 5), CSize(1, 1, 4000), 4, 0, 1},
        {"16-bit, swapped and signed", CSize(4, 3, 7), CSize(0, 0, 1), CSize(4, 3, 6), 0, 0, 2},
        {"16-bit, swapped and signed, axes exchanged", CSize(4, 3, 7), CSize(0, 0, 1), CSize(4, 3, 6), 5, 0, 2},
    };
    for (const StBox& b : boxes) {
        SCOPED_TRACE(b.what);
        const std::int64_t total = b.extents.x * b.extents.y * b.extents.z * b.bytes;
        const std::int64_t stored = b.fileBytes != 0 ? b.fileBytes : total;
        std::string bytes(static_cast<std::size_t>(stored), '\0');
        for (std::int64_t i = 0; i < stored; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(1 + i % 253);
        const std::string path = Bytes(dir, "runs.raw", bytes);
        CRawVolumeReader reader;
        reader.OpenFile(path);
        CValueMap p = Known({static_cast<std::int32_t>(b.extents.x), static_cast<std::int32_t>(b.extents.y),
                             static_cast<std::int32_t>(b.extents.z), b.bytes == 2 ? 3 : 2, 0});
        reader.GuessParameters(p, reader.FileSize(), path);
        const CRawVolumeReader::Matrix m = CRawVolumeReader::GetOrientationFromID(b.orientation);
        const bool wide = b.bytes == 2;
        std::unique_ptr<CImage> image(
            reader.LoadImage(wide ? IMAGE_GREY_16 : IMAGE_GREY_8, b.offset, b.crop, b.extents, m, wide, wide));
        ASSERT_EQ(image->Size(), CRawVolumeReader::Reorient(b.crop, m));
        auto byteAt = [&](std::int64_t at) {
            return at < stored ? static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]) : 0u;
        };
        int wrong = 0;
        for (std::int64_t z = 0; z < b.crop.z; ++z)
            for (std::int64_t y = 0; y < b.crop.y; ++y)
                for (std::int64_t x = 0; x < b.crop.x; ++x) {
                    const std::int64_t at = ((z + b.offset.z) * b.extents.y + y + b.offset.y) * b.extents.x + x + b.offset.x;
                    const CSize v = CRawVolumeReader::Reorient(CSize(x, y, z), m);
                    if (wide) {
                        // -32768..32767 stored big-endian become 0..65535.
                        const unsigned want = ((byteAt(2 * at) << 8 | byteAt(2 * at + 1)) ^ 0x8000u);
                        if (At<std::uint16_t>(*image, v.x, v.y, v.z) != want) ++wrong;
                    } else if (At<std::uint8_t>(*image, v.x, v.y, v.z) != byteAt(at)) {
                        ++wrong;
                    }
                }
        EXPECT_EQ(wrong, 0);
    }
    // More slices than one run holds (64 MiB): the bytes at the runs' seams.
    const std::int64_t n = (std::int64_t(64) << 20) + 5;
    const std::string path = dir.File("long.raw");
    telvtest::MakeSparseFile(path, static_cast<std::uint64_t>(n));
    {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::int64_t at : {std::int64_t(0), n - 6, n - 5, n - 1}) {
            out.seekp(at);
            out.put(static_cast<char>(10 + at % 7));
        }
    }
    CRawVolumeReader reader;
    reader.OpenFile(path);
    CValueMap p = Known({1, 1, static_cast<std::int32_t>(n), 2, 0});
    reader.GuessParameters(p, reader.FileSize(), path);
    std::unique_ptr<CImage> image(
        reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), CSize(1, 1, n), CSize(1, 1, n), Xyz(), false, false));
    for (const std::int64_t at : {std::int64_t(0), n - 6, n - 5, n - 1})
        EXPECT_EQ(At<std::uint8_t>(*image, 0, 0, at), 10 + at % 7) << at;
    EXPECT_EQ(At<std::uint8_t>(*image, 0, 0, n - 2), 0);
}
