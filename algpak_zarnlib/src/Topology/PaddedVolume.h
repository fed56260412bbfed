// A copy of a binary volume with a margin around it, for the 3x3x3 block
// walks of the topology tools: every byte of the input becomes a class (bit 0
// foreground: byte 1; bit 1 background: byte 0; other bytes neither), every
// margin cell is neither. A 2-D image is one slice.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace zarn::Impl {

struct StPaddedVolume {
    std::int64_t nx = 0, ny = 0, nz = 0;        // the image's extents
    std::int64_t px = 0, py = 0, pz = 0;        // the padded extents
    std::int64_t margin = 0;
    std::vector<std::uint8_t> cells;            // x fastest

    std::int64_t Index(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return (x + margin) + px * ((y + margin) + py * (z + margin));
    }
};

inline void ReadPaddedVolume(const TELV::IImage& input, std::int64_t margin, StPaddedVolume& v) {
    const TELV::CSize& s = input.Size();
    v.nx = s.x;
    v.ny = s.Dim() >= 2 ? s.y : 1;
    v.nz = s.Dim() >= 3 ? s.z : 1;
    v.margin = margin;
    v.px = v.nx + 2 * margin;
    v.py = v.ny + 2 * margin;
    v.pz = v.nz + 2 * margin;
    v.cells.assign(static_cast<std::size_t>(v.px * v.py * v.pz), 0);
    TELV::ForEachLine<std::uint8_t>(
        input, [&](const std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) {
            std::uint8_t* out = v.cells.data() + v.Index(0, y, z);
            for (std::int64_t i = 0; i < n; ++i) {
                const std::uint8_t b = line[i * step];
                out[i] = b == 1 ? 1 : b == 0 ? 2 : 0;
            }
        });
}

}  // namespace zarn::Impl
