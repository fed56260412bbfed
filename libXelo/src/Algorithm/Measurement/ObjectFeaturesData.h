// Object features: the records of one object (2-D and 3-D) and of all objects
// of a label image, and their value maps.
//
// An object record carries the features of one label: intrinsic volumes,
// shape factors, in 3-D the convex hull's volume and surface area, diameters
// along fixed lattice directions with their statistics, the centre of the
// bounding box and, in 3-D, the Miles-Lantuejoul edge-correction weight (and
// working data of the calculator that never reaches a map: histograms and
// weights). The all-objects record owns one object record per measured label
// (null elsewhere), the image's labeling data, image totals and two blocks of
// statistics (record 0 means, record 1 standard deviations) over the objects
// with and without the background.
//
// Its value map merges each label's labeling entries ("object 007" with
// "no. of voxels", "size", "offset", "on border") with the object's features,
// and adds the totals and, when computed, "statistics all objects" and
// "statistics without background object" ({"mean values", "std deviations"}).
// Counts are written as 32-bit longs (their low 32 bits).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"

namespace Xelo {

struct StObjectFeaturesData3d {
    std::uint64_t uLabel = 0;
    double dVolume = 0;
    double dSurfaceArea = 0;
    double dIntegralOfMeanCurvature = 0;
    double dEulerNumber = 0;
    double dIntegralOfTotalCurvature = 0;
    double dShapeFactor1 = 0;
    double dShapeFactor2 = 0;
    double dShapeFactor3 = 0;
    double dVolumeConvexHull = 0;
    double dSurfaceAreaConvexHull = 0;
    double adDiameters[13] = {};
    double dDiametersMean = 0;
    double dDiametersStdDev = 0;
    double dDiametersMin = 0;
    double dDiametersMax = 0;
    double aDirections[13][3] = {};
    double dDiameterOfBall = 0;
    double dCenterX = 0;
    double dCenterY = 0;
    double dCenterZ = 0;
    double dWeightMilesLantuejoul = 0;
    std::uint64_t auHistogram[318] = {};
    std::uint64_t auHistogramConvexHull[318] = {};
    double adSurfaceAreaWeights[7] = {};
    double adMeanCurvatureWeights[7] = {};

    StObjectFeaturesData3d() = default;
    StObjectFeaturesData3d(const StObjectFeaturesData3d& other) = default;
    // Records come from 2 MiB blocks (huge pages where the system grants
    // them): a measurement makes one 6 KiB record per object, and fresh
    // memory costs more in page faults than in computing. A block is freed
    // when its last record is.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    // Copies every field but the two histograms.
    const StObjectFeaturesData3d& operator=(const StObjectFeaturesData3d& other);

    // From one length unit to another: volumes by x^3, areas by x^2, lengths
    // by x; the diameter statistics recomputed.
    void Rescale(double x);
    operator TELV::CValueMap() const;
    // Writes the entries of the value map into a map (replacing equal keys).
    void Fill(TELV::CValueMap& map) const;
};

struct StObjectFeaturesData2d {
    std::uint64_t uLabel = 0;
    double dArea = 0;
    double dBoundaryLength = 0;
    double dEulerNumber = 0;
    double dIntegralOfCurvature = 0;
    double dMeanChordLength = 0;
    double adDiameters[8] = {};
    double adAngles[8] = {};
    double dDiametersMean = 0;
    double dDiametersStdDev = 0;
    double dDiametersMin = 0;
    double dDiametersMax = 0;
    double dDiameterOfCircle = 0;
    double dCenterX = 0;
    double dCenterY = 0;

    void Rescale(double x);
    operator TELV::CValueMap() const;
    void Fill(TELV::CValueMap& map) const;
};

// What the 3-D and the 2-D all-objects records share.
template <class Object>
struct StAllObjectFeaturesBase {
    std::uint64_t uNoOfLabels = 0;
    std::uint64_t uMaxLabel = 0;
    std::uint64_t uNoOfObjects = 0;
    // Owned; index = label number, null where no object was measured.
    std::vector<std::unique_ptr<Object>> vpObjects;
    StLabelingData stLabelingData;
    bool bStatistics = false;
    Object astStatisticsAll[4];
    Object astStatisticsWithoutBackground[4];
    bool bWithBackground = true;

    StAllObjectFeaturesBase() = default;
    // Copies own copies of the object records.
    StAllObjectFeaturesBase(const StAllObjectFeaturesBase& other);
    StAllObjectFeaturesBase& operator=(const StAllObjectFeaturesBase& other);
    ~StAllObjectFeaturesBase();

protected:
    // Steps 2 to 4 of Resize (the container for the labels 0 .. maxLabel).
    void ResizeContainer(std::uint64_t no, std::uint64_t maxLabel);
    // The map of all objects with the three totals under their keys, into
    // an empty map.
    void ToMap(TELV::CValueMap& result, const char* function, const char* totalKey, double total, const char* unitKey,
               double unit, const char* countKey, std::uint64_t count) const;
};

struct StAllObjectFeaturesData3d : StAllObjectFeaturesBase<StObjectFeaturesData3d> {
    double dTotalVolume = 0;
    std::uint64_t uTotalVoxel = 0;
    double dUnitVolume = 0;

    // Labels 0 .. n + 1.
    explicit StAllObjectFeaturesData3d(std::uint64_t n);
    StAllObjectFeaturesData3d(std::uint64_t no, std::uint64_t maxLabel);
    // Refuses counts of 4294967295 or more (nothing changed).
    void Resize(std::uint64_t no, std::uint64_t maxLabel);
    operator TELV::CValueMap() const;
    // The same value map into an empty map.
    void Fill(TELV::CValueMap& map) const;
};

struct StAllObjectFeaturesData2d : StAllObjectFeaturesBase<StObjectFeaturesData2d> {
    double dTotalArea = 0;
    std::uint64_t uTotalPixel = 0;
    double dUnitArea = 0;

    explicit StAllObjectFeaturesData2d(std::uint64_t n);
    StAllObjectFeaturesData2d(std::uint64_t no, std::uint64_t maxLabel);
    // Refuses counts of 4294967295 or more, as in 3-D.
    void Resize(std::uint64_t no, std::uint64_t maxLabel);
    operator TELV::CValueMap() const;
    void Fill(TELV::CValueMap& map) const;
};

extern template struct StAllObjectFeaturesBase<StObjectFeaturesData3d>;
extern template struct StAllObjectFeaturesBase<StObjectFeaturesData2d>;

}  // namespace Xelo
