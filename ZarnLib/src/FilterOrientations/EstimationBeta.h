// Estimate of the parameter beta of a rotationally symmetric distribution
// of fibre directions, density proportional to
// beta (1 + (beta^2 - 1) cos^2 t)^(-3/2) on the unit sphere, t the angle to
// the distribution's axis: beta < 1 gathers the directions around the axis,
// beta > 1 around the plane normal to it, beta = 1 is isotropic.
//
//   TELV::CEstimationBeta e;
//   TELV::CEstimationBeta::EDistributionType type = TELV::CEstimationBeta::DT_MAJOR_AXIS;
//   double beta = e.computeEstimate(theta, phi, type, false);   // type: decided here
//   double b2 = e.testbeta(&thetaImage, &phiImage, &type, false); // direction maps, -1 skipped
//
// The axis is the eigenvector of the scatter matrix sum v v' that the type
// names (largest, smallest or middle eigenvalue); unless imposed the type
// is decided from the normalised eigenvalues. beta is the root of the
// likelihood equation sum (b^2 c - s / 2) / ((b^2 - 1) c + 1) = 0, with c and
// s the squared cosine and sine of each direction's angle to that axis,
// found by Newton's method (at most 999 steps); the result is |beta|.
// Directions are (cos phi sin theta, sin phi sin theta, cos theta).
#pragma once

#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnNumeric/CMatrix.h"

namespace TELV {

class CImage;
class IImage;

class CEstimationBeta : public CAlgorithm {
public:
    enum EDistributionType : int { DT_MINOR_AXIS = 0, DT_MAJOR_AXIS = 1, DT_MIDDLE_AXIS = 2 };

    explicit CEstimationBeta(const char* name = nullptr, const IObject* parent = nullptr);
    ~CEstimationBeta() override;

    // Polar-angle and azimuth images (IMAGE_GREY_8 or IMAGE_GREY_F) of equal
    // extents; pixels whose polar angle is -1 are skipped.
    double testbeta(CImage* theta, CImage* phi, EDistributionType* type, bool imposed);
    double computeEstimate(const std::vector<double>& theta, const std::vector<double>& phi, EDistributionType& type,
                           bool imposed);

private:
    friend struct CEstimationBetaTestAccess;

    void principalAxis(const double* x, const double* y, const double* z, EDistributionType* type, double* axis, int n,
                       bool imposed);
    float readPixel(const IImage& image, int x, int y, int z);
    static double sum(const double* a, const double* b, int n);
    static double min(double a, double b);
    static double max(double a, double b);
    static int indMin(double a, double b, double c);
    static int indMax(double a, double b, double c);
    static void change(CMatrix<double>& m, int i, int j);
};

}  // namespace TELV
