// The implementation of the field features: counting the configurations of
// the 2x2 (2-D) and 2x2x2 (3-D) pixel cells of a binary image at the cell
// edges 1 and 2, the Minkowski functionals and their densities from those
// counts, the lattice weights and directions, and the circular window.
//
// Counting (GetNeighborhoodVector): the whole image (mask id 2), a cubical
// window [vFrom, vTo] (0) or the cells of a cylinder (1: a disc of the
// parameter's centre and radius, in image coordinates, over the slices vFrom.z
// to vFrom.z + height - 1), with the far faces, edges and corner of the
// counted block when "edge treatment" is on. Along a row a cell code is
// updated incrementally (the new right column shifted in, the left one out),
// one read per voxel and scale; codes are built with z varying fastest and
// converted to the standard order (bit dx + 2 dy + 4 dz) at the end.
//
// Functionals (GetFeaturesFromNeighborhoodVector): volume from the
// partition, surface by the discrete Crofton formula over the 13 lattice
// directions, integral of mean curvature from the Euler numbers of the 13
// plane sections, Euler numbers from the cell complexes of the four 3-D
// neighbourhoods (korlib2algo/Measurement/EulerConfigurations.h), fractal
// exponents from the second scale, orientation distributions, chord lengths;
// computed for the spacing divided by its mean and rescaled at the end
// (Ohser and Muecklich, "Statistical Analysis of Microstructures in
// Materials Science"). The lattice weights and the orientation solver are
// korlib2algo/Measurement/LatticeGeometry.h.
#pragma once

#include <cstdint>

#include <vector>

#include "ZarnBase/CTriple.h"
#include "ZarnFilter/FilterOperationVisitorInterface.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

class IImage;

struct CFieldFeaturesImpl {
    static void GetNeighborhoodVector(const IImage& image, const StFieldFeaturesParameter& parameter,
                                      unsigned char label, StNeighborConfiguration& configuration, IProgress& progress);
    static void GetFeaturesFromNeighborhoodVector(const StNeighborConfiguration& counts,
                                                  const StFieldFeaturesParameter& parameter,
                                                  StFieldFeaturesData2d& data, IProgress* progress);
    static void GetFeaturesFromNeighborhoodVector(const StNeighborConfiguration& counts,
                                                  const StFieldFeaturesParameter& parameter,
                                                  StFieldFeaturesData3d& data, IProgress* progress);
};

// The counting of cell configurations into a record (codes with z fastest).
struct CNeighborConfigurationFill {
    static void AddConfigurationsInside2d(const IImage& image, CTriple<long long> a, CTriple<long long> b,
                                          unsigned char label, StNeighborConfiguration& c, IProgress& progress);
    static void AddConfigurationsInside3d(const IImage& image, CTriple<long long> a, CTriple<long long> b,
                                          unsigned char label, StNeighborConfiguration& c, IProgress& progress);
    // Cells whose origin (x, y) is 1 in the 2-D mask (image coordinates),
    // slices a.z .. b.z - 1 at scale 1 (b.z - 2 at scale 2).
    static void AddConfigurationsInsideCylinder3d(const IImage& image, const IImage& mask, CTriple<long long> a,
                                                  CTriple<long long> b, unsigned char label,
                                                  StNeighborConfiguration& c, IProgress& progress);
    static void AddConfigurationsOnBorder3d(const IImage& image, CTriple<long long> a, CTriple<long long> b,
                                            unsigned char label, StNeighborConfiguration& c, IProgress& progress);
};

// The building blocks, also used by the object features.
namespace FieldFeatureKernels {

constexpr double c_dEpsilon = 2.220446049250313e-16;

// Euler coefficients of the 3-D neighbourhoods 12, 15, 18, 21 (any other id
// throws "Invalid neighborhood id '%1'.").
void ecoeff(std::int64_t out[256], int id, bool rotations);
double EulerNumberFromConfigurations(const std::uint64_t h[256], int id, bool rotations);
void AreaOfProjections(const std::uint64_t partition[318], const CTriple<double>& s, double out[26]);
void PlaneSectionEulerNumbers(const std::uint64_t h[256], double out[13]);
void LengthsOfProjections(const std::uint64_t h[256], const CTriple<double>& s, double out[13]);
void ScaleByCellArea(double values[13], double d, const CTriple<double>& s, double meanFaceArea);
double SurfaceFractalDimension(const std::uint64_t partition[318], const std::uint64_t coarse[256]);
double TotalCurvatureFractalDimension(const std::uint64_t partition[318], const std::uint64_t coarse[256], int id,
                                      bool rotations);
double SurfaceWeights(const CTriple<double>& s, double out[7]);
double MeanCurvatureWeights(const CTriple<double>& s, double out[7]);
void LineDirections(const CTriple<double>& s, double out[13][3]);
void PlaneNormals(const CTriple<double>& s, double out[13][3]);
void MeanAndDeviation(const double* first, const double* last, CStatistics* out);
double VolumeFromPartition(const std::uint64_t partition[318], const CTriple<double>& s);
double SurfaceFromProjections(const double p[26], const double w[7]);
double MeanCurvatureFromProjections(const double e[13], const double w[7]);
double AreaFromPartition2d(const std::uint64_t partition[26], double sx, double sy);
// Partition in transposed 2-D code (bit 2 dx + dy).
void LengthsOfProjections2d(const std::uint64_t partition[26], double sx, double sy, double out[8]);
double BoundaryFromProjections2d(const double p[8], double x, double y);
double EulerNumber2d(const std::uint64_t h[16], int id, bool rotations);

}  // namespace FieldFeatureKernels

namespace Impl {
struct StFieldFeaturesData3dPublic {
    // 0, or 1 when the solver fails.
    static int dir_distrib(const double n[13][3], const double b[13], double x[13]);
};
}  // namespace Impl

// The circular window of the cylinder: the disc of radius around centre
// (x, y) drawn into a 2-D IMAGE_BINARY_FG mask, then reduced to the pixels
// whose whole 2x2 cell lies in the disc.
void DrawCircleMask(const CTriple<long long>& centre, double radius, IImage& mask);
// The name under which the counting of the cylindrical window knows it.
inline void DrawCylinderDisc(const CTriple<long long>& centre, double radius, IImage& mask) {
    DrawCircleMask(centre, radius, mask);
}

// The 2x2 classification of DrawCircleMask: a pixel stays 1 when its cell
// (x..x+1, y..y+1) is 1 everywhere (outside reads 0); a value other than 0
// or 1 throws "invalid grey value '%1', must be '%2' or '%3'.". A filter of
// CFilterOperations::FilterImage, 2-D only.
struct CFilterClassifyCircleBorderAndReset {
    using value_type = unsigned char;
    std::int64_t m_nMaskSize[3] = {2, 2, 1};
    std::int64_t m_nMaskCenter[3] = {0, 0, 0};
    CFilterMaskBase m_Mask;
    std::vector<double> m_vWeights;

    void Preprocess(int dimension);
    const CFilterMaskBase& Mask() const { return m_Mask; }
    unsigned char operator()(const unsigned char* const* rows, std::int64_t x) const;
};

}  // namespace TELV
