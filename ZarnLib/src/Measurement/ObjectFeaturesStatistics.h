// Means and standard deviations of the scalar features over the objects of a
// label image, collected record by record: 3-D volume, surface area, the
// curvature integrals, Euler number, shape factors, ball diameter, hull
// volume and area, the 13 diameters with their mean and spread; 2-D area,
// boundary length, Euler number, integral of curvature, mean chord length,
// the 8 diameters with their mean and spread and the circle diameter.
//
//   TELV::CObjectFeatureStatistics<TELV::StObjectFeaturesData3d> s;
//   for (each object but the background) s.Add(record);
//   s.Finish(meanRecord, deviationRecord, anyRecord);   // directions taken from anyRecord
//   s.Add(background); s.Finish(meanAll, deviationAll, anyRecord);   // the sums are kept
//
// Mean = sum / n, deviation = sqrt(sum of (value - mean)^2 / (n - 1)) for
// n >= 2 (from sums shifted by the first object's value, so no cancellation),
// (value, 0) for n = 1, (0, 0) for n = 0; a result that is not finite or not
// above the smallest normal double in magnitude becomes 0.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/System/Moments.h"

#include "ZarnMeasurement/ObjectFeaturesData.h"

namespace TELV {

template <class Record>
class CObjectFeatureStatistics {
public:
    CObjectFeatureStatistics();
    void Reset();
    void Add(const Record& record);
    // Writes every mean and deviation into the two records and copies the
    // direction descriptors (3-D vectors, 2-D angles) of directions.
    void Finish(Record& mean, Record& deviation, const Record& directions) const;

private:
    // Shifted by the first object's value, so that the deviation of values
    // far from 0 keeps the digits of their spread.
    using StAccumulator = Moments::CShifted;
    std::vector<StAccumulator> m_Accumulators;
};

extern template class CObjectFeatureStatistics<StObjectFeaturesData3d>;
extern template class CObjectFeatureStatistics<StObjectFeaturesData2d>;

}  // namespace TELV
