// Sample layouts of pixel memory and copies between them.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV::Impl {

// True for the three types whose channels lie side by side in memory
// (IMAGE_RGB_8I, IMAGE_RGBA_8I, IMAGE_BGRA_8I); every other type keeps each
// channel in a plane of its own.
bool IsInterleavedLayout(const IImage::CType& type);

// Where the samples of a block of pixels lie: the sample of channel k at
// (i, j, m) is at base + chan[k] + i*sx + j*sy + m*sz.
struct StSampleLayout {
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    std::int64_t sz = 0;
    std::vector<std::int64_t> chan;
};

// The packed layout of an extent: the layout of an in-memory image of the
// type with rows packed (x stride = bytes per channel, or bytes per pixel for
// the interleaved types), channel planes following each other. It holds
// extent.Volume() * BytesPerPixel bytes.
StSampleLayout DenseLayout(const IImage::CType& type, const CSize& extent);

// The layout that an access object presents (Ptr, Stride, Channel).
StSampleLayout AccessLayout(const IImage::IAccess& access, int channels);

bool SameLayout(const StSampleLayout& a, const StSampleLayout& b);

// Copies every sample of every channel of an extent from one layout to the
// other; rows go as one block copy wherever both sides are contiguous along x.
void CopySamples(unsigned char* dst, const StSampleLayout& dstLayout, const unsigned char* src,
                 const StSampleLayout& srcLayout, const CSize& extent, int channels, int bytesPerChannel);

}  // namespace TELV::Impl
