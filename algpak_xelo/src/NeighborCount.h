// Per-pixel neighbour counts of the tool "countneighbors": for every pixel of
// a 2-D or 3-D image, how many pixels of a neighbourhood (the pixel itself
// included for the reflexive relations) stand in a relation to it, or how many
// different values its neighbours hold. Neighbours outside the image are never
// counted: the image is not extended. The result is one byte per pixel (the
// largest count is 27).
//
//   CountNeighborsImpl<CNeighborhood3dDiffN26, std::uint16_t, RelEqual>(src, dst);
//   CountDistinctImpl<CNeighborhood2dDiffN8, std::uint8_t>(src, dst);
//
// N is a neighbourhood table of Xelo/Utils/NeighborhoodTables.h (dx, dy, dz,
// c_nNeighbors; the 2-D tables have dz = 0). T is the unsigned sample type;
// source and result have the same size, which the caller guarantees. The
// relation counts of an interior row sum all offsets per pixel in blocks of
// 32 pixels (vector code, in 256-bit vectors where the processor has them),
// the rows at the border go offset by offset over the part of the row whose
// neighbours lie inside; no test per pixel either way. The distinct count
// walks the interior without bounds tests and the border with them, and
// keeps the at most 26 values of one pixel in a small array: no allocation
// per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "korlib2image/Image/CImage.h"

namespace Xelo {

// The relations: Holds(c, n) for centre c and neighbour n; c_start 1 when the
// pixel counts itself.
struct RelEqual {
    static constexpr std::uint8_t c_start = 1;
    template <class T> static bool Holds(T c, T n) { return n == c; }
};
struct RelNotEqual {
    static constexpr std::uint8_t c_start = 0;
    template <class T> static bool Holds(T c, T n) { return n != c; }
};
struct RelLower {
    static constexpr std::uint8_t c_start = 0;
    template <class T> static bool Holds(T c, T n) { return c < n; }
};
struct RelLowerEqual {
    static constexpr std::uint8_t c_start = 1;
    template <class T> static bool Holds(T c, T n) { return c <= n; }
};
struct RelGreater {
    static constexpr std::uint8_t c_start = 0;
    template <class T> static bool Holds(T c, T n) { return c > n; }
};
struct RelGreaterEqual {
    static constexpr std::uint8_t c_start = 1;
    template <class T> static bool Holds(T c, T n) { return c >= n; }
};

namespace NeighborCountDetail {

struct StGeometry {
    std::int64_t nx, ny, nz;     // sizes (1 on missing axes)
    std::int64_t sx, sy, sz;     // source byte strides
    std::int64_t tx, ty, tz;     // result byte strides
};

inline StGeometry GeometryOf(const TELV::CImage& src, const TELV::CImage& dst) {
    const auto& size = src.Size();
    const int dim = size.Dim();
    StGeometry g{};
    g.nx = size[0];
    g.ny = dim >= 2 ? size[1] : 1;
    g.nz = dim >= 3 ? size[2] : 1;
    g.sx = src.Stride()[0];
    g.sy = dim >= 2 ? src.Stride()[1] : 0;
    g.sz = dim >= 3 ? src.Stride()[2] : 0;
    g.tx = dst.Stride()[0];
    g.ty = dim >= 2 ? dst.Stride()[1] : 0;
    g.tz = dim >= 3 ? dst.Stride()[2] : 0;
    return g;
}

// True when N holds only offsets within the plane (dz = 0).
template <class N>
constexpr bool IsPlanar() {
    for (std::size_t k = 0; k < N::c_nNeighbors; ++k)
        if (N::dz[k] != 0) return false;
    return true;
}

// True when every neighbour of every pixel of row (y, z) but the two end
// pixels lies in the image. A neighbourhood that reaches into the slices
// above and below has no such row in a one-slice volume: there every row is
// a border row.
template <class N>
bool RowInside(const StGeometry& g, std::int64_t y, std::int64_t z) {
    if (y <= 0 || y + 1 >= g.ny) return false;
    if constexpr (IsPlanar<N>()) return true;
    else return z > 0 && z + 1 < g.nz;
}

// Walks every pixel, z outermost, and calls visit(pixel pointer, result
// pointer, offsets, inside) where inside(k) tells whether neighbour k lies in
// the image; interior pixels get a test that is always true.
template <class N, class Visit>
void Walk(const TELV::CImage& src, TELV::CImage& dst, Visit&& visit) {
    const StGeometry g = GeometryOf(src, dst);
    constexpr std::size_t K = N::c_nNeighbors;
    std::int64_t offset[K];
    for (std::size_t k = 0; k < K; ++k) offset[k] = N::dx[k] * g.sx + N::dy[k] * g.sy + N::dz[k] * g.sz;
    const std::uint8_t* sbase = src.Buffer().Ptr();
    std::uint8_t* tbase = dst.Buffer().Ptr();
    for (std::int64_t z = 0; z < g.nz; ++z)
        for (std::int64_t y = 0; y < g.ny; ++y) {
            const std::uint8_t* srow = sbase + y * g.sy + z * g.sz;
            std::uint8_t* trow = tbase + y * g.ty + z * g.tz;
            const bool rowInside = RowInside<N>(g, y, z);
            auto border = [&](std::int64_t x) {
                visit(srow + x * g.sx, trow + x * g.tx, offset, [&](std::size_t k) {
                    const std::int64_t a = x + N::dx[k], b = y + N::dy[k], c = z + N::dz[k];
                    return a >= 0 && a < g.nx && b >= 0 && b < g.ny && c >= 0 && c < g.nz;
                });
            };
            if (!rowInside || g.nx < 3) {
                for (std::int64_t x = 0; x < g.nx; ++x) border(x);
                continue;
            }
            border(0);
            for (std::int64_t x = 1; x + 1 < g.nx; ++x)
                visit(srow + x * g.sx, trow + x * g.tx, offset, [](std::size_t) { return true; });
            border(g.nx - 1);
        }
}

}  // namespace NeighborCountDetail

namespace NeighborCountDetail {

// t[x] += Holds(c[x], n[x]) over a run of packed samples (vectorised).
template <class T, class Rel>
void CountRun(const T* __restrict c, const T* __restrict n, std::uint8_t* __restrict t, std::int64_t count) {
    for (std::int64_t x = 0; x < count; ++x) t[x] += Rel::Holds(c[x], n[x]) ? 1 : 0;
}

// The same over samples and results with strides of their own.
template <class T, class Rel>
void CountRunStrided(const std::uint8_t* c, const std::uint8_t* n, std::uint8_t* t, std::int64_t count,
                     std::int64_t sx, std::int64_t tx) {
    for (std::int64_t x = 0; x < count; ++x)
        t[x * tx] += Rel::Holds(*reinterpret_cast<const T*>(c + x * sx), *reinterpret_cast<const T*>(n + x * sx)) ? 1 : 0;
}

// The interior run of a row, every neighbour inside: each result is summed
// in a register over all K offsets (unrolled; the offsets in samples from
// the centre), one vector loop over the run.
// One block of 32 results (a fixed trip count: vector code without a tail).
template <class T, class Rel, std::size_t... I>
[[gnu::always_inline]] inline void CountBlock(const T* __restrict c, const std::int64_t* __restrict o,
                                              std::uint8_t* __restrict t, std::index_sequence<I...>) {
    for (int x = 0; x < 32; ++x) {
        const T v = c[x];
        t[x] = static_cast<std::uint8_t>(Rel::c_start + (static_cast<std::uint8_t>(Rel::Holds(v, c[x + o[I]])) + ...));
    }
}

// The run in blocks of 32; the last block ends at the run's end and may
// overlap the one before (its results are written, not added, so the
// overlap is harmless). Runs shorter than a block go pixel by pixel.
template <class T, class Rel, std::size_t... I>
[[gnu::always_inline]] inline void CountInteriorBody(const T* c, const std::int64_t* off, std::uint8_t* t,
                                                     std::int64_t count, std::index_sequence<I...> seq) {
    const std::int64_t o[] = {off[I]...};
    if (count < 32) {
        for (std::int64_t x = 0; x < count; ++x) {
            const T v = c[x];
            t[x] = static_cast<std::uint8_t>(Rel::c_start +
                                             (static_cast<std::uint8_t>(Rel::Holds(v, c[x + o[I]])) + ...));
        }
        return;
    }
    std::int64_t x = 0;
    for (; x + 32 <= count; x += 32) CountBlock<T, Rel>(c + x, o, t + x, seq);
    if (x < count) CountBlock<T, Rel>(c + count - 32, o, t + count - 32, seq);
}

template <class T, class Rel, std::size_t K>
void CountInteriorRun(const T* c, const std::int64_t* off, std::uint8_t* t, std::int64_t count) {
    CountInteriorBody<T, Rel>(c, off, t, count, std::make_index_sequence<K>());
}

#if defined(__x86_64__)
// The same loop in 256-bit vectors, for processors that have them.
template <class T, class Rel, std::size_t K>
[[gnu::target("avx2")]] void CountInteriorRunAvx2(const T* c, const std::int64_t* off, std::uint8_t* t,
                                                  std::int64_t count) {
    CountInteriorBody<T, Rel>(c, off, t, count, std::make_index_sequence<K>());
}
#endif

// The interior loop for this processor.
template <class T, class Rel, std::size_t K>
auto InteriorRunFunction() -> void (*)(const T*, const std::int64_t*, std::uint8_t*, std::int64_t) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return &CountInteriorRunAvx2<T, Rel, K>;
#endif
    return &CountInteriorRun<T, Rel, K>;
}

}  // namespace NeighborCountDetail

// Row by row. An interior row of a packed image: all offsets summed per
// pixel in one pass, the two end pixels with bounds tests. Any other row:
// the counts start at the relation's start value, then each offset adds its
// comparisons over the part of the row whose neighbours lie in the image
// (none when the neighbour row lies outside).
template <class N, class T, class Rel>
void CountNeighborsImpl(const TELV::CImage& src, TELV::CImage& dst) {
    const NeighborCountDetail::StGeometry g = NeighborCountDetail::GeometryOf(src, dst);
    const bool packed = g.sx == static_cast<std::int64_t>(sizeof(T)) && g.tx == 1 && g.sy % sizeof(T) == 0 &&
                        g.sz % sizeof(T) == 0;
    constexpr std::size_t K = N::c_nNeighbors;
    // The neighbours' offsets in samples (packed images only).
    std::int64_t offset[K];
    for (std::size_t k = 0; k < K; ++k)
        offset[k] = packed ? (N::dx[k] * g.sx + N::dy[k] * g.sy + N::dz[k] * g.sz) / static_cast<std::int64_t>(sizeof(T))
                           : 0;
    const auto interior = NeighborCountDetail::InteriorRunFunction<T, Rel, K>();
    const std::uint8_t* sbase = src.Buffer().Ptr();
    std::uint8_t* tbase = dst.Buffer().Ptr();
    for (std::int64_t z = 0; z < g.nz; ++z)
        for (std::int64_t y = 0; y < g.ny; ++y) {
            const std::uint8_t* srow = sbase + y * g.sy + z * g.sz;
            std::uint8_t* trow = tbase + y * g.ty + z * g.tz;
            const bool rowInside = NeighborCountDetail::RowInside<N>(g, y, z);
            if (packed && rowInside && g.nx >= 3) {
                // Interior pixels of the row in one pass; the two end pixels by the runs below.
                interior(reinterpret_cast<const T*>(srow) + 1, offset, trow + 1, g.nx - 2);
                for (std::int64_t x : {std::int64_t(0), g.nx - 1}) {
                    const T v = *reinterpret_cast<const T*>(srow + x * g.sx);
                    std::uint8_t count = Rel::c_start;
                    for (std::size_t k = 0; k < K; ++k) {
                        const std::int64_t xx = x + N::dx[k];
                        if (xx >= 0 && xx < g.nx)
                            count += Rel::Holds(v, reinterpret_cast<const T*>(srow)[x + offset[k]]) ? 1 : 0;
                    }
                    trow[x] = count;
                }
                continue;
            }
            for (std::int64_t x = 0; x < g.nx; ++x) trow[x * g.tx] = Rel::c_start;
            for (std::size_t k = 0; k < N::c_nNeighbors; ++k) {
                const std::int64_t dx = N::dx[k], yy = y + N::dy[k], zz = z + N::dz[k];
                if (yy < 0 || yy >= g.ny || zz < 0 || zz >= g.nz) continue;
                const std::int64_t x0 = dx < 0 ? -dx : 0, x1 = dx > 0 ? g.nx - dx : g.nx;
                if (x1 <= x0) continue;
                const std::uint8_t* c = srow + x0 * g.sx;
                const std::uint8_t* n = sbase + yy * g.sy + zz * g.sz + (x0 + dx) * g.sx;
                std::uint8_t* t = trow + x0 * g.tx;
                if (packed)
                    NeighborCountDetail::CountRun<T, Rel>(reinterpret_cast<const T*>(c), reinterpret_cast<const T*>(n),
                                                          t, x1 - x0);
                else
                    NeighborCountDetail::CountRunStrided<T, Rel>(c, n, t, x1 - x0, g.sx, g.tx);
            }
        }
}

template <class N, class T>
void CountDistinctImpl(const TELV::CImage& src, TELV::CImage& dst) {
    NeighborCountDetail::Walk<N>(src, dst, [](const std::uint8_t* p, std::uint8_t* t, const std::int64_t* offset,
                                              auto&& inside) {
        T seen[N::c_nNeighbors];
        std::uint8_t n = 0;
        for (std::size_t k = 0; k < N::c_nNeighbors; ++k) {
            if (!inside(k)) continue;
            const T v = *reinterpret_cast<const T*>(p + offset[k]);
            bool known = false;
            for (std::uint8_t i = 0; i < n; ++i) known |= seen[i] == v;
            if (!known) seen[n++] = v;
        }
        *t = n;
    });
}

}  // namespace Xelo
