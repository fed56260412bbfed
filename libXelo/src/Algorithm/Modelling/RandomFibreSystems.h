// Fibre systems of straight infinite fibres. PoissonLineField draws the
// lines of a Poisson line process that hit the ball of radius R around the
// origin (length density L, direction law with parameter beta, 1 isotropic)
// and returns them as a point field in [-1, 1]^3: each point is the line's
// unit direction u, its mark a value vector of the three coordinates of the
// foot point p (the point of the line nearest to the origin). The call seeds
// the shared random source from the clock (whole seconds).
//
// DigitizeCylinders draws a cylinder of its own radius around every line
// into a binary volume centred on the origin: voxel n of an axis stands at
// n * spacing - (size - 1) * spacing / 2.
//
//   std::unique_ptr<Xelo::CMarkedPointField> lines(Xelo::CRandomFibreSystems::IsotropicPoissonLineField(50.0, 0.01));
//   std::unique_ptr<TELV::CImage> fibres(Xelo::CRandomFibreSystems::DigitizeCylinders(
//       TELV::CSize(100, 100, 100), {1.0, 1.0, 1.0}, *lines, std::vector<double>(lines->NumberPoints(), 2.0)));
#pragma once

#include <vector>

#include "Xelo/Algorithm/Modelling/RandomGenerator.h"

namespace TELV {
class CImage;
class CSize;
}  // namespace TELV

namespace Xelo {

class CMarkedPointField;

class CRandomFibreSystems {
public:
    // Null when the process has no line.
    static CMarkedPointField* PoissonLineField(double R, double L, double beta);
    static CMarkedPointField* IsotropicPoissonLineField(double R, double L);
    // One radius per line (NumberPoints of the field); spacing x, y, z.
    static TELV::CImage* DigitizeCylinders(const TELV::CSize& size, const std::vector<double>& spacing,
                                           const CMarkedPointField& lines, const std::vector<double>& radii);
    // Not available: always throws.
    static TELV::CImage* FibreSystem3d(const TELV::CSize& size, double a, double b,
                                       CRandomGenerator::TDistribution distribution, double c);
};

}  // namespace Xelo
