// The chessboard distance transform of one phase of a binary image (8
// neighbours in 2-D, 26 in 3-D) by two raster passes with unit weights, on
// raw pixel data: every pixel of the measured phase (input byte equal to the
// foreground value) gets min(65533, its chessboard distance to the nearest
// pixel of the other phase), every other pixel 0. Positions outside the
// image belong to neither phase, so an image without any other-phase pixel
// is 65533 throughout.
//
// The forward pass takes, per measured pixel, the minimum of n + 1 over the
// backward half of the neighbourhood (the neighbours before it in raster
// order) and 65533; the backward pass lowers every non-zero pixel to n + 1
// over the forward half. Since each pass only takes minima, the order in
// which a half's neighbours are read does not change the result; the passes
// read them row by row: first the finished rows before (after) the current
// one, three neighbours each, in one vectorisable sweep, then the one
// neighbour inside the row.
//
//   TELV::Algo::Chessboard::StLayout l{X, Y, Z, outStrideY, outStrideZ, inStrideY, inStrideZ,
//                                      outStrideX, inStrideX};   // elements
//   std::vector<std::uint16_t> row(X);
//   if (TELV::Algo::Chessboard::Forward(out, in, 1, l, row.data(), hooks))
//       TELV::Algo::Chessboard::Backward(out, l, row.data(), hooks);
//
// Hooks: hooks.RowDone() after every row of a pass; it answers false to stop
// the pass there (the pass then returns false). Every stride is given in
// elements, x included (1 when left out): rows whose pixels lie apart (padded
// pixels, or volumes stored with z fastest) are walked with their stride;
// rows with x contiguous in both images take loops the compiler vectorises.
#pragma once

#include <algorithm>
#include <cstdint>

namespace TELV::Algo::Chessboard {

constexpr std::uint16_t c_nCeiling = 0xFFFD;

struct StLayout {
    std::int64_t sx, sy, sz;        // extents (sz = 1 for a planar image)
    std::int64_t outY, outZ;        // element strides of the output (unsigned 16-bit)
    std::int64_t inY, inZ;          // element strides of the input (bytes)
    std::int64_t outX = 1, inX = 1; // element strides along x
};

namespace Impl {

// The x stride of a pass: a compile-time 1 for contiguous rows, else the
// layout's.
template <bool Unit>
struct CStep {
    std::int64_t s;
    std::int64_t operator()() const {
        if constexpr (Unit)
            return 1;
        else
            return s;
    }
};

// acc[x] = min(acc[x], min(row[x-1], row[x], row[x+1]) + 1) over the row's
// extent (neighbours outside the row are left out); row's pixels lie step
// elements apart.
template <bool Unit>
inline void MinOfThree(std::uint16_t* acc, const std::uint16_t* row, std::int64_t n, CStep<Unit> step) {
    const std::int64_t s = step();
    if (n == 1) {
        acc[0] = std::min<std::uint16_t>(acc[0], static_cast<std::uint16_t>(row[0] + 1));
        return;
    }
    acc[0] = std::min<std::uint16_t>(acc[0], static_cast<std::uint16_t>(std::min(row[0], row[s]) + 1));
    for (std::int64_t x = 1; x < n - 1; ++x) {
        const std::uint16_t m = std::min(std::min(row[(x - 1) * s], row[x * s]), row[(x + 1) * s]);
        acc[x] = std::min<std::uint16_t>(acc[x], static_cast<std::uint16_t>(m + 1));
    }
    acc[n - 1] = std::min<std::uint16_t>(acc[n - 1],
                                         static_cast<std::uint16_t>(std::min(row[(n - 2) * s], row[(n - 1) * s]) + 1));
}

// Folds the finished rows next to row (y, z) on the side dy/dz = step (-1
// before, +1 after) into acc: the row at y + step in the same slice and the
// rows y - 1 .. y + 1 of the slice z + step.
template <bool Unit>
inline void FoldNeighbourRows(std::uint16_t* acc, const std::uint16_t* out, const StLayout& l, std::int64_t y,
                              std::int64_t z, int step) {
    const CStep<Unit> sx{l.outX};
    const std::int64_t ny = y + step;
    if (ny >= 0 && ny < l.sy) MinOfThree(acc, out + ny * l.outY + z * l.outZ, l.sx, sx);
    const std::int64_t nz = z + step;
    if (nz < 0 || nz >= l.sz) return;
    for (std::int64_t yy = std::max<std::int64_t>(0, y - 1); yy <= std::min(l.sy - 1, y + 1); ++yy)
        MinOfThree(acc, out + yy * l.outY + nz * l.outZ, l.sx, sx);
}

template <bool Unit, class Hooks>
bool Forward(std::uint16_t* out, const std::uint8_t* in, std::uint8_t foreground, const StLayout& l,
             std::uint16_t* row, Hooks& hooks) {
    const CStep<Unit> so{l.outX}, si{l.inX};
    for (std::int64_t z = 0; z < l.sz; ++z) {
        for (std::int64_t y = 0; y < l.sy; ++y) {
            std::fill(row, row + l.sx, c_nCeiling);
            FoldNeighbourRows<Unit>(row, out, l, y, z, -1);
            std::uint16_t* o = out + y * l.outY + z * l.outZ;
            const std::uint8_t* i = in + y * l.inY + z * l.inZ;
            std::uint16_t left = c_nCeiling;  // the value of x - 1 plus one (none before x = 0)
            for (std::int64_t x = 0; x < l.sx; ++x) {
                const std::uint16_t m = std::min(row[x], left);
                const std::uint16_t d = i[x * si()] == foreground ? m : std::uint16_t(0);
                o[x * so()] = d;
                left = static_cast<std::uint16_t>(d + 1);
            }
            if (!hooks.RowDone()) return false;
        }
    }
    return true;
}

template <bool Unit, class Hooks>
bool Backward(std::uint16_t* out, const StLayout& l, std::uint16_t* row, Hooks& hooks) {
    const CStep<Unit> so{l.outX};
    for (std::int64_t z = l.sz - 1; z >= 0; --z) {
        for (std::int64_t y = l.sy - 1; y >= 0; --y) {
            std::fill(row, row + l.sx, std::uint16_t(0xFFFF));
            FoldNeighbourRows<Unit>(row, out, l, y, z, +1);
            std::uint16_t* o = out + y * l.outY + z * l.outZ;
            std::uint32_t right = 0xFFFFu;  // the value of x + 1 plus one (none after the last x)
            for (std::int64_t x = l.sx - 1; x >= 0; --x) {
                const std::uint16_t v0 = o[x * so()];
                std::uint32_t v = std::min<std::uint32_t>(std::min<std::uint32_t>(v0, row[x]), right);
                v = v0 != 0 ? v : 0u;
                o[x * so()] = static_cast<std::uint16_t>(v);
                right = v + 1u;
            }
            if (!hooks.RowDone()) return false;
        }
    }
    return true;
}

}  // namespace Impl

// The forward pass; rows in raster order (z, then y ascending), x ascending.
// row: a buffer of sx elements. Returns false when a hook stopped it.
template <class Hooks>
bool Forward(std::uint16_t* out, const std::uint8_t* in, std::uint8_t foreground, const StLayout& l,
             std::uint16_t* row, Hooks& hooks) {
    if (l.outX == 1 && l.inX == 1) return Impl::Forward<true>(out, in, foreground, l, row, hooks);
    return Impl::Forward<false>(out, in, foreground, l, row, hooks);
}

// The backward pass over the output of the forward pass; rows in reverse
// raster order, x descending; pixels of value 0 stay 0.
template <class Hooks>
bool Backward(std::uint16_t* out, const StLayout& l, std::uint16_t* row, Hooks& hooks) {
    if (l.outX == 1) return Impl::Backward<true>(out, l, row, hooks);
    return Impl::Backward<false>(out, l, row, hooks);
}

}  // namespace TELV::Algo::Chessboard
