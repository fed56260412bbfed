// The records of the field features: the configuration histogram of a
// binary image (StNeighborConfiguration) and the 2-D and 3-D feature records
// computed from it, with copying, comparison and their value-map form.
//
//   TELV::StFieldFeaturesData3d data;                    // standard parameter
//   TELV::CFieldFeatures().Calculate(image, TELV::StFieldFeaturesData3d::StandardParameter(), data);
//   TELV::CValueMap m = data;                            // "Volume", "Surface", ...
//
// Histogram codes: a 2x2x2 cell sets bit dx + 2 dy + 4 dz for a foreground
// voxel at offset (dx, dy, dz). m_aPartition holds every voxel of the counted
// field once: 0-255 the whole cells, 256-303 the squares of the far faces x,
// y, z (face code over the two other axes), 304-315 the pairs of the far
// edges along x, y, z, 316/317 the far corner as background/foreground (2-D:
// 0-15 squares, 16-19 last row, 20-23 last column, 24/25 the corner).
// m_aCoarseConfigurations holds the cells of edge 2. Records compare their
// results within 2.220446049250313e-16 (the 3-D field count and the 2-D
// total area exactly), not their parameter, counts, weights or directions.
#pragma once

#include <cstdint>

#include "ZarnMeasurement/FieldFeaturesParameter.h"
#include "ZarnUtils/Statistics.h"

namespace TELV {

class CValueMap;

struct StNeighborConfiguration {
    std::uint64_t m_aConfigurations[256];
    std::uint64_t m_aPartition[318];
    std::uint64_t m_aCoarseConfigurations[256];

    StNeighborConfiguration() { Clear(); }
    StNeighborConfiguration(const StNeighborConfiguration& other) { Copy(other, *this); }
    const StNeighborConfiguration& operator=(const StNeighborConfiguration& other) {
        Copy(other, *this);
        return *this;
    }
    static void Copy(const StNeighborConfiguration& source, StNeighborConfiguration& target);
    void Clear();
    // Adds source[c] to target[t(c)], t exchanging bits 1 and 4 and bits 3
    // and 6 (the x and z voxels of the cell trade places).
    static void AddTransposed(const std::uint64_t source[256], std::uint64_t target[256]);
    static int TransposedCode(int code);
};

struct StFieldFeaturesData3d {
    StFieldFeaturesParameter m_parameter;
    std::int32_t m_nNumberOfFields;
    double m_dTotalVolume;
    double m_dVolume;
    double m_dVolumeDensity;
    double m_dSurface;
    double m_dSurfaceDensity;
    double m_dSurfaceFractalDimension;
    double m_adAreaOfProjections[26];
    double m_adSurfaceOrientation[13];
    double m_dIntegralOfMeanCurvature;
    double m_dMeanCurvatureDensity;
    double m_dMeanCurvatureFractalDimension;
    double m_adLengthsOfProjections[13];
    double m_adFiberOrientation[13];
    double m_dIntegralOfTotalCurvature;
    double m_dTotalCurvatureDensity;
    double m_dTotalCurvatureFractalDimension;
    double m_dEulerNumber;
    double m_dEulerDensity;
    double m_adEulerNumbers[5];
    double m_dMeanChordLength;
    double m_adMeanChordLengths[13];
    CStatistics m_statAreaOfProjections;
    CStatistics m_statSurfaceOrientation;
    CStatistics m_statLengthsOfProjections;
    CStatistics m_statFiberOrientation;
    CStatistics m_statMeanChordLengths;
    StNeighborConfiguration m_configurations;
    double m_adSurfaceWeights[7];
    double m_adMeanCurvatureWeights[7];
    double m_aLineDirections[13][3];
    double m_aPlaneNormals[13][3];

    StFieldFeaturesData3d(const StFieldFeaturesParameter& parameter = StandardParameter());
    StFieldFeaturesData3d(const StFieldFeaturesData3d& other);
    virtual ~StFieldFeaturesData3d() = default;
    const StFieldFeaturesData3d& operator=(const StFieldFeaturesData3d& other);
    bool operator==(const StFieldFeaturesData3d& other) const;
    bool operator!=(const StFieldFeaturesData3d& other) const { return !(*this == other); }
    const StNeighborConfiguration& GetConfigurations() const { return m_configurations; }
    static StFieldFeaturesParameter StandardParameter();
    static int NeighborhoodIndexToId(int index);
    operator CValueMap() const;
    // The same value map, made in map (emptied first) without a copy.
    void ToValueMap(CValueMap& map) const;

protected:
    explicit StFieldFeaturesData3d(const CValueMap& map);
    static void Copy(const StFieldFeaturesData3d& source, StFieldFeaturesData3d& target);
    void Zero();
};

struct StFieldFeaturesData2d {
    StFieldFeaturesParameter m_parameter;
    double m_dTotalArea;
    double m_dArea;
    double m_dAreaDensity;
    double m_dBoundaryLength;
    double m_dBoundaryDensity;
    double m_dBoundaryFractalDimension;
    double m_adLengthsOfProjections[8];
    double m_dEulerNumber;
    double m_dEulerDensity;
    double m_dIntegralOfTotalCurvature;
    double m_dTotalCurvatureDensity;
    double m_dObjectNumber;
    double m_dObjectDensity;
    double m_dMeanInterceptLength;
    double m_adMeanChordLengths[8];
    CStatistics m_statLengthsOfProjections;
    CStatistics m_statMeanChordLengths;
    StNeighborConfiguration m_configurations;
    double m_adDirectionAngles[8];

    StFieldFeaturesData2d(const StFieldFeaturesParameter& parameter = StandardParameter());
    StFieldFeaturesData2d(const StFieldFeaturesData2d& other);
    virtual ~StFieldFeaturesData2d() = default;
    const StFieldFeaturesData2d& operator=(const StFieldFeaturesData2d& other);
    bool operator==(const StFieldFeaturesData2d& other) const;
    bool operator!=(const StFieldFeaturesData2d& other) const { return !(*this == other); }
    const StNeighborConfiguration& GetConfigurations() const { return m_configurations; }
    static StFieldFeaturesParameter StandardParameter();
    operator CValueMap() const;

protected:
    explicit StFieldFeaturesData2d(const CValueMap& map);
    static void Copy(const StFieldFeaturesData2d& source, StFieldFeaturesData2d& target);
    void Zero();
};

namespace Impl {
// The two load-time formats of the direction keys of the 3-D value map.
extern const std::string s_sDirectionVectorFormat;  // "(%6.3f,%6.3f,%6.3f)"
extern const std::string s_sDirectionLabelFormat;   // "direction %02d  %s "
}  // namespace Impl

}  // namespace TELV
