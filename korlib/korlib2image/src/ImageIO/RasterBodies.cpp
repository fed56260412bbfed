#include "korlib2image/ImageIO/RasterBodies.h"

#include <FreeImage.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2image/ImageIO/FreeImageHeaders.h"
#include "korlib2image/ImageIO/ImageFormatJpgHelper.h"

namespace TELV::Impl {

// libjpeg's messages as FreeImage's JPEG reader passes them on: formatted, to
// FreeImage's message handler under the JPEG format (libjpeg's standard
// emit_message sends the first warning of a decoding and no later one).
extern "C" void korlib_jpg_loader_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    FreeImage_OutputMessageProc(FIF_JPEG, "%s", text);
}

// For a look at the header that tells nothing.
extern "C" void korlib_jpg_loader_quiet(j_common_ptr) {}

// The fatal errors end the decoding, as the JPEG format's own exit does
// (message, then the jump to the guard), except for an unknown marker, which
// FreeImage's reader tells and reads on past.
extern "C" void korlib_jpg_loader_error(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_UNKNOWN_MARKER) {
        (*cinfo->err->output_message)(cinfo);
        return;
    }
    korlib_jpg_error(cinfo);
}

namespace {

// FreeImage's JPEG reader takes the file in reads of 4096 bytes, each handed
// to libjpeg as it came (see CJpgDescriptorIn).
constexpr std::size_t c_jpgPiece = 4096;

// One decoding of a JPEG file, its libjpeg objects in plain memory (the
// guarded steps below hold nothing with a destructor).
struct StJpgRun {
    jpeg_decompress_struct cinfo;
    StJpgErrorMgr err;
    jpeg_source_mgr* source = nullptr;
    // Rows: `batch` rows of `pitch` bytes from `buffer` on, put into `to`.
    const StImageRows* to = nullptr;
    const StRowSource* from = nullptr;
    JSAMPROW* rows = nullptr;
    unsigned char* buffer = nullptr;
    std::size_t pitch = 0;
    JDIMENSION batch = 1;
    bool stalled = false;  // no row came (the source never suspends)
};

// The header, as FreeImage's reader reads it: COM and every APPn marker kept
// (up to 0xFFFF bytes), an image required.
void JpgHeader(void* arg) {
    auto* run = static_cast<StJpgRun*>(arg);
    jpeg_create_decompress(&run->cinfo);
    run->cinfo.src = run->source;
    jpeg_save_markers(&run->cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&run->cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&run->cinfo, TRUE);
}

// The pixels with FreeImage's accurate settings (the library's defaults: the
// slow integer DCT, fancy upsampling) at full scale, to the end of the image.
void JpgPixels(void* arg) {
    auto* run = static_cast<StJpgRun*>(arg);
    j_decompress_ptr cinfo = &run->cinfo;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->scale_num = cinfo->scale_denom = 1;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION n = jpeg_read_scanlines(cinfo, run->rows, run->batch);
        if (n == 0) {
            run->stalled = true;
            return;
        }
        PutRows(*run->to, *run->from, run->buffer, run->pitch, first, n);
    }
    jpeg_finish_decompress(cinfo);
}

// Sets up the run's error manager (messages to FreeImage's handler, or none)
// and source.
void PrepareJpgRun(StJpgRun& run, CJpgDescriptorIn& source, bool tell) {
    InitJpgErrorMgr(run.err);
    run.err.pub.output_message = tell ? &korlib_jpg_loader_message : &korlib_jpg_loader_quiet;
    run.err.pub.error_exit = &korlib_jpg_loader_error;
    run.cinfo.err = &run.err.pub;
    run.source = source.Manager();
}

// The components, output colour space and extents of a JPEG file's header,
// read without a word; false where it cannot be read.
bool JpgHeaderOf(const CInputFile& file, int& components, int& space, std::int64_t& w, std::int64_t& h) {
    CJpgDescriptorIn source(file.Descriptor(), c_jpgPiece);
    StJpgRun run{};
    PrepareJpgRun(run, source, false);
    const bool read = JpgGuarded(run.err, &JpgHeader, &run);
    if (read) {
        components = run.cinfo.num_components;
        space = run.cinfo.out_color_space;
        w = run.cinfo.image_width;
        h = run.cinfo.image_height;
    }
    jpeg_destroy_decompress(&run.cinfo);
    return read;
}

// Decodes a JPEG file into the image's rows (`from`: Grey8 or Rgb8 of three
// bytes); false where libjpeg fails (its message told) or the file is not of
// the components and colour space its header had.
bool ReadJpgRows(const CInputFile& file, const StImageRows& to, const StRowSource& from, int components,
                 int space) {
    CJpgDescriptorIn source(file.Descriptor(), c_jpgPiece);
    StJpgRun run{};
    PrepareJpgRun(run, source, true);
    bool ok = JpgGuarded(run.err, &JpgHeader, &run) && run.cinfo.num_components == components &&
              run.cinfo.out_color_space == space && std::int64_t(run.cinfo.image_width) == to.width &&
              std::int64_t(run.cinfo.image_height) == to.height;
    if (ok) {
        // Rows of up to 256 KiB together (at most 16): a buffer that stays
        // in the cache while its rows are put into the image.
        run.pitch = static_cast<std::size_t>(from.RowBytes(to.width));
        run.batch = static_cast<JDIMENSION>(
            std::clamp<std::size_t>((std::size_t(1) << 18) / std::max<std::size_t>(run.pitch, 1), 1, 16));
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[run.batch * run.pitch]);
        std::unique_ptr<JSAMPROW[]> rows(new (std::nothrow) JSAMPROW[run.batch]);
        ok = buffer != nullptr && rows != nullptr;
        if (ok) {
            for (JDIMENSION i = 0; i < run.batch; ++i) rows[i] = buffer.get() + i * run.pitch;
            run.to = &to;
            run.from = &from;
            run.rows = rows.get();
            run.buffer = buffer.get();
            ok = JpgGuarded(run.err, &JpgPixels, &run) && !run.stalled;
        }
    }
    jpeg_destroy_decompress(&run.cinfo);
    return ok;
}


// The byte of a pixel that a colour mask selects, or -1.
int MaskByte(unsigned mask) {
    switch (mask) {
        case 0xFFu: return 0;
        case 0xFF00u: return 1;
        case 0xFF0000u: return 2;
        case 0xFF000000u: return 3;
        default: return -1;
    }
}

// The channel order of an RGB(A) header bitmap: false where a mask picks no
// byte of a pixel of `bytes` bytes.
bool OrderOf(FIBITMAP* header, int bytes, int (&order)[3]) {
    order[0] = MaskByte(FreeImage_GetRedMask(header));
    order[1] = MaskByte(FreeImage_GetGreenMask(header));
    order[2] = MaskByte(FreeImage_GetBlueMask(header));
    return std::all_of(order, order + 3, [bytes](int b) { return b >= 0 && b < bytes; });
}

// The header-only bitmap FreeImage's PNM reader makes of a raw PNM file of
// the kind (4 to 6) and extents, its samples up to maxValue (255 or 65535):
// its allocation, palette and masks, as of every file of that kind.
FIBITMAP* PnmHeaderBitmap(int kind, std::uint64_t width, std::uint64_t height, unsigned maxValue) {
    std::string text = "P" + std::to_string(kind) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (kind != 4) text += std::to_string(maxValue) + "\n";
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size()));
    if (memory == nullptr) return nullptr;
    const FREE_IMAGE_FORMAT fif = kind == 4 ? FIF_PBMRAW : kind == 5 ? FIF_PGMRAW : FIF_PPMRAW;
    FIBITMAP* dib = FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS);
    FreeImage_CloseMemory(memory);
    return dib;
}

std::vector<unsigned char> BytesAt(const CInputFile& file, std::uint64_t at, std::uint64_t n) {
    std::vector<unsigned char> b;
    if (at > file.Size() || n > file.Size() - at || n > PTRDIFF_MAX) return b;
    try {
        b.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (n > 0 && !PreadBytes(file.Descriptor(), b.data(), n, at)) b.clear();
    return b;
}

// The bytes of a file from an offset on, read a block at a time.
class CBlockReader {
public:
    CBlockReader(const CInputFile& file, std::uint64_t at)
        : m_fd(file.Descriptor()), m_next(at), m_end(file.Size()), m_block(new (std::nothrow) unsigned char[c_block]) {}
    // At least n (<= c_block) bytes in the block from Data() on; false where
    // the file ends first.
    bool Hold(std::size_t n) {
        if (m_held - m_at >= n) return true;
        if (!m_block) return false;
        std::memmove(m_block.get(), m_block.get() + m_at, m_held - m_at);
        m_held -= m_at;
        m_at = 0;
        const std::uint64_t more = std::min<std::uint64_t>(c_block - m_held, m_end - std::min(m_next, m_end));
        if (more > 0 && !PreadBytes(m_fd, m_block.get() + m_held, more, m_next)) return false;
        m_next += more;
        m_held += static_cast<std::size_t>(more);
        return m_held >= n;
    }
    // Up to n (<= c_block) bytes in the block from Data() on: how many.
    std::size_t HoldUpTo(std::size_t n) {
        Hold(n);
        return std::min(n, m_held - m_at);
    }
    const unsigned char* Data() const { return m_block.get() + m_at; }
    void Skip(std::size_t n) { m_at += n; }

private:
    static constexpr std::size_t c_block = std::size_t(1) << 20;
    int m_fd;
    std::uint64_t m_next, m_end;
    std::unique_ptr<unsigned char[]> m_block;
    std::size_t m_at = 0, m_held = 0;
};

// One run-length coded row of a 16-bit SGI channel of `width` samples from
// offset `at` of the file in memory: 16-bit words, each count word (its low
// 7 bits the count, its bit 0x80 set for that many samples that follow, clear
// for one sample repeated) followed by its samples, a count of 0 ending the
// row. Into `out` (big-endian samples, 2 bytes apart; null: only walked).
// False where the row's codes end before the row is full or run past it.
bool SgiRleRow16(const unsigned char* file, std::size_t size, std::size_t at, unsigned char* out,
                 std::size_t width) {
    std::size_t k = 0;
    while (k < width) {
        if (at > size || size - at < 2) return false;
        const unsigned count = Be16(file + at) & 0xFF;
        at += 2;
        const std::size_t n = count & 0x7F;
        if (n == 0 || n > width - k) return false;
        if (count & 0x80) {
            if ((size - at) / 2 < n) return false;
            if (out != nullptr) std::memcpy(out + 2 * k, file + at, 2 * n);
            at += 2 * n;
        } else {
            if (size - at < 2) return false;
            if (out != nullptr)
                for (std::size_t i = 0; i < n; ++i) std::memcpy(out + 2 * (k + i), file + at, 2);
            at += 2;
        }
        k += n;
    }
    return true;
}

}  // namespace

// SGI of 16-bit samples (verbatim or run-length coded, no colour map), which
// FreeImage's reader refuses ("No 16 bit support"): read here, one channel
// as FreeImage's 16-bit grey bitmap, three as its 48-bit RGB one; two and
// four (with alpha) would be its 64-bit RGBA one, which the loader's type
// table refuses: refused here. Null for every other file.
std::unique_ptr<CRasterBody> CRasterBody::WideSgi(const CInputFile& file, const char* function) {
    constexpr std::uint64_t c_header = StSgiHeader::c_bytes;
    const std::uint64_t size = file.Size();
    const std::vector<unsigned char> h = BytesAt(file, 0, c_header);
    if (h.size() != c_header || Be16(h.data()) != 474 || h[3] != 2 || h[2] > 1 || Be32(h.data() + 104) != 0)
        return nullptr;
    const std::uint32_t dims = Be16(h.data() + 4);
    const std::uint64_t width = Be16(h.data() + 6), height = dims < 2 ? 1 : Be16(h.data() + 8),
                        zsize = dims < 3 ? 1 : Be16(h.data() + 10);
    if (dims < 1 || dims > 3 || width == 0 || height == 0 || zsize == 0 || zsize > 4) return nullptr;
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    body->m_width = static_cast<std::int64_t>(width);
    body->m_height = static_cast<std::int64_t>(height);
    body->m_channels = static_cast<int>(zsize);
    body->m_source.layout = EnRowLayout::Grey16;
    body->m_source.bottomUp = true;
    body->m_source.swapBytes = true;
    body->m_pitch = 2 * width;
    const std::uint64_t rows = height * zsize;
    if (h[2] == 1) {
        // The row table (offsets, then lengths) and every row decode.
        if (rows * 8 > size - c_header) return nullptr;
        std::vector<unsigned char>& all = body->m_bytes;
        all = BytesAt(file, 0, size);
        if (all.size() != size) return nullptr;
        for (std::uint64_t r = 0; r < rows; ++r)
            if (!SgiRleRow16(all.data(), all.size(), Be32(all.data() + c_header + 4 * r), nullptr, width))
                return nullptr;
        body->m_kind = EnKind::SgiRuns16;
    } else {
        if (rows * body->m_pitch > size - c_header) return nullptr;
        body->m_kind = EnKind::SgiRows;
        body->m_offset = c_header;
    }
    // FreeImage's 16-bit grey and 48-bit RGB bitmaps, as its PGM and PPM
    // readers make them of samples up to 65535; of grey or RGB with alpha it
    // would be a 64-bit one.
    if (zsize == 2 || zsize == 4)
        throw CExIo(TELV_EXLOC0(function),
                    ("The given colordepth is not supported. (a 16-bit SGI file of " + std::to_string(zsize) +
                     " channels, colour and alpha: 64 bits a pixel)")
                        .c_str());
    body->m_header = PnmHeaderBitmap(zsize == 1 ? 5 : 6, width, height, 65535);
    if (body->m_header == nullptr) return nullptr;
    return body;
}

CRasterBody::~CRasterBody() {
    if (m_header != nullptr) FreeImage_Unload(m_header);
}

FIBITMAP* CRasterBody::TakeHeader() {
    FIBITMAP* h = m_header;
    m_header = nullptr;
    return h;
}

std::unique_ptr<CRasterBody> CRasterBody::WithHeader(int fif, const CInputFile& file, const std::string& name,
                                                     const char* function) {
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    const std::uint64_t size = file.Size();
    if (fif == FIF_PBM || fif == FIF_PBMRAW || fif == FIF_PGM || fif == FIF_PGMRAW || fif == FIF_PPM ||
        fif == FIF_PPMRAW) {
        StPnmHeader hd;
        std::string cause;
        {
            CDescriptorReadBuffer bytes(file.Descriptor());
            std::istream in(&bytes);
            // (A header the walks refuse did not come this far.)
            if (!ReadPnmHeader(in, hd, cause) || !cause.empty() || hd.kind < 4) return nullptr;
        }
        auto notRead = [&]() -> std::unique_ptr<CRasterBody> {
            if (!hd.readAlike)
                throw CExIo(TELV_EXLOC0(function),
                            (std::string(CString("Could not load image: '%1'.").Arg(name).Str()) +
                             " The image library reads the numbers of this PNM header otherwise than netpbm (a "
                             "comment right after a number), and the loader does not decode its pixels.")
                                .c_str());
            return nullptr;
        };
        const int kind = hd.kind;
        if (hd.maxValue > 65535) return notRead();
        const auto maxValue = static_cast<std::uint32_t>(hd.maxValue);
        const bool wide = maxValue > 255;
        StRowSource& s = body->m_source;
        s.layout = kind == 4 ? EnRowLayout::Bits
                   : kind == 5 ? (wide ? EnRowLayout::Grey16 : EnRowLayout::Grey8)
                               : (wide ? EnRowLayout::Rgb16 : EnRowLayout::Rgb8);
        // FreeImage's bitmap holds a set bit for a clear one of the file.
        s.invert = kind == 4;
        s.swapBytes = wide;
        body->m_width = static_cast<std::int64_t>(hd.width);
        body->m_height = static_cast<std::int64_t>(hd.height);
        body->m_offset = hd.dataAt;
        body->m_pitch = s.RowBytes(body->m_width);
        if (body->m_offset + body->m_pitch * hd.height > size) return notRead();
        // Samples scaled to 255 or 65535 as the reader scales them (v x 255 /
        // max, rounded down, in the bitmap's sample type; samples above the
        // maximum too).
        if (kind != 4 && !wide && maxValue != 255) {
            body->m_lut8.resize(256);
            for (std::uint32_t v = 0; v < 256; ++v) body->m_lut8[v] = static_cast<std::uint8_t>(v * 255 / maxValue);
            s.lut8 = body->m_lut8.data();
        } else if (wide && maxValue != 65535) {
            body->m_lut16.resize(65536);
            for (std::uint32_t v = 0; v < 65536; ++v)
                body->m_lut16[v] = static_cast<std::uint16_t>(v * 65535 / maxValue);
            s.lut16 = body->m_lut16.data();
        }
        body->m_header = PnmHeaderBitmap(kind, hd.width, hd.height, wide ? 65535 : 255);
        if (body->m_header == nullptr) return notRead();
        return body;
    }
    if (fif == FIF_SGI) {
        if (std::unique_ptr<CRasterBody> wide = WideSgi(file, function)) return wide;
        // As DecodeSgi reads them: 8-bit samples, no colour map, verbatim or
        // run-length coded; of one or three channels here.
        constexpr std::uint64_t c_header = StSgiHeader::c_bytes;
        const std::vector<unsigned char> h = BytesAt(file, 0, c_header);
        StSgiHeader sgi;
        if (!ReadSgiHeader(h.data(), h.size(), sgi) || (sgi.channels != 1 && sgi.channels != 3) ||
            !SgiHeaderFits(sgi, size))
            return nullptr;
        const std::uint64_t width = sgi.width, height = sgi.height, zsize = sgi.channels;
        const std::uint64_t rows = height * zsize;
        const bool rle = sgi.rle;
        body->m_width = static_cast<std::int64_t>(width);
        body->m_height = static_cast<std::int64_t>(height);
        body->m_channels = static_cast<int>(zsize);
        body->m_source.layout = EnRowLayout::Grey8;
        body->m_source.bottomUp = true;
        if (rle) {
            // Every row must decode (else the reader refuses the file), from
            // an offset the reader's handle can seek to (else it reads on
            // from where it was): walked here first, such files left to it.
            std::vector<unsigned char>& all = body->m_bytes;
            all = BytesAt(file, 0, size);
            if (all.size() != size) return nullptr;
            for (std::uint64_t r = 0; r < rows; ++r) {
                const std::uint32_t offset = Be32(all.data() + c_header + 4 * r);
                if (offset > 0x7FFFFFFFu || !SgiRleRow(all.data(), all.size(), offset, nullptr, 1, width))
                    return nullptr;
            }
            body->m_kind = EnKind::SgiRuns;
        } else {
            body->m_kind = EnKind::SgiRows;
            body->m_offset = c_header;
            body->m_pitch = width;
        }
        // FreeImage's SGI bitmap: 8-bit grey with a grey palette, or 24-bit
        // RGB, as its PGM and PPM bitmaps.
        body->m_header = PnmHeaderBitmap(zsize == 1 ? 5 : 6, width, height, 255);
        if (body->m_header == nullptr) return nullptr;
        return body;
    }
    return nullptr;
}

std::unique_ptr<CRasterBody> CRasterBody::ForHeader(int fif, const CInputFile& file, FIBITMAP* header) {
    if (header == nullptr || FreeImage_GetImageType(header) != FIT_BITMAP) return nullptr;
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    const unsigned bpp = FreeImage_GetBPP(header);
    const std::int64_t hw = FreeImage_GetWidth(header), hh = FreeImage_GetHeight(header);
    StRowSource& s = body->m_source;
    if (fif == FIF_BMP) {
        // A Windows 3 header (40 bytes), pixels of 8 or 24 bits as they are
        // (no compression), rows padded to 4 bytes, bottom up unless the
        // height is negative.
        const std::vector<unsigned char> h = BytesAt(file, 0, 54);
        if (h.size() != 54 || h[0] != 'B' || h[1] != 'M' || Le32(&h[14]) != 40) return nullptr;
        const auto width = static_cast<std::int32_t>(Le32(&h[18])), height = static_cast<std::int32_t>(Le32(&h[22]));
        const unsigned bits = Le16(&h[28]);
        if (Le32(&h[30]) != 0 || (bits != 8 && bits != 24) || bits != bpp || width <= 0 || height == 0 ||
            height == INT32_MIN || width != hw || std::abs(height) != hh)
            return nullptr;
        s.bottomUp = height > 0;
        if (bits == 8) {
            s.layout = EnRowLayout::Grey8;
        } else {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = 3;
            if (!OrderOf(header, 3, s.order)) return nullptr;
        }
        body->m_offset = Le32(&h[10]);
        body->m_pitch = (s.RowBytes(width) + 3) / 4 * 4;
    } else if (fif == FIF_TARGA) {
        // No colour map; 8-bit grey or 24- and 32-bit colour, as they are or
        // run-length coded (packets may run on into the next row); rows
        // bottom up unless the origin is at the top, left to right.
        const std::vector<unsigned char> h = BytesAt(file, 0, 18);
        if (h.size() != 18 || h[1] != 0) return nullptr;
        const unsigned type = h[2], depth = h[16], descriptor = h[17];
        const std::int64_t width = Le16(&h[12]), height = Le16(&h[14]);
        const bool grey = type == 3 || type == 11, colour = type == 2 || type == 10;
        if (!(grey && depth == 8) && !(colour && (depth == 24 || depth == 32))) return nullptr;
        if ((descriptor & 0x10) != 0 || depth != bpp || width != hw || height != hh || width == 0 || height == 0)
            return nullptr;
        s.bottomUp = (descriptor & 0x20) == 0;
        if (grey) {
            s.layout = EnRowLayout::Grey8;
        } else {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = static_cast<int>(depth / 8);
            if (!OrderOf(header, s.pixelBytes, s.order)) return nullptr;
        }
        body->m_offset = 18 + std::uint64_t(h[0]);
        body->m_pitch = s.RowBytes(width);
        if (type >= 9) body->m_kind = EnKind::TargaRuns;
    } else if (fif == FIF_PCX) {
        // 8-bit samples in one plane (a palette) or three (RGB), as they
        // are or run-length coded; rows top down.
        const std::vector<unsigned char> h = BytesAt(file, 0, 128);
        if (h.size() != 128 || h[0] != 0x0A || h[2] > 1 || h[3] != 8 || (h[65] != 1 && h[65] != 3)) return nullptr;
        const std::int64_t width = std::int64_t(Le16(&h[8])) - Le16(&h[4]) + 1;
        const std::int64_t height = std::int64_t(Le16(&h[10])) - Le16(&h[6]) + 1;
        const unsigned planes = h[65], perLine = Le16(&h[66]);
        if (width != hw || height != hh || bpp != 8 * planes || perLine < width) return nullptr;
        s.layout = EnRowLayout::Grey8;
        body->m_kind = EnKind::PcxRows;
        body->m_runs = h[2] == 1;
        body->m_channels = static_cast<int>(planes);
        body->m_offset = 128;
        body->m_pitch = perLine;
    } else if (fif == FIF_JPEG) {
        // Decoded as FreeImage's reader decodes them with the loader's flags:
        // libjpeg's grey output (one component) into an 8-bit bitmap with
        // the identity grey palette, or its RGB output (three components,
        // YCbCr or RGB) into a 24-bit one with red and blue swapped, whose
        // masks then pick the image's channels (red, green and blue from
        // bytes 2, 1 and 0 of a bitmap pixel: from libjpeg's samples 0, 1
        // and 2). CMYK and the other colour spaces are left to that reader.
        int components = 0, space = JCS_UNKNOWN;
        std::int64_t width = 0, height = 0;
        if (!JpgHeaderOf(file, components, space, width, height) || width != hw || height != hh) return nullptr;
        if (space == JCS_GRAYSCALE && components == 1 && bpp == 8) {
            s.layout = EnRowLayout::Grey8;
        } else if (space == JCS_RGB && components == 3 && bpp == 24) {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = 3;
            int byteOf[3];
            if (!OrderOf(header, 3, byteOf)) return nullptr;
            for (int k = 0; k < 3; ++k) s.order[k] = 2 - byteOf[k];
        } else {
            return nullptr;
        }
        body->m_kind = EnKind::JpegRows;
        body->m_channels = components;
        body->m_jpegSpace = space;
    } else {
        return nullptr;
    }
    body->m_width = hw;
    body->m_height = hh;
    return body;
}

bool CRasterBody::Read(const CInputFile& file, IImage::IAccess& access, const IImage::CType& type,
                       const unsigned char* palette) const {
    const bool rgb = type.ColorChannels() == 3;
    const bool rgbSource = m_source.layout == EnRowLayout::Rgb8 || m_source.layout == EnRowLayout::Rgb16;
    const bool binary = type == IMAGE_BOOL || type == IMAGE_BINARY_FG || type == IMAGE_BINARY_BG;
    if (rgb != (rgbSource || m_channels == 3) || (m_source.layout == EnRowLayout::Bits) != binary) return false;
    StRowSource s = m_source;
    // The palette's grey values of 8-bit grey samples, after the scaling.
    std::uint8_t lut[256];
    if (palette != nullptr && s.layout == EnRowLayout::Grey8) {
        for (int v = 0; v < 256; ++v) lut[v] = palette[s.lut8 != nullptr ? s.lut8[v] : v];
        s.lut8 = lut;
    }
    const int fd = file.Descriptor();
    switch (m_kind) {
        case EnKind::JpegRows:
            return ReadJpgRows(file,
                               rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                         : ChannelRows(access, 0, m_width, m_height, 0),
                               s, m_channels, m_jpegSpace);
        case EnKind::Rows:
            return ReadRows(fd, m_offset, static_cast<std::size_t>(m_pitch),
                            rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                      : ChannelRows(access, 0, m_width, m_height, 0),
                            s);
        case EnKind::SgiRows:
            // The channels one after the other, each of its rows bottom up.
            for (int k = 0; k < m_channels; ++k)
                if (!ReadRows(fd, m_offset + static_cast<std::uint64_t>(k) * m_pitch * m_height,
                              static_cast<std::size_t>(m_pitch), ChannelRows(access, k, m_width, m_height, 0), s))
                    return false;
            return true;
        case EnKind::SgiRuns: {
            const std::vector<unsigned char>& all = m_bytes;
            for (int k = 0; k < m_channels; ++k) {
                const StImageRows to = ChannelRows(access, k, m_width, m_height, 0);
                for (std::int64_t j = 0; j < m_height; ++j) {
                    const std::uint32_t offset = Be32(all.data() + 512 + 4 * (k * m_height + j));
                    unsigned char* out = to.channel[0] + (m_height - 1 - j) * to.yStride;
                    if (!SgiRleRow(all.data(), all.size(), offset, out, static_cast<std::size_t>(to.xStride),
                                   static_cast<std::size_t>(m_width)))
                        return false;
                }
            }
            return true;
        }
        case EnKind::SgiRuns16: {
            const std::vector<unsigned char>& all = m_bytes;
            std::vector<unsigned char> row(static_cast<std::size_t>(m_pitch));
            for (int k = 0; k < m_channels; ++k) {
                const StImageRows to = ChannelRows(access, k, m_width, m_height, 0);
                for (std::int64_t j = 0; j < m_height; ++j) {
                    const std::uint32_t offset = Be32(all.data() + 512 + 4 * (k * m_height + j));
                    if (!SgiRleRow16(all.data(), all.size(), offset, row.data(), static_cast<std::size_t>(m_width)))
                        return false;
                    PutRows(to, s, row.data(), row.size(), j, 1);
                }
            }
            return true;
        }
        case EnKind::TargaRuns: {
            // Packets of a count byte (its low 7 bits one less than the
            // pixels) and one pixel repeated (top bit set) or that many
            // pixels, straight into the image's rows; a packet may run on
            // into the next row.
            const StImageRows to = rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                             : ChannelRows(access, 0, m_width, m_height, 0);
            const std::size_t pixelBytes = s.layout == EnRowLayout::Grey8 ? 1 : static_cast<std::size_t>(s.pixelBytes);
            CBlockReader in(file, m_offset);
            std::int64_t y = 0, x = 0;
            while (y < m_height) {
                if (!in.Hold(1)) return false;
                const unsigned c = *in.Data();
                in.Skip(1);
                std::int64_t left = (c & 0x7F) + 1;
                const bool run = (c & 0x80) != 0;
                const std::size_t bytes = run ? pixelBytes : static_cast<std::size_t>(left) * pixelBytes;
                if (!in.Hold(bytes)) return false;
                const unsigned char* pixels = in.Data();
                in.Skip(bytes);
                while (left > 0 && y < m_height) {
                    const std::int64_t n = std::min(left, m_width - x);
                    if (run) FillPixels(to, s, pixels, y, x, n);
                    else PutPixels(to, s, pixels, y, x, n);
                    if (!run) pixels += static_cast<std::size_t>(n) * pixelBytes;
                    left -= n;
                    x += n;
                    if (x == m_width) {
                        x = 0;
                        ++y;
                    }
                }
            }
            return true;
        }
        case EnKind::PcxRows: {
            // Each row of its planes one after the other (m_pitch bytes a
            // plane), as they are or run-length coded: a byte, or a count
            // (top two bits set, the count in the others, 0 for 256) and the
            // byte it repeats; every row starts afresh (a run ends with its
            // row). A plane's pixels from the start of its bytes.
            const std::size_t plane = static_cast<std::size_t>(m_pitch), line = plane * m_channels;
            std::vector<unsigned char> row(line);
            CBlockReader in(file, m_offset);
            for (std::int64_t y = 0; y < m_height; ++y) {
                if (!m_runs) {
                    if (!in.Hold(line)) return false;
                    std::memcpy(row.data(), in.Data(), line);
                    in.Skip(line);
                } else {
                    // (A row takes at most two bytes a sample.)
                    const std::size_t held = in.HoldUpTo(2 * line);
                    const unsigned char* p = in.Data();
                    std::size_t at = 0;
                    for (std::size_t done = 0; done < line;) {
                        if (at >= held) return false;
                        const unsigned c = p[at];
                        if ((c & 0xC0) != 0xC0) {
                            row[done++] = static_cast<unsigned char>(c);
                            ++at;
                            continue;
                        }
                        if (at + 1 >= held) return false;
                        const unsigned char v = p[at + 1];
                        at += 2;
                        const std::size_t n = std::min<std::size_t>((c & 0x3F) == 0 ? 256 : c & 0x3F, line - done);
                        std::memset(row.data() + done, v, n);
                        done += n;
                    }
                    in.Skip(at);
                }
                for (int k = 0; k < m_channels; ++k)
                    PutRows(ChannelRows(access, k, m_width, m_height, 0), s, row.data() + k * plane, plane, y, 1);
            }
            return true;
        }
    }
    return false;
}

}  // namespace TELV::Impl
