/*
 * Treats a record as a numbered row of scalars and keeps one accumulator per number. Field maps a
 * number to its member both when Add reads and when Finish writes, so a mean always lands in the
 * member it was collected from. Finish leaves the accumulators untouched, so more records can be
 * added after it; Reset starts over.
 */
#include "ZarnMeasurement/ObjectFeaturesStatistics.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace TELV {

namespace {

// 11 scalars (0 to 10), 13 diameters (11 to 23) and their mean and spread (24, 25). The count must
// match the cases of Field3, whose default case indexes the diameters unchecked.
constexpr int c_n3d = 26;
// 5 scalars (0 to 4), 8 diameters (5 to 12), then mean, spread and circle diameter (13 to 15).
constexpr int c_n2d = 16;

// The place of collected feature i in a record.
template <class R>
auto Field3(R& r, int i) -> decltype((r.dVolume)) {
    // The doubled parentheses in the return type make it a reference, const for a const record.
    // The default case maps 11 to vDiameters[0] and 23 to vDiameters[12].
    switch (i) {
        case 0: return r.dVolume;
        case 1: return r.dSurfaceArea;
        case 2: return r.dIntegralOfMeanCurvature;
        case 3: return r.dEulerNumber;
        case 4: return r.dIntegralOfTotalCurvature;
        case 5: return r.dShapeFactor1;
        case 6: return r.dShapeFactor2;
        case 7: return r.dShapeFactor3;
        case 8: return r.dDiameterOfCorrespondingBall;
        case 9: return r.dVolumeConvexHull;
        case 10: return r.dSurfaceAreaConvexHull;
        case 24: return r.sDiameters.mean;
        case 25: return r.sDiameters.stddev;
        default: return r.vDiameters[i - 11];
    }
}

template <class R>
auto Field2(R& r, int i) -> decltype((r.dArea)) {
    switch (i) {
        case 0: return r.dArea;
        case 1: return r.dBoundaryLength;
        case 2: return r.dEulerNumber;
        case 3: return r.dIntegralOfCurvature;
        case 4: return r.dMeanChordLength;
        case 13: return r.sDiameters.mean;
        case 14: return r.sDiameters.stddev;
        case 15: return r.dDiameterOfCorrespondingCircle;
        default: return r.vDiameters[i - 5];
    }
}

template <class R>
decltype(auto) Field(R& r, int i) {
    // The branch has to be chosen at compile time, since neither record type has all the members
    // the other function names.
    if constexpr (std::is_same_v<std::remove_const_t<R>, StObjectFeaturesData3d>)
        return Field3(r, i);
    else
        return Field2(r, i);
}

// The pointer only selects the overload and is not read, so Reset can pass null.
int Count(const StObjectFeaturesData3d*) { return c_n3d; }
int Count(const StObjectFeaturesData2d*) { return c_n2d; }

void CopyDirections(const StObjectFeaturesData3d& from, StObjectFeaturesData3d& to) {
    std::memcpy(to.vDirections, from.vDirections, sizeof to.vDirections);
}
void CopyDirections(const StObjectFeaturesData2d& from, StObjectFeaturesData2d& to) {
    std::memcpy(to.vAngles, from.vAngles, sizeof to.vAngles);
}

double Clean(double v) { return std::isfinite(v) && std::fabs(v) > 2.2250738585072014e-308 ? v : 0.0; }

}  // namespace

template <class Record>
CObjectFeatureStatistics<Record>::CObjectFeatureStatistics() {
    Reset();
}

template <class Record>
void CObjectFeatureStatistics<Record>::Reset() {
    m_Accumulators.assign(static_cast<std::size_t>(Count(static_cast<const Record*>(nullptr))), StAccumulator());
}

template <class Record>
void CObjectFeatureStatistics<Record>::Add(const Record& record) {
    for (std::size_t i = 0; i < m_Accumulators.size(); ++i) {
        const double v = Field(record, static_cast<int>(i));
        m_Accumulators[i].Add(v);
    }
}

template <class Record>
void CObjectFeatureStatistics<Record>::Finish(Record& mean, Record& deviation, const Record& directions) const {
    for (std::size_t i = 0; i < m_Accumulators.size(); ++i) {
        const StAccumulator& a = m_Accumulators[i];
        double m = 0, s = 0;
        // A single object gets deviation 0 without a division by n - 1 = 0. For the values 2, 4, 6
        // the mean is 4, the centred squares sum to 8 and the deviation is sqrt(8 / 2) = 2.
        if (a.n == 1) {
            m = a.Mean();
        } else if (a.n >= 2) {
            m = a.Mean();
            s = std::sqrt(a.CentredSquares() / double(a.n - 1));
        }
        // Members outside the numbering, such as the label and the centre, keep what the target
        // held.
        Field(mean, static_cast<int>(i)) = Clean(m);
        Field(deviation, static_cast<int>(i)) = Clean(s);
    }
    CopyDirections(directions, mean);
    CopyDirections(directions, deviation);
}

// These match the extern template declarations in the header; another record type needs both, plus
// its own Count, CopyDirections and field mapping.
template class CObjectFeatureStatistics<StObjectFeaturesData3d>;
template class CObjectFeatureStatistics<StObjectFeaturesData2d>;

}  // namespace TELV
