// Pixel counts and bounding boxes of every label number of a label image in
// one pass, shared by the labeling-data extraction of the Xelo and the Zarn
// measurement libraries. The fronts keep their own checks, messages and
// records; this core only walks the pixels.
//
//   TELV::Algo::StLabelBoxes boxes;
//   boxes.Reset(n, extents);                    // labels 0 .. n-1, more grow on demand
//   TELV::Algo::AccumulateLabelBoxes<std::uint16_t>(data, extents, strides, dim, boxes);
//   // boxes.count[v], boxes.lo[a][v], boxes.hi[a][v]: first and last coordinate
//
// Pixels are visited z, y, x (x innermost) and read through byte strides.
// Along a row a run of equal labels is handled at once: its length goes to the
// count, its ends to the x bounds and the row's y and z to their bounds once.
// Only the first `dim` axes are tracked; the bounds of the others keep their
// start values (lo = the extent of the axis, hi = 0), as do those of labels
// that occur nowhere. A label value at or beyond the current number of labels
// grows every sequence to value + 1 entries. A value above `limit` stops the
// walk: the function returns false with its position in `stop` (the counts
// then cover the pixels before it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TELV::Algo {

struct StLabelBoxes {
    std::vector<std::uint64_t> count;
    std::vector<std::int64_t> lo[3];
    std::vector<std::int64_t> hi[3];
    std::int64_t start[3] = {0, 0, 0};
    std::int64_t stop[3] = {0, 0, 0};

    void Reset(std::size_t labels, const std::int64_t extents[3]) {
        count.assign(labels, 0);
        for (int a = 0; a < 3; ++a) {
            start[a] = extents[a];
            lo[a].assign(labels, extents[a]);
            hi[a].assign(labels, 0);
        }
    }
    void Grow(std::size_t labels) {
        count.resize(labels, 0);
        for (int a = 0; a < 3; ++a) {
            lo[a].resize(labels, start[a]);
            hi[a].resize(labels, 0);
        }
    }
};

template <class T>
bool AccumulateLabelBoxes(const unsigned char* data, const std::int64_t extents[3], const std::int64_t strides[3],
                          int dim, StLabelBoxes& b, std::uint64_t limit = ~std::uint64_t{0}) {
    const std::int64_t nx = extents[0], ny = extents[1], nz = extents[2], sx = strides[0];
    std::uint64_t* count = b.count.data();
    std::int64_t *lox = b.lo[0].data(), *hix = b.hi[0].data();
    std::size_t labels = b.count.size();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            const unsigned char* row = data + y * strides[1] + z * strides[2];
            std::int64_t x = 0;
            while (x < nx) {
                const T v = *reinterpret_cast<const T*>(row + x * sx);
                const std::int64_t first = x;
                ++x;
                while (x < nx && *reinterpret_cast<const T*>(row + x * sx) == v) ++x;
                const std::size_t k = static_cast<std::size_t>(v);
                if (k >= labels) {
                    if (static_cast<std::uint64_t>(k) > limit) {
                        b.stop[0] = first;
                        b.stop[1] = y;
                        b.stop[2] = z;
                        return false;
                    }
                    b.Grow(k + 1);
                    labels = k + 1;
                    count = b.count.data();
                    lox = b.lo[0].data();
                    hix = b.hi[0].data();
                }
                count[k] += static_cast<std::uint64_t>(x - first);
                if (first < lox[k]) lox[k] = first;
                if (x - 1 > hix[k]) hix[k] = x - 1;
                if (dim >= 2) {
                    if (y < b.lo[1][k]) b.lo[1][k] = y;
                    if (y > b.hi[1][k]) b.hi[1][k] = y;
                }
                if (dim >= 3) {
                    if (z < b.lo[2][k]) b.lo[2][k] = z;
                    if (z > b.hi[2][k]) b.hi[2][k] = z;
                }
            }
        }
    return true;
}

}  // namespace TELV::Algo
