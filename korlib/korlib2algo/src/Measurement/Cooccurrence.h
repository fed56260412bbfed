// Grey-level co-occurrence counting and the Haralick texture sums, shared by
// the co-occurrence classes of the Xelo and the Zarn libraries. The fronts
// keep their own level rules, checks, messages and the two features whose
// zero tests differ (correlation, information measure of correlation 1).
//
//   std::vector<std::uint32_t> counts(N * N);
//   TELV::Algo::CountCooccurrences<std::uint16_t>(counts.data(), N, 8, base, strides, extents, d);
//   TELV::Algo::StCooccurrenceDistributions dist;
//   dist.Prepare(counts.data(), N, pairs);            // P, marginals, sum and difference distributions
//   TELV::Algo::StHaralickSums h = dist.Features();
//
// counts[i * N + j] is the number of pixels p with p + d inside the image,
// level i at p and level j at p + d (the matrix is not symmetrised); a level
// is value >> shift. The means of the distributions are divided by N, and
// contrast, variance and difference variance by N twice, the sum average by
// 2N - 1 and the sum variance by 2N - 1 twice: the definitions of both
// libraries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TELV::Algo {

// Counts the pairs of displacement d over the overlap of the image with its
// shifted self (extents and byte strides of three axes; a missing axis has
// extent 1). Every level must be below N: a level at or above N stops the
// count and the function returns false (the counts are then partial). Types
// whose largest level is below N are not tested per pixel.
template <class T>
bool CountCooccurrences(std::uint32_t* counts, std::size_t N, unsigned shift, const unsigned char* base,
                        const std::int64_t strides[3], const std::int64_t extents[3], const std::int64_t d[3]) {
    std::fill(counts, counts + N * N, 0u);
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max<std::int64_t>(0, -d[a]);
        hi[a] = extents[a] - std::max<std::int64_t>(0, d[a]);
        if (hi[a] <= lo[a]) return true;
    }
    const std::int64_t shiftBytes = d[0] * strides[0] + d[1] * strides[1] + d[2] * strides[2];
    const std::int64_t sx = strides[0];
    // Levels of narrow types always fit 256 levels; wider ones are tested.
    const bool checked = static_cast<std::uint64_t>(static_cast<T>(~T{0}) >> shift) >= N;
    for (std::int64_t z = lo[2]; z < hi[2]; ++z)
        for (std::int64_t y = lo[1]; y < hi[1]; ++y) {
            const unsigned char* p = base + lo[0] * sx + y * strides[1] + z * strides[2];
            const std::int64_t n = hi[0] - lo[0];
            if (!checked) {
                for (std::int64_t x = 0; x < n; ++x, p += sx) {
                    const std::size_t a = static_cast<std::size_t>(*reinterpret_cast<const T*>(p) >> shift);
                    const std::size_t b = static_cast<std::size_t>(*reinterpret_cast<const T*>(p + shiftBytes) >> shift);
                    ++counts[a * N + b];
                }
            } else {
                for (std::int64_t x = 0; x < n; ++x, p += sx) {
                    const std::size_t a = static_cast<std::size_t>(*reinterpret_cast<const T*>(p) >> shift);
                    const std::size_t b = static_cast<std::size_t>(*reinterpret_cast<const T*>(p + shiftBytes) >> shift);
                    if (a >= N || b >= N) return false;
                    ++counts[a * N + b];
                }
            }
        }
    return true;
}

struct StHaralickSums {
    double contrast = 0, ijp = 0, muX = 0, muY = 0, sigmaX = 0, sigmaY = 0;
    double differenceVariance = 0, differenceEntropy = 0, entropy = 0, inverseDifferenceMoment = 0;
    double hx = 0, hy = 0, hxy1 = 0, hxy2 = 0, imc2 = 0;
    double secondAngularMoment = 0, sumAverage = 0, sumEntropy = 0, sumVariance = 0, variance = 0;
};

struct StCooccurrenceDistributions {
    std::size_t N = 0;
    std::vector<double> P, ps, pd, px, py;
    double muX = 0, muY = 0, muD = 0;

    // Normalises the counts by the number of pairs (which must not be 0).
    void Prepare(const std::uint32_t* counts, std::size_t levels, double total) {
        N = levels;
        P.assign(N * N, 0.0);
        ps.assign(2 * N - 1, 0.0);
        pd.assign(N, 0.0);
        px.assign(N, 0.0);
        py.assign(N, 0.0);
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = 0; j < N; ++j) {
                const std::uint32_t k = counts[i * N + j];
                if (k == 0) continue;
                const double q = double(k) / total;
                P[i * N + j] += q;
                ps[i + j] += q;
                pd[i > j ? i - j : j - i] += q;
                px[i] += q;
                py[j] += q;
            }
        muX = muY = muD = 0.0;
        for (std::size_t i = 0; i < N; ++i) {
            muX += double(i) * px[i];
            muY += double(i) * py[i];
            muD += double(i) * pd[i];
        }
        muX /= double(N);
        muY /= double(N);
        muD /= double(N);
    }

    static double XLogX(double x) { return x > 0.0 ? x * std::log(x) : 0.0; }

    StHaralickSums Features() const {
        StHaralickSums h;
        const double n = double(N), m = double(2 * N - 1);
        h.muX = muX;
        h.muY = muY;
        double sx = 0, sy = 0;
        for (std::size_t i = 0; i < N; ++i) {
            sx += (double(i) - muX) * (double(i) - muX) * px[i];
            sy += (double(i) - muY) * (double(i) - muY) * py[i];
            h.hx -= XLogX(px[i]);
            h.hy -= XLogX(py[i]);
        }
        h.sigmaX = std::sqrt(sx);
        h.sigmaY = std::sqrt(sy);
        double contrast = 0, variance = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const double di = double(i);
            const double* row = P.data() + i * N;
            const bool rowPositive = px[i] > 0;
            for (std::size_t j = 0; j < N; ++j) {
                const double p = row[j];
                const double dj = double(j);
                if (rowPositive && py[j] > 0) {
                    const double pxy = px[i] * py[j];
                    h.hxy1 -= p * std::log(pxy);
                    h.hxy2 -= pxy * std::log(pxy);
                }
                if (p == 0.0) continue;
                h.entropy -= XLogX(p);
                contrast += (di - dj) * (di - dj) * p;
                h.ijp += di * dj * p;
                h.inverseDifferenceMoment += p / (1.0 + (di - dj) * (di - dj));
                h.secondAngularMoment += p * p;
                variance += (di - muX) * (di - muX) * p;
            }
        }
        h.contrast = contrast / n / n;
        h.variance = variance / n / n;
        double diffVar = 0;
        for (std::size_t k = 0; k < N; ++k) {
            diffVar += (double(k) - muD) * (double(k) - muD) * pd[k];
            h.differenceEntropy -= XLogX(pd[k]);
        }
        h.differenceVariance = diffVar / n / n;
        double sa = 0;
        for (std::size_t k = 0; k < 2 * N - 1; ++k) {
            sa += double(k) * ps[k];
            h.sumEntropy -= XLogX(ps[k]);
        }
        sa /= m;
        h.sumAverage = sa;
        double sumVar = 0;
        for (std::size_t k = 0; k < 2 * N - 1; ++k) sumVar += (double(k) - sa) * (double(k) - sa) * ps[k];
        h.sumVariance = sumVar / m / m;
        const double e = std::exp(2.0 * (h.entropy - h.hxy2));
        h.imc2 = 1.0 - e > 0.0 ? std::sqrt(1.0 - e) : 0.0;
        return h;
    }
};

}  // namespace TELV::Algo
