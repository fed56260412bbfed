// The loader's own decoders of formats whose FreeImage readers ask for a byte
// at a time, decode slowly (SGI, GIF) or read past their buffers (a kind of
// TIFF page): each must make FreeImage's bitmap of the same bytes, byte for
// byte (extents, depth, palette, transparency, every scan line; of a GIF the
// metadata too), or leave the file to FreeImage (null). Damaged files (cut
// short, offsets, runs and codes out of range) are decoded as FreeImage
// decodes them or left to it, never read or written out of bounds (the tests
// run under valgrind too).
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
#include "../TiffFixture.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::RunPython;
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
// GIF

std::string Le(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// Where the metadata of two bitmaps differ ("" when they do not): the
// background colour and every tag of the animation and comment models (key,
// id, type, count, length, value, description).
std::string MetadataDifference(FIBITMAP* a, FIBITMAP* b) {
    RGBQUAD ca{}, cb{};
    if (FreeImage_HasBackgroundColor(a) != FreeImage_HasBackgroundColor(b)) return "background";
    if (FreeImage_HasBackgroundColor(a) && FreeImage_GetBackgroundColor(a, &ca) &&
        FreeImage_GetBackgroundColor(b, &cb) && std::memcmp(&ca, &cb, sizeof ca) != 0)
        return "background colour";
    for (const FREE_IMAGE_MDMODEL model : {FIMD_ANIMATION, FIMD_COMMENTS, FIMD_EXIF_MAIN, FIMD_XMP}) {
        if (FreeImage_GetMetadataCount(model, a) != FreeImage_GetMetadataCount(model, b))
            return "tag count of model " + std::to_string(model);
        FITAG* t = nullptr;
        FIMETADATA* it = FreeImage_FindFirstMetadata(model, a, &t);
        if (it == nullptr) continue;
        std::string why;
        do {
            const std::string key = FreeImage_GetTagKey(t);
            FITAG* u = nullptr;
            if (!FreeImage_GetMetadata(model, b, key.c_str(), &u) || u == nullptr) {
                why = "tag " + key + " missing";
                break;
            }
            auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
            if (FreeImage_GetTagID(t) != FreeImage_GetTagID(u) || FreeImage_GetTagType(t) != FreeImage_GetTagType(u) ||
                FreeImage_GetTagCount(t) != FreeImage_GetTagCount(u) ||
                FreeImage_GetTagLength(t) != FreeImage_GetTagLength(u) ||
                std::memcmp(FreeImage_GetTagValue(t), FreeImage_GetTagValue(u), FreeImage_GetTagLength(t)) != 0) {
                why = "tag " + key;
                break;
            }
            if (text(FreeImage_GetTagDescription(t)) != text(FreeImage_GetTagDescription(u))) {
                why = "description of " + key + ": " + text(FreeImage_GetTagDescription(t)) + " / " +
                      text(FreeImage_GetTagDescription(u));
                break;
            }
        } while (FreeImage_FindNextMetadata(it, &t));
        FreeImage_FindCloseMetadata(it);
        if (!why.empty()) return why;
    }
    return "";
}

// The codes of an LZW stream, packed from the low bits up.
struct StCodes {
    std::string bytes;
    std::uint32_t partial = 0;
    int bits = 0;
    void Put(unsigned code, unsigned size) {
        partial |= code << bits;
        bits += static_cast<int>(size);
        for (; bits >= 8; bits -= 8, partial >>= 8) bytes.push_back(static_cast<char>(partial & 0xFF));
    }
    std::string Flush() {
        if (bits > 0) bytes.push_back(static_cast<char>(partial & 0xFF));
        bits = 0;
        partial = 0;
        return bytes;
    }
};

// How the test encoder codes: a clear code after every `clearEvery` codes
// (0: when the table is full), none at all when the table is full
// (`keepFull`: the table stays full), the end code after `pixels` indices
// (all by default), or no end code.
struct StLzwOptions {
    int clearEvery = 0;
    bool keepFull = false;
    std::size_t pixels = ~std::size_t(0);
    bool endCode = true;
};

// The indices as a GIF LZW stream of the minimum code size, each code as
// wide as a GIF decoder reads it there.
std::string Lzw(const std::vector<unsigned char>& indices, unsigned minCode, const StLzwOptions& o = {}) {
    const unsigned clear = 1u << minCode, end = clear + 1;
    StCodes codes;
    unsigned size = minCode + 1, decoderNext = end + 1;
    bool firstAfterClear = true;
    // The decoder's code size follows its next free code, one code behind
    // the encoder's table.
    auto emit = [&](unsigned code) {
        codes.Put(code, size);
        if (code == clear) {
            size = minCode + 1;
            decoderNext = end + 1;
            firstAfterClear = true;
            return;
        }
        if (firstAfterClear) {
            firstAfterClear = false;
            return;
        }
        if (decoderNext < 4096 && ++decoderNext < 4096 && (decoderNext & ((1u << size) - 1)) == 0) ++size;
    };
    std::vector<std::int16_t> table(4096 * 256, -1);
    unsigned next = end + 1;
    int sinceClear = 0;
    emit(clear);
    int prefix = -1;
    const std::size_t n = std::min(indices.size(), o.pixels);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = indices[i];
        if (prefix < 0) {
            prefix = static_cast<int>(c);
            continue;
        }
        const std::int16_t known = table[static_cast<std::size_t>(prefix) * 256 + c];
        if (known >= 0) {
            prefix = known;
            continue;
        }
        emit(static_cast<unsigned>(prefix));
        ++sinceClear;
        if (next < 4096) table[static_cast<std::size_t>(prefix) * 256 + c] = static_cast<std::int16_t>(next++);
        prefix = static_cast<int>(c);
        if ((o.clearEvery > 0 && sinceClear >= o.clearEvery) || (o.clearEvery == 0 && next == 4096 && !o.keepFull)) {
            emit(clear);
            std::fill(table.begin(), table.end(), -1);
            next = end + 1;
            sinceClear = 0;
        }
    }
    if (prefix >= 0) emit(static_cast<unsigned>(prefix));
    if (o.endCode) emit(end);
    return codes.Flush();
}

// Data as sub-blocks of at most `block` bytes and the terminator.
std::string SubBlocks(const std::string& data, std::size_t block = 255) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += block) {
        const std::size_t n = std::min(block, data.size() - at);
        out += static_cast<char>(n);
        out += data.substr(at, n);
    }
    return out + '\0';
}

// A colour table of n colours (n a power of two from 2 to 256).
std::string ColourTable(unsigned n, unsigned seed = 0) {
    std::string t;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned k = 0; k < 3; ++k) t.push_back(static_cast<char>((i * 37 + k * 91 + seed * 13) & 0xFF));
    return t;
}

unsigned TableBits(unsigned colours) {
    unsigned bits = 0;
    while ((2u << bits) < colours) ++bits;
    return bits;
}

// The header and logical screen descriptor, with a global colour table of
// `colours` (0: none).
std::string GifHeader(unsigned lw, unsigned lh, unsigned colours, unsigned background = 0,
                      const char* version = "GIF89a") {
    std::string f = std::string(version) + Le(lw) + Le(lh);
    f += static_cast<char>(colours ? 0x80 | 0x70 | TableBits(colours) : 0x70);
    f += static_cast<char>(background);
    f += '\0';
    if (colours) f += ColourTable(colours);
    return f;
}

std::string Gce(unsigned fields, unsigned delay, unsigned transparent) {
    return std::string("\x21\xF9\x04", 3) + static_cast<char>(fields) + Le(delay) + static_cast<char>(transparent) +
           '\0';
}

std::string CommentBlock(const std::string& text, std::size_t block = 255) {
    return std::string("\x21\xFE", 2) + SubBlocks(text, block);
}

std::string Netscape(unsigned loops) {
    return std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le(loops) + '\0';
}

// An image descriptor with its local colour table (`colours`, 0: none), the
// minimum code size and the coded data as sub-blocks.
std::string GifImage(unsigned left, unsigned top, unsigned w, unsigned h, bool interlaced, unsigned colours,
                     unsigned minCode, const std::string& lzw, std::size_t block = 255) {
    std::string f = "," + Le(left) + Le(top) + Le(w) + Le(h);
    f += static_cast<char>((colours ? 0x80 | TableBits(colours) : 0) | (interlaced ? 0x40 : 0));
    if (colours) f += ColourTable(colours, 5);
    f += static_cast<char>(minCode);
    return f + SubBlocks(lzw, block);
}

// Indices below `colours`: noise in some rows, runs in others.
std::vector<unsigned char> GifIndices(unsigned w, unsigned h, unsigned colours) {
    std::vector<unsigned char> v;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            v.push_back(static_cast<unsigned char>((y % 3 == 0 ? (x / 7 + y) : ((x * 2654435761u + y * 40503u) >> 11)) %
                                                   colours));
    return v;
}

// A whole one-image file: w x h indices below `colours`, coded at the
// minimum code size, with a global table of `colours` (local: a local one
// instead).
std::string SimpleGif(unsigned w, unsigned h, unsigned colours, bool interlaced = false, bool local = false,
                      const StLzwOptions& o = {}, std::size_t block = 255, const std::string& before = "") {
    const unsigned minCode = std::max(2u, TableBits(colours) + 1);
    return GifHeader(w, h, local ? 0 : colours) + before +
           GifImage(0, 0, w, h, interlaced, local ? colours : 0, minCode, Lzw(GifIndices(w, h, colours), minCode, o),
                    block) +
           ";";
}

// The decoder's bitmap is FreeImage's, metadata included, or null (then the
// loader hands the file to FreeImage). `decodes`: the decoder must take it.
void ExpectGifAsFreeImage(const std::string& bytes, bool decodes) {
    StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    if (decodes) {
        ASSERT_NE(ours.dib, nullptr);
    }
    if (ours.dib == nullptr) return;
    StBitmap theirs(FreeImagesOwn(FIF_GIF, bytes));
    ASSERT_NE(theirs.dib, nullptr) << "decoded a file FreeImage refuses";
    EXPECT_EQ(Difference(ours.dib, theirs.dib), "");
    EXPECT_EQ(MetadataDifference(theirs.dib, ours.dib), "");
}

// Hand-made files: colour tables of every size, global and local, none at
// all (a grey one), frames inside and larger than the logical screen,
// interlaced images of every small height FreeImage reads whole, codes growing to 12 bits with a clear
// code when the table is full or every few codes, strings longer than the
// reader's buffer, sub-blocks of one byte, no end code after the last
// pixel, data after the end code, the transparency, delay and disposal of the
// control extension (the last one before the image), transparent indices
// past the table, the background colour, loop counts and comments.
TEST(FreeImageDecoders, GifFilesGiveFreeImagesBitmap) {
    std::vector<std::pair<std::string, std::string>> files;
    for (unsigned colours : {2u, 4u, 8u, 16u, 32u, 128u, 256u})
        for (bool local : {false, true})
            files.push_back({std::to_string(colours) + (local ? " local" : " global") + " colours",
                             SimpleGif(37, 23, colours, false, local)});
    // (FreeImage's reader reads only the first row of an interlaced image
    // of 2 to 4 rows: see GifInterlacedRowsComeInEveryPass.)
    for (unsigned h : {1u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u})
        files.push_back({"interlaced height " + std::to_string(h), SimpleGif(5, h, 16, true)});
    files.push_back({"interlaced 1-bit", SimpleGif(19, 29, 2, true)});
    files.push_back({"interlaced big", SimpleGif(301, 203, 256, true)});
    files.push_back({"one pixel", SimpleGif(1, 1, 2)});
    files.push_back({"odd widths", SimpleGif(13, 7, 4)});
    files.push_back({"wide 4-bit", SimpleGif(301, 3, 16)});
    files.push_back({"12-bit codes", SimpleGif(400, 300, 256)});
    files.push_back({"12-bit codes small table", SimpleGif(500, 400, 4)});
    files.push_back({"clear every 5 codes", SimpleGif(60, 40, 16, false, false, {5})});
    files.push_back({"clear every 300 codes", SimpleGif(300, 100, 256, false, false, {300})});
    files.push_back({"no end code", SimpleGif(50, 40, 16, false, false, {0, false, ~std::size_t(0), false})});
    files.push_back({"sub-blocks of one byte", SimpleGif(50, 40, 256, false, false, {}, 1)});
    files.push_back({"sub-blocks of 7 bytes", SimpleGif(50, 40, 8, true, false, {}, 7)});
    {
        // One index throughout: strings of thousands of indices, more than
        // the reader decodes in one call.
        const std::vector<unsigned char> flat(2000 * 1000, 3);
        for (std::size_t block : {255u, 1u, 2u, 100u})
            files.push_back({"strings longer than a call, blocks of " + std::to_string(block),
                             GifHeader(2000, 1000, 16) +
                                 GifImage(0, 0, 2000, 1000, false, 0, 4, Lzw(flat, 4), block) + ";"});
        const std::vector<unsigned char> flat8(3000 * 1000, 200);
        files.push_back({"strings longer than a call, 8-bit",
                         GifHeader(3000, 1000, 256) + GifImage(0, 0, 3000, 1000, false, 0, 8, Lzw(flat8, 8)) + ";"});
    }
    {
        // Data (and more sub-blocks) after the end code of the last
        // pixel, indices above the table (masked to the depth by the
        // reader), a minimum code size wider than the table.
        const std::vector<unsigned char> v = GifIndices(20, 10, 256);
        files.push_back({"data after the end code",
                         GifHeader(20, 10, 256) +
                             GifImage(0, 0, 20, 10, false, 0, 8, Lzw(v, 8) + std::string(300, 'Z')) + ";"});
        files.push_back({"indices above a 4-bit table",
                         GifHeader(20, 10, 16) + GifImage(0, 0, 20, 10, false, 0, 8, Lzw(v, 8)) + ";"});
        files.push_back({"indices above a 1-bit table",
                         GifHeader(20, 10, 2) + GifImage(0, 0, 20, 10, false, 0, 8, Lzw(v, 8)) + ";"});
        files.push_back({"no colour table",
                         GifHeader(20, 10, 0) + GifImage(0, 0, 20, 10, false, 0, 8, Lzw(v, 8)) + ";"});
        files.push_back(
            {"GIF87a", GifHeader(20, 10, 256, 0, "GIF87a") + GifImage(0, 0, 20, 10, false, 0, 8, Lzw(v, 8)) + ";"});
        const std::vector<unsigned char> s = GifIndices(20, 10, 16);
        const std::string image = GifImage(3, 4, 20, 10, false, 0, 4, Lzw(s, 4));
        files.push_back({"frame inside the screen", GifHeader(40, 30, 16, 5) + image + ";"});
        files.push_back({"frame past the screen", GifHeader(8, 6, 16, 20) + image + ";"});
        files.push_back({"local table over a global one",
                         GifHeader(20, 10, 256, 3) + GifImage(0, 0, 20, 10, false, 16, 4, Lzw(s, 4)) + ";"});
        for (const auto& [what, ext] : std::vector<std::pair<std::string, std::string>>{
                 {"transparent index", Gce(0x01, 7, 5)},
                 {"transparent index 0", Gce(0x09, 0, 0)},
                 {"transparency off", Gce(0x04, 100, 5)},
                 {"transparent index at the table's end", Gce(0x01, 1, 16)},
                 {"transparent index past the table", Gce(0x01, 1, 17)},
                 {"transparent index 255", Gce(0x1D, 65535, 255)},
                 {"two control extensions", Gce(0x01, 7, 5) + Gce(0x05, 3, 9)},
                 {"control extension after the image", ""},
                 {"loop count", Netscape(3)},
                 {"loop for ever", Netscape(0)},
                 {"comments", CommentBlock("first") + CommentBlock(std::string(600, 'c'), 200)},
                 {"empty comment", CommentBlock("")},
                 {"other application extension", std::string("\x21\xFF\x0BXMP DataXMP\x02xy", 17) + '\0'},
                 {"plain text extension", std::string("\x21\x01\x03xyz", 6) + '\0'},
             }) {
            std::string f = GifHeader(20, 10, 16, 2) + ext + image;
            if (what == "control extension after the image") f += Gce(0x01, 7, 5) + CommentBlock("late");
            files.push_back({what, f + ";"});
        }
        files.push_back({"1-bit transparent index 2",
                         GifHeader(20, 10, 2) + Gce(0x01, 0, 2) +
                             GifImage(0, 0, 20, 10, false, 0, 2, Lzw(GifIndices(20, 10, 2), 2)) + ";"});
        files.push_back({"background past the table", GifHeader(20, 10, 16, 16) + image + ";"});
        files.push_back({"two frames", GifHeader(20, 10, 16) + Gce(0x01, 7, 5) + image + Gce(0x00, 9, 1) +
                                           GifImage(0, 0, 7, 3, true, 4, 2, Lzw(GifIndices(7, 3, 4), 2)) + ";"});
        files.push_back({"bytes after the trailer", GifHeader(20, 10, 16) + image + ";" + std::string(40, '\x21')});
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ExpectGifAsFreeImage(bytes, true);
    }
}

// Files written by PIL (grey and palette images, interlaced or not,
// transparent, with a comment, small and odd sizes, a few colours): each
// decoded, FreeImage's bitmap byte for byte; through the loader, the
// pixels FreeImage's bitmap gives (the grey of a grey palette, the colours
// of any other).
TEST(FreeImageDecoders, GifFilesOfPilGiveFreeImagesBitmap) {
    TELV_REQUIRE_PYTHON("PIL");
    TempDir dir;
    const std::string script = R"PY(
import sys
from PIL import Image
d = sys.argv[1]
def grey(w, h):
    im = Image.new("L", (w, h))
    im.putdata([(x * 7 + y * 13 + (x * y) % 5) % 256 for y in range(h) for x in range(w)])
    return im
def pal(w, h, n):
    im = Image.new("P", (w, h))
    im.putpalette([(i * 53 + k * 71) % 256 for i in range(n) for k in range(3)])
    im.putdata([(x // 3 + y * 5 + (x * y) % 7) % n for y in range(h) for x in range(w)])
    return im
grey(64, 48).save(d + "/grey.gif")
grey(64, 48).save(d + "/grey_interlaced.gif", interlace=1)
grey(640, 480).save(d + "/grey_big.gif", interlace=0)
pal(64, 48, 256).save(d + "/palette.gif", interlace=0)
pal(64, 48, 256).save(d + "/palette_interlaced.gif", interlace=1)
pal(31, 17, 16).save(d + "/palette16_odd.gif", interlace=0)
pal(5, 3, 2).save(d + "/palette2_small.gif")
pal(1, 1, 4).save(d + "/one_pixel.gif")
pal(200, 160, 64).save(d + "/transparent.gif", transparency=3, interlace=0)
pal(40, 30, 8).save(d + "/comment.gif", comment=b"made by PIL")
pal(333, 222, 256).save(d + "/palette_big_interlaced.gif", interlace=1)
)PY";
    const auto r = RunPython(script, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"grey.gif", "grey_interlaced.gif", "grey_big.gif", "palette.gif", "palette_interlaced.gif",
                             "palette16_odd.gif", "palette2_small.gif", "one_pixel.gif", "transparent.gif",
                             "comment.gif", "palette_big_interlaced.gif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const std::string bytes = telvtest::ReadFile(path);
        ExpectGifAsFreeImage(bytes, true);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str())); });
        ASSERT_NE(img, nullptr) << e.what;
        StBitmap theirs(FreeImagesOwn(FIF_GIF, bytes));
        ASSERT_NE(theirs.dib, nullptr);
        const unsigned w = FreeImage_GetWidth(theirs.dib), h = FreeImage_GetHeight(theirs.dib);
        const unsigned bpp = FreeImage_GetBPP(theirs.dib);
        const RGBQUAD* palette = FreeImage_GetPalette(theirs.dib);
        ASSERT_EQ(img->Size(), CSize(w, h));
        const bool rgb = img->Type().ColorChannels() == 3;
        std::int64_t differ = 0;
        for (unsigned y = 0; y < h; ++y) {
            const BYTE* line = FreeImage_GetScanLine(theirs.dib, static_cast<int>(h - 1 - y));
            for (unsigned x = 0; x < w; ++x) {
                const unsigned index = bpp == 8 ? line[x] : bpp == 4 ? (line[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                                     : (line[x / 8] >> (7 - x % 8)) & 1;
                const RGBQUAD& c = palette[index];
                if (!rgb) {
                    differ += formattest::U(*img, 0, x, y) != c.rgbRed;
                    continue;
                }
                differ += formattest::U(*img, 0, x, y) != c.rgbRed;
                differ += formattest::U(*img, 1, x, y) != c.rgbGreen;
                differ += formattest::U(*img, 2, x, y) != c.rgbBlue;
            }
        }
        EXPECT_EQ(differ, 0);
    }
}

// A GIF of several frames loads as a volume of its pages, as many as
// FreeImage counts: the first page from the decoder, the others from
// FreeImage, each page FreeImage's own; a comment comes through the first
// page's metadata.
TEST(FreeImageDecoders, GifFramesLoadAsFreeImagesPages) {
    TempDir dir;
    const std::vector<unsigned char> a = GifIndices(20, 10, 16), b = GifIndices(20, 10, 7);
    const std::string bytes = GifHeader(20, 10, 16) + CommentBlock("TelvMeta") + Gce(0x01, 7, 5) +
                              GifImage(0, 0, 20, 10, false, 0, 4, Lzw(a, 4)) +
                              GifImage(0, 0, 20, 10, true, 16, 4, Lzw(b, 4)) + Gce(0x00, 1, 0) +
                              GifImage(0, 0, 20, 10, false, 0, 4, Lzw(b, 4)) + ";";
    const std::string path = dir.File("frames.gif");
    telvtest::WriteFile(path, bytes);
    std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str()));
    ASSERT_EQ(img->Size(), CSize(20, 10, 3));
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()));
    FIMULTIBITMAP* multi = FreeImage_LoadMultiBitmapFromMemory(FIF_GIF, memory, 0);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(FreeImage_GetPageCount(multi), 3);
    std::int64_t differ = 0;
    for (int z = 0; z < 3; ++z) {
        FIBITMAP* page = FreeImage_LockPage(multi, z);
        ASSERT_NE(page, nullptr);
        const RGBQUAD* palette = FreeImage_GetPalette(page);
        for (unsigned y = 0; y < 10; ++y) {
            const BYTE* line = FreeImage_GetScanLine(page, static_cast<int>(9 - y));
            for (unsigned x = 0; x < 20; ++x) {
                const unsigned index = (line[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                differ += formattest::U(*img, 0, x, y, z) != palette[index].rgbRed;
                differ += formattest::U(*img, 1, x, y, z) != palette[index].rgbGreen;
                differ += formattest::U(*img, 2, x, y, z) != palette[index].rgbBlue;
            }
        }
        FreeImage_UnlockPage(multi, page, FALSE);
    }
    FreeImage_CloseMultiBitmap(multi, 0);
    FreeImage_CloseMemory(memory);
    EXPECT_EQ(differ, 0);
}

// Each frame of an animation takes the delay, the disposal method and the
// transparency of its own graphic control extension (the last one before
// it), and its own place, size, interlacing and colour table: every frame
// decoded here is FreeImage's page lock of that frame, metadata included
// (the file's metadata, its background colour, logical screen, global
// colour table, loop count and comments, on the first frame only), where
// the frames have extensions of their own, only the first or a later one
// has one, the transparency is switched on and off, one frame has two, and
// the frames differ in their descriptors.
TEST(FreeImageDecoders, GifFramesTakeTheirOwnControlExtension) {
    const std::string frame = GifImage(0, 0, 20, 10, false, 0, 4, Lzw(GifIndices(20, 10, 16), 4));
    const std::string small = GifImage(2, 1, 7, 9, true, 4, 2, Lzw(GifIndices(7, 9, 4), 2));
    const struct {
        const char* name;
        std::vector<std::string> frames;
    } cases[] = {
        {"each its own", {Gce(0x05, 7, 5) + frame, Gce(0x08, 30, 2) + frame, Gce(0x0D, 65535, 15) + frame}},
        {"the first only", {Gce(0x05, 7, 5) + frame, frame, frame}},
        {"a later one only", {frame, Gce(0x09, 12, 3) + frame, frame}},
        {"transparency off, on, off", {Gce(0x04, 7, 5) + frame, Gce(0x05, 7, 6) + frame, Gce(0x04, 7, 6) + frame}},
        {"two before the second", {Gce(0x05, 7, 5) + frame, Gce(0x01, 1, 1) + Gce(0x0C, 50, 9) + frame, frame}},
        {"other descriptors", {Gce(0x05, 7, 5) + frame, Gce(0x09, 4, 1) + small, Gce(0x00, 2, 0) + frame}},
    };
    for (const auto& c : cases) {
        std::string bytes = GifHeader(20, 10, 16, 3) + Netscape(0) + CommentBlock("frames");
        for (const std::string& f : c.frames) bytes += f;
        bytes += ";";
        FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        FIMULTIBITMAP* multi = FreeImage_LoadMultiBitmapFromMemory(FIF_GIF, memory, 0);
        ASSERT_NE(multi, nullptr);
        ASSERT_EQ(FreeImage_GetPageCount(multi), static_cast<int>(c.frames.size()));
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(i));
            StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), i));
            FIBITMAP* page = FreeImage_LockPage(multi, static_cast<int>(i));
            ASSERT_NE(page, nullptr);
            if (ours.dib == nullptr) {
                ADD_FAILURE() << "not decoded";
            } else {
                EXPECT_EQ(Difference(ours.dib, page), "");
                EXPECT_EQ(MetadataDifference(page, ours.dib), "");
            }
            FreeImage_UnlockPage(multi, page, FALSE);
        }
        FreeImage_CloseMultiBitmap(multi, 0);
        FreeImage_CloseMemory(memory);
    }
}

// FreeImage's reader decodes a sub-block at a time into a buffer of 4096
// indices; a string that does not fit waits for the next call, which in the
// last byte of the last sub-block never comes: the string is lost. A file
// whose last string, lost so, is the last of its pixels (found among the
// cuts of a stream of ever longer strings, each wrapped in a frame of one
// column as tall as the indices it holds) comes in whole, every index as
// coded, where FreeImage's reader leaves the last ones 0; with one more
// sub-block after it FreeImage's reader gets the string too. The cuts of
// the stream in a frame larger than they fill are refused naming the row.
TEST(FreeImageDecoders, GifStringWaitingPastTheLastSubBlockIsNotLost) {
    const unsigned w = 2000, h = 1000;
    const std::vector<unsigned char> flat(std::size_t(w) * h, 3);
    const std::string stream = Lzw(flat, 8, {0, false, ~std::size_t(0), false});
    auto file = [&](unsigned fw, unsigned fh, const std::string& data, const std::string& more) {
        std::string f = GifHeader(fw, fh, 256) + GifImage(0, 0, fw, fh, false, 0, 8, data);
        f.pop_back();  // the terminator
        return f + more + '\0' + ";";
    };
    // The indices a cut holds: the row of a frame of one column where it ends.
    auto held = [&](const std::string& data) -> unsigned {
        const std::string f = file(1, 65535, data, "");
        std::string cause;
        StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(f.data()), f.size(), 0, &cause));
        EXPECT_EQ(ours.dib, nullptr);
        const std::string words = "the GIF's LZW data ends at row ";
        EXPECT_EQ(cause.rfind(words, 0), 0u) << cause;
        return static_cast<unsigned>(std::stoul(cause.substr(words.size())));
    };
    std::size_t cut = 0;
    unsigned n = 0;
    for (std::size_t c = 256; c < stream.size() && cut == 0; ++c) {
        n = held(stream.substr(0, c));
        if (n == 0 || n >= 65535) break;
        StBitmap theirs(FreeImagesOwn(FIF_GIF, file(1, n, stream.substr(0, c), "")));
        if (theirs.dib != nullptr && FreeImage_GetScanLine(theirs.dib, 0)[0] != 3) cut = c;
    }
    ASSERT_NE(cut, 0u) << "FreeImage's reader lost no string";
    const std::string lost = file(1, n, stream.substr(0, cut), "");
    const std::string comes = file(1, n, stream.substr(0, cut), std::string("\x01\x00", 2));
    StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(lost.data()), lost.size()));
    ASSERT_NE(ours.dib, nullptr);
    unsigned wrong = 0;
    for (unsigned y = 0; y < n; ++y) wrong += FreeImage_GetScanLine(ours.dib, static_cast<int>(y))[0] != 3;
    EXPECT_EQ(wrong, 0u);
    StBitmap comesTheirs(FreeImagesOwn(FIF_GIF, comes));
    ASSERT_NE(comesTheirs.dib, nullptr);
    EXPECT_EQ(Difference(ours.dib, comesTheirs.dib), "");
    ExpectGifAsFreeImage(comes, true);
    // The cuts around it in the frame of 2000 x 1000: refused, naming the
    // row where the indices end.
    for (std::size_t c = cut - 8; c <= cut + 8; ++c) {
        SCOPED_TRACE(c);
        const std::string f = file(w, h, stream.substr(0, c), "");
        std::string cause;
        StBitmap cutOurs(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(f.data()), f.size(), 0, &cause));
        EXPECT_EQ(cutOurs.dib, nullptr);
        EXPECT_EQ(cause, "the GIF's LZW data ends at row " + std::to_string(held(stream.substr(0, c)) / w) + " of 1000");
    }
}

// The rows of an interlaced image in the order its indices come: the four
// passes of the format (rows 0, 8, 16 ..., 4, 12 ..., 2, 6 ..., 1, 3 ...).
std::vector<unsigned> InterlacedRows(unsigned h) {
    std::vector<unsigned> rows;
    for (unsigned y = 0; y < h; y += 8) rows.push_back(y);
    for (unsigned y = 4; y < h; y += 8) rows.push_back(y);
    for (unsigned y = 2; y < h; y += 4) rows.push_back(y);
    for (unsigned y = 1; y < h; y += 2) rows.push_back(y);
    return rows;
}

// The index of pixel (x, y) of an 8-bit bitmap (row 0 at the top).
unsigned Index8(FIBITMAP* dib, unsigned x, unsigned y) {
    return FreeImage_GetScanLine(dib, static_cast<int>(FreeImage_GetHeight(dib) - 1 - y))[x];
}

// An interlaced image of any height comes in with every row from its pass
// (FreeImage's reader reads only the first row of 2 to 4 rows and leaves
// the others at 0): every height from 1 to 9 and 16 to 23, of one frame,
// and as the second frame of a file (which FreeImage's page lock would
// read); the pixels through the loader too.
TEST(FreeImageDecoders, GifInterlacedRowsComeInEveryPass) {
    TempDir dir;
    std::vector<unsigned> heights;
    for (unsigned h = 1; h <= 9; ++h) heights.push_back(h);
    for (unsigned h = 16; h <= 23; ++h) heights.push_back(h);
    const unsigned w = 6;
    for (const unsigned h : heights) {
        SCOPED_TRACE("height " + std::to_string(h));
        // Stream row r holds, in every pixel, index 1 + r: a row from the
        // wrong pass shows.
        const std::vector<unsigned> rows = InterlacedRows(h);
        ASSERT_EQ(rows.size(), h);
        std::vector<unsigned char> stream;
        for (unsigned r = 0; r < h; ++r)
            for (unsigned x = 0; x < w; ++x) stream.push_back(static_cast<unsigned char>((1 + r + x * 40) % 256));
        const std::string image = GifImage(0, 0, w, h, true, 0, 8, Lzw(stream, 8));
        const std::string single = GifHeader(w, h, 256) + image + ";";
        const std::string second = GifHeader(w, h, 256) +
                                   GifImage(0, 0, w, h, false, 0, 8, Lzw(std::vector<unsigned char>(w * h, 7), 8)) +
                                   image + ";";
        auto expectRows = [&](FIBITMAP* dib) {
            ASSERT_NE(dib, nullptr);
            ASSERT_EQ(FreeImage_GetBPP(dib), 8u);
            ASSERT_EQ(FreeImage_GetHeight(dib), h);
            std::int64_t differ = 0;
            for (unsigned r = 0; r < h; ++r)
                for (unsigned x = 0; x < w; ++x) differ += Index8(dib, x, rows[r]) != stream[r * w + x];
            EXPECT_EQ(differ, 0);
        };
        StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(single.data()), single.size()));
        expectRows(ours.dib);
        StBitmap ourSecond(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(second.data()), second.size(), 1));
        expectRows(ourSecond.dib);
        // Everything but the rows FreeImage does not read is FreeImage's.
        StBitmap theirs(FreeImagesOwn(FIF_GIF, single));
        ASSERT_NE(theirs.dib, nullptr);
        EXPECT_EQ(MetadataDifference(theirs.dib, ours.dib), "");
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(theirs.dib), FreeImage_GetPalette(ours.dib), 256 * sizeof(RGBQUAD)), 0);
        unsigned missed = 0;
        for (unsigned r = 0; r < h; ++r) missed += Index8(theirs.dib, 0, rows[r]) != stream[r * w];
        // The page lock of the second frame stops alike.
        FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(second.data())),
                                                static_cast<DWORD>(second.size()));
        FIMULTIBITMAP* multi = FreeImage_LoadMultiBitmapFromMemory(FIF_GIF, memory, 0);
        ASSERT_NE(multi, nullptr);
        FIBITMAP* page = FreeImage_LockPage(multi, 1);
        ASSERT_NE(page, nullptr);
        unsigned missedOnPage = 0;
        for (unsigned r = 0; r < h; ++r) missedOnPage += Index8(page, 0, rows[r]) != stream[r * w];
        if (h >= 2 && h <= 4) {
            EXPECT_EQ(missed, h - 1) << "FreeImage's reader reads these rows now";
            EXPECT_EQ(missedOnPage, h - 1) << "FreeImage's page lock reads these rows now";
        } else {
            EXPECT_EQ(Difference(ours.dib, theirs.dib), "");
            EXPECT_EQ(Difference(ourSecond.dib, page), "");
        }
        FreeImage_UnlockPage(multi, page, FALSE);
        FreeImage_CloseMultiBitmap(multi, 0);
        FreeImage_CloseMemory(memory);
        // Through the loader: the colours of the global table, on the first
        // page and on the second.
        for (const auto& [file, z] : {std::pair<const std::string&, int>(single, 0), {second, 1}}) {
            const std::string path = dir.File("interlaced.gif");
            telvtest::WriteFile(path, file);
            std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str()));
            ASSERT_EQ(img->Size(), z == 0 ? CSize(w, h) : CSize(w, h, 2));
            const RGBQUAD* palette = FreeImage_GetPalette(ours.dib);
            std::int64_t differ = 0;
            for (unsigned r = 0; r < h; ++r)
                for (unsigned x = 0; x < w; ++x) {
                    const RGBQUAD& c = palette[stream[r * w + x]];
                    differ += formattest::U(*img, 0, x, rows[r], z) != c.rgbRed;
                    differ += formattest::U(*img, 1, x, rows[r], z) != c.rgbGreen;
                    differ += formattest::U(*img, 2, x, rows[r], z) != c.rgbBlue;
                }
            EXPECT_EQ(differ, 0) << "page " << z;
        }
    }
}

// Codes that go on after the code table is full (4096 codes) without a clear
// code use the full table, adding nothing, until a clear code comes: the
// indices come in as they were coded, of an 8-bit and a 2-bit table, with a
// clear code late after the table filled and without one; and through the
// loader, on the first page and on a later one. (FreeImage's reader writes
// those strings past its table: it is not asked.)
TEST(FreeImageDecoders, GifCodesAfterAFullTableUseTheFullTable) {
    TempDir dir;
    struct StCase {
        const char* name;
        unsigned w, h, colours;
        StLzwOptions options;
    };
    const StCase cases[] = {
        {"256 colours, no clear", 500, 400, 256, {0, true}},
        {"4 colours, no clear", 700, 500, 4, {0, true}},
        {"256 colours, a clear after 6000 codes", 500, 400, 256, {6000, true}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> indices = GifIndices(c.w, c.h, c.colours);
        const unsigned minCode = std::max(2u, TableBits(c.colours) + 1);
        const std::string image = GifImage(0, 0, c.w, c.h, false, 0, minCode, Lzw(indices, minCode, c.options));
        const std::string bytes = GifHeader(c.w, c.h, c.colours) + image + ";";
        StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        ASSERT_NE(ours.dib, nullptr);
        const unsigned bpp = FreeImage_GetBPP(ours.dib);
        auto index = [&](unsigned x, unsigned y) {
            const BYTE* line = FreeImage_GetScanLine(ours.dib, static_cast<int>(c.h - 1 - y));
            return bpp == 8 ? line[x] : bpp == 4 ? (line[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (line[x / 8] >> (7 - x % 8)) & 1;
        };
        std::int64_t differ = 0;
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x) differ += index(x, y) != indices[std::size_t(y) * c.w + x];
        EXPECT_EQ(differ, 0);
        // The loader, the image as the first frame and as the second.
        const std::string two = GifHeader(c.w, c.h, c.colours) +
                                GifImage(0, 0, c.w, c.h, false, 0, minCode,
                                         Lzw(std::vector<unsigned char>(std::size_t(c.w) * c.h, 1), minCode)) +
                                image + ";";
        for (const auto& [file, z] : {std::pair<const std::string&, int>(bytes, 0), {two, 1}}) {
            const std::string path = dir.File("full.gif");
            telvtest::WriteFile(path, file);
            std::unique_ptr<CImage> img(CImageIo2::Load(path.c_str()));
            ASSERT_EQ(img->Size(), z == 0 ? CSize(c.w, c.h) : CSize(c.w, c.h, 2));
            const RGBQUAD* palette = FreeImage_GetPalette(ours.dib);
            std::int64_t wrong = 0;
            for (unsigned y = 0; y < c.h; ++y)
                for (unsigned x = 0; x < c.w; ++x) {
                    const RGBQUAD& p = palette[indices[std::size_t(y) * c.w + x]];
                    wrong += formattest::U(*img, 0, x, y, z) != p.rgbRed;
                    wrong += formattest::U(*img, 2, x, y, z) != p.rgbBlue;
                }
            EXPECT_EQ(wrong, 0) << "page " << z;
        }
    }
}

// Damaged and unusual files: cut at every eighth and inside the last
// sub-blocks, a bad block, a missing trailer, no image, an empty frame, a
// control extension of another size: each is decoded as FreeImage decodes
// it, or left to it. Pixel data that does not fill the frame is refused
// with the cause, naming the row (FreeImage's reader leaves the rest at
// index 0): minimum code sizes GIF does not take, codes above the next free
// code, a first code after a clear that is no index, an end code (or the
// end of the data) before the last pixel; noise for codes is decoded as
// FreeImage decodes it, refused, or left to it.
TEST(FreeImageDecoders, DamagedGifFilesAreFreeImagesOrLeftToIt) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string sound = SimpleGif(40, 30, 16, false, false, {}, 50, Gce(0x01, 3, 2) + CommentBlock("x"));
    for (int eighth = 1; eighth < 8; ++eighth)
        files.push_back({"cut " + std::to_string(eighth), sound.substr(0, sound.size() * eighth / 8)});
    for (std::size_t k = 1; k <= 5; ++k)
        files.push_back({"last bytes cut " + std::to_string(k), sound.substr(0, sound.size() - k)});
    const std::vector<unsigned char> v = GifIndices(20, 10, 16);
    const std::string header = GifHeader(20, 10, 16);
    files.push_back({"bad block", header + "!\xF9" + std::string("\x04\x01\x00\x00\x00\x00", 6) + "X" +
                                      GifImage(0, 0, 20, 10, false, 0, 4, Lzw(v, 4)) + ";"});
    files.push_back({"no trailer", header + GifImage(0, 0, 20, 10, false, 0, 4, Lzw(v, 4))});
    files.push_back({"no image", header + CommentBlock("none") + ";"});
    files.push_back({"header only", header});
    files.push_back(
        {"bad signature", "GIF90a" + header.substr(6) + GifImage(0, 0, 20, 10, false, 0, 4, Lzw(v, 4)) + ";"});
    files.push_back({"no width", header + GifImage(0, 0, 0, 10, false, 0, 4, Lzw(v, 4)) + ";"});
    files.push_back({"no height", header + GifImage(0, 0, 20, 0, false, 0, 4, Lzw(v, 4)) + ";"});
    files.push_back({"control extension of 5 bytes",
                     header + std::string("\x21\xF9\x05\x01\x00\x00\x03\x00\x00", 9) +
                         GifImage(0, 0, 20, 10, false, 0, 4, Lzw(v, 4)) + ";"});
    for (unsigned minCode : {0u, 1u, 9u, 11u, 12u, 13u, 200u})
        files.push_back({"minimum code size " + std::to_string(minCode),
                         header + GifImage(0, 0, 20, 10, false, 0, minCode, std::string(40, '\x55')) + ";"});
    // Hand-set codes of a minimum code size of 2 (3-bit codes: clear 4,
    // end 5, the next free code 6).
    auto coded = [&](const std::vector<unsigned>& list) {
        StCodes c;
        for (unsigned code : list) c.Put(code, 3);
        return header + GifImage(0, 0, 4, 3, false, 0, 2, c.Flush()) + ";";
    };
    files.push_back({"code above the next", coded({4, 1, 7, 1, 1})});
    files.push_back({"the next code", coded({4, 1, 6, 2, 5})});
    files.push_back({"end code at once", coded({5, 1, 1})});
    files.push_back({"no clear code first", coded({1, 2, 3, 6, 5})});
    files.push_back({"clear codes only", coded({4, 4, 4, 4, 5})});
    files.push_back({"free code first after a clear", coded({4, 6, 1, 2})});
    files.push_back({"end code first after a clear", coded({4, 5, 1, 2})});
    for (unsigned seed = 0; seed < 12; ++seed) {
        std::string noise;
        for (unsigned i = 0; i < 300; ++i) noise.push_back(static_cast<char>((i * 2654435761u + seed * 977u) >> 13));
        files.push_back({"noise " + std::to_string(seed),
                         header + GifImage(0, 0, 40, 30, seed % 2 == 1, 0, 2 + seed % 7, noise) + ";"});
    }
    // The files refused here (FreeImage reads them without a word), and
    // why.
    const char* const codeSize = " (GIF images take 2 to 8, or 1 for two colours)";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"code above the next", "LZW data breaks at row 0 of 3: code 7 lies beyond the table's next free code, 6"},
        {"the next code", "LZW data ends at row 1 of 3"},
        {"end code at once", "LZW data ends at row 0 of 3"},
        // (The codes grow to 4 bits with the table's eighth code.)
        {"no clear code first", "LZW data breaks at row 0 of 3: code 14 lies beyond the table's next free code, 8"},
        {"clear codes only", "LZW data ends at row 0 of 3"},
        {"free code first after a clear",
         "LZW data breaks at row 0 of 3: the first code after a clear code, 6, is no colour index"},
        {"end code first after a clear", "LZW data ends at row 0 of 3"},
        {"end code early", "LZW data ends at row 24 of 40"},
        {"end code early, interlaced", "LZW data ends at row 9 of 40"},
        {"minimum code size 0", std::string("minimum LZW code size is 0") + codeSize},
        {"minimum code size 1", "LZW data of minimum code size 1 outgrows 2-bit codes at row 0 of 10, which GIF "
                                "readers take in different ways"},
        {"minimum code size 9", std::string("minimum LZW code size is 9") + codeSize},
        {"minimum code size 11", std::string("minimum LZW code size is 11") + codeSize},
        {"minimum code size 12", std::string("minimum LZW code size is 12") + codeSize},
        {"minimum code size 13", std::string("minimum LZW code size is 13") + codeSize},
        {"minimum code size 200", std::string("minimum LZW code size is 200") + codeSize},
    };
    // (1234 of the 2000 indices: 24 rows and a part, or the rows of the
    // first three passes and four of the fourth, which holds rows 1, 3 ...)
    files.push_back({"end code early", SimpleGif(50, 40, 16, false, false, {0, false, 1234})});
    files.push_back({"end code early, interlaced", SimpleGif(50, 40, 16, true, false, {0, false, 1234})});
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const auto why = std::find_if(refused.begin(), refused.end(), [&](const auto& r) { return r.first == name; });
        std::string cause;
        StBitmap ours(Impl::DecodeGif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, &cause));
        if (why != refused.end()) {
            EXPECT_EQ(ours.dib, nullptr);
            EXPECT_EQ(cause, "the GIF's " + why->second);
            continue;
        }
        if (!cause.empty()) {
            // (Noise for codes, whose decoding breaks or ends early.)
            EXPECT_EQ(name.rfind("noise", 0), 0u) << cause;
            EXPECT_EQ(ours.dib, nullptr);
            continue;
        }
        ExpectGifAsFreeImage(bytes, false);
        // The files FreeImage refuses are left to it.
        StBitmap theirs(FreeImagesOwn(FIF_GIF, bytes));
        if (theirs.dib == nullptr) {
            EXPECT_EQ(ours.dib, nullptr);
        }
        if (name.rfind("noise", 0) != 0) {
            EXPECT_EQ(ours.dib, nullptr);
        }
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
    // Of a map with entries above 255: bit k set keeps the entries of channel
    // k (0 red, 1 green, 2 blue) below 256; smallLast: the last entry of
    // every channel below 256.
    unsigned narrow = 0;
    bool smallLast = false;
    unsigned seed = 1;               // of the sample bytes
};

// Byte i of row y of a page: every value of a byte, in a different order on
// every page and row.
unsigned char TiffByte(unsigned seed, std::uint32_t i, std::uint32_t y) {
    return static_cast<unsigned char>((i * 2654435761u + y * 40503u + seed * 977u) >> 11);
}

// The colour map of a palette page: red, green, blue entries of 8 bits, or
// of 16 bits whose high bytes are neither v * 256 nor v * 257 throughout
// (some channels or the last entries below 256 as p says).
std::vector<std::uint16_t> ColourMap(const StTiffPage& p) {
    const std::size_t n = std::size_t(1) << p.bits;
    std::vector<std::uint16_t> map(3 * n);
    auto wide = [&p](int k) { return p.wideMap && (p.narrow & (1u << k)) == 0; };
    for (std::size_t i = 0; i < n; ++i) {
        map[i] = static_cast<std::uint16_t>(wide(0) ? i * 257 : i);
        map[n + i] = static_cast<std::uint16_t>(wide(1) ? (n - 1 - i) * 251 + 3 : n - 1 - i);
        map[2 * n + i] = static_cast<std::uint16_t>(wide(2) ? (i * 37 % n) * 199 : i * 37 % n);
    }
    if (p.wideMap && p.smallLast)
        for (std::size_t k = 0; k < 3; ++k) map[k * n + n - 1] = static_cast<std::uint16_t>(17 + 90 * k);
    return map;
}

// FreeImage's bitmap of a page with 16-bit colour map entries, its palette
// as the decoder makes it: the high byte of each entry (FreeImage's reader
// floors c * 255 / 65535, one level low for entries v * 256).
void WithHighBytePalette(FIBITMAP* dib, const StTiffPage& p) {
    if (dib == nullptr || !p.wideMap || p.photometric != PHOTOMETRIC_PALETTE) return;
    const std::vector<std::uint16_t> map = ColourMap(p);
    const std::size_t n = map.size() / 3;
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (std::size_t i = 0; i < n && i < FreeImage_GetColorsUsed(dib); ++i) {
        palette[i].rgbRed = static_cast<BYTE>(map[i] >> 8);
        palette[i].rgbGreen = static_cast<BYTE>(map[n + i] >> 8);
        palette[i].rgbBlue = static_cast<BYTE>(map[2 * n + i] >> 8);
    }
}

// Writes the pages (little- or big-endian) and returns the file's bytes.
std::string WriteTiff(const std::string& path, const std::vector<StTiffPage>& pages, bool bigEndian = false) {
    std::vector<formattest::StTiffPage> fixture;
    for (const StTiffPage& p : pages) {
        formattest::StTiffPage f;
        f.w = p.w, f.h = p.h, f.bits = p.bits, f.photometric = p.photometric, f.planar = p.planar;
        f.compression = p.compression, f.sampleFormat = p.sampleFormat, f.rowsPerStrip = p.rowsPerStrip;
        f.tile = p.tile;
        if (p.photometric == PHOTOMETRIC_PALETTE) f.colormap = ColourMap(p);
        // Every byte of a row (of a tile: of its index) from TiffByte.
        const std::size_t line = (static_cast<std::size_t>(p.w) * p.bits + 7) / 8;
        if (p.tile > 0) {
            const std::size_t tileBytes = (static_cast<std::size_t>(p.tile) * p.bits + 7) / 8 * p.tile;
            const std::size_t tiles = ((p.w + p.tile - 1) / p.tile) * ((p.h + p.tile - 1) / p.tile);
            for (std::size_t t = 0; t < tiles; ++t)
                for (std::size_t i = 0; i < tileBytes; ++i)
                    f.data.push_back(static_cast<char>(TiffByte(p.seed, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(t))));
        } else {
            for (std::uint32_t y = 0; y < p.h; ++y)
                for (std::size_t i = 0; i < line; ++i)
                    f.data.push_back(static_cast<char>(TiffByte(p.seed, static_cast<std::uint32_t>(i), y)));
        }
        fixture.push_back(f);
    }
    return formattest::WriteTiffPages(path, fixture, bigEndian ? "wb" : "wl");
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
// (colour maps of 8- and 16-bit entries, 16-bit ones with some channels or
// the last entries below 256) in one strip, strips of several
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
        {"colour indices, 16-bit map whose last entries are below 256",
         {.photometric = PHOTOMETRIC_PALETTE, .rowsPerStrip = 6, .wideMap = true, .smallLast = true}, false},
        {"colour indices, 8-bit red entries, 16-bit green and blue",
         {.photometric = PHOTOMETRIC_PALETTE, .wideMap = true, .narrow = 1}, false},
        {"colour indices, 8-bit red and green entries, 16-bit blue",
         {.photometric = PHOTOMETRIC_PALETTE, .wideMap = true, .narrow = 3}, false},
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
        for (const Bitmap& b : theirs) WithHighBytePalette(b.get(), c.page);
        for (const Bitmap& b : theirsWithout) WithHighBytePalette(b.get(), c.page);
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
            EXPECT_EQ(e.what, "Could not load image: '" + bare +
                                  "'. Possible data corruption. (the image library on page 1: Can not read "
                                  "scanlines from a tiled image; Parsing error)");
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
        EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption. (the image library on page " +
                              std::to_string(damaged + 1) + ": Using code not yet in table)");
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
        int locksWithTags;          // ... of the file with them (min-is-black pages all read straight in)
    } cases[] = {
        {"min-is-black", {.rowsPerStrip = 5}, {}, 0, 0},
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

// Pages whose SamplesPerPixel does not fit their photometric interpretation:
// RGB of two samples (PIL's RGB file of 53 x 37 whose tag says 2) or of one,
// grey (min-is-black, min-is-white) of two samples without ExtraSamples; the
// only page of a file or the second of three. FreeImage's reader sizes its
// bitmap by the one and its strip buffer by the other and copies past the
// buffer: each is refused naming both tags before FreeImage loads or locks
// any page (under valgrind: with no memcheck error). Grey and alpha (two
// samples, ExtraSamples 2) is not refused for its samples.
TEST(FreeImageDecoders, TiffPagesWhoseSamplesDoNotFitTheirPhotometricAreRefusedBeforeAnyLock) {
    TempDir dir;
    const std::string path = dir.File("samples.tif");
    const struct {
        const char* name;
        std::uint16_t photometric, written, stated;  // samples written, and what the tag is changed to
        const char* holds;
    } cases[] = {
        {"RGB stated as 2 samples", PHOTOMETRIC_RGB, 3, 2,
         "SamplesPerPixel 2 with PhotometricInterpretation 2 (RGB), which has three samples a pixel"},
        {"RGB stated as 1 sample", PHOTOMETRIC_RGB, 3, 1,
         "SamplesPerPixel 1 with PhotometricInterpretation 2 (RGB), which has three samples a pixel"},
        {"min-is-black of 2 samples", PHOTOMETRIC_MINISBLACK, 2, 2,
         "SamplesPerPixel 2 with PhotometricInterpretation 1 (min-is-black) and no ExtraSamples"},
        {"min-is-white of 2 samples", PHOTOMETRIC_MINISWHITE, 2, 2,
         "SamplesPerPixel 2 with PhotometricInterpretation 0 (min-is-white) and no ExtraSamples"},
    };
    for (const auto& c : cases)
        for (const int pages : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pages) + " pages");
            formattest::StTiffPage good;
            good.w = 53, good.h = 37, good.samples = c.photometric == PHOTOMETRIC_RGB ? 3 : 1;
            good.photometric = c.photometric, good.rowsPerStrip = 8;
            good.data = std::string(std::size_t(53) * 37 * good.samples, '\x5a');
            formattest::StTiffPage bad = good;
            bad.samples = c.written;
            bad.data = std::string(std::size_t(53) * 37 * c.written, '\x33');
            const int badPage = pages == 1 ? 0 : 1;
            std::vector<formattest::StTiffPage> fixture(static_cast<std::size_t>(pages), good);
            fixture[static_cast<std::size_t>(badPage)] = bad;
            std::string bytes = formattest::WriteTiffPages(path, fixture, "wl");
            ASSERT_FALSE(bytes.empty());
            if (c.stated != c.written) {
                // The entry of SamplesPerPixel (a SHORT in the entry) of the bad page.
                auto get = [&](std::size_t at, int n) {
                    std::uint32_t v = 0;
                    for (int i = 0; i < n; ++i) v |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << 8 * i;
                    return v;
                };
                std::size_t ifd = get(4, 4);
                for (int p = 0; p < badPage; ++p) ifd = get(ifd + 2 + 12 * get(ifd, 2), 4);
                bool changed = false;
                for (std::uint32_t i = 0; i < get(ifd, 2); ++i) {
                    const std::size_t e = ifd + 2 + 12 * i;
                    if (get(e, 2) != TIFFTAG_SAMPLESPERPIXEL) continue;
                    bytes[e + 8] = static_cast<char>(c.stated);
                    changed = true;
                }
                ASSERT_TRUE(changed);
                telvtest::WriteFile(path, bytes);
            }
            const int locksBefore = g_tiffPageLocks, loadsBefore = g_tiffPixelLoads;
#if defined(VALGRIND_COUNT_ERRORS)
            const unsigned errorsBefore = RUNNING_ON_VALGRIND ? VALGRIND_COUNT_ERRORS : 0;
#endif
            telvtest::ThrownEx e;
            EXPECT_EQ(Loaded(path, e), nullptr);
#if defined(VALGRIND_COUNT_ERRORS)
            if (RUNNING_ON_VALGRIND) {
                EXPECT_EQ(VALGRIND_COUNT_ERRORS, errorsBefore) << "memcheck errors";
            }
#endif
            EXPECT_EQ(e.kind, telvtest::ExKind::Io);
            EXPECT_EQ(e.what, "The TIFF file '" + path + "' cannot be read: page " + std::to_string(badPage + 1) +
                                  " holds " + c.holds + "!");
            EXPECT_EQ(g_tiffPageLocks - locksBefore, 0);
            EXPECT_EQ(g_tiffPixelLoads - loadsBefore, 0);
        }
    // Grey and alpha: ExtraSamples says what the second sample is.
    formattest::StTiffPage alpha;
    alpha.w = 5, alpha.h = 3, alpha.samples = 2, alpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    alpha.data = std::string(30, '\x40');
    ASSERT_FALSE(formattest::WriteTiffPages(path, {alpha}, "wl").empty());
    telvtest::ThrownEx e;
    Loaded(path, e);
    EXPECT_EQ(e.what.find("SamplesPerPixel"), std::string::npos) << e.what;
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
# The colour map's 16-bit entries (v * 256) in 8 bits, as PIL reads them.
cm = np.array(Image.open(path).tag_v2[320], dtype=np.int64).reshape(3, 256)
assert 277 not in Image.open(path).tag_v2 and cm.max() > 255
np.stack([cm[k][indices] >> 8 for k in range(3)], axis=-1).astype(np.uint8).tofile(path + ".raw")
assert (np.asarray(Image.open(path).convert("RGB")) == np.fromfile(path + ".raw", np.uint8).reshape(21, 33, 3)).all()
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
