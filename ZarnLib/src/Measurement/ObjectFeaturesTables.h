// The results of the object features of a 3-D or 2-D label image: one
// object record per label value that has one (owned by the table), a copy of
// the labeling data, totals of the image, and optionally the means and
// standard deviations over all objects and over all but the background.
//
//   TELV::StAllObjectFeaturesData3d table(labels, maxLabel);
//   ... filled by the calculator ...
//   TELV::CValueMap result = table;    // "object 1": labeling + feature entries, totals, statistics
//
// Copies own copies of the records. The 3-D Resize refuses counts of 32 bits
// and more ("no. of labels exceeds 32bit! (no=%1, maxlabel=%2)."), the 2-D one
// as well (its labeling data cannot hold them). Slots that a smaller Resize
// removes free their records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZarnMeasurement/LabelingData.h"
#include "ZarnMeasurement/ObjectFeaturesData.h"

namespace TELV {

class CValueMap;

struct StAllObjectFeaturesData3d {
    std::uint64_t nNoOfLabels = 0;
    std::uint64_t nMaxLabel = 0;
    std::uint64_t nNoOfObjects = 0;
    double dTotalVolume = 0;
    std::uint64_t nTotalVoxel = 0;
    double dUnitVolume = 0;
    std::vector<std::unique_ptr<StObjectFeaturesData3d>> vObjects;
    StLabelingData sLabelingData;
    bool bHasStatistics = false;
    StObjectFeaturesData3d sMeanAll, sStdDevAll, sMeanWithoutBackground, sStdDevWithoutBackground;

    StAllObjectFeaturesData3d(std::uint64_t labels, std::uint64_t maxLabel);
    explicit StAllObjectFeaturesData3d(std::uint64_t labels);
    StAllObjectFeaturesData3d(const StAllObjectFeaturesData3d& other);
    StAllObjectFeaturesData3d& operator=(const StAllObjectFeaturesData3d& other);
    ~StAllObjectFeaturesData3d();
    void Resize(std::uint64_t labels, std::uint64_t maxLabel);
    operator CValueMap() const;
};

struct StAllObjectFeaturesData2d {
    std::uint64_t nNoOfLabels = 0;
    std::uint64_t nMaxLabel = 0;
    std::uint64_t nNoOfObjects = 0;
    double dTotalArea = 0;
    std::uint64_t nTotalPixel = 0;
    double dUnitArea = 0;
    std::vector<std::unique_ptr<StObjectFeaturesData2d>> vObjects;
    StLabelingData sLabelingData;
    bool bHasStatistics = false;
    StObjectFeaturesData2d sMeanAll, sStdDevAll, sMeanWithoutBackground, sStdDevWithoutBackground;

    StAllObjectFeaturesData2d(std::uint64_t labels, std::uint64_t maxLabel);
    explicit StAllObjectFeaturesData2d(std::uint64_t labels);
    StAllObjectFeaturesData2d(const StAllObjectFeaturesData2d& other);
    StAllObjectFeaturesData2d& operator=(const StAllObjectFeaturesData2d& other);
    ~StAllObjectFeaturesData2d();
    void Resize(std::uint64_t labels, std::uint64_t maxLabel);
    operator CValueMap() const;
};

}  // namespace TELV
