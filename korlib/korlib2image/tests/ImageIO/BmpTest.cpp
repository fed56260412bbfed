// The BMP format: written bytes, palette files, 12- and 40-byte info
// headers, refusals, damaged files, and agreement with ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatBmp.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Bytes;
using formattest::CountDifferences;
using formattest::Make;
using formattest::SetU;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Both names are function pointers to the shared helpers instantiated for the BMP format, so the
// tests below encode and decode in memory without a file. ToBytes passes on the writer's refusals
// as exceptions, which the Refusals test relies on.
const auto ToBytes = &formattest::ToBytes<CImageFormatBmp>;
const auto FromBytes = &formattest::FromBytes<CImageFormatBmp>;

// Each byte goes through unsigned char first, because a plain char may be signed and a byte from
// 0x80 up would then fill the higher bits with ones. The bytes 36 04 00 00 (hex) give 0x36 + 0x400
// = 1078. The index is unchecked, so s must hold at least at + 4 bytes.
std::uint32_t LE32(const std::string& s, size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Emits the low n bytes, lowest first, and drops the rest: LE(1078, 4) is 36 04 00 00 in hex. Keep
// n at 4 or less, since a shift by 32 or more on a 32-bit value is undefined.
std::string LE(std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A file with a 40-byte info header, palette entries of four bytes.
std::string File40(std::int32_t w, std::int32_t h, int bits, const std::string& palette, const std::string& pixels,
                   int planes = 1) {
    // 54 is the 14-byte file header plus the 40-byte info header. A palette of 256 four-byte
    // entries moves the pixels on to 54 + 1024 = 1078.
    const std::uint32_t off = 54 + static_cast<std::uint32_t>(palette.size());
    // Nothing here checks the extents against the pixels, so callers supply padded, bottom-up rows
    // themselves and can also announce sizes that the data does not match. A negative height is
    // stored in two's complement: -2 becomes FE FF FF FF. The 24 zero bytes fill the info header
    // from offset 30 on, which leaves the compression field at 0, uncompressed.
    return "BM" + LE(off + static_cast<std::uint32_t>(pixels.size()), 4) + LE(0, 4) + LE(off, 4) + LE(40, 4) +
           LE(static_cast<std::uint32_t>(w), 4) + LE(static_cast<std::uint32_t>(h), 4) + LE(planes, 2) +
           LE(bits, 2) + std::string(24, '\0') + palette + pixels;
}

}  // namespace

TEST(Bmp, GreyImageBytes) {
    // Five one-byte pixels do not fill a multiple of four, so each row needs three padding bytes.
    CImage img(IMAGE_GREY_8, CSize(5, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) SetU(img, 0, x, y, 0, static_cast<std::uint32_t>(10 * y + x));
    const std::string b = ToBytes(img);
    // Headers, 256 palette entries of four bytes and two rows of 8 make 1094. This is an ASSERT
    // because the checks below index into the string at fixed offsets.
    ASSERT_EQ(b.size(), 54u + 1024 + 8 * 2);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(LE32(b, 2), b.size());         // filesize
    EXPECT_EQ(LE32(b, 10), 1078u);           // offBits
    EXPECT_EQ(LE32(b, 14), 40u);             // cbFix
    EXPECT_EQ(LE32(b, 18), 5u);
    EXPECT_EQ(LE32(b, 22), 2u);
    EXPECT_EQ(b.substr(26, 4), LE(1, 2) + LE(8, 2));
    EXPECT_EQ(LE32(b, 38), 23622u);          // pixels per metre
    EXPECT_EQ(LE32(b, 42), 23622u);
    // Entry 200 starts at 54 + 800 = 854. The palette is a grey ramp, with blue, green and red all
    // equal to the index, so a pixel's index is also its grey value.
    EXPECT_EQ(b.substr(54 + 4 * 200, 4), Bytes({200, 200, 200, 0}));
    // Bottom row first, three padding bytes.
    EXPECT_EQ(b.substr(1078), Bytes({10, 11, 12, 13, 14, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0}));
    auto back = FromBytes(b);
    EXPECT_EQ(back->Type(), IMAGE_GREY_8);
    EXPECT_EQ(CountDifferences(img, *back), 0);
}

TEST(Bmp, ColourImageBytes) {
    CImage planar(IMAGE_RGB_8, CSize(1, 2));
    // Row 0 holds 1, 2, 3 and row 1 holds 101, 102, 103, so a swapped row or component shows in
    // the bytes.
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 3; ++k) SetU(planar, k, 0, y, 0, static_cast<std::uint32_t>(100 * y + k + 1));
    const std::string b = ToBytes(planar);
    ASSERT_EQ(b.size(), 54u + 4 * 2);  // three bytes and one padding byte per row
    EXPECT_EQ(LE32(b, 10), 54u);
    EXPECT_EQ(b.substr(28, 2), LE(24, 2));
    EXPECT_EQ(b.substr(54), Bytes({103, 102, 101, 0, 3, 2, 1, 0}));  // blue, green, red

    // The same samples stored interleaved must give the identical file: the memory layout may not
    // leak into the output.
    CImage inter(IMAGE_RGB_8I, CSize(1, 2));
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 3; ++k) SetU(inter, k, 0, y, 0, static_cast<std::uint32_t>(100 * y + k + 1));
    EXPECT_EQ(ToBytes(inter), b);

    // Four-byte pixels need no row padding. Colour is written as blue, green, red with alpha kept
    // as the fourth byte, so 1, 2, 3, 4 becomes 3, 2, 1, 4.
    CImage rgba(IMAGE_RGBA_8I, CSize(1, 1));
    for (int k = 0; k < 4; ++k) SetU(rgba, k, 0, 0, 0, static_cast<std::uint32_t>(k + 1));
    const std::string c = ToBytes(rgba);
    EXPECT_EQ(c.substr(28, 2), LE(32, 2));
    EXPECT_EQ(c.substr(54), Bytes({3, 2, 1, 4}));
}

TEST(Bmp, RoundTripsIntoEveryLoadableType) {
    for (const IImage::CType* t : {&IMAGE_RGB_8, &IMAGE_RGB_8I, &IMAGE_RGBA_8I}) {
        SCOPED_TRACE(t->ToString());
        auto img = Make(*t, CSize(7, 3), 4);
        // The full comparison below includes the fourth component, so the source's alpha has to be
        // the 0 that the loaded image holds.
        if (*t == IMAGE_RGBA_8I)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x) SetU(*img, 3, x, y, 0, 0);  // alpha is not read back
        const std::string b = ToBytes(*img);
        // With no target given, the reader picks planar RGB even for the 32-bit file. The types
        // can then differ from the source, so three components of the last pixel are compared; a
        // wrong row stride or row order would move that pixel.
        auto planar = FromBytes(b);
        EXPECT_EQ(planar->Type(), IMAGE_RGB_8);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(U(*planar, k, 6, 2), U(*img, k, 6, 2));
        // Into a caller's image of the same type.
        std::stringstream s(b);
        CImageFormatBmp f(s, CFileFormat::STREAM_IN);
        // The target starts as 1 x 1 and must take on the file's 7 x 3 extents to equal the
        // source.
        CImage same(*t, CSize(1, 1));
        f.GetImage(same);
        EXPECT_EQ(CountDifferences(*img, same), 0);
    }
}

TEST(Bmp, PaletteFilesReadThroughTheRedComponent) {
    std::string palette;
    // Red alone varies with the index. A reader that took blue or green would give 99 or 77 for
    // every pixel.
    for (int k = 0; k < 256; ++k) palette += Bytes({99, 77, k, 0});  // blue, green, red, reserved
    const std::string pixels = Bytes({3, 4, 0, 0, 1, 2, 0, 0});      // two rows of two, bottom-up
    auto img = FromBytes(File40(2, 2, 8, palette, pixels));
    EXPECT_EQ(img->Type(), IMAGE_GREY_8);
    EXPECT_EQ(U(*img, 0, 0, 0), 1u);
    EXPECT_EQ(U(*img, 0, 1, 0), 2u);
    EXPECT_EQ(U(*img, 0, 0, 1), 3u);
    EXPECT_EQ(U(*img, 0, 1, 1), 4u);

    // A 12-byte info header: 16-bit fields, three-byte palette entries.
    std::string small;
    // Red runs backwards here, so a palette lookup can be told from a raw index: index 0 must load
    // as 255 and index 2 as 253.
    for (int k = 0; k < 256; ++k) small += Bytes({0, 0, 255 - k});
    // The pixels start at 14 + 12 = 26 plus 256 x 3 = 768 palette bytes. The file size field is
    // left at 0, and the file must load all the same.
    const std::string file12 = "BM" + LE(0, 4) + LE(0, 4) + LE(26 + 768, 4) + LE(12, 4) + LE(3, 2) + LE(1, 2) +
                               LE(1, 2) + LE(8, 2) + small + Bytes({0, 1, 2, 0});
    auto img12 = FromBytes(file12);
    EXPECT_EQ(img12->Size(), CSize(3, 1));
    EXPECT_EQ(U(*img12, 0, 0, 0), 255u);
    EXPECT_EQ(U(*img12, 0, 2, 0), 253u);
}

TEST(Bmp, ThirtyTwoBitFiles) {
    // The fourth byte of each pixel, 9, is dropped, but still counts in the stride. Stepping by
    // three bytes would read the second pixel as 9, 4, 5 and give a green of 4 instead of 5.
    const std::string pixels = Bytes({1, 2, 3, 9, 4, 5, 6, 9});  // one row of two pixels
    auto img = FromBytes(File40(2, 1, 32, "", pixels));
    EXPECT_EQ(img->Type(), IMAGE_RGB_8);
    EXPECT_EQ(U(*img, 0, 0, 0), 3u);  // red
    EXPECT_EQ(U(*img, 2, 0, 0), 1u);  // blue
    EXPECT_EQ(U(*img, 1, 1, 0), 5u);
}

TEST(Bmp, Refusals) {
    // Two planes: not recognised.
    {
        // The constructor accepts the stream; the refusal shows first in IsValidType(), and
        // GetImage() repeats that check for callers who skipped it.
        std::stringstream s(File40(1, 1, 24, "", Bytes({1, 2, 3, 0}), 2));
        CImageFormatBmp f(s, CFileFormat::STREAM_IN);
        EXPECT_FALSE(f.IsValidType());
        CImage img(IMAGE_RGB_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(img), Generic, "IsValidType() failed!");
    }
    // Info headers of other sizes (here the 124-byte one of newer files).
    {
        std::string f = File40(1, 1, 24, "", Bytes({1, 2, 3, 0}));
        // Offset 14 holds the info header's size. The rest stays a valid 40-byte-header file, so
        // this field alone causes the refusal.
        f.replace(14, 4, LE(124, 4));
        std::stringstream s(f);
        EXPECT_FALSE(CImageFormatBmp(s, CFileFormat::STREAM_IN).IsValidType());
    }
    // Bit counts.
    {
        // Eight 4-bit pixels fill exactly four bytes, so the data is complete and the bit count is
        // what gets refused. Image() and GetImage() report it in different words.
        std::stringstream s(File40(8, 1, 4, "", Bytes({1, 2, 3, 4})));
        CImageFormatBmp f(s, CFileFormat::STREAM_IN);
        EXPECT_TELV_THROW(f.Image(), Generic, "Unsupported Bitmap format: bit count '4'.");
        CImage img(IMAGE_GREY_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(img), Generic, "Unknown BMP format!");
    }
    {
        // The file itself is sound; GetImage() does not convert colour into a grey target.
        std::stringstream s(File40(1, 1, 24, "", Bytes({1, 2, 3, 0})));
        CImageFormatBmp f(s, CFileFormat::STREAM_IN);
        CImage grey(IMAGE_GREY_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(grey), Generic, "Types do not match!");
    }
    // Writing.
    for (const IImage::CType* t : {&IMAGE_GREY_16, &IMAGE_BINARY_FG, &IMAGE_BGRA_8I}) {
        CImage img(*t, CSize(2, 2));
        EXPECT_FALSE(CImageFormatBmp::CanSave(img));
        EXPECT_TELV_THROW(ToBytes(img), Generic, "Can't save image type!");
    }
    // CanLoad() accepts this image as a target although it has two slices, while saving is refused
    // because of its depth.
    CImage volume(IMAGE_GREY_8, CSize(2, 2, 2));
    EXPECT_TRUE(CImageFormatBmp::CanLoad(volume));
    EXPECT_FALSE(CImageFormatBmp::CanSave(volume));
    EXPECT_TELV_THROW(ToBytes(volume), Generic, "Can't save image type!");
}

TEST(Bmp, DamagedAndHostileFiles) {
    // A 2 x 2 image at 24 bits has rows of 6 bytes padded to 8, 16 in all, so 15 is one byte
    // short. In the huge case the pixel bytes come to about 1.4e19, beyond a signed 64-bit
    // integer, so the size check must hold without the product wrapping round.
    struct Case {
        const char* name;
        std::string bytes;
        const char* what;
    } cases[] = {
        {"top-down", File40(2, -2, 24, "", std::string(16, 'x')),
         "Bitmaps stored top-down (negative height) are not supported!"},
        {"negative width", File40(-2, 2, 24, "", std::string(16, 'x')), "Invalid image size in header!"},
        {"zero height", File40(2, 0, 24, "", ""), "Invalid image size in header!"},
        {"short pixels", File40(2, 2, 24, "", std::string(15, 'x')),
         "The image size in the header exceeds the data in the file!"},
        {"huge", File40(0x7FFFFFFF, 0x7FFFFFFF, 24, "", std::string(16, 'x')),
         "The image size in the header exceeds the data in the file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringstream s(c.bytes);
        CImageFormatBmp f(s, CFileFormat::STREAM_IN);
        // The header's kind is still recognised; the damage is reported, as Io rather than
        // Generic, when an image is requested.
        EXPECT_TRUE(f.IsValidType());
        // Image() hands its result to the caller, so the delete frees it should the call return
        // instead of throwing. The same object is then asked again through GetImage() and must
        // give the same cause.
        EXPECT_TELV_THROW(delete f.Image(), Io, c.what);
        CImage img(IMAGE_RGB_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(img), Io, c.what);
    }
}

TEST(Bmp, DumpHeader) {
    // Rows of 9 bytes padded to 12 make 24 pixel bytes, hence the file size of 78 in the dump.
    std::stringstream s(File40(3, 2, 24, "", std::string(24, 'x')));
    CImageFormatBmp f(s, CFileFormat::STREAM_IN);
    std::ostringstream out;
    f.DumpHeader(out);
    EXPECT_EQ(out.str(),
              "m_hdr.magicNum[0]:B\nm_hdr.magicNum[1]:M\nm_hdr.filesize:78\nm_hdr.xHotSpot:0\nm_hdr.yHotSpot:0\n"
              "m_hdr.offBits:54\nm_hdr.cbFix:40\nm_hdr.nCols:3\nm_hdr.nRows:2\nm_hdr.cPlanes:1\nm_hdr.cBitCount:24\n"
              "rest of header: 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 "
              "0x0 0x0 0x0 \n");
    // The dump prints its last bytes in hexadecimal; had it left the stream so, this would append
    // "ff".
    out << 255;
    EXPECT_EQ(out.str().substr(out.str().size() - 3), "255");  // left in decimal mode
}

TEST(Bmp, ImageMagickAgrees) {
    TELV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    // Ours read by ImageMagick.
    auto grey = Make(IMAGE_GREY_8, CSize(5, 3), 1);
    auto colour = Make(IMAGE_RGB_8, CSize(6, 4), 2);
    CImageIO::Save(dir.File("g.bmp").c_str(), *grey);
    CImageIO::Save(dir.File("c.bmp").c_str(), *colour);
    auto r = RunCommand("convert " + ShellQuote(dir.File("g.bmp")) + " -depth 8 gray:" + ShellQuote(dir.File("g.raw")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunCommand("convert " + ShellQuote(dir.File("c.bmp")) + " -depth 8 rgb:" + ShellQuote(dir.File("c.raw")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string g = ReadFile(dir.File("g.raw")), c = ReadFile(dir.File("c.raw"));
    // The raw output has no header or row padding: 5 x 3 grey samples, and 6 x 4 x 3 = 72 colour
    // samples. The loops below index it on that basis.
    ASSERT_EQ(g.size(), 15u);
    ASSERT_EQ(c.size(), 72u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(static_cast<unsigned char>(g[y * 5 + x]), U(*grey, 0, x, y));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(static_cast<unsigned char>(c[(y * 6 + x) * 3 + k]), U(*colour, k, x, y));

    // ImageMagick's files read by us: 24-bit, and an 8-bit palette image.
    std::string rgb, shades;
    // The cast wraps the values at 256, yet the 189 bytes all differ because 5 is odd, so a
    // misplaced sample cannot go unnoticed.
    for (int i = 0; i < 9 * 7 * 3; ++i) rgb.push_back(static_cast<char>(i * 5));
    for (int i = 0; i < 9 * 7; ++i) shades.push_back(static_cast<char>(i * 4));  // 63 grey values
    WriteFile(dir.File("in.rgb"), rgb);
    WriteFile(dir.File("in.gray"), shades);
    // The BMP3: prefix asks for the 40-byte info header that the reader accepts.
    r = RunCommand("convert -size 9x7 -depth 8 rgb:" + ShellQuote(dir.File("in.rgb")) + " BMP3:" +
                   ShellQuote(dir.File("im24.bmp")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunCommand("convert -size 9x7 -depth 8 gray:" + ShellQuote(dir.File("in.gray")) +
                   " -type Palette -compress None BMP3:" + ShellQuote(dir.File("im8.bmp")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::unique_ptr<CImage> a(CImageIO::Load(dir.File("im24.bmp").c_str()));
    ASSERT_EQ(a->Type(), IMAGE_RGB_8);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(U(*a, k, x, y), static_cast<unsigned char>(rgb[(y * 9 + x) * 3 + k]));
    const std::string im8 = ReadFile(dir.File("im8.bmp"));
    // Offset 28 is the bit count. Checking it first separates a change in ImageMagick's choice of
    // depth from a fault in the reader.
    ASSERT_EQ(im8[28], 8) << "ImageMagick wrote another bit depth";
    std::unique_ptr<CImage> b(CImageIO::Load(dir.File("im8.bmp").c_str()));
    ASSERT_EQ(b->Type(), IMAGE_GREY_8);
    // The comparison is with the grey values, not the stored indices, so the order in which
    // ImageMagick lists its palette does not matter.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(U(*b, 0, x, y), static_cast<unsigned char>(shades[y * 9 + x]));
    // Its run-length coded palette files are refused, not read as garbage.
    r = RunCommand("convert -size 9x7 -depth 8 gray:" + ShellQuote(dir.File("in.gray")) + " -type Palette BMP3:" +
                   ShellQuote(dir.File("rle.bmp")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Offset 30 is the compression field, where 1 means 8-bit run-length coding; without it the
    // refusal below would not be tested.
    ASSERT_EQ(ReadFile(dir.File("rle.bmp"))[30], 1) << "ImageMagick wrote no run-length file";
    EXPECT_TELV_THROW(CImageIO::Load(dir.File("rle.bmp").c_str()), Io, "Compressed bitmaps are not supported!");
    // ImageMagick's default (newer) header is refused.
    r = RunCommand("convert -size 9x7 -depth 8 rgb:" + ShellQuote(dir.File("in.rgb")) + " " +
                   ShellQuote(dir.File("v5.bmp")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Here the header is not recognised, so the load ends in the general message with the path,
    // unlike the compressed file above, whose specific cause reaches the caller.
    EXPECT_TELV_THROW(CImageIO::Load(dir.File("v5.bmp").c_str()), Generic,
                      "Try to load image '" + dir.File("v5.bmp") + "' failed!");
}
