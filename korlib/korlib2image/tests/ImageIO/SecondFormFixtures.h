// Small hand-made files of the second forms of the image formats: the forms
// that the usual writers never produce but the readers take (run-length rows
// with end-of-row codes and odd absolute runs, a pixel offset past the
// headers, a mask plane, separate planes, tiles, an image id, a short colour
// table, three channels, 16 scan lines a chunk, an attribute whose size field
// is not the bytes of its value). Each generator gives a file that FreeImage
// loads whole, and the bytes that the loader's header walk must count for it
// (the bytes a shorter file would lack).
#pragma once

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../FormatTestUtil.h"

namespace secondform {

struct StFixture {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    std::string bytes;
    // What the walk counts as the bytes the file must hold at least, and its
    // name for them in the refusal of a shorter file.
    std::uint64_t storedBytes;
    std::string stored;
    // Where the pixels end (the file is loaded wrong or refused when cut
    // shorter); more than storedBytes for run-length pixels, whose shortest
    // coding is all the walk can count before it walks them.
    std::uint64_t pixelsEnd;
    // The extents it loads with.
    unsigned width, height;
};

constexpr const char* c_headerAndPixels = "the header and pixels";
constexpr const char* c_headerAndRuns = "the header and the shortest run-length coding of the pixels";

using formattest::Be;
using formattest::Le;

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (const int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// ---------------------------------------------------------------- OpenEXR

// A header attribute: name, type name, size field, value. The size field is
// the value's length unless given.
inline std::string ExrAttribute(const std::string& name, const std::string& type, const std::string& value,
                                long long sizeField = -1) {
    const std::uint64_t size = sizeField < 0 ? value.size() : static_cast<std::uint64_t>(sizeField);
    return name + '\0' + type + '\0' + Le(size, 4) + value;
}

inline std::string ExrFloat(float v) {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    return Le(u, 4);
}

// A scan-line OpenEXR file of one 32-bit float channel "Y" of w x h pixels
// (sample of pixel (x, y): (x + 1) / 8 + y) with the given compression (0
// none: a line a chunk; 3 ZIP: 16 lines a chunk) and more attributes after
// the required ones. The chunks hold their lines as they are, which the
// reader takes for any compression where the chunk is not shorter than its
// lines. Its offset table starts at tableAt and its chunks at
// tableAt + 8 x chunks.
struct StExr {
    std::string bytes;
    std::uint64_t tableAt = 0;
    std::vector<std::uint64_t> chunkAt;
};

inline StExr ExrScanLines(unsigned w, unsigned h, int compression, const std::string& moreAttributes = "") {
    const unsigned lines = compression == 3 ? 16 : 1;
    const std::string box = Le(0, 4) + Le(0, 4) + Le(w - 1, 4) + Le(h - 1, 4);
    const std::string header =
        ExrAttribute("channels", "chlist", std::string("Y\0", 2) + Le(2, 4) + std::string(4, '\0') + Le(1, 4) + Le(1, 4) +
                                               std::string(1, '\0')) +
        ExrAttribute("compression", "compression", std::string(1, static_cast<char>(compression))) +
        ExrAttribute("dataWindow", "box2i", box) + ExrAttribute("displayWindow", "box2i", box) +
        ExrAttribute("lineOrder", "lineOrder", std::string(1, '\0')) +
        ExrAttribute("pixelAspectRatio", "float", ExrFloat(1)) +
        ExrAttribute("screenWindowCenter", "v2f", ExrFloat(0) + ExrFloat(0)) +
        ExrAttribute("screenWindowWidth", "float", ExrFloat(1)) + moreAttributes + '\0';
    StExr e;
    e.bytes = std::string("\x76\x2f\x31\x01", 4) + Le(2, 4) + header;
    e.tableAt = e.bytes.size();
    const unsigned chunks = (h + lines - 1) / lines;
    std::string table, data;
    std::uint64_t at = e.tableAt + 8 * chunks;
    for (unsigned c = 0; c < chunks; ++c) {
        std::string samples;
        for (unsigned y = c * lines; y < h && y < (c + 1) * lines; ++y)
            for (unsigned x = 0; x < w; ++x) samples += ExrFloat(static_cast<float>(x + 1) / 8 + static_cast<float>(y));
        const std::string chunk = Le(c * lines, 4) + Le(samples.size(), 4) + samples;
        e.chunkAt.push_back(at);
        table += Le(at, 8);
        data += chunk;
        at += chunk.size();
    }
    e.bytes += table + data;
    return e;
}

// A ZIP-compressed file of 2 x 17 pixels: 16 lines in its first chunk, the
// last line alone in its second.
inline StFixture ExrSixteenLinesAChunk() {
    const StExr e = ExrScanLines(2, 17, 3);
    return {"exr-16-lines", FIF_EXR, e.bytes, e.bytes.size(), "the EXR pixel chunks", e.bytes.size(), 2, 17};
}

// An attribute of a fixed-size type (a float) whose size field says 12: the
// reader takes the 4 bytes of a float and goes on with the next attribute
// right after them.
inline StFixture ExrFixedSizeAttribute() {
    const StExr e = ExrScanLines(2, 2, 0, ExrAttribute("exposure", "float", ExrFloat(0.5f), 12) +
                                              ExrAttribute("owner", "string", "telv"));
    return {"exr-fixed-size-attribute", FIF_EXR, e.bytes, e.bytes.size(), "the EXR pixel chunks", e.bytes.size(), 2, 2};
}

// ---------------------------------------------------------------- BMP

// A BMP of w x h 8-bit grey indices (256-entry grey palette) whose pixels
// are the given bytes, run-length coded (compression 1) or rows as they
// are (0), after a gap of `gap` bytes past the palette.
inline std::string Bmp8(unsigned w, unsigned h, int compression, const std::string& pixels, unsigned gap = 0) {
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += std::string(3, static_cast<char>(i)) + '\0';
    const std::uint64_t offset = 14 + 40 + palette.size() + gap;
    return "BM" + Le(offset + pixels.size(), 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) + Le(w, 4) + Le(h, 4) + Le(1, 2) +
           Le(8, 2) + Le(compression, 4) + Le(pixels.size(), 4) + Le(2835, 4) + Le(2835, 4) + Le(256, 4) + Le(0, 4) +
           palette + std::string(gap, '\0') + pixels;
}

// Run-length rows of 13 pixels ended early by the end-of-row code (0, 0),
// which goes on to the start of the next row: a run of 5, then of 3, then a
// whole row; then the end of the bitmap.
inline StFixture BmpEndOfRowCodes() {
    const std::string runs = Bytes({5, 0x10, 0, 0, 3, 0x20, 0, 0, 13, 0x30, 0, 1});
    const std::string f = Bmp8(13, 3, 1, runs);
    const std::uint64_t start = f.size() - runs.size();
    return {"bmp-rle8-end-of-row", FIF_BMP, f, start + 2, "the header and the closing code of the run-length pixels",
            f.size() - 2, 13, 3};
}

// Absolute runs (0, n, then n indices) of odd length, each padded to 16
// bits: rows of 40 pixels, the first ended early by the end-of-row code;
// then the end of the bitmap.
inline StFixture BmpOddAbsoluteRuns() {
    const std::string runs = Bytes({0, 5, 0x61, 0x62, 0x63, 0x64, 0x65, 0, 32, 0x70, 0, 0,  // row 0: 5 + 32, end of row
                                    0, 3, 0x41, 0x42, 0x43, 0, 37, 0x50,                   // row 1: 3 + 37
                                    0, 1});
    const std::string f = Bmp8(40, 2, 1, runs);
    const std::uint64_t start = f.size() - runs.size();
    return {"bmp-rle8-odd-absolute", FIF_BMP, f, start + 2, "the header and the closing code of the run-length pixels",
            f.size() - 2, 40, 2};
}

// Rows of 24-bit pixels (3 x 5 bytes, padded to 16) that start where the
// file header's pixel offset says, 10 bytes past the headers.
inline StFixture BmpPixelOffsetPastTheHeaders() {
    std::string rows;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 15; ++x) rows.push_back(static_cast<char>(x * 7 + y * 13 + 1));
        rows += std::string(1, '\0');
    }
    const std::uint64_t offset = 14 + 40 + 10;
    const std::string f = "BM" + Le(offset + rows.size(), 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) + Le(5, 4) + Le(3, 4) +
                          Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(rows.size(), 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) +
                          Le(0, 4) + std::string(10, '\0') + rows;
    return {"bmp-pixel-offset", FIF_BMP, f, f.size(), c_headerAndPixels, f.size(), 5, 3};
}

// ---------------------------------------------------------------- Sun raster

// A header of 8-bit grey pixels without a colour map: type 1 (rows as they
// are) or 2 (byte-encoded).
inline std::string RasHeader(unsigned w, unsigned h, unsigned type, std::uint64_t length) {
    return Be(0x59A66A95u, 4) + Be(w, 4) + Be(h, 4) + Be(8, 4) + Be(length, 4) + Be(type, 4) + Be(0, 4) + Be(0, 4);
}

// Rows of 13 bytes, each padded to 16 bits.
inline StFixture RasOddRows() {
    std::string rows;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 13; ++x) rows.push_back(static_cast<char>(x * 7 + y * 13 + 1));
        rows += std::string(1, '\0');
    }
    const std::string f = RasHeader(13, 3, 1, rows.size()) + rows;
    return {"ras-odd-rows", FIF_RAS, f, f.size(), c_headerAndPixels, f.size(), 13, 3};
}

// Byte-encoded rows of 6 pixels: 0x80 n b is n + 1 times b, 0x80 0 a single
// 0x80, any other byte itself.
inline StFixture RasRuns() {
    const std::string runs = Bytes({0x80, 4, 0x55, 0x80, 0, 0x11, 0x22, 0x33, 0x44, 0x66, 0x77,  // 5 + 1 + 6
                                    0x80, 2, 0x99, 0x12, 0x80, 0, 0x13});                        // 3 + 1 + 1 + 1
    const std::string f = RasHeader(6, 3, 2, runs.size()) + runs;
    return {"ras-runs", FIF_RAS, f, 32 + (18 * 3 + 255) / 256, c_headerAndRuns, f.size(), 6, 3};
}

// ---------------------------------------------------------------- PCX

// 24-bit colour in three planes of 4 bytes a row, run-length coded: a byte
// whose top two bits are set is a count, any other (0x80 to 0xBF too) a
// pixel byte.
inline StFixture PcxLiteralsWithTheTopBitSet() {
    const std::string header = Bytes({0x0A, 5, 1, 8}) + Le(0, 2) + Le(0, 2) + Le(3, 2) + Le(1, 2) + Le(72, 2) +
                               Le(72, 2) + std::string(48, '\0') + std::string(1, '\0') + std::string(1, '\x03') +
                               Le(4, 2) + Le(1, 2) + std::string(58, '\0');
    const std::string runs = Bytes({0x80, 0xA5, 0xC2, 0x10,        // red: 0x80, 0xA5, 0x10, 0x10
                                    0xC1, 0xC8, 0xBF, 0x81, 0x90,  // green: 0xC8, 0xBF, 0x81, 0x90
                                    0xC4, 0x3F,                    // blue: four 0x3F
                                    0xB0, 0xB1, 0xB2, 0xB3, 0xC4, 0x00, 0x84, 0xC3, 0x85});
    const std::string f = header + runs;
    return {"pcx-literals-top-bit", FIF_PCX, f, 128 + (24 * 2 + 62) / 63, c_headerAndRuns, f.size(), 4, 2};
}

// ---------------------------------------------------------------- IFF

// An ILBM of 13 x 3 pixels in 4 bit planes and a mask plane (masking 1),
// stored as they are: rows of 5 planes of 2 bytes (the reader takes the
// mask for a fifth plane of the indices). The reader reads the rows from
// the BODY on whatever the BODY's size: with bodyShortBy, the BODY (and the
// FORM) say that much less and the file ends there (its pixels cut), and
// the rows count. The reader reads a mask plane for every odd masking: for
// masking 3 (a lasso, which stores no plane) too.
inline StFixture IlbmMaskPlane(std::uint64_t bodyShortBy = 0, int masking = 1) {
    std::string cmap;
    for (int i = 0; i < 32; ++i) cmap += std::string(3, static_cast<char>(i * 8));
    std::string body;
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned plane = 0; plane < 4; ++plane) body += std::string(1, static_cast<char>(y * 8 + plane * 0x31)) + '\0';
        body += std::string("\xff\xf8", 2);  // the mask
    }
    const std::uint64_t rowsEnd = 8 + 4 + 8 + 20 + 8 + cmap.size() + 8 + body.size();
    body.resize(body.size() - bodyShortBy);
    // BMHD: extents, position, planes, masking, compression, pad, transparent
    // colour, aspect, page extents.
    const std::string chunks = "ILBM" + std::string("BMHD") + Be(20, 4) + Be(13, 2) + Be(3, 2) + Be(0, 4) +
                               Bytes({4, masking, 0, 0}) + Be(0, 2) + std::string("\x01\x01", 2) + Be(13, 2) +
                               Be(3, 2) + "CMAP" + Be(cmap.size(), 4) + cmap + "BODY" + Be(body.size(), 4) + body;
    const std::string f = "FORM" + Be(chunks.size(), 4) + chunks;
    // (The FORM, counted first, holds as many bytes as the rows in a whole file.)
    return {"ilbm-mask-plane", FIF_IFF, f, rowsEnd, bodyShortBy == 0 ? "the IFF FORM chunk" : c_headerAndPixels, rowsEnd,
            13, 3};
}

// An ILBM of w x h pixels in `planes` bit planes whose BODY is the given
// ByteRun1 packets (compression 1), with a grey colour map.
inline std::string IlbmByteRun1(unsigned w, unsigned h, unsigned planes, std::string body) {
    if (body.size() % 2 != 0) body += '\0';
    std::string cmap;
    for (unsigned i = 0; i < (1u << planes); ++i) cmap += std::string(3, static_cast<char>(i * 255 / ((1u << planes) - 1)));
    const std::string chunks = "ILBM" + std::string("BMHD") + Be(20, 4) + Be(w, 2) + Be(h, 2) + Be(0, 4) +
                               Bytes({static_cast<int>(planes), 0, 1, 0}) + Be(0, 2) + std::string("\x01\x01", 2) +
                               Be(w, 2) + Be(h, 2) + "CMAP" + Be(cmap.size(), 4) + cmap + "BODY" + Be(body.size(), 4) +
                               body;
    return "FORM" + Be(chunks.size(), 4) + chunks;
}

// ByteRun1 rows of 16 pixels in one plane (2 bytes a row): a literal packet
// that ends with its row, then one of 3 bytes that runs past its row by one.
// The reader takes no more of a literal than the row holds and reads the
// byte after that as the next row's packet: a literal of 2 bytes (0x00 and
// 0x5A). The BODY ends there (and its pad byte).
inline StFixture IlbmLiteralPastTheRowEnd() {
    const std::string f = IlbmByteRun1(16, 3, 1, Bytes({0x01, 0xAA, 0x55, 0x02, 0xF0, 0x0F, 0x01, 0x00, 0x5A}));
    return {"ilbm-literal-past-the-row-end", FIF_IFF, f, f.size(), "the IFF FORM chunk", f.size(), 16, 3};
}

// An IFF PBM (a byte a pixel) of 4 x 2 grey indices whose BODY is the
// given ByteRun1 packets: by default a literal of the 4 bytes of row 0 and
// a run of 4 of row 1, each ending with its row.
inline StFixture IffPbmByteRun1(const std::string& runs = Bytes({0x03, 0x10, 0x20, 0x30, 0x40, 0xFD, 0x77})) {
    std::string body = runs;
    if (body.size() % 2 != 0) body += '\0';
    std::string cmap;
    for (int i = 0; i < 256; ++i) cmap += std::string(3, static_cast<char>(i));
    const std::string chunks = "PBM " + std::string("BMHD") + Be(20, 4) + Be(4, 2) + Be(2, 2) + Be(0, 4) +
                               Bytes({8, 0, 1, 0}) + Be(0, 2) + std::string("\x01\x01", 2) + Be(4, 2) + Be(2, 2) +
                               "CMAP" + Be(cmap.size(), 4) + cmap + "BODY" + Be(body.size(), 4) + body;
    const std::string f = "FORM" + Be(chunks.size(), 4) + chunks;
    return {"iff-pbm-byterun1", FIF_IFF, f, f.size(), "the IFF FORM chunk", f.size(), 4, 2};
}

// ---------------------------------------------------------------- ICO

// An icon of 4 x 4 pixels of 8-bit indices whose used-colours field says 2.
// The reader reads the full table of 256 colours whatever that field says,
// and the rows after it: the file holds the whole table (fullTable), or
// only the 2 colours (a short table, which the reader would take with its
// rows from past the end of the file; refused).
inline StFixture IcoUsedColours(bool fullTable = true) {
    std::string bitmap = Le(40, 4) + Le(4, 4) + Le(8, 4) + Le(1, 2) + Le(8, 2) + Le(0, 4) + Le(32, 4) + Le(0, 4) +
                         Le(0, 4) + Le(2, 4) + Le(0, 4);
    bitmap += Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});  // black, white
    if (fullTable) bitmap += std::string(254 * 4, '\0');
    for (int y = 0; y < 4; ++y) bitmap += Bytes({y & 1, 1, 0, (y + 1) & 1});
    bitmap += std::string(4 * 4, '\0');  // the mask: every pixel shown
    const std::string f = Le(0, 2) + Le(1, 2) + Le(1, 2) + Bytes({4, 4, 2, 0}) + Le(1, 2) + Le(8, 2) +
                          Le(bitmap.size(), 4) + Le(22, 4) + bitmap;
    // (The colour rows and the mask's: what is see-through is told there.)
    const std::uint64_t rowsEnd = 22 + 40 + 256 * 4 + 4 * 4 + 4 * 4;
    return {fullTable ? "ico-used-colours" : "ico-short-colour-table", FIF_ICO, f, rowsEnd, c_headerAndPixels, rowsEnd, 4,
            4};
}

// ---------------------------------------------------------------- XPM

// Two characters a pixel, as the header's fourth number says; the rows as
// given (each of the width's 3 pixels whole unless changed), after the info
// string given.
inline StFixture XpmTwoCharactersAPixel(const std::string& row0 = "aabbaa", const std::string& row1 = "bbaabb",
                                        const std::string& info = "3 2 2 2") {
    const std::string f = "/* XPM */\nstatic char *t[] = {\n\"" + info +
                          "\",\n\"aa c #000000\",\n\"bb c #FFFFFF\",\n\"" + row0 + "\",\n\"" + row1 + "\"\n};\n";
    const std::uint64_t quote = f.find('"');
    return {"xpm-two-characters", FIF_XPM, f, quote + 3 * 2 * 2, "the header and the characters of the pixels", f.size(), 3,
            2};
}

// ---------------------------------------------------------------- Targa

// 24-bit pixels stored as they are after an image id of 5 bytes.
inline StFixture TgaImageId() {
    std::string f = Bytes({5, 0, 2, 0, 0, 0, 0, 0}) + Le(0, 2) + Le(0, 2) + Le(3, 2) + Le(2, 2) + Bytes({24, 0}) + "telv!";
    for (int i = 0; i < 3 * 2 * 3; ++i) f.push_back(static_cast<char>(i * 11 + 3));
    return {"tga-image-id", FIF_TARGA, f, f.size(), c_headerAndPixels, f.size(), 3, 2};
}

// 8-bit grey pixels (image type 3) stored as they are after an image id of
// 3 bytes: a byte a pixel.
inline StFixture TgaGreyImageId() {
    std::string f = Bytes({3, 0, 3, 0, 0, 0, 0, 0}) + Le(0, 2) + Le(0, 2) + Le(4, 2) + Le(2, 2) + Bytes({8, 0}) + "id!";
    for (int i = 0; i < 4 * 2; ++i) f.push_back(static_cast<char>(i * 29 + 7));
    return {"tga-grey-image-id", FIF_TARGA, f, f.size(), c_headerAndPixels, f.size(), 4, 2};
}

// ---------------------------------------------------------------- SGI

// Three 8-bit channels of 5 x 2 stored verbatim after the 512-byte header,
// channel after channel.
inline StFixture SgiThreeChannels() {
    std::string f = Be(474, 2) + Bytes({0, 1}) + Be(3, 2) + Be(5, 2) + Be(2, 2) + Be(3, 2) + Be(0, 4) + Be(255, 4);
    f.resize(512, '\0');
    for (int i = 0; i < 5 * 2 * 3; ++i) f.push_back(static_cast<char>(i * 7 + 5));
    return {"sgi-three-channels", FIF_SGI, f, f.size(), c_headerAndPixels, f.size(), 5, 2};
}

// ---------------------------------------------------------------- TIFF

// A little-endian TIFF file whose directory comes first: the entries (tag,
// type, count, value or offset; sorted by tag) and after them the arrays
// that do not fit an entry, then the chunks (strips or tiles).
inline std::string TiffFile(std::vector<std::pair<int, std::vector<std::uint32_t>>> entries, int offsetsTag,
                            int countsTag, const std::vector<std::string>& chunks, std::uint64_t lastCountShortBy) {
    const std::uint32_t n = static_cast<std::uint32_t>(chunks.size());
    std::vector<std::uint32_t> offsets(n), counts(n);
    entries.push_back({offsetsTag, offsets});
    entries.push_back({countsTag, counts});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // SHORT for the small fields, LONG for extents, offsets and counts.
    auto width = [](int tag) {
        return tag == 258 || tag == 259 || tag == 262 || tag == 277 || tag == 284 || tag == 320 || tag == 338 ||
                       tag == 339
                   ? 2
                   : 4;
    };
    const std::uint32_t arraysAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::uint32_t arraysEnd = arraysAt;
    for (const auto& [tag, values] : entries)
        if (values.size() * width(tag) > 4) arraysEnd += width(tag) * static_cast<std::uint32_t>(values.size());
    std::uint32_t at = arraysEnd;
    for (std::uint32_t i = 0; i < n; ++i) {
        offsets[i] = at;
        counts[i] = static_cast<std::uint32_t>(chunks[i].size() - (i + 1 == n ? lastCountShortBy : 0));
        at += counts[i];
    }
    std::string dir = Le(entries.size(), 2), arrays;
    for (auto& [tag, values] : entries) {
        if (tag == offsetsTag) values = offsets;
        if (tag == countsTag) values = counts;
        const int w = width(tag);
        dir += Le(tag, 2) + Le(w == 2 ? 3 : 4, 2) + Le(values.size(), 4);
        std::string packed;
        for (const std::uint32_t v : values) packed += Le(v, w);
        if (packed.size() <= 4) {
            dir += packed + std::string(4 - packed.size(), '\0');
        } else {
            dir += Le(arraysAt + arrays.size(), 4);
            arrays += packed;
        }
    }
    std::string f = std::string("II*\0", 4) + Le(8, 4) + dir + Le(0, 4) + arrays;
    for (std::uint32_t i = 0; i < n; ++i) f += chunks[i].substr(0, counts[i]);
    return f;
}

// 8-bit RGB of 5 x 3 in separate planes (planar configuration 2), strips of
// 2 rows: two strips a plane, the second of one row. With lastCountShortBy,
// the last strip's byte count is that much short of its row, and the file
// ends there (its pixels cut).
inline StFixture TiffSeparatePlanes(std::uint64_t lastCountShortBy = 0) {
    std::vector<std::string> strips;
    for (int plane = 0; plane < 3; ++plane)
        for (int first = 0; first < 3; first += 2) {
            std::string s;
            for (int y = first; y < 3 && y < first + 2; ++y)
                for (int x = 0; x < 5; ++x) s.push_back(static_cast<char>(plane * 80 + y * 20 + x * 3 + 1));
            strips.push_back(s);
        }
    const std::string f = TiffFile({{256, {5}}, {257, {3}}, {258, {8, 8, 8}}, {259, {1}}, {262, {2}}, {277, {3}},
                                    {278, {2}}, {284, {2}}},
                                   273, 279, strips, lastCountShortBy);
    return {"tiff-separate-planes", FIF_TIFF, f, f.size() + lastCountShortBy, c_headerAndPixels, f.size() + lastCountShortBy,
            5, 3};
}

// 8-bit grey of 20 x 18 in uncompressed tiles of 16 x 16: four tiles of
// 256 bytes, the ones at the right and bottom edges padded. With
// lastCountShortBy as above.
inline StFixture TiffTiles(std::uint64_t lastCountShortBy = 0) {
    std::vector<std::string> tiles;
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            std::string t;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) t.push_back(static_cast<char>((tx * 16 + x) * 3 + (ty * 16 + y) * 5));
            tiles.push_back(t);
        }
    const std::string f = TiffFile({{256, {20}}, {257, {18}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}},
                                    {322, {16}}, {323, {16}}},
                                   324, 325, tiles, lastCountShortBy);
    return {"tiff-tiles", FIF_TIFF, f, f.size() + lastCountShortBy, c_headerAndPixels, f.size() + lastCountShortBy, 20,
            18};
}

// 8-bit pixels of `samples` samples (grey, grey and alpha, RGB, RGBA) of
// 20 x 18 in uncompressed tiles of 16 x 16, the samples interleaved or in
// separate planes (planar configuration 2: the tiles of each plane after
// the other's).
inline StFixture TiffTilesOfSamples(unsigned samples, bool separate) {
    std::vector<std::string> tiles;
    const unsigned planes = separate ? samples : 1, perPixel = separate ? 1 : samples;
    for (unsigned plane = 0; plane < planes; ++plane)
        for (int t = 0; t < 4; ++t) {
            std::string tile;
            for (unsigned i = 0; i < 16 * 16 * perPixel; ++i)
                tile.push_back(static_cast<char>(i * 7 + static_cast<unsigned>(t) * 31 + plane * 50 + 1));
            tiles.push_back(tile);
        }
    std::vector<std::pair<int, std::vector<std::uint32_t>>> entries = {
        {256, {20}}, {257, {18}}, {258, std::vector<std::uint32_t>(samples, 8)}, {259, {1}},
        {262, {samples >= 3 ? 2u : 1u}}, {277, {samples}}, {284, {separate ? 2u : 1u}}, {322, {16}}, {323, {16}}};
    if (samples == 2 || samples == 4) entries.push_back({338, {2}});  // unassociated alpha
    const std::string f = TiffFile(entries, 324, 325, tiles, 0);
    return {"tiff-tiles-of-samples", FIF_TIFF, f, f.size(), c_headerAndPixels, f.size(), 20, 18};
}

// Every file above that loads whole (all but the short colour table).
inline std::vector<StFixture> All() {
    return {ExrSixteenLinesAChunk(), ExrFixedSizeAttribute(), BmpEndOfRowCodes(), BmpOddAbsoluteRuns(),
            BmpPixelOffsetPastTheHeaders(), RasOddRows(), RasRuns(), PcxLiteralsWithTheTopBitSet(), IlbmMaskPlane(),
            IcoUsedColours(), XpmTwoCharactersAPixel(), TgaImageId(), TgaGreyImageId(), SgiThreeChannels(), TiffSeparatePlanes(),
            TiffTiles(), IlbmLiteralPastTheRowEnd(), IffPbmByteRun1(), TiffTilesOfSamples(3, false)};
}

}  // namespace secondform
