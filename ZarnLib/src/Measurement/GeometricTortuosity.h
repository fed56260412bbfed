// Geometric tortuosity of the paths through the foreground of a binary
// image, along each image axis from one face to the opposite one: for every
// reached foreground pixel of the far face, the shortest path through the
// foreground with chamfer steps (face, edge, corner) against the straight
// distance, as the squared ratio tau^2 = ((f / face + 1) / n)^2.
//
//   TELV::CGeometricTortuosity t;
//   TELV::CValueMap result;
//   t.GetTortuosityData(image, TELV::CTriple<long long>(3, 4, 5), result);
//   // "x-Direction": {"average geometric tortuosity", "minimal ...", ...}
//   // or "no connection in x-Direction"
//
// Each axis runs a forward and a backward pass (start face 0, then n - 1);
// the values of the two passes are merged per value (a value met in both
// counts min(i, j) times, in one pass as often as there) into a weighted
// mean and sample deviation. The shortest paths are the shared bucket-queue
// propagation (korlib2algo/Measurement/GeodesicSteps.h), which gives the
// distances of a Dijkstra search with these integer steps.
#pragma once

#include <cstdint>

#include "ZarnBase/CTriple.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

class CImage;
class CValueMap;

struct CGeometricTortuosityData {
    double dMinTortuosity = 0;
    double dMaxTortuosity = 0;
    double dMeanTortuosity = 0;
    double dStdDevTortuosity = 0;
    double dRelativeOccurrence = 0;
    std::int64_t nAbsoluteOccurrence = 0;
};

class CGeometricTortuosity {
public:
    CGeometricTortuosity();
    CGeometricTortuosity(const CGeometricTortuosity&) = default;
    CGeometricTortuosity& operator=(const CGeometricTortuosity&) = default;
    ~CGeometricTortuosity() = default;

    // The three steps must be positive (CException otherwise).
    void GetTortuosityData(const CImage& image, CTriple<long long> weights, CValueMap& result);

    std::int32_t nBackgroundValue;
    std::int32_t nUnreachedValue;
    CSize sizeImage;
    CSize startFrom, startTo, endFrom, endTo;

    CGeometricTortuosityData MeasureTortuosity(const CImage& image, CTriple<long long> weights, int direction);
    void MeasureGeodetic(CImage& output, const CImage& input, CTriple<long long> weights);
    void InitBoundaries(int direction, bool forward, double& area, double& length);
};

}  // namespace TELV
