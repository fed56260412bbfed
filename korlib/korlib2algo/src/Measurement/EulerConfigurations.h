// Euler numbers of binary volumes from their 2x2x2 configuration counts,
// shared by the field and object features of the Xelo and the Zarn libraries
// and by the neighbourhood cube of the Zarn skeletons.
//
// The Euler number of a union of cells is the alternating sum over the cells
// of a cell complex: vertices minus edges plus faces minus solids. Counting
// per 2x2x2 cell only those cells of the complex that belong to its corner 0
// (the corner at the cell origin) gives every cell of the complex exactly
// once over a volume, so the Euler number is the sum over the configuration
// codes u (bit dx + 2*dy + 4*dz set for a foreground corner) of count(u) *
// w[u], with w[u] = [u has corner 0] - (edges within u) + (faces within u) -
// (solids within u).
//
// The complexes, given as corner sets (bit masks of the code):
//   Cubical: the 6-neighbourhood; read by code reversal (w[u] <- w[255 - u],
//     the cubical complex of the background) it serves the 26-neighbourhood.
//   Tetrahedral141, Tetrahedral142: the two tetrahedral subdivisions of the
//     cube along a space diagonal (the 14.1- and 14.2-neighbourhoods).
// The rotation average sums w over the 24 rotations of the cube (a caller
// divides by 24); rotation (P, Q) maps corner k to Q[P[k]], P the quarter
// turns about z (outer loop), Q the six choices of the face that is up.
//
// Header-only and free of library types; each library maps its own
// neighbourhood ids onto the complexes (Xelo 0/3/6/9, Zarn 12/15/18/21).
//
//   const auto& w = *TELV::Algo::EulerConfigurations::Table(EnComplex::Cubical, /*complement*/ true, false);
//   std::int64_t chi = 0;
//   for (int u = 0; u < 256; ++u) chi += std::int64_t(hist[u]) * w[u];
#pragma once

#include <array>
#include <cstdint>

namespace TELV::Algo {
namespace EulerConfigurations {

enum class EnComplex { Cubical = 0, Tetrahedral141 = 1, Tetrahedral142 = 2 };

struct StComplex {
    int nEdges, nFaces, nSolids;
    std::uint8_t edges[7], faces[12], solids[6];
};

// The corner sets of the three complexes.
constexpr StComplex c_Cubical{3, 3, 1, {3, 5, 17}, {15, 51, 85}, {255}};
constexpr StComplex c_Tetrahedral3{7,
                                   12,
                                   6,
                                   {3, 5, 9, 17, 33, 65, 129},
                                   {11, 13, 35, 49, 69, 81, 131, 133, 137, 145, 161, 193},
                                   {139, 141, 163, 177, 197, 209}};
constexpr StComplex c_Tetrahedral6{7,
                                   12,
                                   6,
                                   {3, 5, 9, 17, 20, 33, 129},
                                   {11, 13, 21, 35, 41, 49, 84, 133, 137, 145, 148, 161},
                                   {43, 141, 149, 169, 177, 212}};

// Corner permutations: the four rotations about z and the six choices of the
// face that is up; their compositions are the 24 rotations of the cube.
constexpr std::uint8_t c_RotationsZ[4][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 3, 0, 2, 5, 7, 4, 6}, {3, 2, 1, 0, 7, 6, 5, 4}, {2, 0, 3, 1, 6, 4, 7, 5}};
constexpr std::uint8_t c_FaceUp[6][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {6, 7, 4, 5, 2, 3, 0, 1},
                                         {4, 5, 0, 1, 6, 7, 2, 3}, {2, 3, 6, 7, 0, 1, 4, 5},
                                         {1, 5, 3, 7, 0, 4, 2, 6}, {2, 6, 0, 4, 3, 7, 1, 5}};

constexpr std::uint8_t Permuted(std::uint8_t mask, const std::uint8_t (&perm)[8]) {
    std::uint8_t out = 0;
    for (int b = 0; b < 8; ++b)
        if (mask & (1u << b)) out = static_cast<std::uint8_t>(out | (1u << perm[b]));
    return out;
}

constexpr bool Within(std::uint8_t mask, int u) { return (u & mask) == mask; }

// The weights of one complex under one corner relabelling.
constexpr void AddWeights(std::array<std::int64_t, 256>& w, const StComplex& c, const std::uint8_t (&perm)[8]) {
    const std::uint8_t vertex = Permuted(1, perm);
    std::uint8_t edges[7] = {}, faces[12] = {}, solids[6] = {};
    for (int i = 0; i < c.nEdges; ++i) edges[i] = Permuted(c.edges[i], perm);
    for (int i = 0; i < c.nFaces; ++i) faces[i] = Permuted(c.faces[i], perm);
    for (int i = 0; i < c.nSolids; ++i) solids[i] = Permuted(c.solids[i], perm);
    for (int u = 0; u < 256; ++u) {
        std::int64_t v = Within(vertex, u) ? 1 : 0;
        for (int i = 0; i < c.nEdges; ++i) v -= Within(edges[i], u);
        for (int i = 0; i < c.nFaces; ++i) v += Within(faces[i], u);
        for (int i = 0; i < c.nSolids; ++i) v -= Within(solids[i], u);
        w[static_cast<std::size_t>(u)] += v;
    }
}

// The 256 weights of a complex, of its complement (code reversal) or not;
// with rotationAverage the sum over the 24 rotations.
constexpr std::array<std::int64_t, 256> Weights(EnComplex complex, bool complement, bool rotationAverage) {
    std::array<std::int64_t, 256> w{};
    const StComplex& c = complex == EnComplex::Cubical          ? c_Cubical
                         : complex == EnComplex::Tetrahedral141 ? c_Tetrahedral3
                                                                : c_Tetrahedral6;
    if (!rotationAverage) {
        AddWeights(w, c, c_RotationsZ[0]);
    } else {
        for (int t1 = 0; t1 < 4; ++t1)
            for (int t2 = 0; t2 < 6; ++t2) {
                std::uint8_t perm[8] = {};
                for (int b = 0; b < 8; ++b) perm[b] = c_FaceUp[t2][c_RotationsZ[t1][b]];
                AddWeights(w, c, perm);
            }
    }
    if (complement)
        for (int u = 0; u < 128; ++u) {
            const std::int64_t t = w[static_cast<std::size_t>(u)];
            w[static_cast<std::size_t>(u)] = w[static_cast<std::size_t>(255 - u)];
            w[static_cast<std::size_t>(255 - u)] = t;
        }
    return w;
}

// The eight tables in use (the cubical complex and its complement, the two
// tetrahedral complexes; each without and with the rotation average), built
// at compile time.
struct StTables {
    std::array<std::int64_t, 256> w[8];
};
constexpr StTables MakeTables() {
    StTables t{};
    for (int r = 0; r < 2; ++r) {
        t.w[0 + r] = Weights(EnComplex::Cubical, false, r == 1);
        t.w[2 + r] = Weights(EnComplex::Tetrahedral141, false, r == 1);
        t.w[4 + r] = Weights(EnComplex::Tetrahedral142, false, r == 1);
        t.w[6 + r] = Weights(EnComplex::Cubical, true, r == 1);
    }
    return t;
}
inline constexpr StTables c_Tables = MakeTables();

// The table of a complex; the complement is kept for the cubical complex
// only (the tetrahedral ones are not used reversed).
inline const std::array<std::int64_t, 256>& Table(EnComplex complex, bool complement, bool rotationAverage) {
    const int i = complex == EnComplex::Cubical ? (complement ? 3 : 0) : complex == EnComplex::Tetrahedral141 ? 1 : 2;
    return c_Tables.w[2 * i + (rotationAverage ? 1 : 0)];
}

}  // namespace EulerConfigurations
}  // namespace TELV::Algo
