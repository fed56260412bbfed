// What the Euclidean and the ultimate skeleton thinnings share: the
// neighbourhood traits, the simple-point test on a 27-bit picture of the
// 3x3x3 neighbourhood and a priority queue that keeps the insertion order
// among equal keys.
//
// The simple-point test gives exactly the answer of the cube test
// (CSkeletonHelper::createCube, EulerNumber before and after clearing the
// centre, IsCubeConnected for the object and for the background): the Euler
// numbers before and after differ only in the eight 2x2x2 cells that hold the
// centre, and the connectivity of a set of cells of the 3x3x3 block is a
// flood fill over precomputed neighbour masks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <queue>
#include <vector>

#include "ZarnBase/NeighborhoodTables.h"
#include "korlib2algo/Measurement/EulerConfigurations.h"

namespace TELV::Impl::Thinning {

// Position of offset (dx, dy, dz) in the 3x3x3 block; 13 is the centre.
constexpr int Pos(int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); }

// Adjacency masks of the 27 positions under a list of offsets.
struct StAdjacency {
    std::uint32_t adj[27];
};
template <class N>
constexpr StAdjacency MakeAdjacency() {
    StAdjacency a{};
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                std::uint32_t m = 0;
                for (std::size_t k = 0; k < std::size(N::dx); ++k) {
                    const int qx = x + static_cast<int>(N::dx[k]), qy = y + static_cast<int>(N::dy[k]),
                              qz = z + static_cast<int>(N::dz[k]);
                    if (qx < -1 || qx > 1 || qy < -1 || qy > 1 || qz < -1 || qz > 1) continue;
                    m |= 1u << Pos(qx, qy, qz);
                }
                a.adj[Pos(x, y, z)] = m;
            }
    return a;
}

// True when the set (bits of positions) is not empty and connected under the
// adjacency.
inline bool Connected(std::uint32_t set, const StAdjacency& a) {
    if (set == 0) return false;
    std::uint32_t visited = set & (~set + 1);
    std::uint32_t frontier = visited;
    while (frontier) {
        const int p = __builtin_ctz(frontier);
        frontier &= frontier - 1;
        const std::uint32_t add = a.adj[p] & set & ~visited;
        visited |= add;
        frontier |= add;
    }
    return visited == set;
}

// The neighbourhood traits: offset table, Euler complex, object and
// background adjacency.
template <class N>
struct Traits;
template <>
struct Traits<CNeighborhood3dDiffN6> {
    using Object = CNeighborhood3dDiffN6;
    using Background = CNeighborhood3dDiffN26;
    static constexpr int c_nId = 12;
};
template <>
struct Traits<CNeighborhood3dDiffN14_1> {
    using Object = CNeighborhood3dDiffN14_1;
    using Background = CNeighborhood3dDiffN14_1;
    static constexpr int c_nId = 15;
};
template <>
struct Traits<CNeighborhood3dDiffN14_2> {
    using Object = CNeighborhood3dDiffN14_2;
    using Background = CNeighborhood3dDiffN14_2;
    static constexpr int c_nId = 18;
};
template <>
struct Traits<CNeighborhood3dDiffN26> {
    using Object = CNeighborhood3dDiffN26;
    using Background = CNeighborhood3dDiffN6;
    static constexpr int c_nId = 21;
};

inline const std::array<std::int64_t, 256>& EulerTable(int id) {
    using Algo::EulerConfigurations::EnComplex;
    const EnComplex k = id == 15 ? EnComplex::Tetrahedral141 : id == 18 ? EnComplex::Tetrahedral142 : EnComplex::Cubical;
    return Algo::EulerConfigurations::Table(k, id == 21, false);
}

// The eight 2x2x2 cells around the centre: for each, the block position of
// corner b (code bit b = dx + 2 dy + 4 dz) and the bit of the centre.
struct StCells {
    int pos[8][8];
    int centreBit[8];
};
constexpr StCells MakeCells() {
    StCells c{};
    int n = 0;
    for (int cz = -1; cz <= 0; ++cz)
        for (int cy = -1; cy <= 0; ++cy)
            for (int cx = -1; cx <= 0; ++cx) {
                for (int b = 0; b < 8; ++b) c.pos[n][b] = Pos(cx + (b & 1), cy + ((b >> 1) & 1), cz + ((b >> 2) & 1));
                c.centreBit[n] = (-cx) + 2 * (-cy) + 4 * (-cz);
                ++n;
            }
    return c;
}
inline constexpr StCells c_Cells = MakeCells();

// The simple-point test of one neighbourhood. obj: positions (not the
// centre) whose byte is 1; bg: positions inside the image whose byte is 0;
// centreIsOne: the centre's byte is 1.
template <class N>
struct CSimpleTest {
    using T = Traits<N>;
    static constexpr StAdjacency c_objAdj = MakeAdjacency<typename T::Object>();
    static constexpr StAdjacency c_bgAdj = MakeAdjacency<typename T::Background>();
    const std::array<std::int64_t, 256>& w = EulerTable(T::c_nId);

    bool operator()(std::uint32_t obj, std::uint32_t bg, bool centreIsOne) const {
        if (centreIsOne) {
            std::int64_t delta = 0;
            for (int c = 0; c < 8; ++c) {
                int code = 0;
                for (int b = 0; b < 8; ++b)
                    if (obj >> c_Cells.pos[c][b] & 1u) code |= 1 << b;
                delta += w[static_cast<std::size_t>(code | (1 << c_Cells.centreBit[c]))] - w[static_cast<std::size_t>(code)];
            }
            if (delta != 0) return false;
        }
        const std::uint32_t centre = 1u << 13;
        if (!Connected(obj & ~centre, c_objAdj)) return false;
        return Connected(bg & ~centre, c_bgAdj);
    }
};

// The 27-bit pictures of the neighbourhood of (x, y, z) in a byte image.
struct StPicture {
    std::uint32_t obj = 0, bg = 0;
    bool centreIsOne = false;
};
inline StPicture Picture(const unsigned char* data, const std::int64_t stride[3], const std::int64_t size[3],
                         std::int64_t x, std::int64_t y, std::int64_t z) {
    StPicture p;
    const unsigned char* c = data + x * stride[0] + y * stride[1] + z * stride[2];
    const bool inner = x > 0 && y > 0 && z > 0 && x + 1 < size[0] && y + 1 < size[1] && z + 1 < size[2];
    int n = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx, ++n) {
                if (!inner) {
                    const std::int64_t qx = x + dx, qy = y + dy, qz = z + dz;
                    if (qx < 0 || qy < 0 || qz < 0 || qx >= size[0] || qy >= size[1] || qz >= size[2]) continue;
                }
                const unsigned char b = c[dx * stride[0] + dy * stride[1] + dz * stride[2]];
                if (n == 13) {
                    p.centreIsOne = b == 1;
                    continue;
                }
                if (b == 1) p.obj |= 1u << n;
                if (b == 0) p.bg |= 1u << n;
            }
    return p;
}

// A priority queue whose first entry has the smallest key; equal keys leave
// in the order they came in.
template <class Key>
class COrderedQueue {
public:
    struct StEntry {
        Key key;
        std::uint64_t seq;
        std::uint64_t item;
    };
    bool empty() const { return m_heap.empty(); }
    std::size_t size() const { return m_heap.size(); }
    void push(Key key, std::uint64_t item) { m_heap.push(StEntry{key, m_nSeq++, item}); }
    const StEntry& top() const { return m_heap.top(); }
    void pop() { m_heap.pop(); }

private:
    struct Later {
        bool operator()(const StEntry& a, const StEntry& b) const {
            return b.key < a.key || (!(a.key < b.key) && b.seq < a.seq);
        }
    };
    std::priority_queue<StEntry, std::vector<StEntry>, Later> m_heap;
    std::uint64_t m_nSeq = 0;
};

// Offsets of a table as signed integers, with their lengths.
template <class N>
struct COffsets {
    static constexpr std::size_t c_n = std::size(N::dx);
    std::int64_t d[c_n][3];
    float len[c_n];
    COffsets() {
        for (std::size_t k = 0; k < c_n; ++k) {
            d[k][0] = N::dx[k];
            d[k][1] = N::dy[k];
            d[k][2] = N::dz[k];
            const int nz = (N::dx[k] != 0) + (N::dy[k] != 0) + (N::dz[k] != 0);
            len[k] = static_cast<float>(std::sqrt(static_cast<double>(nz)));
        }
    }
};

}  // namespace TELV::Impl::Thinning
