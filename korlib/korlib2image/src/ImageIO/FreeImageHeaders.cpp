#include "korlib2image/ImageIO/FreeImageHeaders.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "korlib2image/ImageIO/FormatHelpers.h"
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

std::uint32_t Be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t Le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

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

// TIFF: every directory, through libtiff.
StAnnouncedPages Tiff(const std::string& path) {
    StAnnouncedPages a;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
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
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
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
        const std::vector<unsigned char> b = ReadAt(in, Le32(e.data() + 12), 24);
        if (b.size() < 24) continue;
        if (b[0] == 0x89) {
            Largest(a, PngPixels(b.data(), b.size()));
        } else {
            // The reader sizes its row buffers for the bit counts it knows
            // and writes past them for any other count above 8.
            const u64 bitCount = Le16(b.data() + 14);
            if (bitCount > 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) a.damaged = true;
            const u64 w = static_cast<u64>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(b.data() + 4)))));
            const u64 ht = static_cast<u64>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(b.data() + 8)))));
            const u64 bits = std::max<u64>(Le16(b.data() + 14), 32);
            Largest(a, Mul(w, ht, bits / 8));
        }
    }
    return a;
}

// IFF (ILBM, PBM): the BMHD chunk, bitmaps of up to 32 bits per pixel. The
// reader walks the chunks up to the BODY with an unsigned count of what
// remains of the FORM: a chunk that runs past the FORM (or the FORM past the
// file) would wrap that count and keep it seeking beyond the end of the file
// for minutes, so such a file counts as announcing more than any file holds.
StAnnouncedPages Iff(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 12);
    if (h.size() < 12 || std::memcmp(h.data(), "FORM", 4) != 0) return a;
    const u64 formSize = Be32(h.data() + 4);
    if (formSize < 4) return a;
    a.storedBytes = Add(8, formSize);
    u64 remaining = formSize - 4;
    for (u64 at = 12; remaining > 0;) {
        const std::vector<unsigned char> c = ReadAt(in, at, 12);
        if (remaining < 8 || c.size() < 8) {
            a.storedBytes = ~u64(0);
            break;
        }
        const u64 size = Be32(c.data() + 4), padded = size + (size & 1);
        if (padded + 8 > remaining) {
            a.storedBytes = ~u64(0);
            break;
        }
        if (std::memcmp(c.data(), "BMHD", 4) == 0 && c.size() >= 12)
            Largest(a, Mul(Be16(c.data() + 8), Be16(c.data() + 10), 4));
        if (std::memcmp(c.data(), "BODY", 4) == 0) break;  // the reader stops here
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

// XBM: "#define <name>_width <n>" and "..._height <n>" in the text's head;
// every byte of pixels takes at least one character of text.
StAnnouncedPages Xbm(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> b = ReadAt(in, 0, 4096);
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    auto value = [&](std::string_view key) -> u64 {
        for (std::size_t at = text.find("#define"); at != std::string_view::npos;
             at = text.find("#define", at + 1)) {
            const std::size_t eol = std::min(text.find('\n', at), text.size());
            const std::string line(text.substr(at, eol - at));
            const std::size_t k = line.find(key);
            if (k == std::string::npos) continue;
            return std::strtoull(line.c_str() + k + key.size(), nullptr, 10);
        }
        return 0;
    };
    const u64 w = value("_width"), h = value("_height");
    Largest(a, Mul(w, h));
    a.storedBytes = Mul((w + 7) / 8, h);
    return a;
}

// DDS: 32-bit bitmaps; uncompressed pixels are stored after the header.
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
    if (!fourCc) a.storedBytes = Add(128, Mul(width, height, Le32(h.data() + 88) / 8));
    return a;
}

// SGI: x by y pixels of z channels, and the run tables of y times z rows.
StAnnouncedPages Sgi(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 0, 12);
    if (h.size() < 12 || Be16(h.data()) != 474) return a;
    const u64 dims = Be16(h.data() + 4);
    const u64 x = Be16(h.data() + 6), y = dims >= 2 ? Be16(h.data() + 8) : 1, z = dims >= 3 ? Be16(h.data() + 10) : 1;
    const u64 bpc = std::max<u64>(h[3], 1);
    Largest(a, std::max(Mul(x, y, c_widestPixel), Mul(y, z, 8)));
    if (h[2] == 0) a.storedBytes = Add(512, Mul(Mul(x, y), z, bpc));  // verbatim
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

// PICT: the picture frame after the 512-byte file header.
StAnnouncedPages Pict(std::ifstream& in) {
    StAnnouncedPages a;
    const std::vector<unsigned char> h = ReadAt(in, 512, 10);
    if (h.size() < 10) return a;
    const auto s16 = [&](int at) { return static_cast<std::int64_t>(static_cast<std::int16_t>(Be16(h.data() + at))); };
    const std::int64_t height = s16(6) - s16(2), width = s16(8) - s16(4);
    if (height > 0 && width > 0) Largest(a, Mul(static_cast<u64>(width), static_cast<u64>(height), 4));
    return a;
}

}  // namespace

StAnnouncedPages AnnouncedPages(int fif, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    const u64 fileSize = end > 0 ? static_cast<u64>(end) : 0;
    in.seekg(0);
    switch (fif) {
        case FIF_GIF: return Gif(in);
        case FIF_TIFF: return Tiff(path);
        case FIF_ICO: return Ico(in, fileSize);
        case FIF_IFF: return Iff(in);
        case FIF_MNG: return Mng(in, fileSize, false);
        case FIF_JNG: return Mng(in, fileSize, true);
        case FIF_XBM: return Xbm(in);
        case FIF_DDS: return Dds(in);
        case FIF_SGI: return Sgi(in);
        case FIF_J2K: return J2k(in);
        case FIF_JP2: return Jp2(in, fileSize);
        case FIF_PICT: return Pict(in);
        default: return {};
    }
}

void CheckAnnouncedPages(int fif, const std::string& path, std::uint64_t fileSize, std::uint64_t maxExpansion,
                         const char* function) {
    const StAnnouncedPages a = AnnouncedPages(fif, path);
    CheckDataFits(a.storedBytes, fileSize, function);
    CheckDataFits(a.largestPageBytes, SatMul(fileSize, maxExpansion), function);
    if (a.damaged)
        throw CExIo(TELV_EXLOC0(function), CString("Could not load image: '%1'. Possible data corruption.").Arg(path));
}

}  // namespace TELV::Impl
