// New in-memory images cut or copied out of others.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

// Static operations on in-memory images: clones, copies, one channel, a 2-D
// rectangle, a 3-D box and a 2-D slice of a volume. Operations that return an
// image return a new CImage that the caller owns; destinations are resized
// (automatic strides) to what they receive. Attributes are copied only by
// Clone and Copy.
//
//   std::unique_ptr<CImage> s(CImageExtraction::Slice(vol, CImageExtraction::SLICE_XZ, 17));
//
// Slice orientations, with (X, Y, Z) the source size (Z = 1 for a 2-D image):
//
//   plane      index along   output size   output (x, y) from source
//   SLICE_XY   z             (X, Y)        (x, y, index)
//   SLICE_XZ   y             (X, Z)        (x, index, Z - 1 - y)
//   SLICE_ZY   x             (Z, Y)        (index, y, Z - 1 - x)
//   SLICE_YZ   x             (Y, Z)        (index, x, y)
class CImageExtraction {
public:
    enum EnPlane : std::int32_t { SLICE_XY = 0, SLICE_XZ = 1, SLICE_ZY = 2, SLICE_YZ = 3 };

    // A 0 x 0 image of the source's type.
    static CImage* CloneType(const CImage& source);
    // Type, size and pixels; no attributes.
    static CImage* CloneData(const CImage& source);
    // Type, size, pixels and a copy of the attributes.
    static CImage* Clone(const CImage& source);
    // The destination gets the source's size and pixels. Nothing for the same
    // object; CException "Cannot copy: Different image types ('%1' and '%2')!"
    // (destination, source) for different types.
    static void CopyData(CImage& destination, const CImage& source);
    // CopyData, then the source's attributes merged into the destination's
    // (equal keys take the source's values, others stay).
    static void Copy(CImage& destination, const CImage& source);
    // One channel of the source into a one-channel destination of its size.
    // CException "Safety check of channel index failed!" and "Destinations
    // with only one color channel supported!".
    static void Channel(CImage& destination, const CImage& source, std::uint16_t channel);
    // A new one-channel image of the source's sample type holding one of its
    // channels; CException "safety check of channel index failed.".
    static CImage* Channel(const CImage& source, std::uint16_t channel);
    // The rectangle of the source (its first plane) into the destination,
    // which becomes 2-D of the rectangle's size; checks and messages in the
    // implementation, all CException.
    static void Rect(CImage& destination, const CImage& source, const CRect& rect);
    // The box of a 3-D source into the destination (note the order: source
    // first), which becomes 3-D of the box's size.
    static void Box(const CImage& source, CImage& destination, const CBox& box);
    // A new 2-D image of the source's type, see the table above; CException
    // "Index out of range in Z direction" (Y, X) and "Unknown plane to
    // extract".
    static CImage* Slice(const CImage& source, EnPlane plane, int index);

private:
    CImageExtraction() = default;
    CImageExtraction(const CImageExtraction&) = default;
    CImageExtraction& operator=(const CImageExtraction&) = default;
};

}  // namespace TELV
