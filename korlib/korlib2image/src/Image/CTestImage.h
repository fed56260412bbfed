// In-memory images that fill themselves with synthetic content.
#pragma once

#include <cstdint>

#include "korlib2image/Image/CImage.h"

namespace TELV {

// A CImage of a given type and size (automatic strides) that Create fills:
//
//   method 0    every pixel byte a random number modulo 256
//   method 1    every pixel byte a random number modulo 2 (0 or 1)
//   method 2    every pixel byte 255 for an odd random number, else 0
//   method 100  a gradient (images of at most two dimensions, one or three
//               channels): v = (y mod 256) + (x mod 256) + g per pixel, for a
//               three-channel image (v, v + d, g + d) with d = 1 for every
//               third pixel visited (row by row), else 0
//
// The noise methods write each byte of the pixel buffer with its own draw of
// the core's random source (kor_rand), as raw bytes whatever the pixel type.
// g is a process-wide offset that grows by 5 after every gradient image, so
// consecutive gradients differ; gradient images are made from one thread at a
// time.
//
//   CTestImage img(IMAGE_GREY_8, CSize(64, 64));
//   img.Create(100);
class CTestImage : public CImage {
public:
    // Starts the core library when it is not running (KorInit(-1)); the pixel
    // data is not initialised.
    CTestImage(const CType& type, const CSize& size);
    CTestImage(const CTestImage& other);
    ~CTestImage() override;

    // CExBadParam "Unknown data creation method: '%1'!" for any other method;
    // the gradient raises "Only 2D images are suppoprted (yet)!" for a 3-D
    // image and "Unsupported number of color channels!" for other channel
    // counts, and then leaves the offset unchanged.
    void Create(std::int32_t method);

    // The current gradient offset of the process.
    static std::int32_t GradientOffset();

private:
    void RangeNoise(std::uint32_t lower, std::uint32_t upper);
    void BoolNoise();
    void ColorGrad1();
};

}  // namespace TELV
