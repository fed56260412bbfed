// Transposes small blocks of pixels in SSE2 registers, for the copies between
// image layouts (PEXA bodies and images, slices and their planes).
//
// A block is K x K elements of B bytes (K = 16 / B, one 16-byte register per
// row): row i of the source (K elements at src + i * ss) becomes column i of
// the destination (rows at dst + j * ds). log2(K) rounds of interleaving the
// first half of the rows with the second half give the transpose.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace TELV::Impl {

template <std::size_t B>
inline __m128i UnpackLo(__m128i a, __m128i b) {
    if constexpr (B == 1) return _mm_unpacklo_epi8(a, b);
    if constexpr (B == 2) return _mm_unpacklo_epi16(a, b);
    if constexpr (B == 4) return _mm_unpacklo_epi32(a, b);
    return _mm_unpacklo_epi64(a, b);
}

template <std::size_t B>
inline __m128i UnpackHi(__m128i a, __m128i b) {
    if constexpr (B == 1) return _mm_unpackhi_epi8(a, b);
    if constexpr (B == 2) return _mm_unpackhi_epi16(a, b);
    if constexpr (B == 4) return _mm_unpackhi_epi32(a, b);
    return _mm_unpackhi_epi64(a, b);
}

// Stream: the destination rows (16-byte aligned) are written past the
// caches, for large destinations whose lines the caller completes in a row
// and that are not read again soon; the caller fences (_mm_sfence) before the
// memory is used.
template <std::size_t B, bool Stream = false>
inline void Transpose16(const unsigned char* src, std::int64_t ss, unsigned char* dst, std::int64_t ds) {
    constexpr int K = 16 / static_cast<int>(B);
    // Every loop is unrolled whole, so that the rows stay in registers: left
    // as loops (as -O2 leaves them), the rows go through the stack and the
    // transpose takes twice as long.
    __m128i r[K];
    __m128i o[K];
#pragma GCC unroll 16
    for (int i = 0; i < K; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * ss));
#pragma GCC unroll 4
    for (int round = 1; round < K; round <<= 1) {
#pragma GCC unroll 8
        for (int i = 0; i < K / 2; ++i) {
            o[2 * i] = UnpackLo<B>(r[i], r[i + K / 2]);
            o[2 * i + 1] = UnpackHi<B>(r[i], r[i + K / 2]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < K; ++i) r[i] = o[i];
    }
#pragma GCC unroll 16
    for (int i = 0; i < K; ++i) {
        if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i * ds), r[i]);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * ds), r[i]);
    }
}

}  // namespace TELV::Impl

#endif
