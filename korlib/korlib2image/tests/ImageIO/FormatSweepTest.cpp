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
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "../LoadInChild.h"
#include "SecondFormFixtures.h"
#include "telvtest/TestUtil.h"

namespace formatsweep {

bool FullSweep() {
    const char* v = std::getenv("TELV_FORMAT_SWEEP");
    return v != nullptr && std::string(v) == "full";
}

// A hung load is ended after this; sound loads of these small files take
// milliseconds, even under the sanitizers.
constexpr unsigned c_deadline = 10;

using formattest::Be;
using formattest::Le;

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
// each but the last ended by its end code, closed by the end of the bitmap.
// (FreeImage's own run-length writer, and a last row closed by its end
// code, give files its reader refuses.)
std::string BmpRle8() {
    std::string rows;
    for (int y = 0; y < 7; ++y)
        rows += std::string("\x03", 1) + static_cast<char>(y * 30) + std::string("\x0a", 1) + static_cast<char>(y + 1) +
                (y < 6 ? std::string("\x00\x00", 2) : std::string());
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

// A colour-mapped Targa of w x h 8-bit indices (image type 9) after an
// image id of idLength bytes and a grey map of 256 24-bit entries, in
// repeat packets of 5 pixels that run on across the rows (the last one
// shorter), without a footer.
std::string TgaMapped(unsigned w, unsigned h, unsigned idLength) {
    std::string f = std::string(1, static_cast<char>(idLength)) + "\x01\x09" + Le(0, 2) + Le(256, 2) + "\x18" +
                    Le(0, 2) + Le(0, 2) + Le(w, 2) + Le(h, 2) + "\x08\x20" + std::string(idLength, 'i');
    for (int i = 0; i < 256; ++i) f += std::string(3, static_cast<char>(i));
    for (unsigned done = 0, k = 0; done < w * h; ++k) {
        const unsigned n = std::min(5u, w * h - done);
        f += static_cast<char>(0x80 | (n - 1));
        f += static_cast<char>(k * 7 + 1);
        done += n;
    }
    return f;
}

// A version 2 Targa (the footer's signature) of 37 x 23 8-bit indices
// stored as they are, with a postage stamp of w x h pixels holding `held`
// bytes of rows, and an extension area that names it (or an extension
// offset past the end of the file).
std::string TgaWithStamp(unsigned w, unsigned h, unsigned held, bool extension) {
    std::string f = std::string("\0\x01\x01", 3) + Le(0, 2) + Le(256, 2) + "\x18" + Le(0, 2) + Le(0, 2) + Le(37, 2) +
                    Le(23, 2) + "\x08\x20";
    for (int i = 0; i < 256; ++i) f += std::string(3, static_cast<char>(i));
    for (unsigned i = 0; i < 37 * 23; ++i) f.push_back(static_cast<char>(i * 7 + 1));
    const std::size_t stamp = f.size();
    f += static_cast<char>(w);
    f += static_cast<char>(h);
    for (unsigned i = 0; i < held; ++i) f.push_back(static_cast<char>(i));
    const std::size_t area = f.size();
    std::string e = Le(495, 2) + std::string(484, '\0') + Le(stamp, 4) + std::string(5, '\0');
    if (extension) f += e;
    return f + Le(extension ? area : area + 4096, 4) + Le(0, 4) + std::string("TRUEVISION-XFILE.\0", 18);
}

// A version 2 Targa of 3 x 2 pixels of `depth` bits (8: grey, image type
// 3; else true colour, type 2) stored as they are, then its extension area,
// then the postage stamp it names, of w x h pixels holding `held` bytes of
// rows, right before the footer.
std::string TgaWithStampLast(unsigned depth, unsigned w, unsigned h, unsigned held) {
    std::string f = std::string("\0\0", 2) + static_cast<char>(depth == 8 ? 3 : 2) + Le(0, 2) + Le(0, 2) +
                    std::string(1, '\0') + Le(0, 2) + Le(0, 2) + Le(3, 2) + Le(2, 2) + static_cast<char>(depth) +
                    static_cast<char>(depth == 32 ? 0x28 : 0x20);
    for (unsigned i = 0; i < 3 * 2 * ((depth + 7) / 8); ++i) f.push_back(static_cast<char>(i * 7 + 1));
    const std::size_t area = f.size(), stamp = area + 495;
    f += Le(495, 2) + std::string(484, '\0') + Le(stamp, 4) + std::string(5, '\0');
    f += static_cast<char>(w);
    f += static_cast<char>(h);
    for (unsigned i = 0; i < held; ++i) f.push_back(static_cast<char>(i * 3 + 5));
    return f + Le(area, 4) + Le(0, 4) + std::string("TRUEVISION-XFILE.\0", 18);
}

// The same file with its footer naming the extension area at `fromEnd`
// bytes before the end of the file.
std::string TgaWithExtensionAt(std::string f, std::size_t fromEnd) {
    const std::string at = Le(f.size() - fromEnd, 4);
    return f.replace(f.size() - 26, 4, at);
}

// A PCX of w x h 24-bit pixels in three planes of 8 bits, run-length coded
// row by row (bytes per line: w rounded up to even).
std::string Pcx24(unsigned w, unsigned h) {
    const unsigned perLine = w + (w & 1);
    std::string f = std::string("\x0a\x05\x01\x08", 4) + Le(0, 2) + Le(0, 2) + Le(w - 1, 2) + Le(h - 1, 2) + Le(72, 2) +
                    Le(72, 2) + std::string(48, '\0') + std::string(1, '\0') + "\x03" + Le(perLine, 2) + Le(1, 2) +
                    std::string(58, '\0');
    for (unsigned y = 0; y < h; ++y)
        for (unsigned plane = 0; plane < 3; ++plane) {
            std::string row;
            for (unsigned x = 0; x < perLine; ++x)
                row.push_back(static_cast<char>(x < w ? ((x / 4) * 9 + y * 5 + plane * 60) & 0xFF : 0));
            for (std::size_t i = 0; i < row.size();) {
                std::size_t j = i + 1;
                while (j < row.size() && row[j] == row[i] && j - i < 63) ++j;
                const auto v = static_cast<unsigned char>(row[i]);
                if (j - i > 1 || v >= 0xC0) f += static_cast<char>(0xC0 | (j - i));
                f += row[i];
                i = j;
            }
        }
    return f;
}

// ByteRun1: repeat packets (257 - n, the byte) for runs of 2 to 128, literal
// ones (n - 1, n bytes) between them.
std::string ByteRun1(const std::string& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size();) {
        std::size_t j = i + 1;
        while (j < row.size() && row[j] == row[i] && j - i < 128) ++j;
        if (j - i >= 2) {
            out += static_cast<char>(257 - (j - i));
            out += row[i];
            i = j;
            continue;
        }
        std::size_t k = i + 1;
        while (k < row.size() && k - i < 128 && !(k + 1 < row.size() && row[k] == row[k + 1])) ++k;
        out += static_cast<char>(k - i - 1);
        out += row.substr(i, k - i);
        i = k;
    }
    return out;
}

// An IFF ILBM file of w x h pixels in `planes` bit planes (and a mask plane
// with mask), ByteRun1 coded plane row by plane row, with a grey colour map.
std::string IlbmRuns(unsigned w, unsigned h, unsigned planes, bool mask) {
    const unsigned rowBytes = (w + 15) / 16 * 2, all = planes + (mask ? 1 : 0);
    std::string body;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned plane = 0; plane < all; ++plane) {
            std::string row(rowBytes, '\0');
            for (unsigned x = 0; x < w; ++x) {
                const unsigned v = ((x / 3) * 11 + y * 7) & 0xFF;
                if ((plane < planes ? v >> plane & 1 : x % 5 != 0) != 0) row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
            }
            body += ByteRun1(row);
        }
    if (body.size() % 2 != 0) body += '\0';
    std::string cmap;
    for (unsigned i = 0; i < (1u << planes); ++i) cmap += std::string(3, static_cast<char>(i * 255 / ((1u << planes) - 1)));
    const std::string chunks = "ILBM" + std::string("BMHD") + Be(20, 4) + Be(w, 2) + Be(h, 2) + Be(0, 4) +
                               static_cast<char>(planes) + static_cast<char>(mask ? 1 : 0) + "\x01" + std::string(1, '\0') +
                               Be(0, 2) + "\x01\x01" + Be(w, 2) + Be(h, 2) + "CMAP" + Be(cmap.size(), 4) + cmap +
                               "BODY" + Be(body.size(), 4) + body;
    return "FORM" + Be(chunks.size(), 4) + chunks;
}

// An IFF PBM file (bytes a pixel) of w x h, ByteRun1 coded row by row.
std::string IffPbm(unsigned w, unsigned h) {
    const unsigned line = w + (w & 1);
    std::string body;
    for (unsigned y = 0; y < h; ++y) {
        std::string row;
        for (unsigned x = 0; x < line; ++x) row.push_back(static_cast<char>((x / 4) * 9 + y * 5));
        body += ByteRun1(row);
    }
    if (body.size() % 2 != 0) body += '\0';
    std::string cmap;
    for (int i = 0; i < 256; ++i) cmap += std::string(3, static_cast<char>(i));
    const std::string chunks = "PBM " + std::string("BMHD") + Be(20, 4) + Be(w, 2) + Be(h, 2) + Be(0, 4) +
                               "\x08" + std::string(1, '\0') + "\x01" + std::string(1, '\0') + Be(0, 2) + "\x01\x01" +
                               Be(w, 2) + Be(h, 2) + "CMAP" + Be(cmap.size(), 4) + cmap + "BODY" + Be(body.size(), 4) + body;
    return "FORM" + Be(chunks.size(), 4) + chunks;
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
        // (Without a SamplesPerPixel tag, which FreeImage's reader takes for
        // grey and alpha: pages the loader decodes itself.)
        {"tiff-no-samples-tag", FIF_TIFF, formattest::TiffDirectoryFirst(13, 7, 3, 1, false), 0},
        {"psd", FIF_PSD, Psd(), 0},
        {"xbm", FIF_XBM, Xbm(), 0},
        {"xpm", FIF_XPM, Saved(FIF_XPM, FIT_BITMAP, 8, 0), 0},
        {"dds", FIF_DDS, formattest::DdsFile(13, 7, ""), 0},
        // (Blocks of 4 x 4: the loader refuses other extents, which the
        // reader reads in the whole blocks inside them.)
        {"dds-dxt1", FIF_DDS, formattest::DdsFile(12, 4, "DXT1"), 128 + 3 * 1 * 8},
        {"dds-dxt5", FIF_DDS, formattest::DdsFile(12, 4, "DXT5"), 128 + 3 * 1 * 16},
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
        {"pict", FIF_PICT, formattest::PictFile(13), 0},
        {"pict-unpacked", FIF_PICT, formattest::PictFile(6), 0},
        {"tga-map-rle", FIF_TARGA, TgaMapped(37, 23, 0), 0},
        {"tga-map-rle-id", FIF_TARGA, TgaMapped(13, 7, 5), 0},
        {"pcx-24", FIF_PCX, Pcx24(37, 23), 0},
        {"iff-runs", FIF_IFF, IlbmRuns(37, 23, 8, false), 0},
        {"iff-runs-mask", FIF_IFF, IlbmRuns(13, 7, 7, true), 0},
        {"iff-pbm-runs", FIF_IFF, IffPbm(13, 7), 0},
    };
    // Files whose pixels end with the file.
    const std::set<std::string> whole = {"bmp-24", "bmp-8", "bmp-1", "koala", "pbm-raw", "pgm-raw", "pgm-raw-16",
                                         "ppm-raw", "ras", "dds", "sgi", "exr-none", "pfm", "psd", "iff",
                                         "tiff-first", "tiff-first-packbits", "tiff-no-samples-tag", "tga-map-rle",
                                         "tga-map-rle-id", "pcx-24"};
    for (StValid& f : v)
        if (whole.count(f.name)) f.pixelsEnd = f.bytes.size();
    // Pixels followed by more: the icon's mask, the end code of the BMP's
    // runs (the last pixel is there before it), the Targa footer, the PCX
    // palette and the PICTs' closing opcode (after a pad byte to an even
    // length).
    const std::pair<std::string, std::size_t> before[] = {
        {"ico", 16 * 4}, {"bmp-rle8", 2}, {"tga-rle", 26}, {"pcx", 769}, {"pict", 2}, {"pict-unpacked", 3}};
    for (StValid& f : v)
        for (const auto& [name, after] : before)
            if (name == f.name) f.pixelsEnd = f.bytes.size() - after;
    return v;
}

// A numeric field of a header: where it stands, its bytes and byte order;
// the fields of one extent group (the extents of an image) are also set
// together, so that their products wrap.
struct StField {
    std::string what;
    std::size_t at;
    int bytes;
    bool big;
    int group = 0;
};

// A decimal number in a text header.
struct StTextField {
    std::string what;
    std::size_t at, length;
};

std::uint64_t GetLe(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at + i < b.size() ? b[at + i] : 0);
    return v;
}

std::uint64_t GetBe(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(at + i < b.size() ? b[at + i] : 0);
    return v;
}

// The first `count` decimal numbers of the text from `from` on (up to
// `until`), as fields.
std::vector<StTextField> Numbers(const std::string& b, std::size_t from, std::size_t until, std::size_t count) {
    std::vector<StTextField> v;
    for (std::size_t i = from; i < std::min(until, b.size()) && v.size() < count;) {
        if (b[i] >= '0' && b[i] <= '9') {
            std::size_t j = i;
            while (j < b.size() && b[j] >= '0' && b[j] <= '9') ++j;
            v.push_back({"number " + std::to_string(v.size()), i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    return v;
}

// The PNG-style chunks from `at` on: every length, and the extents (and
// depth and colour type) of the header chunks.
void ChunkFields(const std::string& b, std::size_t at, std::vector<StField>& v) {
    for (int n = 0; at + 12 <= b.size() && n < 64; ++n) {
        const std::size_t length = GetBe(b, at, 4);
        const std::string type = b.substr(at + 4, 4);
        v.push_back({type + " length", at, 4, true});
        if (type == "IHDR" || type == "MHDR" || type == "JHDR") {
            v.push_back({type + " width", at + 8, 4, true, 1});
            v.push_back({type + " height", at + 12, 4, true, 1});
            if (type != "MHDR") {
                v.push_back({type + " depth", at + 16, 1, true});
                v.push_back({type + " colour type", at + 17, 1, true});
            }
        }
        at += 12 + length;
    }
}

// The JPEG-2000 code stream's SIZ marker at `at`.
void SizFields(const std::string& b, std::size_t at, std::vector<StField>& v) {
    if (GetBe(b, at, 2) != 0xFF4F) return;
    const char* names[] = {"Xsiz", "Ysiz", "XOsiz", "YOsiz", "XTsiz", "YTsiz", "XTOsiz", "YTOsiz"};
    v.push_back({"Lsiz", at + 4, 2, true});
    for (int i = 0; i < 8; ++i) v.push_back({names[i], at + 8 + 4 * static_cast<std::size_t>(i), 4, true, i < 2 ? 1 : 0});
    v.push_back({"Csiz", at + 40, 2, true});
    v.push_back({"Ssiz", at + 42, 1, true});
    v.push_back({"XRsiz", at + 43, 1, true});
    v.push_back({"YRsiz", at + 44, 1, true});
}

// The numeric header fields of a valid file of the sweep, found in its
// bytes.
std::vector<StField> Fields(const std::string& name, const std::string& b) {
    std::vector<StField> v;
    auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("bmp")) {
        v = {{"file size", 2, 4, false},    {"pixel offset", 10, 4, false}, {"info size", 14, 4, false},
             {"width", 18, 4, false, 1},    {"height", 22, 4, false, 1},    {"planes", 26, 2, false},
             {"bit count", 28, 2, false},   {"compression", 30, 4, false},  {"image size", 34, 4, false},
             {"colours used", 46, 4, false}};
    } else if (starts("ico")) {
        const std::size_t at = GetLe(b, 18, 4);
        v = {{"count", 4, 2, false},         {"entry width", 6, 1, false},      {"entry height", 7, 1, false},
             {"entry colours", 8, 1, false}, {"entry bit count", 12, 2, false}, {"entry bytes", 14, 4, false},
             {"entry offset", 18, 4, false}, {"header size", at, 4, false},     {"width", at + 4, 4, false, 1},
             {"height", at + 8, 4, false, 1}, {"bit count", at + 14, 2, false},  {"compression", at + 16, 4, false},
             {"colours used", at + 32, 4, false}};
    } else if (starts("tga")) {
        v = {{"id length", 0, 1, false},  {"map type", 1, 1, false},     {"image type", 2, 1, false},
             {"map first", 3, 2, false},  {"map length", 5, 2, false},   {"map entry bits", 7, 1, false},
             {"x origin", 8, 2, false},   {"y origin", 10, 2, false},    {"width", 12, 2, false, 1},
             {"height", 14, 2, false, 1}, {"pixel depth", 16, 1, false}, {"descriptor", 17, 1, false}};
        if (b.size() > 44 && b.compare(b.size() - 18, 17, "TRUEVISION-XFILE.") == 0) {
            v.push_back({"extension offset", b.size() - 26, 4, false});
            v.push_back({"developer offset", b.size() - 22, 4, false});
        }
    } else if (starts("pcx")) {
        v = {{"bits per pixel", 3, 1, false}, {"x min", 4, 2, false, 1},   {"y min", 6, 2, false, 1},
             {"x max", 8, 2, false, 1},       {"y max", 10, 2, false, 1},  {"horizontal dpi", 12, 2, false},
             {"planes", 65, 1, false},        {"bytes per line", 66, 2, false}, {"palette info", 68, 2, false}};
    } else if (starts("iff") || starts("ilbm")) {
        v.push_back({"FORM size", 4, 4, true});
        for (std::size_t at = 12; at + 8 <= b.size();) {
            const std::string type = b.substr(at, 4);
            const std::size_t size = GetBe(b, at + 4, 4);
            v.push_back({type + " size", at + 4, 4, true});
            if (type == "BMHD") {
                const std::size_t d = at + 8;
                v.push_back({"width", d, 2, true, 1});
                v.push_back({"height", d + 2, 2, true, 1});
                v.push_back({"x", d + 4, 2, true});
                v.push_back({"planes", d + 8, 1, true});
                v.push_back({"masking", d + 9, 1, true});
                v.push_back({"compression", d + 10, 1, true});
                v.push_back({"transparent colour", d + 12, 2, true});
                v.push_back({"page width", d + 16, 2, true});
            }
            at += 8 + size + (size & 1);
        }
    } else if (starts("ras")) {
        v = {{"width", 4, 4, true, 1}, {"height", 8, 4, true, 1}, {"depth", 12, 4, true},   {"length", 16, 4, true},
             {"type", 20, 4, true},    {"map type", 24, 4, true}, {"map length", 28, 4, true}};
    } else if (name == "psd") {
        v = {{"channels", 12, 2, true}, {"height", 14, 4, true, 1}, {"width", 18, 4, true, 1},
             {"depth", 22, 2, true},    {"mode", 24, 2, true},      {"colour data length", 26, 4, true},
             {"resources length", 30, 4, true}, {"layers length", 34, 4, true}, {"compression", 38, 2, true}};
    } else if (starts("dds")) {
        v = {{"header size", 4, 4, false}, {"flags", 8, 4, false},        {"height", 12, 4, false, 1},
             {"width", 16, 4, false, 1},   {"pitch", 20, 4, false},       {"depth", 24, 4, false},
             {"mipmaps", 28, 4, false},    {"format size", 76, 4, false}, {"format flags", 80, 4, false},
             {"bit count", 88, 4, false}};
    } else if (starts("sgi")) {
        v = {{"storage", 2, 1, true}, {"bytes a channel", 3, 1, true}, {"dimensions", 4, 2, true},
             {"x", 6, 2, true, 1},    {"y", 8, 2, true, 1},            {"z", 10, 2, true}};
    } else if (starts("tiff")) {
        const bool big = b[0] == 'M';
        auto get = [&](std::size_t at, int n) { return big ? GetBe(b, at, n) : GetLe(b, at, n); };
        const std::size_t ifd = get(4, 4);
        v.push_back({"directory offset", 4, 4, big});
        v.push_back({"entries", ifd, 2, big});
        for (std::size_t i = 0, n = get(ifd, 2); i < n && ifd + 2 + 12 * i + 12 <= b.size(); ++i) {
            const std::size_t e = ifd + 2 + 12 * i;
            const std::string tag = "tag " + std::to_string(get(e, 2));
            const std::uint64_t type = get(e + 2, 2), count = get(e + 4, 4);
            v.push_back({tag + " count", e + 4, 4, big});
            const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
            if (size > 0 && count * static_cast<std::uint64_t>(size) <= 4)
                v.push_back({tag + " value", e + 8, size, big, get(e, 2) == 256 || get(e, 2) == 257 ? 1 : 0});
            else if (size > 0)
                v.push_back({tag + " first value", get(e + 8, 4), size, big});
        }
    } else if (name == "png") {
        ChunkFields(b, 8, v);
    } else if (name == "mng" || name == "jng") {
        ChunkFields(b, 8, v);
    } else if (name == "jpeg") {
        for (std::size_t at = 2; at + 4 <= b.size() && static_cast<unsigned char>(b[at]) == 0xFF;) {
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            v.push_back({"marker " + std::to_string(marker) + " length", at + 2, 2, true});
            if (marker >= 0xC0 && marker <= 0xC3) {
                v.push_back({"precision", at + 4, 1, true});
                v.push_back({"height", at + 5, 2, true, 1});
                v.push_back({"width", at + 7, 2, true, 1});
                v.push_back({"components", at + 9, 1, true});
            }
            if (marker == 0xDA) break;
            at += 2 + GetBe(b, at + 2, 2);
        }
    } else if (name == "gif") {
        v = {{"width", 6, 2, false, 1}, {"height", 8, 2, false, 1}, {"flags", 10, 1, false}};
        std::size_t at = 13 + ((b[10] & 0x80) ? 3u << ((b[10] & 7) + 1) : 0u);
        while (at < b.size()) {
            if (b[at] == 0x21) {
                v.push_back({"extension block size", at + 2, 1, false});
                at += 2;
                while (at < b.size() && b[at] != 0) at += 1 + static_cast<unsigned char>(b[at]);
                ++at;
            } else if (b[at] == 0x2C) {
                v.push_back({"image left", at + 1, 2, false});
                v.push_back({"image width", at + 5, 2, false, 2});
                v.push_back({"image height", at + 7, 2, false, 2});
                v.push_back({"image flags", at + 9, 1, false});
                v.push_back({"code size", at + 10, 1, false});
                v.push_back({"first block size", at + 11, 1, false});
                break;
            } else {
                break;
            }
        }
    } else if (name == "webp") {
        v = {{"RIFF size", 4, 4, false}, {"chunk size", 16, 4, false}, {"width", 26, 2, false, 1},
             {"height", 28, 2, false, 1}};
    } else if (name == "j2k") {
        SizFields(b, 0, v);
    } else if (name == "jp2") {
        for (std::size_t at = 0; at + 8 <= b.size();) {
            const std::size_t length = GetBe(b, at, 4);
            const std::string type = b.substr(at + 4, 4);
            v.push_back({type + " box length", at, 4, true});
            if (type == "jp2h") {
                v.push_back({"ihdr height", at + 16, 4, true, 1});
                v.push_back({"ihdr width", at + 20, 4, true, 1});
                v.push_back({"ihdr components", at + 24, 2, true});
                at += 8;  // into the header box
                continue;
            }
            if (type == "jp2c") SizFields(b, at + 8, v);
            if (length < 8) break;
            at += length;
        }
    } else if (starts("exr")) {
        std::size_t at = 8;
        for (int n = 0; n < 64 && at < b.size() && b[at] != '\0'; ++n) {
            const std::size_t nameEnd = b.find('\0', at), typeEnd = b.find('\0', nameEnd + 1);
            if (typeEnd == std::string::npos) break;
            const std::string attribute = b.substr(at, nameEnd - at), type = b.substr(nameEnd + 1, typeEnd - nameEnd - 1);
            const std::size_t size = GetLe(b, typeEnd + 1, 4), value = typeEnd + 5;
            v.push_back({attribute + " size", typeEnd + 1, 4, false});
            if (type == "box2i")
                for (int k = 0; k < 4; ++k)
                    v.push_back({attribute + " " + std::to_string(k), value + 4 * static_cast<std::size_t>(k), 4, false,
                                 attribute == "dataWindow" && k >= 2 ? 1 : 0});
            if (type == "compression") v.push_back({"compression", value, 1, false});
            // (The reader takes the values of fixed-size types whatever the size field says.)
            const std::pair<const char*, std::size_t> fixed[] = {{"box2i", 16}, {"box2f", 16}, {"compression", 1},
                                                                 {"lineOrder", 1}, {"float", 4}, {"int", 4},
                                                                 {"v2f", 8}, {"v2i", 8}, {"double", 8}};
            std::size_t length = size;
            for (const auto& [t, n] : fixed)
                if (type == t) length = n;
            at = value + length;
        }
        const std::size_t table = at + 1, chunk = GetLe(b, table, 8);
        v.push_back({"first chunk offset", table, 8, false});
        if (chunk + 8 <= b.size()) {
            v.push_back({"first chunk line", chunk, 4, false});
            v.push_back({"first chunk size", chunk + 4, 4, false});
        }
    } else if (starts("pict")) {
        v = {{"picture size", 512, 2, true}, {"frame top", 514, 2, true},   {"frame left", 516, 2, true},
             {"frame bottom", 518, 2, true, 1}, {"frame right", 520, 2, true, 1}, {"row bytes", 554, 2, true},
             {"bounds bottom", 560, 2, true, 2}, {"bounds right", 562, 2, true, 2}, {"pixel size", 582, 2, true},
             {"components", 584, 2, true},    {"component size", 586, 2, true}, {"colours", 606, 2, true},
             {"first row length", 2674, 1, true}};
    }
    return v;
}

// The decimal numbers of a text header.
std::vector<StTextField> TextFields(const std::string& name, const std::string& b) {
    auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("pbm") || starts("pgm") || starts("ppm")) return Numbers(b, 2, b.size(), starts("pbm") ? 2 : 3);
    if (name == "pfm") return Numbers(b, 2, b.size(), 3);
    if (name == "xbm") return Numbers(b, 0, b.find('{'), 2);
    if (starts("xpm")) return Numbers(b, b.find('"', b.find('{')), b.size(), 4);
    if (name == "hdr") {
        const std::size_t at = b.find("-Y ");
        return at == std::string::npos ? std::vector<StTextField>() : Numbers(b, at, b.size(), 2);
    }
    return {};
}

// The values a field of `bytes` bytes is set to: 0, 1, -1, the largest
// signed value and its successor, and values whose products with the
// field's usual partners (2, 3, 4 and 8 bytes a pixel, another extent)
// wrap 32 and 64 bits.
std::vector<std::uint64_t> FieldValues(int bytes) {
    switch (bytes) {
        case 1: return {0, 1, 0xFF, 0x7F, 0x80};
        case 2: return {0, 1, 0xFFFF, 0x7FFF, 0x8000, 0x5556, 0x4001};
        case 4: return {0, 1, 0xFFFFFFFFu, 0x7FFFFFFF, 0x80000000u, 0x10000, 0x10001, 0x40000001, 0x55555556};
        default:
            return {0, 1, ~std::uint64_t(0), 0x7FFFFFFFFFFFFFFFull, std::uint64_t(1) << 32, (std::uint64_t(1) << 32) + 1,
                    0x2000000000000001ull};
    }
}

// The values both extents of a group take together.
std::vector<std::uint64_t> GroupValues(int bytes) {
    if (bytes == 1) return {0xFF};
    if (bytes == 2) return {0xFFFF, 0x8000};
    return {0x10000, 0xFFFFFFFFu, 0x80000000u};
}

const char* const c_textValues[] = {"0", "1", "-1", "65535", "65536", "2147483647", "2147483648", "4294967295",
                                    "4294967296", "18446744073709551615", "18446744073709551616"};

std::string WithField(std::string b, const StField& f, std::uint64_t value) {
    for (int i = 0; i < f.bytes && f.at + static_cast<std::size_t>(i) < b.size(); ++i) {
        const int shift = 8 * (f.big ? f.bytes - 1 - i : i);
        b[f.at + static_cast<std::size_t>(i)] = static_cast<char>(value >> shift & 0xFF);
    }
    return b;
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
        report == "another exception" || report.find(formattest::c_memcheckErrors) != std::string::npos)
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

// Every numeric field of the headers the loader walks, in a valid file of
// each format and of its second forms (SecondFormFixtures.h), set to 0, 1, -1, the largest
// values of its width and values whose products wrap 32 and 64 bits (the
// extents of an image also together), and every number of a text header to
// such numbers: each file ends, refused or loaded, in a child with a
// deadline and a memory limit, and none of a format that spends a bit on a
// pixel loads as more pixels than eight times its bytes. The compact set
// takes 0 and -1 a field, the extents together and two numbers of a text.
TEST(FormatSweep, HeaderFieldsSetToEdgeValuesEnd) {
    using namespace formatsweep;
    telvtest::TempDir dir;
    const std::string path = dir.File("field.img");
    std::size_t loads = 0;
    std::vector<StValid> files = ValidFiles();
    for (const secondform::StFixture& f : secondform::All())
        files.push_back({f.name, f.fif, f.bytes, static_cast<std::size_t>(f.pixelsEnd)});
    for (const StValid& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<StField> fields = Fields(f.name, f.bytes);
        const std::vector<StTextField> text = TextFields(f.name, f.bytes);
        if (std::string(f.name) != "koala") {
            EXPECT_FALSE(fields.empty() && text.empty()) << "no header fields";
        }
        std::vector<std::pair<std::string, std::string>> variants;
        std::map<int, std::vector<StField>> groups;
        for (const StField& field : fields) {
            EXPECT_LE(field.at + static_cast<std::size_t>(field.bytes), f.bytes.size()) << field.what;
            std::vector<std::uint64_t> values = FieldValues(field.bytes);
            if (!FullSweep()) values = {values[0], values[2]};
            for (const std::uint64_t value : values)
                variants.emplace_back(field.what + " = " + std::to_string(value), WithField(f.bytes, field, value));
            if (field.group > 0) groups[field.group].push_back(field);
        }
        for (const auto& [group, members] : groups)
            for (const std::uint64_t value : GroupValues(members.front().bytes)) {
                std::string bytes = f.bytes;
                for (const StField& field : members) bytes = WithField(bytes, field, value);
                variants.emplace_back("extents " + std::to_string(group) + " = " + std::to_string(value), bytes);
            }
        for (const StTextField& field : text)
            for (const char* value : c_textValues) {
                if (!FullSweep() && std::string(value) != "-1" && std::string(value) != "4294967296") continue;
                variants.emplace_back(field.what + " = " + value,
                                      f.bytes.substr(0, field.at) + value + f.bytes.substr(field.at + field.length));
            }
        for (const auto& [what, bytes] : variants) {
            telvtest::WriteFile(path, bytes);
            const std::string report = formattest::LoadInChild(path, c_deadline, true);
            EXPECT_EQ(Fault(report, f.fif, bytes.size(), 0), "") << what;
            ++loads;
        }
    }
    std::printf("%zu files with changed header fields\n", loads);
}

// Files made from small valid ones by the header changes that crashed,
// hung or swelled the loader inside FreeImage's readers, each refused
// within the child's deadline and memory limit, naming the cause:
// - colour-mapped run-length Targa files (37 x 23) whose colour map length
//   (1, 2) shifts the packets so that the last one runs past the last pixel,
//   or whose height (2) leaves a packet running on past it: the reader wrote
//   past its bitmap;
// - a 24-bit PCX whose bytes per line are fewer than its width needs (the
//   width 65536, 32768 or 32769, or 0 to 2 bytes per line): the reader read
//   past its row buffer;
// - ByteRun1 ILBM files whose height (65535), or width and height (700 x
//   65535), the body does not hold: the reader read the missing rows a byte
//   at a time past the end of the file, for seconds or minutes;
// - icons with a bitmap of 2 bits a pixel and a negative height (1 x
//   8,388,589 pixels from a small file), or a negative extent alone: the
//   reader read the rest of the file into the bitmap, past its end;
// - a Radiance HDR file whose height is -1 or 4294967295 (read with %d):
//   the reader crashed on rows outside its bitmap;
// - an XPM file that gives one colour where it has more: the reader took
//   the other colours' strings for rows and read past them;
// - a run-length Targa of 1 x 200 pixels in two packets: the reader reads
//   the packets through a cache of (the bytes after the header) / height
//   bytes, none here, and read past it;
// - a version 2 Targa whose postage stamp announces more rows than it holds
//   (the reader copied them from past its buffer), or whose extension area
//   lies past the end of the file (the reader took the stamp's offset from
//   what its read left in its buffer).
// Each boundary on both sides: an extension area of 495 bytes that ends
// with the file and one a byte short, a stamp of 8, 16, 24 and 32 bits held
// whole and a byte short, HDR extents of 0 and 1 on either axis and in
// either order.
TEST(FormatSweep, HostileTargaPcxIffAndIconHeadersAreRefused) {
    using namespace formatsweep;
    telvtest::TempDir dir;
    const std::string tga = TgaMapped(37, 23, 0), pcx = Pcx24(37, 23), iff = IlbmRuns(37, 23, 8, false);
    const std::string ico = Saved(FIF_ICO, FIT_BITMAP, 8, 0, 16, 16);
    ASSERT_GT(ico.size(), 22u);
    const std::size_t bmhd = iff.find("BMHD") + 8, body = iff.find("BODY") + 8, bitmap = GetLe(ico, 18, 4);
    const std::string hdr = Saved(FIF_HDR, FIT_RGBF, 96, 0), xpm = Saved(FIF_XPM, FIT_BITMAP, 8, 0);
    ASSERT_NE(hdr.find("-Y 7 +X 13"), std::string::npos);
    auto hdrExtents = [&](const std::string& line) {
        std::string b = hdr;
        return b.replace(hdr.find("-Y 7 +X 13"), 10, line);
    };
    // (The info string: "13 7 <colours> 1", the colours more than one.)
    const std::size_t xpmColours = xpm.find("\"13 7 ") + 6;
    ASSERT_GT(std::atoi(xpm.c_str() + xpmColours), 1);
    struct StCase {
        const char* name;
        std::string bytes;
        std::string message;  // after "Could not load image: '<path>'" or the whole text
    };
    auto field = [](const std::string& b, std::size_t at, int bytes, bool big, std::uint64_t value) {
        return WithField(b, StField{"", at, bytes, big}, value);
    };
    const std::string corrupt = "'. Possible data corruption. (";
    const std::string pastLast = corrupt + "a run-length packet of the Targa pixels runs past the last pixel)";
    const std::string shortLine = corrupt + "the PCX bytes per line are fewer than a row of the width needs)";
    const std::string bitCount = corrupt + "the bit count of an icon's bitmap is none of 1, 4, 8, 16, 24 and 32)";
    const std::string negative = corrupt + "an extent of an icon's bitmap is negative)";
    auto runsNeeded = [&](std::size_t bytes, std::uint64_t needed) {
        return "The image size in the header exceeds the data in the file! (the header and the shortest run-length "
               "coding of the pixels: " +
               std::to_string(needed) + " bytes needed, the file holds " + std::to_string(bytes) + ")";
    };
    const std::vector<StCase> cases = {
        {"map-length-1.tga", field(tga, 5, 2, false, 1), pastLast},
        {"map-length-2.tga", field(tga, 5, 2, false, 2), pastLast},
        {"height-2.tga", field(tga, 14, 2, false, 2), pastLast},
        {"xmax-65535.pcx", field(pcx, 8, 2, false, 0xFFFF), shortLine},
        {"xmax-32767.pcx", field(pcx, 8, 2, false, 0x7FFF), shortLine},
        {"xmax-32768.pcx", field(pcx, 8, 2, false, 0x8000), shortLine},
        {"per-line-0.pcx", field(pcx, 66, 2, false, 0), shortLine},
        {"per-line-1.pcx", field(pcx, 66, 2, false, 1), shortLine},
        {"per-line-2.pcx", field(pcx, 66, 2, false, 2), shortLine},
        // 37 one-bit pixels take 5 bytes: 4 are short by a part of a byte.
        {"1-bit-per-line-4.pcx", field(field(field(pcx, 3, 1, false, 1), 65, 1, false, 1), 66, 2, false, 4), shortLine},
        {"height-65535.iff", field(iff, bmhd + 2, 2, true, 0xFFFF), runsNeeded(iff.size(), body + 65535 * 2)},
        // One row more than the body codes: only a walk of every packet finds it.
        {"height-24.iff", field(iff, bmhd + 2, 2, true, 24), corrupt + "the file ends inside the run-length pixels)"},
        {"700x65535.iff", field(field(iff, bmhd + 2, 2, true, 0xFFFF), bmhd, 2, true, 700),
         runsNeeded(iff.size(), body + 65535 * 12)},
        {"bits-2-height-negative.ico", field(field(ico, bitmap + 14, 2, false, 2), bitmap + 8, 4, false, 0xFF000026u),
         bitCount},
        {"height-negative.ico", field(ico, bitmap + 8, 4, false, 0xFFFFFFE0u), negative},
        {"width-negative.ico", field(ico, bitmap + 4, 4, false, 0xFFFFFFF0u), negative},
        {"height-minus-1.hdr", hdr.substr(0, hdr.find("-Y ") + 3) + "-1" + hdr.substr(hdr.find(" +X")),
         corrupt + "an extent of the HDR header is no positive int)"},
        {"height-4294967295.hdr", hdr.substr(0, hdr.find("-Y ") + 3) + "4294967295" + hdr.substr(hdr.find(" +X")),
         corrupt + "an extent of the HDR header is no positive int)"},
        {"one-colour.xpm", xpm.substr(0, xpmColours) + "1" + xpm.substr(xpm.find(' ', xpmColours)),
         corrupt + "a row of the XPM pixels is shorter than its width)"},
        {"1x200-two-packets.tga",
         std::string("\0\0\x0a", 3) + std::string(9, '\0') + Le(1, 2) + Le(200, 2) + "\x18\x20" +
             std::string("\xff\x01\x02\x03\xc7\x04\x05\x06", 8),
         corrupt + "the Targa run-length pixels are shorter than a pixel a row)"},
        {"stamp-200x200.tga", TgaWithStamp(200, 200, 16, true),
         corrupt + "the Targa postage stamp holds fewer bytes than its extents)"},
        {"extension-past-the-end.tga", TgaWithStamp(4, 4, 16, false),
         corrupt + "the Targa extension area runs past the end of the file)"},
        // The extension area takes 495 bytes: one that starts 495 bytes
        // before the end loads, one that starts 494 before it is refused.
        {"extension-494-before-the-end.tga", TgaWithExtensionAt(TgaWithStamp(4, 4, 16, true), 494),
         corrupt + "the Targa extension area runs past the end of the file)"},
        {"extension-495-before-the-end.tga", TgaWithExtensionAt(TgaWithStamp(4, 4, 16, true), 495), "loaded 37 x 23"},
        {"extension-at-the-end.tga", TgaWithExtensionAt(TgaWithStamp(4, 4, 16, true), 0),
         corrupt + "the Targa extension area runs past the end of the file)"},
        // A postage stamp takes the image's bytes a pixel: held whole it
        // loads, a byte short it is refused, at every depth.
        {"stamp-8-bit.tga", TgaWithStampLast(8, 3, 2, 6), "loaded 3 x 2"},
        {"stamp-8-bit-short.tga", TgaWithStampLast(8, 3, 2, 5),
         corrupt + "the Targa postage stamp holds fewer bytes than its extents)"},
        // (The loader takes no 16-bit colour.)
        {"stamp-16-bit.tga", TgaWithStampLast(16, 3, 2, 12), "The given colordepth is not supported."},
        {"stamp-16-bit-short.tga", TgaWithStampLast(16, 3, 2, 11),
         corrupt + "the Targa postage stamp holds fewer bytes than its extents)"},
        {"stamp-24-bit.tga", TgaWithStampLast(24, 3, 2, 18), "loaded 3 x 2"},
        {"stamp-24-bit-short.tga", TgaWithStampLast(24, 3, 2, 17),
         corrupt + "the Targa postage stamp holds fewer bytes than its extents)"},
        {"stamp-32-bit.tga", TgaWithStampLast(32, 3, 2, 24), "loaded 3 x 2"},
        {"stamp-32-bit-short.tga", TgaWithStampLast(32, 3, 2, 23),
         corrupt + "the Targa postage stamp holds fewer bytes than its extents)"},
        // (A 15-bit image's stamp is none of the reader's depths.)
        {"stamp-15-bit.tga", TgaWithStampLast(15, 3, 2, 12),
         corrupt + "the Targa postage stamp's depth is none of 8, 16, 24 and 32 bits)"},
        // HDR extents of 0 are refused, of 1 taken (the loader then refuses
        // the colour floats), in either order of the axes.
        {"height-0.hdr", hdrExtents("-Y 0 +X 13"), corrupt + "an extent of the HDR header is no positive int)"},
        {"width-0.hdr", hdrExtents("-Y 7 +X 0"), corrupt + "an extent of the HDR header is no positive int)"},
        {"height-1.hdr", hdrExtents("-Y 1 +X 13"), "The given colordepth is not supported."},
        {"width-1.hdr", hdrExtents("-Y 7 +X 1"), "The given colordepth is not supported."},
        {"x-first-0.hdr", hdrExtents("+X 0 +Y 7"), corrupt + "an extent of the HDR header is no positive int)"},
        {"x-first-y-0.hdr", hdrExtents("+X 13 +Y 0"), corrupt + "an extent of the HDR header is no positive int)"},
        {"x-first-1.hdr", hdrExtents("+X 1 +Y 7"), "The given colordepth is not supported."},
        {"x-first-y-1.hdr", hdrExtents("+X 13 +Y 1"), "The given colordepth is not supported."},
        // At the top, the largest int is taken (and refused for its size).
        {"height-2147483648.hdr", hdrExtents("-Y 2147483648 +X 13"),
         corrupt + "an extent of the HDR header is no positive int)"},
        {"height-2147483647.hdr", hdrExtents("-Y 2147483647 +X 13"),
         "The image size in the header exceeds the data in the file!"},
    };
    // The files they were made from load.
    const std::pair<std::string, std::string> sound[] = {{"sound.tga", tga},
                                                         {"sound.pcx", pcx},
                                                         {"sound.iff", iff},
                                                         {"sound.ico", ico},
                                                         {"sound-stamp.tga", TgaWithStamp(4, 4, 16, true)}};
    for (const auto& [name, bytes] : sound) {
        const std::string path = dir.File(name);
        telvtest::WriteFile(path, bytes);
        EXPECT_EQ(formattest::LoadInChild(path, 5, true), name == "sound.ico" ? "loaded 16 x 16" : "loaded 37 x 23")
            << name;
    }
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        const std::string expected =
            c.message.rfind("'", 0) == 0 ? "Could not load image: '" + path + c.message : c.message;
        EXPECT_EQ(formattest::LoadInChild(path, 5, true), expected);
    }
}
