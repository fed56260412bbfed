#include "algpak_zarnlib/Topology/LocalEulerNumber.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "ZarnTransformation/SkeletonHelper.h"
#include "algpak_zarnlib/Topology/PaddedVolume.h"
#include "algpak_zarnlib/Topology/SliceSteps.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace zarn {

namespace {

// Clip class of a cell offset: 0 upper corner only, 1 both, 2 lower only.
constexpr int c_axisClass[4] = {0, 1, 1, 2};

}  // namespace

bool LocalEulerNumbers(const TELV::IImage& input, TELV::IImage& result, int neighborhoodId, float& lo, float& hi,
                       TELV::IProgress* progress) {
    std::int64_t coeff[256];
    TELV::CSkeletonHelper::_ecoeff(coeff, neighborhoodId, false);

    // table[class x][class y][class z][code] = coefficient of the code with
    // the corners outside the block cleared (corners kept per class: bit 0
    // the lower, bit 1 the upper one).
    std::vector<std::int32_t> table(27 * 256);
    const int keepOfClass[3] = {2, 3, 1};
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 3; ++cy)
            for (int cz = 0; cz < 3; ++cz) {
                int mask = 0;
                for (int b = 0; b < 8; ++b)
                    if ((keepOfClass[cx] >> (b & 1) & 1) && (keepOfClass[cy] >> (b >> 1 & 1) & 1) &&
                        (keepOfClass[cz] >> (b >> 2 & 1) & 1))
                        mask |= 1 << b;
                std::int32_t* t = table.data() + 256 * (9 * cx + 3 * cy + cz);
                for (int u = 0; u < 256; ++u) t[u] = static_cast<std::int32_t>(coeff[u & mask]);
            }
    // The 61 cells of the padded block that hold no block voxel.
    const std::int64_t empty = 61 * coeff[0];

    // Foreground bits with a margin of 2, then the code of the image's cell
    // starting at each voxel q in [-2, n]: codes[(q + 2) ...].
    Impl::StPaddedVolume v;
    Impl::ReadPaddedVolume(input, 2, v);
    const std::int64_t gx = v.nx + 3, gy = v.ny + 3, gz = v.nz + 3;
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(gx * gy * gz));
    const std::int64_t sy = v.px, sz = v.px * v.py;
    for (std::int64_t z = 0; z < gz; ++z)
        for (std::int64_t y = 0; y < gy; ++y) {
            const std::uint8_t* c = v.cells.data() + y * sy + z * sz;
            std::uint8_t* out = codes.data() + gx * (y + gy * z);
            for (std::int64_t x = 0; x < gx; ++x) {
                const std::uint8_t* p = c + x;
                out[x] = static_cast<std::uint8_t>((p[0] & 1) | (p[1] & 1) << 1 | (p[sy] & 1) << 2 |
                                                   (p[sy + 1] & 1) << 3 | (p[sz] & 1) << 4 | (p[sz + 1] & 1) << 5 |
                                                   (p[sz + sy] & 1) << 6 | (p[sz + sy + 1] & 1) << 7);
            }
        }

    float mn = std::numeric_limits<float>::max(), mx = std::numeric_limits<float>::lowest();
    std::vector<std::int64_t> row(static_cast<std::size_t>(v.nx));
    const bool done = Impl::ForEachSliceWritable<float>(
        result, progress, "Computing the local Euler numbers ...",
        [&](float* out, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) {
            for (std::int64_t x = 0; x < n; ++x) row[static_cast<std::size_t>(x)] = empty;
            for (int iz = 0; iz < 4; ++iz)
                for (int iy = 0; iy < 4; ++iy) {
                    // Voxel (x, y, z) reads the cells at offsets i - 2, i.e.
                    // code entries x + i, y + iy, z + iz.
                    const std::uint8_t* g = codes.data() + gx * ((y + iy) + gy * (z + iz));
                    const int cls = 3 * c_axisClass[iy] + c_axisClass[iz];
                    const std::int32_t* tu = table.data() + 256 * (0 + cls);
                    const std::int32_t* tf = table.data() + 256 * (9 + cls);
                    const std::int32_t* tl = table.data() + 256 * (18 + cls);
                    for (std::int64_t x = 0; x < n; ++x)
                        row[static_cast<std::size_t>(x)] += tu[g[x]] + tf[g[x + 1]] + tf[g[x + 2]] + tl[g[x + 3]];
                }
            for (std::int64_t x = 0; x < n; ++x) {
                const float e = static_cast<float>(row[static_cast<std::size_t>(x)]);
                out[x * step] = e;
                if (e < mn) mn = e;
                if (e > mx) mx = e;
            }
        });
    if (!done) return false;
    lo = mn;
    hi = mx;
    return true;
}

}  // namespace zarn
