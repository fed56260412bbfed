// Field features of binary images from configuration histograms.
//
// A binary image is summarised by how often each arrangement of foreground
// (any nonzero byte) and background pixels occurs in its 2x2 (2-D) or 2x2x2
// (3-D) cells; the code of a cell has bit dx + 2*dy (+ 4*dz) set for a
// foreground corner. The intrinsic volumes (area or volume, boundary length
// or surface area, integral of mean curvature, Euler number), directional
// projections, chord lengths, orientation distributions and fractal
// dimensions are evaluated from these counts alone (Ohser and Muecklich,
// "Statistical Analysis of Microstructures in Materials Science").
//
// Histogram layouts (64-bit counters indexed by code):
//   2-D cell histogram, 16 bins: cells of corner distance s.
//   2-D complete histogram, 26 bins: 0-15 cells of distance 1, 16-19 pairs
//     (y-1, y) of the last column, 20-23 pairs (x-1, x) of the last row
//     (pair code: bit 0 the earlier pixel, bit 1 the later), 24/25 the last
//     pixel background/foreground. The 2-D formulas read the transposed
//     layout (correct_ghist2d): x and y exchanged in the codes and blocks.
//   3-D cell histogram, 256 bins: cells of corner distance s.
//   3-D complete histogram, 318 bins: 0-255 cells of distance 1, 256-271,
//     272-287, 288-303 the 2x2 squares of the last x, y and z face, 304-315
//     the pairs of the last x, y and z edge, 316/317 the last voxel.
// Every pixel is corner 0 of exactly one entry of a complete histogram, so
// its bins sum to the pixel count and its odd bins to the foreground count;
// complete histograms of several equally sized images may be added.
//
// Image views are (size, byte strides, pointer to pixel (0,0,0)); a counting
// routine needs every extent at least the corner distance. Nothing here
// allocates (but dir_distrib) or throws (but dir_distrib and the 3-D core,
// which report a failing direction distribution).
#pragma once

#include <cstdint>

namespace Xelo {

struct StFieldFeaturesData2d;
struct StFieldFeaturesData3d;

struct CFieldFeaturesImplementation {
    static std::uint64_t Bin(const unsigned char* pixel) { return *pixel != 0 ? 1u : 0u; }

    // Adds the 2-D cell histogram of distance s.
    static void ghist2d0(const std::uint64_t size[2], const std::int64_t stride[2], const unsigned char* data,
                         std::uint64_t hist[16], std::uint32_t s);
    // Clears and fills the complete 2-D histogram.
    static void ghist2d(const std::uint64_t size[2], const std::int64_t stride[2], const unsigned char* data,
                        std::uint64_t hist[26]);
    // Converts the complete 2-D histogram to the transposed layout and back.
    static void correct_ghist2d(std::uint64_t hist[26]);
    // Adds the 3-D cell histogram of distance s.
    static void ghist3d0(const std::uint64_t size[3], const std::int64_t stride[3], const unsigned char* data,
                         std::uint64_t hist[256], std::uint32_t s);
    // Writes the 3-D cell histogram of distance s (replacing the bins).
    static void ghist3d1(const std::uint64_t size[3], const std::int64_t stride[3], const unsigned char* data,
                         std::uint64_t hist[256], std::uint32_t s);
    // Clears and fills the complete 3-D histogram.
    static void ghist3d(const std::uint64_t size[3], const std::int64_t stride[3], const unsigned char* data,
                        std::uint64_t hist[318]);

    // Mean, sample standard deviation, first minimum, first maximum of a
    // non-empty run; mean and deviation become 0 when not finite or not above
    // the smallest normal double in magnitude.
    static void statistics(const double* first, const double* last, double out[4]);
};

// Running sums for mean and standard deviation (order of the fields as
// stored). The sums are of the values less the first one, so that the
// deviation of values far from 0 keeps the digits of their spread.
struct StStatisticsAccumulator {
    double deviation = 0, mean = 0, sum = 0, sumOfSquares = 0;
    std::uint64_t count = 0;
    double shift = 0;
    void Add(double v) {
        if (count == 0) shift = v;
        sum += v - shift;
        sumOfSquares += (v - shift) * (v - shift);
        ++count;
    }
    // Fills mean and deviation from the sums.
    void Finish();
};

struct CFieldFeaturesImplementation2d {
    static void calculateFieldFeatures(StFieldFeaturesData2d& record, const std::uint64_t size[2],
                                       const std::int64_t stride[2], const unsigned char* pixels,
                                       const double spacing[2], std::int32_t id, bool rotationAverage);
    // Histograms in the transposed layout.
    static double area(const std::uint64_t h[26], double sx, double sy);
    static void projections(const std::uint64_t h[26], double sx, double sy, double out[8]);
    static double boundaryLength(const double values[8], double sx, double sy);
    static double eulerNumber(const std::uint64_t h[26], std::int32_t id, bool rotationAverage);
    static double boundaryFractalDimension(const std::uint64_t origin[2], const std::uint64_t size[2],
                                           const unsigned char* pixels, const std::int64_t stride[2],
                                           unsigned char foreground);
    static void boundary(const std::uint64_t h[26], const std::uint64_t origin[2], const std::uint64_t size[2],
                         const double spacing[2], const unsigned char* pixels, const std::int64_t stride[2],
                         unsigned char foreground, double lengths[8], double& dimension, double& length);
};

struct CFieldFeaturesImplementation3d {
    // The 13 lattice directions as corner pairs (a, b) of the cell code; the
    // direction runs from corner a to corner b.
    static const std::uint8_t c_CornerPairs[13][2];
    // Their base vectors (1,0,0), (0,1,0), (0,0,1), (1,1,0), (-1,1,0), ...
    static const std::int8_t c_Directions[13][3];

    static void calculateFieldFeatures(StFieldFeaturesData3d& record, const std::uint64_t size[3],
                                       const std::int64_t stride[3], const unsigned char* pixels,
                                       const double spacing[3], std::int32_t id, bool rotationAverage,
                                       bool resolutionCorrection);
    // Evaluates the record's complete (H) and coarse (K) histograms; G is the
    // cell histogram of distance 1 read for the Euler number.
    static void calculateFieldFeaturesFromH(StFieldFeaturesData3d& record, const std::uint64_t G[256],
                                            const std::uint64_t size[3], const double spacing[3], std::int32_t id,
                                            bool rotationAverage, bool resolutionCorrection);

    static double volume(const std::uint64_t h[318], const double s[3]);
    static void projections(const std::uint64_t h[318], const double s[3], double out[26]);
    static double surfaceArea(const double projections[26], const double weights[7]);
    static void correctProjections(double projections[26], double dimension, const double s[3], double b);
    static double surfaceFractalDimension(const std::uint64_t h[256], const std::uint64_t coarse[256]);
    static void sectionCounts(const std::uint64_t h[256], double out[13]);
    static void sectionValues(const std::uint64_t h[256], const double s[3], double out[13]);
    static void correctSectionValues(double values[13], double dimension, const double s[3], double b);
    static double meanCurvatureIntegral(const double values[13], const double weights[7]);
    static void eulerWeights(std::int64_t out[256], std::int32_t id, bool rotationAverage);
    static double eulerNumber(const std::uint64_t h[256], std::int32_t id, bool rotationAverage);

    // Lattice geometry for a spacing: unit directions, unit section normals,
    // and the relative areas of the spherical Voronoi cells of the 26 unit
    // vectors (+-directions, or +-normals for normalWeights) in the order
    // x, y, z, xy diagonal, yz diagonal, xz diagonal, space diagonal. Both
    // weight routines return 2 * (w0 + w1 + w2).
    static void directions(const double spacing[3], double out[39]);
    static void sectionNormals(const double spacing[3], double out[39]);
    static double directionWeights(const double spacing[3], double out[7]);
    static double normalWeights(const double spacing[3], double out[7]);
    // The orientation distribution of 13 values over 13 unit vectors: the
    // solution of |u_j . u_k| x = g, negatives set to 0, normalised to sum 1
    // (all 0 when nothing is positive). Returns 0, or 1 when the solver fails.
    static int dir_distrib(const double vectors[39], const double values[], double out[13]);
};

}  // namespace Xelo
