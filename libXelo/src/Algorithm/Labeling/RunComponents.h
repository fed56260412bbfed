// Connected components of one phase of an 8-bit image, found on its runs
// (maximal stretches of the phase along x) instead of on a label image.
//
// Each row is cut into runs; a union-find over the runs joins two runs of
// neighbouring rows when one of the connectivity's offsets leads from a
// pixel of one into the other. Sizes and the raster order of the components
// then come from the runs alone, so a filter on component size needs a few
// bytes per run instead of a 32-bit label per voxel: on a volume of sparse
// noise that is a tenth of the memory and of the page faults.
//
//   Xelo::CRunComponents runs;
//   runs.Find<CNeighborhood3dDiffN26_Backward>(ptr, size, strideY, strideZ, phase);   // phase: 0 or 1
//   for each run i: runs.Size(i), runs.IsFirst(i) (counting these in index
//   order numbers the components as the labeling does)
//
// Pixels equal to `phase` are the phase; every other value is outside. The
// connectivity is one of the library's backward half-tables: every entry
// that leaves the row must, per neighbouring row, form one contiguous range
// of x offsets at most three wide (true of all eight tables), and (-1, 0, 0)
// must be among them. The union keeps the smaller run index as the root, so
// the root of a component is its first run in raster order. Linear in the
// number of pixels plus the number of runs (up to the inverse Ackermann
// factor of the union-find).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "korlib2core/System/HugePages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Xelo {

class CRunComponents {
public:
    // Finds the components of the pixels equal to phase in an image of
    // nx * ny * nz bytes whose rows start strideY apart and planes strideZ
    // apart (x contiguous).
    template <class Backward>
    void Find(const std::uint8_t* data, std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t strideY,
              std::int64_t strideZ, std::uint8_t phase) {
        m_nx = nx;
        m_ny = ny;
        m_nz = nz;
        const std::vector<StRowLink> links = RowLinks<Backward>();
        CutRuns(data, strideY, strideZ, phase);
        Reserve(m_parent, m_start.size());
        m_parent.resize(m_start.size());
        for (std::size_t i = 0; i < m_parent.size(); ++i) m_parent[i] = static_cast<std::uint32_t>(i);
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y)
                for (const StRowLink& link : links) {
                    const std::int64_t yy = y + link.dy, zz = z + link.dz;
                    if (yy < 0 || yy >= ny || zz < 0 || zz >= nz) continue;
                    JoinRows(Row(y, z), Row(yy, zz), link.dmin, link.dmax);
                }
        Settle();
    }

    std::size_t Runs() const { return m_start.size(); }
    std::uint64_t Components() const { return m_components; }
    // Runs of row (y, z): the indices [RowBegin, RowEnd).
    std::size_t RowBegin(std::int64_t y, std::int64_t z) const { return m_rowBegin[Row(y, z)]; }
    std::size_t RowEnd(std::int64_t y, std::int64_t z) const { return m_rowBegin[Row(y, z) + 1]; }
    std::int32_t Start(std::size_t run) const { return m_start[run]; }
    std::int32_t End(std::size_t run) const { return m_end[run]; }
    // The voxel count of the run's component (at most 2^32 - 1: larger
    // counts read as that).
    std::uint32_t Size(std::size_t run) const { return m_size[m_parent[run]]; }
    // Whether the run is its component's first in raster order; numbering
    // these runs 1, 2, ... in index order gives the labeling's numbers.
    bool IsFirst(std::size_t run) const { return m_parent[run] == run; }

private:
    struct StRowLink {
        std::int32_t dy, dz, dmin, dmax;
    };

    // Per neighbouring row of the backward half: the range of x offsets.
    template <class Backward>
    static std::vector<StRowLink> RowLinks() {
        std::vector<StRowLink> links;
        bool leftInRow = false;
        for (std::size_t i = 0; i < Backward::c_nNeighbors; ++i) {
            const std::int32_t dx = Backward::dx[i], dy = Backward::dy[i], dz = Backward::dz[i];
            if (dy == 0 && dz == 0) {
                leftInRow = leftInRow || dx == -1;
                continue;
            }
            StRowLink* link = nullptr;
            for (StRowLink& l : links)
                if (l.dy == dy && l.dz == dz) link = &l;
            if (link == nullptr) {
                links.push_back({dy, dz, dx, dx});
            } else {
                link->dmin = std::min(link->dmin, dx);
                link->dmax = std::max(link->dmax, dx);
            }
        }
        for (const StRowLink& l : links) {
            int count = 0;
            for (std::size_t i = 0; i < Backward::c_nNeighbors; ++i)
                count += Backward::dy[i] == l.dy && Backward::dz[i] == l.dz;
            if (count != l.dmax - l.dmin + 1 || l.dmax - l.dmin > 2)
                throw std::logic_error("CRunComponents: x offsets of a row are not one range");
        }
        if (!leftInRow) throw std::logic_error("CRunComponents: the connectivity lacks the left neighbour");
        return links;
    }

    // Room for n entries, in huge pages when that is much.
    template <class T>
    static void Reserve(std::vector<T>& v, std::uint64_t n) {
        v.clear();
        v.shrink_to_fit();
        v.reserve(static_cast<std::size_t>(n));
        TELV::AdviseHugePages(v.data(), n * sizeof(T), std::uint64_t(8) << 20);
    }

    std::size_t Row(std::int64_t y, std::int64_t z) const { return static_cast<std::size_t>(z * m_ny + y); }

    // Marks the row's phase pixels in m_bits (bit x of word x / 64).
    void RowBits(const std::uint8_t* row, std::uint8_t phase) {
        const std::int64_t words = (m_nx + 63) / 64;
        m_bits.assign(static_cast<std::size_t>(words) + 1, 0);  // one word of zeros ends every search
        std::int64_t x = 0;
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(static_cast<char>(phase));
        for (; x + 16 <= m_nx; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const auto mask = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))));
            m_bits[static_cast<std::size_t>(x >> 6)] |= mask << (x & 63);
        }
#endif
        for (; x < m_nx; ++x)
            if (row[x] == phase) m_bits[static_cast<std::size_t>(x >> 6)] |= std::uint64_t(1) << (x & 63);
    }

    // The first x >= from whose bit is set (wanted true) or clear; the
    // padding word makes a search for a clear bit end at the row's end at
    // the latest, and a search for a set bit answers a value >= m_nx.
    std::int64_t NextBit(std::int64_t from, bool wanted) const {
        std::size_t w = static_cast<std::size_t>(from >> 6);
        std::uint64_t word = wanted ? m_bits[w] : ~m_bits[w];
        word &= ~std::uint64_t(0) << (from & 63);
        while (word == 0) {
            if (++w >= m_bits.size()) return std::int64_t(m_bits.size()) * 64;
            word = wanted ? m_bits[w] : ~m_bits[w];
        }
        return std::int64_t(w) * 64 + __builtin_ctzll(word);
    }

    void CutRuns(const std::uint8_t* data, std::int64_t strideY, std::int64_t strideZ, std::uint8_t phase) {
        if (m_nx > INT32_MAX - 128) throw std::length_error("CRunComponents: rows too long");
        // Counted first, so the run arrays are made once at their size.
        std::uint64_t total = 0;
        for (std::int64_t z = 0; z < m_nz; ++z)
            for (std::int64_t y = 0; y < m_ny; ++y) {
                RowBits(data + z * strideZ + y * strideY, phase);
                std::uint64_t carry = 0;  // the bit left of each word's first
                for (std::uint64_t word : m_bits) {
                    total += static_cast<std::uint64_t>(__builtin_popcountll(word & ~((word << 1) | carry)));
                    carry = word >> 63;
                }
            }
        if (total >= UINT32_MAX) throw std::length_error("CRunComponents: too many runs");
        Reserve(m_start, total);
        Reserve(m_end, total);
        m_rowBegin.assign(static_cast<std::size_t>(m_ny * m_nz) + 1, 0);
        for (std::int64_t z = 0; z < m_nz; ++z)
            for (std::int64_t y = 0; y < m_ny; ++y) {
                RowBits(data + z * strideZ + y * strideY, phase);
                m_rowBegin[Row(y, z)] = m_start.size();
                for (std::int64_t x = NextBit(0, true); x < m_nx;) {
                    const std::int64_t end = std::min(NextBit(x, false), m_nx);
                    m_start.push_back(static_cast<std::int32_t>(x));
                    m_end.push_back(static_cast<std::int32_t>(end));
                    x = end < m_nx ? NextBit(end, true) : m_nx;
                }
            }
        m_rowBegin.back() = m_start.size();
    }

    std::uint32_t Root(std::uint32_t i) {
        while (m_parent[i] != i) {
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    void Join(std::uint32_t a, std::uint32_t b) {
        a = Root(a);
        b = Root(b);
        if (a < b) m_parent[b] = a;
        else if (b < a) m_parent[a] = b;
    }

    // Joins the runs of row a with those of the earlier row b that a pixel of
    // a reaches with an x offset in [dmin, dmax]. Both rows are sorted and
    // their runs at least one pixel apart, so one sweep sees every pair.
    void JoinRows(std::size_t a, std::size_t b, std::int32_t dmin, std::int32_t dmax) {
        std::size_t i = m_rowBegin[a], j = m_rowBegin[b];
        const std::size_t iEnd = m_rowBegin[a + 1], jEnd = m_rowBegin[b + 1];
        while (i < iEnd && j < jEnd) {
            // Last pixel a's run reaches, and b's run's last pixel.
            const std::int64_t reach = std::int64_t(m_end[i]) - 1 + dmax, last = std::int64_t(m_end[j]) - 1;
            if (last < std::int64_t(m_start[i]) + dmin) {
                ++j;
            } else if (reach < m_start[j]) {
                ++i;
            } else {
                Join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
                if (reach <= last) ++i;
                else ++j;
            }
        }
    }

    // Flattens the forest and counts sizes and ordinals on the roots.
    void Settle() {
        const std::size_t n = m_parent.size();
        Reserve(m_size, n);
        m_size.assign(n, 0);
        m_components = 0;
        // Roots come before their members, so one pass in index order
        // flattens every path.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t p = m_parent[i];
            if (p == i) ++m_components;
            else m_parent[i] = m_parent[p];
            std::uint32_t& size = m_size[m_parent[i]];
            const std::uint64_t sum = std::uint64_t(size) + std::uint64_t(m_end[i] - m_start[i]);
            size = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
        }
    }

    std::int64_t m_nx = 0, m_ny = 0, m_nz = 0;
    std::vector<std::int32_t> m_start, m_end;
    std::vector<std::size_t> m_rowBegin;
    std::vector<std::uint32_t> m_parent;
    std::vector<std::uint32_t> m_size;
    std::vector<std::uint64_t> m_bits;
    std::uint64_t m_components = 0;
};

}  // namespace Xelo
