// Pieces shared by the two labeling passes (by runs and by block rows): the
// flat union-find over provisional labels, the image geometry as plain
// numbers, and reading a window of a row's bit set.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {
namespace LabelingCommon {

constexpr std::uint32_t c_nMaxLabel = 0xFFFFFFFFu;

// Between two slices (or slice pairs): one step on the progress sink (may be
// null), and the labelling ends with a TELV::CException "The labelling was
// cancelled." when the sink asks it to stop.
inline void SliceDone(TELV::IProgress* progress) {
    if (progress == nullptr) return;
    if (progress->IsCanceled())
        throw TELV::CException("Xelo::CLabelingReconstruct::DoLabeling", "The labelling was cancelled.", nullptr);
    progress->Step(1, nullptr);
}

// Root of a label, halving the path on the way.
inline std::uint32_t FindRoot(std::uint32_t* t, std::uint32_t l) {
    while (t[l] != l) {
        t[l] = t[t[l]];
        l = t[l];
    }
    return l;
}

// Joins the set of label o to the set whose root is r; returns the root of
// the joined set (the smaller of the two roots).
inline std::uint32_t Join(std::uint32_t* t, std::uint32_t r, std::uint32_t o) {
    const std::uint32_t ro = FindRoot(t, o);
    if (ro == r) return r;
    if (ro < r) {
        t[r] = ro;
        return ro;
    }
    t[ro] = r;
    return r;
}

// Extents (1 for a missing axis) and byte strides (0 for a missing axis).
struct StGeometry {
    std::int64_t X, Y, Z;
    std::int64_t sx, sy, sz;
};

inline StGeometry GeometryOf(const TELV::CImage& image) {
    const auto& s = image.Size();
    const int dim = s.Dim();
    return {s.x,
            dim >= 2 ? std::int64_t(s.y) : 1,
            dim >= 3 ? std::int64_t(s.z) : 1,
            image.Stride().x,
            dim >= 2 ? std::int64_t(image.Stride().y) : 0,
            dim >= 3 ? std::int64_t(image.Stride().z) : 0};
}

// `len` (at most 57) bits of a bit set from bit s on.
inline std::uint64_t BitWindow(const std::uint64_t* bits, std::int64_t s, std::int64_t len) {
    std::uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(bits) + (s >> 3), sizeof v);
    return (v >> (s & 7)) & ((std::uint64_t(1) << len) - 1);
}

// Pixels 64 w to 64 w + 63 of a row (bytes `step` apart, X pixels) as a
// bit set: bit i is set when pixel 64 w + i holds Phase; bits past the row
// are 0. A whole word of a contiguous row is compared sixteen bytes at a time.
template <std::uint8_t Phase>
inline std::uint64_t PhaseWord(const unsigned char* in, std::int64_t w, std::int64_t X, std::int64_t step) {
    if (step == 1 && (w + 1) * 64 <= X) {
        const __m128i phase = _mm_set1_epi8(static_cast<char>(Phase));
        auto mask16 = [&](const unsigned char* q) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), phase))));
        };
        const unsigned char* q = in + w * 64;
        return mask16(q) | (mask16(q + 16) << 16) | (mask16(q + 32) << 32) | (mask16(q + 48) << 48);
    }
    std::uint64_t m = 0;
    const std::int64_t end = std::min(X, (w + 1) * 64);
    for (std::int64_t x = w * 64; x < end; ++x)
        if (in[x * step] == Phase) m |= std::uint64_t(1) << (x - w * 64);
    return m;
}

// The runs [pos[2i], pos[2i+1]) of a row bit set of `words` words, bit i
// standing for pixel i + first; returns their number. A run that reaches
// the last bit is closed after it when closeAtEnd is set (a set whose last
// bit is always clear needs no such close). pos needs room for one entry
// per pixel and one more.
inline std::size_t RowRuns(const std::uint64_t* bits, std::int64_t words, std::int32_t first, bool closeAtEnd,
                           std::int32_t* pos) {
    std::size_t k = 0;
    std::uint64_t carry = 0;
    for (std::int64_t w = 0; w < words; ++w) {
        const std::uint64_t b = bits[w];
        std::uint64_t edges = b ^ ((b << 1) | carry);
        carry = b >> 63;
        const std::int32_t base = static_cast<std::int32_t>(w * 64) + first;
        while (edges) {
            pos[k++] = base + __builtin_ctzll(edges);
            edges &= edges - 1;
        }
    }
    if (closeAtEnd && carry) pos[k++] = static_cast<std::int32_t>(words * 64) + first;
    return k / 2;
}

}  // namespace LabelingCommon
}  // namespace Xelo
