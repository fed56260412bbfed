// Edge adaptor that cuts blocks to the image.
//
// It wraps an image's access object (the adaptee, not owned, never null). A
// block that leaves the image is acquired from the adaptee only as far as it
// lies inside; AdaptedOffset tells per axis by how much the requested start
// lies before the acquired one. Pixels outside the image are not supplied:
// the pixel addressed as requested start + i lies at
//   Ptr + sum over the axes of (i - AdaptedOffset) * Stride
// when it is inside the image; Size is the extent of the cut block.
// Used for the edge treatments "no edge treatment" and "plus sampling".
#pragma once

#include "ZarnBase/IEdgeAccess.h"
#include "ZarnBase/TZarnAccessAdaptor.h"

namespace TELV {

struct CImageBoundedAccess : public TZarnAccessAdaptor<IEdgeAccess> {
    // Keep the adaptee and a copy of the size to cut to; a null adaptee
    // throws CExBadParam. A read-only adaptee keeps refusing write modes.
    CImageBoundedAccess(IImage::IAccess* adaptee, const CSize& imageSize);
    CImageBoundedAccess(const IImage::IAccess* adaptee, const CSize& imageSize);
    CImageBoundedAccess(const CImageBoundedAccess& other) = default;
    CImageBoundedAccess& operator=(const CImageBoundedAccess& other) = default;
    // Neither releases nor deletes the adaptee.
    ~CImageBoundedAccess() override;

    // Cuts start and end to the image (per axis max(c, 0), then size - 1 when
    // c >= size), sets the adapted offset and acquires the cut block.
    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
    // Release, Size, Stride, Ptr, Image, Type: the adaptee's. GetPixel,
    // Channel, SetPixel: not offered (CException "not implemented (yet).").
    CSize AdaptedOffset() const override;

    CSize m_imageSize;
    mutable CSize m_adaptedOffset;
};

}  // namespace TELV
