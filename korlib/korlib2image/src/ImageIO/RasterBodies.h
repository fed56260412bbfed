// The pixels of single-page raster files that the loader takes from the file
// straight into the image's rows (see DirectRows.h), in place of the bitmap
// of FreeImage's reader and the copy out of it: raw PGM, PPM and PBM (the
// header read as netpbm reads it, see ReadPnmHeader), 8-bit SGI of one or
// three channels (verbatim or run-length coded), uncompressed BMP of 8 bits
// (a grey palette, also RLE8 coded), 24 and 32 bits (also of bit fields)
// and the 24-bit bitmap of an icon of one image, Targa of 8-bit grey and 24- and 32-bit
// colour (plain or run-length coded) without a colour map or of 8-bit
// indices of a colour map of 24- or 32-bit entries, PCX of one 8-bit plane
// (a grey or a colour palette) or three (plain or run-length coded), Sun
// raster of 8-bit grey, 8-bit indices of a colour map or 24-bit colour,
// stored as they are, PSD of one
// 8-bit grey channel (also in PackBits rows) or three RGB ones stored as
// they are, JPEG of grey
// or colour (YCbCr or RGB) output decoded by libjpeg a few rows at a time
// into a small buffer and put into the image's rows from there (as the JPEG
// reader of FreeImage that the loader used decodes them; CMYK and other
// colour spaces keep that reader, which converts them), PNG of 8-bit grey or
// RGB samples or 8-bit palette indices, not interlaced, without colour
// chunks, decoded by libpng a row at a time straight into the image's rows
// (grey) or through a row (RGB, indices). The indices of a colour palette
// are expanded into red, green and blue through the header's palette, as
// FreeImage's conversion to 24 bits gives them. The image gets
// the bytes it got from that bitmap: samples scaled, bits inverted, rows
// flipped and channels picked as FreeImage's reader and the loader's copy
// did. SGI of 16-bit samples, which that reader refuses, is read here as
// its 16-bit grey and RGB bitmaps would hold it. Every other file (and every other kind of these formats) keeps the
// way through FreeImage's reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/DirectRows.h"

struct FIBITMAP;

namespace TELV {
class CInputFile;
}

namespace TELV::Impl {

// Where libjpeg warned of missing or corrupt data (the end of the file, a
// segment that ends early, a bad code, a missing restart marker, a
// progression out of order, bytes in or between the scans that no scan took).
struct StJpegDataLoss {
    std::string cause;      // libjpeg's words
    std::int64_t row = -1;  // the first image row of the block row whose data it hit
    std::int64_t height = 0;
    int scan = 0;           // the scan it hit (counted from 1) in a file of several scans, 0 in one of one
    bool Lost() const { return row >= 0; }
};

// What the loader takes of a JPEG file's header, read by libjpeg up to the
// first scan (the scans of a progressive file are not touched).
struct StJpegHeader {
    int components = 0;   // of the frame
    int space = 0;        // libjpeg's output colour space (J_COLOR_SPACE)
    std::int64_t width = 0, height = 0;
    bool multiScan = false;       // progressive, or components in scans of their own
    std::uint64_t scanStart = 0;  // where the first scan's data starts
    // The blocks whose DC coefficients the first scan codes in Huffman
    // codes, each taking a bit at least (0: arithmetic coding, or a first
    // scan of AC coefficients only).
    std::uint64_t firstScanBlocks = 0;
};

// The header of a JPEG file read as FreeImage's reader reads it (its source
// pieces, the markers it keeps, an unknown marker passed over); false where
// libjpeg refuses it, its messages then told to FreeImage's handler as that
// reader tells them.
bool ReadJpegHeader(const CInputFile& file, StJpegHeader& header);

// The file's bytes before its first scan's data with the frame's extents set
// to 1 x 1 (a progressive frame made a sequential one, its first scan one of
// all coefficients), and an end of image: a file whose header-only load by
// FreeImage's reader gives the file's own metadata, resolution, depth, masks
// and palette without decoding a scan. Empty where the markers cannot be
// walked as libjpeg walked them, or the first scan lacks a component.
std::vector<unsigned char> JpegHeaderOnlyFile(const CInputFile& file, const StJpegHeader& header);

// A header-only bitmap of the given extents with the depth, masks, palette,
// resolution, ICC profile and metadata of `markers` (the header-only load of
// a JPEG file's markers, see JpegHeaderOnlyFile): 8-bit grey and 24-bit
// colour; null for any other.
FIBITMAP* JpegHeaderOfExtents(FIBITMAP* markers, std::int64_t width, std::int64_t height);

// Decodes the file as FreeImage's reader does, without a word and into no
// image, up to the first warning of lost data: true (with `loss`) where one
// comes.
bool FindJpegDataLoss(const CInputFile& file, StJpegDataLoss& loss);

class CRasterBody {
public:
    ~CRasterBody();
    CRasterBody(const CRasterBody&) = delete;
    CRasterBody& operator=(const CRasterBody&) = delete;

    // The body of a raw PNM, SGI or Sun raster file (fif a FREE_IMAGE_FORMAT), with the
    // bitmap header (no pixels) of FreeImage's reader: its extents, depth,
    // image type, masks and palette. Null for a file read otherwise. A raw
    // PNM file whose header FreeImage's reader reads otherwise than netpbm
    // and that is not read here is refused (`name`, `function`: for the
    // message).
    static std::unique_ptr<CRasterBody> WithHeader(int fif, const CInputFile& file, const std::string& name,
                                                   const char* function);
    // The body of a BMP, Targa, PCX, PSD, PNG or JPEG file whose header-only
    // load by FreeImage's reader is `header` (kept by the caller); null for a
    // file read otherwise.
    static std::unique_ptr<CRasterBody> ForHeader(int fif, const CInputFile& file, FIBITMAP* header);

    // The colour bitmap of an icon's image whose header starts at `at`, of
    // which `header` is the header-only load by FreeImage's reader (kept by
    // the caller): a 24-bit bitmap without compression; null for any other.
    static std::unique_ptr<CRasterBody> ForIcon(const CInputFile& file, std::uint64_t at, FIBITMAP* header);

    // The header bitmap made by WithHeader, which the caller then owns.
    FIBITMAP* TakeHeader();

    // The body's 8-bit samples are indices of a colour palette that Read
    // expands into red, green and blue itself (the colours of the header's
    // palette, as the image library's conversion to 24 bits gives them).
    bool ExpandsPalette() const { return !m_colours.empty(); }

    // The pixels into the image's rows (w x h of the header, slice 0):
    // `palette` (may be null) maps the stored bytes of an 8-bit grey image
    // to grey values, as the header's palette gives them. False where the
    // file cannot be read. A JPEG body passes libjpeg's messages (warnings
    // and the error that ends a decoding) to FreeImage's message handler,
    // as FreeImage's reader does; so does a PNG body libpng's errors.
    bool Read(const CInputFile& file, IImage::IAccess& access, const IImage::CType& type,
              const unsigned char* palette) const;

    // Of a JPEG body whose Read failed: the data it found lost, if any (the
    // decoding then ended there).
    const StJpegDataLoss& JpegDataLoss() const { return m_jpegLoss; }

private:
    enum class EnKind { Rows, Planes, SgiRuns, SgiRuns16, TargaRuns, BmpRuns, PsdRuns, PcxRows, JpegRows, PngRows };
    CRasterBody() = default;
    static std::unique_ptr<CRasterBody> SunRaster(const CInputFile& file);
    static std::unique_ptr<CRasterBody> WideSgi(const CInputFile& file, const std::string& name, const char* function);

    EnKind m_kind = EnKind::Rows;
    StRowSource m_source;
    std::uint64_t m_offset = 0;  // of the first stored row (SGI: of the header)
    std::uint64_t m_pitch = 0;   // bytes from one stored row to the next
    std::int64_t m_width = 0, m_height = 0;
    int m_channels = 1;          // SGI, PCX: planes stored one after the other; JPEG: components
    int m_jpegSpace = 0;         // JPEG: libjpeg's output colour space (J_COLOR_SPACE)
    bool m_runs = false;         // PCX: run-length coded
    std::vector<std::uint8_t> m_lut8;
    std::vector<std::uint16_t> m_lut16;
    std::vector<unsigned char> m_bytes;  // SGI runs: the file
    // The colours of the 256 indices of an 8-bit body (red, green and blue
    // in bytes 0, 1 and 2): empty where the body keeps the samples as grey.
    std::vector<std::uint32_t> m_colours;
    int m_pngType = 0;  // PNG: the colour type of the header (0 grey, 2 RGB, 3 palette)
    FIBITMAP* m_header = nullptr;
    mutable StJpegDataLoss m_jpegLoss;
};

}  // namespace TELV::Impl
