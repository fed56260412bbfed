// Lattice geometry of the 3-D field features: the 13 directions of the
// 2x2x2 cell, the normals of its 13 section planes, the weights of both (the
// relative areas of their spherical Voronoi cells) and the orientation
// distribution by a small dense linear solve (Crout's LU decomposition with
// implicit partial pivoting, after Numerical Recipes).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

// Derives the geometry the 3-D measurements need from a voxel spacing, and turns 13 measured
// values into an orientation distribution. Directions are scaled by the spacing and normalised,
// section normals are cross products of two such directions, and both sets of weights come from
// one Voronoi computation whose recent results are kept per thread. The distribution sets up a 13
// x 13 matrix, which SolveLinEq copies, factorises with ludcmp and solves with lu_solve. Matrices
// are raw blocks from alloc2d and have to go back through free2d, also when an exception passes.
const std::uint8_t CFieldFeaturesImplementation3d::c_CornerPairs[13][2] = {
    {1, 2}, {1, 4}, {1, 16}, {1, 8}, {2, 4}, {1, 32}, {2, 16}, {1, 64}, {4, 16}, {1, 128}, {2, 64}, {4, 32}, {8, 16}};
// Row k of this table and row k of c_CornerPairs describe the same direction, so both must keep
// one order. The pairs are bit masks, 1 << corner: for k = 4 the pair {2, 4} means corners 1 and
// 2, at (1,0,0) and (0,1,0), whose difference is (-1,1,0). ComputeLatticeWeights and
// sectionNormals address the rows by number too.
const std::int8_t CFieldFeaturesImplementation3d::c_Directions[13][3] = {
    {1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {-1, 1, 0}, {1, 0, 1},   {-1, 0, 1},
    {0, 1, 1},  {0, -1, 1}, {1, 1, 1},  {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};

namespace {

using V3 = std::array<double, 3>;

double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 Unit(const V3& a) {
    const double n = std::sqrt(Dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}
// The spacing is applied before normalising, so angles follow the real voxel shape: with spacing
// (1, 1, 2) the row (1,0,1) becomes (1,0,2) / sqrt(5). The spacing must be nonzero on each axis,
// because Unit does not test for length 0.
V3 ScaledDirection(int k, const double spacing[3]) {
    const auto* d = CFieldFeaturesImplementation3d::c_Directions[k];
    return Unit({d[0] * spacing[0], d[1] * spacing[1], d[2] * spacing[2]});
}

// Area of the spherical Voronoi cell of points[c] among all points on the
// unit sphere: its vertices are the points equidistant from points[c] and two
// others that no point is nearer to; the cell is fanned into spherical
// triangles from points[c] (Van Oosterom and Strackee).
double VoronoiCellArea(const std::vector<V3>& points, std::size_t c) {
    const V3& p = points[c];
    std::vector<V3> vertices;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            if (i == c || j == c) continue;
            const V3 a = {points[i][0] - p[0], points[i][1] - p[1], points[i][2] - p[2]};
            const V3 b = {points[j][0] - p[0], points[j][1] - p[1], points[j][2] - p[2]};
            // The normal of the plane through p, points[i] and points[j] has the same scalar
            // product with all three, so on the unit sphere it is equidistant from them.
            V3 v = Cross(a, b);
            const double n = std::sqrt(Dot(v, v));
            // Points that practically coincide span no plane, and normalising their cross product
            // would only amplify rounding noise.
            if (n < 1e-12) continue;
            v = {v[0] / n, v[1] / n, v[2] / n};
            // v and -v are both equidistant from the three points; the candidate vertex is the one
            // on the side of p.
            if (Dot(v, p) < 0) v = {-v[0], -v[1], -v[2]};
            const double own = Dot(v, p);
            bool nearest = true;
            // On the unit sphere a larger scalar product means a smaller distance. The tolerance
            // keeps p and the two points that define v from rejecting it through rounding.
            for (const V3& q : points)
                if (Dot(v, q) > own + 1e-12) {
                    nearest = false;
                    break;
                }
            if (!nearest) continue;
            // When more than three points are equidistant from a vertex, several pairs (i, j)
            // yield it. Keeping one copy avoids depending on how rounding would order near-equal
            // angles.
            bool known = false;
            for (const V3& w : vertices)
                if (std::fabs(w[0] - v[0]) + std::fabs(w[1] - v[1]) + std::fabs(w[2] - v[2]) < 1e-9) known = true;
            if (!known) vertices.push_back(v);
        }
    // Order the vertices by their angle around p.
    const V3 e1 = Unit(Cross(p, std::fabs(p[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
    // e1 and e2 span the plane perpendicular to p. The helper axis for e1 switches from x to y
    // when p lies close to x, where the cross product would be nearly zero.
    const V3 e2 = Cross(p, e1);
    std::sort(vertices.begin(), vertices.end(), [&](const V3& a, const V3& b) {
        return std::atan2(Dot(a, e2), Dot(a, e1)) < std::atan2(Dot(b, e2), Dot(b, e1));
    });
    double area = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const V3& a = vertices[i];
        const V3& b = vertices[(i + 1) % vertices.size()];
        // The triangle p, a, b has the solid angle 2 * atan2(numerator, denominator). For the
        // three coordinate axes both terms are 1, which gives pi/2, one eighth of the sphere.
        // atan2 also copes with a denominator that is zero or negative.
        const double numerator = std::fabs(Dot(p, Cross(a, b)));
        const double denominator = 1 + Dot(p, a) + Dot(a, b) + Dot(b, p);
        area += 2 * std::atan2(numerator, denominator);
    }
    return area;
}

// The seven weights of the lattice directions of a spacing.
void ComputeLatticeWeights(const double spacing[3], double out[7]) {
    std::vector<V3> points;
    for (int k = 0; k < 13; ++k) {
        const V3 d = ScaledDirection(k, spacing);
        points.push_back(d);
        points.push_back({-d[0], -d[1], -d[2]});
    }
    const double sphere = 4 * M_PI;
    // x, y, z, xy diagonal (3), yz diagonal (7), xz diagonal (5).
    const int cells[6] = {0, 1, 2, 3, 7, 5};
    // Direction k sits at index 2k and its opposite at 2k + 1. One representative per class is
    // enough, since mirroring an axis maps the scaled points onto themselves and leaves cell areas
    // unchanged.
    for (int i = 0; i < 6; ++i) out[i] = VoronoiCellArea(points, 2 * static_cast<std::size_t>(cells[i])) / sphere;
    // The 26 cells cover the sphere: 6 axis cells, 12 face diagonal cells and 8 space diagonal
    // cells. The last weight is therefore the remainder divided by 8, which makes the total
    // exactly consistent.
    out[6] = (1 - 2 * (out[0] + out[1] + out[2]) - 4 * (out[3] + out[4] + out[5])) / 8;
}

// The same, remembered for the last few spacings of the thread (measuring
// many boxes of one image asks for the same two spacings again and again).
double LatticeWeights(const double spacing[3], double out[7]) {
    struct StEntry {
        double spacing[3];
        double weights[7];
        bool used;
    };
    thread_local StEntry cache[4] = {};
    thread_local int next = 0;
    const StEntry* hit = nullptr;
    // The match is bitwise, so spacings that differ in the last digit count as different and are
    // computed separately.
    for (const StEntry& e : cache)
        if (e.used && std::memcmp(e.spacing, spacing, sizeof e.spacing) == 0) hit = &e;
    if (hit == nullptr) {
        StEntry& e = cache[next];
        // Entries are replaced in turn, regardless of use: a fifth distinct spacing takes the
        // place of the first.
        next = (next + 1) % 4;
        std::memcpy(e.spacing, spacing, sizeof e.spacing);
        ComputeLatticeWeights(spacing, e.weights);
        e.used = true;
        hit = &e;
    }
    std::copy(hit->weights, hit->weights + 7, out);
    return 2 * (out[0] + out[1] + out[2]);
}

// ---- the solver ------------------------------------------------------------------------------

double ScalarProduct(int n, const double* x, const double* y) {
    if (x == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::ScalarProduct")("parameter x not given");
    if (y == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::ScalarProduct")("parameter y not given");
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

// A matrix: one block of rows x columns elements and the row pointers into it.
double** alloc2d(std::uint32_t rows, std::uint32_t columns, std::uint32_t elementSize) {
    if (rows == 0 || columns == 0 || elementSize == 0) return nullptr;
    const std::uint64_t count = std::uint64_t{rows} * columns;
    // The first test also protects the second: with count below 2^32 the product with a 32-bit
    // element size cannot overflow 64 bits.
    if (count > 4294967295u || count * elementSize > 4294967295u) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(count * elementSize));
    auto** rowPointers = static_cast<double**>(std::malloc(rows * sizeof(double*)));
    if (block == nullptr || rowPointers == nullptr) {
        // Either allocation may have succeeded alone; free accepts the null pointer of the other.
        std::free(block);
        std::free(rowPointers);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < rows; ++i)
        rowPointers[i] = reinterpret_cast<double*>(block + std::uint64_t{i} * columns * elementSize);
    return rowPointers;
}

// m[0] must still point to the start of the block. For this reason rows may be exchanged only by
// their elements, not by their pointers.
void free2d(double** m) {
    if (m == nullptr) return;
    std::free(m[0]);
    std::free(m);
}

double** memcpy2d(std::uint32_t rows, std::uint32_t columns, double** x, std::uint32_t elementSize) {
    if (x == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::memcpy2d")("parameter x not set");
    double** copy = alloc2d(rows, columns, elementSize);
    if (copy == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::memcpy2d")("out of memory");
    // One copy covers the whole matrix, which requires x to be a contiguous block as alloc2d lays
    // it out. The caller owns the result.
    std::memcpy(copy[0], x[0], std::uint64_t{rows} * columns * elementSize);
    return copy;
}

// Replaces a by its factors: the upper triangle with the diagonal, and below it the multipliers of
// a lower factor whose unit diagonal is not stored. The row exchanges go to index, and a row of
// zeros raises an exception.
int ludcmp(int n, double** a, int* index, double& parity) {
    std::vector<double> scale;
    try {
        scale.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw XELO_EXCEPTION("`anonymous-namespace'::ludcmp")(" out of memory error vv");
    }
    parity = 1;
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
        if (big == 0) throw XELO_EXCEPTION("`anonymous-namespace'::ludcmp")("ArithmeticError singular matrix");
        // The reciprocal of the largest element makes pivots comparable between rows, so that a
        // row multiplied by a large constant gains no advantage.
        scale[static_cast<std::size_t>(i)] = 1 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double merit = scale[static_cast<std::size_t>(i)] * std::fabs(sum);
            // Starting from 0 with >= means that some row is chosen even if the whole column is
            // zero; among equals the last one wins.
            if (merit >= big) {
                big = merit;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k) std::swap(a[imax][k], a[j][k]);
            parity = -parity;
            // Row j is finished after this column, so only the factor of the row moved down to
            // imax has to survive.
            scale[static_cast<std::size_t>(imax)] = scale[static_cast<std::size_t>(j)];
        }
        // This is the exchange made at step j, not a final permutation; lu_solve has to replay the
        // entries in ascending order.
        index[j] = imax;
        // A zero pivot becomes a tiny number, so the divisions here and in lu_solve stay defined
        // and the solution merely becomes very large.
        if (a[j][j] == 0) a[j][j] = 1e-32;
        if (j != n - 1) {
            const double inverse = 1 / a[j][j];
            for (int i = j + 1; i < n; ++i) a[i][j] *= inverse;
        }
    }
    return 0;
}

// Overwrites b with the solution: forward substitution with the lower factor, then backward
// substitution with the upper one.
void lu_solve(int n, double** a, const int* index, double* b) {
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = index[i];
        double sum = b[ip];
        b[ip] = b[i];
        // Leading zeros of b contribute nothing. If b starts 0, 0, 5, first becomes 2 and the sums
        // begin at column 2 from row 3 on.
        if (first >= 0)
            for (int j = first; j < i; ++j) sum -= a[i][j] * b[j];
        else if (sum != 0)
            first = i;
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

// Factorises a copy, so a stays intact, while b is replaced by the solution.
int SolveLinEq(int n, double** a, double* b) {
    if (a == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::SolveLinEq")("parameter a not set");
    if (b == nullptr) throw XELO_EXCEPTION("`anonymous-namespace'::SolveLinEq")("parameter b not set");
    std::vector<int> index;
    double** lu = nullptr;
    try {
        index.resize(static_cast<std::size_t>(n));
        lu = memcpy2d(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), a, sizeof(double));
    } catch (const Xelo::CException&) {
        throw XELO_EXCEPTION("`anonymous-namespace'::SolveLinEq")("out of memory error");
    } catch (const std::bad_alloc&) {
        throw XELO_EXCEPTION("`anonymous-namespace'::SolveLinEq")("out of memory error");
    }
    double parity = 0;
    int result = 0;
    try {
        result = ludcmp(n, lu, index.data(), parity);
        if (result == 0) lu_solve(n, lu, index.data(), b);
    } catch (...) {
        free2d(lu);
        throw;
    }
    free2d(lu);
    return result;
}

}  // namespace

void CFieldFeaturesImplementation3d::directions(const double spacing[3], double out[39]) {
    for (int k = 0; k < 13; ++k) {
        const V3 d = ScaledDirection(k, spacing);
        std::copy(d.begin(), d.end(), out + 3 * k);
    }
}

void CFieldFeaturesImplementation3d::sectionNormals(const double spacing[3], double out[39]) {
    // Each pair names two directions lying in a section plane. With unit spacing the first gives x
    // cross y = z, and {0, 7} gives (0,-1,1). The order of the normals thus differs from that of
    // c_Directions.
    static const int pairs[13][2] = {{0, 1}, {2, 0}, {1, 2}, {0, 7},  {8, 11}, {11, 5}, {6, 12},
                                     {4, 11}, {2, 9}, {5, 7}, {3, 6}, {4, 6},  {5, 3}};
    for (int j = 0; j < 13; ++j) {
        const V3 n = Unit(Cross(ScaledDirection(pairs[j][0], spacing), ScaledDirection(pairs[j][1], spacing)));
        std::copy(n.begin(), n.end(), out + 3 * j);
    }
}

double CFieldFeaturesImplementation3d::directionWeights(const double spacing[3], double out[7]) {
    return LatticeWeights(spacing, out);
}

double CFieldFeaturesImplementation3d::normalWeights(const double spacing[3], double out[7]) {
    // The cross product of two scaled directions is proportional to the unscaled one divided by
    // the spacing per axis. For spacing (1, 1, 2), {0, 7} gives (0,-2,1), parallel to (0,-1,1/2).
    // The normals are thus lattice directions of the reciprocal spacing, and the same weight
    // routine serves them.
    const double reciprocal[3] = {1 / spacing[0], 1 / spacing[1], 1 / spacing[2]};
    return LatticeWeights(reciprocal, out);
}

int CFieldFeaturesImplementation3d::dir_distrib(const double vectors[39], const double values[], double out[13]) {
    double** a = alloc2d(13, 13, sizeof(double));
    if (a == nullptr) throw XELO_EXCEPTION("Xelo::CFieldFeaturesImplementation3d::dir_distrib")("memory error");
    int status = 0;
    try {
        double x[13];
        for (int j = 0; j < 13; ++j) {
            // The absolute value makes a direction and its opposite equivalent; the diagonal is 1
            // up to rounding.
            for (int k = 0; k < 13; ++k) a[j][k] = std::fabs(ScalarProduct(3, vectors + 3 * j, vectors + 3 * k));
            x[j] = values[j];
        }
        if (SolveLinEq(13, a, x) != 0) {
            free2d(a);
            return 1;
        }
        double sum = 0;
        // Clipping comes before summing, so the shares add up to 1: a solution of 2, -1, 2 and
        // zeros elsewhere becomes 0.5, 0, 0.5.
        for (double& v : x) {
            if (v < 0) v = 0;
            sum += v;
        }
        for (int j = 0; j < 13; ++j) out[j] = sum > 0 ? x[j] / sum : 0.0;
    } catch (const Xelo::CException&) {
        free2d(a);
        throw;
    } catch (...) {
        status = 0;
    }
    free2d(a);
    return status;
}

}  // namespace Xelo
