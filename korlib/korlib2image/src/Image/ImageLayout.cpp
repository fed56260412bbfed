/*
 * Describes pixel memory by byte strides and channel offsets, so that one copy routine serves
 * packed buffers and acquired regions alike. A layout comes from a type and extent or from an
 * acquired access object, and CopySamples takes one for each side with its base pointer.
 */
#include "korlib2image/Image/ImageLayout.h"

#include <cstring>

namespace TELV::Impl {

bool IsInterleavedLayout(const IImage::CType& type) {
    // The IsInterleaved flag is not consulted: a type that has it set but equals none of these
    // three is laid out in planes.
    return type == IMAGE_RGB_8I || type == IMAGE_RGBA_8I || type == IMAGE_BGRA_8I;
}

StSampleLayout DenseLayout(const IImage::CType& type, const CSize& extent) {
    StSampleLayout l;
    const bool interleaved = IsInterleavedLayout(type);
    const std::int64_t bpc = type.BytesPerChannel();
    l.sx = interleaved ? type.BytesPerPixel() : bpc;
    l.sy = extent.x * l.sx;
    l.sz = extent.y * l.sy;
    const std::int64_t plane = bpc * extent.x * extent.y * extent.z;
    // For 4 x 3 x 2 pixels, two-byte planar samples give strides 2, 8, 24 and planes 48 bytes
    // apart; three interleaved one-byte channels give 3, 12, 36 and offsets 0, 1, 2.
    for (int k = 0; k < type.ColorChannels(); ++k) l.chan.push_back(interleaved ? k * bpc : k * plane);
    return l;
}

StSampleLayout AccessLayout(const IImage::IAccess& access, int channels) {
    StSampleLayout l;
    const CSize& s = access.Stride();
    l.sx = s.x;
    l.sy = s.y;
    l.sz = s.z;
    const unsigned char* base = access.Ptr();
    for (int k = 0; k < channels; ++k) l.chan.push_back(access.Channel(k).pData - base);
    return l;
}

bool SameLayout(const StSampleLayout& a, const StSampleLayout& b) {
    return a.sx == b.sx && a.sy == b.sy && a.sz == b.sz && a.chan == b.chan;
}

void CopySamples(unsigned char* dst, const StSampleLayout& dl, const unsigned char* src, const StSampleLayout& sl,
                 const CSize& extent, int channels, int bpc) {
    // Padded rows still qualify, because sy is applied per row.
    const bool rows = dl.sx == bpc && sl.sx == bpc;
    const size_t rowBytes = static_cast<size_t>(extent.x) * static_cast<size_t>(bpc);
    for (int k = 0; k < channels; ++k) {
        for (std::int64_t m = 0; m < extent.z; ++m) {
            for (std::int64_t j = 0; j < extent.y; ++j) {
                unsigned char* d = dst + dl.chan[k] + j * dl.sy + m * dl.sz;
                const unsigned char* s = src + sl.chan[k] + j * sl.sy + m * sl.sz;
                if (rows) {
                    std::memcpy(d, s, rowBytes);
                } else {
                    for (std::int64_t i = 0; i < extent.x; ++i)
                        std::memcpy(d + i * dl.sx, s + i * sl.sx, static_cast<size_t>(bpc));
                }
            }
        }
    }
}

}  // namespace TELV::Impl
