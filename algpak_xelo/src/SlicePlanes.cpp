/*
 * Converts between a one-slice volume and a plane by allocating a new image, copying the pixels
 * and then assigning the attributes. Both directions share one copy routine, which reads no z
 * stride and so takes the first slice. The source is left unchanged and the caller owns the
 * result.
 */
#include "algpak_xelo/SlicePlanes.h"

#include <cstdint>
#include <cstring>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

// The pixels of slice 0 of source into target of the same x and y extents;
// a pixel is target's x stride wide (default strides: one pixel apart).
void CopyPlane(const TELV::CImage& source, TELV::CImage& target) {
    // A one-dimensional image counts as a single row.
    const std::int64_t nx = source.Size().x, ny = source.Size().Dim() >= 2 ? source.Size().y : 1;
    const std::int64_t ssx = source.Stride().x, ssy = source.Stride().y;
    const std::int64_t tsx = target.Stride().x, tsy = target.Stride().y;
    const std::uint8_t* s = source.Buffer().Ptr();
    std::uint8_t* t = target.Buffer().Ptr();
    // Without a buffer on either side nothing is copied, and no error is raised.
    if (s == nullptr || t == nullptr) return;
    for (std::int64_t y = 0; y < ny; ++y) {
        // Equal pixel strides allow whole rows to be copied; rows still advance by each image's
        // own y stride, so row padding may differ.
        if (ssx == tsx) {
            std::memcpy(t + y * tsy, s + y * ssy, static_cast<std::size_t>(nx * tsx));
            continue;
        }
        // Otherwise each pixel is gathered singly: with strides 4 and 1, target byte x comes from
        // source byte 4 * x.
        for (std::int64_t x = 0; x < nx; ++x)
            std::memcpy(t + y * tsy + x * tsx, s + y * ssy + x * ssx, static_cast<std::size_t>(tsx));
    }
}

}  // namespace

bool IsOneSlice(const TELV::CImage& image) { return image.Size().Dim() == 3 && image.Size().z == 1; }

std::unique_ptr<TELV::CImage> PlaneOf(const TELV::CImage& image) {
    auto plane = std::make_unique<TELV::CImage>(image.Type(), TELV::CSize(image.Size().x, image.Size().y),
                                                TELV::CSize(0, 0, 0));
    CopyPlane(image, *plane);
    plane->Attributes() = image.Attributes();
    return plane;
}

std::unique_ptr<TELV::CImage> OneSliceOf(const TELV::CImage& plane) {
    auto slice = std::make_unique<TELV::CImage>(plane.Type(), TELV::CSize(plane.Size().x, plane.Size().y, 1),
                                                TELV::CSize(0, 0, 0));
    CopyPlane(plane, *slice);
    slice->Attributes() = plane.Attributes();
    return slice;
}

}  // namespace Xelo
