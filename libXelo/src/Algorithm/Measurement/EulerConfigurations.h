// Euler numbers of binary volumes from their 2x2x2 configuration counts.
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
//   id 0 (6-neighbourhood) and id 9 (26-neighbourhood): the cubical complex;
//     id 9 is the cubical complex of the background, read by code reversal
//     (w[u] <- w[255 - u]).
//   id 3 (14.1-neighbourhood) and id 6 (14.2-neighbourhood): the two
//     tetrahedral subdivisions of the cube along a space diagonal.
// The rotation average sums w over the 24 rotations of the cube (a caller
// divides by 24). Ids other than 0, 3, 6 and 9 give all-zero weights.
//
// Header-only and free of library types, so that any library that counts
// configurations can share the table.
//
//   std::array<std::int64_t, 256> w = Xelo::EulerConfigurations::Weights(9, false);
//   std::int64_t chi = 0;
//   for (int u = 0; u < 256; ++u) chi += std::int64_t(hist[u]) * w[u];
#pragma once

#include <array>
#include <cstdint>

namespace Xelo {
namespace EulerConfigurations {

struct StComplex {
    int nEdges, nFaces, nSolids;
    std::uint8_t edges[7], faces[12], solids[6];
};

// The corner sets of the complexes of ids 0/9, 3 and 6.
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

// The 256 weights of a neighbourhood id (0, 3, 6 or 9; any other gives
// zeros); with rotationAverage the sum over the 24 rotations.
constexpr std::array<std::int64_t, 256> Weights(std::int32_t id, bool rotationAverage) {
    std::array<std::int64_t, 256> w{};
    const StComplex* c = id == 0 || id == 9 ? &c_Cubical : id == 3 ? &c_Tetrahedral3 : id == 6 ? &c_Tetrahedral6 : nullptr;
    if (c == nullptr) return w;
    if (!rotationAverage) {
        AddWeights(w, *c, c_RotationsZ[0]);
    } else {
        for (int t1 = 0; t1 < 4; ++t1)
            for (int t2 = 0; t2 < 6; ++t2) {
                std::uint8_t perm[8] = {};
                for (int b = 0; b < 8; ++b) perm[b] = c_FaceUp[t2][c_RotationsZ[t1][b]];
                AddWeights(w, *c, perm);
            }
    }
    if (id == 9)
        for (int u = 0; u < 128; ++u) {
            const std::int64_t t = w[static_cast<std::size_t>(u)];
            w[static_cast<std::size_t>(u)] = w[static_cast<std::size_t>(255 - u)];
            w[static_cast<std::size_t>(255 - u)] = t;
        }
    return w;
}

// The eight tables (ids 0, 3, 6, 9, each without and with the rotation
// average), built at compile time.
struct StTables {
    std::array<std::int64_t, 256> w[8];
};
constexpr StTables MakeTables() {
    StTables t{};
    const std::int32_t ids[4] = {0, 3, 6, 9};
    for (int i = 0; i < 4; ++i) {
        t.w[2 * i] = Weights(ids[i], false);
        t.w[2 * i + 1] = Weights(ids[i], true);
    }
    return t;
}
inline constexpr StTables c_Tables = MakeTables();

// The table of an id, or null for an id other than 0, 3, 6 and 9.
inline const std::array<std::int64_t, 256>* Table(std::int32_t id, bool rotationAverage) {
    const int i = id == 0 ? 0 : id == 3 ? 1 : id == 6 ? 2 : id == 9 ? 3 : -1;
    return i < 0 ? nullptr : &c_Tables.w[2 * i + (rotationAverage ? 1 : 0)];
}

}  // namespace EulerConfigurations
}  // namespace Xelo
