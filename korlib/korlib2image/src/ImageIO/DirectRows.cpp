/*
 * Moves rows of raw pixels from a file descriptor or from memory into the strided channel planes
 * of an image, unpacking bits, swapping bytes, reordering channels and applying lookup tables on
 * the way. StRowSource describes the rows as stored and StImageRows the place they go to. PutRows
 * picks a row function for the layout once a call, and EachRow runs it over the rows, flipping
 * them if they are stored bottom up. ReadRows chooses between a read straight into the image, the
 * file's mapping and a buffer; the last two pass their bytes to PutRows. Strides and plane offsets
 * are in bytes throughout.
 */
#include "korlib2image/ImageIO/DirectRows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/MappedBytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace TELV::Impl {

namespace {

// For samples of 2 or 4 bytes only; GreyRow deals with one-byte samples before this could be used.
// 0x1234 becomes 0x3412.
template <class T>
T Swapped(T v) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    else return static_cast<T>(__builtin_bswap32(v));
}

// One row of one grey sample a pixel (T: the sample's unsigned type),
// swapped and mapped as the template says.
template <class T, bool Swap, bool Lut>
void GreyRowOf(unsigned char* out, std::int64_t step, const unsigned char* in, std::int64_t w,
               const std::uint16_t* lut) {
    for (std::int64_t x = 0; x < w; ++x) {
        T v;
        // Copied through memcpy because a row may begin at an address that is not aligned for T.
        std::memcpy(&v, in + x * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        if constexpr (Swap) v = Swapped(v);
        // The lookup follows the swap because the table is indexed by the value in the machine's
        // own byte order. The table needs an entry for every 16-bit value that occurs.
        if constexpr (Lut) v = lut[v];
        std::memcpy(out + x * step, &v, sizeof(T));
    }
}

// n pixels of three 8-bit samples into three planes: samples 0, 1 and 2 of
// each pixel into r, g and b. Chosen once a call by what the processor has.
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
    // The red byte of pixel i is byte 3i of the 48. Pixels 0 to 5 have theirs in the first input;
    // pixel 6 has it at byte 18, which is byte 2 of the second input; pixel 11 at byte 33, byte 1
    // of the third. Each index stands in the lane of its pixel.
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    // Green is byte 3i + 1, so pixel 5 already falls at byte 16, byte 0 of the second input.
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    // Blue is byte 3i + 2: pixel 5 is at byte 17, byte 1 of the second input, and pixel 10 at byte
    // 32, byte 0 of the third.
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    std::size_t i = 0;
    // A step runs only while 16 whole pixels are left, so the three loads stay within the 3 * n
    // source bytes and the stores within n bytes of each plane.
    for (; i + 16 <= n; i += 16) {
        const unsigned char* p = s + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // The shuffle writes zero where the index is -1, and each lane has a real index in exactly
        // one of the three masks, so OR joins the parts without mixing them.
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
    // The last 0 to 15 pixels go one at a time: of 20 pixels, 16 are shuffled and 4 copied here.
    SplitScalar(s + 3 * i, n - i, r + i, g + i, b + i);
}

// The AVX2 byte shuffle works within each 128-bit half and cannot reach across, so both halves
// need the same 16-byte mask.
__attribute__((target("avx2"))) inline __m256i Twice(__m128i m) {
    return _mm256_broadcastsi128_si256(m);
}

// 16 bytes at p in the low half of a register, those 48 bytes on in the high half.
__attribute__((target("avx2"))) inline __m256i Halves(const unsigned char* p) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    // q counts in 16-byte units, so q + 3 lies 48 bytes, or 16 pixels, further on.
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
        // a holds bytes 0-15 and 48-63, c holds 16-31 and 64-79, d holds 32-47 and 80-95. Each
        // half thus sees the layout of the 16-pixel version, and the results come out in pixel
        // order without a permutation between the halves.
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
    // Fewer than 32 pixels remain, which may still hold one block of 16: 53 pixels are done as 32,
    // 16 and 5.
    SplitSsse3(s + 3 * i, n - i, r + i, g + i, b + i);
}
#endif

void Split(const unsigned char* s, std::size_t n, unsigned char* r, unsigned char* g, unsigned char* b) {
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once, on the first call, and the answers are kept for the life of the
    // process.
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) return SplitAvx2(s, n, r, g, b);
    if (ssse3) return SplitSsse3(s, n, r, g, b);
#endif
    SplitScalar(s, n, r, g, b);
}

// One grey row, by the cheapest loop that fits: a byte table, a plain copy, or a GreyRowOf
// instance whose swap and lookup are settled at compile time, so that its loop does not test them
// for each pixel.
template <class T>
void GreyRow(unsigned char* out, std::int64_t step, const unsigned char* in, std::int64_t w, const StRowSource& f) {
    if constexpr (sizeof(T) == 1) {
        if (f.lut8 != nullptr) {
            for (std::int64_t x = 0; x < w; ++x) out[x * step] = f.lut8[in[x]];
            return;
        }
    }
    // lut16 counts only for 2-byte samples, and 4-byte samples use no table.
    const bool lut = sizeof(T) == 2 && f.lut16 != nullptr;
    // With nothing to change and no gaps between the samples, the row is a straight copy.
    if (!f.swapBytes && !lut && step == static_cast<std::int64_t>(sizeof(T))) {
        std::memcpy(out, in, static_cast<std::size_t>(w) * sizeof(T));
        return;
    }
    // A single byte has no order to swap, so for this type swapBytes merely leads past the memcpy
    // above to the same result.
    if constexpr (sizeof(T) == 1) {
        for (std::int64_t x = 0; x < w; ++x) out[x * step] = in[x];
    } else if constexpr (sizeof(T) == 2) {
        // The calls with a literal 2 give the same result as those with step; they let the
        // compiler build a loop for packed samples.
        if (f.swapBytes && lut) GreyRowOf<T, true, true>(out, step, in, w, f.lut16);
        else if (f.swapBytes && step == 2) GreyRowOf<T, true, false>(out, 2, in, w, nullptr);
        else if (f.swapBytes) GreyRowOf<T, true, false>(out, step, in, w, nullptr);
        else if (lut) GreyRowOf<T, false, true>(out, step, in, w, f.lut16);
        else GreyRowOf<T, false, false>(out, step, in, w, nullptr);
    } else {
        if (f.swapBytes) GreyRowOf<T, true, false>(out, step, in, w, nullptr);
        else GreyRowOf<T, false, false>(out, step, in, w, nullptr);
    }
}

// One row of interleaved 8-bit pixels of `Bytes` bytes into three planes.
template <int Bytes>
void Rgb8Row(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
             const StRowSource& f) {
    // Channel k takes byte order[k] of the pixel: with order {2, 1, 0} the pixel 10 20 30 gives r
    // = 30, g = 20, b = 10.
    const int o0 = f.order[0], o1 = f.order[1], o2 = f.order[2];
    unsigned char *r = out[0], *g = out[1], *b = out[2];
    if (f.lut8 != nullptr) {
        const std::uint8_t* t = f.lut8;
        for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
            r[x * step] = t[in[o0]];
            g[x * step] = t[in[o1]];
            b[x * step] = t[in[o2]];
        }
        return;
    }
    // Three bytes a pixel, each into a plane of its own (channel k takes byte
    // order[k]): split by byte shuffles.
    const auto byte = [](int o) { return o >= 0 && o < 3; };
    // The shuffles need packed planes and an order that uses each of the bytes 0, 1 and 2 once.
    // With a repeated byte, such as {0, 0, 0}, byteTo would keep unset entries, so those orders
    // take the loops below.
    if (Bytes == 3 && step == 1 && byte(o0) && byte(o1) && byte(o2) && o0 != o1 && o1 != o2 && o0 != o2) {
        unsigned char* byteTo[3];
        // This inverts the order: Split wants the plane for each byte, not the byte for each
        // plane. For {2, 1, 0} byte 0 goes to b, byte 1 to g and byte 2 to r.
        byteTo[o0] = r;
        byteTo[o1] = g;
        byteTo[o2] = b;
        Split(in, static_cast<std::size_t>(w), byteTo[0], byteTo[1], byteTo[2]);
        return;
    }
    // Packed planes without a multiplication for each store; four-byte pixels and orders with a
    // repeated byte come here.
    if (step == 1) {
        for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
            r[x] = in[o0];
            g[x] = in[o1];
            b[x] = in[o2];
        }
        return;
    }
    for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
        r[x * step] = in[o0];
        g[x * step] = in[o1];
        b[x * step] = in[o2];
    }
}

// One row of 8-bit indices into three planes through the colours (one
// load a pixel, its three bytes stored).
void Index8Row(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
               const std::uint32_t* colours) {
    // A colour holds red in its lowest byte, then green, then blue: 0x00302010 gives r = 0x10, g =
    // 0x20, b = 0x30. The table must cover every index that occurs in the row.
    unsigned char *r = out[0], *g = out[1], *b = out[2];
    if (step == 1) {
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint32_t c = colours[in[x]];
            r[x] = static_cast<unsigned char>(c);
            g[x] = static_cast<unsigned char>(c >> 8);
            b[x] = static_cast<unsigned char>(c >> 16);
        }
        return;
    }
    for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t c = colours[in[x]];
        r[x * step] = static_cast<unsigned char>(c);
        g[x * step] = static_cast<unsigned char>(c >> 8);
        b[x * step] = static_cast<unsigned char>(c >> 16);
    }
}

// Three 16-bit samples a pixel into three planes, swapped and mapped as the
// template says.
template <bool Swap, bool Lut>
void Rgb16RowOf(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
                const StRowSource& f) {
    // The order counts samples, so it is doubled to byte offsets: {2, 1, 0} becomes 4, 2, 0.
    const int o0 = 2 * f.order[0], o1 = 2 * f.order[1], o2 = 2 * f.order[2];
    const std::uint16_t* lut = f.lut16;
    // Reads one sample from an address of any alignment and swaps it before the lookup, as in
    // GreyRowOf.
    auto sample = [&](const unsigned char* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        if constexpr (Swap) v = __builtin_bswap16(v);
        if constexpr (Lut) v = lut[v];
        return v;
    };
    for (std::int64_t x = 0; x < w; ++x, in += 6) {
        const std::uint16_t r = sample(in + o0), g = sample(in + o1), b = sample(in + o2);
        std::memcpy(out[0] + x * step, &r, 2);
        std::memcpy(out[1] + x * step, &g, 2);
        std::memcpy(out[2] + x * step, &b, 2);
    }
}

void Rgb16Row(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
              const StRowSource& f) {
    const bool lut = f.lut16 != nullptr;
    // The flags are tested once a row here, leaving the pixel loop free of them; the literal 2
    // again serves packed planes.
    if (f.swapBytes && lut) Rgb16RowOf<true, true>(out, step, in, w, f);
    else if (f.swapBytes && step == 2) Rgb16RowOf<true, false>(out, 2, in, w, f);
    else if (f.swapBytes) Rgb16RowOf<true, false>(out, step, in, w, f);
    else if (lut) Rgb16RowOf<false, true>(out, step, in, w, f);
    else Rgb16RowOf<false, false>(out, step, in, w, f);
}

// The eight samples of each byte of bits, for set bits 1 (and for set bits 0).
struct StBitBytes {
    // Indexed by the inversion and then by the source byte. The eight samples are stored in memory
    // order and moved by memcpy on both sides, so the machine's byte order does not matter.
    std::uint64_t bytes[2][256];
    StBitBytes() {
        for (int inv = 0; inv < 2; ++inv)
            for (unsigned b = 0; b < 256; ++b) {
                unsigned char s[8];
                // The highest bit is the leftmost pixel. 0xA0 gives 1 0 1 0 0 0 0 0, and with
                // inversion 0 1 0 1 1 1 1 1.
                for (int i = 0; i < 8; ++i) s[i] = static_cast<unsigned char>(((b >> (7 - i)) & 1) != static_cast<unsigned>(inv));
                std::memcpy(&bytes[inv][b], s, 8);
            }
    }
};

// Writes samples of 0 and 1. Packed rows take eight pixels at a time from the table; the loop at
// the end does what is left, or the entire row for another step.
void BitsRow(unsigned char* out, std::int64_t step, const unsigned char* in, std::int64_t w, bool invert) {
    std::int64_t x = 0;
    if (step == 1) {
        // Built on first use and then shared by later calls; it takes 4096 bytes (2 x 256 x 8).
        static const StBitBytes c_table;
        const std::uint64_t* table = c_table.bytes[invert ? 1 : 0];
        for (; x + 8 <= w; x += 8) std::memcpy(out + x, &table[in[x >> 3]], 8);
    }
    const unsigned char one = invert ? 0 : 1, zero = invert ? 1 : 0;
    // Of 19 packed pixels, 16 come from the table, and pixels 16, 17 and 18 test the bits 0x80,
    // 0x40 and 0x20 of byte 2.
    for (; x < w; ++x) out[x * step] = (in[x >> 3] & (0x80 >> (x & 7))) ? one : zero;
}

// The rows with the row function of the layout, chosen once.
template <class Row>
void EachRow(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::size_t pitch,
             std::int64_t first, std::int64_t rows, const Row& row) {
    for (std::int64_t r = 0; r < rows; ++r) {
        // src points at stored row first, not at row 0, while y counts from the top of the image.
        // Bottom up with height 10 and first = 4, the rows go to y = 5, 4, 3 and so on.
        const std::int64_t y = from.bottomUp ? to.height - 1 - (first + r) : first + r;
        row(y * to.yStride, src + static_cast<std::size_t>(r) * pitch);
    }
}

}  // namespace

StImageRows ImageRows(IImage::IAccess& access, int channels, std::int64_t w, std::int64_t h, std::int64_t z) {
    StImageRows r;
    const CSize& s = access.Stride();
    // The count is held to 1 to 3, so a request for four channels describes the first three.
    r.channels = std::clamp(channels, 1, 3);
    // The pointers are borrowed from the access and are of use only as long as its region stays
    // acquired.
    for (int k = 0; k < r.channels; ++k) r.channel[k] = access.Channel(k).pData + z * s.z;
    r.width = w;
    r.height = h;
    r.xStride = s.x;
    r.yStride = s.y;
    return r;
}

// Describes channel k as if it were the sole channel of a grey image, so that a grey source can
// fill one plane of a colour image.
StImageRows ChannelRows(IImage::IAccess& access, int k, std::int64_t w, std::int64_t h, std::int64_t z) {
    StImageRows r = ImageRows(access, 1, w, h, z);
    r.channel[0] = access.Channel(k).pData + z * access.Stride().z;
    return r;
}

StImageRows RowsOf(const StImageRows& rows, std::int64_t y0, std::int64_t n) {
    StImageRows r = rows;
    for (int k = 0; k < r.channels; ++k) r.channel[k] += y0 * rows.yStride;
    // PutRows flips bottom-up rows within this height, so stored row 0 of such a source lands on
    // the last row of the band, not of the whole image.
    r.height = n;
    return r;
}

// Bytes of pixels in one stored row, without padding; the read functions use it as the lower bound
// for the pitch.
std::uint64_t StRowSource::RowBytes(std::int64_t width) const {
    const auto w = static_cast<std::uint64_t>(width);
    switch (layout) {
        // Bits are rounded up to whole bytes: 19 pixels take 3 bytes.
        case EnRowLayout::Bits: return (w + 7) / 8;
        case EnRowLayout::Grey8:
        case EnRowLayout::Index8: return w;
        case EnRowLayout::Grey16: return 2 * w;
        case EnRowLayout::Grey32: return 4 * w;
        case EnRowLayout::Rgb8: return static_cast<std::uint64_t>(pixelBytes) * w;
        case EnRowLayout::Rgb16: return 6 * w;
    }
    return 0;
}

// src holds the rows from first on, pitch bytes apart, and the pitch may exceed the row's own
// bytes. The caller must keep first + rows within the height of the destination, as nothing is
// clipped here.
void PutRows(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::size_t pitch,
             std::int64_t first, std::int64_t rows) {
    const std::int64_t w = to.width, step = to.xStride;
    unsigned char* const c0 = to.channel[0];
    switch (from.layout) {
        case EnRowLayout::Bits:
            EachRow(to, from, src, pitch, first, rows,
                    [&](std::int64_t at, const unsigned char* in) { BitsRow(c0 + at, step, in, w, from.invert); });
            return;
        case EnRowLayout::Grey8:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint8_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Grey16:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint16_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Grey32:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint32_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Rgb8:
        case EnRowLayout::Rgb16:
        case EnRowLayout::Index8:
            break;
    }
    // Unless the destination has three channels, all three outputs are aimed at channel 0, so no
    // plane pointer is used that ImageRows has not filled in.
    auto planes = [&](std::int64_t at, unsigned char* (&out)[3]) {
        for (int k = 0; k < 3; ++k) out[k] = to.channel[to.channels == 3 ? k : 0] + at;
    };
    if (from.layout == EnRowLayout::Index8) {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Index8Row(out, step, in, w, from.colours);
        });
    } else if (from.layout == EnRowLayout::Rgb16) {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb16Row(out, step, in, w, from);
        });
    } else if (from.pixelBytes == 4) {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb8Row<4>(out, step, in, w, from);
        });
    } else {
        // pixelBytes has to be 3 or 4, since every value other than 4 is stepped as 3 bytes here.
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb8Row<3>(out, step, in, w, from);
        });
    }
}

// Writes n pixels of one row from column x0 on. src points at the data of the first of them, not
// at the start of the row; for bits that is the top bit of src[0], whatever x0 is.
void PutPixels(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::int64_t row,
               std::int64_t x0, std::int64_t n) {
    StImageRows part = to;
    for (int k = 0; k < part.channels; ++k) part.channel[k] += x0 * to.xStride;
    part.width = n;
    // The pitch can be 0 because a single row is put. The height is left as it was, so a bottom-up
    // row number still finds its place.
    PutRows(part, from, src, 0, row, 1);
}

// Repeats one stored pixel n times along a row. It writes one byte a channel and looks at neither
// swapBytes, lut16 nor invert, so it suits the 8-bit layouts Grey8, Rgb8 and Index8.
void FillPixels(const StImageRows& to, const StRowSource& from, const unsigned char* pixel, std::int64_t row,
                std::int64_t x0, std::int64_t n) {
    const std::int64_t y = from.bottomUp ? to.height - 1 - row : row;
    const bool index = from.layout == EnRowLayout::Index8;
    const bool rgb = from.layout == EnRowLayout::Rgb8 || index;
    for (int k = 0; k < (rgb ? 3 : 1); ++k) {
        // An index picks byte k of its colour: 0x00302010 gives 0x20 for k = 1. Otherwise the byte
        // comes from the pixel itself, through the order for Rgb8.
        unsigned char v = index ? static_cast<unsigned char>(from.colours[pixel[0]] >> (8 * k)) : pixel[rgb ? from.order[k] : 0];
        // Palette colours bypass lut8, just as Index8Row ignores it.
        if (from.lut8 != nullptr && !index) v = from.lut8[v];
        unsigned char* out = to.channel[rgb && to.channels == 3 ? k : 0] + y * to.yStride + x0 * to.xStride;
        if (to.xStride == 1) std::memset(out, v, static_cast<std::size_t>(n));
        else
            for (std::int64_t x = 0; x < n; ++x) out[x * to.xStride] = v;
    }
}

// Asks the kernel to make the destination's pages present and writable in one call for each
// channel, instead of one page fault after another while the rows are written. The contents do not
// change, and the rows can be written whether or not it succeeds.
void FaultInRows(const StImageRows& to) {
#if defined(MADV_POPULATE_WRITE)
    // Empty extents and strides that are not positive would wrap the unsigned span below.
    if (to.width <= 0 || to.height <= 0 || to.xStride <= 0 || to.yStride <= 0) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The masks below need a power of two. A failed sysconf gives -1, which has all bits set and
    // is turned away here too.
    if (page == 0 || (page & (page - 1)) != 0) return;
    // The distance from the first pixel to the last, plus one: 2 rows of 10 packed bytes at a row
    // stride of 100 span 100 + 9 + 1 = 110.
    const std::uint64_t span = static_cast<std::uint64_t>(to.height - 1) * static_cast<std::uint64_t>(to.yStride) +
                               static_cast<std::uint64_t>(to.width - 1) * static_cast<std::uint64_t>(to.xStride) + 1;
    for (int k = 0; k < to.channels; ++k) {
        const auto begin = reinterpret_cast<std::uintptr_t>(to.channel[k]);
        if (begin == 0) continue;
        // madvise wants a page-aligned start, so the range is widened to whole pages: with pages
        // of 4096, begin 5000 and span 110 give 4096 to 8192.
        const std::uintptr_t first = begin & ~(page - 1), end = (begin + span + page - 1) & ~(page - 1);
        // (Fails without harm where the system lacks it.)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#else
    (void)to;
#endif
}

// The address of row first if the stored bytes could be read there unchanged, else null. Bit,
// index and colour layouts give null because they must be unpacked or split. The pitch is not
// known here, so the caller has to make sure that the stored rows have no padding.
unsigned char* RowsInPlace(const StImageRows& to, const StRowSource& from, std::int64_t first) {
    std::int64_t bytes = 0;
    if (from.layout == EnRowLayout::Grey8) bytes = 1;
    else if (from.layout == EnRowLayout::Grey16) bytes = 2;
    else if (from.layout == EnRowLayout::Grey32) bytes = 4;
    // A row stride equal to the row's bytes makes the rows one unbroken run, so one read can fill
    // several.
    if (bytes == 0 || from.bottomUp || from.swapBytes || from.lut8 != nullptr || from.lut16 != nullptr ||
        to.xStride != bytes || to.yStride != bytes * to.width)
        return nullptr;
    return to.channel[0] + first * to.yStride;
}

namespace {

// The kernel copies a read's bytes out of the page cache with a string
// move, which on some processors (AMD's) runs several times slower when the
// destination lies a few bytes past the source within a 4 KiB page
// ("4K aliasing": (destination - file offset) mod 4096 in 1..31). A read
// straight into the image at such a distance is taken from the file's
// mapping or through the buffer instead, and the buffer is placed at
// distance 0 from the bytes each read brings.
constexpr std::uint64_t c_aliasPage = 4096, c_aliasReach = 32;

bool AliasedRead(const void* dst, std::uint64_t offset) {
    // The unsigned difference may wrap, which leaves the remainder intact because 4096 divides the
    // range of the type. Address 0x5010 and offset 0x2000 give distance 16, which counts as
    // aliased; distance 0 does not.
    const std::uint64_t distance = (reinterpret_cast<std::uintptr_t>(dst) - offset) % c_aliasPage;
    return distance != 0 && distance < c_aliasReach;
}

// The rows through a buffer (the caller's, or with null one of its own),
// about 256 KiB a read (at least one row), copied out of it.
bool BufferedRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from,
                  std::vector<unsigned char>* kept) {
    const std::uint64_t rowBytes = from.RowBytes(to.width);
    // Relies on the callers' checks: a height of at least 1 for the clamp, and a pitch no smaller
    // than a row for the division. A pitch of 1000 gives 262 rows a read, and one of 300000 gives
    // 0, raised to 1.
    const std::int64_t perRead = std::clamp<std::int64_t>(static_cast<std::int64_t>((std::size_t(1) << 18) / pitch),
                                                          1, to.height);
    // The extra page leaves room to shift the start of each read by up to 4095 bytes.
    const auto bytes = static_cast<std::size_t>(perRead) * pitch + c_aliasPage;
    std::unique_ptr<unsigned char[]> own;
    unsigned char* buffer = nullptr;
    if (kept != nullptr) {
        try {
            // The caller's buffer grows but never shrinks, so later calls can use it again.
            // Running out of memory returns false in both branches instead of throwing.
            if (kept->size() < bytes) kept->resize(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        buffer = kept->data();
    } else {
        own.reset(new (std::nothrow) unsigned char[bytes]);
        buffer = own.get();
    }
    if (buffer == nullptr) return false;
    for (std::int64_t y = 0; y < to.height; y += perRead) {
        const std::int64_t rows = std::min(perRead, to.height - y);
        // The last row is read without its padding, since the file may end right after its pixels:
        // 3 rows at pitch 100 with 90 bytes each need 290.
        const std::uint64_t n = static_cast<std::uint64_t>(rows - 1) * pitch + rowBytes;
        const std::uint64_t at = offset + static_cast<std::uint64_t>(y) * pitch;
        // Shifts the start so that address and file offset agree modulo 4096: a buffer at
        // remainder 100 and an offset at remainder 300 give a shift of 200. This is worked out for
        // each read, as the offset moves on with y.
        unsigned char* into = buffer + (at - reinterpret_cast<std::uintptr_t>(buffer)) % c_aliasPage;
        // Rows from earlier reads are already in the image, so after false it may be partly
        // filled.
        if (!PreadBytes(fd, into, n, at)) return false;
        PutRows(to, from, into, pitch, y, rows);
    }
    return true;
}

// From this many bytes of rows on.
constexpr std::uint64_t c_mapFrom = std::uint64_t(1) << 20;

// Carries the arguments of PutRows through the void pointer of the mapping callback. It only
// borrows them, so it must not outlive the call that set it up.
struct StMappedRows {
    const StImageRows* to;
    const StRowSource* from;
    std::size_t pitch;
};

// Receives the range that ReadRowsThrough asked for, which begins at row 0, and puts all rows in
// one go.
void PutMapped(const unsigned char* bytes, void* arg) {
    const auto& m = *static_cast<const StMappedRows*>(arg);
    PutRows(*m.to, *m.from, bytes, m.pitch, 0, m.to->height);
}

// ReadRows with a buffer of the caller (null: one of its own for the call).
bool ReadRowsThrough(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from,
                     std::vector<unsigned char>* kept) {
    const std::uint64_t rowBytes = from.RowBytes(to.width);
    // An empty image counts as read, and the file is not touched.
    if (to.height <= 0 || to.width <= 0) return true;
    // With a smaller pitch the stored rows would overlap.
    if (pitch < rowBytes) return false;
    // The bytes of all rows, the last without its padding.
    if (pitch == rowBytes) {
        // The equal pitch shows that the file has no padding, and RowsInPlace that the image has
        // no gaps, so one read fetches everything: 640 x 480 Grey16 is 1280 * 480 = 614400 bytes.
        unsigned char* place = RowsInPlace(to, from, 0);
        if (place != nullptr && !AliasedRead(place, offset))
            return PreadBytes(fd, place, rowBytes * static_cast<std::uint64_t>(to.height), offset);
    }
    // Other rows (split into planes, swapped, looked up, flipped, padded, or
    // at an aliasing distance) come from the page cache's mapping where
    // there are enough of them to pay for it: one pass over the bytes instead
    // of a copy into the buffer and a pass over that.
    if (rowBytes * static_cast<std::uint64_t>(to.height) >= c_mapFrom) {
        StMappedRows m{&to, &from, pitch};
        const std::uint64_t n = static_cast<std::uint64_t>(to.height - 1) * pitch + rowBytes;
        const EnMapped mapped = WithMappedBytes(fd, offset, n, &PutMapped, &m);
        // Only an unavailable mapping goes on to the buffer. Any other outcome is final, and one
        // that is not Done is reported as a failure without a second attempt.
        if (mapped != EnMapped::Unavailable) return mapped == EnMapped::Done;
    }
    return BufferedRows(fd, offset, pitch, to, from, kept);
}

}  // namespace

// When the buffered route is taken, this form allocates a buffer for the one call.
bool ReadRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from) {
    return ReadRowsThrough(fd, offset, pitch, to, from, nullptr);
}

// The caller's buffer serves the buffered route, which spares repeated calls an allocation each;
// the other routes leave it alone.
bool ReadRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from,
              std::vector<unsigned char>& buffer) {
    return ReadRowsThrough(fd, offset, pitch, to, from, &buffer);
}

// Goes through the buffer in every case, with neither a read straight into the image nor a
// mapping. BufferedRows does not check for an empty image or a short pitch itself, so both tests
// are made here as well.
bool ReadRowsBuffered(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to,
                      const StRowSource& from, std::vector<unsigned char>& buffer) {
    if (to.height <= 0 || to.width <= 0) return true;
    if (pitch < from.RowBytes(to.width)) return false;
    return BufferedRows(fd, offset, pitch, to, from, &buffer);
}

}  // namespace TELV::Impl
