#include "ZarnSegmentation/Otsu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

COtsu::COtsu(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

COtsu::~COtsu() = default;

namespace {

constexpr double c_dEpsilon = 5.9604644775390625e-8;  // unit roundoff of float, 2^-24
constexpr std::size_t c_nLanes = 16;

// The between-class variances of up to c_nLanes splits t[l] (class sizes
// s0[l], s1[l] > 0) by the exhaustive rule: class means and variance summed
// bin by bin in single precision in ascending bins, each split in its own
// accumulators, so that every lane adds exactly the terms of the rule in its
// order (the vector units run the lanes side by side; no sum is reordered).
// Bins without pixels add exact zeros to these sums of non-negative terms, so
// only the occupied bins are visited. The variance's lower-class terms (bins
// below t) come first in its accumulator, as ascending bins give them.
void ExhaustiveSigmas(const std::vector<std::uint64_t>& histogram, const std::vector<float>& p,
                      const std::vector<std::uint32_t>& occupied, const std::size_t* t, const std::uint64_t* s0,
                      const std::uint64_t* s1, std::size_t lanes, float muT, float* sigma) {
    alignas(64) float f0[c_nLanes], f1[c_nLanes];
    alignas(64) float acc[c_nLanes] = {};
    alignas(64) std::int32_t lim[c_nLanes];
    for (std::size_t l = 0; l < c_nLanes; ++l) {
        const std::size_t k = l < lanes ? l : lanes - 1;
        f0[l] = float(s0[k]);
        f1[l] = float(s1[k]);
        lim[l] = static_cast<std::int32_t>(t[k]);  // bins below 2^31
    }
    const std::uint32_t* bins = occupied.data();
    const std::size_t count = occupied.size();
    const std::uint64_t* h = histogram.data();
    const float* pp = p.data();
    TELV::Simd::Run([&] {
        // Two vectors of eight lanes (split into halves on the baseline unit).
        typedef float V __attribute__((vector_size(32)));
        typedef std::int32_t M __attribute__((vector_size(32)));
        V x0[2], x1[2], m0[2] = {}, m1[2] = {}, s[2] = {}, e0[2], e1[2];
        M top[2];
        for (int v = 0; v < 2; ++v) {
            std::memcpy(&x0[v], f0 + 8 * v, sizeof(V));
            std::memcpy(&x1[v], f1 + 8 * v, sizeof(V));
            std::memcpy(&top[v], lim + 8 * v, sizeof(M));
        }
        const V zero = {};
        for (std::size_t u = 0; u < count; ++u) {
            const std::uint32_t j = bins[u];
            const float a = float(h[j]) * float(j);
            const M jj = M{} + static_cast<std::int32_t>(j);
            for (int v = 0; v < 2; ++v) {
                const M lower = jj < top[v];
                const V q = (V{} + a) / (lower ? x0[v] : x1[v]);
                m0[v] += lower ? q : zero;
                m1[v] += lower ? zero : q;
            }
        }
        for (int v = 0; v < 2; ++v) {
            e0[v] = m0[v] - muT;
            e1[v] = m1[v] - muT;
        }
        for (std::size_t u = 0; u < count; ++u) {
            const std::uint32_t j = bins[u];
            const V pj = V{} + pp[j];
            const M jj = M{} + static_cast<std::int32_t>(j);
            for (int v = 0; v < 2; ++v) {
                const V d = jj < top[v] ? e0[v] : e1[v];
                s[v] += (d * pj) * d;
            }
        }
        std::memcpy(acc, s, sizeof s);
    });
    for (std::size_t l = 0; l < lanes; ++l) sigma[l] = acc[l];
}

// The exhaustive rule split by split, for histograms of 2^31 bins or more.
std::uint64_t ThresholdByScan(const std::vector<std::uint64_t>& histogram, const std::vector<float>& p,
                              const std::vector<std::uint32_t>& occupied, float muT) {
    std::uint64_t S = 0;
    for (std::uint64_t c : histogram) S += c;
    float best = 0.0f;
    std::uint64_t bestT = 0, s0 = 0;
    for (std::size_t t = std::size_t(occupied.front()) + 1, k = 0; t <= occupied.back(); ++t) {
        while (k < occupied.size() && occupied[k] < t) s0 += histogram[occupied[k++]];
        if (histogram[t - 1] == 0) continue;
        const std::uint64_t s1 = S - s0;
        float mu0 = 0.0f, mu1 = 0.0f;
        for (std::uint32_t j : occupied)
            (j < t ? mu0 : mu1) += float(float(histogram[j]) * float(j)) / float(j < t ? s0 : s1);
        const float d0 = mu0 - muT, d1 = mu1 - muT;
        float sigma = 0.0f;
        for (std::uint32_t j : occupied) sigma += j < t ? (d0 * p[j]) * d0 : (d1 * p[j]) * d1;
        if (sigma > best) {
            best = sigma;
            bestT = t;
        }
    }
    return bestT;
}

// One pass with running class sums gives every split's variance v in
// double precision (with the rule's own float total mean) and a bound e on
// how far the rule's float result can stray from it. A float sum of
// non-negative terms, added one by one, errs by at most one unit of
// roundoff u of each partial sum, so by u times the sum of its partial
// sums; these come from running sums of the running class sums. Each term
// adds its own few units (conversions, product, quotient). With D the
// bound on a class mean's error, (d +- D)^2 differs from d^2 by at most
// 2 |d| D + D^2.
// Returns the largest lower bound v - e; value and bound hold count =
// last + 1 - first entries.
double VarianceBounds(const std::vector<std::uint64_t>& histogram, const std::vector<std::uint32_t>& occupied,
                      std::uint64_t S, float muT, std::size_t first, std::size_t last, std::vector<double>& value,
                      std::vector<double>& bound) {
    const double mean = double(muT), total = double(S), u = c_dEpsilon * 1.01;
    const std::size_t n = occupied.size();
    double sumAll = 0.0, partialAll = 0.0;
    for (std::uint32_t j : occupied) {
        sumAll += double(histogram[j]) * double(j);
        partialAll += sumAll;
    }
    double cumulativeAll = 0.0;
    {
        double c = 0.0;
        for (std::uint32_t j : occupied) cumulativeAll += (c += double(histogram[j]));
    }
    std::uint64_t s0 = 0;
    double m0 = 0.0, partial0 = 0.0, cumulative0 = 0.0, floor = 0.0;
    for (std::size_t t = first, k = 0; t <= last; ++t) {
        while (k < n && occupied[k] < t) {
            s0 += histogram[occupied[k]];
            m0 += double(histogram[occupied[k]]) * double(occupied[k]);
            partial0 += m0;
            cumulative0 += double(s0);
            ++k;
        }
        if (histogram[t - 1] == 0) continue;  // the split below has the same classes
        const std::uint64_t s1 = S - s0;
        const double upper = double(n - k);
        const double mu0 = m0 / double(s0), mu1 = (sumAll - m0) / double(s1);
        const double d0 = mu0 - mean, d1 = mu1 - mean;
        const double w0 = double(s0) / total, w1 = double(s1) / total;
        const double v = w0 * d0 * d0 + w1 * d1 * d1;
        // Class means: terms within 4 u, partial sums of count * bin over the
        // class size; the difference to the mean adds u of it. (1e-10 of a
        // mean covers the rounding of the double sums here.)
        const double e0 = 4.0 * u * mu0 + u * partial0 / double(s0) + u * std::fabs(d0) + 1e-10 * mu0;
        const double e1 = 4.0 * u * mu1 + u * (partialAll - partial0 - upper * m0) / double(s1) +
                          u * std::fabs(d1) + 1e-10 * mu1;
        const double x = w0 * (2.0 * std::fabs(d0) * e0 + e0 * e0) + w1 * (2.0 * std::fabs(d1) * e1 + e1 * e1);
        // The variance: terms within 5 u; partial sums d0^2 W below t, then
        // d0^2 w0 + d1^2 (W - w0), W the running share of the pixels.
        const double q0 = (std::fabs(d0) + e0) * (std::fabs(d0) + e0), q1 = (std::fabs(d1) + e1) * (std::fabs(d1) + e1);
        const double partials = q0 * cumulative0 / total + upper * q0 * w0 +
                                q1 * ((cumulativeAll - cumulative0) / total - upper * w0);
        const double e = 5.0 * u * (v + x) + u * partials + x + 1e-12 * v;
        value[t - first] = v;
        bound[t - first] = e;
        floor = std::max(floor, v - e);
    }
    return floor;
}

// The exhaustive rule decides among the splits whose variance can reach
// the largest lower bound; no other split can be the rule's first maximum.
std::uint64_t ExhaustiveAmongCandidates(const std::vector<std::uint64_t>& histogram, const std::vector<float>& p,
                                        const std::vector<std::uint32_t>& occupied, std::uint64_t S, float muT,
                                        std::size_t first, std::size_t last, const std::vector<double>& value,
                                        const std::vector<double>& bound, double floor) {
    float bestSigma = 0.0f;
    std::uint64_t bestT = 0;
    std::size_t batch[c_nLanes];
    std::uint64_t b0[c_nLanes], b1[c_nLanes];
    float sigma[c_nLanes];
    std::size_t lanes = 0;
    auto flush = [&] {
        if (lanes == 0) return;
        ExhaustiveSigmas(histogram, p, occupied, batch, b0, b1, lanes, muT, sigma);
        for (std::size_t l = 0; l < lanes; ++l)
            if (sigma[l] > bestSigma) {
                bestSigma = sigma[l];
                bestT = batch[l];
            }
        lanes = 0;
    };
    std::uint64_t s0 = 0;
    for (std::size_t t = first, k = 0; t <= last; ++t) {
        while (k < occupied.size() && occupied[k] < t) s0 += histogram[occupied[k++]];
        // A split just above an empty bin has the classes, and so the very
        // sums, of the split below it: only the first of such a run can win.
        if (histogram[t - 1] == 0 || value[t - first] + bound[t - first] < floor) continue;
        batch[lanes] = t;
        b0[lanes] = s0;
        b1[lanes] = S - s0;
        if (++lanes == c_nLanes) flush();
    }
    flush();
    return bestT;
}

}  // namespace

std::uint64_t COtsu::CalculateThreshold(const std::vector<std::uint64_t>& histogram) {
    const std::size_t N = histogram.size();
    if (N == 0) return 0;
    std::uint64_t S = 0;
    for (std::uint64_t c : histogram) S += c;
    std::vector<float> p(N);
    for (std::size_t i = 0; i < N; ++i) p[i] = float(histogram[i]) / float(S);
    float muT = 0.0f;
    for (std::size_t i = 0; i < N; ++i) muT += float(i) * p[i];

    // The splits with both classes occupied run from just above the first
    // occupied bin to the last one; the others score nothing (an empty lower
    // class is skipped, an empty upper class ends the scan).
    std::vector<std::uint32_t> occupied;
    for (std::size_t i = 0; i < N; ++i)
        if (histogram[i] != 0) occupied.push_back(static_cast<std::uint32_t>(i));
    if (occupied.size() < 2) return 0;
    // The lanes compare bins as signed 32-bit numbers.
    if (N > 0x7FFFFFFFu) return ThresholdByScan(histogram, p, occupied, muT);
    const std::size_t first = std::size_t(occupied.front()) + 1, last = occupied.back();

    const std::size_t count = last + 1 - first;
    std::vector<double> value(count), bound(count);
    const double floor = VarianceBounds(histogram, occupied, S, muT, first, last, value, bound);
    return ExhaustiveAmongCandidates(histogram, p, occupied, S, muT, first, last, value, bound, floor);
}

namespace {

template <class T>
void BinarizeAt(IImage& out, const IImage& in, IProgress& progress, std::uint64_t bins) {
    struct Finisher {
        IProgress& p;
        ~Finisher() { p.Finish(); }
    } finisher{progress};
    if constexpr (sizeof(T) == 1)
        if (progress.IsCanceled()) return;
    std::vector<std::uint64_t> histogram;
    {
        visitors::CAnalyzerHistogram<T> hist;
        hist.m_nBins = bins;
        hist.m_pHistogram = &histogram;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<const T>(in, hist, ops.Progress());
    }
    progress.Step(1, nullptr);
    if (progress.IsCanceled()) return;
    std::uint64_t t = COtsu::CalculateThreshold(histogram);
    progress.Step(1, nullptr);
    if (progress.IsCanceled()) return;
    t = std::min<std::uint64_t>(t, bins - 1);
    // Binary pixels are bytes: 0 inside the band below t, 1 above.
    visitors::CThreshold<unsigned char, T> threshold;
    threshold.m_valueIn = 0;
    threshold.m_valueOut = 1;
    threshold.m_fLower = 0.0;
    threshold.m_fUpper = static_cast<double>(t);
    {
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<unsigned char, const T>(out, in, threshold, ops.Progress());
    }
    progress.Step(1, nullptr);
}

}  // namespace

void COtsu::Binarize(IImage& out, const IImage& in) {
    const char* const function = "TELV::COtsu::Binarize";
    if (out.Type() != IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC0(function), "Invalid output image type, must be TELV::IMAGE_BINARY_FG. ");
    if (!(out.Size() == in.Size()))
        throw CException(TELV_EXLOC0(function), "Invalid output image - image sizes must coincide ");
    const bool eight = in.Type() == IMAGE_GREY_8, sixteen = in.Type() == IMAGE_GREY_16;
    if (!eight && !sixteen)
        throw CException(TELV_EXLOC0(function),
                         CString("Input image type '%1' not supported. ").Arg(in.Type().ToString()).c_str());
    Progress().Start(3, "Binarizing with Otsu's threshold ...");
    if (eight) BinarizeAt<unsigned char>(out, in, Progress(), 256);
    else BinarizeAt<unsigned short>(out, in, Progress(), 65536);
}

}  // namespace TELV
