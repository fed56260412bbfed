#include "korlib2image/Image/CVirtualImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/mman.h>

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"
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

// Region buffers of many megabytes take transparent huge pages: a brick copy
// touches 32 x 32 rows of the buffer that lie one row length apart, one page
// each with small pages.
void AdviseHugePages(unsigned char* data, std::uint64_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    if (data == nullptr || bytes < 4 * huge) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Holds one tile of the store and gives it back however the scope ends.
class CTileHold {
public:
    CTileHold(CVirtualBuffer& buffer, std::uint32_t page, bool load)
        : m_buffer(buffer), m_pTile(buffer.Request(page, load)) {}
    ~CTileHold() {
        try {
            m_buffer.Release(m_pTile);
        } catch (...) {
        }
    }
    CTileHold(const CTileHold&) = delete;
    CTileHold& operator=(const CTileHold&) = delete;
    CVirtualBuffer::CTile* operator->() const { return m_pTile; }

private:
    CVirtualBuffer& m_buffer;
    CVirtualBuffer::CTile* m_pTile;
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

void CVirtualImage::CopyBox(const CPos& s, const CPos& e, int channel, unsigned char* ext, const CSize& es,
                            bool toImage) const {
    const std::int64_t bpc = m_type.BytesPerChannel();
    for (std::int64_t z0 = s.z; z0 <= e.z;) {
        const std::int64_t z1 = std::min(z0 - z0 % c_edge + c_edge, e.z + 1);
        for (std::int64_t y0 = s.y; y0 <= e.y;) {
            const std::int64_t y1 = std::min(y0 - y0 % c_edge + c_edge, e.y + 1);
            for (std::int64_t x0 = s.x; x0 <= e.x;) {
                const std::int64_t x1 = std::min(x0 - x0 % c_edge + c_edge, e.x + 1);
                // A brick whose every element inside the image is overwritten
                // needs no page-in: nothing of its old content survives.
                bool whole = false;
                if (toImage) {
                    const std::int64_t bx0 = x0 - x0 % c_edge, by0 = y0 - y0 % c_edge, bz0 = z0 - z0 % c_edge;
                    whole = x0 == bx0 && y0 == by0 && z0 == bz0 &&
                            x1 == std::min(bx0 + c_edge, m_size.x) && y1 == std::min(by0 + c_edge, m_size.y) &&
                            z1 == std::min(bz0 + c_edge, m_size.z);
                }
                CTileHold tile(*m_pBuffer, PageIndex(channel, x0, y0, z0), !whole);
                unsigned char* brick = tile->Ptr();
                const std::int64_t n = x1 - x0;
                for (std::int64_t z = z0; z < z1; ++z) {
                    for (std::int64_t y = y0; y < y1; ++y) {
                        unsigned char* b =
                            brick + ((x0 % c_edge) + c_edge * (y % c_edge) + c_edge * c_edge * (z % c_edge)) * bpc;
                        unsigned char* x = ext + (x0 - s.x) * es.x + (y - s.y) * es.y + (z - s.z) * es.z;
                        if (toImage)
                            Impl::CopyRun(b, bpc, x, es.x, n, bpc);
                        else
                            Impl::CopyRun(x, es.x, b, bpc, n, bpc);
                    }
                }
                if (toImage) tile->MarkDirty();
                x0 = x1;
            }
            y0 = y1;
        }
        z0 = z1;
    }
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

CVirtualImage::CAccess::~CAccess() = default;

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
    if (m_data.Size() != bytes) {
        m_data.Resize(static_cast<size_t>(bytes), 64);
        AdviseHugePages(m_data.Ptr(), bytes);
    }

    m_eMode = mode;
    m_regionStart = start;
    m_wbStart = s;
    m_wbEnd = e;
    m_regionSize = start.Dim() == 3 ? CSize(w, h, d) : CSize(w, h);
    m_strides = CSize(bpc, bpc * w, bpc * w * h);
    m_bAcquired = true;

    if (mode & MODE_READ) {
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
    if (m_eMode & MODE_WRITE) {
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
    return CUniPtr{m_data.Ptr() + offset, &m_pImage->Type().CppTypeInfo()};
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
    for (int c = 0; c < channels; ++c) codec.load(m_data.Ptr() + at + ChannelOffset(c), pixel[c]);
}

void CVirtualImage::CAccess::SetPixel(const CPos& p, const CPixel& pixel) const {
    const CType& type = m_pImage->Type();
    const StSampleCodec codec = SampleCodecOf(type.CppTypeInfo());
    if (codec.store == nullptr) return;
    const int channels = std::min<int>(type.ColorChannels(), 3);
    const std::uint64_t at = PosOffset(p);
    for (int c = 0; c < channels; ++c) codec.store(m_data.Ptr() + at + ChannelOffset(c), pixel[c]);
}

}  // namespace TELV
