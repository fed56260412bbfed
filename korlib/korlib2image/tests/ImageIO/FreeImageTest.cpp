// The FreeImage loader and saver: format choice by name, round trips of the
// pixel types per format, multi-page volumes, the packed attribute blob in
// PNG, GIF, JPEG and TIFF files (layout checked with python), metadata modes,
// resolution, the refusals and their texts, hostile blobs, and agreement
// with PIL and ImageMagick.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <atomic>
#include <thread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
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

// The raw pointer that CImageIo2::Load returns is taken over here, so a test that leaves early
// through a fatal assertion still frees the image. The mode defaults to IMGMETA_NONE, so a test
// that expects attributes back has to ask for them.
std::unique_ptr<CImage> Load(const std::string& path, EnImageMetadata mode = IMGMETA_NONE) {
    return std::unique_ptr<CImage>(CImageIo2::Load(path.c_str(), StImgLoadCfg(mode)));
}

// The settings object takes the format first and the metadata mode second, the reverse of this
// helper's parameters. With IMGFMT_AUTO the file name decides the format.
void Save(const std::string& path, const CImage& img, EnImageMetadata mode = IMGMETA_NONE,
          EnImageFormat format = IMGFMT_AUTO) {
    CImageIo2::Save(path.c_str(), img, StImgSaveCfg(format, mode));
}

// The top-level text attribute "image_path", or "<none>".
std::string ImagePath(const CImage& img) {
    const CValue* v = img.Attributes().Entry(CValue_Key("image_path"), false);
    return v ? v->String().String() : "<none>";
}

// Attributes that exercise the binary form: nested maps, vectors, numbers, text.
void AddAttributes(CImage& img) {
    // The three spacings differ from each other, so a reader that swaps axes is noticed. The
    // two-dimensional tests read back x and y only.
    CZarnHeaderTools::SetSpacing(img, 2.5e-6, 3.5e-6, 4.5e-6);
    CZarnHeaderTools::SetDescription(img, "core sample 7");
    CZarnHeaderTools::AddToHistory(img, "filtered");
    // The slash makes "run" an entry of a nested map "lab", and the tests look it up with the same
    // path. The next entry's numbers, 0.5 and -1.25, are exact in binary, so they can be compared
    // with == after the round trip.
    img.Attributes().SetEntry("lab/run", new CValueLong(42));
    img.Attributes().SetEntry("lab/scores", new CValueVector(new CValueDouble(0.5), new CValueDouble(-1.25)));
}

// A PNG with the given tEXt chunks, written by python.
void WritePngWithText(const std::string& path, const std::vector<std::pair<std::string, std::string>>& texts) {
    // Each pair becomes one Python tuple. The key is pasted into a b'...' literal, so it must hold
    // no quote or backslash; the value travels as hex and may hold any bytes. With no pairs the
    // loop in the script runs over an empty list and the file gets no text chunk.
    std::string chunks;
    for (const auto& [k, v] : texts) chunks += "(" + std::string("b'") + k + "', bytes.fromhex('" + formattest::Hex(v) + "'.replace(' ', ''))),";
    // The image is 4 x 3 grey pixels of 8 bits, each row led by a zero filter byte. The CRC of a
    // chunk covers its type and its data but not its length, and the text chunks stand before the
    // pixel data.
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
    // A fatal assertion leaves only the function it stands in, so after a failure here the calling
    // test goes on and then fails again on the file that was not written.
    const auto r = RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A one-page TIFF with a resolution, written with libtiff.
void WriteTiffWithResolution(const std::string& path, float res, int unit) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // GoogleTest's fatal assertions need a function that returns void, which is why these two
    // writers return nothing.
    ASSERT_NE(tif, nullptr);
    // TIFFSetField is variadic, so the compiler does not convert its arguments: sizes have to be
    // passed as unsigned 32-bit values, hence the "u" suffixes.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, res);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, res);
    // A negative unit leaves the tag out altogether, which is a different case from RESUNIT_NONE.
    // The resolution test uses -1 to see which unit the loader assumes.
    if (unit >= 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(unit));
    unsigned char row[4] = {1, 2, 3, 4};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    // Closing writes the directory with the tags, so the file can be read only after this call.
    TIFFClose(tif);
}

// GoogleTest builds a new fixture object for each test, so each test has its own TempDir and the
// tests can reuse simple file names.
class FreeImageTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

TEST_F(FreeImageTest, FormatFromTheName) {
    struct Case {
        const char* name;
        // The field is a plain int because the expected values come from two enumerations, the
        // library's IMGFMT_ values and FreeImage's FIF_ values.
        int format;
    } cases[] = {{"vol.pexa", IMGFMT_PEXA},      {"vol.PEXA.GZ", IMGFMT_PEXA_GZ}, {"/d/x.PeXa.gz", IMGFMT_PEXA_GZ},
                 {"a.png", FIF_PNG},             {"a.TIF", FIF_TIFF},             {"a.jpeg", FIF_JPEG},
                 {"a.gif", FIF_GIF},             {"a.zzz", FIF_UNKNOWN},          {"img.png.gz", FIF_UNKNOWN}};
    // The ending ".gz" counts only together with ".pexa": "vol.PEXA.GZ" is IMGFMT_PEXA_GZ, while
    // "img.png.gz" is unknown and is not taken for a PNG.
    for (const Case& c : cases) EXPECT_EQ(CImageIo2::GetFormatForName(c.name), c.format) << c.name;
}

// Every name FreeImage tells a format of (each extension of each format, its
// format name, in either case, after folders with dots, without a dot) gives
// FreeImage's answer, also while six threads ask at once.
TEST_F(FreeImageTest, FormatFromTheNameAsFreeImageTellsItInEveryThread) {
    // Seven edge cases come first: no dot at all, a dot only in a folder name, nothing after the
    // dot, nothing before it, several dots in mixed case, a folder that looks like a JPEG, and an
    // unknown ending.
    std::vector<std::string> names = {"noextension", "/a.b/c", "x.", ".tif", "a.b.c.PnG", "dir.jpg/file", "a.zzz"};
    for (int i = 0; i < FreeImage_GetFIFCount(); ++i) {
        const auto fif = static_cast<FREE_IMAGE_FORMAT>(i);
        names.push_back(std::string("/d.x/v.") + FreeImage_GetFormatFromFIF(fif));
        // FreeImage gives the extensions of a format as one text separated by commas, so getline
        // with ',' yields them one at a time.
        std::stringstream list(FreeImage_GetFIFExtensionList(fif));
        for (std::string ext; std::getline(list, ext, ',');) {
            names.push_back("slice." + ext);
            std::string upper = ext;
            // The cast to unsigned char is needed because std::toupper is undefined for negative
            // values, which a plain char can have.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            names.push_back("/data.v2/Slice 1." + upper);
            // The bare extension, a name without any dot, is asked as well; whatever FreeImage
            // answers for it is what the library has to answer.
            names.push_back(ext);
        }
    }
    std::vector<int> expected;
    // The expected answers are worked out on this thread before any worker starts. After that both
    // vectors are only read, so the threads can share them without a lock.
    for (const std::string& n : names) expected.push_back(FreeImage_GetFIFFromFilename(n.c_str()));
    // Makes sure the list also holds names FreeImage does not know; otherwise the refusals would
    // go unchecked.
    ASSERT_GT(std::count(expected.begin(), expected.end(), FIF_UNKNOWN), 0);
    // One pass on a single thread comes first, so a wrong answer is reported with its name. The
    // threads below only count their mismatches.
    for (std::size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(CImageIo2::GetFormatForName(names[k].c_str()), expected[k]) << names[k];
    // Six threads may raise this count at the same time, so it has to be atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t k = 0; k < names.size(); ++k)
                    if (CImageIo2::GetFormatForName(names[k].c_str()) != expected[k]) ++wrong;
        });
    // The lambdas hold references to locals of this test, and destroying a thread that has not
    // been joined ends the program. The count is therefore read only after all threads are joined.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FreeImageTest, PixelTypesRoundTripPerFormat) {
    struct Case {
        const IImage::CType* type;
        const char* ext;
        // The type expected after loading is listed apart because it may differ from the saved
        // one: IMAGE_RGB_8I comes back as IMAGE_RGB_8.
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
        // A width of 13 makes rows end off the usual boundaries: 13 grey bytes are padded to 16 in
        // a BMP, and 13 binary pixels fill one byte and part of a second. A mistake in the row
        // stride shows up from the second row on.
        auto img = Make(*c.type, CSize(13, 6), 21);
        const std::string path = dir.File(std::string("rt.") + c.ext);
        Save(path, *img);
        auto back = Load(path);
        // Type and size are fatal checks because the loops below index the loaded image with the
        // extents and channels of the saved one.
        ASSERT_EQ(back->Type(), *c.back);
        ASSERT_EQ(back->Size(), CSize(13, 6));
        std::int64_t wrong = 0;
        for (int k = 0; k < c.type->ColorChannels(); ++k)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 13; ++x) wrong += U(*img, k, x, y) != U(*back, k, x, y);
        EXPECT_EQ(wrong, 0);
        // The path is recorded even though this load asked for no metadata, and it is the same
        // text that was passed in.
        EXPECT_EQ(ImagePath(*back), path);
    }
}

TEST_F(FreeImageTest, VolumesAsMultiPageFilesWithTheBlobOnTheFirstPage) {
    auto vol = Make(IMAGE_GREY_16, CSize(9, 5, 4), 3);
    AddAttributes(*vol);
    telvtest::RecordingProgress progress;
    const std::string path = dir.File("vol.tif");
    // The -1 stands for "no flags given", so the saver picks the compression itself. The progress
    // object is passed to both the saver and the loader.
    CImageIo2::Save(path.c_str(), *vol, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_IF_PRESENT, -1, &progress));
    // The announced total is the number of pages, 4 for this volume, and the saver makes one Step
    // per page.
    EXPECT_EQ(progress.Calls().front(), (telvtest::ProgressCall{"Start", 4, "Busy..."}));
    EXPECT_EQ(progress.Count("Step"), 4);

    telvtest::RecordingProgress loading;
    std::unique_ptr<CImage> back(CImageIo2::Load(path.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT, &loading)));
    EXPECT_EQ(loading.Calls().front(), (telvtest::ProgressCall{"Start", 4, "Busy..."}));
    ASSERT_EQ(back->Size(), CSize(9, 5, 4));
    EXPECT_EQ(CountDifferences(*vol, *back), 0);
    std::string text;
    // The description was put in by AddAttributes and can reach this image only through the file,
    // so finding it shows that the blob was written and read.
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*back, text));
    EXPECT_EQ(text, "core sample 7");
    EXPECT_EQ(back->Attributes().Entry(CValue_Key("lab/run"))->Long(), 42);

    // The blob: tag 700 of page 0 only, "TELVQX", Base64 lines of 80 characters,
    // a zero byte; inside a 4-byte length and a zlib stream of that length.
    TELV_REQUIRE_PYTHON("tifffile");
    // A line of 80 Base64 characters carries 60 bytes, and only the last line may be shorter.
    // Python's decoder skips the newlines, so the text is decoded without joining the lines. The
    // length in front is little-endian and counts the unpacked bytes, not the zlib stream.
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
        auto img = Make(IMAGE_GREY_8, CSize(16, 8), 5);
        AddAttributes(*img);
        const std::string path = dir.File(std::string("attr.") + ext);
        // IMGMETA_REQUIRED is used for saving and for loading, so a format that lost its place for
        // the blob would throw here and not pass in silence. Pixels are not compared, since JPEG
        // changes them.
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
        // Vector keys count from 0, so key 1 is the second element, -1.25. The pointer was checked
        // just before, because this line follows it.
        EXPECT_EQ(static_cast<const CValue&>(*scores->Vector()->Entry(CValue_Key(1))).Double(), -1.25);
        // Without a metadata mode nothing is read.
        auto plain = Load(path);
        // The file does hold "lab/run", as the load above proved, so a null here shows that the
        // mode and not the file decides.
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
    // This save has to succeed, because the two loads that follow read the file. The required load
    // must refuse it and the optional one must return the image.
    Save(dir.File("m.bmp"), *img, IMGMETA_IF_PRESENT);
    EXPECT_TELV_THROW(Load(dir.File("m.bmp"), IMGMETA_REQUIRED), Io,
                      "Metadata required, but image format does not support it.");
    EXPECT_EQ(Load(dir.File("m.bmp"), IMGMETA_IF_PRESENT)->Size(), CSize(4, 3));

    // An empty attribute map writes no blob, even when required.
    CImage bare(IMAGE_GREY_8, CSize(4, 3));
    // The pixels are filled by hand so that the test does not depend on what the constructor
    // leaves in the buffer.
    std::memset(bare.Buffer().Ptr(), 7, bare.Buffer().Size());
    Save(dir.File("bare.png"), bare, IMGMETA_REQUIRED);
    // Searching the raw bytes is enough, because a PNG text chunk stores its keyword uncompressed
    // even when its text is compressed.
    EXPECT_EQ(ReadFile(dir.File("bare.png")).find("TelvMeta"), std::string::npos);

    // PNG files written elsewhere: no key, a key without the prefix, another key.
    WritePngWithText(dir.File("nokey.png"), {});
    WritePngWithText(dir.File("noprefix.png"), {{"TelvMeta", "hello"}});
    WritePngWithText(dir.File("other.png"), {{"Author", "somebody"}});
    for (const char* name : {"nokey.png", "noprefix.png", "other.png"}) {
        auto l = Load(dir.File(name), IMGMETA_IF_PRESENT);
        std::string text;
        EXPECT_FALSE(CZarnHeaderTools::GetDescription(*l, text)) << name;
        // The size is checked besides the description, so foreign text such as "Author" must not
        // turn into an attribute either.
        EXPECT_EQ(l->Attributes().Size(), 1u) << name;  // image_path only
    }
    // A required load tells three cases apart. A file without any text loads, a file with text but
    // no TelvMeta key gets "Could not load", and a TelvMeta text that does not start with TELVQX
    // gets "Invalid metadata found". Callers may depend on which text they see.
    EXPECT_EQ(Load(dir.File("nokey.png"), IMGMETA_REQUIRED)->Size(), CSize(4, 3));  // no tags at all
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
    // Each printed line is the hex form of one complete chunk value. The first one states a length
    // of 3 << 30, that is 3221225472, which fits an unsigned 32-bit field, over a stream that
    // unpacks to 1000 bytes. The last one unpacks to the 8 bytes it promises, so it gets as far as
    // the parser of the binary tree.
    const auto r = RunPython(script);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string hex;
    int n = 0;
    while (std::getline(lines, hex)) {
        SCOPED_TRACE(n);
        std::string bytes;
        // Two hex digits make one byte; the bound i + 1 < size keeps substr from taking half a
        // pair at the end of the line.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        // The counter goes up inside the file name, so each blob has its own file and n ends as
        // the number of blobs tried.
        const std::string path = dir.File("hostile" + std::to_string(n++) + ".png");
        WritePngWithText(path, {{"TelvMeta", bytes}});
        // With IMGMETA_IF_PRESENT a broken blob costs only the attributes: the pixels load, and no
        // partly parsed entries are left in the map.
        auto l = Load(path, IMGMETA_IF_PRESENT);
        EXPECT_EQ(l->Size(), CSize(4, 3));
        EXPECT_EQ(l->Attributes().Size(), 1u);  // image_path only
        const telvtest::ThrownEx t = telvtest::Capture([&] { Load(path, IMGMETA_REQUIRED); });
        EXPECT_TRUE(t.family);
        // Only the first 29 characters are compared, which is exactly the fixed sentence. What
        // follows it may depend on how the blob is damaged.
        EXPECT_EQ(t.what.substr(0, 29), "Error while parsing metadata.");
    }
    // Without this check the test would pass if the script printed nothing, since the loop would
    // not run at all.
    EXPECT_EQ(n, 4);
}

// Files of a few dozen bytes whose headers announce frames of gigabytes, in
// the formats whose FreeImage readers ignore the header-only flag (and a GIF
// whose second frame is the huge one): refused from the headers before any
// pixel is decoded, in milliseconds.
TEST_F(FreeImageTest, HugeFramesAnnouncedByTinyFilesAreRefusedBeforeDecoding) {
    TELV_REQUIRE_PYTHON("zlib");
    // An edge of 65535 gives 4294836225 pixels, which is just below 2^32. With more than one byte
    // per pixel, as in the SGI file with 3 channels, the product no longer fits 32 bits, so the
    // size has to be computed in a wider type. In past.lbm the second chunk claims 0x017fff7f
    // bytes, about 25 million, inside a FORM of 48.
    const std::string script = R"PY(
)PY" R"PY(import struct, sys, zlib, os
d = sys.argv[1]
def put(name, data): open(os.path.join(d, name), "wb").write(data)
le16 = lambda v: struct.pack("<H", v)
# GIF: one frame of 65535 x 65535 (clear code and end code only).
lzw = b"\x02\x01\x2c\x00"
gct = b"\x00\x00\x00\xff\xff\xff"
frame = lambda w, h: b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + lzw
put("one.gif", b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + gct + frame(65535, 65535) + b"\x3b")
# GIF: a sound 2 x 2 frame, then one of 65535 x 65535.
put("second.gif", b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0x80, 0, 0) + gct + frame(2, 2) + frame(65535, 65535) + b"\x3b")
# IFF ILBM: BMHD of 65535 x 65535, 8 planes.
bmhd = struct.pack(">HHhhBBBBHBBhh", 65535, 65535, 0, 0, 8, 0, 1, 0, 0, 1, 1, 32767, 32767)
chunk = lambda t, b: t + struct.pack(">I", len(b)) + b + (b"\0" if len(b) % 2 else b"")
body = chunk(b"BMHD", bmhd) + chunk(b"BODY", b"\x81\x00" * 4)
put("big.lbm", b"FORM" + struct.pack(">I", 4 + len(body)) + b"ILBM" + body)
# IFF whose second chunk runs past its FORM and the file: the reader's count
# of what remains of the FORM would wrap.
body = chunk(b"XMHD", bmhd[:16] + b"\1\1\x7f\xff") + struct.pack(">II", 1, 0x017fff7f) + b"BODY" + b"\0" * 8
put("past.lbm", b"FORM" + struct.pack(">I", 48) + b"ILBM" + body)
# MNG: an embedded PNG of 65535 x 65535.
pchunk = lambda t, b: struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
put("big.mng", b"\x8aMNG\r\n\x1a\n" + pchunk(b"MHDR", struct.pack(">7I", 65535, 65535, 1, 0, 0, 0, 1)) +
    pchunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 0, 0, 0, 0)) + pchunk(b"IDAT", zlib.compress(b"\0" * 64)) +
    pchunk(b"IEND", b"") + pchunk(b"MEND", b""))
# DDS: 32-bit RGBA of 65535 x 65535.
pf = struct.pack("<8I", 32, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000)
hdr = struct.pack("<7I", 124, 0x100f, 65535, 65535, 65535 * 4, 0, 0) + b"\0" * 44 + pf + struct.pack("<5I", 0x1000, 0, 0, 0, 0)
put("big.dds", b"DDS " + hdr + b"\0" * 16)
# SGI: verbatim 65535 x 65535 x 3.
sgi = struct.pack(">hBBHHHH", 474, 0, 1, 3, 65535, 65535, 3)
put("big.sgi", sgi + b"\0" * (512 - len(sgi)) + b"\0" * 16)
# JPEG-2000 code stream and JP2 file of 60000 x 60000.
siz = struct.pack(">HHIIIIIIIIH", 41, 0, 60000, 60000, 0, 0, 60000, 60000, 0, 0, 1) + b"\x07\x01\x01"
cod = struct.pack(">HBBHBBBBBB", 12, 0, 0, 1, 0, 5, 4, 4, 0, 0)
qcd = struct.pack(">HB", 4, 0x40) + b"\x48"
j2k = b"\xff\x4f\xff\x51" + siz + b"\xff\x52" + cod + b"\xff\x5c" + qcd + b"\xff\xd9"
put("big.j2k", j2k)
box = lambda t, b: struct.pack(">I", 8 + len(b)) + t + b
ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 60000, 60000, 1, 7, 7, 0, 0))
colr = box(b"colr", struct.pack(">BBBI", 1, 0, 0, 17))
put("big.jp2", box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ") +
    box(b"jp2h", ihdr + colr) + box(b"jp2c", j2k))
# PICT: frame of 32000 x 32000.
pict = b"\0" * 512 + struct.pack(">Hhhhh", 0, 0, 0, 32000, 32000) + b"\x00\x11\x02\xff\x0c\x00" + b"\0" * 24 + b"\x00\xff"
put("big.pct", pict)
# ICO: a sound 1 x 1 icon, then a PNG icon of 65535 x 65535.
bmp = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 0, 0, 0, 0, 0) + b"\x10\x20\x30\xff" + b"\0" * 4
ihdr = pchunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 6, 0, 0, 0))
pngicon = b"\x89PNG\r\n\x1a\n" + ihdr + pchunk(b"IDAT", zlib.compress(b"\0" * 64)) + pchunk(b"IEND", b"")
entries = struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(bmp), 6 + 32)
entries += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(pngicon), 6 + 32 + len(bmp))
put("second.ico", struct.pack("<HHH", 0, 1, 2) + entries + bmp + pngicon)
# XBM of 60000 x 60000.
put("big.xbm", b"#define x_width 60000\n#define x_height 60000\nstatic char x_bits[] = {0x00};\n")
)PY";
    const auto r = RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A TIFF whose second page announces 60000 x 60000 pixels.
    {
        TIFF* tif = TIFFOpen(dir.File("second.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        // Both pages get the same 4 bytes. They fill the 2 x 2 page exactly, but they are 4 of the
        // 3600000000 bytes that the 60000 x 60000 page needs. The first page is sound, so a check
        // of page 0 alone would not be enough.
        for (const std::uint32_t edge : {2u, 60000u}) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, edge);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, edge);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            // One strip spans the whole page, so strip 0 is all the pixel data the directory
            // lists.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, edge);
            const char bytes[4] = {1, 2, 3, 4};
            // The raw call stores the bytes as they are, without encoding them or filling up the
            // strip, which keeps the file tiny while its header announces a huge page.
            TIFFWriteRawStrip(tif, 0, const_cast<char*>(bytes), sizeof bytes);
            // Ends the current page and starts an empty directory. Without it the second round
            // would overwrite the tags of the first page.
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
    }
    // The clock starts after the files are written, so Python and libtiff do not count towards the
    // limit.
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"one.gif", "second.gif", "second.tif", "second.ico", "big.lbm", "past.lbm", "big.mng", "big.dds", "big.sgi", "big.j2k", "big.jp2",
                             "big.pct", "big.xbm"}) {
        SCOPED_TRACE(name);
        // Guards the premise of the test: each file has to stay under 1 KiB, or its header might
        // no longer be out of proportion to its data.
        ASSERT_LT(std::filesystem::file_size(dir.File(name)), 1024u);
        // The file has to be recognised first. Otherwise the refusal below could come from an
        // unknown format and say nothing about the size check.
        ASSERT_TRUE(CImageIo2::CanLoad(dir.File(name).c_str()));
        // (The TIFF's strips, of 4 bytes for pixels of 3.6 GB, are named.)
        EXPECT_TRUE(telvtest::Raises([&] { Load(dir.File(name)); },
                                     {telvtest::ExKind::Io,
                                      "The image size in the header exceeds the data in the file!( \\(.*\\))?", "", true}));
    }
    // The two seconds are for all thirteen files together. Decoding even one of these frames would
    // mean a billion pixels or more.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

// The same formats written by ImageMagick load as before: the header checks
// read the sizes right.
TEST_F(FreeImageTest, SoundFilesOfTheHeaderCheckedFormatsLoad) {
    TELV_REQUIRE_PROGRAM("convert");
    // 37 x 23 is not square, so a header check that mixes up width and height fails, and neither
    // number is a multiple of 4 or 8, so padded rows are covered as well.
    auto img = Make(IMAGE_GREY_8, CSize(37, 23), 3);
    Save(dir.File("src.png"), *img);
    struct Case {
        const char* name;
        CSize size;
    } cases[] = {{"a.gif", CSize(37, 23)},      {"a.sgi", CSize(37, 23)}, {"a.dds", CSize(37, 23)},
                 {"a.xbm", CSize(37, 23)},      {"a.jp2", CSize(37, 23)}, {"a.j2k", CSize(37, 23)},
                 {"a.pict", CSize(37, 23)},     {"a.mng", CSize(37, 23)}, {"a.jng", CSize(37, 23)}, {"a.ico", CSize(37, 23)},
                 {"pages.gif", CSize(37, 23, 3)}, {"pages.tif", CSize(37, 23, 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(c.name);
        const std::string in = ShellQuote(dir.File("src.png"));
        // Naming the source three times makes convert write three pages, which have to load as a
        // volume of depth 3.
        const std::string sources = c.size.Dim() == 3 ? in + " " + in + " " + in : in;
        // The option is for the DDS file alone and makes convert store plain pixels in place of
        // compressed blocks.
        const std::string command = "convert " + sources + (std::string(c.name) == "a.dds" ? " -define dds:compression=none" : "") + " " + ShellQuote(out);
        const auto r = RunCommand(command);
        // The exit code is not enough: convert can succeed and still write under numbered names,
        // so the file itself is looked for too.
        if (r.exitCode != 0 || !std::filesystem::exists(out)) {
            ADD_FAILURE() << "convert could not write " << c.name << ": " << r.output;
            // Going on to the next case keeps one format that convert cannot write from hiding the
            // results of the others.
            continue;
        }
        std::unique_ptr<CImage> back;
        EXPECT_NO_THROW(back = Load(out));
        // When the load throws, the pointer stays null and the failure is already recorded, so the
        // size is looked at only if there is an image.
        if (back) {
            EXPECT_EQ(back->Size(), c.size);
        }
    }
}

// Multi-page TIFFs as python's tifffile writes them with its default
// settings (only the Software tag among FreeImage's EXIF_MAIN metadata): the
// tags of every page come from one source, and the volume loads.
TEST_F(FreeImageTest, TifffileStacksLoadAsVolumes) {
    TELV_REQUIRE_PYTHON("numpy, tifffile");
    // The largest value, at z=4, y=4, x=6, is 160 + 36 + 6 = 202. It still fits 8 bits with the 2
    // added for the blue channel, and times 300 it is 60600, below 65536. No value wraps, so the
    // loop below can repeat the formula as it stands.
    const std::string script = R"PY(
import sys, numpy as np, tifffile
out = sys.argv[1]
z, y, x = np.mgrid[0:5, 0:5, 0:7]
v = z * 40 + y * 9 + x
tifffile.imwrite(f"{out}/u8.tif", v.astype(np.uint8))
tifffile.imwrite(f"{out}/u16.tif", (v * 300).astype(np.uint16))
tifffile.imwrite(f"{out}/f32.tif", (v * 0.5).astype(np.float32))
tifffile.imwrite(f"{out}/deflate.tif", (v * 300).astype(np.uint16), compression="zlib")
rgb = np.stack([v, v + 1, v + 2], axis=-1).astype(np.uint8)
tifffile.imwrite(f"{out}/rgb.tif", rgb, photometric="rgb")
)PY";
    const auto r = RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    struct Case {
        const char* name;
        const IImage::CType* type;
        double scale;
    } cases[] = {{"u8.tif", &IMAGE_GREY_8, 1},        {"u16.tif", &IMAGE_GREY_16, 300},
                 {"f32.tif", &IMAGE_GREY_F, 0.5},     {"deflate.tif", &IMAGE_GREY_16, 300},
                 {"rgb.tif", &IMAGE_RGB_8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImage> img;
        // The exception is captured so that its text can be printed when no image arrives; a bare
        // throw would end the loop without naming the file.
        const telvtest::ThrownEx t = telvtest::Capture([&] { img = Load(dir.File(c.name)); });
        ASSERT_TRUE(img) << t.what;
        // numpy lists the slowest axis first, so its shape (5, 5, 7) is CSize(7, 5, 5) here.
        ASSERT_EQ(img->Size(), CSize(7, 5, 5));
        ASSERT_EQ(img->Type(), *c.type);
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        int wrong = 0;
        for (int k = 0; k < c.type->ColorChannels(); ++k)
            for (int z = 0; z < 5; ++z)
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 7; ++x) {
                        // Adding k covers the RGB file, whose channels hold v, v + 1 and v + 2;
                        // for the grey types k is 0.
                        const double expected = (z * 40 + y * 9 + x + k) * c.scale;
                        double got;
                        if (*c.type == IMAGE_GREY_F) {
                            float f;
                            // U returns an unsigned number, so a float sample is copied from its
                            // address. memcpy does this without asking for any alignment.
                            std::memcpy(&f, formattest::SampleAt(*a, k, x, y, z), 4);
                            got = f;
                        } else {
                            got = U(*img, k, x, y, z);
                        }
                        // Exact comparison is right here: the expected values are whole numbers or
                        // multiples of 0.5, which float and double both hold exactly.
                        if (got != expected) ++wrong;
                    }
        EXPECT_EQ(wrong, 0);
    }
}

// 8-bit PNGs with a grey palette: the pixels are the palette's grey values,
// not its indices; an identity ramp (as the saver writes it) keeps the
// indices. Written by python; scikit-image's own sample is compared with
// what scikit-image reads when it is installed.
TEST_F(FreeImageTest, GreyPalettesMapIndicesToTheirGreyValues) {
    TELV_REQUIRE_PYTHON("zlib");
    // In falling.png index i stands for the grey value 250 - 25 * i, so index 0 is 250 and index 9
    // is 25. A loader that returned the indices would be wrong at each pixel. short_identity.png
    // has a palette of only 10 entries, and its pixels use no index above 9.
    const std::string script = R"PY(
import struct, sys, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def png(path, palette, rows):
    w, h = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
    out += chunk(b"PLTE", b"".join(bytes((g, g, g)) for g in palette))
    out += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(out)
out = sys.argv[1]
rows = [[(x + y) % 10 for x in range(10)] for y in range(3)]
png(out + "/falling.png", [250 - 25 * i for i in range(10)], rows)
png(out + "/identity.png", list(range(256)), [[(x * 37 + y) % 256 for x in range(16)] for y in range(3)])
png(out + "/short_identity.png", list(range(10)), rows)
)PY";
    const auto r = RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto falling = Load(dir.File("falling.png"));
    ASSERT_EQ(falling->Type(), IMAGE_GREY_8);
    ASSERT_EQ(falling->Size(), CSize(10, 3));
    // At x=3, y=2 the stored index is 5, so the loaded pixel has to be 250 - 125 = 125.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(U(*falling, 0, x, y), 250u - 25u * ((x + y) % 10)) << x << "," << y;
    auto identity = Load(dir.File("identity.png"));
    ASSERT_EQ(identity->Type(), IMAGE_GREY_8);
    // The factor 37 spreads the indices over the 8-bit range and wraps at 256: x=7, y=0 gives 259,
    // stored as 3.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(U(*identity, 0, x, y), static_cast<std::uint32_t>((x * 37 + y) % 256));
    auto shortIdentity = Load(dir.File("short_identity.png"));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(U(*shortIdentity, 0, x, 1), static_cast<std::uint32_t>((x + 1) % 10));
    // Our own grey PNGs load as they were saved.
    auto grey = Make(IMAGE_GREY_8, CSize(9, 4), 7);
    // The saver writes an identity ramp as palette, so this round trip depends on the same rule as
    // identity.png above.
    Save(dir.File("ours.png"), *grey);
    EXPECT_EQ(CountDifferences(*grey, *Load(dir.File("ours.png"))), 0);

    // scikit-image's sample of a grey palette, as scikit-image reads it.
    const auto sample = RunPython(R"PY(
import os, skimage, skimage.io
p = os.path.join(os.path.dirname(skimage.__file__), "data", "palette_gray.png")
if os.path.exists(p):
    a = skimage.io.imread(p)
    print(p)
    print(a.shape[1], a.shape[0], " ".join(str(int(v)) for v in a.ravel()))
)PY");
    TELV_REQUIRE_PEER(sample.exitCode == 0 && !sample.output.empty(), "scikit-image's palette_gray.png");
    // The output holds the path, the width, the height and then the pixels row by row, the order
    // in which the loops below take them.
    std::istringstream in(sample.output);
    std::string path;
    std::int64_t w = 0, h = 0;
    ASSERT_TRUE(in >> path >> w >> h);
    auto img = Load(path);
    ASSERT_EQ(img->Type(), IMAGE_GREY_8);
    ASSERT_EQ(img->Size(), CSize(w, h));
    int wrong = 0;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            // A fatal check, because once the list runs out the remaining comparisons would mean
            // nothing.
            ASSERT_TRUE(in >> v);
            if (U(*img, 0, x, y) != v) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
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
    // A directory takes 2 + 9 * 12 + 4 = 114 bytes, so 4000 of them come to 456000 bytes, and the
    // strip is stored only once. That is how the file stays below the 1 MiB asserted here.
    const std::string huge = dir.File("shared.tif"), small = dir.File("two.tif");
    const auto r = RunPython(script, {huge, small});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_LT(std::filesystem::file_size(huge), 1u << 20);
    // The two-page file shares its strip in the same way and has to load, so sharing alone is no
    // reason to refuse a file.
    auto two = Load(small);
    EXPECT_EQ(two->Size(), CSize(4096, 4096, 2));
    EXPECT_EQ(two->Type(), IMAGE_GREY_8);
    // Taken by itself each page is sound, with a strip that unpacks to its 4096 x 4096 bytes. Only
    // the sum over the pages, 4000 * 16777216 = 67108864000 bytes, gives the file away, so the
    // check has to cover the whole volume.
    EXPECT_TELV_THROW(Load(huge), Io, "The image size in the header exceeds the data in the file!");
}

TEST_F(FreeImageTest, ResolutionOfTiffFiles) {
    struct Case {
        int unit;
        bool spacing;
        // Spacing is in metres per pixel: 300 per inch gives 0.0254 / 300, about 8.47e-5, and 300
        // per centimetre gives 0.01 / 300, about 3.33e-5. With the unit tag left out (-1) the
        // value counts as per inch.
        double expected;
    } cases[] = {{RESUNIT_INCH, true, 0.0254 / 300}, {-1, true, 0.0254 / 300}, {RESUNIT_CENTIMETER, true, 0.01 / 300},
                 {RESUNIT_NONE, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string path = dir.File("res.tif");
        WriteTiffWithResolution(path, 300.0f, c.unit);
        // No metadata mode is given, so the spacing comes from the TIFF's own resolution tags and
        // does not depend on the attribute blob.
        auto img = Load(path);
        double x = 0, y = 0;
        ASSERT_EQ(CZarnHeaderTools::GetSpacing(*img, x, y), c.spacing);
        // With RESUNIT_NONE the numbers have no physical length, so GetSpacing has to report false
        // and there is nothing to compare.
        if (!c.spacing) continue;
        EXPECT_DOUBLE_EQ(x, c.expected);
        EXPECT_DOUBLE_EQ(y, c.expected);
    }
}

TEST_F(FreeImageTest, PexaNamesGoToThePexaFormat) {
    auto img = Make(IMAGE_GREY_16, CSize(3, 2, 2), 9);
    // The name wins over the settings' format.
    Save(dir.File("v.pexa"), *img, IMGMETA_NONE, static_cast<EnImageFormat>(FIF_PNG));
    EXPECT_EQ(ReadFile(dir.File("v.pexa")).substr(0, 4), "Xelo");
    Save(dir.File("v.PEXA.GZ"), *img);
    // These two bytes open a gzip stream, so the upper-case ending really selected the compressed
    // variant.
    EXPECT_EQ(ReadFile(dir.File("v.PEXA.GZ")).substr(0, 2), "\x1f\x8b");
    for (const char* name : {"v.pexa", "v.PEXA.GZ"}) {
        auto back = Load(dir.File(name));
        EXPECT_EQ(CountDifferences(*img, *back), 0) << name;
        EXPECT_EQ(ImagePath(*back), dir.File(name));
    }
    EXPECT_TRUE(CImageIo2::CanSave(img.get(), IMGFMT_PEXA));
    // A null image is answered with false and is not treated as an error.
    EXPECT_FALSE(CImageIo2::CanSave(nullptr, IMGFMT_PEXA));
}

TEST_F(FreeImageTest, RefusalsAndTheirTexts) {
    auto g16 = Make(IMAGE_GREY_16, CSize(4, 4), 1);
    auto vol = Make(IMAGE_GREY_8, CSize(4, 4, 2), 1);
    auto bin = Make(IMAGE_BINARY_FG, CSize(4, 4), 1);
    auto rgbf = Make(IMAGE_RGB_F, CSize(4, 4), 1);
    auto cplx = Make(IMAGE_COMPLEX_F, CSize(4, 4), 1);
    // Lets the table pass FreeImage's own format numbers where the library's enumeration is
    // expected.
    const auto fmt = [](int f) { return static_cast<EnImageFormat>(f); };
    // The way the format was chosen changes the text. A 16-bit image saved as x.jpg by name gets
    // the general refusal, while the same image with FIF_JPEG given gets the one about more than 8
    // bits. A missing file counts as a bad parameter and not as an I/O error, because its type
    // cannot be determined.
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
    // CanSave has to agree with the table above: what it denies, Save refuses for the same image
    // and format.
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
    // CanLoad answers from the signature, so true does not promise that the rest of the file can
    // be read.
    EXPECT_TRUE(CImageIo2::CanLoad(dir.File("broken.png").c_str()));
    const telvtest::ThrownEx t = telvtest::Capture([&] { Load(dir.File("broken.png")); });
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.kind, telvtest::ExKind::Io);
    // The text has to name the file, so that a caller who loads many files can tell which one is
    // damaged.
    EXPECT_NE(t.what.find(dir.File("broken.png")), std::string::npos) << t.what;

    // A chunk that announces 400 MB in a file of a few hundred bytes is
    // refused before the PNG reader allocates for it.
    auto small = Make(IMAGE_GREY_8, CSize(2, 2), 1);
    Save(dir.File("ok.png"), *small);
    std::string bytes = ReadFile(dir.File("ok.png"));
    // The type of the first chunk stands at byte 12, after 8 bytes of signature and 4 of length.
    // The edits below rely on these offsets, so they are checked first.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    // Byte 33 is the end of the header chunk: 8 for the signature, then 4 + 4 + 13 + 4. The new
    // chunk states its length as 0x18290000, that is 405340160, with only 10 bytes of its own
    // behind it. The explicit count of 8 is needed because the literal contains zero bytes.
    bytes.insert(33, std::string("\x18\x29\x00\x00liTX", 8) + std::string(10, 'x'));
    WriteFile(dir.File("claims.png"), bytes);
    // The count in the message is what is left after the chunk's 8 bytes of length and type, so
    // the old chunks that follow are counted as its data.
    EXPECT_TELV_THROW(Load(dir.File("claims.png")), Io,
                      "Could not load image: '" + dir.File("claims.png") +
                          "'. Possible data corruption. (the PNG chunk liTX at byte 33 has 405340160 bytes of data, "
                          "the file ends after " + std::to_string(bytes.size() - 33 - 8) + " of them)");

    // A header of 100000 x 100000 RGB pixels over a few bytes of data is
    // refused before the pixels are decoded (our own little CRC keeps the
    // header chunk valid).
    auto crc = [](const std::string& d) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : d) {
            c ^= b;
            // One round per bit: 0u - (c & 1u) is all ones when the lowest bit is set and zero
            // otherwise, so the polynomial is mixed in only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its integers with the highest byte first.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The five bytes are depth 8, colour type 2 (RGB) and three zeros. At 3 bytes per pixel the
    // header announces 30000000000 bytes.
    const std::string ihdr = "IHDR" + be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string wide = ReadFile(dir.File("ok.png"));
    // Replaces type, data and CRC, 4 + 13 + 4 = 21 bytes from byte 12 on. The length field in
    // front stays valid, because the new data is again 13 bytes long. With a stale CRC the file
    // could be refused for that and not for its size.
    wide.replace(12, 17 + 4, ihdr + be32(crc(ihdr)));
    WriteFile(dir.File("wide.png"), wide);
    EXPECT_TELV_THROW(Load(dir.File("wide.png")), Io,
                      "The image size in the header exceeds the data in the file!");
}

// A volume saved in a format of one slice is refused, by name or given, and
// an existing file stays as it was.
TEST_F(FreeImageTest, VolumesInSingleSliceFormatsAreRefusedAndTheFileKept) {
    auto grey = Make(IMAGE_GREY_8, CSize(8, 8, 3), 1);
    auto rgb = Make(IMAGE_RGB_8, CSize(8, 8, 2), 1);
    struct Case {
        const char* name;
        const CImage* image;
        int format;
    } cases[] = {{"v.pgm", grey.get(), IMGFMT_AUTO}, {"v.pgm", grey.get(), FIF_PGMRAW},
                 {"v.ppm", rgb.get(), IMGFMT_AUTO},  {"v.ppm", rgb.get(), FIF_PPMRAW},
                 {"v.jpg", grey.get(), IMGFMT_AUTO}, {"v.jpg", rgb.get(), FIF_JPEG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(c.format));
        // The marker is written anew for each case. It survives only if the refusal comes before
        // the target is opened for writing.
        WriteFile(dir.File(c.name), "precious");
        // Any exception will do, since what this test holds fixed is the untouched file and not
        // the text.
        EXPECT_ANY_THROW(Save(dir.File(c.name), *c.image, IMGMETA_NONE, static_cast<EnImageFormat>(c.format)));
        EXPECT_EQ(ReadFile(dir.File(c.name)), "precious");
    }
}

TEST_F(FreeImageTest, BinaryAndAlphaPixelsAsStored) {
    // PBM: a set bit for every pixel of value 0.
    CImage bg(IMAGE_BINARY_BG, CSize(8, 1));
    const unsigned char values[8] = {0, 1, 1, 0, 0, 0, 1, 0};
    {
        // The access lives in its own block, so it is released before the image is saved. A binary
        // image takes one byte per pixel here, hence 8 bytes for 8 pixels.
        std::unique_ptr<IImage::IAccess> a(bg.CreateAccess(true));
        std::memcpy(a->Ptr(), values, 8);
    }
    Save(dir.File("b.pbm"), bg);
    FIBITMAP* dib = FreeImage_Load(FIF_PBM, dir.File("b.pbm").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    // The scan line belongs to the bitmap, so the byte is copied out before the bitmap is
    // unloaded.
    const BYTE stored = FreeImage_GetScanLine(dib, 0)[0];
    FreeImage_Unload(dib);
    // Eight pixels make a single data byte in a PBM, so the last byte of the file is the whole
    // image.
    const std::string file = ReadFile(dir.File("b.pbm"));
    // The bitmap holds 0b10011101 (set where the pixel is 0); FreeImage's PBM
    // writer stores it as it is (a set bit is black in PBM), and its reader
    // turns black into a clear bit.
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 0x9D) << std::hex << int(static_cast<unsigned char>(file.back()));
    EXPECT_EQ(stored, 0x62) << std::hex << int(stored);

    // RGBA keeps its alpha.
    CImage rgba(IMAGE_RGBA_8I, CSize(2, 1));
    // The two alpha values differ, and 128 is neither of the extremes, so an alpha that was
    // dropped or made opaque is noticed.
    const unsigned char px[8] = {10, 20, 30, 255, 40, 50, 60, 128};
    {
        std::unique_ptr<IImage::IAccess> a(rgba.CreateAccess(true));
        std::memcpy(a->Ptr(), px, 8);
    }
    Save(dir.File("a.png"), rgba, IMGMETA_NONE, static_cast<EnImageFormat>(FIF_PNG));
    dib = FreeImage_Load(FIF_PNG, dir.File("a.png").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(FreeImage_GetBPP(dib), 32u);
    const BYTE* line = FreeImage_GetScanLine(dib, 0);
    // FreeImage's byte order within a pixel depends on the platform, so the channels are addressed
    // through its constants. The 4 added further down moves to the second pixel.
    EXPECT_EQ(line[FI_RGBA_RED], 10);
    EXPECT_EQ(line[FI_RGBA_BLUE], 30);
    EXPECT_EQ(line[FI_RGBA_ALPHA], 255);
    EXPECT_EQ(line[4 + FI_RGBA_RED], 40);
    EXPECT_EQ(line[4 + FI_RGBA_ALPHA], 128);
    FreeImage_Unload(dib);
    // Loading drops the alpha.
    auto back = Load(dir.File("a.png"));
    EXPECT_EQ(back->Type(), IMAGE_RGB_8);
    // Channel 2 of the second pixel is its blue value, 60, so the colours keep their places when
    // the alpha goes.
    EXPECT_EQ(U(*back, 2, 1, 0), 60u);
}

TEST_F(FreeImageTest, PilAndImageMagickAgree) {
    TELV_REQUIRE_PYTHON("PIL, numpy");
    auto g16 = Make(IMAGE_GREY_16, CSize(11, 7), 4);
    AddAttributes(*g16);
    Save(dir.File("g16.png"), *g16, IMGMETA_IF_PRESENT);
    auto vol = Make(IMAGE_GREY_8, CSize(6, 5, 3), 4);
    Save(dir.File("v.gif"), *vol);
    auto rgb = Make(IMAGE_RGB_8I, CSize(5, 4), 6);
    Save(dir.File("c.png"), *rgb);
    // Each image is also dumped as raw bytes, which gives Python a reference that has not passed
    // through any image format.
    for (const auto& [name, img] :
         std::vector<std::pair<std::string, const CImage*>>{{"g16", g16.get()}, {"v", vol.get()}, {"c", rgb.get()}}) {
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        WriteFile(dir.File(name + ".raw"),
                  std::string(reinterpret_cast<const char*>(a->Ptr()), img->Buffer().Size()));
    }
    // The reshapes put the height first: the 11 x 7 image is read as (7, 11). For the RGB image
    // the three channels come last, since IMAGE_RGB_8I keeps the bytes of a pixel together. The
    // GIF frames are turned into grey values first, because they are stored as palette indices.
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

    TELV_REQUIRE_PROGRAM("identify");
    // The format prints the bit depth and the number of images, so "16 1" means one image that
    // kept its 16 bits.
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
    EXPECT_EQ(U(*im, 0, 0, 0), 0x0102u);
    EXPECT_EQ(U(*im, 0, 2, 1), 0x0b0cu);
}

// What the saver's TIFF pages are compressed with, as libtiff reads the
// compression tag of every page: without flags a single image is written
// uncompressed and a volume with FreeImage's default per page (LZW, CCITT
// group 4 for two-valued pages); flags given apply to every page.
TEST_F(FreeImageTest, TiffCompressionOfEveryPageFollowsTheSaverAndItsFlags) {
    struct StCase {
        const char* what;
        IImage::CType type;
        CSize size;
        int flags;
        std::uint16_t compression;
    };
    // The flags value -1 stands for none given. The same grey type is listed as an image and as a
    // volume because the default compression differs between them.
    const StCase cases[] = {
        {"grey image", IMAGE_GREY_8, CSize(9, 5), -1, COMPRESSION_NONE},
        {"16-bit image", IMAGE_GREY_16, CSize(9, 5), -1, COMPRESSION_NONE},
        {"binary image", IMAGE_BINARY_FG, CSize(9, 5), -1, COMPRESSION_NONE},
        {"grey volume", IMAGE_GREY_8, CSize(9, 5, 3), -1, COMPRESSION_LZW},
        {"16-bit volume", IMAGE_GREY_16, CSize(9, 5, 3), -1, COMPRESSION_LZW},
        {"binary volume", IMAGE_BINARY_FG, CSize(9, 5, 3), -1, COMPRESSION_CCITTFAX4},
        {"grey image, Deflate", IMAGE_GREY_8, CSize(9, 5), TIFF_DEFLATE, COMPRESSION_DEFLATE},
        {"grey volume, none", IMAGE_GREY_8, CSize(9, 5, 3), TIFF_NONE, COMPRESSION_NONE},
        {"grey volume, Deflate", IMAGE_GREY_8, CSize(9, 5, 3), TIFF_DEFLATE, COMPRESSION_DEFLATE},
        {"grey volume, PackBits", IMAGE_GREY_8, CSize(9, 5, 3), TIFF_PACKBITS, COMPRESSION_PACKBITS},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = Make(c.type, c.size, 5);
        const std::string path = dir.File("compressed.tif");
        CImageIo2::Save(path.c_str(), *img, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_NONE, c.flags));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<std::uint16_t> pages;
        // TIFFOpen has already read the first directory, so the loop takes its tag before moving
        // on; TIFFReadDirectory returns 0 after the last page.
        do {
            std::uint16_t compression = 0;
            // The Defaulted call gives libtiff's default when the tag is absent, so a page without
            // the tag counts as uncompressed.
            TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
            pages.push_back(compression);
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        const std::size_t depth = c.size.Dim() == 3 ? static_cast<std::size_t>(c.size.z) : 1u;
        // Comparing whole vectors checks the number of pages together with the compression of
        // each.
        EXPECT_EQ(pages, std::vector<std::uint16_t>(depth, c.compression));
        // The pages come back as saved.
        EXPECT_EQ(CountDifferences(*img, *Load(path)), 0);
    }
}
