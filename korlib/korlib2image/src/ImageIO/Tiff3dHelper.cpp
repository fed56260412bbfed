#include "korlib2image/ImageIO/Tiff3dHelper.h"

#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CGatheredFile.h"

namespace TELV::Impl {

namespace {

constexpr const char* c_fnLoadTif = "TELV::CImageIO::LoadTif";
constexpr const char* c_fnSaveTif = "TELV::CImageIO::SaveTif";
constexpr const char* c_fnGetCurrentType = "TELV::Impl::GetCurrentType";
constexpr const char* c_fnReadTiffImage = "TELV::Impl::ReadTiffImage";
constexpr const char* c_fnReadTiffImageRgb = "TELV::Impl::ReadTiffImageRgb";
constexpr const char* c_fnReadTiffPalette = "TELV::Impl::ReadTiffImageRgbPaletteAsInterleaved";
constexpr const char* c_fnWriteTypeTags = "TELV::Impl::WriteTiffTypeTags";
constexpr const char* c_fnWriteTiffImage = "TELV::Impl::WriteTiffImage";

// An image may announce at most this many bytes of pixels per byte of file:
// far above what any compression of real data reaches, but it keeps a tiny
// file from claiming gigabytes.
constexpr std::uint64_t c_maxExpansion = std::uint64_t(1) << 16;

// A save hands the disk what it has written in steps of this many bytes.
constexpr std::uint64_t c_writebackBytes = std::uint64_t(16) << 20;

// Closes the handle on every way out.
struct StTiffHandle {
    TIFF* tif = nullptr;
    ~StTiffHandle() {
        if (tif != nullptr) TIFFClose(tif);
    }
};

// FreeImage, loaded with this library, hooks every directory libtiff makes
// (TIFFSetTagExtender) to add tags of its own, and libtiff then sorts all of
// its tags again, for each page a file gets. The files this writer makes
// carry none of those tags: while a thread writes one, the hook passes its
// directories on to the rest of the chain without them.
thread_local int t_nOwnTiffWrites = 0;
TIFFExtendProc g_pNextTagExtender = nullptr;

void TagExtenderOutsideOwnWrites(TIFF* tif) {
    if (t_nOwnTiffWrites == 0 && g_pNextTagExtender != nullptr) g_pNextTagExtender(tif);
}

struct StOwnTiffWrite {
    StOwnTiffWrite() { ++t_nOwnTiffWrites; }
    ~StOwnTiffWrite() { --t_nOwnTiffWrites; }
    StOwnTiffWrite(const StOwnTiffWrite&) = delete;
    StOwnTiffWrite& operator=(const StOwnTiffWrite&) = delete;
};

// Frees a libtiff allocation on every way out.
struct StTiffMem {
    void* p = nullptr;
    ~StTiffMem() {
        if (p != nullptr) _TIFFfree(p);
    }
};

std::int64_t Width(const IImage& image) {
    return image.Size().x;
}
std::int64_t Height(const IImage& image) {
    return image.Size().Dim() >= 2 ? image.Size().y : 1;
}
std::int64_t Depth(const IImage& image) {
    return image.Size().Dim() >= 3 ? image.Size().z : 1;
}

// Acquires slice z (the whole image for 2-D) of the access object.
void AcquireSlice(const IImage::IAccess& access, const IImage& image, std::int64_t z, IImage::IAccess::EnMode mode) {
    const std::int64_t w = Width(image), h = Height(image);
    if (image.Size().Dim() >= 3)
        access.Acquire(CPos(0, 0, z), CPos(w - 1, h - 1, z), mode);
    else if (image.Size().Dim() == 2)
        access.Acquire(CPos(0, 0), CPos(w - 1, h - 1), mode);
    else
        access.Acquire(CPos(0), CPos(w - 1), mode);
}

// Releases an acquired access object when the scope ends.
struct StReleaseGuard {
    const IImage::IAccess* access;
    ~StReleaseGuard() { access->Release(); }
};

// Selects page i while the pages are walked in order: the first by
// TIFFSetDirectory, every later one by reading the next directory.
void SelectPage(TIFF* tif, std::int64_t i, const char* function) {
    const int ok = i == 0 ? TIFFSetDirectory(tif, 0) : TIFFReadDirectory(tif);
    if (!ok) throw CExIo(TELV_EXLOC0(function), "Error reading image strip!");
}

std::uint32_t PageWidth(TIFF* tif) {
    std::uint32_t w = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    return w;
}
std::uint32_t PageHeight(TIFF* tif) {
    std::uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    return h;
}

// Walks the pages of the image: selects page i, checks its type and hands the
// acquired slice to fill(base pointer, strides, access).
template <class F>
void PageLoop(TIFF* tif, CImage& image, const char* function, F&& fill) {
    std::unique_ptr<IImage::IAccess> access(image.CreateAccess(false));
    const std::int64_t depth = Depth(image);
    for (std::int64_t i = 0; i < depth; ++i) {
        SelectPage(tif, i, function);
        if (GetCurrentType(tif) != image.Type())
            throw CException(TELV_EXLOC0(function), "Tiff file contains layers of different types!");
        // A page of another width or height would be cut to the slice or
        // leave part of it empty: the volume would not be the file's.
        if (static_cast<std::int64_t>(PageWidth(tif)) != Width(image) ||
            static_cast<std::int64_t>(PageHeight(tif)) != Height(image))
            throw CException(TELV_EXLOC0(function), "Tiff file contains layers of different sizes!");
        AcquireSlice(*access, image, i, IImage::IAccess::MODE_WRITE);
        StReleaseGuard release{access.get()};
        fill(*access);
    }
}

template <class T>
inline T Inverted(T v) {
    return static_cast<T>(~v);
}
template <>
inline float Inverted<float>(float v) {
    return FLT_MAX - v;
}

std::uint64_t FileSize(const char* fileName) {
    struct stat st {};
    if (::stat(fileName, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Types and attributes

IImage::CType GetCurrentType(TIFF* tif) {
    std::uint16_t photometric = 0xFFFF;  // no default: an absent tag is unknown
    std::uint16_t bits = 1, samples = 1, planar = 1, format = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool hasFormat = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) != 0;

    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            if (hasFormat && format == SAMPLEFORMAT_IEEEFP && bits == 32) return IMAGE_GREY_F;
            if (!hasFormat || format == SAMPLEFORMAT_UINT) {
                switch (bits) {
                    case 1: return IMAGE_BINARY_FG;
                    case 8: return IMAGE_GREY_8;
                    case 16: return IMAGE_GREY_16;
                    case 32: return IMAGE_GREY_32;
                    default: break;
                }
            }
            return IMAGE_UNKNOWN;
        case PHOTOMETRIC_RGB:
            if (bits != 8 || samples != 3) return IMAGE_UNKNOWN;
            if (planar == PLANARCONFIG_CONTIG) return IMAGE_RGB_8I;
            if (planar == PLANARCONFIG_SEPARATE) return IMAGE_RGB_8;
            throw CException(TELV_EXLOC0(c_fnGetCurrentType), "unsupported TIFF RGB format.");
        case PHOTOMETRIC_PALETTE:
            if (bits == 8) return IMAGE_RGB_8I;
            throw CException(TELV_EXLOC0(c_fnGetCurrentType),
                             "palette color tiff with bits-per-sample not 8bit is not supported (yet).");
        default:
            return IMAGE_UNKNOWN;
    }
}

bool IsTiffImageRgbPalette(TIFF* tif) {
    std::uint16_t photometric = 0xFFFF;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    return photometric == PHOTOMETRIC_PALETTE;
}

void ReadImageAttributes(TIFF* tif, CImage& image) {
    char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description != nullptr && description[0] != 0)
        CZarnHeaderTools::SetDescription(image, description, 0);

    float rx = 0.0f, ry = 0.0f;
    std::uint16_t unit = 0;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) ||
        !TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
        return;
    double f;
    switch (unit) {
        case RESUNIT_NONE: f = 1.0; break;
        case RESUNIT_INCH: f = 0.0254; break;
        case RESUNIT_CENTIMETER: f = 0.01; break;
        default: return;
    }
    const float diagonal = std::sqrt(rx * rx + ry * ry);
    CZarnHeaderTools::SetSpacing(image, rx * f, ry * f, diagonal * f);
}

void WriteImageAttributes(TIFF* tif, const IImage& image) {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    if (CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) {
        // The resolution fields hold the pixel size in centimetres.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(sx * 100.0));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(sy * 100.0));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(RESUNIT_CENTIMETER));
    }
    std::string description;
    if (CZarnHeaderTools::GetDescription(image, description) && !description.empty() && description[0] != 0)
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
}

namespace {

struct StTypeTags {
    std::uint16_t samples, bits, planar, photometric, format;
};

bool TypeTags(const IImage::CType& type, StTypeTags& tags) {
    if (type == IMAGE_GREY_8) tags = {1, 8, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT};
    else if (type == IMAGE_GREY_16) tags = {1, 16, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT};
    else if (type == IMAGE_GREY_32) tags = {1, 32, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT};
    else if (type == IMAGE_GREY_F) tags = {1, 32, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP};
    else if (type == IMAGE_RGB_8I || type == IMAGE_RGB_8)
        tags = {3, 8, PLANARCONFIG_CONTIG, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT};
    else
        return false;
    return true;
}

}  // namespace

bool IsTiffWritableType(const IImage::CType& type) {
    StTypeTags tags{};
    return TypeTags(type, tags);
}

void WriteTiffTypeTags(TIFF* tif, const IImage::CType& type) {
    StTypeTags t{};
    if (!TypeTags(type, t)) throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Format of input image not supported!");
    if (TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Unable to write the number of samples per pixel to TIFF!");
    if (TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags),
                         CString("Unable to write the bits per sample (%1) to TIFF!").Arg(std::int32_t(t.bits), 0));
    if (TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Unable to write the color channel arrangement to TIFF!");
    if (TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Unable to write the number of colots to TIFF!");
    if (TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.format) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Unable to write the sample format to TIFF!");
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// Grey pages: the samples of the page's strips, in strip order, fill the
// slice row by row; at most width x height samples are taken.
template <class T>
void ReadGreyPages(TIFF* tif, CImage& image, bool invert, unsigned char* buffer, tmsize_t bufferSize) {
    const std::int64_t w = Width(image), h = Height(image);
    const std::uint64_t total = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    PageLoop(tif, image, c_fnReadTiffImage, [&](IImage::IAccess& access) {
        unsigned char* base = access.Ptr();
        const CSize& s = access.Stride();
        const bool packed = !invert && s.x == static_cast<std::int64_t>(sizeof(T)) &&
                            s.y == w * static_cast<std::int64_t>(sizeof(T));
        const std::uint32_t strips = TIFFNumberOfStrips(tif);
        std::uint64_t k = 0;  // samples placed
        for (std::uint32_t j = 0; j < strips && k < total; ++j) {
            if (packed) {
                // Straight into the slice: libtiff decodes at most the rest of it.
                const std::uint64_t room = (total - k) * sizeof(T);
                const tmsize_t limit = static_cast<tmsize_t>(std::min<std::uint64_t>(room, bufferSize));
                const tmsize_t m = TIFFReadEncodedStrip(tif, j, base + k * sizeof(T), limit);
                if (m < 1) throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Error reading image strip!");
                k += static_cast<std::uint64_t>(m) / sizeof(T);
                continue;
            }
            const tmsize_t m = TIFFReadEncodedStrip(tif, j, buffer, bufferSize);
            if (m < 1) throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Error reading image strip!");
            std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(m) / sizeof(T), total - k);
            const unsigned char* src = buffer;
            while (count > 0) {
                const std::int64_t x = static_cast<std::int64_t>(k % static_cast<std::uint64_t>(w));
                const std::int64_t y = static_cast<std::int64_t>(k / static_cast<std::uint64_t>(w));
                const std::uint64_t run = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(w - x));
                unsigned char* dst = base + x * s.x + y * s.y;
                if (!invert && s.x == static_cast<std::int64_t>(sizeof(T))) {
                    std::memcpy(dst, src, run * sizeof(T));
                } else {
                    for (std::uint64_t i = 0; i < run; ++i) {
                        T v;
                        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
                        if (invert) v = Inverted(v);
                        std::memcpy(dst + static_cast<std::int64_t>(i) * s.x, &v, sizeof(T));
                    }
                }
                src += run * sizeof(T);
                k += run;
                count -= run;
            }
        }
    });
}

// Bilevel pages: rows of ceil(width / 8) bytes, most significant bit first.
void ReadBitPages(TIFF* tif, CImage& image, bool invert, unsigned char* buffer, tmsize_t bufferSize) {
    const std::int64_t w = Width(image), h = Height(image);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(w) + 7) / 8;
    const unsigned char one = invert ? 0 : 1;
    const unsigned char zero = invert ? 1 : 0;
    PageLoop(tif, image, c_fnReadTiffImage, [&](IImage::IAccess& access) {
        unsigned char* base = access.Ptr();
        const CSize& s = access.Stride();
        const std::uint32_t strips = TIFFNumberOfStrips(tif);
        std::uint64_t b = 0;  // bytes of the page consumed
        const std::uint64_t pageBytes = rowBytes * static_cast<std::uint64_t>(h);
        for (std::uint32_t j = 0; j < strips && b < pageBytes; ++j) {
            const tmsize_t m = TIFFReadEncodedStrip(tif, j, buffer, bufferSize);
            if (m < 1) throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Error reading image strip!");
            const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(m), pageBytes - b);
            for (std::uint64_t i = 0; i < n; ++i, ++b) {
                const std::int64_t y = static_cast<std::int64_t>(b / rowBytes);
                const std::int64_t x0 = static_cast<std::int64_t>(b % rowBytes) * 8;
                const std::int64_t x1 = std::min<std::int64_t>(x0 + 8, w);
                const unsigned char byte = buffer[i];
                unsigned char* row = base + y * s.y;
                for (std::int64_t x = x0; x < x1; ++x)
                    row[x * s.x] = (byte & (0x80 >> (x - x0))) ? one : zero;
            }
        }
    });
}

}  // namespace

template <class T>
void ReadTiffImage(TIFF* tif, CImage& image, bool invert) {
    const tmsize_t n = TIFFStripSize(tif);
    if (n <= 0) throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Invalid strip size detected in TIFF file!");
    StTiffMem buffer;
    buffer.p = _TIFFmalloc(n);
    if (buffer.p == nullptr) throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Out of memory while reading image!");
    if constexpr (std::is_same_v<T, StTiffBit>)
        ReadBitPages(tif, image, invert, static_cast<unsigned char*>(buffer.p), n);
    else
        ReadGreyPages<T>(tif, image, invert, static_cast<unsigned char*>(buffer.p), n);
}

template void ReadTiffImage<StTiffBit>(TIFF*, CImage&, bool);
template void ReadTiffImage<std::uint8_t>(TIFF*, CImage&, bool);
template void ReadTiffImage<std::uint16_t>(TIFF*, CImage&, bool);
template void ReadTiffImage<std::uint32_t>(TIFF*, CImage&, bool);
template void ReadTiffImage<float>(TIFF*, CImage&, bool);

void ReadTiffImageRgb(TIFF* tif, CImage& image) {
    const std::int64_t w = Width(image), h = Height(image);
    const std::uint64_t entries = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    StTiffMem raster;
    if (entries <= std::numeric_limits<tmsize_t>::max() / 4)
        raster.p = _TIFFmalloc(static_cast<tmsize_t>(entries * 4));
    if (raster.p == nullptr) throw CException("TELV::TiffLibLoadWrapper", "Tiff malloc failed.", nullptr);
    auto* pixels = static_cast<std::uint32_t*>(raster.p);
    const bool interleaved = image.Type().IsInterleaved();

    PageLoop(tif, image, c_fnReadTiffImageRgb, [&](IImage::IAccess& access) {
        // At most the first page's extents are read, top row first, into a
        // raster of the rows actually read.
        std::memset(pixels, 0, static_cast<size_t>(entries * 4));
        std::uint32_t wu = 0, hu = 0;
        char message[1024] = {0};
        TIFFRGBAImage rgba;
        if (TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&rgba, tif, 0, message)) {
            rgba.req_orientation = ORIENTATION_TOPLEFT;
            wu = static_cast<std::uint32_t>(std::min<std::int64_t>(w, rgba.width));
            hu = static_cast<std::uint32_t>(std::min<std::int64_t>(h, rgba.height));
            TIFFRGBAImageGet(&rgba, pixels, wu, hu);
            TIFFRGBAImageEnd(&rgba);
        }
        const CSize& s = access.Stride();
        for (std::int64_t y = 0; y < hu; ++y) {
            const std::uint32_t* src = pixels + y * static_cast<std::int64_t>(wu);
            if (interleaved) {
                unsigned char* row = access.Ptr() + y * s.y;
                for (std::int64_t x = 0; x < wu; ++x) {
                    unsigned char* p = row + x * s.x;
                    p[0] = static_cast<unsigned char>(TIFFGetR(src[x]));
                    p[1] = static_cast<unsigned char>(TIFFGetG(src[x]));
                    p[2] = static_cast<unsigned char>(TIFFGetB(src[x]));
                }
            } else {
                unsigned char* r = access.Channel(0).pData + y * s.y;
                unsigned char* g = access.Channel(1).pData + y * s.y;
                unsigned char* b = access.Channel(2).pData + y * s.y;
                for (std::int64_t x = 0; x < wu; ++x) {
                    r[x * s.x] = static_cast<unsigned char>(TIFFGetR(src[x]));
                    g[x * s.x] = static_cast<unsigned char>(TIFFGetG(src[x]));
                    b[x * s.x] = static_cast<unsigned char>(TIFFGetB(src[x]));
                }
            }
        }
    });
}

void ReadTiffImageRgbPaletteAsInterleaved(TIFF* tif, CImage& image) {
    const std::int64_t w = Width(image), h = Height(image);
    std::uint8_t red[256] = {0}, green[256] = {0}, blue[256] = {0};
    std::uint16_t *mr = nullptr, *mg = nullptr, *mb = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &mr, &mg, &mb) && mr && mg && mb) {
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<std::uint8_t>(mr[i] >> 8);
            green[i] = static_cast<std::uint8_t>(mg[i] >> 8);
            blue[i] = static_cast<std::uint8_t>(mb[i] >> 8);
        }
    }
    std::vector<unsigned char> line(static_cast<size_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 1)), 0);

    PageLoop(tif, image, c_fnReadTiffPalette, [&](IImage::IAccess& access) {
        // A later page may have longer lines: the buffer grows to hold them.
        const tmsize_t lineSize = TIFFScanlineSize(tif);
        if (lineSize > 0 && static_cast<size_t>(lineSize) > line.size()) line.resize(static_cast<size_t>(lineSize), 0);
        const std::int64_t wu = std::min<std::int64_t>({w, PageWidth(tif), static_cast<std::int64_t>(line.size())});
        const std::int64_t hu = std::min<std::int64_t>(h, PageHeight(tif));
        const CSize& s = access.Stride();
        for (std::int64_t r = 0; r < hu; ++r) {
            TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(r), 0);
            unsigned char* row = access.Ptr() + r * s.y;
            for (std::int64_t x = 0; x < wu; ++x) {
                const unsigned char b = line[static_cast<size_t>(x)];
                unsigned char* p = row + x * s.x;
                p[0] = red[b];
                p[1] = green[b];
                p[2] = blue[b];
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Writers

namespace {

std::uint32_t StripRows(TIFF* tif, std::uint64_t rowBytes) {
    const std::uint32_t request =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(rowBytes, std::numeric_limits<std::int32_t>::max()));
    return TIFFDefaultStripSize(tif, request);
}

}  // namespace

template <class T>
void WriteTiffImage(TIFF* tif, const IImage& image, std::int64_t z) {
    const std::int64_t w = Width(image), h = Height(image);
    if (TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w)) != 1 ||
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h)) != 1)
        throw CException(TELV_EXLOC0(c_fnWriteTiffImage), "Unable to set the image size in TIFF.");
    WriteTiffTypeTags(tif, image.Type());
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(w) * sizeof(T);
    const std::uint32_t rowsPerStrip = std::max<std::uint32_t>(StripRows(tif, rowBytes), 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    AcquireSlice(*access, image, z, IImage::IAccess::MODE_READ);
    StReleaseGuard release{access.get()};
    const CSize& s = access->Stride();
    // Whole strips go to the file as they lie in memory: no copy per row
    // and none into libtiff's strip buffer. The file is the same as one
    // written scan line by scan line.
    const bool packedRows = s.x == static_cast<std::int64_t>(sizeof(T)) && s.y == static_cast<std::int64_t>(rowBytes);
    std::vector<T> strip;
    if (!packedRows) strip.resize(static_cast<size_t>(w) * std::min<std::int64_t>(rowsPerStrip, h));
    std::uint32_t index = 0;
    for (std::int64_t y0 = 0; y0 < h; y0 += rowsPerStrip, ++index) {
        const std::int64_t rows = std::min<std::int64_t>(rowsPerStrip, h - y0);
        const unsigned char* data = access->Ptr() + y0 * s.y;
        if (!packedRows) {
            for (std::int64_t y = 0; y < rows; ++y) {
                const unsigned char* src = access->Ptr() + (y0 + y) * s.y;
                T* dst = strip.data() + y * w;
                if (s.x == static_cast<std::int64_t>(sizeof(T))) {
                    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
                } else {
                    for (std::int64_t x = 0; x < w; ++x) std::memcpy(dst + x, src + x * s.x, sizeof(T));
                }
            }
            data = reinterpret_cast<const unsigned char*>(strip.data());
        }
        const tmsize_t bytes = static_cast<tmsize_t>(rows * static_cast<std::int64_t>(rowBytes));
        if (TIFFWriteRawStrip(tif, index, const_cast<unsigned char*>(data), bytes) != bytes) {
            // Where the scan line writer noticed the failure: a strip goes
            // out when the next one begins, the page's last one with the
            // page's directory.
            if (y0 + rows >= h) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
            throw CException(TELV_EXLOC0(c_fnWriteTiffImage),
                             CString("Unable to write TIFF scanline at y=%1").Arg(static_cast<std::int64_t>(y0 + rows), 0));
        }
    }
}

template void WriteTiffImage<std::uint8_t>(TIFF*, const IImage&, std::int64_t);
template void WriteTiffImage<std::uint16_t>(TIFF*, const IImage&, std::int64_t);
template void WriteTiffImage<std::uint32_t>(TIFF*, const IImage&, std::int64_t);
template void WriteTiffImage<float>(TIFF*, const IImage&, std::int64_t);
template void WriteTiffImage<StTiffRgb8>(TIFF*, const IImage&, std::int64_t);

void WriteTiffImageRgbNonInterleaved(TIFF* tif, const IImage& image, std::int64_t z) {
    const std::int64_t w = Width(image), h = Height(image);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    WriteTiffTypeTags(tif, image.Type());
    std::vector<unsigned char> row(static_cast<size_t>(3 * w));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, StripRows(tif, static_cast<std::uint64_t>(3 * w)));

    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(false));
    AcquireSlice(*access, image, z, IImage::IAccess::MODE_READ);
    StReleaseGuard release{access.get()};
    const CSize& s = access->Stride();
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* r = access->Channel(0).pData + y * s.y;
        const unsigned char* g = access->Channel(1).pData + y * s.y;
        const unsigned char* b = access->Channel(2).pData + y * s.y;
        for (std::int64_t x = 0; x < w; ++x) {
            row[static_cast<size_t>(3 * x)] = r[x * s.x];
            row[static_cast<size_t>(3 * x + 1)] = g[x * s.x];
            row[static_cast<size_t>(3 * x + 2)] = b[x * s.x];
        }
        // A failed write is reported here too, not only by the other writers.
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) != 1)
            throw CException(TELV_EXLOC0(c_fnWriteTiffImage),
                             CString("Unable to write TIFF scanline at y=%1").Arg(static_cast<std::int64_t>(y), 0));
    }
}

// The pixel types read and written sample by sample, with their TIFF samples;
// the colour types take their own paths.
using StTiffReadTypes = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, StTiffBit>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                     StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                     StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>>;
using StTiffWriteTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                      StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>,
                                      StPixelCase<IMAGE_RGB_8I, StTiffRgb8>>;

// ---------------------------------------------------------------------------
// Load and save

std::int64_t CountTiffPages(TIFF* tif, const char* fileName, const char* function) {
    const tdir_t first = TIFFCurrentDirectory(tif);
    std::int64_t pages = 1;
    while (!TIFFLastDirectory(tif)) {
        if (!TIFFReadDirectory(tif)) {
            TIFFSetDirectory(tif, first);
            const std::string message = "The TIFF file '" + std::string(fileName ? fileName : "") +
                                        "' is damaged: page " + std::to_string(pages + 1) + " cannot be read!";
            throw CExIo(TELV_EXLOC0(function), message.c_str());
        }
        ++pages;
    }
    TIFFSetDirectory(tif, first);
    return pages;
}

void CheckTiffPagesForForeignReader(const char* fileName, const char* function) {
    StTiffHandle h;
    if (fileName != nullptr) h.tif = TIFFOpen(fileName, "rm");
    if (h.tif == nullptr) return;
    const std::int64_t pages = CountTiffPages(h.tif, fileName, function);
    for (std::int64_t page = 1; page <= pages; ++page) {
        if (page > 1 && !TIFFReadDirectory(h.tif)) break;
        std::uint16_t planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetFieldDefaulted(h.tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(h.tif, TIFFTAG_PHOTOMETRIC, &photometric);  // none: taken as grey, as FreeImage does
        const char* layout = nullptr;
        if (planar == PLANARCONFIG_SEPARATE && bits < 8)
            layout = "samples of fewer than 8 bits in separate planes";
        else if (bits == 1 && samples > 1 && photometric <= PHOTOMETRIC_MINISBLACK)
            layout = "grey pixels of several 1-bit samples";
        if (layout != nullptr) {
            const std::string message = "The TIFF file '" + std::string(fileName) + "' cannot be read: page " +
                                        std::to_string(page) + " holds " + layout + "!";
            throw CExIo(TELV_EXLOC0(function), message.c_str());
        }
    }
}

CImage* LoadTiffFile(const char* fileName) {
    RequireRegularFile(fileName, c_fnLoadTif);
    StTiffHandle h;
    // "m": no memory map, read() puts the data straight into the image without
    // faulting the file's pages into the address space; "c": strips as
    // stored, not chopped into small ones.
    if (fileName != nullptr) h.tif = TIFFOpen(fileName, "rmc");
    if (h.tif == nullptr) throw CException(TELV_EXLOC0(c_fnLoadTif), "Can't open TIFF file!");
    TIFF* tif = h.tif;

    const std::uint32_t width = PageWidth(tif);
    const std::uint32_t height = PageHeight(tif);
    const std::int64_t depth = CountTiffPages(tif, fileName, c_fnLoadTif);

    const IImage::CType type = GetCurrentType(tif);
    if (type == IMAGE_UNKNOWN) throw CException(TELV_EXLOC0(c_fnLoadTif), "Unsupported format!");
    if (width == 0 || height == 0) ThrowBadSize(c_fnLoadTif);
    // What the pages decode to: bilevel rows are whole bytes of 8 pixels.
    const std::uint64_t rowBytes = type == IMAGE_BINARY_FG ? (static_cast<std::uint64_t>(width) + 7) / 8
                                                           : SatMul(width, type.BytesPerPixel());
    const std::uint64_t needed = SatMul(SatMul(rowBytes, height), static_cast<std::uint64_t>(depth));
    const std::uint64_t available = SatMul(FileSize(fileName), c_maxExpansion);
    CheckDataFits(needed, available, c_fnLoadTif);
    // The readers' strip and scan line buffers are sized from the first
    // page's tags, which may announce far more samples per pixel than the
    // pixel type holds: they must fit what the file can hold too.
    CheckDataFits(static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFStripSize(tif), 0)), available, c_fnLoadTif);
    CheckDataFits(static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0)), available, c_fnLoadTif);

    std::uint16_t photometric = 0xFFFF;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;

    const CSize size = depth == 1 ? CSize(width, height) : CSize(width, height, depth);
    std::unique_ptr<CImage> image(NewImage(type, size, c_fnLoadTif));
    // Large volumes fill far faster in huge pages.
    AdviseHugePages(image->Buffer().Ptr(), image->Buffer().Size(), c_nHugePagesFrom);
    ReadImageAttributes(tif, *image);

    DispatchPixelTypeOr<StTiffReadTypes>(
        type, [&](auto tag) { ReadTiffImage<typename decltype(tag)::type>(tif, *image, invert); },
        [&] {
            if (type == IMAGE_RGB_8) ReadTiffImageRgb(tif, *image);
            else if (IsTiffImageRgbPalette(tif)) ReadTiffImageRgbPaletteAsInterleaved(tif, *image);
            else ReadTiffImageRgb(tif, *image);
        });
    return image.release();
}

namespace {

CGatheredFile* Gathered(thandle_t h) { return static_cast<CGatheredFile*>(h); }

// libtiff's file calls on a gathered file; closing leaves the descriptor.
TIFF* OpenGatheredTiff(CGatheredFile& file, const char* name) {
    return TIFFClientOpen(
        name, "w", &file,
        [](thandle_t h, void* data, tmsize_t n) -> tmsize_t {
            return n < 0 ? -1 : static_cast<tmsize_t>(Gathered(h)->Read(data, static_cast<size_t>(n)));
        },
        [](thandle_t h, void* data, tmsize_t n) -> tmsize_t {
            return n < 0 ? -1 : static_cast<tmsize_t>(Gathered(h)->Write(data, static_cast<size_t>(n)));
        },
        [](thandle_t h, toff_t offset, int whence) -> toff_t {
            return static_cast<toff_t>(Gathered(h)->Seek(static_cast<std::int64_t>(offset), whence));
        },
        [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return Gathered(h)->Size(); },
        [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
}

}  // namespace

void ChainOwnTiffTagExtender() {
    static std::once_flag once;
    std::call_once(once, [] { g_pNextTagExtender = TIFFSetTagExtender(&TagExtenderOutsideOwnWrites); });
}

void SaveTiffFile(const char* fileName, const CImage& image) {
    const IImage::CType& type = image.Type();
    if (type == IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC0(c_fnSaveTif),
                         "Saving of mono tiff is disabled for now because of problems with libtiff.");
    // Refused before the file is created, so that an existing file stays.
    if (!IsTiffWritableType(type))
        throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Format of input image not supported!");

    // Written beside the file and renamed over it once complete.
    CAtomicFile file(fileName);
    // Through the temporary file's own descriptor (opening it again by name
    // would truncate it, and ext4 then starts writing a truncated file's
    // delayed blocks out at its close, while the caller waits), gathering
    // each page's strips, taken from the image where they lie, and its
    // directory into a few large writes.
    CGatheredFile gathered(file.Descriptor());
    gathered.SetLent(image.Buffer().Ptr(), image.Buffer().Size());
    const StOwnTiffWrite own;
    StTiffHandle h;
    h.tif = OpenGatheredTiff(gathered, file.TempPath().c_str());
    if (h.tif == nullptr) throw CException(TELV_EXLOC0(c_fnSaveTif), "Can't open TIFF file!");
    TIFF* tif = h.tif;
    WriteTiffTypeTags(tif, type);

    const std::int64_t depth = Depth(image);
    const std::uint64_t pageBytes =
        static_cast<std::uint64_t>(Width(image)) * static_cast<std::uint64_t>(Height(image)) * type.BytesPerPixel();
    std::uint64_t unflushed = 0;
    for (std::int64_t z = 0; z < depth; ++z) {
        WriteImageAttributes(tif, image);
        DispatchPixelTypeOr<StTiffWriteTypes>(
            type, [&](auto tag) { WriteTiffImage<typename decltype(tag)::type>(tif, image, z); },
            [&] { WriteTiffImageRgbNonInterleaved(tif, image, z); });
        // A page that cannot be stored (disk full) is a failed save.
        if (!TIFFWriteDirectory(tif)) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
        // The disk starts on the pages written while the next ones follow.
        unflushed += pageBytes;
        if (unflushed >= c_writebackBytes) {
            if (!gathered.Flush()) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
            file.StartWriteback();
            unflushed = 0;
        }
    }
    h.tif = nullptr;
    const bool flushed = TIFFFlush(tif) != 0 && gathered.Flush();
    TIFFClose(tif);
    if (!flushed) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
    file.Commit();
}

namespace {

const bool g_tiffRegistered =
    RegisterImageIoFormat(CImageIO::FORMAT_TIFF, {nullptr, nullptr, &LoadTiffFile, &SaveTiffFile});

}  // namespace

}  // namespace TELV::Impl
