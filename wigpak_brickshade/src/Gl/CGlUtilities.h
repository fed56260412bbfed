// Helpers that prepare volumes for OpenGL textures: splitting an extent into
// texture-sized pieces, halving a volume for the coarser levels of detail, and
// the spread, intensity and colour maps of the pre-classified modes.
#pragma once

#include <cstdint>
#include <vector>

namespace TELV {
class CImage;
}

namespace Kalo {

class CGlUtilities {
public:
    // Appends the pieces of extent to sizes and their starts plus the closing
    // extent to offsets. Dimension 3 uses the maximum 3-D texture size, any
    // other value the 2-D size; the pieces are powers of two unless the probe
    // found non-power-of-two textures. The probe's limits are latched on the
    // first call; TELV::CException "Error querying the max texture size,
    // value 0" when either is 0.
    static void MaxTexture2dSize(std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& offsets,
                                 unsigned extent, int dimension);
    // Half-size copy (odd last rows, columns and planes dropped): the floor
    // mean of each 2x2x2 block, or its first voxel without average.
    static TELV::CImage* ScaleDownBy2(const TELV::CImage& image, bool average);
    // Every byte v becomes ((2v | v) << 3 | v) << 3 in 8 bits: 0 -> 0, 1 -> 200.
    static TELV::CImage* SpreadImage(const TELV::CImage& image);
    // What SpreadImage makes of one byte.
    static unsigned char SpreadValue(unsigned char v);
    // 255 where the label volume is non-zero, else 0.
    static TELV::CImage* GenerateIntensityMap(const TELV::CImage& image);
    // The labels grown into neighbouring background: every voxel takes the
    // first non-zero corner of the first cell (z outermost, x innermost) that
    // contains it and has one.
    static TELV::CImage* GenerateColorMap(const TELV::CImage& image);
};

namespace Impl {
// Forgets the latched texture limits, so that the next call reads the probe.
void ResetTextureLimitsForTest();
}  // namespace Impl

}  // namespace Kalo
