#include "korlib2image/ImageIO/TiffPageWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korlib2image/ImageIO/TiffPages.h"

namespace TELV::Impl {

namespace {

// libtiff's client procedures over FreeImage's I/O, as FreeImage's TIFF
// plug-in has them (so that libtiff asks for the same reads and writes).
// The client's offsets are the output's, but for a test (ShiftOffsetsForTest):
// past the 8-byte header they stand `shift` further on.
using StClient = StTiffClient;

constexpr std::uint64_t c_headerBytes = 8;
constexpr std::uint64_t c_tiffFileLimit = std::uint64_t(1) << 32;

std::uint64_t ClientOffset(const StClient& c, std::uint64_t at) { return at < c_headerBytes ? at : at + c.shift; }
std::uint64_t OutputOffset(const StClient& c, std::uint64_t at) {
    return at < c_headerBytes + c.shift ? std::min(at, c_headerBytes) : at - c.shift;
}

// The output's position at the client's offsets, the gathered run included.
std::uint64_t Tell(const StClient& c) {
    if (c.runBytes != 0) return c.runAt + c.runBytes;
    return ClientOffset(c, static_cast<std::uint64_t>(c.io->tell_proc(c.handle)));
}

// Hands the gathered run of strips to the output in one write; false when
// it is not written whole.
bool FlushRun(StClient& c) {
    if (c.runBytes == 0) return true;
    const std::uint64_t at = c.runAt, n = c.runBytes;
    c.runBytes = 0;
    if (c.io->seek_proc(c.handle, static_cast<long>(OutputOffset(c, at)), SEEK_SET) != 0) return false;
    const unsigned written = c.io->write_proc(const_cast<char*>(c.runData), static_cast<unsigned>(n), 1, c.handle);
    c.end = std::max(c.end, at + n);
    return written == 1;
}

tmsize_t ClientRead(thandle_t h, void* buffer, tmsize_t size) {
    auto* c = static_cast<StClient*>(h);
    if (!FlushRun(*c)) return 0;
    return static_cast<tmsize_t>(c->io->read_proc(buffer, static_cast<unsigned>(size), 1, c->handle)) * size;
}

thread_local std::int64_t t_lostLink = -1;
thread_local std::uint64_t t_shift = 0;

tmsize_t ClientWrite(thandle_t h, void* buffer, tmsize_t size) {
    auto* c = static_cast<StClient*>(h);
    const char* bytes = static_cast<const char*>(buffer);
    // Strips of the caller's rows, one after the other in memory and in the
    // file, are gathered into one write (the rows stay until the page ends).
    if (c->gatherFrom != nullptr && bytes >= c->gatherFrom && bytes + size <= c->gatherTo && size > 0) {
        if (c->runBytes != 0 && bytes == c->runData + c->runBytes) {
            c->runBytes += static_cast<std::uint64_t>(size);
            return size;
        }
        if (!FlushRun(*c)) return 0;
        c->runAt = Tell(*c);
        c->runData = bytes;
        c->runBytes = static_cast<std::uint64_t>(size);
        return size;
    }
    if (!FlushRun(*c)) return 0;
    const std::uint64_t at = Tell(*c);
    // The link to the next directory: its offset, the file's end at an even
    // byte, written into the header or the directory before.
    std::uint32_t value = 0;
    if (size == 4) std::memcpy(&value, buffer, 4);
    if (size == 4 && at < c->end && value == ((c->end + 1) & ~std::uint64_t(1)) && c->links++ == t_lostLink) {
        t_lostLink = -1;
        c->io->seek_proc(c->handle, static_cast<long>(OutputOffset(*c, at + 4)), SEEK_SET);
        return size;  // reported written, not in the file
    }
    const tmsize_t n =
        static_cast<tmsize_t>(c->io->write_proc(buffer, static_cast<unsigned>(size), 1, c->handle)) * size;
    c->end = std::max(c->end, at + static_cast<std::uint64_t>(n));
    return n;
}

toff_t ClientSeek(thandle_t h, toff_t offset, int whence) {
    auto* c = static_cast<StClient*>(h);
    // (The end, with a run gathered at the end of the file, is where the run ends.)
    if (c->runBytes != 0 && offset == 0 && whence != SEEK_SET) return static_cast<toff_t>(Tell(*c));
    if (!FlushRun(*c)) return static_cast<toff_t>(-1);
    // (From the end or where it stands the output's offset moves as the client's.)
    const std::uint64_t to = whence == SEEK_SET ? OutputOffset(*c, offset) : offset;
    c->io->seek_proc(c->handle, static_cast<long>(to), whence);
    return static_cast<toff_t>(Tell(*c));
}

int ClientClose(thandle_t) { return 0; }  // the output stays the caller's

toff_t ClientSize(thandle_t h) {
    auto* c = static_cast<StClient*>(h);
    if (!FlushRun(*c)) return 0;
    const long at = c->io->tell_proc(c->handle);
    c->io->seek_proc(c->handle, 0, SEEK_END);
    const std::uint64_t size = Tell(*c);
    c->io->seek_proc(c->handle, at, SEEK_SET);
    return static_cast<toff_t>(size);
}

int ClientMap(thandle_t, void**, toff_t*) { return 0; }
void ClientUnmap(thandle_t, void*, toff_t) {}

thread_local std::int64_t t_leftOutPage = -1;

// FreeImage's TIFF photometric of a standard bitmap.
std::uint16_t Photometric(FIBITMAP* dib) {
    switch (FreeImage_GetColorType(dib)) {
        case FIC_MINISWHITE: return PHOTOMETRIC_MINISWHITE;
        case FIC_PALETTE: return PHOTOMETRIC_PALETTE;
        case FIC_RGB:
        case FIC_RGBALPHA:
        case FIC_CMYK: return PHOTOMETRIC_RGB;
        default: return PHOTOMETRIC_MINISBLACK;
    }
}

void SetSampleFormat(TIFF* tif, FREE_IMAGE_TYPE type) {
    switch (type) {
        case FIT_BITMAP:
        case FIT_UINT16:
        case FIT_UINT32:
        case FIT_RGB16:
        case FIT_RGBA16: TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT); break;
        case FIT_INT16:
        case FIT_INT32: TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT); break;
        case FIT_FLOAT:
        case FIT_DOUBLE: TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP); break;
        case FIT_COMPLEX: TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_COMPLEXIEEEFP); break;
        default: break;
    }
}

// The codec of FreeImage's TIFF flags (its default by bit depth without one).
std::uint16_t CodecOf(int bitsPerPixel, std::uint16_t photometric, int flags) {
    if ((flags & TIFF_PACKBITS) == TIFF_PACKBITS) return COMPRESSION_PACKBITS;
    if ((flags & TIFF_DEFLATE) == TIFF_DEFLATE) return COMPRESSION_DEFLATE;
    if ((flags & TIFF_ADOBE_DEFLATE) == TIFF_ADOBE_DEFLATE) return COMPRESSION_ADOBE_DEFLATE;
    if ((flags & TIFF_NONE) == TIFF_NONE) return COMPRESSION_NONE;
    if (bitsPerPixel == 1 && (flags & TIFF_CCITTFAX3) == TIFF_CCITTFAX3) return COMPRESSION_CCITTFAX3;
    if (bitsPerPixel == 1 && (flags & TIFF_CCITTFAX4) == TIFF_CCITTFAX4) return COMPRESSION_CCITTFAX4;
    if ((flags & TIFF_LZW) == TIFF_LZW) return COMPRESSION_LZW;
    if ((flags & TIFF_JPEG) == TIFF_JPEG) {
        const bool jpeg = (bitsPerPixel == 8 && photometric != PHOTOMETRIC_PALETTE) || bitsPerPixel == 24;
        return jpeg ? COMPRESSION_JPEG : COMPRESSION_LZW;
    }
    switch (bitsPerPixel) {
        case 1: return COMPRESSION_CCITTFAX4;
        case 4: case 8: case 16: case 24: case 32: case 48: case 64: case 96: case 128: return COMPRESSION_LZW;
        default: return COMPRESSION_NONE;
    }
}

// The codec of the flags, with the predictor and strip height it gives it.
void SetCompression(TIFF* tif, std::uint16_t bitsPerSample, std::uint16_t samplesPerPixel, std::uint16_t photometric,
                    int flags) {
    const int bitsPerPixel = bitsPerSample * samplesPerPixel;
    const std::uint16_t compression = CodecOf(bitsPerPixel, photometric, flags);
    if (compression == COMPRESSION_JPEG) {
        // Strips of a multiple of 8 rows (8 more where it is one already).
        std::uint32_t rows = TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(-1));
        rows = rows + (8 - rows % 8);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);

    if (compression == COMPRESSION_LZW) {
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
        if ((bitsPerSample == 8 || bitsPerSample == 16) && bitsPerPixel >= 8 && photometric != PHOTOMETRIC_PALETTE)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) {
        std::uint32_t length = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, length);
        if (compression == COMPRESSION_CCITTFAX3) {
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
            TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        }
    }
}

}  // namespace

void LeaveOutPageForTest(std::int64_t z) { t_leftOutPage = z; }

void LoseDirectoryLinkForTest(std::int64_t k) { t_lostLink = k; }

void ShiftOffsetsForTest(std::uint64_t bytes) { t_shift = bytes; }

std::uint64_t TiffFileRoom() { return c_tiffFileLimit - std::min(t_shift, c_tiffFileLimit); }

std::uint64_t LeastUncompressedTiffBytes(unsigned bitsPerPixel, std::uint64_t width, std::uint64_t height,
                                         std::int64_t pages, int flags) {
    if (CodecOf(static_cast<int>(bitsPerPixel), PHOTOMETRIC_MINISBLACK, flags) != COMPRESSION_NONE || pages <= 0)
        return 0;
    // (Beyond the limit many times over, the sum stops counting.)
    constexpr std::uint64_t c_far = std::uint64_t(1) << 62;
    const auto times = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t p = 0;
        return __builtin_mul_overflow(a, b, &p) || p > c_far ? c_far : p;
    };
    const std::uint64_t rowBytes = (times(width, bitsPerPixel) + 7) / 8;
    if (rowBytes == 0 || height == 0) return 0;
    // The strips of libtiff's default height, the rows of 8 KiB.
    const std::uint64_t rowsPerStrip = std::max<std::uint64_t>(8192 / rowBytes, 1);
    const std::uint64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    // At least 19 entries (the fields every page gets), and outside them the
    // two resolutions, the page's name ("Page 0") and the strips' offsets (4
    // bytes each) and byte counts (at least 2) where they take more than the
    // entry's 4 bytes.
    const std::uint64_t directory =
        2 + 12 * 19 + 4 + 8 + 8 + 7 + (strips > 1 ? 4 * strips : 0) + (strips > 2 ? 2 * strips : 0);
    const std::uint64_t page = std::min(times(rowBytes, height) + directory, c_far);
    return std::min(c_headerBytes + times(page, static_cast<std::uint64_t>(pages)), c_far);
}

bool LeftOutForTest(std::int64_t z) {
    if (t_leftOutPage < 0 || t_leftOutPage != z) return false;
    t_leftOutPage = -1;
    return true;
}

CTiffPageWriter::CTiffPageWriter(FreeImageIO* io, fi_handle handle) : m_client{io, handle, t_shift} {
    m_tif = Open("w");
}

CTiffPageWriter::~CTiffPageWriter() {
    if (m_tif != nullptr) TIFFClose(m_tif);
}

// libtiff's message is kept (the first one) for the save's own message, not
// passed on to the handlers of the process (which print it).
int CTiffPageWriter::OnError(TIFF*, void* self, const char* module, const char* format, va_list arguments) {
    auto* writer = static_cast<CTiffPageWriter*>(self);
    if (writer->m_errors++ == 0) {
        writer->m_reason = TiffMessage(module, format, arguments);
        writer->m_passedTheLimit = writer->m_reason.find("Maximum TIFF file size exceeded") != std::string::npos;
    }
    return 1;
}

TIFF* CTiffPageWriter::Open(const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        m_reason = "no memory for libtiff's options";
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, &CTiffPageWriter::OnError, this);
    TIFF* tif = TIFFClientOpenExt("", mode, &m_client, &ClientRead, &ClientWrite, &ClientSeek, &ClientClose,
                                  &ClientSize, &ClientMap, &ClientUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr && m_reason.empty()) m_reason = "libtiff cannot open the file";
    return tif;
}

bool CTiffPageWriter::WritePage(FIBITMAP* dib, int flags, const unsigned char* rows, std::uint32_t rowsHigh) {
    if (m_tif == nullptr || m_errors != 0) return false;
    TIFF* out = m_tif;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const std::uint32_t width = FreeImage_GetWidth(dib);
    const std::uint32_t height = rows != nullptr ? rowsHigh : FreeImage_GetHeight(dib);
    const auto bitsPerPixel = static_cast<std::uint16_t>(FreeImage_GetBPP(dib));
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);

    // Pages that FreeImage writes in ways the saver never asks for.
    if ((type == FIT_BITMAP && bitsPerPixel == 8 && FreeImage_IsTransparent(dib)) || type == FIT_RGBF ||
        type == FIT_RGBAF || FreeImage_GetMetadataCount(FIMD_IPTC, dib) != 0 ||
        FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, dib) != 0 || FreeImage_GetThumbnail(dib) != nullptr) {
        m_reason = "a page of a kind the volume writer does not write";
        ++m_errors;
        return false;
    }

    std::uint16_t bitsPerSample = bitsPerPixel, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
    if (type == FIT_BITMAP) {
        samplesPerPixel = bitsPerPixel == 24 ? 3 : bitsPerPixel == 32 ? 4 : 1;
        bitsPerSample = static_cast<std::uint16_t>(bitsPerPixel / samplesPerPixel);
        photometric = Photometric(dib);
        if (bitsPerPixel == 32) {
            if ((icc->flags & FIICC_COLOR_IS_CMYK) == FIICC_COLOR_IS_CMYK || (flags & TIFF_CMYK) == TIFF_CMYK) {
                photometric = PHOTOMETRIC_SEPARATED;
                TIFFSetField(out, TIFFTAG_INKSET, INKSET_CMYK);
                TIFFSetField(out, TIFFTAG_NUMBEROFINKS, 4);
            } else if (photometric == PHOTOMETRIC_RGB) {
                const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
        }
    } else if (type == FIT_RGB16) {
        samplesPerPixel = 3;
        bitsPerSample = 16;
        photometric = PHOTOMETRIC_RGB;
    } else if (type == FIT_RGBA16) {
        samplesPerPixel = 4;
        bitsPerSample = 16;
        if ((icc->flags & FIICC_COLOR_IS_CMYK) == FIICC_COLOR_IS_CMYK || (flags & TIFF_CMYK) == TIFF_CMYK) {
            photometric = PHOTOMETRIC_SEPARATED;
            TIFFSetField(out, TIFFTAG_INKSET, INKSET_CMYK);
            TIFFSetField(out, TIFFTAG_NUMBEROFINKS, 4);
        } else {
            photometric = PHOTOMETRIC_RGB;
            const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
    }

    SetSampleFormat(out, type);
    if (icc->size != 0 && icc->data != nullptr) TIFFSetField(out, TIFFTAG_ICCPROFILE, icc->size, icc->data);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, static_cast<std::uint32_t>(-1)));

    // The resolution in whole dots per inch.
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(out, TIFFTAG_XRESOLUTION,
                 static_cast<double>(static_cast<unsigned long>(0.5 + 0.0254 * FreeImage_GetDotsPerMeterX(dib))));
    TIFFSetField(out, TIFFTAG_YRESOLUTION,
                 static_cast<double>(static_cast<unsigned long>(0.5 + 0.0254 * FreeImage_GetDotsPerMeterY(dib))));

    char pageName[32];
    std::snprintf(pageName, sizeof pageName, "Page %d", static_cast<int>(m_pages));
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, static_cast<std::uint32_t>(FILETYPE_PAGE));
    TIFFSetField(out, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(m_pages), static_cast<std::uint16_t>(0));
    TIFFSetField(out, TIFFTAG_PAGENAME, pageName);

    if (photometric == PHOTOMETRIC_PALETTE) {
        const unsigned colours = FreeImage_GetColorsUsed(dib);
        const RGBQUAD* palette = FreeImage_GetPalette(dib);
        std::vector<std::uint16_t> map(3 * colours);
        for (unsigned i = 0; i < colours; ++i) {
            map[i] = static_cast<std::uint16_t>(palette[i].rgbRed * 65535 / 255);
            map[colours + i] = static_cast<std::uint16_t>(palette[i].rgbGreen * 65535 / 255);
            map[2 * colours + i] = static_cast<std::uint16_t>(palette[i].rgbBlue * 65535 / 255);
        }
        TIFFSetField(out, TIFFTAG_COLORMAP, map.data(), map.data() + colours, map.data() + 2 * colours);
    }

    SetCompression(out, bitsPerSample, samplesPerPixel, photometric, flags);

    FITAG* xmp = nullptr;
    FreeImage_GetMetadata(FIMD_XMP, dib, "XMLPacket", &xmp);
    if (xmp != nullptr && FreeImage_GetTagValue(xmp) != nullptr)
        TIFFSetField(out, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(FreeImage_GetTagLength(xmp)),
                     static_cast<const BYTE*>(FreeImage_GetTagValue(xmp)));

    if (rows != nullptr) {
        std::uint16_t compression = 0;
        TIFFGetField(out, TIFFTAG_COMPRESSION, &compression);
        if (compression != COMPRESSION_NONE || (type == FIT_BITMAP && bitsPerPixel != 8)) {
            m_reason = "rows given for a page with a codec";
            ++m_errors;
            return false;
        }
        return WriteRows(rows, height);
    }

    // Rows top first (FreeImage's scan line 0 is the bottom row), through a
    // copy: the codecs may change the row they are given. Colour pixels go
    // red first, as TIFF stores them.
    const unsigned pitch = FreeImage_GetPitch(dib);
    std::vector<BYTE> row(pitch);
    const bool swapRedBlue = type == FIT_BITMAP && (bitsPerPixel == 24 || bitsPerPixel == 32) &&
                             photometric != PHOTOMETRIC_SEPARATED;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(row.data(), FreeImage_GetScanLine(dib, static_cast<int>(height - y - 1)), pitch);
        if (swapRedBlue) {
            BYTE* p = row.data();
            for (std::uint32_t x = 0; x < width; ++x, p += samplesPerPixel) std::swap(p[0], p[2]);
        }
        if (TIFFWriteScanline(out, row.data(), y, 0) != 1) {
            if (m_errors++ == 0) m_reason = "libtiff cannot write row " + std::to_string(y);
            return false;
        }
    }
    return EndPage();
}

// The strips of a page without a codec, straight from the caller's rows: the
// strips libtiff's scan lines would fill, gathered into one write.
bool CTiffPageWriter::WriteRows(const unsigned char* rows, std::uint32_t height) {
    TIFF* out = m_tif;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(out, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(TIFFScanlineSize64(out));
    const std::uint64_t pageBytes = rowBytes * height;
    rowsPerStrip = std::max<std::uint32_t>(std::min(rowsPerStrip, height), 1);
    const auto* from = reinterpret_cast<const char*>(rows);
    m_client.gatherFrom = from;
    m_client.gatherTo = from + pageBytes;
    bool written = true;
    for (std::uint32_t strip = 0, y = 0; written && y < height; ++strip, y += rowsPerStrip) {
        const std::uint64_t n = rowBytes * std::min(rowsPerStrip, height - y);
        written = TIFFWriteRawStrip(out, strip, const_cast<unsigned char*>(rows) + rowBytes * y,
                                    static_cast<tmsize_t>(n)) == static_cast<tmsize_t>(n) &&
                  m_errors == 0;
        if (!written && m_errors++ == 0) m_reason = "libtiff cannot write row " + std::to_string(y);
    }
    // (The rows are the caller's until the page ends.)
    const bool flushed = FlushRun(m_client);
    m_client.gatherFrom = m_client.gatherTo = nullptr;
    if (!written) return false;
    if (!flushed) {
        if (m_errors++ == 0) m_reason = "the strips of page " + std::to_string(m_pages) + " cannot be written";
        return false;
    }
    return EndPage();
}

// The end of a page: its directory written, the page counted.
bool CTiffPageWriter::EndPage() {
    if (!TIFFWriteDirectory(m_tif)) {
        if (m_errors++ == 0) m_reason = "libtiff cannot write the directory of page " + std::to_string(m_pages);
        return false;
    }
    ++m_pages;
    return m_errors == 0;
}

bool CTiffPageWriter::Close() {
    if (m_tif == nullptr) return false;
    TIFFClose(m_tif);
    m_tif = nullptr;
    return m_errors == 0;
}

std::int64_t CTiffPageWriter::CountPages() {
    if (m_tif != nullptr) return -1;
    // The header and the chain of directories only ("h": the first directory
    // is not read on opening).
    // (libtiff reads the header where the output stands.)
    if (m_client.io->seek_proc(m_client.handle, 0, SEEK_SET) != 0) return -1;
    TIFF* tif = Open("rh");
    if (tif == nullptr) return -1;
    const std::int64_t n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return n;
}

}  // namespace TELV::Impl
