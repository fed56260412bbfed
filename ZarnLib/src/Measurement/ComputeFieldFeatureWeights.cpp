#include "ZarnMeasurement/ComputeFieldFeatureWeights.h"

#include "ZarnMeasurement/FieldFeaturesImpl.h"

namespace TELV {

CComputeFieldFeatureWeights::~CComputeFieldFeatureWeights() = default;

void CComputeFieldFeatureWeights::surface(const double* spacing, double* weights) const {
    for (int i = 0; i < 7; ++i) weights[i] = 0;
    FieldFeatureKernels::SurfaceWeights(CTriple<double>(spacing[0], spacing[1], spacing[2]), weights);
}

void CComputeFieldFeatureWeights::curvature(const double* spacing, double* weights) const {
    for (int i = 0; i < 7; ++i) weights[i] = 0;
    FieldFeatureKernels::MeanCurvatureWeights(CTriple<double>(spacing[0], spacing[1], spacing[2]), weights);
}

void CComputeFieldFeatureWeights::euler(std::int64_t* table, int id, bool rotations) const {
    if (id != 12 && id != 15 && id != 18 && id != 21) return;
    FieldFeatureKernels::ecoeff(table, id, rotations);
}

}  // namespace TELV
