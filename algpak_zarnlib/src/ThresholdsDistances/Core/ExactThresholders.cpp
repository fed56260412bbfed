/*
 * Turns the sums of a clipped box around each pixel into a threshold and either binarises the
 * image with it or returns the thresholds as doubles. A single walk slides the box in scan order
 * and hands position, pixel value, both sums and the pixel count to a callback, so the two public
 * methods differ only in what their callback does. Each level of sums feeds the next: slice totals
 * over z, row totals over y, then the pair s and q over x. A level subtracts only what it added
 * before, which keeps the unsigned totals exact.
 */
#include "ZarnThresholdsDistances/ExactThresholders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/Moments.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV::Impl {

namespace {

template <ELocalRule Rule>
constexpr const char* c_szName = Rule == ELocalRule::Niblack ? "CNiblackThresholder" : "CSauvolaThresholder";

template <ELocalRule Rule>
constexpr const char* c_szPrecision =
    Rule == ELocalRule::Niblack
        ? "The machine precision on this system is not sufficient for computing the required statistics for Niblack "
          "thresholding in this image. Please try converting this image to a smaller data type!"
        : "The machine precision on this system is not sufficient for computing the required statistics for Sauvola "
          "thresholding in this image. Please try converting this image to a smaller data type!";

// Sauvola's dynamic range: 127 for 8-bit, 32767 for 16-bit pixels.
template <class T>
constexpr double c_dRange = std::numeric_limits<T>::max() / 2;

// The extents and byte strides of an acquired 2-D or 3-D image (z stride 0
// for 2-D).
struct StLayout {
    // Extents start at 1, not 0, so that the z loop of a 2-D image runs exactly once, with a z
    // offset of 0.
    std::int64_t n[3] = {1, 1, 1};
    std::int64_t st[3] = {0, 0, 0};
    StLayout(const IImage& image, IImage::IAccess& access) {
        const CSize& s = image.Size();
        const CSize& stride = access.Stride();
        for (int a = 0; a < static_cast<int>(s.Dim()) && a < 3; ++a) {
            n[a] = s[a];
            st[a] = stride[a];
        }
    }
};

// Clipped window [lo, hi] of position p on an axis of extent n.
inline void Clip(std::int64_t p, std::int64_t w, std::int64_t n, std::int64_t& lo, std::int64_t& hi) {
    // The window holds at least p itself, so a pixel count built from it is never 0 and can be
    // divided by. With p = 1, w = 5, n = 10 it is [0, 6], 7 positions instead of 11.
    lo = std::max<std::int64_t>(0, p - w);
    hi = std::min<std::int64_t>(n - 1, p + w);
}

}  // namespace

template <class T, ELocalRule Rule>
template <class Emit>
void CExactLocalThresholder<T, Rule>::Walk(const IImage& input, Emit&& emit, IProgress* progress) {
    // All refusals come before the first emit, so a callback never sees a pixel of an input that
    // does not fit T.
    const char* const function = c_szName<Rule>;
    m_pInput = &input;
    if (m_nWindow < 0)
        throw CException(function,
                         CString("The window size must not be negative (%1).").Arg(static_cast<int>(m_nWindow), 0).c_str(),
                         nullptr);
    // The size alone tells the types apart, which holds only as long as 8-bit and 16-bit unsigned
    // are the only instances.
    const IImage::CType& want = sizeof(T) == 1 ? IMAGE_GREY_8 : IMAGE_GREY_16;
    if (input.Type() != want)
        throw CException(function,
                         CString("Input image type %1 does not match the thresholder's pixel type %2.")
                             .Arg(input.Type().ToString())
                             .Arg(want.ToString())
                             .c_str(),
                         nullptr);
    const int dim = static_cast<int>(input.Size().Dim());
    if (dim != 2 && dim != 3)
        throw CException(function, CString("Image dimension %1 is not supported.").Arg(dim, 0).c_str(), nullptr);

    CAcquiredRegion in(input, IImage::IAccess::MODE_READ);
    const StLayout li(input, in.Access());
    const unsigned char* src = static_cast<const IImage::IAccess&>(in.Access()).Ptr();
    const std::int64_t nx = li.n[0], ny = li.n[1], nz = li.n[2];
    const std::int64_t w = m_nWindow;

    // Strides count bytes, hence the copy through memcpy: it needs no alignment for T. Widening to
    // 64 bits here lets v * v be formed without overflow (65535 squared needs 32 bits).
    auto pixel = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        T v;
        std::memcpy(&v, src + x * li.st[0] + y * li.st[1] + z * li.st[2], sizeof v);
        return static_cast<std::uint64_t>(v);
    };

    // Stage 1: sums over the clipped z window for every (x, y) of a slice.
    std::vector<std::uint64_t> zs(static_cast<std::size_t>(nx * ny)), zq(zs.size());
    // Stage 2: sums of stage 1 over the clipped y window for every x of a row.
    std::vector<std::uint64_t> ys(static_cast<std::size_t>(nx)), yq(ys.size());
    // Adds or removes one whole slice z in the stage 1 sums. A slice must be removed with the same
    // pixel values it was added with, so the input may not change during the walk.
    auto plane = [&](std::int64_t z, bool add) {
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                const std::uint64_t v = pixel(x, y, z);
                const std::size_t i = static_cast<std::size_t>(y * nx + x);
                if (add) {
                    zs[i] += v;
                    zq[i] += v * v;
                } else {
                    zs[i] -= v;
                    zq[i] -= v * v;
                }
            }
    };
    // Adds or removes row y of the stage 1 sums. This cancels exactly only while zs and zq stay
    // unchanged, that is within one slice z.
    auto row = [&](std::int64_t y, bool add) {
        const std::uint64_t* rs = zs.data() + y * nx;
        const std::uint64_t* rq = zq.data() + y * nx;
        for (std::int64_t x = 0; x < nx; ++x) {
            if (add) {
                ys[x] += rs[x];
                yq[x] += rq[x];
            } else {
                ys[x] -= rs[x];
                yq[x] -= rq[x];
            }
        }
    };

    // A step per block of rows; the sink is asked between blocks only.
    const std::int64_t block = std::max<std::int64_t>(1, 65536 / std::max<std::int64_t>(1, nx));
    const std::int64_t blocks = (ny + block - 1) / block;
    auto cancelled = [&] {
        if (progress && progress->IsCanceled()) throw CException(function, "The run was cancelled.", nullptr);
    };
    // Asked once before the start, so a run that is already cancelled emits nothing.
    cancelled();
    if (progress) progress->Start(static_cast<int>(std::min<std::int64_t>(nz * blocks, std::numeric_limits<int>::max())), "Thresholding ...");

    for (std::int64_t z = 0; z < nz; ++z) {
        // The first slice loads the window from scratch, later ones move it by one. With w = 2, z
        // = 0 loads slices 0 to 2, z = 1 only adds 3, and z = 3 drops 0 and adds 5 if it exists.
        if (z == 0) {
            for (std::int64_t zz = 0; zz <= std::min(nz - 1, w); ++zz) plane(zz, true);
        } else {
            if (z - w - 1 >= 0) plane(z - w - 1, false);
            if (z + w <= nz - 1) plane(z + w, true);
        }
        std::int64_t z0, z1;
        Clip(z, w, nz, z0, z1);
        // The row sums were built from the previous slice's zs and zq, which have changed since,
        // so they are rebuilt from zero.
        std::fill(ys.begin(), ys.end(), 0);
        std::fill(yq.begin(), yq.end(), 0);
        for (std::int64_t y = 0; y < ny; ++y) {
            // Reports the block just finished, which is why y = 0 is left out. The last block of
            // the slice is reported after the row loop, making blocks steps per slice in total.
            if (progress && y > 0 && y % block == 0) {
                progress->Step(1, nullptr);
                cancelled();
            }
            if (y == 0) {
                for (std::int64_t yy = 0; yy <= std::min(ny - 1, w); ++yy) row(yy, true);
            } else {
                if (y - w - 1 >= 0) row(y - w - 1, false);
                if (y + w <= ny - 1) row(y + w, true);
            }
            std::int64_t y0, y1;
            Clip(y, w, ny, y0, y1);
            // Number of (y, z) pairs in the window; times the clipped x width it gives the pixel
            // count for emit.
            const std::int64_t rows = (y1 - y0 + 1) * (z1 - z0 + 1);
            std::uint64_t s = 0, q = 0;
            for (std::int64_t xx = 0; xx <= std::min(nx - 1, w); ++xx) {
                s += ys[xx];
                q += yq[xx];
            }
            for (std::int64_t x = 0; x < nx; ++x) {
                std::int64_t x0, x1;
                Clip(x, w, nx, x0, x1);
                // Emit comes before the slide, as s and q now belong to x. With w = 1 and nx = 4
                // they cover columns 0 to 2 at x = 1; the steps below then drop 0 and add 3 for x
                // = 2.
                emit(x, y, z, pixel(x, y, z), s, q, rows * (x1 - x0 + 1));
                if (x >= w) {
                    s -= ys[x - w];
                    q -= yq[x - w];
                }
                if (x + w + 1 <= nx - 1) {
                    s += ys[x + w + 1];
                    q += yq[x + w + 1];
                }
            }
        }
        if (progress) {
            progress->Step(1, nullptr);
            cancelled();
        }
    }
    if (progress) progress->Finish();
}

// The threshold m + k sd (Niblack) or m (1 + k (sd / R - 1)) (Sauvola) plus
// 0.5, in the order of evaluation that the rounding depends on.
template <class T, ELocalRule Rule>
inline double RoundingThreshold(std::uint64_t s, std::uint64_t q, std::int64_t count, double k) {
    const double n = static_cast<double>(count);
    const double m = static_cast<double>(s) / n;
    // From the exact sums: q / n - m m would lose the digits of a small
    // spread of values near the top of the type.
    std::uint64_t nq;
    // If n q fits into 64 bits, so does s s, as s s <= n q for any set of values; the difference
    // cannot wrap below 0 either. Values 10 and 12 give 2 * 244 - 22 * 22 = 4, over 4 a variance
    // of 1. The other branch is needed for large bright windows: 16-bit data can overflow only
    // above 65537 pixels, for instance with a 41 x 41 x 41 window.
    const double var = __builtin_mul_overflow(static_cast<std::uint64_t>(count), q, &nq)
                           ? Moments::CentredSquares(static_cast<std::uint64_t>(count), s, q) / n
                           : static_cast<double>(nq - s * s) / (n * n);
    const double sd = std::sqrt(var);
    if constexpr (Rule == ELocalRule::Niblack)
        return sd * k + m + 0.5;
    else
        return ((sd / c_dRange<T> - 1.0) * k + 1.0) * m + 0.5;
}

template <class T, ELocalRule Rule>
bool CExactLocalThresholder<T, Rule>::Threshold(const IImage& input, IImage& output, IProgress* progress) {
    const CSize& si = input.Size();
    const CSize& so = output.Size();
    // The extents are compared before the output type, so a pair failing both returns false and
    // does not throw.
    if (si.x != so.x || si.y != so.y || si.z != so.z) return false;
    if (output.Type() != IMAGE_BINARY_FG)
        throw CException(c_szName<Rule>,
                         CString("Output image type %1 is not IMAGE_BINARY_FG.").Arg(output.Type().ToString()).c_str(),
                         nullptr);
    CAcquiredRegion out(output, IImage::IAccess::MODE_READWRITE);
    const StLayout lo(output, out.Access());
    unsigned char* dst = out->Ptr();
    const double k = static_cast<double>(m_fK);
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    Walk(input, [&](std::int64_t x, std::int64_t y, std::int64_t z, std::uint64_t v, std::uint64_t s, std::uint64_t q,
                    std::int64_t n) {
        double t = RoundingThreshold<T, Rule>(s, q, n, k);
        // Must precede the clamping: a NaN passes both comparisons below unchanged, and converting
        // it to an integer is undefined.
        if (!std::isfinite(t)) throw CException(c_szName<Rule>, c_szPrecision<Rule>, nullptr);
        if (t > top) t = top;
        if (t < 0.0) t = 0.0;
        // The 0.5 already in t makes this truncation round to nearest. For a window of 10 and 12
        // with k = -0.2 Niblack gives 11.3, so t = 11: 12 becomes 1 and 10 becomes 0.
        dst[x * lo.st[0] + y * lo.st[1] + z * lo.st[2]] = v > static_cast<std::uint64_t>(t) ? 1 : 0;
    }, progress);
    return true;
}

template <class T, ELocalRule Rule>
void CExactLocalThresholder<T, Rule>::Thresholds(const IImage& input, std::vector<double>& thresholds) {
    // Cleared before the input is checked, so a refused input leaves the vector empty. Values that
    // are not finite are stored as they are, without the error Threshold raises.
    thresholds.clear();
    const double k = static_cast<double>(m_fK);
    Walk(input, [&](std::int64_t, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t s, std::uint64_t q,
                    std::int64_t n) { thresholds.push_back(RoundingThreshold<T, Rule>(s, q, n, k) - 0.5); });
}

// The header declares these four as extern, so other sources link against the code generated here;
// a further instance needs a line in both places.
template class CExactLocalThresholder<std::uint8_t, ELocalRule::Niblack>;
template class CExactLocalThresholder<std::uint16_t, ELocalRule::Niblack>;
template class CExactLocalThresholder<std::uint8_t, ELocalRule::Sauvola>;
template class CExactLocalThresholder<std::uint16_t, ELocalRule::Sauvola>;

}  // namespace TELV::Impl
