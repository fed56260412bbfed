// Lookup of earlier keys that may equal a new key under a per-coordinate
// tolerance. Tolerant equality is no strict weak order, so it cannot drive
// std::set or std::sort; instead keys are hashed into grid cells twice the
// tolerance wide in up to three coordinates, and a query visits the stored
// keys of the neighbouring cells (plus every key that could not be gridded),
// where the caller applies its exact equality test. Every key equal to the
// query is visited; other keys may be visited too.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace TELV::Impl {

class CNearGrid {
public:
    // gridded: how many leading coordinates are tolerance-compared (0 to 3).
    CNearGrid(std::size_t gridded, double tolerance) : m_gridded(gridded > 3 ? 3 : gridded), m_cell(2.0 * tolerance) {}

    // Calls visit(index) for the candidates; stops and returns true as soon
    // as visit returns true.
    template <class F>
    bool AnyNear(const double* key, F&& visit) const {
        for (const std::size_t index : m_loose)
            if (visit(index)) return true;
        Cell cell;
        if (!CellOf(key, cell)) {
            for (const std::size_t index : m_griddedAll)
                if (visit(index)) return true;
            return false;
        }
        Cell probe = cell;
        return Visit(0, cell, probe, visit);
    }

    void Insert(const double* key, std::size_t index) {
        Cell cell;
        if (!CellOf(key, cell)) {
            m_loose.push_back(index);
            return;
        }
        m_cells[cell].push_back(index);
        m_griddedAll.push_back(index);
    }

private:
    using Cell = std::array<std::int64_t, 3>;
    struct CellHash {
        std::size_t operator()(const Cell& c) const {
            std::uint64_t h = 1469598103934665603ull;
            for (const std::int64_t v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };

    bool CellOf(const double* key, Cell& cell) const {
        cell = {0, 0, 0};
        for (std::size_t i = 0; i < m_gridded; ++i) {
            const double scaled = std::floor(key[i] / m_cell);
            if (!(std::fabs(scaled) < 4.0e18)) return false;  // NaN, infinite or beyond 64 bits
            cell[i] = static_cast<std::int64_t>(scaled);
        }
        return true;
    }

    template <class F>
    bool Visit(std::size_t axis, const Cell& centre, Cell& probe, F& visit) const {
        if (axis == m_gridded) {
            const auto it = m_cells.find(probe);
            if (it == m_cells.end()) return false;
            for (const std::size_t index : it->second)
                if (visit(index)) return true;
            return false;
        }
        for (std::int64_t delta = -1; delta <= 1; ++delta) {
            probe[axis] = centre[axis] + delta;
            if (Visit(axis + 1, centre, probe, visit)) return true;
        }
        probe[axis] = centre[axis];
        return false;
    }

    std::size_t m_gridded;
    double m_cell;
    std::unordered_map<Cell, std::vector<std::size_t>, CellHash> m_cells;
    std::vector<std::size_t> m_loose;
    std::vector<std::size_t> m_griddedAll;
};

}  // namespace TELV::Impl
