// Multi-page TIFF volumes: round trips of every writable type, the tags and
// resolution rules of the files written, page types and sample encodings of
// files written here with libtiff, refusals and their texts, pages that
// differ from the first page, and agreement with tifffile in both directions.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../FormatTestUtil.h"
#include "../TiffFixture.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace tifftest {

using namespace TELV;
using formattest::CountDifferences;
using formattest::Make;
using formattest::SetU;
using formattest::U;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

using StPage = formattest::StTiffPage;

// A non-empty result from WriteTiffPages counts as success. The ASSERT returns from this helper
// only, so a test whose fixture failed still runs on to its own checks.
void WriteFixture(const std::string& path, const std::vector<StPage>& pages) {
    ASSERT_FALSE(formattest::WriteTiffPages(path, pages).empty());
}

// Gives the vector's memory as it lies, in host byte order and without any conversion: two uint16
// values become 4 bytes. T has to be a plain number type for this to make sense.
template <class T>
std::string Raw(const std::vector<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Tags of page `page` of a file.
struct StTags {
    // Stays false, with the fields below at zero, when the file could not be opened.
    bool ok = false;
    std::uint32_t w = 0, h = 0, rowsPerStrip = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = 0, unit = 0;
    // These tell a missing tag from a tag holding 0, which the values alone cannot do.
    bool hasRes = false, hasUnit = false, hasDescription = false;
    float xres = 0, yres = 0;
    std::string description;
    int pages = 0;
};

// Asks libtiff directly rather than going through CImageIO, so a mistake shared by the saver and
// the loader cannot hide in a round trip. `page` counts from 0, while the pages in the loader's
// messages count from 1.
StTags ReadTags(const std::string& path, int page = 0) {
    StTags t;
    // "c": the strips as stored, not chopped into smaller ones by the reader.
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    if (!tif) return t;
    t.pages = TIFFNumberOfDirectories(tif);
    TIFFSetDirectory(tif, static_cast<tdir_t>(page));
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.h);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    // TIFFGetField reports only tags present in the directory and leaves the variable alone
    // otherwise; it does not fill in the standard's defaults. A test that finds format 1 therefore
    // knows the tag was really written, since a missing one would read 0.
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
    // True only when both resolutions are present; if the X tag is missing, Y is not asked for and
    // stays 0.
    t.hasRes = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yres);
    t.hasUnit = TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit);
    char* d = nullptr;
    t.hasDescription = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &d);
    // The text belongs to the TIFF handle, so it has to be copied before TIFFClose below frees it.
    // The pointer stays null when the tag is missing.
    if (d) t.description = d;
    t.ok = true;
    TIFFClose(tif);
    return t;
}

// The three samples of an RGB pixel as 0xBBGGRR.
std::uint32_t Rgb(const IImage& img, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    // The shift binds tighter than the bitwise or. Samples 1, 2, 3 give 0x01 | 0x0200 | 0x030000 =
    // 0x030201, so the hex digits in the tests read blue, green, red.
    return U(img, 0, x, y, z) | U(img, 1, x, y, z) << 8 | U(img, 2, x, y, z) << 16;
}

// Goes through the general CImageIO::Load and takes ownership of the image it returns. Exceptions
// pass through. Tests that check which function refused a file call CImageIO::LoadTif instead.
std::unique_ptr<CImage> Load(const std::string& path) {
    return std::unique_ptr<CImage>(CImageIO::Load(path.c_str()));
}

// GoogleTest builds a new fixture object for each test, so `dir` is not shared between tests and
// file names may repeat. Only the saved warning handler is shared by the whole suite.
class TiffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The refusal fixtures make libtiff complain on the standard error
        // stream. (The loaders' handler, which notes the warnings that
        // refuse a page, is back for the tests after these.)
        s_warnings = TIFFSetWarningHandler(nullptr);
    }
    // The handler is state of the whole process, not of a TIFF handle. Without this line the tests
    // of other suites in the same run would go on without warnings.
    static void TearDownTestSuite() { TIFFSetWarningHandler(s_warnings); }
    // Static because the two suite functions are static and run without a fixture object; it
    // carries the previous handler from the first to the second.
    static inline TIFFErrorHandler s_warnings = nullptr;
    TempDir dir;
};

}  // namespace

TEST_F(TiffTest, EveryWritableTypeRoundTripsAsImageAndAsVolume) {
    struct Case {
        const IImage::CType* type;
        // The type expected after loading. It differs from `type` only for planar RGB, which is
        // written interleaved and so comes back as IMAGE_RGB_8I.
        const IImage::CType* back;
    } cases[] = {{&IMAGE_GREY_8, &IMAGE_GREY_8},   {&IMAGE_GREY_16, &IMAGE_GREY_16}, {&IMAGE_GREY_32, &IMAGE_GREY_32},
                 {&IMAGE_GREY_F, &IMAGE_GREY_F},   {&IMAGE_RGB_8I, &IMAGE_RGB_8I},   {&IMAGE_RGB_8, &IMAGE_RGB_8I}};
    for (const Case& c : cases)
        for (const CSize& size : {CSize(7, 5), CSize(13, 4, 3)}) {
            SCOPED_TRACE(std::string(c.type->ToString()) + " " + size.ToString());
            auto img = Make(*c.type, size, 11);
            // Every case overwrites the same file, so a save that left old pages behind would show
            // up in the page count below.
            const std::string path = dir.File("rt.tif");
            CImageIO::Save(path.c_str(), *img);
            auto back = Load(path);
            ASSERT_EQ(back->Type(), *c.back);
            ASSERT_EQ(back->Size().Dim(), size.Dim());
            EXPECT_EQ(ReadTags(path).pages, size.Dim() == 3 ? 3 : 1);
            // Compare channel by channel (planar RGB comes back interleaved).
            std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true)), b(back->CreateAccess(true));
            // Samples are compared as raw bytes, so float volumes must match bit for bit rather
            // than by value.
            const int bpc = c.type->BytesPerChannel();
            // Differences are counted and checked once, so a broken type gives a single failure
            // instead of one for each sample.
            std::int64_t diff = 0;
            // A 2-D size has no usable z, so the loop runs over a single slice.
            const std::int64_t d = size.Dim() == 3 ? size.z : 1;
            for (int k = 0; k < c.type->ColorChannels(); ++k)
                for (std::int64_t z = 0; z < d; ++z)
                    for (std::int64_t y = 0; y < size.y; ++y)
                        for (std::int64_t x = 0; x < size.x; ++x)
                            diff += std::memcmp(formattest::SampleAt(*a, k, x, y, z),
                                                formattest::SampleAt(*b, k, x, y, z), bpc) != 0;
            EXPECT_EQ(diff, 0);
        }
}

TEST_F(TiffTest, WrittenTagsFollowThePixelType) {
    // The numbers are those of the TIFF tags: photometric 1 is min-is-black and 2 is RGB, format 1
    // is unsigned integer and 3 is IEEE float. Both RGB types expect the same row because planar
    // images are stored interleaved.
    struct Case {
        const IImage::CType* type;
        std::uint16_t samples, bits, photometric, format;
    } cases[] = {{&IMAGE_GREY_8, 1, 8, 1, 1},  {&IMAGE_GREY_16, 1, 16, 1, 1}, {&IMAGE_GREY_32, 1, 32, 1, 1},
                 {&IMAGE_GREY_F, 1, 32, 1, 3}, {&IMAGE_RGB_8I, 3, 8, 2, 1},   {&IMAGE_RGB_8, 3, 8, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        auto img = Make(*c.type, CSize(100, 3), 2);
        const std::string path = dir.File("tags.tif");
        CImageIO::SaveTif(path.c_str(), *img);
        const StTags t = ReadTags(path);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.w, 100u);
        EXPECT_EQ(t.h, 3u);
        EXPECT_EQ(t.samples, c.samples);
        EXPECT_EQ(t.bits, c.bits);
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.format, c.format);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        // The row count equals the byte length of one row.
        EXPECT_EQ(t.rowsPerStrip, 100u * c.samples * c.bits / 8);
        // No spacing and no description were set on this image, and the saver must not invent tags
        // for them.
        EXPECT_FALSE(t.hasRes);
        EXPECT_FALSE(t.hasDescription);
    }
}

TEST_F(TiffTest, SpacingIsStoredAsPixelSizeInCentimetresAndComesBackWithADiagonalZ) {
    auto img = Make(IMAGE_GREY_16, CSize(4, 3, 2), 3);
    // The tags hold the spacing times 100: 0.5 becomes 50 and 0.25 becomes 25. The z spacing of
    // 2.0 has no tag to go to and is lost, so the loaded z below is a derived value.
    CZarnHeaderTools::SetSpacing(*img, 0.5, 0.25, 2.0);
    CZarnHeaderTools::SetDescription(*img, "scan of a rock");
    const std::string path = dir.File("sp.tif");
    CImageIO::SaveTif(path.c_str(), *img);
    // Each page has a directory of its own, so the tags have to be repeated on every page and not
    // only on the first.
    for (int page = 0; page < 2; ++page) {
        const StTags t = ReadTags(path, page);
        EXPECT_TRUE(t.hasRes);
        EXPECT_FLOAT_EQ(t.xres, 50.0f);
        EXPECT_FLOAT_EQ(t.yres, 25.0f);
        EXPECT_TRUE(t.hasUnit);
        EXPECT_EQ(t.unit, RESUNIT_CENTIMETER);
        EXPECT_EQ(t.description, "scan of a rock");
    }
    auto back = Load(path);
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*back, x, y, z));
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.25);
    // The loader's z is the length of the vector of both resolutions, scaled back: sqrt(50² + 25²)
    // = 55.9, times 0.01 = 0.559. The root is taken in float and widened afterwards, as
    // EXPECT_DOUBLE_EQ allows a few units in the last place of a double, far less than float
    // rounding.
    EXPECT_DOUBLE_EQ(z, static_cast<double>(std::sqrt(50.0f * 50.0f + 25.0f * 25.0f)) * 0.01);
    // A plain number beside the formula, so the expectation does not rest on the formula alone.
    EXPECT_NEAR(z, 0.559, 0.001);
    std::string text;
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*back, text));
    EXPECT_EQ(text, "scan of a rock");

    // An empty description writes no tag.
    CZarnHeaderTools::SetDescription(*img, "");
    CImageIO::SaveTif(path.c_str(), *img);
    EXPECT_FALSE(ReadTags(path).hasDescription);
}

// The stored resolution is taken as a size and multiplied by the unit, never inverted into dots
// per length. This agrees with what the saver writes.
TEST_F(TiffTest, ResolutionUnitsOnReading) {
    struct Case {
        int unit;
        bool spacing;
        // 300 in inches gives 300 * 0.0254 = 7.62, in centimetres 300 * 0.01 = 3, and without a
        // unit the number is passed on as it stands.
        double expected;
    } cases[] = {{RESUNIT_INCH, true, 300 * 0.0254}, {RESUNIT_CENTIMETER, true, 3.0}, {RESUNIT_NONE, true, 300.0},
                 {-1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        StPage p;
        p.w = 2, p.h = 2, p.data = std::string(4, '\1');
        p.xres = 300, p.yres = 300, p.unit = c.unit;
        const std::string path = dir.File("res.tif");
        WriteFixture(path, {p});
        auto img = Load(path);
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(CZarnHeaderTools::GetSpacing(*img, x, y, z), c.spacing);
        // Without a spacing there are no values to compare; x, y and z would only show their
        // initial zeros.
        if (!c.spacing) continue;
        EXPECT_DOUBLE_EQ(x, c.expected);
        EXPECT_DOUBLE_EQ(y, c.expected);
    }
}

TEST_F(TiffTest, PagesBecomeSlicesAndSampleEncodingsAreRead) {
    // Three 8-bit pages, several strips each.
    std::vector<StPage> pages;
    for (int z = 0; z < 3; ++z) {
        StPage p;
        // Four rows at three per strip make one strip of 3 rows and a last one of 1 row, so the
        // short final strip is covered too.
        p.w = 5, p.h = 4, p.rowsPerStrip = 3;
        // The largest value is 2 * 40 + 19 = 99, so every sample is different across the three
        // pages and fits a char whether or not it is signed. A swapped page, row or strip cannot
        // go unnoticed.
        for (int i = 0; i < 20; ++i) p.data.push_back(static_cast<char>(z * 40 + i));
        pages.push_back(p);
    }
    const std::string path = dir.File("pages.tif");
    WriteFixture(path, pages);
    auto img = Load(path);
    ASSERT_EQ(img->Type(), IMAGE_GREY_8);
    ASSERT_EQ(img->Size(), CSize(5, 4, 3));
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(U(*img, 0, x, y, z), static_cast<std::uint32_t>(z * 40 + y * 5 + x));

    // One page: a 2-D image.
    WriteFixture(path, {pages[0]});
    // The dimension follows the page count: a single page must not become a volume of depth 1.
    EXPECT_EQ(Load(path)->Size().Dim(), 2u);

    // Min-is-white: 8-bit 0 gives 255, 16-bit 1 gives 65534, float 0 gives the largest float.
    StPage w8;
    // The length 2 is given explicitly because the first byte is zero and would otherwise end the
    // string. The second sample gives 255 - 15 = 240.
    w8.w = 2, w8.h = 1, w8.photometric = PHOTOMETRIC_MINISWHITE, w8.data = std::string("\0\x0f", 2);
    WriteFixture(path, {w8});
    auto i8 = Load(path);
    EXPECT_EQ(U(*i8, 0, 0, 0), 255u);
    EXPECT_EQ(U(*i8, 0, 1, 0), 240u);
    StPage w16 = w8;
    // The copy of w8 keeps the min-is-white setting, so 1 is read as 65535 - 1 = 65534.
    w16.bits = 16, w16.data = Raw(std::vector<std::uint16_t>{1, 0});
    WriteFixture(path, {w16});
    EXPECT_EQ(U(*Load(path), 0, 0, 0), 65534u);
    StPage wf = w8;
    wf.bits = 32, wf.sampleFormat = SAMPLEFORMAT_IEEEFP, wf.data = Raw(std::vector<float>{0.0f, 1.5f});
    WriteFixture(path, {wf});
    auto f = Load(path);
    ASSERT_EQ(f->Type(), IMAGE_GREY_F);
    // Floats are read through the access pointer, since U hands out integers. The access object
    // has to live as long as the pointer is used.
    std::unique_ptr<const IImage::IAccess> a(f->CreateAccess(true));
    EXPECT_EQ(reinterpret_cast<const float*>(a->Ptr())[0], FLT_MAX);
    // 1.5 is far smaller than the step between neighbouring floats of this size, so the difference
    // rounds back to FLT_MAX.
    EXPECT_EQ(reinterpret_cast<const float*>(a->Ptr())[1], FLT_MAX - 1.5f);

    // 32-bit unsigned without a SampleFormat tag.
    StPage u32 = w8;
    // Photometric has to be set back because the copy from w8 is min-is-white, and the loader
    // would invert the samples.
    u32.photometric = PHOTOMETRIC_MINISBLACK, u32.bits = 32, u32.sampleFormat = -1;
    u32.data = Raw(std::vector<std::uint32_t>{0xDEADBEEF, 7});
    WriteFixture(path, {u32});
    auto i32 = Load(path);
    ASSERT_EQ(i32->Type(), IMAGE_GREY_32);
    EXPECT_EQ(U(*i32, 0, 0, 0), 0xDEADBEEFu);
}

TEST_F(TiffTest, CompressedPagesAreDecodedByLibtiff) {
    for (std::uint16_t compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        SCOPED_TRACE(compression);
        std::vector<std::uint16_t> v(64 * 9);
        // The pattern climbs in steps of 37 and wraps below 1000: i = 27 gives 999 and i = 28
        // gives 36. Both bytes of a sample vary, so swapped or shifted bytes are seen.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i * 37 % 1000);
        StPage p;
        // Nine rows at four per strip make strips of 4, 4 and 1 rows, so each codec also decodes a
        // short last strip.
        p.w = 64, p.h = 9, p.bits = 16, p.compression = compression, p.rowsPerStrip = 4, p.data = Raw(v);
        const std::string path = dir.File("c.tif");
        WriteFixture(path, {p, p});
        auto img = Load(path);
        ASSERT_EQ(img->Size(), CSize(64, 9, 2));
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        // One comparison over the whole slice of 64 * 9 * 2 = 1152 bytes works only because the
        // loaded rows are packed without gaps.
        EXPECT_EQ(std::memcmp(a->Ptr(), v.data(), v.size() * 2), 0);
        // Both pages hold the same data. Stride().z is the distance in bytes from one slice to the
        // next, so this checks that the second page landed in its own slice.
        EXPECT_EQ(std::memcmp(a->Ptr() + a->Stride().z, v.data(), v.size() * 2), 0);
    }
}

TEST_F(TiffTest, BilevelRowsArePaddedToWholeBytesMostSignificantBitFirst) {
    StPage p;
    p.w = 10, p.h = 2, p.bits = 1;
    // Row 0: 1010 1010 11|xx xxxx; row 1: 0000 0000 01|11 1111 (padding bits set).
    p.data = std::string("\xAA\xC0\x00\x7F", 4);
    const std::string path = dir.File("bits.tif");
    WriteFixture(path, {p});
    auto img = Load(path);
    ASSERT_EQ(img->Type(), IMAGE_BINARY_FG);
    const int row0[10] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1};
    const int row1[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(U(*img, 0, x, 0), static_cast<std::uint32_t>(row0[x])) << x;
        EXPECT_EQ(U(*img, 0, x, 1), static_cast<std::uint32_t>(row1[x])) << x;
    }
    p.photometric = PHOTOMETRIC_MINISWHITE;
    WriteFixture(path, {p});
    auto inv = Load(path);
    // With min-is-white the same bits come out flipped, so a stored 1 is expected as 0.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(U(*inv, 0, x, 0), static_cast<std::uint32_t>(1 - row0[x])) << x;
}

TEST_F(TiffTest, ColourPagesPaletteAndPlanarLayouts) {
    // Chunky RGB, read through the RGBA raster with the top row first.
    StPage rgb;
    rgb.w = 2, rgb.h = 2, rgb.samples = 3, rgb.photometric = PHOTOMETRIC_RGB;
    // Twelve ascending bytes, three for each of the four pixels, so any swap of rows, columns or
    // channels changes a value: pixel (1, 1) holds 0a, 0b, 0c.
    rgb.data = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    const std::string path = dir.File("rgb.tif");
    WriteFixture(path, {rgb});
    auto i = Load(path);
    ASSERT_EQ(i->Type(), IMAGE_RGB_8I);
    EXPECT_EQ(Rgb(*i, 0, 0), 0x030201u);  // top-left pixel stays at the top
    EXPECT_EQ(Rgb(*i, 1, 1), 0x0c0b0au);

    // Planar RGB loads as IMAGE_RGB_8 with the same pixels.
    StPage planar = rgb;
    planar.planar = PLANARCONFIG_SEPARATE;
    // The same four pixels as above, sorted by plane: the reds 1, 4, 7, 10, then the greens 2, 5,
    // 8, 11, then the blues 3, 6, 9, 12.
    planar.data = std::string("\x01\x04\x07\x0a\x02\x05\x08\x0b\x03\x06\x09\x0c", 12);
    WriteFixture(path, {planar});
    auto p = Load(path);
    ASSERT_EQ(p->Type(), IMAGE_RGB_8);
    EXPECT_EQ(U(*p, 0, 0, 0), 1u);
    EXPECT_EQ(U(*p, 1, 0, 0), 2u);
    EXPECT_EQ(U(*p, 2, 0, 0), 3u);
    EXPECT_EQ(U(*p, 2, 1, 1), 12u);

    // Palette with 8-bit indices: the high bytes of the colour map.
    StPage pal;
    pal.w = 3, pal.h = 1, pal.photometric = PHOTOMETRIC_PALETTE, pal.data = std::string("\x00\x01\xff", 3);
    // The map holds 256 reds, then 256 greens, then 256 blues, each 16 bits wide. The green of
    // index i is therefore at 256 + i and its blue at 512 + i.
    pal.colormap.assign(3 * 256, 0);
    pal.colormap[1] = 0xFF00;            // red of index 1
    pal.colormap[256 + 255] = 0x80FF;    // green of index 255
    pal.colormap[512 + 0] = 0x1234;      // blue of index 0
    WriteFixture(path, {pal});
    auto q = Load(path);
    ASSERT_EQ(q->Type(), IMAGE_RGB_8I);
    // Index 0 has only a blue of 0x1234, whose high byte 0x12 lands in the top byte of 0xBBGGRR.
    EXPECT_EQ(Rgb(*q, 0, 0), 0x120000u);
    EXPECT_EQ(Rgb(*q, 1, 0), 0x0000FFu);
    // Index 255 has a green of 0x80FF, which is cut to its high byte 0x80. It also checks that the
    // last entry of the map is reached.
    EXPECT_EQ(Rgb(*q, 2, 0), 0x008000u);
}

TEST_F(TiffTest, RefusedFilesAndTheirMessages) {
    const std::string path = dir.File("bad.tif");
    auto write = [&](const std::vector<StPage>& pages) { WriteFixture(path, pages); };
    // This page and the next two set tags but no pixel data, since they are to be refused for
    // their type.
    StPage signed16;
    signed16.w = 2, signed16.h = 1, signed16.bits = 16, signed16.sampleFormat = SAMPLEFORMAT_INT;
    StPage rgb16;
    rgb16.w = 2, rgb16.h = 1, rgb16.bits = 16, rgb16.samples = 3, rgb16.photometric = PHOTOMETRIC_RGB;
    StPage pal4;
    pal4.w = 2, pal4.h = 1, pal4.bits = 4, pal4.photometric = PHOTOMETRIC_PALETTE;
    pal4.colormap.assign(3 * 16, 0);
    StPage grey8;
    grey8.w = 4, grey8.h = 2, grey8.data = std::string(8, '\5');
    StPage grey16 = grey8;
    grey16.bits = 16;
    StPage tiled;
    // 32 x 32 pixels in tiles of 16 make four whole tiles, so the refusal is not about tiles cut
    // at the edge.
    tiled.w = 32, tiled.h = 32, tiled.tile = 16;
    // `name` only labels the failure output. `ex` holds the kind and text of the exception and,
    // where given, the function it must name.
    struct Case {
        std::string name;
        std::vector<StPage> pages;
        telvtest::ExpectEx ex;
    } cases[] = {
        {"signed 16-bit",
         {signed16},
         {telvtest::ExKind::Generic, "Unsupported format! (signed integer samples, SampleFormat 2: store them unsigned)",
          "TELV::CImageIO::LoadTif"}},
        {"16-bit RGB", {rgb16}, {telvtest::ExKind::Generic, "Unsupported format!"}},
        {"4-bit palette",
         {pal4},
         {telvtest::ExKind::Generic, "palette color tiff with bits-per-sample not 8bit is not supported (yet).",
          "TELV::Impl::GetCurrentType"}},
        {"mixed pages",
         {grey8, grey16},
         {telvtest::ExKind::Generic, "Tiff file contains layers of different types!", "TELV::Impl::ReadTiffImage"}},
        {"tiled",
         {tiled},
         {telvtest::ExKind::Io, "Error reading image strip! (the grey page 1 is stored in tiles)",
          "TELV::Impl::ReadTiffImage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.pages);
        EXPECT_TRUE(telvtest::Raises([&] { CImageIO::LoadTif(path.c_str()); }, c.ex));
    }
    // A file that is not there is reported as Generic, not as Io, and comes from LoadTif itself.
    EXPECT_TRUE(telvtest::Raises([&] { CImageIO::LoadTif(dir.File("none.tif").c_str()); },
                                 {telvtest::ExKind::Generic, "Can't open TIFF file!", "TELV::CImageIO::LoadTif"}));
    // The dispatcher passes the reader's refusal on.
    write({signed16});
    EXPECT_TELV_THROW(CImageIO::Load(path.c_str()), Generic,
                      "Unsupported format! (signed integer samples, SampleFormat 2: store them unsigned)");
}

// RGB pages of 8 bits in both planar configurations (samples interleaved,
// and in separate planes), in strips and in tiles of 16 x 16 (20 x 18
// pixels: the right and bottom tiles cut), as the first page and after a
// page in strips of the same layout: strips load with their samples
// (interleaved as one interleaved image, planes as planes), and tiles of
// either configuration are refused naming their layout, on any page, before
// a pixel of theirs is read (libtiff's RGBA reader reads no tiles from the
// unmapped file).
TEST_F(TiffTest, RgbPagesOfEitherPlanarConfigurationInStripsLoadAndInTilesAreRefused) {
    const std::string path = dir.File("rgb.tif");
    const std::int64_t w = 20, h = 18;
    // The seed shifts every byte by seed * 31, so two pages made with seeds 5 and 1 differ and a
    // page read twice would be noticed. The cast to char keeps the low 8 bits of the sum.
    auto page = [&](std::uint16_t planar, std::uint32_t tile, unsigned seed) {
        StPage p;
        p.w = w, p.h = h, p.samples = 3, p.photometric = PHOTOMETRIC_RGB, p.planar = planar, p.tile = tile;
        // 18 rows at seven per strip make strips of 7, 7 and 4 rows.
        p.rowsPerStrip = 7;
        for (std::int64_t i = 0; i < w * h * 3; ++i) p.data.push_back(static_cast<char>(i * 7 + seed * 31));
        return p;
    };
    const std::string interleaved = "Error reading image strip! (page 1 holds RGB tiles, which are not read here: "
                                    "store the image in strips)";
    const std::string planes = "Error reading image strip! (page 1 holds RGB tiles in separate planes, which are "
                               "not read: store the image in strips)";
    const struct {
        const char* name;
        std::uint16_t planar;
        std::uint32_t tile;
        std::string refusal;  // empty: loads
    } layouts[] = {
        {"interleaved strips", PLANARCONFIG_CONTIG, 0, ""},
        {"strips in separate planes", PLANARCONFIG_SEPARATE, 0, ""},
        {"interleaved tiles", PLANARCONFIG_CONTIG, 16, interleaved},
        {"tiles in separate planes", PLANARCONFIG_SEPARATE, 16, planes},
    };
    for (const auto& l : layouts)
        for (const bool later : {false, true}) {
            SCOPED_TRACE(std::string(l.name) + (later ? ", the second page" : ", the only page"));
            std::vector<StPage> pages;
            // The first page is always in strips and of the same planar layout, so it loads
            // without complaint and the refusal can only come from the second page.
            if (later) pages.push_back(page(l.planar, 0, 5));
            pages.push_back(page(l.planar, l.tile, 1));
            WriteFixture(path, pages);
            std::unique_ptr<CImage> img;
            // Capture keeps the exception for the checks below. When LoadTif throws, reset is not
            // reached and img stays null, which is how a refusal is recognised here.
            const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIO::LoadTif(path.c_str())); });
            if (!l.refusal.empty()) {
                EXPECT_EQ(img, nullptr);
                EXPECT_EQ(e.kind, telvtest::ExKind::Io);
                std::string refusal = l.refusal;
                // The table holds the text for page 1; only the six characters "page 1" are
                // swapped, because the message names the page that was refused, counted from 1.
                if (later) refusal.replace(refusal.find("page 1"), 6, "page 2");
                EXPECT_EQ(e.what, refusal);
                continue;
            }
            ASSERT_NE(img, nullptr) << e.what;
            EXPECT_EQ(img->Type(), l.planar == PLANARCONFIG_CONTIG ? IMAGE_RGB_8I : IMAGE_RGB_8);
            ASSERT_EQ(img->Size(), later ? CSize(w, h, 2) : CSize(w, h));
            std::int64_t wrong = 0;
            for (std::size_t z = 0; z < pages.size(); ++z)
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x)
                        for (int k = 0; k < 3; ++k) {
                            // Position of sample k in the bytes handed to the fixture. For pixel
                            // (3, 2) and k = 1 it is (2 * 20 + 3) * 3 + 1 = 130 when interleaved,
                            // and 360 + 2 * 20 + 3 = 403 in planes of 20 * 18 = 360 bytes.
                            const std::int64_t i = l.planar == PLANARCONFIG_CONTIG ? (y * w + x) * 3 + k
                                                                                    : k * w * h + y * w + x;
                            wrong += U(*img, k, x, y, static_cast<std::int64_t>(z)) !=
                                     static_cast<unsigned char>(pages[z].data[static_cast<std::size_t>(i)]);
                        }
            EXPECT_EQ(wrong, 0);
        }
}

TEST_F(TiffTest, RefusedSavesLeaveAnExistingFileAlone) {
    const std::string path = dir.File("keep.tif");
    // Not a TIFF at all, just a known text: if the saver opened the file for writing before it
    // refused the image, the text would be gone.
    WriteFile(path, "precious");
    auto d = Make(IMAGE_GREY_D, CSize(2, 2), 1);
    EXPECT_TRUE(telvtest::Raises([&] { CImageIO::Save(path.c_str(), *d); },
                                 {telvtest::ExKind::Generic, "Format of input image not supported!",
                                  "TELV::Impl::WriteTiffTypeTags"}));
    // Bilevel images can be loaded but not saved, and SaveTif turns them away with a message of
    // its own before the type tags come into play.
    auto mono = Make(IMAGE_BINARY_FG, CSize(2, 2), 1);
    EXPECT_TRUE(telvtest::Raises(
        [&] { CImageIO::SaveTif(path.c_str(), *mono); },
        {telvtest::ExKind::Generic, "Saving of mono tiff is disabled for now because of problems with libtiff.",
         "TELV::CImageIO::SaveTif"}));
    EXPECT_EQ(ReadFile(path), "precious");
    EXPECT_TELV_THROW(CImageIO::SaveTif(dir.File("mono.tif").c_str(), *mono), Generic,
                      "Saving of mono tiff is disabled for now because of problems with libtiff.");
    // A refused save must not leave an empty new file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("mono.tif")));
    for (const IImage::CType* t : {&IMAGE_COMPLEX_F, &IMAGE_RGB_16, &IMAGE_RGBA_8I, &IMAGE_BOOL}) {
        auto img = Make(*t, CSize(2, 2), 1);
        EXPECT_TELV_THROW(CImageIO::SaveTif(path.c_str(), *img), Generic, "Format of input image not supported!");
    }
    // Here the image type is fine and the path is not: the missing folder gives an Io error that
    // carries the system's own text.
    EXPECT_TELV_THROW(CImageIO::SaveTif(dir.File("no/such/dir.tif").c_str(), *Make(IMAGE_GREY_8, CSize(2, 2))),
                      Io, "Could not open file '" + dir.File("no/such/dir.tif") + "' (No such file or directory)!");
}

// A page whose width or height differs from the first page's is refused:
// the volume would silently lose the rest of a larger page or keep zeros for
// what a smaller page lacks.
TEST_F(TiffTest, LaterPagesOfAnotherSizeAreRefused) {
    const std::string path = dir.File("sizes.tif");
    StPage small, large, wide, tall;
    small.w = 4, small.h = 4, small.data = std::string(16, '\x11');
    large.w = 300, large.h = 300, large.data = std::string(90000, '\x22');
    // The copy comes first and the changes follow from left to right, so only the width and the
    // data differ from `small`. 5 * 4 pixels need 20 bytes.
    wide = small, wide.w = 5, wide.data = std::string(20, '\x33');
    tall = small, tall.h = 5, tall.data = std::string(20, '\x44');
    StPage bits = small;
    // Four pixels of one bit take a whole byte per row, hence 4 bytes for four rows; the 12 pixels
    // of bitsWide take two bytes a row, hence 8.
    bits.bits = 1, bits.data = std::string(4, '\x55');
    StPage bitsWide = bits;
    bitsWide.w = 12, bitsWide.data = std::string(8, '\x55');
    StPage rgbSmall, rgbLarge;
    rgbSmall.w = 2, rgbSmall.h = 2, rgbSmall.samples = 3, rgbSmall.photometric = PHOTOMETRIC_RGB;
    rgbSmall.data = std::string(12, '\x22');
    rgbLarge = rgbSmall;
    rgbLarge.w = 9, rgbLarge.h = 7, rgbLarge.data = std::string(9 * 7 * 3, '\x33');
    StPage palSmall;
    palSmall.w = 2, palSmall.h = 1, palSmall.photometric = PHOTOMETRIC_PALETTE, palSmall.data = "\x01\x01";
    palSmall.colormap.assign(3 * 256, 0);
    StPage palLarge = palSmall;
    palLarge.w = 300, palLarge.h = 3, palLarge.data = std::string(900, '\x01');
    struct Case {
        const char* name;
        std::vector<StPage> pages;
        // Grey and bilevel, RGB, and palette pages are read by three different functions, each of
        // which has to compare the sizes itself. The expected name shows that the intended one was
        // reached.
        const char* function;
    } cases[] = {
        {"4x4 then 300x300", {small, large}, "TELV::Impl::ReadTiffImage"},
        {"300x300 then 4x4", {large, small}, "TELV::Impl::ReadTiffImage"},
        {"wider third page", {small, small, wide}, "TELV::Impl::ReadTiffImage"},
        {"taller second page", {small, tall}, "TELV::Impl::ReadTiffImage"},
        {"bilevel", {bits, bitsWide}, "TELV::Impl::ReadTiffImage"},
        {"RGB small first", {rgbSmall, rgbLarge}, "TELV::Impl::ReadTiffImageRgb"},
        {"RGB large first", {rgbLarge, rgbSmall}, "TELV::Impl::ReadTiffImageRgb"},
        {"palette small first", {palSmall, palLarge}, "TELV::Impl::ReadTiffImageRgbPaletteAsInterleaved"},
        {"palette large first", {palLarge, palSmall}, "TELV::Impl::ReadTiffImageRgbPaletteAsInterleaved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFixture(path, c.pages);
        EXPECT_TRUE(telvtest::Raises([&] { CImageIO::LoadTif(path.c_str()); },
                                     {telvtest::ExKind::Generic, "Tiff file contains layers of different sizes!",
                                      c.function}));
    }
    // Pages of one size still make a volume.
    WriteFixture(path, {small, small, small});
    EXPECT_EQ(Load(path)->Size(), CSize(4, 4, 3));
}

// The pixels would take 65000 * 65000 * 4 = 16.9 billion bytes. The loader has to compare this
// with the file's size first, as a failed or very slow allocation would otherwise come before the
// refusal.
TEST_F(TiffTest, HugeExtentsInATinyFileAreRefusedBeforeAllocation) {
    // 65000 x 65000 x 4 bytes announced by a file of a few hundred bytes.
    TIFF* tif = TIFFOpen(dir.File("huge.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 65000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 65000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 65000u);
    const char bytes[16] = {0};
    // A raw strip is stored as given, without encoding or padding, so the file holds 16 bytes for
    // a strip that its tags describe as the whole page.
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(bytes), sizeof bytes);
    TIFFClose(tif);
    // Checks the premise of the test: a larger file could make the refusal below mean something
    // else.
    ASSERT_LT(std::filesystem::file_size(dir.File("huge.tif")), 1000u);
    EXPECT_TELV_THROW(CImageIO::LoadTif(dir.File("huge.tif").c_str()), Io,
                      "The image size in the header exceeds the data in the file!");
}

// A strip cut off by the end of the file (tifffile puts the directory
// before the strips): the page is refused, never loaded with its missing
// rows zero, on each of the three reading paths (grey by strips, RGB
// through libtiff's RGBA raster, palette by scan lines).
TEST_F(TiffTest, AStripThatCannotBeReadWholeIsRefused) {
    TELV_REQUIRE_PYTHON("numpy, tifffile");
    // The assertion in the script makes sure that the strip lies behind the directory, so the cut
    // leaves all tags readable. Half of the bytes behind the strip's start are kept, which means
    // reading begins normally and runs out in the middle.
    const auto made = telvtest::RunPython(R"PY(
import sys, numpy as np, tifffile
rng = np.random.default_rng(5)
out = sys.argv[1]
tifffile.imwrite(f"{out}/grey.tif", rng.integers(0, 256, (23, 37), dtype=np.uint8), photometric="minisblack")
tifffile.imwrite(f"{out}/rgb.tif", rng.integers(0, 256, (23, 37, 3), dtype=np.uint8), photometric="rgb")
tifffile.imwrite(f"{out}/palette.tif", rng.integers(0, 256, (23, 37), dtype=np.uint8), photometric="palette",
                 colormap=rng.integers(0, 65536, (3, 256), dtype=np.uint16))
for name in ("grey", "rgb", "palette"):
    b = open(f"{out}/{name}.tif", "rb").read()
    with tifffile.TiffFile(f"{out}/{name}.tif") as t:
        assert t.pages[0].dataoffsets[0] > t.pages[0].offset
        data = t.pages[0].dataoffsets[0]
    open(f"{out}/{name}_cut.tif", "wb").write(b[:data + (len(b) - data) // 2])
)PY",
                                          {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* name : {"grey", "rgb", "palette"}) {
        SCOPED_TRACE(name);
        // The uncut file must load first; only then does a refusal of its twin come from the cut
        // and not from the format.
        EXPECT_NO_THROW(Load(dir.File(std::string(name) + ".tif")));
        try {
            Load(dir.File(std::string(name) + "_cut.tif"));
            // Reached only if Load returned. The failure is recorded without throwing, so the
            // handler below does not swallow it.
            ADD_FAILURE() << "a cut strip was loaded";
        } catch (const CException& e) {
            // rfind with start 0 can match only at the beginning, so this is a prefix test. What
            // follows the bracket differs between the three readers and is not compared; it is
            // printed on failure.
            EXPECT_EQ(std::string(e.what()).rfind("Error reading image strip! (", 0), 0u) << e.what();
        }
    }
}

// A page announcing 21063 samples per pixel: its strip would take 6.8 GB,
// from a file of 42 KB (mostly the bits of every sample). The strip size is
// checked against the file before the strip buffer is allocated.
TEST_F(TiffTest, AStripLargerThanTheFileCanHoldIsRefusedBeforeAllocation) {
    // One strip holds 568 * 568 * samples bytes: about 6.8 billion for 21063 samples, but only
    // 645,248 for 2. The small case shows that the size check does not fire for every short strip.
    for (const std::uint16_t samples : {std::uint16_t(21063), std::uint16_t(2)}) {
        SCOPED_TRACE(samples);
        const std::string path = dir.File("samples.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 568u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 568u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 568u);
        const char bytes[64] = {0};
        TIFFWriteRawStrip(tif, 0, const_cast<char*>(bytes), sizeof bytes);
        TIFFClose(tif);
        ASSERT_LT(std::filesystem::file_size(path), 50000u);
        const telvtest::ThrownEx t = telvtest::Capture([&] { CImageIO::LoadTif(path.c_str()); });
        if (samples > 2) {
            EXPECT_EQ(t.what, "The image size in the header exceeds the data in the file!");
            EXPECT_EQ(t.kind, telvtest::ExKind::Io);
        } else {
            // Two samples of a short strip: refused by the strip reader, not
            // by the size check.
            EXPECT_NE(t.what, "The image size in the header exceeds the data in the file!");
        }
    }
}

TEST_F(TiffTest, TifffileWritesStacksWeLoadEqual) {
    TELV_REQUIRE_PYTHON("numpy, tifffile");
    // metadata=None keeps tifffile from adding its own description. endpoint=True lets the random
    // integers reach the type's maximum. The .raw files hold the arrays in C order, x running
    // fastest, which is the order of a packed image.
    const std::string script = R"PY(
import sys, numpy as np, tifffile
out = sys.argv[1]
rng = np.random.default_rng(5)
for name, dt in (("u8", np.uint8), ("u16", np.uint16), ("u32", np.uint32), ("f32", np.float32)):
    if dt == np.float32:
        a = rng.standard_normal((3, 6, 11)).astype(dt) * 100
    else:
        a = rng.integers(0, np.iinfo(dt).max, (3, 6, 11), dtype=dt, endpoint=True)
    tifffile.imwrite(f"{out}/{name}.tif", a, photometric="minisblack", metadata=None)
    a.tofile(f"{out}/{name}.raw")
rgb = rng.integers(0, 255, (5, 7, 3), dtype=np.uint8)
tifffile.imwrite(f"{out}/rgb.tif", rgb, photometric="rgb", planarconfig="contig", metadata=None)
rgb.tofile(f"{out}/rgb.raw")
tifffile.imwrite(f"{out}/rgbp.tif", np.moveaxis(rgb, 2, 0).copy(), photometric="rgb", planarconfig="separate", metadata=None)
print("OK")
)PY";
    const auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"u8", "u16", "u32", "f32"}) {
        SCOPED_TRACE(name);
        auto img = Load(dir.File(std::string(name) + ".tif"));
        // numpy gives the shape as (z, y, x) = (3, 6, 11), CSize takes x first.
        ASSERT_EQ(img->Size(), CSize(11, 6, 3));
        const std::string raw = ReadFile(dir.File(std::string(name) + ".raw"));
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        // Checked before the memcmp so that it cannot read past either buffer: 198 pixels make 198
        // bytes for u8, 396 for u16 and 792 for the 32-bit types.
        ASSERT_EQ(raw.size(), static_cast<size_t>(11 * 6 * 3 * img->Type().BytesPerPixel()));
        EXPECT_EQ(std::memcmp(a->Ptr(), raw.data(), raw.size()), 0);
    }
    const std::string raw = ReadFile(dir.File("rgb.raw"));
    auto rgb = Load(dir.File("rgb.tif"));
    ASSERT_EQ(rgb->Type(), IMAGE_RGB_8I);
    {
        std::unique_ptr<const IImage::IAccess> a(rgb->CreateAccess(true));
        EXPECT_EQ(std::memcmp(a->Ptr(), raw.data(), raw.size()), 0);
    }
    // Written from the same array with the channel axis moved to the front, so rgb.raw serves as
    // the reference here as well.
    auto planar = Load(dir.File("rgbp.tif"));
    ASSERT_EQ(planar->Type(), IMAGE_RGB_8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(U(*planar, k, x, y), static_cast<unsigned char>(raw[static_cast<size_t>((y * 7 + x) * 3 + k)]));
}

TEST_F(TiffTest, TifffileReadsOurStacksWithTheSpacingWeWrote) {
    TELV_REQUIRE_PYTHON("numpy, tifffile");
    struct Case {
        const IImage::CType* type;
        const char* dtype;
    } cases[] = {{&IMAGE_GREY_8, "uint8"}, {&IMAGE_GREY_16, "uint16"}, {&IMAGE_GREY_32, "uint32"},
                 {&IMAGE_GREY_F, "float32"}, {&IMAGE_RGB_8I, "uint8"}};
    // The resolutions are stored as fractions, hence the division. Spacings 0.25 and 0.75 times
    // 100 give 25 and 75, and unit 3 is the centimetre. The comparison of dtype and shape comes
    // before that of the values, because array_equal alone would accept equal values of another
    // type.
    const std::string script = R"PY(
import sys, numpy as np, tifffile
path, raw, dtype, channels = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with tifffile.TiffFile(path) as tf:
    assert len(tf.pages) == 4, len(tf.pages)
    a = tf.asarray()
    p = tf.pages[0]
    assert p.tags["XResolution"].value[0] / p.tags["XResolution"].value[1] == 25.0, p.tags["XResolution"].value
    assert p.tags["YResolution"].value[0] / p.tags["YResolution"].value[1] == 75.0
    assert p.tags["ResolutionUnit"].value == 3
shape = (4, 5, 9, 3) if channels == 3 else (4, 5, 9)
b = np.fromfile(raw, dtype=dtype).reshape(shape)
assert a.dtype == b.dtype, (a.dtype, b.dtype)
assert a.shape == b.shape, (a.shape, b.shape)
assert np.array_equal(a, b)
print("OK")
)PY";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        auto img = Make(*c.type, CSize(9, 5, 4), 8);
        CZarnHeaderTools::SetSpacing(*img, 0.25, 0.75, 1.0);
        const std::string path = dir.File("ours.tif");
        CImageIO::Save(path.c_str(), *img);
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        // Writes the image's memory in one piece, which needs packed rows and slices. 9 * 5 * 4 =
        // 180 pixels make 180 bytes for 8-bit grey and 540 for RGB.
        WriteFile(dir.File("ours.raw"),
                  std::string(reinterpret_cast<const char*>(a->Ptr()), 9 * 5 * 4 * c.type->BytesPerPixel()));
        // The order has to match sys.argv in the script: file, raw bytes, dtype, channel count. A
        // count of 3 adds the last axis to the expected shape.
        const auto r = telvtest::RunPython(script, {path, dir.File("ours.raw"), c.dtype,
                                                    std::to_string(c.type->ColorChannels())});
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
}

namespace {

// A running hash over all bytes that depends on their order; the product wraps modulo 2^64, which
// is well defined for unsigned types. The table below was made with exactly these two constants,
// so changing either one invalidates every entry.
std::uint64_t Fnv(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    // Taken as unsigned char: a negative char would be sign-extended and flip the upper 56 bits of
    // the hash as well.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

// The saver writes each page's strips straight from the image. The files
// stay byte for byte those of the scan line writer before it: every pixel
// type, one strip per page and many strips per page (rows narrower than the
// page is tall), and images whose rows or pixels are not packed.
TEST_F(TiffTest, SavedFilesKeepTheirBytes) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        // Strides are in bytes for pixel, row and slice; zeros ask for the packed layout. (2, 24,
        // 168) puts the 18 bytes of nine 16-bit pixels into rows of 24.
        CSize size, stride;
        // Hash of the whole file, tags and directories included. Planar and interleaved RGB share
        // one value, and so do the two padded 16-bit volumes, because neither the plane layout nor
        // the padding may reach the file.
        std::uint64_t fnv;
    };
    // The strip count follows from rows per strip being the row's byte length. 37 x 23 fits into
    // one strip; 5 x 3000 at 8 bits makes 600 strips a page; 3 x 1001 at 16 bits has 6 rows a
    // strip and so 167 strips, the last with 5 rows.
    const Case cases[] = {
        {"grey 8 image", &IMAGE_GREY_8, CSize(37, 23), CSize(0, 0, 0), 0xfbddea000ad87d34ull},
        {"grey 16 volume", &IMAGE_GREY_16, CSize(64, 48, 3), CSize(0, 0, 0), 0x622c8f235ceb71f9ull},
        {"grey 32 volume", &IMAGE_GREY_32, CSize(9, 7, 2), CSize(0, 0, 0), 0x7b249827e4116ab8ull},
        {"float volume", &IMAGE_GREY_F, CSize(11, 5, 2), CSize(0, 0, 0), 0xc6573db585aca1ccull},
        {"interleaved RGB volume", &IMAGE_RGB_8I, CSize(10, 6, 2), CSize(0, 0, 0), 0x706b5e8d840b016dull},
        {"planar RGB volume", &IMAGE_RGB_8, CSize(10, 6, 2), CSize(0, 0, 0), 0x706b5e8d840b016dull},
        {"tall narrow 8-bit volume", &IMAGE_GREY_8, CSize(5, 3000, 2), CSize(0, 0, 0), 0x546ec08c6c65e8dbull},
        {"tall narrow 16-bit image", &IMAGE_GREY_16, CSize(3, 1001), CSize(0, 0, 0), 0xbd42d2d65ffea8dull},
        {"padded rows", &IMAGE_GREY_16, CSize(9, 7, 2), CSize(2, 24, 24 * 7), 0xbb382badae334e02ull},
        {"padded pixels", &IMAGE_GREY_16, CSize(9, 7, 2), CSize(4, 36, 36 * 7), 0xbb382badae334e02ull},
        {"padded tall narrow", &IMAGE_GREY_8, CSize(4, 900), CSize(1, 6), 0xe7cdfd5f9ea825fdull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage img(*c.type, c.size, c.stride);
        // The pixels have to be the same on every run, or the stored hashes mean nothing. Another
        // seed needs new hashes.
        formattest::Fill(img, 23);
        const std::string path = dir.File("bytes.tif");
        CImageIO::SaveTif(path.c_str(), img);
        EXPECT_EQ(Fnv(ReadFile(path)), c.fnv);
        // Tells the two kinds of failure apart: if only the hash differs, the file's form changed;
        // if this fails too, the pixels did.
        EXPECT_EQ(CountDifferences(*Load(path), img), 0);
    }
}

// The writer's files skip the tags FreeImage adds to every libtiff directory;
// every other TIFF handle still knows them (here the GeoTIFF ones), during
// and after a save on another thread.
TEST_F(TiffTest, TagsOfOtherReadersStayKnownAroundSaves) {
    const std::string path = dir.File("tags.tif");
    // 64 * 64 * 40 pixels of 2 bytes are 327,680 bytes over 40 directories, so one save takes long
    // enough for opens on the other thread to fall into it.
    CImage img(IMAGE_GREY_16, CSize(64, 64, 40));
    formattest::Fill(img, 5);
    CImageIO::SaveTif(path.c_str(), img);
    // Opens a new handle on each call, since libtiff sets up the known tags of a handle when it is
    // opened. A file that cannot be opened counts as not knowing them.
    const auto knowsGeoTags = [&] {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (tif == nullptr) return false;
        const bool known = TIFFFindField(tif, 33550, TIFF_ANY) != nullptr && TIFFFindField(tif, 34735, TIFF_ANY) != nullptr;
        TIFFClose(tif);
        return known;
    };
    EXPECT_TRUE(knowsGeoTags());
    // Saves to another file than the one the lambda reads, so the two threads share the tag set-up
    // in libtiff and the image, which is only read, but no file.
    std::thread saver([&] {
        for (int i = 0; i < 20; ++i) CImageIO::SaveTif(dir.File("other.tif").c_str(), img);
    });
    // EXPECT rather than ASSERT: an early return here would destroy the thread object while it is
    // still joinable, which ends the whole process.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(knowsGeoTags());
    // Has to come before other.tif is read, or the last save might still be writing it.
    saver.join();
    EXPECT_EQ(CountDifferences(*Load(dir.File("other.tif")), img), 0);
}

// FreeImage asks libtiff for every EXIF tag it knows on every page; libtiff
// answers each tag it does not know with an "error" line. Loading a 64-page
// volume writes none of them, and libtiff's other messages still come out.
TEST_F(TiffTest, UnknownTagQueriesAreQuietAndRealMessagesStay) {
    const std::string path = dir.File("pages.tif");
    std::vector<StPage> pages(64);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].w = 6;
        pages[i].h = 4;
        // 6 * 4 = 24 bytes, all holding the page's index.
        pages[i].data = std::string(24, static_cast<char>(i));
    }
    WriteFixture(path, pages);
    std::unique_ptr<CImage> image;
    // The suite has switched libtiff's warnings off, so what is captured here comes from errors.
    // The text is searched for both the message and the function name that libtiff reports with
    // it.
    const std::string loading = telvtest::CaptureStderr([&] { image = Load(path); });
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Size().z, 64);
    EXPECT_EQ(loading.find("unknown tag"), std::string::npos) << loading;
    EXPECT_EQ(loading.find("TIFFFieldWithTag"), std::string::npos) << loading;
    // The same query straight to libtiff: dropped; any other message passes.
    const std::string direct = telvtest::CaptureStderr([] {
        // The first and third messages name the same function and differ in the text, while the
        // second names another one. Dropping by function name alone would lose the third, so the
        // filter has to look at the text too.
        TIFFErrorExt(nullptr, "TIFFFieldWithTag", "Internal error, unknown tag 0x%x", 0x829au);
        TIFFErrorExt(nullptr, "TIFFReadDirectory", "Truncated directory %d", 7);
        TIFFErrorExt(nullptr, "TIFFFieldWithTag", "Something else about tag %d", 3);
    });
    EXPECT_EQ(direct.find("unknown tag"), std::string::npos) << direct;
    // Finding the 7 in place shows that the message was passed on with its arguments filled in,
    // not just as a format string.
    EXPECT_NE(direct.find("Truncated directory 7"), std::string::npos) << direct;
    EXPECT_NE(direct.find("Something else about tag 3"), std::string::npos) << direct;
}

}  // namespace tifftest
