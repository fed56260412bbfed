// Pictures of 8-bit palette indices that the loader reads straight from the
// file into the image, expanding each index through the palette into red,
// green and blue (Targa of a colour map, plain and run-length coded; PCX of
// one 8-bit plane and the palette at the end; PNG of palette indices; Sun
// raster of a colour map), and the Sun raster files it reads so (8-bit grey,
// 24-bit colour); and the 8-bit palette pages that the image library
// decodes (GIF, BMP, TIFF), expanded by the loader's copy of the page in
// place of the library's conversion to 24 bits: every pixel as the image
// library's own reading of the file gives it, converted to 24 bits where it
// has a colour palette, as the loader took them from that reader before,
// and as PIL converts PIL's own files and the Sun rasters to RGB; grey
// palettes as grey images; files cut inside their pixels refused.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "FreeImageSaved.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2core/System/CException.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Be;
using formattest::Le;
using formattest::U;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
namespace palettebodies {
namespace {

// The index at (x, y) of a picture of `colours` colours: runs of equal
// indices in every fourth row (for the run packets), varied ones elsewhere.
unsigned Index(unsigned x, unsigned y, unsigned colours) {
    if (y % 4 == 1) return (x / 6 + y) % colours;
    return (x * 7 + y * 13 + (x * y) % 11) % colours;
}

// Colour entry i of a palette (channel k: 0 red, 1 green, 2 blue); `grey`:
// the same value in all three.
unsigned char Colour(unsigned i, int k, bool grey) {
    if (grey) return static_cast<unsigned char>(255 - i * 3);
    return static_cast<unsigned char>(i * (37 + 40 * k) + k * 101);
}

struct StPicture {
    unsigned w = 0, h = 0;
    unsigned colours = 256;  // in the palette
    unsigned used = 256;     // indices in the pixels (may exceed the palette)
    bool grey = false;       // a grey palette
};

// Entry i of a colour map of 15 or 16 bits: 5 bits each of red, green and
// blue (red highest), the top bit set (an attribute or alpha bit, which the
// colours do not use).
unsigned Entry555(unsigned i, bool grey) {
    return 0x8000u | (unsigned(Colour(i, 0, grey)) >> 3 << 10) | (unsigned(Colour(i, 1, grey)) >> 3 << 5) |
           (unsigned(Colour(i, 2, grey)) >> 3);
}

// The colour of entry i in an image (channel k), for a map of `mapBits`:
// 5-bit channels widened to 8 bits as c * 255 / 31 (rounded down, as PIL
// reads them).
unsigned char MapColour(unsigned i, int k, unsigned mapBits, bool grey = false) {
    if (mapBits > 16) return Colour(i, k, grey);
    return static_cast<unsigned char>((Entry555(i, grey) >> (10 - 5 * k) & 31) * 255 / 31);
}

// A Targa of a colour map of `mapBits` entries (15, 16, 24 or 32), type 1
// or 9 (run-length coded), rows bottom up or (top) top down, an image ID of
// 3 bytes before the map.
std::string Targa(const StPicture& p, unsigned type, unsigned mapBits, bool top) {
    std::string f;
    f += '\3';
    f += '\1';
    f += static_cast<char>(type);
    f += Le(0, 2) + Le(p.colours, 2) + static_cast<char>(mapBits);
    f += Le(0, 2) + Le(0, 2) + Le(p.w, 2) + Le(p.h, 2) + '\x08' + static_cast<char>(top ? 0x20 : 0);
    f += "ID!";
    for (unsigned i = 0; i < p.colours; ++i) {
        if (mapBits <= 16) {
            f += Le(Entry555(i, p.grey), 2);
            continue;
        }
        const unsigned r = Colour(i, 0, p.grey), g = Colour(i, 1, p.grey), b = Colour(i, 2, p.grey);
        f += static_cast<char>(b);
        f += static_cast<char>(g);
        f += static_cast<char>(r);
        if (mapBits == 32) f += '\xFF';
    }
    std::vector<unsigned char> pixels;
    for (unsigned r = 0; r < p.h; ++r)
        for (unsigned x = 0; x < p.w; ++x) pixels.push_back(static_cast<unsigned char>(Index(x, top ? r : p.h - 1 - r, p.used)));
    if (type == 1) return f + std::string(pixels.begin(), pixels.end());
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i + 1;
        while (j < pixels.size() && j - i < 128 && pixels[j] == pixels[i]) ++j;
        if (j - i >= 2) {
            f += static_cast<char>(0x80 | (j - i - 1));
            f += static_cast<char>(pixels[i]);
        } else {
            j = i + 1;
            while (j < pixels.size() && j - i < 128 && !(j + 1 < pixels.size() && pixels[j] == pixels[j + 1])) ++j;
            f += static_cast<char>(j - i - 1);
            f.append(pixels.begin() + static_cast<std::ptrdiff_t>(i), pixels.begin() + static_cast<std::ptrdiff_t>(j));
        }
        i = j;
    }
    return f;
}

// A PCX of one 8-bit plane (rows padded to even bytes), run-length coded or
// stored as it is, the 256-colour palette at the end.
std::string Pcx(const StPicture& p, bool runs) {
    const unsigned perLine = p.w + p.w % 2;
    std::string f;
    f += '\x0A';
    f += '\x05';
    f += static_cast<char>(runs ? 1 : 0);
    f += '\x08';
    f += Le(0, 2) + Le(0, 2) + Le(p.w - 1, 2) + Le(p.h - 1, 2) + Le(72, 2) + Le(72, 2);
    f += std::string(48, '\0');
    f += '\0';
    f += '\1';
    f += Le(perLine, 2) + Le(1, 2);
    f.resize(128, '\0');
    for (unsigned y = 0; y < p.h; ++y) {
        std::vector<unsigned char> line(perLine, 0);
        for (unsigned x = 0; x < p.w; ++x) line[x] = static_cast<unsigned char>(Index(x, y, p.used));
        for (std::size_t i = 0; i < line.size();) {
            std::size_t n = 1;
            while (runs && i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
            if (runs && (n > 1 || line[i] >= 0xC0)) f += static_cast<char>(0xC0 | n);
            f += static_cast<char>(line[i]);
            i += n;
        }
    }
    f += '\x0C';
    for (unsigned i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) f += static_cast<char>(i < p.colours ? Colour(i, k, p.grey) : 0);
    return f;
}

// A file of 8-bit palette indices in the format, written by the image
// library (a palette of 256 entries; with `transparency`, a transparency
// table, of a PNG a tRNS chunk).
std::string Saved(FREE_IMAGE_FORMAT fif, const StPicture& p, bool transparency = false) {
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(p.w), static_cast<int>(p.h), 8);
    // (The rows' padding too: the writers copy it into the file.)
    std::memset(FreeImage_GetBits(dib), 0, static_cast<std::size_t>(FreeImage_GetPitch(dib)) * p.h);
    RGBQUAD* pal = FreeImage_GetPalette(dib);
    for (unsigned i = 0; i < 256; ++i) {
        pal[i].rgbRed = Colour(i, 0, p.grey);
        pal[i].rgbGreen = Colour(i, 1, p.grey);
        pal[i].rgbBlue = Colour(i, 2, p.grey);
    }
    for (unsigned y = 0; y < p.h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(p.h - 1 - y));
        for (unsigned x = 0; x < p.w; ++x) line[x] = static_cast<BYTE>(Index(x, y, p.used));
    }
    if (transparency) {
        BYTE alpha[256];
        for (unsigned i = 0; i < 256; ++i) alpha[i] = static_cast<BYTE>(i * 5);
        FreeImage_SetTransparencyTable(dib, alpha, 256);
    }
    std::string f = freeimagesaved::SavedToMemory(fif, dib, fif == FIF_TIFF ? TIFF_NONE : 0);
    FreeImage_Unload(dib);
    return f;
}

// A Sun raster stored as it is (type 1): depth 8 with a colour map of
// p.colours entries (map), 8 without one (grey), or 24 (blue, green, red);
// rows padded to 16 bits.
std::string Ras(const StPicture& p, unsigned depth, bool map) {
    const unsigned pitch = (p.w * depth / 8 + 1) / 2 * 2;
    std::string f = Be(0x59A66A95, 4) + Be(p.w, 4) + Be(p.h, 4) + Be(depth, 4) + Be(pitch * p.h, 4) + Be(1, 4) +
                    Be(map ? 1 : 0, 4) + Be(map ? 3 * p.colours : 0, 4);
    if (map)
        for (int k = 0; k < 3; ++k)
            for (unsigned i = 0; i < p.colours; ++i) f += static_cast<char>(Colour(i, k, p.grey));
    for (unsigned y = 0; y < p.h; ++y) {
        std::string row;
        for (unsigned x = 0; x < p.w; ++x) {
            if (depth == 8) row += static_cast<char>(Index(x, y, p.used));
            else
                for (const int k : {2, 1, 0}) row += static_cast<char>(Colour(Index(x, y, 256), k, false) ^ (x + y));
        }
        row.resize(pitch, '\0');
        f += row;
    }
    return f;
}

// Red, green and blue of pixel (x, y) (top row 0) of the image library's
// bitmap, converted to 24 bits where it has a colour palette, as the loader
// took its pixels before: through the converted bitmap's masks, or (grey
// palettes) the palette's red.
struct CReference {
    explicit CReference(const std::string& path) {
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
        dib = FreeImage_Load(fif, path.c_str(), fif == FIF_PNG ? PNG_IGNOREGAMMA : 0);
        if (dib != nullptr && FreeImage_GetColorType(dib) == FIC_PALETTE) {
            FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
            FreeImage_Unload(dib);
            dib = rgb;
        }
    }
    ~CReference() {
        if (dib) FreeImage_Unload(dib);
    }
    unsigned Sample(int k, unsigned x, unsigned y) const {
        const BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(FreeImage_GetHeight(dib) - 1 - y));
        const unsigned bpp = FreeImage_GetBPP(dib);
        if (bpp == 8) return FreeImage_GetPalette(dib)[line[x]].rgbRed;
        const unsigned mask = k == 0 ? FreeImage_GetRedMask(dib) : k == 1 ? FreeImage_GetGreenMask(dib)
                                                                          : FreeImage_GetBlueMask(dib);
        const unsigned byte = mask == 0xFF ? 0 : mask == 0xFF00 ? 1 : 2;
        return line[x * (bpp / 8) + byte];
    }
    FIBITMAP* dib = nullptr;
};

struct StCase {
    const char* name;
    const char* extension;
    std::string bytes;
    bool colour;  // loaded as RGB (else grey)
};

std::vector<StCase> Cases() {
    const StPicture square{64, 48}, odd{37, 23, 256, 256}, short_{29, 17, 200, 256}, grey{31, 9, 256, 256, true};
    const StPicture few{33, 12, 16, 16};
    // (The image library refuses a Sun raster map of 256 entries: "Invalid palette".)
    const StPicture ras{64, 48, 255, 255}, rasOdd{37, 23, 255, 255}, rasGrey{31, 9, 255, 255, true};
    return {
        {"targa-24-bit-map", "tga", Targa(square, 1, 24, false), true},
        {"targa-32-bit-map-top-down", "tga", Targa(odd, 1, 32, true), true},
        {"targa-runs", "tga", Targa(square, 9, 24, false), true},
        {"targa-runs-top-down-odd", "tga", Targa(odd, 9, 24, true), true},
        {"targa-indices-past-the-map", "tga", Targa(short_, 1, 24, false), true},
        {"targa-runs-past-the-map", "tga", Targa(short_, 9, 24, false), true},
        {"targa-of-16-colours", "tga", Targa(few, 9, 24, false), true},
        {"targa-grey-map", "tga", Targa(grey, 9, 24, false), false},
        {"pcx-runs", "pcx", Pcx(square, true), true},
        {"pcx-odd-width", "pcx", Pcx(odd, true), true},
        {"pcx-indices-past-the-palette", "pcx", Pcx(short_, true), true},
        {"pcx-grey-palette", "pcx", Pcx(grey, true), false},
        {"png", "png", Saved(FIF_PNG, square), true},
        {"png-odd-width", "png", Saved(FIF_PNG, odd), true},
        {"png-transparency", "png", Saved(FIF_PNG, odd, true), true},
        {"png-grey-palette", "png", Saved(FIF_PNG, grey), false},
        // Read by the image library, expanded by the loader's copy.
        {"gif", "gif", Saved(FIF_GIF, odd), true},
        {"bmp", "bmp", Saved(FIF_BMP, odd), true},
        {"tiff", "tif", Saved(FIF_TIFF, short_), true},
        {"ras-map", "ras", Ras(ras, 8, true), true},
        {"ras-map-odd-width", "ras", Ras(rasOdd, 8, true), true},
        {"ras-indices-past-the-map", "ras", Ras(short_, 8, true), true},
        {"ras-grey-map", "ras", Ras(rasGrey, 8, true), false},
        {"ras-grey", "ras", Ras(odd, 8, false), false},
        {"ras-rgb", "ras", Ras(square, 24, false), true},
        {"ras-rgb-odd-width", "ras", Ras(odd, 24, false), true},
    };
}

std::string Written(const TempDir& dir, const StCase& c, const std::string& bytes, const std::string& suffix = "") {
    const std::string path = dir.File(std::string(c.name) + suffix + "." + c.extension);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(PaletteBodies, EveryPixelIsTheImageLibrarysColourOfItsIndex) {
    TempDir dir;
    for (const StCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Written(dir, c, c.bytes);
        const CReference ref(path);
        ASSERT_NE(ref.dib, nullptr);
        std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->Type(), c.colour ? IMAGE_RGB_8 : IMAGE_GREY_8);
        const unsigned w = FreeImage_GetWidth(ref.dib), h = FreeImage_GetHeight(ref.dib);
        ASSERT_EQ(img->Size().x, w);
        ASSERT_EQ(img->Size().y, h);
        std::int64_t differ = 0;
        for (int k = 0; k < (c.colour ? 3 : 1); ++k)
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x) differ += U(*img, k, x, y) != ref.Sample(k, x, y);
        EXPECT_EQ(differ, 0);
    }
}

// The colours the files mean, where the image library and the format agree:
// index i of the palette in every pixel of index i (not merely the library's
// reading of the file, which the test above follows).
TEST(PaletteBodies, ColoursAreThoseOfThePalette) {
    TempDir dir;
    const StPicture p{37, 23, 256, 256};
    const std::vector<StCase> cases = {
        {"targa", "tga", Targa(p, 9, 24, false), true},
        {"pcx", "pcx", Pcx(p, true), true},
        // (Which the image library misreads; the loader decoded it itself before.)
        {"pcx-stored", "pcx", Pcx(p, false), true},
        {"png", "png", Saved(FIF_PNG, p), true},
        // (Which the image library refuses, see Cases.)
        {"ras-of-256-colours", "ras", Ras(p, 8, true), true},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Written(dir, c, c.bytes);
        std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        std::int64_t differ = 0;
        for (int k = 0; k < 3; ++k)
            for (unsigned y = 0; y < p.h; ++y)
                for (unsigned x = 0; x < p.w; ++x) differ += U(*img, k, x, y) != Colour(Index(x, y, 256), k, false);
        EXPECT_EQ(differ, 0);
    }
}

// Targa of every colour-map entry size, plain and run-length coded, of
// widths 1, 7 and 64: every pixel the colour of its index's entry. (The
// image library's reader of maps of 15 and 16 bits writes past its buffer
// on run-length pixels and leaves maps of 15 bits unread.)
TEST(PaletteBodies, TargaOfEveryColourMapEntrySizeComesInWithItsColours) {
    TempDir dir;
    for (const unsigned mapBits : {15u, 16u, 24u, 32u})
        for (const unsigned type : {1u, 9u})
            for (const unsigned w : {1u, 7u, 64u})
                for (const unsigned colours : {40u, 256u}) {
                    const StPicture p{w, 5, colours, colours};
                    const std::string name = "targa-" + std::to_string(mapBits) + "-" + std::to_string(type) + "-" +
                                             std::to_string(w) + "-" + std::to_string(colours);
                    SCOPED_TRACE(name);
                    const std::string path = dir.File(name + ".tga");
                    std::ofstream(path, std::ios::binary) << Targa(p, type, mapBits, w == 7);
                    std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
                    ASSERT_NE(img, nullptr);
                    ASSERT_EQ(img->Type(), IMAGE_RGB_8);
                    ASSERT_EQ(img->Size().x, w);
                    ASSERT_EQ(img->Size().y, p.h);
                    std::int64_t differ = 0;
                    for (int k = 0; k < 3; ++k)
                        for (unsigned y = 0; y < p.h; ++y)
                            for (unsigned x = 0; x < w; ++x)
                                differ += U(*img, k, x, y) != MapColour(Index(x, y, colours), k, mapBits);
                    EXPECT_EQ(differ, 0);
                }
}

// Targa of a 16-bit colour map, plain and run-length coded, of widths 1, 7
// and 64: the colours of PIL's conversion to RGB. (PIL 9 leaves maps of 15
// bits unread; the test above holds those to the format's own values.)
const char* const c_pilTargaScript = R"PY(
import sys, numpy as np
from PIL import Image
for path in sys.argv[1:]:
    np.asarray(Image.open(path).convert("RGB")).tofile(path + ".raw")
)PY";

TEST(PaletteBodies, TargaOfA16BitColourMapHasTheColoursOfPilsConversion) {
    TELV_REQUIRE_PYTHON("numpy, PIL");
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<StPicture> pictures;
    for (const unsigned type : {1u, 9u})
        for (const unsigned w : {1u, 7u, 64u}) {
            const StPicture p{w, 5, 40, 40};
            paths.push_back(dir.File("pil-" + std::to_string(type) + "-" + std::to_string(w) + ".tga"));
            pictures.push_back(p);
            std::ofstream(paths.back(), std::ios::binary) << Targa(p, type, 16, false);
        }
    const auto r = telvtest::RunPython(c_pilTargaScript, paths);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const StPicture& p = pictures[i];
        const std::string raw = telvtest::ReadFile(paths[i] + ".raw");
        ASSERT_EQ(raw.size(), std::size_t(p.w) * p.h * 3);
        std::unique_ptr<CImage> img(CImageIo2::Load(paths[i].c_str(), StImgLoadCfg()));
        ASSERT_EQ(img->Type(), IMAGE_RGB_8);
        std::int64_t differ = 0;
        for (int k = 0; k < 3; ++k)
            for (unsigned y = 0; y < p.h; ++y)
                for (unsigned x = 0; x < p.w; ++x)
                    differ += U(*img, k, x, y) != static_cast<unsigned char>(raw[(std::size_t(y) * p.w + x) * 3 + static_cast<std::size_t>(k)]);
        EXPECT_EQ(differ, 0);
    }
}

// Forms of a 15- or 16-bit colour map the loader does not read itself (a map
// from entry 1, rows right to left) are refused naming the kind, before the
// image library's reader misreads them.
TEST(PaletteBodies, TargaOfA16BitMapInOtherFormsIsRefusedNamingTheKind) {
    TempDir dir;
    const StPicture p{7, 5, 40, 40};
    for (const unsigned mapBits : {15u, 16u})
        for (const int form : {0, 1}) {
            std::string bytes = Targa(p, 9, mapBits, false);
            if (form == 0) bytes[3] = '\1';  // (the map's first entry)
            else bytes[17] = '\x10';         // (right to left)
            SCOPED_TRACE(std::to_string(mapBits) + (form == 0 ? " from entry 1" : " right to left"));
            const std::string path = dir.File("form.tga");
            std::ofstream(path, std::ios::binary) << bytes;
            try {
                std::unique_ptr<CImage>(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
                ADD_FAILURE() << "loaded";
            } catch (const CException& e) {
                EXPECT_NE(std::string(e.what()).find("The given colordepth is not supported. (a Targa of 8-bit pixels and a colour map of " +
                                                     std::to_string(mapBits) + "-bit entries"),
                          std::string::npos)
                    << e.what();
            }
        }
}

// Pictures of a palette as PIL writes them (Targa plain and run-length
// coded, PCX, PNG; of odd widths) and the Sun rasters of Cases: the image
// holds the colours of PIL's conversion to RGB (a grey image the grey of a
// grey palette).
const char* const c_pilScript = R"PY(
import sys, numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(3)
rgb = np.zeros((41, 67, 3), np.uint8)
rgb[..., 0] = np.arange(67)[None, :] * 3
rgb[..., 1] = np.arange(41)[:, None] * 5
rgb[..., 2] = rng.integers(0, 256, (41, 67))
pictures = {"pil-odd": Image.fromarray(rgb[:, :67]).quantize(256), "pil-narrow": Image.fromarray(rgb[:, :9]).quantize(40)}
for stem, im in pictures.items():
    im.save(f"{out}/{stem}.tga")
    im.save(f"{out}/{stem}-runs.tga", compression="tga_rle")
    im.save(f"{out}/{stem}.pcx")
    im.save(f"{out}/{stem}.png")
import glob, os
for path in sorted(glob.glob(f"{out}/*.*")):
    if path.endswith(".raw"):
        continue
    a = np.asarray(Image.open(path).convert("RGB"))
    # (A grey palette gives a grey image.)
    grey = bool((a[..., 0] == a[..., 1]).all() and (a[..., 1] == a[..., 2]).all())
    if grey:
        a = np.ascontiguousarray(a[..., 0])
    a.tofile(path + ".raw")
    print(os.path.basename(path), a.shape[1], a.shape[0], 1 if grey else 3)
)PY";

TEST(PaletteBodies, ColoursAreThoseOfPilsConversion) {
    TELV_REQUIRE_PYTHON("numpy, PIL");
    TempDir dir;
    for (const StCase& c : Cases())
        if (std::string(c.extension) == "ras") Written(dir, c, c.bytes);
    const auto r = telvtest::RunPython(c_pilScript, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string file;
    unsigned w = 0, h = 0;
    int channels = 0, files = 0;
    while (lines >> file >> w >> h >> channels) {
        SCOPED_TRACE(file);
        ++files;
        const std::string raw = telvtest::ReadFile(dir.File(file + ".raw"));
        ASSERT_EQ(raw.size(), std::size_t(w) * h * static_cast<unsigned>(channels));
        std::unique_ptr<CImage> img(CImageIo2::Load(dir.File(file).c_str(), StImgLoadCfg()));
        ASSERT_EQ(img->Type().ColorChannels(), channels);
        ASSERT_EQ(img->Size().x, w);
        ASSERT_EQ(img->Size().y, h);
        std::int64_t differ = 0;
        for (int k = 0; k < channels; ++k)
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x)
                    differ += U(*img, k, x, y) != static_cast<unsigned char>(raw[(std::size_t(y) * w + x) * channels + k]);
        EXPECT_EQ(differ, 0);
    }
    // The four of PIL's for each picture and the Sun rasters.
    EXPECT_EQ(files, 8 + 7);
}

// (Of the files the loader reads itself.)
TEST(PaletteBodies, FilesCutInsideTheirPixelsAreRefused) {
    TempDir dir;
    for (const StCase& c : Cases()) {
        const std::string extension = c.extension;
        if (extension == "gif" || extension == "bmp" || extension == "tif") continue;
        SCOPED_TRACE(c.name);
        // (A PCX's palette sits at the end: the cut takes it and some rows.)
        const std::size_t cut = c.bytes.size() - std::min<std::size_t>(c.bytes.size() / 3, 900);
        const std::string path = Written(dir, c, c.bytes.substr(0, cut), "-cut");
        EXPECT_THROW(std::unique_ptr<CImage>(CImageIo2::Load(path.c_str(), StImgLoadCfg())), CException);
    }
}

// A palette TIFF cut at every byte from its first directory on (the image
// library writes the colour map after the directory, the pixels before it):
// through either reader, every cut loads with the whole file's pixels and
// colours or is refused, never as grey or black where the colour map is
// missing (libtiff only warns that it ignored the tag).
TEST(PaletteBodies, APaletteTiffCutAnywhereAfterItsPixelsIsRefusedOrLoadsWhole) {
    TempDir dir;
    const StPicture p{13, 6, 256, 256};
    const StCase whole{"tiff", "tif", Saved(FIF_TIFF, p), true};
    const std::string path = Written(dir, whole, whole.bytes);
    std::unique_ptr<CImage> ref(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
    ASSERT_EQ(ref->Type(), IMAGE_RGB_8);
    // (A little-endian file, as libtiff writes it here.)
    ASSERT_EQ(whole.bytes.substr(0, 2), "II");
    std::size_t ifd = 0;
    for (int i = 3; i >= 0; --i) ifd = ifd << 8 | static_cast<unsigned char>(whole.bytes[4 + static_cast<std::size_t>(i)]);
    ASSERT_LT(ifd, whole.bytes.size());
    int loaded = 0, refused = 0;
    for (std::size_t cut = ifd; cut < whole.bytes.size(); ++cut)
        for (const bool dispatcher : {false, true}) {
            SCOPED_TRACE(std::to_string(cut) + (dispatcher ? " through the dispatcher" : ""));
            const std::string cutPath = Written(dir, whole, whole.bytes.substr(0, cut), "-cut");
            std::unique_ptr<CImage> img;
            try {
                img.reset(dispatcher ? CImageIO::Load(cutPath.c_str()) : CImageIo2::Load(cutPath.c_str(), StImgLoadCfg()));
            } catch (const CException& e) {
                ++refused;
                // (A cut inside the colour map names it.)
                if (cut + 1536 > whole.bytes.size() && cut + 2 < whole.bytes.size()) {
                    EXPECT_NE(std::string(e.what()).find("\"ColorMap\"; tag ignored"), std::string::npos) << e.what();
                }
                continue;
            }
            ++loaded;
            // (The dispatcher's reader gives interleaved RGB.)
            ASSERT_EQ(img->Type().ColorChannels(), 3);
            ASSERT_EQ(img->Size().x, p.w);
            ASSERT_EQ(img->Size().y, p.h);
            std::int64_t differ = 0;
            for (int k = 0; k < 3; ++k)
                for (unsigned y = 0; y < p.h; ++y)
                    for (unsigned x = 0; x < p.w; ++x) differ += U(*img, k, x, y) != U(*ref, k, x, y);
            ASSERT_EQ(differ, 0);
        }
    // (The cuts inside the colour map at least take colours the pixels use.)
    EXPECT_GT(refused, 0);
    EXPECT_GE(loaded + refused, 2);
}

// The same file with the data of one of its tags placed past its end (libtiff
// warns that it ignored the tag): a tag the pixels or colours need refuses
// the load naming it, through either reader; one they do not need (the
// resolution, which only gives the spacing) leaves the pixels as they are.
TEST(PaletteBodies, ATiffTagWhoseDataIsNotInTheFileRefusesTheLoadWhereThePixelsNeedIt) {
    TempDir dir;
    const StPicture p{13, 6, 256, 256};
    const StCase whole{"tiff", "tif", Saved(FIF_TIFF, p), true};
    const std::string path = Written(dir, whole, whole.bytes);
    std::unique_ptr<CImage> ref(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
    auto le = [&](std::size_t at, int n) {
        std::size_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(whole.bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    ASSERT_EQ(whole.bytes.substr(0, 2), "II");
    const std::size_t ifd = le(4, 4), entries = le(ifd, 2);
    const struct {
        unsigned tag;
        const char* name;
        bool needed;
    } cases[] = {{320, "ColorMap", true}, {282, "XResolution", false}, {283, "YResolution", false}};
    for (const auto& c : cases)
        for (const bool dispatcher : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dispatcher ? " through the dispatcher" : ""));
            std::string bytes = whole.bytes;
            std::size_t entry = 0;
            for (std::size_t i = 0; i < entries && entry == 0; ++i)
                if (le(ifd + 2 + 12 * i, 2) == c.tag) entry = ifd + 2 + 12 * i;
            ASSERT_NE(entry, 0u);
            bytes.replace(entry + 8, 4, Le(bytes.size() + 4096, 4));
            const std::string moved = Written(dir, whole, bytes, std::string("-") + c.name);
            std::unique_ptr<CImage> img;
            try {
                img.reset(dispatcher ? CImageIO::Load(moved.c_str()) : CImageIo2::Load(moved.c_str(), StImgLoadCfg()));
            } catch (const CException& e) {
                EXPECT_TRUE(c.needed) << e.what();
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.name + "\"; tag ignored"), std::string::npos) << e.what();
                continue;
            }
            ASSERT_FALSE(c.needed);
            // (The dispatcher's reader gives interleaved RGB.)
            ASSERT_EQ(img->Type().ColorChannels(), 3);
            ASSERT_EQ(img->Size().x, p.w);
            ASSERT_EQ(img->Size().y, p.h);
            std::int64_t differ = 0;
            for (int k = 0; k < 3; ++k)
                for (unsigned y = 0; y < p.h; ++y)
                    for (unsigned x = 0; x < p.w; ++x) differ += U(*img, k, x, y) != U(*ref, k, x, y);
            EXPECT_EQ(differ, 0);
        }
}

}  // namespace
}  // namespace palettebodies
