/*
 * Holds the compiled part of the point-operation engine: the argument checks that run before a
 * walk touches a pixel, the exception for a cancelled walk, the size threshold for non-temporal
 * stores, and two SSE line kernels for packed floats. The walk templates call a check first, then
 * read the threshold where a visitor may stream, and then run line by line. The kernels take
 * running results and extend them, so one result can build up over many lines. The threshold is
 * the only state shared between calls.
 */
#include "Xelo/Utils/PointOperations.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <atomic>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

CExCanceled::CExCanceled(const char* function, std::int32_t line)
    : CException(Impl::SourceName(__FILE__), function, line, std::string("Operation canceled.")) {}

namespace Impl {

namespace {

// Compares the C++ sample type only, so images that differ in channel layout can pass;
// CheckAnalyse tests the layout separately.
bool TypeDiffers(const TELV::CImage& image, const std::type_info& t) { return image.Type().CppTypeInfo() != t; }

bool DimensionSupported(const TELV::CImage& image) {
    const auto d = image.Size().Dim();
    return d >= 1 && d <= 3;
}

int Dimension(const TELV::CImage& image) { return static_cast<int>(image.Size().Dim()); }

}  // namespace

// The line recorded is that of this helper, so the function name passed in by the walk is what
// identifies the cancelled operation.
void ThrowCanceled(const char* function) { throw CExCanceled(function, __LINE__); }

namespace {
// 16 MiB: past the last-level cache share of a core on current processors
// (measured on one: non-temporal stores were faster from 2 MiB on, and an
// operation reading the target right afterwards was not slower).
std::atomic<std::uint64_t> g_streamingFromBytes{std::uint64_t(16) << 20};
}  // namespace

// Relaxed order is enough because the value stands alone and publishes no other data.
std::uint64_t StreamingFromBytes() { return g_streamingFromBytes.load(std::memory_order_relaxed); }

// A walk decides about streaming once, before its first line, so a change affects later walks
// only. With 0, every non-empty target passes the size test.
void SetStreamingFromBytes(std::uint64_t bytes) { g_streamingFromBytes.store(bytes, std::memory_order_relaxed); }

void CheckCombine(const TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b, const std::type_info& tt,
                  const std::type_info& ta, const std::type_info& tb) {
    constexpr const char* f = "Xelo::CPointOperations::Combine";
    // The walks reinterpret raw pixel pointers as the template's element types, so a mismatch here
    // would mean access with the wrong width or format.
    if (TypeDiffers(a, ta)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Source image A type mismatch.");
    if (TypeDiffers(b, tb)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Source image B type mismatch.");
    if (TypeDiffers(target, tt)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Target image type mismatch.");
    if (!(a.Size() == b.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source images have different sizes.");
    if (!(a.Size() == target.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Destination image has different sizes.");
    // Sizes are known to be equal by now, so testing one image covers all three. The walk treats
    // any count other than 1 or 2 as a volume and relies on this test.
    if (!DimensionSupported(a)) throw XELO_EXCEPTION(f)("PixelOperations - Combine: Unsupported dimension.");
}

void CheckTransform(const TELV::CImage& target, const TELV::CImage& source, const std::type_info& tt,
                    const std::type_info& ts) {
    constexpr const char* f = "Xelo::CPointOperations::Transform";
    if (TypeDiffers(source, ts)) throw XELO_EXCEPTION(f)("ImageOperations::Transform - Source image type mismatch.");
    if (TypeDiffers(target, tt)) throw XELO_EXCEPTION(f)("ImageOperations::Transform - Target image type mismatch.");
    if (!(source.Size() == target.Size()))
        throw XELO_EXCEPTION(f)("ImageOperations::Transform - Images have different sizes.");
    if (!DimensionSupported(target))
        throw XELO_EXCEPTION(f)("internal error - image dimension %d not supported", Dimension(target));
}

void CheckCompare(const TELV::CImage& a, const TELV::CImage& b, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Compare";
    if (TypeDiffers(a, t)) throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source image A type mismatch.");
    if (TypeDiffers(b, t)) throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source image B type mismatch.");
    if (!(a.Size() == b.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source images have different sizes.");
    if (!DimensionSupported(a)) throw XELO_EXCEPTION(f)("PixelOperations - Compare: Unsupported dimension");
}

void CheckAnalyse(const TELV::CImage& image, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Analyse";
    // Dimension comes before type here, unlike in the other checks, which decides the message when
    // both are wrong.
    if (!DimensionSupported(image))
        throw XELO_EXCEPTION(f)("image dimension '%d' not supported", Dimension(image));
    if (TypeDiffers(image, t)) {
        // A null type name becomes an empty string, since %s needs a valid pointer.
        const char* name = image.Type().ToString();
        throw XELO_EXCEPTION(f)("image type '%s' does not match", name ? name : "");
    }
    if (image.Type().IsInterleaved()) throw XELO_EXCEPTION(f)("just non interleaved image types are supported");
    if (image.Type().ColorChannels() != 1)
        throw XELO_EXCEPTION(f)("image types with more than one channels not supported yet (channels=%d)",
                                static_cast<int>(image.Type().ColorChannels()));
}

void CheckInitialize(const TELV::CImage& image, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Initialize";
    if (TypeDiffers(image, t)) throw XELO_EXCEPTION(f)("PointOperations::Initialize - Type mismatch.");
    if (!DimensionSupported(image))
        throw XELO_EXCEPTION(f)("internal error - image dimension %d not supported", Dimension(image));
}

// Keeps eight independent running minima and maxima, folds them into one pair, and finishes the
// remaining values one at a time. Results must equal those of a purely sequential pass, including
// the sign of a zero.
void FiniteMinMaxLine(const float* p, std::int64_t n, float& minimum, float& maximum) {
    const float before[2] = {minimum, maximum};
    auto scalar = [&](std::int64_t from) {
        for (std::int64_t k = from; k < n; ++k) {
            const float v = p[k];
            // The negated test also catches NaN, for which every ordered comparison is false.
            if (!(std::fabs(v) <= std::numeric_limits<float>::max())) continue;
            // Two separate tests, because the first finite value after a reset has to set both
            // bounds.
            if (v > maximum) maximum = v;
            if (minimum > v) minimum = v;
        }
    };
    std::int64_t k = 0;
    if (n >= 16) {
        const __m128 top = _mm_set1_ps(std::numeric_limits<float>::max());
        const __m128 bottom = _mm_set1_ps(-std::numeric_limits<float>::max());
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        // _mm_min_ps(v, m) is v < m ? v : m: a lane takes only a smaller
        // value, as the per-pixel step does. Lanes that are not finite offer
        // the largest (smallest) float, which moves no lane.
        __m128 lo[2] = {_mm_set1_ps(minimum), _mm_set1_ps(minimum)};
        __m128 hi[2] = {_mm_set1_ps(maximum), _mm_set1_ps(maximum)};
        // With n = 21 the blocks start at 0 and 8, k ends at 16, and the scalar step takes values
        // 16 to 20.
        for (; k + 8 <= n; k += 8) {
            // Fetches 192 bytes ahead. The address may lie past the line's end, which is harmless
            // because a prefetch does not fault.
            _mm_prefetch(reinterpret_cast<const char*>(p + k + 48), _MM_HINT_NTA);
            for (int j = 0; j < 2; ++j) {
                const __m128 v = _mm_loadu_ps(p + k + 4 * j);
                const __m128 finite = _mm_cmple_ps(_mm_and_ps(v, magnitude), top);
                const __m128 forMin = _mm_or_ps(_mm_and_ps(finite, v), _mm_andnot_ps(finite, top));
                const __m128 forMax = _mm_or_ps(_mm_and_ps(finite, v), _mm_andnot_ps(finite, bottom));
                // The operand order matters: on equal values the instruction returns its second
                // operand, so the earlier value stays.
                lo[j] = _mm_min_ps(forMin, lo[j]);
                hi[j] = _mm_max_ps(forMax, hi[j]);
            }
        }
        float l[8], h[8];
        _mm_storeu_ps(l, lo[0]), _mm_storeu_ps(l + 4, lo[1]);
        _mm_storeu_ps(h, hi[0]), _mm_storeu_ps(h + 4, hi[1]);
        float a = l[0], b = h[0];
        for (int j = 1; j < 8; ++j) {
            if (a > l[j]) a = l[j];
            if (h[j] > b) b = h[j];
        }
        // Lanes that end on zeros of both signs leave open which zero came
        // first: the line is walked again one value at a time.
        bool open = false;
        // Example: +0 at index 1 and -0 at index 8, all else positive. Lane 0 ends on -0 and lane
        // 1 on +0, so the fold picks -0 although +0 came first. The two compare equal, hence the
        // signbit test.
        for (int j = 0; j < 8; ++j) {
            open = open || (l[j] == a && std::signbit(l[j]) != std::signbit(a));
            open = open || (h[j] == b && std::signbit(h[j]) != std::signbit(b));
        }
        if (open) {
            minimum = before[0], maximum = before[1];
            scalar(0);
            return;
        }
        minimum = a, maximum = b;
    }
    // Covers the whole line when it was too short for the blocks, otherwise only the rest,
    // continuing from the folded bounds.
    scalar(k);
}

float FiniteMagnitudeLine(const float* p, std::int64_t n, float m) {
    constexpr float top = std::numeric_limits<float>::max();
    auto scalar = [&](std::int64_t from, float r) {
        for (std::int64_t k = from; k < n; ++k) {
            const float a = std::fabs(p[k]);
            if (a <= top && a > r) r = a;
        }
        return r;
    };
    std::int64_t k = 0;
    float r = m;
    if (n >= 16) {
        // _mm_max_ps(a, acc) gives acc where a is NaN; an infinity is taken,
        // and then the line is walked again one value at a time.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        // Both accumulators start at m, so the fold already includes it.
        __m128 acc[2] = {_mm_set1_ps(m), _mm_set1_ps(m)};
        for (; k + 8 <= n; k += 8) {
            acc[0] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(p + k), magnitude), acc[0]);
            acc[1] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(p + k + 4), magnitude), acc[1]);
        }
        float lanes[4];
        _mm_storeu_ps(lanes, _mm_max_ps(acc[0], acc[1]));
        for (const float a : lanes) r = a > r ? a : r;
        // An infinity hides the largest finite magnitude, so the blocks' result is dropped and the
        // line restarts from m. For 1, infinity and 3 followed by zeros with m = 0, the blocks
        // give infinity and the second pass gives 3.
        if (!(r <= top)) return scalar(0, m);
    }
    return scalar(k, r);
}

}  // namespace Impl

}  // namespace Xelo

// The header feeds the same list to its extern macros, so an entry added there is both declared
// and compiled here.
XELO_POINTOPS_BASE_INSTANCES(XELO_INSTANTIATE_ANALYSE, XELO_INSTANTIATE_COMPARE, XELO_INSTANTIATE_INITIALIZE)
