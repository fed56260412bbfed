// The features of one object of a 3-D or 2-D label image: volume (area),
// surface area (boundary length), curvature integrals, Euler number, shape
// factors, convex-hull measures, diameters along the lattice directions with
// their mean and spread, the diameter of the ball (circle) of equal size, the
// centre, and in 3-D an edge-correction weight with the counts the values
// came from.
//
//   TELV::StObjectFeaturesData3d f;            // all zero
//   ... filled by the calculator in relative units ...
//   f.Rescale(meanSpacing);                     // lengths x m, areas x m^2, volumes x m^3
//   TELV::CValueMap m = f;                      // "status", "volume", ..., "diameters", "center"
//
// The 3-D assignment copies every field but the Miles-Lantuejoul weight and
// the two blocks of counts, which keep the target's values; copy
// construction copies everything.
#pragma once

#include <cstdint>

#include "ZarnUtils/Statistics.h"

namespace TELV {

class CValueMap;

struct StObjectFeaturesData3d {
    std::uint64_t nLabel = 0;
    double dVolume = 0;
    double dSurfaceArea = 0;
    double dIntegralOfMeanCurvature = 0;
    double dEulerNumber = 0;
    double dIntegralOfTotalCurvature = 0;
    double dShapeFactor1 = 0, dShapeFactor2 = 0, dShapeFactor3 = 0;
    double dVolumeConvexHull = 0;
    double dSurfaceAreaConvexHull = 0;
    double vDiameters[13] = {};
    CStatistics sDiameters{0, 0};
    double vDirections[13][3] = {};
    double dDiameterOfCorrespondingBall = 0;
    double vCenter[3] = {};
    double dWeightMilesLantuejoul = 0;
    std::uint64_t vConfigurations[318] = {};
    std::uint64_t vConfigurationsConvexHull[318] = {};
    double vWeightsSurfaceArea[7] = {};
    double vWeightsMeanCurvature[7] = {};

    StObjectFeaturesData3d() = default;
    StObjectFeaturesData3d(const StObjectFeaturesData3d&) = default;
    const StObjectFeaturesData3d& operator=(const StObjectFeaturesData3d& other);
    void Rescale(double m);
    operator CValueMap() const;
};

struct StObjectFeaturesData2d {
    std::uint64_t nLabel = 0;
    double dArea = 0;
    double dBoundaryLength = 0;
    double dEulerNumber = 0;
    double dIntegralOfCurvature = 0;
    double dMeanChordLength = 0;
    double vDiameters[8] = {};
    double vAngles[8] = {};
    CStatistics sDiameters{0, 0};
    double dDiameterOfCorrespondingCircle = 0;
    double vCenter[2] = {};

    StObjectFeaturesData2d() = default;
    StObjectFeaturesData2d(const StObjectFeaturesData2d&) = default;
    const StObjectFeaturesData2d& operator=(const StObjectFeaturesData2d& other);
    void Rescale(double m);
    operator CValueMap() const;
};

struct StObjectFeaturesParameter {
    StObjectFeaturesParameter& operator=(const StObjectFeaturesParameter&) { return *this; }
};

}  // namespace TELV
