/*
 * Thins a binary volume on a framed, z-fastest copy of the input and writes that copy to the
 * output at the end. Thin picks one plane test and one cube test by neighbourhood id and repeats
 * sweeps: a scan collects border voxels by open face, then each candidate is tested against its
 * current neighbours and cleared if both tests agree. The tests turn lists of neighbour numbers
 * into bit masks and add up scores looked up in the tables of StScores. The order of directions
 * and candidates shapes the result, since a removal is seen by the tests after it.
 */
#include "Xelo/Algorithm/Transformation/Skeleton.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

const char* const c_szSource = "Algorithm/Transformation/Skeleton";
const char* const c_szThin = "Xelo::CSkeleton::Thin";
// A macro, so that __LINE__ is the line of the throw. The exception object it makes is then called
// with the message and its arguments.
#define XELO_SKEL_EXCEPTION(function) ::Xelo::CException(c_szSource, (function), __LINE__)

// ------------------------------------------------------------ scores

// Scores of small position sets, indexed by the bit mask of the set ones.
struct StScores {
    // 2: the set positions hang together, 1: at most one is set, 0: they fall into separate parts.
    std::array<std::uint8_t, 128> ring7{};
    std::array<std::uint8_t, 32> path5{};  // 0: at most one set, 1: one run, 2: more runs
    // 2 passes and 0 blocks: at most one run around the ring, or exactly two opposite positions, 1
    // and 5 or 3 and 7.
    std::array<std::uint8_t, 256> layer8{};
    // 1 for a single run around a closed ring of six, the full ring included; 0 for an empty ring
    // or several runs.
    std::array<std::uint8_t, 64> cycle6{};
    // CheckCube14Two adds four of these: a 0 blocks, a 4 is neutral and a 5 lifts the sum over the
    // limit.
    std::array<std::uint8_t, 32> five5{};

    StScores() {
        for (unsigned m = 0; m < 128; ++m) {
            // The fill below would give 2 to the empty mask and to a single position as well, so
            // both are sorted out first.
            if (std::popcount(m) <= 1) {
                ring7[m] = 1;
                continue;
            }
            // Neighbours in the list, plus r1-r3 and r3-r5.
            unsigned reached = m & (~m + 1), before = 0;
            // Spreads from the lowest set bit until a pass adds nothing. Mask 10 (bits 1 and 3) is
            // joined by the extra link and gets 2; mask 5 (bits 0 and 2) stops at bit 0 and gets
            // 0.
            while (reached != before) {
                before = reached;
                for (int i = 0; i < 7; ++i) {
                    if (!(reached >> i & 1)) continue;
                    auto link = [&](int j) {
                        if (j >= 0 && j < 7 && (m >> j & 1)) reached |= 1u << j;
                    };
                    link(i - 1);
                    link(i + 1);
                    if (i == 1 || i == 5) link(3);
                    if (i == 3) {
                        link(1);
                        link(5);
                    }
                }
            }
            ring7[m] = reached == m ? 2 : 0;
        }
        for (unsigned m = 0; m < 32; ++m) {
            int runs = 0;
            // A run starts at a set bit with no set bit before it. The list is open at its ends,
            // so mask 17 (bits 0 and 4) has two runs and gets 2, while mask 7 has one and gets 1.
            for (int i = 0; i < 5; ++i)
                if ((m >> i & 1) && (i == 0 || !(m >> (i - 1) & 1))) ++runs;
            path5[m] = std::popcount(m) <= 1 ? 0 : (runs == 1 ? 1 : 2);
        }
        auto ringRuns = [](unsigned m, int n) {
            const unsigned all = (1u << n) - 1;
            // In a full ring no bit has a clear predecessor, so the count below would find no run
            // at all.
            if (m == all) return 1;
            int runs = 0;
            // The predecessor of bit 0 is bit n - 1: in a ring of six, mask 33 (bits 0 and 5) is
            // one run.
            for (int i = 0; i < n; ++i)
                if ((m >> i & 1) && !(m >> ((i + n - 1) % n) & 1)) ++runs;
            return runs;
        };
        for (unsigned m = 0; m < 256; ++m)
            layer8[m] = (ringRuns(m, 8) <= 1 || m == ((1u << 1) | (1u << 5)) || m == ((1u << 3) | (1u << 7))) ? 2 : 0;
        for (unsigned m = 0; m < 64; ++m) cycle6[m] = (m != 0 && ringRuns(m, 6) == 1) ? 1 : 0;
        for (unsigned m = 0; m < 32; ++m) {
            const bool f0 = m & 1, f1 = m >> 1 & 1, f2 = m >> 2 & 1, f3 = m >> 3 & 1, f4 = m >> 4 & 1;
            // The order of the cases matters: mask 15 has bits 2 and 3 set, but bits 0 and 1
            // without 4 come first and make it 0.
            if ((f0 && f1 && !f4) || (f4 && !f0 && !f1 && !f2 && !f3)) five5[m] = 0;
            else if ((f2 && f3) || (f0 && f1 && f4)) five5[m] = 5;
            else five5[m] = 4;
        }
    }
};

// The tables are built at the first call and only read afterwards; C++ makes the initialisation of
// a local static thread-safe.
const StScores& Scores() {
    static const StScores s;
    return s;
}

// Entry i of the list becomes bit i, and any nonzero byte counts as set. Neighbours 25 and 4 stand
// at places 0 and 3 of c_26B[0], which gives 1 + 8 = 9.
template <std::size_t N>
inline unsigned Mask(const std::uint8_t* nb, const std::array<std::uint8_t, N>& list) {
    unsigned m = 0;
    for (std::size_t i = 0; i < N; ++i) m |= static_cast<unsigned>(nb[list[i]] != 0) << i;
    return m;
}

// Points for a path5 category: low for at most one set position, high for one run, 0 for several.
// The limits in the callers are such that the other terms can't make up for a 0.
inline int Path5(unsigned category, int low, int high) { return category == 0 ? low : (category == 1 ? high : 0); }

using L5 = std::array<std::uint8_t, 5>;
using L6 = std::array<std::uint8_t, 6>;
using L7 = std::array<std::uint8_t, 7>;
using L8 = std::array<std::uint8_t, 8>;

// ------------------------------------------------------------ 26-neighbourhood

const L7 c_26A[6] = {{21, 12, 3, 4, 5, 14, 23},  {15, 12, 9, 10, 11, 14, 17}, {17, 16, 15, 12, 9, 10, 11},
                     {3, 12, 21, 22, 23, 14, 5},  {9, 12, 15, 16, 17, 14, 11}, {15, 16, 17, 14, 11, 10, 9}};
// Like c_26A, each row goes around the voxel in one plane through it and leaves out the open face.
// Places 1, 3 and 5 are face neighbours, which touch each other diagonally; that is why ring7
// links them directly, and why the order within a row must stay.
const L7 c_26B[6] = {{25, 16, 7, 4, 1, 10, 19},   {25, 22, 19, 10, 1, 4, 7},   {23, 22, 21, 12, 3, 4, 5},
                     {7, 16, 25, 22, 19, 10, 1},  {19, 22, 25, 16, 7, 4, 1},   {21, 22, 23, 14, 5, 4, 3}};

// O is the face opposite the open one; am, ap and bm, bp are the minus and plus faces on the two
// other axes. Entry k of pair and line stands for the diagonal a-, b- (0), a-, b+ (1), a+, b- (2)
// or a+, b+ (3), an order CheckCubeTwentySix computes with.
struct StCube26 {
    std::uint8_t O, am, ap, bm, bp;
    std::uint8_t pair[4][2];
    std::uint8_t line[4][3];
};
const StCube26 c_26Cube[6] = {
    {4, 10, 16, 12, 14, {{9, 18}, {11, 20}, {15, 24}, {17, 26}}, {{0, 9, 18}, {2, 11, 20}, {6, 15, 24}, {8, 17, 26}}},
    {10, 4, 22, 12, 14, {{3, 6}, {5, 8}, {21, 24}, {23, 26}}, {{0, 3, 6}, {2, 5, 8}, {18, 21, 24}, {20, 23, 26}}},
    {12, 4, 22, 10, 16, {{1, 2}, {7, 8}, {19, 20}, {25, 26}}, {{0, 1, 2}, {6, 7, 8}, {18, 19, 20}, {24, 25, 26}}},
    {22, 10, 16, 12, 14, {{9, 0}, {11, 2}, {15, 6}, {17, 8}}, {{0, 9, 18}, {2, 11, 20}, {6, 15, 24}, {8, 17, 26}}},
    {16, 4, 22, 12, 14, {{3, 0}, {5, 2}, {21, 18}, {23, 20}}, {{0, 3, 6}, {2, 5, 8}, {18, 21, 24}, {20, 23, 26}}},
    {14, 4, 22, 10, 16, {{1, 0}, {7, 6}, {19, 18}, {25, 24}}, {{0, 1, 2}, {6, 7, 8}, {18, 19, 20}, {24, 25, 26}}}};

// Surface mode (axis 0) needs 2 + 2, two connected rings of at least two voxels. Axis mode also
// takes 2 + 1, where one ring holds at most one voxel. A ring in parts blocks in both modes, as 0
// + 2 + 1 is not above 3.
bool CheckPlaneTwentySix(const std::uint8_t* nb, int d, int axis) {
    const StScores& s = Scores();
    return s.ring7[Mask(nb, c_26A[d])] + s.ring7[Mask(nb, c_26B[d])] + axis > 3;
}

// Judges the diagonals away from the set side faces. With the opposite face set, a set voxel on
// the open side needs the middle voxel beside it (pair); without it, the whole line along the
// direction must be empty (line). Two side faces across from each other settle it at once: yes
// with the opposite face, no without.
bool CheckCubeTwentySix(const std::uint8_t* nb, int d) {
    const StCube26& c = c_26Cube[d];
    const bool am = nb[c.am], ap = nb[c.ap], bm = nb[c.bm], bp = nb[c.bp];
    auto pair = [&](int k) { return nb[c.pair[k][0]] != 0 || nb[c.pair[k][1]] == 0; };
    auto line = [&](int k) { return !nb[c.line[k][0]] && !nb[c.line[k][1]] && !nb[c.line[k][2]]; };
    const int faces = am + ap + bm + bp;
    const bool bothA = am && ap, bothB = bm && bp;
    auto check = [&](auto holds) {
        // One face on each axis: only the diagonal away from both counts. With am and bm set the
        // index is 2 + 1 = 3, the a+, b+ entry; with am and bp it is 2.
        if ((am || ap) && (bm || bp)) return holds((am ? 2 : 0) + (bm ? 1 : 0));
        // Exactly one face: the two diagonals on the side away from it.
        if (am) return holds(2) && holds(3);
        if (ap) return holds(0) && holds(1);
        if (bm) return holds(1) && holds(3);
        return holds(0) && holds(2);
    };
    if (nb[c.O]) {
        if (bothA || bothB) return true;
        if (faces == 0) return pair(0) && pair(1) && pair(2) && pair(3);
        return check(pair);
    }
    // check takes for granted that a side face is set, its last return standing for bp alone, so
    // the case without faces has to leave before it.
    if (faces == 0 || bothA || bothB) return false;
    return check(line);
}

// ------------------------------------------------------------ 6-neighbourhood

const L5 c_6P1[6] = {{10, 1, 4, 7, 16}, {4, 1, 10, 19, 22}, {4, 3, 12, 21, 22},
                     {10, 19, 22, 25, 16}, {22, 25, 16, 7, 4}, {4, 5, 14, 23, 22}};
// Like c_6P1, a half ring from one side face over the opposite face (place 2) to the other side
// face. The open side is not in it, and path5 relies on the order.
const L5 c_6P2[6] = {{12, 3, 4, 5, 14}, {12, 9, 10, 11, 14}, {10, 9, 12, 15, 16},
                     {12, 21, 22, 23, 14}, {12, 15, 16, 17, 14}, {10, 11, 14, 17, 16}};
// The eight neighbours in the plane across the direction, so d and d + 3 share a row. Odd places
// are face neighbours; the two extra masks that layer8 accepts are therefore two faces on opposite
// sides of the voxel.
const L8 c_6L[6] = {{9, 10, 11, 14, 17, 16, 15, 12}, {3, 4, 5, 14, 23, 22, 21, 12}, {1, 4, 7, 16, 25, 22, 19, 10},
                    {9, 10, 11, 14, 17, 16, 15, 12}, {3, 4, 5, 14, 23, 22, 21, 12}, {1, 4, 7, 16, 25, 22, 19, 10}};
// The four corners on the side away from the open face.
const std::uint8_t c_6Corners[6][4] = {{0, 2, 6, 8}, {0, 2, 18, 20}, {0, 6, 18, 24},
                                       {18, 20, 24, 26}, {6, 8, 24, 26}, {2, 8, 20, 26}};

// The layer has to give its 2 in both modes. Surface mode then needs 3 + 3, one run in each half
// ring; axis mode passes with 3 + 2 too, since 3 + 2 + 2 + 1 = 8 is above 7.
bool CheckPlanesAndLayerSix(const std::uint8_t* nb, int d, int axis) {
    const StScores& s = Scores();
    return Path5(s.path5[Mask(nb, c_6P1[d])], 2, 3) + Path5(s.path5[Mask(nb, c_6P2[d])], 2, 3) +
               s.layer8[Mask(nb, c_6L[d])] + axis >
           7;
}

// A clear corner blocks the removal if the six other voxels of the 2 x 2 x 2 cube it spans with
// the centre are all set.
bool CheckCornersSix(const std::uint8_t* nb, int d) {
    for (int i = 0; i < 4; ++i) {
        const int n = c_6Corners[d][i];
        if (nb[n]) continue;
        // The side of the corner on each axis: 24 gives 1, 1, -1, so the faces tested are 22, 16
        // and 12 and the edges 25, 21 and 15.
        const int cx = n / 9 - 1, cy = n / 3 % 3 - 1, cz = n % 3 - 1;
        auto at = [](int dx, int dy, int dz) { return 9 * (dx + 1) + 3 * (dy + 1) + (dz + 1); };
        if (nb[at(cx, 0, 0)] && nb[at(0, cy, 0)] && nb[at(0, 0, cz)] && nb[at(cx, cy, 0)] && nb[at(cx, 0, cz)] &&
            nb[at(0, cy, cz)])
            return false;
    }
    return true;
}

// ------------------------------------------------------------ 14.1-neighbourhood

const L5 c_141G[6][3] = {
    {{12, 3, 4, 14, 23}, {9, 0, 4, 17, 26}, {10, 1, 4, 16, 25}},
    {{12, 9, 10, 14, 17}, {3, 0, 10, 23, 26}, {4, 1, 10, 22, 25}},
    {{17, 16, 12, 9, 10}, {4, 3, 12, 22, 23}, {1, 0, 12, 25, 26}},
    {{14, 23, 22, 12, 3}, {17, 26, 22, 9, 0}, {16, 25, 22, 10, 1}},
    {{14, 17, 16, 12, 9}, {23, 26, 16, 3, 0}, {22, 25, 16, 4, 1}},
    {{16, 17, 14, 10, 9}, {25, 26, 14, 1, 0}, {22, 23, 14, 4, 3}}};
const std::uint8_t c_Opposite[6] = {4, 10, 12, 22, 16, 14};
// Two closed rings of six hold the neighbours used by this connectivity other than the open and
// the opposite face. cycle6 depends on the order within a ring, but the two rings of a direction
// may change places, as directions 1 and 4 show.
const L6 c_141Cube[6][2] = {
    {{12, 9, 10, 23, 26, 25}, {3, 0, 1, 14, 17, 16}}, {{12, 3, 4, 17, 26, 25}, {9, 0, 1, 14, 23, 22}},
    {{17, 4, 1, 10, 23, 26}, {16, 3, 0, 9, 22, 25}},  {{12, 9, 10, 23, 26, 25}, {3, 0, 1, 14, 17, 16}},
    {{9, 0, 1, 14, 23, 22}, {12, 3, 4, 17, 26, 25}},  {{16, 3, 0, 9, 22, 25}, {17, 4, 1, 10, 23, 26}}};

// Surface mode needs a sum of 8, so at most one list may drop from 3 to 2. Axis mode needs 7,
// which 3 + 2 + 2 reaches. Three lists at 2 fail in both modes, and so does a list with several
// runs, because 3 + 3 + 0 + 1 is only 7.
bool ThreePlanes(const std::uint8_t* nb, const L5 g[3], int axis) {
    const StScores& s = Scores();
    return Path5(s.path5[Mask(nb, g[0])], 2, 3) + Path5(s.path5[Mask(nb, g[1])], 2, 3) +
               Path5(s.path5[Mask(nb, g[2])], 2, 3) + axis >
           7;
}

bool CheckPlane14One(const std::uint8_t* nb, int d, int axis) { return ThreePlanes(nb, c_141G[d], axis); }

// A set opposite face is enough. Without it both rings must be one nonempty run; an empty ring
// scores 0 and keeps the voxel.
bool CheckCube14One(const std::uint8_t* nb, int d) {
    if (nb[c_Opposite[d]]) return true;
    const StScores& s = Scores();
    return s.cycle6[Mask(nb, c_141Cube[d][0])] + s.cycle6[Mask(nb, c_141Cube[d][1])] > 1;
}

// ------------------------------------------------------------ 14.2-neighbourhood

const L5 c_142X[2][2] = {{{12, 3, 4, 14, 23}, {10, 1, 4, 16, 25}}, {{3, 12, 22, 23, 14}, {1, 10, 22, 25, 16}}};
// Directions 0 and 3 are left empty here and in c_142Cube, because the x axis goes through c_142X
// and c_142H. An empty row must not be used: it would read neighbour 0 at each place.
const L5 c_142G[6][3] = {
    {},
    {{15, 12, 10, 11, 14}, {3, 0, 10, 23, 26}, {4, 1, 10, 22, 25}},
    {{16, 15, 12, 10, 11}, {4, 3, 12, 22, 23}, {1, 0, 12, 25, 26}},
    {},
    {{11, 14, 16, 15, 12}, {23, 26, 16, 3, 0}, {22, 25, 16, 4, 1}},
    {{15, 16, 14, 11, 10}, {25, 26, 14, 1, 0}, {22, 23, 14, 4, 3}}};
const L6 c_142Cube[6][2] = {{},
                            {{15, 3, 4, 14, 26, 25}, {12, 0, 1, 11, 23, 22}},
                            {{16, 4, 1, 11, 23, 26}, {15, 3, 0, 10, 22, 25}},
                            {},
                            {{12, 0, 1, 11, 23, 22}, {15, 3, 4, 14, 26, 25}},
                            {{15, 3, 0, 10, 22, 25}, {16, 4, 1, 11, 23, 26}}};
// First the four lists for x+1, then those for x-1. The places match the bits f0 to f4 of five5,
// which play different parts, so they can't be reordered.
const L5 c_142H[2][4] = {
    {{23, 25, 14, 16, 26}, {10, 12, 1, 3, 0}, {10, 23, 1, 14, 11}, {12, 25, 3, 16, 15}},
    {{14, 16, 23, 25, 26}, {1, 3, 10, 12, 0}, {1, 14, 10, 23, 11}, {3, 16, 12, 25, 15}}};

// The x directions have two lists worth 1 or 2 each: surface mode needs 2 + 2, axis mode also
// takes 2 + 1. The other directions have three lists and the same limit as 14.1.
bool CheckPlane14Two(const std::uint8_t* nb, int d, int axis) {
    if (d == 0 || d == 3) {
        const StScores& s = Scores();
        const int i = d == 0 ? 0 : 1;
        return Path5(s.path5[Mask(nb, c_142X[i][0])], 1, 2) + Path5(s.path5[Mask(nb, c_142X[i][1])], 1, 2) + axis > 3;
    }
    return ThreePlanes(nb, c_142G[d], axis);
}

bool CheckCube14Two(const std::uint8_t* nb, int d) {
    const StScores& s = Scores();
    if (d == 0 || d == 3) {
        const int i = d == 0 ? 0 : 1;
        // The opposite face adds its byte, so voxels have to be 0 or 1. Four scores of 4 make 16,
        // which is not enough; one 5 or the set face brings 17. A single 0 blocks, as 3 x 5 + 1 is
        // still 16.
        int sum = nb[d == 0 ? 4 : 22];
        for (int k = 0; k < 4; ++k) sum += s.five5[Mask(nb, c_142H[i][k])];
        return sum > 16;
    }
    if (nb[c_Opposite[d]]) return true;
    return s.cycle6[Mask(nb, c_142Cube[d][0])] + s.cycle6[Mask(nb, c_142Cube[d][1])] > 1;
}

// ------------------------------------------------------------ driver

std::int64_t ExtentOf(const TELV::CImage& im, int axis) {
    const auto& s = im.Size();
    if (axis == 0) return s.x;
    if (axis == 1) return s.Dim() >= 2 ? s.y : 1;
    return s.Dim() >= 3 ? s.z : 1;
}
// A missing axis gets stride 0 to go with its extent of 1 from ExtentOf, so an image of lower
// dimension runs through the same loops as a volume one voxel thick.
std::int64_t StrideOf(const TELV::CImage& im, int axis) {
    const auto& s = im.Stride();
    if (axis == 0) return s.x;
    if (axis == 1) return im.Size().Dim() >= 2 ? s.y : 0;
    return im.Size().Dim() >= 3 ? s.z : 0;
}

// The edge of the tiles of the copies between an image and the work image.
constexpr std::int64_t c_nCopyTile = 64;

// An image's memory: its voxel (0, 0, 0) and byte strides.
struct StLayout {
    unsigned char* base;
    std::int64_t x, y, z;
};

// Copies the x planes x0 ... x1 - 1 (at most c_nCopyTile of them) of a
// volume of Y x Z rows between two layouts, in tiles of c_nCopyTile along z
// with x innermost: an x-fastest image is read or written a row of the
// block at a time and the z-fastest work image a tile's line at a time, so
// both go through the caches line by line.
void CopyBlock(const StLayout& from, const StLayout& to, std::int64_t x0, std::int64_t x1, std::int64_t Y,
               std::int64_t Z) {
    // In locals: the byte stores could otherwise write the layouts.
    const unsigned char* const fb = from.base;
    unsigned char* const tb = to.base;
    const std::int64_t fx = from.x, fy = from.y, fz = from.z, tx = to.x, ty = to.y, tz = to.z;
    for (std::int64_t z0 = 0; z0 < Z; z0 += c_nCopyTile) {
        const std::int64_t z1 = std::min(Z, z0 + c_nCopyTile);
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t z = z0; z < z1; ++z) {
                const unsigned char* f = fb + y * fy + z * fz;
                unsigned char* t = tb + y * ty + z * tz;
                for (std::int64_t x = x0; x < x1; ++x) t[x * tx] = f[x * fx];
            }
    }
}

// The copies stay out of Thin (noinline): inlined, they change how its
// sweeps are compiled, and the sweeps are the time of a thinning.

// Copies an X x Y x Z volume between two layouts, block by block of x planes.
[[gnu::noinline]] void CopyPlanes(const StLayout& from, const StLayout& to, std::int64_t X, std::int64_t Y,
                                  std::int64_t Z) {
    for (std::int64_t x0 = 0; x0 < X; x0 += c_nCopyTile) CopyBlock(from, to, x0, std::min(X, x0 + c_nCopyTile), Y, Z);
}

// The same from the image into the work image, asking the progress (may be
// null) once for every x plane of a block before the block; a cancel throws.
[[gnu::noinline]] void CopyIntoWork(const StLayout& from, const StLayout& to, std::int64_t X, std::int64_t Y,
                                    std::int64_t Z, TELV::IProgress* progress) {
    for (std::int64_t x0 = 0; x0 < X; x0 += c_nCopyTile) {
        const std::int64_t x1 = std::min(X, x0 + c_nCopyTile);
        for (std::int64_t x = x0; x < x1; ++x)
            if (progress && progress->IsCanceled())
                throw TELV::CException(c_szThin, "The run was cancelled.", nullptr);
        CopyBlock(from, to, x0, x1, Y, Z);
    }
}

// A z-fastest WX x WY x WZ volume whose one-voxel frame is zero; the
// voxels inside are left for the copy into it, which writes every one.
[[gnu::noinline]] std::unique_ptr<std::uint8_t[]> FramedWorkImage(std::int64_t WX, std::int64_t WY, std::int64_t WZ) {
    // This form of new leaves the bytes unset, so only the frame costs a clearing pass. Reading an
    // inner voxel before the copy would give an undefined value.
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[static_cast<std::size_t>(WX * WY * WZ)]);
    std::uint8_t* const v = work.get();
    const std::size_t plane = static_cast<std::size_t>(WY * WZ), row = static_cast<std::size_t>(WZ);
    std::memset(v, 0, plane);
    std::memset(v + (WX - 1) * WY * WZ, 0, plane);
    for (std::int64_t x = 1; x + 1 < WX; ++x) {
        std::uint8_t* p = v + x * WY * WZ;
        std::memset(p, 0, row);
        std::memset(p + (WY - 1) * WZ, 0, row);
        // The outer planes and the outer rows are cleared whole above; of the inner rows only the
        // first and the last voxel belong to the frame.
        for (std::int64_t y = 1; y + 1 < WY; ++y) p[y * WZ] = p[y * WZ + WZ - 1] = 0;
    }
    return work;
}

}  // namespace

// The output is written only by the copy at the end, so an exception before it leaves the output
// as it was. That includes an unknown neighbourhood id, which is noticed only after the copy into
// the work image.
void CSkeleton::Thin(TELV::CImage& output, TELV::CImage& input, int neighbourhood, bool surface, unsigned level) {
    const char* const function = c_szThin;
    const std::int64_t X = ExtentOf(input, 0), Y = ExtentOf(input, 1), Z = ExtentOf(input, 2);
    if (input.Size().Dim() != output.Size().Dim() || X != ExtentOf(output, 0) || Y != ExtentOf(output, 1) ||
        Z != ExtentOf(output, 2))
        throw XELO_SKEL_EXCEPTION(function)("image sizes are not equal");
    if (!(output.Type() == input.Type())) throw XELO_SKEL_EXCEPTION(function)("image types are not equal");
    if (!(input.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_SKEL_EXCEPTION(function)("image type does not match");
    // Candidates hold 16-bit work-image coordinates.
    if (X > 65535 || Y > 65535 || Z > 65535)
        throw XELO_SKEL_EXCEPTION(function)("image too large: extents above 65535 are not supported (%lld x %lld x %lld)",
                                            static_cast<long long>(X), static_cast<long long>(Y),
                                            static_cast<long long>(Z));

    // Work image with a one-voxel frame of background; z varies fastest so
    // that the candidate scan (x outermost, z innermost) runs in memory order.
    const std::int64_t WX = X + 2, WY = Y + 2, WZ = Z + 2;
    const std::int64_t wsz = 1, wsy = WZ, wsx = WY * WZ;
    const std::unique_ptr<std::uint8_t[]> work = FramedWorkImage(WX, WY, WZ);
    const StLayout image{input.Buffer().Ptr(), StrideOf(input, 0), StrideOf(input, 1), StrideOf(input, 2)};
    const StLayout inner{work.get() + wsx + wsy + wsz, wsx, wsy, wsz};  // from voxel (0, 0, 0) of the image
    CopyIntoWork(image, inner, X, Y, Z, m_pProgress);
    std::int64_t off[27];
    // Neighbour number to byte offset: 22 is (1, 0, 0) and gives wsx, 13 gives 0. The frame keeps
    // all 27 offsets inside the work image for every voxel of the scan.
    for (int n = 0; n < 27; ++n) off[n] = (n / 9 - 1) * wsx + (n / 3 % 3 - 1) * wsy + (n % 3 - 1) * wsz;

    const unsigned lvl = level < 2 ? level : 2;
    // Added to the sums of the plane tests, so axis mode gets by with one point less.
    const int axis = surface ? 0 : 1;
    bool (*plane)(const std::uint8_t*, int, int) = nullptr;
    bool (*cube)(const std::uint8_t*, int) = nullptr;
    switch (neighbourhood) {
    case 0: plane = &CheckPlanesAndLayerSix; cube = &CheckCornersSix; break;
    case 3: plane = &CheckPlane14One; cube = &CheckCube14One; break;
    case 6: plane = &CheckPlane14Two; cube = &CheckCube14Two; break;
    case 9: plane = &CheckPlaneTwentySix; cube = &CheckCubeTwentySix; break;
    default: throw XELO_SKEL_EXCEPTION(function)("neighborhood not supported");
    }

    // Face neighbour per open direction, and the group order of a sweep.
    static const int openFace[6] = {22, 16, 14, 4, 10, 12};
    // Direction numbers in the order of removal, the two sides of an axis one after the other.
    // Another order can leave other voxels standing.
    static const int groupOrder[6] = {3, 0, 4, 1, 5, 2};
    std::vector<CSkeletonPixel> groups[6];
    std::uint8_t* w = work.get();
    // This comes to an end because every sweep but the last clears at least one voxel.
    for (int sweep = 1;; ++sweep) {
        const std::string caption = "Thinning, sweep " + std::to_string(sweep) + " ...";
        CRunSteps steps(m_pProgress, X, caption.c_str(), function);
        // clear keeps the capacity, so later sweeps reuse the memory of earlier ones.
        for (auto& g : groups) g.clear();
        for (std::int64_t x = 1; x <= X; ++x) {
            for (std::int64_t y = 1; y <= Y; ++y) {
                const std::uint8_t* p = w + x * wsx + y * wsy + wsz;
                for (std::int64_t z = 1; z <= Z; ++z, ++p) {
                    if (*p != 1) continue;
                    // The sum of the bytes is the number of set faces because the voxels are 0 or
                    // 1. At level 2 a candidate has 3 to 5 of them; at level 0 a voxel without set
                    // faces is still left alone.
                    const unsigned g = p[off[4]] + p[off[22]] + p[off[10]] + p[off[16]] + p[off[12]] + p[off[14]];
                    if (!(lvl < g && g < 6)) continue;
                    // A voxel with two open faces goes into two groups and is tested once for
                    // each.
                    for (int d = 0; d < 6; ++d)
                        if (p[off[openFace[d]]] == 0)
                            groups[d].push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                                 static_cast<std::uint16_t>(z), static_cast<std::uint8_t>(d)});
                }
            }
            steps.Step();
        }
        std::size_t removed = 0, seen = 0;
        for (int gi : groupOrder)
            for (const CSkeletonPixel& c : groups[gi]) {
                if ((++seen & 0xFFFF) == 0) steps.Check();
                std::uint8_t* p = w + c.x * wsx + c.y * wsy + c.z * wsz;
                // Already cleared as a candidate of an earlier direction.
                if (*p != 1) continue;
                std::uint8_t nb[27];
                // Read at the moment of the test and not during the scan: two neighbours could
                // otherwise each be let go on the strength of the other, and the object could
                // break.
                for (int n = 0; n < 27; ++n) nb[n] = p[off[n]];
                if (plane(nb, c.direction, axis) && cube(nb, c.direction)) {
                    *p = 0;
                    ++removed;
                }
            }
        // Covers the candidates after the last full block of 65536.
        steps.Check();
        if (removed == 0) {
            steps.Finish();
            break;
        }
    }

    // The output has a layout of its own, as only its extents and type were compared with the
    // input, not its strides.
    CopyPlanes(inner, {output.Buffer().Ptr(), StrideOf(output, 0), StrideOf(output, 1), StrideOf(output, 2)}, X, Y, Z);
}

}  // namespace Xelo
