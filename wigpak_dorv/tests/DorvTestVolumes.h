// Test volumes of the surface view: a ball with a tunnel and a box beside it
// (asymmetric, so that a turn shows), and binary noise.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "korlib2image/Image/CImage.h"

namespace dorvtest {

// One slice (nz = 1) gives a two-dimensional image. The buffer is cleared first, as the loop
// writes only the voxels that are on. value supplies the bytes of one voxel, so a pixel type may
// have at most four.
inline std::unique_ptr<TELV::CImage> Volume(const TELV::IImage::CType& type, int nx, int ny, int nz,
                                             std::uint32_t value = 1) {
    auto image = std::make_unique<TELV::CImage>(type, nz > 1 ? TELV::CSize(nx, ny, nz) : TELV::CSize(nx, ny));
    unsigned char* p = image->Buffer().Ptr();
    std::memset(p, 0, image->Buffer().Size());
    const unsigned bpp = type.BytesPerPixel();
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const double dx = x - nx * 0.35, dy = y - ny * 0.5, dz = z - nz * 0.5;
                const double r = nx * 0.25;
                // For nx = 48 the ball has radius 12 about x = 16.8; the tunnel runs along x with
                // radius sqrt(0.12) * 12, about 4.2.
                bool on = dx * dx + dy * dy + dz * dz < r * r && !(dy * dy + dz * dz < r * r * 0.12);
                // For nx = 48 the box spans x = 34 to 43, clear of the ball, which ends at 28.8. A
                // single slice gets no box, since z = 0 fails z > nz * 0.2.
                on = on || (x > nx * 0.7 && x < nx * 0.9 && y > ny * 0.15 && y < ny * 0.45 && z > nz * 0.2 &&
                            z < nz * 0.8);
                if (!on) continue;
                const std::size_t i = (static_cast<std::size_t>(z) * ny + y) * nx + x;
                std::memcpy(p + i * bpp, &value, bpp);  // little endian: the low bytes
            }
    return image;
}

inline std::unique_ptr<TELV::CImage> Noise(int nx, int ny, int nz, unsigned seed = 7) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG,
                                                nz > 1 ? TELV::CSize(nx, ny, nz) : TELV::CSize(nx, ny));
    // The fixed default seed gives the same noise in every run.
    std::mt19937 random(seed);
    unsigned char* p = image->Buffer().Ptr();
    for (std::size_t i = 0; i < image->Buffer().Size(); ++i) p[i] = random() & 1;
    return image;
}

}  // namespace dorvtest
