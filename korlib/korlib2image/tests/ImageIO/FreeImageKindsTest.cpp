// Valid kinds of raster files that the system's FreeImage reads otherwise
// than their format says, or not at all, through the FreeImage loader:
// channel by channel (the loader plug-in's grey conversion, which the
// foreign-file table goes through, takes the mean of the channels and cannot
// tell red from blue).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using telvtest::TempDir;

namespace freeimagekinds {
namespace {

using formattest::Be;
using formattest::Le;

// The sample of channel k at (x, y): distinct per channel, row and column.
std::uint32_t Sample(int k, std::int64_t x, std::int64_t y) {
    return static_cast<std::uint32_t>((x * 37 + y * 91 + k * 71 + 5) % 256);
}

// The 512-byte header of an SGI file of 16-bit samples, verbatim or
// run-length coded.
std::string WideSgiHeader(bool rle, int channels, std::int64_t w, std::int64_t h) {
    std::string head = Be(474, 2) + static_cast<char>(rle ? 1 : 0) + '\x02' + Be(channels == 1 ? 2 : 3, 2) + Be(w, 2) +
                       Be(h, 2) + Be(channels, 2) + Be(0, 4) + Be(65535, 4);
    return head + std::string(512 - head.size(), '\0');
}

// What follows the header of a run-length coded SGI file of these coded
// rows (channel by channel, each bottom up): the table of the rows' offsets,
// the table of their lengths, the rows.
std::string SgiRowTables(const std::vector<std::string>& rows) {
    std::string table, lengths, body;
    std::uint64_t at = 512 + 8 * rows.size();
    for (const std::string& row : rows) {
        table += Be(at, 4);
        lengths += Be(row.size(), 4);
        body += row;
        at += row.size();
    }
    return table + lengths + body;
}

// A BMP of the 40-byte header with BI_BITFIELDS (3) masks after it and
// 32-bit pixels: channel k in the byte `byteOf[k]` of each pixel, the fourth
// byte noise; rows bottom up or top down (a negative height).
std::string BitfieldBmp(std::int64_t w, std::int64_t h, const int (&byteOf)[3], bool topDown,
                        const std::uint32_t* masks = nullptr) {
    std::string pixels;
    for (std::int64_t r = 0; r < h; ++r) {
        const std::int64_t y = topDown ? r : h - 1 - r;
        for (std::int64_t x = 0; x < w; ++x) {
            char p[4] = {static_cast<char>(0xA5 ^ x), 0, 0, 0};
            for (int b = 1; b < 4; ++b) p[b] = static_cast<char>(0x5A ^ (x + b));
            const int spare = 6 - byteOf[0] - byteOf[1] - byteOf[2];
            if (spare >= 0 && spare < 4) p[spare] = static_cast<char>(0xC3 ^ y);
            for (int k = 0; k < 3; ++k) p[byteOf[k]] = static_cast<char>(Sample(k, x, y));
            pixels.append(p, 4);
        }
    }
    std::string m;
    for (int k = 0; k < 3; ++k) m += Le(masks != nullptr ? masks[k] : 0xFFu << (8 * byteOf[k]), 4);
    const std::uint64_t offset = 14 + 40 + 12;
    const std::int64_t height = topDown ? -h : h;
    return "BM" + Le(offset + pixels.size(), 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) + Le(static_cast<std::uint64_t>(w), 4) +
           Le(static_cast<std::uint32_t>(height), 4) + Le(1, 2) + Le(32, 2) + Le(3, 4) + Le(pixels.size(), 4) +
           Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4) + m + pixels;
}

// The differing samples of an RGB image against Sample (scaled by `scale`).
std::int64_t Wrong(const CImage& image, std::uint32_t scale, std::string& first) {
    std::int64_t wrong = 0;
    for (std::int64_t y = 0; y < image.Size().y; ++y)
        for (std::int64_t x = 0; x < image.Size().x; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t got = U(image, k, x, y), want = Sample(k, x, y) * scale;
                if (got != want && wrong++ == 0)
                    first = "channel " + std::to_string(k) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                            "): " + std::to_string(got) + ", the file holds " + std::to_string(want);
            }
    return wrong;
}

}  // namespace
}  // namespace freeimagekinds

// A 32-bit BMP of bit fields comes in through the file's own masks, in every
// order of three of the pixel's four bytes (the system's FreeImage gives its
// bitmap the masks of its own order, which swapped red and blue of a file
// with red in the first byte), every width from 1 to 9, bottom up and top
// down. Masks that do not each pick a byte of their own are refused naming
// them.
TEST(FreeImageKinds, BitfieldBmpChannelsFollowTheFilesMasks) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("fields.bmp");
    int orders = 0;
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b) {
                if (r == g || g == b || r == b) continue;
                const int byteOf[3] = {r, g, b};
                for (const bool topDown : {false, true}) {
                    const std::int64_t w = 1 + (orders * 2 + topDown) % 9, h = 3;
                    SCOPED_TRACE(std::to_string(r) + std::to_string(g) + std::to_string(b) + (topDown ? " top down" : " bottom up") +
                                 ", width " + std::to_string(w));
                    telvtest::WriteFile(path, BitfieldBmp(w, h, byteOf, topDown));
                    std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
                    ASSERT_EQ(image->Type(), IMAGE_RGB_8);
                    ASSERT_EQ(image->Size(), CSize(w, h));
                    std::string first;
                    EXPECT_EQ(Wrong(*image, 1, first), 0) << first;
                }
                ++orders;
            }
    EXPECT_EQ(orders, 24);

    const struct {
        const char* what;
        std::uint32_t masks[3];
        const char* named;
    } refused[] = {
        {"10-bit channels", {0x3FF00000u, 0x000FFC00u, 0x000003FFu}, "(red 0x3FF00000, green 0x000FFC00, blue 0x000003FF)"},
        {"a mask over two bytes", {0x00FFFF00u, 0x000000FFu, 0xFF000000u}, "(red 0x00FFFF00, green 0x000000FF, blue 0xFF000000)"},
        // Every pair of channels sharing a byte, and all three.
        {"red and green in one byte", {0x000000FFu, 0x000000FFu, 0x00FF0000u}, "(red 0x000000FF, green 0x000000FF, blue 0x00FF0000)"},
        {"red and blue in one byte", {0x0000FF00u, 0x000000FFu, 0x0000FF00u}, "(red 0x0000FF00, green 0x000000FF, blue 0x0000FF00)"},
        {"green and blue in one byte", {0xFF000000u, 0x00FF0000u, 0x00FF0000u}, "(red 0xFF000000, green 0x00FF0000, blue 0x00FF0000)"},
        {"all three in one byte", {0x0000FF00u, 0x0000FF00u, 0x0000FF00u}, "(red 0x0000FF00, green 0x0000FF00, blue 0x0000FF00)"},
        {"no blue", {0x000000FFu, 0x0000FF00u, 0u}, "(red 0x000000FF, green 0x0000FF00, blue 0x00000000)"},
    };
    const int anyOrder[3] = {0, 1, 2};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        telvtest::WriteFile(path, BitfieldBmp(5, 3, anyOrder, false, c.masks));
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, "Could not load image: '" + path + "'. The colour masks of this 32-bit BMP " + c.named +
                              " do not each pick a byte of their own: the image library reads only such masks; convert "
                              "it to PNG or to 24-bit BMP.");
    }
}

// SGI of 16-bit samples, which the system's FreeImage refuses: one channel
// comes in as 16-bit grey, three as 16-bit RGB, each sample as the file
// holds it (big end first, rows bottom up, channels one after the other),
// verbatim or run-length coded (16-bit count words: a literal run, a
// repeated sample, a zero word ending the row); two and four channels (with
// alpha) are refused as the 64-bit colour depth they make. A cut file and a
// run that overruns its row are refused.
TEST(FreeImageKinds, SixteenBitSgiComesInWithItsSamples) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("wide.sgi");
    const std::int64_t w = 9, h = 4;
    const std::uint32_t scale = 257;  // samples 0 ... 65535
    auto value = [&](int k, std::int64_t x, std::int64_t y) {
        return k < 3 ? Sample(k, x, y) * scale : static_cast<std::uint32_t>(1000 + x);
    };
    auto verbatim = [&](int channels) {
        std::string f = WideSgiHeader(false, channels, w, h);
        for (int k = 0; k < channels; ++k)
            for (std::int64_t r = 0; r < h; ++r)
                for (std::int64_t x = 0; x < w; ++x) f += Be(value(k, x, h - 1 - r), 2);
        return f;
    };
    // Each row: a literal run of the first 5 samples, the 6th repeated over
    // 4 pixels where the row's samples allow (rows of one value at the end),
    // else literal; a zero word.
    auto runs = [&](int channels, bool overrun) {
        std::vector<std::string> rows;
        for (int k = 0; k < channels; ++k)
            for (std::int64_t r = 0; r < h; ++r) {
                const std::int64_t y = h - 1 - r;
                std::string row = Be(0x80 | 5, 2);
                for (std::int64_t x = 0; x < 5; ++x) row += Be(value(k, x, y), 2);
                row += Be(0x80 | 4, 2);
                for (std::int64_t x = 5; x < 9; ++x) row += Be(value(k, x, y), 2);
                if (overrun && k == 0 && r == 1) row = Be(0x80 | 5, 2) + row.substr(2, 10) + Be(5, 2) + Be(7, 2);
                rows.push_back(row + Be(0, 2));
            }
        return WideSgiHeader(true, channels, w, h) + SgiRowTables(rows);
    };
    for (const bool rle : {false, true}) {
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(std::to_string(channels) + (rle ? " channels, run-length coded" : " channels, verbatim"));
            const std::string file = rle ? runs(channels, false) : verbatim(channels);
            telvtest::WriteFile(path, file);
            std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
            ASSERT_EQ(image->Size(), CSize(w, h));
            if (channels == 3) {
                ASSERT_EQ(image->Type(), IMAGE_RGB_16);
                std::string first;
                EXPECT_EQ(Wrong(*image, scale, first), 0) << first;
            } else {
                ASSERT_EQ(image->Type(), IMAGE_GREY_16);
                std::int64_t wrong = 0;
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x) wrong += U(*image, 0, x, y) != value(0, x, y);
                EXPECT_EQ(wrong, 0);
            }
            // Cut inside the samples (of the last channel): refused.
            telvtest::WriteFile(path, file.substr(0, file.size() - 3));
            const telvtest::ThrownEx cut = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
            EXPECT_FALSE(cut.what.empty()) << "a cut file loaded";
        }
        for (const int channels : {2, 4}) {
            SCOPED_TRACE(std::to_string(channels) + " channels");
            telvtest::WriteFile(path, rle ? runs(channels, false) : verbatim(channels));
            const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
            EXPECT_EQ(e.what, "The given colordepth is not supported. (a 16-bit SGI file of " + std::to_string(channels) +
                                  " channels, colour and alpha: 64 bits a pixel)");
        }
    }
    telvtest::WriteFile(path, runs(1, true));
    const telvtest::ThrownEx overrun = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
    EXPECT_FALSE(overrun.what.empty()) << "a row whose run passes its end loaded";
}

// A PCX of width 1, which the system's FreeImage refuses ("Parsing error"),
// comes in as every wider one: one 8-bit plane through its palette (grey
// values, or colours), three planes as RGB, run-length coded or not, with
// the even byte count a line that writers pad it to. A file that ends inside
// its rows or has no palette at its end stays refused.
TEST(FreeImageKinds, PcxOfWidthOneComesInAsEveryWiderOne) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("narrow.pcx");
    const std::int64_t h = 5;
    auto header = [&](bool rle, int planes, int perLine) {
        std::string f = std::string("\x0a\x05", 2) + static_cast<char>(rle ? 1 : 0) + '\x08' + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                        Le(h - 1, 2) + Le(72, 2) + Le(72, 2) + std::string(48, '\0') + '\0' + static_cast<char>(planes) +
                        Le(perLine, 2) + Le(1, 2);
        return f + std::string(128 - f.size(), '\0');
    };
    auto byte = [](std::uint32_t v, bool rle) {
        const char b = static_cast<char>(v);
        return rle && (v & 0xC0) == 0xC0 ? std::string("\xc1", 1) + b : std::string(1, b);
    };
    for (const bool rle : {false, true}) {
        for (const bool greyPalette : {true, false}) {
            SCOPED_TRACE(std::string(rle ? "run-length, " : "plain, ") + (greyPalette ? "grey palette" : "colour palette"));
            std::string f = header(rle, 1, 2);
            for (std::int64_t y = 0; y < h; ++y) f += byte(Sample(0, 0, y), rle) + byte(0, rle);
            f += '\x0c';
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k) f += static_cast<char>(greyPalette ? 255 - i : (i * (k + 3) + k * 50) % 256);
            telvtest::WriteFile(path, f);
            std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
            ASSERT_EQ(image->Size(), CSize(1, h));
            ASSERT_EQ(image->Type(), greyPalette ? IMAGE_GREY_8 : IMAGE_RGB_8);
            for (std::int64_t y = 0; y < h; ++y)
                for (int k = 0; k < image->Type().ColorChannels(); ++k) {
                    const std::uint32_t i = Sample(0, 0, y);
                    EXPECT_EQ(U(*image, k, 0, y), greyPalette ? 255 - i : (i * (k + 3) + k * 50) % 256) << "row " << y;
                }
            // Without its palette, or cut inside the rows: refused.
            telvtest::WriteFile(path, f.substr(0, f.size() - 769));
            EXPECT_FALSE(telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); }).what.empty());
            telvtest::WriteFile(path, f.substr(0, 128 + 3) + f.substr(f.size() - 769));
            EXPECT_FALSE(telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); }).what.empty());
        }
        SCOPED_TRACE(rle ? "three planes, run-length" : "three planes, plain");
        std::string f = header(rle, 3, 1);
        for (std::int64_t y = 0; y < h; ++y)
            for (int k = 0; k < 3; ++k) f += byte(Sample(k, 0, y), rle);
        telvtest::WriteFile(path, f);
        std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
        ASSERT_EQ(image->Type(), IMAGE_RGB_8);
        ASSERT_EQ(image->Size(), CSize(1, h));
        std::string first;
        EXPECT_EQ(Wrong(*image, 1, first), 0) << first;
    }
}

namespace freeimagekinds {
namespace {

// A 16-bit sample of channel k at (x, y) whose two bytes differ: the high
// one Sample, the low one another value of it.
std::uint32_t Wide(int k, std::int64_t x, std::int64_t y) {
    const std::uint32_t hi = Sample(k, x, y);
    return hi << 8 | (hi ^ 0x5Au);
}

}  // namespace
}  // namespace freeimagekinds

// The value forms of 16-bit SGI files that the fixture above lacks, a row
// each: samples whose two bytes differ (which a sample taken without its
// byte swap gives away), stored verbatim and in literal runs, and repeat runs
// (one sample for n pixels) with runs after them in the same row: between two
// literal runs, two repeat runs one after the other, and a repeat run of one
// pixel. Every pixel as the file holds it (the pixels a repeat run covers
// take its one sample).
TEST(FreeImageKinds, SixteenBitSgiValueFormsComeInAsStored) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("forms.sgi");
    const std::int64_t w = 9, h = 3;
    // A run: `n` pixels from the previous run's end on, repeated (one
    // sample) or literal.
    struct StRun {
        int n;
        bool repeat;
    };
    const struct {
        const char* what;
        int channels;
        bool rle;
        std::vector<StRun> runs;
    } cases[] = {
        {"grey, verbatim", 1, false, {}},
        {"RGB, verbatim", 3, false, {}},
        {"grey, literal runs", 1, true, {{5, false}, {4, false}}},
        {"grey, a repeat run between literal runs", 1, true, {{3, false}, {4, true}, {2, false}}},
        {"RGB, a repeat run between literal runs", 3, true, {{3, false}, {4, true}, {2, false}}},
        {"grey, two repeat runs", 1, true, {{4, true}, {5, true}}},
        {"RGB, repeat runs of one pixel", 3, true, {{1, true}, {1, true}, {6, false}, {1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sample the image must hold at (x, y): that of the first pixel
        // of a repeat run over the pixels it covers.
        auto want = [&](int k, std::int64_t x, std::int64_t y) {
            std::int64_t start = 0;
            for (const StRun& r : c.runs) {
                if (x < start + r.n) return Wide(k, r.repeat ? start : x, y);
                start += r.n;
            }
            return Wide(k, x, y);
        };
        std::string file = WideSgiHeader(c.rle, c.channels, w, h);
        if (!c.rle) {
            for (int k = 0; k < c.channels; ++k)
                for (std::int64_t r = 0; r < h; ++r)
                    for (std::int64_t x = 0; x < w; ++x) file += Be(want(k, x, h - 1 - r), 2);
        } else {
            std::vector<std::string> rows;
            for (int k = 0; k < c.channels; ++k)
                for (std::int64_t r = 0; r < h; ++r) {
                    const std::int64_t y = h - 1 - r;
                    std::string row;
                    std::int64_t x = 0;
                    for (const StRun& run : c.runs) {
                        row += Be((run.repeat ? 0 : 0x80) | run.n, 2);
                        for (int i = 0; i < (run.repeat ? 1 : run.n); ++i) row += Be(want(k, x + i, y), 2);
                        x += run.n;
                    }
                    rows.push_back(row + Be(0, 2));
                }
            file += SgiRowTables(rows);
        }
        telvtest::WriteFile(path, file);
        std::unique_ptr<CImage> image;
        const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(image, nullptr) << e.what;
        ASSERT_EQ(image->Type(), c.channels == 1 ? IMAGE_GREY_16 : IMAGE_RGB_16);
        ASSERT_EQ(image->Size(), CSize(w, h));
        std::int64_t wrong = 0;
        std::string first;
        for (int k = 0; k < c.channels; ++k)
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x)
                    if (U(*image, k, x, y) != want(k, x, y) && wrong++ == 0)
                        first = "channel " + std::to_string(k) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): " + std::to_string(U(*image, k, x, y)) + ", the file holds " +
                                std::to_string(want(k, x, y));
        EXPECT_EQ(wrong, 0) << first;
    }
}

// The value forms of PCX files that the fixtures above lack, a row each:
// pad bytes after each plane's pixels (bytes per line above the width; a
// writer pads to an even count), of a width of 1 (which the loader decodes
// itself) and of wider rows (read straight into the image), of three planes
// and of one, stored as they are and run-length coded. The pad bytes hold
// values of their own, which a plane read from the wrong place gives away.
TEST(FreeImageKinds, PcxPadBytesAfterEachPlaneAreSkipped) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("padded.pcx");
    const std::int64_t h = 4;
    const struct {
        const char* what;
        std::int64_t width;
        int planes, perLine;
        bool rle;
    } cases[] = {
        {"width 1, three planes of 2 bytes", 1, 3, 2, false},
        {"width 1, three planes of 2 bytes, run-length", 1, 3, 2, true},
        {"width 1, three planes of 4 bytes, run-length", 1, 3, 4, true},
        {"width 1, one plane of 2 bytes", 1, 1, 2, false},
        {"width 3, three planes of 4 bytes", 3, 3, 4, false},
        {"width 3, three planes of 4 bytes, run-length", 3, 3, 4, true},
        {"width 5, one plane of 6 bytes, run-length", 5, 1, 6, true},
    };
    auto pad = [](int k, std::int64_t i, std::int64_t y) { return static_cast<std::uint32_t>(0xE1 + k * 5 + i + y * 3); };
    auto byte = [](std::uint32_t v, bool rle) {
        const char b = static_cast<char>(v);
        return rle && (v & 0xC0) == 0xC0 ? std::string("\xc1", 1) + b : std::string(1, b);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = std::string("\x0a\x05", 2) + static_cast<char>(c.rle ? 1 : 0) + '\x08' + Le(0, 2) + Le(0, 2) +
                        Le(c.width - 1, 2) + Le(h - 1, 2) + Le(72, 2) + Le(72, 2) + std::string(48, '\0') + '\0' +
                        static_cast<char>(c.planes) + Le(c.perLine, 2) + Le(1, 2);
        f += std::string(128 - f.size(), '\0');
        for (std::int64_t y = 0; y < h; ++y)
            for (int k = 0; k < c.planes; ++k)
                for (std::int64_t i = 0; i < c.perLine; ++i) f += byte(i < c.width ? Sample(k, i, y) : pad(k, i, y), c.rle);
        if (c.planes == 1) {
            // A grey palette that reverses the indices.
            f += '\x0c';
            for (int i = 0; i < 256; ++i) f += std::string(3, static_cast<char>(255 - i));
        }
        telvtest::WriteFile(path, f);
        std::unique_ptr<CImage> image;
        const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(image, nullptr) << e.what;
        ASSERT_EQ(image->Type(), c.planes == 1 ? IMAGE_GREY_8 : IMAGE_RGB_8);
        ASSERT_EQ(image->Size(), CSize(c.width, h));
        std::int64_t wrong = 0;
        std::string first;
        for (int k = 0; k < c.planes; ++k)
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < c.width; ++x) {
                    const std::uint32_t want = c.planes == 1 ? 255 - Sample(0, x, y) : Sample(k, x, y);
                    if (U(*image, k, x, y) != want && wrong++ == 0)
                        first = "channel " + std::to_string(k) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): " + std::to_string(U(*image, k, x, y)) + ", the file holds " + std::to_string(want);
                }
        EXPECT_EQ(wrong, 0) << first;
    }
}

// Run-length coded PCX rows of every form of code, a row each: noise (bytes,
// and counts of one for the bytes of 0xC0 and more), counts of one for a
// row of such bytes only (the counts and their bytes alike have the top bits
// set), short repeats of bytes below 0xC0 and of bytes above, counts of 0
// (256 bytes), and a repeat that runs past the row's end. Of rows of three
// planes of 300 bytes, which the check of the file's size walks code by
// code before the pixels are read: every pixel as the codes give it, and one
// byte less refused as a file that ends inside the runs of its last row; the
// repeat past its row's end refused naming the row (the image library's
// reader drops the rest of the run, PIL refuses it).
TEST(FreeImageKinds, PcxRunLengthRowsOfEveryCodeFormAreWalkedToTheirEnd) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("runs.pcx");
    const std::int64_t w = 300, h = 5;
    const std::size_t line = 3 * static_cast<std::size_t>(w);
    struct StCode {
        std::mt19937::result_type n, v;  // (the generator's own type: no narrowing)
    };
    const struct {
        const char* what;
        StCode (*next)(std::mt19937& rng, std::size_t left);
    } forms[] = {
        {"noise", [](std::mt19937& rng, std::size_t) { return StCode{1, rng() % 256}; }},
        {"bytes of 0xC0 and more", [](std::mt19937& rng, std::size_t) { return StCode{1, 0xC0 + rng() % 64}; }},
        {"repeats of bytes below 0xC0", [](std::mt19937& rng, std::size_t) { return StCode{2 + rng() % 5, rng() % 0xC0}; }},
        {"repeats of bytes above", [](std::mt19937& rng, std::size_t) { return StCode{2 + rng() % 62, 0xC0 + rng() % 64}; }},
        {"counts of 256",
         [](std::mt19937& rng, std::size_t left) { return left > 256 ? StCode{256, rng() % 256} : StCode{1, rng() % 256}; }},
        {"a repeat past the row's end",
         [](std::mt19937& rng, std::size_t left) { return left < 40 ? StCode{63, 0xD0} : StCode{1, rng() % 256}; }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        std::mt19937 rng(7);
        std::string f = std::string("\x0a\x05\x01\x08", 4) + Le(0, 2) + Le(0, 2) + Le(w - 1, 2) + Le(h - 1, 2) + Le(72, 2) +
                        Le(72, 2) + std::string(48, '\0') + '\0' + '\x03' + Le(w, 2) + Le(1, 2);
        f += std::string(128 - f.size(), '\0');
        std::vector<std::string> lines;
        for (std::int64_t y = 0; y < h; ++y) {
            std::string bytes;
            while (bytes.size() < line) {
                StCode c = form.next(rng, line - bytes.size());
                // (Repeats end with their row but in the form that runs past it.)
                const bool past = std::string(form.what) == "a repeat past the row's end";
                if (!past && c.n > line - bytes.size()) c.n = static_cast<std::mt19937::result_type>(line - bytes.size());
                if (c.n == 1 && c.v < 0xC0) {
                    f += static_cast<char>(c.v);
                } else {
                    f += static_cast<char>(0xC0 | (c.n == 256 ? 0 : c.n));
                    f += static_cast<char>(c.v);
                }
                bytes.append(std::min<std::size_t>(c.n, line - bytes.size()), static_cast<char>(c.v));
            }
            lines.push_back(bytes);
        }
        telvtest::WriteFile(path, f);
        std::unique_ptr<CImage> image;
        const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(CImageIo2::Load(path.c_str())); });
        if (std::string(form.what) == "a repeat past the row's end") {
            EXPECT_EQ(image, nullptr);
            EXPECT_NE(e.what.find("Possible data corruption. (the PCX's run-length data overruns row 0 of 5: a run of 63 "
                                  "bytes starts at byte "),
                      std::string::npos)
                << e.what;
            continue;
        }
        ASSERT_NE(image, nullptr) << e.what;
        ASSERT_EQ(image->Type(), IMAGE_RGB_8);
        ASSERT_EQ(image->Size(), CSize(w, h));
        std::int64_t wrong = 0;
        for (int k = 0; k < 3; ++k)
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x)
                    wrong += U(*image, k, x, y) != static_cast<unsigned char>(lines[y][k * w + x]);
        EXPECT_EQ(wrong, 0);
        telvtest::WriteFile(path, f.substr(0, f.size() - 1));
        const telvtest::ThrownEx cut = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(cut.what, "Could not load image: '" + path +
                                "'. Possible data corruption. (the file ends inside the run-length pixels of row 4 of 5)");
    }
}

namespace freeimagekinds {
namespace {

// A PCX file of `planes` planes of `bits` bits and w x h pixels, the header's
// 16-colour palette entry i being (i * 17, 255 - i * 13, i * 5 + 40); plane p
// of row y holds the bytes plane(p, y) (each padded to an even count a
// line), verbatim or run-length coded.
std::string Pcx(int bits, int planes, std::int64_t w, std::int64_t h, bool rle,
                const std::function<std::string(int, std::int64_t)>& plane) {
    const std::int64_t bytes = (w * bits + 7) / 8, perLine = bytes + bytes % 2;
    std::string palette;
    for (int i = 0; i < 16; ++i)
        palette += std::string{static_cast<char>(i * 17), static_cast<char>(255 - i * 13), static_cast<char>(i * 5 + 40)};
    std::string f = std::string("\x0a\x05", 2) + static_cast<char>(rle ? 1 : 0) + static_cast<char>(bits) + Le(0, 2) +
                    Le(0, 2) + Le(w - 1, 2) + Le(h - 1, 2) + Le(72, 2) + Le(72, 2) + palette + '\0' +
                    static_cast<char>(planes) + Le(perLine, 2) + Le(1, 2);
    f += std::string(128 - f.size(), '\0');
    for (std::int64_t y = 0; y < h; ++y)
        for (int p = 0; p < planes; ++p) {
            std::string line = plane(p, y);
            line.resize(static_cast<std::size_t>(perLine), '\0');
            if (!rle) {
                f += line;
                continue;
            }
            // Runs of equal bytes as pairs, other bytes as they are where they can.
            for (std::size_t i = 0; i < line.size();) {
                std::size_t n = 1;
                while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
                const unsigned char b = static_cast<unsigned char>(line[i]);
                if (n > 1 || (b & 0xC0) == 0xC0) f += static_cast<char>(0xC0 | n);
                f += line[i];
                i += n;
            }
        }
    return f;
}

// The bits of plane p of row y of a picture of four-bit indices.
std::string IndexBits(int p, std::int64_t y, std::int64_t w, int planes) {
    std::string line(static_cast<std::size_t>((w + 7) / 8), '\0');
    for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t index = Sample(0, x, y) % (1u << planes);
        if ((index >> p) & 1u) line[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    return line;
}

// The samples in which two images of one type and size differ.
std::int64_t Differing(const CImage& a, const CImage& b) {
    if (a.Type() != b.Type() || a.Size() != b.Size()) return -1;
    std::int64_t n = 0;
    for (int k = 0; k < a.Type().ColorChannels(); ++k)
        for (std::int64_t y = 0; y < a.Size().y; ++y)
            for (std::int64_t x = 0; x < a.Size().x; ++x) n += U(a, k, x, y) != U(b, k, x, y);
    return n;
}

std::unique_ptr<CImage> LoadOrFail(const std::string& path, std::string& refusal) {
    std::unique_ptr<CImage> image;
    refusal = telvtest::Capture([&] { image.reset(CImageIo2::Load(path.c_str())); }).what;
    return image;
}

}  // namespace
}  // namespace freeimagekinds

// PCX forms that the system's FreeImage refuses though the load types take
// them: one-bit pixels in 2 or 3 planes (4 or 8 colours of the header's
// palette: "DIB allocation failed ...", "Parsing error" at width 1) come in
// with the colours their indices pick, as FreeImage reads the same indices
// in 4 run-length coded planes (4 plain planes, which it misreads, too);
// plain one-bit rows of one plane as the same rows run-length coded; one plane of width 1 ("Parsing error") as the first column
// of a wider file; 8-bit red, green, blue and alpha planes as the same file
// without the alpha plane. Run-length coded or not; data that ends before
// the last row is refused naming the row.
TEST(FreeImageKinds, PcxPlanesTheImageLibraryRefusesComeInAsTheirWiderOrFullerForms) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("planes.pcx"), peer = dir.File("peer.pcx");
    const std::int64_t h = 5;
    std::string refusal;
    for (const bool rle : {false, true})
        for (const int planes : {2, 3, 4})
            for (const std::int64_t w : {1, 8, 13, 22}) {
                // (FreeImage's reader takes 4 run-length coded planes of every width.)
                if (planes == 4 && (rle || w % 2 != 0)) continue;
                SCOPED_TRACE(std::to_string(planes) + " one-bit planes, width " + std::to_string(w) +
                             (rle ? ", run-length" : ", plain"));
                auto bitsOf = [&](int p, std::int64_t y) { return IndexBits(p, y, w, planes); };
                const std::string f = Pcx(1, planes, w, h, rle, bitsOf);
                telvtest::WriteFile(path, f);
                const std::unique_ptr<CImage> image = LoadOrFail(path, refusal);
                ASSERT_NE(image, nullptr) << refusal;
                ASSERT_EQ(image->Type(), IMAGE_RGB_8);
                ASSERT_EQ(image->Size(), CSize(w, h));
                std::int64_t wrong = 0;
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x) {
                        const std::uint32_t i = Sample(0, x, y) % (1u << planes);
                        const std::uint32_t colour[3] = {(i * 17) % 256, (255 - i * 13) % 256, (i * 5 + 40) % 256};
                        for (int k = 0; k < 3; ++k) wrong += U(*image, k, x, y) != colour[k];
                    }
                EXPECT_EQ(wrong, 0);
                // FreeImage's reader of 4 run-length coded planes (of even
                // width) gives the same.
                if (w % 2 == 0) {
                    telvtest::WriteFile(peer, Pcx(1, 4, w, h, true, [&](int p, std::int64_t y) {
                                            return p < planes ? bitsOf(p, y) : std::string();
                                        }));
                    const std::unique_ptr<CImage> four = LoadOrFail(peer, refusal);
                    ASSERT_NE(four, nullptr) << refusal;
                    EXPECT_EQ(Differing(*image, *four), 0);
                }
                // The data ending inside the last row (the plain rows of
                // their size: short of the header's extents).
                telvtest::WriteFile(path, f.substr(0, f.size() - 1));
                EXPECT_EQ(LoadOrFail(path, refusal), nullptr);
                if (rle) {
                    EXPECT_EQ(refusal, "Could not load image: '" + path +
                                           "'. Possible data corruption. (the PCX data ends in row " + std::to_string(h - 1) +
                                           " of " + std::to_string(h) + ")");
                } else {
                    EXPECT_EQ(refusal.rfind("The image size in the header exceeds the data in the file!", 0), 0u) << refusal;
                }
            }
    for (const bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "run-length" : "plain");
        // One one-bit plane of width 1: the first column of the same rows 16
        // wide (run-length coded, as FreeImage's reader takes them).
        auto wide = [](int, std::int64_t y) { return std::string{static_cast<char>(Sample(0, 0, y)), '\xd3'}; };
        telvtest::WriteFile(path, Pcx(1, 1, 1, h, rle, wide));
        telvtest::WriteFile(peer, Pcx(1, 1, 16, h, true, wide));
        const std::unique_ptr<CImage> narrow = LoadOrFail(path, refusal);
        ASSERT_NE(narrow, nullptr) << refusal;
        const std::unique_ptr<CImage> sixteen = LoadOrFail(peer, refusal);
        ASSERT_NE(sixteen, nullptr) << refusal;
        ASSERT_EQ(narrow->Type(), sixteen->Type());
        ASSERT_EQ(narrow->Size(), CSize(1, h));
        for (std::int64_t y = 0; y < h; ++y) EXPECT_EQ(U(*narrow, 0, 0, y), U(*sixteen, 0, 0, y)) << "row " << y;
        // One plane 16 wide as it is (bytes of the top two bits set among
        // them): the run-length coded file's pixels.
        telvtest::WriteFile(path, Pcx(1, 1, 16, h, rle, wide));
        const std::unique_ptr<CImage> same = LoadOrFail(path, refusal);
        ASSERT_NE(same, nullptr) << refusal;
        EXPECT_EQ(Differing(*same, *sixteen), 0);
        // 8-bit RGBA planes: the RGB planes as FreeImage reads them without the alpha plane.
        const std::int64_t w = 9;
        auto samples = [&](int p, std::int64_t y) {
            std::string line;
            for (std::int64_t x = 0; x < w; ++x) line += static_cast<char>(p == 3 ? 255 - x : Sample(p, x, y));
            return line;
        };
        telvtest::WriteFile(path, Pcx(8, 4, w, h, rle, samples));
        telvtest::WriteFile(peer, Pcx(8, 3, w, h, rle, samples));
        const std::unique_ptr<CImage> rgba = LoadOrFail(path, refusal);
        ASSERT_NE(rgba, nullptr) << refusal;
        const std::unique_ptr<CImage> rgb = LoadOrFail(peer, refusal);
        ASSERT_NE(rgb, nullptr) << refusal;
        ASSERT_EQ(rgba->Type(), IMAGE_RGB_8);
        EXPECT_EQ(Differing(*rgba, *rgb), 0);
        std::string first;
        EXPECT_EQ(Wrong(*rgba, 1, first), 0) << first;
    }
}

namespace freeimagekinds {
namespace {

// A PNG of w x h pixels of 16-bit samples of the colour type (4 grey and
// alpha, 6 RGBA), its rows in one stored (uncompressed) deflate block.
std::string WidePng(int colourType, std::int64_t w, std::int64_t h) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            c ^= static_cast<unsigned char>(ch);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return Be(data.size(), 4) + type + data + Be(crc(type + data), 4);
    };
    const int channels = colourType == 4 ? 2 : 4;
    std::string rows;
    for (std::int64_t y = 0; y < h; ++y) {
        rows += '\0';
        for (std::int64_t x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) rows += Be(Sample(k, x, y) * 257, 2);
    }
    std::uint32_t a = 1, b = 0;
    for (const char ch : rows) {
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    const std::string deflate = std::string("\x78\x01\x01", 3) + Le(rows.size(), 2) + Le(~rows.size() & 0xFFFF, 2) + rows +
                                Be(b << 16 | a, 4);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", Be(w, 4) + Be(h, 4) + '\x10' + static_cast<char>(colourType) + std::string(3, '\0')) +
           chunk("IDAT", deflate) + chunk("IEND", "");
}

// A Photoshop file of `channels` raw 16-bit planes of the colour mode (1
// grey, 3 RGB), without colour data, resources or layers.
std::string WidePsd(int mode, int channels, std::int64_t w, std::int64_t h) {
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(channels, 2) + Be(h, 4) + Be(w, 4) + Be(16, 2) +
                    Be(mode, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4) + Be(0, 2);
    for (int k = 0; k < channels; ++k)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) f += Be(Sample(k, x, y) * 257, 2);
    return f;
}

}  // namespace
}  // namespace freeimagekinds

// Files of 16-bit colour with alpha or extra channels, of which the image
// library makes a 64-bit RGBA bitmap that the load types do not take, are
// refused with the loader's words and the kind of file they are, and what to
// convert them to.
TEST(FreeImageKinds, SixteenBitColourWithAlphaIsRefusedNamingTheKind) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::int64_t w = 7, h = 5;
    const struct {
        const char* name;
        std::string file;
        const char* kind;
    } cases[] = {
        {"rgba.png", WidePng(6, w, h), "a PNG of 16-bit RGBA"},
        {"grey-alpha.png", WidePng(4, w, h), "a PNG of 16-bit grey and alpha"},
        {"rgba.psd", WidePsd(3, 4, w, h), "a Photoshop file of 16-bit RGB and alpha"},
        {"rgb-two-extra.psd", WidePsd(3, 5, w, h), "a Photoshop file of 16-bit RGB with 2 extra channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.file);
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, std::string("The given colordepth is not supported. (") + c.kind +
                              ": 64 bits a pixel, which the loader does not read; convert it to 16-bit RGB or grey "
                              "without alpha, or to 8-bit RGBA)");
    }
    // Without the alpha: read.
    telvtest::WriteFile(dir.File("rgb.psd"), WidePsd(3, 3, w, h));
    std::unique_ptr<CImage> rgb(CImageIo2::Load(dir.File("rgb.psd").c_str()));
    ASSERT_EQ(rgb->Type(), IMAGE_RGB_16);
    std::string first;
    EXPECT_EQ(Wrong(*rgb, 257, first), 0) << first;
}

namespace freeimagekinds {
namespace {

// Writes a PCX file of each kind (bits and planes), stored as it is and
// run-length coded, of widths 1, 9, 12 and 37, and lists it in "files.txt":
// name, bits, planes, encoding, width, height, channels, then every value
// (channel after channel, rows top down) as the file stores it: bits of one
// one-bit plane as 0 and 1, the indices of several through the header's 16
// colours, 8-bit indices through the 256 colours after the rows, 8-bit
// planes as they are (the fourth, alpha, left out). The pixels are random
// (bytes with the top two bits set among them, which a reader that takes
// plain rows for runs decodes as counts), the pad byte of each line too.
// Where PIL reads the kind (run-length coded only: it decodes every file as
// runs), the script checks that PIL's values are those.
const char* const c_pcxScript = R"PY(
import os, random, struct, sys
out = sys.argv[1]
rng = random.Random(11)
h = 5
header16 = bytes(v for i in range(16) for v in (i * 17 % 256, (255 - i * 13) % 256, (i * 5 + 40) % 256))
colours = {"grey": [(255 - i,) * 3 for i in range(256)],
           "colour": [(i, i * 7 % 256, 255 - i) for i in range(256)]}
kinds = [(1, 1, None), (1, 2, None), (1, 3, None), (1, 4, None), (8, 1, "grey"), (8, 1, "colour"), (8, 3, None),
         (8, 4, None)]
try:
    from PIL import Image
except ImportError:
    Image = None
listing = open(os.path.join(out, "files.txt"), "w")
n = 0
for bits, planes, palette in kinds:
    for enc in (0, 1):
        for w in (1, 9, 12, 37):
            stored = (w * bits + 7) // 8
            # (Padded to an even count of bytes a line, as the format asks;
            # 37: unpadded, as netpbm's ppmtopcx writes them.)
            perline = stored + stored % 2 if w != 37 else stored
            if bits == 8 and planes > 1:
                pix = [[[rng.randrange(256) for p in range(planes)] for x in range(w)] for y in range(h)]
            else:
                pix = [[rng.randrange(1 << (bits * planes)) for x in range(w)] for y in range(h)]
            data = bytearray()
            for y in range(h):
                for p in range(planes):
                    line = bytearray(perline)
                    for x in range(w):
                        if bits == 8:
                            line[x] = pix[y][x][p] if planes > 1 else pix[y][x]
                        elif (pix[y][x] >> p) & 1:
                            line[x // 8] |= 0x80 >> (x % 8)
                    if perline > stored:
                        line[-1] = 0xC0 + rng.randrange(64)
                    if enc == 0:
                        data += line
                        continue
                    i = 0
                    while i < len(line):
                        k = 1
                        while i + k < len(line) and k < 63 and line[i + k] == line[i]:
                            k += 1
                        if k > 1 or line[i] >= 0xC0:
                            data.append(0xC0 | k)
                        data.append(line[i])
                        i += k
            if palette:
                data += b"\x0c" + bytes(v for c in colours[palette] for v in c)
            name = f"f{n}.pcx"
            n += 1
            head = struct.pack("<BBBBHHHHHH", 10, 5, enc, bits, 0, 0, w - 1, h - 1, 72, 72) + header16 + \
                bytes([0, planes]) + struct.pack("<HH", perline, 1)
            with open(os.path.join(out, name), "wb") as f:
                f.write(head + bytes(128 - len(head)) + data)
            channels = 1 if bits * planes == 1 or palette == "grey" else 3
            def value(k, x, y):
                v = pix[y][x]
                if bits == 8 and planes > 1:
                    return v[k]
                if bits == 1 and planes == 1:
                    return v
                if palette:
                    return colours[palette][v][k]
                return header16[3 * v + k]
            values = [[[value(k, x, y) for x in range(w)] for y in range(h)] for k in range(channels)]
            # (PIL takes each of several planes for the bytes the width
            # needs, whatever the header's bytes per line: it misreads planes
            # padded to an even count.)
            pil = (bits, planes) in ((1, 1), (1, 2), (1, 4), (8, 1), (8, 3)) and (planes == 1 or perline == stored)
            if enc == 1 and Image is not None and pil:
                im = Image.open(os.path.join(out, name))
                im.load()
                im = im.convert("L" if channels == 1 else "RGB")
                scale = 255 if bits * planes == 1 else 1
                for k in range(channels):
                    for y in range(h):
                        for x in range(w):
                            got = im.getpixel((x, y))
                            got = got if channels == 1 else got[k]
                            assert got == values[k][y][x] * scale, (name, bits, planes, w, k, x, y)
            listing.write(f"{name} {bits} {planes} {enc} {w} {h} {channels} " +
                          " ".join(str(v) for plane in values for row in plane for v in row) + "\n")
)PY";

}  // namespace
}  // namespace freeimagekinds

// PCX files of every kind the load types take, stored as they are and
// run-length coded, of odd and even widths, come in with the values the file
// stores (as PIL reads those it reads): the system's FreeImage decodes the
// rows of plain files as runs, which gives other pixels wherever a byte has
// its top two bits set (8-bit indices of a colour palette; of one-bit planes
// and of a grey palette the loader reads them itself anyway), and loses the
// last column of 16 colours in 4 planes of odd width. Data that ends inside
// the rows is refused: stored as they are, as shorter than the header's
// extents; run-length coded, naming the row where only the loader decodes
// such runs (2 or 3 one-bit planes, four 8-bit ones), as a file that ends
// inside its runs where the check of the file's size walks them first; rows
// of 8-bit indices that lack a byte before the 256 colours after them, as
// rows that end inside those colours (which would give a pixel of them).
// 2 or 4 bits a pixel in one plane are no image the loader takes.
TEST(FreeImageKinds, PcxOfEveryKindComesInAsStoredPlainOrRunLength) {
    using namespace freeimagekinds;
    TELV_REQUIRE_PYTHON("struct");
    TempDir dir;
    const auto made = telvtest::RunPython(c_pcxScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::istringstream listing(telvtest::ReadFile(dir.File("files.txt")));
    int files = 0;
    for (std::string text; std::getline(listing, text);) {
        std::istringstream in(text);
        std::string name;
        int bits = 0, planes = 0, encoding = 0, channels = 0;
        std::int64_t w = 0, h = 0;
        in >> name >> bits >> planes >> encoding >> w >> h >> channels;
        SCOPED_TRACE(std::to_string(planes) + " planes of " + std::to_string(bits) + " bits, width " + std::to_string(w) +
                     (encoding == 1 ? ", run-length" : ", plain") + " (" + name + ")");
        ++files;
        // (Each file on its own: an assertion leaves only its file.)
        [&] {
            const std::string path = dir.File(name);
            std::string refusal;
            const std::unique_ptr<CImage> image = LoadOrFail(path, refusal);
            ASSERT_NE(image, nullptr) << refusal;
            ASSERT_EQ(image->Type().ColorChannels(), channels);
            if (channels == 3 || bits == 8) {
                ASSERT_EQ(image->Type(), channels == 3 ? IMAGE_RGB_8 : IMAGE_GREY_8);
            }
            ASSERT_EQ(image->Size(), CSize(w, h));
            std::int64_t differ = 0;
            std::string first;
            for (int k = 0; k < channels; ++k)
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x) {
                        std::uint32_t want = 0;
                        in >> want;
                        const std::uint32_t got = U(*image, k, x, y);
                        if (got != want && differ++ == 0)
                            first = "channel " + std::to_string(k) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                                    "): " + std::to_string(got) + ", stored " + std::to_string(want);
                    }
            ASSERT_FALSE(in.fail()) << "the listing ends early";
            EXPECT_EQ(differ, 0) << first;
            // Cut inside the last row (before the 256 colours where they
            // follow: the rows would end inside them).
            const std::string f = telvtest::ReadFile(path);
            const std::size_t end = f.size() - (bits == 8 && planes == 1 ? 769 : 0);
            telvtest::WriteFile(path, f.substr(0, end - 1) + f.substr(end));
            EXPECT_EQ(LoadOrFail(path, refusal), nullptr);
            if (bits == 8 && planes == 1 && encoding != 0) {
                // (The runs are walked up to the colours, which they reach
                // short of the last row's bytes.)
                EXPECT_EQ(refusal.rfind("Could not load image: '" + path + "'. Possible data corruption. (the PCX's run-length "
                                        "data ends at row " + std::to_string(h - 1) + " of " + std::to_string(h) +
                                            " (the 256 colours after the rows come): its runs give ",
                                        0),
                          0u)
                    << refusal;
            } else if (bits == 8 && planes == 1) {
                const std::string colours = std::to_string(end - 1);
                EXPECT_EQ(refusal.rfind("Could not load image: '" + path + "'. Possible data corruption. (the PCX rows end at byte ", 0), 0u)
                    << refusal;
                EXPECT_NE(refusal.find(", inside the 256 colours at the end of the file, which begin at byte " + colours +
                                       ": the rows lack bytes)"),
                          std::string::npos)
                    << refusal;
            } else if (encoding == 0) {
                EXPECT_EQ(refusal.rfind("The image size in the header exceeds the data in the file!", 0), 0u) << refusal;
            } else if ((bits == 1 && (planes == 2 || planes == 3)) || (bits == 8 && planes == 4)) {
                EXPECT_EQ(refusal, "Could not load image: '" + path + "'. Possible data corruption. (the PCX data ends in row " +
                                       std::to_string(h - 1) + " of " + std::to_string(h) + ")");
            } else {
                // (The forms FreeImage's reader takes are walked code by code
                // before they are decoded.)
                EXPECT_EQ(refusal, "Could not load image: '" + path +
                                       "'. Possible data corruption. (the file ends inside the run-length pixels of row " +
                                       std::to_string(h - 1) + " of " + std::to_string(h) + ")");
            }
        }();
    }
    EXPECT_EQ(files, 64);
    // 2 or 4 bits a pixel in one plane, which the system's FreeImage does not
    // take for PCX: no image at all.
    for (const int bits : {2, 4})
        for (const bool rle : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + " bits in one plane" + (rle ? ", run-length" : ", plain"));
            const std::string path = dir.File("one-plane.pcx");
            telvtest::WriteFile(path, Pcx(bits, 1, 9, 5, rle, [](int, std::int64_t y) {
                                    return std::string(5, static_cast<char>(Sample(0, 0, y)));
                                }));
            std::string refusal;
            EXPECT_EQ(LoadOrFail(path, refusal), nullptr);
            EXPECT_EQ(refusal, "Could not determine image type! (Is the path correct?)");
        }
}

// A count of 0 in run-length coded PCX rows repeats its byte 256 times, as
// FreeImage's reader takes it: rows of one-bit planes of 4096 pixels, each
// plane a run of 256 bytes in one count and 256 bytes as they are, in 2 or 3
// planes (decoded by the loader) and in 4 (FreeImage's reader).
TEST(FreeImageKinds, PcxCountsOfZeroRepeatTheirByte256Times) {
    using namespace freeimagekinds;
    TempDir dir;
    const std::string path = dir.File("zero.pcx");
    const std::int64_t w = 4096, h = 3;
    const unsigned char run[4] = {0x30, 0x0F, 0xA5, 0x00}, literal[4] = {0x11, 0x82, 0x44, 0x18};
    for (const int planes : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        std::string f = std::string("\x0a\x05\x01\x01", 4) + Le(0, 2) + Le(0, 2) + Le(w - 1, 2) + Le(h - 1, 2) +
                        Le(72, 2) + Le(72, 2);
        for (int i = 0; i < 16; ++i)
            f += std::string{static_cast<char>(i * 17), static_cast<char>(255 - i * 13), static_cast<char>(i * 5 + 40)};
        f += std::string(1, '\0') + static_cast<char>(planes) + Le(w / 8, 2) + Le(1, 2);
        f += std::string(128 - f.size(), '\0');
        for (std::int64_t y = 0; y < h; ++y)
            for (int p = 0; p < planes; ++p)
                f += std::string("\xc0", 1) + static_cast<char>(run[p]) + std::string(256, static_cast<char>(literal[p]));
        telvtest::WriteFile(path, f);
        std::string refusal;
        const std::unique_ptr<CImage> image = LoadOrFail(path, refusal);
        ASSERT_NE(image, nullptr) << refusal;
        ASSERT_EQ(image->Size(), CSize(w, h));
        std::int64_t wrong = 0;
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                std::uint32_t i = 0;
                for (int p = 0; p < planes; ++p) i |= ((x < 2048 ? run[p] : literal[p]) >> (7 - x % 8) & 1u) << p;
                const std::uint32_t colour[3] = {(i * 17) % 256, (255 - i * 13) % 256, (i * 5 + 40) % 256};
                for (int k = 0; k < 3; ++k) wrong += U(*image, k, x, y) != colour[k];
            }
        EXPECT_EQ(wrong, 0);
    }
}
