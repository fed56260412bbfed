// Coordinate offsets of the neighbours of a centre pixel, for every
// neighbourhood of ENeighborhood and for its forward and backward halves.
//
// Each structure holds four constant arrays of signed 64-bit offsets: dx, dy
// and dz with one entry per neighbour, and aNeighborDiff with one row per
// neighbour (dx, dy) for the 2-D tables and (dx, dy, dz) for the 3-D and line
// tables. The dz of the 2-D tables is all zeros; the centre is never listed.
// The order of the entries is part of the interface: callers index the arrays
// directly (the halves do not always follow the order of the full table).
// The forward half is the point reflection of the backward half, and the full
// table is their union. The number of neighbours is std::size(T::dx).
#pragma once

#include <cstdint>

namespace TELV {

// The entries are sorted by dx, then dy. Opposite neighbours sit at mirrored positions: entry i
// and entry 3 - i add up to zero, as (-1,0) at 0 and (1,0) at 3 do.
struct CNeighborhood2dDiffN4 {
    // Static constexpr members are implicitly inline since C++17, so the header can be included in
    // many sources without a separate definition of the arrays.
    static constexpr std::int64_t dx[4] = {-1, 0, 0, 1};
    static constexpr std::int64_t dy[4] = {0, -1, 1, 0};
    // The zeros let code that reads dx, dy and dz together use a 2-D table and stay in the plane.
    static constexpr std::int64_t dz[4] = {0, 0, 0, 0};
    // Repeats dx and dy row by row. Both forms must be changed together, or callers of one would
    // see other neighbours than callers of the other.
    static constexpr std::int64_t aNeighborDiff[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    // The arrays belong to the type and not to the object, so assignment has nothing to copy. The
    // same holds for the operators of the other tables.
    CNeighborhood2dDiffN4& operator=(const CNeighborhood2dDiffN4&) { return *this; }
};

// A forward neighbour comes later in raster order (x fastest, then y): dy is positive, or dy is 0
// and dx is positive. Visiting just one half from each pixel meets each pair of neighbours once.
// The entries are in raster order, which reverses their order in the full table.
struct CNeighborhood2dDiffN4_Forward {
    static constexpr std::int64_t dx[2] = {1, 0};
    static constexpr std::int64_t dy[2] = {0, 1};
    static constexpr std::int64_t dz[2] = {0, 0};
    static constexpr std::int64_t aNeighborDiff[2][2] = {{1, 0}, {0, 1}};
    CNeighborhood2dDiffN4_Forward& operator=(const CNeighborhood2dDiffN4_Forward&) { return *this; }
};

// In raster order these neighbours come before the centre, so a scan in that order has already
// passed them. Entry i is the opposite of forward entry 1 - i.
struct CNeighborhood2dDiffN4_Backward {
    static constexpr std::int64_t dx[2] = {0, -1};
    static constexpr std::int64_t dy[2] = {-1, 0};
    static constexpr std::int64_t dz[2] = {0, 0};
    static constexpr std::int64_t aNeighborDiff[2][2] = {{0, -1}, {-1, 0}};
    CNeighborhood2dDiffN4_Backward& operator=(const CNeighborhood2dDiffN4_Backward&) { return *this; }
};

// Of the four diagonals only the two with equal signs, (-1,-1) and (1,1), are neighbours. The
// order is by dx, then dy, and entries i and 5 - i are opposite.
struct CNeighborhood2dDiffN6_1 {
    static constexpr std::int64_t dx[6] = {-1, -1, 0, 0, 1, 1};
    static constexpr std::int64_t dy[6] = {-1, 0, -1, 1, 0, 1};
    static constexpr std::int64_t dz[6] = {0, 0, 0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[6][2] = {{-1, -1}, {-1, 0}, {0, -1}, {0, 1}, {1, 0}, {1, 1}};
    CNeighborhood2dDiffN6_1& operator=(const CNeighborhood2dDiffN6_1&) { return *this; }
};

// Holds entries 3 to 5 of the full table in the same order. That is not raster order: (0,1) comes
// before (1,0) although it lies one row further on.
struct CNeighborhood2dDiffN6_1_Forward {
    static constexpr std::int64_t dx[3] = {0, 1, 1};
    static constexpr std::int64_t dy[3] = {1, 0, 1};
    static constexpr std::int64_t dz[3] = {0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[3][2] = {{0, 1}, {1, 0}, {1, 1}};
    CNeighborhood2dDiffN6_1_Forward& operator=(const CNeighborhood2dDiffN6_1_Forward&) { return *this; }
};

// Holds entries 0 to 2 of the full table. Entry i is the opposite of forward entry 2 - i.
struct CNeighborhood2dDiffN6_1_Backward {
    static constexpr std::int64_t dx[3] = {-1, -1, 0};
    static constexpr std::int64_t dy[3] = {-1, 0, -1};
    static constexpr std::int64_t dz[3] = {0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[3][2] = {{-1, -1}, {-1, 0}, {0, -1}};
    CNeighborhood2dDiffN6_1_Backward& operator=(const CNeighborhood2dDiffN6_1_Backward&) { return *this; }
};

// The mirror image of N6_1 in x: here the diagonals have unequal signs, (-1,1) and (1,-1). Entries
// i and 5 - i are again opposite.
struct CNeighborhood2dDiffN6_2 {
    static constexpr std::int64_t dx[6] = {-1, -1, 0, 0, 1, 1};
    static constexpr std::int64_t dy[6] = {0, 1, -1, 1, -1, 0};
    static constexpr std::int64_t dz[6] = {0, 0, 0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[6][2] = {{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}};
    CNeighborhood2dDiffN6_2& operator=(const CNeighborhood2dDiffN6_2&) { return *this; }
};

// Holds entries 5, 1 and 3 of the full table, now in raster order. The full table cannot be cut in
// the middle here: (-1,1) stands in its first half but is a forward neighbour, since dy decides
// before dx. In an image 10 pixels wide it lies 9 pixels after the centre.
struct CNeighborhood2dDiffN6_2_Forward {
    static constexpr std::int64_t dx[3] = {1, -1, 0};
    static constexpr std::int64_t dy[3] = {0, 1, 1};
    static constexpr std::int64_t dz[3] = {0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[3][2] = {{1, 0}, {-1, 1}, {0, 1}};
    CNeighborhood2dDiffN6_2_Forward& operator=(const CNeighborhood2dDiffN6_2_Forward&) { return *this; }
};

// Holds entries 0, 2 and 4 of the full table, sorted by dx. The order does not mirror the forward
// half: the opposites of forward entries 0, 1 and 2 are the entries 0, 2 and 1 here, so an index
// cannot be carried over by a simple reversal.
struct CNeighborhood2dDiffN6_2_Backward {
    static constexpr std::int64_t dx[3] = {-1, 0, 1};
    static constexpr std::int64_t dy[3] = {0, -1, -1};
    static constexpr std::int64_t dz[3] = {0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[3][2] = {{-1, 0}, {0, -1}, {1, -1}};
    CNeighborhood2dDiffN6_2_Backward& operator=(const CNeighborhood2dDiffN6_2_Backward&) { return *this; }
};

// All eight pixels around the centre, by dx, then dy. Entries i and 7 - i are opposite: entry 2 is
// (-1,1) and entry 5 is (1,-1).
struct CNeighborhood2dDiffN8 {
    static constexpr std::int64_t dx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    static constexpr std::int64_t dy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr std::int64_t dz[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    CNeighborhood2dDiffN8& operator=(const CNeighborhood2dDiffN8&) { return *this; }
};

// Entries 6, 2, 4 and 7 of the full table, in raster order: the right neighbour first, then the
// row below from left to right, taking y as pointing down.
struct CNeighborhood2dDiffN8_Forward {
    static constexpr std::int64_t dx[4] = {1, -1, 0, 1};
    static constexpr std::int64_t dy[4] = {0, 1, 1, 1};
    static constexpr std::int64_t dz[4] = {0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    CNeighborhood2dDiffN8_Forward& operator=(const CNeighborhood2dDiffN8_Forward&) { return *this; }
};

// Entries 0, 1, 3 and 5 of the full table, sorted by dx and not in raster order: (-1,0) comes
// before (0,-1). The opposites of forward entries 0 to 3 are the entries 1, 3, 2 and 0 here.
struct CNeighborhood2dDiffN8_Backward {
    static constexpr std::int64_t dx[4] = {-1, -1, 0, 1};
    static constexpr std::int64_t dy[4] = {-1, 0, -1, -1};
    static constexpr std::int64_t dz[4] = {0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[4][2] = {{-1, -1}, {-1, 0}, {0, -1}, {1, -1}};
    CNeighborhood2dDiffN8_Backward& operator=(const CNeighborhood2dDiffN8_Backward&) { return *this; }
};

// The six face neighbours. From here to N26 the full tables are in raster order, by dz, then dy,
// then dx, unlike the 2-D tables, where dx leads. Entries i and 5 - i are opposite.
struct CNeighborhood3dDiffN6 {
    static constexpr std::int64_t dx[6] = {0, 0, -1, 1, 0, 0};
    static constexpr std::int64_t dy[6] = {0, -1, 0, 0, 1, 0};
    static constexpr std::int64_t dz[6] = {-1, 0, 0, 0, 0, 1};
    static constexpr std::int64_t aNeighborDiff[6][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CNeighborhood3dDiffN6& operator=(const CNeighborhood3dDiffN6&) { return *this; }
};

// The second half of the full table, entries 3 to 5, so forward entry i is full entry i + 3. The
// three unit steps stand in the order x, y, z.
struct CNeighborhood3dDiffN6_Forward {
    static constexpr std::int64_t dx[3] = {1, 0, 0};
    static constexpr std::int64_t dy[3] = {0, 1, 0};
    static constexpr std::int64_t dz[3] = {0, 0, 1};
    static constexpr std::int64_t aNeighborDiff[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CNeighborhood3dDiffN6_Forward& operator=(const CNeighborhood3dDiffN6_Forward&) { return *this; }
};

// The first half of the full table, entries 0 to 2. The axes therefore run z, y, x, the reverse of
// the forward half, and entry i is the opposite of forward entry 2 - i.
struct CNeighborhood3dDiffN6_Backward {
    static constexpr std::int64_t dx[3] = {0, 0, -1};
    static constexpr std::int64_t dy[3] = {0, -1, 0};
    static constexpr std::int64_t dz[3] = {-1, 0, 0};
    static constexpr std::int64_t aNeighborDiff[3][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
    CNeighborhood3dDiffN6_Backward& operator=(const CNeighborhood3dDiffN6_Backward&) { return *this; }
};

// The neighbours whose nonzero components all have the same sign: seven with 0 and 1, seven with 0
// and -1. So (1,0,1) is listed and (1,0,-1) is not. The plane dz = 0 is the N6_1 pattern. Entries
// i and 13 - i are opposite.
struct CNeighborhood3dDiffN14_1 {
    static constexpr std::int64_t dx[14] = {-1, 0, -1, 0, -1, 0, -1, 1, 0, 1, 0, 1, 0, 1};
    static constexpr std::int64_t dy[14] = {-1, -1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, 1, 1};
    static constexpr std::int64_t dz[14] = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[14][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN14_1& operator=(const CNeighborhood3dDiffN14_1&) { return *this; }
};

// Entries 7 to 13 of the full table, which are the combinations of 0 and 1 without the centre.
// They run like a binary count with x as the lowest digit: entry 4 is (1,0,1), the number 5, less
// one for the missing centre.
struct CNeighborhood3dDiffN14_1_Forward {
    static constexpr std::int64_t dx[7] = {1, 0, 1, 0, 1, 0, 1};
    static constexpr std::int64_t dy[7] = {0, 1, 1, 0, 0, 1, 1};
    static constexpr std::int64_t dz[7] = {0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN14_1_Forward& operator=(const CNeighborhood3dDiffN14_1_Forward&) { return *this; }
};

// Entries 0 to 6 of the full table. Entry i is the opposite of forward entry 6 - i: entry 1,
// (0,-1,-1), belongs to forward entry 5, (0,1,1).
struct CNeighborhood3dDiffN14_1_Backward {
    static constexpr std::int64_t dx[7] = {-1, 0, -1, 0, -1, 0, -1};
    static constexpr std::int64_t dy[7] = {-1, -1, 0, 0, -1, -1, 0};
    static constexpr std::int64_t dz[7] = {-1, -1, -1, -1, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[7][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}};
    CNeighborhood3dDiffN14_1_Backward& operator=(const CNeighborhood3dDiffN14_1_Backward&) { return *this; }
};

// Differs from N14_1 in one opposite pair: (0,-1,1) and (0,1,-1) take the place of (0,1,1) and
// (0,-1,-1). The plane dz = 0 is the same in both. Entries i and 13 - i are opposite.
struct CNeighborhood3dDiffN14_2 {
    static constexpr std::int64_t dx[14] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 1, 0, 0, 1, 1};
    static constexpr std::int64_t dy[14] = {-1, 0, 0, 1, -1, -1, 0, 0, 1, 1, -1, 0, 0, 1};
    static constexpr std::int64_t dz[14] = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[14][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {0, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN14_2& operator=(const CNeighborhood3dDiffN14_2&) { return *this; }
};

// Entries 7 to 13 of the full table. Entry 3, (0,-1,1), is forward despite its negative dy,
// because dz decides first.
struct CNeighborhood3dDiffN14_2_Forward {
    static constexpr std::int64_t dx[7] = {1, 0, 1, 0, 0, 1, 1};
    static constexpr std::int64_t dy[7] = {0, 1, 1, -1, 0, 0, 1};
    static constexpr std::int64_t dz[7] = {0, 0, 0, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN14_2_Forward& operator=(const CNeighborhood3dDiffN14_2_Forward&) { return *this; }
};

// Entries 0 to 6 of the full table. Entry 3, (0,1,-1), is backward despite its positive dy, since
// it lies in the previous plane. Entry i is the opposite of forward entry 6 - i.
struct CNeighborhood3dDiffN14_2_Backward {
    static constexpr std::int64_t dx[7] = {-1, -1, 0, 0, -1, 0, -1};
    static constexpr std::int64_t dy[7] = {-1, 0, 0, 1, -1, -1, 0};
    static constexpr std::int64_t dz[7] = {-1, -1, -1, -1, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[7][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {0, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}};
    CNeighborhood3dDiffN14_2_Backward& operator=(const CNeighborhood3dDiffN14_2_Backward&) { return *this; }
};

// The full 3x3x3 cube without its centre. The index is 9(dz+1) + 3(dy+1) + (dx+1), less one for
// neighbours after the centre, whose place would be 13. Example: (1,0,0) gives 9 + 3 + 2 = 14 and
// stands at 13. Entries i and 25 - i are opposite.
struct CNeighborhood3dDiffN26 {
    static constexpr std::int64_t dx[26] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr std::int64_t dy[26] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, -1, -1, 0, 0, 1, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1};
    static constexpr std::int64_t dz[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[26][3] = {{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN26& operator=(const CNeighborhood3dDiffN26&) { return *this; }
};

// Entries 13 to 25 of the full table: four in the plane of the centre, then all nine of the next
// plane. In an image 10 wide and 10 high, (-1,-1,1) lies 100 - 10 - 1 = 89 pixels after the
// centre.
struct CNeighborhood3dDiffN26_Forward {
    static constexpr std::int64_t dx[13] = {1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr std::int64_t dy[13] = {0, 1, 1, 1, -1, -1, -1, 0, 0, 0, 1, 1, 1};
    static constexpr std::int64_t dz[13] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::int64_t aNeighborDiff[13][3] = {{1, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 1}, {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}};
    CNeighborhood3dDiffN26_Forward& operator=(const CNeighborhood3dDiffN26_Forward&) { return *this; }
};

// Entries 0 to 12 of the full table: the nine of the previous plane, then four in the plane of the
// centre. Entry i is the opposite of forward entry 12 - i.
struct CNeighborhood3dDiffN26_Backward {
    static constexpr std::int64_t dx[13] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1};
    static constexpr std::int64_t dy[13] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, -1, -1, 0};
    static constexpr std::int64_t dz[13] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0};
    static constexpr std::int64_t aNeighborDiff[13][3] = {{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}};
    CNeighborhood3dDiffN26_Backward& operator=(const CNeighborhood3dDiffN26_Backward&) { return *this; }
};

// In the three full line tables entry 0 is the backward and entry 1 the forward neighbour, so the
// sign of the step follows from the index.
struct CNeighborhood3dDiffLineX {
    static constexpr std::int64_t dx[2] = {-1, 1};
    // The axes across the line stay zero, so a walk with these offsets keeps its row and plane.
    static constexpr std::int64_t dy[2] = {0, 0};
    static constexpr std::int64_t dz[2] = {0, 0};
    static constexpr std::int64_t aNeighborDiff[2][3] = {{-1, 0, 0}, {1, 0, 0}};
    CNeighborhood3dDiffLineX& operator=(const CNeighborhood3dDiffLineX&) { return *this; }
};

// The halves of a line hold one entry but stay arrays, so the same loop over std::size(T::dx)
// serves them as well as the larger tables.
struct CNeighborhood3dDiffLineX_Forward {
    static constexpr std::int64_t dx[1] = {1};
    static constexpr std::int64_t dy[1] = {0};
    static constexpr std::int64_t dz[1] = {0};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{1, 0, 0}};
    CNeighborhood3dDiffLineX_Forward& operator=(const CNeighborhood3dDiffLineX_Forward&) { return *this; }
};

struct CNeighborhood3dDiffLineX_Backward {
    static constexpr std::int64_t dx[1] = {-1};
    static constexpr std::int64_t dy[1] = {0};
    static constexpr std::int64_t dz[1] = {0};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{-1, 0, 0}};
    CNeighborhood3dDiffLineX_Backward& operator=(const CNeighborhood3dDiffLineX_Backward&) { return *this; }
};

// The steps go from row to row: in an image 10 pixels wide the two neighbours lie 10 pixels before
// and after the centre.
struct CNeighborhood3dDiffLineY {
    static constexpr std::int64_t dx[2] = {0, 0};
    static constexpr std::int64_t dy[2] = {-1, 1};
    static constexpr std::int64_t dz[2] = {0, 0};
    static constexpr std::int64_t aNeighborDiff[2][3] = {{0, -1, 0}, {0, 1, 0}};
    CNeighborhood3dDiffLineY& operator=(const CNeighborhood3dDiffLineY&) { return *this; }
};

struct CNeighborhood3dDiffLineY_Forward {
    static constexpr std::int64_t dx[1] = {0};
    static constexpr std::int64_t dy[1] = {1};
    static constexpr std::int64_t dz[1] = {0};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{0, 1, 0}};
    CNeighborhood3dDiffLineY_Forward& operator=(const CNeighborhood3dDiffLineY_Forward&) { return *this; }
};

struct CNeighborhood3dDiffLineY_Backward {
    static constexpr std::int64_t dx[1] = {0};
    static constexpr std::int64_t dy[1] = {-1};
    static constexpr std::int64_t dz[1] = {0};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{0, -1, 0}};
    CNeighborhood3dDiffLineY_Backward& operator=(const CNeighborhood3dDiffLineY_Backward&) { return *this; }
};

// The neighbours lie in the previous and the next plane at the same x and y. In a 10 by 10 plane
// that is 100 pixels away in raster order.
struct CNeighborhood3dDiffLineZ {
    static constexpr std::int64_t dx[2] = {0, 0};
    static constexpr std::int64_t dy[2] = {0, 0};
    static constexpr std::int64_t dz[2] = {-1, 1};
    static constexpr std::int64_t aNeighborDiff[2][3] = {{0, 0, -1}, {0, 0, 1}};
    CNeighborhood3dDiffLineZ& operator=(const CNeighborhood3dDiffLineZ&) { return *this; }
};

struct CNeighborhood3dDiffLineZ_Forward {
    static constexpr std::int64_t dx[1] = {0};
    static constexpr std::int64_t dy[1] = {0};
    static constexpr std::int64_t dz[1] = {1};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{0, 0, 1}};
    CNeighborhood3dDiffLineZ_Forward& operator=(const CNeighborhood3dDiffLineZ_Forward&) { return *this; }
};

// Equals entry 0 of the full table and is also the first entry of the backward half of N6.
struct CNeighborhood3dDiffLineZ_Backward {
    static constexpr std::int64_t dx[1] = {0};
    static constexpr std::int64_t dy[1] = {0};
    static constexpr std::int64_t dz[1] = {-1};
    static constexpr std::int64_t aNeighborDiff[1][3] = {{0, 0, -1}};
    CNeighborhood3dDiffLineZ_Backward& operator=(const CNeighborhood3dDiffLineZ_Backward&) { return *this; }
};

}  // namespace TELV
