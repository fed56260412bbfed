// Filter masks and the separable linear filter of the filter operations.
//
//   TELV::CSeparableLinearFilter<TELV::CMeanFilter<float>, float> mean(16, 16, 16, TELV::EEdgeTreatment::Reflective);
//   TELV::CFilterOperations ops;
//   ops.FilterImage(floatImage, mean);      // in place: mean over offsets -8 .. +7 per axis
//
// A filter of extent n on an axis centres at n / 2 (truncated): entry l of
// its one-dimensional mask weighs the sample at offset l - n / 2, so an even
// extent 2c covers the offsets -c .. c-1. Extents 0 and 1 leave the axis
// unfiltered. The masks are rebuilt by Preprocess before every filtering; a
// policy (CMeanFilter) fills their weights, norm and offset.
#pragma once

#include <cstdint>
#include <vector>

namespace TELV {

// Extent, centre and dimension count of a mask. After a successful Resize
// every used axis has size >= 1 and 0 <= centre < size; unused axes 1 and 0.
struct CFilterMaskBase {
    std::int64_t m_Size[3] = {0, 0, 0};
    std::int64_t m_Center[3] = {0, 0, 0};
    int m_nDim = 0;

    // Refuses (CException) a dimension count outside 1 .. 3 ("Invalid
    // dimension '%1'."), a size below 1 ("Invalid mask size %1 '%2'.") and a
    // centre outside 0 .. size-1 ("Invalid mask center %1 '%2': exceeds mask
    // size %3."), testing z, y, x in that order.
    void Resize(const std::int64_t size[3], const std::int64_t center[3], int dim);
    std::int64_t Elements() const { return m_Size[0] * m_Size[1] * m_Size[2]; }
};

// A mask with weights: a sample's value is sum(buffer[l] * weight[l]) / norm + offset,
// in double, stored in single precision with saturation at +-FLT_MAX
// (infinities and NaN pass).
struct CLinearFilterMask : CFilterMaskBase {
    double m_dNorm = 1.0;
    double m_dOffset = 0.0;
    std::vector<double> m_Weights;

    void Apply(float* out, const float* buffer) const;
};

// Every weight 1, offset 0, norm the number of weights: the arithmetic mean.
template <class V>
struct CMeanFilter {
    static void FillFilterMask(CLinearFilterMask& x, CLinearFilterMask& y, CLinearFilterMask& z) {
        for (CLinearFilterMask* m : {&x, &y, &z}) {
            for (double& w : m->m_Weights) w = 1.0;
            m->m_dOffset = 0.0;
            m->m_dNorm = static_cast<double>(m->m_Weights.size());
        }
    }
};

template <class Policy, class V>
class CSeparableLinearFilter {
public:
    using value_type = V;

    CSeparableLinearFilter(std::int64_t sizeX, std::int64_t sizeY, std::int64_t sizeZ, int edgeTreatment)
        : m_Size{sizeX, sizeY, sizeZ}, m_Center{sizeX / 2, sizeY / 2, sizeZ / 2}, m_nEdgeTreatment(edgeTreatment) {}

    // Rebuilds the three masks for an image of dim dimensions (throws the
    // mask errors, and "FillFilterMask is not allowed to change MaskSize
    // (Change in Direction X)" or "... MaskCenter ..." when the policy moved
    // a mask).
    void Preprocess(int dim);

    const std::int64_t* Size() const { return m_Size; }
    const std::int64_t* Center() const { return m_Center; }
    int EdgeTreatment() const { return m_nEdgeTreatment; }
    const CLinearFilterMask& Mask(int axis) const { return m_Masks[axis]; }

private:
    std::int64_t m_Size[3];
    std::int64_t m_Center[3];
    CLinearFilterMask m_Masks[3];
    int m_nEdgeTreatment;
};

namespace Impl {
// Preprocess without the policy's step, shared by every instance.
void PrepareSeparableMasks(CLinearFilterMask masks[3], const std::int64_t size[3], const std::int64_t center[3],
                           int dim);
void CheckSeparableMasks(const CLinearFilterMask masks[3], const std::int64_t size[3], const std::int64_t center[3],
                         int dim);
}  // namespace Impl

template <class Policy, class V>
void CSeparableLinearFilter<Policy, V>::Preprocess(int dim) {
    Impl::PrepareSeparableMasks(m_Masks, m_Size, m_Center, dim);
    Policy::FillFilterMask(m_Masks[0], m_Masks[1], m_Masks[2]);
    Impl::CheckSeparableMasks(m_Masks, m_Size, m_Center, dim);
}

}  // namespace TELV
