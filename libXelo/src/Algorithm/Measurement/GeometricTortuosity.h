// Geometric tortuosity of the pore phase (value 1) of a binary 2-D or 3-D
// image along x, y and (3-D) z.
//
// For one axis every pore pixel of the start face (coordinate 0) is a seed;
// integer geodesic distances spread through the pores with the 26-
// neighbourhood and the weights of face, edge and corner steps (a chamfer
// metric). An end-face pore pixel reached with distance d has tortuosity
// (d / face weight + 1) / N, N the extent along the axis; a straight channel
// gives 1. The statistics per axis go into a value map:
//
//   Xelo::CGeometricTortuosity t;
//   TELV::CValueMap result;
//   t.CGetTortuosityData(poreImage, Xelo::CTriple<int>(3, 4, 5), result);
//   // "x-Direction": {"average geometric tortuosity", "standard deviation" (n > 1),
//   //   "minimal ...", "maximal geometric tortuosity", "relativ occurence of path
//   //   pixels", "absolute occurence of path pixels"} or "no connection in x-Direction"
//
// The propagation is a bucket queue over a padded distance buffer
// (korlib2algo GeodesicSteps), shared with the Zarn tortuosity. Weights must
// be positive; errors are Xelo::CException.
//
// Progress (SetProgress, may be null): each axis starts anew with one step
// per z slice of the distance image's setup, one per block of 65536 cells the
// propagation settles and one for the statistics; a cancel is seen at each
// step, before every z slice of the marker's setup and of the distances'
// write-back, and ends CGetTortuosityData with a TELV::CException (the result map
// then holds the axes measured before).
#pragma once

#include <cstdint>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/Triple.h"

namespace TELV {
class IProgress;
}

namespace Xelo {

class CRunSteps;

struct CGeometricTortuosityData {
    double dMinimum = 0;
    double dMaximum = 0;
    double dMean = 0;
    double dStandardDeviation = 0;
    double dRelativeOccurrence = 0;
    std::uint64_t uAbsoluteOccurrence = 0;
};

class CGeometricTortuosity {
public:
    CGeometricTortuosity();

    // One entry per axis ("x-Direction", "y-Direction", "z-Direction" unless
    // the image is 2-D), axes in this order.
    void CGetTortuosityData(TELV::CImage& pores, CTriple<int> weights, TELV::CValueMap& result);
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

    // The states of the distance image.
    std::uint32_t OutsideValue() const { return m_nOutside; }
    std::uint32_t UnreachedValue() const { return m_nUnreached; }

private:
    CGeometricTortuosityData MeasureTortuosity(TELV::CImage& pores, CTriple<int> weights, int direction, bool last);
    void MeasureGeodetic(TELV::CImage& distances, TELV::CImage& marker, TELV::CImage& mask, CTriple<int> weights,
                         CRunSteps& steps, std::int64_t blocks);

    std::uint32_t m_nOutside;
    std::uint32_t m_nUnreached;
    TELV::IProgress* m_pProgress = nullptr;
};

}  // namespace Xelo
