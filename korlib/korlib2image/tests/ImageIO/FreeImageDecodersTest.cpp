// The loader's own decoders of formats whose FreeImage readers ask for a byte
// at a time: each must make FreeImage's bitmap of the same bytes, byte for
// byte (extents, depth, palette, every scan line), or leave the file to
// FreeImage (null). Damaged files (cut short, offsets and runs out of range)
// are decoded as FreeImage decodes them or left to it, never read or written
// out of bounds (the tests run under valgrind too).
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::TempDir;

// (A named namespace: the test files are compiled in batches.)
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
// pitch, palette and every byte of every scan line.
std::string Difference(FIBITMAP* a, FIBITMAP* b) {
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
    if (FreeImage_IsTransparent(a) != FreeImage_IsTransparent(b)) return "transparency";
    if (FreeImage_GetTransparencyCount(a) != FreeImage_GetTransparencyCount(b) ||
        std::memcmp(FreeImage_GetTransparencyTable(a), FreeImage_GetTransparencyTable(b),
                    FreeImage_GetTransparencyCount(a)) != 0)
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

}  // namespace
}  // namespace freeimagedecoders
