// The result records of the field features and their value-map form.
//
// Lengths, areas and volumes are in the units of the image spacing. The
// value map (conversion operator) is the form in which the features reach
// documents, image attributes and CSV files:
//
//   Xelo::StFieldFeaturesData3d record;
//   calculator.Calculate(record);
//   TELV::CValueMap map = record;   // "Volume", "Surface", ...
//
// Both constructors clear every field and set the rotation-average flag.
#pragma once

#include <cstdint>

#include "korlib2core/Value/CValueMap.h"

namespace Xelo {

struct StFieldFeaturesData3d {
    StFieldFeaturesData3d();

    std::int32_t nNeighborhoodId;
    bool bRotationAverage;
    std::int32_t nNumberOfFields;  // sum of the two corner bins
    double dTotalVolume;
    double dSpacing[3];
    double dVolume;
    double dVolumeDensity;  // -1 for an empty field
    double dSurface;
    double dSurfaceDensity;  // -1 for an empty field
    double dSurfaceFractalDimension;
    double dProjections[26];  // per direction foreground-to-background, then background-to-foreground
    double dNormalDistribution[13];
    double dMeanCurvature;
    double dMeanCurvatureDensity;
    double dMeanCurvatureFractalDimension;
    double dSectionValues[13];
    double dEdgeDistribution[13];
    double dTotalCurvature;
    double dTotalCurvatureDensity;
    double dCurvatureScalingExponent;
    double dEulerNumber;
    double dEulerDensity;
    double dMeanChordLength;  // -1 without surface
    double dChordLengths[13];
    double dStructureModelIndex;
    // Mean, standard deviation, minimum, maximum of the projections (all 26),
    // the normal distribution, the section values, the edge distribution and
    // the chord lengths.
    double dStatProjections[4];
    double dStatNormals[4];
    double dStatSections[4];
    double dStatEdges[4];
    double dStatChords[4];
    std::uint64_t nHistogram[318];
    std::uint64_t nCoarseHistogram[256];  // cells of corner distance 2
    double dDirectionWeights[7];
    double dNormalWeights[7];
    double dDirections[39];
    double dSectionNormals[39];
    double dEulerNumbers[4];  // ids 0, 3, 6, 9

    // 0, 3, 6, 9 for the indices 0 to 3; throws Xelo::CException otherwise.
    static std::int32_t NeighborhoodIndexToId(std::int32_t index);
    operator TELV::CValueMap() const;
    // The same entries set into the given map; without the common entries
    // the map lacks "neighborhood", "Chord Length/method" and "Integral of
    // Mean Curvature/method" (the entries that are the same for every
    // subfield of an image).
    void Fill(TELV::CValueMap& map, bool commonEntries = true) const;
};

struct StFieldFeaturesData2d {
    StFieldFeaturesData2d();

    std::int32_t nNeighborhoodId;
    bool bRotationAverage;
    double dTotalArea;
    double dSpacing[2];
    double dArea;
    double dAreaDensity;  // -1 for an empty field
    double dBoundaryLength;
    double dBoundaryDensity;  // -1 for an empty field
    double dBoundaryFractalDimension;
    double dProjections[8];
    double dEulerNumber;
    double dEulerDensity;
    double dTotalCurvature;
    double dTotalCurvatureDensity;
    double dMeanInterceptLength;
    double dChordLengths[8];
    double dStatProjections[4];
    double dStatChords[4];
    std::uint64_t nHistogram[26];  // transposed layout
    double dDirectionAngles[8];

    operator TELV::CValueMap() const;
    // As the 3-D record's Fill ("neighborhood" and "Chord Length/method").
    void Fill(TELV::CValueMap& map, bool commonEntries = true) const;
};

}  // namespace Xelo
