#include "korlib2image/Image/CVirtualImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>


#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/PixelSamples.h"
#include "korlib2image/Image/StridedCopy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

constexpr std::int64_t c_edge = CVirtualImage::c_nBrickEdge;

std::int64_t CeilBricks(std::int64_t n) {
    return (n + c_edge - 1) / c_edge;
}

// A run of whole-brick-row bytes: the sizes of a full brick row of 1, 2, 4 and
// 8-byte elements are copied with fixed-size moves the compiler expands.
inline void CopyBytes(unsigned char* dst, const unsigned char* src, std::int64_t bytes) {
    switch (bytes) {
        case 32: std::memcpy(dst, src, 32); break;
        case 64: std::memcpy(dst, src, 64); break;
        case 128: std::memcpy(dst, src, 128); break;
        case 256: std::memcpy(dst, src, 256); break;
        default: std::memcpy(dst, src, static_cast<size_t>(bytes)); break;
    }
}

// The same for boxes far larger than the caches: whole 16-byte blocks go
// past the caches to memory (no read of the lines they overwrite), the rest
// as above. Callers end a copy with StreamFence.
inline void StreamBytes(unsigned char* dst, const unsigned char* src, std::int64_t bytes) {
#ifdef __SSE2__
    if (((reinterpret_cast<std::uintptr_t>(dst) | reinterpret_cast<std::uintptr_t>(src)) & 15) == 0) {
        std::int64_t i = 0;
        for (; i + 64 <= bytes; i += 64) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 16));
            const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 32));
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
        }
        for (; i + 16 <= bytes; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(src + i)));
        if (i < bytes) std::memcpy(dst + i, src + i, static_cast<size_t>(bytes - i));
        return;
    }
#endif
    CopyBytes(dst, src, bytes);
}

inline void StreamFence() {
#ifdef __SSE2__
    _mm_sfence();
#endif
}

// The tiles of a band, held together and given back however the scope ends.
class CTileGroup {
public:
    CTileGroup(CVirtualBuffer& buffer, size_t limit) : m_buffer(buffer) { m_tiles.reserve(limit); }
    ~CTileGroup() { ReleaseAll(); }
    CTileGroup(const CTileGroup&) = delete;
    CTileGroup& operator=(const CTileGroup&) = delete;
    CVirtualBuffer::CTile* Take(std::uint32_t page, bool load) {
        CVirtualBuffer::CTile* tile = m_buffer.Request(page, load);
        m_tiles.push_back(tile);
        return tile;
    }
    void MarkDirty() {
        for (CVirtualBuffer::CTile* tile : m_tiles) tile->MarkDirty();
    }
    void ReleaseAll() {
        for (CVirtualBuffer::CTile* tile : m_tiles) {
            try {
                m_buffer.Release(tile);
            } catch (...) {
            }
        }
        m_tiles.clear();
    }

private:
    CVirtualBuffer& m_buffer;
    std::vector<CVirtualBuffer::CTile*> m_tiles;
};

}  // namespace

// ---------------------------------------------------------------------------
// CVirtualImage

CVirtualImage::CVirtualImage(const CType& type, const CSize& size, std::uint32_t budget)
    : m_type(type), m_size(size) {
    InitOrFree(budget);
}

CVirtualImage::CVirtualImage(const CType& type, const CSize& size, std::uint32_t budget, IPageFile* pageFile)
    : m_type(type), m_size(size), m_pPageFile(pageFile) {
    InitOrFree(budget);
}

// A constructor that fails runs no destructor: whatever was made so far (and
// a page file given by the caller) is freed here.
void CVirtualImage::InitOrFree(std::uint32_t budget) {
    try {
        Init(budget);
    } catch (...) {
        delete m_pAttributes;
        m_pAttributes = nullptr;
        delete m_pBuffer;
        m_pBuffer = nullptr;
        delete m_pPageFile;
        m_pPageFile = nullptr;
        throw;
    }
}

void CVirtualImage::Init(std::uint32_t budget) {
    const char* function = "TELV::CVirtualImage::CVirtualImage";
    if (m_size.x < 0 || m_size.y < 0 || m_size.z < 0)
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Cannot create an image with negative size!");
    const std::int64_t e = m_type.BytesPerChannel();
    m_brickSize = CSize(c_edge, c_edge, c_edge);
    m_brickStride = CSize(e, c_edge * e, c_edge * c_edge * e);
    const std::int64_t bx = CeilBricks(m_size.x);
    const std::int64_t by = CeilBricks(m_size.y);
    const std::int64_t bz = CeilBricks(m_size.z);
    m_brickCount = CSize(bx, by, bz);
    m_brickIndexStride = CSize(1, bx, bx * by);

    const std::int64_t pages64 = static_cast<std::int64_t>(m_type.ColorChannels()) * bx * by * bz;
    if (pages64 > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Image size to large, image does not fit into memory.");
    const std::int64_t pageSize64 = c_nBrickElements * e;
    if (pageSize64 <= 0 || pageSize64 > (std::int64_t(1) << 31))
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Unsupported pixel type for a paged image!");

    if (m_pPageFile == nullptr)
        m_pPageFile = new CTmpPageFile(static_cast<std::uint32_t>(pages64), static_cast<std::uint32_t>(pageSize64));
    m_pBuffer = new CVirtualBuffer(m_pPageFile, budget);
    const auto tiles = static_cast<std::int64_t>(m_pBuffer->NumberOfTiles());
    m_nLendLimit = tiles >= 16 ? tiles / 8 : 0;
    m_nExtraLimit = tiles / 4;
    m_pAttributes = new CValueMap();
}

CVirtualImage::~CVirtualImage() {
    delete m_pAttributes;
    delete m_pBuffer;
    delete m_pPageFile;
}

const CVirtualImage::CAccess* CVirtualImage::CreateAccess(bool acquire) const {
    if (acquire)
        throw CExBadParam(TELV_EXLOC("TELV::CVirtualImage::CreateAccess", nullptr),
                          "Cannot auto-acquire a CVirtualImage!");
    return new CAccess(const_cast<CVirtualImage*>(this), true);
}

CVirtualImage::CAccess* CVirtualImage::CreateAccess(bool acquire) {
    if (acquire)
        throw CExBadParam(TELV_EXLOC("TELV::CVirtualImage::CreateAccess", nullptr),
                          "Cannot auto-acquire a CVirtualImage!");
    return new CAccess(this, false);
}

std::uint32_t CVirtualImage::PageCount() const {
    return static_cast<std::uint32_t>(m_pBuffer->NumberOfPages());
}

std::uint32_t CVirtualImage::PageSize() const {
    return static_cast<std::uint32_t>(m_pBuffer->PageSize());
}

std::uint32_t CVirtualImage::PageIndex(int channel, std::int64_t x, std::int64_t y, std::int64_t z) const {
    const std::int64_t bxy = m_brickCount.x * m_brickCount.y;
    const std::int64_t index =
        (static_cast<std::int64_t>(channel) * m_brickCount.z + z / c_edge) * bxy + (y / c_edge) * m_brickCount.x +
        x / c_edge;
    return static_cast<std::uint32_t>(index);
}

void CVirtualImage::CheckBox(const CPos& s, const CPos& e, const char* function) const {
    if (e.x < s.x || e.y < s.y || e.z < s.z)
        throw CExBadParam(TELV_EXLOC(function, nullptr), "The start point must be smaller than the end point!");
    if (s.x < 0 || s.x >= m_size.x || s.y < 0 || s.y >= m_size.y || s.z < 0 || s.z >= m_size.z)
        throw CExBadParam(TELV_EXLOC(function, nullptr), "The start point of a region must be within the image!");
    if (e.x < 0 || e.x >= m_size.x || e.y < 0 || e.y >= m_size.y || e.z < 0 || e.z >= m_size.z)
        throw CExBadParam(TELV_EXLOC(function, nullptr), "The end point of a region must be within the image!");
}

// The box is copied band by band: a band is the part of the box in one layer
// of bricks (32 planes) and one row of bricks (32 rows). The tiles of a band's
// bricks are held together (at most HoldLimit at a time), so that each row of
// the box is moved in one pass from left to right, one run of up to 32
// elements per brick, and the outside memory is walked in its own order.
void CVirtualImage::CopyBox(const CPos& s, const CPos& e, int channel, unsigned char* ext, const CSize& es,
                            bool toImage) const {
    const std::int64_t bpc = m_type.BytesPerChannel();
    const bool packed = es.x == bpc;
    // Boxes larger than the last-level cache would only push other data out
    // of it: they are copied past the caches.
    const std::uint64_t boxBytes = static_cast<std::uint64_t>(e.x - s.x + 1) * static_cast<std::uint64_t>(e.y - s.y + 1) *
                                   static_cast<std::uint64_t>(e.z - s.z + 1) * static_cast<std::uint64_t>(bpc);
    const bool stream = packed && boxBytes >= c_nStreamBytes;
    // The tiles beyond the first come from the share of all copies.
    const std::int64_t extra = TakeExtra();
    struct CShare {
        const CVirtualImage& image;
        std::int64_t n;
        ~CShare() { image.ReturnExtra(n); }
    } share{*this, extra};
    const size_t limit = static_cast<size_t>(1 + extra);
    CTileGroup group(*m_pBuffer, limit);
    std::vector<StRun> runs;
    runs.reserve(limit);
    for (std::int64_t z0 = s.z; z0 <= e.z;) {
        const std::int64_t z1 = std::min(z0 - z0 % c_edge + c_edge, e.z + 1);
        for (std::int64_t y0 = s.y; y0 <= e.y;) {
            const std::int64_t y1 = std::min(y0 - y0 % c_edge + c_edge, e.y + 1);
            for (std::int64_t xa = s.x; xa <= e.x;) {
                // The next bricks of the band, up to the hold limit.
                runs.clear();
                for (std::int64_t x0 = xa; x0 <= e.x && runs.size() < limit;) {
                    const std::int64_t x1 = std::min(x0 - x0 % c_edge + c_edge, e.x + 1);
                    runs.push_back(StRun{x0, x1, nullptr});
                    x0 = x1;
                }
                xa = runs.back().x1;
                // A brick whose every element inside the image is overwritten
                // needs no page-in: nothing of its old content survives.
                const std::int64_t by0 = y0 - y0 % c_edge, bz0 = z0 - z0 % c_edge;
                const bool wholeYZ = toImage && y0 == by0 && z0 == bz0 && y1 == std::min(by0 + c_edge, m_size.y) &&
                                     z1 == std::min(bz0 + c_edge, m_size.z);
                size_t held = 0;
                try {
                    for (StRun& r : runs) {
                        const std::int64_t bx0 = r.x0 - r.x0 % c_edge;
                        const bool whole = wholeYZ && r.x0 == bx0 && r.x1 == std::min(bx0 + c_edge, m_size.x);
                        CVirtualBuffer::CTile* tile = group.Take(PageIndex(channel, r.x0, y0, z0), !whole);
                        r.brick = tile->Ptr() + (r.x0 - bx0) * bpc;
                        ++held;
                    }
                } catch (...) {
                    // Bricks taken without their old content must not stay
                    // as they are: they get what the box holds for them, as
                    // they would have without the failure.
                    if (toImage && held > 0) {
                        CopyBand(s, z0, z1, y0, y1, runs.data(), held, ext, es, bpc, packed, false, true);
                        StreamFence();
                        group.MarkDirty();
                    }
                    group.ReleaseAll();
                    throw;
                }
                CopyBand(s, z0, z1, y0, y1, runs.data(), held, ext, es, bpc, packed, stream, toImage);
                // Streamed bytes are in memory before the tiles change hands.
                if (stream) StreamFence();
                if (toImage) group.MarkDirty();
                group.ReleaseAll();
            }
            y0 = y1;
        }
        z0 = z1;
    }
}

void CVirtualImage::CopyBand(const CPos& s, std::int64_t z0, std::int64_t z1, std::int64_t y0, std::int64_t y1,
                             const StRun* runs, size_t count, unsigned char* ext, const CSize& es, std::int64_t bpc,
                             bool packed, bool stream, bool toImage) {
    for (std::int64_t z = z0; z < z1; ++z) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::int64_t inBrick = (c_edge * (y % c_edge) + c_edge * c_edge * (z % c_edge)) * bpc;
            unsigned char* row = ext + (y - s.y) * es.y + (z - s.z) * es.z;
            for (size_t i = 0; i < count; ++i) {
                const StRun& r = runs[i];
                unsigned char* b = r.brick + inBrick;
                unsigned char* x = row + (r.x0 - s.x) * es.x;
                const std::int64_t n = r.x1 - r.x0;
                if (stream) {
                    if (toImage) StreamBytes(b, x, n * bpc);
                    else CopyBytes(x, b, n * bpc);
                } else if (packed) {
                    if (toImage) CopyBytes(b, x, n * bpc);
                    else CopyBytes(x, b, n * bpc);
                } else if (toImage) {
                    Impl::CopyRun(b, bpc, x, es.x, n, bpc);
                } else {
                    Impl::CopyRun(x, es.x, b, bpc, n, bpc);
                }
            }
        }
    }
}

size_t CVirtualImage::HoldLimit() const {
    const size_t tiles = static_cast<size_t>(m_pBuffer->NumberOfTiles());
    return std::max<size_t>(1, std::min<size_t>(c_nHoldMax, tiles / 8));
}

std::int64_t CVirtualImage::TakeExtra() const {
    const std::int64_t want = static_cast<std::int64_t>(HoldLimit()) - 1;
    std::int64_t extra = 0;
    for (std::int64_t held = m_nExtraHeld.load(); want > 0;) {
        extra = std::min(want, std::max<std::int64_t>(0, m_nExtraLimit - held));
        if (m_nExtraHeld.compare_exchange_weak(held, held + extra)) break;
    }
    return extra;
}

// ---------------------------------------------------------------------------
// CVirtualImage::CRunWalk

CVirtualImage::CRunWalk::CRunWalk(CVirtualImage& image, const CPos& start, const CPos& end, int channel, bool write)
    : m_image(image), m_start(start.x, start.y, start.z), m_end(end.x, end.y, end.z), m_nChannel(channel),
      m_bWrite(write), m_nRowBytes(c_edge * image.m_type.BytesPerChannel()) {
    const char* function = "TELV::CVirtualImage::CRunWalk::CRunWalk";
    image.CheckBox(m_start, m_end, function);
    if (channel < 0 || channel >= image.m_type.ColorChannels())
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Safety check of channel index failed!");
    m_nExtra = image.TakeExtra();
    m_nLimit = static_cast<size_t>(1 + m_nExtra);
    m_runs.reserve(m_nLimit);
    m_tiles.reserve(m_nLimit);
}

CVirtualImage::CRunWalk::CRunWalk(const CVirtualImage& image, const CPos& start, const CPos& end, int channel)
    : CRunWalk(const_cast<CVirtualImage&>(image), start, end, channel, false) {}

CVirtualImage::CRunWalk::~CRunWalk() {
    GiveBack();
    m_image.ReturnExtra(m_nExtra);
}

void CVirtualImage::CRunWalk::GiveBack() {
    for (CVirtualBuffer::CTile* tile : m_tiles) {
        // What was written into the runs is the image's from the moment it
        // was written: the brick goes back dirty.
        if (m_bWrite) tile->MarkDirty();
        try {
            m_image.m_pBuffer->Release(tile);
        } catch (...) {
        }
    }
    m_tiles.clear();
    m_runs.clear();
}

void CVirtualImage::CRunWalk::Stop() {
    GiveBack();
    m_bDone = true;
}

bool CVirtualImage::CRunWalk::Next() {
    GiveBack();
    if (m_bDone) return false;
    // The next band: to the right in the same row of bricks, else the next
    // row of bricks, else the next layer.
    if (!m_bStarted) {
        m_bStarted = true;
        m_z0 = m_start.z;
        m_y0 = m_start.y;
        m_xa = m_start.x;
    } else if (m_xa > m_end.x) {
        m_xa = m_start.x;
        m_y0 = m_y1;
        if (m_y0 > m_end.y) {
            m_y0 = m_start.y;
            m_z0 = m_z1;
            if (m_z0 > m_end.z) {
                m_bDone = true;
                return false;
            }
        }
    }
    m_z1 = std::min(m_z0 - m_z0 % c_edge + c_edge, m_end.z + 1);
    m_y1 = std::min(m_y0 - m_y0 % c_edge + c_edge, m_end.y + 1);
    const std::int64_t bpc = m_image.m_type.BytesPerChannel();
    for (std::int64_t x0 = m_xa; x0 <= m_end.x && m_runs.size() < m_nLimit;) {
        const std::int64_t x1 = std::min(x0 - x0 % c_edge + c_edge, m_end.x + 1);
        m_runs.push_back(StRun{x0, x1, nullptr});
        x0 = x1;
    }
    m_xa = m_runs.back().x1;
    try {
        for (StRun& r : m_runs) {
            CVirtualBuffer::CTile* tile =
                m_image.m_pBuffer->Request(m_image.PageIndex(m_nChannel, r.x0, m_y0, m_z0), true);
            m_tiles.push_back(tile);
            r.brick = tile->Ptr() + (r.x0 % c_edge) * bpc;
        }
    } catch (...) {
        // Nothing of this band was written yet: its bricks go back clean.
        const bool write = m_bWrite;
        m_bWrite = false;
        GiveBack();
        m_bWrite = write;
        m_bDone = true;
        throw;
    }
    return true;
}

void CVirtualImage::Export(const CPos& start, const CPos& end, int channel, void* dest,
                           const CSize& destStride) const {
    const char* function = "TELV::CVirtualImage::Export";
    CheckBox(start, end, function);
    if (channel < 0 || channel >= m_type.ColorChannels())
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Safety check of channel index failed!");
    CopyBox(start, end, channel, static_cast<unsigned char*>(dest), destStride, false);
}

void CVirtualImage::Export(const CPos& start, const CPos& end, int channel, void* dest) const {
    const std::int64_t e = m_type.BytesPerChannel();
    const std::int64_t w = end.x - start.x + 1;
    const std::int64_t h = end.y - start.y + 1;
    Export(start, end, channel, dest, CSize(e, e * w, e * w * h));
}

void CVirtualImage::Import(const CPos& start, const CPos& end, int channel, const void* src,
                           const CSize& srcStride) {
    const char* function = "TELV::CVirtualImage::Import";
    CheckBox(start, end, function);
    if (channel < 0 || channel >= m_type.ColorChannels())
        throw CExBadParam(TELV_EXLOC(function, nullptr), "Safety check of channel index failed!");
    CopyBox(start, end, channel, const_cast<unsigned char*>(static_cast<const unsigned char*>(src)), srcStride, true);
}

void CVirtualImage::Import(const CPos& start, const CPos& end, int channel, const void* src) {
    const std::int64_t e = m_type.BytesPerChannel();
    const std::int64_t w = end.x - start.x + 1;
    const std::int64_t h = end.y - start.y + 1;
    Import(start, end, channel, src, CSize(e, e * w, e * w * h));
}

// ---------------------------------------------------------------------------
// CVirtualImage::CAccess

CVirtualImage::CAccess::CAccess(CVirtualImage* image, bool readOnly)
    : m_pImage(image), m_regionSize(0, 0, 0), m_regionStart(0, 0, 0), m_strides(0, 0, 0), m_wbStart(0, 0, 0),
      m_wbEnd(0, 0, 0), m_bReadOnly(readOnly) {}

CVirtualImage::CAccess::~CAccess() {
    EndLending(false);
}

bool CVirtualImage::CAccess::TryLend(const CPos& s, const CPos& e, EnMode mode) const {
    const CType& type = m_pImage->Type();
    if (type.ColorChannels() != 1) return false;
    // A region read through a writable access object is copied: what the
    // caller writes into it must not reach the image.
    if (mode == MODE_READ ? !m_bReadOnly : (mode & MODE_WRITE) == 0) return false;
    if (s.x / c_edge != e.x / c_edge || s.y / c_edge != e.y / c_edge || s.z / c_edge != e.z / c_edge) return false;
    const std::int64_t w = e.x - s.x + 1, h = e.y - s.y + 1, d = e.z - s.z + 1;
    // The tight strides (e, e * w, e * w * h) must be the brick's.
    const bool sameStrides = d == 1 ? (h == 1 || w == c_edge) : (w == c_edge && h == c_edge);
    if (!sameStrides) return false;
    if (m_pImage->m_nLent.fetch_add(1) >= m_pImage->m_nLendLimit) {
        --m_pImage->m_nLent;
        return false;
    }
    // A write-only region that covers every element of its brick inside the
    // image needs no page-in: its tile starts as zeros, as a page never
    // written reads. Any other region keeps the rest of its brick.
    const std::int64_t bx0 = s.x - s.x % c_edge, by0 = s.y - s.y % c_edge, bz0 = s.z - s.z % c_edge;
    const CSize& size = m_pImage->m_size;
    const bool whole = mode == MODE_WRITE && s.x == bx0 && s.y == by0 && s.z == bz0 &&
                       e.x + 1 == std::min(bx0 + c_edge, size.x) && e.y + 1 == std::min(by0 + c_edge, size.y) &&
                       e.z + 1 == std::min(bz0 + c_edge, size.z);
    CVirtualBuffer::CTile* tile = nullptr;
    try {
        tile = m_pImage->m_pBuffer->Request(m_pImage->PageIndex(0, s.x, s.y, s.z), !whole);
    } catch (...) {
        --m_pImage->m_nLent;
        throw;
    }
    if (whole) std::memset(tile->Ptr(), 0, static_cast<size_t>(m_pImage->m_pBuffer->PageSize()));
    m_pLent = tile;
    m_bLentWrite = (mode & MODE_WRITE) != 0;
    m_pLentData = tile->Ptr() +
                  ((s.x % c_edge) + c_edge * (s.y % c_edge) + c_edge * c_edge * (s.z % c_edge)) *
                      type.BytesPerChannel();
    return true;
}

void CVirtualImage::CAccess::EndLending(bool keep) const {
    if (m_pLent == nullptr) return;
    if (keep) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(m_strides.z) *
                                    static_cast<std::uint64_t>(m_wbEnd.z - m_wbStart.z + 1);
        if (m_data.Size() != bytes) m_data.Resize(static_cast<size_t>(bytes), 64);
        std::memcpy(m_data.Ptr(), m_pLentData, static_cast<size_t>(bytes));
    }
    CVirtualBuffer::CTile* tile = m_pLent;
    // What was written into a lent tile is the image's from the moment it
    // was written: the tile goes back dirty, also when the acquisition ends
    // with the access object instead of a Release.
    if (m_bLentWrite) tile->MarkDirty();
    m_pLent = nullptr;
    m_pLentData = nullptr;
    m_bLentWrite = false;
    try {
        m_pImage->m_pBuffer->Release(tile);
    } catch (...) {
    }
    --m_pImage->m_nLent;
}

const IImage& CVirtualImage::CAccess::Image() const {
    return *m_pImage;
}

void CVirtualImage::CAccess::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    const char* function = "TELV::CVirtualImage::CAccess::Acquire";
    if (m_bReadOnly && (mode & MODE_WRITE))
        throw CException(TELV_EXLOC(function, nullptr), "Access object is read only! Can't acquire data for writing!");
    if (m_bAcquired)
        throw CException(TELV_EXLOC(function, nullptr),
                         "Access object already acquired! Must be released before it can be acquired again!");
    // A region given by 2-D corners is the plane start.z.
    CPos e(end.x, end.y, start.Dim() == 3 ? end.z : start.z);
    const CPos s(start.x, start.y, start.z);
    m_pImage->CheckBox(s, CPos(end.x, end.y, end.z), function);

    const CType& type = m_pImage->Type();
    const std::int64_t bpc = type.BytesPerChannel();
    const std::int64_t w = e.x - s.x + 1;
    const std::int64_t h = e.y - s.y + 1;
    const std::int64_t d = e.z - s.z + 1;
    const std::uint64_t bytes = static_cast<std::uint64_t>(type.ColorChannels()) * static_cast<std::uint64_t>(bpc) *
                                static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) *
                                static_cast<std::uint64_t>(d);
    const bool lent = TryLend(s, e, mode);
    if (!lent && m_data.Size() != bytes) {
        m_data.Resize(static_cast<size_t>(bytes), 64);
        // Region buffers of many megabytes take huge pages: a brick copy
        // touches 32 x 32 rows of the buffer that lie one row length apart,
        // one page each with small pages.
        AdviseHugePages(m_data.Ptr(), static_cast<std::uint64_t>(bytes), std::uint64_t(8) << 20);
    }

    m_eMode = mode;
    m_regionStart = start;
    m_wbStart = s;
    m_wbEnd = e;
    m_regionSize = start.Dim() == 3 ? CSize(w, h, d) : CSize(w, h);
    m_strides = CSize(bpc, bpc * w, bpc * w * h);
    m_bAcquired = true;

    if (!lent && (mode & MODE_READ)) {
        try {
            for (int c = 0; c < type.ColorChannels(); ++c)
                m_pImage->Export(m_wbStart, m_wbEnd, c, m_data.Ptr() + ChannelOffset(c), m_strides);
        } catch (...) {
            m_bAcquired = false;
            m_regionSize = CSize(0, 0, 0);
            m_strides = CSize(0, 0, 0);
            throw;
        }
    }
}

void CVirtualImage::CAccess::Release() const {
    if (!m_bAcquired) return;
    // A region lent for writing was written in place: nothing to copy back.
    const bool lent = m_pLent != nullptr;
    EndLending(false);
    if (!lent && (m_eMode & MODE_WRITE)) {
        const int channels = m_pImage->Type().ColorChannels();
        for (int c = 0; c < channels; ++c)
            m_pImage->Import(m_wbStart, m_wbEnd, c, m_data.Ptr() + ChannelOffset(c), m_strides);
    }
    m_regionSize = CSize(0, 0, 0);
    m_strides = CSize(0, 0, 0);
    m_bAcquired = false;
}

std::uint64_t CVirtualImage::CAccess::PosOffset(const CPos& p) const {
    return static_cast<std::uint64_t>((p.x - m_regionStart.x) * m_strides.x + (p.y - m_regionStart.y) * m_strides.y +
                                      (p.z - m_regionStart.z) * m_strides.z);
}

std::uint64_t CVirtualImage::CAccess::ChannelOffset(int channel) const {
    const std::int64_t d = m_wbEnd.z - m_wbStart.z + 1;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(channel) * m_strides.z * d);
}

IImage::IAccess::CUniPtr CVirtualImage::CAccess::MakePtr(std::uint64_t offset) const {
    return CUniPtr{Base() + offset, &m_pImage->Type().CppTypeInfo()};
}

const IImage::IAccess::CUniPtr CVirtualImage::CAccess::Channel(int channel) const {
    return MakePtr(ChannelOffset(channel));
}

IImage::IAccess::CUniPtr CVirtualImage::CAccess::Channel(int channel) {
    return MakePtr(ChannelOffset(channel));
}

const IImage::IAccess::CUniPtr CVirtualImage::CAccess::Value(const CPos& p, int channel) const {
    return MakePtr(ChannelOffset(channel) + PosOffset(p));
}

IImage::IAccess::CUniPtr CVirtualImage::CAccess::Value(const CPos& p, int channel) {
    return MakePtr(ChannelOffset(channel) + PosOffset(p));
}

const IImage::IAccess::CUniPtr CVirtualImage::CAccess::Line(std::int32_t y, std::int32_t z, int channel) const {
    return MakePtr(ChannelOffset(channel) + PosOffset(CPos(m_regionStart.x, y, z)));
}

IImage::IAccess::CUniPtr CVirtualImage::CAccess::Line(std::int32_t y, std::int32_t z, int channel) {
    return MakePtr(ChannelOffset(channel) + PosOffset(CPos(m_regionStart.x, y, z)));
}

const IImage::IAccess::CUniPtr CVirtualImage::CAccess::Plane(std::int32_t z, int channel) const {
    return MakePtr(ChannelOffset(channel) + PosOffset(CPos(m_regionStart.x, m_regionStart.y, z)));
}

IImage::IAccess::CUniPtr CVirtualImage::CAccess::Plane(std::int32_t z, int channel) {
    return MakePtr(ChannelOffset(channel) + PosOffset(CPos(m_regionStart.x, m_regionStart.y, z)));
}

void CVirtualImage::CAccess::GetPixel(const CPos& p, CPixel& pixel) const {
    const CType& type = m_pImage->Type();
    const StSampleCodec codec = SampleCodecOf(type.CppTypeInfo());
    if (codec.load == nullptr) return;
    const int channels = std::min<int>(type.ColorChannels(), 3);
    const std::uint64_t at = PosOffset(p);
    for (int c = 0; c < channels; ++c) codec.load(Base() + at + ChannelOffset(c), pixel[c]);
}

void CVirtualImage::CAccess::SetPixel(const CPos& p, const CPixel& pixel) const {
    const CType& type = m_pImage->Type();
    const StSampleCodec codec = SampleCodecOf(type.CppTypeInfo());
    if (codec.store == nullptr) return;
    const int channels = std::min<int>(type.ColorChannels(), 3);
    const std::uint64_t at = PosOffset(p);
    // The image's own memory is written through a region lent for writing
    // only; a region lent for reading is first moved into the private buffer.
    if (!m_bLentWrite) EndLending(true);
    for (int c = 0; c < channels; ++c) codec.store(Base() + at + ChannelOffset(c), pixel[c]);
}

}  // namespace TELV
