/*
 * Moves pixel rows from a file descriptor or from memory into an image's rows, swapping sample
 * bytes or splitting interleaved colour into three planes on the way. ReadRows reads straight into
 * the image and swaps in place. ReadInterleavedRows reads chunks into the caller's buffer and
 * gives each to DeinterleaveRows, with the target moved down by Advanced. Split picks the widest
 * splitter the processor supports, and each vector splitter hands its leftover pixels to the next
 * narrower one. The only state kept here between calls is the result of that processor check.
 */
#include "korlib2image/ImageIO/RowsIntoImage.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV::Impl {

namespace {

// Bytes of the file read at a time for rows that are split into planes: the
// buffer stays in the cache between the read and the copy out of it.
constexpr std::int64_t c_chunkBytes = std::int64_t(1) << 20;

// Each sample is copied out and back with memcpy, so p need not be aligned for T. Any T that is
// not 2 bytes wide takes the 32-bit swap, so T must be an unsigned integer of 2 or 4 bytes: 01 02
// becomes 02 01, and 01 02 03 04 becomes 04 03 02 01.
template <class T>
void SwapAll(unsigned char* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
        else v = __builtin_bswap32(v);
        std::memcpy(p + i * sizeof(T), &v, sizeof(T));
    }
}

// n pixels of three samples into three planes.
void SplitScalar(const unsigned char* s, std::size_t n, unsigned char* r, unsigned char* g, unsigned char* b) {
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = s[3 * i];
        g[i] = s[3 * i + 1];
        b[i] = s[3 * i + 2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// 16 pixels (48 bytes) at a time with byte shuffles.
__attribute__((target("ssse3"))) void SplitSsse3(const unsigned char* s, std::size_t n, unsigned char* r,
                                                  unsigned char* g, unsigned char* b) {
    // For each output plane and each of the three 16-byte inputs: which byte
    // of the input goes where (-1: none).
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Red samples lie at offsets 0, 3, 6 and so on up to 45 of the 48 bytes. That of pixel 6 is at
    // 18, byte 2 of the second input, hence the 2 in position 6; that of pixel 11 is at 33, byte 1
    // of the third.
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    std::size_t i = 0;
    // A step runs only with 16 whole pixels left, so neither the 48 bytes loaded nor the 16 stored
    // per plane pass the end of the buffers.
    for (; i + 16 <= n; i += 16) {
        const unsigned char* p = s + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // The shuffle writes zero for an index of -1, and the three masks of a plane fill each
        // output position from exactly one input, so OR joins the parts without mixing bytes.
        const __m128i vr = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(c, r1)),
                                        _mm_shuffle_epi8(d, r2));
        const __m128i vg = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(c, g1)),
                                        _mm_shuffle_epi8(d, g2));
        const __m128i vb = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(c, b1)),
                                        _mm_shuffle_epi8(d, b2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), vr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), vg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), vb);
    }
    SplitScalar(s + 3 * i, n - i, r + i, g + i, b + i);
}

// The 256-bit byte shuffle works within each 128-bit half and moves nothing between them, so both
// halves need the same 16-byte pattern.
__attribute__((target("avx2"))) inline __m256i Twice(__m128i m) {
    return _mm256_broadcastsi128_si256(m);
}

// 16 bytes at p in the low half of a register, those 48 bytes on in the high half.
__attribute__((target("avx2"))) inline __m256i Halves(const unsigned char* p) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(q)), _mm_loadu_si128(q + 3), 1);
}

// 32 pixels (96 bytes) at a time: the shuffles above in both halves of the
// registers, pixels 0-15 in the low half and 16-31 in the high one.
__attribute__((target("avx2"))) void SplitAvx2(const unsigned char* s, std::size_t n, unsigned char* r,
                                                unsigned char* g, unsigned char* b) {
    const __m256i r0 = Twice(_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i r1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1));
    const __m256i r2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
    const __m256i g0 = Twice(_mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i g1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1));
    const __m256i g2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
    const __m256i b0 = Twice(_mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i b1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1));
    const __m256i b2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // Of the 96 bytes, a holds 0-15 and 48-63, c 16-31 and 64-79, d 32-47 and 80-95. Each half
        // thus sees a complete 48-byte block, and the results come out in pixel order without a
        // further permutation.
        const __m256i a = Halves(s + 3 * i), c = Halves(s + 3 * i + 16), d = Halves(s + 3 * i + 32);
        const __m256i vr = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, r0), _mm256_shuffle_epi8(c, r1)),
                                           _mm256_shuffle_epi8(d, r2));
        const __m256i vg = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, g0), _mm256_shuffle_epi8(c, g1)),
                                           _mm256_shuffle_epi8(d, g2));
        const __m256i vb = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, b0), _mm256_shuffle_epi8(c, b1)),
                                           _mm256_shuffle_epi8(d, b2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), vr);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + i), vg);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), vb);
    }
    // Up to 31 pixels remain. With n = 120 the loop above takes 96, the SSSE3 loop 16 and the
    // scalar one the last 8.
    SplitSsse3(s + 3 * i, n - i, r + i, g + i, b + i);
}
#endif

void Split(const unsigned char* s, std::size_t n, unsigned char* r, unsigned char* g, unsigned char* b) {
#if defined(__x86_64__) || defined(__i386__)
    // Checked once, on the first call. The vector versions are compiled for their own instruction
    // sets and would stop the program with an illegal instruction on a processor without them, so
    // they must be called only behind these tests.
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) return SplitAvx2(s, n, r, g, b);
    if (ssse3) return SplitSsse3(s, n, r, g, b);
#endif
    SplitScalar(s, n, r, g, b);
}

StRowTarget Advanced(const StRowTarget& t, std::int64_t rows) {
    StRowTarget a = t;
    // Unused planes stay null, so a target of one plane can be advanced too.
    for (unsigned char*& p : a.planes)
        if (p != nullptr) p += rows * t.rowStride;
    return a;
}

}  // namespace

// Any other width, such as 1, leaves the samples as they are.
void SwapSamples(unsigned char* samples, std::size_t count, int sampleBytes) {
    if (sampleBytes == 2) SwapAll<std::uint16_t>(samples, count);
    else if (sampleBytes == 4) SwapAll<std::uint32_t>(samples, count);
}

// Uses the first plane only. On false, rows read before the failure stay in the image.
bool ReadRows(int fd, std::uint64_t at, std::int64_t rows, std::int64_t rowBytes, const StRowTarget& target,
              int sampleBytes, bool swap) {
    unsigned char* plane = target.planes[0];
    const auto row = static_cast<std::uint64_t>(rowBytes);
    if (target.rowStride == rowBytes) {
        // The rows lie one after the other in the image too: one read.
        if (!PreadBytes(fd, plane, row * static_cast<std::uint64_t>(rows), at)) return false;
        if (swap) SwapSamples(plane, static_cast<std::size_t>(rows * rowBytes / sampleBytes), sampleBytes);
        return true;
    }
    for (std::int64_t y = 0; y < rows; ++y) {
        unsigned char* dst = plane + y * target.rowStride;
        if (!PreadBytes(fd, dst, row, at + row * static_cast<std::uint64_t>(y))) return false;
        if (swap) SwapSamples(dst, static_cast<std::size_t>(rowBytes / sampleBytes), sampleBytes);
    }
    return true;
}

void DeinterleaveRows(const unsigned char* source, std::int64_t rows, std::int64_t width, const StRowTarget& target) {
    // Without gaps between the image's rows the whole block is split as one run, so the slower
    // leftover path is taken once instead of at the end of every row.
    if (target.rowStride == width) {
        Split(source, static_cast<std::size_t>(rows * width), target.planes[0], target.planes[1], target.planes[2]);
        return;
    }
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t o = y * target.rowStride;
        Split(source + y * width * 3, static_cast<std::size_t>(width), target.planes[0] + o, target.planes[1] + o,
              target.planes[2] + o);
    }
}

bool ReadInterleavedRows(int fd, std::uint64_t at, std::int64_t rows, std::int64_t width,
                         const StRowTarget& target, std::vector<unsigned char>& buffer) {
    const std::int64_t rowBytes = 3 * width;
    // Whole rows per chunk: a width of 1000 gives 3000 bytes a row and 349 rows a chunk, so 1000
    // rows are read as 349, 349 and 302. A row longer than c_chunkBytes still goes in one piece,
    // the buffer then growing beyond that size.
    const std::int64_t perChunk = std::max<std::int64_t>(1, c_chunkBytes / rowBytes);
    for (std::int64_t y = 0; y < rows; y += perChunk) {
        const std::int64_t n = std::min(perChunk, rows - y);
        const auto bytes = static_cast<std::size_t>(n * rowBytes);
        // The buffer never shrinks, and the first chunk is the largest, so it grows at most once
        // per call and a caller that passes it again reuses the memory.
        if (buffer.size() < bytes) buffer.resize(bytes);
        if (!PreadBytes(fd, buffer.data(), bytes, at + static_cast<std::uint64_t>(y * rowBytes))) return false;
        DeinterleaveRows(buffer.data(), n, width, Advanced(target, y));
    }
    return true;
}

}  // namespace TELV::Impl
