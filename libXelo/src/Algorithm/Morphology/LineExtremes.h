// The window minimum and maximum along one of the thirteen line directions,
// computed plane by plane across whole rows instead of line by line.
//
// The result of every pixel equals, bit for bit, that of the line pass with
// the reflective double edge (the end pixel repeated) and the minimum or
// maximum line operation (LinePass.h): the extreme over the line cells
// j - m .. j - m + w - 1 of the reflected line, starting from the largest
// (smallest) finite value and taking a cell only when it is strictly better,
// so that of equal values (0 and -0) the first in the buffer order wins and
// a NaN never does.
//
// Where the whole window of a pixel lies on its line, the window is the
// pixel's neighbours p + k * step, k = -m .. r, in the image: the extreme of
// those rows, shifted by k along x, is taken over whole rows at once (on the
// widest vector unit of the CPU). The pixels whose window leaves the line
// (a few rows and columns at the faces) follow the reflection pixel by pixel.
// The passes work in place: the input planes still needed after being
// overwritten are kept in a ring of plane copies. Several directions run as
// one sweep, each writing its output planes to a ring that the next reads,
// so that no intermediate image is written and read back.
#pragma once

#include <cstdint>

namespace Xelo {

// One pass along direction (0 .. 12) over an image of the extents size (z
// extent 1 or less: a single slice) and the byte strides stride, segment
// length `length`, window placement as LinePass (1 erosion, 0 dilation).
// Rows must be contiguous (x stride = pixel size) and the other strides
// multiples of it; returns false, changing nothing, for an image laid out
// otherwise, a segment longer than 32 pixels or planes so large that the
// plane copies would exceed 64 MiB.
template <class T>
bool ExtremeAlongDirection(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                           int direction, std::int64_t length, int placement, bool minimum);

// The passes of every direction whose length is above 1, in ascending
// direction order, as one sweep over the image (or a few, when the planes
// they keep would exceed a budget); the same conditions, for every length.
template <class T>
bool ExtremeAlongDirections(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                            const std::int64_t lengths[13], int placement, bool minimum);

}  // namespace Xelo
