/*
 * Cuts image extents into pieces that fit the texture limits, and derives new volumes by halving,
 * by remapping single bytes or by growing labels. The limits sit in one function-local static that
 * the first split fills and later splits reuse. The volume functions reject a source of any other
 * width than one byte per voxel before they allocate, read it through its strides, and write a
 * densely packed result. They hand that result over as a raw pointer which the caller must delete.
 */
#include "wigpak_brickshade/Gl/CGlUtilities.h"

#include <cmath>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/GlExtHelper.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"

namespace Kalo {

namespace {

struct StLimits {
    bool latched = false;
    unsigned max2d = 0;
    unsigned max3d = 0;
};

StLimits& Limits() {
    static StLimits limits;
    return limits;
}

// The image functions read and write single bytes.
void RequireBytes(const TELV::CImage& image, const char* function) {
    if (image.Type().BytesPerPixel() != 1)
        throw TELV::CException(function, "Only volumes of one byte per voxel are supported", nullptr);
}

std::unique_ptr<TELV::CImage> NewLike(const TELV::CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    return std::make_unique<TELV::CImage>(image.Type(), TELV::CSize(x, y, z));
}

// Applies f to every byte of a source volume (through its strides) and writes
// the result densely.
template <class F>
TELV::CImage* MapBytes(const TELV::CImage& image, const char* function, F f) {
    // The check comes first because the loops below step through the buffer as unsigned char and
    // would misread wider voxels.
    RequireBytes(image, function);
    const TELV::CSize& n = image.Size();
    const TELV::CSize& s = image.Stride();
    auto result = NewLike(image, n.x, n.y, n.z);
    const unsigned char* src = image.Buffer().Ptr();
    unsigned char* dst = result->Buffer().Ptr();
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y) {
            const unsigned char* row = src + z * s.z + y * s.y;
            for (std::int64_t x = 0; x < n.x; ++x) *dst++ = f(row[x * s.x]);
        }
    // Until here the unique_ptr owns the result, so an exception on the way frees it.
    return result.release();
}

}  // namespace

namespace Impl {
void ResetTextureLimitsForTest() { Limits() = StLimits{}; }
}  // namespace Impl

void CGlUtilities::MaxTexture2dSize(std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& offsets,
                                   unsigned extent, int dimension) {
    StLimits& limits = Limits();
    if (!limits.latched) {
        // A negative answer becomes 0 here; cast directly, it would turn into a huge limit and
        // pass the zero check below.
        limits.max2d = static_cast<unsigned>(std::max(0, GetMax2dTextureSize()));
        limits.max3d = static_cast<unsigned>(std::max(0, GetMax3dTextureSize()));
        // Latched before the zero check, so a probe that answered 0 once makes later calls throw
        // as well, until ResetTextureLimitsForTest clears the flag.
        limits.latched = true;
    }
    if (limits.max2d == 0 || limits.max3d == 0)
        throw TELV::CException("CGlUtilities::MaxTexture2dSize", "Error querying the max texture size, value 0",
                               nullptr);
    const std::uint32_t limit = dimension == 3 ? limits.max3d : limits.max2d;
    // The vectors may already hold entries. Only pieces from this index on are split and summed,
    // and their offsets start again at 0.
    const std::size_t first = sizes.size();
    if (HasNonPowerOfTwoTextures()) {
        // With limit 256, extent 600 gives 256, 256 and 88, and offsets 0, 256, 512, 600. Equality
        // ends the loop, so 512 gives two pieces and no empty third one. Extent 0 gives one piece
        // of size 0.
        while (limit < extent) {
            sizes.push_back(limit);
            extent -= limit;
        }
        sizes.push_back(extent);
    } else {
        // Each round takes the highest set bit. For 600, p stops at 10 and the piece is 512; then
        // follow 64, 16 and 8. Extent 0 adds no piece, only the offset 0.
        while (extent > 0) {
            int p = 0;
            while (static_cast<double>(extent) / std::ldexp(1.0, p) >= 1.0) ++p;
            const std::uint32_t piece = std::uint32_t{1} << (p - 1);
            sizes.push_back(piece);
            extent -= piece;
        }
        for (std::size_t i = first; i < sizes.size(); ++i)
            if (sizes[i] > limit) {
                // The rest goes in directly behind and is tested in the next round: with limit
                // 256, a piece of 1024 becomes 256 and 768, and ends as four pieces of 256. The
                // loop uses indices because insert may reallocate the vector.
                const std::uint32_t rest = sizes[i] - limit;
                sizes[i] = limit;
                sizes.insert(sizes.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
            }
    }
    std::uint32_t sum = 0;
    offsets.push_back(0);
    for (std::size_t i = first; i < sizes.size(); ++i) offsets.push_back(sum += sizes[i]);
}

TELV::CImage* CGlUtilities::ScaleDownBy2(const TELV::CImage& image, bool average) {
    RequireBytes(image, "CGlUtilities::ScaleDownBy2");
    const TELV::CSize& n = image.Size();
    const TELV::CSize& s = image.Stride();
    // Rounding down keeps the second voxel of each pair, at 2x + 1, inside the source. An extent
    // of 1 becomes 0.
    const std::int64_t w = n.x / 2, h = n.y / 2, d = n.z / 2;
    auto result = NewLike(image, w, h, d);
    const unsigned char* src = image.Buffer().Ptr();
    unsigned char* dst = result->Buffer().Ptr();
    for (std::int64_t z = 0; z < d; ++z)
        for (std::int64_t y = 0; y < h; ++y) {
            const unsigned char* r00 = src + 2 * z * s.z + 2 * y * s.y;
            // The fast path below takes r00[i + 1] as the x neighbour, which holds only for stride
            // 1. This branch moves dst with every voxel, the fast path once per row; both leave it
            // at the next row's start.
            if (!average || s.x != 1) {
                for (std::int64_t x = 0; x < w; ++x) {
                    const unsigned char* p = r00 + 2 * x * s.x;
                    if (!average) {
                        *dst++ = *p;
                        continue;
                    }
                    const unsigned sum = p[0] + p[s.x] + p[s.y] + p[s.y + s.x] + p[s.z] + p[s.z + s.x] +
                                         p[s.z + s.y] + p[s.z + s.y + s.x];
                    *dst++ = static_cast<unsigned char>(sum >> 3);
                }
                continue;
            }
            // Dense rows: four source rows side by side, which the compiler
            // turns into vector code.
            const unsigned char* r01 = r00 + s.y;
            const unsigned char* r10 = r00 + s.z;
            const unsigned char* r11 = r10 + s.y;
            for (std::int64_t x = 0; x < w; ++x) {
                const std::int64_t i = 2 * x;
                // Eight bytes add up to at most 2040, so the shift by 3 stays within 255. It
                // rounds down: a sum of 7 gives 0.
                const unsigned sum = unsigned{r00[i]} + r00[i + 1] + r01[i] + r01[i + 1] + r10[i] + r10[i + 1] +
                                     r11[i] + r11[i + 1];
                dst[x] = static_cast<unsigned char>(sum >> 3);
            }
            dst += w;
        }
    return result.release();
}

unsigned char CGlUtilities::SpreadValue(unsigned char v) {
    // The casts drop the bits above the eighth after each shift. For v = 2, t is 6, then 50, and
    // 400 is cut to 144. Multiples of 32 give 0, like background.
    unsigned char t = static_cast<unsigned char>(static_cast<unsigned char>(2 * v) | v);
    t = static_cast<unsigned char>(static_cast<unsigned char>(t << 3) | v);
    return static_cast<unsigned char>(t << 3);
}

TELV::CImage* CGlUtilities::SpreadImage(const TELV::CImage& image) {
    return MapBytes(image, "CGlUtilities::SpreadImage", [](unsigned char v) { return SpreadValue(v); });
}

TELV::CImage* CGlUtilities::GenerateIntensityMap(const TELV::CImage& image) {
    return MapBytes(image, "CGlUtilities::GenerateIntensityMap",
                    [](unsigned char v) { return static_cast<unsigned char>(v ? 255 : 0); });
}

TELV::CImage* CGlUtilities::GenerateColorMap(const TELV::CImage& image) {
    RequireBytes(image, "CGlUtilities::GenerateColorMap");
    const TELV::CSize& n = image.Size();
    auto result = NewLike(image, n.x, n.y, n.z);
    const TELV::CSize dense = result->Stride();
    unsigned char* dst = result->Buffer().Ptr();
    std::fill(dst, dst + n.x * n.y * n.z, 0);
    // Labels are read from the source and written only to the result, so a label grows by one cell
    // at most and does not cascade through voxels filled earlier.
    CellCorners source(image.Stride());
    CellCorners target(dense);
    const unsigned char* src = image.Buffer().Ptr();
    // A cell needs a second voxel along each axis, so a volume with an extent of 1 anywhere yields
    // only zeros.
    for (std::int64_t z = 0; z + 1 < n.z; ++z)
        for (std::int64_t y = 0; y + 1 < n.y; ++y)
            for (std::int64_t x = 0; x + 1 < n.x; ++x) {
                source.PointAt(src + x * image.Stride().x + y * image.Stride().y + z * image.Stride().z);
                unsigned char value = 0;
                for (int k = 0; k < 8 && value == 0; ++k) value = *source[k];
                if (value == 0) continue;
                target.PointAt(dst + x * dense.x + y * dense.y + z * dense.z);
                for (int k = 0; k < 8; ++k) {
                    // The cast is valid because target points into the result's own writable
                    // buffer. Writing only over 0 lets the earliest cell win, so the loop order
                    // decides the label.
                    auto* corner = const_cast<unsigned char*>(target[k]);
                    if (*corner == 0) *corner = value;
                }
            }
    return result.release();
}

}  // namespace Kalo
