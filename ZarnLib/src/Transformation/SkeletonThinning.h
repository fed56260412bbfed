// What the Euclidean and the ultimate skeleton thinnings share: the
// neighbourhood traits, the simple-point test on a 27-bit picture of the
// 3x3x3 neighbourhood, the working picture of the image (one byte of state
// per voxel) and priority queues that keep the insertion order among equal
// keys.
//
// The simple-point test: the Euler numbers of the block's object with and
// without the centre are equal (CSkeletonHelper's coefficient table; they
// differ only in the eight 2x2x2 cells that hold the centre, one table per
// cell gives the difference of its code), and then
//   - for N26 (object 26, background 6) and N6 (object 6, background 26):
//     the topological numbers of the object and of the background are 1
//     (korlib2algo/Topology/SimplePoints.h): one object component among the
//     26 neighbours and one background 6-component among the 18 that touches
//     a face of the centre, or the reverse for N6;
//   - for N14.1 and N14.2 the cube test (IsCubeConnected for the object and
//     for the background): each is one component in the block, found by
//     growing one cell with whole-mask shifts until nothing more is added.
// Cells beyond the image are neither object nor background throughout.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <queue>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "ZarnBase/NeighborhoodTables.h"
#include "korlib2algo/Measurement/EulerConfigurations.h"
#include "korlib2algo/Topology/SimplePoints.h"
#include "korlib2core/System/HugePages.h"

namespace TELV::Impl::Thinning {

// Position of offset (dx, dy, dz) in the 3x3x3 block; 13 is the centre.
constexpr int Pos(int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); }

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

// One step of growth of a set of block positions under a neighbourhood's
// offsets (the set itself included): every offset is one shift of the whole
// mask, taken from the positions whose image stays inside the block.
struct StShift {
    int shift;
    std::uint32_t from;
};
template <class N>
struct CGrow {
    static constexpr std::size_t c_n = std::size(N::dx);
    static constexpr std::array<StShift, c_n> Make() {
        std::array<StShift, c_n> a{};
        for (std::size_t k = 0; k < c_n; ++k) {
            std::uint32_t from = 0;
            for (int z = -1; z <= 1; ++z)
                for (int y = -1; y <= 1; ++y)
                    for (int x = -1; x <= 1; ++x) {
                        const int qx = x + static_cast<int>(N::dx[k]), qy = y + static_cast<int>(N::dy[k]),
                                  qz = z + static_cast<int>(N::dz[k]);
                        if (qx < -1 || qx > 1 || qy < -1 || qy > 1 || qz < -1 || qz > 1) continue;
                        from |= 1u << Pos(x, y, z);
                    }
            a[k] = {static_cast<int>(N::dx[k] + 3 * N::dy[k] + 9 * N::dz[k]), from};
        }
        return a;
    }
    static constexpr std::array<StShift, c_n> c_shifts = Make();
    static std::uint32_t Step(std::uint32_t v) {
        std::uint32_t r = v;
        for (const StShift& s : c_shifts) r |= s.shift > 0 ? (v & s.from) << s.shift : (v & s.from) >> -s.shift;
        return r;
    }
};
// The block, and the block without its columns x = 0 or x = 2, without its
// rows y = 0 or y = 2 (where a shift along x or y must not land).
inline constexpr std::uint32_t c_nBlock = (1u << 27) - 1, c_nX0 = 0x1249249u, c_nNotX0 = c_nBlock & ~c_nX0,
                               c_nNotX2 = c_nBlock & ~(c_nX0 << 2), c_nNotY0 = c_nBlock & ~0x1C0E07u,
                               c_nNotY2 = c_nBlock & ~(0x1C0E07u << 6);
// The 26-neighbourhood is the product of three lines, the 6-neighbourhood
// their sum.
template <>
struct CGrow<CNeighborhood3dDiffN26> {
    static std::uint32_t Step(std::uint32_t v) {
        v |= ((v << 1) & c_nNotX0) | ((v >> 1) & c_nNotX2);
        v |= ((v << 3) & c_nNotY0) | ((v >> 3) & c_nNotY2);
        return v | ((v << 9) & c_nBlock) | (v >> 9);
    }
};
template <>
struct CGrow<CNeighborhood3dDiffN6> {
    static std::uint32_t Step(std::uint32_t v) {
        return v | ((v << 1) & c_nNotX0) | ((v >> 1) & c_nNotX2) | ((v << 3) & c_nNotY0) | ((v >> 3) & c_nNotY2) |
               ((v << 9) & c_nBlock) | (v >> 9);
    }
};

// True when the set (bits of positions) is not empty and connected under the
// neighbourhood N.
template <class N>
inline bool ConnectedSet(std::uint32_t set) {
    if (set == 0) return false;
    std::uint32_t reached = set & (~set + 1);
    for (;;) {
        const std::uint32_t next = CGrow<N>::Step(reached) & set;
        if (next == reached) return reached == set;
        reached = next;
    }
}

// The Euler table of a neighbourhood id among the compile-time tables.
constexpr int EulerTableIndex(int id) { return id == 15 ? 2 : id == 18 ? 4 : id == 21 ? 6 : 0; }

// For each of the eight cells round the centre and each code of its corners
// (the centre's bit as read), the change of the cell's coefficient when the
// centre is set.
struct StEulerChange {
    std::int32_t d[8][256];
};
constexpr StEulerChange MakeEulerChange(int id) {
    const std::array<std::int64_t, 256>& w = Algo::EulerConfigurations::c_Tables.w[EulerTableIndex(id)];
    StEulerChange e{};
    for (int c = 0; c < 8; ++c)
        for (int code = 0; code < 256; ++code)
            e.d[c][code] = static_cast<std::int32_t>(w[static_cast<std::size_t>(code | (1 << c_Cells.centreBit[c]))] -
                                                     w[static_cast<std::size_t>(code)]);
    return e;
}

// The code of the cell whose lowest corner is block position base: bits of
// positions base + {0, 1, 3, 4, 9, 10, 12, 13} as bits 0..7.
inline int CellCode(std::uint32_t obj, int base) {
    const std::uint32_t v = obj >> base;
    return static_cast<int>((v & 3u) | ((v >> 1) & 0xCu) | ((v >> 5) & 0x30u) | ((v >> 6) & 0xC0u));
}

// The simple-point test of one neighbourhood. obj: positions (not the
// centre) whose byte is 1; bg: positions inside the image whose byte is 0;
// centreIsOne: the centre's byte is 1.
template <class N>
struct CSimpleTest {
    using T = Traits<N>;
    static constexpr StEulerChange c_change = MakeEulerChange(T::c_nId);

    bool operator()(std::uint32_t obj, std::uint32_t bg, bool centreIsOne) const {
        constexpr bool c_bTopological = std::is_same_v<N, CNeighborhood3dDiffN26> || std::is_same_v<N, CNeighborhood3dDiffN6>;
        // With every neighbour object or background, topological numbers of
        // 1 keep the Euler number (a simple point; checked once over all
        // 2^26 such blocks, and the tests compare the whole test with the
        // definition): the Euler test only decides where some cell of the
        // block is neither.
        const bool eulerDecides = !c_bTopological || (obj | bg) != Algo::SimplePoints::c_nN26;
        if (centreIsOne && eulerDecides) {
            std::int64_t delta = 0;
            for (int c = 0; c < 8; ++c) delta += c_change.d[c][CellCode(obj, c_Cells.pos[c][0])];
            if (delta != 0) return false;
        }
        if constexpr (std::is_same_v<N, CNeighborhood3dDiffN26>) {
            return Algo::SimplePoints::IsSimple26(obj, bg);
        } else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN6>) {
            return Algo::SimplePoints::IsSimple6(obj, bg);
        } else {
            const std::uint32_t centre = 1u << 13;
            if (!ConnectedSet<typename T::Object>(obj & ~centre)) return false;
            return ConnectedSet<typename T::Background>(bg & ~centre);
        }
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


// The working picture of a thinning: one byte per voxel, x fastest, the
// voxel's byte as object (1), background (0) or other, whether it lies on
// the image's border (its neighbours need bound tests), and the thinning's
// own marks.
enum : std::uint8_t {
    c_fOne = 1,
    c_fZero = 2,
    c_fOther = 4,
    c_fEdge = 8,
    c_fMark = 16,
    c_fQueued = 32,
    c_fPriority = 64,  // the priority was lowered and is kept apart
    c_fLive = c_fOne | c_fOther,  // in the image and not 0
};
inline std::uint8_t StateOf(unsigned char b) {
    return static_cast<std::uint8_t>((b == 1 ? c_fOne : 0) | (b == 0 ? c_fZero : 0) | (b > 1 ? c_fOther : 0));
}

struct CGrid {
    std::int64_t x, y, z, xy;
    CGrid(std::int64_t sx, std::int64_t sy, std::int64_t sz) : x(sx), y(sy), z(sz), xy(sx * sy) {}
    std::uint64_t Count() const { return static_cast<std::uint64_t>(xy * z); }
    void Coords(std::uint64_t i, std::int64_t& px, std::int64_t& py, std::int64_t& pz) const {
        const std::int64_t j = static_cast<std::int64_t>(i);
        pz = j / xy;
        const std::int64_t r = j - pz * xy;
        py = r / x;
        px = r - py * x;
    }
    bool Inside(std::int64_t px, std::int64_t py, std::int64_t pz) const {
        return px >= 0 && py >= 0 && pz >= 0 && px < x && py < y && pz < z;
    }
    bool Edge(std::int64_t px, std::int64_t py, std::int64_t pz) const {
        return px == 0 || py == 0 || pz == 0 || px + 1 == x || py + 1 == y || pz + 1 == z;
    }
};

// Offsets of a neighbourhood table in the grid, in table order.
template <std::size_t n>
struct CSteps {
    std::int64_t d[n][3];
    std::int64_t step[n];
    template <class Dx, class Dy, class Dz>
    CSteps(const CGrid& g, const Dx& dx, const Dy& dy, const Dz& dz) {
        for (std::size_t k = 0; k < n; ++k) {
            d[k][0] = dx[k];
            d[k][1] = dy[k];
            d[k][2] = dz[k];
            step[k] = dx[k] + g.x * dy[k] + g.xy * dz[k];
        }
    }
    // Calls f(q, k) for each neighbour q of voxel i inside the image, in
    // table order; no bound tests away from the border.
    template <class F>
    void ForEach(const CGrid& g, std::uint64_t i, bool edge, F&& f) const {
        if (!edge) {
            for (std::size_t k = 0; k < n; ++k) f(i + static_cast<std::uint64_t>(step[k]), k);
            return;
        }
        std::int64_t x, y, z;
        g.Coords(i, x, y, z);
        for (std::size_t k = 0; k < n; ++k)
            if (g.Inside(x + d[k][0], y + d[k][1], z + d[k][2])) f(i + static_cast<std::uint64_t>(step[k]), k);
    }
    // The neighbours q of voxel i inside the image for which test(q) holds,
    // as bits in table order (at most 32 offsets); away from the border
    // every test runs, without a branch per neighbour.
    template <class F>
    std::uint32_t MaskOf(const CGrid& g, std::uint64_t i, bool edge, F&& test) const {
        static_assert(n <= 32);
        std::uint32_t m = 0;
        if (!edge) {
            for (std::size_t k = 0; k < n; ++k)
                m |= static_cast<std::uint32_t>(test(i + static_cast<std::uint64_t>(step[k]))) << k;
            return m;
        }
        ForEach(g, i, true, [&](std::uint64_t q, std::size_t k) {
            if (test(q)) m |= std::uint32_t{1} << k;
        });
        return m;
    }
    // For every voxel of row (y, z): whether a neighbour inside the image
    // has a state bit of mask (out[x] != 0), eight voxels a step.
    void AnyInRow(const CGrid& g, const std::uint8_t* flags, std::int64_t y, std::int64_t z, std::uint8_t mask,
                  std::uint8_t* out) const {
        std::memset(out, 0, static_cast<std::size_t>(g.x));
        const std::uint64_t wide = std::uint64_t{0x0101010101010101} * mask;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t qy = y + d[k][1], qz = z + d[k][2], dx = d[k][0];
            if (qy < 0 || qz < 0 || qy >= g.y || qz >= g.z) continue;
            const std::uint8_t* r = flags + qy * g.x + qz * g.xy + dx;
            std::int64_t x = std::max<std::int64_t>(0, -dx);
            const std::int64_t end = std::min(g.x, g.x - dx);
            for (; x + 8 <= end; x += 8) {
                std::uint64_t a, o;
                std::memcpy(&a, r + x, 8);
                std::memcpy(&o, out + x, 8);
                o |= a & wide;
                std::memcpy(out + x, &o, 8);
            }
            for (; x < end; ++x) out[x] = static_cast<std::uint8_t>(out[x] | (r[x] & mask));
        }
    }
    // Whether a neighbour of voxel i inside the image has a state bit of mask.
    bool Any(const CGrid& g, const std::uint8_t* flags, std::uint64_t i, bool edge, std::uint8_t mask) const {
        if (!edge) {
            for (std::size_t k = 0; k < n; ++k)
                if (flags[i + static_cast<std::uint64_t>(step[k])] & mask) return true;
            return false;
        }
        std::int64_t x, y, z;
        g.Coords(i, x, y, z);
        for (std::size_t k = 0; k < n; ++k)
            if (g.Inside(x + d[k][0], y + d[k][1], z + d[k][2]) && (flags[i + static_cast<std::uint64_t>(step[k])] & mask))
                return true;
        return false;
    }
};

// The 27-bit pictures of voxel i's neighbourhood in the working picture
// (object: state 1, background: state 0; the centre in neither).
inline StPicture PictureOf(const CGrid& g, const std::uint8_t* flags, std::uint64_t i) {
    StPicture p;
    const std::uint8_t* c = flags + i;
    p.centreIsOne = (*c & c_fOne) != 0;
    std::uint32_t obj = 0, bg = 0;
    if (!(*c & c_fEdge)) {
        // Per row of three bytes, bit 0 (object) and bit 1 (background) of
        // each gathered into three bits by one product (the partial products
        // land on distinct bits, so nothing carries).
        constexpr std::uint64_t lows = 0x010101u, gather = 1u | (1u << 7) | (1u << 14);
        int n = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy, n += 3) {
                const std::uint8_t* r = c + dy * g.x + dz * g.xy;
                const std::uint64_t w = std::uint64_t{r[-1]} | std::uint64_t{r[0]} << 8 | std::uint64_t{r[1]} << 16;
                obj |= static_cast<std::uint32_t>((((w & lows) * gather) >> 14) & 7u) << n;
                bg |= static_cast<std::uint32_t>(((((w >> 1) & lows) * gather) >> 14) & 7u) << n;
            }
    } else {
        std::int64_t x, y, z;
        g.Coords(i, x, y, z);
        int n = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx, ++n) {
                    if (!g.Inside(x + dx, y + dy, z + dz)) continue;
                    const std::uint32_t f = c[dx + dy * g.x + dz * g.xy];
                    obj |= (f & 1u) << n;
                    bg |= ((f >> 1) & 1u) << n;
                }
    }
    const std::uint32_t centre = 1u << 13;
    p.obj = obj & ~centre;
    p.bg = bg & ~centre;
    return p;
}

// A large working block that is written before it is read: 2 MiB-aligned,
// advised huge pages and, where the system offers it, faulted in at once
// (first touches of fresh memory one page at a time cost more than the work
// on it). Not filled.
struct CFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using WorkBlock = std::unique_ptr<T[], CFree>;
template <class T>
WorkBlock<T> NewWorkBlock(std::uint64_t n) {
    constexpr std::uint64_t huge = std::uint64_t{1} << 21;
    const std::uint64_t bytes = std::max<std::uint64_t>(n * sizeof(T), 1);
    const std::uint64_t rounded = (bytes + huge - 1) & ~(huge - 1);
    void* p = std::aligned_alloc(huge, rounded);
    if (p == nullptr) throw std::bad_alloc();
    if (bytes >= huge) {
        AdviseHugePages(p, rounded);
#ifdef MADV_POPULATE_WRITE
        ::madvise(p, rounded, MADV_POPULATE_WRITE);
#endif
    }
    return WorkBlock<T>(static_cast<T*>(p));
}

// Memory for the long lists of a queue (2 MiB and more) and for the work
// vectors: each list in a mapping of its own that doubles in place or moves
// without a copy (mremap) and goes back to the system as soon as it is
// emptied, a queue list's served part 2 MiB at a time before that. The
// mappings ask for huge pages and are faulted in as they are written (2 MiB
// at a time where huge pages are given): the part not yet used holds no
// memory.
struct CBigList {
    static constexpr std::size_t c_nUnit = std::size_t{1} << 21;
    static void* Map(std::size_t bytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        AdviseHugePages(p, bytes);
        return p;
    }
    static void* Remap(void* p, std::size_t bytes, std::size_t grown) {
        void* q = ::mremap(p, bytes, grown, MREMAP_MAYMOVE);
        if (q == MAP_FAILED) throw std::bad_alloc();
        AdviseHugePages(q, grown);
        return q;
    }
    static void Unmap(void* p, std::size_t bytes) { ::munmap(p, bytes); }
    // Gives the memory of the 2 MiB unit that ends at byte `end` back.
    static void Drop(void* p, std::size_t end) {
        ::madvise(static_cast<unsigned char*>(p) + end - c_nUnit, c_nUnit, MADV_DONTNEED);
    }
};

// A growing array of plain values for lists that may hold millions of
// entries: in a mapping of its own (CBigList), doubled without a copy.
template <class T>
class CWorkVector {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    CWorkVector() = default;
    CWorkVector(const CWorkVector&) = delete;
    CWorkVector& operator=(const CWorkVector&) = delete;
    ~CWorkVector() {
        if (m_data != nullptr) CBigList::Unmap(m_data, m_nBytes);
    }
    void push_back(const T& v) {
        if (m_nSize == m_nCap) {
            const std::size_t grown = m_nBytes == 0 ? CBigList::c_nUnit : 2 * m_nBytes;
            m_data = static_cast<T*>(m_data == nullptr ? CBigList::Map(grown) : CBigList::Remap(m_data, m_nBytes, grown));
            m_nBytes = grown;
            m_nCap = grown / sizeof(T);
        }
        m_data[m_nSize++] = v;
    }
    void clear() { m_nSize = 0; }
    std::size_t size() const { return m_nSize; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_nSize; }

private:
    T* m_data = nullptr;
    std::size_t m_nSize = 0, m_nCap = 0, m_nBytes = 0;
};

// Memory for the short queue lists (under 2 MiB): blocks of powers of two
// bytes cut from large working blocks (faulted in at once), each size with
// its own list of returned blocks; nothing goes back to the system before
// the arena goes.
class CArena {
public:
    void* Get(std::size_t bytes) {
        const int c = std::max(4, static_cast<int>(std::bit_width(std::max<std::size_t>(bytes, 1) - 1)));
        std::vector<void*>& free = m_free[static_cast<std::size_t>(c)];
        if (!free.empty()) {
            void* p = free.back();
            free.pop_back();
            return p;
        }
        const std::size_t size = std::size_t{1} << c;
        if (m_nLeft < size) {
            m_blocks.push_back(NewWorkBlock<unsigned char>(c_nBlock));
            m_pNext = m_blocks.back().get();
            m_nLeft = c_nBlock;
        }
        void* p = m_pNext;
        m_pNext += size;
        m_nLeft -= size;
        return p;
    }
    void Put(void* p, std::size_t bytes) {
        const int c = std::max(4, static_cast<int>(std::bit_width(std::max<std::size_t>(bytes, 1) - 1)));
        m_free[static_cast<std::size_t>(c)].push_back(p);
    }

private:
    static constexpr std::size_t c_nBlock = std::size_t{1} << 23;
    std::vector<WorkBlock<unsigned char>> m_blocks;
    std::array<std::vector<void*>, 64> m_free;
    unsigned char* m_pNext = nullptr;
    std::size_t m_nLeft = 0;
};
// The 32-bit pattern of a key whose order is the key's order: the bits of a
// float that is not negative, or an unsigned integer itself.
inline std::uint32_t KeyBits(float k) { return std::bit_cast<std::uint32_t>(k); }
inline std::uint32_t KeyBits(std::uint32_t k) { return k; }
template <class Key>
Key KeyOf(std::uint32_t bits) {
    if constexpr (std::is_same_v<Key, float>)
        return std::bit_cast<float>(bits);
    else
        return bits;
}

// A priority queue with the order of COrderedQueue (smallest key first,
// equal keys in the order they came in) for keys that are not negative: the
// keys from base on fall into buckets of 2^shift consecutive bit patterns
// (shift at most 16), each a list kept in key order whose equal keys stay in
// insertion order; keys below base go to an ordered heap that is served
// first. A bit per bucket tells which hold entries.
template <class Key>
class CBucketQueue {
public:
    CBucketQueue(std::uint32_t base, int shift, Key largest)
        : m_nBase(base), m_nShift(shift), m_arena(std::make_unique<CArena>()) {
        const std::uint32_t bits = KeyBits(largest);
        Grow(bits < base ? 0 : static_cast<std::size_t>((bits - base) >> shift));
    }
    CBucketQueue(const CBucketQueue&) = delete;
    CBucketQueue& operator=(const CBucketQueue&) = delete;
    ~CBucketQueue() {
        for (std::size_t b = 0; b < m_nBuckets; ++b)
            if (Big(m_buckets[b].cap)) CBigList::Unmap(m_buckets[b].e, Bytes(m_buckets[b].cap));
    }
    bool empty() const { return m_nSize == 0; }
    std::size_t size() const { return m_nSize; }

    void push(Key key, std::uint64_t item) {
        ++m_nSize;
        m_eSource = EnSource::Unknown;
        const std::uint32_t bits = KeyBits(key);
        if (bits < m_nBase) {
            m_low.push(key, item);
            return;
        }
        const std::size_t b = static_cast<std::size_t>((bits - m_nBase) >> m_nShift);
        const std::uint64_t sub = (bits - m_nBase) & ((1u << m_nShift) - 1u);
        if (b >= m_nBuckets) Grow(b);
        StBucket& k = m_buckets[b];
        const std::uint64_t e = sub << c_nItemBits | item;
        if (k.size == k.cap) Widen(k);
        k.e[k.size++] = e;
        if (m_nShift != 0) {
            std::size_t j = k.size - 1;
            while (j > k.read && (k.e[j - 1] >> c_nItemBits) > sub) {
                k.e[j] = k.e[j - 1];
                --j;
            }
            k.e[j] = e;
        }
        m_bits[b >> 6] |= std::uint64_t{1} << (b & 63);
        if (b < m_nFirst) m_nFirst = b;
    }
    // The first entry; only when not empty.
    void top(Key& key, std::uint64_t& item) {
        std::uint32_t bits = 0;
        Find(bits, item);
        key = KeyOf<Key>(bits);
    }
    void pop() {
        std::uint32_t bits;
        std::uint64_t item;
        if (m_eSource == EnSource::Unknown) Find(bits, item);
        --m_nSize;
        const EnSource source = m_eSource;
        m_eSource = EnSource::Unknown;
        if (source == EnSource::Low) {
            m_low.pop();
        } else {
            StBucket& k = m_buckets[m_nFirst];
            if (++k.read == k.size) {
                // An emptied list goes back to the arena, a long one to the
                // system.
                Free(k);
                k.e = nullptr;
                k.size = k.cap = 0;
                k.read = 0;
                m_bits[m_nFirst >> 6] &= ~(std::uint64_t{1} << (m_nFirst & 63));
            } else if (Big(k.cap) && (k.read & (CBigList::c_nUnit / 8 - 1)) == 0) {
                // The served part of a long list is not read again.
                CBigList::Drop(k.e, Bytes(k.read));
            }
        }
    }

private:
    static constexpr int c_nItemBits = 48;
    static constexpr std::uint64_t c_nItemMask = (std::uint64_t{1} << c_nItemBits) - 1;
    enum class EnSource { Unknown, Low, Bucket };
    // A bucket's list: entries e[read] .. e[size - 1] wait, in the arena.
    struct StBucket {
        std::uint64_t* e;
        std::uint64_t size, cap, read, unused;
    };
    // Short lists double in the arena up to half of a long list's least
    // size; long lists grow by CBigList.
    static std::size_t Bytes(std::uint64_t cap) { return static_cast<std::size_t>(cap) * 8; }
    static bool Big(std::uint64_t cap) { return Bytes(cap) >= CBigList::c_nUnit; }
    void Free(StBucket& k) {
        if (Big(k.cap))
            CBigList::Unmap(k.e, Bytes(k.cap));
        else
            m_arena->Put(k.e, Bytes(k.cap));
    }
    void Widen(StBucket& k) {
        if (Big(k.cap)) {
            k.e = static_cast<std::uint64_t*>(CBigList::Remap(k.e, Bytes(k.cap), Bytes(2 * k.cap)));
            k.cap *= 2;
            return;
        }
        const std::uint64_t cap = k.cap == 0 ? 4 : 2 * k.cap;
        std::uint64_t* e = static_cast<std::uint64_t*>(Big(cap) ? CBigList::Map(Bytes(cap)) : m_arena->Get(Bytes(cap)));
        if (k.cap != 0) {
            std::memcpy(e, k.e, std::size_t{k.size} * 8);
            m_arena->Put(k.e, Bytes(k.cap));
        }
        k.e = e;
        k.cap = cap;
    }
    void Grow(std::size_t b) {
        const std::size_t n = std::max(b + 1, m_nBuckets + m_nBuckets / 2);
        WorkBlock<StBucket> more = NewWorkBlock<StBucket>(n);
        if (m_nBuckets != 0) std::memcpy(static_cast<void*>(more.get()), m_buckets.get(), m_nBuckets * sizeof(StBucket));
        std::memset(static_cast<void*>(more.get() + m_nBuckets), 0, (n - m_nBuckets) * sizeof(StBucket));
        m_buckets = std::move(more);
        m_nBuckets = n;
        m_bits.resize((n >> 6) + 1, 0);
    }
    // The first entry: the heap's, else the first bucket's.
    void Find(std::uint32_t& bits, std::uint64_t& item) {
        if (!m_low.empty()) {
            bits = KeyBits(m_low.top().key);
            item = m_low.top().item;
            m_eSource = EnSource::Low;
            return;
        }
        std::size_t w = m_nFirst >> 6;
        std::uint64_t set = m_bits[w] & (~std::uint64_t{0} << (m_nFirst & 63));
        while (set == 0) set = m_bits[++w];
        m_nFirst = (w << 6) + static_cast<std::size_t>(std::countr_zero(set));
        const StBucket& k = m_buckets[m_nFirst];
        const std::uint64_t e = k.e[k.read];
        bits = m_nBase + static_cast<std::uint32_t>(m_nFirst << m_nShift) + static_cast<std::uint32_t>(e >> c_nItemBits);
        item = e & c_nItemMask;
        m_eSource = EnSource::Bucket;
    }
    std::uint32_t m_nBase;
    int m_nShift;
    std::unique_ptr<CArena> m_arena;  // before the lists that use it
    WorkBlock<StBucket> m_buckets;
    std::size_t m_nBuckets = 0;
    std::vector<std::uint64_t> m_bits;
    std::size_t m_nFirst = 0;
    std::size_t m_nSize = 0;
    COrderedQueue<Key> m_low;
    EnSource m_eSource = EnSource::Unknown;
};

// The squared distances of a thinning, x fastest: the SEDT image's own
// pixels when they lie that way, else a copy.
class CDistances {
public:
    CDistances(const unsigned char* p, const std::int64_t st[3], const CGrid& g) {
        if (st[0] == 4 && st[1] == 4 * g.x && st[2] == 4 * g.xy) {
            m_p = p;
            return;
        }
        m_copy.reset(new std::uint32_t[g.Count()]);
        std::uint64_t i = 0;
        for (std::int64_t z = 0; z < g.z; ++z)
            for (std::int64_t y = 0; y < g.y; ++y)
                for (std::int64_t x = 0; x < g.x; ++x, ++i) std::memcpy(&m_copy[i], p + x * st[0] + y * st[1] + z * st[2], 4);
        m_p = reinterpret_cast<const unsigned char*>(m_copy.get());
    }
    std::uint32_t operator[](std::uint64_t i) const {
        std::uint32_t v;
        std::memcpy(&v, m_p + 4 * i, 4);
        return v;
    }

private:
    const unsigned char* m_p = nullptr;
    std::unique_ptr<std::uint32_t[]> m_copy;
};

// Fills the working picture of a thinning: the state of each byte of the
// image to thin (op, strides ost), the border, and the mark where the mark
// image (mp, strides mst) is not 0. Returns the largest squared distance at
// a voxel whose byte is not 0.
inline std::uint32_t FillPicture(std::uint8_t* flags, const CGrid& g, const unsigned char* op, const std::int64_t ost[3],
                                 const unsigned char* mp, const std::int64_t mst[3], const CDistances& dist) {
    std::uint32_t maxDist = 0;
    std::uint64_t i = 0;
    const bool packed = ost[0] == 1 && mst[0] == 1 && g.x > 0;
    for (std::int64_t z = 0; z < g.z; ++z)
        for (std::int64_t y = 0; y < g.y; ++y) {
            const bool edgeRow = y == 0 || z == 0 || y + 1 == g.y || z + 1 == g.z;
            const unsigned char* orow = op + y * ost[1] + z * ost[2];
            const unsigned char* mrow = mp + y * mst[1] + z * mst[2];
            if (packed) {
                // Without branches, then the row's ends on the border.
                std::uint8_t* const frow = flags + i;
                const std::uint8_t edge = edgeRow ? c_fEdge : 0;
                std::uint32_t m = 0;
                for (std::int64_t x = 0; x < g.x; ++x) {
                    const unsigned b = orow[x];
                    frow[x] = static_cast<std::uint8_t>((b == 1 ? c_fOne : 0) | (b == 0 ? c_fZero : 0) |
                                                        (b > 1 ? c_fOther : 0) | (mrow[x] != 0 ? c_fMark : 0) | edge);
                    const std::uint32_t d = dist[i + static_cast<std::uint64_t>(x)];
                    m = std::max(m, b != 0 ? d : 0u);
                }
                frow[0] = static_cast<std::uint8_t>(frow[0] | c_fEdge);
                frow[g.x - 1] = static_cast<std::uint8_t>(frow[g.x - 1] | c_fEdge);
                maxDist = std::max(maxDist, m);
                i += static_cast<std::uint64_t>(g.x);
                continue;
            }
            for (std::int64_t x = 0; x < g.x; ++x, ++i) {
                std::uint8_t f = StateOf(orow[x * ost[0]]);
                if (edgeRow || x == 0 || x + 1 == g.x) f |= c_fEdge;
                if (mrow[x * mst[0]] != 0) f |= c_fMark;
                flags[i] = f;
                if (f & c_fLive) maxDist = std::max(maxDist, dist[i]);
            }
        }
    return maxDist;
}

// The removed points (state 0 in the working picture) become 0 in the image.
inline void WriteRemoved(const std::uint8_t* flags, const CGrid& g, unsigned char* op, const std::int64_t ost[3]) {
    std::uint64_t i = 0;
    for (std::int64_t z = 0; z < g.z; ++z)
        for (std::int64_t y = 0; y < g.y; ++y) {
            unsigned char* orow = op + y * ost[1] + z * ost[2];
            if (ost[0] == 1) {
                // Packed rows without a branch per voxel.
                const std::uint8_t* frow = flags + i;
                for (std::int64_t x = 0; x < g.x; ++x) orow[x] = (frow[x] & c_fZero) ? 0 : orow[x];
                i += static_cast<std::uint64_t>(g.x);
                continue;
            }
            for (std::int64_t x = 0; x < g.x; ++x, ++i)
                if (flags[i] & c_fZero) orow[x * ost[0]] = 0;
        }
}

// Square roots of the squared distances up to a bound, from a table (the
// same values as std::sqrt).
class CRoots {
public:
    explicit CRoots(std::uint32_t largest) {
        const std::uint32_t n = std::min<std::uint32_t>(largest, 1u << 20) + 1;
        m_table.resize(n);
        for (std::uint32_t v = 0; v < n; ++v) m_table[v] = std::sqrt(static_cast<double>(v));
    }
    double operator()(std::uint32_t v) const {
        return v < m_table.size() ? m_table[v] : std::sqrt(static_cast<double>(v));
    }

private:
    std::vector<double> m_table;
};

}  // namespace TELV::Impl::Thinning
