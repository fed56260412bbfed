// How FreeImage reads the one opened file: through a buffer over the
// descriptor, so that the read calls of a load grow with the file's size in
// blocks and not with its samples (several of FreeImage's readers ask for one
// sample at a time), also past the end of a file whose rows run on. The
// calls are the kernel's count of this process's reads (a count holds on a
// busy machine where a time does not); the pixels are checked too.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
namespace freeimagereads {
namespace {

constexpr std::uint64_t c_block = 65536;

std::string Be(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// The sample of channel k at (x, y) of the files' pattern (rows of noise-free
// ramps that differ per row and channel, so that a row read from the wrong
// place shows).
std::uint32_t Pattern(int k, std::int64_t x, std::int64_t y, std::uint32_t max) {
    return static_cast<std::uint32_t>((x * 7 + y * 13 + k * 101 + (x * y) % 29) % (std::int64_t(max) + 1));
}

// A raw PGM (P5) or PPM (P6) of w x h with samples up to max (two bytes
// each, big end first, above 255).
std::string Pnm(int channels, std::int64_t w, std::int64_t h, std::uint32_t max) {
    std::string f = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) +
                    "\n" + std::to_string(max) + "\n";
    const int bytes = max > 255 ? 2 : 1;
    f.reserve(f.size() + static_cast<std::size_t>(w * h * channels * bytes));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) f += Be(Pattern(k, x, y, max), bytes);
    return f;
}

// A raw PBM (P4): bit set (black) where the pattern is odd.
std::string Pbm(std::int64_t w, std::int64_t h) {
    std::string f = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x0 = 0; x0 < w; x0 += 8) {
            unsigned char b = 0;
            for (std::int64_t x = x0; x < x0 + 8 && x < w; ++x)
                if (Pattern(0, x, y, 255) & 1) b |= static_cast<unsigned char>(0x80 >> (x - x0));
            f.push_back(static_cast<char>(b));
        }
    return f;
}

// An SGI image of three 8-bit channels stored as they are: the 512-byte
// header, then each channel's rows from the bottom up.
std::string Sgi(std::int64_t w, std::int64_t h) {
    std::string f = Be(474, 2) + std::string("\0\1", 2) + Be(3, 2) + Be(static_cast<std::uint32_t>(w), 2) +
                    Be(static_cast<std::uint32_t>(h), 2) + Be(3, 2) + Be(0, 4) + Be(255, 4);
    f.resize(512, '\0');
    for (int k = 0; k < 3; ++k)
        for (std::int64_t y = h - 1; y >= 0; --y)
            for (std::int64_t x = 0; x < w; ++x) f.push_back(static_cast<char>(Pattern(k, x, y, 255)));
    return f;
}

// An IFF ILBM of w x h pixels in 8 bit planes, ByteRun1-compressed, whose
// BODY holds only `runs` runs of 128 equal bytes: the rows run on past the
// end of the file.
std::string IlbmPastTheEnd(std::uint32_t w, std::uint32_t h, int runs) {
    std::string cmap;
    for (int i = 0; i < 256; ++i) cmap += std::string(3, static_cast<char>(i));
    std::string body;
    for (int i = 0; i < runs; ++i) body += std::string("\x81\x2a", 2);
    const std::string chunks = "ILBM" + std::string("BMHD") + Be(20, 4) + Be(w, 2) + Be(h, 2) + Be(0, 4) +
                               std::string("\x08\0\x01\0", 4) + Be(0, 2) + std::string("\x01\x01", 2) + Be(w, 2) +
                               Be(h, 2) + "CMAP" + Be(static_cast<std::uint32_t>(cmap.size()), 4) + cmap + "BODY" +
                               Be(static_cast<std::uint32_t>(body.size()), 4) + body;
    return "FORM" + Be(static_cast<std::uint32_t>(chunks.size()), 4) + chunks;
}

// An image of the type filled with the pattern (binary types: 0 or 1).
std::unique_ptr<CImage> PatternImage(const IImage::CType& type, const CSize& size) {
    auto img = std::make_unique<CImage>(type, size);
    const std::int64_t depth = size.Dim() >= 3 ? size.z : 1;
    const std::uint32_t max = type.BytesPerChannel() == 2 ? 65535 : 255;
    for (std::int64_t z = 0; z < depth; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                for (int k = 0; k < type.ColorChannels(); ++k)
                    formattest::SetU(*img, k, x, y, z, Pattern(k, x + z, y, max));
    return img;
}

// The samples of the loaded image that differ from the pattern (channels of
// the expected type; `bits`: a PBM, black loaded as 1).
std::int64_t DifferencesFromPattern(const CImage& img, int channels, std::uint32_t max, bool bits = false) {
    std::int64_t differ = 0;
    const CSize& s = img.Size();
    for (std::int64_t y = 0; y < s.y; ++y)
        for (std::int64_t x = 0; x < s.x; ++x)
            for (int k = 0; k < channels; ++k) {
                // (A set bit of a PBM is black, which loads as 0.)
                const std::uint32_t want = bits ? 1 - (Pattern(0, x, y, 255) & 1) : Pattern(k, x, y, max);
                if (U(img, k, x, y) != want) ++differ;
            }
    return differ;
}

std::uint64_t CallsAround(const std::function<void()>& f) {
    const std::uint64_t before = telvtest::ReadCallsByProcess();
    f();
    return telvtest::ReadCallsByProcess() - before;
}

// The read calls of f(), less those of the looks at the count.
std::uint64_t ReadCallsOf(const std::function<void()>& f) {
    static const std::uint64_t looks = CallsAround([] {});
    const std::uint64_t calls = CallsAround(f);
    return calls > looks ? calls - looks : 0;
}

// The most read calls a load of a file of `bytes` may take: a few dozen for
// the headers and the checks before the library, and a few per block of the
// file for each pass over it (the checks of the headers, the library's look
// at the file, its reading of the pixels); a few a page for a multi-page
// file.
std::uint64_t Allowed(std::uint64_t bytes, std::uint64_t pages = 0) {
    return 64 + 8 * ((bytes + c_block - 1) / c_block) + 16 * pages;
}

}  // namespace

// Each format at 1024 x 1024: a load takes a few reads per 64 KiB of the
// file (where one read per sample took a million and more), and gives the
// file's pixels.
TEST(FreeImageReads, ALoadReadsTheFileInBlocksInEveryFormat) {
    TempDir dir;
    constexpr std::int64_t n = 1024;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        // The differences of the loaded image from what was written.
        std::function<std::int64_t(const CImage&)> differences;
    };
    auto written = [](const IImage::CType& type) {
        return [&type](const std::string& path) { CImageIo2::Save(path.c_str(), *PatternImage(type, CSize(n, n))); };
    };
    auto sameAs = [](const IImage::CType& type) {
        return [&type](const CImage& img) { return formattest::CountDifferences(img, *PatternImage(type, CSize(n, n))); };
    };
    auto bytes = [](std::string (*make)()) {
        return [make](const std::string& path) { telvtest::WriteFile(path, make()); };
    };
    const std::vector<Case> cases = {
        {"grey8.pgm", bytes([] { return Pnm(1, n, n, 255); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 1, 255); }},
        {"grey16.pgm", bytes([] { return Pnm(1, n, n, 65535); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 1, 65535); }},
        {"rgb8.ppm", bytes([] { return Pnm(3, n, n, 255); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 3, 255); }},
        {"rgb16.ppm", bytes([] { return Pnm(3, n, n, 65535); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 3, 65535); }},
        {"bits.pbm", bytes([] { return Pbm(n, n); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 1, 1, true); }},
        {"rgb.sgi", bytes([] { return Sgi(n, n); }),
         [](const CImage& img) { return DifferencesFromPattern(img, 3, 255); }},
        {"rgb.tga", written(IMAGE_RGB_8), sameAs(IMAGE_RGB_8)},
        {"rgb.bmp", written(IMAGE_RGB_8), sameAs(IMAGE_RGB_8)},
        {"grey8.bmp", written(IMAGE_GREY_8), sameAs(IMAGE_GREY_8)},
        {"grey16.png", written(IMAGE_GREY_16), sameAs(IMAGE_GREY_16)},
        {"rgb.png", written(IMAGE_RGB_8), sameAs(IMAGE_RGB_8)},
        {"grey8.gif", written(IMAGE_GREY_8), sameAs(IMAGE_GREY_8)},
        {"grey16.tif", written(IMAGE_GREY_16), sameAs(IMAGE_GREY_16)},
        {"rgb.tif", written(IMAGE_RGB_8), sameAs(IMAGE_RGB_8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        c.write(path);
        const std::uint64_t size = std::filesystem::file_size(path);
        std::unique_ptr<CImage> img;
        const std::uint64_t calls = ReadCallsOf([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->Size(), CSize(n, n));
        EXPECT_EQ(c.differences(*img), 0);
        EXPECT_LE(calls, Allowed(size)) << size << " bytes";
    }
}

// A multi-page TIFF is read page by page, each page's strips through the
// buffer, and the library seeks each page through the directories of all
// pages before it: those are read once, not once for every page after them.
// The pages come back in order.
TEST(FreeImageReads, AMultiPageTiffReadsItsPagesInBlocks) {
    TempDir dir;
    constexpr std::int64_t n = 128, pages = 120;
    const std::string path = dir.File("pages.tif");
    const auto volume = PatternImage(IMAGE_GREY_16, CSize(n, n, pages));
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "written by SaveTif" : "written by FreeImage");
        std::filesystem::remove(path);
        if (ours) CImageIO::SaveTif(path.c_str(), *volume);
        else CImageIo2::Save(path.c_str(), *volume);
        const std::uint64_t size = std::filesystem::file_size(path);
        std::unique_ptr<CImage> img;
        const std::uint64_t calls = ReadCallsOf([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->Size(), CSize(n, n, pages));
        EXPECT_EQ(formattest::CountDifferences(*img, *volume), 0);
        EXPECT_LE(calls, Allowed(size, pages)) << size << " bytes";
    }
}

// The pixels of raw PGM, PPM and PBM files are decoded from one read of the
// file's data: they are those of FreeImage's own reader (which reads a
// sample at a time), for maximum values that scale the samples, samples
// above the maximum, 16-bit samples, comments and blanks in the header,
// widths that leave bits over in a PBM row, and bytes after the pixels.
TEST(FreeImageReads, RawPnmPixelsAreFreeImagesOwn) {
    TempDir dir;
    auto samples = [](std::int64_t n, std::uint32_t max, int bytes, std::uint32_t over) {
        std::string f;
        for (std::int64_t i = 0; i < n; ++i) {
            // Every value up to the maximum and a few above it.
            const std::uint32_t v = i % 7 == 3 ? std::min<std::uint32_t>(over, bytes == 1 ? 255 : 65535)
                                               : static_cast<std::uint32_t>(i * 2654435761u % (max + 1));
            f += Be(v, bytes);
        }
        return f;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"max255.pgm", "P5\n13 7\n255\n" + samples(13 * 7, 255, 1, 255)},
        {"max100.pgm", "P5\n# a comment\n13 7\n100\n" + samples(13 * 7, 100, 1, 200)},
        {"blanks.pgm", "P5 13  7 17\t" + samples(13 * 7, 17, 1, 40) + "trailing"},
        {"max65535.pgm", "P5\n9 5\n65535\n" + samples(9 * 5, 65535, 2, 65535)},
        {"max1000.pgm", "P5\n9 5\n1000\n" + samples(9 * 5, 1000, 2, 3000)},
        {"max300.pgm", "P5\n9 5\n300\n" + samples(9 * 5, 300, 2, 301)},
        {"max255.ppm", "P6\n11 6\n255\n" + samples(11 * 6 * 3, 255, 1, 255)},
        {"max31.ppm", "P6\n11 6\n#\n31\n" + samples(11 * 6 * 3, 31, 1, 90)},
        {"max4095.ppm", "P6\n11 6\n4095\n" + samples(11 * 6 * 3, 4095, 2, 5000)},
        {"wide.pbm", "P4\n10 3\n" + std::string("\xf0\x40\x0f\x80\x55\xff", 6)},
        {"narrow.pbm", "P4 # bits\n3 4\n" + std::string("\xa0\x40\xe0\x1f", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        ASSERT_NE(dib, nullptr);
        const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib), bpp = FreeImage_GetBPP(dib);
        ASSERT_EQ(img->Size(), CSize(w, h));
        const FREE_IMAGE_TYPE t = FreeImage_GetImageType(dib);
        std::int64_t differ = 0;
        for (unsigned y = 0; y < h; ++y) {
            const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y));
            for (unsigned x = 0; x < w; ++x) {
                std::vector<std::uint32_t> want;
                if (bpp == 1) want = {(line[x / 8] >> (7 - x % 8)) & 1u};
                else if (t == FIT_UINT16) want = {reinterpret_cast<const WORD*>(line)[x]};
                else if (t == FIT_RGB16) {
                    const FIRGB16& p = reinterpret_cast<const FIRGB16*>(line)[x];
                    want = {p.red, p.green, p.blue};
                } else if (bpp == 24) want = {line[3 * x + FI_RGBA_RED], line[3 * x + FI_RGBA_GREEN], line[3 * x + FI_RGBA_BLUE]};
                else want = {FreeImage_GetPalette(dib)[line[x]].rgbRed};
                for (std::size_t k = 0; k < want.size(); ++k) differ += U(*img, static_cast<int>(k), x, y) != want[k];
            }
        }
        FreeImage_Unload(dib);
        EXPECT_EQ(differ, 0);
    }
}

// PNM headers as netpbm reads them: a comment ends a number wherever it
// starts, right after the width, the height or the maximum value, and may
// hold digits (which FreeImage's reader took for the next number, or for
// pixels); comments that end in a carriage return; in raw bitmaps, greymaps
// of 8 and 16 bits and pixmaps, and in a text greymap: each file loads as
// netpbm's pamtopnm writes it out (with a plain header). A number that is
// not a positive whole number, in each field, is refused naming the field
// (FreeImage read '-1' as 1), as is a text header with such a comment,
// which FreeImage's reader (that reads the text forms) misreads.
TEST(FreeImageReads, PnmHeadersAreReadAsNetpbmReadsThem) {
    TELV_REQUIRE_PROGRAM("pamtopnm");
    TempDir dir;
    auto bytes = [](std::size_t n, unsigned seed) {
        std::string b;
        for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<char>((i * 2654435761u + seed) >> 7));
        return b;
    };
    const std::string grey = bytes(17 * 13, 1), deep = bytes(17 * 13 * 2, 2), colour = bytes(11 * 6 * 3, 3),
                      bits = bytes(3 * 13, 4);
    // Samples up to 999 (netpbm refuses samples above the maximum).
    std::string upTo999, upTo31;
    for (std::size_t i = 0; i < 17 * 13; ++i) upTo999 += Be(static_cast<std::uint32_t>(i * 37 % 1000), 2);
    for (std::size_t i = 0; i < 11 * 6 * 3; ++i) upTo31.push_back(static_cast<char>(i * 7 % 32));
    const struct {
        const char* name;
        std::string file;
    } loads[] = {
        {"after-height.pgm", "P5 17 13#x 1 comment 9\n255\n" + grey},
        {"after-width.pgm", "P5 17#w 8\n13 255\n" + grey},
        {"after-maxval.pgm", "P5 17 13 255#c 77\n" + grey},
        {"after-each.pgm", "P5#m 1\n17#a 2\n13#b 3\n255#c 4\n" + grey},
        {"carriage-return.pgm", "P5 17 13 #c 5\r255\n" + grey},
        {"after-height-16.pgm", "P5 17 13#x 12\n65535\n" + deep},
        {"after-maxval-1000.pgm", "P5 17 13 1000#d 3\n" + upTo999},
        {"after-height.ppm", "P6 11 6#x 40\n255\n" + colour},
        {"after-maxval-31.ppm", "P6 11 6 31#y 7\n" + upTo31},
        {"after-height.pbm", "P4 17 13#z 3\n" + bits},
        {"after-width.pbm", "P4 17#z 3\n13\n" + bits},
        {"text, comment without digits", "P2 3 2#no digits\n9\n1 2 3\n4 5 6\n"},
        {"text bitmap, comment without digits", "P1 3#w\n2#h\n1 0 1\n0 1 1\n"},
        {"text pixmap, comment after the maximum", "P3 2 1 255#m\n1 2 3 250 251 252\n"},
        {"text bitmap, comment after the width ending in a carriage return", "P1 3#w\r2\n1 0 1\n0 1 1\n"},
    };
    for (const auto& c : loads) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("in.pnm"), plain = dir.File("plain.pnm");
        telvtest::WriteFile(path, c.file);
        const auto r = telvtest::RunCommand("pamtopnm < " + telvtest::ShellQuote(path) + " > " +
                                            telvtest::ShellQuote(plain) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::unique_ptr<CImage> img, want;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        want.reset(CImageIo2::Load(plain.c_str()));
        ASSERT_EQ(img->Size(), want->Size());
        ASSERT_EQ(img->Type(), want->Type());
        std::int64_t differ = 0;
        for (std::int64_t y = 0; y < want->Size().y; ++y)
            for (std::int64_t x = 0; x < want->Size().x; ++x)
                for (int k = 0; k < want->Type().ColorChannels(); ++k) differ += U(*img, k, x, y) != U(*want, k, x, y);
        EXPECT_EQ(differ, 0);
    }
    const std::string pixels(17 * 13 * 3 * 2, '\x41');
    const struct {
        const char* name;
        std::string file;
        std::string cause;
    } refusals[] = {
        {"minus-width.pgm", "P5 -1 13\n255\n" + pixels, "the PNM header's width is '-1', not a positive whole number"},
        {"minus-height.pgm", "P5 17 -13\n255\n" + pixels, "the PNM header's height is '-13', not a positive whole number"},
        {"minus-maxval.pgm", "P5 17 13\n-255\n" + pixels, "the PNM header's maxval is '-255', not a positive whole number"},
        {"plus-width.ppm", "P6 +5 13\n255\n" + pixels, "the PNM header's width is '+5', not a positive whole number"},
        {"plus-height.pbm", "P4 5 +13\n" + pixels, "the PNM header's height is '+13', not a positive whole number"},
        {"plus-maxval.pgm", "P5 17 13 +255\n" + pixels, "the PNM header's maxval is '+255', not a positive whole number"},
        {"zero-width.pgm", "P5 0 13\n255\n" + pixels, "the PNM header's width is 0, not a positive whole number"},
        {"zero-height.pbm", "P4 17 0\n" + pixels, "the PNM header's height is 0, not a positive whole number"},
        {"zero-maxval.ppm", "P6 17 13 0\n" + pixels, "the PNM header's maxval is 0, not a positive whole number"},
        {"empty-width.pgm", "P5 # only a comment\n", "the PNM header ends before its width"},
        {"empty-height.pgm", "P5 17 ", "the PNM header ends before its height"},
        {"empty-maxval.ppm", "P6 17 13\n#\n", "the PNM header ends before its maxval"},
        {"letter-height.pgm", "P5 17 x13 255\n" + pixels, "the PNM header's height is 'x13', not a positive whole number"},
        // Binary bytes where a number stands are named by their code, never copied into the message.
        {"binary-width.pgm", std::string("P5 \xE9i5\x01\xFF 13\n255\n", 16) + pixels,
         "the PNM header's width starts with the byte 0xE9, not a positive whole number"},
        {"binary-in-height.pgm", std::string("P5 17 x\x80\x01 255\n", 14) + pixels,
         "the PNM header's height is 'x', not a positive whole number"},
        {"huge-width.pgm", "P5 2147483648 13\n255\n" + pixels,
         "the PNM header's width (2147483648) does not fit the reader's int"},
        {"huge-height.pbm", "P4 17 99999999999\n" + pixels,
         "the PNM header's height (99999999999) does not fit the reader's int"},
        {"huge-maxval.pgm", "P5 17 13 4294967296\n" + pixels,
         "the PNM header's maxval (4294967296) does not fit the reader's int"},
        {"text, comment with digits", "P2 3 2#c 1\n9\n1 2 3\n4 5 6\n",
         "the image library reads the numbers of this text PNM header otherwise than netpbm (a comment right after "
         "a number, or one that ends in a carriage return): save it as raw PNM (P4 to P6), or without that comment"},
        {"text, comment ending in a carriage return", "P2 3 2 #c\r9\n1 2 3\n4 5 6\n",
         "the image library reads the numbers of this text PNM header otherwise than netpbm (a comment right after "
         "a number, or one that ends in a carriage return): save it as raw PNM (P4 to P6), or without that comment"},

    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("refused.pnm");
        telvtest::WriteFile(path, c.file);
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption. (" + c.cause + ")");
    }
    // A raw header the image library misreads, of samples above 65535 (not
    // decoded here): refused, not left to the library.
    const std::string path = dir.File("wide.pgm");
    telvtest::WriteFile(path, "P5 3 2#c 9\n70000\n" + std::string(12, '\x41'));
    const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
    EXPECT_EQ(e.what, "Could not load image: '" + path +
                          "'. The image library reads the numbers of this PNM header otherwise than netpbm (a comment "
                          "right after a number), and the loader does not decode its pixels.");
}

// The sample of channel k at (x, y) that the loader takes from FreeImage's
// bitmap of a file: the grey of a grey palette's entry, the colour of a
// colour palette's, the byte a colour mask picks, 16-bit samples, bits.
std::uint32_t FromFreeImage(FIBITMAP* dib, const IImage::CType& type, int k, unsigned x, unsigned y) {
    const unsigned h = FreeImage_GetHeight(dib), bpp = FreeImage_GetBPP(dib);
    const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y));
    const FREE_IMAGE_TYPE t = FreeImage_GetImageType(dib);
    if (t == FIT_UINT16) return reinterpret_cast<const WORD*>(line)[x];
    if (t == FIT_RGB16) {
        const FIRGB16& p = reinterpret_cast<const FIRGB16*>(line)[x];
        return k == 0 ? p.red : k == 1 ? p.green : p.blue;
    }
    if (bpp == 1) return (line[x / 8] >> (7 - x % 8)) & 1u;
    if (bpp == 8) {
        const RGBQUAD& c = FreeImage_GetPalette(dib)[line[x]];
        return type.ColorChannels() == 1 || k == 0 ? c.rgbRed : k == 1 ? c.rgbGreen : c.rgbBlue;
    }
    const unsigned mask = k == 0 ? FreeImage_GetRedMask(dib) : k == 1 ? FreeImage_GetGreenMask(dib) : FreeImage_GetBlueMask(dib);
    const unsigned byte = mask == 0xFF ? 0 : mask == 0xFF00 ? 1 : mask == 0xFF0000 ? 2 : 3;
    return line[x * (bpp / 8) + byte];
}

// The plain rasters whose stored rows go straight into the image (raw PNM,
// SGI, BMP, Targa, PCX) come in as FreeImage's own reader reads them: grey and
// colour of every maximum value, bits, SGI of one and three channels
// verbatim and run-length coded, BMP of 8 bits (grey and colour palettes),
// 24 bits and 32 bits bottom up and top down and with a gap before the pixels,
// Targa of 8, 24 and 32 bits plain and run-length coded (PIL's packets, and
// packets that run on into the next row), origin at the bottom and at the
// top, PCX of grey, colour palettes and three planes, with runs and without;
// of widths that pad rows, and large enough to take several reads.
TEST(FreeImageReads, PlainRastersComeInAsFreeImageReadsThem) {
    TELV_REQUIRE_PYTHON("PIL,numpy");
    TempDir dir;
    const std::string script = R"PY(
import sys, struct, numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(3)
names = []
def put(name, data):
    open(d + "/" + name, "wb").write(data); names.append(name)
def save(name, im, **kw):
    im.save(d + "/" + name, **kw); names.append(name)
def bmp(a, topdown, gap=0):
    hh, ww = a.shape[:2]; bits = 8 * a.shape[2] if a.ndim == 3 else 8
    pitch = (ww * bits // 8 + 3) // 4 * 4
    pal = b"".join(bytes([i, i, i, 0]) for i in range(256)) if bits == 8 else b""
    off = 54 + len(pal) + gap
    rows = [(a[y] if a.ndim == 2 else a[y][:, [2, 1, 0, 3][:a.shape[2]]]).tobytes().ljust(pitch, b"\0") for y in range(hh)]
    body = b"".join(rows if topdown else rows[::-1])
    return (b"BM" + struct.pack("<IHHI", off + len(body), 0, 0, off) +
            struct.pack("<IiiHHIIiiII", 40, ww, -hh if topdown else hh, 1, bits, 0, len(body), 2835, 2835, 0, 0) +
            pal + b"\0" * gap + body)
def sgi_rle(a):
    a = a[:, :, None] if a.ndim == 2 else a
    hh, ww, zz = a.shape
    rows = []
    for z in range(zz):
        for y in range(hh - 1, -1, -1):
            r = a[y, :, z]; out = bytearray(); i = 0
            while i < ww:
                j = i
                while j < ww and j - i < 126 and r[j] == r[i]: j += 1
                if j - i >= 2: out += bytes([j - i, r[i]]); i = j; continue
                j = i + 1
                while j < ww and j - i < 126 and not (j + 1 < ww and r[j] == r[j + 1]): j += 1
                out += bytes([0x80 | (j - i)]) + bytes(r[i:j]); i = j
            rows.append(bytes(out + b"\0"))
    off = 512 + 8 * len(rows); offs = []
    for r in rows: offs.append(off); off += len(r)
    head = struct.pack(">hBBHHHHII", 474, 1, 1, 3 if zz > 1 else 2, ww, hh, zz, 0, 255).ljust(512, b"\0")
    return head + struct.pack(">%dI" % len(rows), *offs) + struct.pack(">%dI" % len(rows), *map(len, rows)) + b"".join(rows)
def tga_rle(a, top):
    hh, ww = a.shape[:2]
    px = (a if top else a[::-1]).reshape(hh * ww, -1)
    if a.ndim == 3: px = px[:, ::-1]
    out = bytearray(); i = 0; n = len(px)
    while i < n:
        j = i
        while j < n and j - i < 128 and (px[j] == px[i]).all(): j += 1
        if j - i >= 2: out += bytes([0x80 | (j - i - 1)]) + px[i].tobytes(); i = j; continue
        j = min(i + 100, n); out += bytes([j - i - 1]) + px[i:j].tobytes(); i = j
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if a.ndim == 3 else 11, 0, 0, 0, 0, 0, ww, hh,
                       24 if a.ndim == 3 else 8, 0x20 if top else 0) + bytes(out)
for w, h in [(1, 1), (13, 7), (600, 200)]:
    n = "%dx%d" % (w, h)
    g = rng.integers(0, 256, (h, w), dtype=np.uint8)
    rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    rgba = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    coarse, coarseRgb = g // 64 * 64, rgb // 64 * 64
    save("g%s.pgm" % n, Image.fromarray(g)); save("c%s.ppm" % n, Image.fromarray(rgb))
    save("b%s.pbm" % n, Image.fromarray(g > 127))
    for mv in (1, 100, 300, 65535):
        wide = mv > 255
        for c in (1, 3):
            v = rng.integers(0, mv + 1, (h, w, c)).astype(">u2" if wide else "u1")
            put("m%d-%d-%s.%s" % (mv, c, n, "pgm" if c == 1 else "ppm"),
                b"P%d\n%d %d\n%d\n" % (5 if c == 1 else 6, w, h, mv) + v.tobytes())
    put("over%s.pgm" % n, b"P5\n%d %d\n100\n" % (w, h) + g.tobytes())
    save("g%s.sgi" % n, Image.fromarray(g)); save("c%s.sgi" % n, Image.fromarray(rgb))
    put("gr%s.sgi" % n, sgi_rle(coarse)); put("cr%s.sgi" % n, sgi_rle(coarseRgb))
    save("g%s.bmp" % n, Image.fromarray(g)); save("c%s.bmp" % n, Image.fromarray(rgb))
    p = Image.fromarray(g % 16).convert("P")
    p.putpalette([v for i in range(256) for v in ((i * 40) % 256, (i * 90) % 256, (i * 7) % 256)])
    save("pc%s.bmp" % n, p)
    put("td%s.bmp" % n, bmp(rgb, True)); put("tdg%s.bmp" % n, bmp(g, True))
    put("gap%s.bmp" % n, bmp(rgb, False, 7)); put("gapg%s.bmp" % n, bmp(g, False, 5))
    put("bgra%s.bmp" % n, bmp(rgba, False)); put("tdbgra%s.bmp" % n, bmp(rgba, True))
    for rle in (False, True):
        kw = {"compression": "tga_rle"} if rle else {}
        k = "r" if rle else "u"
        save("g%s%s.tga" % (n, k), Image.fromarray(g), **kw); save("c%s%s.tga" % (n, k), Image.fromarray(rgb), **kw)
        save("a%s%s.tga" % (n, k), Image.fromarray(rgba), **kw)
        save("t%s%s.tga" % (n, k), Image.fromarray(rgb), orientation=1, **kw)
    for top in (False, True):
        put("x%d%s.tga" % (top, n), tga_rle(coarseRgb, top)); put("xg%d%s.tga" % (top, n), tga_rle(coarse, top))
    # (PIL's PCX of one pixel has an odd count of bytes a line, which the
    # image library refuses.)
    for k, (grey, colour) in enumerate(((g, rgb), (coarse, coarseRgb)) if w > 1 else ()):
        save("g%d%s.pcx" % (k, n), Image.fromarray(grey)); save("c%d%s.pcx" % (k, n), Image.fromarray(colour))
        save("p%d%s.pcx" % (k, n), p)
print("\n".join(names))
)PY";
    const auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> names = telvtest::NonEmptyLines(r.output);
    ASSERT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        ASSERT_NE(dib, nullptr);
        const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
        ASSERT_EQ(img->Size(), CSize(w, h));
        std::int64_t differ = 0;
        for (int k = 0; k < img->Type().ColorChannels(); ++k)
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x) differ += U(*img, k, x, y) != FromFreeImage(dib, img->Type(), k, x, y);
        FreeImage_Unload(dib);
        EXPECT_EQ(differ, 0);
    }
}

// The pages after the first of a grey stack are read by libtiff straight
// into the image: stacks of every sample type tifffile writes, in strips of
// several rows or one strip a page, little- or big-endian, give tifffile's
// own samples; a stack whose pages differ keeps the
// page-by-page checks and their message.
TEST(FreeImageReads, StacksReadStraightIntoTheImageGiveTifffilesSamples) {
    TELV_REQUIRE_PYTHON("numpy,tifffile");
    TempDir dir;
    const std::string script = R"PY(
import sys, os, numpy as np, tifffile
d = sys.argv[1]
rng = np.random.default_rng(7)
def put(name, dtype, shape, **kw):
    a = rng.integers(0, np.iinfo(dtype).max, shape, dtype=dtype, endpoint=True)
    tifffile.imwrite(os.path.join(d, name), a, **kw)
    a.tofile(os.path.join(d, name + ".raw"))
put("u8.tif", np.uint8, (6, 23, 37), rowsperstrip=5)
put("u16be.tif", np.uint16, (5, 19, 31), byteorder=">")
put("u16.tif", np.uint16, (7, 64, 48), rowsperstrip=1)
with tifffile.TiffWriter(os.path.join(d, "mixed.tif")) as t:
    for p in range(4):
        t.write(np.full((8, 8), p, np.uint16), photometric="miniswhite" if p == 2 else "minisblack")
)PY";
    const auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const struct {
        const char* name;
        const IImage::CType& type;
        CSize size;
    } cases[] = {{"u8.tif", IMAGE_GREY_8, CSize(37, 23, 6)},
                 {"u16be.tif", IMAGE_GREY_16, CSize(31, 19, 5)},
                 {"u16.tif", IMAGE_GREY_16, CSize(48, 64, 7)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(dir.File(c.name).c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        ASSERT_EQ(img->Type(), c.type);
        ASSERT_EQ(img->Size(), c.size);
        const std::string raw = telvtest::ReadFile(dir.File(std::string(c.name) + ".raw"));
        const std::int64_t bytes = c.type.BytesPerPixel();
        ASSERT_EQ(static_cast<std::int64_t>(raw.size()), c.size.x * c.size.y * c.size.z * bytes);
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        std::int64_t differ = 0;
        for (std::int64_t z = 0; z < c.size.z; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x)
                    differ += std::memcmp(formattest::SampleAt(*a, 0, x, y, z),
                                          raw.data() + ((z * c.size.y + y) * c.size.x + x) * bytes,
                                          static_cast<std::size_t>(bytes)) != 0;
        EXPECT_EQ(differ, 0);
    }
    // (FreeImage reads no stack of 32-bit samples of tifffile's: those of its
    // own writer.)
    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}) {
        SCOPED_TRACE(type->ToString());
        const auto volume = PatternImage(*type, CSize(19, 13, 5));
        const std::string path = dir.File("saved.tif");
        std::filesystem::remove(path);
        CImageIo2::Save(path.c_str(), *volume);
        std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str()));
        EXPECT_EQ(img->Type(), *type);
        EXPECT_EQ(formattest::CountDifferences(*img, *volume), 0);
    }
    const telvtest::ThrownEx t = telvtest::Capture([&] { CImageIo2::Load(dir.File("mixed.tif").c_str()); });
    EXPECT_EQ(t.what, "Cannot load image: 'Photometric Interpretation' mismatch in slice 2.");
}

// An IFF whose compressed rows run past the end of the file: every read of
// the library past the end used to be a read call of its own; the end is
// remembered.
TEST(FreeImageReads, ReadsPastTheEndOfTheFileAreNoReadCalls) {
    TempDir dir;
    const std::string path = dir.File("past.lbm");
    telvtest::WriteFile(path, IlbmPastTheEnd(1024, 1024, 4));
    std::unique_ptr<CImage> img;
    std::string error;
    const std::uint64_t calls = ReadCallsOf([&] {
        try {
            img.reset(CImageIo2::Load(path.c_str()));
        } catch (const CException& e) {
            error = e.what();
        }
    });
    // (Whether the file loads is not the point here.)
    EXPECT_LE(calls, Allowed(std::filesystem::file_size(path))) << (img ? "loaded" : error);
}

// The buffer itself: seeks and tells inside the block keep it, a file's end
// once met is not asked for again, and the bytes are the file's whatever the
// order of reads and seeks.
TEST(DescriptorReadBuffer, SeeksInsideTheBlockAndReadsPastTheEndAskTheSystemNothing) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const std::string path = dir.File("bytes.bin");
    telvtest::WriteFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Impl::CDescriptorReadBuffer buffer(fd);
    std::istream in(&buffer);
    char c[16];
    // A small read fills the block; tells and seeks back and forth inside it,
    // and small reads there, take no read call.
    EXPECT_EQ(ReadCallsOf([&] { in.read(c, 4); }), 1u);
    EXPECT_EQ(std::string(c, 4), bytes.substr(0, 4));
    const std::uint64_t inside = ReadCallsOf([&] {
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(in.tellg(), std::streampos(4 + 2 * i));
            in.seekg(-2, std::ios::cur);
            in.read(c, 4);
        }
    });
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(std::string(c, 4), bytes.substr(2000, 4));
    in.seekg(1);
    in.read(c, 3);
    EXPECT_EQ(std::string(c, 3), bytes.substr(1, 3));
    // Sample by sample through the file: a read call per growing block.
    const std::uint64_t sequential = ReadCallsOf([&] {
        in.seekg(100000);
        for (std::size_t at = 100000; at < bytes.size(); ++at) ASSERT_EQ(in.get(), static_cast<unsigned char>(bytes[at]));
    });
    EXPECT_LE(sequential, 8u);
    // Past the end: one call finds the end, and none after it.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    const std::uint64_t past = ReadCallsOf([&] {
        for (int i = 0; i < 1000; ++i) {
            in.clear();
            EXPECT_EQ(in.get(), std::char_traits<char>::eof());
            in.read(c, 16);
            EXPECT_EQ(in.gcount(), 0);
        }
        in.clear();
        in.seekg(300000);
        in.read(c, 16);
        EXPECT_EQ(in.gcount(), 0);
        std::string big(100000, '\0');
        in.clear();
        in.seekg(150000);
        in.read(big.data(), 100000);
        EXPECT_EQ(in.gcount(), 50000);
        EXPECT_EQ(big.substr(0, 50000), bytes.substr(150000));
    });
    EXPECT_LE(past, 1u);
    // A large read after a seek back goes straight into place; the block it
    // passed over is not taken for its bytes.
    in.clear();
    in.seekg(10);
    in.read(c, 2);
    std::string big(70000, '\0');
    in.read(big.data(), 70000);
    EXPECT_EQ(big, bytes.substr(12, 70000));
    in.seekg(20);
    in.read(c, 4);
    EXPECT_EQ(std::string(c, 4), bytes.substr(20, 4));
    in.read(c, 4);
    EXPECT_EQ(std::string(c, 4), bytes.substr(24, 4));
    ::close(fd);
}

// The first small fill at a place is kept for a later seek back there: a
// seek inside a kept fill gets its bytes without a read call, up to its
// last byte; a seek to the byte right after it (where the kept fill ends,
// holding nothing more) or right before it reads the file's bytes there,
// and reading on from inside a kept fill past its end does too.
TEST(DescriptorReadBuffer, AKeptFillServesTheBytesInsideItAndNoneAtItsEnd) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251 + 1);
    const std::string path = dir.File("bytes.bin");
    telvtest::WriteFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Impl::CDescriptorReadBuffer buffer(fd);
    std::istream in(&buffer);
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // A small fill at 10000 (kept: the first fill there), then one at 0, so
    // that the block holds neither place.
    constexpr std::size_t c_kept = 10000, c_keptEnd = c_kept + 4096;
    const auto elsewhere = [&] {
        in.seekg(0);
        ASSERT_EQ(in.get(), byteAt(0));
    };
    in.seekg(static_cast<std::streamoff>(c_kept));
    ASSERT_EQ(in.get(), byteAt(c_kept));
    elsewhere();
    // Inside the kept fill, its last byte included: no read call.
    for (const std::size_t at : {c_kept + 1, c_keptEnd - 1}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(ReadCallsOf([&] {
                      in.seekg(static_cast<std::streamoff>(at));
                      EXPECT_EQ(in.get(), byteAt(at));
                  }),
                  0u);
        elsewhere();
    }
    // Where it ends, and right before it begins: the file's bytes, and on.
    for (const std::size_t at : {c_keptEnd, c_kept - 1}) {
        SCOPED_TRACE(at);
        in.seekg(static_cast<std::streamoff>(at));
        EXPECT_EQ(in.tellg(), std::streampos(static_cast<std::streamoff>(at)));
        for (std::size_t i = at; i < at + 8; ++i) EXPECT_EQ(in.get(), byteAt(i)) << i;
        elsewhere();
        // The same through the buffer's own read.
        buffer.SeekTo(at);
        char c[8];
        ASSERT_EQ(buffer.Read(c, 8), 8u);
        EXPECT_EQ(std::string(c, 8), bytes.substr(at, 8));
        elsewhere();
    }
    // Reading on from the kept fill's last byte past its end.
    in.seekg(static_cast<std::streamoff>(c_keptEnd - 2));
    for (std::size_t i = c_keptEnd - 2; i < c_keptEnd + 6; ++i) EXPECT_EQ(in.get(), byteAt(i)) << i;
    ::close(fd);
}

}  // namespace freeimagereads
