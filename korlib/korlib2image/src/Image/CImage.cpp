/*
 * Keeps the pixels of an image in one buffer and hands out access objects that address regions of
 * it. An address is the buffer start plus a position part from the strides and a channel part from
 * the layout, so size, strides and buffer have to change together, as Resize and Assign do.
 * Temporary accesses are entered in m_accessList, and while one of them is acquired these changes
 * throw. One permanent access belongs to the image, covers all of it and stays off the list.
 * Import and Export share one copy routine that works on an acquired region.
 */
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/ImageLayout.h"
#include "korlib2image/Image/LineWalk.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <memory>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

constexpr double c_two64 = 18446744073709551616.0;  // 2^64

// Copies one sample of n bytes.
inline void CopySample(unsigned char* dst, const unsigned char* src, std::uint16_t n) {
    // Fixed lengths for the common sample widths let memcpy become a simple move; other widths,
    // such as a 16-byte complex of doubles, take the default case.
    switch (n) {
        case 1:
            *dst = *src;
            break;
        case 2:
            std::memcpy(dst, src, 2);
            break;
        case 4:
            std::memcpy(dst, src, 4);
            break;
        case 8:
            std::memcpy(dst, src, 8);
            break;
        default:
            std::memcpy(dst, src, n);
            break;
    }
}

// The bytes that caller-given strides reach for a size: up to the last byte of
// the last sample of the last channel (planar channels follow each other in
// planes of the packed size). 0 without given strides or for negative reaches.
// Buffers are made at least this large, so that strides wider than the packed
// ones never address memory past the buffer.
std::uint64_t StridedBytes(const IImage::CType& type, const CSize& size, const CSize& stride, bool interleaved) {
    // stride.x == 0 stands for automatic strides, which need no more than BufferBytes gives.
    if (stride.x == 0 || size.x <= 0 || size.y <= 0) return 0;
    const bool three = size.Dim() == 3;
    if (three && size.z <= 0) return 0;
    // Worked out in double so that large extents cannot wrap. For 4 x 3 one-byte pixels with
    // strides (1, 10) the last sample lies at 3 * 1 + 2 * 10 = 23, so 24 bytes are needed instead
    // of 12.
    double last = static_cast<double>(size.x - 1) * static_cast<double>(stride.x) +
                  static_cast<double>(size.y - 1) * static_cast<double>(stride.y);
    if (three) last += static_cast<double>(size.z - 1) * static_cast<double>(stride.z);
    if (last < 0.0) return 0;
    double bytes;
    if (interleaved || type.ColorChannels() <= 1) {
        bytes = last + static_cast<double>(type.BytesPerPixel());
    } else {
        // Planes follow each other at the packed size even with wide strides, as in ChannelOffset.
        // Three planar one-byte channels with the extents 4 x 3 and strides (1, 10) need 2 * 12 +
        // 23 + 1 = 48 bytes.
        double plane = static_cast<double>(type.BytesPerChannel()) * static_cast<double>(size.x) *
                       static_cast<double>(size.y);
        if (three) plane *= static_cast<double>(size.z);
        bytes = static_cast<double>(type.ColorChannels() - 1) * plane + last +
                static_cast<double>(type.BytesPerChannel());
    }
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so the limit is tested
    // before the cast.
    if (bytes >= c_two64)
        throw CExBadParam(TELV_EXLOC0("TELV::CImage::BufferSize"),
                          "Image size to large, image does not fit into memory.");
    return static_cast<std::uint64_t>(bytes);
}

[[noreturn]] void ThrowNotAcquired(const char* function) {
    throw CException(TELV_EXLOC0(function), "You must acquire an image region before accessing image data!");
}

}  // namespace

// ---------------------------------------------------------------------------
// CImage
// ---------------------------------------------------------------------------

CImage::CImage(const CType& type, const CSize& size, const CSize& stride) : m_type(type) {
    // Has to come first, because Resize needs the layout flag to work out the buffer size.
    InitLayout();
    // The destructor does not run when a constructor throws. The unique_ptr therefore keeps the
    // attributes to the end, and the catch block frees the buffer.
    std::unique_ptr<CValueMap> attributes(new CValueMap());
    m_pAttributes = attributes.get();
    try {
        if (size.x < 0 || size.y < 0 || size.z < 0)
            throw CExBadParam(TELV_EXLOC0("TELV::CImage::CImage"), "Cannot create an image with negative size!");
        m_size.SetDim(static_cast<int>(size.Dim()));
        m_stride.SetDim(static_cast<int>(size.Dim()));
        // Resize may ask the buffer whether it is empty, so the object has to exist before the
        // call.
        m_pBuffer = new CBuffer();
        Resize(size, stride);
        // A permanent access copies m_size when it is made, so it has to follow Resize.
        m_pAccess = new CAccess(this, true, false);
        FinishStrides(stride);
    } catch (...) {
        delete m_pBuffer;
        m_pBuffer = nullptr;
        m_pAttributes = nullptr;
        throw;
    }
    attributes.release();
}

CImage::CImage(const CType& type, const CSize& size, void* data, CValueMap* attributes, CAccess* access,
               const CSize& stride)
    : m_type(type) {
    InitLayout();
    try {
        if (size.x < 0 || size.y < 0 || size.z < 0)
            throw CExBadParam(TELV_EXLOC0("TELV::CImage::CImage"), "Cannot create an image with negative size!");
        // For memory given by the caller this becomes the length of the buffer, so the block must
        // hold at least this many bytes.
        const std::uint64_t bytes =
            std::max(BufferBytes(size), StridedBytes(m_type, size, stride, m_bInterleavedLayout));
        m_size.SetDim(static_cast<int>(size.Dim()));
        m_stride.SetDim(static_cast<int>(size.Dim()));
        if (data != nullptr) {
            SetSizeAndStride(size, stride);
            m_pBuffer = new CBuffer(static_cast<unsigned char*>(data), static_cast<size_t>(bytes));
        } else {
            m_pBuffer = new CBuffer();
            Resize(size, stride);
        }
    } catch (...) {
        delete m_pBuffer;
        m_pBuffer = nullptr;
        throw;
    }
    // From here on nothing throws but allocation; the given objects are ours.
    m_pAttributes = attributes != nullptr ? attributes : new CValueMap();
    // A given access object becomes the permanent one, which the image deletes in its destructor.
    if (access != nullptr)
        AdoptAccess(access);
    else
        m_pAccess = new CAccess(this, true, false);
    FinishStrides(stride);
}

// The copy gets its own attribute map, buffer object and permanent access; temporary accesses stay
// with the other image. The unique_ptrs hold both objects until the second is made, so a throw
// there frees the first.
CImage::CImage(const CImage& other)
    : IImage(other), m_type(other.m_type), m_size(other.m_size), m_stride(other.m_stride) {
    InitLayout();
    std::unique_ptr<CValueMap> attributes(new CValueMap(*other.m_pAttributes));
    std::unique_ptr<CBuffer> buffer(new CBuffer(*other.m_pBuffer));
    m_pAttributes = attributes.release();
    m_pBuffer = buffer.release();
    m_pAccess = new CAccess(this, true, other.m_pAccess->m_bReadOnly);
    m_pAccess->m_start = other.m_pAccess->m_start;
    m_pAccess->m_region = other.m_pAccess->m_region;
}

CImage::~CImage() {
    // Access objects deleted after their image (a caller's error) must not
    // reach back into it.
    for (CAccess* a : m_accessList) a->m_pImage = nullptr;
    m_accessList.clear();
    delete m_pAccess;
    delete m_pBuffer;
    delete m_pAttributes;
}

// Both values follow from m_type alone, so each constructor calls this once, before sizes or
// offsets are needed.
void CImage::InitLayout() {
    m_bInterleavedLayout = Impl::IsInterleavedLayout(m_type);
    m_codec = SampleCodecOf(m_type.CppTypeInfo());
}

// An access to a const image has to be entered in m_accessList as well, hence the cast.
const CImage::CAccess* CImage::CreateAccess(bool acquire) const {
    return const_cast<CImage*>(this)->CreateAccess(acquire);
}

// The caller owns the result; deleting it takes it off the list. Acquiring an image with a zero
// extent throws, since the end position becomes -1, and the unique_ptr then removes the access
// again.
CImage::CAccess* CImage::CreateAccess(bool acquire) {
    std::unique_ptr<CAccess> a(new CAccess(this, false, false));
    if (acquire) {
        // Three coordinates also serve a 1-D image, because Acquire accepts positions with more
        // dimensions than the image has.
        if (m_size.Dim() == 2)
            a->Acquire(CPos(0, 0), CPos(m_size.x - 1, m_size.y - 1), IAccess::MODE_READWRITE);
        else
            a->Acquire(CPos(0, 0, 0), CPos(m_size.x - 1, m_size.y - 1, m_size.z - 1), IAccess::MODE_READWRITE);
    }
    return a.release();
}

void CImage::SetAccess(CAccess* access) {
    delete m_pAccess;
    // Cleared at once: if making the new access throws, the destructor must not delete the old one
    // a second time.
    m_pAccess = nullptr;
    if (access != nullptr)
        AdoptAccess(access);
    else
        m_pAccess = new CAccess(this, true, false);
}

void CImage::AdoptAccess(CAccess* access) {
    // A temporary access is still in the list of its former image. Left there, it would block that
    // image's Resize as active, and that image's destructor would reset its m_pImage.
    if (!access->m_bPermanent && access->m_pImage != nullptr) {
        auto& list = access->m_pImage->m_accessList;
        list.erase(std::remove(list.begin(), list.end(), access), list.end());
    }
    access->m_pImage = this;
    access->m_bPermanent = true;
    access->m_bAcquired = true;
    // A region acquired earlier is replaced by the whole image; m_bReadOnly keeps its value.
    access->m_start = CPos(0, 0, 0);
    access->m_start.SetDim(static_cast<int>(m_size.Dim()));
    access->m_region = m_size;
    m_pAccess = access;
}

// Multiplies in double to notice sizes of 2^64 bytes and more, which integer products would wrap.
std::uint64_t CImage::CalcBufferSize(const CType& type, const CSize& size) {
    double w;
    switch (type.Alignment()) {
        case ALIGN_1:
            w = static_cast<double>(size.x);
            break;
        case ALIGN_16:
            // Adds 15 pixels per row, at least as much as rounding a row up to 16 bytes can take.
            // A 10 x 4 image of one-byte pixels gets 25 * 4 = 100 bytes, of which its 16-byte rows
            // span 64.
            w = static_cast<double>(size.x) + 15.0;
            break;
        default:
            throw CException(TELV_EXLOC0("TELV::CImage::BufferSize"),
                             CString("Unimplemented alignment identifier '%1' detected!")
                                 .Arg(static_cast<std::int32_t>(type.Alignment())));
    }
    double bytes = static_cast<double>(type.BytesPerPixel()) * w * static_cast<double>(size.y);
    if (size.Dim() == 3) bytes *= static_cast<double>(size.z);
    if (bytes >= c_two64)
        throw CExBadParam(TELV_EXLOC0("TELV::CImage::BufferSize"),
                          "Image size to large, image does not fit into memory.");
    // A negative extent cannot be turned into a byte count.
    if (bytes < 0.0)
        throw CExBadParam(TELV_EXLOC0("TELV::CImage::BufferSize"), "Cannot create an image with negative size!");
    return static_cast<std::uint64_t>(bytes);
}

CSize CImage::CalcStrides(const CType& type, const CSize& size) {
    // The default step is one sample, as planar channels need. The interleaved 8-bit types step
    // over a whole pixel to reach the same channel of the next one.
    std::int64_t xs = type.BytesPerChannel();
    if (type == IMAGE_RGB_8I)
        xs = 3;
    else if (type == IMAGE_RGBA_8I || type == IMAGE_BGRA_8I)
        xs = 4;
    std::int64_t ys = size.x * xs;
    switch (type.Alignment()) {
        case ALIGN_1:
            break;
        case ALIGN_16:
            // Rounds up to a multiple of 16: 10 interleaved RGB pixels take 30 bytes, and (30 +
            // 15) / 16 * 16 = 32.
            ys = (ys + 15) / 16 * 16;
            break;
        default:
            throw CException(TELV_EXLOC0("TELV::CImage::CalcStride"),
                             CString("Unimplemented alignment identifier '%1' detected!")
                                 .Arg(static_cast<std::int32_t>(type.Alignment())));
    }
    CSize stride;
    stride.SetDim(static_cast<int>(size.Dim()));
    stride.x = xs;
    stride.y = ys;
    // FinishStrides sets the same 0 for 2-D images, so StoreImagePixels can compare all three
    // strides when it looks for the automatic layout.
    stride.z = size.Dim() == 3 ? size.y * ys : 0;
    return stride;
}

// Acquired accesses describe regions of the present size and hand out pointers into the present
// buffer, which a change would invalidate. Released ones do not count.
void CImage::CheckNoActiveAccess(const char* function) const {
    for (const CAccess* a : m_accessList)
        if (a->m_bAcquired)
            throw CException(TELV_EXLOC0(function),
                             "Can't change size ore stride of an image when there are active access objects!");
}

void CImage::SetSizeAndStride(const CSize& size, const CSize& stride) {
    // The check comes before the first assignment, so a throw leaves size and strides as they
    // were.
    CheckNoActiveAccess("TELV::CImage::SetSize");
    m_size = size;
    m_stride.SetDim(static_cast<int>(size.Dim()));
    // stride.x == 0 asks for automatic strides; the other two components are then not looked at.
    if (stride.x != 0)
        m_stride = stride;
    else
        ComputeAutoStrides();
}

// Brings given strides to the image's own dimension count. A 2-D image gets z = 1, so that a
// product of all extents does not become 0 and loops over z run once.
void CImage::FinishStrides(const CSize& stride) {
    if (stride.x != 0) {
        if (m_size.Dim() == 2)
            m_stride = CSize(stride.x, stride.y);
        else
            m_stride = CSize(stride.x, stride.y, stride.z);
    }
    if (m_size.Dim() == 2) {
        m_size.z = 1;
        m_stride.z = 0;
    }
}

CImage& CImage::Resize(const CSize& size, const CSize& stride) {
    // The same size with a filled buffer keeps pixels and strides as they are; a stride passed
    // along is not applied then.
    if (size == m_size && !m_pBuffer->IsEmpty()) return *this;
    // Either size can throw, so both are computed before anything changes. The larger one is taken
    // because wide strides reach beyond BufferBytes.
    const std::uint64_t bytes =
        std::max(BufferBytes(size), StridedBytes(m_type, size, stride, m_bInterleavedLayout));
    SetSizeAndStride(size, stride);
    // Large images start on a 2 MiB boundary (a multiple of every pixel
    // alignment): their first pixel begins a huge page, the vector loads of
    // a walk never straddle two cache lines, and the pages of two images
    // walked together line up. The skipped head of the block is never
    // touched, so it takes address space only.
    constexpr std::uint64_t hugeAlignedFrom = std::uint64_t(8) << 20;
    // For example, 4096 x 2048 one-byte pixels under ALIGN_1 make 8388608 bytes, just enough for
    // the 2 MiB boundary; with one row fewer the alignment is 1.
    const size_t alignment = bytes >= hugeAlignedFrom ? std::size_t(2) << 20
                             : m_type.Alignment() == ALIGN_16 ? 16 : 1;
    m_pBuffer->Resize(static_cast<size_t>(bytes), alignment, 0);
    return *this;
}

// Puts the image on another block with automatic strides. data must point to at least
// BufferBytes(size) bytes in that layout.
void CImage::Assign(const CSize& size, void* data) {
    const std::uint64_t bytes = BufferBytes(size);
    SetSizeAndStride(size, CSize(0, 0, 0));
    m_pBuffer->Assign(static_cast<unsigned char*>(data), static_cast<size_t>(bytes));
}

// Interleaved samples of a pixel lie side by side; planar channels are a packed volume apart. With
// 4 x 3 x 2 planar samples of 2 bytes the distance is 48, which puts channel 2 at 96.
std::uint64_t CImage::ChannelOffset(int channel) const {
    const std::uint64_t k = static_cast<std::uint64_t>(static_cast<std::int64_t>(channel));
    const std::uint64_t bpc = m_type.BytesPerChannel();
    if (m_bInterleavedLayout) return k * bpc;
    std::uint64_t plane = bpc * static_cast<std::uint64_t>(m_size.x) * static_cast<std::uint64_t>(m_size.y);
    if (m_size.Dim() != 2) plane *= static_cast<std::uint64_t>(m_size.z);
    return k * plane;
}

// Counts from the start of the buffer and expects p within the image. With strides (1, 16, 64) the
// position (3, 2, 1) gives 3 + 32 + 64 = 99. Coordinates beyond the image's dimension count are
// ignored.
std::uint64_t CImage::PosOffset(const CPos& p) const {
    const std::uint64_t d = m_size.Dim();
    std::int64_t off = p.x * m_stride.x;
    if (d > 1) off += p.y * m_stride.y;
    if (d > 2) off += p.z * m_stride.z;
    return static_cast<std::uint64_t>(off);
}

void CImage::ReadPixel(std::uint64_t offset, CPixel& pixel) const {
    // Without a load function for the sample type the caller's pixel stays as it was.
    if (m_codec.load == nullptr) return;
    const unsigned char* base = m_pBuffer->Ptr() + offset;
    // At most three channels are transferred, so the fourth one of an RGBA image is not read.
    const int channels = std::min<int>(m_type.ColorChannels(), 3);
    for (int k = 0; k < channels; ++k) m_codec.load(base + ChannelOffset(k), pixel[k]);
}

// Mirrors ReadPixel; a fourth channel keeps its value in the buffer. The method can be const
// because only memory behind m_pBuffer changes.
void CImage::WritePixel(std::uint64_t offset, const CPixel& pixel) const {
    if (m_codec.store == nullptr) return;
    unsigned char* base = m_pBuffer->Ptr() + offset;
    const int channels = std::min<int>(m_type.ColorChannels(), 3);
    for (int k = 0; k < channels; ++k) m_codec.store(base + ChannelOffset(k), pixel[k]);
}

void CImage::CopyChannel(const CSize& start, const CSize& end, std::int32_t channel, unsigned char* other,
                         const CSize& otherStride, bool toImage) const {
    // start and end are inclusive corners. The loops below run over the acquired region, so the
    // memory at other must reach as far as otherStride needs for its extents.
    CAcquiredRegion region(*this, start, end, IAccess::MODE_READ);
    unsigned char* img = region->Channel(channel).pData;
    const CSize n = region->Size();
    const CSize s = m_stride;
    const CSize& t = otherStride;
    const std::uint16_t bpc = m_type.BytesPerChannel();

    // Arguments are always image first, caller's memory second; toImage decides which of them is
    // written.
    auto copy = [toImage](unsigned char* image, unsigned char* caller, size_t bytes) {
        if (toImage)
            std::memcpy(image, caller, bytes);
        else
            std::memcpy(caller, image, bytes);
    };

    // Samples adjacent along x on both sides allow one memcpy per row. The distances between rows
    // and planes may still differ.
    if (s.x == t.x && s.x == bpc) {
        const size_t rowBytes = static_cast<size_t>(n.x) * bpc;
        for (std::int64_t m = 0; m < n.z; ++m)
            for (std::int64_t j = 0; j < n.y; ++j)
                copy(img + j * s.y + m * s.z, other + j * t.y + m * t.z, rowBytes);
    } else if (s.z == t.z && s.z == bpc) {
        // The same for storage with z fastest, as ConvertToLocality produces: here the runs along
        // z are contiguous.
        const size_t runBytes = static_cast<size_t>(n.z) * bpc;
        for (std::int64_t j = 0; j < n.y; ++j)
            for (std::int64_t i = 0; i < n.x; ++i)
                copy(img + i * s.x + j * s.y, other + i * t.x + j * t.y, runBytes);
    } else {
        // No contiguous axis in common, for example one channel of interleaved RGB with x step 3
        // going to packed memory with x step 1, so samples are copied singly.
        for (std::int64_t m = 0; m < n.z; ++m)
            for (std::int64_t j = 0; j < n.y; ++j) {
                unsigned char* ip = img + j * s.y + m * s.z;
                unsigned char* op = other + j * t.y + m * t.z;
                if (toImage)
                    for (std::int64_t i = 0; i < n.x; ++i) CopySample(ip + i * s.x, op + i * t.x, bpc);
                else
                    for (std::int64_t i = 0; i < n.x; ++i) CopySample(op + i * t.x, ip + i * s.x, bpc);
            }
    }
}

void CImage::Export(const CSize& start, const CSize& end, std::int32_t channel, void* dest,
                    const CSize& destStride) const {
    CopyChannel(start, end, channel, static_cast<unsigned char*>(dest), destStride, false);
}

void CImage::Export(const CSize& start, const CSize& end, std::int32_t channel, void* dest) const {
    const std::int64_t bpc = m_type.BytesPerChannel();
    // Both corners belong to the region, hence + 1. For x from 2 to 5, three rows and 2-byte
    // samples the packed strides are (2, 8, 24).
    const std::int64_t w = end.x - start.x + 1;
    const std::int64_t h = end.y - start.y + 1;
    Export(start, end, channel, dest, CSize(bpc, bpc * w, bpc * w * h));
}

void CImage::Import(const CSize& start, const CSize& end, std::int32_t channel, const void* src,
                    const CSize& srcStride) {
    if (srcStride.Dim() == 3) m_stride.SetDim(3);
    // CopyChannel takes one pointer type for both directions; with toImage set it only reads from
    // this memory, so the const_cast does not lead to a write.
    CopyChannel(start, end, channel, static_cast<unsigned char*>(const_cast<void*>(src)), srcStride, true);
}

// Expects the samples packed the way the Export overload without strides writes them, so the same
// corners bring exported data back to its place.
void CImage::Import(const CSize& start, const CSize& end, std::int32_t channel, const void* src) {
    const std::int64_t bpc = m_type.BytesPerChannel();
    const std::int64_t w = end.x - start.x + 1;
    const std::int64_t h = end.y - start.y + 1;
    Import(start, end, channel, src, CSize(bpc, bpc * w, bpc * w * h));
}

// ---------------------------------------------------------------------------
// CImage::CAccess
// ---------------------------------------------------------------------------

CImage::CAccess::CAccess(CImage* image, bool permanent, bool readOnly)
    : m_pImage(image), m_bPermanent(permanent), m_bAcquired(permanent), m_bReadOnly(readOnly) {
    // An access can be made without an image; it then starts as 3-D with extent 1, and AdoptAccess
    // can tie it to an image later.
    const int d = image != nullptr ? static_cast<int>(image->m_size.Dim()) : 3;
    m_start = CPos(0, 0, 0);
    m_region = CSize(1, 1, 1);
    if (d >= 1 && d <= 3) {
        m_start.SetDim(d);
        m_region.SetDim(d);
    }
    if (image == nullptr) return;
    // A permanent access counts as acquired from the start. A temporary one is listed so that the
    // image can find it before a resize and detach it on destruction.
    if (permanent)
        m_region = image->m_size;
    else
        image->m_accessList.push_back(this);
}

// Permanent accesses are not listed, and a null m_pImage means there is no image to sign off from.
// In both cases the list must not be touched.
CImage::CAccess::~CAccess() {
    if (m_bPermanent || m_pImage == nullptr) return;
    m_bAcquired = false;
    auto& list = m_pImage->m_accessList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CImage::CAccess::Acquire(const CPos& s, const CPos& e, EnMode mode) const {
    // The permanent access covers the whole image, so a request for a smaller region has no effect
    // on it.
    if (m_bPermanent) return;
    const CSize& size = m_pImage->m_size;
    const int d = static_cast<int>(size.Dim());
    if (s.Dim() < size.Dim() || e.Dim() < size.Dim())
        throw CExBadParam(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                          "Start and end point of region must have at least the dim of the image.");
    if (m_bReadOnly && (mode & MODE_WRITE) != 0)
        throw CException(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                         "Access object is read only! Can't acquire data for writing!");
    if (m_bAcquired)
        throw CException(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                         "Access object already acquired! Must be released before it can be acquired again!");
    // Ends are inclusive: with an extent of 8 the valid coordinates are 0 to 7. The axes are all
    // checked before a member changes, so a failed call leaves the access unacquired.
    for (int i = 0; i < d; ++i) {
        if (s[i] > e[i])
            throw CExBadParam(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                              CString("The start point must be smaller than the end point! start=%1, end=%2.")
                                  .Arg(s.ToString())
                                  .Arg(e.ToString()));
        if (s[i] < 0 || s[i] >= size[i])
            throw CExBadParam(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                              CString("The start point of a region must be within the image! start=%1, size=%2.")
                                  .Arg(s.ToString())
                                  .Arg(size.ToString()));
        if (e[i] < 0 || e[i] >= size[i])
            throw CExBadParam(TELV_EXLOC0("TELV::CImage::CAccess::Acquire"),
                              CString("The end point of a region must be within the image! end=%1, size=%2.")
                                  .Arg(e.ToString())
                                  .Arg(size.ToString()));
    }
    m_start = CPos(0, 0, 0);
    m_start.SetDim(d);
    m_region = CSize(1, 1, 1);
    m_region.SetDim(d);
    for (int i = 0; i < d; ++i) {
        m_start[i] = s[i];
        m_region[i] = e[i] - s[i] + 1;
    }
    m_bAcquired = true;
}

// Once released, the access no longer blocks a resize. m_start and m_region keep their values
// until the next Acquire.
void CImage::CAccess::Release() const {
    if (!m_bPermanent) m_bAcquired = false;
}

// Worked out from the current buffer and strides on each call, so an access acquired again after a
// resize finds the new memory; pointers taken earlier do not follow.
unsigned char* CImage::CAccess::RegionPtr() const {
    return m_pImage->m_pBuffer->Ptr() + m_pImage->PosOffset(m_start);
}

const unsigned char* CImage::CAccess::Ptr() const {
    if (!m_bAcquired) ThrowNotAcquired("TELV::CImage::CAccess::Ptr");
    return RegionPtr();
}

unsigned char* CImage::CAccess::Ptr() {
    if (!m_bAcquired) ThrowNotAcquired("TELV::CImage::CAccess::Ptr");
    return RegionPtr();
}

// The distance between channels is the same for every pixel, so the image-wide offset can be added
// to the first pixel of the region.
const IImage::IAccess::CUniPtr CImage::CAccess::Channel(int channel) const {
    if (!m_bAcquired) ThrowNotAcquired("TELV::CImage::CAccess::Channel");
    return CUniPtr{RegionPtr() + m_pImage->ChannelOffset(channel), &m_pImage->m_type.CppTypeInfo()};
}

IImage::IAccess::CUniPtr CImage::CAccess::Channel(int channel) {
    if (!m_bAcquired) ThrowNotAcquired("TELV::CImage::CAccess::Channel");
    return CUniPtr{RegionPtr() + m_pImage->ChannelOffset(channel), &m_pImage->m_type.CppTypeInfo()};
}

// For a permanent access this is the image's own m_size: writing through the reference changes the
// image's extents without adapting strides or buffer.
CSize& CImage::CAccess::Size() {
    return m_bPermanent ? m_pImage->m_size : m_region;
}

const CSize& CImage::CAccess::Size() const {
    return m_bPermanent ? m_pImage->m_size : m_region;
}

// A region has no strides of its own; its rows are as far apart as those of the whole image.
const CSize& CImage::CAccess::Stride() const {
    return m_pImage->m_stride;
}

const IImage& CImage::CAccess::Image() const {
    return *m_pImage;
}

// p counts from the image's origin, not from the region's start: with a region beginning at x =
// 10, x = 0 still means the first pixel of the row.
void CImage::CAccess::GetPixel(const CPos& p, CPixel& pixel) const {
    m_pImage->ReadPixel(m_pImage->PosOffset(p), pixel);
}

void CImage::CAccess::SetPixel(const CPos& p, const CPixel& pixel) const {
    m_pImage->WritePixel(m_pImage->PosOffset(p), pixel);
}

}  // namespace TELV
