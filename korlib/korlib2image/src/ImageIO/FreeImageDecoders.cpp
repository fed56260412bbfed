#include "korlib2image/ImageIO/FreeImageDecoders.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV::Impl {

namespace {

// One run-length coded row of an SGI channel as FreeImage's reader takes it,
// from `at` on: a count byte (zero bytes before it skipped), its low seven
// bits the run's length, the high bit set for as many literal bytes, clear
// for one value repeated; 0x80 alone starts literal bytes that run to the
// row's end (the reader's count goes below zero). The rest of a run longer
// than the row is dropped. `out` is the first sample of the row, `step`
// the bytes between two samples (null: the row is walked, not written).
// False where the file ends before the row is full (the reader refuses the
// file).
bool SgiRleRowIn(const unsigned char* file, std::size_t size, std::size_t at, unsigned char* out, std::size_t step,
               std::size_t width) {
    std::size_t k = 0;
    while (k < width) {
        while (at < size && file[at] == 0) ++at;
        if (at >= size) return false;
        const unsigned count = file[at++];
        const std::size_t left = width - k;
        const std::size_t n = count == 0x80 ? left : std::min<std::size_t>(count & 0x7F, left);
        if (count & 0x80) {
            if (n > size - at) return false;
            if (out != nullptr) {
                if (step == 1) std::memcpy(out + k, file + at, n);
                else
                    for (std::size_t i = 0; i < n; ++i) out[(k + i) * step] = file[at + i];
            }
            at += n;
        } else {
            if (at >= size) return false;
            const unsigned char v = file[at++];
            if (out != nullptr) {
                if (step == 1) std::memset(out + k, v, n);
                else
                    for (std::size_t i = 0; i < n; ++i) out[(k + i) * step] = v;
            }
        }
        k += n;
    }
    return true;
}

// The blocks of a GIF file as FreeImage's reader finds them when it opens
// the file: the places of the image descriptors (after their separator), of
// the graphic control extension before each (0 for none), of the comment and
// application extensions (after their labels), and of the global colour
// table. False where that walk fails (the reader then refuses the file):
// a bad signature, the file ending before the trailer, a block it does not
// know.
struct StGifBlocks {
    std::size_t colourTable = 0;  // 0: none
    std::size_t colours = 0;
    unsigned background = 0;
    std::vector<std::size_t> images, controls, comments, applications;
};

bool GifBlocks(const unsigned char* file, std::size_t size, StGifBlocks& b) {
    if (size < 13 || (std::memcmp(file, "GIF89a", 6) != 0 && std::memcmp(file, "GIF87a", 6) != 0)) return false;
    const unsigned packed = file[10];
    b.background = file[11];
    std::size_t at = 13;
    if (packed & 0x80) {
        b.colourTable = at;
        b.colours = std::size_t(2) << (packed & 7);
        at += 3 * b.colours;
    }
    std::size_t control = 0;
    for (;;) {
        if (at >= size) return false;
        const unsigned block = file[at++];
        if (block == 0x3B) return true;
        if (block == 0x2C) {
            b.images.push_back(at);
            b.controls.push_back(control);
            control = 0;
            at += 8;
            if (at >= size) return false;
            const unsigned p = file[at++];
            if (p & 0x80) at += 3 * (std::size_t(2) << (p & 7));
            at += 1;  // the minimum code size
        } else if (block == 0x21) {
            if (at >= size) return false;
            const unsigned label = file[at++];
            if (label == 0xF9) control = at;
            else if (label == 0xFE) b.comments.push_back(at);
            else if (label == 0xFF) b.applications.push_back(at);
        } else {
            return false;
        }
        if (at >= size) return false;
        std::size_t n = file[at++];
        while (n != 0) {
            at += n;
            if (at >= size) return false;
            n = file[at++];
        }
    }
}

// The descriptions FreeImage gives the animation tags.
constexpr const char* c_logicalWidth = "Logical width";
constexpr const char* c_logicalHeight = "Logical height";
constexpr const char* c_globalPalette = "Global Palette";
constexpr const char* c_loop = "loop";
constexpr const char* c_frameLeft = "Frame left";
constexpr const char* c_frameTop = "Frame top";
constexpr const char* c_noLocalPalette = "No Local Palette";
constexpr const char* c_interlaced = "Interlaced";
constexpr const char* c_frameTime = "Frame display time";
constexpr const char* c_disposalMethod = "Frame disposal method";

// A tag as FreeImage's GIF reader sets it.
void SetGifTag(FIBITMAP* dib, FREE_IMAGE_MDMODEL model, const char* key, WORD id, FREE_IMAGE_MDTYPE type, DWORD count,
               DWORD length, const void* value, const char* description) {
    FITAG* tag = FreeImage_CreateTag();
    if (tag == nullptr) return;
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagID(tag, id);
    FreeImage_SetTagType(tag, type);
    FreeImage_SetTagCount(tag, count);
    FreeImage_SetTagLength(tag, length);
    FreeImage_SetTagValue(tag, value);
    if (description != nullptr) FreeImage_SetTagDescription(tag, description);
    FreeImage_SetMetadata(model, dib, key, tag);
    FreeImage_DeleteTag(tag);
}

void SetAnimationTag(FIBITMAP* dib, const char* key, WORD id, FREE_IMAGE_MDTYPE type, DWORD count, DWORD length,
                     const void* value, const char* description) {
    SetGifTag(dib, FIMD_ANIMATION, key, id, type, count, length, value, description);
}

// Where the LZW codes of a GIF image stop.
enum class EnLzwStop {
    Full,          // every index of the image is there
    Ended,         // the end code, or the last sub-block, before the image is full
    CodeBeyond,    // a code above the next free one
    FirstNotIndex, // the first code after a clear code (or of the data) is not an index
    OutgrowsOneBit // a minimum code size of 1 whose table outgrows 2-bit codes
};

struct StLzwResult {
    std::size_t count = 0;  // indices decoded
    EnLzwStop stop = EnLzwStop::Full;
    unsigned code = 0, next = 0;  // CodeBeyond, FirstNotIndex: the code and the next free one
};

// The LZW codes of a GIF image's sub-blocks (from `at`, its first length
// byte) into `out` (`capacity` indices, the image's: decoding stops where
// it is full): codes of the current size from the low bits up, across the
// sub-blocks; a clear code empties the table; the end code ends the image;
// each code after the first after a clear adds the previous code's string
// and the first index of this one's (of the previous one where this is the
// next free code); the code size grows when the next free code reaches the
// next power of two, up to 12 bits. A code above the next free one breaks
// the data, and so does a first code after a clear that is not an index
// (PIL: "broken data stream"); the end code, or the last sub-block, before
// the image is full ends it early (FreeImage's reader leaves the rest of
// the image at index 0 in each case). A string is never lost at the end of
// the data (FreeImage's reader loses one that does not fit the rest of its
// buffer of 4096 indices in the last byte of the last sub-block).
// Where the table is full (4096 codes) and no clear code comes, the codes
// go on with the full table, which takes no more strings, until a clear
// code: the format leaves that to the encoder ("deferred clear"), and its
// readers (PIL, ImageMagick, giflib) decode it so. FreeImage's reader
// writes such strings past the end of its table.
// A minimum code size of 1 (written by some encoders for two colours) is
// read as long as its codes stay of 2 bits: readers grow them at different
// moments after that (PIL never does, netpbm and FreeImage's reader do).
StLzwResult GifLzw(const unsigned char* file, std::size_t at, unsigned minCodeSize, unsigned char* out,
                   std::size_t capacity) {
    constexpr unsigned c_max = 4096, c_none = c_max;
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    // A code's string is copied from where it first came out: the previous
    // code's string and the first index of the one after it, side by side
    // in the output; the string of a code below the clear code is the code
    // itself, from a table of the 256 indices (and 16 bytes more, for the
    // copies of 16 bytes below).
    static constexpr struct StIndices {
        unsigned char v[256 + 16] = {};
        constexpr StIndices() {
            for (int i = 0; i < 256; ++i) v[i] = static_cast<unsigned char>(i);
        }
    } c_indices;
    const unsigned char* from[c_max];
    std::uint16_t length[c_max];
    for (unsigned i = 0; i < clear; ++i) {
        from[i] = c_indices.v + i;
        length[i] = 1;
    }
    unsigned next = end + 1, codeSize = minCodeSize + 1, codeMask = (1u << codeSize) - 1, old = c_none;
    std::uint32_t partial = 0;
    unsigned partialSize = 0;
    StLzwResult r;
    std::size_t& o = r.count;
    auto stop = [&](EnLzwStop why, unsigned code) {
        r.stop = why;
        r.code = code;
        r.next = next;
        return r;
    };
    for (std::size_t n = file[at++]; n != 0; n = file[at++]) {
        const unsigned char* block = file + at;
        at += n;
        for (std::size_t i = 0; i < n; ++i) {
            partial |= std::uint32_t(block[i]) << partialSize;
            partialSize += 8;
            while (partialSize >= codeSize) {
                const unsigned code = partial & codeMask;
                partial >>= codeSize;
                partialSize -= codeSize;
                if (code == end) return stop(EnLzwStop::Ended, code);
                if (code > next) return stop(EnLzwStop::CodeBeyond, code);
                if (code == clear) {
                    next = end + 1;
                    codeSize = minCodeSize + 1;
                    codeMask = (1u << codeSize) - 1;
                    old = c_none;
                    continue;
                }
                if (old == c_none) {
                    if (code >= clear) return stop(EnLzwStop::FirstNotIndex, code);
                } else if (next < c_max) {
                    // (The previous string came out right before this one.)
                    from[next] = out + (o - length[old]);
                    length[next] = static_cast<std::uint16_t>(length[old] + 1);
                }
                const std::size_t len = length[code];
                // The string (its first indices where the rows fill up
                // first).
                const std::size_t room = capacity - o, take = std::min(len, room);
                unsigned char* p = out + o;
                const unsigned char* q = from[code];
                // The next free code's string is the previous one and its
                // own first index (which is this one's first index too): its
                // last index is not out yet where it is copied from.
                const bool own = code == next && take == len;
                if (take <= 16 && room >= 16) {
                    // (16 at once: the string's indices lie before this
                    // one's, and the bytes copied past its end are written
                    // later.)
                    unsigned char piece[16];
                    std::memcpy(piece, q, 16);
                    std::memcpy(p, piece, 16);
                } else {
                    std::memcpy(p, q, own ? len - 1 : take);
                }
                if (own) p[len - 1] = *q;
                if (len >= room) {
                    o = capacity;
                    return r;
                }
                o += len;
                if (old != c_none && next < c_max && ++next < c_max && (next & codeMask) == 0) {
                    if (minCodeSize == 1) return stop(EnLzwStop::OutgrowsOneBit, code);
                    ++codeSize;
                    codeMask |= next;
                }
                old = code;
            }
        }
    }
    r.stop = EnLzwStop::Ended;
    return r;
}

}  // namespace

bool SgiRleRow(const unsigned char* file, std::size_t size, std::size_t at, unsigned char* out, std::size_t step,
               std::size_t width) {
    return SgiRleRowIn(file, size, at, out, step, width);
}

bool ReadSgiHeader(const unsigned char* header, std::size_t size, StSgiHeader& h) {
    if (header == nullptr || size < StSgiHeader::c_bytes || Be16(header) != 474) return false;
    const unsigned storage = header[2], bpc = header[3];
    // 16-bit samples and colour maps are refused by the reader; a storage
    // code other than 0 and 1 it reads as verbatim: left to it.
    if (bpc != 1 || Be32(header + 104) != 0 || storage > 1) return false;
    h.rle = storage == 1;
    const std::uint32_t dim = Be16(header + 4);
    h.width = Be16(header + 6);
    h.height = dim < 2 ? 1 : Be16(header + 8);
    h.channels = dim < 3 ? 1 : Be16(header + 10);
    return h.width != 0 && h.height != 0 && h.channels >= 1 && h.channels <= 4;
}

bool SgiHeaderFits(const StSgiHeader& h, std::uint64_t fileSize) {
    // The offsets of the rows and their lengths (which the reader reads and
    // drops), or the samples, one channel after the other.
    if (fileSize < StSgiHeader::c_bytes) return false;
    const std::uint64_t rows = h.height * h.channels, after = fileSize - StSgiHeader::c_bytes;
    return h.rle ? rows * 8 <= after : rows * h.width <= after;
}

FIBITMAP* DecodeSgi(const unsigned char* file, std::size_t size) {
    constexpr std::size_t c_header = StSgiHeader::c_bytes;
    StSgiHeader sgi;
    if (!ReadSgiHeader(file, size, sgi) || !SgiHeaderFits(sgi, size)) return nullptr;
    const bool rle = sgi.rle;
    const std::size_t width = sgi.width, height = sgi.height, zsize = sgi.channels;

    static constexpr int c_bits[] = {0, 8, 32, 24, 32};
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), c_bits[zsize]);
    if (dib == nullptr) return nullptr;
    if (zsize == 1) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
            palette[i].rgbReserved = 0;
        }
    }
    // Where channel i goes in a pixel, and the bytes of a pixel: red, green,
    // blue and alpha in FreeImage's order; grey alone, or grey and alpha as
    // RGBA (the grey copied into green and blue below).
    std::size_t at[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
    std::size_t step = zsize;
    if (zsize < 3) at[0] = 0;
    if (zsize == 2) {
        at[1] = 3;
        step = 4;
    }
    const std::size_t pitch = FreeImage_GetPitch(dib);
    BYTE* bits = FreeImage_GetBits(dib);
    for (std::size_t i = 0; i < zsize; ++i) {
        for (std::size_t j = 0; j < height; ++j) {
            unsigned char* out = bits + j * pitch + at[i];
            const std::size_t row = i * height + j;
            if (!rle) {
                const unsigned char* in = file + c_header + row * width;
                if (step == 1) std::memcpy(out, in, width);
                else
                    for (std::size_t k = 0; k < width; ++k) out[k * step] = in[k];
                continue;
            }
            // An offset below zero is a seek the reader's handle refuses
            // (the reader then reads on from where it was): left to it.
            const std::uint32_t offset = Be32(file + c_header + 4 * row);
            if (offset > 0x7FFFFFFFu || !SgiRleRowIn(file, size, offset, out, step, width)) {
                FreeImage_Unload(dib);
                return nullptr;
            }
        }
    }
    if (zsize == 2) {
        for (std::size_t j = 0; j < height; ++j) {
            BYTE* p = bits + j * pitch;
            for (std::size_t k = 0; k < width; ++k, p += 4) p[2] = p[1] = p[0];
        }
    }
    return dib;
}

FIBITMAP* WidenGreyNibbles(FIBITMAP* dib) {
    if (dib == nullptr || FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) != 4) return nullptr;
    const RGBQUAD* palette = FreeImage_GetPalette(dib);
    const unsigned colours = std::min(FreeImage_GetColorsUsed(dib), 16u);
    if (palette == nullptr || colours == 0) return nullptr;
    unsigned char grey[16];
    for (unsigned i = 0; i < 16; ++i) {
        // (An index beyond the palette keeps its value, as an 8-bit page's.)
        if (i >= colours) {
            grey[i] = static_cast<unsigned char>(i);
            continue;
        }
        if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbGreen != palette[i].rgbBlue) return nullptr;
        grey[i] = palette[i].rgbRed;
    }
    const unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
    FIBITMAP* wide = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 8);
    if (wide == nullptr) return nullptr;
    RGBQUAD* ramp = FreeImage_GetPalette(wide);
    for (unsigned i = 0; i < 256; ++i) {
        ramp[i].rgbRed = ramp[i].rgbGreen = ramp[i].rgbBlue = static_cast<BYTE>(i);
        ramp[i].rgbReserved = 0;
    }
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* from = FreeImage_GetScanLine(dib, static_cast<int>(y));
        BYTE* to = FreeImage_GetScanLine(wide, static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) to[x] = grey[(x & 1) != 0 ? from[x >> 1] & 0x0F : from[x >> 1] >> 4];
    }
    FreeImage_CloneMetadata(wide, dib);
    FreeImage_SetDotsPerMeterX(wide, FreeImage_GetDotsPerMeterX(dib));
    FreeImage_SetDotsPerMeterY(wide, FreeImage_GetDotsPerMeterY(dib));
    return wide;
}

FIBITMAP* DecodeNarrowPcx(const unsigned char* file, std::size_t size) {
    constexpr std::size_t c_header = 128, c_palette = 769;  // 0x0C and 256 RGB entries
    if (file == nullptr || size < c_header || file[0] != 0x0A || file[2] > 1 || file[3] != 8) return nullptr;
    const unsigned planes = file[65], perLine = Le16(file + 66);
    const std::int64_t width = std::int64_t(Le16(file + 8)) - Le16(file + 4) + 1;
    const std::int64_t height = std::int64_t(Le16(file + 10)) - Le16(file + 6) + 1;
    if (width != 1 || height <= 0 || perLine < 1 || (planes != 1 && planes != 3)) return nullptr;
    const bool palette = planes == 1;
    if (palette && (size < c_header + c_palette || file[size - c_palette] != 0x0C)) return nullptr;
    const std::size_t end = palette ? size - c_palette : size;
    FIBITMAP* dib = FreeImage_Allocate(1, static_cast<int>(height), palette ? 8 : 24, FI_RGBA_RED_MASK,
                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (dib == nullptr) return nullptr;
    if (palette) {
        RGBQUAD* p = FreeImage_GetPalette(dib);
        const unsigned char* e = file + size - c_palette + 1;
        for (int i = 0; i < 256; ++i, e += 3) {
            p[i].rgbRed = e[0];
            p[i].rgbGreen = e[1];
            p[i].rgbBlue = e[2];
            p[i].rgbReserved = 0;
        }
    }
    // Each row of its planes one after the other, perLine bytes a plane, as
    // they are or run-length coded (a count byte with the top two bits set,
    // 0 for 256, and the byte it repeats); every row starts afresh. The
    // pixel is a plane's first byte.
    const std::size_t line = std::size_t(perLine) * planes;
    std::vector<unsigned char> row(line);
    std::size_t at = c_header;
    static constexpr int c_place[3] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE};
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::size_t done = 0; done < line;) {
            if (at >= end) {
                FreeImage_Unload(dib);
                return nullptr;
            }
            const unsigned c = file[at++];
            if (file[2] == 0 || (c & 0xC0) != 0xC0) {
                row[done++] = static_cast<unsigned char>(c);
                continue;
            }
            if (at >= end) {
                FreeImage_Unload(dib);
                return nullptr;
            }
            const std::size_t n = std::min<std::size_t>((c & 0x3F) == 0 ? 256 : c & 0x3F, line - done);
            std::memset(row.data() + done, file[at++], n);
            done += n;
        }
        BYTE* scan = FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - y));
        if (palette) scan[0] = row[0];
        else
            for (unsigned k = 0; k < 3; ++k) scan[c_place[k]] = row[k * perLine];
    }
    return dib;
}

FIBITMAP* DecodeGif(const unsigned char* file, std::size_t size, std::size_t frame, std::string* cause) {
    StGifBlocks blocks;
    if (file == nullptr || !GifBlocks(file, size, blocks) || frame >= blocks.images.size()) return nullptr;
    const std::size_t d = blocks.images[frame];
    const unsigned left = Le16(file + d), top = Le16(file + d + 2);
    const unsigned width = Le16(file + d + 4), height = Le16(file + d + 6), packed = file[d + 8];
    const bool interlaced = (packed & 0x40) != 0, local = (packed & 0x80) != 0;
    const std::size_t localColours = std::size_t(2) << (packed & 7);
    const std::size_t colours = local ? localColours : blocks.colours;
    int bpp = 8;
    if (local || blocks.colourTable != 0) {
        if (colours <= 2) bpp = 1;
        else if (colours <= 16) bpp = 4;
    }
    const std::size_t codeSizeAt = d + 9 + (local ? 3 * localColours : 0);
    const unsigned minCodeSize = file[codeSizeAt];
    const std::size_t control = blocks.controls[frame];
    if (width == 0 || height == 0) return nullptr;
    // (The part of the message after the loader's words.)
    auto refuse = [&](const std::string& why) -> FIBITMAP* {
        if (cause != nullptr)
            *cause = "the GIF's " + (blocks.images.size() > 1 ? "frame " + std::to_string(frame + 1) + " of " +
                                                                    std::to_string(blocks.images.size()) + ": its "
                                                              : std::string()) +
                     why;
        return nullptr;
    };
    // Indices of 8 bits at the most, and a clear and an end code that fit
    // the first codes; 1 is written by some encoders for two colours.
    if (minCodeSize < 1 || minCodeSize > 8)
        return refuse("minimum LZW code size is " + std::to_string(minCodeSize) +
                      " (GIF images take 2 to 8, or 1 for two colours)");
    // Each code takes 3 bits at the least and makes 4096 indices at the most:
    // a frame larger than the file's codes could fill is left to the reader
    // (and to the checks of the announced size in front of it).
    if (std::uint64_t(width) * height / 4096 > std::uint64_t(size) * 8 / 3) return nullptr;

    // The rows in the order of the indices: top to bottom, or in the four
    // passes of an interlaced image: rows 0, 8, 16 ..., then 4, 12 ...,
    // then 2, 6 ..., then 1, 3, 5 .... A pass that starts below the last row
    // has no rows, and the next one follows. (FreeImage's reader ends the
    // image there instead: of an image of 2 to 4 rows it reads the first
    // row only and leaves the others at colour 0, where PIL, ImageMagick
    // and the format read every row.)
    std::vector<unsigned> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (unsigned y = 0; y < height; ++y) rows.push_back(y);
    } else {
        static constexpr unsigned c_offset[4] = {0, 4, 2, 1}, c_step[4] = {8, 8, 4, 2};
        for (unsigned pass = 0; pass < 4; ++pass)
            for (unsigned y = c_offset[pass]; y < height; y += c_step[pass]) rows.push_back(y);
    }
    const std::size_t capacity = rows.size() * std::size_t(width);
    std::unique_ptr<unsigned char[]> indices(new (std::nothrow) unsigned char[capacity]);
    if (!indices) return nullptr;
    const StLzwResult lzw = GifLzw(file, codeSizeAt + 1, minCodeSize, indices.get(), capacity);
    if (lzw.stop != EnLzwStop::Full) {
        // The row of the image that the data leaves short.
        const std::string at = "row " + std::to_string(rows[lzw.count / width]) + " of " + std::to_string(height);
        switch (lzw.stop) {
            case EnLzwStop::CodeBeyond:
                return refuse("LZW data breaks at " + at + ": code " + std::to_string(lzw.code) +
                              " lies beyond the table's next free code, " + std::to_string(lzw.next));
            case EnLzwStop::FirstNotIndex:
                return refuse("LZW data breaks at " + at + ": the first code after a clear code, " +
                              std::to_string(lzw.code) + ", is no colour index");
            case EnLzwStop::OutgrowsOneBit:
                return refuse("LZW data of minimum code size 1 outgrows 2-bit codes at " + at +
                              ", which GIF readers take in different ways");
            default:
                return refuse("LZW data ends at " + at);
        }
    }
    const auto decoded = static_cast<std::ptrdiff_t>(lzw.count);
    // (The reader reads a graphic control extension's four fields whatever
    // its size says: one of another size is left to it, its pixels being
    // all there.)
    if (control != 0 && file[control] != 4) return nullptr;

    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), bpp);
    if (dib == nullptr) return nullptr;
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (local || blocks.colourTable != 0) {
        const unsigned char* table = file + (local ? d + 9 : blocks.colourTable);
        for (std::size_t i = 0; i < colours; ++i) {
            palette[i].rgbRed = table[3 * i];
            palette[i].rgbGreen = table[3 * i + 1];
            palette[i].rgbBlue = table[3 * i + 2];
        }
    } else {
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    }

    // The indices into the rows (the bitmap's are zero).
    const unsigned char mask = static_cast<unsigned char>((1u << bpp) - 1);
    for (std::size_t r = 0; r * width < static_cast<std::size_t>(decoded); ++r) {
        const unsigned char* in = indices.get() + r * width;
        const std::size_t n = std::min<std::size_t>(width, static_cast<std::size_t>(decoded) - r * width);
        BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - rows[r]));
        if (bpp == 8) {
            std::memcpy(line, in, n);
        } else if (bpp == 4) {
            for (std::size_t x = 0; x < n; ++x) line[x / 2] |= static_cast<BYTE>((in[x] & mask) << (x % 2 ? 0 : 4));
        } else {
            for (std::size_t x = 0; x < n; ++x) line[x / 8] |= static_cast<BYTE>((in[x] & mask) << (7 - x % 8));
        }
    }

    WORD w = static_cast<WORD>(left);
    SetAnimationTag(dib, "FrameLeft", 0x1001, FIDT_SHORT, 1, 2, &w, c_frameLeft);
    w = static_cast<WORD>(top);
    SetAnimationTag(dib, "FrameTop", 0x1002, FIDT_SHORT, 1, 2, &w, c_frameTop);
    BYTE b = local ? 0 : 1;
    SetAnimationTag(dib, "NoLocalPalette", 0x1003, FIDT_BYTE, 1, 1, &b, c_noLocalPalette);
    b = interlaced ? 1 : 0;
    SetAnimationTag(dib, "Interlaced", 0x1004, FIDT_BYTE, 1, 1, &b, c_interlaced);
    // The file's metadata (logical screen, global colour table and
    // background, loop count, comments) goes with the first frame only, as
    // the reader's page locks of later frames give none of it.
    if (frame == 0) {
        w = static_cast<WORD>(Le16(file + 6));
        SetAnimationTag(dib, "LogicalWidth", 0x0001, FIDT_SHORT, 1, 2, &w, c_logicalWidth);
        w = static_cast<WORD>(Le16(file + 8));
        SetAnimationTag(dib, "LogicalHeight", 0x0002, FIDT_SHORT, 1, 2, &w, c_logicalHeight);
        if (blocks.colourTable != 0) {
            RGBQUAD global[256] = {};
            const unsigned char* table = file + blocks.colourTable;
            for (std::size_t i = 0; i < blocks.colours; ++i) {
                global[i].rgbRed = table[3 * i];
                global[i].rgbGreen = table[3 * i + 1];
                global[i].rgbBlue = table[3 * i + 2];
            }
            const DWORD n = static_cast<DWORD>(blocks.colours);
            SetAnimationTag(dib, "GlobalPalette", 0x0003, FIDT_PALETTE, n, n * 4, global, c_globalPalette);
            if (blocks.background < blocks.colours) FreeImage_SetBackgroundColor(dib, &global[blocks.background]);
        }
        // The loop count of the first Netscape (or ANIMEXTS) application
        // extension that holds one, plus one (0: for ever); 1 without one.
        LONG loop = 1;
        for (const std::size_t a : blocks.applications) {
            if (file[a] != 11) continue;
            if (std::memcmp(file + a + 1, "NETSCAPE2.0", 11) != 0 && std::memcmp(file + a + 1, "ANIMEXTS1.0", 11) != 0)
                continue;
            if (file[a + 12] != 3) continue;
            loop = static_cast<LONG>(Le16(file + a + 14));
            if (loop > 0) ++loop;
            break;
        }
        SetAnimationTag(dib, "Loop", 0x0004, FIDT_LONG, 1, 4, &loop, c_loop);
        // Every comment extension of the file, its sub-blocks joined, ended by a
        // zero byte.
        for (std::size_t i = 0; i < blocks.comments.size(); ++i) {
            std::string comment;
            std::size_t at = blocks.comments[i];
            for (std::size_t n = file[at++]; n != 0; n = file[at++]) {
                comment.append(reinterpret_cast<const char*>(file + at), n);
                at += n;
            }
            comment.push_back('\0');
            char key[32];
            std::snprintf(key, sizeof key, "Comment%zu", i);
            const DWORD n = static_cast<DWORD>(comment.size());
            SetGifTag(dib, FIMD_COMMENTS, key, 1, FIDT_ASCII, n, n, comment.c_str(), nullptr);
        }
    }
    LONG delay = 0;
    BYTE disposal = 1;
    if (control != 0) {
        const unsigned fields = file[control + 1];
        delay = static_cast<LONG>(Le16(file + control + 2)) * 10;
        disposal = static_cast<BYTE>((fields & 0x1C) >> 2);
        const unsigned transparent = file[control + 4];
        // (An index one past the table still gives the table, all opaque.)
        const unsigned count = 1u << bpp;
        if ((fields & 1) != 0 && transparent <= count) {
            BYTE table[257];
            std::memset(table, 0xFF, sizeof table);
            table[transparent] = 0;
            FreeImage_SetTransparencyTable(dib, table, static_cast<int>(count));
        }
    }
    SetAnimationTag(dib, "FrameTime", 0x1005, FIDT_LONG, 1, 4, &delay, c_frameTime);
    SetAnimationTag(dib, "DisposalMethod", 0x1006, FIDT_BYTE, 1, 1, &disposal, c_disposalMethod);
    return dib;
}

FIBITMAP* DecodeTiffPageWithoutSampleCount(TIFF* tif, bool& failed) {
    failed = false;
    // The tags as the reader asks for them: a tag that is missing leaves its
    // value as it was.
    std::uint16_t samples = 0, bits = 0, photometric = 0;
    std::uint32_t width = 0, height = 0, rowsPerStrip = UINT32_MAX;
    if (tif == nullptr || TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8 ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(tif))
        return nullptr;
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE &&
        photometric != PHOTOMETRIC_PALETTE)
        return nullptr;
    std::uint16_t* colourMap[3] = {nullptr, nullptr, nullptr};
    if (photometric == PHOTOMETRIC_PALETTE &&
        (!TIFFGetField(tif, TIFFTAG_COLORMAP, &colourMap[0], &colourMap[1], &colourMap[2]) ||
         colourMap[0] == nullptr || colourMap[1] == nullptr || colourMap[2] == nullptr))
        return nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // (One sample a pixel, whichever the planar configuration: the reader's
    // rows of separate planes are the same bytes.)
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || rowsPerStrip == 0 ||
        TIFFScanlineSize64(tif) != width)
        return nullptr;
    const std::uint64_t perStrip = std::min(rowsPerStrip, height);
    if (TIFFStripSize64(tif) < perStrip * width) return nullptr;

    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8, FI_RGBA_RED_MASK,
                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    std::vector<unsigned char> strip;
    try {
        strip.resize(static_cast<std::size_t>(perStrip * width));
    } catch (const std::bad_alloc&) {
        if (dib != nullptr) FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (dib == nullptr) {
        failed = true;  // the reader's allocations fail alike
        return nullptr;
    }
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // 16-bit entries in 8 bits, unless every entry fits in 8 bits. Not
        // as the reader scales them (c * 255 / 65535 rounded down, one level
        // low for the v * 256 that PIL writes): the high byte, v for both
        // v * 256 and v * 257.
        bool wide = false;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 256; ++i) wide = wide || colourMap[k][i] >= 256;
        auto entry = [wide](std::uint16_t v) { return static_cast<BYTE>(wide ? v >> 8 : v); };
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = entry(colourMap[0][i]);
            palette[i].rgbGreen = entry(colourMap[1][i]);
            palette[i].rgbBlue = entry(colourMap[2][i]);
        }
    } else {
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue =
                static_cast<BYTE>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - i : i);
    }
    for (std::uint64_t y = 0; y < height; y += perStrip) {
        const std::uint64_t rows = std::min<std::uint64_t>(perStrip, height - y);
        const auto bytes = static_cast<tmsize_t>(rows * width);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, static_cast<std::uint32_t>(y), 0), strip.data(), bytes) ==
            -1) {
            FreeImage_Unload(dib);
            failed = true;
            return nullptr;
        }
        for (std::uint64_t l = 0; l < rows; ++l)
            std::memcpy(FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - (y + l))), strip.data() + l * width,
                        width);
    }
    return dib;
}

}  // namespace TELV::Impl
