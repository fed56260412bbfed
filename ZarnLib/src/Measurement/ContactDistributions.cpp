#include "ZarnMeasurement/ContactDistributions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace {

void CheckCommon(const IImage& image, int edgeTreatment, const char* function) {
    if (!(image.Type() == IMAGE_BINARY_FG)) throw CException(TELV_EXLOC0(function), "Invalid input image type ");
    if (!EEdgeTreatment::IsValidId(edgeTreatment)) throw CException(TELV_EXLOC0(function), "Invalid edge condition ");
    if (edgeTreatment != EEdgeTreatment::NoEdgeTreatment && edgeTreatment != EEdgeTreatment::Periodic) {
        // The text has a second "%s" that no argument fills: it stays as it is.
        const std::string text = std::string("Edge condition ") + EEdgeTreatment::IdToString(edgeTreatment) +
                                 " is not supported, use ::NoEdgeTreatment instead %s";
        throw CException(TELV_EXLOC0(function), text.c_str());
    }
}

void CheckDirection(const IImage& image, std::uint64_t direction, const char* function) {
    const int d = image.Size().Dim();
    if ((d == 2 && direction > 1) || (d == 3 && direction > 2) || (d != 2 && d != 3))
        throw CException(TELV_EXLOC0(function),
                         "Possible directions: 0 and 1 for 2d image, 0,1, and 2 for 3d image!");
}

double SpacingAlong(const IImage& image, int axis) {
    double s[3] = {1, 1, 1};
    if (!CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2])) s[0] = s[1] = s[2] = 1;
    return s[axis];
}

void Normalise(CContactDistributions::Curve& c, double sum) {
    if (sum == 0) return;
    for (auto& p : c) p.second /= sum;
}

}  // namespace

CContactDistributions::CContactDistributions(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
CContactDistributions::~CContactDistributions() = default;

void CContactDistributions::LinearContactDensity(const IImage& image, Curve& density, std::uint64_t direction,
                                                 bool phase, EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    const char* const function = "TELV::CContactDistributions::LinearContactDensity";
    CheckCommon(image, edgeTreatment, function);
    CheckDirection(image, direction, function);
    const CSize& size = image.Size();
    const int d = size.Dim();
    const std::int64_t n[3] = {size[0], size[1], d == 3 ? size[2] : 1};
    const int axis = static_cast<int>(direction);
    const std::int64_t N = n[axis];
    CAcquiredRegion access(image, IImage::IAccess::MODE_READ);
    const std::int64_t stride[3] = {access->Stride()[0], access->Stride()[1], d == 3 ? access->Stride()[2] : 0};
    const unsigned char* base = access->Ptr();
    const unsigned char ending = phase ? 0 : 1;
    const bool periodic = edgeTreatment == EEdgeTreatment::Periodic;
    std::vector<std::int32_t> hist(static_cast<std::size_t>(N + 1), 0);
    // Lines along the axis; the outer loop runs over z (x, y lines) or y (z lines).
    const int outer = axis == 2 ? 1 : 2;
    const int inner = 3 - axis - outer;
    IProgress& progress = Progress();
    progress.Start(static_cast<int>(n[outer]), "Computing LinearContactDensity");
    const std::int64_t step = stride[axis];
    for (std::int64_t o = 0; o < n[outer]; ++o) {
        if (progress.IsCanceled()) return;
        for (std::int64_t i = 0; i < n[inner]; ++i) {
            const unsigned char* line = base + o * stride[outer] + i * stride[inner];
            std::int64_t k = 0;
            for (std::int64_t t = 0; t < N; ++t) {
                k = line[t * step] == ending ? 0 : k + 1;
                ++hist[static_cast<std::size_t>(k)];
            }
            if (periodic)
                for (std::int64_t l = 0; k + l < N && line[l * step] != ending; ++l) {
                    --hist[static_cast<std::size_t>(l + 1)];
                    ++hist[static_cast<std::size_t>(k + l + 1)];
                }
        }
        progress.Step(1, nullptr);
    }
    std::int64_t L = 0;
    for (std::int64_t k = 1; k <= N; ++k)
        if (hist[static_cast<std::size_t>(k)] > 0) L = k;
    const double s = SpacingAlong(image, axis);
    Curve out;
    double sum = 0;
    for (std::int64_t i = 0; i < L; ++i) {
        const std::int64_t k = i + 1;
        double w = hist[static_cast<std::size_t>(k)];
        if (!periodic && L < N) w *= double(N) / double(N - k);
        out.emplace_back(double(k) * s, w);
        sum += w;
    }
    out.emplace_back(double(L + 1) * s, 0.0);
    Normalise(out, sum);
    density.swap(out);
    progress.Finish();
}

void CContactDistributions::LinearContactDistribution(const IImage& image, Curve& distribution,
                                                      std::uint64_t direction, bool phase,
                                                      EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    Curve density;
    LinearContactDensity(image, density, direction, phase, edgeTreatment);
    if (!Progress().IsCanceled()) DensityToDistributionFunction(density, distribution);
}

void CContactDistributions::SphericalContactDensity(const IImage& image, Curve& density, bool phase,
                                                    EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    const char* const function = "TELV::CContactDistributions::SphericalContactDensity";
    CheckCommon(image, edgeTreatment, function);
    double sp[3] = {1, 1, 1};
    const bool calibrated = CZarnHeaderTools::GetSpacing(image, sp[0], sp[1], sp[2]) &&
                            (sp[0] != 1 || sp[1] != 1 || (image.Size().Dim() == 3 && sp[2] != 1));
    if (!calibrated) sp[0] = 1;
    // (distance, count) in ascending distance.
    std::vector<std::pair<double, std::uint64_t>> counts;
    CEuclideanDistanceTransformation edt;
    if (!calibrated) {
        // Squared integer distances: a dense count, then one square root per
        // distinct value (the float transform's values).
        CImage squared(IMAGE_GREY_32, image.Size());
        edt.SquaredEdt(squared, image, edgeTreatment, phase);
        if (Progress().IsCanceled()) return;
        const std::uint32_t* v = reinterpret_cast<const std::uint32_t*>(squared.Access().Ptr());
        const std::size_t count = static_cast<std::size_t>(image.Size().Elements());
        std::uint32_t largest = 0;
        for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, v[i]);
        if (largest < (1u << 26)) {
            std::vector<std::uint32_t> hist(std::size_t(largest) + 1, 0);
            for (std::size_t i = 0; i < count; ++i) ++hist[v[i]];
            for (std::size_t d2 = 0; d2 < hist.size(); ++d2)
                if (hist[d2] != 0)
                    counts.emplace_back(double(std::sqrt(static_cast<float>(d2))), hist[d2]);
        } else {
            std::vector<std::uint32_t> sorted(v, v + count);
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < count;) {
                std::size_t j = i;
                while (j < count && sorted[j] == sorted[i]) ++j;
                counts.emplace_back(double(std::sqrt(static_cast<float>(sorted[i]))), j - i);
                i = j;
            }
        }
    } else {
        CImage distances(IMAGE_GREY_F, image.Size());
        edt.Edt(distances, image, edgeTreatment, phase);
        if (Progress().IsCanceled()) return;
        const float* v = reinterpret_cast<const float*>(distances.Access().Ptr());
        std::vector<float> sorted(v, v + image.Size().Elements());
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i;
            while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
            counts.emplace_back(double(sorted[i]), j - i);
            i = j;
        }
    }
    Curve out;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i == 0 && counts[i].first == 0) continue;
        out.emplace_back(counts[i].first, double(counts[i].second));
    }
    out.emplace_back((out.empty() ? 0.0 : out.back().first) + sp[0], 0.0);
    double S = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) S += (out[i + 1].first - out[i].first) * out[i].second;
    Normalise(out, S);
    density.swap(out);
}

void CContactDistributions::SphericalContactDistribution(const IImage& image, Curve& distribution, bool phase,
                                                         EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    Curve density;
    SphericalContactDensity(image, density, phase, edgeTreatment);
    if (!Progress().IsCanceled()) DensityToDistributionFunction(density, distribution);
}

void CContactDistributions::ChordLengthDistribution(const IImage& image, Curve& distribution, std::uint64_t direction,
                                                    bool phase, EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    Curve D;
    LinearContactDensity(image, D, direction, phase, edgeTreatment);
    if (Progress().IsCanceled()) return;
    Curve out(D.empty() ? 0 : D.size() - 1);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = D[0].second != 0 ? 1 - D[i + 1].second / D[0].second : 0.0;
        if (v < 0 || std::isnan(v)) v = 0;
        if (i > 0) v = std::max(v, out[i - 1].second);
        out[i] = {D[i].first, v};
    }
    distribution.swap(out);
}

void CContactDistributions::ChordLengthDensity(const IImage& image, Curve& density, std::uint64_t direction, bool phase,
                                               EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) {
    Curve distribution;
    ChordLengthDistribution(image, distribution, direction, phase, edgeTreatment);
    if (!Progress().IsCanceled()) DistributionFunctionToDensity(distribution, density);
}

void CContactDistributions::DensityToDistributionFunction(const Curve& density, Curve& distribution) {
    const std::size_t n = density.size();
    Curve out;
    out.reserve(n + 1);
    out.emplace_back(0.0, 0.0);
    double F = 0;
    for (std::size_t i = 1; i < n; ++i) {
        F += (density[i].first - density[i - 1].first) * density[i - 1].second;
        out.emplace_back(density[i - 1].first, F);
    }
    if (n > 0) out.emplace_back(density[n - 1].first, 1.0);
    distribution.swap(out);
}

void CContactDistributions::DistributionFunctionToDensity(const Curve& distribution, Curve& density) {
    Curve out(distribution.size());
    for (std::size_t i = 0; i < distribution.size(); ++i) {
        if (i == 0) {
            out[0] = distribution[0];
            continue;
        }
        out[i] = {distribution[i].first, (distribution[i].second - distribution[i - 1].second) /
                                             (distribution[i].first - distribution[i - 1].first)};
    }
    density.swap(out);
}

}  // namespace TELV
