// The neighbour offset tables of the library's eight connectivities.
//
// One structure per connectivity and half, without instance data: dx, dy, dz
// hold the offsets of neighbour i (dz all zero in the 2-D tables) and
// aNeighborDiff the same offsets as pairs (2-D) or triples (3-D). The forward
// half lists the neighbours that a raster scan (x fastest, then y, then z)
// reaches after the centre, the backward half those it reaches before; the
// raster passes rely on the order of the entries.
//
//   for (std::size_t i = 0; i < std::size(CNeighborhood3dDiffN6::dx); ++i)
//       visit(x + CNeighborhood3dDiffN6::dx[i], y + CNeighborhood3dDiffN6::dy[i], ...);
#pragma once

#include <cstddef>
#include <cstdint>

namespace Xelo {

// Sorted by dx, then dy, which is not the scan order: (0, 1) at index 2 stands before (1, 0) at
// index 3. The first two entries are the backward half and the last two the forward half, each in
// the reverse order of the separate half tables.
struct CNeighborhood2dDiffN4 {
    // Equals the length of the arrays below and has to change with them; a loop bounded by a stale
    // count would skip entries or read past the end.
    static constexpr std::size_t c_nNeighbors = 4;
    // Offsets take no account of the image extents: at x = 0 the entry -1 leads to x = -1, which
    // the user of the table has to rule out.
    static constexpr std::int32_t dx[4] = {-1, 0, 0, 1};
    static constexpr std::int32_t dy[4] = {0, -1, 1, 0};
    static constexpr std::int32_t dz[4] = {0, 0, 0, 0};
    // Row i repeats {dx[i], dy[i]}, so an edit or a reordering has to be made in both forms.
    static constexpr std::int32_t aNeighborDiff[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
};

// Holds one offset of each opposite pair, so a pass over this half alone meets two adjacent pixels
// once: (3, 5) and (4, 5) are paired from (3, 5) through (1, 0), and not again from (4, 5).
struct CNeighborhood2dDiffN4_Forward {
    static constexpr std::size_t c_nNeighbors = 2;
    static constexpr std::int32_t dx[2] = {1, 0};
    static constexpr std::int32_t dy[2] = {0, 1};
    static constexpr std::int32_t dz[2] = {0, 0};
    static constexpr std::int32_t aNeighborDiff[2][2] = {{1, 0}, {0, 1}};
};

// The pixel above comes first, then the left one. In a raster pass both have been visited before
// the centre, so their results can be read there.
struct CNeighborhood2dDiffN4_Backward {
    static constexpr std::size_t c_nNeighbors = 2;
    static constexpr std::int32_t dx[2] = {0, -1};
    static constexpr std::int32_t dy[2] = {-1, 0};
    static constexpr std::int32_t dz[2] = {0, 0};
    static constexpr std::int32_t aNeighborDiff[2][2] = {{0, -1}, {-1, 0}};
};

// The four edge neighbours plus the one diagonal on which dx and dy have equal signs, (-1, -1) and
// (1, 1). The relation stays symmetric, as each offset has its negative in the table.
struct CNeighborhood2dDiffN6_1 {
    static constexpr std::size_t c_nNeighbors = 6;
    static constexpr std::int32_t dx[6] = {-1, -1, 0, 0, 1, 1};
    static constexpr std::int32_t dy[6] = {-1, 0, -1, 1, 0, 1};
    static constexpr std::int32_t dz[6] = {0, 0, 0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[6][2] = {{-1, -1}, {-1, 0}, {0, -1}, {0, 1}, {1, 0}, {1, 1}};
};

// Entries 3 to 5 of the full table in the same order, so (0, 1) precedes (1, 0), the other way
// round from CNeighborhood2dDiffN4_Forward.
struct CNeighborhood2dDiffN6_1_Forward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {0, 1, 1};
    static constexpr std::int32_t dy[3] = {1, 0, 1};
    static constexpr std::int32_t dz[3] = {0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[3][2] = {{0, 1}, {1, 0}, {1, 1}};
};

// Entries 0 to 2 of the full table. Entry i is the negative of forward entry 2 - i: (-1, -1) at
// index 0 answers (1, 1) at index 2.
struct CNeighborhood2dDiffN6_1_Backward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {-1, -1, 0};
    static constexpr std::int32_t dy[3] = {-1, 0, -1};
    static constexpr std::int32_t dz[3] = {0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[3][2] = {{-1, -1}, {-1, 0}, {0, -1}};
};

// Uses the other diagonal, (-1, 1) and (1, -1). Sorting by dx mixes the halves here: index 1 is
// the forward (-1, 1) and index 2 the backward (0, -1), so a half cannot be taken as a slice of
// this table.
struct CNeighborhood2dDiffN6_2 {
    static constexpr std::size_t c_nNeighbors = 6;
    static constexpr std::int32_t dx[6] = {-1, -1, 0, 0, 1, 1};
    static constexpr std::int32_t dy[6] = {0, 1, -1, 1, -1, 0};
    static constexpr std::int32_t dz[6] = {0, 0, 0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[6][2] = {{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}};
};

// (-1, 1) belongs to this half despite its negative dx, because the row counts before the column:
// in rows of 10 pixels it lies 10 - 1 = 9 positions after the centre.
struct CNeighborhood2dDiffN6_2_Forward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {1, -1, 0};
    static constexpr std::int32_t dy[3] = {0, 1, 1};
    static constexpr std::int32_t dz[3] = {0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[3][2] = {{1, 0}, {-1, 1}, {0, 1}};
};

// The left neighbour comes first, then the row above from left to right. Entries do not pair by
// index with the forward half: index 1 is (0, -1) here and (-1, 1) there.
struct CNeighborhood2dDiffN6_2_Backward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {-1, 0, 1};
    static constexpr std::int32_t dy[3] = {0, -1, -1};
    static constexpr std::int32_t dz[3] = {0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[3][2] = {{-1, 0}, {0, -1}, {1, -1}};
};

// The 3 x 3 block without its centre, sorted by dx, then dy. Entries i and 7 - i are opposite, for
// example (-1, 1) at index 2 and (1, -1) at index 5.
struct CNeighborhood2dDiffN8 {
    static constexpr std::size_t c_nNeighbors = 8;
    static constexpr std::int32_t dx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    static constexpr std::int32_t dy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr std::int32_t dz[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
};

// The right neighbour, then the next row from left to right. These are entries 6, 2, 4 and 7 of
// the full table.
struct CNeighborhood2dDiffN8_Forward {
    static constexpr std::size_t c_nNeighbors = 4;
    static constexpr std::int32_t dx[4] = {1, -1, 0, 1};
    static constexpr std::int32_t dy[4] = {0, 1, 1, 1};
    static constexpr std::int32_t dz[4] = {0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
};

// Sorted by dx, so the left neighbour (-1, 0) stands at index 1, between two pixels of the row
// above; these are entries 0, 1, 3 and 5 of the full table.
struct CNeighborhood2dDiffN8_Backward {
    static constexpr std::size_t c_nNeighbors = 4;
    static constexpr std::int32_t dx[4] = {-1, -1, 0, 1};
    static constexpr std::int32_t dy[4] = {-1, 0, -1, -1};
    static constexpr std::int32_t dz[4] = {0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[4][2] = {{-1, -1}, {-1, 0}, {0, -1}, {1, -1}};
};

// Unlike the full 2-D tables, this one is in scan order: entries 0 to 2 are the backward half, 3
// to 5 the forward half, and entries i and 5 - i are opposite.
struct CNeighborhood3dDiffN6 {
    static constexpr std::size_t c_nNeighbors = 6;
    static constexpr std::int32_t dx[6] = {0, 0, -1, 1, 0, 0};
    static constexpr std::int32_t dy[6] = {0, -1, 0, 0, 1, 0};
    static constexpr std::int32_t dz[6] = {-1, 0, 0, 0, 0, 1};
    static constexpr std::int32_t aNeighborDiff[6][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// One positive step along each axis, in the order x, y, z; the same as entries 3 to 5 of the full
// table.
struct CNeighborhood3dDiffN6_Forward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {1, 0, 0};
    static constexpr std::int32_t dy[3] = {0, 1, 0};
    static constexpr std::int32_t dz[3] = {0, 0, 1};
    static constexpr std::int32_t aNeighborDiff[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Runs from the farthest back in the scan to the nearest: previous slice, previous row, previous
// pixel.
struct CNeighborhood3dDiffN6_Backward {
    static constexpr std::size_t c_nNeighbors = 3;
    static constexpr std::int32_t dx[3] = {0, 0, -1};
    static constexpr std::int32_t dy[3] = {0, -1, 0};
    static constexpr std::int32_t dz[3] = {-1, 0, 0};
    static constexpr std::int32_t aNeighborDiff[3][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
};

// Holds the offsets whose non-zero components all share one sign: seven from {0, 1} and seven from
// {-1, 0}. The entries with dz = 0 form the 6.1 neighbourhood. Entries i and 13 - i are opposite.
struct CNeighborhood3dDiffN14_1 {
    static constexpr std::size_t c_nNeighbors = 14;
    static constexpr std::int32_t dx[14] = {-1, 0, -1, 0, -1, 0, -1, 1, 0, 1, 0, 1, 0, 1};
    static constexpr std::int32_t dy[14] = {-1, -1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, 1, 1};
    static constexpr std::int32_t dz[14] = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[14][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
};

// Entry i satisfies dx + 2 * dy + 4 * dz = i + 1, which runs through the corners of the unit cube
// other than the centre: index 4 gives 5 = 1 + 4, hence (1, 0, 1).
struct CNeighborhood3dDiffN14_1_Forward {
    static constexpr std::size_t c_nNeighbors = 7;
    static constexpr std::int32_t dx[7] = {1, 0, 1, 0, 1, 0, 1};
    static constexpr std::int32_t dy[7] = {0, 1, 1, 0, 0, 1, 1};
    static constexpr std::int32_t dz[7] = {0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
};

// Entry i is the negative of forward entry 6 - i: index 1 is (0, -1, -1) and forward index 5 is
// (0, 1, 1).
struct CNeighborhood3dDiffN14_1_Backward {
    static constexpr std::size_t c_nNeighbors = 7;
    static constexpr std::int32_t dx[7] = {-1, 0, -1, 0, -1, 0, -1};
    static constexpr std::int32_t dy[7] = {-1, -1, 0, 0, -1, -1, 0};
    static constexpr std::int32_t dz[7] = {-1, -1, -1, -1, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[7][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}};
};

// Differs from CNeighborhood3dDiffN14_1 in a single opposite pair: (0, 1, -1) and (0, -1, 1)
// replace (0, -1, -1) and (0, 1, 1). Within the slice it is the 6.1 neighbourhood as well, not
// 6.2.
struct CNeighborhood3dDiffN14_2 {
    static constexpr std::size_t c_nNeighbors = 14;
    static constexpr std::int32_t dx[14] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 1, 0, 0, 1, 1};
    static constexpr std::int32_t dy[14] = {-1, 0, 0, 1, -1, -1, 0, 0, 1, 1, -1, 0, 0, 1};
    static constexpr std::int32_t dz[14] = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[14][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {0, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
};

// (0, -1, 1) counts as forward because the slice outweighs the row: with slices of 10 x 10 pixels
// it lies 100 - 10 = 90 positions after the centre.
struct CNeighborhood3dDiffN14_2_Forward {
    static constexpr std::size_t c_nNeighbors = 7;
    static constexpr std::int32_t dx[7] = {1, 0, 1, 0, 0, 1, 1};
    static constexpr std::int32_t dy[7] = {0, 1, 1, -1, 0, 0, 1};
    static constexpr std::int32_t dz[7] = {0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
};

// (0, 1, -1) is the counterpart of that case: its row is ahead, but its slice has already been
// scanned.
struct CNeighborhood3dDiffN14_2_Backward {
    static constexpr std::size_t c_nNeighbors = 7;
    static constexpr std::int32_t dx[7] = {-1, -1, 0, 0, -1, 0, -1};
    static constexpr std::int32_t dy[7] = {-1, 0, 0, 1, -1, -1, 0};
    static constexpr std::int32_t dz[7] = {-1, -1, -1, -1, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[7][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {0, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}};
};

// The 3 x 3 x 3 block in scan order. The index is (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1), less 1
// past the omitted centre: (1, 0, 0) gives 2 + 3 + 9 - 1 = 13.
struct CNeighborhood3dDiffN26 {
    static constexpr std::size_t c_nNeighbors = 26;
    static constexpr std::int32_t dx[26] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr std::int32_t dy[26] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, -1, -1, 0, 0, 1, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1};
    static constexpr std::int32_t dz[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[26][3] = {{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}};
};

// Entries 13 to 25 of the full table: four in the centre's own slice, then all nine of the next
// slice.
struct CNeighborhood3dDiffN26_Forward {
    static constexpr std::size_t c_nNeighbors = 13;
    static constexpr std::int32_t dx[13] = {1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr std::int32_t dy[13] = {0, 1, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1};
    static constexpr std::int32_t dz[13] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::int32_t aNeighborDiff[13][3] = {{1, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}};
};

// Entries 0 to 12 of the full table: all nine of the previous slice, then three of the previous
// row and the left pixel. A pass that reads earlier results through it needs those of the previous
// slice too, not just of the current one.
struct CNeighborhood3dDiffN26_Backward {
    static constexpr std::size_t c_nNeighbors = 13;
    static constexpr std::int32_t dx[13] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1};
    static constexpr std::int32_t dy[13] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, -1, -1, 0};
    static constexpr std::int32_t dz[13] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0};
    static constexpr std::int32_t aNeighborDiff[13][3] = {{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}};
};

}  // namespace Xelo
