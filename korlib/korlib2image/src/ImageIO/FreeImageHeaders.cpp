#include "korlib2image/ImageIO/FreeImageHeaders.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/Tiff3dHelper.h"
#include "korlib2core/System/CException.h"

namespace TELV::Impl {

namespace {

using u64 = std::uint64_t;

// Every FreeImage bitmap holds at most this many bytes per pixel (RGBA of
// 16-bit samples); readers that may convert get this bound.
constexpr u64 c_widestPixel = 8;

u64 Mul(u64 a, u64 b) { return SatMul(a, b); }
u64 Mul(u64 a, u64 b, u64 c) { return SatMul(SatMul(a, b), c); }
u64 Add(u64 a, u64 b) { return a + b < a ? ~u64(0) : a + b; }


// Up to n bytes from offset at; fewer at the end of the file.
std::vector<unsigned char> ReadAt(std::ifstream& in, u64 at, std::size_t n) {
    std::vector<unsigned char> b(n);
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    if (!in) return {};
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    b.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return b;
}

void Largest(StAnnouncedPages& a, u64 bytes) { a.largestPageBytes = std::max(a.largestPageBytes, bytes); }

// The smallest file that holds `bytes` bytes, counted as `what` in the
// refusal of a shorter one.
void Needs(StAnnouncedPages& a, u64 bytes, const char* what) {
    if (bytes <= a.storedBytes) return;
    a.storedBytes = bytes;
    a.stored = what;
}

StAnnouncedPages Damaged(StAnnouncedPages a, std::string cause) {
    a.damaged = true;
    a.cause = std::move(cause);
    return a;
}

constexpr const char* c_headerAndPixels = "the header and pixels";
constexpr const char* c_headerAndRuns = "the header and the shortest run-length coding of the pixels";
constexpr const char* c_cutRuns = "the file ends inside the run-length pixels";

// The bytes of the file in order from an offset, read in blocks.
class CByteWalk {
public:
    CByteWalk(std::ifstream& in, u64 at, u64 fileSize) : m_in(in), m_at(at), m_size(fileSize) {}
    // The next byte; false at the end of the file.
    bool Next(unsigned& c) {
        if (m_pos == m_block.size() && !Fill()) return false;
        c = m_block[m_pos++];
        return true;
    }
    // The bytes held from the next one on (at least one); false at the end
    // of the file. Consume(k) takes k of them.
    bool Span(const unsigned char*& p, std::size_t& n) {
        if (m_pos == m_block.size() && !Fill()) return false;
        p = m_block.data() + m_pos;
        n = m_block.size() - m_pos;
        return true;
    }
    void Consume(std::size_t k) { m_pos += k; }
    // The offset of the next byte.
    u64 At() const { return m_at - m_block.size() + m_pos; }
    // Skips n bytes; false when the file ends before them.
    bool Skip(u64 n) {
        const u64 left = m_block.size() - m_pos;
        if (n <= left) {
            m_pos += static_cast<std::size_t>(n);
            return true;
        }
        m_at = Add(m_at, n - left);
        m_block.clear();
        m_pos = 0;
        return m_at <= m_size;
    }

private:
    bool Fill() {
        m_block = ReadAt(m_in, m_at, static_cast<std::size_t>(std::min<u64>(65536, m_size - std::min(m_at, m_size))));
        m_at += m_block.size();
        m_pos = 0;
        return !m_block.empty();
    }
    std::ifstream& m_in;
    u64 m_at, m_size;
    std::vector<unsigned char> m_block;
    std::size_t m_pos = 0;
};

// Whether the n bytes from offset at hold the byte b (all of them must be in
// the file).
bool HoldsByte(std::ifstream& in, u64 at, u64 n, char b) {
    char block[65536];
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    while (n > 0) {
        const std::streamsize k = static_cast<std::streamsize>(std::min<u64>(n, sizeof block));
        if (!in.read(block, k)) return false;
        if (std::memchr(block, b, static_cast<std::size_t>(k)) != nullptr) return true;
        n -= static_cast<u64>(k);
    }
    return false;
}

// GIF: every image descriptor (frames of 8-bit indices), walking the blocks
// as the reader does.
StAnnouncedPages Gif(std::ifstream& in) {
    StAnnouncedPages a;
    std::vector<unsigned char> h = ReadAt(in, 0, 13);
    if (h.size() < 13 || std::memcmp(h.data(), "GIF", 3) != 0) return a;
    auto skipTable = [&](int packed) {
        if (packed & 0x80) in.seekg(3 << ((packed & 7) + 1), std::ios::cur);
    };
    auto skipSubBlocks = [&] {
        for (;;) {
            const int n = in.get();
            if (n <= 0) return;  // end of the blocks or of the file
            in.seekg(n, std::ios::cur);
        }
    };
    skipTable(h[10]);
    for (;;) {
        const int c = in.get();
        if (c == 0x21) {
            in.get();  // label
            skipSubBlocks();
        } else if (c == 0x2C) {
            unsigned char d[9];
            if (!in.read(reinterpret_cast<char*>(d), 9)) break;
            Largest(a, Mul(Le16(d + 4), Le16(d + 6)));
            skipTable(d[8]);
            in.get();  // LZW code size
            skipSubBlocks();
        } else {
            break;  // trailer, end of file or a block the reader stops at too
        }
        if (!in) break;
    }
    return a;
}

// The GIF walk of GifLacksOnlyItsTrailer, over a file of `size` bytes.
bool GifEndsBeforeTrailer(std::ifstream& in, u64 size) {
    const std::vector<unsigned char> h = ReadAt(in, 0, 13);
    if (h.size() < 13 || std::memcmp(h.data(), "GIF", 3) != 0) return false;
    u64 at = 13;
    auto byteAt = [&](u64 p) {
        if (p >= size) return -1;
        const std::vector<unsigned char> b = ReadAt(in, p, 1);
        return b.size() == 1 ? int(b[0]) : -1;
    };
    // A colour table of the packed field's size, when its flag is set.
    auto table = [&](int packed) {
        if (packed & 0x80) at += u64(3) << ((packed & 7) + 1);
        return at <= size;
    };
    // Sub-blocks up to their terminator, which must be there.
    auto subBlocks = [&] {
        for (;;) {
            const int n = byteAt(at++);
            if (n < 0) return false;
            if (n == 0) return true;
            at += u64(n);
            if (at > size) return false;
        }
    };
    if (!table(h[10])) return false;
    bool image = false;
    for (;;) {
        if (at == size) return image;
        const int c = byteAt(at++);
        if (c == 0x21) {
            if (byteAt(at++) < 0 || !subBlocks()) return false;
        } else if (c == 0x2C) {
            const std::vector<unsigned char> d = ReadAt(in, at, 9);
            if (d.size() != 9) return false;
            at += 9;
            // (The LZW code size, then the image data.)
            if (!table(d[8]) || byteAt(at++) < 0 || !subBlocks()) return false;
            image = true;
        } else {
            return false;  // the trailer, or a block the reader stops at
        }
    }
}

// TIFF: every directory, through libtiff. The strips or tiles of every page
// must lie inside the file, uncompressed ones with all their pixels: libtiff
// shortens the byte count of an uncompressed strip that runs past the end of
// the file to what is left, and FreeImage takes the short strip without a
// word, its missing rows zero. (Strips without an offset or a byte count are
// the empty strips of a sparse file.)
StAnnouncedPages Tiff(const CInputFile& file, const std::string& path) {
    StAnnouncedPages a;
    // ("c": the strips as the file gives them, not cut into smaller ones.)
    const CTiffOnDescriptor tiff(file.Descriptor(), path.c_str(), "rc");
    TIFF* tif = tiff.Get();
    if (tif != nullptr) {
        do {
            std::uint32_t w = 0, h = 0;
            std::uint16_t bits = 1, samples = 1;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
            // FreeImage widens many layouts to 32-bit RGBA.
            const u64 pixelBits = std::max<u64>(u64(bits) * samples, 32);
            Largest(a, Mul(w, h, (pixelBits + 7) / 8));

            std::uint16_t compression = COMPRESSION_NONE;
            std::uint32_t rowsPerStrip = h;
            TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            if (rowsPerStrip == 0 || rowsPerStrip > h) rowsPerStrip = h;
            const bool tiled = TIFFIsTiled(tif) != 0, raw = compression == COMPRESSION_NONE;
            const u64 chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
            const u64 stripsPerPlane = rowsPerStrip == 0 ? 1 : (u64(h) + rowsPerStrip - 1) / rowsPerStrip;
            for (u64 i = 0; i < chunks; ++i) {
                const u64 offset = TIFFGetStrileOffset(tif, static_cast<std::uint32_t>(i));
                const u64 count = TIFFGetStrileByteCount(tif, static_cast<std::uint32_t>(i));
                if (offset == 0 && count == 0) continue;
                u64 bytes = count;
                if (raw && tiled) {
                    bytes = std::max<u64>(bytes, TIFFTileSize64(tif));
                } else if (raw) {
                    const u64 first = (i % stripsPerPlane) * rowsPerStrip;
                    const u64 rows = first < h ? std::min<u64>(rowsPerStrip, h - first) : 0;
                    bytes = std::max<u64>(bytes, TIFFVStripSize64(tif, static_cast<std::uint32_t>(rows)));
                }
                Needs(a, Add(offset, bytes), raw ? c_headerAndPixels : tiled ? "the TIFF tiles" : "the TIFF strips");
            }
        } while (TIFFReadDirectory(tif));
    }
    return a;
}

// PNG header: width and height after the signature and the IHDR chunk head.
u64 PngPixels(const unsigned char* p, std::size_t n) {
    if (n < 24 || std::memcmp(p, "\x89PNG", 4) != 0) return 0;
    return Mul(Be32(p + 16), Be32(p + 20), c_widestPixel);
}

// ICO: the bitmap or PNG header of every entry.
StAnnouncedPages Ico(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 6);
    if (h.size() < 6) return a;
    // The reader reads the whole directory, and each image's header where
    // its entry says, without looking at what it got: the file must hold
    // them all.
    const u64 declared = Le16(h.data() + 4);
    a.storedBytes = Add(6, Mul(declared, 16));
    const u64 count = std::min<u64>(declared, fileSize / 16);
    for (u64 i = 0; i < count; ++i) {
        const std::vector<unsigned char> e = ReadAt(in, 6 + 16 * i, 16);
        if (e.size() < 16) break;
        a.storedBytes = std::max(a.storedBytes, Add(Le32(e.data() + 12), 24));
        const std::vector<unsigned char> b = ReadAt(in, Le32(e.data() + 12), 40);
        if (b.size() < 24) continue;
        if (b[0] == 0x89) {
            Largest(a, PngPixels(b.data(), b.size()));
        } else {
            // The reader sizes its bitmap for the bit counts it knows (any
            // other as 8 bits) and its rows for the count it reads: it writes
            // past the bitmap for another count above 8, and makes the rows
            // of one below 8 count for less than the bitmap's.
            const u64 bitCount = Le16(b.data() + 14);
            if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
                return Damaged(a, "the bit count of an icon's bitmap is none of 1, 4, 8, 16, 24 and 32");
            // It reads height x row bytes of rows as an unsigned count (the
            // row bytes of the width as it stands): a negative extent reads
            // the rest of the file into the bitmap.
            if (static_cast<std::int32_t>(Le32(b.data() + 4)) < 0 || static_cast<std::int32_t>(Le32(b.data() + 8)) < 0)
                return Damaged(a, "an extent of an icon's bitmap is negative");
            const u64 w = Le32(b.data() + 4);
            const u64 ht = Le32(b.data() + 8);
            const u64 bits = std::max<u64>(Le16(b.data() + 14), 32);
            Largest(a, Mul(w, ht, bits / 8));
            // Its header, colour table and rows of colour (the height counts
            // the mask's rows too) are stored as they are. The reader reads
            // the full table of the bit count whatever the used-colours
            // field says.
            const u64 colours = bitCount <= 8 ? u64(1) << bitCount : 0;
            u64 rows = Mul((Mul(w, bitCount) + 31) / 32 * 4, ht / 2);
            // Below 32 bits the mask's rows (1 bit a pixel) follow: what is
            // see-through is told there alone.
            if (bitCount < 32) rows = Add(rows, Mul((w + 31) / 32 * 4, ht / 2));
            Needs(a, Add(Add(Le32(e.data() + 12), Le32(b.data())), Add(Mul(colours, 4), rows)), c_headerAndPixels);
        }
    }
    return a;
}

// IFF (ILBM, PBM): the BMHD chunk, bitmaps of up to 32 bits per pixel. The
// reader walks the chunks up to the BODY with an unsigned count of what
// remains of the FORM: a chunk that runs past the FORM (or the FORM past the
// file) would wrap that count and keep it seeking beyond the end of the file
// for minutes, so such a file counts as announcing more than any file holds.
// It takes the 20 bytes of the BMHD whatever its size. From the BODY on it
// reads as many rows as the BMHD gives, whatever the BODY's size:
// - ILBM: rows of every bit plane (and the mask plane) in whole 16-bit words,
//   stored as they are (compression 0) or in ByteRun1 packets (any other
//   compression): a count byte n, then n + 1 bytes as they are (n < 128;
//   no more than the row takes), or one byte repeated 257 - n times (n >
//   128), 128 a byte of nothing. Past the end of the file every read fails
//   and counts as a byte, one at a time: the rows must be coded inside it.
// - PBM: rows of the bitmap's line rounded up to even bytes, as they are or
//   (compression 1) in ByteRun1 packets, which the reader writes into the
//   row whether or not they end with it.
StAnnouncedPages Iff(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 12);
    if (h.size() < 12 || std::memcmp(h.data(), "FORM", 4) != 0) return a;
    const u64 formSize = Be32(h.data() + 4);
    if (formSize < 4) {
        a.storedBytes = ~u64(0);  // shorter than its own type: the count wraps at once
        return a;
    }
    Needs(a, Add(8, formSize), "the IFF FORM chunk");
    const bool ilbm = std::memcmp(h.data() + 8, "ILBM", 4) == 0;
    u64 remaining = formSize - 4, width = 0, height = 0, planes = 0, compression = 0;
    bool header = false;
    for (u64 at = 12; remaining > 0;) {
        const std::vector<unsigned char> c = ReadAt(in, at, 8 + 20);
        if (remaining < 8) {
            a.storedBytes = ~u64(0);
            a.stored.clear();
            break;
        }
        if (c.size() < 8) break;  // the file ends inside the FORM
        const u64 size = Be32(c.data() + 4), padded = size + (size & 1);
        if (padded + 8 > remaining) {
            a.storedBytes = ~u64(0);
            a.stored.clear();
            break;
        }
        if (std::memcmp(c.data(), "BMHD", 4) == 0) {
            Needs(a, at + 8 + 20, "the IFF BMHD chunk");
            if (c.size() < 8 + 20) break;
            Largest(a, Mul(Be16(c.data() + 8), Be16(c.data() + 10), 4));
            width = Be16(c.data() + 8);
            height = Be16(c.data() + 10);
            planes = c[8 + 8] + (c[8 + 9] & 1);
            compression = c[8 + 10];
            header = planes <= 8 || planes == 24;  // the reader refuses other counts
        }
        if (std::memcmp(c.data(), "BODY", 4) == 0) {
            // The reader stops here, and reads the rows from the BODY on.
            if (!header || width == 0 || height == 0) break;
            const u64 body = at + 8;
            if (ilbm) {
                const u64 rowBytes = Mul((width + 15) / 16 * 2, planes);
                if (compression == 0) {
                    Needs(a, Add(body, Mul(rowBytes, height)), c_headerAndPixels);
                    break;
                }
                // At best 2 bytes for a run of 128.
                Needs(a, Add(body, Mul(height, (rowBytes + 127) / 128 * 2)), c_headerAndRuns);
                if (a.storedBytes > fileSize) break;
                CByteWalk b(in, body, fileSize);
                for (u64 y = 0; y < height; ++y) {
                    for (u64 x = 0; x < rowBytes;) {
                        unsigned n = 0;
                        if (!b.Next(n)) return Damaged(a, c_cutRuns);
                        if (n < 128) {
                            if (!b.Skip(std::min<u64>(n + 1, rowBytes - x))) return Damaged(a, c_cutRuns);
                            x += n + 1;
                        } else if (n > 128) {
                            if (!b.Skip(1)) return Damaged(a, c_cutRuns);
                            x += 257 - n;
                        }
                    }
                }
            } else {
                const u64 line = (Mul(width, planes > 8 ? 3 : 1) + 1) / 2 * 2;
                if (compression != 1) {
                    Needs(a, Add(body, Mul(line, height)), c_headerAndPixels);
                    break;
                }
                Needs(a, Add(body, Mul(height, (line + 127) / 128 * 2)), c_headerAndRuns);
                if (a.storedBytes > fileSize) break;
                CByteWalk b(in, body, fileSize);
                for (u64 y = 0; y < height; ++y) {
                    u64 x = 0;
                    while (x < line) {
                        unsigned n = 0;
                        if (!b.Next(n)) return Damaged(a, c_cutRuns);
                        if (n < 128) {
                            if (!b.Skip(n + 1)) return Damaged(a, c_cutRuns);
                            x += n + 1;
                        } else if (n > 128) {
                            if (!b.Skip(1)) return Damaged(a, c_cutRuns);
                            x += 257 - n;
                        }
                    }
                    if (x > line) return Damaged(a, "a ByteRun1 packet of the IFF body runs past its row");
                }
            }
            break;
        }
        at += 8 + padded;
        remaining -= 8 + padded;
    }
    return a;
}

// MNG and JNG: the reader loads every chunk into memory and decodes the
// embedded PNG or JNG image. It walks the chunks until a closing one (MEND,
// IEND, or the IHDR of a PNG, which it hands on to the PNG reader whole) and
// never looks for the end of the file: past the last chunk its reads fail
// and it takes the last chunk's type and CRC again, as a chunk of length 0.
// Where that passes its CRC check (a zero-length chunk with a CRC of 0 and
// no chunk with data before it, the MNG signature followed by zeros say),
// the load never returns. So the file must start with its header chunk
// (MHDR, JHDR for JNG), every chunk must lie inside the file, and a closing
// chunk must come before the end. The reader also takes the fields of some
// chunks before the closing one without looking at their length (the 8
// bytes of pHYs, the 6 of bKGD, a tEXt's text up to a NUL): shorter ones
// would be read past their data, so they count as damaged too.
StAnnouncedPages Mng(std::ifstream& in, u64 fileSize, bool jng) {
    StAnnouncedPages a;
    for (u64 at = 8;;) {
        if (at + 12 > fileSize) {
            a.damaged = true;  // the end of the file before a closing chunk
            break;
        }
        unsigned char c[16] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(c), sizeof c);
        const u64 length = Be32(c);
        const std::string_view type(reinterpret_cast<const char*>(c + 4), 4);
        if (at == 8 && type != (jng ? "JHDR" : "MHDR")) {
            a.damaged = true;
            break;
        }
        const u64 next = Add(at + 12, length);
        if (next > fileSize) {
            a.storedBytes = next;  // the chunk runs past the end of the file
            break;
        }
        if ((type == "pHYs" && length < 8) || (type == "bKGD" && length < 6) ||
            (type == "tEXt" && !HoldsByte(in, at + 8, length, '\0'))) {
            a.damaged = true;
            break;
        }
        if ((type == "IHDR" || type == "JHDR") && length >= 8)
            Largest(a, Mul(Be32(c + 8), Be32(c + 12), c_widestPixel));
        if (type == "MEND" || type == "IEND" || type == "IHDR") break;
        at = next;
    }
    return a;
}

// Sun raster: the reader counts rows and pixels in 16-bit counters, so an
// image 65536 or more pixels wide writes on past its rows for ever and one
// that high is read for ever; and a colour map of "equal RGB" type is
// written into the palette even of 24- and 32-bit bitmaps, which have none.
StAnnouncedPages Ras(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 32);
    if (h.size() < 4 || Be32(h.data()) != 0x59A66A95u) return a;
    if (h.size() < 32) {
        a.storedBytes = 32;  // the reader takes a cut header as it comes
        return a;
    }
    const u64 width = Be32(h.data() + 4), height = Be32(h.data() + 8), depth = Be32(h.data() + 12);
    const u64 mapType = Be32(h.data() + 24), mapLength = Be32(h.data() + 28);
    if (width > 0xFFFF || height > 0xFFFF || (mapType == 1 && depth >= 24 && mapLength >= 3)) {
        a.damaged = true;
        return a;
    }
    // The colour map, then rows padded to 16 bits: stored as they are, or
    // byte-encoded (type 2: at best three bytes for a run of 256).
    const u64 type = Be32(h.data() + 20);
    const u64 rows = Mul((Mul(width, depth) + 15) / 16 * 2, height), start = Add(32, mapLength);
    if (type == 2) {
        // Bytes, or 0x80 and a count n: one 0x80 for n = 0, else n + 1
        // times the byte after it.
        Needs(a, Add(start, (Mul(rows, 3) + 255) / 256), c_headerAndRuns);
        CByteWalk b(in, start, fileSize);
        for (u64 done = 0; done < rows;) {
            unsigned c = 0, n = 0;
            if (!b.Next(c)) return Damaged(a, c_cutRuns);
            if (c != 0x80) {
                ++done;
            } else if (!b.Next(n)) {
                return Damaged(a, c_cutRuns);
            } else if (n == 0) {
                ++done;
            } else {
                if (!b.Skip(1)) return Damaged(a, c_cutRuns);
                done += n + 1;
            }
        }
    } else if (type == 0 || type == 1 || type == 3)
        Needs(a, Add(start, rows), c_headerAndPixels);
    return a;
}

// PNM (P1 to P6), see ReadPnmHeader: a header netpbm refuses (a number
// that is not a positive whole number, one the reader's int cannot hold,
// the file ending inside the header) is damaged, naming the field; so is a
// text header (P1 to P3) that FreeImage's reader reads otherwise than
// netpbm (the loader decodes the raw forms itself). The raw forms (P4 to
// P6) store their rows from the header's end on: rows of (width + 7) / 8
// bytes of bits, width samples of grey or 3 x width of colour, 2 bytes a
// sample above 255. The text forms take at least one digit a sample.
StAnnouncedPages Pnm(std::istream& in) {
    StAnnouncedPages a;
    StPnmHeader h;
    std::string cause;
    if (!ReadPnmHeader(in, h, cause)) return a;
    if (!cause.empty()) return Damaged(a, cause);
    if (h.kind <= 3 && !h.readAlike)
        return Damaged(a, "the image library reads the numbers of this text PNM header otherwise than netpbm (a "
                          "comment right after a number, or one that ends in a carriage return): save it as raw "
                          "PNM (P4 to P6), or without that comment");
    const bool bits = h.kind == 1 || h.kind == 4, colour = h.kind == 3 || h.kind == 6;
    const u64 sampleBytes = h.maxValue > 255 ? 2 : 1, samples = colour ? 3 : 1;
    Largest(a, Mul(h.width, h.height, 6));
    if (h.kind >= 4) {
        const u64 rowBytes = bits ? (h.width + 7) / 8 : Mul(h.width, samples, sampleBytes);
        Needs(a, Add(h.dataAt, Mul(rowBytes, h.height)), c_headerAndPixels);
    } else {
        // (A digit and a separator a sample: the reader reads each number
        // up to the character after it.)
        Needs(a, Add(h.dataAt, Mul(Mul(h.width, h.height, samples), 2) - 1),
              "the header and a digit and a separator a sample");
    }
    return a;
}

// PSD (and PSB, version 2): the reader takes the sections one after the
// other (header, colour mode data, image resources, layer and mask
// information, image data) with little checking of what it read. Walked
// here as it walks them:
// - the image resources with its own counts, which are not always the
//   resources' sizes: a JPEG thumbnail takes 28 bytes less than its size
//   (one shorter than its 28-byte head would send the reader back before
//   it, round the same resources again and again), a raw one must hold the
//   rows it announces and the bitmap they are copied into;
// - the image data: raw rows of every channel inside the file, or for
//   run-length rows the table of row lengths, every row inside the file and
//   no packet of a row running past the row's bytes or its pixels (the
//   reader would read and write past its buffers).
// Header values the reader refuses on its own are left to it; extents of
// 2^31 or more, channel counts outside 1..56 and depths other than 1, 8, 16
// and 32 are damaged.
StAnnouncedPages Psd(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 26);
    if (h.size() < 26 || std::memcmp(h.data(), "8BPS", 4) != 0) return a;
    const u64 version = Be16(h.data() + 4);
    if (version != 1 && version != 2) return a;
    const u64 channels = Be16(h.data() + 12), height = Be32(h.data() + 14), width = Be32(h.data() + 18);
    const u64 depth = Be16(h.data() + 22);
    // The reader holds the extents in ints and refuses those of a version 1
    // file above 30000 only as such: larger ones are negative to it.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || channels < 1 || channels > 56 ||
        (depth != 1 && depth != 8 && depth != 16 && depth != 32)) {
        a.damaged = true;
        return a;
    }
    // A length field at `at` of 4 or 8 bytes; false (with the size to
    // refuse) where it or its data does not fit the file or the reader's
    // signed count.
    if (version == 1 && (width > 30000 || height > 30000)) return a;
    u64 at = 26;
    auto section = [&](unsigned fieldBytes, u64& start, u64& length) {
        const std::vector<unsigned char> f = ReadAt(in, at, fieldBytes);
        if (f.size() < fieldBytes) {
            a.storedBytes = at + fieldBytes;
            return false;
        }
        length = fieldBytes == 4 ? Be32(f.data()) : u64(Be32(f.data())) << 32 | Be32(f.data() + 4);
        if (fieldBytes == 4 && length > 0x7FFFFFFFu) {
            a.damaged = true;
            return false;
        }
        start = at + fieldBytes;
        at = Add(start, length);
        if (at > fileSize) {
            a.storedBytes = at;
            return false;
        }
        return true;
    };
    u64 start = 0, length = 0;
    if (!section(4, start, length)) return a;  // colour mode data
    if (!section(4, start, length)) return a;  // image resources
    // The resources as the reader counts them.
    const u64 resources = start, total = length;
    u64 counted = 0;
    while (counted < total) {
        const u64 p = resources + counted;
        const std::vector<unsigned char> r = ReadAt(in, p, 4);
        if (r.size() < 4) return a;  // the reader stops
        counted += 4;
        if (counted % 2 != 0) return a;  // so does it here
        if (std::memcmp(r.data(), "8BIM", 4) != 0) continue;
        const std::vector<unsigned char> idName = ReadAt(in, p + 4, 3);
        if (idName.size() < 3) return a;
        const u64 id = Be16(idName.data()), nameBytes = idName[2];
        counted += 3 + nameBytes + (nameBytes % 2 == 0 ? 1 : 0);
        const std::vector<unsigned char> sz = ReadAt(in, resources + counted, 4);
        if (sz.size() < 4) return a;
        counted += 4;
        const std::uint32_t raw = Be32(sz.data());
        if (raw > 0x7FFFFFFEu) continue;  // a negative size: the reader reads no data
        const u64 size = raw + (raw & 1u), data = resources + counted;
        if (size == 0) continue;
        if (Add(data, size) > fileSize) {
            a.storedBytes = Add(data, size);
            return a;
        }
        switch (id) {
            case 1000: counted += 10; break;
            case 1005: counted += 16; break;
            case 1007: counted += 14; break;
            case 1034: case 1046: case 1047: counted += 2; break;
            case 1037: counted += 4; break;
            case 1028: case 1039: case 1058: case 1059: case 1060: counted += size; break;
            case 1033:
            case 1036: {
                if (size < 28) {
                    a.damaged = true;
                    return a;
                }
                const std::vector<unsigned char> t = ReadAt(in, data, 28);
                const u64 format = Be32(t.data()), tw = Be32(t.data() + 4), th = Be32(t.data() + 8);
                const u64 rowBytes = Be32(t.data() + 12), bits = Be16(t.data() + 24);
                if (format == 1) {
                    counted += size - 28;
                } else {
                    if (tw == 0 || th == 0 || tw > 0x7FFFFFFFu || th > 0x7FFFFFFFu || rowBytes > 0x7FFFFFFFu ||
                        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
                        Mul(tw, bits) / 8 > rowBytes || Mul(rowBytes, th) > size - 28) {
                        a.damaged = true;
                        return a;
                    }
                    Largest(a, Mul(tw, th, 4));
                    counted += size;
                }
                break;
            }
            default: counted += std::min(size, total - std::min(total, counted)); break;
        }
    }
    if (counted != total) return a;  // the reader stops with an error
    at = resources + total;
    if (!section(version == 1 ? 4 : 8, start, length)) return a;  // layer and mask information
    const std::vector<unsigned char> c = ReadAt(in, at, 2);
    if (c.size() < 2) {
        a.storedBytes = at + 2;
        return a;
    }
    const u64 compression = Be16(c.data());
    const u64 bytes = depth == 1 ? 1 : depth / 8;
    const u64 lineSize = depth == 1 ? (width + 7) / 8 : Mul(width, bytes);
    Largest(a, Mul(Mul(width, height), std::min<u64>(channels, 4), bytes));
    at += 2;
    if (compression == 0) {
        Needs(a, Add(at, Mul(Mul(channels, height), lineSize)), c_headerAndPixels);
    } else if (compression == 1 && depth <= 16) {
        const u64 entry = version == 1 ? 2 : 4;
        const u64 rows = Mul(channels, height);
        const u64 tableEnd = Add(at, Mul(rows, entry));
        if (tableEnd > fileSize) {
            a.storedBytes = tableEnd;
            return a;
        }
        const std::vector<unsigned char> table = ReadAt(in, at, static_cast<std::size_t>(rows * entry));
        u64 end = tableEnd;
        for (u64 i = 0; i < rows; ++i)
            end = Add(end, entry == 2 ? Be16(table.data() + 2 * i) : Be32(table.data() + 4 * i));
        if (end > fileSize) {
            a.storedBytes = end;
            return a;
        }
        std::vector<unsigned char> row;
        in.clear();
        in.seekg(static_cast<std::streamoff>(tableEnd));
        // Every row must give its line exactly: the reader leaves the rest
        // of a shorter one at 0, and writes a longer one past its line.
        for (u64 i = 0; i < rows; ++i) {
            const u64 n = entry == 2 ? Be16(table.data() + 2 * i) : Be32(table.data() + 4 * i);
            row.resize(static_cast<std::size_t>(n));
            if (n > 0 && !in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(n))) {
                a.storedBytes = ~u64(0);
                return a;
            }
            const u64 channel = i / height, y = i % height;
            u64 k = 0, out = 0;
            auto named = [&](const char* what) {
                return std::string("the PSD's PackBits data") +
                       (channels > 1 ? " of channel " + std::to_string(channel + 1) + " of " + std::to_string(channels)
                                     : std::string()) +
                       what + std::to_string(y) + " of " + std::to_string(height);
            };
            auto ends = [&](const char* how) {
                return Damaged(a, named(" ends at row ") + how + ": its runs give " + std::to_string(out) +
                                      " of the row's " + std::to_string(lineSize) + " bytes");
            };
            while (k < n) {
                const unsigned b = row[static_cast<std::size_t>(k++)];
                if (b == 128) continue;
                const u64 take = b < 128 ? b + 1 : 1, put = b < 128 ? b + 1 : 257 - b;
                if (k + take > n) return ends(" (inside a packet)");
                k += take;
                out += put;
                if (out > lineSize)
                    return Damaged(a, named(" overruns row ") + ": its runs give " + std::to_string(out) +
                                          " bytes or more for a row of " + std::to_string(lineSize));
            }
            if (out < lineSize) return ends("");
        }
    }
    return a;
}

// XBM: the reader reads the text line by line (at most 512 characters a
// line, into a buffer of 512: a line that long is ended one byte past it)
// up to the array's declaration, taking the "#define <name> <n>" lines whose
// name ends in "width" or "height", then reads the values character by
// character. At the end of the file its character read keeps returning
// what it held, so a file that ends before the last value never finishes
// loading. The walk below reads as the reader does: the extents (every
// byte of pixels takes at least one character of text), no header line of
// 512 characters, and every value ended before the end of the file.
StAnnouncedPages Xbm(std::ifstream& in) {
    StAnnouncedPages a;
    in.clear();
    in.seekg(0);
    constexpr int c_maxLine = 512;
    auto readLine = [&](char (&line)[c_maxLine + 1], bool& tooLong) {
        int i = 0, c = 0;
        do {
            c = in.get();
            if (c == EOF) return false;
            line[i++] = static_cast<char>(c);
        } while (c != '\n' && i < c_maxLine);
        tooLong = i == c_maxLine;
        line[i] = '\0';
        return true;
    };
    long long width = -1, height = -1;
    int version = 0;
    for (bool eof = false; version == 0 && !eof;) {
        char line[c_maxLine + 1];
        bool tooLong = false;
        if (!readLine(line, tooLong)) {
            eof = true;
            continue;
        }
        if (tooLong) {
            a.damaged = true;
            return a;
        }
        if (std::strlen(line) == c_maxLine - 1) return a;  // the reader stops here
        char name[c_maxLine];
        int v = 0;
        if (std::sscanf(line, "#define %511s %d", name, &v) == 2) {
            const char* t = std::strrchr(name, '_');
            t = t ? t + 1 : name;
            if (std::strcmp(t, "width") == 0) width = v;
            else if (std::strcmp(t, "height") == 0) height = v;
            continue;
        }
        if (std::sscanf(line, "static short %511s = {", name) == 1) version = 10;
        else if (std::sscanf(line, "static char %511s = {", name) == 1 ||
                 std::sscanf(line, "static unsigned char %511s = {", name) == 1)
            version = 11;
    }
    // The reader refuses only a missing extent (-1); it sizes its buffer in
    // ints, wrapping round, and reads that many values.
    if (version == 0 || width == -1 || height == -1) return a;
    const auto w32 = static_cast<std::int32_t>(width), h32 = static_cast<std::int32_t>(height);
    const std::int32_t padding = version == 10 && w32 % 16 >= 1 && w32 % 16 <= 8 ? 1 : 0;
    const auto rowBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(w32) + 7u) / 8 + padding;
    const auto raster32 =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(h32));
    Largest(a, Mul(static_cast<u64>(std::llabs(width)), static_cast<u64>(std::llabs(height))));
    if (raster32 <= 0) return a;  // its allocation fails, or it reads nothing
    const u64 raster = static_cast<u64>(raster32);
    a.storedBytes = raster;
    auto hex = [](int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 256;
    };
    // Returns false where the reader would read past the end.
    auto next = [&](int& c) {
        c = in.get();
        return c != EOF;
    };
    // The file ending before the values: the reader reads on for ever.
    auto cut = [&](u64 bytes) {
        a.damaged = true;
        a.cause = "the X bitmap ends inside its values, after " + std::to_string(bytes) + " of its " +
                  std::to_string(raster) + " bytes of pixels";
    };
    int c1 = 0, c2 = 0;
    if (version == 10) {
        for (u64 bytes = 0; bytes < raster; bytes += 2) {
            do {
                if (!next(c1)) {
                    cut(bytes);
                    return a;
                }
            } while (c1 != 'x');
            for (int k = 0; k < 2; ++k) {
                if (!next(c1) || !next(c2)) {
                    cut(bytes);
                    return a;
                }
                if ((hex(c1) << 4) + hex(c2) >= 256) return a;  // a syntax error ends the read
            }
        }
    } else {
        for (u64 bytes = 0; bytes < raster; ++bytes) {
            int value = 256;
            while (value == 256) {
                if (!next(c1)) {
                    cut(bytes);
                    return a;
                }
                value = hex(c1);
            }
            for (;;) {
                if (!next(c2)) {
                    cut(bytes);
                    return a;
                }
                if (hex(c2) != 256) {
                    value = (value << 4) | hex(c2);
                    if (value >= 256) return a;
                } else if (c2 == 'x' || c2 == 'X') {
                    if (value != 0) return a;
                } else {
                    break;
                }
            }
        }
    }
    return a;
}

// DDS: 32-bit bitmaps; uncompressed pixels are stored after the header, and
// so are the blocks of 4 x 4 pixels of DXT1 (8 bytes a block), DXT3 and DXT5
// (16), of which the reader takes the whole blocks inside the extents (an
// image of 13 x 7 loads as 12 x 4).
StAnnouncedPages Dds(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 128);
    if (h.size() < 4 || std::memcmp(h.data(), "DDS ", 4) != 0) return a;
    // The reader takes a cut header as it comes (and the extents in it): the
    // file must hold the whole header.
    if (h.size() < 128) {
        a.storedBytes = 128;
        return a;
    }
    const u64 height = Le32(h.data() + 12), width = Le32(h.data() + 16);
    Largest(a, Mul(width, height, 4));
    const bool fourCc = (Le32(h.data() + 80) & 4) != 0;
    if (!fourCc) {
        Needs(a, Add(128, Mul(width, height, Le32(h.data() + 88) / 8)), c_headerAndPixels);
        return a;
    }
    const std::string_view code(reinterpret_cast<const char*>(h.data() + 84), 4);
    const u64 blockBytes = code == "DXT1" ? 8 : code == "DXT3" || code == "DXT5" ? 16 : 0;
    if (blockBytes > 0) Needs(a, Add(128, Mul(width / 4, height / 4, blockBytes)), c_headerAndPixels);
    return a;
}

// SGI: x by y pixels of z channels, and the run tables of y times z rows.
// A run-length coded file holds the table of each row's offset and its
// length (the row's codes and the zero that ends them), then the rows: every
// row the table names must be in the file (a file cut inside its last row's
// codes may still decode, the row cut short of its end).
StAnnouncedPages Sgi(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 12);
    if (h.size() < 12 || Be16(h.data()) != 474) return a;
    const u64 dims = Be16(h.data() + 4);
    const u64 x = Be16(h.data() + 6), y = dims >= 2 ? Be16(h.data() + 8) : 1, z = dims >= 3 ? Be16(h.data() + 10) : 1;
    const u64 bpc = std::max<u64>(h[3], 1);
    Largest(a, std::max(Mul(x, y, c_widestPixel), Mul(y, z, 8)));
    if (h[2] == 0) Needs(a, Add(512, Mul(Mul(x, y), z, bpc)), c_headerAndPixels);  // verbatim
    if (h[2] != 1) return a;
    const u64 rows = Mul(y, z);
    Needs(a, Add(512, Mul(rows, 8)), "the header and the SGI row tables");
    if (a.storedBytes > fileSize) return a;
    const std::vector<unsigned char> table = ReadAt(in, 512, static_cast<std::size_t>(rows * 8));
    if (table.size() != rows * 8) return a;
    u64 end = 0;
    for (u64 r = 0; r < rows; ++r)
        end = std::max(end, Add(Be32(table.data() + 4 * r), Be32(table.data() + 4 * (rows + r))));
    Needs(a, end, "the run-length rows that the SGI row tables name");
    return a;
}

// JPEG-2000 code stream from its SIZ marker: the decoder keeps 32-bit
// samples of every component.
u64 J2kCodestream(const unsigned char* p, std::size_t n) {
    if (n < 42 || Be16(p) != 0xFF4F || Be16(p + 2) != 0xFF51) return 0;
    const u64 xs = Be32(p + 8), ys = Be32(p + 12), xo = Be32(p + 16), yo = Be32(p + 20);
    if (xs <= xo || ys <= yo) return 0;
    const u64 components = Be16(p + 40);
    u64 total = 0;
    for (u64 c = 0; c < components; ++c) {
        const u64 at = 42 + 3 * c;
        if (at + 3 > n) {
            // Components beyond what was read: as large as the image.
            total = Add(total, Mul(Mul(xs - xo, ys - yo), 4, components - c));
            break;
        }
        const u64 dx = std::max<u64>(p[at + 1], 1), dy = std::max<u64>(p[at + 2], 1);
        const u64 bytes = Mul((xs - xo + dx - 1) / dx, (ys - yo + dy - 1) / dy, 4);
        total = Add(total, bytes);
    }
    return total;
}

StAnnouncedPages J2k(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> b = ReadAt(in, 0, 42 + 3 * 16384);
    Largest(a, J2kCodestream(b.data(), b.size()));
    return a;
}

// JP2: the image header box and the code stream box.
StAnnouncedPages Jp2(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    auto walk = [&](auto&& self, u64 at, u64 end, int depth) -> void {
        for (int n = 0; at + 8 <= end && n < 4096; ++n) {
            const std::vector<unsigned char> h = ReadAt(in, at, 16);
            if (h.size() < 8) return;
            u64 length = Be32(h.data()), head = 8;
            if (length == 1) {
                if (h.size() < 16) return;
                length = u64(Be32(h.data() + 8)) << 32 | Be32(h.data() + 12);
                head = 16;
            } else if (length == 0) {
                length = end - at;
            }
            if (length < head) return;
            const std::string_view type(reinterpret_cast<const char*>(h.data() + 4), 4);
            const u64 boxEnd = std::min(end, Add(at, length));
            if (type == "jp2h" && depth == 0) {
                self(self, at + head, boxEnd, depth + 1);
            } else if (type == "ihdr") {
                const std::vector<unsigned char> d = ReadAt(in, at + head, 10);
                if (d.size() >= 10) Largest(a, Mul(Mul(Be32(d.data()), Be32(d.data() + 4)), Be16(d.data() + 8), 4));
            } else if (type == "jp2c") {
                const std::vector<unsigned char> d = ReadAt(in, at + head, 42 + 3 * 16384);
                Largest(a, J2kCodestream(d.data(), d.size()));
            }
            at = boxEnd;
        }
    };
    walk(walk, 0, fileSize, 0);
    return a;
}

// The tile-parts of a JPEG 2000 code stream from `start` to `end` against the
// tile grid of its SIZ marker (see J2kTilesMissing).
std::string CodestreamTilesMissing(int fd, u64 start, u64 end) {
    unsigned char h[42];
    if (end < start + sizeof h || !PreadBytes(fd, h, sizeof h, start)) return "";
    if (Be16(h) != 0xFF4F || Be16(h + 2) != 0xFF51) return "";
    const u64 xs = Be32(h + 8), ys = Be32(h + 12), xo = Be32(h + 16), yo = Be32(h + 20);
    const u64 tw = Be32(h + 24), th = Be32(h + 28), txo = Be32(h + 32), tyo = Be32(h + 36);
    // (A grid the decoder refuses is its to refuse.)
    if (tw == 0 || th == 0 || xs <= xo || ys <= yo || txo > xo || tyo > yo || txo + tw <= xo || tyo + th <= yo)
        return "";
    const u64 nx = (xs - txo + tw - 1) / tw, ny = (ys - tyo + th - 1) / th;
    const u64 tiles = Mul(nx, ny);
    const std::string grid = "of its grid of " + std::to_string(nx) + " × " + std::to_string(ny) + " (tiles of " +
                             std::to_string(tw) + " × " + std::to_string(th) + " for an image of " +
                             std::to_string(xs - xo) + " × " + std::to_string(ys - yo) + ")";
    if (tiles > 65535)
        return "the JPEG 2000 code stream's SIZ marker makes " + std::to_string(tiles) + " tiles " + grid +
               ", more than the 65535 a code stream can hold";
    // The main header's marker segments (SIZ the first) up to the first
    // tile-part.
    u64 at = start + 2;
    for (;;) {
        unsigned char m[4];
        if (at + 4 > end || !PreadBytes(fd, m, 4, at)) return "";
        if (Be16(m) == 0xFF90) break;
        if (m[0] != 0xFF || Be16(m + 2) < 2) return "";
        at += 2 + Be16(m + 2);
    }
    std::vector<std::uint32_t> parts(static_cast<std::size_t>(tiles), 0), announced(static_cast<std::size_t>(tiles), 0);
    // Each tile-part: SOT, its length 10, the tile's index, the tile-part's
    // length from SOT on (0: up to the end of the code stream), its index
    // and the tile's count of tile-parts (0: not told).
    while (at + 12 <= end) {
        unsigned char t[12];
        if (!PreadBytes(fd, t, 12, at) || Be16(t) != 0xFF90 || Be16(t + 2) != 10) break;
        const u64 tile = Be16(t + 4), length = Be32(t + 6), count = t[11];
        if (tile >= tiles)
            return "a tile-part at byte " + std::to_string(at) + " of the JPEG 2000 code stream names tile " +
                   std::to_string(tile) + ", the grid " + grid.substr(std::strlen("of its grid ")) + " has " +
                   std::to_string(tiles) + " tiles";
        if (length != 0 && (length < 14 || at + length > end))
            return "the JPEG 2000 code stream ends inside tile-part " + std::to_string(t[10]) + " of tile " +
                   std::to_string(tile) + ": " + std::to_string(length) + " bytes from byte " + std::to_string(at) +
                   ", the file holds " + std::to_string(end - std::min(end, at)) + " of them";
        ++parts[static_cast<std::size_t>(tile)];
        if (count != 0) announced[static_cast<std::size_t>(tile)] = static_cast<std::uint32_t>(count);
        if (length == 0) break;
        at += length;
    }
    // The tiles missing, as runs of indices ("tiles 1 to 5, 9").
    u64 held = 0;
    std::string missing;
    int runs = 0;
    for (u64 i = 0; i < tiles;) {
        if (parts[static_cast<std::size_t>(i)] != 0) {
            ++held;
            ++i;
            continue;
        }
        u64 j = i;
        while (j + 1 < tiles && parts[static_cast<std::size_t>(j + 1)] == 0) ++j;
        if (++runs <= 4) {
            missing += (missing.empty() ? "" : ", ") + std::to_string(i);
            if (j > i) missing += (j == i + 1 ? ", " : " to ") + std::to_string(j);
        } else if (runs == 5) {
            missing += ", ...";
        }
        i = j + 1;
    }
    if (held < tiles) {
        const bool one = tiles - held == 1;
        return "the JPEG 2000 code stream holds " + std::to_string(held) + " of the " + std::to_string(tiles) +
               " tiles " + grid + ": " + (one ? "tile " : "tiles ") + missing + (one ? " is" : " are") + " missing";
    }
    for (u64 i = 0; i < tiles; ++i)
        if (parts[static_cast<std::size_t>(i)] < announced[static_cast<std::size_t>(i)])
            return "tile " + std::to_string(i) + " of the JPEG 2000 code stream holds " +
                   std::to_string(parts[static_cast<std::size_t>(i)]) + " of its " +
                   std::to_string(announced[static_cast<std::size_t>(i)]) + " tile-parts";
    return "";
}

// PICT: the picture frame after the 512-byte file header. The reader
// decodes the pixels even for a header-only load, the first pixel map it
// meets: its packed rows of 32-bit (DirectBits) and 8-bit maps are unpacked
// into a row buffer of the row length, or into the bitmap's own rows,
// without a bound, and 32-bit rows are then read as planes of the map's
// width. Colour tables (of maps and pixel patterns) of more than 256
// colours overrun the reader's table on its stack. The opcodes before the
// map are walked as the reader walks them (a JPEG opcode ends the walk; its
// data must lie inside the file:
// the reader's search for the JPEG's start never ends at the end of the
// file); the rows of the map must each unpack inside the row they go to,
// hold the planes read from it and lie inside the file.
StAnnouncedPages Pict(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 512, 10);
    if (h.size() < 10) return a;
    const auto s16 = [&](int at) { return static_cast<std::int64_t>(static_cast<std::int16_t>(Be16(h.data() + at))); };
    const std::int64_t frameHeight = s16(6) - s16(2), frameWidth = s16(8) - s16(4);
    if (frameHeight > 0 && frameWidth > 0)
        Largest(a, Mul(static_cast<u64>(frameWidth), static_cast<u64>(frameHeight), 4));

    // A sequential reader over the file: false past its end.
    u64 at = 522;
    const std::vector<unsigned char> v = ReadAt(in, at, 4);
    if (v.size() < 4 || Be16(v.data()) != 0x0011 || Be16(v.data() + 2) != 0x02FF) return a;  // version 2 only
    at += 4;
    auto get = [&](u64 n, u64& value) {
        const std::vector<unsigned char> b = ReadAt(in, at, static_cast<std::size_t>(n));
        if (b.size() < n) return false;
        value = 0;
        for (const unsigned char c : b) value = value << 8 | c;
        at += n;
        return true;
    };
    u64 op = 0, len = 0, skip = 0;
    // Past the end of the file the reader reads what its reads leave behind.
    auto pastTheEnd = [&] {
        a.storedBytes = std::max<u64>(at, fileSize + 1);
        return a;
    };
    auto tooManyColours = [&] {
        a.damaged = true;
        return a;
    };
    for (int ops = 0;; ++ops) {
        if (ops > 100000) return a;
        if (at % 2 != 0) ++at;
        if (!get(2, op)) return a;
        if (op == 0x0000 || op == 0x001E || (op >= 0xB0 && op <= 0xCF) || (op >= 0x8000 && op <= 0x80FF)) continue;
        if (op == 0x0001) {
            if (!get(2, len)) return a;
            at = at - 2 + len;  // the region's length counts its length field
            continue;
        }
        if (op == 0x00A0) {
            at += 2;
            continue;
        }
        if (op == 0x00A1) {
            if (!get(2, skip) || !get(2, len)) return a;
            at += len;
            continue;
        }
        if (op == 0x0C00) {
            at += 24;
            continue;
        }
        if (op >= 0x12 && op <= 0x14) {
            // A pixel pattern: its colour table goes into a table of 256 on
            // the reader's stack, whatever count it gives.
            u64 type = 0;
            if (!get(2, type)) return pastTheEnd();
            if (type == 2) {
                at += 13;
                continue;
            }
            if (type != 1) return a;  // the reader refuses it
            u64 rb = 0, t = 0, l = 0, b = 0, r = 0, seed = 0, flags = 0, count = 0;
            at += 8;
            if (!get(2, rb) || !get(2, t) || !get(2, l) || !get(2, b) || !get(2, r)) return pastTheEnd();
            const std::vector<unsigned char> pm = ReadAt(in, at, 36);
            if (pm.size() < 36) return pastTheEnd();
            at += 36;
            if (!get(4, seed) || !get(2, flags) || !get(2, count)) return pastTheEnd();
            if (((count + 1) & 0xFFFF) > 256) return tooManyColours();
            at += 8 * ((count + 1) & 0xFFFF);
            // The pattern's rows, skipped.
            const u64 ps = Be16(pm.data() + 18);
            const std::int64_t ph = std::int64_t(b) - std::int64_t(t), pw = std::int64_t(r) - std::int64_t(l);
            if (ps <= 8) rb &= 0x7FFF;
            if (rb == 0) rb = (static_cast<u64>(pw) * (ps == 16 ? 2 : 1)) & 0xFFFF;
            if (rb < 8) {
                if (ph > 0) at += rb * static_cast<u64>(ph);
            } else {
                for (std::int64_t y = 0; y < ph; ++y) {
                    if (!get(rb > 250 ? 2 : 1, len)) return pastTheEnd();
                    at += len;
                }
            }
            if (at > fileSize) return pastTheEnd();
            continue;
        }
        if (op >= 0x70 && op <= 0x77) {
            if (!get(2, len)) return a;
            at += (len - 2) & 0xFFFF;  // the reader's 16-bit length less its field
            continue;
        }
        if (op >= 0xA2 && op <= 0xAF) {
            if (!get(2, len)) return a;
            at += len;
            continue;
        }
        if ((op >= 0xD0 && op <= 0xFE) || (op >= 8100 && op != 0xFFFF && op != 0x8200 && op != 0x0C00)) {
            // (the reader takes every opcode from 8100 on as one of these)
            if (!get(4, len)) return a;
            at += len;
            if (at > fileSize) {
                a.storedBytes = at;  // it would seek on past the end of the file
                return a;
            }
            continue;
        }
        if (op >= 0x100 && op <= 0x7FFF) {
            at += (op >> 7) & 255;
            continue;
        }
        if (op < 0xA2 && op != 0x90 && op != 0x91 && op < 0x98) {
            // The fixed lengths of the drawing opcodes (-1: a length word
            // first; the text and region opcodes the reader skips as 0).
            static constexpr signed char c_length[0x98] = {
                0, 0, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,                    // 0x00
                8, 1, 0, 0, 0, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6,                    // 0x10
                8, 4, 6, 2, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1,            // 0x20
                8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,                    // 0x30
                8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,                    // 0x40
                8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,                    // 0x50
                12, 12, 12, 12, 12, 12, 12, 12, 4, 4, 4, 4, 4, 4, 4, 4,            // 0x60
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    // 0x70
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    // 0x80
                0, 0, -1, -1, -1, -1, -1, -1};                                     // 0x90
            if (c_length[op] < 0) {
                if (!get(2, len)) return a;
                at += len;
            } else {
                at += static_cast<u64>(c_length[op]);
            }
            if (at > fileSize) {
                a.storedBytes = at;
                return a;
            }
            continue;
        }
        if (op >= 0x9B && op <= 0x9F) {
            if (!get(2, len)) return a;
            at += len;
            continue;
        }
        if (op == 0x8200) {
            // A JPEG picture: the reader looks for its start through the
            // opcode's length and never stops at the end of the file.
            if (!get(4, len)) return a;
            if (Add(at, len) > fileSize) a.storedBytes = Add(at, len);
            return a;
        }
        break;
    }
    if (at > fileSize) {
        a.storedBytes = at;
        return a;
    }
    // The first pixel map: DirectBits (0x9A), a packed pixel map (0x98,
    // 0x99 with the row length's top bit set) or a bitmap of 1 bit a pixel.
    // The reader takes 0x90 and 0x98 alike (0x91 and 0x99 with a region):
    // the row length's top bit makes a pixel map.
    u64 rowBytes = 0;
    const bool direct = op == 0x9A, region = op == 0x91 || op == 0x99;
    if (direct) {
        at += 6;  // fake length and row bytes
    } else if (op == 0x90 || op == 0x91 || op == 0x98 || op == 0x99) {
        if (!get(2, rowBytes)) return a;
    } else {
        return a;
    }
    const bool isBitmap = !direct && (rowBytes & 0x8000) == 0;
    u64 top = 0, left = 0, bottom = 0, right = 0;
    if (!get(2, top) || !get(2, left) || !get(2, bottom) || !get(2, right)) return pastTheEnd();
    u64 pixelSize = 1, planes = 4;
    if (!isBitmap) {
        std::vector<unsigned char> pm = ReadAt(in, at, 36);
        if (pm.size() < 36) {
            a.storedBytes = at + 36;
            return a;
        }
        at += 36;
        pixelSize = Be16(pm.data() + 18);
        planes = Be16(pm.data() + 20) == 3 ? 3 : 4;
        if (!direct) {
            // The colour table: seed, flags, count - 1, then 8 bytes a colour,
            // read into a table of 256 on the reader's stack.
            u64 seed = 0, flags = 0, count = 0;
            if (!get(4, seed) || !get(2, flags) || !get(2, count)) return pastTheEnd();
            if (((count + 1) & 0xFFFF) > 256) return tooManyColours();
            at += 8 * ((count + 1) & 0xFFFF);
        }
    }
    at += isBitmap ? 16 + 2 : 18;  // source and destination rectangles, transfer mode
    if (region) {
        if (!get(2, len)) return pastTheEnd();
        at += (len - 2) & 0xFFFF;
    }
    if (at > fileSize) return pastTheEnd();
    const std::int64_t width = std::int64_t(right) - std::int64_t(left), height = std::int64_t(bottom) - std::int64_t(top);
    if (width <= 0 || height <= 0) {
        a.damaged = true;
        return a;
    }
    const u64 w = static_cast<u64>(width), rows = static_cast<u64>(height);
    Largest(a, Mul(w, rows, 4));
    // The bitmap the rows go to: 32 bits a pixel above 8, else 8.
    const u64 pitch = pixelSize > 8 ? w * 4 : (w + 3) / 4 * 4;

    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    auto next = [&](unsigned& c) {
        const int k = in.get();
        if (k == EOF) return false;
        c = static_cast<unsigned>(k);
        ++at;
        return true;
    };
    auto skipBytes = [&](u64 n) {
        if (Add(at, n) > fileSize) return false;
        in.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        at += n;
        return true;
    };
    auto cut = [&] {
        a.storedBytes = ~u64(0);  // the rows run past the end of the file
        return a;
    };
    auto overrun = [&] {
        a.damaged = true;
        return a;
    };
    if (pixelSize == 32 || pixelSize == 8) {
        // Rows unpacked into a buffer of the row length (32 bits, then read as
        // planes of the width) or straight into the bitmap's row (8 bits).
        u64 rb = 0, room = 0;
        if (pixelSize == 32) {
            rb = direct || rowBytes == 0 ? ((w * 4) & 0xFFFF) : rowBytes;
            if (planes * w > rb) return overrun();
            room = rb;
        } else {
            rb = direct ? 0 : rowBytes & 0x7FFF;
            if (rb == 0) rb = w & 0xFFFF;
            room = pitch;
            if (rb < 8 && rb > pitch) return overrun();
        }
        if (rb < 8) {
            // Rows stored as they are, each after a count byte the reader
            // reads and passes over.
            Needs(a, Add(at, Mul(rows, rb + 1)), c_headerAndPixels);
            return a;
        }
        for (u64 y = 0; y < rows; ++y) {
            unsigned b0 = 0, b1 = 0;
            if (!next(b0) || (rb > 250 && !next(b1))) return cut();
            const u64 lineLength = rb > 250 ? (u64(b0) << 8 | b1) : b0;
            u64 written = 0;
            for (u64 j = 0; j < lineLength;) {
                unsigned flag = 0, value = 0;
                if (!next(flag)) return cut();
                if (flag == 0x80) {
                    ++j;
                    continue;
                }
                u64 n = 0;
                if (flag & 0x80) {
                    n = ((flag ^ 255) & 255) + 2;
                    if (!next(value)) return cut();
                    j += 2;
                } else {
                    n = flag + 1;
                    if (!skipBytes(n)) return cut();
                    j += n + 1;
                }
                written += n;
                if (written > room) return overrun();
            }
        }
        return a;
    }
    // Other depths (1, 2, 4 and 16 bits, and bitmaps): the reader expands
    // every unit straight into the bitmap's rows, row y from the top of the
    // last one, and must not write past the end of the bitmap.
    u64 perUnit = 0;  // pixels a unit expands to
    switch (pixelSize) {
        case 1: perUnit = 8; break;
        case 2: perUnit = 4; break;
        case 4: perUnit = 2; break;
        case 8: case 16: perUnit = 1; break;
        default: return a;  // the reader refuses the depth
    }
    const u64 unitBytes = pixelSize == 16 ? 4 : perUnit;  // bytes written a unit
    // Bytes read and written beyond the units by an expansion of n units
    // of 1, 2 or 4 bits (the reader's leftover reads).
    auto extra = [&](u64 n) -> u64 {
        if (pixelSize == 4) return n & 1;
        if (pixelSize == 2) return (n & 3) ? (n & 3) - 1 : 0;
        if (pixelSize == 1) return (n & 7) ? (n & 7) - 1 : 0;
        return 0;
    };
    u64 rb = pixelSize <= 8 ? rowBytes & 0x7FFF : rowBytes;
    if (direct) rb = 0;
    if (rb == 0) rb = ((w & 0xFFFF) * (pixelSize == 16 ? 2 : 1)) & 0xFFFF;
    if (rb < 8) {
        // Rows stored as they are: the width's units and the leftover reads
        // of each, into the last row first.
        if (Mul(w, unitBytes) + extra(w) > pitch) return overrun();
        Needs(a, Add(at, Mul(rows, (pixelSize == 16 ? 2 * w : w) + extra(w))), c_headerAndPixels);
        return a;
    }
    const u64 total = Mul(pitch, rows);
    for (u64 y = 0; y < rows; ++y) {
        const u64 room = total - (rows - 1 - y) * pitch;  // from this row's start to the end
        unsigned b0 = 0, b1 = 0;
        if (!next(b0) || (rb > 250 && !next(b1))) return cut();
        const u64 lineLength = rb > 250 ? (u64(b0) << 8 | b1) : b0;
        u64 written = 0;
        for (u64 j = 0; j < lineLength;) {
            unsigned flag = 0;
            if (!next(flag)) return cut();
            if (flag == 0x80) {
                ++j;
                continue;
            }
            u64 n = 0, extent = 0;
            if (flag & 0x80) {
                n = ((flag ^ 255) & 255) + 2;
                if (!skipBytes((pixelSize == 16 ? 2 : 1) + extra(1))) return cut();
                extent = written + std::max(n * unitBytes, unitBytes + extra(1));
                j += (pixelSize == 16 ? 2 : 1) + 1;
            } else {
                n = flag + 1;
                if (!skipBytes((pixelSize == 16 ? 2 * n : n) + extra(n))) return cut();
                extent = written + n * unitBytes + extra(n);
                j += n * (pixelSize == 16 ? 2 : 1) + 1;
            }
            if (extent > room) return overrun();
            written += n * unitBytes;
        }
    }
    return a;
}

// BMP: rows of 32-bit units after the headers (from the pixel offset where
// it lies further on, as the reader seeks there), stored as they are (no
// compression or bit fields) or run-length coded (at least the closing
// code). The core header gives 16-bit extents.
StAnnouncedPages Bmp(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 54);
    if (h.size() < 18 || h[0] != 'B' || h[1] != 'M') return a;
    const u64 infoSize = Le32(h.data() + 14), offset = Le32(h.data() + 10);
    if (infoSize != 12 && infoSize < 40) return a;  // the reader refuses it
    const u64 headers = Add(14, infoSize);
    Needs(a, std::min<u64>(headers, 14 + 40), "the BMP headers");
    if (h.size() < std::min<u64>(headers, 54)) return a;
    u64 width = 0, height = 0, bits = 0, compression = 0;
    auto extent = [](std::uint32_t v) { return static_cast<u64>(std::llabs(static_cast<std::int32_t>(v))); };
    if (infoSize == 12) {
        width = Le16(h.data() + 18);
        height = Le16(h.data() + 20);
        bits = Le16(h.data() + 24);
    } else {
        width = extent(Le32(h.data() + 18));
        height = extent(Le32(h.data() + 22));
        bits = Le16(h.data() + 28);
        compression = Le32(h.data() + 30);
    }
    const u64 start = std::max(offset, headers);
    if (compression == 0 || compression == 3 || compression == 6) {
        if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
            Needs(a, Add(start, Mul((Mul(width, bits) + 31) / 32 * 4, height)), c_headerAndPixels);
    } else if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        // Codes of two bytes: a count and an index (or two for 4 bits), or
        // 0 and an escape: 0 the end of the row (its other pixels 0), 1 the
        // end of the bitmap, 2 a move right and up by the next two bytes
        // (the pixels passed 0), more the count of the indices that follow
        // as they are, padded to 16 bits. The codes must reach the last
        // pixel (a run to it, an end of its row, a move past it) before the
        // end of the bitmap or of the file (the reader reads the rest of
        // the bitmap as 0), and no run or move may pass the end of its row
        // padded to 4 bytes (ImageMagick codes the padding's pixels too,
        // which the readers drop; beyond it they drop a run's pixels or
        // take them on into the next row).
        Needs(a, Add(start, 2), "the header and the closing code of the run-length pixels");
        const char* const kind = bits == 8 ? "RLE8" : "RLE4";
        // (Rows bottom up, unless the height is negative; named from the
        // top, as the image shows them.)
        const bool topDown = infoSize != 12 && static_cast<std::int32_t>(Le32(h.data() + 22)) < 0;
        const u64 padded = bits == 8 ? (width + 3) / 4 * 4 : (width + 7) / 8 * 8;
        u64 row = 0, x = 0;
        auto named = [&](u64 r) {
            return "row " + std::to_string(topDown ? r : height - 1 - r) + " of " + std::to_string(height);
        };
        auto ends = [&](const char* how) {
            // (After a full row: the next one, of no pixel.)
            const bool full = x >= width;
            return Damaged(a, std::string("the BMP's ") + kind + " data ends at " + named(full ? row + 1 : row) + how +
                                  ": its codes give " + std::to_string(full ? 0 : x) + " of the row's " +
                                  std::to_string(width) + " pixels");
        };
        auto cut = [&] {
            const bool full = x >= width;
            std::string text(c_cutRuns);
            text += " of ";
            text += named(full ? row + 1 : row);
            return Damaged(a, text);
        };
        auto overruns = [&](u64 n) {
            return Damaged(a, std::string("the BMP's ") + kind + " data overruns " + named(row) +
                                  ": its codes reach pixel " + std::to_string(x + n) + " of a row of " +
                                  std::to_string(width) +
                                  (padded > width ? " (" + std::to_string(padded) + " padded)" : std::string()));
        };
        CByteWalk b(in, start, fileSize);
        while (row < height && !(row == height - 1 && x >= width)) {
            unsigned count = 0, code = 0;
            if (!b.Next(count) || !b.Next(code)) return cut();
            if (count != 0) {
                if (count > padded - x) return overruns(count);
                x += count;
            } else if (code == 0) {
                ++row;
                x = 0;
            } else if (code == 1) {
                return ends(" (an end-of-bitmap code)");
            } else if (code == 2) {
                unsigned dx = 0, dy = 0;
                if (!b.Next(dx) || !b.Next(dy)) return cut();
                if (dx > padded - x) return overruns(dx);
                x += dx;
                row += dy;
            } else {
                if (code > padded - x) return overruns(code);
                const u64 bytes = bits == 8 ? code : (code + 1) / 2;
                if (!b.Skip(bytes + (bytes & 1))) return cut();
                x += code;
            }
        }
    }
    return a;
}

// Targa: the header, the image id and, where the reader skips it, the
// colour map; then the pixels, stored as they are (types 1 to 3) or in
// packets of at most 128 pixels, each a count byte and at least one pixel
// (types 9 to 11). The reader takes the colour map of 8-bit files as
// length x entry bits / 8 bytes, of 15- and 16-bit ones as whole bytes an
// entry, and skips none in 24- and 32-bit files. Its run-length decoder
// checks a packet against the end of the bitmap only before the packet, by
// bytes of the padded rows: a last packet that runs past the last pixel is
// written past the bitmap. It reads through a cache of (the bytes after the
// pixels' start) / height bytes, which must hold a pixel. A version 2 file
// (the footer's signature) names an extension area, which the reader reads
// whole, and in it a postage stamp, whose rows it copies from what lies
// between the stamp and the footer.
StAnnouncedPages Tga(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 18);
    Needs(a, 18, "the Targa header");
    if (h.size() < 18) return a;
    const u64 type = h[2], width = Le16(h.data() + 12), height = Le16(h.data() + 14), depth = h[16];
    const u64 pixels = Mul(width, height);
    Largest(a, Mul(pixels, 4));
    if (fileSize >= 18 + 26) {
        const std::vector<unsigned char> footer = ReadAt(in, fileSize - 26, 26);
        if (footer.size() == 26 && std::memcmp(footer.data() + 8, "TRUEVISION-XFILE.", 18) == 0) {
            const u64 extension = Le32(footer.data()), footerAt = fileSize - 26;
            if (extension > 0) {
                if (Add(extension, 495) > fileSize) return Damaged(a, "the Targa extension area runs past the end of the file");
                const std::vector<unsigned char> e = ReadAt(in, extension + 486, 4);
                const u64 stamp = Le32(e.data());
                if (stamp > 0 && stamp < footerAt) {
                    const std::vector<unsigned char> wh = ReadAt(in, stamp, 2);
                    const u64 held = footerAt - stamp;
                    // (A bitmap of another depth is made of 8 bits a pixel.)
                    if (depth != 0 && wh.size() == 2 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
                        return Damaged(a, "the Targa postage stamp's depth is none of 8, 16, 24 and 32 bits");
                    if (depth != 0 && wh.size() == 2 && Add(2, Mul(wh[1], depth * wh[0] / 8)) > held)
                        return Damaged(a, "the Targa postage stamp holds fewer bytes than its extents");
                }
            }
        }
    }
    const u64 mapLength = Le16(h.data() + 5), mapBits = h[7];
    u64 map = 0, pixelBytes = 0;
    bool raw = false, runs = false;
    if (depth == 8) {
        map = h[1] > 0 ? Mul(mapLength, mapBits) / 8 : 0;
        pixelBytes = 1;
        raw = type == 1 || type == 3;
        runs = type == 9 || type == 11;
    } else if (depth == 15 || depth == 16 || depth == 24 || depth == 32) {
        if (depth <= 16) map = h[1] != 0 ? Mul((mapBits + 7) / 8, mapLength) : 0;
        pixelBytes = depth == 15 ? 2 : depth / 8;
        raw = type == 2;
        runs = type == 10;
    }
    const u64 start = 18 + u64(h[0]) + map;
    if (raw)
        Needs(a, Add(start, Mul(pixels, pixelBytes)), c_headerAndPixels);
    else if (runs && pixels > 0) {
        Needs(a, Add(start, Mul((pixels + 127) / 128, 1 + pixelBytes)), c_headerAndRuns);
        if (a.storedBytes > fileSize) return a;
        if ((fileSize - start) / height < pixelBytes)
            return Damaged(a, "the Targa run-length pixels are shorter than a pixel a row");
        // Packets of a count byte and one pixel repeated (top bit set) or
        // that many pixels, up to the last pixel.
        CByteWalk b(in, start, fileSize);
        // (The row where the file ends, named from the top as the image
        // shows it: rows bottom up unless the origin is at the top.)
        const bool topDown = (h[17] & 0x20) != 0;
        auto cut = [&](u64 done) {
            const u64 row = done / width;
            std::string text(c_cutRuns);
            text += " of row " + std::to_string(topDown ? row : height - 1 - row) + " of " + std::to_string(height);
            return Damaged(a, text);
        };
        for (u64 done = 0; done < pixels;) {
            unsigned c = 0;
            if (!b.Next(c)) return cut(done);
            const u64 n = (c & 0x7F) + 1;
            if (n > pixels - done) return Damaged(a, "a run-length packet of the Targa pixels runs past the last pixel");
            if (!b.Skip((c & 0x80) ? pixelBytes : n * pixelBytes)) return cut(done);
            done += n;
        }
    }
    return a;
}

// PCX: a 128-byte header, then rows of planes x bytes-per-line bytes,
// stored as they are (encoding 0) or run-length coded (at best two bytes for
// a run of 63). The reader takes a plane's pixels from the start of its
// bytes in the row, whatever the bytes per line say: a plane must hold
// width x bits per pixel bits. Its run-length decoder starts every row
// afresh (a run ends with its row), and takes a count of 0 for 256.
// A file of 8-bit indices in one plane keeps its 256 colours after the rows:
// a byte 12 and 768 bytes of red, green and blue, which the reader takes from
// the last 769 bytes of the file, and where it finds no 12 there it makes up
// grey ones: a file cut inside its colours would come in grey.
// A bit for each of the 64 bytes from p on whose top two bits are set.
u64 PcxCountBits(const unsigned char* p) {
    u64 m = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        m |= u64(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, top), v)))) << (16 * q);
    }
#else
    for (int b = 0; b < 64; ++b) m |= u64(p[b] >= 0xC0) << b;
#endif
    return m;
}

// The codes of a PCX row 64 bytes at a time (of the n bytes from p on, from
// i on), for as long as the row's `done` bytes stay short of lineBytes and
// the bytes hold a count's byte after the 64: a branch on each code would
// often miss in noise, where counts and bytes mix at random. From a code's
// start on, the bytes with the top bits set come in runs; in each run the
// counts are every other byte from its first (the bytes between them and
// the one after a run of odd length are the counts' bytes), every other
// byte starts a code of its own. Leaves i at the next code.
void PcxRowCodes64(const unsigned char* p, std::size_t n, u64 lineBytes, u64& done, std::size_t& i) {
    constexpr u64 c_even = 0x5555555555555555ull;
    while (done < lineBytes && n - i >= 65) {
        const u64 c = PcxCountBits(p + i);
        // The runs that start at an even place (the carry of adding their
        // first bit clears them), the counts, the bytes that start a code.
        const u64 evenRuns = c & ~(c + (c & ~(c << 1) & c_even));
        const u64 counts = (evenRuns & c_even) | (c & ~evenRuns & ~c_even);
        const u64 literals = ~c & ~(counts << 1);
        u64 t = static_cast<u64>(__builtin_popcountll(literals));
        for (u64 k = counts; k != 0; k &= k - 1) {
            const unsigned b = p[i + static_cast<std::size_t>(__builtin_ctzll(k))];
            t += (b & 0x3F) == 0 ? 256 : b & 0x3F;
        }
        if (done + t >= lineBytes) return;  // the row ends in these bytes
        done += t;
        // (A count in the last of the 64: its byte is the next one.)
        i += 64 + static_cast<std::size_t>(counts >> 63);
    }
}

// Rows that end inside the colours the reader takes (a file that lacks bytes
// of its rows) would come in with those bytes as pixels.
StAnnouncedPages PcxColours(std::ifstream& in, u64 fileSize, u64 rowsEnd, const std::vector<unsigned char>& h,
                            StAnnouncedPages a) {
    if (h[3] != 8 || h[65] != 1 || rowsEnd >= fileSize || fileSize - rowsEnd >= 769) return a;
    const std::vector<unsigned char> mark = ReadAt(in, rowsEnd, 1);
    if (mark.size() == 1 && mark[0] == 12)
        return Damaged(a, "the file ends inside the 256 colours after the PCX rows: " + std::to_string(fileSize - rowsEnd) +
                              " of their 769 bytes");
    if (fileSize < 128 + 769) return a;
    const std::vector<unsigned char> colours = ReadAt(in, fileSize - 769, 1);
    if (colours.size() != 1 || colours[0] != 12) return a;
    return Damaged(a, "the PCX rows end at byte " + std::to_string(rowsEnd) + ", inside the 256 colours at the end of the file, "
                      "which begin at byte " + std::to_string(fileSize - 769) + ": the rows lack bytes");
}
StAnnouncedPages Pcx(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 128);
    Needs(a, 128, "the PCX header");
    if (h.size() < 128 || h[0] != 0x0A) return a;
    const u64 xMin = Le16(h.data() + 4), yMin = Le16(h.data() + 6), xMax = Le16(h.data() + 8), yMax = Le16(h.data() + 10);
    if (xMax < xMin || yMax < yMin) return a;
    const u64 width = xMax - xMin + 1, height = yMax - yMin + 1;
    Largest(a, Mul(width, height, 4));
    const u64 bits = h[3], planes = h[65], perLine = Le16(h.data() + 66);
    const bool read = (planes == 1 && (bits == 1 || bits == 8)) || (planes == 4 && bits == 1) || (planes == 3 && bits == 8);
    if (read && perLine < (Mul(width, bits) + 7) / 8)
        return Damaged(a, "the PCX bytes per line are fewer than a row of the width needs");
    const u64 lineBytes = Mul(planes, perLine), bytes = Mul(lineBytes, height);
    if (h[2] == 0) {
        Needs(a, Add(128, bytes), c_headerAndPixels);
        if (a.storedBytes <= fileSize && read) return PcxColours(in, fileSize, 128 + bytes, h, a);
    } else {
        // Bytes, or a count (top two bits set, the count in the others) and
        // the byte it repeats.
        Needs(a, Add(128, (Mul(bytes, 2) + 62) / 63), c_headerAndRuns);
        if (a.storedBytes > fileSize || !read) return a;
        // Every row must get its bytes exactly: the rows of a file of 256
        // colours end before them (the reader would take the colours for
        // pixels), and a run may not pass the end of its row (the reader
        // drops the rest; PIL refuses it).
        u64 rowsEnd = fileSize;
        if (bits == 8 && planes == 1 && fileSize >= 128 + 769) {
            const std::vector<unsigned char> mark = ReadAt(in, fileSize - 769, 1);
            if (mark.size() == 1 && mark[0] == 12) rowsEnd = fileSize - 769;
        }
        CByteWalk b(in, 128, rowsEnd);
        for (u64 y = 0; y < height; ++y) {
            auto ends = [&](u64 done) {
                const std::string row = "row " + std::to_string(y) + " of " + std::to_string(height);
                if (rowsEnd == fileSize) {
                    std::string text(c_cutRuns);
                    text += " of ";
                    text += row;
                    return Damaged(a, text);
                }
                return Damaged(a, "the PCX's run-length data ends at " + row +
                                      " (the 256 colours after the rows come): its runs give " + std::to_string(done) +
                                      " of the row's " + std::to_string(lineBytes) + " bytes");
            };
            auto overruns = [&](u64 done, u64 n) {
                return Damaged(a, "the PCX's run-length data overruns row " + std::to_string(y) + " of " +
                                      std::to_string(height) + ": a run of " + std::to_string(n) +
                                      " bytes starts at byte " + std::to_string(done) + " of a row of " +
                                      std::to_string(lineBytes));
            };
            for (u64 done = 0; done < lineBytes;) {
                // The codes whole in the bytes held, then one at a time.
                const unsigned char* p = nullptr;
                std::size_t n = 0, i = 0;
                if (!b.Span(p, n)) return ends(done);
                PcxRowCodes64(p, n, lineBytes, done, i);
                while (done < lineBytes && i < n) {
                    const unsigned c = p[i];
                    if ((c & 0xC0) != 0xC0) {
                        ++done;
                        ++i;
                    } else if (i + 1 < n) {
                        const u64 run = (c & 0x3F) == 0 ? 256 : c & 0x3F;
                        if (run > lineBytes - done) return overruns(done, run);
                        done += run;
                        i += 2;
                    } else {
                        break;
                    }
                }
                b.Consume(i);
                if (done >= lineBytes || i == n) continue;
                unsigned c = 0;
                b.Next(c);  // a count, its byte in the next block
                if (!b.Skip(1)) return ends(done);
                const u64 run = (c & 0x3F) == 0 ? 256 : c & 0x3F;
                if (run > lineBytes - done) return overruns(done, run);
                done += run;
            }
        }
        return PcxColours(in, fileSize, b.At(), h, a);
    }
    return a;
}

// KOALA: the reader reads 10001 bytes after the load address (0x6000, which
// is what makes the file one) into a buffer that it does not clear.
StAnnouncedPages Koala() {
    StAnnouncedPages a;
    Needs(a, 2 + 10001, c_headerAndPixels);
    return a;
}

// PFM: three lines ("PF" or "Pf", the extents, the scale), then the rows of
// 32-bit samples, three a pixel for "PF" and one for "Pf".
StAnnouncedPages Pfm(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 256);
    if (h.size() < 3 || h[0] != 'P' || (h[1] != 'F' && h[1] != 'f')) return a;
    const std::string text(h.begin(), h.end());
    const std::size_t second = text.find('\n');
    const std::size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
    const std::size_t end = third == std::string::npos ? third : text.find('\n', third + 1);
    if (end == std::string::npos) return a;  // the reader refuses it
    long long width = 0, height = 0;
    if (std::sscanf(text.c_str() + second + 1, "%lld %lld", &width, &height) != 2 || width <= 0 || height <= 0)
        return a;
    Largest(a, Mul(static_cast<u64>(width), static_cast<u64>(height), 16));
    Needs(a, Add(end + 1, Mul(Mul(static_cast<u64>(width), static_cast<u64>(height)), h[1] == 'F' ? 12 : 4)),
          c_headerAndPixels);
    return a;
}

// Radiance HDR: text lines up to an empty one, then the extents ("-Y <h>
// +X <w>", or "+X <a> +Y <b>"), which the reader reads with %d into
// unsigned extents: it allocates the bitmap for the absolute values of the
// ints and reads as many rows and pixels as the unsigned ones give. An
// extent that is no positive int is damaged.
StAnnouncedPages Hdr(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 65536);
    const std::string text(h.begin(), h.end());
    if (text.compare(0, 2, "#?") != 0) return a;
    const std::size_t blank = text.find("\n\n");
    if (blank == std::string::npos) return a;  // the reader refuses it
    const std::size_t start = blank + 2, end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    long long first = 0, second = 0;
    if (std::sscanf(line.c_str(), "-Y %lld +X %lld", &first, &second) < 2 &&
        std::sscanf(line.c_str(), "+X %lld +Y %lld", &first, &second) < 2)
        return a;  // so does it here
    if (first <= 0 || second <= 0 || first > 0x7FFFFFFF || second > 0x7FFFFFFF)
        return Damaged(a, "an extent of the HDR header is no positive int");
    Largest(a, Mul(static_cast<u64>(first), static_cast<u64>(second), 12));
    return a;
}

// XPM: text; the first string of the array gives the extents, the colours
// and the characters a pixel, and every pixel takes that many characters.
// The reader reads those numbers into ints, wrapping round (a width of
// 2^32 + 3 is 3 to it): a number an int cannot hold is damaged. It takes
// the strings between one double quote and the next from the first brace
// on: the info string, a string a colour, then a string a row, whose
// characters (up to a NUL) it reads a pixel at a time without looking at the
// string's length: each row must hold the width's pixels.
StAnnouncedPages Xpm(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 4096);
    const std::string text(h.begin(), h.end());
    const std::size_t brace = text.find('{');
    const std::size_t quote = brace == std::string::npos ? brace : text.find('"', brace);
    if (quote == std::string::npos) return a;
    long long width = 0, height = 0, colours = 0, perPixel = 0;
    if (std::sscanf(text.c_str() + quote + 1, "%lld %lld %lld %lld", &width, &height, &colours, &perPixel) != 4)
        return a;  // the reader refuses it
    for (const long long v : {width, height, colours, perPixel})
        if (v < INT32_MIN || v > INT32_MAX) return Damaged(a, "a number of the XPM header does not fit the reader's int");
    if (width <= 0 || height <= 0 || perPixel <= 0 || colours <= 0) return a;  // so does it here
    Largest(a, Mul(static_cast<u64>(width), static_cast<u64>(height), 4));
    Needs(a, Add(quote, Mul(static_cast<u64>(width), static_cast<u64>(height), static_cast<u64>(perPixel))),
          "the header and the characters of the pixels");
    if (a.storedBytes > fileSize) return a;
    CByteWalk b(in, quote + 1, fileSize);
    // The length of the next string up to a NUL; false where the file ends
    // before it does (the reader then refuses the file).
    auto next = [&](u64& length) {
        unsigned c = 0;
        do {
            if (!b.Next(c)) return false;
        } while (c != '"');
        bool nul = false;
        for (length = 0;;) {
            if (!b.Next(c)) return false;
            if (c == '"') return true;
            nul = nul || c == 0;
            if (!nul) ++length;
        }
    };
    u64 length = 0;
    unsigned c = 0;
    do {  // the rest of the info string
        if (!b.Next(c)) return a;
    } while (c != '"');
    for (long long i = 0; i < colours; ++i)
        if (!next(length)) return a;
    const u64 row = Mul(static_cast<u64>(width), static_cast<u64>(perPixel));
    for (long long y = 0; y < height; ++y) {
        if (!next(length)) return a;
        if (length < row) return Damaged(a, "a row of the XPM pixels is shorter than its width");
    }
    return a;
}

// OpenEXR, version 2: the reader (OpenEXR's, through a stream of FreeImage's
// that never reports the end of the file) reads the header's attributes,
// each a name, a type name (NUL-terminated, at most 255 characters), a
// 32-bit size and a value, up to an empty name, and then the table of
// 64-bit offsets of the pixel chunks, whose count follows from the data
// window, the compression's lines per chunk and the tiles. Past the end of
// the file its reads leave their buffers as they were, so a cut header keeps
// it reading the same attribute name for ever. The walk reads each value as
// the reader does (the fixed-size types take their size whatever the size
// field says, the channel list its entries up to an empty name), and every
// part of the header, the offset tables and every chunk they point to must
// lie inside the file. Deep data is not read by the loader; a multi-part
// file is walked part by part (the chunks then start with the part number).
struct StExrPart {
    std::int64_t xMin = 0, yMin = 0, xMax = 63, yMax = 63;  // the reader's defaults
    int compression = 3;
    bool tiled = false, hasTiles = false, hasChunkCount = false, deep = false;
    u64 tileX = 0, tileY = 0, levelMode = 0, roundUp = 0;
    std::int64_t chunkCount = 0;
};

// The rounded base-2 logarithm of the reader's tile levels.
u64 ExrLog2(u64 x, bool up) {
    u64 y = 0, r = 0;
    while (x > 1) {
        if (x & 1) r = 1;
        ++y;
        x >>= 1;
    }
    return up ? y + r : y;
}

u64 ExrLevelSize(u64 size, u64 level, bool up) {
    const u64 s = up ? (size + (u64(1) << level) - 1) >> level : size >> level;
    return std::max<u64>(s, 1);
}

// The chunks of a part, or 0 with cause set when it cannot be told.
u64 ExrChunks(const StExrPart& p, std::string& cause) {
    if (p.hasChunkCount) {
        if (p.chunkCount < 0) cause = "the chunk count of an EXR part is negative";
        return p.chunkCount < 0 ? 0 : static_cast<u64>(p.chunkCount);
    }
    if (p.xMax < p.xMin || p.yMax < p.yMin) {
        cause = "the EXR data window is empty";
        return 0;
    }
    const u64 w = static_cast<u64>(p.xMax - p.xMin) + 1, h = static_cast<u64>(p.yMax - p.yMin) + 1;
    if (!p.tiled) {
        static constexpr u64 c_lines[10] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
        if (p.compression < 0 || p.compression > 9) {
            cause = "the EXR compression is unknown";
            return 0;
        }
        const u64 lines = c_lines[p.compression];
        return (h + lines - 1) / lines;
    }
    if (!p.hasTiles || p.tileX == 0 || p.tileY == 0 || p.levelMode > 2 || p.roundUp > 1) {
        cause = "the EXR tile description is missing or unknown";
        return 0;
    }
    const bool up = p.roundUp == 1;
    auto tiles = [](u64 size, u64 tile) { return (size + tile - 1) / tile; };
    if (p.levelMode == 0) return Mul(tiles(w, p.tileX), tiles(h, p.tileY));
    if (p.levelMode == 1) {
        u64 total = 0;
        for (u64 l = 0, n = ExrLog2(std::max(w, h), up) + 1; l < n; ++l)
            total = Add(total, Mul(tiles(ExrLevelSize(w, l, up), p.tileX), tiles(ExrLevelSize(h, l, up), p.tileY)));
        return total;
    }
    u64 across = 0, down = 0;
    for (u64 l = 0, n = ExrLog2(w, up) + 1; l < n; ++l) across = Add(across, tiles(ExrLevelSize(w, l, up), p.tileX));
    for (u64 l = 0, n = ExrLog2(h, up) + 1; l < n; ++l) down = Add(down, tiles(ExrLevelSize(h, l, up), p.tileY));
    return Mul(across, down);
}

StAnnouncedPages Exr(std::ifstream& in, u64 fileSize) {
    StAnnouncedPages a;
    const std::vector<unsigned char> v = ReadAt(in, 0, 8);
    if (v.size() < 4 || Le32(v.data()) != 20000630u) return a;
    if (v.size() < 8) return Damaged(a, "the file ends inside the EXR version");
    const u64 version = Le32(v.data() + 4);
    constexpr u64 c_tiled = 0x200, c_longNames = 0x400, c_deep = 0x800, c_multiPart = 0x1000;
    if ((version & 0xFF) != 2 || (version & ~u64(0xFF) & ~(c_tiled | c_longNames | c_deep | c_multiPart)) != 0)
        return Damaged(a, "the EXR version or its flags are unknown");
    const bool multiPart = (version & c_multiPart) != 0;
    if ((version & c_deep) != 0 && !multiPart) return Damaged(a, "the EXR file holds deep data");

    u64 at = 8;
    std::string cause;
    // A NUL-terminated name of at most 255 characters at `at`.
    auto name = [&](std::string& s) {
        const std::vector<unsigned char> b = ReadAt(in, at, 256);
        const void* nul = std::memchr(b.data(), 0, b.size());
        if (nul == nullptr) {
            cause = b.size() < 256 ? "the file ends inside the EXR header" : "an EXR name is longer than 255 characters";
            return false;
        }
        s.assign(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - b.data()));
        at += s.size() + 1;
        return true;
    };
    auto value = [&](u64 n) {
        std::vector<unsigned char> b = ReadAt(in, at, static_cast<std::size_t>(n));
        if (b.size() < n) cause = "the file ends inside the EXR header";
        return b;
    };
    // The bytes the reader takes for a value of each fixed-size type.
    static const std::pair<std::string_view, u64> c_fixed[] = {
        {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
        {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1},
        {"m33f", 36}, {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9},
        {"timecode", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}};
    // One header; false with cause set where the reader would go wrong. An
    // empty header (its terminator alone) ends the headers of a multi-part
    // file.
    auto header = [&](StExrPart& p, bool& empty) {
        for (empty = true;; empty = false) {
            std::string attribute, type;
            if (!name(attribute)) return false;
            if (attribute.empty()) return true;
            if (!name(type)) return false;
            const std::vector<unsigned char> sz = value(4);
            if (sz.size() < 4) return false;
            at += 4;
            const auto size = static_cast<std::int32_t>(Le32(sz.data()));
            if (size < 0) {
                cause = "the EXR attribute '" + attribute + "' has a negative size";
                return false;
            }
            const u64 start = at;
            u64 length = static_cast<u64>(size);
            bool fixed = false;
            for (const auto& [t, n] : c_fixed)
                if (type == t) {
                    length = n;
                    fixed = true;
                }
            if (type == "chlist") {
                // Entries of a name and 16 bytes (pixel type, linear flag,
                // padding, sampling) up to an empty name.
                for (std::string channel;;) {
                    if (!name(channel)) return false;
                    if (channel.empty()) break;
                    at += 16;
                }
                length = at - start;
                at = start;
            } else if (type == "floatvector") {
                length = length / 4 * 4;
            } else if (type == "stringvector") {
                // Strings of a 32-bit length and its bytes while what was
                // read is short of the size.
                for (u64 read = 0; read < static_cast<u64>(size);) {
                    const std::vector<unsigned char> n = ReadAt(in, start + read, 4);
                    if (n.size() < 4) break;  // past the end: caught below
                    const auto strSize = static_cast<std::int32_t>(Le32(n.data()));
                    if (strSize < 0) {
                        cause = "a string of the EXR attribute '" + attribute + "' has a negative size";
                        return false;
                    }
                    read += 4 + static_cast<u64>(strSize);
                    length = std::max(length, read);
                }
            } else if (type == "preview") {
                const std::vector<unsigned char> d = value(8);
                if (d.size() < 8) return false;
                length = Add(8, Mul(Le32(d.data()), Le32(d.data() + 4), 4));
            } else if (type == "idmanifest" && size < 4) {
                cause = "the EXR attribute '" + attribute + "' is shorter than its own size field";
                return false;
            }
            if (Add(start, length) > fileSize) {
                cause = "the EXR attribute '" + attribute + "' runs past the end of the file";
                return false;
            }
            const std::vector<unsigned char> d = fixed ? value(length) : std::vector<unsigned char>();
            if (d.size() < (fixed ? length : 0)) return false;
            auto s32 = [&](std::size_t k) { return static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(d.data() + k))); };
            if (attribute == "dataWindow" && type == "box2i") {
                p.xMin = s32(0);
                p.yMin = s32(4);
                p.xMax = s32(8);
                p.yMax = s32(12);
            } else if (attribute == "compression" && type == "compression") {
                p.compression = d[0];
            } else if (attribute == "tiles" && type == "tiledesc") {
                p.hasTiles = true;
                p.tileX = Le32(d.data());
                p.tileY = Le32(d.data() + 4);
                p.levelMode = d[8] & 0x0F;
                p.roundUp = d[8] >> 4;
            } else if (attribute == "chunkCount" && type == "int") {
                p.hasChunkCount = true;
                p.chunkCount = s32(0);
            } else if (attribute == "type" && type == "string") {
                const std::vector<unsigned char> t = value(length);
                const std::string_view kind(reinterpret_cast<const char*>(t.data()), t.size());
                p.tiled = kind == "tiledimage" || kind == "deeptile";
                p.deep = kind == "deepscanline" || kind == "deeptile";
            }
            at = start + length;
        }
    };
    std::vector<StExrPart> parts;
    for (;;) {
        StExrPart p;
        bool empty = false;
        if (!header(p, empty)) return Damaged(a, cause);
        if (multiPart && empty && !parts.empty()) break;
        if (!multiPart) {
            // (The reader takes the kind of a single part from the flags,
            // whatever its type attribute says.)
            p.tiled = (version & c_tiled) != 0;
            p.deep = false;
        }
        parts.push_back(p);
        if (!multiPart) break;
    }
    // The offset tables, one after the other, then the chunks they point to:
    // (part number,) scan line or tile coordinates, size, data.
    const u64 headersEnd = at;
    std::vector<u64> counts;
    for (const StExrPart& p : parts) {
        const u64 n = ExrChunks(p, cause);
        if (!cause.empty()) return Damaged(a, cause);
        Largest(a, Mul(static_cast<u64>(p.xMax - p.xMin) + 1, static_cast<u64>(p.yMax - p.yMin) + 1, 16));
        counts.push_back(n);
        at = Add(at, Mul(n, 8));
    }
    Needs(a, at, "the EXR header and offset tables");
    if (at > fileSize) return a;
    const u64 tablesEnd = at, partField = multiPart ? 4 : 0;
    u64 table = headersEnd;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const u64 head = partField + (parts[i].tiled ? 16 : 4) + (parts[i].deep ? 24 : 4);
        const std::vector<unsigned char> offsets = ReadAt(in, table, static_cast<std::size_t>(counts[i] * 8));
        if (offsets.size() < counts[i] * 8) return Damaged(a, "the EXR offset table cannot be read");
        for (u64 k = 0; k < counts[i]; ++k) {
            const u64 offset = Le32(offsets.data() + 8 * k) | u64(Le32(offsets.data() + 8 * k + 4)) << 32;
            if (offset < tablesEnd) return Damaged(a, "an offset of the EXR chunk table points outside the chunks");
            if (parts[i].deep) continue;
            const std::vector<unsigned char> c = ReadAt(in, offset, static_cast<std::size_t>(head));
            if (c.size() < head) {
                Needs(a, Add(offset, head), "the EXR pixel chunks");
                return a;
            }
            const auto dataSize = static_cast<std::int32_t>(Le32(c.data() + head - 4));
            if (dataSize < 0) return Damaged(a, "an EXR pixel chunk has a negative size");
            Needs(a, Add(offset + head, static_cast<u64>(dataSize)), "the EXR pixel chunks");
        }
        table += counts[i] * 8;
    }
    return a;
}

}  // namespace

bool ReadPnmHeader(std::istream& in, StPnmHeader& h, std::string& cause) {
    h = StPnmHeader();
    cause.clear();
    in.clear();
    in.seekg(0);
    const int p = in.get(), digit = in.get();
    if (p != 'P' || digit < '1' || digit > '6') return false;
    h.kind = digit - '0';
    const bool bits = h.kind == 1 || h.kind == 4;
    const char* const fields[3] = {"width", "height", "maxval"};
    const int count = bits ? 2 : 3;
    u64 values[3] = {0, 0, 1};

    // netpbm: blanks and comments (from '#' to the end of the line, a line
    // feed or a carriage return) before each number; a number is decimal
    // digits; the one character after it ends it, a comment that starts
    // there included.
    std::uint64_t at = 2;
    auto get = [&] {
        const int c = in.get();
        if (c != EOF) ++at;
        return c;
    };
    auto skipComment = [&] {
        int c = 0;
        do c = get();
        while (c != EOF && c != '\n' && c != '\r');
        return c;
    };
    auto blank = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    for (int i = 0; i < count; ++i) {
        const std::string field = std::string("the PNM header's ") + fields[i];
        int c = get();
        for (;;) {
            if (c == '#') c = skipComment();
            if (!blank(c)) break;
            c = get();
        }
        if (c == EOF) {
            cause = std::string("the PNM header ends before its ") + fields[i];
            return true;
        }
        if (c < '0' || c > '9') {
            // The text is quoted only as far as it is printable ASCII: the
            // bytes of a binary file never reach a message.
            auto printable = [](int d) { return d > ' ' && d < 0x7F; };
            if (!printable(c)) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c) & 0xFFu);
                cause = field + " starts with the byte " + code + ", not a positive whole number";
                return true;
            }
            std::string text(1, static_cast<char>(c));
            for (int k = 0; k < 11; ++k) {
                const int d = in.peek();
                if (d == EOF || !printable(d) || d == '#') break;
                text.push_back(static_cast<char>(get()));
            }
            cause = field + " is '" + text + "', not a positive whole number";
            return true;
        }
        std::string digits;
        u64 v = 0;
        for (; c >= '0' && c <= '9'; c = get()) {
            if (digits.size() < 20) digits.push_back(static_cast<char>(c));
            else if (digits.size() == 20) digits += "...";
            v = std::min<u64>(v * 10 + static_cast<u64>(c - '0'), u64(1) << 40);
        }
        if (c == '#') skipComment();
        if (v > 0x7FFFFFFFu) {
            cause = field + " (" + digits + ") does not fit the reader's int";
            return true;
        }
        if (v == 0) {
            cause = field + " is 0, not a positive whole number";
            return true;
        }
        values[i] = v;
    }
    h.width = values[0];
    h.height = values[1];
    h.maxValue = values[2];
    h.dataAt = at;

    // FreeImage's reader: before a number it skips every character that is
    // not a digit ('-' and '+' too), and a comment where '#' starts its
    // skip, up to a line feed; the one character after the digits ends the
    // number (a '#' there starts no comment: what follows is skipped up to
    // the next digit). Its rows start after that character.
    in.clear();
    in.seekg(2);
    at = 2;
    u64 theirs[3] = {0, 0, 1};
    bool alike = true;
    for (int i = 0; i < count && alike; ++i) {
        int c = get();
        for (;;) {
            if (c == EOF) break;
            if (c == '#') {
                do c = get();
                while (c != EOF && c != '\n');
                if (c == EOF) break;
            }
            if (c >= '0' && c <= '9') break;
            c = get();
        }
        if (c == EOF) {
            alike = false;
            break;
        }
        u64 v = 0;
        for (; c >= '0' && c <= '9'; c = get()) v = std::min<u64>(v * 10 + static_cast<u64>(c - '0'), u64(1) << 40);
        if (c == EOF && i + 1 < count) alike = false;
        theirs[i] = v;
    }
    alike = alike && theirs[0] == values[0] && theirs[1] == values[1] && theirs[2] == values[2];
    if (alike && h.kind >= 4) alike = at == h.dataAt;
    if (alike && h.kind <= 3) {
        // The text samples: no digit between its end and netpbm's.
        for (; at < h.dataAt && alike; ) {
            const int c = get();
            alike = c != EOF && (c < '0' || c > '9');
        }
    }
    h.readAlike = alike;
    return true;
}

std::string J2kTilesMissing(int fd, std::uint64_t fileSize) {
    unsigned char h[12];
    if (fileSize < 12 || !PreadBytes(fd, h, 12, 0)) return "";
    if (Be16(h) == 0xFF4F) return CodestreamTilesMissing(fd, 0, fileSize);
    static const unsigned char signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (std::memcmp(h, signature, 12) != 0) return "";
    // The boxes of the file up to its code stream box.
    for (u64 at = 0; at + 8 <= fileSize;) {
        unsigned char b[16];
        const std::size_t n = static_cast<std::size_t>(std::min<u64>(16, fileSize - at));
        if (!PreadBytes(fd, b, n, at)) return "";
        u64 length = Be32(b), head = 8;
        if (length == 1) {
            if (n < 16) return "";
            length = u64(Be32(b + 8)) << 32 | Be32(b + 12);
            head = 16;
        } else if (length == 0) {
            length = fileSize - at;
        }
        if (length < head) return "";
        const u64 boxEnd = std::min(fileSize, Add(at, length));
        if (std::memcmp(b + 4, "jp2c", 4) == 0) return CodestreamTilesMissing(fd, at + head, boxEnd);
        at = boxEnd;
    }
    return "";
}

StAnnouncedPages AnnouncedPages(int fif, const std::string& path) {
    const CInputFile file(path.c_str());
    return AnnouncedPages(fif, file, path);
}

StAnnouncedPages AnnouncedPages(int fif, const CInputFile& file, const std::string& path) {
    if (!file.IsOpen()) return {};
    // The walks read the file that was opened and checked, not what its name
    // leads to now: a stream whose bytes come from the file's descriptor.
    CDescriptorReadBuffer bytes(file.Descriptor());
    std::ifstream in;
    static_cast<std::ios&>(in).rdbuf(&bytes);
    const u64 fileSize = file.Size();
    switch (fif) {
        case FIF_GIF: return Gif(in);
        case FIF_TIFF: return Tiff(file, path);
        case FIF_ICO: return Ico(in, fileSize);
        case FIF_IFF: return Iff(in, fileSize);
        case FIF_MNG: return Mng(in, fileSize, false);
        case FIF_JNG: return Mng(in, fileSize, true);
        case FIF_XBM: return Xbm(in);
        case FIF_PSD: return Psd(in, fileSize);
        case FIF_RAS: return Ras(in, fileSize);
        case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW: return Pnm(in);
        case FIF_DDS: return Dds(in);
        case FIF_SGI: return Sgi(in, fileSize);
        case FIF_J2K:
        case FIF_JP2: {
            StAnnouncedPages a = fif == FIF_J2K ? J2k(in) : Jp2(in, fileSize);
            const std::string missing = J2kTilesMissing(file.Descriptor(), fileSize);
            return missing.empty() ? a : Damaged(a, missing);
        }
        case FIF_PICT: return Pict(in, fileSize);
        case FIF_BMP: return Bmp(in, fileSize);
        case FIF_TARGA: return Tga(in, fileSize);
        case FIF_PCX: return Pcx(in, fileSize);
        case FIF_KOALA: return Koala();
        case FIF_PFM: return Pfm(in);
        case FIF_HDR: return Hdr(in);
        case FIF_XPM: return Xpm(in, fileSize);
        case FIF_EXR: return Exr(in, fileSize);
        default: return {};
    }
}

bool GifLacksOnlyItsTrailer(const CInputFile& file) {
    if (!file.IsOpen() || file.Size() < 14) return false;
    // (A file that ends in a trailer's byte is walked no further.)
    unsigned char last = 0;
    if (!PreadBytes(file.Descriptor(), &last, 1, file.Size() - 1) || last == 0x3B) return false;
    CDescriptorReadBuffer bytes(file.Descriptor());
    std::ifstream in;
    static_cast<std::ios&>(in).rdbuf(&bytes);
    return GifEndsBeforeTrailer(in, file.Size());
}

void CheckAnnouncedPages(int fif, const CInputFile& file, const std::string& path, std::uint64_t fileSize,
                         std::uint64_t maxExpansion, const char* function) {
    const StAnnouncedPages a = AnnouncedPages(fif, file, path);
    if (a.storedBytes > fileSize && !a.stored.empty()) {
        const std::string message = "The image size in the header exceeds the data in the file! (" + a.stored + ": " +
                                    std::to_string(a.storedBytes) + " bytes needed, the file holds " +
                                    std::to_string(fileSize) + ")";
        throw CExIo(TELV_EXLOC0(function), message.c_str());
    }
    CheckDataFits(a.storedBytes, fileSize, function);
    CheckDataFits(a.largestPageBytes, SatMul(fileSize, maxExpansion), function);
    if (a.damaged) {
        std::string message(CString("Could not load image: '%1'. Possible data corruption.").Arg(path).c_str());
        if (!a.cause.empty()) message += " (" + a.cause + ")";
        throw CExIo(TELV_EXLOC0(function), message.c_str());
    }
}

}  // namespace TELV::Impl
