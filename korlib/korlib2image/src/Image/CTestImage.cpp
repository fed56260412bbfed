/*
 * Fills the pixel buffer of an image with noise or a gradient. Create picks one private filler by
 * number; the noise fillers write raw bytes through Buffer(), while the gradient goes pixel by
 * pixel through Access(). The gradient reads a process-wide offset at its start and stores it
 * back, increased, after the last pixel.
 */
#include "korlib2image/Image/CTestImage.h"

#include <atomic>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/KorInit.h"

namespace TELV {

namespace {

// The process-wide gradient offset.
std::atomic<std::int32_t> g_nGradientOffset{0};

}  // namespace

CTestImage::CTestImage(const CType& type, const CSize& size) : CImage(type, size, CSize(0, 0, 0)) {
    KorInit(-1);
}

CTestImage::CTestImage(const CTestImage& other) = default;

CTestImage::~CTestImage() = default;

std::int32_t CTestImage::GradientOffset() {
    return g_nGradientOffset.load();
}

void CTestImage::Create(std::int32_t method) {
    switch (method) {
        case 0:
            RangeNoise(0, 256);
            break;
        case 1:
            RangeNoise(0, 2);
            break;
        case 2:
            BoolNoise();
            break;
        case 100:
            ColorGrad1();
            break;
        default: {
            CString msg("Unknown data creation method: '%1'!");
            msg.Arg(method);
            throw CExBadParam(TELV_EXLOC("TELV::CTestImage::Create", nullptr), msg.c_str());
        }
    }
}

// Every byte of the pixel data, in memory order, gets lower + r mod (upper -
// lower) for its own random number r.
void CTestImage::RangeNoise(std::uint32_t lower, std::uint32_t upper) {
    unsigned char* p = Buffer().Ptr();
    const size_t n = Buffer().Size();
    // The upper bound is exclusive and must differ from lower, since range is the divisor below.
    // With (0, 256), r = 1000 gives 1000 % 256 = 232.
    const std::uint32_t range = upper - lower;
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(kor_rand());
        p[i] = static_cast<unsigned char>(lower + r % range);
    }
}

void CTestImage::BoolNoise() {
    unsigned char* p = Buffer().Ptr();
    const size_t n = Buffer().Size();
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(kor_rand());
        p[i] = (r & 1u) ? 255 : 0;
    }
}

void CTestImage::ColorGrad1() {
    // Both checks come before the first pixel is set and before the offset is stored.
    if (Size().Dim() > 2)
        throw CExBadParam(TELV_EXLOC("TELV::CTestImage::ColorGrad1", nullptr), "Only 2D images are suppoprted (yet)!");
    const std::int32_t g = g_nGradientOffset.load();
    const int channels = Type().ColorChannels();
    const std::int64_t w = Size().x;
    const std::int64_t h = Size().y;
    // An empty image passes with any channel count: the loops do nothing, yet the offset still
    // advances.
    if (w > 0 && h > 0 && channels != 1 && channels != 3)
        throw CExBadParam(TELV_EXLOC("TELV::CTestImage::ColorGrad1", nullptr), "Unsupported number of color channels!");
    CAccess& access = Access();
    std::uint64_t n = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x, ++n) {
            // For x = 300, y = 2, g = 5 this is 2 + 44 + 5 = 51.
            const std::uint32_t v = static_cast<std::uint32_t>(y % 256) + static_cast<std::uint32_t>(x % 256) +
                                    static_cast<std::uint32_t>(g);
            CPixel pixel(true);
            if (channels == 1) {
                pixel.SetDWords(v, v, v);
            } else {
                // n runs on across rows, so the marked pixels shift: at width 4 they are x = 2 in
                // row 0 (n = 2) and x = 1 in row 1 (n = 5).
                const std::uint32_t d = (n % 3 == 2) ? 1u : 0u;
                pixel.SetDWords(v, v + d, static_cast<std::uint32_t>(g) + d);
            }
            access.SetPixel(CPos(x, y), pixel);
        }
    }
    // The addition is unsigned so that it wraps instead of overflowing a signed integer.
    g_nGradientOffset.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(g) + 5u));
}

}  // namespace TELV
