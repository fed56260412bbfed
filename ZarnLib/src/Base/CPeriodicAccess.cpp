/*
 * Serves image blocks as if the image repeated endlessly, either straight from the adaptee or
 * through a packed private buffer. On the buffered path Acquire splits the block into boxes inside
 * the image, sizes the buffer and copies the boxes in; Release copies them back for the writing
 * modes and then clears the state. The box list, block size and stride made by Acquire are shared
 * with the copying code, so they must stay unchanged until Release. Callers see one pointer,
 * stride and size whichever path was taken.
 */
#include "ZarnBase/CPeriodicAccess.h"

#include <cstring>

#include "ZarnBase/AccessHelpers.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

const char c_szClass[] = "TELV::CPeriodicAccess";
const char c_szNull[] = "Null Pointer Exception %1.";

// The text form of a position; a position without a valid dimension count
// shows all three coordinates.
std::string PosText(const CPos& p) {
    if (p.Dim() >= 1 && p.Dim() <= 3) return p.ToString();
    return CPos(p.x, p.y, p.z).ToString();
}

// Division rounding towards minus infinity, unlike the built-in one, which rounds towards zero.
// For -2 and 10 the quotient is 0 with a remainder of -2, so q drops to -1; for -10 there is no
// remainder and q stays -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

CPeriodicAccess::CPeriodicAccess(IImage::IAccess* adaptee, const CSize& imageSize)
    : TZarnAccessAdaptor(adaptee, c_szClass, c_szNull), m_imageSize(imageSize) {}

CPeriodicAccess::CPeriodicAccess(const IImage::IAccess* adaptee, const CSize& imageSize)
    : TZarnAccessAdaptor(adaptee, c_szClass, c_szNull), m_imageSize(imageSize) {}

CPeriodicAccess::~CPeriodicAccess() = default;

std::vector<CPeriodicAccess::CTransferSubArea> CPeriodicAccess::CalculateSubBlocks(const CPos& from,
                                                                                   const CPos& to) const {
    static const char* const fn = "TELV::CPeriodicAccess::CalculateSubBlocks";
    const std::int64_t f[3] = {from.x, from.y, from.z};
    const std::int64_t t[3] = {to.x, to.y, to.z};
    const std::int64_t n[3] = {m_imageSize.x, m_imageSize.y, m_imageSize.z};

    for (int i = 0; i < 3; ++i) {
        // The end is exclusive here, so the difference is the pixel count. A block exactly as
        // large as the image passes; one pixel more would map two buffer pixels to the same image
        // pixel and make the write-back ambiguous.
        if (t[i] - f[i] > n[i]) {
            CPos diff(from);
            diff.x = to.x - from.x;
            diff.y = to.y - from.y;
            diff.z = to.z - from.z;
            throw CException(TELV_EXLOC0(fn),
                             CString("Volume to be acquired greater than image size, volume will overlap: from=%1, "
                                     "to=%2, volume.2b.acquired=%3, image.size=%4.")
                                 .Arg(PosText(from))
                                 .Arg(PosText(to))
                                 .Arg(PosText(diff))
                                 .Arg(PosText(m_imageSize)));
        }
    }
    for (int i = 0; i < 3; ++i)
        if (t[i] - f[i] <= 0)
            throw CException(TELV_EXLOC0(fn),
                             CString("Degenerated Volume: from=%1, to=%2.").Arg(PosText(from)).Arg(PosText(to)));

    // Move the box by whole periods so that it starts inside the image; its
    // end then lies at most one period beyond the far border.
    CTriple<std::int64_t> S, E, D;
    // Example with n = 10, from -2 to 5 (exclusive): D = 7, S = -2 + 10 = 8, the end would be 15
    // and wraps to E = 5. An end equal to n stays n, so a block that just touches the far border
    // is not split.
    for (int i = 0; i < 3; ++i) {
        D[i] = t[i] - f[i];
        S[i] = f[i] - FloorDiv(f[i], n[i]) * n[i];
        const std::int64_t end = S[i] + D[i];
        E[i] = end > n[i] ? end - n[i] : end;
    }

    std::vector<CTransferSubArea> areas;
    // Each of the three axes can at most double the number of boxes, which gives 8.
    areas.reserve(8);
    areas.push_back({S, E, CTriple<std::int64_t>(0, 0, 0), D});
    for (int axis = 0; axis < 3; ++axis) {
        // Fixed before the inner loop, because the boxes appended below are already split along
        // this axis.
        const size_t count = areas.size();
        for (size_t k = 0; k < count; ++k) {
            CTransferSubArea& a = areas[k];
            // An end beyond the start means no wrap. Equality is a wrap: a full period from 3 to
            // 13 with n = 10 has S = E = 3 and needs two boxes.
            if (a.m_ImageEnd[axis] > a.m_ImageStart[axis]) continue;
            // Copied before the front part is narrowed, so that the back part inherits the ranges
            // of the other axes.
            CTransferSubArea back = a;
            // The front part runs from S to the far border, the back part from 0 to E. In the
            // example above (S = 8, E = 5, D = 7) image 8 to 10 goes to buffer 0 to 2, and image 0
            // to 5 to buffer 2 to 7; D - E = 2 is the front length.
            a.m_ImageStart[axis] = S[axis];
            a.m_ImageEnd[axis] = n[axis];
            a.m_BufferStart[axis] = 0;
            a.m_BufferEnd[axis] = D[axis] - E[axis];
            back.m_ImageStart[axis] = 0;
            back.m_ImageEnd[axis] = E[axis];
            back.m_BufferStart[axis] = D[axis] - E[axis];
            back.m_BufferEnd[axis] = D[axis];
            areas.push_back(back);
        }
    }
    m_blockSize = CSize(D.x, D.y, D.z);
    return areas;
}

// Relies on m_blockSize, so CalculateSubBlocks has to run first.
void CPeriodicAccess::PrepareBuffer() const {
    const std::uint64_t b = m_pAdaptee->Image().Type().BytesPerPixel();
    m_Buffer.Resize(static_cast<size_t>(b * static_cast<std::uint64_t>(m_blockSize.z) *
                                        static_cast<std::uint64_t>(m_blockSize.y) *
                                        static_cast<std::uint64_t>(m_blockSize.x)),
                    1, 0);
}

void CPeriodicAccess::Transfer(bool toImage) const {
    IImage::IAccess& adaptee = *m_pAdaptee;
    for (const CTransferSubArea& a : m_SubAreas) {
        // Box ends are exclusive while access corners are inclusive, hence the - 1 per axis.
        const CHeldRegion held(adaptee, CSize(a.m_ImageStart.x, a.m_ImageStart.y, a.m_ImageStart.z),
                               CSize(a.m_ImageEnd.x - 1, a.m_ImageEnd.y - 1, a.m_ImageEnd.z - 1),
                               toImage ? MODE_WRITE : MODE_READ);
        unsigned char* image = adaptee.Ptr();
        const CSize is = static_cast<const IImage::IAccess&>(adaptee).Stride();
        const CSize n = static_cast<const IImage::IAccess&>(adaptee).Size();
        const std::int64_t b = adaptee.Image().Type().BytesPerPixel();
        // First buffer byte of this box; the strides are in bytes, so no pixel size enters here.
        unsigned char* buffer = m_Buffer.Ptr() + a.m_BufferStart.x * m_stride.x + a.m_BufferStart.y * m_stride.y +
                                a.m_BufferStart.z * m_stride.z;
        // A row can be copied in one go only when its pixels are adjacent on both sides; otherwise
        // the gaps between image pixels must be stepped over one by one.
        const bool rowsPacked = is.x == b && m_stride.x == b;
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y) {
                unsigned char* irow = image + y * is.y + z * is.z;
                unsigned char* brow = buffer + y * m_stride.y + z * m_stride.z;
                if (rowsPacked) {
                    if (toImage)
                        std::memcpy(irow, brow, static_cast<size_t>(n.x * b));
                    else
                        std::memcpy(brow, irow, static_cast<size_t>(n.x * b));
                } else {
                    for (std::int64_t x = 0; x < n.x; ++x) {
                        if (toImage)
                            std::memcpy(irow + x * is.x, brow + x * m_stride.x, static_cast<size_t>(b));
                        else
                            std::memcpy(brow + x * m_stride.x, irow + x * is.x, static_cast<size_t>(b));
                    }
                }
            }
    }
}

void CPeriodicAccess::FillAdaptedBuffer() const {
    Transfer(false);
}

void CPeriodicAccess::WriteBufferToImage() const {
    Transfer(true);
}

void CPeriodicAccess::ResetReleased() const {
    m_pData = nullptr;
    m_stride = CSize(0, 0, 0);
    m_blockSize = CSize(0, 0, 0);
    m_Buffer.Free();
    m_eMode = MODE_READ;
    m_bBuffered = false;
    m_SubAreas.clear();
}

void CPeriodicAccess::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    static const char* const fn = "TELV::CPeriodicAccess::Acquire";
    // What an earlier acquisition still held without a Release is dropped
    // unwritten; until this one succeeds there is no block to use.
    m_Buffer.Free();
    m_pData = nullptr;
    m_SubAreas.clear();
    m_eMode = mode;

    const std::int64_t s[3] = {start.x, start.y, start.z};
    const std::int64_t e[3] = {end.x, end.y, end.z};
    const std::int64_t n[3] = {m_imageSize.x, m_imageSize.y, m_imageSize.z};
    bool direct = true;
    // The strict s < e sends a block that is one pixel thick along an axis to the buffer, even
    // when it lies inside the image. A block from (2,2,0) to (5,5,0) is therefore buffered because
    // of z.
    for (int i = 0; i < 3; ++i)
        if (!(s[i] < e[i] && s[i] >= 0 && e[i] <= n[i] - 1)) direct = false;
    m_bBuffered = !direct;

    if (direct) {
        m_pAdaptee->Acquire(start, end, mode);
        const IImage::IAccess& adaptee = *m_pAdaptee;
        m_blockSize = adaptee.Size();
        m_stride = adaptee.Stride();
        m_pData = m_pAdaptee->Ptr();
        return;
    }

    try {
        const IImage::CType& type = m_pAdaptee->Image().Type();
        if (type.ColorChannels() > 1 && !type.IsInterleaved())
            throw CException(TELV_EXLOC0(fn),
                             "Pixel types with separate channel planes cannot be served from the periodic buffer.");
        // The inclusive end becomes the exclusive bound of the decomposition.
        CPos to(end);
        to.x = end.x + 1;
        to.y = end.y + 1;
        to.z = end.z + 1;
        // Also sets m_blockSize, which the stride and the buffer size below depend on.
        m_SubAreas = CalculateSubBlocks(start, to);
        const std::int64_t b = type.BytesPerPixel();
        // With 2 bytes per pixel and a block 7 wide and 5 high, the strides are 2, 14 and 70.
        m_stride = CSize(b, b * m_blockSize.x, b * m_blockSize.x * m_blockSize.y);
        PrepareBuffer();
        // Filled for writing modes too: Release writes the whole buffer back, so pixels the caller
        // leaves alone must already hold their image values.
        FillAdaptedBuffer();
        m_pData = m_Buffer.Ptr();
    } catch (...) {
        // No half-filled buffer may be written back by a later Release.
        m_bBuffered = false;
        m_SubAreas.clear();
        m_Buffer.Free();
        m_pData = nullptr;
        throw;
    }
}

void CPeriodicAccess::Release() const {
    // Has to precede ResetReleased, which frees the buffer and clears the box list. The reset also
    // clears m_bBuffered, so a second Release writes nothing back.
    if (m_bBuffered && m_eMode != MODE_READ) WriteBufferToImage();
    m_pAdaptee->Release();
    ResetReleased();
}

CSize CPeriodicAccess::AdaptedOffset() const {
    return CSize(0, 0, 0);
}

}  // namespace TELV
