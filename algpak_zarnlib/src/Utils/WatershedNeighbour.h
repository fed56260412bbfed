// The watershed's question whether a pixel has a labelled neighbour.
//
// A label of at most 0xFFFFFFFC is a real label (0 included); the three
// largest values are the flooding's marks and count as unlabelled.
// Neighbours outside the image are skipped; the offset tables hold only -1,
// 0 and +1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

struct StLabelledNeighbourState {
    std::int64_t strideX = 0, strideY = 0, strideZ = 0;  // byte steps of the label image
    std::int16_t lastX = 0, lastY = 0, lastZ = 0;        // extent - 1 per axis
    const unsigned char* labels = nullptr;               // the first label
    std::int16_t x = 0, y = 0, z = 0;                    // the pixel asked about

    template <class Neighborhood>
    bool HasLabelledNeighbour() const {
        constexpr std::size_t n = sizeof(Neighborhood::dx) / sizeof(Neighborhood::dx[0]);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t dx = Neighborhood::dx[i], dy = Neighborhood::dy[i], dz = Neighborhood::dz[i];
            if ((x <= 0 && dx <= -1) || (x >= lastX && dx >= 1)) continue;
            if ((y <= 0 && dy <= -1) || (y >= lastY && dy >= 1)) continue;
            if ((z <= 0 && dz <= -1) || (z >= lastZ && dz >= 1)) continue;
            const unsigned char* p = labels + (x + dx) * strideX + (y + dy) * strideY + (z + dz) * strideZ;
            if (*reinterpret_cast<const std::uint32_t*>(p) <= 0xFFFFFFFCu) return true;
        }
        return false;
    }
};

}  // namespace TELV
