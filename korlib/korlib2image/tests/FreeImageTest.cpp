// The FreeImage loader and saver: format choice by name, round trips of the
// pixel types per format, multi-page volumes, the packed attribute blob in
// PNG, GIF, JPEG and TIFF files (layout checked with python), metadata modes,
// resolution, the refusals and their texts, hostile blobs, and agreement
// with PIL and ImageMagick.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::Make;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::RunPython;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// The raw pointer from CImageIo2::Load goes straight into a unique_ptr, so a test that stops at a
// failed ASSERT still frees the image. The default mode IMGMETA_NONE leaves the attribute blob
// unread; a test about attributes has to pass a mode.
std::unique_ptr<CImage> Load(const std::string& path, EnImageMetadata mode = IMGMETA_NONE) {
    return std::unique_ptr<CImage>(CImageIo2::Load(path.c_str(), StImgLoadCfg(mode)));
}

// With the default IMGFMT_AUTO the format follows from the file name. Passing a format takes
// another path through the checks, which RefusalsAndTheirTexts relies on.
void Save(const std::string& path, const CImage& img, EnImageMetadata mode = IMGMETA_NONE,
          EnImageFormat format = IMGFMT_AUTO) {
    CImageIo2::Save(path.c_str(), img, StImgSaveCfg(format, mode));
}

// The top-level text attribute "image_path", or "<none>".
std::string ImagePath(const CImage& img) {
    // With false as second argument a missing key gives nullptr instead of an error, hence the
    // null check on the next line.
    const CValue* v = img.Attributes().Entry(CValue_Key("image_path"), false);
    return v ? v->String().String() : "<none>";
}

// Attributes that exercise the binary form: nested maps, vectors, numbers, text.
void AddAttributes(CImage& img) {
    // Three spacings are set even on 2-D images; the tests that read them back ask for x and y.
    CZarnHeaderTools::SetSpacing(img, 2.5e-6, 3.5e-6, 4.5e-6);
    CZarnHeaderTools::SetDescription(img, "core sample 7");
    CZarnHeaderTools::AddToHistory(img, "filtered");
    img.Attributes().SetEntry("lab/run", new CValueLong(42));
    img.Attributes().SetEntry("lab/scores", new CValueVector(new CValueDouble(0.5), new CValueDouble(-1.25)));
}

// A PNG with the given tEXt chunks, written by python.
void WritePngWithText(const std::string& path, const std::vector<std::pair<std::string, std::string>>& texts) {
    std::string chunks;
    // Each pair becomes one Python tuple, and the trailing comma lets any number of them, even
    // none, stand in the list of the script. The value travels as hex, so zero bytes and quotes
    // survive. The key is pasted as it is into a b'...' literal and must not hold a quote or a
    // backslash.
    for (const auto& [k, v] : texts) chunks += "(" + std::string("b'") + k + "', bytes.fromhex('" + formattest::Hex(v) + "'.replace(' ', ''))),";
    // The picture is the same in every file: 4 x 3 grey pixels of 8 bits, each row led by filter
    // byte 0. The text chunks stand between IHDR and IDAT, and each chunk gets a valid CRC over
    // its type and data, so the files differ in their texts and nothing else.
    const std::string script = R"PY(
import struct, zlib, sys
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
w, h = 4, 3
raw = b"".join(b"\0" + bytes((x * 40 + y) & 255 for x in range(w)) for y in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
for k, v in [)PY" + chunks + R"PY(]:
    png += chunk(b"tEXt", k + b"\0" + v)
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
)PY";
    const auto r = RunPython(script, {path});
    // A failed ASSERT leaves this helper but not the calling test, which goes on and then fails at
    // loading the file.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A one-page TIFF with a resolution, written with libtiff.
void WriteTiffWithResolution(const std::string& path, float res, int unit) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFSetField is variadic, so the compiler converts nothing to the type of the tag. Width and
    // length are read as 32-bit unsigned values, hence the u suffix.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, res);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, res);
    // A negative unit leaves the tag out of the file, which lets a test see what the loader
    // assumes without it.
    if (unit >= 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(unit));
    unsigned char row[4] = {1, 2, 3, 4};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    // Closing also writes the directory with the tags; before this the file cannot be read as a
    // TIFF.
    TIFFClose(tif);
}

class FreeImageTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the directory object is never
    // shared between tests.
    TempDir dir;
};

}  // namespace

TEST_F(FreeImageTest, FormatFromTheName) {
    struct Case {
        const char* name;
        // An int, because the table mixes the project's IMGFMT_ constants with FreeImage's FIF_
        // values.
        int format;
    } cases[] = {{"vol.pexa", IMGFMT_PEXA},      {"vol.PEXA.GZ", IMGFMT_PEXA_GZ}, {"/d/x.PeXa.gz", IMGFMT_PEXA_GZ},
                 {"a.png", FIF_PNG},             {"a.TIF", FIF_TIFF},             {"a.jpeg", FIF_JPEG},
                 {"a.gif", FIF_GIF},             {"a.zzz", FIF_UNKNOWN},          {"img.png.gz", FIF_UNKNOWN}};
    // The names alone decide, as the test creates none of these files. Case does not matter, and
    // .gz counts after .pexa but not after .png.
    for (const Case& c : cases) EXPECT_EQ(CImageIo2::GetFormatForName(c.name), c.format) << c.name;
}

TEST_F(FreeImageTest, PixelTypesRoundTripPerFormat) {
    struct Case {
        const IImage::CType* type;
        const char* ext;
        // The type expected after loading. It differs from the saved type in one row: IMAGE_RGB_8I
        // comes back from PNG as IMAGE_RGB_8.
        const IImage::CType* back;
    } cases[] = {
        {&IMAGE_GREY_8, "png", &IMAGE_GREY_8},   {&IMAGE_GREY_8, "bmp", &IMAGE_GREY_8},
        {&IMAGE_GREY_8, "tif", &IMAGE_GREY_8},   {&IMAGE_GREY_16, "png", &IMAGE_GREY_16},
        {&IMAGE_GREY_16, "tif", &IMAGE_GREY_16}, {&IMAGE_GREY_32, "tif", &IMAGE_GREY_32},
        {&IMAGE_GREY_F, "tif", &IMAGE_GREY_F},   {&IMAGE_GREY_D, "tif", &IMAGE_GREY_D},
        {&IMAGE_RGB_8I, "png", &IMAGE_RGB_8},    {&IMAGE_RGB_8, "bmp", &IMAGE_RGB_8},
        {&IMAGE_RGB_16, "tif", &IMAGE_RGB_16},   {&IMAGE_BINARY_FG, "png", &IMAGE_BINARY_FG},
        {&IMAGE_BINARY_FG, "tif", &IMAGE_BINARY_FG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type->ToString()) + " as " + c.ext);
        // A width of 13 forces padding. A binary row needs 13 bits, so its second byte is partly
        // unused, and an 8-bit BMP row grows from 13 to 16 bytes. A mistake in the row stride
        // would shift the pixels from the second row on.
        auto img = Make(*c.type, CSize(13, 6), 21);
        const std::string path = dir.File(std::string("rt.") + c.ext);
        Save(path, *img);
        auto back = Load(path);
        // Type and size must be right before the loop below, which reads the loaded image at the
        // channels and coordinates of the saved one.
        ASSERT_EQ(back->Type(), *c.back);
        ASSERT_EQ(back->Size(), CSize(13, 6));
        std::int64_t wrong = 0;
        // Pixels are compared by channel and position, not by buffer bytes, because the two types
        // of a row may order their channels differently in memory. Counting the differences gives
        // one message per case instead of one per pixel.
        for (int k = 0; k < c.type->ColorChannels(); ++k)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 13; ++x) wrong += U(*img, k, x, y) != U(*back, k, x, y);
        EXPECT_EQ(wrong, 0);
        // The path is recorded even though the file was loaded with IMGMETA_NONE.
        EXPECT_EQ(ImagePath(*back), path);
    }
}

TEST_F(FreeImageTest, VolumesAsMultiPageFilesWithTheBlobOnTheFirstPage) {
    auto vol = Make(IMAGE_GREY_16, CSize(9, 5, 4), 3);
    AddAttributes(*vol);
    telvtest::RecordingProgress progress;
    const std::string path = dir.File("vol.tif");
    // Called directly, since the Save helper has no way to pass a progress object. The 4 slices
    // must show up as a Start with total 4 and one Step per page.
    CImageIo2::Save(path.c_str(), *vol, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_IF_PRESENT, -1, &progress));
    EXPECT_EQ(progress.Calls().front(), (telvtest::ProgressCall{"Start", 4, "Busy..."}));
    EXPECT_EQ(progress.Count("Step"), 4);

    telvtest::RecordingProgress loading;
    std::unique_ptr<CImage> back(CImageIo2::Load(path.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT, &loading)));
    EXPECT_EQ(loading.Calls().front(), (telvtest::ProgressCall{"Start", 4, "Busy..."}));
    ASSERT_EQ(back->Size(), CSize(9, 5, 4));
    EXPECT_EQ(CountDifferences(*vol, *back), 0);
    std::string text;
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*back, text));
    EXPECT_EQ(text, "core sample 7");
    EXPECT_EQ(back->Attributes().Entry(CValue_Key("lab/run"))->Long(), 42);

    // The blob: tag 700 of page 0 only, "TELVQX", Base64 lines of 80 characters,
    // a zero byte; inside a 4-byte length and a zlib stream of that length.
    TELV_REQUIRE_PYTHON("tifffile");
    // The script undoes the layers from the outside in: cut the 6 prefix bytes and the final zero,
    // decode the Base64 (newlines are ignored), read the little-endian length, inflate the rest
    // and compare. The last line may be shorter than 80 characters. The separate test of lines[0]
    // demands at least one full line, because all() over an empty list would pass.
    const std::string script = R"PY(
import sys, base64, struct, zlib, tifffile
with tifffile.TiffFile(sys.argv[1]) as tf:
    assert len(tf.pages) == 4, len(tf.pages)
    v = tf.pages[0].tags[700].value
    for p in tf.pages[1:]:
        assert 700 not in p.tags
v = bytes(v)
assert v[:6] == b"TELVQX" and v[-1:] == b"\0", v[:10]
text = v[6:-1]
lines = text.split(b"\n")
assert all(len(l) == 80 for l in lines[:-1]) and len(lines[0]) == 80, [len(l) for l in lines]
raw = base64.b64decode(text)
n = struct.unpack("<I", raw[:4])[0]
assert len(zlib.decompress(raw[4:])) == n
print("OK")
)PY";
    const auto r = RunPython(script, {path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // One page gives a 2-D image.
    Save(dir.File("one.tif"), *Make(IMAGE_GREY_8, CSize(3, 3)));
    EXPECT_EQ(Load(dir.File("one.tif"))->Size().Dim(), 2u);
}

TEST_F(FreeImageTest, AttributesTravelInEveryFormatThatHoldsThem) {
    for (const char* ext : {"png", "gif", "jpg", "tif"}) {
        SCOPED_TRACE(ext);
        // Pixels are not compared in this test: JPEG is lossy, and the subject here is the
        // attributes.
        auto img = Make(IMAGE_GREY_8, CSize(16, 8), 5);
        AddAttributes(*img);
        const std::string path = dir.File(std::string("attr.") + ext);
        // IMGMETA_REQUIRED makes both directions raise an error where the format has no place for
        // the blob, so a format cannot pass by silently dropping it.
        Save(path, *img, IMGMETA_REQUIRED);
        auto back = Load(path, IMGMETA_REQUIRED);
        double x = 0, y = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*back, x, y));
        EXPECT_DOUBLE_EQ(x, 2.5e-6);
        EXPECT_DOUBLE_EQ(y, 3.5e-6);
        std::string history;
        ASSERT_TRUE(CZarnHeaderTools::GetHistory(*back, history));
        EXPECT_NE(history.find("filtered"), std::string::npos);
        const CValue* scores = back->Attributes().Entry(CValue_Key("lab/scores"));
        ASSERT_NE(scores, nullptr);
        // Vector indices start at 0, so key 1 is the second score, -1.25. The cast makes the call
        // use the const form of Double().
        EXPECT_EQ(static_cast<const CValue&>(*scores->Vector()->Entry(CValue_Key(1))).Double(), -1.25);
        // Without a metadata mode nothing is read.
        auto plain = Load(path);
        // The same file still holds the blob, so a null entry here shows that the mode suppressed
        // it.
        EXPECT_EQ(plain->Attributes().Entry(CValue_Key("lab/run"), false), nullptr);
    }
}

TEST_F(FreeImageTest, MetadataModes) {
    auto img = Make(IMAGE_GREY_8, CSize(4, 3), 1);
    AddAttributes(*img);
    // Formats without a place for the blob.
    EXPECT_TRUE(telvtest::Raises([&] { Save(dir.File("m.bmp"), *img, IMGMETA_REQUIRED); },
                                 {telvtest::ExKind::Io, "Metadata required, but image format does not support it.",
                                  "TELV::CImageIo2::Save"}));
    // The same image that was just refused is now written without its attributes. The two loads
    // that follow need this file, so the order matters.
    Save(dir.File("m.bmp"), *img, IMGMETA_IF_PRESENT);
    EXPECT_TELV_THROW(Load(dir.File("m.bmp"), IMGMETA_REQUIRED), Io,
                      "Metadata required, but image format does not support it.");
    EXPECT_EQ(Load(dir.File("m.bmp"), IMGMETA_IF_PRESENT)->Size(), CSize(4, 3));

    // An empty attribute map writes no blob, even when required.
    CImage bare(IMAGE_GREY_8, CSize(4, 3));
    // Gives the pixels a defined value before they are written.
    std::memset(bare.Buffer().Ptr(), 7, bare.Buffer().Size());
    Save(dir.File("bare.png"), bare, IMGMETA_REQUIRED);
    // PNG stores the keyword of a text chunk uncompressed, so a plain search through the file
    // bytes is enough to show that no blob was written.
    EXPECT_EQ(ReadFile(dir.File("bare.png")).find("TelvMeta"), std::string::npos);

    // PNG files written elsewhere: no key, a key without the prefix, another key.
    WritePngWithText(dir.File("nokey.png"), {});
    WritePngWithText(dir.File("noprefix.png"), {{"TelvMeta", "hello"}});
    WritePngWithText(dir.File("other.png"), {{"Author", "somebody"}});
    // With IMGMETA_IF_PRESENT none of the three is an error; the image loads and merely lacks the
    // attributes.
    for (const char* name : {"nokey.png", "noprefix.png", "other.png"}) {
        auto l = Load(dir.File(name), IMGMETA_IF_PRESENT);
        std::string text;
        EXPECT_FALSE(CZarnHeaderTools::GetDescription(*l, text)) << name;
        EXPECT_EQ(l->Attributes().Size(), 1u) << name;  // image_path only
    }
    EXPECT_EQ(Load(dir.File("nokey.png"), IMGMETA_REQUIRED)->Size(), CSize(4, 3));  // no tags at all
    // With IMGMETA_REQUIRED the three files part ways. No text at all is accepted, text without
    // the TelvMeta key means the metadata could not be loaded, and the key with a value that lacks
    // the TELVQX prefix means it is invalid.
    EXPECT_TELV_THROW(Load(dir.File("other.png"), IMGMETA_REQUIRED), Io, "Could not load metadata for image.");
    EXPECT_TELV_THROW(Load(dir.File("noprefix.png"), IMGMETA_REQUIRED), Io, "Invalid metadata found in image.");
}

TEST_F(FreeImageTest, HostileBlobsAreInvalidMetadata) {
    TELV_REQUIRE_PYTHON("zlib");
    // A length field of 3 GiB, damaged Base64, a damaged zlib stream, and a
    // binary tree that is cut short.
    const std::string script = R"PY(
import base64, struct, zlib, sys
def blob(raw):
    return ("TELVQX" + base64.b64encode(raw).decode()).encode().hex()
print(blob(struct.pack("<I", 3 << 30) + zlib.compress(b"x" * 1000)))
print(("TELVQX" + "@@@@").encode().hex())
print(blob(struct.pack("<I", 100) + b"\x78\x9c garbage"))
print(blob(struct.pack("<I", 8) + zlib.compress(b"\x01\x02\x03\x04\x05\x06\x07\x08")))
)PY";
    const auto r = RunPython(script);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string hex;
    int n = 0;
    while (std::getline(lines, hex)) {
        SCOPED_TRACE(n);
        std::string bytes;
        // Two hex digits make one byte, so "5445" gives "TE". The bound i + 1 drops a single
        // leftover character at the end of the line.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const std::string path = dir.File("hostile" + std::to_string(n++) + ".png");
        WritePngWithText(path, {{"TelvMeta", bytes}});
        // A bad blob costs the attributes, not the picture: in this mode the load succeeds with
        // the right size.
        auto l = Load(path, IMGMETA_IF_PRESENT);
        EXPECT_EQ(l->Size(), CSize(4, 3));
        EXPECT_EQ(l->Attributes().Size(), 1u);  // image_path only
        const telvtest::ThrownEx t = telvtest::Capture([&] { Load(path, IMGMETA_REQUIRED); });
        EXPECT_TRUE(t.family);
        // The expected text is 29 characters long; whatever follows it in the message is left
        // open.
        EXPECT_EQ(t.what.substr(0, 29), "Error while parsing metadata.");
    }
    // Without this count a script that printed nothing would pass, since the loop would never run.
    EXPECT_EQ(n, 4);
}

TEST_F(FreeImageTest, PagesSharingOneStripCannotAnnounceAHugeVolume) {
    TELV_REQUIRE_PYTHON("zlib");
    // 4000 pages of 4096 x 4096 bytes (64 GiB) whose directories all point
    // to one deflated strip: a file of about half a megabyte. The same file
    // with 2 pages is a plain volume.
    const std::string script = R"PY(
import struct, sys, zlib
w = h = 4096
strip = zlib.compress(bytes(w * h), 9)
def write(path, pages):
    out = bytearray(struct.pack("<2sHI", b"II", 42, 0))
    at = len(out)
    out += strip
    if len(out) % 2: out += b"\0"
    first = len(out)
    struct.pack_into("<I", out, 4, first)
    tags = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, at), (277, 3, 1),
            (278, 4, h), (279, 4, len(strip))]
    for i in range(pages):
        ifd = len(out)
        out += struct.pack("<H", len(tags))
        for tag, kind, value in tags:
            out += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
        out += struct.pack("<I", ifd + 2 + 12 * len(tags) + 4 if i + 1 < pages else 0)
    open(path, "wb").write(out)
write(sys.argv[1], 4000)
write(sys.argv[2], 2)
)PY";
    const std::string huge = dir.File("shared.tif"), small = dir.File("two.tif");
    const auto r = RunPython(script, {huge, small});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Checks the premise: the file must be far smaller than the 16 MiB that a single page unpacks
    // to.
    ASSERT_LT(std::filesystem::file_size(huge), 1u << 20);
    // Loaded first to show that sharing a strip is accepted as such. Two pages unpack to 32 MiB,
    // so what gets the other file refused is its number of pages.
    auto two = Load(small);
    EXPECT_EQ(two->Size(), CSize(4096, 4096, 2));
    EXPECT_EQ(two->Type(), IMAGE_GREY_8);
    EXPECT_TELV_THROW(Load(huge), Io, "The image size in the header exceeds the data in the file!");
}

TEST_F(FreeImageTest, ResolutionOfTiffFiles) {
    struct Case {
        int unit;
        bool spacing;
        // Metres per pixel. 300 pixels per inch give 0.0254 / 300, about 8.47e-5, and 300 per
        // centimetre give 0.01 / 300, about 3.33e-5. A missing unit (-1) counts as inch, while
        // RESUNIT_NONE yields no spacing at all.
        double expected;
    } cases[] = {{RESUNIT_INCH, true, 0.0254 / 300}, {-1, true, 0.0254 / 300}, {RESUNIT_CENTIMETER, true, 0.01 / 300},
                 {RESUNIT_NONE, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string path = dir.File("res.tif");
        WriteTiffWithResolution(path, 300.0f, c.unit);
        // Loaded with IMGMETA_NONE, so the spacing comes from the resolution tags of the TIFF and
        // needs no attribute blob.
        auto img = Load(path);
        double x = 0, y = 0;
        ASSERT_EQ(CZarnHeaderTools::GetSpacing(*img, x, y), c.spacing);
        if (!c.spacing) continue;
        EXPECT_DOUBLE_EQ(x, c.expected);
        EXPECT_DOUBLE_EQ(y, c.expected);
    }
}

TEST_F(FreeImageTest, PexaNamesGoToThePexaFormat) {
    auto img = Make(IMAGE_GREY_16, CSize(3, 2, 2), 9);
    // The name wins over the settings' format.
    Save(dir.File("v.pexa"), *img, IMGMETA_NONE, static_cast<EnImageFormat>(FIF_PNG));
    // The file starts with the Pexa signature, not with that of PNG, although FIF_PNG was passed.
    EXPECT_EQ(ReadFile(dir.File("v.pexa")).substr(0, 4), "Xelo");
    Save(dir.File("v.PEXA.GZ"), *img);
    // The two bytes that open every gzip stream.
    EXPECT_EQ(ReadFile(dir.File("v.PEXA.GZ")).substr(0, 2), "\x1f\x8b");
    for (const char* name : {"v.pexa", "v.PEXA.GZ"}) {
        auto back = Load(dir.File(name));
        EXPECT_EQ(CountDifferences(*img, *back), 0) << name;
        EXPECT_EQ(ImagePath(*back), dir.File(name));
    }
    EXPECT_TRUE(CImageIo2::CanSave(img.get(), IMGFMT_PEXA));
    // A null image is answered with false, not with an exception.
    EXPECT_FALSE(CImageIo2::CanSave(nullptr, IMGFMT_PEXA));
}

TEST_F(FreeImageTest, RefusalsAndTheirTexts) {
    auto g16 = Make(IMAGE_GREY_16, CSize(4, 4), 1);
    auto vol = Make(IMAGE_GREY_8, CSize(4, 4, 2), 1);
    auto bin = Make(IMAGE_BINARY_FG, CSize(4, 4), 1);
    auto rgbf = Make(IMAGE_RGB_F, CSize(4, 4), 1);
    auto cplx = Make(IMAGE_COMPLEX_F, CSize(4, 4), 1);
    // FreeImage's format numbers are passed through EnImageFormat, which has to be cast
    // explicitly.
    const auto fmt = [](int f) { return static_cast<EnImageFormat>(f); };
    // 16-bit grey as JPEG appears twice on purpose: found by name it gets the general text, given
    // explicitly it gets the one about pixel types. Changing how the format is chosen can
    // therefore change which message a caller sees.
    telvtest::ExpectExceptionTable({
        {"unknown name", [&] { Save(dir.File("x.zzz"), *g16); },
         {telvtest::ExKind::BadParam, "Could not identify target format! (Please specify manually.)"}},
        {"16 bits as JPEG by name", [&] { Save(dir.File("x.jpg"), *g16); },
         {telvtest::ExKind::BadParam, "The selected file format is not able to write the given image type."}},
        {"16 bits as JPEG given", [&] { Save(dir.File("x.jpg"), *g16, IMGMETA_NONE, fmt(FIF_JPEG)); },
         {telvtest::ExKind::BadParam, "The selected file format cannot store images with pixel types >8Bit."}},
        {"volume as PNG", [&] { Save(dir.File("x.png"), *vol, IMGMETA_NONE, fmt(FIF_PNG)); },
         {telvtest::ExKind::BadParam, "The selected file format cannot store 3D images."}},
        {"volume as ICO", [&] { Save(dir.File("x.ico"), *vol, IMGMETA_NONE, fmt(FIF_ICO)); },
         {telvtest::ExKind::BadParam, "The selected file format cannot store 3D images."}},
        {"binary as JPEG", [&] { Save(dir.File("x.jpg"), *bin, IMGMETA_NONE, fmt(FIF_JPEG)); },
         {telvtest::ExKind::BadParam, "JPEG/JPEG2000 file formats do not support monochrome images."}},
        {"RGB float", [&] { Save(dir.File("x.tif"), *rgbf, IMGMETA_NONE, fmt(FIF_TIFF)); },
         {telvtest::ExKind::BadParam, "Image of type IMAGE_RGB_F cannot be saved", "TELV::CImageIo2::Save"}},
        {"complex", [&] { Save(dir.File("x.tif"), *cplx, IMGMETA_NONE, fmt(FIF_TIFF)); },
         {telvtest::ExKind::BadParam, "Image of type IMAGE_COMPLEX_F cannot be saved"}},
        {"missing file", [&] { Load(dir.File("none.png")); },
         {telvtest::ExKind::BadParam, "Could not determine image type! (Is the path correct?)"}},
    });
    // CanSave must agree with the refusals above but report them as false instead of throwing.
    EXPECT_FALSE(CImageIo2::CanSave(g16.get(), fmt(FIF_JPEG)));
    EXPECT_TRUE(CImageIo2::CanSave(g16.get(), fmt(FIF_PNG)));
    EXPECT_FALSE(CImageIo2::CanSave(vol.get(), fmt(FIF_PNG)));
    EXPECT_TRUE(CImageIo2::CanSave(vol.get(), fmt(FIF_TIFF)));
    EXPECT_FALSE(CImageIo2::CanSave(cplx.get(), fmt(FIF_TIFF)));
    EXPECT_FALSE(CImageIo2::CanLoad(dir.File("none.png").c_str()));

    // A damaged PNG: FreeImage knows the signature but cannot read the rest;
    // the error reaches the caller as a plain CException.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'x');
    WriteFile(dir.File("broken.png"), png);
    // True here means that the signature was recognised; it does not promise that Load will
    // succeed, as the next lines show.
    EXPECT_TRUE(CImageIo2::CanLoad(dir.File("broken.png").c_str()));
    const telvtest::ThrownEx t = telvtest::Capture([&] { Load(dir.File("broken.png")); });
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.kind, telvtest::ExKind::Io);
    // The message must name the file.
    EXPECT_NE(t.what.find(dir.File("broken.png")), std::string::npos) << t.what;

    // A chunk that announces 400 MB in a file of a few hundred bytes is
    // refused before the PNG reader allocates for it.
    auto small = Make(IMAGE_GREY_8, CSize(2, 2), 1);
    Save(dir.File("ok.png"), *small);
    std::string bytes = ReadFile(dir.File("ok.png"));
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    // Offset 33 is the end of the IHDR chunk: 8 signature bytes, 4 of length, 4 of type, 13 of
    // data and 4 of CRC. The length 0x18290000 is 405340160, but just 10 bytes of data are
    // inserted. The explicit 8 is needed because the literal holds zero bytes, at which a plain
    // string would end.
    bytes.insert(33, std::string("\x18\x29\x00\x00liTX", 8) + std::string(10, 'x'));
    WriteFile(dir.File("claims.png"), bytes);
    EXPECT_TELV_THROW(Load(dir.File("claims.png")), Io,
                      "Could not load image: '" + dir.File("claims.png") + "'. Possible data corruption.");

    // A header of 100000 x 100000 RGB pixels over a few bytes of data is
    // refused before the pixels are decoded (our own little CRC keeps the
    // header chunk valid).
    auto crc = [](const std::string& d) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : d) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first: 100000 becomes 00 01 86 a0.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // After width and height come bit depth 8, colour type 2 (RGB) and three zero bytes. At 3
    // bytes per pixel the header announces 30 GB.
    const std::string ihdr = "IHDR" + be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string wide = ReadFile(dir.File("ok.png"));
    // Replaces type, data and CRC, 4 + 13 + 4 = 21 bytes, with as many new ones. The length field
    // in front of them stays valid and the later chunks do not move.
    wide.replace(12, 17 + 4, ihdr + be32(crc(ihdr)));
    WriteFile(dir.File("wide.png"), wide);
    EXPECT_TELV_THROW(Load(dir.File("wide.png")), Io,
                      "The image size in the header exceeds the data in the file!");
}

TEST_F(FreeImageTest, BinaryAndAlphaPixelsAsStored) {
    // PBM: a set bit for every pixel of value 0.
    CImage bg(IMAGE_BINARY_BG, CSize(8, 1));
    const unsigned char values[8] = {0, 1, 1, 0, 0, 0, 1, 0};
    {
        // The inner block ends the access before Save uses the image.
        std::unique_ptr<IImage::IAccess> a(bg.CreateAccess(true));
        std::memcpy(a->Ptr(), values, 8);
    }
    Save(dir.File("b.pbm"), bg);
    // Read with FreeImage itself, not with CImageIo2, so that the stored bits are seen without the
    // project's own conversion.
    FIBITMAP* dib = FreeImage_Load(FIF_PBM, dir.File("b.pbm").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    // The scan line belongs to the bitmap, so the byte is copied before FreeImage_Unload frees it.
    const BYTE stored = FreeImage_GetScanLine(dib, 0)[0];
    FreeImage_Unload(dib);
    const std::string file = ReadFile(dir.File("b.pbm"));
    // The bitmap holds 0b10011101 (set where the pixel is 0); FreeImage's PBM
    // writer stores it as it is (a set bit is black in PBM), and its reader
    // turns black into a clear bit.
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 0x9D) << std::hex << int(static_cast<unsigned char>(file.back()));
    EXPECT_EQ(stored, 0x62) << std::hex << int(stored);

    // RGBA keeps its alpha.
    CImage rgba(IMAGE_RGBA_8I, CSize(2, 1));
    const unsigned char px[8] = {10, 20, 30, 255, 40, 50, 60, 128};
    {
        std::unique_ptr<IImage::IAccess> a(rgba.CreateAccess(true));
        std::memcpy(a->Ptr(), px, 8);
    }
    Save(dir.File("a.png"), rgba, IMGMETA_NONE, static_cast<EnImageFormat>(FIF_PNG));
    dib = FreeImage_Load(FIF_PNG, dir.File("a.png").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    // Must hold before the indexing below, which takes 4 bytes per pixel. The FI_RGBA_ constants
    // are used because FreeImage's channel order depends on the platform.
    ASSERT_EQ(FreeImage_GetBPP(dib), 32u);
    const BYTE* line = FreeImage_GetScanLine(dib, 0);
    EXPECT_EQ(line[FI_RGBA_RED], 10);
    EXPECT_EQ(line[FI_RGBA_BLUE], 30);
    EXPECT_EQ(line[FI_RGBA_ALPHA], 255);
    EXPECT_EQ(line[4 + FI_RGBA_RED], 40);
    EXPECT_EQ(line[4 + FI_RGBA_ALPHA], 128);
    FreeImage_Unload(dib);
    // Loading drops the alpha.
    auto back = Load(dir.File("a.png"));
    EXPECT_EQ(back->Type(), IMAGE_RGB_8);
    // Channel 2 of the second pixel is still 60 although its alpha was 128: the alpha is
    // discarded, not multiplied in.
    EXPECT_EQ(U(*back, 2, 1, 0), 60u);
}

TEST_F(FreeImageTest, PilAndImageMagickAgree) {
    TELV_REQUIRE_PYTHON("PIL, numpy");
    auto g16 = Make(IMAGE_GREY_16, CSize(11, 7), 4);
    AddAttributes(*g16);
    // Saved with attributes, so that the script can also check that PIL finds the blob as ordinary
    // PNG text.
    Save(dir.File("g16.png"), *g16, IMGMETA_IF_PRESENT);
    auto vol = Make(IMAGE_GREY_8, CSize(6, 5, 3), 4);
    Save(dir.File("v.gif"), *vol);
    auto rgb = Make(IMAGE_RGB_8I, CSize(5, 4), 6);
    Save(dir.File("c.png"), *rgb);
    for (const auto& [name, img] :
         std::vector<std::pair<std::string, const CImage*>>{{"g16", g16.get()}, {"v", vol.get()}, {"c", rgb.get()}}) {
        // The raw pixel buffers serve as reference for the script. Its shapes list the slowest
        // index first: CSize(6, 5, 3) is read as (3, 5, 6), and the RGB image as (4, 5, 3) with
        // the channels of a pixel side by side.
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        WriteFile(dir.File(name + ".raw"),
                  std::string(reinterpret_cast<const char*>(a->Ptr()), img->Buffer().Size()));
    }
    const std::string script = R"PY(
import sys, numpy as np
from PIL import Image, ImageSequence
d = sys.argv[1]
im = Image.open(d + "/g16.png")
a = np.array(im)
assert a.dtype in (np.uint16, np.int32), a.dtype
ref = np.fromfile(d + "/g16.raw", dtype="<u2").reshape(7, 11)
assert np.array_equal(a.astype(np.uint16), ref)
assert im.text["TelvMeta"].startswith("TELVQX"), list(im.text)
g = Image.open(d + "/v.gif")
frames = [np.array(f.convert("L")) for f in ImageSequence.Iterator(g)]
assert len(frames) == 3, len(frames)
ref = np.fromfile(d + "/v.raw", dtype=np.uint8).reshape(3, 5, 6)
assert all(np.array_equal(frames[i], ref[i]) for i in range(3))
c = np.array(Image.open(d + "/c.png").convert("RGB"))
ref = np.fromfile(d + "/c.raw", dtype=np.uint8).reshape(4, 5, 3)
assert np.array_equal(c, ref)
print("OK")
)PY";
    const auto r = RunPython(script, {dir.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // Placed after the PIL part, which has already been checked by the time a missing ImageMagick
    // skips the rest.
    if (!telvtest::HaveProgram("identify")) GTEST_SKIP() << "program not available: identify";
    // Prints bit depth and number of images, so a single 16-bit picture starts with "16 1".
    auto id = RunCommand("identify -format '%z %n\\n' " + ShellQuote(dir.File("g16.png")));
    EXPECT_EQ(id.output.substr(0, 4), "16 1") << id.output;
    // identify prints one line per frame, so the line count is the number of slices.
    id = RunCommand("identify " + ShellQuote(dir.File("v.gif")) + " | wc -l");
    EXPECT_EQ(std::stoi(id.output), 3);
    // ImageMagick writes a 16-bit PNG that we load as IMAGE_GREY_16.
    WriteFile(dir.File("im.pgm"), "P5\n3 2\n65535\n" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    ASSERT_EQ(RunCommand("convert " + ShellQuote(dir.File("im.pgm")) + " " + ShellQuote(dir.File("im.png"))).exitCode, 0);
    auto im = Load(dir.File("im.png"));
    ASSERT_EQ(im->Type(), IMAGE_GREY_16);
    // PGM stores 16-bit samples with the high byte first, so bytes 01 02 mean 0x0102; a byte-order
    // mistake would give 0x0201. Pixel (2, 1) is the sixth sample, bytes 0b 0c.
    EXPECT_EQ(U(*im, 0, 0, 0), 0x0102u);
    EXPECT_EQ(U(*im, 0, 2, 1), 0x0b0cu);
}
