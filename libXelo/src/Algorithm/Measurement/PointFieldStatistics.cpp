/*
 * Turns the points of a field into point pairs within a reach, each with its distance and an
 * edge-correction weight, and supplies the radii, kernel and ball volumes that the statistics
 * combine them with. Data takes one of two paths: a full list of pairs in ascending order, or
 * running sums of inverse weights per radius that never hold the whole weighted list at once. Both
 * paths go through the same settings step, measure distance alike and order ties by weight, so
 * that sums are added in the same order. Memory is checked before the large buffers are filled,
 * and a field with too many pairs ends in an exception.
 */
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include <unistd.h>

#include "Xelo/Algorithm/Measurement/PointFieldNeighbours.h"
#include "Xelo/Algorithm/Measurement/SetCovariance.h"
#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {
constexpr double c_dPi = 3.141592653589793;
}

double CPointFieldStatistics::Intensity(const CMarkedPointField& field) {
    return static_cast<double>(field.NumberPoints()) / field.Window().VolumeCuboid();
}

// Volume of the unit ball in d dimensions, by the recurrence omega(k) = omega(k - 2) * 2 * pi / k.
// Odd d starts from 2 (d = 1) and even d from pi (d = 2), so the loop enters at 3 or 4 and keeps
// the parity. For d = 3 there is one step: 2 * 2 * pi / 3 = 4.18879; for d = 1 or 2 there is none.
// A d below 1 throws.
double CPointFieldStatistics::VolBall(long d) {
    if (d < 1)
        throw XELO_EXCEPTION("Xelo::CPointFieldStatistics::VolBall")("CPointFieldStatistics::VolBall No positive dimension!");
    double omega = (d % 2 == 1) ? 2.0 : c_dPi;
    for (long k = (d % 2 == 1) ? 3 : 4; k <= d; k += 2) omega = omega * 2.0 * c_dPi / static_cast<double>(k);
    return omega;
}

// Kernel weight of an offset x for the half width h; h = 2 and x = 1 give 0.75 / 2 * (1 - 1 / 4) =
// 0.28125. A width of 0 or less throws, before it can be divided by.
double CPointFieldStatistics::Epanechnikov(double x, double h) {
    if (h <= 0.0)
        throw XELO_EXCEPTION("Xelo::CPointFieldStatistics::Epanechnikov")(
            "CPointFieldStatistics::Epanechnikov Kernel width not positive!");
    // The strict comparison makes an offset of exactly h count 0, the value the parabola has there
    // anyway.
    if (h - std::fabs(x) > 0.0) return 0.75 / h * (1.0 - x * x / (h * h));
    return 0.0;
}

double CPointFieldStatistics::EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // The loop runs over the coordinates of a only, so b is read through the checked access;
        // coordinates that b has beyond those of a do not enter the distance.
        const double diff = a[k] - Impl::At(b, k);
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

// Index of the last entry at or below x in an ascending v, or -1 when x lies below them all. The
// bisection keeps v[lo] <= x < v[hi], with -1 and v.size() standing for the places outside. For v
// = {1, 2, 2, 3} and x = 2 it ends at lo = 2, the later of the equal entries.
long CPointFieldStatistics::SearchPartition(const std::vector<double>& v, double x) {
    long lo = -1, hi = static_cast<long>(v.size());
    while (lo + 1 < hi) {
        const long mid = (lo + hi) >> 1;
        if (x < v[static_cast<std::size_t>(mid)])
            hi = mid;
        else
            lo = mid;
    }
    // An x equal to the first entry gives -1, although the bisection found a place for it. This
    // test comes before the one for the last entry, so a v of one entry equal to x gives -1 too.
    if (x == Impl::At(v, 0)) return -1;
    if (x == v.back()) return static_cast<long>(v.size()) - 1;
    return lo;
}

// Table of ascending radii in column 0, starting at 0, with column 1 left for the caller's
// statistic. The caller owns the returned matrix. The last radius may lie beyond rmax: rmax = 1
// and step = 0.3 give ceil(3.33) + 1 = 5 rows, ending at 1.2.
TELV::CNumericMatrix<double>* CPointFieldStatistics::RadiusMatrix(double rmax, double step) {
    const auto rows = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::ceil(rmax / step) + 1.0));
    auto matrix = std::make_unique<TELV::CNumericMatrix<double>>();
    matrix->Resize(rows, 2);
    double r = 0.0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        (*matrix)[i][0] = r;
        // The radii are running sums, so they can differ from i * step in the last bits; code that
        // places a distance among them has to compare with the stored values.
        r += step;
    }
    return matrix.release();
}

namespace {

// Ascending by distance, equal distances by weight.
template <class Pair>
bool PairBefore(const Pair& a, const Pair& b) {
    return a.m_dDistance < b.m_dDistance || (a.m_dDistance == b.m_dDistance && a.m_dWeight < b.m_dWeight);
}

// The bit pattern of the distance, copied with memcpy because reading a double through an integer
// pointer would break the aliasing rules.
template <class Pair>
std::uint64_t DistanceBits(const Pair& p) {
    std::uint64_t b;
    std::memcpy(&b, &p.m_dDistance, sizeof b);
    return b;
}

// Pairs with distances of 0 or more (not -0, finite): those order like the
// bits of their doubles. A stable radix sort by 11-bit digits, skipping the
// digits that all share, then each run of equal distances by weight.
template <class Pair>
void RadixSortPairs(std::vector<Pair>& pairs, std::vector<Pair>& other) {
    // Six digits of 11 bits cover 66 bits, enough for the 64 of a double; the top digit holds the
    // remaining 9.
    constexpr int c_nDigits = 6, c_nBits = 11;
    constexpr std::size_t c_nValues = std::size_t(1) << c_nBits;
    std::vector<std::size_t> counts(c_nDigits * c_nValues, 0);
    // One pass counts all digits at once. That is allowed because the later passes only move the
    // pairs and so leave the counts of every digit unchanged.
    for (const auto& p : pairs) {
        const std::uint64_t b = DistanceBits(p);
        for (int digit = 0; digit < c_nDigits; ++digit)
            ++counts[std::size_t(digit) * c_nValues + ((b >> (c_nBits * digit)) & (c_nValues - 1))];
    }
    other.resize(pairs.size());
    for (int digit = 0; digit < c_nDigits; ++digit) {
        std::size_t* c = &counts[std::size_t(digit) * c_nValues];
        // When one pair's digit value is counted for all pairs, this pass would change nothing.
        // Any pair can serve for the test, but there must be at least one.
        if (c[(DistanceBits(pairs[0]) >> (c_nBits * digit)) & (c_nValues - 1)] == pairs.size()) continue;
        // Turns the counts into the first output position of each digit value: counts of 2, 0 and
        // 3 become 0, 2 and 2.
        std::size_t sum = 0;
        for (std::size_t v = 0; v < c_nValues; ++v) {
            const std::size_t here = c[v];
            c[v] = sum;
            sum += here;
        }
        // Reading in order and writing to ascending positions keeps pairs with equal digits in
        // their earlier order; without that, the order from the lower digits would be lost.
        for (const auto& p : pairs) other[c[(DistanceBits(p) >> (c_nBits * digit)) & (c_nValues - 1)]++] = p;
        // After the swap the newest order is in pairs again, so the result ends there however many
        // digits were skipped.
        pairs.swap(other);
    }
    // The passes looked at distances only. Sorting each run of equal distances by weight gives the
    // order of PairBefore, so both ways of sorting agree.
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t j = i + 1;
        while (j < pairs.size() && pairs[j].m_dDistance == pairs[i].m_dDistance) ++j;
        if (j - i > 1)
            std::sort(pairs.begin() + std::ptrdiff_t(i), pairs.begin() + std::ptrdiff_t(j),
                      [](const auto& a, const auto& b) { return a.m_dWeight < b.m_dWeight; });
        i = j;
    }
}

}  // namespace

namespace {

// The points of a field in PointAt order, after the checks of the pair
// statistics, and the weight of a pair by the chosen edge correction.
struct TPairSetting {
    // Borrowed pointers, like the window below: the field must outlive this setting.
    std::vector<const CMarkedPoint*> points;
    const CObservationWindow* window = nullptr;
    unsigned long d = 0;
    bool isotropic = false;
    std::vector<double> side;  // edge lengths per coordinate (translation)

    // With the isotropic correction the weight is the set covariance of the window at the
    // distance; otherwise it is the volume of the overlap of the window with itself shifted by q -
    // p. In a 10 by 5 window the points (1, 1) and (4, 3) give (10 - 3) * (5 - 2) = 21. It falls
    // to 0 when the points are a full edge length apart, so users of the inverse have to deal with
    // 0.
    double Weight(const CMarkedPoint& p, const CMarkedPoint& q, double dist) const {
        if (isotropic)
            return d == 2 ? CSetCovariance::CovRectangle(window->Size(0), window->Size(1), dist)
                          : CSetCovariance::CovCuboid(window->Size(), dist);
        double weight = 1.0;
        for (std::size_t k = 0; k < p.size(); ++k)
            weight *= (k < side.size() ? side[k] : window->Size(static_cast<unsigned long>(k))) - std::fabs(p[k] - q[k]);
        return weight;
    }
};

}  // namespace

// Collects what Weight needs and refuses an isotropic correction outside dimensions 2 and 3 before
// any pair is formed. With fewer than two points no edge lengths are fetched, as there is no pair
// to weigh.
static TPairSetting PairSetting(const CMarkedPointField& field, int edge, const char* function) {
    const std::uint32_t n = field.NumberPoints();
    const std::string name = std::string("Xelo::CPointFieldStatistics::") + function;
    TPairSetting s;
    s.window = &field.Window();
    s.d = s.window->Dimension();
    s.isotropic = edge == 1;
    if (s.isotropic && s.d != 2 && s.d != 3)
        throw XELO_EXCEPTION(name)("CPointFieldStatistics::%s Rotation edge correction only implemented for dimensions 2 and 3!",
                                   function);
    s.points.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) s.points.push_back(field.PointAt(i));
    // The window's edge lengths for the coordinates of the points (the window
    // refuses a coordinate it does not have).
    if (!s.isotropic && n > 1)
        for (std::size_t k = 0; k < s.points[0]->size(); ++k)
            s.side.push_back(s.window->Size(static_cast<unsigned long>(k)));
    return s;
}

// Physical memory of the machine in bytes, in total and not what is free at the moment. When the
// system gives no answer the largest value is returned, which in effect lifts the limit.
std::uint64_t CPointFieldStatistics::PairMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

// Always throws, so callers need no path after it. The counts are cast to match the %llu of the
// format on every platform.
void CPointFieldStatistics::RefuseRoom(const char* function, const char* kind, const char* what, const char* units,
                                       std::uint64_t count, std::uint64_t memory) {
    throw XELO_EXCEPTION(std::string("Xelo::CPointFieldStatistics::") + function)(
        "CPointFieldStatistics::%s Too many %s for %s (%llu %s, %llu bytes of memory)!", function, kind, what,
        static_cast<unsigned long long>(count), units, static_cast<unsigned long long>(memory));
}

void CPointFieldStatistics::CheckRoom(const char* function, const char* kind, const char* what, const char* units,
                                      std::uint64_t count, std::uint64_t bytesEach, std::uint64_t memory) {
    // Dividing the memory instead of multiplying the count avoids an overflow for huge counts.
    // With 100 bytes and 16 for each entry the bound is 6: a count of 6 passes and 7 is refused.
    if (bytesEach != 0 && count > memory / bytesEach) RefuseRoom(function, kind, what, units, count, memory);
}

void CPointFieldStatistics::RefusePairs(const char* function, std::uint64_t count, std::uint64_t memory) {
    RefuseRoom(function, "points", "the list of point pairs", "pairs", count, memory);
}

void CPointFieldStatistics::ReservePairs(std::vector<TPair>& pairs, std::uint64_t count, std::uint64_t memory,
                                         const char* function) {
    CheckRoom(function, "points", "the list of point pairs", "pairs", count, sizeof(TPair), memory);
    // The room check compares with the whole memory, so the allocation can still fail; that
    // failure is reported by the same exception.
    try {
        pairs.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        RefusePairs(function, count, memory);
    }
}

// Makes the callback that reserves the list once the walk knows how many candidates it has. The
// callback keeps references to pairs and points, so both must outlive the walk it is handed to.
std::function<void(std::size_t)> CPointFieldStatistics::RoomForPairs(std::vector<TPair>& pairs,
                                                                     const std::vector<const CMarkedPoint*>& points,
                                                                     double reach, std::uint64_t memory,
                                                                     const char* function) {
    const std::uint64_t n = points.size();
    // With an infinite reach (or one that is not a number) every pair counts, so the number is
    // known now: 5 points give 5 * 4 / 2 = 10. Too large a list is thus refused before any
    // distance is computed. The test on n keeps n - 1 from wrapping around for an empty field.
    if (!(reach < std::numeric_limits<double>::infinity())) ReservePairs(pairs, n * (n > 0 ? n - 1 : 0) / 2, memory, function);
    return [&pairs, &points, reach, memory, function](std::size_t most) {
        // Room for every candidate when it fits, else for the pairs counted
        // within reach (refused when even those do not fit).
        if (most <= memory / sizeof(TPair)) {
            try {
                pairs.reserve(most);
                return;
            } catch (const std::bad_alloc&) {
                // the pairs within reach may be fewer
            }
        }
        std::uint64_t count = 0;
        const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
        // A walk that only counts, without a callback of its own. It costs a second round of
        // distances but takes no memory for pairs.
        Impl::ForPairsWithin(points, reach, distance, [&count](std::uint32_t, std::uint32_t, double) { ++count; });
        ReservePairs(pairs, count, memory, function);
    };
}

// The pairs within reach with their weights, ascending by distance as the binary search over them
// requires. The weight is formed only for pairs that the walk delivers.
std::vector<CPointFieldStatistics::TPair> CPointFieldStatistics::PairList(const CMarkedPointField& field, int edge,
                                                                          const char* function, double reach,
                                                                          std::uint64_t memory) {
    const TPairSetting setting = PairSetting(field, edge, function);
    const std::vector<const CMarkedPoint*>& points = setting.points;
    std::vector<TPair> pairs;
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    Impl::ForPairsWithin(
        points, reach, distance,
        [&](std::uint32_t i, std::uint32_t j, double dist) {
            pairs.push_back({dist, setting.Weight(*points[i], *points[j], dist)});
        },
        RoomForPairs(pairs, points, reach, memory, function));
    SortPairs(pairs);
    return pairs;
}

// Sums of the inverse weights of all pairs up to each radius, in sums, with the smallest pair
// distance in smallest. Returns false, leaving both untouched, when the radii are not finite and
// strictly ascending; the caller then has to take another way. Only index pairs are stored for the
// whole field, while distances and weights exist for one row at a time.
bool CPointFieldStatistics::RowSums(const CMarkedPointField& field, int edge, const char* function,
                                    const TELV::CNumericMatrix<double>& radii, std::vector<double>& sums,
                                    double& smallest, std::uint64_t memory, std::uint64_t countFrom) {
    const std::uint32_t rows = radii.Rows();
    std::vector<double> r(rows);
    for (std::uint32_t row = 0; row < rows; ++row) {
        r[row] = radii[row][0];
        if (!std::isfinite(r[row]) || (row > 0 && !(r[row] > r[row - 1]))) return false;
    }
    const TPairSetting setting = PairSetting(field, edge, function);
    const std::vector<const CMarkedPoint*>& points = setting.points;
    // The pairs by the row of the smallest radius at or above their
    // distance, as two point indices each; a row's pairs then get their
    // distance and weight and are sorted (by distance, equal distances by
    // weight), so that their inverse weights are summed in the order of the
    // whole sorted list.
    std::vector<std::size_t> start(rows + 1, 0);
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    const double step = rows > 1 ? r[1] - r[0] : 0.0;
    const auto rowOf = [&](double dist) {
        // The radii are about row * step: a guess, then the radii decide.
        std::size_t row = 0;
        // Clamping happens on the double, before the cast, because converting a value outside the
        // integer's range is undefined.
        if (step > 0.0) row = static_cast<std::size_t>(std::min(std::max(std::ceil((dist - r[0]) / step), 0.0), double(rows - 1)));
        while (row < rows && r[row] < dist) ++row;
        while (row > 0 && r[row - 1] >= dist) --row;
        // For radii 0, 0.5 and 1 a distance of 0.7 gets row 2 and a distance of 0.5 gets row 1,
        // since a radius includes its equal. A distance beyond the last radius gives rows, which
        // both walks drop.
        return row;
    };
    // Two walks through the cells: counting by row, then filling.
    if (rows > 0) start[1] = countFrom;
    Impl::ForPairsWithin(points, r.back(), distance, [&](std::uint32_t, std::uint32_t, double dist) {
        const std::size_t row = rowOf(dist);
        if (row < rows) ++start[row + 1];
    });
    // The indices of every pair, and the pairs of the fullest radius twice
    // (the sort's second buffer).
    std::uint64_t fullest = 0;
    // Counts become offsets, so that the pairs of a row lie from start[row] up to but not
    // including start[row + 1]; counts of 2, 0 and 3 give 0, 2, 2, 5.
    for (std::uint32_t row = 0; row < rows; ++row) {
        fullest = std::max<std::uint64_t>(fullest, start[row + 1]);
        start[row + 1] += start[row];
    }
    const std::uint64_t total = start[rows];
    // Computed in double so that the byte count cannot wrap around, and checked before the index
    // buffer is allocated.
    if (double(total) * 2.0 * sizeof(std::uint32_t) + double(fullest) * 2.0 * sizeof(TPair) > double(memory))
        RefusePairs(function, total, memory);
    std::vector<std::uint32_t> ij;
    try {
        ij.resize(2 * start[rows]);
    } catch (const std::bad_alloc&) {
        RefusePairs(function, total, memory);
    }
    {
        // Write positions per row, as a copy because start is still needed to read the rows back.
        // Both walks must deliver the same pairs and place them by the same rowOf, or a row would
        // run into the next one's slots.
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        Impl::ForPairsWithin(points, r.back(), distance, [&](std::uint32_t i, std::uint32_t j, double dist) {
            const std::size_t row = rowOf(dist);
            if (row < rows) {
                ij[2 * fill[row]] = i;
                ij[2 * fill[row] + 1] = j;
                ++fill[row];
            }
        });
    }
    // The coordinates side by side; the distance formed as EuclideanDistance
    // forms it, the weight as the edge correction does.
    const std::size_t d = points.empty() ? 0 : points[0]->size();
    // The short form is only for the translation weight and points with equally many coordinates;
    // otherwise each pair goes through EuclideanDistance and Weight.
    bool flat = !setting.isotropic && setting.side.size() >= d;
    for (const CMarkedPoint* p : points) flat = flat && p->size() == d;
    std::vector<double> xyz;
    if (flat) {
        xyz.reserve(points.size() * d);
        for (const CMarkedPoint* p : points) xyz.insert(xyz.end(), p->begin(), p->end());
    }
    sums.assign(rows, 0.0);
    // Stays infinite when no pair is found, so that no finite radius compares greater than it.
    smallest = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::vector<TPair> pairs, other;
    for (std::uint32_t row = 0; row < rows; ++row) {
        pairs.clear();
        for (std::size_t k = start[row]; k < start[row + 1]; ++k) {
            const std::uint32_t i = ij[2 * k], j = ij[2 * k + 1];
            if (flat) {
                const double* a = &xyz[std::size_t(i) * d];
                const double* b = &xyz[std::size_t(j) * d];
                double s2 = 0.0, weight = 1.0;
                for (std::size_t c = 0; c < d; ++c) {
                    const double diff = a[c] - b[c];
                    s2 += diff * diff;
                }
                for (std::size_t c = 0; c < d; ++c) weight *= setting.side[c] - std::fabs(a[c] - b[c]);
                pairs.push_back({std::sqrt(s2), weight});
            } else {
                const CMarkedPoint& p = *points[i];
                const CMarkedPoint& q = *points[j];
                const double dist = EuclideanDistance(p, q);
                pairs.push_back({dist, setting.Weight(p, q, dist)});
            }
        }
        // The radix sort needs no check of its input here: a root of a sum that starts at 0.0 is
        // never -0, and only distances up to a finite radius were kept.
        if (pairs.size() >= 256) RadixSortPairs(pairs, other);
        else std::sort(pairs.begin(), pairs.end(), PairBefore<TPair>);
        if (!pairs.empty()) smallest = std::min(smallest, pairs.front().m_dDistance);
        // The sum carries on from row to row, so each entry holds all pairs up to its radius. A
        // weight of 0 is left out, as its infinite inverse would spoil this row and all later
        // ones.
        for (const TPair& pair : pairs)
            if (pair.m_dWeight != 0.0) sum += 1.0 / pair.m_dWeight;
        sums[row] = sum;
    }
    return true;
}

void CPointFieldStatistics::SortPairs(std::vector<TPair>& pairs) {
    bool plain = pairs.size() >= 256;
    // The bits order like the values only for distances that are not negative, and -0 would sort
    // last though it equals 0. The upper bound also fails for a distance that is not a number. One
    // such pair sends the whole list to the comparison sort.
    for (const TPair& p : pairs) plain = plain && !std::signbit(p.m_dDistance) && p.m_dDistance <= 1.7976931348623157e308;
    if (!plain) {
        std::sort(pairs.begin(), pairs.end(), PairBefore<TPair>);
        return;
    }
    std::vector<TPair> other;
    RadixSortPairs(pairs, other);
}

// Distance up to which pairs have to be collected for the given radii, with extra as the kernel's
// half width. Radii up to 2 and an extra of 0.5 give just over 2.5; a negative extra counts as 0.
// Anything not finite gives infinity, which keeps every pair.
double CPointFieldStatistics::Reach(const TELV::CNumericMatrix<double>& radii, double extra) {
    // (A radius that is not a number finds its place past every pair.)
    double largest = 0.0;
    for (std::uint32_t row = 0; row < radii.Rows(); ++row) {
        if (std::isnan(radii[row][0])) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, radii[row][0]);
    }
    // The small relative margin keeps rounding from losing a pair right at the limit. Pairs let in
    // by it do no harm, because the later search by radius and the kernel cut them off.
    const double reach = (largest + std::max(extra, 0.0)) * (1.0 + 1e-12);
    return std::isfinite(reach) && !std::isnan(extra) ? reach : std::numeric_limits<double>::infinity();
}

}  // namespace Xelo
