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
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "korlib2image/ImageIO/TiffPages.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/RegularFile.h"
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

// Slice z (the whole image for 2-D), acquired until the region goes.
CAcquiredRegion AcquireSlice(const IImage& image, std::int64_t z, IImage::IAccess::EnMode mode) {
    const std::int64_t w = Width(image), h = Height(image);
    if (image.Size().Dim() >= 3) return CAcquiredRegion(image, CPos(0, 0, z), CPos(w - 1, h - 1, z), mode);
    if (image.Size().Dim() == 2) return CAcquiredRegion(image, CPos(0, 0), CPos(w - 1, h - 1), mode);
    return CAcquiredRegion(image, CPos(0), CPos(w - 1), mode);
}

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
    const std::int64_t depth = Depth(image);
    for (std::int64_t i = 0; i < depth; ++i) {
        if (i > 0) RunTiffChangeSeam(TIFFFileName(tif), EnTiffMoment::BeforePage, i);
        SelectPage(tif, i, function);
        if (GetCurrentType(tif) != image.Type())
            throw CException(TELV_EXLOC0(function), "Tiff file contains layers of different types!");
        // A page of another width or height would be cut to the slice or
        // leave part of it empty: the volume would not be the file's.
        if (static_cast<std::int64_t>(PageWidth(tif)) != Width(image) ||
            static_cast<std::int64_t>(PageHeight(tif)) != Height(image))
            throw CException(TELV_EXLOC0(function), "Tiff file contains layers of different sizes!");
        CAcquiredRegion slice = AcquireSlice(image, i, IImage::IAccess::MODE_WRITE);
        fill(slice.Access());
    }
}

// The bytes strip j of the current page decodes to when it is read whole.
tmsize_t WholeStrip(TIFF* tif, std::uint32_t j) {
    std::uint32_t h = PageHeight(tif), rows = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    if (rows == 0 || rows > h) rows = h;
    const std::uint32_t perPlane = rows == 0 ? 1 : (h + rows - 1) / rows;
    const std::uint64_t first = static_cast<std::uint64_t>(perPlane == 0 ? 0 : j % perPlane) * rows;
    const std::uint32_t inStrip = first < h ? static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, h - first)) : 0;
    return TIFFVStripSize(tif, inStrip);
}

// A strip that libtiff cannot decode whole (cut off, its offset or count
// beyond the file, damaged compressed data): refused, never left zero.
[[noreturn]] void StripNotReadWhole(TIFF* tif, std::uint32_t j, const char* function) {
    const std::string message = "Error reading image strip! (strip " + std::to_string(j) + " of page " +
                                std::to_string(TIFFCurrentDirectory(tif) + 1) + " cannot be read whole)";
    throw CExIo(TELV_EXLOC0(function), message.c_str());
}

template <class T>
inline T Inverted(T v) {
    return static_cast<T>(~v);
}
template <>
inline float Inverted<float>(float v) {
    return FLT_MAX - v;
}

}  // namespace

// ---------------------------------------------------------------------------
// libtiff on a descriptor

struct StTiffProcs {
    static CTiffOnDescriptor& Of(thandle_t h) { return *static_cast<CTiffOnDescriptor*>(h); }
    // (Asked for at every directory: the size of the opened file is taken once.)
    static std::uint64_t Size(thandle_t h) {
        CTiffOnDescriptor& t = Of(h);
        if (t.m_size == UINT64_MAX) {
            struct stat st {};
            t.m_size = ::fstat(t.m_fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        }
        return t.m_size;
    }
    static tmsize_t Read(thandle_t h, void* buffer, tmsize_t n) {
        if (n < 0) return -1;
        return static_cast<tmsize_t>(Of(h).m_bytes.Read(static_cast<char*>(buffer), static_cast<std::size_t>(n)));
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t h, toff_t offset, int whence) {
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
        const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? Of(h).m_bytes.Tell() : Size(h);
        const auto delta = static_cast<std::int64_t>(offset);
        if (delta < 0 && static_cast<std::uint64_t>(-delta) > base) return static_cast<toff_t>(-1);
        const std::uint64_t at = whence == SEEK_SET ? offset : base + static_cast<std::uint64_t>(delta);
        Of(h).m_bytes.SeekTo(at);
        return at;
    }
    static int Close(thandle_t) { return 0; }  // the descriptor stays the caller's
    static toff_t FileSize(thandle_t h) { return Size(h); }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

CTiffOnDescriptor::CTiffOnDescriptor(int fd, const char* name, const char* mode) : m_fd(fd), m_bytes(fd) {
    if (fd < 0) return;
    m_tif = TIFFClientOpen(name != nullptr ? name : "", mode, this, &StTiffProcs::Read, &StTiffProcs::Write,
                           &StTiffProcs::Seek, &StTiffProcs::Close, &StTiffProcs::FileSize, &StTiffProcs::Map,
                           &StTiffProcs::Unmap);
}

CTiffOnDescriptor::~CTiffOnDescriptor() {
    if (m_tif != nullptr) TIFFClose(m_tif);
}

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
                if (m < 1 || m < std::min(limit, WholeStrip(tif, j))) StripNotReadWhole(tif, j, c_fnReadTiffImage);
                k += static_cast<std::uint64_t>(m) / sizeof(T);
                continue;
            }
            const tmsize_t m = TIFFReadEncodedStrip(tif, j, buffer, bufferSize);
            if (m < 1 || m < WholeStrip(tif, j)) StripNotReadWhole(tif, j, c_fnReadTiffImage);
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
            if (m < 1 || m < WholeStrip(tif, j)) StripNotReadWhole(tif, j, c_fnReadTiffImage);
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
    // Grey and bilevel pages are read by strips only.
    if (TIFFIsTiled(tif))
        throw CExIo(TELV_EXLOC0(c_fnReadTiffImage), "Error reading image strip! (the grey page 1 is stored in tiles)");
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

namespace {

// Refuses page `page` (libtiff's current directory) of RGB pixels when it is
// stored in tiles: libtiff's RGBA reader reads no tiles through a file that
// is not mapped into memory (and the file is not mapped: a file cut while
// mapped would kill the process).
void RefuseRgbTiles(TIFF* tif, std::int64_t page) {
    if (!TIFFIsTiled(tif)) return;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const std::string layout = planar == PLANARCONFIG_SEPARATE ? " holds RGB tiles in separate planes, which are not read"
                                                               : " holds RGB tiles, which are not read here";
    throw CExIo(TELV_EXLOC0(c_fnReadTiffImageRgb), ("Error reading image strip! (page " + std::to_string(page) +
                                                    layout + ": store the image in strips)")
                                                       .c_str());
}

}  // namespace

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
        const std::string page = std::to_string(TIFFCurrentDirectory(tif) + 1);
        // (The first page's layout was refused before the image was made.)
        if (TIFFCurrentDirectory(tif) > 0) RefuseRgbTiles(tif, TIFFCurrentDirectory(tif) + 1);
        // A page libtiff cannot read whole (a strip or tile cut off or out of
        // the file, planes it cannot take) is refused: stop at the first
        // error, whose rows would stay zero.
        if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 1, message))
            throw CExIo(TELV_EXLOC0(c_fnReadTiffImageRgb),
                        ("Error reading image strip! (page " + page + ": " + message + ")").c_str());
        rgba.req_orientation = ORIENTATION_TOPLEFT;
        wu = static_cast<std::uint32_t>(std::min<std::int64_t>(w, rgba.width));
        hu = static_cast<std::uint32_t>(std::min<std::int64_t>(h, rgba.height));
        const int read = TIFFRGBAImageGet(&rgba, pixels, wu, hu);
        TIFFRGBAImageEnd(&rgba);
        if (!read)
            throw CExIo(TELV_EXLOC0(c_fnReadTiffImageRgb),
                        ("Error reading image strip! (page " + page + " cannot be read whole)").c_str());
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
            if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(r), 0) != 1)
                throw CExIo(TELV_EXLOC0(c_fnReadTiffPalette),
                            ("Error reading image strip! (row " + std::to_string(r) + " of page " +
                             std::to_string(TIFFCurrentDirectory(tif) + 1) + " cannot be read whole)")
                                .c_str());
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

// The pixel types read sample by sample, with their TIFF samples; the colour
// types take their own paths.
using StTiffReadTypes = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, StTiffBit>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                     StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                     StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_F, float>>;

// ---------------------------------------------------------------------------
// Load and save

StFileStamp FileStampOf(int fd) {
    StFileStamp s;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return s;
    s.taken = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.modifiedS = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    s.changedS = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    s.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return s;
}

std::string FileStampChange(const StFileStamp& opened, const StFileStamp& now) {
    if (!opened.taken || !now.taken) return {};
    auto time = [](std::int64_t s, std::int64_t ns) {
        char text[48];
        std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(s), static_cast<long long>(ns));
        return std::string(text);
    };
    if (now.size != opened.size)
        return std::to_string(now.size) + " bytes now, " + std::to_string(opened.size) + " when it was opened";
    if (now.device != opened.device || now.inode != opened.inode)
        return "it is another file now (inode " + std::to_string(now.inode) + " of device " +
               std::to_string(now.device) + ", inode " + std::to_string(opened.inode) + " of device " +
               std::to_string(opened.device) + " when it was opened)";
    if (now.modifiedS != opened.modifiedS || now.modifiedNs != opened.modifiedNs)
        return "its modification time is " + time(now.modifiedS, now.modifiedNs) + " now, " +
               time(opened.modifiedS, opened.modifiedNs) + " when it was opened";
    return {};
}

namespace {
std::string StampTime(std::int64_t s, std::int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(s), static_cast<long long>(ns));
    return text;
}
}  // namespace

std::string StatusChange(const StFileStamp& opened, const StFileStamp& now) {
    if (!FileStampChange(opened, now).empty() || !opened.taken || !now.taken) return {};
    if (now.changedS == opened.changedS && now.changedNs == opened.changedNs) return {};
    return "its status-change time is " + StampTime(now.changedS, now.changedNs) + " now, " +
           StampTime(opened.changedS, opened.changedNs) + " when it was opened";
}

bool SameImage(const CImage& a, const CImage& b) {
    if (a.Type() != b.Type() || a.Size() != b.Size()) return false;
    const CBuffer &x = a.Buffer(), &y = b.Buffer();
    if (x.Size() != y.Size() || (x.Size() != 0 && std::memcmp(x.Ptr(), y.Ptr(), x.Size()) != 0)) return false;
    return a.Attributes() == b.Attributes();
}

void CheckReadAgainWhereStatusChanged(int fd, const char* name, const char* function, const StFileStamp& opened,
                                      const CImage& image, const std::function<std::unique_ptr<CImage>()>& again) {
    const std::string change = StatusChange(opened, FileStampOf(fd));
    if (change.empty()) return;
    std::unique_ptr<CImage> second;
    {
        const StQuietSeams quiet;
        try {
            second = again();
        } catch (const std::bad_alloc&) {
            return;
        } catch (const CException& e) {
            // (Where a second image does not fit in memory the bytes cannot
            // be compared: the first read stands, as it would where the
            // metadata alone changed.)
            if (std::strncmp(e.what(), "Not enough memory", 17) == 0) return;
            throw;
        }
    }
    if (second && SameImage(image, *second)) return;
    const CString refusal = CString("Could not load image: '%1'. Possible data corruption.").Arg(name);
    throw CExIo(TELV_EXLOC0(function), (std::string(refusal.Str()) + " (the file changed while it was read: " + change + ")").c_str());
}

bool TiffChainEndsHere(TIFF* tif) {
    const bool big = TIFFIsBigTIFF(tif) != 0, bigEndian = TIFFIsBigEndian(tif) != 0;
    const thandle_t h = TIFFClientdata(tif);
    const TIFFSeekProc seek = TIFFGetSeekProc(tif);
    const TIFFReadWriteProc read = TIFFGetReadProc(tif);
    unsigned char b[8] = {};
    auto valueAt = [&](std::uint64_t at, int n, std::uint64_t& v) {
        if (seek(h, at, SEEK_SET) != at || read(h, b, n) != n) return false;
        v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t(b[bigEndian ? i : n - 1 - i]) << 8 * (n - 1 - i);
        return true;
    };
    const std::uint64_t at = TIFFCurrentDirOffset(tif);
    std::uint64_t entries = 0, link = 0;
    if (!valueAt(at, big ? 8 : 2, entries) || entries > (std::uint64_t(1) << 32)) return false;
    return valueAt(at + (big ? 8 + 20 * entries : 2 + 12 * entries), big ? 8 : 4, link) && link == 0;
}

std::int64_t CountTiffPages(TIFF* tif, const char* fileName, const char* function) {
    const tdir_t first = TIFFCurrentDirectory(tif);
    std::int64_t pages = 1;
    while (!TIFFLastDirectory(tif) || !TiffChainEndsHere(tif)) {
        if (TIFFLastDirectory(tif) || !TIFFReadDirectory(tif)) {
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

namespace {

// Why the current page is refused when its strips or tiles begin inside the
// file header, or hold the start of the page's own directory with the byte
// count libtiff reads them with (its own for a count it finds bogus): such a
// file is damaged, and its pixels would be the header's or the directory's
// bytes. Empty for a page whose data lie elsewhere.
std::string ChunksAfterHeaderFault(TIFF* tif, const char* fileName, std::int64_t page) {
    const bool big = TIFFIsBigTIFF(tif) != 0;
    const std::uint64_t header = big ? 16 : 8;
    const std::uint64_t directory = TIFFCurrentDirOffset(tif);
    const std::uint32_t chunks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < chunks; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
        if (count == 0) continue;
        const char* where = nullptr;
        if (offset < header) where = "inside the file header";
        else if (offset <= directory && directory - offset < count) where = "over the page's directory";
        if (where == nullptr) continue;
        return "The TIFF file '" + std::string(fileName ? fileName : "") + "' is damaged: the data of page " +
               std::to_string(page) + " begins at byte " + std::to_string(offset) + ", " + where + "!";
    }
    return {};
}

// Why the current page's samples cannot be its photometric interpretation's
// pixels, or empty: RGB needs three colour samples, and grey (min-is-white or
// min-is-black) of two samples is grey and alpha only with an ExtraSamples
// tag. FreeImage's reader sizes its bitmap by the photometric interpretation
// and its strip buffer by the samples, and copies past the buffer on such a
// page.
std::string SamplesForPhotometricFault(TIFF* tif, std::uint16_t samples, std::uint16_t photometric) {
    const std::string tags = "SamplesPerPixel " + std::to_string(samples) + " with PhotometricInterpretation " +
                             std::to_string(photometric);
    if (photometric == PHOTOMETRIC_RGB && samples < 3) return tags + " (RGB), which has three samples a pixel";
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    if ((photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) && samples == 2 &&
        (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) || extras == 0))
        return tags + (photometric == PHOTOMETRIC_MINISWHITE ? " (min-is-white)" : " (min-is-black)") +
               " and no ExtraSamples";
    return {};
}

}  // namespace

// Refuses the current page for ChunksAfterHeaderFault.
void CheckChunksAfterHeader(TIFF* tif, const char* fileName, std::int64_t page, const char* function) {
    const std::string message = ChunksAfterHeaderFault(tif, fileName, page);
    if (!message.empty()) throw CExIo(TELV_EXLOC0(function), message.c_str());
}

std::string CheckTiffPagesForForeignReader(int fd, const char* fileName, const char* function, std::int64_t* pages) {
    const CTiffOnDescriptor tiff(fd, fileName, "rm");
    TIFF* tif = tiff.Get();
    if (tif == nullptr) return {};
    // One walk over the pages: a page that cannot be read is told before a
    // layout of an earlier page (as CountTiffPages tells it), so the first
    // layout refused waits for the end of the walk; the first page whose
    // data lie over the header or its directory is only noted, for the
    // caller.
    std::string refused, misplaced;
    std::int64_t walked = 0;
    for (std::int64_t page = 1;; ++page) {
        if (page > 1) {
            if (TIFFLastDirectory(tif) && TiffChainEndsHere(tif)) break;
            if (TIFFLastDirectory(tif) || !TIFFReadDirectory(tif)) {
                const std::string message = "The TIFF file '" + std::string(fileName ? fileName : "") +
                                            "' is damaged: page " + std::to_string(page) + " cannot be read!";
                throw CExIo(TELV_EXLOC0(function), message.c_str());
            }
        }
        walked = page;
        if (misplaced.empty()) misplaced = ChunksAfterHeaderFault(tif, fileName, page);
        if (!refused.empty()) continue;
        std::uint16_t planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);  // none: taken as grey, as FreeImage does
        std::string layout;
        if (planar == PLANARCONFIG_SEPARATE && bits < 8)
            layout = "samples of fewer than 8 bits in separate planes";
        else if (bits == 1 && samples > 1 && photometric <= PHOTOMETRIC_MINISBLACK)
            layout = "grey pixels of several 1-bit samples";
        else if (planar == PLANARCONFIG_SEPARATE && samples > 1 && TIFFIsTiled(tif))
            layout = "tiles in separate planes";
        else
            layout = SamplesForPhotometricFault(tif, samples, photometric);
        if (!layout.empty())
            refused = "The TIFF file '" + std::string(fileName) + "' cannot be read: page " + std::to_string(page) +
                      " holds " + layout + "!";
    }
    if (pages != nullptr) *pages = walked;
    if (!refused.empty()) throw CExIo(TELV_EXLOC0(function), refused.c_str());
    return misplaced;
}

namespace {

// The first page's type is none of the readers': "Unsupported format!",
// with the cause where the sample format is it (signed integers are not
// read as unsigned ones, nor floats of other widths than 32 bits).
[[noreturn]] void UnsupportedFirstPage(TIFF* tif) {
    std::uint16_t format = SAMPLEFORMAT_UINT, bits = 1, photometric = 0xFFFF;
    const bool hasFormat = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) != 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::string cause;
    if (hasFormat && format == SAMPLEFORMAT_INT)
        cause = " (signed integer samples, SampleFormat 2: store them unsigned)";
    else if (hasFormat && format == SAMPLEFORMAT_IEEEFP && bits != 32)
        cause = " (" + std::to_string(bits) + "-bit floating-point samples: only 32-bit ones are read)";
    else if (hasFormat && format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_IEEEFP)
        cause = " (SampleFormat " + std::to_string(format) + ")";
    throw CException(TELV_EXLOC0(c_fnLoadTif), ("Unsupported format!" + cause).c_str());
}

}  // namespace

namespace {

// The volume of the file behind `file` (its stamp `opened`), refused where its
// bytes changed while it was read.
std::unique_ptr<CImage> ReadTiffFile(const CInputFile& file, const char* fileName, const StFileStamp& opened) {
    // "m": no memory map, read() puts the data straight into the image without
    // faulting the file's pages into the address space; "c": strips as
    // stored, not chopped into small ones.
    const CTiffOnDescriptor tiff(file.Descriptor(), fileName, "rmc");
    TIFF* tif = tiff.Get();
    if (tif == nullptr) throw CException(TELV_EXLOC0(c_fnLoadTif), "Can't open TIFF file!");

    const std::uint32_t width = PageWidth(tif);
    const std::uint32_t height = PageHeight(tif);
    const std::int64_t depth = CountTiffPages(tif, fileName, c_fnLoadTif);

    const IImage::CType type = GetCurrentType(tif);
    if (type == IMAGE_UNKNOWN) UnsupportedFirstPage(tif);
    // (Later pages are refused alike as they come.)
    if (type == IMAGE_RGB_8 || type == IMAGE_RGB_8I) RefuseRgbTiles(tif, 1);
    if (width == 0 || height == 0) ThrowBadSize(c_fnLoadTif);
    // What the pages decode to: bilevel rows are whole bytes of 8 pixels.
    const std::uint64_t rowBytes = type == IMAGE_BINARY_FG ? (static_cast<std::uint64_t>(width) + 7) / 8
                                                           : SatMul(width, type.BytesPerPixel());
    const std::uint64_t needed = SatMul(SatMul(rowBytes, height), static_cast<std::uint64_t>(depth));
    const std::uint64_t available = SatMul(file.Size(), c_maxExpansion);
    CheckDataFits(needed, available, c_fnLoadTif);
    // The readers' strip and scan line buffers are sized from the first
    // page's tags, which may announce far more samples per pixel than the
    // pixel type holds: they must fit what the file can hold too.
    CheckDataFits(static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFStripSize(tif), 0)), available, c_fnLoadTif);
    CheckDataFits(static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0)), available, c_fnLoadTif);
    for (std::int64_t page = 1; page <= depth; ++page) {
        if (!TIFFSetDirectory(tif, static_cast<tdir_t>(page - 1))) break;
        CheckChunksAfterHeader(tif, fileName, page, c_fnLoadTif);
    }
    TIFFSetDirectory(tif, 0);
    RunTiffChangeSeam(fileName, EnTiffMoment::AfterWalk);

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
    // Pages of another picture written over the file meanwhile would have
    // come in with those read before.
    RunTiffChangeSeam(fileName, EnTiffMoment::AfterLastPage);
    if (const std::string cause = FileStampChange(opened, FileStampOf(file.Descriptor())); !cause.empty()) {
        const CString refusal = CString("Could not load image: '%1'. Possible data corruption.").Arg(fileName);
        throw CExIo(TELV_EXLOC0(c_fnLoadTif),
                    (std::string(refusal.Str()) + " (the file changed while it was read: " + cause + ")").c_str());
    }
    return image;
}

}  // namespace

CImage* LoadTiffFile(const char* fileName) {
    // One open, without blocking on a FIFO; libtiff reads what was checked.
    const CInputFile file(fileName);
    file.RequireRegular(fileName, c_fnLoadTif);
    const StFileStamp opened = FileStampOf(file.Descriptor());
    std::unique_ptr<CImage> image = ReadTiffFile(file, fileName, opened);
    CheckReadAgainWhereStatusChanged(file.Descriptor(), fileName, c_fnLoadTif, opened, *image, [&] {
        return ReadTiffFile(file, fileName, FileStampOf(file.Descriptor()));
    });
    return image.release();
}

// ---------------------------------------------------------------------------
// Writer
//
// The files are laid out as libtiff lays out those of its scan-line writer,
// byte for byte: the header; per page its strips one after the other at the
// end of the file, the page's directory at the next even offset (a zero byte
// between), its entries in tag order, and after it the values that do not
// fit in their entries, each from an even offset, in the order libtiff
// writes them. The resolution rationals alone are libtiff's rendering of
// the numbers, asked of it once per save.

namespace {

constexpr std::uint16_t c_typeAscii = 2, c_typeShort = 3, c_typeLong = 4, c_typeRational = 5;
// Every byte of a classic TIFF file lies below 4 GiB.
constexpr std::uint64_t c_tiffLastByte = 0xFFFFFFFFull;

void Put16(unsigned char* p, std::uint64_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t Get32(const unsigned char* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

// A file in memory for libtiff.
struct StMemoryFile {
    std::vector<unsigned char> bytes;
    std::uint64_t pos = 0;
};

StMemoryFile* Memory(thandle_t h) {
    return static_cast<StMemoryFile*>(h);
}

// The value bytes libtiff writes for XResolution and YResolution set to x
// and y (none for a number it refuses, as it leaves such a field out), taken
// from a one-pixel page it writes to memory; false when it cannot write it.
bool LibtiffResolutions(float x, float y, std::vector<unsigned char>& xBytes, std::vector<unsigned char>& yBytes) {
    StMemoryFile file;
    StTiffHandle h;
    h.tif = TIFFClientOpen(
        "resolution", "w", &file,
        [](thandle_t m, void* data, tmsize_t n) -> tmsize_t {
            StMemoryFile& f = *Memory(m);
            if (n < 0 || f.pos > f.bytes.size()) return -1;
            const size_t k = std::min<size_t>(static_cast<size_t>(n), f.bytes.size() - f.pos);
            std::memcpy(data, f.bytes.data() + f.pos, k);
            f.pos += k;
            return static_cast<tmsize_t>(k);
        },
        [](thandle_t m, void* data, tmsize_t n) -> tmsize_t {
            StMemoryFile& f = *Memory(m);
            if (n < 0) return -1;
            if (f.bytes.size() < f.pos + static_cast<std::uint64_t>(n)) f.bytes.resize(f.pos + n, 0);
            std::memcpy(f.bytes.data() + f.pos, data, static_cast<size_t>(n));
            f.pos += static_cast<std::uint64_t>(n);
            return n;
        },
        [](thandle_t m, toff_t offset, int whence) -> toff_t {
            StMemoryFile& f = *Memory(m);
            const std::uint64_t base = whence == SEEK_CUR ? f.pos : whence == SEEK_END ? f.bytes.size() : 0;
            f.pos = base + offset;
            return f.pos;
        },
        [](thandle_t) { return 0; }, [](thandle_t m) -> toff_t { return Memory(m)->bytes.size(); },
        [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
    if (h.tif == nullptr) return false;
    TIFFSetField(h.tif, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(h.tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(h.tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(h.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(h.tif, TIFFTAG_XRESOLUTION, x);
    TIFFSetField(h.tif, TIFFTAG_YRESOLUTION, y);
    unsigned char pixel = 0;
    if (TIFFWriteRawStrip(h.tif, 0, &pixel, 1) != 1 || !TIFFWriteDirectory(h.tif)) return false;
    const std::vector<unsigned char>& b = file.bytes;
    if (b.size() < 8) return false;
    const std::uint64_t dir = Get32(&b[4]);
    if (dir + 2 > b.size()) return false;
    const std::uint64_t n = Get16(&b[dir]);
    if (dir + 2 + 12 * n > b.size()) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char* e = &b[dir + 2 + 12 * i];
        const std::uint32_t tag = Get16(e), at = Get32(e + 8);
        if ((tag != TIFFTAG_XRESOLUTION && tag != TIFFTAG_YRESOLUTION) || Get16(e + 2) != c_typeRational ||
            Get32(e + 4) != 1 || std::uint64_t(at) + 8 > b.size())
            continue;
        (tag == TIFFTAG_XRESOLUTION ? xBytes : yBytes).assign(b.begin() + at, b.begin() + at + 8);
    }
    return true;
}

// What every page of a saved image shares: its strips and its directory,
// laid out for a directory at offset 0.
class CTiffPageLayout {
public:
    CTiffPageLayout(const IImage& image, const StTypeTags& t) {
        const std::uint64_t w = static_cast<std::uint64_t>(Width(image)), h = static_cast<std::uint64_t>(Height(image));
        if (w > c_tiffLastByte || h > c_tiffLastByte)
            throw CException(TELV_EXLOC0(c_fnWriteTiffImage), "Unable to set the image size in TIFF.");
        m_height = h;
        m_rowBytes = w * t.samples * (t.bits / 8);
        m_pageBytes = m_rowBytes * h;
        // libtiff's default for a request of one row's byte count is that count.
        m_rowsPerStrip = std::max<std::uint64_t>(std::min<std::uint64_t>(m_rowBytes, 0x7FFFFFFF), 1);
        m_strips = (h + m_rowsPerStrip - 1) / m_rowsPerStrip;
        m_stripBytes = std::min(m_rowsPerStrip, h) * m_rowBytes;

        double sx = 0.0, sy = 0.0, sz = 0.0;
        const bool spacing = CZarnHeaderTools::GetSpacing(image, sx, sy, sz);
        std::vector<unsigned char> xres, yres;
        // The resolution fields hold the pixel size in centimetres.
        if (spacing && !LibtiffResolutions(static_cast<float>(sx * 100.0), static_cast<float>(sy * 100.0), xres, yres))
            throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
        std::string description;
        const bool described =
            CZarnHeaderTools::GetDescription(image, description) && !description.empty() && description[0] != 0;

        // Entries in tag order; rank: where libtiff writes a value that does
        // not fit in its entry.
        ShortOrLong(TIFFTAG_IMAGEWIDTH, w);
        ShortOrLong(TIFFTAG_IMAGELENGTH, h);
        Shorts(TIFFTAG_BITSPERSAMPLE, t.samples, t.bits, 2);
        Shorts(TIFFTAG_COMPRESSION, 1, COMPRESSION_NONE);
        Shorts(TIFFTAG_PHOTOMETRIC, 1, t.photometric);
        if (described) {
            const char* text = description.c_str();
            Add(TIFFTAG_IMAGEDESCRIPTION, c_typeAscii, static_cast<std::uint32_t>(std::strlen(text) + 1), 6)
                .assign(text, text + std::strlen(text) + 1);
        }
        Add(TIFFTAG_STRIPOFFSETS, c_typeLong, static_cast<std::uint32_t>(m_strips), 4).resize(4 * m_strips, 0);
        m_offsetsEntry = m_entries.size() - 1;
        Shorts(TIFFTAG_SAMPLESPERPIXEL, 1, t.samples);
        ShortOrLong(TIFFTAG_ROWSPERSTRIP, m_rowsPerStrip);
        // Several byte counts are SHORTs when a whole strip's are.
        const bool shortCounts = m_strips > 1 && m_stripBytes <= 0xFFFF;
        std::vector<unsigned char>& counts = Add(TIFFTAG_STRIPBYTECOUNTS, shortCounts ? c_typeShort : c_typeLong,
                                                 static_cast<std::uint32_t>(m_strips), 3);
        counts.resize((shortCounts ? 2 : 4) * m_strips, 0);
        for (std::uint64_t k = 0; k < m_strips; ++k) {
            const std::uint64_t bytes = k + 1 < m_strips ? m_stripBytes : m_pageBytes - k * m_stripBytes;
            if (shortCounts) Put16(&counts[2 * k], bytes);
            else Put32(&counts[4 * k], bytes);
        }
        if (!xres.empty()) Add(TIFFTAG_XRESOLUTION, c_typeRational, 1, 0) = xres;
        if (!yres.empty()) Add(TIFFTAG_YRESOLUTION, c_typeRational, 1, 1) = yres;
        Shorts(TIFFTAG_PLANARCONFIG, 1, t.planar);
        if (spacing) Shorts(TIFFTAG_RESOLUTIONUNIT, 1, RESUNIT_CENTIMETER);
        Shorts(TIFFTAG_SAMPLEFORMAT, t.samples, t.format, 5);
        Lay();
    }

    std::uint64_t RowBytes() const { return m_rowBytes; }
    std::uint64_t PageBytes() const { return m_pageBytes; }
    // Where the directory of a page whose strips start at `start` begins,
    // and where the next page's strips start.
    std::uint64_t DirectoryAt(std::uint64_t start) const { return (start + m_pageBytes + 1) & ~std::uint64_t(1); }
    std::uint64_t NextStart(std::uint64_t start) const { return DirectoryAt(start) + m_directory.size(); }

    // Refuses a page at `start` that would reach beyond 4 GiB, with the
    // message of the first strip that cannot be written (the last one's is
    // the directory's, as it goes out with it), or the directory's.
    void CheckFits(std::uint64_t start) const {
        if (start + m_pageBytes - 1 > c_tiffLastByte) {
            const std::uint64_t room = start <= c_tiffLastByte ? c_tiffLastByte + 1 - start : 0;
            const std::uint64_t y = std::min((room / m_stripBytes + 1) * m_rowsPerStrip, m_height);
            if (y < m_height)
                throw CException(TELV_EXLOC0(c_fnWriteTiffImage),
                                 CString("Unable to write TIFF scanline at y=%1").Arg(static_cast<std::int64_t>(y), 0));
            throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
        }
        if (NextStart(start) - 1 > c_tiffLastByte)
            throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
    }

    // The zero byte before the directory, when there is one, and the
    // directory of the page whose strips start at `start`; next: the offset
    // of the next page's directory, or 0.
    void Directory(std::uint64_t start, std::uint64_t next, std::vector<unsigned char>& out) const {
        const std::uint64_t at = DirectoryAt(start), pad = at - (start + m_pageBytes);
        out.assign(pad, 0);
        out.insert(out.end(), m_directory.begin(), m_directory.end());
        unsigned char* d = out.data() + pad;
        for (size_t v : m_outside) Put32(d + v, Get32(d + v) + at);
        for (std::uint64_t k = 0; k < m_strips; ++k) Put32(d + m_firstOffset + 4 * k, start + k * m_stripBytes);
        Put32(d + m_nextAt, next);
    }

private:
    struct StEntry {
        std::uint16_t tag, type;
        std::uint32_t count;
        int rank;
        std::vector<unsigned char> value;
    };

    std::vector<unsigned char>& Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, int rank) {
        m_entries.push_back({tag, type, count, rank, {}});
        return m_entries.back().value;
    }
    void Shorts(std::uint16_t tag, std::uint32_t count, std::uint32_t value, int rank = -1) {
        std::vector<unsigned char>& v = Add(tag, c_typeShort, count, rank);
        v.resize(2 * count);
        for (std::uint32_t i = 0; i < count; ++i) Put16(&v[2 * i], value);
    }
    void ShortOrLong(std::uint16_t tag, std::uint64_t value) {
        if (value <= 0xFFFF) return Shorts(tag, 1, static_cast<std::uint32_t>(value));
        std::vector<unsigned char>& v = Add(tag, c_typeLong, 1, -1);
        v.resize(4);
        Put32(v.data(), value);
    }

    // The directory's bytes: the count, the entries, the next offset, then
    // the values outside the entries by rank.
    void Lay() {
        const size_t n = m_entries.size();
        m_nextAt = 2 + 12 * n;
        size_t end = m_nextAt + 4, free = end;
        std::vector<size_t> at(n, 0);
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return m_entries[a].rank < m_entries[b].rank; });
        for (size_t i : order) {
            if (m_entries[i].value.size() <= 4) continue;
            at[i] = free;
            free += m_entries[i].value.size();
            end = free;
            free += free & 1;
        }
        m_directory.assign(end, 0);
        Put16(m_directory.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const StEntry& e = m_entries[i];
            unsigned char* p = m_directory.data() + 2 + 12 * i;
            Put16(p, e.tag);
            Put16(p + 2, e.type);
            Put32(p + 4, e.count);
            if (e.value.size() <= 4) {
                std::memcpy(p + 8, e.value.data(), e.value.size());
                if (i == m_offsetsEntry) m_firstOffset = 2 + 12 * i + 8;
            } else {
                Put32(p + 8, at[i]);
                m_outside.push_back(2 + 12 * i + 8);
                std::memcpy(m_directory.data() + at[i], e.value.data(), e.value.size());
                if (i == m_offsetsEntry) m_firstOffset = at[i];
            }
        }
    }

    std::uint64_t m_height = 0, m_rowBytes = 0, m_pageBytes = 0, m_rowsPerStrip = 0, m_strips = 0, m_stripBytes = 0;
    std::vector<StEntry> m_entries;
    size_t m_offsetsEntry = 0;
    std::vector<unsigned char> m_directory;
    // Where in the directory: entries pointing after it, the first strip
    // offset, the next directory's offset.
    std::vector<size_t> m_outside;
    size_t m_firstOffset = 0, m_nextAt = 0;
};

// The acquired slice as its strips hold it: rows of interleaved samples.
void GatherPage(const IImage::IAccess& access, const IImage& image, std::uint64_t rowBytes, unsigned char* out) {
    const std::int64_t w = Width(image), h = Height(image);
    const int channels = image.Type().ColorChannels();
    const std::int64_t bytes = image.Type().BytesPerChannel();
    const CSize& s = access.Stride();
    // Samples of a pixel side by side (grey, interleaved RGB) and pixels
    // packed: whole rows at a time.
    const bool packedPixels = image.Type() != IMAGE_RGB_8 && s.x == channels * bytes;
    for (std::int64_t y = 0; y < h; ++y) {
        unsigned char* dst = out + static_cast<std::uint64_t>(y) * rowBytes;
        if (packedPixels) {
            std::memcpy(dst, access.Channel(0).pData + y * s.y, static_cast<size_t>(rowBytes));
            continue;
        }
        for (int k = 0; k < channels; ++k) {
            const unsigned char* src = access.Channel(k).pData + y * s.y;
            for (std::int64_t x = 0; x < w; ++x)
                std::memcpy(dst + (x * channels + k) * bytes, src + x * s.x, static_cast<size_t>(bytes));
        }
    }
}

}  // namespace

void SaveTiffFile(const char* fileName, const CImage& image) {
    const IImage::CType& type = image.Type();
    if (type == IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC0(c_fnSaveTif),
                         "Saving of mono tiff is disabled for now because of problems with libtiff.");
    StTypeTags tags{};
    if (!TypeTags(type, tags)) throw CException(TELV_EXLOC0(c_fnWriteTypeTags), "Format of input image not supported!");
    const CTiffPageLayout layout(image, tags);
    const std::int64_t depth = Depth(image);
    // A volume a classic TIFF file cannot hold is refused before the file is
    // made, so that an existing file stays.
    std::uint64_t start = 8;
    for (std::int64_t z = 0; z < depth; ++z) {
        layout.CheckFits(start);
        start = layout.NextStart(start);
    }

    // Written beside the file and renamed over it once complete, through
    // the temporary file's own descriptor (opening it again by name would
    // truncate it, see CAtomicFile), gathering the pages, taken from the
    // image where they lie, and their directories into a few large writes.
    CAtomicFile file(fileName);
    CGatheredFile gathered(file.Descriptor());
    gathered.SetLent(image.Buffer().Ptr(), image.Buffer().Size());
    const auto put = [&](const void* data, std::uint64_t bytes) {
        if (gathered.Write(data, static_cast<size_t>(bytes)) != static_cast<std::int64_t>(bytes))
            throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
    };
    unsigned char header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    Put32(header + 4, layout.DirectoryAt(8));
    put(header, sizeof header);

    const std::int64_t pixelBytes = tags.samples * (tags.bits / 8);
    std::vector<unsigned char> page, directory;
    std::uint64_t unflushed = 0;
    start = 8;
    for (std::int64_t z = 0; z < depth; ++z) {
        {
            CAcquiredRegion slice = AcquireSlice(image, z, IImage::IAccess::MODE_READ);
            const CSize& s = slice->Stride();
            // Packed rows go to the file from where they lie.
            if (type != IMAGE_RGB_8 && s.x == pixelBytes && s.y == static_cast<std::int64_t>(layout.RowBytes())) {
                put(slice->Ptr(), layout.PageBytes());
            } else {
                page.resize(static_cast<size_t>(layout.PageBytes()));
                GatherPage(slice.Access(), image, layout.RowBytes(), page.data());
                put(page.data(), page.size());
            }
        }
        const std::uint64_t next = layout.NextStart(start);
        layout.Directory(start, z + 1 < depth ? layout.DirectoryAt(next) : 0, directory);
        put(directory.data(), directory.size());
        start = next;
        // The disk starts on the pages written while the next ones follow.
        unflushed += layout.PageBytes();
        if (unflushed >= c_writebackBytes) {
            if (!gathered.Flush()) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
            file.StartWriteback();
            unflushed = 0;
        }
    }
    if (!gathered.Flush()) throw CExIo(TELV_EXLOC0(c_fnSaveTif), "Unable to write the TIFF directory!");
    file.Commit();
}

namespace {

const bool g_tiffRegistered =
    RegisterImageIoFormat(CImageIO::FORMAT_TIFF, {nullptr, nullptr, &LoadTiffFile, &SaveTiffFile});

}  // namespace

}  // namespace TELV::Impl
