// The loader's own decoders of formats whose FreeImage readers ask for a byte
// at a time or read past their buffers: each must make FreeImage's bitmap of
// the same bytes, byte for byte (extents, depth, palette, every scan line), or
// leave the file to FreeImage (null). Damaged files (cut short, offsets and
// runs out of range) are decoded as FreeImage decodes them or left to it,
// never read or written out of bounds (the tests run under valgrind too).
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
namespace freeimagedecoders {

// FreeImage decodes the pixels of a TIFF page in its page locks and in its
// loads without FIF_LOAD_NOPIXELS, the loader's ways into its TIFF reader:
// the definitions below (which the process takes for FreeImage's) count
// those calls on their way to FreeImage's own.
std::atomic<int> g_tiffPageLocks{0}, g_tiffPixelLoads{0};

}  // namespace freeimagedecoders

FIBITMAP* DLL_CALLCONV FreeImage_LockPage(FIMULTIBITMAP* bitmap, int page) {
    using Lock = FIBITMAP* (*)(FIMULTIBITMAP*, int);
    static const auto own = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "FreeImage_LockPage"));
    ++freeimagedecoders::g_tiffPageLocks;  // (the loader locks pages of TIFF, GIF and ICO files)
    return own(bitmap, page);
}

FIBITMAP* DLL_CALLCONV FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT fif, FreeImageIO* io, fi_handle handle, int flags) {
    using Load = FIBITMAP* (*)(FREE_IMAGE_FORMAT, FreeImageIO*, fi_handle, int);
    static const auto own = reinterpret_cast<Load>(::dlsym(RTLD_NEXT, "FreeImage_LoadFromHandle"));
    if (fif == FIF_TIFF && (flags & FIF_LOAD_NOPIXELS) == 0) ++freeimagedecoders::g_tiffPixelLoads;
    return own(fif, io, handle, flags);
}

namespace freeimagedecoders {
namespace {

std::string Be(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

void PutBe32(std::string& f, std::size_t at, std::uint32_t v) {
    f.replace(at, 4, Be(v, 4));
}

// Where two bitmaps differ ("" when they do not): extents, type, depth,
// pitch, palette, transparency (unless `transparency` is false) and every
// byte of every scan line.
std::string Difference(FIBITMAP* a, FIBITMAP* b, bool transparency = true) {
    if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b))
        return "extents";
    if (FreeImage_GetImageType(a) != FreeImage_GetImageType(b) || FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
        return "type or depth";
    if (FreeImage_GetPitch(a) != FreeImage_GetPitch(b)) return "pitch";
    if (FreeImage_GetColorsUsed(a) != FreeImage_GetColorsUsed(b)) return "colours used";
    if (FreeImage_GetColorsUsed(a) > 0 &&
        std::memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b), FreeImage_GetColorsUsed(a) * sizeof(RGBQUAD)) != 0)
        return "palette";
    if (FreeImage_GetRedMask(a) != FreeImage_GetRedMask(b) || FreeImage_GetBlueMask(a) != FreeImage_GetBlueMask(b))
        return "masks";
    if (transparency && FreeImage_IsTransparent(a) != FreeImage_IsTransparent(b)) return "transparency";
    if (transparency && (FreeImage_GetTransparencyCount(a) != FreeImage_GetTransparencyCount(b) ||
                         std::memcmp(FreeImage_GetTransparencyTable(a), FreeImage_GetTransparencyTable(b),
                                     FreeImage_GetTransparencyCount(a)) != 0))
        return "transparency table";
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (std::memcmp(FreeImage_GetScanLine(a, static_cast<int>(y)), FreeImage_GetScanLine(b, static_cast<int>(y)),
                        FreeImage_GetPitch(a)) != 0)
            return "scan line " + std::to_string(y);
    return "";
}

struct StBitmap {
    FIBITMAP* dib = nullptr;
    explicit StBitmap(FIBITMAP* d) : dib(d) {}
    ~StBitmap() {
        if (dib) FreeImage_Unload(dib);
    }
    StBitmap(const StBitmap&) = delete;
    StBitmap& operator=(const StBitmap&) = delete;
};

// FreeImage's own reader on the bytes.
FIBITMAP* FreeImagesOwn(FREE_IMAGE_FORMAT fif, const std::string& bytes, int flags = 0) {
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()));
    FIBITMAP* dib = FreeImage_LoadFromMemory(fif, memory, flags);
    FreeImage_CloseMemory(memory);
    return dib;
}

// ---------------------------------------------------------------------------
// SGI

std::string SgiHeader(int storage, int bpc, int dim, int w, int h, int z, std::uint32_t colourMap = 0) {
    std::string f = Be(474, 2) + static_cast<char>(storage) + static_cast<char>(bpc) + Be(dim, 2) + Be(w, 2) + Be(h, 2) +
                    Be(z, 2) + Be(0, 4) + Be(255, 4);
    f.resize(104, '\0');
    f += Be(colourMap, 4);
    f.resize(512, '\0');
    return f;
}

// Sample k of (x, y): runs of equal values in some rows, noise in others.
unsigned char SgiSample(int k, int x, int y) {
    if (y % 3 == 0) return static_cast<unsigned char>((x / 5) * 17 + k * 60 + y);
    return static_cast<unsigned char>((x * 2654435761u + y * 40503u + k * 977u) >> 13);
}

std::string SgiVerbatim(int dim, int w, int h, int z) {
    std::string f = SgiHeader(0, 1, dim, w, h, z);
    const int rows = dim < 2 ? 1 : h, channels = dim < 3 ? 1 : z;
    for (int k = 0; k < channels; ++k)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) f.push_back(static_cast<char>(SgiSample(k, x, y)));
    return f;
}

// One row coded as SGI writers code it: runs of three or more equal values as
// a count and the value, the rest as literal runs, at most 127 each, and a
// zero count at the end.
std::string SgiRleCode(const std::vector<unsigned char>& row) {
    std::string out;
    std::size_t x = 0;
    while (x < row.size()) {
        std::size_t same = 1;
        while (x + same < row.size() && row[x + same] == row[x] && same < 127) ++same;
        if (same >= 3) {
            out += static_cast<char>(same);
            out += static_cast<char>(row[x]);
            x += same;
            continue;
        }
        std::size_t n = 0;
        while (x + n < row.size() && n < 127 &&
               !(x + n + 2 < row.size() && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
            ++n;
        out += static_cast<char>(0x80 | n);
        out.append(reinterpret_cast<const char*>(row.data() + x), n);
        x += n;
    }
    out += '\0';
    return out;
}

// A run-length coded file of the given coded rows (channel after channel,
// each channel's rows from the bottom), the tables giving their places.
std::string SgiRleOf(int dim, int w, int h, int z, const std::vector<std::string>& coded) {
    std::string f = SgiHeader(1, 1, dim, w, h, z);
    const std::size_t tables = f.size();
    f.resize(tables + 8 * coded.size(), '\0');
    for (std::size_t i = 0; i < coded.size(); ++i) {
        PutBe32(f, tables + 4 * i, static_cast<std::uint32_t>(f.size()));
        PutBe32(f, tables + 4 * (coded.size() + i), static_cast<std::uint32_t>(coded[i].size()));
        f += coded[i];
    }
    return f;
}

std::string SgiRle(int dim, int w, int h, int z) {
    const int rows = dim < 2 ? 1 : h, channels = dim < 3 ? 1 : z;
    std::vector<std::string> coded;
    for (int k = 0; k < channels; ++k)
        for (int y = 0; y < rows; ++y) {
            std::vector<unsigned char> row;
            for (int x = 0; x < w; ++x) row.push_back(SgiSample(k, x, y));
            coded.push_back(SgiRleCode(row));
        }
    return SgiRleOf(dim, w, h, z, coded);
}

// The decoder's bitmap is FreeImage's, or null (then the loader hands the
// file to FreeImage). `decodes`: the decoder must take the file.
void ExpectSgiAsFreeImage(const std::string& bytes, bool decodes) {
    StBitmap ours(Impl::DecodeSgi(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    if (decodes) {
        ASSERT_NE(ours.dib, nullptr);
    }
    if (ours.dib == nullptr) return;
    StBitmap theirs(FreeImagesOwn(FIF_SGI, bytes));
    ASSERT_NE(theirs.dib, nullptr) << "decoded a file FreeImage refuses";
    EXPECT_EQ(Difference(ours.dib, theirs.dib), "");
}

// Verbatim and run-length coded files of 1 to 4 channels, of one row (one
// dimension), one channel (two dimensions, whatever the channel count says),
// odd widths (rows of 24-bit pixels padded in the bitmap) and runs longer
// than the longest run: FreeImage's bitmap, byte for byte; through the
// loader, FreeImage's pixels.
TEST(FreeImageDecoders, SgiFilesGiveFreeImagesBitmap) {
    const struct {
        const char* name;
        int dim, w, h, z;
    } shapes[] = {
        {"grey", 3, 13, 7, 1}, {"grey alpha", 3, 13, 7, 2}, {"rgb odd width", 3, 13, 7, 3},
        {"rgba", 3, 16, 5, 4}, {"one row", 1, 9, 4, 3},     {"one channel", 2, 11, 6, 3},
        {"rgb one column", 3, 1, 5, 3}, {"wide runs", 3, 300, 4, 3},
    };
    TempDir dir;
    for (const auto& s : shapes)
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (rle ? " rle" : " verbatim"));
            const std::string bytes = rle ? SgiRle(s.dim, s.w, s.h, s.z) : SgiVerbatim(s.dim, s.w, s.h, s.z);
            ExpectSgiAsFreeImage(bytes, true);
            // Through the loader: the same pixels as FreeImage's (of RGB
            // and RGBA the colour channels, of grey and alpha the grey).
            const std::string path = dir.File("a.sgi");
            telvtest::WriteFile(path, bytes);
            std::unique_ptr<CImage> img;
            const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
            ASSERT_NE(img, nullptr) << e.what;
            StBitmap theirs(FreeImagesOwn(FIF_SGI, bytes));
            ASSERT_NE(theirs.dib, nullptr);
            const unsigned w = FreeImage_GetWidth(theirs.dib), h = FreeImage_GetHeight(theirs.dib);
            const unsigned step = FreeImage_GetBPP(theirs.dib) / 8;
            ASSERT_EQ(img->Size(), CSize(w, h));
            std::int64_t differ = 0;
            for (unsigned y = 0; y < h; ++y) {
                const BYTE* line = FreeImage_GetScanLine(theirs.dib, static_cast<int>(h - 1 - y));
                for (unsigned x = 0; x < w; ++x) {
                    if (step == 1) {
                        differ += formattest::U(*img, 0, x, y) != line[x];
                        continue;
                    }
                    const int at[3] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE};
                    for (int k = 0; k < 3; ++k) differ += formattest::U(*img, k, x, y) != line[x * step + at[k]];
                }
            }
            EXPECT_EQ(differ, 0);
        }
}

// Damaged and unusual files: cut at every eighth, row offsets past the end,
// below zero (a seek FreeImage's handle refuses), into the header, tables cut
// short, runs longer than the row, the count 0x80 (literal bytes to the end
// of the row), zero counts before a run, a run's bytes or its value cut off
// by the end of the file, and the headers FreeImage refuses or reads its own
// way: each is decoded as FreeImage decodes it, or left to FreeImage.
TEST(FreeImageDecoders, DamagedSgiFilesAreFreeImagesOrLeftToIt) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int z : {1, 3, 4}) {
        const std::string verbatim = SgiVerbatim(3, 13, 7, z), rle = SgiRle(3, 13, 7, z);
        for (int eighth = 1; eighth < 8; ++eighth) {
            files.push_back({"verbatim cut " + std::to_string(eighth), verbatim.substr(0, verbatim.size() * eighth / 8)});
            files.push_back({"rle cut " + std::to_string(eighth), rle.substr(0, rle.size() * eighth / 8)});
        }
        for (const auto& [what, offset] : std::vector<std::pair<std::string, std::uint32_t>>{
                 {"offset past the end", static_cast<std::uint32_t>(rle.size() + 3)},
                 {"offset at the end", static_cast<std::uint32_t>(rle.size())},
                 {"offset below zero", 0xFFFFFFF0u},
                 {"offset far out", 0x7FFFFFFFu},
                 {"offset into the header", 0},
                 {"offset into the tables", 512}}) {
            std::string f = rle;
            PutBe32(f, 512 + 4 * 2, offset);
            files.push_back({what, f});
        }
        std::string lengths = rle;
        PutBe32(lengths, 512 + 4 * (7 * z), 0xFFFFFFFFu);  // a length, which the reader drops
        files.push_back({"length out of range", lengths});
        files.push_back({"tables cut", rle.substr(0, 512 + 7 * z * 4 + 3)});
    }
    files.push_back({"run longer than the row", SgiRleOf(3, 5, 2, 1, {std::string("\x7f\x09", 2), "\x7f\x0a"})});
    files.push_back({"literal longer than the row",
                     SgiRleOf(3, 3, 2, 1, {std::string("\x85\x01\x02\x03\x04\x05", 6), std::string("\x83\x07\x08\x09", 4)})});
    files.push_back({"count 0x80", SgiRleOf(3, 6, 2, 1, {std::string("\x02\x09\x80\x01\x02\x03\x04\x05\x06", 9),
                                                          std::string("\x80\x0a\x0b\x0c\x0d\x0e\x0f", 7)})});
    files.push_back({"zero counts before a run",
                     SgiRleOf(3, 5, 2, 1, {std::string("\x00\x00\x03\x09\x00\x82\x01\x02", 8), "\x05\x07"})});
    files.push_back({"runs over rows", SgiRleOf(3, 4, 2, 1, {std::string("\x02\x09", 2), "\x02\x07\x02\x05"})});
    files.push_back({"literal cut by the end", SgiRleOf(3, 5, 2, 1, {"\x05\x01", std::string("\x85\x01\x02", 3)})});
    files.push_back({"value cut by the end", SgiRleOf(3, 5, 2, 1, {"\x05\x01", "\x05"})});
    files.push_back({"zeros to the end", SgiRleOf(3, 5, 2, 1, {"\x05\x01", std::string("\x00\x00\x00", 3)})});
    files.push_back({"16-bit samples", SgiHeader(0, 2, 3, 4, 4, 1) + std::string(32, '\x11')});
    files.push_back({"colour map", SgiHeader(0, 1, 3, 4, 4, 1, 1) + std::string(16, '\x11')});
    files.push_back({"five channels", SgiHeader(0, 1, 3, 4, 4, 5) + std::string(80, '\x11')});
    files.push_back({"no channels", SgiHeader(0, 1, 3, 4, 4, 0) + std::string(16, '\x11')});
    files.push_back({"storage 2", SgiHeader(2, 1, 3, 4, 4, 1) + std::string(16, '\x11')});
    files.push_back({"no width", SgiHeader(0, 1, 3, 0, 4, 1) + std::string(16, '\x11')});
    files.push_back({"no height", SgiHeader(0, 1, 3, 4, 0, 1) + std::string(16, '\x11')});
    files.push_back({"dimension 0", SgiHeader(0, 1, 0, 4, 4, 3) + std::string(16, '\x11')});
    files.push_back({"dimension 7", SgiHeader(0, 1, 7, 4, 4, 3) + std::string(48, '\x11')});
    files.push_back({"header cut", SgiHeader(0, 1, 3, 4, 4, 1).substr(0, 300)});
    // The files whose odd places FreeImage reads without a word: decoded here
    // as it reads them (not left to it).
    const std::vector<std::string> decoded = {
        "offset into the header", "offset into the tables", "length out of range", "run longer than the row",
        "literal longer than the row", "count 0x80", "zero counts before a run", "runs over rows",
        "dimension 0", "dimension 7"};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ExpectSgiAsFreeImage(bytes, std::find(decoded.begin(), decoded.end(), name) != decoded.end());
    }
}


// ---------------------------------------------------------------------------
// TIFF pages without a SamplesPerPixel tag

// One page of a TIFF fixture, written with libtiff (SamplesPerPixel 1).
struct StTiffPage {
    std::uint32_t w = 35, h = 21;
    std::uint16_t bits = 8, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint32_t rowsPerStrip = 0;  // 0: one strip
    std::uint32_t tile = 0;          // tile edge; 0: strips
    int sampleFormat = -1;           // -1: no tag
    bool wideMap = false;            // colour map entries above 255 (else all below 256)
    unsigned seed = 1;               // of the sample bytes
};

// Byte i of row y of a page: every value of a byte, in a different order on
// every page and row.
unsigned char TiffByte(unsigned seed, std::uint32_t i, std::uint32_t y) {
    return static_cast<unsigned char>((i * 2654435761u + y * 40503u + seed * 977u) >> 11);
}

// Writes the pages (little- or big-endian) and returns the file's bytes.
std::string WriteTiff(const std::string& path, const std::vector<StTiffPage>& pages, bool bigEndian = false) {
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) return "";
    for (const StTiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        if (p.sampleFormat >= 0) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(p.sampleFormat));
        if (p.photometric == PHOTOMETRIC_PALETTE) {
            const std::size_t n = std::size_t(1) << p.bits;
            std::vector<std::uint16_t> map(3 * n);
            for (std::size_t i = 0; i < n; ++i) {
                map[i] = static_cast<std::uint16_t>(p.wideMap ? i * 257 : i);
                map[n + i] = static_cast<std::uint16_t>(p.wideMap ? (n - 1 - i) * 251 + 3 : n - 1 - i);
                map[2 * n + i] = static_cast<std::uint16_t>(p.wideMap ? (i * 37 % n) * 199 : i * 37 % n);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
        }
        if (p.tile > 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
            std::string tile(static_cast<std::size_t>(TIFFTileSize(tif)), '\0');
            for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<char>(TiffByte(p.seed, i, t));
                EXPECT_GE(TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
            }
        } else {
            const std::uint32_t rps = p.rowsPerStrip > 0 ? p.rowsPerStrip : p.h;
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
            const auto line = static_cast<std::size_t>(TIFFScanlineSize64(tif));
            for (std::uint32_t y = 0, strip = 0; y < p.h; y += rps, ++strip) {
                const std::uint32_t rows = std::min(rps, p.h - y);
                std::string bytes(line * rows, '\0');
                for (std::uint32_t r = 0; r < rows; ++r)
                    for (std::size_t i = 0; i < line; ++i) bytes[r * line + i] = static_cast<char>(TiffByte(p.seed, i, y + r));
                EXPECT_GE(TIFFWriteEncodedStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())), 0);
            }
        }
        EXPECT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
    return telvtest::ReadFile(path);
}

// The classic TIFF file without the SamplesPerPixel entries of the pages
// given (all for an empty list): each directory one entry shorter, the
// entries after it and the offset of the next directory moved up.
std::string WithoutSamplesTag(std::string f, const std::vector<int>& pages = {}) {
    const bool big = f.compare(0, 2, "MM") == 0;
    auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(static_cast<unsigned char>(f[at + i])) << 8 * (big ? n - 1 - i : i);
        return v;
    };
    auto put = [&](std::size_t at, int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) f[at + i] = static_cast<char>(v >> 8 * (big ? n - 1 - i : i));
    };
    int page = 0;
    for (std::size_t ifd = get(4, 4); ifd != 0 && ifd + 2 <= f.size(); ++page) {
        const std::uint32_t n = get(ifd, 2);
        const bool strip = pages.empty() || std::find(pages.begin(), pages.end(), page) != pages.end();
        for (std::uint32_t i = 0; strip && i < n; ++i) {
            const std::size_t entry = ifd + 2 + 12 * i;
            if (get(entry, 2) != 277) continue;
            const std::size_t end = ifd + 2 + 12 * n + 4;
            f.replace(entry, end - entry, f.substr(entry + 12, end - entry - 12) + std::string(12, '\0'));
            put(ifd, 2, n - 1);
            break;
        }
        ifd = get(ifd + 2 + 12 * get(ifd, 2), 4);
    }
    return f;
}

struct StDeleteBitmap {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Bitmap = std::unique_ptr<FIBITMAP, StDeleteBitmap>;

// The decoder on page `page` of a file.
Bitmap OurPage(const std::string& path, int page, bool& failed) {
    failed = false;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
        if (tif != nullptr) TIFFClose(tif);
        ADD_FAILURE() << "libtiff cannot read page " << page;
        return nullptr;
    }
    Bitmap dib(Impl::DecodeTiffPageWithoutSampleCount(tif, failed));
    TIFFClose(tif);
    return dib;
}

// FreeImage's bitmaps of the pages of a file (its page locks; null where it
// refuses a page).
std::vector<Bitmap> FreeImagesPages(const std::string& path) {
    std::vector<Bitmap> pages;
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), FALSE, TRUE, FALSE, 0);
    if (multi == nullptr) return pages;
    for (int i = 0; i < FreeImage_GetPageCount(multi); ++i) {
        FIBITMAP* page = FreeImage_LockPage(multi, i);
        pages.emplace_back(page != nullptr ? FreeImage_Clone(page) : nullptr);
        if (page != nullptr) FreeImage_UnlockPage(multi, page, FALSE);
    }
    FreeImage_CloseMultiBitmap(multi, 0);
    return pages;
}

std::unique_ptr<CImage> Loaded(const std::string& path, telvtest::ThrownEx& e,
                               StImgLoadCfg settings = StImgLoadCfg()) {
    std::unique_ptr<CImage> img;
    e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), settings)); });
    return img;
}

// Pages of 8-bit grey (min-is-black, min-is-white) and 8-bit colour indices
// (colour maps of 8- and 16-bit entries) in one strip, strips of several
// rows (the last one shorter), of one row, compressed (LZW, Adobe deflate,
// PackBits), big-endian, in "separate" planes of one sample, one pixel wide,
// three pages a file, without their SamplesPerPixel tag: each page is
// decoded here into FreeImage's bitmap of the same file with the tag (whose
// pixels, palette and scan lines FreeImage makes of the file without it too,
// reading past its buffer there: compared too, except under valgrind, whose
// memcheck reports those reads), and through the loader the file gives the
// image of that file. The file with the tag is left to FreeImage.
TEST(FreeImageDecoders, TiffPagesWithoutSampleCountGiveFreeImagesBitmap) {
#if defined(RUNNING_ON_VALGRIND)
    const bool memcheck = RUNNING_ON_VALGRIND != 0;
#else
    const bool memcheck = false;
#endif
    struct {
        const char* name;
        StTiffPage page;
        bool bigEndian;
    } cases[] = {
        {"min-is-black in one strip", {}, false},
        {"strips of 5 rows", {.rowsPerStrip = 5}, false},
        {"strips of 8 rows, the last one of 5", {.rowsPerStrip = 8}, false},
        {"strips of one row", {.rowsPerStrip = 1}, false},
        {"LZW strips of 4 rows", {.compression = COMPRESSION_LZW, .rowsPerStrip = 4}, false},
        {"Adobe deflate", {.compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 6}, false},
        {"PackBits", {.compression = COMPRESSION_PACKBITS}, false},
        {"min-is-white", {.photometric = PHOTOMETRIC_MINISWHITE, .rowsPerStrip = 5}, false},
        {"colour indices, 8-bit map", {.photometric = PHOTOMETRIC_PALETTE, .rowsPerStrip = 7}, false},
        {"colour indices, 16-bit map", {.photometric = PHOTOMETRIC_PALETTE, .wideMap = true}, false},
        {"big-endian", {.rowsPerStrip = 5}, true},
        {"big-endian min-is-white", {.photometric = PHOTOMETRIC_MINISWHITE}, true},
        {"separate planes", {.planar = PLANARCONFIG_SEPARATE, .rowsPerStrip = 5}, false},
        {"one pixel wide", {.w = 1, .h = 9, .rowsPerStrip = 4}, false},
        {"unsigned sample format", {.rowsPerStrip = 3, .sampleFormat = SAMPLEFORMAT_UINT}, false},
    };
    TempDir dir;
    const std::string tagged = dir.File("tagged.tif"), bare = dir.File("bare.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StTiffPage> pages(3, c.page);
        for (unsigned i = 0; i < pages.size(); ++i) pages[i].seed = 5 * i + 1;
        const std::string bytes = WriteTiff(tagged, pages, c.bigEndian);
        const std::string without = WithoutSamplesTag(bytes);
        ASSERT_EQ(without.size(), bytes.size());
        ASSERT_NE(without, bytes);
        telvtest::WriteFile(bare, without);
        const std::vector<Bitmap> theirs = FreeImagesPages(tagged);
        ASSERT_EQ(theirs.size(), pages.size());
        const std::vector<Bitmap> theirsWithout = memcheck ? std::vector<Bitmap>() : FreeImagesPages(bare);
        for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            bool failed = true;
            const Bitmap ours = OurPage(bare, i, failed);
            EXPECT_FALSE(failed);
            ASSERT_NE(ours, nullptr);
            ASSERT_NE(theirs[static_cast<std::size_t>(i)], nullptr);
            EXPECT_EQ(Difference(ours.get(), theirs[static_cast<std::size_t>(i)].get(), false), "");
            if (!memcheck) {
                ASSERT_EQ(theirsWithout.size(), pages.size());
                ASSERT_NE(theirsWithout[static_cast<std::size_t>(i)], nullptr);
                EXPECT_EQ(Difference(ours.get(), theirsWithout[static_cast<std::size_t>(i)].get(), false), "");
            }
            EXPECT_EQ(OurPage(tagged, i, failed), nullptr);
            EXPECT_FALSE(failed);
        }
        telvtest::ThrownEx e, f;
        const std::unique_ptr<CImage> fromBare = Loaded(bare, e), fromTagged = Loaded(tagged, f);
        ASSERT_NE(fromBare, nullptr) << e.what;
        ASSERT_NE(fromTagged, nullptr) << f.what;
        EXPECT_EQ(fromBare->Type(), fromTagged->Type());
        EXPECT_EQ(fromBare->Size(), CSize(c.page.w, c.page.h, 3));
        EXPECT_EQ(formattest::CountDifferences(*fromBare, *fromTagged), 0);
    }
}

// Pages without the tag that FreeImage's reader takes for one sample (16-
// and 32-bit grey, 32-bit floats, 1-bit), tiles of 8-bit grey (which the
// reader refuses, reading their tiles as strips) and every page with the
// tag: none is decoded here; through the loader each loads, or is refused,
// as the file with the tag.
TEST(FreeImageDecoders, OtherTiffPagesAreLeftToFreeImage) {
    const struct {
        const char* name;
        StTiffPage page;
    } cases[] = {
        {"16-bit grey", {.bits = 16, .rowsPerStrip = 5}},
        {"32-bit grey", {.bits = 32}},
        {"32-bit floats", {.bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP}},
        {"1-bit", {.bits = 1, .rowsPerStrip = 5}},
        {"8-bit tiles", {.w = 40, .h = 24, .tile = 16}},
    };
    TempDir dir;
    const std::string tagged = dir.File("tagged.tif"), bare = dir.File("bare.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StTiffPage> pages(2, c.page);
        pages[1].seed = 9;
        telvtest::WriteFile(bare, WithoutSamplesTag(WriteTiff(tagged, pages)));
        for (int i = 0; i < 2; ++i) {
            bool failed = true;
            EXPECT_EQ(OurPage(bare, i, failed), nullptr);
            EXPECT_FALSE(failed);
        }
        telvtest::ThrownEx e, f;
        const std::unique_ptr<CImage> fromBare = Loaded(bare, e), fromTagged = Loaded(tagged, f);
        if (c.page.tile > 0) {
            EXPECT_EQ(e.what, "Could not load image: '" + bare + "'. Possible data corruption.");
            EXPECT_EQ(f.what, "");
            continue;
        }
        ASSERT_NE(fromBare, nullptr) << e.what;
        ASSERT_NE(fromTagged, nullptr) << f.what;
        EXPECT_EQ(fromBare->Type(), fromTagged->Type());
        EXPECT_EQ(formattest::CountDifferences(*fromBare, *fromTagged), 0);
    }
    // 8-bit grey with the tag, and grey and alpha (two samples).
    WriteTiff(tagged, {StTiffPage{}});
    bool failed = true;
    EXPECT_EQ(OurPage(tagged, 0, failed), nullptr);
    EXPECT_FALSE(failed);
    TIFF* tif = TIFFOpen(tagged.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3u);
    std::string pixels(24, '\x40');
    ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, pixels.data(), 24), 0);
    TIFFClose(tif);
    EXPECT_EQ(OurPage(tagged, 0, failed), nullptr);
    EXPECT_FALSE(failed);
}

// The place and length of strip 0 of page `page`.
std::pair<std::uint64_t, std::uint64_t> FirstStrip(const std::string& path, int page) {
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    if (tif == nullptr) return {0, 0};
    TIFFSetDirectory(tif, static_cast<tdir_t>(page));
    const std::pair<std::uint64_t, std::uint64_t> strip{TIFFGetStrileOffset(tif, 0), TIFFGetStrileByteCount(tif, 0)};
    TIFFClose(tif);
    return strip;
}

// A page whose LZW strip libtiff cannot decode: the decoder says so, and
// the loader refuses the file as it refuses it when FreeImage's reader
// fails on it (which the reader does with the only strip of a page, before
// it copies anything); the first page of a file or a later one.
TEST(FreeImageDecoders, TiffPagesWhoseStripsLibtiffRefusesAreRefused) {
    TempDir dir;
    const std::string path = dir.File("damaged.tif");
    for (const int damaged : {0, 1}) {
        SCOPED_TRACE("page " + std::to_string(damaged));
        const StTiffPage page{.photometric = PHOTOMETRIC_MINISWHITE, .compression = COMPRESSION_LZW};
        std::string bytes = WithoutSamplesTag(WriteTiff(path, {page, page}));
        const auto [at, count] = FirstStrip(path, damaged);
        ASSERT_GT(count, 8u);
        for (std::uint64_t i = at + 2; i < at + count; ++i) bytes[i] = '\xff';
        telvtest::WriteFile(path, bytes);
        bool failed = false;
        EXPECT_EQ(OurPage(path, damaged, failed), nullptr);
        EXPECT_TRUE(failed);
        if (damaged == 0) {
            Bitmap theirs(FreeImage_Load(FIF_TIFF, path.c_str(), 0));
            EXPECT_EQ(theirs, nullptr);
        }
        telvtest::ThrownEx e;
        EXPECT_EQ(Loaded(path, e), nullptr);
        EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption.");
    }
}

// FreeImage's page locks and loads decode no page without the tag (and so
// never read past their strip buffers on them; under valgrind the loads make
// no memcheck errors): the files of three such pages of min-is-black,
// min-is-white and colour indices, and the pages without the tag of a file
// whose other pages have it. The files with the tag take FreeImage's locks
// as before.
TEST(FreeImageDecoders, FreeImageDecodesNoTiffPageWithoutSampleCount) {
    TempDir dir;
    const std::string tagged = dir.File("tagged.tif"), bare = dir.File("bare.tif");
    const struct {
        const char* name;
        StTiffPage page;
        std::vector<int> untagged;  // the pages without the tag (all for none)
        int locks;                  // FreeImage's page locks of the file without the tags
        int locksWithTags;          // ... of the file with them (the later min-is-black pages read by libtiff)
    } cases[] = {
        {"min-is-black", {.rowsPerStrip = 5}, {}, 0, 1},
        {"min-is-white", {.photometric = PHOTOMETRIC_MINISWHITE, .rowsPerStrip = 5}, {}, 0, 3},
        {"colour indices", {.photometric = PHOTOMETRIC_PALETTE, .rowsPerStrip = 4}, {}, 0, 3},
        {"min-is-white, page 1 without the tag", {.photometric = PHOTOMETRIC_MINISWHITE}, {1}, 2, 3},
        {"min-is-white, pages 0 and 2 without the tag", {.photometric = PHOTOMETRIC_MINISWHITE}, {0, 2}, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StTiffPage> pages(3, c.page);
        for (unsigned i = 0; i < pages.size(); ++i) pages[i].seed = 3 * i + 2;
        telvtest::WriteFile(bare, WithoutSamplesTag(WriteTiff(tagged, pages), c.untagged));
        auto counted = [](const std::string& path, int& locks, int& loads) {
            const int locksBefore = g_tiffPageLocks, loadsBefore = g_tiffPixelLoads;
#if defined(VALGRIND_COUNT_ERRORS)
            const unsigned errorsBefore = RUNNING_ON_VALGRIND ? VALGRIND_COUNT_ERRORS : 0;
#endif
            telvtest::ThrownEx e;
            std::unique_ptr<CImage> img = Loaded(path, e);
            EXPECT_NE(img, nullptr) << e.what;
#if defined(VALGRIND_COUNT_ERRORS)
            if (RUNNING_ON_VALGRIND) {
                EXPECT_EQ(VALGRIND_COUNT_ERRORS, errorsBefore) << "memcheck errors";
            }
#endif
            locks = g_tiffPageLocks - locksBefore;
            loads = g_tiffPixelLoads - loadsBefore;
            return img;
        };
        int locks = -1, loads = -1;
        const std::unique_ptr<CImage> fromBare = counted(bare, locks, loads);
        EXPECT_EQ(locks, c.locks);
        EXPECT_EQ(loads, 0);
        const std::unique_ptr<CImage> fromTagged = counted(tagged, locks, loads);
        EXPECT_EQ(locks, c.locksWithTags);
        EXPECT_EQ(loads, 0);
        ASSERT_NE(fromBare, nullptr);
        ASSERT_NE(fromTagged, nullptr);
        EXPECT_EQ(formattest::CountDifferences(*fromBare, *fromTagged), 0);
    }
}

// The loader's metadata of a first page decoded here: the attributes that
// FreeImage's writer put into the file (its XMP packet) come back, as from
// the same file with the tag.
TEST(FreeImageDecoders, AFirstTiffPageDecodedHereKeepsItsMetadata) {
    TempDir dir;
    const std::string tagged = dir.File("tagged.tif"), bare = dir.File("bare.tif");
    std::unique_ptr<CImage> volume = formattest::Make(IMAGE_GREY_8, CSize(17, 9, 2), 4);
    volume->Attributes().SetEntry("lab/run", new CValueLong(17));
    CImageIo2::Save(tagged.c_str(), *volume, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_REQUIRED));
    const std::string bytes = telvtest::ReadFile(tagged);
    telvtest::WriteFile(bare, WithoutSamplesTag(bytes));
    ASSERT_NE(telvtest::ReadFile(bare), bytes);
    for (const std::string& path : {tagged, bare}) {
        SCOPED_TRACE(path);
        telvtest::ThrownEx e;
        const std::unique_ptr<CImage> img = Loaded(path, e, StImgLoadCfg(IMGMETA_REQUIRED));
        ASSERT_NE(img, nullptr) << e.what;
        EXPECT_EQ(formattest::CountDifferences(*img, *volume), 0);
        const CValue* run = img->Attributes().Entry(CValue_Key("lab/run"), false);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->Long(), 17);
    }
}

// PIL writes every grey TIFF without the tag: its 8-bit grey files,
// uncompressed and compressed, of one page and of several, and of colour
// indices, load as the samples PIL wrote (the colours of its colour map).
TEST(FreeImageDecoders, TiffFilesOfPilLoadAsTheirSamples) {
    TELV_REQUIRE_PYTHON("numpy,PIL");
    TempDir dir;
    const std::string script = R"PY(
import sys, os, numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(12)
def grey(h, w):
    return rng.integers(0, 256, (h, w), dtype=np.uint8)
def put(name, frames, raw, **kw):
    path = os.path.join(d, name)
    frames[0].save(path, save_all=len(frames) > 1, append_images=frames[1:], **kw)
    im = Image.open(path)
    for n in range(len(frames)):
        im.seek(n)
        assert 277 not in im.tag_v2, name
    np.stack(raw).tofile(path + ".raw")
for c in ["raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"]:
    a = grey(23, 37)
    put(c + ".tif", [Image.fromarray(a)], [a], **({} if c == "raw" else {"compression": c}))
pages = [grey(19, 41) for _ in range(4)]
put("pages.tif", [Image.fromarray(p) for p in pages], pages, compression="tiff_lzw")
indices = grey(21, 33)
p = Image.fromarray(indices, "P")
palette = []
for i in range(256):
    palette += [(i * 7) % 256, 255 - i, (i * 91) % 256]
p.putpalette(palette)
path = os.path.join(d, "indices.tif")
p.save(path)
# The colour map's 16-bit entries, scaled to 8 bits as FreeImage's reader
# scales them (rounded down).
cm = np.array(Image.open(path).tag_v2[320], dtype=np.int64).reshape(3, 256)
assert 277 not in Image.open(path).tag_v2 and cm.max() > 255
np.stack([cm[k][indices] * 255 // 65535 for k in range(3)], axis=-1).astype(np.uint8).tofile(path + ".raw")
)PY";
    const auto r = telvtest::RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const struct {
        const char* name;
        const IImage::CType& type;
        CSize size;
    } cases[] = {{"raw.tif", IMAGE_GREY_8, CSize(37, 23)},
                 {"tiff_lzw.tif", IMAGE_GREY_8, CSize(37, 23)},
                 {"tiff_adobe_deflate.tif", IMAGE_GREY_8, CSize(37, 23)},
                 {"packbits.tif", IMAGE_GREY_8, CSize(37, 23)},
                 {"pages.tif", IMAGE_GREY_8, CSize(41, 19, 4)},
                 {"indices.tif", IMAGE_RGB_8, CSize(33, 21)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::ThrownEx e;
        const std::unique_ptr<CImage> img = Loaded(dir.File(c.name), e);
        ASSERT_NE(img, nullptr) << e.what;
        ASSERT_EQ(img->Type(), c.type);
        ASSERT_EQ(img->Size(), c.size);
        const std::string raw = telvtest::ReadFile(dir.File(std::string(c.name) + ".raw"));
        const int channels = c.type.ColorChannels();
        const std::int64_t depth = c.size.Dim() >= 3 ? c.size.z : 1;
        ASSERT_EQ(static_cast<std::int64_t>(raw.size()), c.size.x * c.size.y * depth * channels);
        std::int64_t differ = 0;
        for (std::int64_t z = 0; z < depth; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x)
                    for (int k = 0; k < channels; ++k)
                        differ += formattest::U(*img, k, x, y, z) !=
                                  static_cast<unsigned char>(raw[static_cast<std::size_t>(
                                      ((z * c.size.y + y) * c.size.x + x) * channels + k)]);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
}  // namespace freeimagedecoders
