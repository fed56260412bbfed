// The shared reader of stored rows into an image's rows: every layout (bits,
// grey of 8, 16 and 32 bits, interleaved RGB of 3 and 4 bytes and of 16-bit
// samples, 8-bit indices of colours), rows top down and bottom up, swapped bytes, lookup tables,
// padded rows, planar and interleaved images; from a buffer in two calls
// and from a file (in place and through the buffer, whole and in strips),
// each sample compared with the one the stored bytes give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/DirectRows.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using Impl::EnRowLayout;

// (A named namespace: the test files are compiled in batches.)
namespace directrows {
namespace {

struct StCase {
    const char* name;
    const IImage::CType* type;
    EnRowLayout layout;
    int pixelBytes = 3;
    bool bottomUp = false, swap = false, invert = false, lut = false;
    int order[3] = {0, 1, 2};
    std::size_t padding = 0;
};

// The colour of index i of the indices' layout: red, green and blue in bytes 0 to 2.
std::uint32_t IndexColour(std::uint32_t i) {
    return (i * 2654435761u >> 7) & 0xFFFFFF;
}

// The sample of channel k at (x, y) that the stored row bytes give.
std::uint32_t Expected(const StCase& c, const std::vector<unsigned char>& src, std::size_t pitch, std::int64_t h,
                       int k, std::int64_t x, std::int64_t y) {
    const std::int64_t row = c.bottomUp ? h - 1 - y : y;
    const unsigned char* in = src.data() + static_cast<std::size_t>(row) * pitch;
    auto sample = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        std::memcpy(&v, in + at, static_cast<std::size_t>(bytes));
        if (c.swap && bytes == 2) v = __builtin_bswap16(static_cast<std::uint16_t>(v));
        if (c.swap && bytes == 4) v = __builtin_bswap32(v);
        return v;
    };
    std::uint32_t v = 0;
    switch (c.layout) {
        case EnRowLayout::Bits: {
            const bool set = (in[x / 8] >> (7 - x % 8)) & 1;
            return set != c.invert ? 1 : 0;
        }
        case EnRowLayout::Grey8: v = in[x]; break;
        case EnRowLayout::Grey16: v = sample(2 * x, 2); break;
        case EnRowLayout::Grey32: return sample(4 * x, 4);
        case EnRowLayout::Rgb8: v = in[x * c.pixelBytes + c.order[k]]; break;
        case EnRowLayout::Rgb16: v = sample(6 * x + 2 * c.order[k], 2); break;
        case EnRowLayout::Index8: return IndexColour(in[x]) >> (8 * k) & 0xFF;
    }
    if (c.lut) v = c.layout == EnRowLayout::Grey8 || c.layout == EnRowLayout::Rgb8 ? (v * 7 + 3) & 0xFF : (v * 13 + 5) & 0xFFFF;
    return v;
}

TEST(DirectRows, EveryLayoutGivesTheStoredSamples) {
    const StCase cases[] = {
        {"bits", &IMAGE_BINARY_FG, EnRowLayout::Bits},
        {"bits inverted, bottom up, padded", &IMAGE_BINARY_FG, EnRowLayout::Bits, 3, true, false, true, false, {0, 1, 2}, 3},
        {"grey 8", &IMAGE_GREY_8, EnRowLayout::Grey8},
        {"grey 8 bottom up, padded", &IMAGE_GREY_8, EnRowLayout::Grey8, 3, true, false, false, false, {0, 1, 2}, 2},
        {"grey 8 through a table", &IMAGE_GREY_8, EnRowLayout::Grey8, 3, false, false, false, true},
        {"grey 8 into one channel of RGB", &IMAGE_RGB_8, EnRowLayout::Grey8},
        {"grey 16", &IMAGE_GREY_16, EnRowLayout::Grey16},
        {"grey 16 swapped, bottom up", &IMAGE_GREY_16, EnRowLayout::Grey16, 3, true, true},
        {"grey 16 swapped through a table", &IMAGE_GREY_16, EnRowLayout::Grey16, 3, false, true, false, true},
        {"grey 32", &IMAGE_GREY_32, EnRowLayout::Grey32},
        {"grey 32 swapped, padded", &IMAGE_GREY_32, EnRowLayout::Grey32, 3, false, true, false, false, {0, 1, 2}, 4},
        {"float", &IMAGE_GREY_F, EnRowLayout::Grey32},
        {"RGB", &IMAGE_RGB_8, EnRowLayout::Rgb8},
        {"BGR bottom up, padded", &IMAGE_RGB_8, EnRowLayout::Rgb8, 3, true, false, false, false, {2, 1, 0}, 1},
        {"BGRA", &IMAGE_RGB_8, EnRowLayout::Rgb8, 4, false, false, false, false, {2, 1, 0}},
        {"RGB through a table", &IMAGE_RGB_8, EnRowLayout::Rgb8, 3, false, false, false, true},
        {"RGB into an interleaved image", &IMAGE_RGB_8I, EnRowLayout::Rgb8, 3, true, false, false, false, {1, 2, 0}},
        {"RGB 16 swapped", &IMAGE_RGB_16, EnRowLayout::Rgb16, 3, false, true},
        {"RGB 16 bottom up through a table", &IMAGE_RGB_16, EnRowLayout::Rgb16, 3, true, false, false, true, {2, 0, 1}},
        {"indices", &IMAGE_RGB_8, EnRowLayout::Index8},
        {"indices bottom up, padded, into an interleaved image", &IMAGE_RGB_8I, EnRowLayout::Index8, 3, true, false,
         false, false, {0, 1, 2}, 3},
    };
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = IndexColour(i);
    std::vector<std::uint8_t> lut8(256);
    std::vector<std::uint16_t> lut16(65536);
    for (std::uint32_t v = 0; v < 256; ++v) lut8[v] = static_cast<std::uint8_t>((v * 7 + 3) & 0xFF);
    for (std::uint32_t v = 0; v < 65536; ++v) lut16[v] = static_cast<std::uint16_t>((v * 13 + 5) & 0xFFFF);
    telvtest::TempDir dir;
    for (const StCase& c : cases) {
        // Rows of at least 1 MiB: the reads from the file take them from its mapping.
        for (const std::int64_t tall : {0, 1})
        for (const std::int64_t w : {std::int64_t(1), std::int64_t(13), std::int64_t(50), std::int64_t(300)}) {
            // (Of the layouts that are rearranged on the way, a few.)
            const std::string name = c.name;
            if (tall && (w != 300 || (name != "RGB" && name != "BGR bottom up, padded" &&
                                      name != "grey 16 swapped, bottom up" && name != "grey 8 bottom up, padded" &&
                                      name != "RGB 16 swapped" && name != "indices")))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(w) + (tall ? ", rows of over 1 MiB" : ""));
            Impl::StRowSource from;
            from.layout = c.layout;
            from.pixelBytes = c.pixelBytes;
            from.bottomUp = c.bottomUp;
            from.swapBytes = c.swap;
            from.invert = c.invert;
            for (int k = 0; k < 3; ++k) from.order[k] = c.order[k];
            from.colours = colours.data();
            if (c.lut) {
                from.lut8 = lut8.data();
                from.lut16 = lut16.data();
            }
            const std::size_t pitch = static_cast<std::size_t>(from.RowBytes(w)) + c.padding;
            const std::int64_t h = tall ? static_cast<std::int64_t>((std::size_t(1) << 20) / pitch + 3) : 7;
            std::vector<unsigned char> src(pitch * static_cast<std::size_t>(h));
            for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>((i * 2654435761u) >> 9);
            const std::string path = dir.File("rows.bin");
            // A header of 5 bytes before the rows; the last row without its padding.
            telvtest::WriteFile(path, "head_" + std::string(reinterpret_cast<const char*>(src.data()),
                                                            src.size() - c.padding));
            const int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            std::vector<unsigned char> kept(3, 0x5A);  // a buffer of the caller's, too small at first
            for (int way = 0; way < 6; ++way) {
                if (tall && (way == 0 || way == 2)) continue;  // (not from the file)
                CImage img(*c.type, CSize(w, h));
                {
                    CAcquiredRegion region(img, CPos(0, 0), CPos(w - 1, h - 1), IImage::IAccess::MODE_WRITE);
                    const bool grey = c.layout != EnRowLayout::Rgb8 && c.layout != EnRowLayout::Rgb16 &&
                                      c.layout != EnRowLayout::Index8;
                    const Impl::StImageRows to =
                        grey ? Impl::ChannelRows(region.Access(), 0, w, h, 0) : Impl::ImageRows(region.Access(), 3, w, h, 0);
                    if (way == 0) {
                        Impl::PutRows(to, from, src.data(), pitch, 0, 3);
                        Impl::PutRows(to, from, src.data() + 3 * pitch, pitch, 3, h - 3);
                    } else if (way == 1 && (c.bottomUp || tall)) {
                        ASSERT_TRUE(Impl::ReadRows(fd, 5, pitch, to, from));
                    } else if (way == 1) {
                        // As strips of 3 rows and the rest.
                        for (std::int64_t y = 0; y < h; y += 3)
                            ASSERT_TRUE(Impl::ReadRows(fd, 5 + y * pitch, pitch,
                                                       Impl::RowsOf(to, y, std::min<std::int64_t>(3, h - y)), from));
                    } else if (way == 2) {
                        // In pieces of 8 pixels and the rest, as run-length decoders put them.
                        const auto eightPixels = static_cast<std::size_t>(from.RowBytes(8));
                        for (std::int64_t y = 0; y < h; ++y)
                            for (std::int64_t x = 0; x < w; x += 8)
                                Impl::PutPixels(to, from, src.data() + y * pitch + x / 8 * eightPixels, y, x,
                                                std::min<std::int64_t>(8, w - x));
                    } else if (way == 5) {
                        // Never from the mapping, through the kept buffer.
                        ASSERT_TRUE(Impl::ReadRowsBuffered(fd, 5, pitch, to, from, kept));
                    } else {
                        // Through a buffer of the caller's, twice the same.
                        ASSERT_TRUE(Impl::ReadRows(fd, 5, pitch, to, from, kept));
                    }
                }
                const int channels =
                    c.layout == EnRowLayout::Rgb8 || c.layout == EnRowLayout::Rgb16 || c.layout == EnRowLayout::Index8 ? 3 : 1;
                std::int64_t differ = 0;
                for (int k = 0; k < channels; ++k)
                    for (std::int64_t y = 0; y < h; ++y)
                        for (std::int64_t x = 0; x < w; ++x)
                            differ += formattest::U(img, k, x, y) != Expected(c, src, pitch, h, k, x, y);
                EXPECT_EQ(differ, 0) << (way == 0   ? "from the buffer"
                                         : way == 1 ? "from the file"
                                         : way == 2 ? "in pieces"
                                         : way == 5 ? "from the file through the kept buffer, never mapped"
                                                    : "from the file through a kept buffer, call " +
                                                          std::to_string(way - 2));
            }
            // A file one byte short of the rows fails.
            Impl::StImageRows none;
            CImage img(*c.type, CSize(w, h));
            {
                CAcquiredRegion region(img, CPos(0, 0), CPos(w - 1, h - 1), IImage::IAccess::MODE_WRITE);
                none = Impl::ChannelRows(region.Access(), 0, w, h, 0);
                if (c.layout == EnRowLayout::Rgb8 || c.layout == EnRowLayout::Rgb16 || c.layout == EnRowLayout::Index8)
                    none = Impl::ImageRows(region.Access(), 3, w, h, 0);
                EXPECT_FALSE(Impl::ReadRows(fd, 6, pitch, none, from));
                std::vector<unsigned char> buffer;
                EXPECT_FALSE(Impl::ReadRowsBuffered(fd, 6, pitch, none, from, buffer));
            }
            ::close(fd);
        }
    }
}

// One stored pixel repeated over part of a row, in the 8-bit layouts (an
// index: its colour's three bytes): the pixels before and after keep their
// values.
TEST(DirectRows, FilledPixelsAreThePixelsChannels) {
    std::uint8_t table[256] = {};  // every value to 0 but 0x30
    table[0x30] = 0x31;
    for (const bool bottomUp : {false, true})
        for (const int kind : {0, 1, 2})
            for (const bool mapped : {false, true}) {
                const bool rgb = kind != 0, index = kind == 2;
                if (index && mapped) continue;  // (the colours are the table)
                SCOPED_TRACE(std::string(index ? "indices" : rgb ? "RGB" : "grey") + (bottomUp ? ", bottom up" : "") +
                             (mapped ? ", mapped" : ""));
                CImage img(rgb ? IMAGE_RGB_8 : IMAGE_GREY_8, CSize(9, 3));
                CAcquiredRegion region(img, CPos(0, 0), CPos(8, 2), IImage::IAccess::MODE_WRITE);
                const Impl::StImageRows to = rgb ? Impl::ImageRows(region.Access(), 3, 9, 3, 0)
                                                 : Impl::ChannelRows(region.Access(), 0, 9, 3, 0);
                Impl::StRowSource from;
                from.layout = index ? EnRowLayout::Index8 : rgb ? EnRowLayout::Rgb8 : EnRowLayout::Grey8;
                std::vector<std::uint32_t> colours(256, 0);
                colours[0x10] = 0x445566;
                from.colours = colours.data();
                from.pixelBytes = 4;
                from.order[0] = 2;
                from.order[2] = 0;
                from.bottomUp = bottomUp;
                if (mapped) from.lut8 = table;
                for (int k = 0; k < 3; ++k)
                    for (std::int64_t y = 0; y < 3; ++y)
                        for (std::int64_t x = 0; x < 9; ++x) formattest::SetU(img, k % img.Type().ColorChannels(), x, y, 0, 7);
                const unsigned char pixel[4] = {0x10, 0x20, 0x30, 0x40};
                Impl::FillPixels(to, from, pixel, 0, 2, 5);
                const std::int64_t row = bottomUp ? 2 : 0;
                for (int k = 0; k < img.Type().ColorChannels(); ++k)
                    for (std::int64_t y = 0; y < 3; ++y)
                        for (std::int64_t x = 0; x < 9; ++x) {
                            std::uint32_t want = 7;
                            if (y == row && x >= 2 && x < 7) {
                                want = index ? colours[pixel[0]] >> (8 * k) & 0xFF : pixel[rgb ? from.order[k] : 0];
                                if (mapped) want = table[want];
                            }
                            EXPECT_EQ(formattest::U(img, k, x, y), want) << k << " " << x << " " << y;
                        }
            }
}

}  // namespace
}  // namespace directrows
