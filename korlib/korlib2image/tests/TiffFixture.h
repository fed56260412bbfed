// TIFF fixtures written with libtiff directly, tag by tag, for the tests
// of the loaders: every page's tags and its stored bytes as a test names
// them (strips or tiles, planes, strips written last first, palettes,
// resolution, a camera's tags, tags left out).
#pragma once

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace formattest {

struct StTiffPage {
    std::uint32_t w = 1, h = 1;
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    int sampleFormat = SAMPLEFORMAT_UINT;  // -1: no tag
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;                // tile edge; 0: strips
    std::uint32_t rowsPerStrip = 0;        // 0: all rows in one strip
    std::string data;                      // the stored bytes in strip (or tile) order, plane after plane; zeros after them
    std::vector<std::uint16_t> colormap;   // red, green and blue entries
    float xres = 0, yres = 0;              // 0: no resolution tags
    int unit = -1;                         // -1: no ResolutionUnit tag
    std::string description;
    std::string make, model;               // a camera's tags (none where empty)
    bool dng = false;                      // a DNGVersion tag (1.4.0.0)
    bool samplesTag = true;                // false: no SamplesPerPixel tag
    std::uint16_t predictor = 1;           // 1: no tag
    bool stripsBackwards = false;          // strips written last first: no two adjacent
    // FILLORDER_LSB2MSB: a FillOrder tag of 2, the bits of every stored byte
    // last first (libtiff reverses `data` when it writes, and again when it
    // reads); the default writes no tag.
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    std::vector<std::uint16_t> extraSamples;  // an ExtraSamples tag of these kinds (none where empty)
};

// Writes the pages (`mode`: "w" in this machine's byte order, "wl" or "wb")
// and returns the file's bytes; empty where libtiff fails.
inline std::string WriteTiffPages(const std::string& path, const std::vector<StTiffPage>& pages,
                                  const char* mode = "w") {
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) return "";
    bool ok = true;
    for (const StTiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        if (p.samplesTag) TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        if (p.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
        if (p.fillOrder != FILLORDER_MSB2LSB) TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
        if (!p.extraSamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(p.extraSamples.size()),
                         p.extraSamples.data());
        if (p.sampleFormat >= 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(p.sampleFormat));
        if (!p.colormap.empty()) {
            std::vector<std::uint16_t> map = p.colormap;
            const std::size_t n = map.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
        }
        if (p.xres > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yres);
        }
        if (p.unit >= 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(p.unit));
        if (!p.description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.description.c_str());
        if (!p.make.empty()) TIFFSetField(tif, TIFFTAG_MAKE, p.make.c_str());
        if (!p.model.empty()) TIFFSetField(tif, TIFFTAG_MODEL, p.model.c_str());
        if (p.dng) {
            const std::uint8_t version[4] = {1, 4, 0, 0};
            TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        }
        // Chunk k of n bytes: the data's bytes from k * n on, zeros after them.
        auto chunk = [&p](std::size_t at, std::size_t n) {
            std::string c = at < p.data.size() ? p.data.substr(at, n) : std::string();
            c.resize(n, '\0');
            return c;
        };
        if (p.tile > 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
            const auto n = static_cast<std::size_t>(TIFFTileSize(tif));
            for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                std::string bytes = chunk(t * n, n);
                ok = ok && TIFFWriteEncodedTile(tif, t, bytes.data(), static_cast<tmsize_t>(n)) >= 0;
            }
        } else {
            const std::uint32_t rps = p.rowsPerStrip > 0 ? p.rowsPerStrip : p.h;
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
            const auto line = static_cast<std::size_t>(TIFFScanlineSize64(tif));
            const std::uint32_t perPlane = (p.h + rps - 1) / rps;
            const std::uint32_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
            for (std::uint32_t plane = 0; plane < planes; ++plane)
                for (std::uint32_t s = 0; s < perPlane; ++s) {
                    const std::uint32_t k = p.stripsBackwards ? perPlane - 1 - s : s;
                    const std::size_t n = line * std::min(rps, p.h - k * rps);
                    const std::size_t at = (static_cast<std::size_t>(plane) * p.h + static_cast<std::size_t>(k) * rps) * line;
                    std::string bytes = chunk(at, n);
                    ok = ok && TIFFWriteEncodedStrip(tif, plane * perPlane + k, bytes.data(), static_cast<tmsize_t>(n)) >= 0;
                }
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    EXPECT_TRUE(ok) << "libtiff could not write the fixture " << path;
    return ok ? telvtest::ReadFile(path) : "";
}

}  // namespace formattest
