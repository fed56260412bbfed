// Palette TIFF files whose 16-bit colour map tells itself from an 8-bit one
// by entries other than its last: the colours used lie at the start, in the
// middle and right before the end of the map, and the map's last entry is
// 0. Through the FreeImage loader, with the SamplesPerPixel tag (the image
// library's reader) and without it (PIL's files, decoded by the loader),
// grey and colour maps load as the palette's own values.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "../TiffFixture.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

// (A named namespace: the test files are compiled in batches.)
namespace tiffcolourmap {
namespace {

// The map indices the pixels use, and the palette's own 8-bit value of
// each in channel k (grey: the same in every channel).
constexpr unsigned c_used[] = {0, 1, 2, 3, 100, 101, 200, 254};
constexpr int c_nUsed = 8;

unsigned Value(int i, int k, bool grey) {
    const int channel = grey ? 0 : k;
    return static_cast<unsigned>(2 + (i * 37 + channel * 71) % 250);
}

// A palette TIFF of 8 x 2 indices (row 0 the used ones in order, row 1
// backwards) whose map holds each used value v as v x scale in 16 bits,
// every other entry 0; with or without the SamplesPerPixel tag. `narrow`:
// bit k set stores channel k's values as they are (8-bit entries).
void WritePaletteTiff(const std::string& path, unsigned scale, bool grey, bool samplesTag, unsigned narrow = 0) {
    formattest::StTiffPage page;
    page.w = 8, page.h = 2, page.photometric = PHOTOMETRIC_PALETTE, page.sampleFormat = -1;
    page.samplesTag = samplesTag;
    page.colormap.assign(3 * 256, 0);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < c_nUsed; ++i)
            page.colormap[static_cast<std::size_t>(k) * 256 + c_used[i]] =
                static_cast<std::uint16_t>(Value(i, k, grey) * ((narrow & (1u << k)) != 0 ? 1 : scale));
    page.data.resize(16);
    for (int x = 0; x < 8; ++x) {
        page.data[x] = static_cast<char>(c_used[x]);
        page.data[8 + x] = static_cast<char>(c_used[7 - x]);
    }
    ASSERT_FALSE(formattest::WriteTiffPages(path, {page}).empty());
    // The file says what it was written to say.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t samples = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 0, samplesTag);
    TIFFClose(tif);
}

// The used index of pixel (x, y).
int UsedAt(std::int64_t x, std::int64_t y) { return static_cast<int>(y == 0 ? x : 7 - x); }

}  // namespace
}  // namespace tiffcolourmap

// Entries of v x 257 (the full 16-bit scale) load as v exactly; entries of
// v x 256 (as PIL writes them) load alike from both paths, within a level
// of v.
TEST(TiffColourMap, SixteenBitMapsWhoseLastEntryIsSmallLoadAsThePalettesValues) {
    using namespace tiffcolourmap;
    telvtest::TempDir dir;
    for (const unsigned scale : {257u, 256u})
        for (const bool grey : {true, false}) {
            std::unique_ptr<CImage> loaded[2];
            for (const bool samplesTag : {true, false}) {
                const std::string name = std::string(grey ? "grey" : "colour") + "-" + std::to_string(scale) +
                                         (samplesTag ? "" : "-without-samples-tag") + ".tif";
                SCOPED_TRACE(name);
                const std::string path = dir.File(name);
                WritePaletteTiff(path, scale, grey, samplesTag);
                std::string error;
                try {
                    loaded[samplesTag].reset(CImageIo2::Load(path.c_str()));
                } catch (const CException& e) {
                    error = e.what();
                }
                ASSERT_NE(loaded[samplesTag], nullptr) << error;
                const CImage& image = *loaded[samplesTag];
                ASSERT_EQ(image.Type(), grey ? IMAGE_GREY_8 : IMAGE_RGB_8);
                ASSERT_EQ(image.Size(), CSize(8, 2));
                for (std::int64_t y = 0; y < 2; ++y)
                    for (std::int64_t x = 0; x < 8; ++x)
                        for (int k = 0; k < (grey ? 1 : 3); ++k) {
                            const int v = static_cast<int>(Value(UsedAt(x, y), k, grey));
                            const int got = static_cast<int>(formattest::U(image, k, x, y));
                            if (scale == 257)
                                EXPECT_EQ(got, v) << "x " << x << " y " << y << " channel " << k;
                            else
                                EXPECT_LE(std::abs(got - v), 1) << "x " << x << " y " << y << " channel " << k;
                        }
            }
            EXPECT_EQ(formattest::CountDifferences(*loaded[0], *loaded[1]), 0)
                << (grey ? "grey" : "colour") << " map of v x " << scale;
        }
}

// A 16-bit map is told by any of its entries: maps whose red, green or blue
// entries (or two of them) all lie below 256 while the other channels' do
// not are 16-bit maps throughout, their small channels the high bytes (0)
// of their entries, through both paths.
TEST(TiffColourMap, MapsOfMixedDepthAreSixteenBitMapsByAnyOfTheirEntries) {
    using namespace tiffcolourmap;
    telvtest::TempDir dir;
    for (const unsigned narrow : {1u, 2u, 4u, 3u, 5u, 6u})
        for (const bool samplesTag : {true, false}) {
            const std::string name = "narrow-" + std::to_string(narrow) + (samplesTag ? "" : "-without-samples-tag") + ".tif";
            SCOPED_TRACE(name);
            const std::string path = dir.File(name);
            WritePaletteTiff(path, 257, false, samplesTag, narrow);
            std::unique_ptr<CImage> image;
            std::string error;
            try {
                image.reset(CImageIo2::Load(path.c_str()));
            } catch (const CException& e) {
                error = e.what();
            }
            ASSERT_NE(image, nullptr) << error;
            ASSERT_EQ(image->Type(), IMAGE_RGB_8);
            std::int64_t differ = 0;
            for (std::int64_t y = 0; y < 2; ++y)
                for (std::int64_t x = 0; x < 8; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const unsigned v = (narrow & (1u << k)) != 0 ? 0 : Value(UsedAt(x, y), k, false);
                        differ += formattest::U(*image, k, x, y) != v;
                    }
            EXPECT_EQ(differ, 0);
        }
}
