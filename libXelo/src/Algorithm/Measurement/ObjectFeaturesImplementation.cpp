// Object features: histograms, bounds, hull, intrinsic volumes and diameters
// of one object (see the header).
#include "Xelo/Algorithm/Measurement/ObjectFeaturesImplementation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// Computes the features of one object from the voxels in its bounding box. objectHistogram counts
// every 2 x 2 x 2 cell (2 x 2 in 2-D) by its pattern of object and non-object voxels, and
// intrinsicVolumes derives volume, surface, curvature and shape factors from the 3-D counts alone.
// getObjectBounds finds the extent of the object along ten oblique lattice directions; diameters
// turns these extents into lengths, and convexHull fills the region they enclose and measures it
// through a histogram of its own. The histogram in the record must therefore be filled before
// intrinsicVolumes, and the bounds before diameters and convexHull.
constexpr double c_dEps = 2.220446049250313e-16;
constexpr double c_dFourPi = 12.566370614359172;

// Bit b of a column code (b = dy + 2 dz) to bit 2b of a cell code.
constexpr std::uint8_t c_Spread[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};

// Joins two neighbouring column codes into a cell code from 0 to 255: the column at the smaller x
// takes the even bits, the one at the larger x the odd bits. Columns 3 and 1 give 5 | 2 = 7.
inline unsigned Cell(unsigned smaller, unsigned larger) {
    return static_cast<unsigned>(c_Spread[smaller] | (c_Spread[larger] << 1));
}

// The ten functionals in their order.
inline double Functional(int k, double X, double Y, double Z) {
    // The numbering is shared: functional k owns bounds[2k] and bounds[2k + 1], and StHullRow and
    // diameters address the bounds by it. Numbers 0 and 1 do not contain X and need separate
    // treatment; 2 to 9 all grow with X, which the run and interval searches depend on.
    switch (k) {
        case 0: return Y + Z;
        case 1: return Z - Y;
        case 2: return X + Z;
        case 3: return X - Z;
        case 4: return X + Y;
        case 5: return X - Y;
        case 6: return X + Y + Z;
        case 7: return X + Y - Z;
        case 8: return X - Y + Z;
        default: return X - Y - Z;
    }
}

}  // namespace

// ---- 3-D histogram -------------------------------------------------------------------------------

namespace {

// The run-length count of one row of cells; code(i) is the column code at
// x0 + i (i from -1, the margin, to x1 - x0 - 1).
template <class Code>
inline void CountLine(std::int64_t columns, const Code& code, std::uint64_t h[318]) {
    // The row is walked from right to left, so "previous" is the column at the larger x. A row of
    // n columns gives n + 1 cells; a single column of code 1 counts one cell of code 1 and one of
    // code 2.
    unsigned previous = 0;  // the margin column x1
    // The margin column is already the first member of the run.
    std::uint64_t run = 1;
    for (std::int64_t i = columns - 1; i >= -1; --i) {
        // Position -1 is outside by definition and code is not called for it, so nothing in front
        // of the row is read.
        const unsigned c = i >= 0 ? code(i) : 0u;
        if (c == previous) {
            ++run;
            continue;
        }
        // A run of equal columns holds one cell fewer than it has columns: eight columns of code
        // 15 add 7 to entry 255. The cell across the change is counted separately below.
        h[Cell(previous, previous)] += run - 1;
        ++h[Cell(c, previous)];
        previous = c;
        run = 1;
    }
    // The last run, which contains the left margin, is still open when the loop ends.
    h[Cell(previous, previous)] += run - 1;
}

// The four rows with every step one value (a compact image and the margin).
template <class T>
void CompactLine(std::int64_t columns, const unsigned char* const rows[4], T label, std::uint64_t h[318]) {
    // With every step equal to the element size the rows can be indexed as plain arrays, without a
    // multiplication by a run-time stride for each voxel.
    const T* r0 = reinterpret_cast<const T*>(rows[0]);
    const T* r1 = reinterpret_cast<const T*>(rows[1]);
    const T* r2 = reinterpret_cast<const T*>(rows[2]);
    const T* r3 = reinterpret_cast<const T*>(rows[3]);
    CountLine(columns,
              [&](std::int64_t i) {
                  return (r0[i] == label ? 1u : 0u) | (r1[i] == label ? 2u : 0u) | (r2[i] == label ? 4u : 0u) |
                         (r3[i] == label ? 8u : 0u);
              },
              h);
}

}  // namespace

template <class T>
void CObjectFeaturesImplementation3d::lineHistogram(std::int64_t x0, std::int64_t x1, const unsigned char* const rows[4],
                                                    const std::int64_t steps[4], T label, std::uint64_t h[318]) {
    const std::int64_t step = static_cast<std::int64_t>(sizeof(T));
    // All four steps must match, those of margin rows included; objectHistogram gives these the
    // element size for that reason. Both branches produce the same counts.
    if (steps[0] == step && steps[1] == step && steps[2] == step && steps[3] == step) {
        CompactLine<T>(x1 - x0, rows, label, h);
        return;
    }
    CountLine(x1 - x0,
              [&](std::int64_t i) {
                  return (*reinterpret_cast<const T*>(rows[0] + i * steps[0]) == label ? 1u : 0u) |
                         (*reinterpret_cast<const T*>(rows[1] + i * steps[1]) == label ? 2u : 0u) |
                         (*reinterpret_cast<const T*>(rows[2] + i * steps[2]) == label ? 4u : 0u) |
                         (*reinterpret_cast<const T*>(rows[3] + i * steps[3]) == label ? 8u : 0u);
              },
              h);
}

template <class T>
void CObjectFeaturesImplementation3d::objectHistogram(const StObjectBox& b, const unsigned char* data,
                                                      const std::int64_t stride[3], const T* zeroRow, const T* oneRow,
                                                      T label, std::uint64_t h[318], CRunSteps* steps) {
    // Cell codes end at 255, so the entries from 256 on stay zero.
    std::fill(h, h + 318, std::uint64_t{0});
    // A margin row must not contain the label. Zeros serve for the numbered objects, but for label
    // 0 they would look like object voxels, so the other row is used. Either row needs at least x1
    // - x0 elements.
    const unsigned char* margin = reinterpret_cast<const unsigned char*>(label == 0 ? oneRow : zeroRow);
    const std::int64_t origin = b.x0 * stride[0];
    // The loop includes z1, since z is the upper layer of the cell and the lower one is z - 1. A
    // box of 4 x 3 x 2 voxels has 5 x 4 x 3 = 60 cells.
    for (std::int64_t z = b.z0; z <= b.z1; ++z) {
        for (std::int64_t y = b.y0; y <= b.y1; ++y) {
            const unsigned char* rows[4];
            std::int64_t step[4];
            for (int dz = 0; dz < 2; ++dz)
                for (int dy = 0; dy < 2; ++dy) {
                    const std::int64_t py = y - 1 + dy, pz = z - 1 + dz;
                    const int r = dy + 2 * dz;
                    // Rows beyond the box are replaced by the margin and not read from the image,
                    // so a box touching the image border needs no special case.
                    if (py < b.y0 || py >= b.y1 || pz < b.z0 || pz >= b.z1) {
                        rows[r] = margin;
                        step[r] = static_cast<std::int64_t>(sizeof(T));
                    } else {
                        // The pointer starts at x0, so the column code is indexed with the local x
                        // for image rows and margin rows alike.
                        rows[r] = data + origin + py * stride[1] + pz * stride[2];
                        step[r] = stride[0];
                    }
                }
            lineHistogram<T>(b.x0, b.x1, rows, step, label, h);
        }
        // Steps are reported per layer of cells, one more than the box has layers of voxels.
        if (steps) steps->Step();
    }
}

// ---- 3-D bounds ----------------------------------------------------------------------------------

template <class T>
void CObjectFeaturesImplementation3d::getObjectBounds(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0,
                                                      std::uint64_t y1, std::uint64_t z0, std::uint64_t z1,
                                                      const unsigned char* data, const std::int64_t stride[3],
                                                      const double r[3], T label, double bounds[20],
                                                      CRunSteps* steps) {
    static const char* const function = "Xelo::CObjectFeaturesImplementation3d::getObjectBounds";
    // Coordinates from 2^63 on would turn negative in the signed loops below, so they are refused
    // by name.
    const std::uint64_t limit = std::uint64_t{1} << 63;
    const std::uint64_t coordinates[6] = {x0, y0, z0, x1, y1, z1};
    const char* const names[6] = {"ix0", "iy0", "iz0", "ix1", "iy1", "iz1"};
    for (int i = 0; i < 6; ++i)
        if (coordinates[i] >= limit)
            throw XELO_EXCEPTION(function)("image too big -- coordinate overflow (%s=", names[i])(
                static_cast<unsigned long long>(coordinates[i]))(")");
    double lo[10], hi[10];
    // The bounds start inverted. If no voxel carries the label they remain so, and convexHull then
    // rejects every row.
    std::fill(lo, lo + 10, std::numeric_limits<double>::max());
    std::fill(hi, hi + 10, -std::numeric_limits<double>::max());
    // Squared spacings turn each functional into a scalar product: x * r0 * r0 + y * r1 * r1 is
    // the position (x * r0, y * r1) times the lattice step (r0, r1). Dividing by the length of
    // that step, as diameters does, gives a true length.
    const double rx2 = r[0] * r[0], ry2 = r[1] * r[1], rz2 = r[2] * r[2];
    const auto X0 = static_cast<std::int64_t>(x0), X1 = static_cast<std::int64_t>(x1);
    for (auto z = static_cast<std::int64_t>(z0); z < static_cast<std::int64_t>(z1); ++z) {
        for (auto y = static_cast<std::int64_t>(y0); y < static_cast<std::int64_t>(y1); ++y) {
            const double Y = double(y) * ry2, Z = double(z) * rz2;
            const unsigned char* row = data + y * stride[1] + z * stride[2];
            const bool compact = stride[0] == static_cast<std::int64_t>(sizeof(T));
            auto is = [&](std::int64_t x) {
                return compact ? reinterpret_cast<const T*>(row)[x] == label
                               : *reinterpret_cast<const T*>(row + x * stride[0]) == label;
            };
            bool inside = false;
            // The loop goes one past the last voxel so that a run reaching the box edge is closed
            // as well; at X1 nothing is read.
            for (std::int64_t x = X0; x <= X1; ++x) {
                const bool now = x < X1 && is(x);
                // Only the ends of a run matter. Functionals 2 to 9 rise with x, so within a run
                // the smallest value is at its first voxel and the largest at its end.
                if (now == inside) continue;
                inside = now;
                // When a run closes, x is one past its last voxel, so the upper bounds are
                // exclusive. With spacing 1 and voxels 2 to 4 in row y = 1, functional 4 gets 2 +
                // 1 = 3 and 5 + 1 = 6.
                const double X = double(x) * rx2;
                if (now) {
                    for (int k = 0; k < 10; ++k) lo[k] = std::min(lo[k], Functional(k, X, Y, Z));
                } else {
                    for (int k = 2; k < 10; ++k) hi[k] = std::max(hi[k], Functional(k, X, Y, Z));
                    // Functionals 0 and 1 do not change along the row, so the step past the end
                    // adds nothing to them. The extra rx2 keeps the upper bound above the row's
                    // own value, which convexHull needs for its "less than" test.
                    hi[0] = std::max(hi[0], (Y + Z) + rx2);
                    hi[1] = std::max(hi[1], (Z - Y) + rx2);
                }
            }
        }
        if (steps) steps->Step();
    }
    for (int k = 0; k < 10; ++k) {
        // Rounding residue around zero is set to exactly zero.
        bounds[2 * k] = std::fabs(lo[k]) <= c_dEps ? 0.0 : lo[k];
        bounds[2 * k + 1] = std::fabs(hi[k]) <= c_dEps ? 0.0 : hi[k];
    }
}

// ---- 3-D hull ------------------------------------------------------------------------------------

namespace {

// One row of the hull: the x at which the eight functionals that contain X
// (each increasing in x) are all at or above their lower bounds, up to the x
// at which the first of them reaches its upper bound. The ends are estimated
// from the slabs and then settled by evaluating the functionals themselves,
// so that a row holds exactly the positions whose ten values lie in their
// slabs.
struct StHullRow {
    double Y, Z, rx2;
    const double* b;
    // Every condition holds from some x on, so the whole test switches from false to true once.
    // The sums are formed in the same order as in Functional, so that the voxel which set a bound
    // also meets it.
    bool Lower(std::int64_t x) const {
        const double X = double(x) * rx2;
        return X + Z >= b[4] && X - Z >= b[6] && X + Y >= b[8] && X - Y >= b[10] && X + Y + Z >= b[12] &&
               X + Y - Z >= b[14] && X - Y + Z >= b[16] && X - Y - Z >= b[18];
    }
    // True as soon as one functional reaches its exclusive upper bound, and from there on for
    // every larger x. The row's hull positions are those where Lower holds and Upper does not.
    bool Upper(std::int64_t x) const {
        const double X = double(x) * rx2;
        return X + Z >= b[5] || X - Z >= b[7] || X + Y >= b[9] || X - Y >= b[11] || X + Y + Z >= b[13] ||
               X + Y - Z >= b[15] || X - Y + Z >= b[17] || X - Y - Z >= b[19];
    }
    // [first, end) within [x0, x1).
    void Interval(std::int64_t x0, std::int64_t x1, std::int64_t& first, std::int64_t& end) const {
        // The part of each functional 2 to 9 that is fixed along the row. Solving X + c >= bound
        // for x gives (bound - c) / rx2: bound 1, c 0.25 and rx2 0.25 give x = 3.
        const double c[8] = {Z, -Z, Y, -Y, Y + Z, Y - Z, Z - Y, -Y - Z};
        double lo = -1e300, hi = 1e300;
        for (int f = 0; f < 8; ++f) {
            lo = std::max(lo, (b[4 + 2 * f] - c[f]) / rx2);
            hi = std::min(hi, (b[5 + 2 * f] - c[f]) / rx2);
        }
        // The value is brought into [x0, x1] before the cast, because converting a double outside
        // the integer range is undefined. The negated comparisons send a NaN to x0.
        auto clamp = [&](double e) {
            e = std::ceil(e);
            return !(e > double(x0)) ? x0 : !(e < double(x1)) ? x1 : static_cast<std::int64_t>(e);
        };
        // The division can round to the wrong side of a voxel, so the estimate is only a start:
        // the loops move it left while the voxel before still qualifies and right while the
        // current one does not.
        first = clamp(lo);
        while (first > x0 && Lower(first - 1)) --first;
        while (first < x1 && !Lower(first)) ++first;
        // The end may not lie before the start, so slabs that do not overlap give an empty
        // interval.
        end = std::max(first, clamp(hi));
        while (end > first && Upper(end - 1)) --end;
        while (end < x1 && !Upper(end)) ++end;
    }
};

// The cells of one row of the enlarged hull box from the four rows' hull
// intervals [first, end) (local x; an empty row has first == end): between
// the interval ends the column code is constant, so a row costs a few steps
// whatever its length; the counts are those of lineHistogram on the filled
// rows.
void HullLine(std::int64_t nx, const std::int64_t first[4], const std::int64_t end[4], std::uint64_t h[318]) {
    unsigned previous = 0;
    bool started = false;
    // Columns run from the margin -1 to the margin nx. With nx = 4 and one row filled over [1, 3),
    // the codes are 0, 1, 0 and the cells 0, 2, 3, 1, 0 are counted once each, five in all.
    for (std::int64_t x = -1; x < nx + 1;) {
        unsigned code = 0;
        std::int64_t next = nx + 1;
        for (int r = 0; r < 4; ++r) {
            // An empty row contributes neither bits nor edges, whatever its two equal ends are.
            if (first[r] >= end[r]) continue;
            if (x >= first[r] && x < end[r]) code |= 1u << r;
            // Only edges strictly right of x are taken, so each pass moves forward and the loop
            // ends.
            if (first[r] > x && first[r] < next) next = first[r];
            if (end[r] > x && end[r] < next) next = end[r];
        }
        // The first section has no column to its left, so no cell joins it to a predecessor.
        if (started) ++h[Cell(previous, code)];
        h[Cell(code, code)] += static_cast<std::uint64_t>(next - x - 1);
        previous = code;
        started = true;
        x = next;
    }
}

}  // namespace

void CObjectFeaturesImplementation3d::convexHull(const StObjectBox& box, const double bounds[20], const double r[3],
                                                 const double weights[7], std::uint64_t histogram[318], double& volume,
                                                 double& surfaceArea, std::vector<std::uint8_t>& work) {
    // The hull's row intervals (local x), row j + ny * k, in the work buffer.
    const std::int64_t nx = box.x1 - box.x0, ny = box.y1 - box.y0, nz = box.z1 - box.z0;
    // Two 64-bit numbers per row: a box with 3 rows in each of 2 layers takes 96 bytes. The buffer
    // belongs to the caller, who can pass it again for the next object; its old contents are
    // overwritten.
    work.resize(static_cast<std::size_t>(ny * nz) * 2 * sizeof(std::int64_t));
    auto* rows = reinterpret_cast<std::int64_t*>(work.data());
    const double rx2 = r[0] * r[0], ry2 = r[1] * r[1], rz2 = r[2] * r[2];
    for (std::int64_t k = 0; k < nz; ++k)
        for (std::int64_t j = 0; j < ny; ++j) {
            const double Y = double(box.y0 + j) * ry2, Z = double(box.z0 + k) * rz2;
            std::int64_t first = box.x0, end = box.x1;
            // The two functionals without X decide for a whole row at once, so they are tested
            // here and not in StHullRow. A failed test makes the interval empty.
            for (int f = 0; f < 2 && first < end; ++f) {
                const double v = Functional(f, 0.0, Y, Z);
                if (!(v >= bounds[2 * f] && v < bounds[2 * f + 1])) end = first;
            }
            if (first < end) StHullRow{Y, Z, rx2, bounds}.Interval(box.x0, box.x1, first, end);
            // Empty rows get two equal ends, which is how HullLine recognises them.
            if (first >= end) first = end = 0;
            rows[2 * (k * ny + j)] = first - box.x0;
            rows[2 * (k * ny + j) + 1] = std::max(first, end) - box.x0;
        }
    std::fill(histogram, histogram + 318, std::uint64_t{0});
    // As in objectHistogram there is one more line of cells than rows in y and in z, and rows
    // outside the box count as empty.
    for (std::int64_t k = 0; k <= nz; ++k)
        for (std::int64_t j = 0; j <= ny; ++j) {
            std::int64_t first[4], end[4];
            for (int dz = 0; dz < 2; ++dz)
                for (int dy = 0; dy < 2; ++dy) {
                    const std::int64_t y = j - 1 + dy, z = k - 1 + dz;
                    const int q = dy + 2 * dz;
                    if (y < 0 || y >= ny || z < 0 || z >= nz) {
                        first[q] = end[q] = 0;
                    } else {
                        first[q] = rows[2 * (z * ny + y)];
                        end[q] = rows[2 * (z * ny + y) + 1];
                    }
                }
            HullLine(nx, first, end, histogram);
        }
    // The hull goes through the same histogram formulas as the object itself, so the two volumes
    // and surface areas can be compared directly.
    volume = CFieldFeaturesImplementation3d::volume(histogram, r);
    double projections[26];
    CFieldFeaturesImplementation3d::projections(histogram, r, projections);
    surfaceArea = CFieldFeaturesImplementation3d::surfaceArea(projections, weights);
}

void CObjectFeaturesImplementation3d::convexHull(const StObjectBox& box, const double bounds[20], const double r[3],
                                                 std::uint64_t histogram[318], double& volume, double& surfaceArea) {
    // This form computes the weights and allocates the buffer on every call. They depend on the
    // spacing alone, so a loop over many objects can prepare them once and use the other overload.
    double weights[7];
    CFieldFeaturesImplementation3d::directionWeights(r, weights);
    std::vector<std::uint8_t> work;
    convexHull(box, bounds, r, weights, histogram, volume, surfaceArea, work);
}

// ---- 3-D intrinsic volumes and diameters ---------------------------------------------------------

void CObjectFeaturesImplementation3d::intrinsicVolumes(const double v[3], std::int32_t id, bool rotationAverage,
                                                       StObjectFeaturesData3d& r) {
    double surface[7], curvature[7];
    // Both weight sets follow from the spacing v and not from the object; the overload below
    // accepts them ready made.
    CFieldFeaturesImplementation3d::directionWeights(v, surface);
    CFieldFeaturesImplementation3d::normalWeights(v, curvature);
    intrinsicVolumes(v, id, rotationAverage, surface, curvature, r);
}

void CObjectFeaturesImplementation3d::intrinsicVolumes(const double v[3], std::int32_t id, bool rotationAverage,
                                                       const double surfaceWeights[7], const double curvatureWeights[7],
                                                       StObjectFeaturesData3d& r) {
    // Scales shape factor 1 to 1 for a ball: radius 1 has V = 4.18879 and S = 12.5664, and 10.6347
    // * 4.18879 / 44.546 = 1.
    static const double c_dSixRootPi = 6 * std::sqrt(3.141592653589793);
    // The cube root of 6 / pi, from V = pi d^3 / 6 solved for d. A volume of 1 gives a diameter of
    // about 1.2407.
    static const double c_dBall = std::cbrt(1.909859317102744);
    // Everything below is read from the histogram already in the record; an empty one is not
    // detected here.
    r.dVolume = CFieldFeaturesImplementation3d::volume(r.auHistogram, v);
    double projections[26];
    CFieldFeaturesImplementation3d::projections(r.auHistogram, v, projections);
    // The weights are kept in the record and used from there, so it shows which ones its values
    // were made with.
    std::copy(surfaceWeights, surfaceWeights + 7, r.adSurfaceAreaWeights);
    r.dSurfaceArea = CFieldFeaturesImplementation3d::surfaceArea(projections, r.adSurfaceAreaWeights);
    double sections[13];
    CFieldFeaturesImplementation3d::sectionValues(r.auHistogram, v, sections);
    std::copy(curvatureWeights, curvatureWeights + 7, r.adMeanCurvatureWeights);
    r.dIntegralOfMeanCurvature = CFieldFeaturesImplementation3d::meanCurvatureIntegral(sections, r.adMeanCurvatureWeights);
    r.dEulerNumber = CFieldFeaturesImplementation3d::eulerNumber(r.auHistogram, id, rotationAverage);
    // The total curvature of a closed surface is 4 pi times the Euler number of the body it
    // encloses, so a solid ball with Euler number 1 gets 12.566.
    r.dIntegralOfTotalCurvature = c_dFourPi * r.dEulerNumber;
    const double V = r.dVolume, S = r.dSurfaceArea, M = r.dIntegralOfMeanCurvature;
    // A surface of practically zero or below would make the power or the quotient meaningless, so
    // the factor is set to 0.
    r.dShapeFactor1 = S > c_dEps ? c_dSixRootPi * V / std::pow(S, 1.5) : 0.0;
    if (std::fabs(M) > c_dEps) {
        // Also 1 for the ball of radius 1, where M = 12.5664: 473.741 * 4.18879 / 1984.4. The sign
        // of M is dropped, so a mostly concave object does not get a negative factor for that
        // reason.
        r.dShapeFactor2 = 473.7410112522892 * V / (std::fabs(M) * std::fabs(M) * std::fabs(M));
        r.dShapeFactor3 = c_dFourPi * S / (M * M);
    } else {
        r.dShapeFactor2 = 0;
        r.dShapeFactor3 = 0;
    }
    // Counting on a lattice only approximates the surface, so small objects can come out above 1
    // and are cut back. Factors 2 and 3 have no upper limit here.
    r.dShapeFactor1 = std::max(0.0, std::min(1.0, r.dShapeFactor1));
    if (r.dShapeFactor3 < 0) r.dShapeFactor3 = 0;
    r.dDiameterOfBall = std::cbrt(V) * c_dBall;
}

void CObjectFeaturesImplementation3d::diameters(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1,
                                                std::uint64_t z0, std::uint64_t z1, const double b[20], const double r[3],
                                                double d[13]) {
    // The extent of the object along functional k, still scaled by the length of the lattice step;
    // the divisions below remove that factor.
    auto w = [&](int k) { return b[2 * k + 1] - b[2 * k]; };
    const double qxy = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    const double qxz = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    const double qyz = std::sqrt(r[1] * r[1] + r[2] * r[2]);
    const double qxyz = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Along the axes the box edges suffice: 5 voxels at a spacing of 0.5 measure 2.5.
    d[0] = double(x1 - x0) * r[0];
    d[1] = double(y1 - y0) * r[1];
    d[2] = double(z1 - z0) * r[2];
    // For a single voxel at spacing 1, functional 4 spans 1, so the diagonal diameter is 1 /
    // 1.41421 = 0.7071.
    d[3] = w(4) / qxy;
    d[4] = w(5) / qxy;
    d[5] = w(2) / qxz;
    d[6] = w(3) / qxz;
    d[7] = w(0) / qyz;
    d[8] = w(1) / qyz;
    d[9] = w(6) / qxyz;
    d[10] = w(9) / qxyz;
    // The slots do not follow the order of the functionals: 10, 11 and 12 take 9, 8 and 7.
    // StObjectFeaturesData3d::Fill pairs each diameter with the direction of the same index, so
    // both orders must change together.
    d[11] = w(8) / qxyz;
    d[12] = w(7) / qxyz;
}

// ---- 2-D -----------------------------------------------------------------------------------------

template <class T>
void CObjectFeaturesImplementation2d::objectHistogram(std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny,
                                                      const unsigned char* data, const std::int64_t stride[2], T label,
                                                      std::uint64_t h[26]) {
    auto in = [&](std::int64_t x, std::int64_t y) -> unsigned {
        // Pixels outside the box count as not belonging to the object and are not read, which
        // gives the box its margin even at the image border.
        if (x < x0 || x >= x0 + nx || y < y0 || y >= y0 + ny) return 0;
        return *reinterpret_cast<const T*>(data + x * stride[0] + y * stride[1]) == label ? 1u : 0u;
    };
    // Starting one row and one column early gives (nx + 1) * (ny + 1) cells, so each pixel of the
    // box appears in four of them.
    for (std::int64_t y = y0 - 1; y < y0 + ny; ++y) {
        unsigned left = in(x0 - 1, y) | (in(x0 - 1, y + 1) << 1);
        for (std::int64_t x = x0 - 1; x < x0 + nx; ++x) {
            const unsigned right = in(x + 1, y) | (in(x + 1, y + 1) << 1);
            // Bits 0 and 1 hold the left column and bits 2 and 3 the right one; a single pixel
            // yields the codes 8, 2, 4 and 1. The counts are added to what h holds, so the caller
            // has to pass it zeroed.
            ++h[left | (right << 2)];
            // The right column is the left one of the next cell, so two of the four pixels are not
            // tested again.
            left = right;
        }
    }
}

template <class T>
double CObjectFeaturesImplementation2d::boundaryFractalDimension(std::int64_t x0, std::int64_t y0, std::int64_t nx,
                                                                 std::int64_t ny, const unsigned char* data,
                                                                 const std::int64_t stride[2], T label) {
    static const double c_dFourLn2 = 4 * std::log(2.0);
    std::uint64_t table[512] = {};
    // Only windows lying wholly inside the box are used. A box narrower than 3 pixels in either
    // direction has none, and the result is then 2.
    for (std::int64_t y = y0; y + 3 <= y0 + ny; ++y)
        for (std::int64_t x = x0; x + 3 <= x0 + nx; ++x) {
            unsigned code = 0;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    if (*reinterpret_cast<const T*>(data + (x + dx) * stride[0] + (y + dy) * stride[1]) != label)
                        code |= 1u << (dx + 3 * dy);
            ++table[code];
        }
    // Bit dx + 3 dy stands for one pixel of the window. The first four pairs compare pixels one
    // step apart, and the last four do so in the same directions over two steps, so entry t + 4
    // belongs to entry t.
    static const unsigned pairs[8][2] = {{1, 8}, {1, 16}, {8, 16}, {8, 2}, {1, 64}, {1, 256}, {64, 256}, {64, 4}};
    double n[8] = {};
    // Each of the 512 patterns is evaluated once and weighted by its frequency, so the eight
    // comparisons are not repeated for every window.
    for (unsigned code = 0; code < 512; ++code) {
        if (table[code] == 0) continue;
        for (int k = 0; k < 8; ++k)
            if (((code & pairs[k][0]) != 0) != ((code & pairs[k][1]) != 0)) n[k] += double(table[code]);
    }
    double sum = 0;
    // A direction without changes at either distance is left out, since its logarithm would be
    // infinite. It still counts in the divisor and so pulls the result towards 2.
    for (int t = 0; t < 4; ++t)
        if (n[t + 4] > c_dEps && n[t] > c_dEps) sum += std::log(n[t + 4]) - std::log(n[t]);
    // The mean binary logarithm of the ratios is subtracted from 2. If doubling the distance
    // doubles the changes in all four directions, the result is 1, as for a smooth line; if it
    // changes nothing, it is 2.
    return 2 - sum / c_dFourLn2;
}

// The templates are defined in this source file, so callers elsewhere can link only against the
// pixel types instantiated below. A new pixel type needs a line there, and a new template a line
// in the macro.
#define XELO_OBJECT_INSTANCES(T)                                                                                     \
    template void CObjectFeaturesImplementation3d::lineHistogram<T>(std::int64_t, std::int64_t,                      \
                                                                    const unsigned char* const[4],                   \
                                                                    const std::int64_t[4], T, std::uint64_t[318]);   \
    template void CObjectFeaturesImplementation3d::objectHistogram<T>(const StObjectBox&, const unsigned char*,       \
                                                                      const std::int64_t[3], const T*, const T*, T,  \
                                                                      std::uint64_t[318], CRunSteps*);               \
    template void CObjectFeaturesImplementation3d::getObjectBounds<T>(                                               \
        std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,                    \
        const unsigned char*, const std::int64_t[3], const double[3], T, double[20], CRunSteps*);                    \
    template void CObjectFeaturesImplementation2d::objectHistogram<T>(std::int64_t, std::int64_t, std::int64_t,      \
                                                                      std::int64_t, const unsigned char*,            \
                                                                      const std::int64_t[2], T, std::uint64_t[26]);  \
    template double CObjectFeaturesImplementation2d::boundaryFractalDimension<T>(                                    \
        std::int64_t, std::int64_t, std::int64_t, std::int64_t, const unsigned char*, const std::int64_t[2], T);

XELO_OBJECT_INSTANCES(std::uint8_t)
XELO_OBJECT_INSTANCES(std::uint16_t)
XELO_OBJECT_INSTANCES(std::uint32_t)

}  // namespace Xelo
