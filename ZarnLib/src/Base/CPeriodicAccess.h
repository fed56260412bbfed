// Edge adaptor that serves blocks from the periodic continuation of the image.
//
// The image is thought of as repeated without end along x, y and z: a pixel
// outside the image takes the value of the image pixel whose coordinates are
// its own modulo the image size. A block inside the image that spans at least
// two pixels along every axis is acquired directly from the adaptee (no copy).
// Any other block is served from a private buffer: the block is decomposed
// into at most eight transfer sub-areas (boxes inside the image, each mapped
// to a box of the buffer); Acquire fills the buffer from the image, and
// Release writes it back unless the block was acquired for reading only.
//
// Corners are inclusive on both paths, as for every access object: a block
// from start to end holds end - start + 1 pixels per axis, whichever path
// serves it. A block may lie anywhere (also several periods away from the
// image); it may be at most as large as the image along each axis.
//
// Layout of a buffered block: pixels packed, x fastest, then y, then z, with
// BytesPerPixel bytes each. Pixel types whose channels lie in separate planes
// cannot be packed that way and are refused on the buffered path.
//
// Not copied while acquired (a copy shares the adaptee and the data pointer).
// The destructor neither releases, writes back nor deletes the adaptee.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CTriple.h"
#include "ZarnBase/IEdgeAccess.h"
#include "ZarnBase/TZarnAccessAdaptor.h"
#include "korlib2core/System/CBuffer.h"

namespace TELV {

struct CPeriodicAccess : public TZarnAccessAdaptor<IEdgeAccess> {
    // One box of a decomposition; ends are exclusive. Along every axis
    // image end - image start equals buffer end - buffer start.
    struct CTransferSubArea {
        CTriple<std::int64_t> m_ImageStart;
        CTriple<std::int64_t> m_ImageEnd;
        CTriple<std::int64_t> m_BufferStart;
        CTriple<std::int64_t> m_BufferEnd;
    };

    // Keep the adaptee and a copy of the period (the image size); a null
    // adaptee throws CExBadParam. A read-only adaptee keeps refusing write
    // modes (on the buffered path at Release).
    CPeriodicAccess(IImage::IAccess* adaptee, const CSize& imageSize);
    CPeriodicAccess(const IImage::IAccess* adaptee, const CSize& imageSize);
    CPeriodicAccess(const CPeriodicAccess& other) = default;
    CPeriodicAccess& operator=(const CPeriodicAccess& other) = default;
    ~CPeriodicAccess() override;

    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
    void Release() const override;
    // Image, Type: the adaptee's. GetPixel, Channel, SetPixel: not offered
    // (CException "not implemented (yet).").
    CSize& Size() override { return m_blockSize; }
    const CSize& Size() const override { return m_blockSize; }
    const CSize& Stride() const override { return m_stride; }
    const unsigned char* Ptr() const override { return m_pData; }
    unsigned char* Ptr() override { return m_pData; }
    // Always (0, 0, 0): the served block begins at the requested start.
    CSize AdaptedOffset() const override;

    // The decomposition of the box from `from` (inclusive) to `to`
    // (exclusive); sets the block size. Refuses a box larger than the image
    // along an axis (to - from > size: "Volume to be acquired greater than
    // image size, ...") and an empty one (to - from <= 0: "Degenerated
    // Volume: ..."). A box is first moved by whole periods so that it starts
    // inside the image.
    std::vector<CTransferSubArea> CalculateSubBlocks(const CPos& from, const CPos& to) const;
    // Copy the image into the buffer and back, sub-area by sub-area.
    void FillAdaptedBuffer() const;
    void WriteBufferToImage() const;
    // Resizes the buffer for the current block size (alignment 1).
    void PrepareBuffer() const;

    CSize m_imageSize;
    mutable unsigned char* m_pData = nullptr;
    mutable CSize m_stride = CSize(0, 0, 0);
    mutable CSize m_blockSize;
    mutable bool m_bBuffered = false;
    mutable EnMode m_eMode = MODE_READ;
    mutable std::vector<CTransferSubArea> m_SubAreas;
    mutable CBuffer m_Buffer;

private:
    void ResetReleased() const;
    void Transfer(bool toImage) const;
};

}  // namespace TELV
