// Shortest weighted paths through a mask with the 26-neighbourhood and
// integer step weights per step class (face, edge, corner step), shared by the
// tortuosity measurements of the Xelo and the Zarn libraries.
//
// The distances live in a buffer padded by one plane on every side, so that
// no neighbour needs a bounds test:
//
//   TELV::Algo::CPaddedDistances d(nx, ny, nz);   // every cell Outside
//   d.At(x, y, z) = TELV::Algo::CPaddedDistances::Unreached;   // pore
//   d.At(x, y, z) = 0;                             // seed
//   TELV::Algo::PropagateGeodesicSteps(d, {3, 4, 5});
//
// Afterwards every cell connected to a seed holds the least sum of step
// weights of a path to a seed; unconnected pore cells keep Unreached and the
// rest Outside. The queue is a bucket queue (Dial's method): the weights are
// small positive integers, so the buckets of the next `max weight` distances
// serve, and every cell is settled once with each neighbour looked at once.
// The weights must be positive and the largest weight times the cell count
// must stay below Unreached (the fronts check both).
//
// A long propagation can be watched: the overload with a callable calls it
// once per c_nSettledBlock settled cells (never per cell), so that it can
// report progress or stop the run by throwing:
//
//   TELV::Algo::PropagateGeodesicSteps(d, {3, 4, 5}, [&] { steps.Step(); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TELV::Algo {

class CPaddedDistances {
public:
    static constexpr std::uint32_t Outside = 0xFFFFFFFFu;
    static constexpr std::uint32_t Unreached = 0xFFFFFFFEu;

    CPaddedDistances(std::int64_t nx, std::int64_t ny, std::int64_t nz)
        : m_nx(nx), m_ny(ny), m_nz(nz), m_sy(nx + 2), m_sz((nx + 2) * (ny + 2)),
          m_Cells(static_cast<std::size_t>((nx + 2) * (ny + 2) * (nz + 2)), Outside) {}

    std::size_t Index(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return static_cast<std::size_t>((x + 1) + (y + 1) * m_sy + (z + 1) * m_sz);
    }
    std::uint32_t& At(std::int64_t x, std::int64_t y, std::int64_t z) { return m_Cells[Index(x, y, z)]; }
    std::uint32_t At(std::int64_t x, std::int64_t y, std::int64_t z) const { return m_Cells[Index(x, y, z)]; }
    std::uint32_t* Data() { return m_Cells.data(); }
    std::int64_t StrideY() const { return m_sy; }
    std::int64_t StrideZ() const { return m_sz; }
    std::int64_t Extent(int axis) const { return axis == 0 ? m_nx : axis == 1 ? m_ny : m_nz; }

private:
    std::int64_t m_nx, m_ny, m_nz, m_sy, m_sz;
    std::vector<std::uint32_t> m_Cells;
};

struct StStepWeights {
    std::uint32_t face, edge, corner;
};

// Cells settled between two calls of a propagation's block callable.
inline constexpr std::size_t c_nSettledBlock = 65536;

template <class BlockDone>
void PropagateGeodesicSteps(CPaddedDistances& d, const StStepWeights& w, BlockDone&& blockDone) {
    // The 26 offsets (x outer, then y, then z) with their weights.
    std::int64_t offset[26];
    std::uint32_t weight[26];
    int k = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                const int nonzero = (dx != 0) + (dy != 0) + (dz != 0);
                if (nonzero == 0) continue;
                offset[k] = dx + dy * d.StrideY() + dz * d.StrideZ();
                weight[k] = nonzero == 1 ? w.face : nonzero == 2 ? w.edge : w.corner;
                ++k;
            }
    std::uint32_t maxWeight = w.face;
    if (w.edge > maxWeight) maxWeight = w.edge;
    if (w.corner > maxWeight) maxWeight = w.corner;
    const std::size_t buckets = static_cast<std::size_t>(maxWeight) + 1;
    std::vector<std::vector<std::size_t>> queue(buckets);
    std::uint32_t* cell = d.Data();
    std::size_t pending = 0;
    // Seeds in raster order.
    for (std::int64_t z = 0; z < d.Extent(2); ++z)
        for (std::int64_t y = 0; y < d.Extent(1); ++y)
            for (std::int64_t x = 0; x < d.Extent(0); ++x) {
                const std::size_t i = d.Index(x, y, z);
                if (cell[i] == 0) {
                    queue[0].push_back(i);
                    ++pending;
                }
            }
    std::vector<std::size_t> current;
    std::size_t settled = 0;
    for (std::uint64_t distance = 0; pending > 0; ++distance) {
        std::vector<std::size_t>& bucket = queue[static_cast<std::size_t>(distance % buckets)];
        if (bucket.empty()) continue;
        current.swap(bucket);
        pending -= current.size();
        const std::uint32_t key = static_cast<std::uint32_t>(distance);
        for (const std::size_t i : current) {
            if (cell[i] != key) continue;  // superseded by a shorter path
            if (++settled == c_nSettledBlock) {
                settled = 0;
                blockDone();
            }
            for (int n = 0; n < 26; ++n) {
                const std::size_t j = static_cast<std::size_t>(static_cast<std::int64_t>(i) + offset[n]);
                const std::uint32_t v = cell[j];
                if (v == CPaddedDistances::Outside) continue;
                const std::uint32_t candidate = key + weight[n];
                if (candidate < v) {
                    cell[j] = candidate;
                    queue[candidate % buckets].push_back(j);
                    ++pending;
                }
            }
        }
        current.clear();
    }
}

inline void PropagateGeodesicSteps(CPaddedDistances& d, const StStepWeights& w) {
    PropagateGeodesicSteps(d, w, [] {});
}

}  // namespace TELV::Algo
