#include "ZarnSegmentation/Otsu.h"

#include <algorithm>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

COtsu::COtsu(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

COtsu::~COtsu() = default;

std::uint64_t COtsu::CalculateThreshold(const std::vector<std::uint64_t>& histogram) {
    const std::size_t N = histogram.size();
    if (N == 0) return 0;
    std::uint64_t S = 0;
    for (std::uint64_t c : histogram) S += c;
    std::vector<float> p(N);
    for (std::size_t i = 0; i < N; ++i) p[i] = float(histogram[i]) / float(S);
    float muT = 0.0f;
    for (std::size_t i = 0; i < N; ++i) muT += float(i) * p[i];
    float best = 0.0f;
    std::uint64_t bestT = 0;
    for (std::size_t t = 1; t < N; ++t) {
        std::uint64_t S0 = 0;
        for (std::size_t j = 0; j < t; ++j) S0 += histogram[j];
        if (S0 == 0) continue;
        std::uint64_t S1 = 0;
        for (std::size_t j = t; j < N; ++j) S1 += histogram[j];
        if (S1 == 0) break;
        float mu0 = 0.0f, mu1 = 0.0f;
        for (std::size_t j = 0; j < t; ++j) mu0 += float(float(histogram[j]) * float(j)) / float(S0);
        for (std::size_t j = t; j < N; ++j) mu1 += float(float(histogram[j]) * float(j)) / float(S1);
        const float d0 = mu0 - muT, d1 = mu1 - muT;
        float sigma = 0.0f;
        for (std::size_t j = 0; j < t; ++j) sigma += (d0 * p[j]) * d0;
        for (std::size_t j = t; j < N; ++j) sigma += (d1 * p[j]) * d1;
        if (sigma > best) {
            best = sigma;
            bestT = t;
        }
    }
    return bestT;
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
