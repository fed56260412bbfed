// Simple points of the 26/6 and 6/26 digital topologies by their topological
// numbers, on 27-bit pictures of a 3x3x3 block.
//
// A picture holds bit 9 a + 3 b + c for the block position (a, b, c) in
// {0, 1, 2}^3, one letter per axis in any order (the tests are the same
// under every exchange of axes); bit 13 is the centre p. obj and bg are the
// positions of the object and of the background; a position in neither
// (beyond the image, or a byte that is neither 0 nor 1) is left out of both.
// The centre's own bit is not read.
//
//   26-adjacent object, 6-adjacent background:
//     T26(p, obj) = the number of 26-components of the object among the 26
//                   neighbours,
//     T6(p, bg)   = the number of 6-components of the background among the
//                   18 neighbours (faces and edges) that hold a face
//                   neighbour of p;
//     p is simple when both are 1.
//   6-adjacent object, 26-adjacent background: the same with the roles of
//     object and background exchanged (T6(p, obj) = 1 and T26(p, bg) = 1).
//
//   using namespace TELV::Algo::SimplePoints;
//   if (IsSimple26(obj, bg)) ...   // object 26, background 6
//   if (IsSimple6(obj, bg)) ...    // object 6, background 26
//
// A voxel without object neighbours (isolated) or without background face
// neighbours (interior) is never simple.
#pragma once

#include <cstdint>

namespace TELV::Algo::SimplePoints {

inline constexpr std::uint32_t c_nBlock = (1u << 27) - 1;
inline constexpr std::uint32_t c_nCentre = 1u << 13;
// The six face neighbours and the eight corners of the block.
inline constexpr std::uint32_t c_nFaces = (1u << 4) | (1u << 10) | (1u << 12) | (1u << 14) | (1u << 16) | (1u << 22);
inline constexpr std::uint32_t c_nCorners = (1u << 0) | (1u << 2) | (1u << 6) | (1u << 8) | (1u << 18) | (1u << 20) |
                                            (1u << 24) | (1u << 26);
inline constexpr std::uint32_t c_nN26 = c_nBlock & ~c_nCentre;
inline constexpr std::uint32_t c_nN18 = c_nN26 & ~c_nCorners;

namespace Impl {
// The block without the positions whose first (fastest) index is 0 or 2, or
// whose second index is 0 or 2: where a shift along those axes must not land.
inline constexpr std::uint32_t c_nLow0 = 0x1249249u;  // positions with c = 0
inline constexpr std::uint32_t c_nNotLow0 = c_nBlock & ~c_nLow0, c_nNotLow2 = c_nBlock & ~(c_nLow0 << 2);
inline constexpr std::uint32_t c_nMid0 = 0x1C0E07u;  // positions with b = 0
inline constexpr std::uint32_t c_nNotMid0 = c_nBlock & ~c_nMid0, c_nNotMid2 = c_nBlock & ~(c_nMid0 << 6);
}  // namespace Impl

// One step of growth of a set of positions (the set itself included) under
// the 6- and the 26-adjacency.
inline std::uint32_t Grow6(std::uint32_t v) {
    using namespace Impl;
    return v | ((v << 1) & c_nNotLow0) | ((v >> 1) & c_nNotLow2) | ((v << 3) & c_nNotMid0) | ((v >> 3) & c_nNotMid2) |
           ((v << 9) & c_nBlock) | (v >> 9);
}
inline std::uint32_t Grow26(std::uint32_t v) {
    using namespace Impl;
    v |= ((v << 1) & c_nNotLow0) | ((v >> 1) & c_nNotLow2);
    v |= ((v << 3) & c_nNotMid0) | ((v >> 3) & c_nNotMid2);
    return v | ((v << 9) & c_nBlock) | (v >> 9);
}

// The number of components of set under the growth step that hold a
// position of seeds, counted up to 2.
template <std::uint32_t (*Grow)(std::uint32_t)>
inline int ComponentsMeeting(std::uint32_t set, std::uint32_t seeds) {
    seeds &= set;
    int n = 0;
    while (seeds != 0) {
        std::uint32_t c = seeds & (~seeds + 1);
        for (;;) {
            const std::uint32_t next = Grow(c) & set;
            if (next == c) break;
            c = next;
        }
        if (++n > 1) return n;
        seeds &= ~c;
    }
    return n;
}

// T26: 26-components of the set among the 26 neighbours.
inline int T26(std::uint32_t set) { return ComponentsMeeting<Grow26>(set & c_nN26, set & c_nN26); }
// T6: 6-components of the set among the 18 neighbours that hold a face
// neighbour.
inline int T6(std::uint32_t set) { return ComponentsMeeting<Grow6>(set & c_nN18, set & c_nFaces); }

// Object 26-adjacent, background 6-adjacent.
inline bool IsSimple26(std::uint32_t obj, std::uint32_t bg) { return T6(bg) == 1 && T26(obj) == 1; }
// Object 6-adjacent, background 26-adjacent.
inline bool IsSimple6(std::uint32_t obj, std::uint32_t bg) { return T6(obj) == 1 && T26(bg) == 1; }

}  // namespace TELV::Algo::SimplePoints
