#include "korlib2image/ImageIO/RasterBodies.h"

#include <FreeImage.h>
#include <png.h>

#include <cstdio>

#include <jpeglib.h>
// (after jpeglib.h: its configuration decides which codes there are)
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <istream>
#include <new>
#include <string>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2image/ImageIO/FreeImageHeaders.h"
#include "korlib2image/ImageIO/ImageFormatJpgHelper.h"
#include "korlib2image/ImageIO/MappedBytes.h"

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
extern "C" void korlib_jpg_loader_error(j_common_ptr cinfo);

namespace {
struct StJpgRun;
// A fatal error after the end of the file (the markers after it read as
// libjpeg's made-up end marker): the loss of the end, not the error.
bool EndedBeforeError(j_common_ptr cinfo);
}  // namespace

extern "C" void korlib_jpg_loader_error(j_common_ptr cinfo) {
    if (EndedBeforeError(cinfo)) return;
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
    StJpgErrorMgr err;  // first: the error manager's pointer reaches the run
    jpeg_decompress_struct cinfo;
    CJpgDescriptorIn* source = nullptr;
    void (*emit)(j_common_ptr, int) = nullptr;  // libjpeg's standard emit_message
    // Rows: `batch` rows of `pitch` bytes from `buffer` on, put into `to`
    // (or, without `to`, decoded into the buffer only).
    const StImageRows* to = nullptr;
    const StRowSource* from = nullptr;
    JSAMPROW* rows = nullptr;
    unsigned char* buffer = nullptr;
    std::size_t pitch = 0;
    JDIMENSION batch = 1;
    bool stalled = false;  // no row came (the source never suspends)
    // The header is read; from here on, a warning of missing or corrupt data
    // (see LosesData) ends the decoding and is kept.
    bool inScans = false;
    bool multiScan = false;
    bool lost = false;
    // The end of the file came (its warning's words in lostText), the
    // data it ends not yet reached; the block row and scan being read then.
    bool ended = false;
    std::int64_t endedRow = 0;
    int endedScan = 0;
    char lostText[JMSG_LENGTH_MAX] = {};
    std::int64_t lostRow = 0;
    int lostScan = 0;
    // Messages kept instead of told (the header read): one a line.
    std::string kept;
    // Where the first scan's data starts (the header read).
    std::uint64_t scanStart = 0;
};

StJpgRun* RunOf(j_common_ptr cinfo) {
    return reinterpret_cast<StJpgRun*>(cinfo->err);
}

// libjpeg's warnings, once the header is read, that leave pixels undecoded
// or decoded from damaged data: the end of the file, a segment that ends
// early, a bad Huffman or arithmetic code, a restart marker missing, a
// progression out of order, and bytes in or between the scans that no scan
// took. (Before the first scan, bytes between the markers touch no pixel,
// and an end of the file is libjpeg's own error.)
bool LosesData(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Messages as libjpeg's standard emit_message gives them; a warning of lost
// data is kept with the row whose data it hit and ends the decoding.
extern "C" void korlib_jpg_loader_emit(j_common_ptr cinfo, int level) {
    StJpgRun* run = RunOf(cinfo);
    (*run->emit)(cinfo, level);
    if (level >= 0 || !run->inScans || run->lost || !LosesData(cinfo->err->msg_code)) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // The Huffman decoders fill their bit buffer some bytes ahead of the
    // bits they take: the end of the file comes to them before the block
    // row whose data it ends, which they tell when they need bits that are
    // not there. The end's words are kept, and the decoding goes on to that
    // row. (The arithmetic decoder tells no such row.)
    // The first row of the block row (of max_v_samp_factor blocks) being
    // read: the rows before it are whole.
    const std::int64_t row =
        std::min<std::int64_t>(std::int64_t(d->input_iMCU_row) * d->max_v_samp_factor * DCTSIZE, d->image_height);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF && !d->arith_code) {
        if (!run->ended) {
            (*cinfo->err->format_message)(cinfo, run->lostText);
            run->ended = true;
            run->endedRow = row;
            run->endedScan = d->input_scan_number;
        }
        return;
    }
    run->lost = true;
    if (!run->ended) (*cinfo->err->format_message)(cinfo, run->lostText);
    run->lostRow = row;
    run->lostScan = d->input_scan_number;
    std::longjmp(run->err.jump, 1);
}

namespace {
bool EndedBeforeError(j_common_ptr cinfo) {
    StJpgRun* run = RunOf(cinfo);
    if (!run->inScans || !run->ended || run->lost) return false;
    run->lost = true;
    run->lostRow = run->endedRow;
    run->lostScan = run->endedScan;
    std::longjmp(run->err.jump, 1);
}
}  // namespace

// The messages of the header read, kept until it is known whether it failed.
extern "C" void korlib_jpg_loader_keep(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    try {
        RunOf(cinfo)->kept.append(text).push_back('\n');
    } catch (...) {
    }
}

namespace {

// The header, as FreeImage's reader reads it: COM and every APPn marker kept
// (up to 0xFFFF bytes), an image required.
void JpgHeader(void* arg) {
    auto* run = static_cast<StJpgRun*>(arg);
    jpeg_create_decompress(&run->cinfo);
    run->cinfo.src = run->source->Manager();
    jpeg_save_markers(&run->cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&run->cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&run->cinfo, TRUE);
    run->scanStart = run->source->Position();
}

// The pixels with FreeImage's accurate settings (the library's defaults: the
// slow integer DCT, fancy upsampling) at full scale, to the end of the image.
void JpgPixels(void* arg) {
    auto* run = static_cast<StJpgRun*>(arg);
    j_decompress_ptr cinfo = &run->cinfo;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->scale_num = cinfo->scale_denom = 1;
    run->multiScan = jpeg_has_multiple_scans(cinfo) != 0;
    run->inScans = true;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION n = jpeg_read_scanlines(cinfo, run->rows, run->batch);
        if (n == 0) {
            run->stalled = true;
            return;
        }
        if (run->to != nullptr) PutRows(*run->to, *run->from, run->buffer, run->pitch, first, n);
    }
    jpeg_finish_decompress(cinfo);
    // A file that ended after the data of its last block row (or between
    // scans): the rows are decoded (of a file of one scan, each whole), the
    // file is not whole.
    if (run->ended && !run->lost) {
        run->lost = true;
        run->lostRow = run->multiScan ? run->endedRow : std::int64_t(cinfo->image_height);
        run->lostScan = run->endedScan;
    }
}

// Sets up the run's error manager (messages to FreeImage's handler, or none)
// and source.
void PrepareJpgRun(StJpgRun& run, CJpgDescriptorIn& source, bool tell) {
    InitJpgErrorMgr(run.err);
    run.err.pub.output_message = tell ? &korlib_jpg_loader_message : &korlib_jpg_loader_quiet;
    run.err.pub.error_exit = &korlib_jpg_loader_error;
    run.emit = run.err.pub.emit_message;
    run.err.pub.emit_message = &korlib_jpg_loader_emit;
    run.cinfo.err = &run.err.pub;
    run.source = &source;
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

// What a run found lost, into `loss`.
void TakeLoss(const StJpgRun& run, StJpegDataLoss& loss) {
    loss = StJpegDataLoss();
    if (!run.lost) return;
    loss.cause = run.lostText;
    loss.row = run.lostRow;
    loss.height = run.cinfo.image_height;
    loss.scan = run.multiScan ? run.lostScan : 0;
}

// Decodes a JPEG file into the image's rows (`from`: Grey8 or Rgb8 of three
// bytes); false where libjpeg fails (its message told) or the file is not of
// the components and colour space its header had, or where data is missing
// or corrupt (`loss`).
bool ReadJpgRows(const CInputFile& file, const StImageRows& to, const StRowSource& from, int components,
                 int space, StJpegDataLoss& loss) {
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
    TakeLoss(run, loss);
    jpeg_destroy_decompress(&run.cinfo);
    return ok && !run.lost;
}

// The offset of the frame header (SOFn) in the bytes of a JPEG file before
// its first scan's data, walked as libjpeg's marker reader walks them
// (bytes outside a segment skipped up to the next marker; an unknown marker
// read on past, as FreeImage's reader does), or npos where the walk does not
// end at the first scan header at the end of the bytes; `scan`: the offset
// of that scan header (SOS).
std::size_t FrameHeaderAt(const std::vector<unsigned char>& b, std::size_t& scan) {
    constexpr std::size_t npos = ~std::size_t(0);
    std::size_t frame = npos;
    for (std::size_t at = 2; at < b.size();) {
        while (at < b.size() && b[at] != 0xFF) ++at;
        while (at < b.size() && b[at] == 0xFF) ++at;
        if (at >= b.size()) return npos;
        const unsigned m = b[at++];
        if (m == 0) continue;  // an FF 00 outside a segment
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        const bool segment = sof || m == 0xC4 || m == 0xCC || m == 0xDA || (m >= 0xDB && m <= 0xDD) ||
                             (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        if (!segment) continue;  // RSTn, TEM, unknown markers: no length read
        if (at + 2 > b.size()) return npos;
        const std::size_t length = std::size_t(b[at]) << 8 | b[at + 1];
        if (length < 2 || at + length > b.size()) return npos;
        if (sof) {
            if (frame != npos || length < 8) return npos;
            frame = at - 2;
        }
        at += length;
        if (m == 0xDA) {
            scan = at - length - 2;
            return at == b.size() ? frame : npos;
        }
    }
    return npos;
}

}  // namespace

bool ReadJpegHeader(const CInputFile& file, StJpegHeader& header) {
    CJpgDescriptorIn source(file.Descriptor(), c_jpgPiece);
    StJpgRun run{};
    PrepareJpgRun(run, source, false);
    run.err.pub.output_message = &korlib_jpg_loader_keep;
    const bool read = JpgGuarded(run.err, &JpgHeader, &run);
    if (read) {
        header.components = run.cinfo.num_components;
        header.space = run.cinfo.out_color_space;
        header.width = run.cinfo.image_width;
        header.height = run.cinfo.image_height;
        header.multiScan = jpeg_has_multiple_scans(&run.cinfo) != 0;
        header.scanStart = run.scanStart;
        header.firstScanBlocks = 0;
        if (!run.cinfo.arith_code && run.cinfo.Ss == 0)
            for (int k = 0; k < run.cinfo.comps_in_scan; ++k) {
                const jpeg_component_info* c = run.cinfo.cur_comp_info[k];
                header.firstScanBlocks += std::uint64_t(c->width_in_blocks) * c->height_in_blocks;
            }
    }
    jpeg_destroy_decompress(&run.cinfo);
    if (!read) {
        // Told now, as FreeImage's reader tells them when the header fails.
        for (std::size_t at = 0; at < run.kept.size();) {
            const std::size_t end = run.kept.find('\n', at);
            FreeImage_OutputMessageProc(FIF_JPEG, "%s", run.kept.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    return read;
}

std::vector<unsigned char> JpegHeaderOnlyFile(const CInputFile& file, const StJpegHeader& header) {
    // (The markers before a scan take at most a few megabytes.)
    if (header.scanStart < 4 || header.scanStart > file.Size() || header.scanStart > (std::uint64_t(64) << 20)) return {};
    std::vector<unsigned char> b(static_cast<std::size_t>(header.scanStart));
    if (!PreadBytes(file.Descriptor(), b.data(), b.size(), 0)) return {};
    std::size_t scan = 0;
    const std::size_t frame = FrameHeaderAt(b, scan);
    if (frame == ~std::size_t(0)) return {};
    // FF Cn, length, precision, then height, width and the components.
    b[frame + 5] = 0;
    b[frame + 6] = 1;
    b[frame + 7] = 0;
    b[frame + 8] = 1;
    // A progressive frame becomes a sequential one of the same coding, its
    // first scan one of all coefficients, which must take every component:
    // libjpeg then reads none of the scan's data (which the copy lacks) in
    // the header-only load, and warns of nothing.
    // (FF DA, length, the component count, two bytes each, then the
    // spectral selection and the successive approximation.)
    const unsigned components = b[frame + 9], inScan = b[scan + 4];
    const std::size_t selection = scan + 5 + 2 * std::size_t(inScan);
    if (inScan != components || selection + 3 > b.size()) return {};
    if (b[frame + 1] == 0xC2) b[frame + 1] = 0xC1;
    else if (b[frame + 1] == 0xCA) b[frame + 1] = 0xC9;
    else if (b[frame + 1] != 0xC0 && b[frame + 1] != 0xC1 && b[frame + 1] != 0xC9) return {};
    b[selection] = 0;
    b[selection + 1] = 63;
    b[selection + 2] = 0;
    b.push_back(0xFF);
    b.push_back(JPEG_EOI);
    return b;
}

bool FindJpegDataLoss(const CInputFile& file, StJpegDataLoss& loss) {
    CJpgDescriptorIn source(file.Descriptor(), c_jpgPiece);
    StJpgRun run{};
    PrepareJpgRun(run, source, false);
    if (JpgGuarded(run.err, &JpgHeader, &run)) {
        // One row of the output at a time, into the buffer only.
        run.pitch = static_cast<std::size_t>(run.cinfo.image_width) * static_cast<std::size_t>(run.cinfo.num_components);
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[std::max<std::size_t>(run.pitch, 1)]);
        JSAMPROW row = buffer.get();
        if (buffer) {
            run.rows = &row;
            run.buffer = buffer.get();
            JpgGuarded(run.err, &JpgPixels, &run);
        }
    }
    TakeLoss(run, loss);
    jpeg_destroy_decompress(&run.cinfo);
    return run.lost;
}

namespace {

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

// The colours of the palette of an 8-bit bitmap, red, green and blue in bytes
// 0, 1 and 2 of each index's entry (the entries the palette lacks black);
// empty for other bitmaps.
std::vector<std::uint32_t> PaletteColours(FIBITMAP* dib) {
    const RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (FreeImage_GetBPP(dib) != 8 || palette == nullptr) return {};
    std::vector<std::uint32_t> colours(256, 0);
    const unsigned n = std::min(FreeImage_GetColorsUsed(dib), 256u);
    for (unsigned i = 0; i < n; ++i)
        colours[i] = std::uint32_t(palette[i].rgbRed) | std::uint32_t(palette[i].rgbGreen) << 8 |
                     std::uint32_t(palette[i].rgbBlue) << 16;
    return colours;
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

}  // namespace

FIBITMAP* JpegHeaderOfExtents(FIBITMAP* markers, std::int64_t width, std::int64_t height) {
    const unsigned bpp = FreeImage_GetBPP(markers);
    if ((bpp != 8 && bpp != 24) || width <= 0 || height <= 0) return nullptr;
    FIBITMAP* header = PnmHeaderBitmap(bpp == 8 ? 5 : 6, static_cast<std::uint64_t>(width),
                                       static_cast<std::uint64_t>(height), 255);
    if (header == nullptr) return nullptr;
    if (FreeImage_GetBPP(header) != bpp || FreeImage_GetImageType(header) != FreeImage_GetImageType(markers) ||
        FreeImage_GetRedMask(header) != FreeImage_GetRedMask(markers) ||
        FreeImage_GetGreenMask(header) != FreeImage_GetGreenMask(markers) ||
        FreeImage_GetBlueMask(header) != FreeImage_GetBlueMask(markers) ||
        FreeImage_GetColorsUsed(header) != FreeImage_GetColorsUsed(markers)) {
        FreeImage_Unload(header);
        return nullptr;
    }
    if (bpp == 8)
        std::memcpy(FreeImage_GetPalette(header), FreeImage_GetPalette(markers),
                    FreeImage_GetColorsUsed(markers) * sizeof(RGBQUAD));
    FreeImage_SetDotsPerMeterX(header, FreeImage_GetDotsPerMeterX(markers));
    FreeImage_SetDotsPerMeterY(header, FreeImage_GetDotsPerMeterY(markers));
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(markers);
    if (icc != nullptr && icc->data != nullptr && icc->size > 0) {
        if (FIICCPROFILE* copy = FreeImage_CreateICCProfile(header, icc->data, icc->size)) copy->flags = icc->flags;
    }
    FreeImage_CloneMetadata(header, markers);
    return header;
}

namespace {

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
        if (more > 0) RunLoadMomentSeam(EnLoadMoment::BytesUsed);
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

// " of channel k of n" for files of several channels (k from 1), else "".
std::string OfChannel(std::uint64_t k, std::uint64_t channels) {
    return channels > 1 ? " of channel " + std::to_string(k + 1) + " of " + std::to_string(channels) : std::string();
}

// The loader's refusal of a file whose rows do not fill the image.
[[noreturn]] void RefuseRows(const char* function, const std::string& name, const std::string& cause) {
    throw CExIo(TELV_EXLOC0(function),
                (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) + " (" +
                 cause + ")")
                    .c_str());
}

// The run-length coded rows of an SGI file in memory (`bytes` of 1 or 2 a
// sample): each row from its offset in the table after the header, counts
// (a byte, or the low byte of a 16-bit word) whose low seven bits give the
// samples of a run, its top bit set for that many samples as they are,
// clear for one repeated; a count of 0 ends the row. Each row must give its
// row's samples exactly, from the bytes the length table gives it: the
// cause where one ends first (a zero count, the end of its bytes or of the
// file) or runs past its end, naming the row; empty where every row is
// full.
std::string SgiRowsCause(const unsigned char* file, std::size_t size, std::uint64_t width, std::uint64_t height,
                         std::uint64_t channels, unsigned bytes) {
    constexpr std::size_t c_header = StSgiHeader::c_bytes;
    const std::uint64_t rows = height * channels;
    if (size < c_header || rows > (size - c_header) / 8) return "";  // (no table: the cut checks say so)
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t k = r / height, y = height - 1 - r % height;  // (rows stored bottom up)
        // (The row's codes within the bytes the table gives it, as PIL
        // reads them.)
        std::uint64_t at = Be32(file + c_header + 4 * r), x = 0;
        const std::uint64_t end = std::min<std::uint64_t>(size, at + Be32(file + c_header + 4 * (rows + r)));
        const char* const past = end < size ? " (the row's bytes in the table end)" : " (the file ends)";
        auto where = [&] {
            return OfChannel(k, channels) + " ends at row " + std::to_string(y) + " of " + std::to_string(height);
        };
        auto ends = [&](const char* how) {
            return "the SGI's run-length data" + where() + how + ": its runs give " + std::to_string(x) +
                   " of the row's " + std::to_string(width) + " samples";
        };
        while (x < width) {
            if (at > end || end - at < bytes) return ends(past);
            const unsigned count = file[at + bytes - 1];
            at += bytes;
            const std::uint64_t n = count & 0x7F;
            if (n == 0) return ends(" (a count of 0)");
            if (n > width - x)
                return "the SGI's run-length data" + OfChannel(k, channels) + " overruns row " + std::to_string(y) +
                       " of " + std::to_string(height) + ": its runs give " + std::to_string(x + n) +
                       " samples or more for a row of " + std::to_string(width);
            const std::uint64_t take = (count & 0x80) ? n * bytes : bytes;
            if (end - at < take) return ends(past);
            at += take;
            x += n;
        }
    }
    return "";
}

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

// Whether a PNG file's chunks are those the loader decodes itself: the
// signature, IHDR of w x h pixels of 8-bit grey (colour type 0, channels 1),
// RGB (2, channels 3) or palette indices (3, channels 1) samples, not
// interlaced; before the image data only text, time and resolution chunks,
// and of palette indices their palette and its transparency (no gamma or
// other colour chunks, which FreeImage's reader applies or keeps; the
// palette's colours come from the header's bitmap, which holds them as
// that reader's does, and its transparency drops out in the expansion to
// colours); the IDAT chunks
// one after the other; then IEND, every chunk inside the file. (Text after
// the image data is kept by FreeImage's full load and not by its header-only
// one: such a file is left to that reader.) The chunk heads are read a
// block at a time.
bool PngBodyChunks(const CInputFile& file, std::int64_t w, std::int64_t h, int& channels, int& colourType) {
    static constexpr unsigned char c_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::uint64_t size = file.Size();
    const std::vector<unsigned char> head = BytesAt(file, 0, 33);
    if (head.size() != 33 || std::memcmp(head.data(), c_signature, 8) != 0 || Be32(&head[8]) != 13 ||
        std::memcmp(&head[12], "IHDR", 4) != 0)
        return false;
    const unsigned depth = head[24], type = head[25];
    if (Be32(&head[16]) != static_cast<std::uint64_t>(w) || Be32(&head[20]) != static_cast<std::uint64_t>(h) ||
        depth != 8 || (type != 0 && type != 2 && type != 3) || head[26] != 0 || head[27] != 0 || head[28] != 0)
        return false;
    channels = type == 2 ? 3 : 1;
    colourType = static_cast<int>(type);
    bool palette = false;
    constexpr std::size_t c_block = std::size_t(1) << 18;
    std::vector<unsigned char> block;
    std::uint64_t blockAt = 0;
    bool inData = false;
    for (std::uint64_t at = 33; at <= size && size - at >= 12;) {
        if (at < blockAt || at + 8 > blockAt + block.size()) {
            block = BytesAt(file, at, std::min<std::uint64_t>(c_block, size - at));
            blockAt = at;
            if (block.size() < 8) return false;
        }
        const unsigned char* c = block.data() + (at - blockAt);
        const std::uint64_t length = Be32(c);
        if (length > size - at - 12) return false;
        const bool data = std::memcmp(c + 4, "IDAT", 4) == 0;
        if (std::memcmp(c + 4, "IEND", 4) == 0) return inData && (type != 3 || palette);
        if (data) {
            inData = true;
        } else if (inData) {
            return false;
        } else if (type == 3 && std::memcmp(c + 4, "PLTE", 4) == 0) {
            palette = true;
        } else if (!(type == 3 && palette && std::memcmp(c + 4, "tRNS", 4) == 0)) {
            static const char* const c_kept[] = {"tEXt", "zTXt", "iTXt", "tIME", "pHYs"};
            if (std::none_of(std::begin(c_kept), std::end(c_kept), [c](const char* k) { return std::memcmp(c + 4, k, 4) == 0; }))
                return false;
        }
        at += 12 + length;
    }
    return false;
}

// The state of one decoding of a PNG body by libpng (plain data only: the
// guarded steps below hold nothing with a destructor).
struct StPngRun {
    png_structp png = nullptr;
    png_infop info = nullptr;
    CBlockReader* in = nullptr;
    const StImageRows* to = nullptr;
    const StRowSource* from = nullptr;
    unsigned char* row = nullptr;  // of RowBytes; null: straight into the image's rows
    std::int64_t width = 0, height = 0;
    int channels = 1;
    int colourType = 0;  // of the header, as the walk found it
};

// libpng's error, told to FreeImage's handler under the PNG format as
// FreeImage's reader tells it (its warnings it keeps to itself), then the
// jump back to the guard.
extern "C" void korlib_png_error(png_structp png, png_const_charp message) {
    FreeImage_OutputMessageProc(FIF_PNG, "%s", message);
    png_longjmp(png, 1);
}
extern "C" void korlib_png_warning(png_structp, png_const_charp) {}

// The file's bytes for libpng, from the block reader; the file ending first
// is the error FreeImage's reader raises then.
extern "C" void korlib_png_read(png_structp png, png_bytep data, png_size_t length) {
    auto* run = static_cast<StPngRun*>(png_get_io_ptr(png));
    while (length > 0) {
        const std::size_t n = std::min<std::size_t>(length, std::size_t(1) << 16);
        if (!run->in->Hold(n)) png_error(png, "Read error: invalid or corrupted PNG file");
        std::memcpy(data, run->in->Data(), n);
        run->in->Skip(n);
        data += n;
        length -= n;
    }
}

// The header (its extents and form as the walk found them), every row into
// the image, and the chunks up to IEND, as FreeImage's reader reads them
// (its errors of the chunks' checksums and of the compressed data alike).
bool PngDecode(StPngRun& run) {
    if (setjmp(png_jmpbuf(run.png))) return false;
    png_set_read_fn(run.png, &run, &korlib_png_read);
    png_read_info(run.png, run.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(run.png, run.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (w != run.width || h != run.height || depth != 8 || type != run.colourType ||
        interlace != PNG_INTERLACE_NONE)
        return false;
    const StImageRows& to = *run.to;
    for (std::int64_t y = 0; y < run.height; ++y) {
        if (run.row == nullptr) {
            png_read_row(run.png, to.channel[0] + y * to.yStride, nullptr);
        } else {
            png_read_row(run.png, run.row, nullptr);
            PutRows(to, *run.from, run.row, 0, y, 1);
        }
    }
    png_read_end(run.png, run.info);
    return true;
}

bool ReadPngRows(const CInputFile& file, const StImageRows& to, const StRowSource& from, int channels,
                 int colourType) {
    CBlockReader in(file, 0);
    StPngRun run;
    run.in = &in;
    run.to = &to;
    run.from = &from;
    run.width = to.width;
    run.height = to.height;
    run.channels = channels;
    run.colourType = colourType;
    std::vector<unsigned char> row;
    if (RowsInPlace(to, from, 0) == nullptr) {
        try {
            row.resize(static_cast<std::size_t>(from.RowBytes(to.width)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        run.row = row.data();
    }
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &korlib_png_error, &korlib_png_warning);
    if (run.png == nullptr) return false;
    run.info = png_create_info_struct(run.png);
    const bool read = run.info != nullptr && PngDecode(run);
    png_destroy_read_struct(&run.png, run.info != nullptr ? &run.info : nullptr, nullptr);
    return read;
}

}  // namespace

// SGI of 16-bit samples (verbatim or run-length coded, no colour map), which
// FreeImage's reader refuses ("No 16 bit support"): read here, one channel
// as FreeImage's 16-bit grey bitmap, three as its 48-bit RGB one; two and
// four (with alpha) would be its 64-bit RGBA one, which the loader's type
// table refuses: refused here. Null for every other file.
std::unique_ptr<CRasterBody> CRasterBody::WideSgi(const CInputFile& file, const std::string& name,
                                                 const char* function) {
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
        // (Every row's runs then lie in the file and fill the row.)
        if (const std::string cause = SgiRowsCause(all.data(), all.size(), width, height, zsize, 2); !cause.empty())
            RefuseRows(function, name, cause);
        body->m_kind = EnKind::SgiRuns16;
    } else {
        if (rows * body->m_pitch > size - c_header) return nullptr;
        body->m_kind = EnKind::Planes;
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
        if (std::unique_ptr<CRasterBody> wide = WideSgi(file, name, function)) return wide;
        // As DecodeSgi reads them: 8-bit samples, no colour map, verbatim or
        // run-length coded; of one or three channels here.
        constexpr std::uint64_t c_header = StSgiHeader::c_bytes;
        const std::vector<unsigned char> h = BytesAt(file, 0, c_header);
        StSgiHeader sgi;
        if (!ReadSgiHeader(h.data(), h.size(), sgi) || !SgiHeaderFits(sgi, size)) return nullptr;
        if (sgi.rle) {
            // (Of every channel count: those of 2 and 4 go to DecodeSgi.)
            std::vector<unsigned char>& all = body->m_bytes;
            all = BytesAt(file, 0, size);
            if (all.size() != size) return nullptr;
            if (const std::string cause = SgiRowsCause(all.data(), all.size(), sgi.width, sgi.height, sgi.channels, 1);
                !cause.empty())
                RefuseRows(function, name, cause);
        }
        if (sgi.channels != 1 && sgi.channels != 3) return nullptr;
        const std::uint64_t width = sgi.width, height = sgi.height, zsize = sgi.channels;
        const std::uint64_t rows = height * zsize;
        const bool rle = sgi.rle;
        body->m_width = static_cast<std::int64_t>(width);
        body->m_height = static_cast<std::int64_t>(height);
        body->m_channels = static_cast<int>(zsize);
        body->m_source.layout = EnRowLayout::Grey8;
        body->m_source.bottomUp = true;
        if (rle) {
            // Every row decodes (see SgiRowsCause above), from an offset
            // the reader's handle can seek to (else it reads on from where
            // it was): such files are left to it.
            const std::vector<unsigned char>& all = body->m_bytes;
            for (std::uint64_t r = 0; r < rows; ++r)
                if (Be32(all.data() + c_header + 4 * r) > 0x7FFFFFFFu) return nullptr;
            body->m_kind = EnKind::SgiRuns;
        } else {
            body->m_kind = EnKind::Planes;
            body->m_offset = c_header;
            body->m_pitch = width;
        }
        // FreeImage's SGI bitmap: 8-bit grey with a grey palette, or 24-bit
        // RGB, as its PGM and PPM bitmaps.
        body->m_header = PnmHeaderBitmap(zsize == 1 ? 5 : 6, width, height, 255);
        if (body->m_header == nullptr) return nullptr;
        return body;
    }
    if (fif == FIF_RAS) return SunRaster(file);
    return nullptr;
}

// A Sun raster file stored as it is (type 1, no byte encoding): 8-bit
// grey (no colour map), 8-bit indices of a colour map of at most 256 red,
// then green, then blue entries (map type 1), or 24-bit pixels of blue,
// green and red; rows top down, each padded to 16 bits, after the 32-byte
// header and the colour map. FreeImage's reader makes an 8-bit bitmap of a
// grey palette or of the map's colours (the entries past the map those of
// the grey ramp), or a 24-bit one, as its PGM and PPM readers make them.
// (It refuses a map of 256 entries, "Invalid palette", which is read here.)
// Null for every other file (1 and 32 bits, byte-encoded rows, the old and
// other types, other map types, a body the file does not hold), which stays
// with that reader.
std::unique_ptr<CRasterBody> CRasterBody::SunRaster(const CInputFile& file) {
    const std::vector<unsigned char> h = BytesAt(file, 0, 32);
    if (h.size() != 32 || Be32(h.data()) != 0x59A66A95u) return nullptr;
    const std::uint64_t width = Be32(&h[4]), height = Be32(&h[8]), depth = Be32(&h[12]), type = Be32(&h[20]),
                        mapType = Be32(&h[24]), mapLength = Be32(&h[28]);
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || type != 1) return nullptr;
    const bool grey = depth == 8 && mapType == 0 && mapLength == 0;
    const bool indices = depth == 8 && mapType == 1 && mapLength >= 3 && mapLength <= 768 && mapLength % 3 == 0;
    const bool colour = depth == 24 && mapLength == 0 && (mapType == 0 || mapType == 1);
    if (!grey && !indices && !colour) return nullptr;
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    StRowSource& s = body->m_source;
    if (colour) {
        s.layout = EnRowLayout::Rgb8;
        s.pixelBytes = 3;
        s.order[0] = 2;
        s.order[1] = 1;
        s.order[2] = 0;
    } else {
        s.layout = EnRowLayout::Grey8;
    }
    body->m_kind = EnKind::Rows;
    body->m_width = static_cast<std::int64_t>(width);
    body->m_height = static_cast<std::int64_t>(height);
    body->m_offset = 32 + mapLength;
    body->m_pitch = (s.RowBytes(body->m_width) + 1) / 2 * 2;
    if (body->m_offset + body->m_pitch * height > file.Size()) return nullptr;
    body->m_header = PnmHeaderBitmap(colour ? 6 : 5, width, height, 255);
    if (body->m_header == nullptr) return nullptr;
    if (indices) {
        const std::vector<unsigned char> map = BytesAt(file, 32, mapLength);
        RGBQUAD* palette = FreeImage_GetPalette(body->m_header);
        if (map.size() != mapLength || palette == nullptr) return nullptr;
        const std::size_t n = static_cast<std::size_t>(mapLength / 3);
        // (The entries past the map keep the grey ramp of the reader's bitmap.)
        for (std::size_t i = 0; i < n; ++i) {
            palette[i].rgbRed = map[i];
            palette[i].rgbGreen = map[n + i];
            palette[i].rgbBlue = map[2 * n + i];
        }
        body->m_colours = PaletteColours(body->m_header);
    }
    return body;
}

std::unique_ptr<CRasterBody> CRasterBody::ForIcon(const CInputFile& file, std::uint64_t at, FIBITMAP* header) {
    if (header == nullptr || FreeImage_GetImageType(header) != FIT_BITMAP || FreeImage_GetBPP(header) != 24)
        return nullptr;
    // The reader takes the 40 bytes at `at` as the header, whatever size it
    // states, and the rows right after it: those of the colour bitmap, the
    // mask's after them. Only a plain 24-bit bitmap of a 40-byte header is
    // read here.
    const std::vector<unsigned char> h = BytesAt(file, at, 40);
    if (h.size() != 40 || Le32(&h[0]) != 40) return nullptr;
    const auto width = static_cast<std::int32_t>(Le32(&h[4])), height = static_cast<std::int32_t>(Le32(&h[8]));
    const std::int64_t hw = FreeImage_GetWidth(header), hh = FreeImage_GetHeight(header);
    if (Le16(&h[14]) != 24 || Le32(&h[16]) != 0 || width <= 0 || height <= 1 || width != hw || height / 2 != hh)
        return nullptr;
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    StRowSource& s = body->m_source;
    s.layout = EnRowLayout::Rgb8;
    s.pixelBytes = 3;
    s.bottomUp = true;
    if (!OrderOf(header, 3, s.order)) return nullptr;
    body->m_offset = at + 40;
    body->m_pitch = (s.RowBytes(width) + 3) / 4 * 4;
    if (body->m_offset + body->m_pitch * static_cast<std::uint64_t>(hh) > file.Size()) return nullptr;
    body->m_width = hw;
    body->m_height = hh;
    return body;
}

std::unique_ptr<CRasterBody> CRasterBody::ForHeader(int fif, const CInputFile& file, FIBITMAP* header) {
    if (header == nullptr || FreeImage_GetImageType(header) != FIT_BITMAP) return nullptr;
    std::unique_ptr<CRasterBody> body(new CRasterBody());
    const unsigned bpp = FreeImage_GetBPP(header);
    const std::int64_t hw = FreeImage_GetWidth(header), hh = FreeImage_GetHeight(header);
    StRowSource& s = body->m_source;
    if (fif == FIF_BMP) {
        // A Windows 3 header (40 bytes), pixels of 8, 24 or 32 bits as they
        // are (no compression; of 32 bits also bit fields whose red, green
        // and blue masks each pick a byte of its own, after the header),
        // rows padded to 4 bytes, bottom up unless the height is negative.
        // (With the masks of bit fields after the header, where they fit.)
        std::vector<unsigned char> h = BytesAt(file, 0, 66);
        if (h.empty()) h = BytesAt(file, 0, 54);
        if (h.size() < 54 || h[0] != 'B' || h[1] != 'M' || Le32(&h[14]) != 40) return nullptr;
        const auto width = static_cast<std::int32_t>(Le32(&h[18])), height = static_cast<std::int32_t>(Le32(&h[22]));
        const unsigned bits = Le16(&h[28]);
        const std::uint32_t compression = Le32(&h[30]);
        const bool bitFields = bits == 32 && compression == 3;
        // (Of 8-bit indices also RLE8 coded, bottom up; the codes were
        // checked with the header, see AnnouncedPages.)
        const bool rle8 = bits == 8 && compression == 1 && height > 0;
        if ((compression != 0 && !bitFields && !rle8) || (bits != 8 && bits != 24 && bits != 32) || bits != bpp ||
            width <= 0 || height == 0 || height == INT32_MIN || width != hw || std::abs(height) != hh)
            return nullptr;
        s.bottomUp = height > 0;
        if (rle8) body->m_kind = EnKind::BmpRuns;
        if (bits == 8) {
            s.layout = EnRowLayout::Grey8;
        } else {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = static_cast<int>(bits / 8);
            if (bitFields) {
                // (The header bitmap's masks are the reader's own order,
                // whatever the file's are.)
                if (h.size() != 66) return nullptr;
                for (int k = 0; k < 3; ++k) s.order[k] = MaskByte(Le32(&h[54 + 4 * k]));
                if (std::any_of(s.order, s.order + 3, [](int b) { return b < 0; }) || s.order[0] == s.order[1] ||
                    s.order[1] == s.order[2] || s.order[0] == s.order[2])
                    return nullptr;
            } else if (!OrderOf(header, s.pixelBytes, s.order)) {
                return nullptr;
            }
        }
        body->m_offset = Le32(&h[10]);
        body->m_pitch = (s.RowBytes(width) + 3) / 4 * 4;
    } else if (fif == FIF_TARGA) {
        // No colour map: 8-bit grey or 24- and 32-bit colour; or 8-bit
        // indices of a colour map (from entry 0, of at most 256 entries of
        // 24 or 32 bits, which the header's palette holds as colours, or of
        // 15 or 16 bits, 5 each of red, green and blue in 2 bytes, which
        // are read here: FreeImage's reader takes a map of 15 bits for
        // 15/8 bytes an entry and leaves it out of the palette);
        // as they are or run-length coded (packets may run on into the next
        // row); rows bottom up unless the origin is at the top, left to
        // right.
        const std::vector<unsigned char> h = BytesAt(file, 0, 18);
        if (h.size() != 18) return nullptr;
        const unsigned type = h[2], depth = h[16], descriptor = h[17];
        const unsigned mapLength = Le16(&h[5]), mapBits = h[7];
        const bool mapped = h[1] == 1 && (type == 1 || type == 9) && depth == 8 && Le16(&h[3]) == 0 &&
                            mapLength > 0 && mapLength <= 256 &&
                            (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
        if (h[1] != 0 && !mapped) return nullptr;
        const std::int64_t width = Le16(&h[12]), height = Le16(&h[14]);
        const bool grey = type == 3 || type == 11 || mapped, colour = type == 2 || type == 10;
        if (!(grey && depth == 8) && !(colour && (depth == 24 || depth == 32))) return nullptr;
        if ((descriptor & 0x10) != 0 || depth != bpp || width != hw || height != hh || width == 0 || height == 0)
            return nullptr;
        s.bottomUp = (descriptor & 0x20) == 0;
        if (mapped && mapBits <= 16) {
            // (Each 5-bit channel widened to 8 bits as c * 255 / 31; the top
            // bit, an attribute, unused. Of a map of 15 bits the header's
            // palette is a grey ramp: the entries past the map black.)
            const std::vector<unsigned char> map = BytesAt(file, 18 + std::uint64_t(h[0]), 2 * std::uint64_t(mapLength));
            RGBQUAD* palette = FreeImage_GetPalette(header);
            if (map.size() != 2 * std::size_t(mapLength) || palette == nullptr) return nullptr;
            for (unsigned i = mapLength; mapBits == 15 && i < 256; ++i) palette[i] = RGBQUAD{0, 0, 0, 0};
            for (unsigned i = 0; i < mapLength; ++i) {
                const unsigned v = Le16(&map[2 * i]);
                palette[i].rgbRed = static_cast<BYTE>((v >> 10 & 31) * 255 / 31);
                palette[i].rgbGreen = static_cast<BYTE>((v >> 5 & 31) * 255 / 31);
                palette[i].rgbBlue = static_cast<BYTE>((v & 31) * 255 / 31);
            }
        }
        if (mapped) {
            body->m_colours = PaletteColours(header);
            if (body->m_colours.empty()) return nullptr;
        }
        if (grey) {
            s.layout = EnRowLayout::Grey8;
        } else {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = static_cast<int>(depth / 8);
            if (!OrderOf(header, s.pixelBytes, s.order)) return nullptr;
        }
        body->m_offset = 18 + std::uint64_t(h[0]) + (mapped ? std::uint64_t(mapLength) * ((mapBits + 7) / 8) : 0);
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
        // (One plane: indices of the palette at the end of the file.)
        if (planes == 1) body->m_colours = PaletteColours(header);
        body->m_kind = EnKind::PcxRows;
        body->m_runs = h[2] == 1;
        body->m_channels = static_cast<int>(planes);
        body->m_offset = 128;
        body->m_pitch = perLine;
    } else if (fif == FIF_PSD) {
        // Version 1, 8-bit samples of one grey channel or three RGB ones
        // (no alpha or spot channels), stored as they are (no compression):
        // after the header the colour mode data, the image resources and the
        // layer and mask information, each after its 4-byte length, then
        // the 2-byte compression and the channels' planes one after the
        // other, rows top down. FreeImage's reader makes an 8-bit grey
        // bitmap or a 24-bit one, the planes into red, green and blue.
        const std::vector<unsigned char> h = BytesAt(file, 0, 26);
        if (h.size() != 26 || std::memcmp(h.data(), "8BPS", 4) != 0 || Be16(&h[4]) != 1) return nullptr;
        const unsigned channels = Be16(&h[12]), depth = Be16(&h[22]), mode = Be16(&h[24]);
        const std::int64_t height = Be32(&h[14]), width = Be32(&h[18]);
        const bool grey = mode == 1 && channels == 1, colour = mode == 3 && channels == 3;
        if ((!grey && !colour) || depth != 8 || bpp != 8 * channels || width != hw || height != hh || width == 0 ||
            height == 0)
            return nullptr;
        if (colour) {
            int byteOf[3];
            if (!OrderOf(header, 3, byteOf)) return nullptr;
        }
        std::uint64_t at = 26;
        for (int section = 0; section < 3; ++section) {
            const std::vector<unsigned char> n = BytesAt(file, at, 4);
            if (n.size() != 4) return nullptr;
            at += 4 + std::uint64_t(Be32(n.data()));
        }
        // (Of one grey channel also in PackBits rows: a table of each row's
        // byte count, then the rows; the walk of the header checked that
        // each gives its row exactly, see AnnouncedPages.)
        const std::vector<unsigned char> compression = BytesAt(file, at, 2);
        if (compression.size() != 2) return nullptr;
        const unsigned coding = Be16(compression.data());
        if (coding != 0 && !(coding == 1 && grey)) return nullptr;
        s.layout = EnRowLayout::Grey8;
        body->m_kind = coding == 1 ? EnKind::PsdRuns : EnKind::Planes;
        body->m_channels = static_cast<int>(channels);
        body->m_offset = at + 2;
        body->m_pitch = static_cast<std::uint64_t>(width);
    } else if (fif == FIF_PNG) {
        // See PngBodyChunks: 8-bit grey (FreeImage's reader: an 8-bit
        // bitmap of a grey palette), RGB (24 bits) or palette indices (an
        // 8-bit bitmap of that palette), rows top down.
        int channels = 0, pngType = 0;
        // (A grey palette: no conversion of the colours.)
        if (!PngBodyChunks(file, hw, hh, channels, pngType) || bpp != 8u * static_cast<unsigned>(channels) ||
            (pngType != 3 && FreeImage_GetColorType(header) != (channels == 1 ? FIC_MINISBLACK : FIC_RGB)))
            return nullptr;
        if (pngType == 3) {
            body->m_colours = PaletteColours(header);
            if (body->m_colours.empty()) return nullptr;
        }
        body->m_pngType = pngType;
        if (channels == 1) {
            s.layout = EnRowLayout::Grey8;
        } else {
            s.layout = EnRowLayout::Rgb8;
            s.pixelBytes = 3;
        }
        body->m_kind = EnKind::PngRows;
        body->m_channels = channels;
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
    // 8-bit indices of a colour palette, expanded into three channels.
    const bool index = rgb && m_source.layout == EnRowLayout::Grey8 && m_channels == 1 && !m_colours.empty();
    const bool rgbSource = m_source.layout == EnRowLayout::Rgb8 || m_source.layout == EnRowLayout::Rgb16 || index;
    const bool binary = type == IMAGE_BOOL || type == IMAGE_BINARY_FG || type == IMAGE_BINARY_BG;
    if (rgb != (rgbSource || m_channels == 3) || (m_source.layout == EnRowLayout::Bits) != binary) return false;
    StRowSource s = m_source;
    // The palette's grey values of 8-bit grey samples, after the scaling.
    // (None where they are the samples themselves.)
    std::uint8_t lut[256];
    if (palette != nullptr && s.layout == EnRowLayout::Grey8) {
        bool same = true;
        for (int v = 0; v < 256; ++v) {
            lut[v] = palette[s.lut8 != nullptr ? s.lut8[v] : v];
            same = same && lut[v] == v;
        }
        s.lut8 = same ? nullptr : lut;
    }
    if (index) {
        s.layout = EnRowLayout::Index8;
        s.colours = m_colours.data();
        s.lut8 = nullptr;
    }
    const int fd = file.Descriptor();
    switch (m_kind) {
        case EnKind::JpegRows:
            return ReadJpgRows(file,
                               rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                         : ChannelRows(access, 0, m_width, m_height, 0),
                               s, m_channels, m_jpegSpace, m_jpegLoss);
        case EnKind::PngRows:
            return ReadPngRows(file,
                               rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                         : ChannelRows(access, 0, m_width, m_height, 0),
                               s, m_channels, m_pngType);
        case EnKind::Rows:
            return ReadRows(fd, m_offset, static_cast<std::size_t>(m_pitch),
                            rgbSource ? ImageRows(access, 3, m_width, m_height, 0)
                                      : ChannelRows(access, 0, m_width, m_height, 0),
                            s);
        case EnKind::Planes:
            // The channels one after the other (SGI: each of its rows bottom
            // up; PSD: top down).
            for (int k = 0; k < m_channels; ++k) {
                if (!ReadRows(fd, m_offset + static_cast<std::uint64_t>(k) * m_pitch * m_height,
                              static_cast<std::size_t>(m_pitch), ChannelRows(access, k, m_width, m_height, 0), s))
                    return false;
                RunLoadMomentSeam(EnLoadMoment::BytesUsed);
            }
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
            const std::size_t pixelBytes =
                s.layout == EnRowLayout::Grey8 || s.layout == EnRowLayout::Index8 ? 1 : static_cast<std::size_t>(s.pixelBytes);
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
        case EnKind::PsdRuns: {
            // Each row's byte count (2 bytes each), then the rows top down,
            // each of PackBits packets: a count byte n and n + 1 bytes as
            // they are (n < 128), or one byte 257 - n times (n > 128), 128
            // none. Each row gives its width exactly.
            const auto width = static_cast<std::size_t>(m_width);
            const std::vector<unsigned char> table = BytesAt(file, m_offset, 2 * static_cast<std::uint64_t>(m_height));
            if (table.empty()) return false;
            const StImageRows to = ChannelRows(access, 0, m_width, m_height, 0);
            std::vector<unsigned char> row(width);
            CBlockReader in(file, m_offset + table.size());
            for (std::int64_t y = 0; y < m_height; ++y) {
                const std::size_t n = Be16(table.data() + 2 * y);
                if (!in.Hold(n)) return false;
                const unsigned char* p = in.Data();
                std::size_t k = 0, out = 0;
                while (k < n) {
                    const unsigned b = p[k++];
                    if (b == 128) continue;
                    const std::size_t put = b < 128 ? b + 1 : 257 - b, take = b < 128 ? put : 1;
                    if (take > n - k || put > width - out) return false;
                    if (b < 128) std::memcpy(row.data() + out, p + k, put);
                    else std::memset(row.data() + out, p[k], put);
                    k += take;
                    out += put;
                }
                if (out != width) return false;
                in.Skip(n);
                PutRows(to, s, row.data(), width, y, 1);
            }
            return true;
        }
        case EnKind::BmpRuns: {
            // Pairs of bytes from the bottom row up: a count and the index it
            // repeats, or 0 and an escape: 0 the end of the row, 1 the end of
            // the bitmap, 2 a move right and up by the next two bytes, more
            // the count of the indices that follow as they are (padded to 16
            // bits). Pixels no code reaches are index 0, those past the width
            // are dropped, as the image library's reader gives them.
            // A file that ends inside the codes is refused in the words of
            // that reader.
            auto cut = [] {
                FreeImage_OutputMessageProc(FIF_BMP, "Error encountered while decoding RLE8 BMP data");
                return false;
            };
            const StImageRows to = ChannelRows(access, 0, m_width, m_height, 0);
            const auto width = static_cast<std::size_t>(m_width);
            std::vector<unsigned char> row(width, 0);
            CBlockReader in(file, m_offset);
            std::int64_t y = 0;
            std::size_t x = 0;
            // The row so far into the image, and rows of index 0 up to `to`.
            auto finish = [&](std::int64_t upTo) {
                for (; y < std::min(upTo, m_height); ++y) {
                    PutRows(to, s, row.data(), width, y, 1);
                    std::fill(row.begin(), row.end(), 0);
                }
            };
            while (y < m_height) {
                if (!in.Hold(2)) return cut();
                const unsigned count = in.Data()[0], code = in.Data()[1];
                in.Skip(2);
                if (count > 0) {
                    if (x < width) std::memset(row.data() + x, static_cast<int>(code), std::min<std::size_t>(count, width - x));
                    x += count;
                } else if (code == 0) {
                    finish(y + 1);
                    x = 0;
                } else if (code == 1) {
                    break;
                } else if (code == 2) {
                    if (!in.Hold(2)) return cut();
                    const unsigned dx = in.Data()[0], dy = in.Data()[1];
                    in.Skip(2);
                    if (dy > 0) finish(y + dy);
                    x += dx;
                } else {
                    const std::size_t bytes = code + (code & 1);
                    if (!in.Hold(bytes)) return cut();
                    if (x < width) std::memcpy(row.data() + x, in.Data(), std::min<std::size_t>(code, width - x));
                    in.Skip(bytes);
                    x += code;
                }
            }
            finish(m_height);
            return true;
        }
        case EnKind::PcxRows: {
            // Each row of its planes one after the other (m_pitch bytes a
            // plane), as they are or run-length coded: a byte, or a count
            // (top two bits set, the count in the others, 0 for 256) and the
            // byte it repeats; every row starts afresh (a run ends with its
            // row). A plane's pixels from the start of its bytes.
            const std::size_t plane = static_cast<std::size_t>(m_pitch), line = plane * m_channels;
            std::vector<unsigned char> buffer(line);
            // One plane of the image's width whose samples are its bytes:
            // straight into the image's rows.
            const StImageRows grey = ChannelRows(access, 0, m_width, m_height, 0);
            unsigned char* const inPlace =
                m_channels == 1 && plane == static_cast<std::size_t>(m_width) ? RowsInPlace(grey, s, 0) : nullptr;
            CBlockReader in(file, m_offset);
            for (std::int64_t y = 0; y < m_height; ++y) {
                unsigned char* const row = inPlace != nullptr ? inPlace + y * grey.yStride : buffer.data();
                if (!m_runs) {
                    if (!in.Hold(line)) return false;
                    std::memcpy(row, in.Data(), line);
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
                        std::memset(row + done, v, n);
                        done += n;
                    }
                    in.Skip(at);
                }
                if (index)
                    PutRows(ImageRows(access, 3, m_width, m_height, 0), s, row, plane, y, 1);
                else if (inPlace == nullptr)
                    for (int k = 0; k < m_channels; ++k)
                        PutRows(ChannelRows(access, k, m_width, m_height, 0), s, row + k * plane, plane, y, 1);
            }
            return true;
        }
    }
    return false;
}

}  // namespace TELV::Impl
