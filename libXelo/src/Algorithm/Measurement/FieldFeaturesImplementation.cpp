// Field features of binary images: the evaluation of the configuration
// histograms into intrinsic volumes and their densities (see the header).
#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Xelo/Algorithm/Measurement/EulerConfigurations.h"
#include "Xelo/Algorithm/Measurement/FieldFeaturesData.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

// The threshold is absolute, not relative. It suits the calculations below because both
// calculateFieldFeatures paths first divide the spacings by their mean, which keeps lengths and
// cell sizes near 1 whatever unit the caller uses.
constexpr double c_dEps = 2.220446049250313e-16;
constexpr double c_dPi = 3.141592653589793;

// NaN fails the comparison and so does not count as zero; callers that may produce NaN need their
// own test.
bool Zero(double v) { return std::fabs(v) <= c_dEps; }
double D(std::uint64_t v) { return static_cast<double>(v); }

// True only if each bit of mask is set in u. The callers pass single corner bits, where this is a
// plain membership test.
bool Has(unsigned u, unsigned mask) { return (u & mask) == mask; }
// u holds corner a and not corner b.
bool From(unsigned u, unsigned a, unsigned b) { return Has(u, a) && !Has(u, b); }

}  // namespace

// ---- 2-D -------------------------------------------------------------------------------------

double CFieldFeaturesImplementation2d::area(const std::uint64_t h[26], double sx, double sy) {
    // Odd codes have bit 0 set, the base pixel of the configuration. Each pixel is the base of
    // exactly one bin entry: a cell, a border pair or the last corner. A 3x3 image gives 4 cells,
    // 2 + 2 pairs and 1 corner, which is 9 pixels, so the sum counts the foreground without gaps
    // or repeats.
    std::uint64_t n = 0;
    for (int u = 1; u < 26; u += 2) n += h[u];
    return D(n) * sx * sy;
}

// Expects the histogram after correct_ghist2d, where bit 1 is the neighbour in y, bit 2 the
// neighbour in x, and bins 16 to 19 hold the pairs along x. An uncorrected histogram would
// exchange the x and y results. Entries 0 to 3 count foreground-to-background steps along x, the
// diagonal, y and the anti-diagonal; entries 4 to 7 count the same lines in the opposite sense.
void CFieldFeaturesImplementation2d::projections(const std::uint64_t h[26], double sx, double sy, double out[8]) {
    static const unsigned pairs[4][2] = {{1, 4}, {1, 8}, {1, 2}, {4, 2}};
    std::fill(out, out + 8, 0.0);
    // Only one edge per axis is taken from each cell, so that edges shared by neighbouring cells
    // are not counted twice. For example, code 5 (base and x neighbour set) adds to the diagonal,
    // y and anti-diagonal counts but not to x.
    for (int k = 0; k < 4; ++k)
        for (unsigned u = 0; u < 16; ++u) {
            if (From(u, pairs[k][0], pairs[k][1])) out[k] += D(h[u]);
            if (From(u, pairs[k][1], pairs[k][0])) out[k + 4] += D(h[u]);
        }
    // The cells leave out the x pairs of the last row and the y pairs of the last column; the
    // border bins supply them. Pair code 1 is a step out of the foreground, code 2 a step into it.
    // Diagonals need no such addition, since each one lies inside exactly one cell.
    out[0] += D(h[17]);
    out[4] += D(h[18]);
    out[2] += D(h[21]);
    out[6] += D(h[22]);
    // Distance between neighbouring parallel diagonal lines: cell area over diagonal length,
    // 0.7071 for unit spacing. Multiplying a count by the distance of its lines turns it into a
    // projected length, which is why x counts take sy and y counts take sx.
    const double delta = sx * sy / std::sqrt(sx * sx + sy * sy);
    const double factor[4] = {sy, delta, sx, delta};
    for (int k = 0; k < 4; ++k) {
        out[k] *= factor[k];
        out[k + 4] *= factor[k];
    }
}

double CFieldFeaturesImplementation2d::boundaryLength(const double L[8], double sx, double sy) {
    const double theta = std::atan2(sy, sx);
    // Each direction is weighted by the angle it represents, so the weights follow the pixel
    // shape. With square pixels theta is pi/4 and the eight weights are all pi/8. An isolated
    // inner pixel of side 1 has four axis values of 1 and four diagonal values of 0.7071, which
    // gives about 2.68.
    const double b = 0.25 * (2 * theta * (L[0] + L[4]) + (c_dPi - 2 * theta) * (L[2] + L[6]) +
                             c_dPi / 2 * (L[1] + L[3] + L[5] + L[7]));
    // NaN, infinity and vanishing results become 0, so the densities derived from the length stay
    // usable.
    return std::isfinite(b) && std::fabs(b) > 1.1754943508222875e-38 ? b : 0.0;
}

// The single-orientation rows for ids 6 and 9 count the 6.2- and the
// 8-connected components minus holes: the anti-diagonal configuration 6
// joins its two pixels in both, the diagonal one 9 in the 6.2 case only
// through the cell's other corners.
double CFieldFeaturesImplementation2d::eulerNumber(const std::uint64_t h26[26], std::int32_t id, bool rotationAverage) {
    auto h = [&](int u) { return D(h26[u]); };
    // Cells with one foreground pixel count +1 and cells with three count -1, over the four
    // orientations. An isolated inner pixel is a different corner in each of its four cells, so
    // common is 4 and the averaged result is 1. Only the 16 cell bins are read, not the border
    // bins.
    const double common = h(8) + h(4) + h(2) + h(1) - h(14) - h(13) - h(11) - h(7);
    // The ids differ in how they treat the two diagonal configurations. Two pixels touching along
    // diagonal 9 give h(1) = 1 and h(9) = 1: ids 0 and 6 return 2 (separate), ids 3 and 9 return 1
    // (joined). Two pixels touching along 6 give h(1) = 2 and h(6) = 1: ids 0 and 3 return 2, ids
    // 6 and 9 return 1.
    switch (id) {
        case 0:
            return rotationAverage ? 0.25 * (2 * (h(9) + h(6)) + common) : h(1) + h(9) - h(7);
        case 3:
            return rotationAverage ? 0.25 * common : h(1) - h(7);
        case 6:
            return rotationAverage ? 0.25 * common : h(1) + h(9) - h(6) - h(7);
        case 9:
            return rotationAverage ? 0.25 * (common - 2 * (h(9) + h(6))) : h(1) - h(6) - h(7);
        // An unknown id is not reported; it yields the same 0 as an empty image.
        default:
            return 0.0;
    }
}

// Foreground is any nonzero byte, as in the histograms; a window bit is set
// where a pixel's foreground state differs from that of the given value.
double CFieldFeaturesImplementation2d::boundaryFractalDimension(const std::uint64_t origin[2],
                                                                const std::uint64_t size[2],
                                                                const unsigned char* pixels,
                                                                const std::int64_t stride[2],
                                                                unsigned char foreground) {
    static const double c_dFourLn2 = 4 * std::log(2.0);
    std::uint64_t table[512] = {};
    const bool fg = foreground != 0;
    if (size[0] >= 3 && size[1] >= 3) {
        // The 3x3 windows lie wholly inside the region that starts at origin. Comparing y + 3 with
        // the end, instead of subtracting 3 from it, keeps the unsigned arithmetic from wrapping.
        for (std::uint64_t y = origin[1]; y + 3 <= origin[1] + size[1]; ++y)
            for (std::uint64_t x = origin[0]; x + 3 <= origin[0] + size[0]; ++x) {
                unsigned code = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        const unsigned char* p = pixels + static_cast<std::int64_t>(x + dx) * stride[0] +
                                                 static_cast<std::int64_t>(y + dy) * stride[1];
                        // Bit dx + 3 * dy belongs to window position (dx, dy), so 16 is the centre
                        // and 256 the far corner. The pair masks below depend on this layout.
                        if ((*p != 0) != fg) code |= 1u << (dx + 3 * dy);
                    }
                ++table[code];
            }
    }
    // The first four pairs are one pixel apart and the last four two pixels apart, in the same
    // order: y, diagonal, x, anti-diagonal. Entry t + 4 must stay the doubled version of entry t,
    // because their ratio is taken below.
    static const unsigned pairs[8][2] = {{1, 8}, {1, 16}, {8, 16}, {8, 2}, {1, 64}, {1, 256}, {64, 256}, {64, 4}};
    double n[8] = {};
    // Pairs are evaluated once per occurring code and weighted with its count, not once per
    // window. A transition counts in either sense, so inverting all nine bits would leave the
    // result unchanged.
    for (unsigned code = 0; code < 512; ++code) {
        if (table[code] == 0) continue;
        for (int k = 0; k < 8; ++k)
            if (((code & pairs[k][0]) != 0) != ((code & pairs[k][1]) != 0)) n[k] += D(table[code]);
    }
    double sum = 0;
    // A direction without transitions at one of the distances is skipped to avoid log(0). It adds
    // nothing to the sum, while the divisor stays that of four directions.
    for (int t = 0; t < 4; ++t)
        if (n[t + 4] > c_dEps && n[t] > c_dEps) sum += std::log(n[t + 4]) - std::log(n[t]);
    // Two minus the mean base-2 logarithm of the growth in transitions when the distance doubles.
    // If all four counts double, the result is 1, as for a smooth line; if none grows, it is 2. A
    // region narrower than three pixels has no windows and also gives 2.
    return 2 - sum / c_dFourLn2;
}

void CFieldFeaturesImplementation2d::boundary(const std::uint64_t h[26], const std::uint64_t origin[2],
                                              const std::uint64_t size[2], const double s[2],
                                              const unsigned char* pixels, const std::int64_t stride[2],
                                              unsigned char foreground, double L[8], double& dimension,
                                              double& length) {
    // The order matters: the raw projections are filled first, then scaled with the dimension, and
    // the length is taken from the scaled values.
    projections(h, s[0], s[1], L);
    dimension = boundaryFractalDimension(origin, size, pixels, stride, foreground);
    const double diagonal = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    const double l[4] = {s[0], diagonal, s[1], diagonal};
    const double m = (s[0] + s[1]) / 2;
    // Multiplies L[k] by (l / m) to the power dimension - 1, computed through logarithms, hence
    // the test for positive values. Dimension 1 changes nothing; with unit spacing and dimension
    // 1.5 the diagonal values grow by about 1.19. The index k % 4 gives both senses of a direction
    // the same length.
    for (int k = 0; k < 8; ++k)
        L[k] = L[k] > c_dEps ? std::exp((dimension - 1) * std::log(l[k % 4] / m) + std::log(L[k])) : 0.0;
    length = boundaryLength(L, s[0], s[1]);
}

void CFieldFeaturesImplementation2d::calculateFieldFeatures(StFieldFeaturesData2d& r, const std::uint64_t size[2],
                                                            const std::int64_t stride[2],
                                                            const unsigned char* pixels, const double spacing[2],
                                                            std::int32_t id, bool rotationAverage) {
    r.nNeighborhoodId = id;
    r.bRotationAverage = rotationAverage;
    // Both sizes must be at least 1, since ghist2d reads the pixel at (nx - 1, ny - 1). The
    // correction exchanges bins in place and would undo itself if applied twice, so it must run
    // exactly once per counting pass.
    CFieldFeaturesImplementation::ghist2d(size, stride, pixels, r.nHistogram);
    CFieldFeaturesImplementation::correct_ghist2d(r.nHistogram);
    // The calculation runs in units of the mean spacing: 2 and 4 become 0.667 and 1.333 with f =
    // 3. The results are scaled back at the end by the power of f that matches their dimension.
    const double f = (spacing[0] + spacing[1]) / 2;
    r.dSpacing[0] = spacing[0] / f;
    r.dSpacing[1] = spacing[1] / f;
    // This points into the result, so s changes as soon as dSpacing is scaled back below. Anything
    // that needs the normalised spacing has to come before that.
    const double* s = r.dSpacing;

    r.dTotalArea = D(size[0]) * s[0] * D(size[1]) * s[1];
    const bool empty = Zero(r.dTotalArea);
    r.dArea = area(r.nHistogram, s[0], s[1]);
    r.dAreaDensity = empty ? -1.0 : r.dArea / r.dTotalArea;
    const std::uint64_t origin[2] = {0, 0};
    boundary(r.nHistogram, origin, size, s, pixels, stride, 1, r.dProjections, r.dBoundaryFractalDimension,
             r.dBoundaryLength);
    r.dBoundaryDensity = empty ? -1.0 : r.dBoundaryLength / r.dTotalArea;

    r.dEulerNumber = eulerNumber(r.nHistogram, id, rotationAverage);
    r.dTotalCurvature = 2 * c_dPi * r.dEulerNumber;
    r.dEulerDensity = empty ? -1.0 : r.dEulerNumber / r.dTotalArea;
    r.dTotalCurvatureDensity = empty ? -1.0 : 2 * c_dPi * r.dEulerNumber / r.dTotalArea;

    double chords = 0;
    for (int k = 0; k < 8; ++k) {
        // Mean chord along a direction: area over projected length. Directions without transitions
        // get 0 and still take part in the mean over eight.
        r.dChordLengths[k] = r.dProjections[k] > c_dEps ? r.dArea / r.dProjections[k] : 0.0;
        chords += r.dChordLengths[k];
    }
    r.dMeanInterceptLength = chords / 8;

    const double phi = std::atan2(s[0], s[1]);
    const double angles[8] = {0, phi, c_dPi / 2, c_dPi - phi, c_dPi, c_dPi + phi, 4.71238898038469, 2 * c_dPi - phi};
    std::copy(angles, angles + 8, r.dDirectionAngles);

    // Lengths take f, areas f squared, and densities are divided accordingly. The area density and
    // the Euler number have no unit and are left alone.
    r.dSpacing[0] *= f;
    r.dSpacing[1] *= f;
    r.dTotalArea *= f * f;
    r.dArea *= f * f;
    r.dMeanInterceptLength *= f;
    r.dBoundaryLength *= f;
    for (int k = 0; k < 8; ++k) {
        r.dProjections[k] *= f;
        r.dChordLengths[k] *= f;
    }
    r.dBoundaryDensity /= f;
    r.dEulerDensity /= f * f;
    r.dTotalCurvatureDensity /= f * f;

    // Taken after scaling back, so mean, deviation, minimum and maximum are in the caller's units.
    CFieldFeaturesImplementation::statistics(r.dProjections, r.dProjections + 8, r.dStatProjections);
    CFieldFeaturesImplementation::statistics(r.dChordLengths, r.dChordLengths + 8, r.dStatChords);
}

// ---- 3-D -------------------------------------------------------------------------------------

double CFieldFeaturesImplementation3d::volume(const std::uint64_t h[318], const double s[3]) {
    // As in 2-D, each voxel is the base of exactly one entry among cells, far faces, far edges and
    // the last corner: 8 + 12 + 6 + 1 = 27 for a 3x3x3 field. Summing the odd bins therefore
    // counts the foreground voxels.
    std::uint64_t n = 0;
    for (int u = 1; u < 318; u += 2) n += h[u];
    return D(n) * s[0] * s[1] * s[2];
}

namespace {

// |d_k| for the spacing-scaled base vectors.
double DirectionLength(int k, const double s[3]) {
    const auto* d = CFieldFeaturesImplementation3d::c_Directions[k];
    const double x = d[0] * s[0], y = d[1] * s[1], z = d[2] * s[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Per cell code: the directions along which it has a transition (bit k:
// from corner a to b, bit k + 13: from b to a), and its contribution to the
// 13 section counts. Built once.
struct StCodeTables {
    // Twenty-six of the 32 bits are used: 13 directions in two senses.
    std::uint32_t transitions[256];
    std::int8_t sections[256][13];
};

void SectionContributions(unsigned u, std::int8_t out[13]) {
    // Corner masks of the nine rectangular sections of a cell: three parallel to the faces, six
    // through an axis direction and a face diagonal. The entry order has to match ReferenceAreas
    // and the factors in sectionValues.
    static const unsigned planes[9][4] = {{1, 2, 4, 8},  {1, 2, 16, 32}, {1, 4, 16, 64},
                                          {1, 2, 64, 128}, {4, 16, 8, 32}, {1, 32, 4, 128},
                                          {2, 8, 16, 64}, {2, 4, 32, 64}, {1, 16, 8, 128}};
    // The four slanted sections consist of two parallel triangles each. The first contributes
    // where exactly one corner is set, the second where exactly two are.
    static const unsigned triples[4][2][3] = {{{1, 64, 32}, {2, 4, 128}},
                                              {{2, 16, 128}, {8, 1, 64}},
                                              {{8, 64, 32}, {2, 4, 16}},
                                              {{4, 16, 128}, {8, 1, 32}}};
    for (int j = 0; j < 9; ++j) {
        const unsigned* q = planes[j];
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            // The sum over the four rotations is +1 if exactly one corner of the rectangle is set,
            // -1 if exactly three are, and 0 otherwise. Code 1, for example, gives +1 for sections
            // 0, 1, 2, 3, 5, 8 and 9.
            const unsigned q0 = q[k], q1 = q[(k + 1) % 4], q2 = q[(k + 2) % 4], q3 = q[(k + 3) % 4];
            if (!Has(u, q0) || Has(u, q3)) continue;
            const bool h1 = Has(u, q1), h2 = Has(u, q2);
            if (!h1 && !h2) ++v;
            else if (h1 && h2) --v;
        }
        out[j] = static_cast<std::int8_t>(v);
    }
    for (int j = 0; j < 4; ++j) {
        const unsigned* A = triples[j][0];
        const unsigned* B = triples[j][1];
        int v = 0;
        for (int i = 0; i < 3; ++i) {
            if (Has(u, A[i]) && !Has(u, A[(i + 1) % 3]) && !Has(u, A[(i + 2) % 3])) ++v;
            if (Has(u, B[i]) && Has(u, B[(i + 1) % 3]) && !Has(u, B[(i + 2) % 3])) --v;
        }
        out[9 + j] = static_cast<std::int8_t>(v);
    }
}

const StCodeTables& CodeTables() {
    // Initialisation of a function-local static is thread-safe in C++11 and later, so the first
    // callers may arrive concurrently; afterwards the table is only read.
    static const StCodeTables tables = [] {
        StCodeTables t{};
        for (unsigned u = 0; u < 256; ++u) {
            for (int k = 0; k < 13; ++k) {
                const unsigned a = CFieldFeaturesImplementation3d::c_CornerPairs[k][0];
                const unsigned b = CFieldFeaturesImplementation3d::c_CornerPairs[k][1];
                if (From(u, a, b)) t.transitions[u] |= 1u << k;
                if (From(u, b, a)) t.transitions[u] |= 1u << (k + 13);
            }
            SectionContributions(u, t.sections[u]);
        }
        return t;
    }();
    return tables;
}

// Transition counts along the 13 directions over the 256 cell codes.
void CellTransitions(const std::uint64_t h[256], double out[26]) {
    const StCodeTables& t = CodeTables();
    std::uint64_t n[26] = {};
    for (unsigned u = 0; u < 256; ++u) {
        if (h[u] == 0) continue;
        // Visits only the set bits: bits & (bits - 1) clears the lowest one. __builtin_ctz is
        // undefined for 0, which the loop condition rules out. Counts are summed as integers and
        // converted once at the end.
        for (std::uint32_t bits = t.transitions[u]; bits; bits &= bits - 1) n[__builtin_ctz(bits)] += h[u];
    }
    for (int k = 0; k < 26; ++k) out[k] = D(n[k]);
}

// The reference lengths of the 13 directions and areas of the 13 sections.
void ReferenceLengths(const double s[3], double l[13]) {
    const double xy = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    const double xz = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    const double yz = std::sqrt(s[1] * s[1] + s[2] * s[2]);
    const double xyz = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Three axes, two diagonals each in the xy, xz and yz planes, then four space diagonals. The
    // face lists in projections and the weights in surfaceArea assume the same order.
    const double v[13] = {s[0], s[1], s[2], xy, xy, xz, xz, yz, yz, xyz, xyz, xyz, xyz};
    std::copy(v, v + 13, l);
}

// Area of the triangle spanned by the three face diagonals (Heron).
double DiagonalTriangle(const double s[3]) {
    const double a = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    const double b = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    const double c = std::sqrt(s[1] * s[1] + s[2] * s[2]);
    const double p = (a + b + c) / 2;
    return std::sqrt(p * (p - a) * (p - b) * (p - c));
}

void ReferenceAreas(const double s[3], double a[13]) {
    const double r = DiagonalTriangle(s);
    const double x = s[0] * std::sqrt(s[1] * s[1] + s[2] * s[2]);
    const double y = s[1] * std::sqrt(s[0] * s[0] + s[2] * s[2]);
    const double z = s[2] * std::sqrt(s[0] * s[0] + s[1] * s[1]);
    // Slanted sections count two triangles per cell, hence 2 * r. For unit spacing the values are
    // 1, 1.414 and 1.732.
    const double v[13] = {s[0] * s[1], s[0] * s[2], s[1] * s[2], x, x, y, y, z, z, 2 * r, 2 * r, 2 * r, 2 * r};
    std::copy(v, v + 13, a);
}

}  // namespace

void CFieldFeaturesImplementation3d::projections(const std::uint64_t h[318], const double s[3], double out[26]) {
    CellTransitions(h, out);
    // Edges: pair code 1 is a foreground-to-background transition.
    for (int k = 0; k < 3; ++k) {
        // Bins 304, 308 and 312 start the far edges along x, y and z. Together with the faces
        // below they supply the pairs that have no cell of their own at the far border. Space
        // diagonals need a whole cell and get no addition.
        out[k] += D(h[305 + 4 * k]);
        out[k + 13] += D(h[306 + 4 * k]);
    }
    // Faces: square pairs (1, 2), (1, 4), (1, 8), (2, 4) and their directions.
    static const unsigned pairs[4][2] = {{1, 2}, {1, 4}, {1, 8}, {2, 4}};
    // Each row names the directions lying in one far face: first axis, second axis, diagonal,
    // anti-diagonal. Face 0 spans y and z, so it feeds directions 1, 2, 7 and 8.
    static const int faces[3][4] = {{1, 2, 7, 8}, {0, 2, 5, 6}, {0, 1, 3, 4}};
    for (int f = 0; f < 3; ++f)
        for (int p = 0; p < 4; ++p) {
            const int k = faces[f][p];
            for (unsigned u = 0; u < 16; ++u) {
                const double n = D(h[256 + 16 * f + u]);
                if (From(u, pairs[p][0], pairs[p][1])) out[k] += n;
                if (From(u, pairs[p][1], pairs[p][0])) out[k + 13] += n;
            }
        }
    const double cell = s[0] * s[1] * s[2];
    for (int k = 0; k < 13; ++k) {
        // Cross-section belonging to one line of direction k: cell volume over step length. With
        // unit spacing it is 1 for axes, 0.707 for face diagonals and 0.577 for space diagonals.
        const double factor = cell / DirectionLength(k, s);
        out[k] *= factor;
        out[k + 13] *= factor;
    }
}

double CFieldFeaturesImplementation3d::surfaceArea(const double p[26], const double w[7]) {
    double diagonals = 0;
    for (int k = 9; k <= 12; ++k) diagonals += p[k] + p[k + 13];
    // The weight index does not simply follow the direction index: the xz diagonals (5, 6) take
    // w[5] and the yz diagonals (7, 8) take w[4].
    return 4 * (w[0] * (p[0] + p[13]) + w[1] * (p[1] + p[14]) + w[2] * (p[2] + p[15]) +
                w[3] * (p[3] + p[16] + p[4] + p[17]) + w[5] * (p[5] + p[18] + p[6] + p[19]) +
                w[4] * (p[7] + p[20] + p[8] + p[21]) + w[6] * diagonals);
}

void CFieldFeaturesImplementation3d::correctProjections(double p[26], double dimension, const double s[3], double b) {
    double l[13];
    ReferenceLengths(s, l);
    // Scales by (l / b) to the power dimension - 2, so dimension 2 leaves the projections
    // unchanged. Values too small for a logarithm become 0.
    for (int i = 0; i < 26; ++i)
        p[i] = p[i] <= 1e-32 ? 0.0 : std::exp((dimension - 2) * std::log(l[i % 13] / b) + std::log(p[i]));
}

double CFieldFeaturesImplementation3d::surfaceFractalDimension(const std::uint64_t h[256],
                                                               const std::uint64_t coarse[256]) {
    double n1[26], n2[26];
    CellTransitions(h, n1);
    CellTransitions(coarse, n2);
    double sum = 0;
    for (int i = 0; i < 26; ++i)
        if (n2[i] > c_dEps) sum += std::log(n2[i]) - std::log(n1[i]);
    const double d = 3 - sum / (26 * std::log(2.0));
    // Doubled counts in all directions give 2, unchanged counts give 3. The result is kept within
    // 2 to 3; without coarse transitions the sum is 0 and the result 3, while NaN fails both
    // comparisons and ends as 2.
    return d >= 3 ? 3.0 : d > 2 ? d : 2.0;
}

void CFieldFeaturesImplementation3d::sectionCounts(const std::uint64_t h[256], double out[13]) {
    const StCodeTables& t = CodeTables();
    std::int64_t n[13] = {};
    for (unsigned u = 0; u < 256; ++u) {
        if (h[u] == 0) continue;
        const auto c = static_cast<std::int64_t>(h[u]);
        for (int j = 0; j < 13; ++j) n[j] += c * t.sections[u][j];
    }
    for (int j = 0; j < 13; ++j) out[j] = static_cast<double>(n[j]);
}

void CFieldFeaturesImplementation3d::sectionValues(const std::uint64_t h[256], const double s[3], double m[13]) {
    sectionCounts(h, m);
    const double t = s[0] * s[1] * s[2];
    const double r = DiagonalTriangle(s);
    const double x = std::sqrt(s[1] * s[1] + s[2] * s[2]);
    const double y = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    const double z = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    // Divides by the section area and by the number of corners at which an isolated voxel is
    // counted: four for a rectangle, three for a slanted section of area 2 * r. With unit spacing
    // an isolated inner voxel thus gives 4 * 0.25 = 1 for section 0.
    const double factor[13] = {t / (4 * s[0] * s[1]), t / (4 * s[0] * s[2]), t / (4 * s[1] * s[2]),
                               t / (4 * s[0] * x),    t / (4 * s[0] * x),    t / (4 * s[1] * y),
                               t / (4 * s[1] * y),    t / (4 * s[2] * z),    t / (4 * s[2] * z),
                               t / (6 * r),           t / (6 * r),           t / (6 * r),
                               t / (6 * r)};
    for (int j = 0; j < 13; ++j) m[j] *= factor[j];
}

void CFieldFeaturesImplementation3d::correctSectionValues(double m[13], double dimension, const double s[3],
                                                          double b) {
    double a[13];
    ReferenceAreas(s, a);
    for (int j = 0; j < 13; ++j) {
        if (std::fabs(m[j]) < 1e-16) {
            m[j] = 0;
            continue;
        }
        // Section values can be negative, so the sign is set aside and the logarithm taken of the
        // magnitude. The factor is (a / b) to the power dimension - 1.
        const double sign = m[j] < 0 ? -1.0 : 1.0;
        m[j] = sign * std::exp((dimension - 1) * std::log(a[j] / b) + std::log(std::fabs(m[j])));
    }
}

double CFieldFeaturesImplementation3d::meanCurvatureIntegral(const double m[13], const double W[7]) {
    // A section is paired with the weight index of its normal: section 0 lies in xy and takes
    // W[2], section 2 lies in yz and takes W[0].
    return 4 * c_dPi *
           (W[2] * m[0] + W[1] * m[1] + W[0] * m[2] + W[4] * (m[3] + m[4]) + W[5] * (m[5] + m[6]) +
            W[3] * (m[7] + m[8]) + W[6] * (m[9] + m[10] + m[11] + m[12]));
}

void CFieldFeaturesImplementation3d::eulerWeights(std::int64_t out[256], std::int32_t id, bool rotationAverage) {
    const auto* table = EulerConfigurations::Table(id, rotationAverage);
    // An unknown id gives all zeros. Rotation-averaged weights are handed out as stored, without
    // the division by 24 that eulerNumber applies.
    for (int u = 0; u < 256; ++u) out[u] = table ? (*table)[static_cast<std::size_t>(u)] : 0;
}

double CFieldFeaturesImplementation3d::eulerNumber(const std::uint64_t h[256], std::int32_t id, bool rotationAverage) {
    const auto* table = EulerConfigurations::Table(id, rotationAverage);
    if (table == nullptr) return 0.0;
    // Exact in integers; counts of one volume stay far below 2^63 / 24.
    std::int64_t chi = 0;
    for (int u = 0; u < 256; ++u) chi += static_cast<std::int64_t>(h[u]) * (*table)[static_cast<std::size_t>(u)];
    return rotationAverage ? static_cast<double>(chi) / 24.0 : static_cast<double>(chi);
}

void CFieldFeaturesImplementation3d::calculateFieldFeatures(StFieldFeaturesData3d& r, const std::uint64_t size[3],
                                                            const std::int64_t stride[3],
                                                            const unsigned char* pixels, const double spacing[3],
                                                            std::int32_t id, bool rotationAverage,
                                                            bool resolutionCorrection) {
    r.nNeighborhoodId = id;
    r.bRotationAverage = rotationAverage;
    CFieldFeaturesImplementation::ghist3d(size, stride, pixels, r.nHistogram);
    // ghist3d0 adds to what is already in the bins, unlike ghist3d, so the array must be cleared
    // first. A field with two or fewer voxels along an axis has no cell of distance 2 and leaves
    // it all zero.
    std::fill(r.nCoarseHistogram, r.nCoarseHistogram + 256, std::uint64_t{0});
    CFieldFeaturesImplementation::ghist3d0(size, stride, pixels, r.nCoarseHistogram, 2);
    // The cell histogram of distance 1 is the first block of the complete one.
    std::uint64_t cells[256];
    std::copy(r.nHistogram, r.nHistogram + 256, cells);
    calculateFieldFeaturesFromH(r, cells, size, spacing, id, rotationAverage, resolutionCorrection);
}

void CFieldFeaturesImplementation3d::calculateFieldFeaturesFromH(StFieldFeaturesData3d& r, const std::uint64_t G[256],
                                                                 const std::uint64_t size[3],
                                                                 const double spacing[3], std::int32_t id,
                                                                 bool rotationAverage, bool resolutionCorrection) {
    // The histograms in r must be filled before this call. G serves only the Euler numbers and
    // their density; the other features come from H and K.
    const std::uint64_t* H = r.nHistogram;
    const std::uint64_t* K = r.nCoarseHistogram;
    const double f = (spacing[0] + spacing[1] + spacing[2]) / 3;
    for (int i = 0; i < 3; ++i) r.dSpacing[i] = spacing[i] / f;
    const double* s = r.dSpacing;
    const double cell = s[0] * s[1] * s[2];

    // ghist3d puts exactly one entry per field into these two bins, so their sum is the number of
    // fields counted.
    r.nNumberOfFields = static_cast<std::int32_t>(H[316] + H[317]);
    r.dTotalVolume = D(std::accumulate(H, H + 318, std::uint64_t{0})) * cell;
    const bool empty = Zero(r.dTotalVolume);
    r.dVolume = volume(H, s);
    r.dVolumeDensity = empty ? -1.0 : r.dVolume / r.dTotalVolume;

    directionWeights(s, r.dDirectionWeights);
    directions(s, r.dDirections);
    projections(H, s, r.dProjections);
    r.dSurfaceFractalDimension = surfaceFractalDimension(H, K);
    const double meanSpacing = (s[0] + s[1] + s[2]) / 3;
    if (resolutionCorrection) correctProjections(r.dProjections, r.dSurfaceFractalDimension, s, meanSpacing);
    r.dSurface = surfaceArea(r.dProjections, r.dDirectionWeights);
    r.dSurfaceDensity = empty ? -1.0 : r.dSurface / r.dTotalVolume;

    // The normal distribution always uses projections corrected exactly once: either those already
    // corrected in place above or this copy. Without resolutionCorrection the reported projections
    // and surface stay uncorrected.
    double corrected[26];
    std::copy(r.dProjections, r.dProjections + 26, corrected);
    if (!resolutionCorrection) correctProjections(corrected, r.dSurfaceFractalDimension, s, meanSpacing);
    // If this throws, r is left partly filled and still in normalised units.
    if (dir_distrib(r.dDirections, corrected, r.dNormalDistribution) != 0)
        throw XELO_EXCEPTION("Xelo::CFieldFeaturesImplementation3d::calculateFieldFeaturesFromH")(
            "error while calculating surface projection");

    normalWeights(s, r.dNormalWeights);
    sectionNormals(s, r.dSectionNormals);
    sectionValues(H, s, r.dSectionValues);
    double v2[13];
    const double* v1 = r.dSectionValues;  // not yet corrected
    sectionValues(K, s, v2);
    // Sections without intersections at the coarse distance carry no scaling
    // information and are left out (as the transitions are for the surface
    // dimension), so that an empty field gives no NaN.
    double sum = 0;
    // v1 points at the values that may be corrected in place further down, so this ratio has to be
    // taken first. Both sets carry the same spacing factors, which cancel.
    for (int j = 0; j < 13; ++j)
        if (!Zero(v2[j])) sum += std::log(std::fabs(v2[j])) - std::log(std::fabs(v1[j]));
    const double dm = 3 - sum / (13 * std::log(2.0));
    // Ratios of 4 give 1 and ratios of 2 give 2. If every coarse section is zero, the unclamped
    // value is 3 and the result 2.
    r.dMeanCurvatureFractalDimension = dm >= 2 ? 2.0 : dm > 1 ? dm : 1.0;
    const double sectionArea = (s[2] * s[0] + s[1] * s[0] + s[2] * s[1]) / 3;
    if (resolutionCorrection)
        correctSectionValues(r.dSectionValues, r.dMeanCurvatureFractalDimension, s, sectionArea);

    r.dMeanCurvature = meanCurvatureIntegral(r.dSectionValues, r.dNormalWeights);
    r.dMeanCurvatureDensity = empty ? 0.0 : r.dMeanCurvature / r.dTotalVolume;

    double edges[13];
    std::copy(r.dSectionValues, r.dSectionValues + 13, edges);
    if (!resolutionCorrection) correctSectionValues(edges, r.dMeanCurvatureFractalDimension, s, sectionArea);
    const double total = std::accumulate(edges, edges + 13, 0.0);
    // Turns the set so that its total is not negative; single entries may still be. A total of 0
    // clears them all.
    const double sign = total > 0 ? 1.0 : total < 0 ? -1.0 : 0.0;
    for (double& e : edges) e *= sign;
    if (dir_distrib(r.dSectionNormals, edges, r.dEdgeDistribution) != 0)
        throw XELO_EXCEPTION("Xelo::CFieldFeaturesImplementation3d::calculateFieldFeaturesFromH")(
            "error while calculating surface projection");

    r.dEulerNumber = eulerNumber(G, id, rotationAverage);
    // Relates the Euler number to the cells in G, not to the voxels: with G from
    // calculateFieldFeatures, a 3x3x3 field has 8 cells but 27 voxels.
    const double cellVolume = D(std::accumulate(G, G + 256, std::uint64_t{0})) * cell;
    r.dEulerDensity = Zero(cellVolume) ? 0.0 : r.dEulerNumber / cellVolume;
    r.dTotalCurvature = 4 * c_dPi * r.dEulerNumber;
    r.dTotalCurvatureDensity = 4 * c_dPi * r.dEulerDensity;

    // NaN (both Euler numbers 0) and values at or below eps give 0.
    const double exponent =
        4 - (std::log(std::fabs(eulerNumber(K, id, rotationAverage))) - std::log(std::fabs(eulerNumber(H, id, rotationAverage)))) /
                std::log(2.0);
    // The negated comparison sends NaN to 0 as well. If only the coarse Euler number is 0, the
    // exponent is infinite and is capped just below 1.
    r.dCurvatureScalingExponent = !(exponent > c_dEps) ? 0.0 : std::min(exponent, 0.9999999999999999);

    for (int i = 0; i < 4; ++i)
        r.dEulerNumbers[i] = eulerNumber(G, StFieldFeaturesData3d::NeighborhoodIndexToId(i), rotationAverage);

    r.dMeanChordLength = Zero(r.dSurface) ? -1.0 : 4 * r.dVolume / r.dSurface;
    for (int k = 0; k < 13; ++k)
        r.dChordLengths[k] = Zero(r.dProjections[k]) ? 0.0 : r.dVolume / r.dProjections[k];

    r.dStructureModelIndex = 0;
    // The index has no unit, so it is formed before scaling back and not touched afterwards. The
    // guards avoid a division by zero and also pass over the -1 of an empty field. A ball would
    // give 12 * (4/3 pi) * (4 pi) / (4 pi)^2 = 4.
    if (r.dSurfaceDensity > c_dEps && r.dVolumeDensity > c_dEps && std::fabs(r.dMeanCurvatureDensity) > c_dEps) {
        const double smi =
            12 * r.dVolumeDensity * r.dMeanCurvatureDensity / (r.dSurfaceDensity * r.dSurfaceDensity);
        r.dStructureModelIndex = Zero(smi) ? 0.0 : smi;
    }

    const double f2 = f * f, f3 = f2 * f;
    // From here on s no longer holds the normalised spacing. Volumes take the third power of f,
    // surfaces the second, the mean curvature integral the first.
    for (double& v : r.dSpacing) v *= f;
    r.dTotalVolume *= f3;
    r.dVolume *= f3;
    r.dSurface *= f2;
    for (double& p : r.dProjections) p *= f2;
    r.dSurfaceDensity /= f;
    r.dMeanChordLength *= f;
    r.dMeanCurvature *= f;
    for (double& m : r.dSectionValues) m *= f;
    for (double& c : r.dChordLengths) c *= f;
    r.dMeanCurvatureDensity /= f2;
    r.dEulerDensity /= f3;
    // Derived from the Euler density just divided by f3, so it must follow that line.
    r.dTotalCurvatureDensity = 4 * c_dPi * r.dEulerDensity;

    CFieldFeaturesImplementation::statistics(r.dProjections, r.dProjections + 26, r.dStatProjections);
    CFieldFeaturesImplementation::statistics(r.dNormalDistribution, r.dNormalDistribution + 13, r.dStatNormals);
    CFieldFeaturesImplementation::statistics(r.dSectionValues, r.dSectionValues + 13, r.dStatSections);
    CFieldFeaturesImplementation::statistics(r.dEdgeDistribution, r.dEdgeDistribution + 13, r.dStatEdges);
    CFieldFeaturesImplementation::statistics(r.dChordLengths, r.dChordLengths + 13, r.dStatChords);
}

}  // namespace Xelo
