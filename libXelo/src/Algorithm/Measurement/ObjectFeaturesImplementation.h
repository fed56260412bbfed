// Object features: the per-object computations over an object's bounding box
// (templates over the label type, instantiated for 8-, 16- and 32-bit labels).
//
// An object is the set of pixels whose value equals its label, connected or
// not; everything outside its box [x0, x1) x [y0, y1) x [z0, z1) (image
// coordinates, exclusive ends) counts as not belonging to it.
//
// - objectHistogram: the 2x2x2 configuration counts of the box enlarged by
//   one margin pixel on every side (bins 0-255 of the 318-bin layout of
//   FieldFeaturesImplementation.h; bin 0 is not used by any formula). A row
//   of cells is counted run by run: only where the column code changes is
//   anything counted. Margin rows (a row of labels that never equal the
//   label: 1 for label 0, 0 otherwise) stand in for rows outside the box.
// - getObjectBounds: lower and upper bounds over the object's pixels of ten
//   linear functionals of X = x rx^2, Y = y ry^2, Z = z rz^2 (Y+Z, Z-Y, X+Z,
//   X-Z, X+Y, X-Y, X+Y+Z, X+Y-Z, X-Y+Z, X-Y-Z); an upper bound is the largest
//   value plus rx^2. Work only at run starts and ends.
// - convexHull: the discrete hull, the box cut by the ten slabs
//   [lower, upper): its histogram, volume and surface area. Each row of the
//   hull is one interval, found from the slabs' ends.
// - intrinsicVolumes and diameters (also under the names
//   CalculateObjectShapeFeatures3d and CalculateObjectDiameters3d): volume,
//   surface area, integral of mean curvature, Euler number, shape factors and
//   ball diameter from the histogram; the 13 diameters from the bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Algorithm/Measurement/ObjectFeaturesData.h"

namespace Xelo {

// A box in image coordinates, exclusive ends.
class CRunSteps;

struct StObjectBox {
    std::int64_t x0, x1, y0, y1, z0, z1;
};

struct CObjectFeaturesImplementation3d {
    // steps (may be null) takes a step after each of the box's z1 - z0 + 1
    // planes of cells (and throws when its sink asks to stop).
    template <class T>
    static void objectHistogram(const StObjectBox& box, const unsigned char* data, const std::int64_t stride[3],
                                const T* zeroRow, const T* oneRow, T label, std::uint64_t histogram[318],
                                CRunSteps* steps = nullptr);
    // Adds the x1 - x0 + 1 cells of four rows R(dy, dz) (row index dy + 2 dz),
    // each read from its start (the value at x0) with its byte step.
    template <class T>
    static void lineHistogram(std::int64_t x0, std::int64_t x1, const unsigned char* const rows[4],
                              const std::int64_t steps[4], T label, std::uint64_t histogram[318]);
    // Throws for a coordinate of 2^63 or more (before reading any pixel).
    // steps (may be null) takes a step after each of the z1 - z0 slices.
    template <class T>
    static void getObjectBounds(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1,
                                std::uint64_t z0, std::uint64_t z1, const unsigned char* data,
                                const std::int64_t stride[3], const double r[3], T label, double bounds[20],
                                CRunSteps* steps = nullptr);
    // The hull of a box with its bounds; weights are the direction weights of
    // r (CFieldFeaturesImplementation3d::directionWeights). `work` is reused.
    static void convexHull(const StObjectBox& box, const double bounds[20], const double r[3], const double weights[7],
                           std::uint64_t histogram[318], double& volume, double& surfaceArea,
                           std::vector<std::uint8_t>& work);
    static void convexHull(const StObjectBox& box, const double bounds[20], const double r[3],
                           std::uint64_t histogram[318], double& volume, double& surfaceArea);

    static void intrinsicVolumes(const double v[3], std::int32_t id, bool rotationAverage, StObjectFeaturesData3d& record);
    // The same with the surface-area and mean-curvature weights of v given.
    static void intrinsicVolumes(const double v[3], std::int32_t id, bool rotationAverage,
                                 const double surfaceWeights[7], const double curvatureWeights[7],
                                 StObjectFeaturesData3d& record);
    static void diameters(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1, std::uint64_t z0,
                          std::uint64_t z1, const double bounds[20], const double r[3], double d[13]);
};

struct CObjectFeaturesImplementation2d {
    // The 2x2 cells of the enlarged box [x0 - 1, x0 + nx] x [y0 - 1, y0 + ny]
    // in the transposed layout (bit 0 (x, y), 1 (x, y+1), 2 (x+1, y), 3
    // (x+1, y+1)); adds to bins 0-15.
    template <class T>
    static void objectHistogram(std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny,
                                const unsigned char* data, const std::int64_t stride[2], T label,
                                std::uint64_t histogram[26]);
    // The boundary fractal dimension of the box's pixels (3x3 windows, a bit
    // set where a pixel differs from the label).
    template <class T>
    static double boundaryFractalDimension(std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny,
                                           const unsigned char* data, const std::int64_t stride[2], T label);
};

// The names under which the object calculator's shape features and the
// estimators they use are also known.
inline double EstimateVolume3d(const std::uint64_t histogram[318], double sx, double sy, double sz) {
    const double s[3] = {sx, sy, sz};
    return CFieldFeaturesImplementation3d::volume(histogram, s);
}
inline void SurfaceAreaTerms3d(const std::uint64_t histogram[318], const double spacing[3], double terms[26]) {
    CFieldFeaturesImplementation3d::projections(histogram, spacing, terms);
}
inline void SurfaceAreaWeights3d(const double spacing[3], double weights[7]) {
    CFieldFeaturesImplementation3d::directionWeights(spacing, weights);
}
inline double CombineSurfaceArea3d(const double terms[26], const double weights[7]) {
    return CFieldFeaturesImplementation3d::surfaceArea(terms, weights);
}
inline void MeanCurvatureTerms3d(const std::uint64_t histogram[318], const double spacing[3], double terms[13]) {
    CFieldFeaturesImplementation3d::sectionValues(histogram, spacing, terms);
}
inline void MeanCurvatureWeights3d(const double spacing[3], double weights[7]) {
    CFieldFeaturesImplementation3d::normalWeights(spacing, weights);
}
inline double CombineMeanCurvature3d(const double terms[13], const double weights[7]) {
    return CFieldFeaturesImplementation3d::meanCurvatureIntegral(terms, weights);
}
inline double EstimateEulerNumber3d(const std::uint64_t histogram[318], std::int32_t id, bool rotationAverage) {
    return CFieldFeaturesImplementation3d::eulerNumber(histogram, id, rotationAverage);
}
inline void CalculateObjectShapeFeatures3d(const double* spacing, std::int32_t id, bool rotationAverage,
                                           StObjectFeaturesData3d& record) {
    CObjectFeaturesImplementation3d::intrinsicVolumes(spacing, id, rotationAverage, record);
}
inline void CalculateObjectDiameters3d(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1,
                                       std::uint64_t z0, std::uint64_t z1, const double* bounds,
                                       const double* spacing, double* diameters) {
    CObjectFeaturesImplementation3d::diameters(x0, x1, y0, y1, z0, z1, bounds, spacing, diameters);
}

}  // namespace Xelo
