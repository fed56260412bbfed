// Summary statistics of point fields in a box window. This class holds what
// they share: the intensity, the unit-ball volume, the Epanechnikov kernel,
// the search of a sorted list, the radius grid on which every function of r
// is tabulated and the list of the point pairs up to a distance with their
// edge-correction weights (found through a grid of cells, so that the cost
// follows the number of near pairs rather than of all pairs).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "Xelo/Algorithm/Measurement/NumericMatrix.h"
#include "Xelo/Algorithm/Modelling/MarkedPoint.h"

namespace Xelo {

class CMarkedPointField;

class CPointFieldStatistics {
public:
    // NumberPoints over the window's volume.
    static double Intensity(const CMarkedPointField& field);
    // Volume of the unit ball in d dimensions (d >= 1).
    static double VolBall(long d);

    // Nearest-neighbour distances (none of them needs a simple field; k
    // counts the point itself as neighbour 0). The k-th nearest-neighbour
    // distances of the points whose k-th neighbour lies no farther than every
    // window face, in PointAt order; null for fewer than two points.
    static std::vector<double>* NearestNeighbourDistance(const CMarkedPointField& field, long k);
    // Per distinct point the k-th smallest of its distances to all points
    // (with multiplicity) and to the window faces; NumberPoints elements, the
    // ones past Entries 0; null for fewer than two points.
    static std::vector<double>* ExtendedNearestNeighbourDistance(const CMarkedPointField& field, long k);
    // The first m moments of the border-corrected k-th nearest-neighbour
    // distance with Hanisch's weights.
    static std::vector<double>* MomentsNearestNeighbourDistance(const CMarkedPointField& field, long m, long k);

    // Second-order functions on the radius grid (rows of r and the value);
    // edge 1 the isotropic, any other value the translation edge correction.
    static TELV::CNumericMatrix<double>* KFunction(const CMarkedPointField& field, double rmax, double step, long edge);
    static TELV::CNumericMatrix<double>* LFunction(const CMarkedPointField& field, double rmax, double step, long edge);
    // Kernel estimate of the pair correlation with half-width h.
    static TELV::CNumericMatrix<double>* Paircorrelation(const CMarkedPointField& field, double rmax, double step,
                                                         double h, long edge);
    // Kernel estimate of the mark product correlation of double marks
    // (translation correction); writes the mean mark to standard output.
    static TELV::CNumericMatrix<double>* MarkProductCorrelation(const CMarkedPointField& field, double rmax,
                                                                double step, double h);

    // Distance distributions of fields in 2-D and 3-D windows: F from a
    // raster of about 1000 pixels per point and its distance transform (minus
    // sampling), G from the border-corrected nearest-neighbour distances,
    // J = (1 - G) / (1 - F), -1 where F is 1 or undefined.
    static TELV::CNumericMatrix<double>* EmptySpaceFunction(const CMarkedPointField& field, double rmax, double step);
    static TELV::CNumericMatrix<double>* NearestNeighbourDistribution(const CMarkedPointField& field, double rmax,
                                                                      double step);
    static TELV::CNumericMatrix<double>* JFunction(const CMarkedPointField& field, double rmax, double step);

    // The same functions of a Poisson field of intensity lambda in d dimensions.
    static TELV::CNumericMatrix<double>* KFunctionPoisson(long d, double rmax, double step);
    static TELV::CNumericMatrix<double>* EmptySpaceFunctionPoisson(long d, double lambda, double rmax, double step);
    static TELV::CNumericMatrix<double>* NearestNeighbourDistributionPoisson(long d, double lambda, double rmax,
                                                                             double step);
    // The n x n table of the distances between the points (PointAt order);
    // a table of more bytes than memory is refused before it is made.
    static TELV::CNumericMatrix<double>* PairDistance(const CMarkedPointField& field);

protected:
    // One unordered pair: its distance and edge-correction weight.
    struct TPair {
        double m_dDistance;
        double m_dWeight;
    };

    // 0.75 / h (1 - x^2 / h^2) inside (-h, h), else 0; h must be positive.
    static double Epanechnikov(double x, double h);
    static double EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b);
    // The last position whose element is <= x (-1 when none), except that x
    // equal to the first element gives -1.
    static long SearchPartition(const std::vector<double>& v, double x);

    // ceil(rmax / step) + 1 rows of two columns: r in column 0 (0, step,
    // 2 step, ... by repeated addition), zeros in column 1.
    static TELV::CNumericMatrix<double>* RadiusMatrix(double rmax, double step);
    // PairDistance with the bytes its table may take.
    static TELV::CNumericMatrix<double>* PairDistance(const CMarkedPointField& field, std::uint64_t memory);

    // The pairs of the field's points whose distance is at most reach (all
    // n(n-1)/2 for an infinite reach), sorted by distance (equal distances by
    // weight), weighted by the window's isotropic set covariance (edge 1) or
    // its set covariance at the difference vector (any other edge). A finite
    // reach finds them through a grid of cells, so the list is the part of
    // the full sorted list up to reach. `function` names the statistic in its
    // messages ("KFunction", "Paircorrelation", ...). A list of more bytes
    // than memory (16 per pair) is refused before it is made.
    static std::vector<TPair> PairList(const CMarkedPointField& field, int edge, const char* function,
                                       double reach = std::numeric_limits<double>::infinity(),
                                       std::uint64_t memory = PairMemory());
    // For radii strictly ascending and finite: per radius the running sum,
    // over the pairs up to it in the order of the sorted pair list, of the
    // inverse weights (weights of 0 add nothing), and the smallest pair
    // distance (infinite without pairs up to the largest radius). Holds the
    // pairs as point indices by radius, 8 bytes each, and the pairs of one
    // radius twice, 16 bytes each; counts them first and refuses them when
    // they take more bytes than memory. False, with nothing computed, for
    // other radii.
    // countFrom pairs are counted for the first radius before the walk: a
    // test's way to reach the large counts of the refusal (pairs that are
    // not there, which only a refused count may hold).
    static bool RowSums(const CMarkedPointField& field, int edge, const char* function,
                        const TELV::CNumericMatrix<double>& radii, std::vector<double>& sums, double& smallest,
                        std::uint64_t memory = PairMemory(), std::uint64_t countFrom = 0);
    // The bytes the pair lists and tables may take: the machine's physical memory.
    static std::uint64_t PairMemory();
    // Refuses count things of bytesEach bytes when they take more than memory
    // bytes: "CPointFieldStatistics::<function> Too many <kind> for <what>
    // (<count> <units>, <memory> bytes of memory)!".
    static void CheckRoom(const char* function, const char* kind, const char* what, const char* units,
                          std::uint64_t count, std::uint64_t bytesEach, std::uint64_t memory);
    [[noreturn]] static void RefuseRoom(const char* function, const char* kind, const char* what, const char* units,
                                        std::uint64_t count, std::uint64_t memory);
    // Room in pairs for count pairs, refused ("CPointFieldStatistics::<function>
    // Too many points for the list of point pairs ...") when they take more
    // bytes than memory or cannot be allocated.
    static void ReservePairs(std::vector<TPair>& pairs, std::uint64_t count, std::uint64_t memory,
                             const char* function);
    [[noreturn]] static void RefusePairs(const char* function, std::uint64_t count, std::uint64_t memory);
    // Room in pairs for the pairs of points within reach: made here for an
    // infinite reach (all n(n-1)/2), else by the returned reserve call of the
    // neighbour search, from its bound on the pairs or, when that bound does
    // not fit, from the pairs counted within reach. Refused as ReservePairs.
    static std::function<void(std::size_t)> RoomForPairs(std::vector<TPair>& pairs,
                                                         const std::vector<const CMarkedPoint*>& points, double reach,
                                                         std::uint64_t memory, const char* function);
    // The largest radius of a radius matrix plus extra, a little widened
    // against rounding; infinite when that is not a finite number.
    static double Reach(const TELV::CNumericMatrix<double>& radii, double extra);

    // Ascending by distance, equal distances by weight.
    static void SortPairs(std::vector<TPair>& pairs);
    // SearchPartition over the pairs' distances (sorted ascending).
    static long SearchPairs(const std::vector<TPair>& pairs, double r);
    // The sum over the pairs within h of r of the kernel at (distance - r)
    // divided by the pair's weight, found from the pair at or below r.
    static double KernelSum(const std::vector<TPair>& pairs, double r, double h);
    // |W|^2 / (d P omega_d) of the kernel estimators.
    static double KernelFactor(const CMarkedPointField& field);
};

}  // namespace Xelo
