// The pixels of single-page raster files that the loader takes from the file
// straight into the image's rows (see DirectRows.h), in place of the bitmap
// of FreeImage's reader and the copy out of it: raw PGM, PPM and PBM (the
// header read as netpbm reads it, see ReadPnmHeader), 8-bit SGI of one or
// three channels (verbatim or run-length coded), uncompressed BMP of 8 bits
// (a grey palette) and 24 bits, Targa of 8-bit grey and 24- and 32-bit
// colour (plain or run-length coded) without a colour map, PCX of one 8-bit
// plane (a grey palette) or three (plain or run-length coded), JPEG of grey
// or colour (YCbCr or RGB) output decoded by libjpeg a few rows at a time
// into a small buffer and put into the image's rows from there (as the JPEG
// reader of FreeImage that the loader used decodes them; CMYK and other
// colour spaces keep that reader, which converts them). The image gets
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

class CRasterBody {
public:
    ~CRasterBody();
    CRasterBody(const CRasterBody&) = delete;
    CRasterBody& operator=(const CRasterBody&) = delete;

    // The body of a raw PNM or SGI file (fif a FREE_IMAGE_FORMAT), with the
    // bitmap header (no pixels) of FreeImage's reader: its extents, depth,
    // image type, masks and palette. Null for a file read otherwise. A raw
    // PNM file whose header FreeImage's reader reads otherwise than netpbm
    // and that is not read here is refused (`name`, `function`: for the
    // message).
    static std::unique_ptr<CRasterBody> WithHeader(int fif, const CInputFile& file, const std::string& name,
                                                   const char* function);
    // The body of a BMP, Targa, PCX or JPEG file whose header-only load by
    // FreeImage's reader is `header` (kept by the caller); null for a file
    // read otherwise.
    static std::unique_ptr<CRasterBody> ForHeader(int fif, const CInputFile& file, FIBITMAP* header);

    // The header bitmap made by WithHeader, which the caller then owns.
    FIBITMAP* TakeHeader();

    // The pixels into the image's rows (w x h of the header, slice 0):
    // `palette` (may be null) maps the stored bytes of an 8-bit grey image
    // to grey values, as the header's palette gives them. False where the
    // file cannot be read. A JPEG body passes libjpeg's messages (warnings
    // and the error that ends a decoding) to FreeImage's message handler,
    // as FreeImage's reader does.
    bool Read(const CInputFile& file, IImage::IAccess& access, const IImage::CType& type,
              const unsigned char* palette) const;

private:
    enum class EnKind { Rows, SgiRows, SgiRuns, SgiRuns16, TargaRuns, PcxRows, JpegRows };
    CRasterBody() = default;
    static std::unique_ptr<CRasterBody> WideSgi(const CInputFile& file, const char* function);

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
    FIBITMAP* m_header = nullptr;
};

}  // namespace TELV::Impl
