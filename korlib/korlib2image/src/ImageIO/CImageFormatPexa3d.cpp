#include "korlib2image/ImageIO/CImageFormatPexa3d.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/RegisterTranspose.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

const CString CImageFormatPexa3d::c_sVERSION("2.0");
const CString CImageFormatPexa3d::c_sCLASS("TELV::ImageFormatPexa3d");
const CString CImageFormatPexa3d::c_sMAGIC_NEW(CString("Xelo, Version ") + c_sVERSION + ", " + c_sCLASS);

namespace {

// A header line longer than this is not a PEXA header.
constexpr size_t c_maxHeaderLine = size_t(16) << 20;
// Planes moved together between the file order and the image order are kept
// below this many bytes.
constexpr std::uint64_t c_maxBlockBytes = std::uint64_t(64) << 20;
// Images spanning at least this many bytes are scattered into past the caches.
constexpr std::int64_t c_streamImagesFrom = std::int64_t(32) << 20;
constexpr size_t c_rleChunk = size_t(1) << 20;

struct StTypeRow {
    const char* name;
    const IImage::CType* type;
    std::uint16_t bytes;
};

const StTypeRow& TypeRow(std::int32_t id) {
    static const StTypeRow rows[7] = {
        {"MONO", &IMAGE_BINARY_FG, 1},  {"GREY_8", &IMAGE_GREY_8, 1},   {"GREY_16", &IMAGE_GREY_16, 2},
        {"GREY_32", &IMAGE_GREY_32, 4}, {"GREY_F", &IMAGE_GREY_F, 4},   {"RGB_8", &IMAGE_RGB_8I, 3},
        {"COMPLEX_F", &IMAGE_COMPLEX_F, 8}};
    return rows[id];
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
    return p;
}

// Parses up to n white-space-separated numbers; values that fail keep theirs.
template <class T>
void ParseNumbers(const std::string& text, size_t from, T* const* out, int n) {
    const char* p = text.data() + std::min(from, text.size());
    const char* end = text.data() + text.size();
    for (int i = 0; i < n; ++i) {
        p = SkipSpace(p, end);
        T v{};
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) return;
        *out[i] = v;
        p = r.ptr;
    }
}

// The fewest digits that read back as the same double, in fixed notation
// when the decimal exponent lies between -4 and 5, else in exponent notation
// ("0.5", "123456", "1e-06", "1.23456789e-05", "1.234567e+06").
std::string ShortestG(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    if (e != r.ptr) std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    if (std::isfinite(v) && exponent >= -4 && exponent <= 5)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Moves blocks of planes between the file order (plane x holds its h*d voxels
// with z fastest, at buf + x*plane) and the image memory (x*sx + y*sy + z*sz). Both sides step
// by large powers of two, which would make every line fight for the same cache
// set; so each tile of (at most) 64 bytes of x by 64 bytes of z goes through a
// small buffer: every line of either side is then read or written whole, once.
template <size_t B>
constexpr std::int64_t TileOf() {
    return B >= 8 ? 8 : std::int64_t(64 / B);
}

// toImage: the file-order buffer goes into the image (reading), else the
// image into the buffer (writing); the side that is only read is const.
template <bool toImage>
using FileBytes = std::conditional_t<toImage, const unsigned char*, unsigned char*>;
template <bool toImage>
using ImageBytes = std::conditional_t<toImage, unsigned char*, const unsigned char*>;

template <size_t B, bool toImage>
void MoveTiles(FileBytes<toImage> buf, std::int64_t plane, std::int64_t nx, std::int64_t h, std::int64_t d,
               ImageBytes<toImage> img, std::int64_t sx, std::int64_t sy, std::int64_t sz) {
    constexpr std::int64_t T = TileOf<B>();
    unsigned char tile[T * T * B];
    for (std::int64_t x0 = 0; x0 < nx; x0 += T) {
        const std::int64_t xn = std::min(T, nx - x0);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t z0 = 0; z0 < d; z0 += T) {
                const std::int64_t zn = std::min(T, d - z0);
                const auto f = buf + x0 * plane + (y * d + z0) * std::int64_t(B);
                const auto m = img + x0 * sx + y * sy + z0 * sz;
                if constexpr (toImage) {
                    for (std::int64_t x = 0; x < xn; ++x)
                        std::memcpy(tile + x * T * std::int64_t(B), f + x * plane, static_cast<size_t>(zn) * B);
                    for (std::int64_t z = 0; z < zn; ++z)
                        for (std::int64_t x = 0; x < xn; ++x)
                            std::memcpy(m + z * sz + x * sx, tile + (x * T + z) * std::int64_t(B), B);
                } else {
                    for (std::int64_t z = 0; z < zn; ++z)
                        for (std::int64_t x = 0; x < xn; ++x)
                            std::memcpy(tile + (x * T + z) * std::int64_t(B), m + z * sz + x * sx, B);
                    for (std::int64_t x = 0; x < xn; ++x)
                        std::memcpy(f + x * plane, tile + x * T * std::int64_t(B), static_cast<size_t>(zn) * B);
                }
            }
        }
    }
}

#if defined(__SSE2__)
using Impl::Transpose16;

// One step of 16 z of a byte image streamed into it: the 16 x 16 blocks of
// nx voxels of x (a multiple of 16, at most XLB) go into a small tile, and
// each of the 16 image lines is then written whole, one after the other.
// Written straight from the registers, the 16 lines of a block would all be
// open at once, more than the processor combines writes for: it then sends
// them out in pieces, several times slower.
template <std::int64_t XLB>
inline void StreamThroughTile(const unsigned char* f, std::int64_t plane, std::int64_t nx, unsigned char* m,
                              std::int64_t sz) {
    alignas(16) unsigned char tile[16 * XLB];
    for (std::int64_t x = 0; x < nx; x += 16) Transpose16<1>(f + x * plane, plane, tile + x, XLB);
    for (std::int64_t z = 0; z < 16; ++z)
        for (std::int64_t x = 0; x < nx; x += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(m + z * sz + x),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(tile + z * XLB + x)));
}

// Moves the voxels between the file order (plane x at buf + x*plane, z
// fastest) and the image (x stride B): toImage true scatters into the image,
// false gathers from it. Blocks of K x K go through registers, the ragged
// edges voxel by voxel; x is walked in chunks of one cache line of the image
// so that every line is completed before it leaves the cache.
template <size_t B, bool toImage, std::int64_t XLB = 64>
void TransposeBlock(unsigned char* buf, std::int64_t plane, std::int64_t nx, std::int64_t h, std::int64_t d,
                    unsigned char* img, std::int64_t sy, std::int64_t sz) {
    constexpr std::int64_t K = 16 / std::int64_t(B);
    constexpr std::int64_t XL = XLB / std::int64_t(B);
    constexpr std::int64_t ZL = 64 / std::int64_t(B);  // voxels of z in a line of a plane
    const std::int64_t nxK = nx - nx % K, dK = d - d % K;
    // A large image is written past the caches: its lines lie far apart and
    // each is completed in one go (the x chunk), so reading them in first
    // only to overwrite them would double the memory traffic.
    const bool stream = toImage && d * sz >= c_streamImagesFrom &&
                        ((reinterpret_cast<std::uintptr_t>(img) | std::uintptr_t(sy) | std::uintptr_t(sz)) & 15) == 0;
    auto one = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        unsigned char* f = buf + x * plane + (y * d + z) * std::int64_t(B);
        unsigned char* m = img + x * std::int64_t(B) + y * sy + z * sz;
        if constexpr (toImage)
            std::memcpy(m, f, B);
        else
            std::memcpy(f, m, B);
    };
    for (std::int64_t x0 = 0; x0 < nxK; x0 += XL) {
        const std::int64_t x1 = std::min(x0 + XL, nxK);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t z0 = 0; z0 < dK; z0 += K) {
                // The side that is read is fetched one step ahead: its lines
                // lie a plane (or a z slice of the image) apart, too many
                // streams for the processor to foresee. Reading the planes,
                // the next line of each; reading the image, the K lines of
                // the next step in this chunk.
                if constexpr (toImage) {
                    if (z0 % ZL == 0 && y * d + z0 + ZL < h * d)
                        for (std::int64_t x = x0; x < x1; ++x)
                            _mm_prefetch(
                                reinterpret_cast<const char*>(buf + x * plane + (y * d + z0 + ZL) * std::int64_t(B)),
                                _MM_HINT_T0);
                } else {
                    const bool sameRow = z0 + K < dK;
                    if (sameRow || y + 1 < h) {
                        const unsigned char* next =
                            img + x0 * std::int64_t(B) + (sameRow ? y * sy + (z0 + K) * sz : (y + 1) * sy);
                        for (std::int64_t i = 0; i < K; ++i)
                            _mm_prefetch(reinterpret_cast<const char*>(next + i * sz), _MM_HINT_T0);
                    }
                }
                if constexpr (toImage && B == 1) {
                    if (stream) {
                        StreamThroughTile<XLB>(buf + x0 * plane + y * d + z0, plane, x1 - x0,
                                               img + x0 + y * sy + z0 * sz, sz);
                        continue;
                    }
                }
                for (std::int64_t x = x0; x < x1; x += K) {
                    unsigned char* f = buf + x * plane + (y * d + z0) * std::int64_t(B);
                    unsigned char* m = img + x * std::int64_t(B) + y * sy + z0 * sz;
                    if constexpr (toImage) {
                        if (stream) Transpose16<B, true>(f, plane, m, sz);
                        else Transpose16<B>(f, plane, m, sz);
                    } else
                        Transpose16<B>(m, sz, f, plane);
                }
            }
            for (std::int64_t z = dK; z < d; ++z)
                for (std::int64_t x = x0; x < x1; ++x) one(x, y, z);
        }
    }
    for (std::int64_t x = nxK; x < nx; ++x)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t z = 0; z < d; ++z) one(x, y, z);
    if (stream) _mm_sfence();
}
#endif

// One block of planes between the file order and the image (toImage as in
// MoveTiles): rows of side-by-side voxels of the register widths go through
// the register transpose, any other layout through the tiles.
template <size_t B, bool toImage>
void MoveBlock(FileBytes<toImage> buf, std::int64_t plane, std::int64_t nx, std::int64_t h, std::int64_t d,
               ImageBytes<toImage> img, std::int64_t sx, std::int64_t sy, std::int64_t sz) {
#if defined(__SSE2__)
    if constexpr (B == 1 || B == 2 || B == 4 || B == 8) {
        if (sx == std::int64_t(B)) {
            TransposeBlock<B, toImage>(const_cast<unsigned char*>(buf), plane, nx, h, d,
                                       const_cast<unsigned char*>(img), sy, sz);
            return;
        }
    }
#endif
    MoveTiles<B, toImage>(buf, plane, nx, h, d, img, sx, sy, sz);
}

template <bool toImage>
using MoveFn = void (*)(FileBytes<toImage>, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                        ImageBytes<toImage>, std::int64_t, std::int64_t, std::int64_t);

template <bool toImage>
MoveFn<toImage> MoverFor(int bytes) {
    switch (bytes) {
        case 1: return &MoveBlock<1, toImage>;
        case 2: return &MoveBlock<2, toImage>;
        case 3: return &MoveBlock<3, toImage>;
        case 4: return &MoveBlock<4, toImage>;
        case 8: return &MoveBlock<8, toImage>;
        default: return nullptr;
    }
}

// Scatters a block of planes into the image four cache lines of x at a time:
// a large image then gets runs of 256 bytes, which this kind of processor
// streams to memory much faster than runs of one line (and still faster
// than runs of two). nullptr for a voxel width the register transpose does
// not take.
constexpr std::int64_t c_wideRunBytes = 256;

#if defined(__SSE2__)
template <size_t B>
void ScatterWide(const unsigned char* buf, std::int64_t plane, std::int64_t nx, std::int64_t h, std::int64_t d,
                 unsigned char* img, std::int64_t, std::int64_t sy, std::int64_t sz) {
    TransposeBlock<B, true, c_wideRunBytes>(const_cast<unsigned char*>(buf), plane, nx, h, d, img, sy, sz);
}
#endif

MoveFn<true> WideScatterFor(int bytes) {
#if defined(__SSE2__)
    switch (bytes) {
        case 1: return &ScatterWide<1>;
        case 2: return &ScatterWide<2>;
        case 4: return &ScatterWide<4>;
        case 8: return &ScatterWide<8>;
        default: break;
    }
#endif
    (void)bytes;
    return nullptr;
}

// Generic form for any voxel width (label-indexed bodies keep only the low
// bytes of each voxel): file voxels of fb bytes, image voxels of mb bytes.
void GatherLowBytes(unsigned char* buf, std::int64_t nx, std::int64_t h, std::int64_t d, const unsigned char* src,
                    std::int64_t sx, std::int64_t sy, std::int64_t sz, int fb) {
    const std::int64_t plane = h * d * fb;
    for (std::int64_t x = 0; x < nx; ++x)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t z = 0; z < d; ++z)
                std::memcpy(buf + x * plane + (y * d + z) * fb, src + x * sx + y * sy + z * sz,
                            static_cast<size_t>(fb));
}

// The image memory and extents as the body operations see them.
struct StVolume {
    std::int64_t w = 0, h = 0, d = 0;
    std::int64_t sx = 0, sy = 0, sz = 0;
};

StVolume VolumeOf(const IImage::IAccess& a, const CSize& size) {
    StVolume v;
    v.w = size.x;
    v.h = size.Dim() >= 2 ? size.y : 1;
    v.d = size.Dim() >= 3 ? size.z : 1;
    const CSize& s = a.Stride();
    v.sx = s.x;
    v.sy = s.y;
    v.sz = s.z;
    return v;
}

// Planes per block: enough for a cache line of x, within the byte budget.
std::int64_t PlanesPerBlock(std::int64_t planeBytes, int voxelBytes, std::int64_t w) {
    std::int64_t n = std::max<std::int64_t>(1, 64 / std::max(1, voxelBytes));
    if (planeBytes > 0) n = std::min<std::int64_t>(n, std::max<std::int64_t>(1, c_maxBlockBytes / planeBytes));
    return std::max<std::int64_t>(1, std::min(n, w));
}

// The distance between the planes of a block in memory: a large plane (of a
// power-of-two size, as a rule) one cache line more, so that the rows of the
// planes that a transpose touches together do not all fall into the same
// cache sets (which, when the planes are filled by the transpose, halves its
// speed). Small planes stay packed: they are read and written a block at a
// time.
std::int64_t PaddedPlane(std::int64_t planeBytes) {
    return planeBytes >= 4096 ? planeBytes + 64 : planeBytes;
}

// The bytes of the plane parts that one block reads and transposes in one go:
// they stay in the caches between the two. Parts of 16 MiB spilled from the
// last-level cache (which the other cores share) and were copied in more
// slowly; smaller parts take more reads, each a system call.
constexpr std::int64_t c_blockPartBytes = std::int64_t(8) << 20;

// Maps every page of a large block that a load is about to fill, in one
// call, before the transpose writes it in an order that would fault its
// pages one by one: the small pages at either end of the block (which lie
// outside its huge pages) would each cost a fault of their own, and faults
// are expensive on virtual machines. Contents are kept; nothing happens where
// the system cannot do it (the writes then fault as usual).
void PrefaultForWriting(unsigned char* data, std::uint64_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes < Impl::c_nHugePagesFrom) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The body of a large volume (plane x at bodyAt + x * plane in the file fd)
// into the image at base, through `scatter`, which takes blocks of four
// cache lines of x. Such a block of whole planes would not stay in the caches
// between its read and its transpose; it is moved in parts of its rows
// instead, each part of every plane of the block read (pread, into planes a
// cache line apart) and transposed before the next. The disk still reads
// the file in order: when the first part of a block is not in the page cache,
// the whole block is asked for at once (POSIX_FADV_WILLNEED), and read ahead
// in order. CExIo "Unexpected end of file!" for a file that ends early.
void ReadBodyInParts(int fd, std::uint64_t bodyAt, const StVolume& v, int b, MoveFn<true> scatter,
                     unsigned char* base) {
    const std::int64_t rowBytes = v.d * b, planeBytes = v.h * rowBytes;
    const std::int64_t group = std::min<std::int64_t>(c_wideRunBytes / b, v.w);
    const std::int64_t rows = std::clamp<std::int64_t>(c_blockPartBytes / (group * rowBytes), 1, v.h);
    const std::int64_t stride = PaddedPlane(rows * rowBytes);
    // The part buffer in whole huge pages (placed on their boundaries), so
    // that none of its pages faults on its own.
    constexpr size_t huge = size_t(2) << 20;
    const size_t bufBytes = (static_cast<size_t>(group * stride) + huge - 1) & ~(huge - 1);
    std::unique_ptr<unsigned char[]> raw(new unsigned char[bufBytes + huge]);
    const auto buf = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(raw.get()) + huge - 1) &
                                                      ~std::uintptr_t(huge - 1));
    AdviseHugePages(buf, bufBytes, Impl::c_nHugePagesFrom);
    PrefaultForWriting(buf, bufBytes);
    for (std::int64_t x0 = 0; x0 < v.w; x0 += group) {
        const std::int64_t nx = std::min(group, v.w - x0);
        const std::uint64_t blockAt = bodyAt + static_cast<std::uint64_t>(x0 * planeBytes);
        bool first = true;
        for (std::int64_t y0 = 0; y0 < v.h; y0 += rows) {
            const std::int64_t n = std::min(rows, v.h - y0);
            const auto bytes = static_cast<std::uint64_t>(n * rowBytes);
            for (std::int64_t x = 0; x < nx; ++x) {
                unsigned char* dst = buf + x * stride;
                const std::uint64_t at = blockAt + static_cast<std::uint64_t>(x * planeBytes + y0 * rowBytes);
                if (first) {
                    first = false;
                    iovec part{dst, static_cast<size_t>(bytes)};
                    if (::preadv2(fd, &part, 1, static_cast<off_t>(at), RWF_NOWAIT) == static_cast<ssize_t>(bytes))
                        continue;
                    (void)::posix_fadvise(fd, static_cast<off_t>(blockAt), static_cast<off_t>(nx * planeBytes),
                                          POSIX_FADV_WILLNEED);
                }
                if (!Impl::PreadBytes(fd, dst, bytes, at))
                    Impl::ThrowTruncated("TELV::CImageFormatPexa3d::ReadRawBinaryData");
            }
            scatter(buf, stride, nx, n, v.d, base + x0 * v.sx + y0 * v.sy, v.sx, v.sy, v.sz);
        }
    }
}

// Access objects need a non-empty region.
bool HasVoxels(const CImage& image) {
    const CSize& s = image.Size();
    return s.x > 0 && s.y > 0 && s.z > 0;
}

// Appends the bytes of one run of n voxels.
inline void EmitRun(std::vector<std::uint8_t>& out, std::uint64_t n) {
    const std::uint64_t k = (n - 1) / 255;
    for (std::uint64_t i = 0; i < k; ++i) {
        out.push_back(255);
        out.push_back(0);
    }
    out.push_back(static_cast<std::uint8_t>(n - 255 * k));
}

}  // namespace

CImageFormatPexa3d::CPexaHeader::CPexaHeader() : m_sIdent(c_sMAGIC_NEW) {}

CImageFormatPexa3d::CImageFormatPexa3d(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    if (mode & 1) m_bValidType = ReadHeader();
}

CImageFormatPexa3d::CImageFormatPexa3d(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    if (direction == STREAM_IN) m_bValidType = ReadHeader();
    if (stream.fail() || stream.bad()) stream.clear();
}

CImageFormatPexa3d::~CImageFormatPexa3d() = default;

// ---------------------------------------------------------------------------
// Type tables

bool CImageFormatPexa3d::IsValidImageTypeId(std::int32_t id) {
    return id >= 0 && id <= 6;
}

bool CImageFormatPexa3d::IsValidIndexedTypeId(std::int32_t id) {
    return id >= 1 && id <= 3;
}

bool CImageFormatPexa3d::IsPackedFormat(std::int32_t id) {
    return id == 0;
}

CString CImageFormatPexa3d::ImageTypeIdToString(std::int32_t id) {
    if (!IsValidImageTypeId(id))
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ImageTypeIdToString"), "Unsupported image type id!");
    return CString(TypeRow(id).name);
}

std::int32_t CImageFormatPexa3d::ImageTypeStringToId(const char* text) {
    if (text == nullptr) return -1;
    for (std::int32_t id = 0; id <= 6; ++id)
        if (std::strcmp(TypeRow(id).name, text) == 0) return id;
    return -1;
}

bool CImageFormatPexa3d::IsValidImageType(const IImage::CType& t) {
    return t == IMAGE_BINARY_FG || t == IMAGE_BOOL || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
           t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_RGB_8I || t == IMAGE_COMPLEX_F;
}

bool CImageFormatPexa3d::CanLoad(const CImage& image) {
    return IsValidImageType(image.Type());
}

bool CImageFormatPexa3d::CanSave(const CImage& image) {
    return IsValidImageType(image.Type());
}

void CImageFormatPexa3d::CheckSavable(const IImage& image) {
    if (image.Type().Alignment() != IImage::ALIGN_1)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::PutImage"), "Images with alignment not supported!");
    if (!IsValidImageType(image.Type()))
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::PutImage"), "Can't save this image type!");
}

std::uint32_t CImageFormatPexa3d::RequiredBytesForLabels(std::uint32_t labels) {
    if (labels < 256) return 1;
    if (labels < 65536) return 2;
    return 4;
}

std::int32_t CImageFormatPexa3d::RequiredTypeIdForLabels(std::uint32_t labels) {
    switch (RequiredBytesForLabels(labels)) {
        case 1: return 1;
        case 2: return 2;
        default: return 3;
    }
}

std::int32_t CImageFormatPexa3d::ScaledIfIndexed(std::int32_t id, std::uint32_t labels) {
    if (labels == 0) return id;
    if (IsValidIndexedTypeId(id)) return RequiredTypeIdForLabels(labels);
    throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ScaledIfIndexed"), "Unsupported indexed type id!");
}

bool CImageFormatPexa3d::ExtractImageType(const CPexaHeader& header, IImage::CType& type) {
    if (!IsValidImageTypeId(header.m_nType)) return false;
    type = *TypeRow(header.m_nType).type;
    return true;
}

std::int32_t CImageFormatPexa3d::TypeFromImage(const IImage& image) {
    const IImage::CType& t = image.Type();
    if (t == IMAGE_BINARY_FG || t == IMAGE_BOOL) return 0;
    for (std::int32_t id = 1; id <= 6; ++id)
        if (t == *TypeRow(id).type) return id;
    throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::TypeFromImage"), "No valid image-type for PEXA file!");
}

bool CImageFormatPexa3d::ExtractHeader(const IImage& image, CPexaHeader& header) {
    std::string text;
    if (CZarnHeaderTools::GetCreator(image, text)) header.m_sCreator = text;
    if (CZarnHeaderTools::GetDescription(image, text)) header.m_sDescription = text;
    if (CZarnHeaderTools::GetHistory(image, text)) header.m_sHistory = text;
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) sx = sy = sz = 1.0;
    header.m_dSpacingX = sx;
    header.m_dSpacingY = sy;
    header.m_dSpacingZ = sz;
    std::uint32_t ox = 0, oy = 0, oz = 0;
    if (!CZarnHeaderTools::GetOffset(image, ox, oy, oz)) ox = oy = oz = 0;
    header.m_nOffsetX = ox;
    header.m_nOffsetY = oy;
    header.m_nOffsetZ = oz;
    const CSize& s = image.Size();
    header.m_nSizeX = static_cast<std::uint32_t>(s.x);
    header.m_nSizeY = static_cast<std::uint32_t>(s.Dim() >= 2 ? s.y : 1);
    header.m_nSizeZ = static_cast<std::uint32_t>(s.Dim() >= 3 ? s.z : 1);
    try {
        header.m_nType = TypeFromImage(image);
    } catch (const CException&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Header

std::string CImageFormatPexa3d::ReadLine() {
    std::istream& in = InStream();
    std::string line;
    std::streambuf* sb = in.rdbuf();
    if (!in.good() || sb == nullptr) {
        in.setstate(std::ios::failbit);
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ReadLine"),
                         CString("Error reading file '%1'!").Arg(Filename()));
    }
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ReadLine"),
                             CString("Error reading file '%1'!").Arg(Filename()));
        }
        if (c == '\n') return line;
        if (line.size() >= c_maxHeaderLine)
            throw CExIo(TELV_EXLOC0("TELV::CImageFormatPexa3d::ReadLine"), "Header line too long!");
        line.push_back(static_cast<char>(c));
    }
}

bool CImageFormatPexa3d::ReadHeader() {
    std::string line = ReadLine();
    if (!(line.compare(0, 9, "Vandrolix") == 0 || line.compare(0, 4, "Xelo") == 0) || !InStream().good())
        return false;
    do {
        line = ReadLine();
        if (StartsWith(line, "# CREATOR: "))
            m_header.m_sCreator = line.substr(11);
        else if (StartsWith(line, "# DESCRIPTION: "))
            m_header.m_sDescription = line.substr(15);
        else if (StartsWith(line, "# HISTORY: "))
            m_header.m_sHistory = line.substr(11);
        else if (StartsWith(line, "# TYPE: ")) {
            const char* p = SkipSpace(line.data() + 8, line.data() + line.size());
            const char* end = line.data() + line.size();
            const char* q = p;
            while (q < end && !(*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == '\v' || *q == '\f'))
                ++q;
            const std::string word(p, q);
            if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
                std::int32_t id = -1;
                auto r = std::from_chars(word.data(), word.data() + word.size(), id);
                m_header.m_nType = r.ec == std::errc() ? id : -1;
            } else {
                m_header.m_nType = ImageTypeStringToId(word.c_str());
            }
        } else if (StartsWith(line, "# SPACING: ")) {
            double* out[3] = {&m_header.m_dSpacingX, &m_header.m_dSpacingY, &m_header.m_dSpacingZ};
            ParseNumbers(line, 11, out, 3);
        } else if (StartsWith(line, "# OFFSET: ")) {
            std::uint32_t* out[3] = {&m_header.m_nOffsetX, &m_header.m_nOffsetY, &m_header.m_nOffsetZ};
            ParseNumbers(line, 10, out, 3);
        } else if (StartsWith(line, "# LABELS: ")) {
            std::uint32_t* out[1] = {&m_header.m_nLabels};
            ParseNumbers(line, 10, out, 1);
        }
    } while (!line.empty() && line[0] == '#');
    std::uint32_t* size[3] = {&m_header.m_nSizeX, &m_header.m_nSizeY, &m_header.m_nSizeZ};
    ParseNumbers(line, 0, size, 3);
    return true;
}

CSize CImageFormatPexa3d::GetSize() const {
    return CSize(m_header.m_nSizeX, m_header.m_nSizeY, m_header.m_nSizeZ);
}

IImage::CType CImageFormatPexa3d::HeaderImageType(const char* function) const {
    IImage::CType type(IMAGE_UNKNOWN);
    if (!ExtractImageType(m_header, type) || type == IMAGE_UNKNOWN)
        throw CException(TELV_EXLOC0(function), CString("Can't load image type '%1'!").Arg(type.ToString()));
    return type;
}

void CImageFormatPexa3d::CheckBodyFits(const IImage::CType& type, const char* function) {
    if (m_header.m_nSizeX == 0 || m_header.m_nSizeY == 0 || m_header.m_nSizeZ == 0) Impl::ThrowBadSize(function);
    const std::uint64_t voxels =
        Impl::SatMul(Impl::SatMul(m_header.m_nSizeX, m_header.m_nSizeY), m_header.m_nSizeZ);
    const std::uint64_t left = InputBytesLeft();
    if (m_header.m_nType == 0) {
        // Every code byte stands for at most 255 voxels.
        Impl::CheckDataFits(voxels / 255, left, function);
    } else {
        Impl::CheckDataFits(Impl::SatMul(voxels, type.BytesPerPixel()), left, function);
    }
}

CImage* CImageFormatPexa3d::CreateImage() {
    const IImage::CType type = HeaderImageType("TELV::CImageFormatPexa3d::CreateImage");
    CheckBodyFits(type, "TELV::CImageFormatPexa3d::CreateImage");
    std::unique_ptr<CImage> image(Impl::NewImage(type, GetSize(), "TELV::CImageFormatPexa3d::CreateImage"));
    CZarnHeaderTools::SetCreator(*image, m_header.m_sCreator.c_str());
    CZarnHeaderTools::SetDescription(*image, m_header.m_sDescription.c_str());
    CZarnHeaderTools::AddToHistory(*image, m_header.m_sHistory.c_str());
    CZarnHeaderTools::SetSpacing(*image, m_header.m_dSpacingX, m_header.m_dSpacingY, m_header.m_dSpacingZ);
    CZarnHeaderTools::SetOffset(*image, m_header.m_nOffsetX, m_header.m_nOffsetY, m_header.m_nOffsetZ);
    return image.release();
}

void CImageFormatPexa3d::VerifyType(const IImage& image) const {
    const IImage::CType& t = image.Type();
    bool ok = true;
    if (m_header.m_nType == 0)
        ok = t == IMAGE_BINARY_FG || t == IMAGE_BOOL;
    else if (IsValidImageTypeId(m_header.m_nType))
        ok = t == *TypeRow(m_header.m_nType).type;
    if (!ok) throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::VerifyType"), "Types do not match!");
}

std::uint16_t CImageFormatPexa3d::GetBytesPerPixel(const char* fileName) {
    CImageFormatPexa3d format(fileName, 1, false);
    return format.HeaderImageType("TELV::CImageFormatPexa3d::CreateImage").BytesPerPixel();
}

// ---------------------------------------------------------------------------
// Reading

CImage* CImageFormatPexa3d::Image() {
    std::unique_ptr<CImage> image(CreateImage());
    GetImage(*image);
    return image.release();
}

void CImageFormatPexa3d::GetImage(CImage& image) {
    if (image.Type().Alignment() != IImage::ALIGN_1)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::GetImage"), "Images with alignment not supported!");
    if (!IsValidType())
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::GetImage"), "IsValidType() failed!");
    VerifyType(image);
    CheckBodyFits(image.Type(), "TELV::CImageFormatPexa3d::GetImage");
    Impl::ResizeImage(image, GetSize(), "TELV::CImageFormatPexa3d::GetImage");
    if (m_header.m_nType == 0)
        ReadPackedBinaryData(InStream(), image);
    else
        ReadRawBinaryData(InStream(), image);
}

void CImageFormatPexa3d::ReadRawBinaryData(std::istream& in, CImage& image) {
    if (!HasVoxels(image)) return;
    const int b = image.Type().BytesPerPixel();
    MoveFn<true> scatter = MoverFor<true>(b);
    if (scatter == nullptr)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ReadRawBinaryData"), "Can't load this image type!");
    std::unique_ptr<IImage::IAccess> access(image.CreateAccess(true));
    const StVolume v = VolumeOf(*access, image.Size());
    const std::int64_t planeBytes = v.h * v.d * b;
    unsigned char* base = access->Ptr();
    AdviseHugePages(image.Buffer().Ptr(), image.Buffer().Size(), Impl::c_nHugePagesFrom);
    PrefaultForWriting(image.Buffer().Ptr(), image.Buffer().Size());
    // A large volume from a plain file goes in blocks of four cache lines of
    // x, read in parts of their rows.
    if (MoveFn<true> wide = WideScatterFor(b);
        wide != nullptr && v.sx == b && planeBytes >= 4096 && v.d * v.sz >= c_streamImagesFrom) {
        const int fd = Impl::RegularFileDescriptor(in);
        const std::streamoff bodyAt = fd >= 0 ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (bodyAt >= 0) {
            ReadBodyInParts(fd, static_cast<std::uint64_t>(bodyAt), v, b, wide, base);
            in.seekg(bodyAt + v.w * planeBytes);
            return;
        }
    }
    const std::int64_t block = PlanesPerBlock(planeBytes, b, v.w);
    // The block buffer (planes a cache line apart) is filled by the reads
    // before it is used: it is left uninitialised, and backed by huge pages
    // like the image.
    const std::int64_t stride = PaddedPlane(planeBytes);
    const auto bufBytes = static_cast<size_t>(block * stride);
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bufBytes]);
    AdviseHugePages(buf.get(), bufBytes, Impl::c_nHugePagesFrom);
    for (std::int64_t x0 = 0; x0 < v.w; x0 += block) {
        const std::int64_t nx = std::min(block, v.w - x0);
        const std::int64_t pieces = stride == planeBytes ? 1 : nx;
        const std::int64_t pieceBytes = stride == planeBytes ? nx * planeBytes : planeBytes;
        for (std::int64_t x = 0; x < pieces; ++x)
            if (!Impl::ReadBytes(in, buf.get() + x * stride, static_cast<std::uint64_t>(pieceBytes)))
                Impl::ThrowTruncated("TELV::CImageFormatPexa3d::ReadRawBinaryData");
        scatter(buf.get(), stride, nx, v.h, v.d, base + x0 * v.sx, v.sx, v.sy, v.sz);
    }
}

void CImageFormatPexa3d::ReadPackedBinaryData(std::istream& in, CImage& image) {
    const char* fn = "TELV::CImageFormatPexa3d::ReadPackedBinaryData";
    if (!in.good()) throw CException(TELV_EXLOC0(fn), "Invalid input stream!");
    std::uint64_t count = 0;
    in >> count;
    if (in.fail()) throw CException(TELV_EXLOC0(fn), "Stream failed while reading length of stream!");
    const int lf = in.get();
    if (in.fail()) throw CException(TELV_EXLOC0(fn), "Stream failed while reading size of encoded data stream!");
    if (lf != '\n') throw CException(TELV_EXLOC0(fn), "Error while reading size of encoded data stream!");

    const bool any = HasVoxels(image);
    std::unique_ptr<IImage::IAccess> access(any ? image.CreateAccess(true) : nullptr);
    StVolume v;
    if (any) v = VolumeOf(*access, image.Size());
    const std::int64_t planeBytes = v.h * v.d;
    const std::int64_t block = any ? PlanesPerBlock(planeBytes, 1, v.w) : 0;
    std::vector<unsigned char> plane(static_cast<size_t>(block * planeBytes));
    if (any) AdviseHugePages(image.Buffer().Ptr(), image.Buffer().Size(), Impl::c_nHugePagesFrom);
    std::int64_t fill = 0;  // position in the block buffer
    std::int64_t x0 = 0;    // first plane of the block
    std::int64_t nx = any ? std::min(block, v.w) : 0;
    bool done = !any;
    std::uint64_t counter = 1;

    std::vector<unsigned char> chunk(std::min<std::uint64_t>(std::max<std::uint64_t>(count, 1), c_rleChunk));
    std::uint64_t left = count;
    while (left > 0) {
        const std::uint64_t k = std::min<std::uint64_t>(left, chunk.size());
        if (!Impl::ReadBytes(in, chunk.data(), k)) {
            if (done) break;  // the volume is complete; a short tail is of no use anyway
            Impl::ThrowTruncated(fn);
        }
        left -= k;
        for (std::uint64_t i = 0; i < k && !done; ++i) {
            std::int64_t run = chunk[i];
            const unsigned char value = static_cast<unsigned char>(counter & 1);
            ++counter;
            while (run > 0) {
                const std::int64_t room = nx * planeBytes - fill;
                const std::int64_t n = std::min(run, room);
                std::memset(plane.data() + fill, value, static_cast<size_t>(n));
                fill += n;
                run -= n;
                if (fill == nx * planeBytes) {
                    MoveBlock<1, true>(plane.data(), planeBytes, nx, v.h, v.d, access->Ptr() + x0 * v.sx, v.sx,
                                       v.sy, v.sz);
                    x0 += nx;
                    fill = 0;
                    if (x0 >= v.w) {
                        done = true;
                        break;
                    }
                    nx = std::min(block, v.w - x0);
                }
            }
        }
    }
    if (!done)
        throw CExIo(TELV_EXLOC0(fn), "The run-length data ends before the volume is complete!");
}

// ---------------------------------------------------------------------------
// Writing

void CImageFormatPexa3d::WriteRawBinaryData(std::ostream& out, const CImage& image) {
    if (!HasVoxels(image)) return;
    const int b = image.Type().BytesPerPixel();
    MoveFn<false> gather = MoverFor<false>(b);
    if (gather == nullptr)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::WriteRawBinaryData"), "Can't save this image type!");
    std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(true));
    const StVolume v = VolumeOf(*access, image.Size());
    const std::int64_t planeBytes = v.h * v.d * b;
    const std::int64_t block = PlanesPerBlock(planeBytes, b, v.w);
    const std::int64_t stride = PaddedPlane(planeBytes);
    const auto bufBytes = static_cast<size_t>(block * stride);
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bufBytes]);
    AdviseHugePages(buf.get(), bufBytes, Impl::c_nHugePagesFrom);
    const unsigned char* base = access->Ptr();
    for (std::int64_t x0 = 0; x0 < v.w; x0 += block) {
        const std::int64_t nx = std::min(block, v.w - x0);
        gather(buf.get(), stride, nx, v.h, v.d, base + x0 * v.sx, v.sx, v.sy, v.sz);
        const std::int64_t pieces = stride == planeBytes ? 1 : nx;
        const std::int64_t pieceBytes = stride == planeBytes ? nx * planeBytes : planeBytes;
        for (std::int64_t x = 0; x < pieces; ++x)
            out.write(reinterpret_cast<const char*>(buf.get() + x * stride), static_cast<std::streamsize>(pieceBytes));
    }
}

void CImageFormatPexa3d::WritePackedBinaryData(std::ostream& out, const CImage& image) {
    const char* fn = "TELV::CImageFormatPexa3d::WritePackedBinaryData";
    if (!out.good()) throw CException(TELV_EXLOC0(fn), "Stream is bad!");
    std::vector<std::uint8_t> code;
    if (HasVoxels(image)) {
        std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(true));
        const StVolume v = VolumeOf(*access, image.Size());
        code.reserve(static_cast<size_t>(Impl::SatMul(Impl::SatMul(v.w, v.h), v.d) / 20));
        const std::int64_t planeBytes = v.h * v.d;
        const std::int64_t block = PlanesPerBlock(planeBytes, 1, v.w);
        std::vector<unsigned char> buf(static_cast<size_t>(block * planeBytes));
        const unsigned char* base = access->Ptr();
        bool first = true;
        unsigned char current = 1;
        std::uint64_t run = 0;
        for (std::int64_t x0 = 0; x0 < v.w; x0 += block) {
            const std::int64_t nx = std::min(block, v.w - x0);
            MoveBlock<1, false>(buf.data(), planeBytes, nx, v.h, v.d, base + x0 * v.sx, v.sx, v.sy, v.sz);
            const unsigned char* p = buf.data();
            const unsigned char* end = p + nx * planeBytes;
            if (first) {
                if (*p == 0) {
                    code.push_back(0);
                    current = 0;
                }
                first = false;
            }
            while (p < end) {
                const unsigned char* q = p;
                if (current)
                    while (q < end && *q != 0) ++q;
                else
                    while (q < end && *q == 0) ++q;
                run += static_cast<std::uint64_t>(q - p);
                if (q < end) {
                    EmitRun(code, run);
                    current ^= 1;
                    run = 0;
                }
                p = q;
            }
        }
        EmitRun(code, run);
    }
    out << code.size() << '\n';
    if (out.fail()) throw CException(TELV_EXLOC0(fn), "Stream failed while writing!");
    out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    if (out.fail()) throw CException(TELV_EXLOC0(fn), "Stream failed while writing!");
}

void CImageFormatPexa3d::WriteIndexedBinaryData(std::ostream& out, const CImage& image) {
    const char* fn = "TELV::CImageFormatPexa3d::WriteIndexedBinaryData";
    if (!out.good()) throw CException(TELV_EXLOC0(fn), "Stream is bad!");
    const CValue* entry = image.Attributes().Entry(CValue_Key("LABELS"), false);
    if (entry == nullptr) throw CException(TELV_EXLOC0(fn), "Not an indexed image!");
    const std::int32_t n = static_cast<const CValue&>(*entry).Long();
    if (n == 0) throw CException(TELV_EXLOC0(fn), "Invalid label number!");
    const std::uint32_t l = RequiredBytesForLabels(static_cast<std::uint32_t>(n));
    const std::uint32_t b = image.Type().BytesPerPixel();
    if (l == b) {
        WriteRawBinaryData(out, image);
    } else if (l > b) {
        throw CException(TELV_EXLOC0(fn), "Label number too high for given bytes!");
    } else if (HasVoxels(image)) {
        std::unique_ptr<const IImage::IAccess> access(image.CreateAccess(true));
        const StVolume v = VolumeOf(*access, image.Size());
        const std::int64_t planeBytes = v.h * v.d * static_cast<std::int64_t>(l);
        std::vector<unsigned char> buf(static_cast<size_t>(planeBytes));
        for (std::int64_t x = 0; x < v.w; ++x) {
            GatherLowBytes(buf.data(), 1, v.h, v.d, access->Ptr() + x * v.sx, v.sx, v.sy, v.sz, static_cast<int>(l));
            out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(planeBytes));
        }
    }
    if (out.fail()) throw CException(TELV_EXLOC0(fn), "Stream failed while writing!");
}

void CImageFormatPexa3d::PutImage(const CImage& image) {
    const char* fn = "TELV::CImageFormatPexa3d::PutImage";
    CheckSavable(image);
    std::ostream& out = OutStream();
    if (!IsGzip()) out.seekp(0);
    if (!out.good()) throw CException(TELV_EXLOC0(fn), "Error writing to file, directory not writeable?");
    if (!ExtractHeader(image, m_header)) throw CException(TELV_EXLOC0(fn), "No valid image-type for PEXA file!");

    std::string head;
    head += m_header.m_sIdent.String();
    head += '\n';
    // A header field is one line: a line break inside a text would end the header there and leave a file
    // that cannot be read back, so it is written as a blank.
    const auto oneLine = [](std::string text) {
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        return text;
    };
    if (!m_header.m_sCreator.IsEmpty()) head += "# CREATOR: " + oneLine(m_header.m_sCreator.String()) + '\n';
    if (!m_header.m_sDescription.IsEmpty())
        head += "# DESCRIPTION: " + oneLine(m_header.m_sDescription.String()) + '\n';
    if (!m_header.m_sHistory.IsEmpty()) head += "# HISTORY: " + oneLine(m_header.m_sHistory.String()) + '\n';
    head += "# TYPE: " + ImageTypeIdToString(ScaledIfIndexed(m_header.m_nType, m_header.m_nLabels)).String() + '\n';
    const double sx = m_header.m_dSpacingX, sy = m_header.m_dSpacingY, sz = m_header.m_dSpacingZ;
    if (!(sx == sy && sy == sz && (sx == 1.0 || sx <= 0.0)))
        head += "# SPACING: " + ShortestG(sx) + ' ' + ShortestG(sy) + ' ' + ShortestG(sz) + '\n';
    if (m_header.m_nOffsetX != 0 || m_header.m_nOffsetY != 0 || m_header.m_nOffsetZ != 0)
        head += "# OFFSET: " + std::to_string(m_header.m_nOffsetX) + ' ' + std::to_string(m_header.m_nOffsetY) + ' ' +
                std::to_string(m_header.m_nOffsetZ) + '\n';
    if (m_header.m_nLabels != 0) head += "# LABELS: " + std::to_string(m_header.m_nLabels) + '\n';
    head += std::to_string(m_header.m_nSizeX) + ' ' + std::to_string(m_header.m_nSizeY) + ' ' +
            std::to_string(m_header.m_nSizeZ) + '\n';
    // A failed write's reason (a full disk) follows the text: " (No space
    // left on device)".
    const auto withReason = [](const char* text, int error) {
        return error == 0 ? std::string(text) : std::string(text) + " (" + std::strerror(error) + ")";
    };
    errno = 0;
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (!out.good()) throw CException(TELV_EXLOC0(fn), withReason("Error writing header to file!", errno).c_str());

    if (m_header.m_nLabels != 0)
        WriteIndexedBinaryData(out, image);
    else if (m_header.m_nType == 0)
        WritePackedBinaryData(out, image);
    else
        WriteRawBinaryData(out, image);
    out.flush();
    // A compressed file is complete only when its stream is finished.
    if (OwnsStreams() && IsGzip())
        if (auto* gz = dynamic_cast<gzofstream*>(&out)) gz->close();
    if (!out.good())
        throw CException(TELV_EXLOC0(fn),
                         withReason("Error writing to file, not enough disc space available?", errno).c_str());
    CommitOutput();
}

}  // namespace TELV
