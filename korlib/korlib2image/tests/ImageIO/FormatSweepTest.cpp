// A sweep over the formats that FreeImage recognises by their content: for
// each, its signature followed by zeros, by 0xFF bytes and by noise, and a
// valid file cut short, are loaded in a child process with a deadline. Every
// load must end, refused or loaded, without a crash; a cut file of a format
// that stores its pixels as they are (or in runs) must be refused while it is
// shorter than its pixels; and no file of a format that spends at least one
// bit on a pixel may load as more pixels than eight times its bytes.
//
// The compact set runs with the suite. TELV_FORMAT_SWEEP=full walks every
// length (scripts/format-sweep.sh).
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "../LoadInChild.h"
#include "telvtest/TestUtil.h"

namespace formatsweep {

bool FullSweep() {
    const char* v = std::getenv("TELV_FORMAT_SWEEP");
    return v != nullptr && std::string(v) == "full";
}

// A hung load is ended after this; sound loads of these small files take
// milliseconds, even under the sanitizers.
constexpr unsigned c_deadline = 10;

std::string Le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

std::string Be(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// A bitmap of FreeImage's with distinct values in every byte of its rows.
FIBITMAP* Pattern(FREE_IMAGE_TYPE type, int bpp, unsigned w, unsigned h) {
    FIBITMAP* b = FreeImage_AllocateT(type, static_cast<int>(w), static_cast<int>(h), bpp);
    if (b == nullptr) return nullptr;
    if (type == FIT_BITMAP && bpp <= 8) {
        RGBQUAD* p = FreeImage_GetPalette(b);
        const unsigned n = 1u << bpp;
        for (unsigned i = 0; i < n; ++i) p[i].rgbRed = p[i].rgbGreen = p[i].rgbBlue = static_cast<BYTE>(i * 255 / (n - 1));
    }
    for (unsigned y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, static_cast<int>(y));
        for (unsigned x = 0; x < FreeImage_GetLine(b); ++x) line[x] = static_cast<BYTE>(x * 7 + y * 13 + 1);
        if (type == FIT_FLOAT || type == FIT_RGBF) {
            float* f = reinterpret_cast<float*>(line);
            for (unsigned x = 0; x < FreeImage_GetLine(b) / 4; ++x) f[x] = 0.01f * static_cast<float>(x + 3 * y + 1);
        }
    }
    return b;
}

// The file FreeImage writes for the bitmap, empty when it writes none.
std::string Saved(FREE_IMAGE_FORMAT fif, FREE_IMAGE_TYPE type, int bpp, int flags, unsigned w = 13, unsigned h = 7) {
    FIBITMAP* b = Pattern(type, bpp, w, h);
    std::string out;
    FIMEMORY* m = FreeImage_OpenMemory();
    if (b != nullptr && FreeImage_SaveToMemory(fif, b, m, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(m, &data, &size);
        out.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(m);
    if (b != nullptr) FreeImage_Unload(b);
    return out;
}

// Hand-made files of formats that FreeImage does not write, 13 x 7 pixels.
std::string Koala() {
    std::string f("\x00\x60", 2);
    for (int i = 0; i < 10001; ++i) f.push_back(static_cast<char>(i * 37 + 11));
    return f;
}

// A Sun raster of 8-bit grey, rows padded to 16 bits.
std::string Ras() {
    std::string f = Be(0x59A66A95u, 4) + Be(13, 4) + Be(7, 4) + Be(8, 4) + Be(14 * 7, 4) + Be(1, 4) + Be(0, 4) + Be(0, 4);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 14; ++x) f.push_back(static_cast<char>(x * 7 + y * 13 + 1));
    return f;
}

// A PCX of 8-bit indices, run-length coded, with its 256-colour palette.
std::string Pcx() {
    std::string f = std::string("\x0a\x05\x01\x08", 4) + Le(0, 2) + Le(0, 2) + Le(12, 2) + Le(6, 2) + Le(72, 2) +
                    Le(72, 2) + std::string(48, '\0') + std::string(1, '\0') + std::string(1, '\x01') + Le(14, 2) +
                    Le(1, 2) + std::string(58, '\0');
    for (int y = 0; y < 7; ++y) {
        f += std::string("\xc3", 1) + static_cast<char>(y + 1);  // a run of 3
        for (int x = 3; x < 14; ++x) f.push_back(static_cast<char>((x * 7 + y * 13 + 1) & 0x3F));
    }
    f += '\x0c';
    for (int i = 0; i < 256; ++i) f += std::string(3, static_cast<char>(i));
    return f;
}

std::string Xbm() {
    return "#define t_width 13\n#define t_height 7\nstatic char t_bits[] = {\n"
           "0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde };\n";
}

// An SGI file of one 8-bit channel stored verbatim.
std::string Sgi() {
    std::string f = Be(474, 2) + std::string(1, '\0') + std::string(1, '\x01') + Be(2, 2) + Be(13, 2) + Be(7, 2) +
                    Be(1, 2) + Be(0, 4) + Be(255, 4);
    f += std::string(512 - f.size(), '\0');
    for (int i = 0; i < 13 * 7; ++i) f.push_back(static_cast<char>(i * 3 + 1));
    return f;
}

// A BMP of 8-bit indices in run-length rows (a run of 3 and one of 10),
// closed by the end of the bitmap. (FreeImage's own run-length writer, and
// rows closed by their end code, give files its reader refuses.)
std::string BmpRle8() {
    std::string rows;
    for (int y = 0; y < 7; ++y)
        rows += std::string("\x03", 1) + static_cast<char>(y * 30) + std::string("\x0a", 1) + static_cast<char>(y + 1);
    rows += std::string("\x00\x01", 2);
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += std::string(3, static_cast<char>(i)) + '\0';
    const std::size_t offset = 14 + 40 + palette.size();
    return "BM" + Le(offset + rows.size(), 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) + Le(13, 4) + Le(7, 4) + Le(1, 2) +
           Le(8, 2) + Le(1, 4) + Le(rows.size(), 4) + Le(2835, 4) + Le(2835, 4) + Le(256, 4) + Le(0, 4) + palette + rows;
}

// A PNG-style chunk: length, type, data and the CRC of type and data.
std::string Chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : type + data) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return Be(data.size(), 4) + type + data + Be(~crc, 4);
}

// An MNG of one frame: its header chunk, the chunks of a PNG file after the
// PNG signature, and the closing chunk.
std::string Mng() {
    const std::string png = Saved(FIF_PNG, FIT_BITMAP, 24, 0);
    if (png.size() <= 8) return "";
    return "\x8aMNG\r\n\x1a\n" +
           Chunk("MHDR", Be(13, 4) + Be(7, 4) + Be(1, 4) + Be(0, 4) + Be(1, 4) + Be(0, 4) + Be(1, 4)) + png.substr(8) +
           Chunk("MEND", "");
}

// A Photoshop file of 8-bit RGB channels stored as they are, without
// colour data, resources or layers. (FreeImage's writer loses a buffer of
// every file it writes.)
std::string Psd() {
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(3, 2) + Be(7, 4) + Be(13, 4) + Be(8, 2) + Be(3, 2) +
                    Be(0, 4) + Be(0, 4) + Be(0, 4) + Be(0, 2);
    for (int i = 0; i < 3 * 13 * 7; ++i) f.push_back(static_cast<char>(i * 5 + 1));
    return f;
}

// A PICT of 8-bit indices with its grey colour table, rows of 14 bytes
// packed as a run of 4 and 10 bytes as they are.
std::string Pict() {
    const std::string frame = Be(0, 2) + Be(0, 2) + Be(7, 2) + Be(13, 2);
    std::string f = std::string(512, '\0') + Be(0, 2) + frame + Be(0x0011, 2) + Be(0x02FF, 2);
    f += Be(0x0C00, 2) + Be(0xFFFE, 2) + Be(0, 2) + Be(72 << 16, 4) + Be(72 << 16, 4) + frame + Be(0, 4);
    // The pixel map: row bytes (top bit: a map), bounds, version, packing,
    // packed size, resolutions, pixel type and size, components, and so on.
    f += Be(0x0098, 2) + Be(0x8000 | 14, 2) + frame + Be(0, 2) + Be(0, 2) + Be(0, 4) + Be(72 << 16, 4) +
         Be(72 << 16, 4) + Be(0, 2) + Be(8, 2) + Be(1, 2) + Be(8, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4);
    f += Be(0, 4) + Be(0, 2) + Be(255, 2);
    for (int i = 0; i < 256; ++i) f += Be(i, 2) + Be(i * 257, 2) + Be(i * 257, 2) + Be(i * 257, 2);
    f += frame + frame + Be(0, 2);
    for (int y = 0; y < 7; ++y) {
        std::string row = std::string(1, '\xfd') + static_cast<char>(y * 13 + 1) + '\x09';
        for (int x = 4; x < 14; ++x) row.push_back(static_cast<char>(x * 7 + y * 13 + 1));
        f += static_cast<char>(row.size()) + row;
    }
    return f + Be(0x00FF, 2);
}

struct StValid {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    std::string bytes;
    // The bytes up to the end of the pixels of a file that stores them as
    // they are or in runs (a cut shorter than that must be refused); 0 for
    // other compressions.
    std::size_t pixelsEnd;
};

std::vector<StValid> ValidFiles() {
    const std::string tga = Saved(FIF_TARGA, FIT_BITMAP, 24, 0);
    std::vector<StValid> v = {
        {"bmp-24", FIF_BMP, Saved(FIF_BMP, FIT_BITMAP, 24, 0), 0},
        {"bmp-8", FIF_BMP, Saved(FIF_BMP, FIT_BITMAP, 8, 0), 0},
        {"bmp-1", FIF_BMP, Saved(FIF_BMP, FIT_BITMAP, 1, 0), 0},
        {"bmp-rle8", FIF_BMP, BmpRle8(), 0},
        {"ico", FIF_ICO, Saved(FIF_ICO, FIT_BITMAP, 24, 0, 16, 16), 0},
        {"jpeg", FIF_JPEG, Saved(FIF_JPEG, FIT_BITMAP, 24, 0), 0},
        {"jng", FIF_JNG, Saved(FIF_JNG, FIT_BITMAP, 24, 0), 0},
        {"koala", FIF_KOALA, Koala(), 0},
        {"pbm-text", FIF_PBM, Saved(FIF_PBM, FIT_BITMAP, 1, PNM_SAVE_ASCII), 0},
        {"pgm-text", FIF_PBM, Saved(FIF_PGM, FIT_BITMAP, 8, PNM_SAVE_ASCII), 0},
        {"pbm-raw", FIF_PBM, Saved(FIF_PBMRAW, FIT_BITMAP, 1, PNM_SAVE_RAW), 0},
        {"pgm-raw", FIF_PBM, Saved(FIF_PGMRAW, FIT_BITMAP, 8, PNM_SAVE_RAW), 0},
        {"pgm-raw-16", FIF_PBM, Saved(FIF_PGMRAW, FIT_UINT16, 16, PNM_SAVE_RAW), 0},
        {"ppm-raw", FIF_PBM, Saved(FIF_PPMRAW, FIT_BITMAP, 24, PNM_SAVE_RAW), 0},
        {"pcx", FIF_PCX, Pcx(), 0},
        {"png", FIF_PNG, Saved(FIF_PNG, FIT_BITMAP, 24, 0), 0},
        {"ras", FIF_RAS, Ras(), 0},
        {"tga", FIF_TARGA, tga, tga.size() - 26},  // the pixels, then the footer
        {"tga-rle", FIF_TARGA, Saved(FIF_TARGA, FIT_BITMAP, 24, TARGA_SAVE_RLE), 0},
        {"tiff", FIF_TIFF, Saved(FIF_TIFF, FIT_BITMAP, 24, TIFF_NONE), 0},
        // (FreeImage writes the directory after the strips.)
        {"tiff-first", FIF_TIFF, formattest::TiffDirectoryFirst(13, 7, 3, 1), 0},
        {"tiff-first-packbits", FIF_TIFF, formattest::TiffDirectoryFirst(13, 7, 3, 32773), 0},
        {"psd", FIF_PSD, Psd(), 0},
        {"xbm", FIF_XBM, Xbm(), 0},
        {"xpm", FIF_XPM, Saved(FIF_XPM, FIT_BITMAP, 8, 0), 0},
        {"dds", FIF_DDS, formattest::DdsFile(13, 7, ""), 0},
        // (The reader takes the whole blocks of 4 x 4 inside the extents.)
        {"dds-dxt1", FIF_DDS, formattest::DdsFile(13, 7, "DXT1"), 128 + 3 * 1 * 8},
        {"dds-dxt5", FIF_DDS, formattest::DdsFile(13, 7, "DXT5"), 128 + 3 * 1 * 16},
        {"gif", FIF_GIF, Saved(FIF_GIF, FIT_BITMAP, 8, 0), 0},
        {"hdr", FIF_HDR, Saved(FIF_HDR, FIT_RGBF, 96, 0), 0},
        {"sgi", FIF_SGI, Sgi(), 0},
        {"exr-piz", FIF_EXR, Saved(FIF_EXR, FIT_FLOAT, 32, EXR_DEFAULT), 0},
        {"exr-none", FIF_EXR, Saved(FIF_EXR, FIT_FLOAT, 32, EXR_NONE), 0},
        {"pfm", FIF_PFM, Saved(FIF_PFM, FIT_FLOAT, 32, 0), 0},
        {"webp", FIF_WEBP, Saved(FIF_WEBP, FIT_BITMAP, 24, 0), 0},
        // (The JPEG-2000 writer takes no image smaller than its tiles.)
        {"j2k", FIF_J2K, Saved(FIF_J2K, FIT_BITMAP, 24, 0, 40, 40), 0},
        {"jp2", FIF_JP2, Saved(FIF_JP2, FIT_BITMAP, 24, 0, 40, 40), 0},
        {"mng", FIF_MNG, Mng(), 0},
        {"iff", FIF_IFF, formattest::Ilbm(7), 0},
        {"pict", FIF_PICT, Pict(), 0},
    };
    // Files whose pixels end with the file.
    const std::set<std::string> whole = {"bmp-24", "bmp-8", "bmp-1", "koala", "pbm-raw", "pgm-raw", "pgm-raw-16",
                                         "ppm-raw", "ras", "dds", "sgi", "exr-none", "pfm", "psd", "iff",
                                         "tiff-first", "tiff-first-packbits"};
    for (StValid& f : v)
        if (whole.count(f.name)) f.pixelsEnd = f.bytes.size();
    // Pixels followed by more: the icon's mask, the end code of the BMP's
    // runs (the last pixel is there before it), the Targa footer, the PCX
    // palette and the PICT's closing opcode.
    const std::pair<std::string, std::size_t> before[] = {
        {"ico", 16 * 4}, {"bmp-rle8", 2}, {"tga-rle", 26}, {"pcx", 769}, {"pict", 2}};
    for (StValid& f : v)
        for (const auto& [name, after] : before)
            if (name == f.name) f.pixelsEnd = f.bytes.size() - after;
    return v;
}

// Formats whose files spend at least one bit on every pixel (no runs or
// other compression).
bool AtLeastABitAPixel(FREE_IMAGE_FORMAT fif) {
    switch (fif) {
        case FIF_KOALA: case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
        case FIF_XBM: case FIF_XPM: case FIF_DDS: case FIF_PFM:
            return true;
        default:
            return false;
    }
}

// What went wrong with one load, or the empty text.
std::string Fault(const std::string& report, FREE_IMAGE_FORMAT fif, std::size_t size, std::size_t pixelsEnd) {
    if (report.find("did not end normally") != std::string::npos || report.rfind("no ", 0) == 0 ||
        report == "another exception")
        return "ended badly: " + report;
    long long w = 0, h = 0, d = 1;
    if (std::sscanf(report.c_str(), "loaded %lld x %lld x %lld", &w, &h, &d) < 2) return "";
    if (size < pixelsEnd) return "loaded from " + std::to_string(size) + " of " + std::to_string(pixelsEnd) + " bytes";
    if (AtLeastABitAPixel(fif) && static_cast<unsigned long long>(w * h * d) > 8ull * size)
        return report + " from " + std::to_string(size) + " bytes";
    return "";
}

struct StSignature {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    std::string bytes;
};

std::vector<StSignature> Signatures() {
    std::string pict(512, '\0');
    pict += Be(0, 2) + Be(0, 2) + Be(0, 2) + Be(7, 2) + Be(13, 2) + Be(0x0011, 2) + Be(0x02FF, 2) + Be(0x0C00, 2);
    return {
        {"bmp", FIF_BMP, "BM"},
        {"ico", FIF_ICO, std::string("\0\0\x01\0\x01\0", 6)},
        {"jpeg", FIF_JPEG, "\xff\xd8\xff"},
        {"jng", FIF_JNG, "\x8bJNG\r\n\x1a\n"},
        {"koala", FIF_KOALA, std::string("\x00\x60", 2)},
        {"iff", FIF_IFF, "FORM" + Be(100, 4) + "ILBM"},
        {"mng", FIF_MNG, "\x8aMNG\r\n\x1a\n"},
        // (FreeImage takes every PNM file for its first PNM format.)
        {"p1", FIF_PBM, "P1"}, {"p2", FIF_PBM, "P2"}, {"p3", FIF_PBM, "P3"},
        {"p4", FIF_PBM, "P4"}, {"p5", FIF_PBM, "P5"}, {"p6", FIF_PBM, "P6"},
        {"pcx", FIF_PCX, "\x0a\x05\x01\x08"},
        {"png", FIF_PNG, "\x89PNG\r\n\x1a\n"},
        {"ras", FIF_RAS, "\x59\xa6\x6a\x95"},
        {"tiff-le", FIF_TIFF, std::string("II*\0", 4)},
        {"tiff-be", FIF_TIFF, std::string("MM\0*", 4)},
        {"psd", FIF_PSD, "8BPS"},
        {"xbm", FIF_XBM, "#define "},
        {"xpm", FIF_XPM, "/* XPM */"},
        {"dds", FIF_DDS, formattest::DdsFile(13, 7, "").substr(0, 84)},
        {"gif", FIF_GIF, "GIF89a"},
        {"hdr", FIF_HDR, "#?RADIANCE\n"},
        {"sgi", FIF_SGI, "\x01\xda"},
        {"exr", FIF_EXR, "v/1\x01"},
        {"exr-v2", FIF_EXR, std::string("v/1\x01\x02\0\0\0", 8)},
        {"j2k", FIF_J2K, "\xff\x4f\xff\x51"},
        {"jp2", FIF_JP2, std::string("\0\0\0\x0cjP  \r\n\x87\n", 12)},
        {"pfm", FIF_PFM, "PF\n"},
        {"pict", FIF_PICT, pict},
        {"webp", FIF_WEBP, std::string("RIFF\0\0\0\0WEBPVP8 ", 16)},
        // (Targa files have no signature: a header of 24-bit pixels.)
        {"tga", FIF_TARGA, std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x0d\0\x07\0\x18\0", 18)},
        {"raw-raf", FIF_RAW, "FUJIFILMCCD-RAW "},
        {"raw-x3f", FIF_RAW, "FOVb"},
        {"raw-mrw", FIF_RAW, std::string("\0MRM\0", 5)},
        {"jxr", FIF_JXR, "II\xbc\x01"},
    };
}

// The lengths a valid file of n bytes is cut to.
std::vector<std::size_t> Cuts(std::size_t n) {
    std::set<std::size_t> cuts;
    if (FullSweep()) {
        for (std::size_t k = 8; k <= 256 && k < n; ++k) cuts.insert(k);
    } else {
        for (std::size_t k : {8, 12, 20, 33, 64, 130}) cuts.insert(k);
    }
    for (std::size_t i = 1; i < 16; i += FullSweep() ? 1 : 3) cuts.insert(n * i / 16);
    for (std::size_t percent : {30, 60, 90}) cuts.insert(n * percent / 100);
    cuts.erase(0);
    std::vector<std::size_t> v;
    for (std::size_t k : cuts)
        if (k < n) v.push_back(k);
    return v;
}

}  // namespace formatsweep

// Each valid file loads whole, and each cut of it ends: refused while it is
// shorter than its uncompressed pixels.
TEST(FormatSweep, CutsOfValidFilesEndAndUncompressedOnesAreRefused) {
    using namespace formatsweep;
    telvtest::TempDir dir;
    const std::string path = dir.File("cut.img");
    for (const StValid& f : ValidFiles()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty()) << "FreeImage wrote no file";
        telvtest::WriteFile(path, f.bytes);
        ASSERT_EQ(FreeImage_GetFileType(path.c_str(), 0), f.fif);
        // (The loader takes no colour images of floating-point samples.)
        const std::string whole = formattest::LoadInChild(path, c_deadline, true);
        EXPECT_TRUE(whole.rfind("loaded ", 0) == 0 || (f.fif == FIF_HDR && whole == "The given colordepth is not supported."))
            << whole;
        for (const std::size_t n : Cuts(f.bytes.size())) {
            telvtest::WriteFile(path, f.bytes.substr(0, n));
            const std::string report = formattest::LoadInChild(path, c_deadline, true);
            EXPECT_EQ(Fault(report, f.fif, n, f.pixelsEnd), "") << "cut to " << n << " of " << f.bytes.size();
        }
    }
}

// A signature followed by zeros, by 0xFF bytes or by noise is refused or
// loaded, never a hang or a crash.
TEST(FormatSweep, SignaturesFollowedByZerosOnesOrNoiseEnd) {
    using namespace formatsweep;
    telvtest::TempDir dir;
    const std::string path = dir.File("signature.img");
    std::mt19937 random(20261230);
    for (const StSignature& s : Signatures()) {
        SCOPED_TRACE(s.name);
        telvtest::WriteFile(path, s.bytes + std::string(64, '\0'));
        EXPECT_EQ(FreeImage_GetFileType(path.c_str(), 0), s.fif) << "the signature is not the format's";
        std::vector<std::size_t> lengths;
        if (FullSweep()) {
            for (std::size_t n = s.bytes.size(); n <= std::max<std::size_t>(64, s.bytes.size() + 16); ++n) lengths.push_back(n);
        } else {
            lengths = {s.bytes.size(), std::max<std::size_t>(s.bytes.size() + 1, 16), std::max<std::size_t>(s.bytes.size() + 8, 64)};
        }
        for (const std::size_t n : lengths) {
            for (int fill = 0; fill < 3; ++fill) {
                std::string bytes = s.bytes;
                while (bytes.size() < n)
                    bytes.push_back(fill == 0 ? '\0' : fill == 1 ? '\xff' : static_cast<char>(random() & 0xFF));
                telvtest::WriteFile(path, bytes);
                const std::string report = formattest::LoadInChild(path, c_deadline, true);
                EXPECT_EQ(Fault(report, s.fif, n, 0), "") << n << " bytes, fill " << fill;
            }
        }
    }
}
