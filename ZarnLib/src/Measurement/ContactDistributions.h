// Contact distributions of binary 2-D and 3-D images: the linear contact
// density and distribution along an axis (runs of the measured phase), the
// spherical contact density and distribution (distances of the measured
// phase to the other one) and the chord-length distribution and density.
//
//   TELV::CContactDistributions cd;
//   std::vector<std::pair<double, double>> curve;
//   cd.LinearContactDensity(image, curve, 0, true, TELV::EEdgeTreatment::NoEdgeTreatment);
//   cd.SphericalContactDistribution(image, curve, false, TELV::EEdgeTreatment::Periodic);
//
// A curve is (length in spacing units, weight or probability). phase true
// measures the foreground (value 1), false the background. Edge treatments 0
// and 3 (periodic) only; direction 0, 1 (and 2 for volumes). Checks, before
// any work: the pixel type ("Invalid input image type "), the edge id
// ("Invalid edge condition ", then "Edge condition <name> is not supported,
// use ::NoEdgeTreatment instead %s"), the direction. Linear density: run
// counts per length k, corrected by N / (N - k) without periodic edges when
// no run spans the line, normalised to sum 1. Spherical density: the sorted
// distinct distances with their counts (the other phase left out), closed by
// a point one x spacing further with weight 0, normalised to integrate to 1;
// distances come from a squared integer transform and a dense count when
// the spacing is 1, else from the float transform and a sort. A measured
// phase without pixels gives curves whose weights stay 0. A cancelled run
// leaves its output as it was.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/EEdgeTreatment.h"

namespace TELV {

class IImage;

class CContactDistributions : public CAlgorithm {
public:
    using Curve = std::vector<std::pair<double, double>>;

    explicit CContactDistributions(const char* name = nullptr, const IObject* parent = nullptr);
    ~CContactDistributions() override;

    void LinearContactDensity(const IImage& image, Curve& density, std::uint64_t direction, bool phase,
                              EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    void LinearContactDistribution(const IImage& image, Curve& distribution, std::uint64_t direction, bool phase,
                                   EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    void SphericalContactDensity(const IImage& image, Curve& density, bool phase,
                                 EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    void SphericalContactDistribution(const IImage& image, Curve& distribution, bool phase,
                                      EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    void ChordLengthDistribution(const IImage& image, Curve& distribution, std::uint64_t direction, bool phase,
                                 EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    void ChordLengthDensity(const IImage& image, Curve& density, std::uint64_t direction, bool phase,
                            EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);

    static void DensityToDistributionFunction(const Curve& density, Curve& distribution);
    static void DistributionFunctionToDensity(const Curve& distribution, Curve& density);
};

}  // namespace TELV
