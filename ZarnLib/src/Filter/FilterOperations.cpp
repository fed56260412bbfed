/*
 * Builds and checks the one-dimensional masks of the separable filter and runs single passes of it
 * in place over an image's lines. Preprocess calls PrepareSeparableMasks, lets the policy fill the
 * weights, then calls CheckSeparableMasks, so a pass can rely on mask and filter agreeing.
 * FilterLinesSep gathers each line into a row buffer that the passes share, sums one weighted
 * window per output and writes the results over the line. Errors leave as CException carrying the
 * name of the reporting function.
 */
#include "ZarnFilter/FilterOperations.h"

#include <cfloat>
#include <cmath>

namespace TELV {

CFilterOperations::CFilterOperations(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CFilterOperations::~CFilterOperations() = default;

namespace {

const char* const c_sAxis[3] = {"x", "y", "z"};
const char* const c_sSizeChanged[3] = {
    "FillFilterMask is not allowed to change MaskSize (Change in Direction X)",
    "FillFilterMask is not allowed to change MaskSize (Change in Direction Y)",
    "FillFilterMask is not allowed to change MaskSize (Change in Direction Z)"};
const char* const c_sCenterChanged[3] = {
    "FillFilterMask is not allowed to change MaskCenter (Change in Direction X)",
    "FillFilterMask is not allowed to change MaskCenter (Change in Direction Y)",
    "FillFilterMask is not allowed to change MaskCenter (Change in Direction Z)"};

// The range is tested before the cast because converting a finite double beyond float's range is
// undefined in C++. 1e39 becomes FLT_MAX; an infinity fails isfinite and NaN fails the
// comparisons, so both reach the plain cast.
inline float Saturate(double v) {
    if (v < -double(FLT_MAX) && std::isfinite(v)) return -FLT_MAX;
    if (v > double(FLT_MAX) && std::isfinite(v)) return FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace

// The values are stored before they are tested, so after an exception the mask holds the refused
// ones and needs another Resize before use.
void CFilterMaskBase::Resize(const std::int64_t size[3], const std::int64_t center[3], int dim) {
    const char* const function = "TELV::CFilterMaskBase::Resize";
    for (int a = 0; a < 3; ++a) {
        m_Size[a] = size[a];
        m_Center[a] = center[a];
    }
    m_nDim = dim;
    // Must precede the loops below, which use dim as a bound on three-element arrays.
    if (dim < 1 || dim > 3)
        throw CException(TELV_EXLOC0(function), CString("Invalid dimension '%1'.").Arg(dim, 0).c_str());
    for (int a = dim - 1; a >= 0; --a) {
        if (m_Size[a] < 1)
            throw CException(TELV_EXLOC0(function),
                             CString("Invalid mask size %1 '%2'.").Arg(c_sAxis[a]).Arg(m_Size[a], 0).c_str());
        if (m_Center[a] < 0 || m_Center[a] >= m_Size[a])
            throw CException(TELV_EXLOC0(function), CString("Invalid mask center %1 '%2': exceeds mask size %3.")
                                                        .Arg(c_sAxis[a])
                                                        .Arg(m_Center[a], 0)
                                                        .Arg(m_Size[a], 0)
                                                        .c_str());
    }
    // Unused axes count as one so that Elements stays the product of the used ones: {5, 0, 0} with
    // dim 1 becomes {5, 1, 1}, hence five weights.
    for (int a = dim; a < 3; ++a) {
        m_Size[a] = 1;
        m_Center[a] = 0;
    }
}

// Walks the first axis only, as suits the masks of PrepareSeparableMasks. Both buffer and
// m_Weights must hold at least m_Size[0] entries.
void CLinearFilterMask::Apply(float* out, const float* buffer) const {
    double sum = 0.0;
    const std::size_t n = static_cast<std::size_t>(m_Size[0]);
    for (std::size_t l = 0; l < n; ++l) sum += static_cast<double>(buffer[l]) * m_Weights[l];
    *out = Saturate(sum / m_dNorm + m_dOffset);
}

namespace Impl {

void ThrowFilter(const char* function, const char* message) { throw CException(TELV_EXLOC0(function), message); }

void ThrowEdgeTreatment(const char* function, int edgeTreatment) {
    throw CException(TELV_EXLOC0(function),
                     CString("Edge treatment '%1' not supported.").Arg(EEdgeTreatment::IdToString(edgeTreatment)).c_str());
}

void PrepareSeparableMasks(CLinearFilterMask masks[3], const std::int64_t size[3], const std::int64_t center[3],
                           int dim) {
    for (int a = 0; a < dim && a < 3; ++a) {
        // Resize refuses sizes below 1, so an axis of extent 0 goes in as 1 and gets its 0 back
        // below.
        const std::int64_t s[3] = {std::max<std::int64_t>(size[a], 1), 0, 0};
        const std::int64_t c[3] = {center[a], 0, 0};
        masks[a].Resize(s, c, 1);
        masks[a].m_Weights.resize(static_cast<std::size_t>(masks[a].Elements()), 1.0);
    }
    // With the 0 restored, CheckSeparableMasks finds the mask equal to the requested extent.
    for (int a = 0; a < 3; ++a)
        if (size[a] == 0) {
            masks[a].m_Size[0] = 0;
            masks[a].m_Weights.clear();
        }
}

// FilterLinesSep takes the window length from the mask but the centre from the filter; if a policy
// changed either, the weights would fall on the wrong samples.
void CheckSeparableMasks(const CLinearFilterMask masks[3], const std::int64_t size[3], const std::int64_t center[3],
                         int dim) {
    const char* const function = "TELV::CSeparableLinearFilter::Preprocess";
    for (int a = std::min(dim, 3) - 1; a >= 0; --a) {
        if (masks[a].m_Size[0] != size[a]) throw CException(TELV_EXLOC0(function), c_sSizeChanged[a]);
        if (masks[a].m_Center[0] != center[a]) throw CException(TELV_EXLOC0(function), c_sCenterChanged[a]);
    }
}

void FilterLinesSep(IProgress& progress, unsigned char* base, std::int64_t n, std::int64_t s, std::int64_t count1,
                    std::int64_t stride1, std::int64_t count2, std::int64_t stride2, const CLinearFilterMask& mask,
                    std::int64_t center, int edgeTreatment, std::vector<float>& buffer) {
    const std::int64_t len = mask.m_Size[0];
    // One full window per output: n = 5 and len = 3 give 7 entries, and the last output, k = 4,
    // reads entries 4 to 6.
    const std::int64_t L = n + len - 1;
    buffer.resize(static_cast<std::size_t>(L), 0.0f);
    const double* w = mask.m_Weights.data();
    const double norm = mask.m_dNorm, offset = mask.m_dOffset;
    float* const buf = buffer.data();
    for (std::int64_t i = 0; i < count1; ++i)
        for (std::int64_t j = 0; j < count2; ++j) {
            unsigned char* line = base + i * stride1 + j * stride2;
            // The whole line is copied before its first output is written; otherwise later windows
            // would read samples already filtered.
            StEdgeTreatmentBuffer::FillRowBuffer<float>(buf, line, edgeTreatment, n, s, center, L);
            std::int64_t k = 0;
            // Four outputs at a time: each still sums its own window in
            // ascending order, exactly as Apply does.
            for (; k + 4 <= n; k += 4) {
                // The furthest read is buf[k + 3 + len - 1]. As k + 4 <= n, that is at most entry
                // L - 1.
                double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
                const float* b = buf + k;
                for (std::int64_t l = 0; l < len; ++l) {
                    const double wl = w[l];
                    a0 += double(b[l]) * wl;
                    a1 += double(b[l + 1]) * wl;
                    a2 += double(b[l + 2]) * wl;
                    a3 += double(b[l + 3]) * wl;
                }
                *reinterpret_cast<float*>(line + k * s) = Saturate(a0 / norm + offset);
                *reinterpret_cast<float*>(line + (k + 1) * s) = Saturate(a1 / norm + offset);
                *reinterpret_cast<float*>(line + (k + 2) * s) = Saturate(a2 / norm + offset);
                *reinterpret_cast<float*>(line + (k + 3) * s) = Saturate(a3 / norm + offset);
            }
            for (; k < n; ++k) mask.Apply(reinterpret_cast<float*>(line + k * s), buf + k);
            progress.Step(1, nullptr);
        }
}

}  // namespace Impl

}  // namespace TELV
