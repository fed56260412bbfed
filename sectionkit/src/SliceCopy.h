// Cache-aware gathering of one plane of a strided volume into a dense,
// row-major slice buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SectionKit::Impl {

template <std::size_t B>
struct StElement {
    unsigned char b[B];
};

// out[r * C + c] = element at src + r * sr + c * sc, for r < R, c < C, each
// element of B bytes. The output is written in tiles of one cache line of
// columns by up to TR rows, so that every output line is completed while it
// is in the first-level cache; inside a tile the source is walked along the
// rows, which is the contiguous direction for the XY and XZ planes of an
// x-fastest image and a long constant-stride stream for the YZ plane.
template <std::size_t B>
void GatherPlaneT(unsigned char* out, const unsigned char* src, std::int64_t R, std::int64_t C, std::int64_t sr,
                  std::int64_t sc) {
    using E = StElement<B>;
    if (R <= 0 || C <= 0) return;
    if (sc == std::int64_t(B)) {
        // Columns contiguous on both sides: one block copy per row.
        for (std::int64_t r = 0; r < R; ++r)
            std::memcpy(out + r * C * std::int64_t(B), src + r * sr, static_cast<std::size_t>(C) * B);
        return;
    }
    constexpr std::int64_t TC = B >= 64 ? 1 : std::int64_t(64 / B);
    // Rows per tile: the tile's output lines (TR of them, one line each)
    // stay far below the first-level cache.
    const std::int64_t TR = sr == std::int64_t(B) ? 256 : 512;
    for (std::int64_t r0 = 0; r0 < R; r0 += TR) {
        const std::int64_t r1 = std::min(R, r0 + TR);
        for (std::int64_t c0 = 0; c0 < C; c0 += TC) {
            const std::int64_t c1 = std::min(C, c0 + TC);
            for (std::int64_t c = c0; c < c1; ++c) {
                const unsigned char* s = src + c * sc;
                E* o = reinterpret_cast<E*>(out) + c;
                for (std::int64_t r = r0; r < r1; ++r) {
                    E e;
                    std::memcpy(&e, s + r * sr, B);
                    std::memcpy(o + r * C, &e, B);
                }
            }
        }
    }
}

// The same for any element width (one dispatch per plane, not per pixel).
inline void GatherPlane(unsigned char* out, const unsigned char* src, std::int64_t R, std::int64_t C,
                        std::int64_t sr, std::int64_t sc, int bytes) {
    switch (bytes) {
        case 1: GatherPlaneT<1>(out, src, R, C, sr, sc); return;
        case 2: GatherPlaneT<2>(out, src, R, C, sr, sc); return;
        case 3: GatherPlaneT<3>(out, src, R, C, sr, sc); return;
        case 4: GatherPlaneT<4>(out, src, R, C, sr, sc); return;
        case 6: GatherPlaneT<6>(out, src, R, C, sr, sc); return;
        case 8: GatherPlaneT<8>(out, src, R, C, sr, sc); return;
        case 12: GatherPlaneT<12>(out, src, R, C, sr, sc); return;
        case 16: GatherPlaneT<16>(out, src, R, C, sr, sc); return;
        default: break;
    }
    if (R <= 0 || C <= 0 || bytes <= 0) return;
    for (std::int64_t r = 0; r < R; ++r)
        for (std::int64_t c = 0; c < C; ++c)
            std::memcpy(out + (r * C + c) * bytes, src + r * sr + c * sc, static_cast<std::size_t>(bytes));
}

}  // namespace SectionKit::Impl
