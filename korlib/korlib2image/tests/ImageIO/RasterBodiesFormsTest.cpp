// The second forms of the files and destinations that the loader reads
// straight into an image: Targa files that carry an image ID between their
// header and their pixels; Photoshop planes after colour data, resources and
// layer information; PNG rows beside the chunks that keep FreeImage's reader;
// rows read into a region of a wider image (a row
// stride longer than the row); rows read in place at every distance from
// the file's offset (the read call, or the mapping where the distance
// aliases); the huge-page advice of the image a large load fills; PNM
// headers whose comments end in a bare carriage return; raw PNM headers of
// samples above 65535 that the image library misreads.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "FreeImageSaved.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/DirectRows.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using Impl::EnRowLayout;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
namespace rasterbodiesforms {
namespace {

std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// The sample of channel k (0 red, 1 green, 2 blue, 3 alpha; grey: 0) at
// (x, y): runs of equal pixels in every third row (for the run packets),
// noise-free ramps in the others, different for each channel.
unsigned char Sample(int k, unsigned x, unsigned y) {
    if (y % 3 == 0) return static_cast<unsigned char>((x / 5) * 29 + y * 3 + k * 67);
    return static_cast<unsigned char>(x * 7 + y * 31 + k * 85 + (x * y) % 13);
}

// A Targa file of w x h pixels without a colour map: image type 2 or 10
// (colour, 24 or 32 bits, stored blue, green, red, alpha) or 3 or 11 (8-bit
// grey), with an image ID of `idLength` bytes after the 18-byte header, the
// rows from the bottom up or (top) from the top down. Types 10 and 11 code
// the pixels in run packets for equal pixels and raw packets for the others,
// packets running on from one row into the next.
std::string Targa(unsigned type, unsigned depth, unsigned w, unsigned h, unsigned idLength, bool top) {
    const unsigned bytes = depth / 8;
    const bool grey = type == 3 || type == 11;
    std::string f;
    f += static_cast<char>(idLength);
    f += '\0';  // no colour map
    f += static_cast<char>(type);
    f += std::string(5, '\0');                // colour map: first entry, length, entry size
    f += Le16(0) + Le16(0) + Le16(w) + Le16(h);  // origin, extents
    f += static_cast<char>(depth);
    f += static_cast<char>((top ? 0x20 : 0) | (depth == 32 ? 8 : 0));
    // The image ID: bytes that pass for pixels.
    for (unsigned i = 0; i < idLength; ++i) f += static_cast<char>(i * 91 + 17);
    std::vector<std::string> pixels;
    for (unsigned r = 0; r < h; ++r) {
        const unsigned y = top ? r : h - 1 - r;
        for (unsigned x = 0; x < w; ++x) {
            std::string p;
            if (grey) p += static_cast<char>(Sample(0, x, y));
            else
                for (const int k : {2, 1, 0, 3}) p += static_cast<char>(Sample(k, x, y));
            pixels.push_back(p.substr(0, bytes));
        }
    }
    if (type == 2 || type == 3) {
        for (const std::string& p : pixels) f += p;
        return f;
    }
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i + 1;
        while (j < pixels.size() && j - i < 128 && pixels[j] == pixels[i]) ++j;
        if (j - i >= 2) {
            f += static_cast<char>(0x80 | (j - i - 1));
            f += pixels[i];
        } else {
            j = i + 1;
            while (j < pixels.size() && j - i < 128 && !(j + 1 < pixels.size() && pixels[j] == pixels[j + 1])) ++j;
            f += static_cast<char>(j - i - 1);
            for (std::size_t n = i; n < j; ++n) f += pixels[n];
        }
        i = j;
    }
    return f;
}

// The sample of channel k at (x, y) of FreeImage's bitmap of 8 (a grey
// palette), 24 or 32 bits.
unsigned FreeImageSample(FIBITMAP* dib, int k, unsigned x, unsigned y) {
    const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(FreeImage_GetHeight(dib) - 1 - y));
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (bpp == 8) return FreeImage_GetPalette(dib)[line[x]].rgbRed;
    const unsigned mask = k == 0 ? FreeImage_GetRedMask(dib) : k == 1 ? FreeImage_GetGreenMask(dib) : FreeImage_GetBlueMask(dib);
    const unsigned byte = mask == 0xFF ? 0 : mask == 0xFF00 ? 1 : mask == 0xFF0000 ? 2 : 3;
    return line[x * (bpp / 8) + byte];
}

// The image loaded from path, and FreeImage's own reading of the file (of
// the format), hold the samples the file stores (Sample) in each channel.
void ExpectTheStoredSamples(const CImage& img, FREE_IMAGE_FORMAT fif, const std::string& path, int channels, unsigned w,
                            unsigned h) {
    FIBITMAP* dib = FreeImage_Load(fif, path.c_str(), 0);
    ASSERT_NE(dib, nullptr);
    std::int64_t differ = 0, differFromFreeImage = 0;
    for (int k = 0; k < channels; ++k)
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                differ += U(img, k, x, y) != Sample(k, x, y);
                differFromFreeImage += FreeImageSample(dib, k, x, y) != Sample(k, x, y);
            }
    FreeImage_Unload(dib);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(differFromFreeImage, 0) << "FreeImage's reader reads these files otherwise now";
}

// The file `whole`, one byte short of its pixels, written to path: refused
// naming the bytes it needs and the bytes it holds.
void ExpectOneByteShortRefused(const std::string& path, const std::string& whole) {
    telvtest::WriteFile(path, whole.substr(0, whole.size() - 1));
    const telvtest::ThrownEx cut = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
    EXPECT_EQ(cut.what, "The image size in the header exceeds the data in the file! (the header and pixels: " +
                            std::to_string(whole.size()) + " bytes needed, the file holds " +
                            std::to_string(whole.size() - 1) + ")");
}

}  // namespace

// A Targa file with an image ID (which no other fixture has): its pixels
// start after the ID, in every kind the loader reads straight into the
// image (8-bit grey, 24- and 32-bit colour, as they are and in packets),
// from the bottom row and from the top one, of IDs of 1 byte up to the
// longest; an ID of 0 bytes alongside. The samples are those the file
// stores, as FreeImage's own reader reads them too; a file one byte short
// of its pixels after the ID is refused.
TEST(RasterBodyForms, TargaPixelsStartAfterTheImageId) {
    TempDir dir;
    const struct {
        unsigned type, depth, idLength;
        bool top;
    } cases[] = {
        {2, 24, 0, false}, {2, 24, 1, false}, {2, 24, 255, true}, {2, 32, 7, false}, {2, 32, 1, true},
        {3, 8, 1, true},   {3, 8, 200, false}, {10, 24, 3, false}, {10, 24, 255, true}, {10, 32, 1, true},
        {11, 8, 1, false}, {11, 8, 255, true},
    };
    const unsigned w = 37, h = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.depth) + " bits, ID of " +
                     std::to_string(c.idLength) + " bytes" + (c.top ? ", top down" : ", bottom up"));
        const std::string path = dir.File("id.tga");
        telvtest::WriteFile(path, Targa(c.type, c.depth, w, h, c.idLength, c.top));
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        const bool grey = c.depth == 8;
        ASSERT_EQ(img->Type(), grey ? IMAGE_GREY_8 : IMAGE_RGB_8);
        ASSERT_EQ(img->Size(), CSize(w, h));
        ASSERT_NO_FATAL_FAILURE(ExpectTheStoredSamples(*img, FIF_TARGA, path, grey ? 1 : 3, w, h));
        // The pixels stored as they are count from the end of the ID: a file
        // one byte short of them is refused.
        if (c.type == 2 || c.type == 3) {
            ExpectOneByteShortRefused(path, Targa(c.type, c.depth, w, h, c.idLength, c.top));
        }
    }
}

namespace {

// A Photoshop file (version 1) of w x h 8-bit samples in `channels`
// channels of the colour mode (1 grey, 3 RGB): colour mode data, image
// resources and layer information of the given bytes each after its length,
// then the compression and the channels' planes (Sample), stored as they
// are (0) or PackBits-coded (1: a row length table, then each row as one
// literal run).
std::string Psd(unsigned mode, unsigned channels, unsigned w, unsigned h, const std::string& colourData,
                const std::string& resources, const std::string& layers, unsigned compression) {
    using formattest::Be;
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(channels, 2) + Be(h, 4) + Be(w, 4) + Be(8, 2) +
                    Be(mode, 2);
    for (const std::string* section : {&colourData, &resources, &layers}) f += Be(section->size(), 4) + *section;
    f += Be(compression, 2);
    std::string table, rows;
    for (unsigned k = 0; k < channels; ++k)
        for (unsigned y = 0; y < h; ++y) {
            std::string row;
            for (unsigned x = 0; x < w; ++x) row += static_cast<char>(Sample(k, x, y));
            if (compression == 1) row = static_cast<char>(w - 1) + row;
            table += Be(row.size(), 2);
            rows += row;
        }
    return f + (compression == 1 ? table : std::string()) + rows;
}

}  // namespace

// Photoshop files of 8-bit grey or RGB samples stored as they are come in
// channel by channel from their planes (read straight into the image), after
// colour mode data, image resources (a resolution block) and layer
// information of every length, even and odd; PackBits-coded planes (which
// keep FreeImage's reader) alongside. The samples are those the file stores,
// as FreeImage's own reader reads them too; a file one byte short of its
// planes is refused naming the bytes it needs.
TEST(RasterBodyForms, PhotoshopPlanesStartAfterTheirSections) {
    using formattest::Be;
    TempDir dir;
    const std::string resolution = "8BIM" + Be(1005, 2) + std::string(2, '\0') + Be(16, 4) + Be(72u << 16, 4) +
                                   Be(1, 2) + Be(1, 2) + Be(72u << 16, 4) + Be(1, 2) + Be(1, 2);
    const struct {
        const char* what;
        unsigned mode, channels;
        std::string colourData, resources, layers;
        unsigned compression;
    } cases[] = {
        {"RGB, no sections", 3, 3, "", "", "", 0},
        {"grey, no sections", 1, 1, "", "", "", 0},
        {"RGB, a resolution block", 3, 3, "", resolution, "", 0},
        {"RGB, colour data and layers of odd lengths", 3, 3, std::string(3, 'c'), resolution, std::string(7, 'l'), 0},
        {"grey, layers of 1 byte", 1, 1, "", "", "l", 0},
        {"RGB, PackBits", 3, 3, "", resolution, std::string(4, '\0'), 1},
        {"grey, PackBits", 1, 1, "", "", "", 1},
    };
    const unsigned w = 23, h = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("planes.psd");
        const std::string file = Psd(c.mode, c.channels, w, h, c.colourData, c.resources, c.layers, c.compression);
        telvtest::WriteFile(path, file);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        ASSERT_EQ(img->Type(), c.channels == 1 ? IMAGE_GREY_8 : IMAGE_RGB_8);
        ASSERT_EQ(img->Size(), CSize(w, h));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheStoredSamples(*img, FIF_PSD, path, static_cast<int>(c.channels), w, h));
        if (c.compression == 0) ExpectOneByteShortRefused(path, file);
    }
}

namespace {

// Samples that compress poorly.
unsigned char NoiseSample(int k, unsigned x, unsigned y) {
    std::uint32_t v = x * 0x9E3779B1u + y * 0x85EBCA77u + static_cast<std::uint32_t>(k) * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return static_cast<unsigned char>(v >> 24);
}

// The PNG file FreeImage writes of w x h pixels of `sample`: 8-bit grey (a
// grey palette) or 24-bit RGB.
std::string FreeImagePng(bool grey, unsigned w, unsigned h, unsigned char (*sample)(int, unsigned, unsigned) = &Sample) {
    FIBITMAP* b = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), grey ? 8 : 24);
    if (b == nullptr) return {};
    for (unsigned y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, static_cast<int>(h - 1 - y));
        for (unsigned x = 0; x < w; ++x) {
            if (grey) {
                line[x] = sample(0, x, y);
            } else {
                line[3 * x + FI_RGBA_RED] = sample(0, x, y);
                line[3 * x + FI_RGBA_GREEN] = sample(1, x, y);
                line[3 * x + FI_RGBA_BLUE] = sample(2, x, y);
            }
        }
    }
    std::string out = freeimagesaved::SavedToMemory(FIF_PNG, b);
    FreeImage_Unload(b);
    return out;
}

// A PNG chunk of the type and data, with its checksum.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : type + data) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return formattest::Be(data.size(), 4) + type + data + formattest::Be(~crc, 4);
}

// Where the first chunk of the type starts in a PNG file (npos: none).
std::size_t PngChunkAt(const std::string& f, const char* type) {
    for (std::size_t at = 8; at + 8 <= f.size();) {
        if (f.compare(at + 4, 4, type) == 0) return at;
        at += 12 + (std::size_t(static_cast<unsigned char>(f[at])) << 24 | std::size_t(static_cast<unsigned char>(f[at + 1])) << 16 |
                    std::size_t(static_cast<unsigned char>(f[at + 2])) << 8 | static_cast<unsigned char>(f[at + 3]));
    }
    return std::string::npos;
}

}  // namespace

// PNG files of 8-bit grey or RGB samples come in as FreeImage's own reader
// reads them with the gamma left alone, those the loader decodes itself (no
// palette, transparency or colour chunk, no text after the image data) and
// those left to that reader alike: as written, with text before the image
// data, with text after it (which FreeImage's full load keeps), with a gamma
// (the samples as stored, not corrected) and with a transparent colour; the loader's metadata in a text
// chunk before the image data and after it; the image data in chunks of one
// byte. A checksum error in the image data or in IEND is refused with
// libpng's words, as FreeImage's reader gives them, a file cut inside its
// last chunk naming the chunk.
TEST(RasterBodyForms, PngRowsComeInAsFreeImageReadsThem) {
    TempDir dir;
    const unsigned w = 37, h = 11;
    for (const bool grey : {true, false}) {
        const std::string base = FreeImagePng(grey, w, h);
        ASSERT_FALSE(base.empty());
        const std::size_t data = PngChunkAt(base, "IDAT"), end = PngChunkAt(base, "IEND");
        ASSERT_NE(data, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        auto before = [&](std::size_t at, const std::string& chunk) { return base.substr(0, at) + chunk + base.substr(at); };
        const std::string text = PngChunk("tEXt", std::string("Comment\0a note", 14));
        const struct {
            const char* what;
            std::string file;
            bool samples;  // the file's samples as they are
        } cases[] = {
            {"as written", base, true},
            {"text before the data", before(data, text), true},
            {"text after the data", before(end, text), true},
            {"a gamma of 1.0", before(data, PngChunk("gAMA", formattest::Be(100000, 4))), true},
            {"a transparent colour", before(data, PngChunk("tRNS", grey ? formattest::Be(7, 2) : formattest::Be(7, 6))), true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(grey ? "grey, " : "RGB, ") + c.what);
            const std::string path = dir.File("rows.png");
            telvtest::WriteFile(path, c.file);
            std::unique_ptr<CImage> img;
            const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
            ASSERT_NE(img, nullptr) << e.what;
            ASSERT_EQ(img->Size(), CSize(w, h));
            FIBITMAP* dib = FreeImage_Load(FIF_PNG, path.c_str(), PNG_IGNOREGAMMA);
            ASSERT_NE(dib, nullptr);
            const int channels = img->Type().ColorChannels();
            std::int64_t differ = 0, differFromFreeImage = 0;
            for (int k = 0; k < channels; ++k)
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x) {
                        const unsigned got = U(*img, k, x, y);
                        differ += got != Sample(grey ? 0 : k, x, y);
                        differFromFreeImage += FreeImage_GetBPP(dib) <= 24 && got != FreeImageSample(dib, k, x, y);
                    }
            const unsigned bpp = FreeImage_GetBPP(dib);
            FreeImage_Unload(dib);
            if (bpp <= 24) {
                EXPECT_EQ(differFromFreeImage, 0);
            }
            if (c.samples) {
                EXPECT_EQ(differ, 0);
            }
        }
        // The loader's metadata in a text chunk, before the image data (as
        // FreeImage's writer puts it) and after it.
        {
            std::unique_ptr<CImage> tagged = formattest::Make(grey ? IMAGE_GREY_8 : IMAGE_RGB_8, CSize(w, h), 3);
            tagged->Attributes().SetEntry("lab/run", new CValueLong(17));
            const std::string path = dir.File("tagged.png");
            CImageIo2::Save(path.c_str(), *tagged, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_REQUIRED));
            const std::string written = telvtest::ReadFile(path);
            std::size_t meta = std::string::npos;
            for (const char* type : {"tEXt", "zTXt", "iTXt"})
                if (const std::size_t at = PngChunkAt(written, type); at != std::string::npos && meta == std::string::npos)
                    meta = at;
            ASSERT_NE(meta, std::string::npos) << "FreeImage's writer puts the metadata elsewhere now";
            const std::size_t metaEnd = 12 + meta + (std::size_t(static_cast<unsigned char>(written[meta + 2])) << 8 |
                                                     static_cast<unsigned char>(written[meta + 3]));
            std::string after = written.substr(0, meta) + written.substr(metaEnd);
            after.insert(PngChunkAt(after, "IEND"), written.substr(meta, metaEnd - meta));
            for (const std::string& f : {written, after}) {
                SCOPED_TRACE(f == written ? "metadata before the data" : "metadata after the data");
                telvtest::WriteFile(path, f);
                std::unique_ptr<CImage> img;
                const telvtest::ThrownEx e =
                    telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg(IMGMETA_REQUIRED))); });
                ASSERT_NE(img, nullptr) << e.what;
                EXPECT_EQ(formattest::CountDifferences(*img, *tagged), 0);
                const CValue* run = img->Attributes().Entry(CValue_Key("lab/run"), false);
                ASSERT_NE(run, nullptr);
                EXPECT_EQ(run->Long(), 17);
            }
        }
        // A checksum flipped: of the image data, of IEND.
        for (const std::size_t at : {data, end}) {
            std::string f = base;
            const std::size_t crc = PngChunkAt(f, at == data ? "IDAT" : "IEND");
            const std::size_t length = std::size_t(static_cast<unsigned char>(f[crc + 2])) << 8 | static_cast<unsigned char>(f[crc + 3]);
            f[crc + 8 + length] ^= 1;
            const std::string path = dir.File("crc.png");
            telvtest::WriteFile(path, f);
            const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
            EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption. (the image library: " +
                                  (at == data ? "IDAT" : "IEND") + ": CRC error)");
        }
    }
    // The image data in chunks of one byte each (their heads read many a
    // block, at every place in a block): the rows as written, and the file
    // cut inside the last of them refused naming it.
    {
        const unsigned side = 150;
        const std::string base = FreeImagePng(true, side, side, &NoiseSample);
        const std::size_t data = PngChunkAt(base, "IDAT"), end = PngChunkAt(base, "IEND");
        ASSERT_NE(data, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        std::string compressed;
        for (std::size_t at = data; at < end;) {
            const std::size_t length = std::size_t(static_cast<unsigned char>(base[at])) << 24 |
                                       std::size_t(static_cast<unsigned char>(base[at + 1])) << 16 |
                                       std::size_t(static_cast<unsigned char>(base[at + 2])) << 8 |
                                       static_cast<unsigned char>(base[at + 3]);
            compressed += base.substr(at + 8, length);
            at += 12 + length;
        }
        std::string f = base.substr(0, data);
        for (const char b : compressed) f += PngChunk("IDAT", std::string(1, b));
        const std::size_t last = f.size() - 13;
        f += base.substr(end);
        ASSERT_GT(f.size(), std::size_t(1) << 17);
        const std::string path = dir.File("bytes.png");
        telvtest::WriteFile(path, f);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        std::int64_t differ = 0;
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x) differ += U(*img, 0, x, y) != NoiseSample(0, x, y);
        EXPECT_EQ(differ, 0);
        telvtest::WriteFile(path, f.substr(0, last + 8));
        const telvtest::ThrownEx cut = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(cut.what, "Could not load image: '" + path + "'. Possible data corruption. (the PNG chunk IDAT at byte " +
                                std::to_string(last) + " has 1 bytes of data, the file ends after 0 of them)");
    }
}

namespace {

// The bytes of a file of rows: `header` bytes, then the rows.
std::string RowsFile(std::size_t header, const std::vector<unsigned char>& rows) {
    std::string f(header, 'h');
    f.append(reinterpret_cast<const char*>(rows.data()), rows.size());
    return f;
}

std::vector<unsigned char> Noise(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 2654435761u + seed * 40503u) >> 9);
    return v;
}

}  // namespace

// Rows read into a region of a wider image (its rows farther apart than the
// region's row): every row at its place and nothing outside the region
// touched, for the layouts read in place into a plain image (grey of 8, 16
// and 32 bits) and one that is rearranged, few rows and rows of more than
// 1 MiB (which the plain image would take from the mapping), the region in
// one read and in strips, through a buffer of the reader's and of the
// caller's.
TEST(RasterBodyForms, RowsIntoARegionOfAWiderImageKeepTheImagesRowStride) {
    TempDir dir;
    const struct {
        const char* name;
        const IImage::CType* type;
        EnRowLayout layout;
        std::int64_t height;
    } cases[] = {
        {"grey 8", &IMAGE_GREY_8, EnRowLayout::Grey8, 9},
        {"grey 16", &IMAGE_GREY_16, EnRowLayout::Grey16, 9},
        {"grey 32", &IMAGE_GREY_32, EnRowLayout::Grey32, 9},
        {"float", &IMAGE_GREY_F, EnRowLayout::Grey32, 5},
        {"RGB", &IMAGE_RGB_8, EnRowLayout::Rgb8, 9},
        {"grey 8, over 1 MiB", &IMAGE_GREY_8, EnRowLayout::Grey8, 5300},
        {"grey 16, over 1 MiB", &IMAGE_GREY_16, EnRowLayout::Grey16, 2700},
    };
    const std::int64_t wide = 300, x0 = 37, w = 200;
    for (const auto& c : cases) {
        Impl::StRowSource from;
        from.layout = c.layout;
        const std::size_t pitch = static_cast<std::size_t>(from.RowBytes(w));
        const std::int64_t h = c.height;
        const std::vector<unsigned char> rows = Noise(pitch * static_cast<std::size_t>(h), 7);
        const std::string path = dir.File("rows.bin");
        telvtest::WriteFile(path, RowsFile(11, rows));
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const bool rgb = c.layout == EnRowLayout::Rgb8;
        const int channels = rgb ? 3 : 1;
        const int bytes = c.type->BytesPerChannel();
        std::vector<unsigned char> kept;
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::string(c.name) + (way == 0 ? ", one read" : way == 1 ? ", strips of 4 rows" : ", kept buffer"));
            CImage img(*c.type, CSize(wide, h));
            std::int64_t differ = 0, touched = 0;
            {
                CAcquiredRegion region(img, CPos(0, 0), CPos(wide - 1, h - 1), IImage::IAccess::MODE_WRITE);
                IImage::IAccess& a = region.Access();
                for (int k = 0; k < channels; ++k)
                    for (std::int64_t y = 0; y < h; ++y)
                        for (std::int64_t x = 0; x < wide; ++x)
                            std::memset(formattest::SampleAt(a, k, x, y, 0), 0xA5, static_cast<std::size_t>(bytes));
                Impl::StImageRows to = rgb ? Impl::ImageRows(a, 3, wide, h, 0) : Impl::ChannelRows(a, 0, wide, h, 0);
                for (int k = 0; k < to.channels; ++k) to.channel[k] += x0 * to.xStride;
                to.width = w;
                if (way == 0) {
                    ASSERT_TRUE(Impl::ReadRows(fd, 11, pitch, to, from));
                } else if (way == 1) {
                    for (std::int64_t y = 0; y < h; y += 4)
                        ASSERT_TRUE(Impl::ReadRows(fd, 11 + static_cast<std::uint64_t>(y) * pitch, pitch,
                                                   Impl::RowsOf(to, y, std::min<std::int64_t>(4, h - y)), from));
                } else {
                    ASSERT_TRUE(Impl::ReadRows(fd, 11, pitch, to, from, kept));
                }
                const std::vector<unsigned char> fill(static_cast<std::size_t>(bytes), 0xA5);
                for (int k = 0; k < channels; ++k)
                    for (std::int64_t y = 0; y < h; ++y)
                        for (std::int64_t x = 0; x < wide; ++x) {
                            const unsigned char* v = formattest::SampleAt(a, k, x, y, 0);
                            if (x < x0 || x >= x0 + w) {
                                touched += std::memcmp(v, fill.data(), fill.size()) != 0;
                                continue;
                            }
                            const unsigned char* in = rows.data() + static_cast<std::size_t>(y) * pitch;
                            differ += rgb ? *v != in[(x - x0) * 3 + k]
                                          : std::memcmp(v, in + (x - x0) * bytes, static_cast<std::size_t>(bytes)) != 0;
                        }
            }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(touched, 0) << "samples outside the region written";
        }
        ::close(fd);
    }
}

// Rows read in place of more than 1 MiB: with the image's rows at distance
// 0 from the file's bytes in a 4 KiB page, or 32 bytes and more, one read
// call brings them; at a distance of 1 to 31 bytes (where the kernel's copy
// runs slowly on some processors) they come from the file's mapping, which
// no read call counts. Told by the kernel's count of the bytes this process
// read; the rows are the file's in every case.
TEST(RasterBodyForms, RowsInPlaceAreReadByOneCallUnlessTheirDistanceAliases) {
    TempDir dir;
    const std::int64_t w = 4096, h = 300;
    const std::size_t n = static_cast<std::size_t>(w * h);
    const std::vector<unsigned char> rows = Noise(n, 3);
    // A destination 64 bytes into a page.
    std::unique_ptr<unsigned char, decltype(&std::free)> block(
        static_cast<unsigned char*>(std::aligned_alloc(4096, n + 8192)), &std::free);
    ASSERT_NE(block, nullptr);
    unsigned char* const place = block.get() + 64;
    const struct {
        std::uint64_t distance;
        bool readCall;
    } cases[] = {{0, true}, {1, false}, {17, false}, {31, false}, {32, true}, {2048, true}, {4095, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance));
        // (place - offset) mod 4096 is the distance.
        const std::uint64_t offset = (64 + 4096 - c.distance) % 4096 + 4096;
        const std::string path = dir.File("inplace.bin");
        telvtest::WriteFile(path, RowsFile(static_cast<std::size_t>(offset), rows));
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::memset(place, 0, n);
        Impl::StImageRows to;
        to.channel[0] = place;
        to.width = w;
        to.height = h;
        to.xStride = 1;
        to.yStride = w;
        Impl::StRowSource from;
        from.layout = EnRowLayout::Grey8;
        ASSERT_NE(Impl::RowsInPlace(to, from, 0), nullptr);
        // (Where the system maps no file there, every distance is read.)
        auto none = [](const unsigned char*, void*) {};
        const bool mappable = Impl::WithMappedBytes(fd, offset, n, none, nullptr) == Impl::EnMapped::Done;
        const std::uint64_t before = telvtest::BytesReadByProcess();
        const bool read = Impl::ReadRows(fd, offset, static_cast<std::size_t>(w), to, from);
        const std::uint64_t bytesRead = telvtest::BytesReadByProcess() - before;
        ::close(fd);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::memcmp(place, rows.data(), n), 0);
        if (c.readCall) {
            EXPECT_GE(bytesRead, n) << "not read by a read call";
        } else if (mappable) {
            EXPECT_LT(bytesRead, n / 4) << "read by read calls";
        }
    }
}

namespace {

// The VmFlags of the mapping of this process that holds the address (empty
// where none does).
std::string VmFlagsAt(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = a >= begin && a < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8);
    }
    return "";
}

bool HasFlag(const std::string& flags, const std::string& flag) {
    std::istringstream in(flags);
    std::string f;
    while (in >> f)
        if (f == flag) return true;
    return false;
}

}  // namespace

// The image that a load fills is backed by huge pages from 4 MiB on: its
// 2 MiB-aligned part lies in a mapping advised so (VmFlags "hg"), for an
// image of exactly 4 MiB and a larger colour one.
TEST(RasterBodyForms, ImagesOfFourMiBAndMoreAreAdvisedHugePages) {
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel offers no transparent huge pages";
    TempDir dir;
    const struct {
        const char* name;
        int kind;
        std::int64_t w, h;
    } cases[] = {{"grey.pgm", 5, 2048, 2048}, {"colour.ppm", 6, 1300, 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.kind == 5 ? 1 : 3;
        const std::string path = dir.File(c.name);
        const std::vector<unsigned char> pixels = Noise(static_cast<std::size_t>(c.w * c.h * channels), 5);
        std::string f = "P" + std::to_string(c.kind) + "\n" + std::to_string(c.w) + " " + std::to_string(c.h) + "\n255\n";
        f.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
        telvtest::WriteFile(path, f);
        std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str()));
        ASSERT_NE(img, nullptr);
        ASSERT_GE(img->Buffer().Size(), std::uint64_t(4) << 20);
        constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
        const auto start = reinterpret_cast<std::uintptr_t>(img->Buffer().Ptr());
        const std::uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
        ASSERT_LE(aligned + huge, start + img->Buffer().Size());
        const std::string flags = VmFlagsAt(reinterpret_cast<const void*>(aligned));
        ASSERT_NE(flags, "") << "no mapping holds the image";
        EXPECT_TRUE(HasFlag(flags, "hg")) << "VmFlags:" << flags;
        EXPECT_EQ(U(*img, channels - 1, c.w - 1, c.h - 1), pixels.back());
    }
}

// A comment in a text PNM header (P1 to P3) that ends in a bare carriage
// return: netpbm ends the comment there, the image library only at a line
// feed, and reads other numbers. Such a file is refused with the cause, as
// one with a comment right after a number, wherever the comment stands and
// with every line ending in a bare carriage return. A comment ended by a
// carriage return and a line feed, and a raw header (whose pixels the
// loader decodes from netpbm's end of the header) with a bare one, load as
// the same file without the comment.
TEST(RasterBodyForms, TextPnmCommentsEndingInABareCarriageReturnAreRefused) {
    TempDir dir;
    const std::string cause =
        "the image library reads the numbers of this text PNM header otherwise than netpbm (a comment right after "
        "a number, or one that ends in a carriage return): save it as raw PNM (P4 to P6), or without that comment";
    const struct {
        const char* name;
        std::string file;
    } refused[] = {
        {"grey, before the maxval", "P2 3 2 #c\r9\n1 2 3\n4 5 6\n"},
        {"grey, before the width", "P2\n# scanner 4\r3 2\n9\n1 2 3\n4 5 6\n"},
        {"grey, every line", "P2\r# c\r3 2\r9\r1 2 3\r4 5 6\r"},
        {"bits, before the height", "P1 3 #c\r2\n1 0 1\n0 1 0\n"},
        {"colour, before the maxval", "P3 2 1 #c\r255\n1 2 3 4 5 6\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("refused.pnm");
        telvtest::WriteFile(path, c.file);
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption. (" + cause + ")");
    }
    const std::string grey = "\x01\x7F\x80\xFE\x33\x44", colour = "\x10\x20\x30\x40\x50\x60";
    const struct {
        const char* name;
        std::string file, plain;
    } loaded[] = {
        {"grey, CR LF", "P2 3 2 #c 7\r\n9\n1 2 3\n4 5 6\n", "P2 3 2\n9\n1 2 3\n4 5 6\n"},
        {"bits, CR LF", "P1 3 #c\r\n2\n1 0 1\n0 1 0\n", "P1 3 2\n1 0 1\n0 1 0\n"},
        {"raw grey, bare CR", "P5 3 2 #c 5\r255\n" + grey, "P5 3 2 255\n" + grey},
        {"raw colour, bare CR", "P6\r# c\r2 1\r255\r" + colour, "P6 2 1 255\n" + colour},
    };
    for (const auto& c : loaded) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("loaded.pnm"), plainPath = dir.File("plain.pnm");
        telvtest::WriteFile(path, c.file);
        telvtest::WriteFile(plainPath, c.plain);
        std::unique_ptr<CImage> img, plain;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        plain.reset(CImageIo2::Load(plainPath.c_str()));
        ASSERT_EQ(img->Type(), plain->Type());
        EXPECT_EQ(formattest::CountDifferences(*img, *plain), 0);
    }
}

// A raw PNM header of samples above 65535 (which the loader does not decode)
// with a comment right after one of its numbers, which the image library
// reads otherwise than netpbm (its pixels from another byte on): refused,
// not handed to the image library; the comment right after the maxval,
// the width or the height, of grey and of colour, at the smallest such
// maxval and at a larger one.
TEST(RasterBodyForms, RawPnmOfSamplesAbove65535WithACommentAfterANumberIsRefused) {
    TempDir dir;
    const std::string pixels(3 * 2 * 3 * 4, '\x41');
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"grey, after the maxval", "P5 3 2 70000#c 9\n"},
        {"grey, after the maxval 65536", "P5 3 2 65536#\n"},
        {"grey, after the width", "P5 3#w 1\n2 100000\n"},
        {"colour, after the maxval", "P6 3 2 70000#c\n"},
        {"colour, after the height", "P6 3 2#h 4\n70000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("wide.pnm");
        telvtest::WriteFile(path, c.header + pixels);
        const telvtest::ThrownEx e = telvtest::Capture([&] { std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); });
        EXPECT_EQ(e.what, "Could not load image: '" + path +
                              "'. The image library reads the numbers of this PNM header otherwise than netpbm (a "
                              "comment right after a number), and the loader does not decode its pixels.");
    }
}

}  // namespace rasterbodiesforms
