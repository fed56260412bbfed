// Geometry of the cubic pixel lattice for field features estimated from
// 2x2x2 configuration counts: the 13 lattice directions and the 13 lattice
// plane families of a cell, their weights for a pixel spacing, and the
// orientation distribution that explains 13 directional measurements.
//
// Directions. Direction k runs from cell corner u_k to corner h_k (corner i
// at (i mod 2, i/2 mod 2, i/4)); scaled by the spacing and normalised.
// Plane families. Normal k is the normalised cross product of two scaled
// directions; families 0-8 are squares of the cell, 9-12 the planes through
// three corners (two triangles D and C of the cell each).
// Weights. The relative areas of the cells of the 26 directions +-d_k on the
// unit sphere (the spherical Voronoi cells of the cubic lattice), computed
// from their vertices in closed form: an octagon per axis, a quadrilateral
// per face diagonal, the space diagonals taking the rest. The polygons keep
// the cubic topology for every spacing. Plane normals are weighed with the
// same construction on the reciprocal spacing.
// Orientation distribution. x solves |n_i . n_j| x = b by Crout's LU
// decomposition with implicit partial pivoting (a later row wins a tie, a
// zero pivot becomes 1e-32, forward substitution skips until the first
// right-hand value of magnitude at least epsilon); negative entries are set
// to 0 and the rest normalised to sum 1.
//
// Shared by the field features of the Zarn measurement library; header-only
// and free of library types (errors are return codes).
//
//   double w[7];
//   TELV::Algo::Lattice::DirectionWeights(spacing, w);
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace TELV::Algo::Lattice {

constexpr double c_dEpsilon = 2.220446049250313e-16;
constexpr double c_dPi = 3.141592653589793;

// Direction k: corner pair (u, h), base vector and weight class.
constexpr int c_CornerPairs[13][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 3}, {1, 2}, {0, 5}, {1, 4},
                                      {0, 6}, {2, 4}, {0, 7}, {1, 6}, {2, 5}, {3, 4}};
constexpr int c_Directions[13][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},   {1, 1, 0},  {-1, 1, 0},
                                     {1, 0, 1},  {-1, 0, 1}, {0, 1, 1},   {0, -1, 1}, {1, 1, 1},
                                     {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
constexpr int c_DirectionClass[13] = {0, 1, 2, 3, 3, 5, 5, 4, 4, 6, 6, 6, 6};

// Plane family k: the directions whose cross product is its normal, the
// weight class of the normal, and its corners (squares: four; triangles:
// D then C).
constexpr int c_NormalPairs[13][2] = {{0, 1}, {2, 0},  {1, 2},  {0, 7}, {8, 11}, {11, 5}, {6, 12},
                                      {4, 11}, {2, 9}, {5, 7}, {3, 6}, {4, 6},  {5, 3}};
constexpr int c_PlaneClass[13] = {2, 1, 0, 4, 4, 5, 5, 3, 3, 6, 6, 6, 6};
constexpr int c_SquareCorners[9][4] = {{0, 1, 2, 3}, {0, 1, 4, 5}, {0, 2, 4, 6}, {0, 1, 6, 7}, {2, 4, 3, 5},
                                       {0, 5, 2, 7}, {1, 3, 4, 6}, {1, 2, 5, 6}, {0, 4, 3, 7}};
constexpr int c_TriangleCorners[4][2][3] = {{{0, 6, 5}, {1, 2, 7}},
                                            {{1, 4, 7}, {3, 0, 6}},
                                            {{3, 6, 5}, {1, 2, 4}},
                                            {{2, 4, 7}, {3, 0, 5}}};

using V3 = double[3];

inline double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Normalise(double* v) {
    const double n = std::sqrt(Dot(v, v));
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
}

// Unit vector of direction k for a spacing.
inline void LineDirection(int k, const double s[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = c_Directions[k][i] * s[i];
    Normalise(out);
}

inline void LineDirections(const double s[3], double out[13][3]) {
    for (int k = 0; k < 13; ++k) LineDirection(k, s, out[k]);
}

inline void PlaneNormals(const double s[3], double out[13][3]) {
    for (int k = 0; k < 13; ++k) {
        double a[3], b[3];
        LineDirection(c_NormalPairs[k][0], s, a);
        LineDirection(c_NormalPairs[k][1], s, b);
        out[k][0] = a[1] * b[2] - a[2] * b[1];
        out[k][1] = a[2] * b[0] - a[0] * b[2];
        out[k][2] = a[0] * b[1] - a[1] * b[0];
        Normalise(out[k]);
    }
}

// Length of the scaled direction k and the plane-cell area of family k.
inline double DirectionLength(int k, const double s[3]) {
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = c_Directions[k][i] * s[i];
    return std::sqrt(Dot(v, v));
}

inline double PlaneCellArea(int k, const double s[3]) {
    const double dxy = std::hypot(s[0], s[1]), dxz = std::hypot(s[0], s[2]), dyz = std::hypot(s[1], s[2]);
    switch (k) {
        case 0: return s[0] * s[1];
        case 1: return s[0] * s[2];
        case 2: return s[1] * s[2];
        case 3:
        case 4: return s[0] * dyz;
        case 5:
        case 6: return s[1] * dxz;
        case 7:
        case 8: return s[2] * dxy;
        default: {
            // Twice the triangle with sides dxy, dxz, dyz (Heron).
            const double p = (dxy + dxz + dyz) / 2;
            return 2 * std::sqrt(p * (p - dxy) * (p - dxz) * (p - dyz));
        }
    }
}

// Area of a spherical polygon (vertices in cyclic order, any length).
inline double SphericalPolygonArea(std::vector<std::vector<double>> v) {
    for (auto& p : v) Normalise(p.data());
    const std::size_t n = v.size();
    double angles = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* a = v[(i + n - 1) % n].data();
        const double* b = v[i].data();
        const double* c = v[(i + 1) % n].data();
        const double ab = Dot(a, b), bc = Dot(b, c);
        angles += std::acos((Dot(a, c) - ab * bc) / (std::sqrt(1 - ab * ab) * std::sqrt(1 - bc * bc)));
    }
    return angles - (n == 8 ? 18.84955592153876 : 6.283185307179586);
}

// The weights of the seven direction classes for a spacing (x, y, z axes,
// xy, yz, xz diagonals, space diagonals); returns 2 (w0 + w1 + w2).
inline double DirectionWeights(const double s[3], double w[7]) {
    const double dxyz = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // V(a, q) for the axis a and the other axis q (r the third): component a
    // 1, q (d_aq - s_a) / s_q, r (d_xyz - d_aq) / s_r; the signs are those of
    // the components of the axes u < v other than a.
    auto vertex = [&](int a, int q, double signU, double signV) {
        const int r = 3 - a - q;
        const double daq = std::hypot(s[a], s[q]);
        std::vector<double> v(3);
        v[static_cast<std::size_t>(a)] = 1;
        v[static_cast<std::size_t>(q)] = (daq - s[a]) / s[q];
        v[static_cast<std::size_t>(r)] = (dxyz - daq) / s[r];
        const int u = a == 0 ? 1 : 0, w2 = 3 - a - u;
        v[static_cast<std::size_t>(u)] *= signU;
        v[static_cast<std::size_t>(w2)] *= signV;
        return v;
    };
    for (int a = 0; a < 3; ++a) {
        const int u = a == 0 ? 1 : 0, v = 3 - a - u;
        // The octagon around axis a, cyclic in the (u, v) plane.
        const std::vector<std::vector<double>> octagon = {
            vertex(a, u, 1, 1),   vertex(a, v, 1, 1),   vertex(a, v, -1, 1),  vertex(a, u, -1, 1),
            vertex(a, u, -1, -1), vertex(a, v, -1, -1), vertex(a, v, 1, -1),  vertex(a, u, 1, -1)};
        w[a] = SphericalPolygonArea(octagon) / 12.566370614359172;
    }
    // Face diagonals of the planes xy, yz, xz: V(a, b) with the third
    // component up and down, then V(b, a) down and up.
    const int planes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int i = 0; i < 3; ++i) {
        const int a = planes[i][0], b = planes[i][1], c = 3 - a - b;
        auto signed3 = [&](int axis, int other, double signC) {
            std::vector<double> v = vertex(axis, other, 1, 1);
            v[static_cast<std::size_t>(c)] *= signC;
            return v;
        };
        const std::vector<std::vector<double>> quad = {signed3(a, b, 1), signed3(a, b, -1), signed3(b, a, -1),
                                                       signed3(b, a, 1)};
        w[3 + i] = SphericalPolygonArea(quad) / 12.566370614359172;
    }
    w[6] = (1 - 2 * (w[0] + w[1] + w[2]) - 4 * (w[3] + w[4] + w[5])) / 8;
    return 2 * (w[0] + w[1] + w[2]);
}

// The weights of the plane normals: the same cells on the reciprocal spacing.
inline double NormalWeights(const double s[3], double w[7]) {
    const double r[3] = {1 / s[0], 1 / s[1], 1 / s[2]};
    return DirectionWeights(r, w);
}

// Crout's LU decomposition of the n x n row-major matrix a in place with
// implicit partial pivoting; false (a unchanged past the failing row's scan)
// when a row is entirely zero.
inline bool CroutDecompose(int n, double* a, int* pivots, double& sign) {
    std::vector<double> scale(static_cast<std::size_t>(n));
    sign = 1;
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(a[i * n + j]));
        if (big == 0) return false;
        scale[static_cast<std::size_t>(i)] = 1 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i * n + j];
            for (int k = 0; k < i; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = a[i * n + j];
            for (int k = 0; k < j; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
            const double merit = scale[static_cast<std::size_t>(i)] * std::fabs(sum);
            if (merit >= big) {
                big = merit;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k) std::swap(a[imax * n + k], a[j * n + k]);
            sign = -sign;
            scale[static_cast<std::size_t>(imax)] = scale[static_cast<std::size_t>(j)];
        }
        pivots[j] = imax;
        if (a[j * n + j] == 0) a[j * n + j] = 1e-32;
        if (j != n - 1) {
            const double inverse = 1 / a[j * n + j];
            for (int i = j + 1; i < n; ++i) a[i * n + j] *= inverse;
        }
    }
    return true;
}

// Solves with the decomposition; b is replaced by the solution.
inline void CroutSubstitute(int n, const double* a, const int* pivots, double* b) {
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = pivots[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first >= 0)
            for (int j = first; j < i; ++j) sum -= a[i * n + j] * b[j];
        else if (std::fabs(sum) >= c_dEpsilon)
            first = i;
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i * n + j] * b[j];
        b[i] = sum / a[i * n + i];
    }
}

// The orientation distribution of 13 values b over 13 unit vectors; 0, or 1
// when the system is singular (out then untouched).
inline int DirectionDistribution(const double n[13][3], const double b[13], double out[13]) {
    double m[169];
    double x[13];
    int pivots[13];
    for (int i = 0; i < 13; ++i) {
        x[i] = b[i];
        for (int j = 0; j < 13; ++j) m[i * 13 + j] = std::fabs(Dot(n[i], n[j]));
    }
    double sign = 0;
    if (!CroutDecompose(13, m, pivots, sign)) return 1;
    CroutSubstitute(13, m, pivots, x);
    double sum = 0;
    for (double& v : x) {
        if (v < 0) v = 0;
        sum += v;
    }
    for (int i = 0; i < 13; ++i) out[i] = sum > 0 ? x[i] / sum : x[i];
    return 0;
}

}  // namespace TELV::Algo::Lattice
