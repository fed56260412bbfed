#include "ZarnSegmentation/FastLocalThresholding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnFilter/FilterOperations.h"
#include "ZarnSegmentation/FastLocalThresholdingImpl.h"
#include "ZarnSegmentation/ThresholdRules.h"

namespace TELV {

namespace {

const char* const c_sFunction = "TELV::CFastLocalThresholding::Binarize";

// Rows between two cancel checks of a slice.
constexpr std::int64_t c_nRowsPerCheck = 64;

// The rules as value types: the pixel loops are instantiated per rule, so the
// rule is chosen once per image and inlined into the loop.
// The steps of a run on the caller's sink (null: none): Start with the
// total, one Step per piece of work, each followed by the question; a true
// answer is kept, so that every later question answers it without asking.
class CThresholdSteps {
public:
    explicit CThresholdSteps(IProgress* progress) : m_pProgress(progress) {}
    // The question before the first piece; then the total is announced.
    bool Begin(std::int64_t total) {
        if (Canceled()) return true;
        if (m_pProgress)
            m_pProgress->Start(static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max())),
                               "Thresholding ...");
        return false;
    }
    // One piece is done: true when the run is to stop.
    bool Step() {
        if (m_bCanceled) return true;
        if (m_pProgress) m_pProgress->Step(1, nullptr);
        return Canceled();
    }
    bool Canceled() {
        if (!m_bCanceled && m_pProgress) m_bCanceled = m_pProgress->IsCanceled();
        return m_bCanceled;
    }
    void Finish() {
        if (m_pProgress && !m_bCanceled) m_pProgress->Finish();
    }
    // Whether a question answered the cancel (no new question).
    bool Stopped() const { return m_bCanceled; }

private:
    IProgress* m_pProgress;
    bool m_bCanceled = false;
};

struct CNiblackRule {
    double k;
    double operator()(double m, double v) const { return Impl::NiblackThreshold(m, v, k); }
};

struct CSauvolaRule {
    double k;
    double r;
    double operator()(double m, double v) const { return Impl::SauvolaThreshold(m, v, k, r); }
};

// One pixel: m and q are the float window means of the values and of their
// squares; v = q - m m in float.
template <class T, class Rule>
inline unsigned char Decide(const Rule& rule, float m, float q, T value) {
    const float mm = m * m;
    const float v = q - mm;
    const T t = Impl::ThresholdToPixel<T>(rule(double(m), double(v)));
    return value > t ? 1 : 0;
}

// Decide for unsigned integer pixels, without branches. Decide compares the
// pixel with round(T) = floor(T + 0.5) for T >= 0, with 0 for a negative or
// NaN T and with the type's maximum above it. Let h = T + 0.5 (the same
// double): an integer is above floor(h) exactly when it is above h, and no
// pixel is above the maximum or above a larger h; for a negative T, h is at
// most 0.5, and an integer is above 0 exactly when it is above max(h, 0)
// (NaN taken as 0).
template <class T, class Rule>
inline unsigned char DecideUnsigned(const Rule& rule, float m, float q, T value) {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
    const float mm = m * m;
    const float v = q - mm;
    const double h = rule(double(m), double(v)) + 0.5;
    const double u = h > 0.0 ? h : 0.0;
    return double(value) > u ? 1 : 0;
}

void CheckOutput(const IImage& out, const IImage& in) {
    if (out.Type() != IMAGE_BINARY_FG) throw CException(TELV_EXLOC0(c_sFunction), "Result image must be of MONO type.");
    if (!(out.Size() == in.Size())) throw CException(TELV_EXLOC0(c_sFunction), "Images must be equally large.");
}

// ---- the filtered way: float images of the values and squares, mean-filtered ----

// Cast (clamped to the finite float range, NaN passes) and square (saturated)
// in one walk.
template <class T>
struct CCastAndSquare {
    visitors::CCast<float, T> cast;
    void preprocess() {}
    void operator()(float& m, float& q, T s) const {
        cast(m, s);
        q = visitors::SaturatedProduct(m, m);
    }
    void postprocess() {}
};

// The pieces of the filtered way: the cast and square in blocks of slices of
// at least c_nCastPixels, each mean filter in pieces of c_nFilterWork window
// samples (the filter sums each window, so its cost grows with the window).
// A small image has one piece of each.
constexpr std::int64_t c_nCastPixels = std::int64_t(1) << 22;
constexpr std::int64_t c_nFilterWork = std::int64_t(1) << 24;

// The mean filter of CFilterOperations::FilterImage (the same z, y and x
// passes over the same lines, FilterLinesSep for each), one line at a time
// with a step after every `work` window samples: the filter of a large
// image with a large window is no longer one step. Images of 2 or 3
// dimensions and windows of at least two samples; other cases go to
// FilterImage and its checks.
class CMeanFilterInPieces {
public:
    CMeanFilterInPieces(const CSize& size, std::int64_t n, std::int64_t work)
        : m_filter(n, n, n, EEdgeTreatment::Reflective), m_nWork(work) {
        const int d = static_cast<int>(size.Dim());
        m_bPieces = (d == 2 || d == 3) && n >= 2;
        if (!m_bPieces) return;
        m_filter.Preprocess(d);
        const std::int64_t* len = m_filter.Size();
        const std::int64_t sx = size[0], sy = size[1], sz = d == 3 ? size[2] : 1;
        std::int64_t total = 0;
        if (d == 3 && len[2] > 1) total += sx * sy * sz * len[2];
        if (len[1] > 1) total += sx * sy * sz * len[1];
        if (len[0] > 1) total += sx * sy * sz * len[0];
        m_nPieces = std::max<std::int64_t>(1, (total + m_nWork - 1) / m_nWork);
    }
    std::int64_t Pieces() const { return m_bPieces ? m_nPieces : 1; }

    // Filters the float image in place; false when a step stopped the run.
    bool Run(CImage& image, CThresholdSteps& steps) {
        if (!m_bPieces) {
            CFilterOperations ops;
            ops.FilterImage(image, m_filter);
            return !steps.Step();
        }
        const CSize& size = image.Size();
        const int d = static_cast<int>(size.Dim());
        CAcquiredRegion access(image, IImage::IAccess::MODE_READWRITE);
        const CSize stride = access->Stride();
        const std::int64_t sx = size[0], sy = size[1], sz = d == 3 ? size[2] : 1;
        const std::int64_t bx = stride[0], by = stride[1], bz = d == 3 ? stride[2] : 0;
        const std::int64_t* len = m_filter.Size();
        const std::int64_t* c = m_filter.Center();
        const int et = m_filter.EdgeTreatment();
        unsigned char* const base = access->Ptr();
        std::vector<float> buffer;
        buffer.reserve(static_cast<std::size_t>(std::max({sx, sy, sz}) + std::max({len[0], len[1], len[2]}) - 1));
        CCancelOnlyProgress none(nullptr);
        std::int64_t done = 0, stepped = 0;
        // The lines along one axis (extent n, byte stride s), walked outer
        // (count1, stride1) and inner (count2, stride2) as FilteringSep does.
        auto pass = [&](std::int64_t n, std::int64_t s, std::int64_t count1, std::int64_t stride1, std::int64_t count2,
                        std::int64_t stride2, int axis, std::int64_t center) {
            const CLinearFilterMask& mask = m_filter.Mask(axis);
            const std::int64_t lineWork = n * mask.m_Size[0];
            for (std::int64_t i = 0; i < count1; ++i)
                for (std::int64_t j = 0; j < count2; ++j) {
                    Impl::FilterLinesSep(none, base + i * stride1 + j * stride2, n, s, 1, 0, 1, 0, mask, center, et,
                                         buffer);
                    done += lineWork;
                    while (stepped + 1 < m_nPieces && done >= (stepped + 1) * m_nWork) {
                        ++stepped;
                        if (steps.Step()) return false;
                    }
                }
            return true;
        };
        if (d == 3 && len[2] > 1 && !pass(sz, bz, sy, by, sx, bx, 2, c[2])) return false;
        if (len[1] > 1 && !pass(sy, by, sz, bz, sx, bx, 1, c[1])) return false;
        if (len[0] > 1 && !pass(sx, bx, sz, bz, sy, by, 0, c[0])) return false;
        return !steps.Step();
    }

private:
    CSeparableLinearFilter<CMeanFilter<float>, float> m_filter;
    std::int64_t m_nWork;
    bool m_bPieces = false;
    std::int64_t m_nPieces = 1;
};

// A cancelled run stops at its next step; the slices decided until then are
// written, the others are not.
template <class T, class Rule>
void BinarizeFiltered(IImage& out, const IImage& in, std::int64_t w, const Rule& rule, CThresholdSteps& steps,
                      std::int64_t filterWork) {
    CheckOutput(out, in);
    // The cast in blocks of slices, the two mean filters in pieces, then one
    // step per slice of decisions.
    const CSize& size = in.Size();
    const std::int64_t slices = size.Dim() == 3 ? size[2] : 1;
    const std::int64_t plane = size.Dim() >= 2 ? size[0] * size[1] : size[0];
    const std::int64_t castSlices = std::max<std::int64_t>(1, c_nCastPixels / std::max<std::int64_t>(plane, 1));
    const std::int64_t castPieces = (slices + castSlices - 1) / castSlices;
    const std::int64_t n = 2 * w + 2;
    CMeanFilterInPieces mean(size, n, filterWork);
    if (steps.Begin(castPieces + 2 * mean.Pieces() + slices)) return;
    const CSize zero(0, 0, 0);
    CImage M(IMAGE_GREY_F, size, zero);
    CImage Q(IMAGE_GREY_F, size, zero);
    {
        CCastAndSquare<T> visitor;
        visitor.cast.m_lower = -std::numeric_limits<float>::max();
        visitor.cast.m_upper = std::numeric_limits<float>::max();
        // A step after each block of slices but the last (whose step follows the walk).
        const bool cast = ForEachLineOfBySlice(
            [&](std::int64_t z) { return z == 0 || z % castSlices != 0 || !steps.Step(); },
            [&](std::int64_t nx, std::int64_t, std::int64_t, TLine<const T> pi, TLine<float> pm, TLine<float> pq) {
                for (std::int64_t x = 0; x < nx; ++x) visitor(pm[x], pq[x], pi[x]);
            },
            WalkRead<T>(in), WalkWrite<float>(M), WalkWrite<float>(Q));
        if (!cast || steps.Step()) return;
    }
    if (!mean.Run(M, steps)) return;
    if (!mean.Run(Q, steps)) return;
    ForEachLineOfBySlice([&](std::int64_t z) { return z == 0 || !steps.Step(); },
                         [&](std::int64_t nx, std::int64_t, std::int64_t, TLine<const T> pi, TLine<const float> pm,
                             TLine<const float> pq, TLine<std::uint8_t> po) {
                             for (std::int64_t x = 0; x < nx; ++x) po[x] = Decide<T>(rule, pm[x], pq[x], pi[x]);
                         },
                         WalkRead<T>(in), WalkRead<float>(M), WalkRead<float>(Q), WalkWrite<std::uint8_t>(out));
    if (!steps.Step()) steps.Finish();
}

// ---- the streamed way (8-bit input) ----
//
// The filters sum each window in ascending order in double and store
// float(sum / n) after each axis (z, then y, then x). The sweep computes the
// same numbers with running sums: along z integer sums of the values and
// squares (exact), along y and x double sums updated by the entering and the
// leaving sample. That is the same number as the filters' only while every
// partial sum is exact, which StreamedSumsExact guarantees: the inputs of the
// k-th float stage are multiples of 2^-(k c + 23) (c = ceil(log2 n): each
// stage divides by n <= 2^c a sum of values that are 0 or at least 2^-(k-1)c),
// at most 65025, and n + 1 of them must stay below 2^53 such units. All
// partial sums are then exact and of the same value in any order.

int CeilLog2(std::int64_t n) {
    int c = 0;
    while ((std::int64_t(1) << c) < n) ++c;
    return c;
}

bool StreamedSumsExact(int dim, std::int64_t n) {
    if (dim != 2 && dim != 3) return false;
    if (n < 2 || n > (std::int64_t(1) << 20)) return false;
    const int c = CeilLog2(n);
    const double largest = 255.0 * 255.0;
    for (int k = 1; k < dim; ++k) {
        const int e = 30 - k * c;
        if (e <= 0 || double(n + 1) * largest >= std::ldexp(1.0, e)) return false;
    }
    return true;
}

// The image coordinate that fills buffer position p of a line of length len
// whose buffer starts c positions before the line: reflective, the border
// sample not repeated, farther positions continuing the mirror pattern.
std::vector<std::int64_t> MirrorTable(std::int64_t len, std::int64_t n, std::int64_t c) {
    std::vector<std::int64_t> t(static_cast<std::size_t>(len + n - 1));
    const std::int64_t period = 2 * len - 2;
    for (std::int64_t p = 0; p < len + n - 1; ++p) {
        std::int64_t q = p - c;
        if (q < 0) q = -q;
        if (len == 1) q = 0;
        else {
            q %= period;
            if (q >= len) q = period - q;
        }
        t[static_cast<std::size_t>(p)] = q;
    }
    return t;
}

// Division by n, as a multiplication when n is a power of two (then exact,
// so the same result).
template <bool Pow2>
struct CMeanOf {
    double n;
    double inv;
    double operator()(double s) const {
        if constexpr (Pow2) return s * inv;
        else return s / n;
    }
};

template <bool Pow2, class Rule>
void BinarizeStreamed(IImage& out, const IImage& in, std::int64_t w, const Rule& rule, CThresholdSteps& steps) {
    using T = std::uint8_t;
    const CSize& size = in.Size();
    const int d = static_cast<int>(size.Dim());
    const std::int64_t sx = size[0], sy = size[1], sz = d == 3 ? size[2] : 1;
    const std::int64_t n = 2 * w + 2, c = w + 1;
    const CMeanOf<Pow2> mean{double(n), 1.0 / double(n)};

    const CPos last = d == 3 ? CPos(sx - 1, sy - 1, sz - 1) : CPos(sx - 1, sy - 1);
    const CPos first = d == 3 ? CPos(0, 0, 0) : CPos(0, 0);
    CAcquiredRegion ai(in, first, last, IImage::IAccess::MODE_READ);
    CAcquiredRegion ao(out, first, last, IImage::IAccess::MODE_WRITE);
    const CSize si = ai->Stride(), so = ao->Stride();
    const std::int64_t ix = si[0], iy = si[1], iz = d == 3 ? si[2] : 0;
    const std::int64_t ox = so[0], oy = so[1], oz = d == 3 ? so[2] : 0;
    const unsigned char* const inBase = ai->Ptr();
    unsigned char* const outBase = ao->Ptr();

    const std::vector<std::int64_t> mz = MirrorTable(sz, n, c), my = MirrorTable(sy, n, c), mx = MirrorTable(sx, n, c);
    const std::size_t plane = static_cast<std::size_t>(sx * sy), row = static_cast<std::size_t>(sx);
    // Running z sums of the values and squares, and their means (the z
    // stage's floats) of the current slice.
    std::vector<std::uint32_t> sumZ(sz > 1 ? plane : 0), sumZQ(sz > 1 ? plane : 0);
    std::vector<float> meanZ(plane), meanZQ(plane);
    // Running y sums of one row, the row's y means in a buffer with the
    // mirrored x border, its final means, and rows of input and output when
    // their samples are not adjacent.
    std::vector<double> sumY(row), sumYQ(row);
    std::vector<float> rowY(row + std::size_t(n) - 1), rowYQ(row + std::size_t(n) - 1);
    // The x stage's steps and window sums of one row.
    std::vector<double> stepX(row), stepXQ(row), sumX(row), sumXQ(row);
    std::vector<T> inScratch(ix == 1 ? 0 : 2 * row), outScratch(ox == 1 ? 0 : row);

    // The input row (y, z) with adjacent samples (in one of two scratch rows
    // when they are not).
    auto inRow = [&](std::int64_t y, std::int64_t z, int scratch = 0) -> const T* {
        const unsigned char* p = inBase + y * iy + z * iz;
        if (ix == 1) return p;
        T* r = inScratch.data() + scratch * sx;
        for (std::int64_t x = 0; x < sx; ++x) r[x] = p[x * ix];
        return r;
    };

    // The loops below are compiled for the widest vector unit; they round
    // exactly as the plain code (no contraction, no reassociation).
    // A cancelled run stops before its next block of rows; the rows decided
    // until then are written, the others are not.
    // A step per block of rows of a slice; the sink is asked between blocks only.
    const std::int64_t blocks = (sy + c_nRowsPerCheck - 1) / c_nRowsPerCheck;
    if (steps.Begin(sz * blocks)) return;
    Simd::Run([&] {
        for (std::int64_t z = 0; z < sz; ++z) {
            if (z > 0 && steps.Step()) return;
            // Rows of the z stage are brought up to date on first use, so a
            // row is read again while it is still in the cache.
            std::int64_t ready = -1;
            auto zRow = [&](std::int64_t y) {
                std::uint32_t* const s = sumZ.data() + y * sx;
                std::uint32_t* const sq = sumZQ.data() + y * sx;
                float* const mz0 = meanZ.data() + y * sx;
                float* const mzq = meanZQ.data() + y * sx;
                if (sz == 1) {
                    // One slice: every z window holds the pixel n times, and
                    // its mean is the pixel.
                    const T* p = inRow(y, 0);
                    for (std::int64_t x = 0; x < sx; ++x) {
                        const std::uint32_t a = p[x];
                        mz0[x] = float(a);
                        mzq[x] = float(a * a);
                    }
                    return;
                }
                if (z == 0) {
                    std::fill(s, s + sx, 0u);
                    std::fill(sq, sq + sx, 0u);
                    for (std::int64_t l = 0; l < n; ++l) {
                        const T* p = inRow(y, mz[std::size_t(l)]);
                        for (std::int64_t x = 0; x < sx; ++x) {
                            const std::uint32_t a = p[x];
                            s[x] += a;
                            sq[x] += a * a;
                        }
                    }
                } else {
                    const T* pe = inRow(y, mz[std::size_t(z + n - 1)], 0);
                    const T* pl = inRow(y, mz[std::size_t(z - 1)], 1);
                    for (std::int64_t x = 0; x < sx; ++x) {
                        const std::uint32_t a = pe[x], b = pl[x];
                        s[x] = s[x] + a - b;
                        sq[x] = sq[x] + a * a - b * b;
                    }
                }
                for (std::int64_t x = 0; x < sx; ++x) {
                    mz0[x] = float(mean(double(s[x])));
                    mzq[x] = float(mean(double(sq[x])));
                }
            };
            auto need = [&](std::int64_t y) {
                while (ready < y) zRow(++ready);
            };
            for (std::int64_t y = 0; y < sy; ++y) {
                if (y > 0 && y % c_nRowsPerCheck == 0 && steps.Step()) return;
                double* const sy0 = sumY.data();
                double* const syq = sumYQ.data();
                if (y == 0) {
                    std::int64_t top = 0;
                    for (std::int64_t l = 0; l < n; ++l) top = std::max(top, my[std::size_t(l)]);
                    need(top);
                    std::fill(sy0, sy0 + sx, 0.0);
                    std::fill(syq, syq + sx, 0.0);
                    for (std::int64_t l = 0; l < n; ++l) {
                        const float* a = meanZ.data() + my[std::size_t(l)] * sx;
                        const float* aq = meanZQ.data() + my[std::size_t(l)] * sx;
                        for (std::int64_t x = 0; x < sx; ++x) {
                            sy0[x] += double(a[x]);
                            syq[x] += double(aq[x]);
                        }
                    }
                } else {
                    const std::int64_t e = my[std::size_t(y + n - 1)], l = my[std::size_t(y - 1)];
                    need(e);
                    const float *me = meanZ.data() + e * sx, *mqe = meanZQ.data() + e * sx;
                    const float *ml = meanZ.data() + l * sx, *mql = meanZQ.data() + l * sx;
                    for (std::int64_t x = 0; x < sx; ++x) {
                        sy0[x] = sy0[x] + double(me[x]) - double(ml[x]);
                        syq[x] = syq[x] + double(mqe[x]) - double(mql[x]);
                    }
                }
                // y means into the x buffer (at offset c), then its mirrored border.
                float* const ry = rowY.data();
                float* const ryq = rowYQ.data();
                for (std::int64_t x = 0; x < sx; ++x) {
                    ry[c + x] = float(mean(sy0[x]));
                    ryq[c + x] = float(mean(syq[x]));
                }
                for (std::int64_t p = 0; p < c; ++p) {
                    ry[p] = ry[c + mx[std::size_t(p)]];
                    ryq[p] = ryq[c + mx[std::size_t(p)]];
                }
                for (std::int64_t p = c + sx; p < sx + n - 1; ++p) {
                    ry[p] = ry[c + mx[std::size_t(p)]];
                    ryq[p] = ryq[c + mx[std::size_t(p)]];
                }
                // x stage: running sums along the row. The step e - l of a
                // sum is exact as well (both are multiples of the same unit), so
                // s + (e - l) is the window sum: one dependent addition per
                // pixel, the rest vectorised.
                double* const dm = stepX.data();
                double* const dq = stepXQ.data();
                for (std::int64_t x = 0; x + 1 < sx; ++x) {
                    dm[x] = double(ry[x + n]) - double(ry[x]);
                    dq[x] = double(ryq[x + n]) - double(ryq[x]);
                }
                double* const wm = sumX.data();
                double* const wq = sumXQ.data();
                double s = 0.0, sq = 0.0;
                for (std::int64_t l = 0; l < n; ++l) {
                    s += double(ry[l]);
                    sq += double(ryq[l]);
                }
                wm[0] = s;
                wq[0] = sq;
                for (std::int64_t x = 1; x < sx; ++x) {
                    s += dm[x - 1];
                    sq += dq[x - 1];
                    wm[x] = s;
                    wq[x] = sq;
                }
                // The decisions: Decide for 8-bit pixels (rule and divisor
                // copied, so that the byte stores cannot change them).
                const T* const a = inRow(y, z);
                unsigned char* const po = outBase + y * oy + z * oz;
                unsigned char* const o = ox == 1 ? po : outScratch.data();
                const Rule localRule = rule;
                const CMeanOf<Pow2> localMean = mean;
                const std::int64_t nx = sx;
                for (std::int64_t x = 0; x < nx; ++x)
                    o[x] = DecideUnsigned(localRule, float(localMean(wm[x])), float(localMean(wq[x])), a[x]);
                if (ox != 1)
                    for (std::int64_t x = 0; x < sx; ++x) po[x * ox] = o[x];
            }
        }
        if (!steps.Step()) steps.Finish();
    });
}

// A stored range with NaN or an infinity at an end counts as none.
double FloatRange(const IImage& in) {
    CValueVector minMax;
    if (CZarnHeaderTools::GetMetaInfo(in, CZarnHeaderTools::c_sMetaMinMax, minMax)) {
        const double lo = minMax.Entry(CValue_Key(0), true)->Double();
        const double hi = minMax.Entry(CValue_Key(1), true)->Double();
        if (std::isfinite(lo) && std::isfinite(hi)) return (hi - lo) * 0.5;
    }
    return Impl::HalfRange<float>();
}

template <class T, class Rule>
void BinarizeWith(IImage& out, const IImage& in, std::int64_t w, const Rule& rule, bool allowStreamed,
                  CThresholdSteps& steps, std::int64_t filterWork) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        const CSize& size = in.Size();
        const int d = static_cast<int>(size.Dim());
        const bool filled = d >= 2 && size[0] > 0 && size[1] > 0 && (d == 2 || size[2] > 0);
        if (allowStreamed && filled && Impl::FastThresholdingStreams(true, d, w)) {
            CheckOutput(out, in);
            const std::int64_t n = 2 * w + 2;
            if ((n & (n - 1)) == 0) BinarizeStreamed<true>(out, in, w, rule, steps);
            else BinarizeStreamed<false>(out, in, w, rule, steps);
            return;
        }
    }
    BinarizeFiltered<T>(out, in, w, rule, steps, filterWork);
}

}  // namespace

namespace Impl {

bool FastThresholdingStreams(bool grey8, int dim, std::int64_t w) {
    return grey8 && w >= 0 && StreamedSumsExact(dim, 2 * w + 2);
}

bool FastThresholdingBinarize(IImage& out, const IImage& in, int window, double k, int type, bool allowStreamed,
                              IProgress* cancelFrom, std::int64_t filterWork) {
    if (filterWork <= 0) filterWork = c_nFilterWork;
    if (type != CFastLocalThresholding::NIBLACK && type != CFastLocalThresholding::SAUVOLA)
        throw CException(TELV_EXLOC0(c_sFunction), "Unknown threshold computation type.");
    const std::int64_t w = window;
    const bool sauvola = type == CFastLocalThresholding::SAUVOLA;
    CThresholdSteps steps(cancelFrom);
    DispatchPixelTypeOr<PixelTypes::Grey>(
        in.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (!sauvola) {
                BinarizeWith<T>(out, in, w, CNiblackRule{k}, allowStreamed, steps, filterWork);
            } else {
                const double r = std::is_same_v<T, float> ? FloatRange(in) : Impl::HalfRange<T>();
                BinarizeWith<T>(out, in, w, CSauvolaRule{k, r}, allowStreamed, steps, filterWork);
            }
        },
        [&] { throw CException(TELV_EXLOC0(c_sFunction), "Not implemented for this input image type."); });
    return !steps.Stopped();
}

}  // namespace Impl

CFastLocalThresholding::CFastLocalThresholding(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CFastLocalThresholding::~CFastLocalThresholding() = default;

void CFastLocalThresholding::SetParameters(int window, double k, EnLocalThresholdType type) {
    m_nWindow = window;
    m_dK = k;
    m_eType = type;
}

void CFastLocalThresholding::Binarize(IImage& out, const IImage& in) {
    m_bCancelled = !Impl::FastThresholdingBinarize(out, in, m_nWindow, m_dK, m_eType, true, &Progress());
}

}  // namespace TELV
