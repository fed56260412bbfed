// The weights that turn the configuration counts of a 3-D binary image into
// field features: seven surface weights and seven mean-curvature weights for
// a pixel spacing (the relative areas of the spherical Voronoi cells of the
// 26 lattice directions, or of the lattice plane normals), and the Euler
// contribution of each 2x2x2 configuration for a full 3-D neighbourhood.
// The same kernels as the field features (FieldFeaturesImpl.h), offered as
// a class of its own.
//
//   TELV::CComputeFieldFeatureWeights w;
//   double spacing[3] = {1, 2, 3}, surface[7];
//   w.surface(spacing, surface);
//   std::int64_t table[256];
//   w.euler(table, TELV::ENeighborhood::N26, /*rotations*/ false);
#pragma once

#include <cstdint>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class CComputeFieldFeatureWeights : public CAlgorithm {
public:
    CComputeFieldFeatureWeights() : CAlgorithm(nullptr, nullptr) {}
    CComputeFieldFeatureWeights(const CComputeFieldFeatureWeights&) = default;
    CComputeFieldFeatureWeights& operator=(const CComputeFieldFeatureWeights&) = default;
    ~CComputeFieldFeatureWeights() override;

    void surface(const double* spacing, double* weights) const;
    void curvature(const double* spacing, double* weights) const;
    // Ids 12, 15, 18, 21; any other id leaves the table as it was. With
    // rotations the sum over the 24 rotations of the cube (not divided).
    void euler(std::int64_t* table, int neighborhoodId, bool rotations) const;

private:
    static double Pi() { return 3.141592653589793; }
    static double PiHalf() { return 1.5707963267948966; }
    static double TwoPi() { return 6.283185307179586; }
    static double FourPi() { return 12.566370614359172; }
    static double SixPi() { return 18.84955592153876; }
};

}  // namespace TELV
