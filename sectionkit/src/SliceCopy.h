// Cache-aware gathering of one plane of a strided volume into a dense,
// row-major slice buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korlib2image/Image/RegisterTranspose.h"

namespace SectionKit::Impl {

template <std::size_t B>
struct StElement {
    unsigned char b[B];
};

#if defined(__SSE2__)
using TELV::Impl::Transpose16;

// out[r * C + c] = src[r * B + c * sc]: the source is contiguous along the
// output rows (XY and XZ planes of an x-fastest image). Blocks of K x K go
// through registers, walked in tiles of one cache line of output columns;
// the ragged edges element by element.
template <std::size_t B>
void TransposeContiguousRows(unsigned char* out, const unsigned char* src, std::int64_t R, std::int64_t C,
                             std::int64_t sc) {
    constexpr std::int64_t K = 16 / std::int64_t(B);
    constexpr std::int64_t TR = 64;
    const std::int64_t RK = R - R % K, CK = C - C % K;
    const std::int64_t ds = C * std::int64_t(B);
    for (std::int64_t r0 = 0; r0 < RK; r0 += TR) {
        const std::int64_t r1 = std::min(RK, r0 + TR);
        for (std::int64_t c = 0; c < CK; c += K)
            for (std::int64_t r = r0; r < r1; r += K)
                Transpose16<B>(src + c * sc + r * std::int64_t(B), sc, out + r * ds + c * std::int64_t(B), ds);
    }
    auto one = [&](std::int64_t r, std::int64_t c) {
        std::memcpy(out + r * ds + c * std::int64_t(B), src + r * std::int64_t(B) + c * sc, B);
    };
    for (std::int64_t r = 0; r < RK; ++r)
        for (std::int64_t c = CK; c < C; ++c) one(r, c);
    for (std::int64_t r = RK; r < R; ++r)
        for (std::int64_t c = 0; c < C; ++c) one(r, c);
}
#endif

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
#if defined(__SSE2__)
    if constexpr (B == 1 || B == 2 || B == 4 || B == 8) {
        if (sr == std::int64_t(B)) {
            TransposeContiguousRows<B>(out, src, R, C, sc);
            return;
        }
    }
#endif
    // Neither side contiguous (the YZ plane of an x-fastest image): every
    // element lies in a cache line of its own, so the walk is bound by the
    // memory traffic. Columns are taken one cache line of output at a time
    // (those output lines stay in the second-level cache), each column's
    // elements read down the rows as one long constant-stride stream with the
    // lines a few dozen rows ahead requested early.
    constexpr std::int64_t TC = B >= 64 ? 1 : std::int64_t(64 / B);
    constexpr std::int64_t ahead = 32;
    for (std::int64_t c0 = 0; c0 < C; c0 += TC) {
        const std::int64_t c1 = std::min(C, c0 + TC);
        for (std::int64_t c = c0; c < c1; ++c) {
            const unsigned char* s = src + c * sc;
            E* o = reinterpret_cast<E*>(out) + c;
            for (std::int64_t r = 0; r < R; ++r) {
                if (r + ahead < R) __builtin_prefetch(s + (r + ahead) * sr);
                E e;
                std::memcpy(&e, s + r * sr, B);
                std::memcpy(o + r * C, &e, B);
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
