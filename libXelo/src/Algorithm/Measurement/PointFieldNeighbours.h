// Neighbour searches of the point-field statistics through a grid of cells
// over the points' bounding box: the pairs within a distance, and the k-th
// nearest distance of a point up to a limit. Both report exactly what a
// search of all pairs with the same distance function reports; the grid only
// leaves out points that cannot qualify.
//
//   Impl::ForPairsWithin(points, 10.0, distance, [&](std::uint32_t i, std::uint32_t j, double d) { ... });
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "Xelo/Algorithm/Modelling/MarkedPoint.h"

namespace Xelo::Impl {

// Points by cell: axis k of the bounding box cut into m_k cells of equal
// width, point indices of each cell ascending.
class CPointGrid {
public:
    // Cells at least minWidth wide (widened until there are at most maxCells);
    // not usable for dimensions above 4 or coordinates that are not finite.
    CPointGrid(const std::vector<const CMarkedPoint*>& points, double minWidth, std::size_t maxCells) {
        const std::size_t n = points.size();
        m_d = n ? points[0]->size() : 0;
        if (n == 0 || m_d == 0 || m_d > 4) return;
        for (std::size_t k = 0; k < m_d; ++k) {
            m_lo[k] = std::numeric_limits<double>::infinity();
            double hi = -m_lo[k];
            for (const CMarkedPoint* p : points) {
                if (p->size() != m_d || !std::isfinite((*p)[k])) return;
                m_lo[k] = std::min(m_lo[k], (*p)[k]);
                hi = std::max(hi, (*p)[k]);
            }
            m_extent[k] = hi - m_lo[k];
            const double cells = minWidth > 0.0 ? std::floor(m_extent[k] / minWidth) : double(maxCells);
            m_n[k] = static_cast<std::int64_t>(std::clamp(cells, 1.0, double(std::max<std::size_t>(maxCells, 1))));
        }
        for (;;) {
            double total = 1.0;
            for (std::size_t k = 0; k < m_d; ++k) total *= double(m_n[k]);
            if (total <= double(std::max<std::size_t>(maxCells, 1))) break;
            std::size_t widest = 0;
            for (std::size_t k = 1; k < m_d; ++k)
                if (m_n[k] > m_n[widest]) widest = k;
            m_n[widest] = (m_n[widest] + 1) / 2;
        }
        std::int64_t cells = 1;
        for (std::size_t k = 0; k < m_d; ++k) {
            m_stride[k] = cells;
            cells *= m_n[k];
            m_width[k] = m_extent[k] / double(m_n[k]);
        }
        m_cell.resize(n * m_d);
        std::vector<std::uint32_t> flat(n);
        m_start.assign(static_cast<std::size_t>(cells) + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t id = 0;
            for (std::size_t k = 0; k < m_d; ++k) {
                const double q = m_width[k] > 0.0 ? ((*points[i])[k] - m_lo[k]) / m_width[k] : 0.0;
                const std::int64_t c = std::clamp<std::int64_t>(static_cast<std::int64_t>(q), 0, m_n[k] - 1);
                m_cell[i * m_d + k] = c;
                id += c * m_stride[k];
            }
            flat[i] = static_cast<std::uint32_t>(id);
            ++m_start[static_cast<std::size_t>(id) + 1];
        }
        for (std::size_t c = 0; c < static_cast<std::size_t>(cells); ++c) m_start[c + 1] += m_start[c];
        m_order.resize(n);
        std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) m_order[fill[flat[i]]++] = static_cast<std::uint32_t>(i);
        m_bUsable = true;
    }

    bool Usable() const { return m_bUsable; }
    std::size_t Dimension() const { return m_d; }
    std::int64_t Cells(std::size_t k) const { return m_n[k]; }
    // Cell coordinate of point i along axis k.
    std::int64_t CellOf(std::size_t i, std::size_t k) const { return m_cell[i * m_d + k]; }
    // Lower bound of cell c along axis k.
    double Bound(std::size_t k, std::int64_t c) const { return m_lo[k] + double(c) * m_width[k]; }
    // The points of the cell with coordinates c[0..d-1].
    template <class F>
    void ForCell(const std::int64_t* c, F&& f) const {
        std::int64_t id = 0;
        for (std::size_t k = 0; k < m_d; ++k) id += c[k] * m_stride[k];
        for (std::uint32_t u = m_start[static_cast<std::size_t>(id)]; u < m_start[static_cast<std::size_t>(id) + 1]; ++u)
            f(m_order[u]);
    }

private:
    bool m_bUsable = false;
    std::size_t m_d = 0;
    double m_lo[4] = {}, m_extent[4] = {}, m_width[4] = {};
    std::int64_t m_n[4] = {1, 1, 1, 1}, m_stride[4] = {};
    std::vector<std::int64_t> m_cell;
    std::vector<std::uint32_t> m_start, m_order;
};

// Calls visit(i, j, distance) for the pairs i < j of positions in points
// whose distance(*points[i], *points[j]) is not above reach (with an
// infinite reach: every pair). Pairs come in no particular order. distance
// must be the Euclidean distance summed coordinate by coordinate in
// coordinate order: the search through cells forms that very sum itself.
// reserve, when given, is told first how many pairs at most will be visited.
template <class Distance, class Visit>
void ForPairsWithin(const std::vector<const CMarkedPoint*>& points, double reach, Distance&& distance, Visit&& visit,
                    const std::function<void(std::size_t)>& reserve = {}) {
    const std::size_t n = points.size();
    if (n < 2) return;
    const bool all = !(reach < std::numeric_limits<double>::infinity());
    if (!all && n >= 64) {
        // Two points within reach lie in the same or in neighbouring cells
        // along every axis when the cells are wider than reach.
        const CPointGrid grid(points, reach * (1.0 + 1e-9), 4 * n + 16);
        if (grid.Usable()) {
            const std::size_t d = grid.Dimension();
            // The coordinates in cell order, and each cell's range in it.
            std::vector<double> xyz;
            std::vector<std::uint32_t> index, start;
            xyz.reserve(n * d);
            index.reserve(n);
            std::int64_t cells = 1;
            for (std::size_t k = 0; k < d; ++k) cells *= grid.Cells(k);
            std::int64_t c[4] = {};
            for (std::int64_t id = 0; id < cells; ++id) {
                for (std::size_t k = 0, rest = std::size_t(id); k < d; ++k) {
                    c[k] = std::int64_t(rest % std::size_t(grid.Cells(k)));
                    rest /= std::size_t(grid.Cells(k));
                }
                start.push_back(static_cast<std::uint32_t>(index.size()));
                grid.ForCell(c, [&](std::uint32_t i) {
                    index.push_back(i);
                    for (std::size_t k = 0; k < d; ++k) xyz.push_back((*points[i])[k]);
                });
            }
            start.push_back(static_cast<std::uint32_t>(index.size()));
            // The neighbour cells after a cell in cell order (half of the
            // 3^d - 1 neighbours), so that each pair of cells is met once.
            std::vector<std::array<std::int64_t, 4>> forward;
            std::size_t offsets = 1;
            for (std::size_t k = 0; k < d; ++k) offsets *= 3;
            for (std::size_t o = 0; o < offsets; ++o) {
                std::array<std::int64_t, 4> off = {};
                for (std::size_t k = 0, rest = o; k < d; ++k, rest /= 3) off[k] = std::int64_t(rest % 3) - 1;
                std::int64_t linear = 0, scale = 1;
                for (std::size_t k = 0; k < d; ++k) {
                    linear += off[k] * scale;
                    scale *= 3;
                }
                if (linear > 0) forward.push_back(off);
            }
            if (reserve) {
                // The pairs of neighbouring cells bound the pairs within reach.
                std::size_t candidates = 0;
                for (std::int64_t id = 0; id < cells; ++id) {
                    for (std::size_t k = 0, rest = std::size_t(id); k < d; ++k) {
                        c[k] = std::int64_t(rest % std::size_t(grid.Cells(k)));
                        rest /= std::size_t(grid.Cells(k));
                    }
                    const std::size_t here = start[std::size_t(id) + 1] - start[std::size_t(id)];
                    candidates += here * (here - (here > 0)) / 2;
                    for (const auto& off : forward) {
                        std::int64_t other = 0, stride = 1;
                        bool inside = true;
                        for (std::size_t k = 0; k < d; ++k) {
                            const std::int64_t ck = c[k] + off[k];
                            inside = inside && ck >= 0 && ck < grid.Cells(k);
                            other += ck * stride;
                            stride *= grid.Cells(k);
                        }
                        if (inside) candidates += here * (start[std::size_t(other) + 1] - start[std::size_t(other)]);
                    }
                }
                reserve(candidates);
            }
            auto pair = [&](std::uint32_t u, std::uint32_t v) {
                const double* a = &xyz[std::size_t(u) * d];
                const double* b = &xyz[std::size_t(v) * d];
                double s = 0.0;
                for (std::size_t k = 0; k < d; ++k) {
                    const double diff = a[k] - b[k];
                    s += diff * diff;
                }
                const double dist = std::sqrt(s);
                if (!(dist <= reach)) return;
                const std::uint32_t i = index[u], j = index[v];
                if (i < j) visit(i, j, dist);
                else visit(j, i, dist);
            };
            for (std::int64_t id = 0; id < cells; ++id) {
                for (std::size_t k = 0, rest = std::size_t(id); k < d; ++k) {
                    c[k] = std::int64_t(rest % std::size_t(grid.Cells(k)));
                    rest /= std::size_t(grid.Cells(k));
                }
                const std::uint32_t b0 = start[std::size_t(id)], b1 = start[std::size_t(id) + 1];
                for (std::uint32_t u = b0; u < b1; ++u)
                    for (std::uint32_t v = u + 1; v < b1; ++v) pair(u, v);
                for (const auto& off : forward) {
                    std::int64_t other = 0, stride = 1;
                    bool inside = true;
                    for (std::size_t k = 0; k < d; ++k) {
                        const std::int64_t ck = c[k] + off[k];
                        inside = inside && ck >= 0 && ck < grid.Cells(k);
                        other += ck * stride;
                        stride *= grid.Cells(k);
                    }
                    if (!inside) continue;
                    const std::uint32_t o0 = start[std::size_t(other)], o1 = start[std::size_t(other) + 1];
                    for (std::uint32_t u = b0; u < b1; ++u)
                        for (std::uint32_t v = o0; v < o1; ++v) pair(u, v);
                }
            }
            return;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dist = distance(*points[i], *points[j]);
            if (all || dist <= reach) visit(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), dist);
        }
}

// For each point b (position in points) the k+1 smallest of the values not
// above limit(b) among: the distances from b to every point i (b itself
// included), each entered copies(i) times, and the values that extra(b, add)
// adds first; calls found(b, value) with the largest of them (with copies 1
// and no extra values: the k-th nearest distance, b counted as neighbour 0)
// when there are k+1 such values.
template <class Distance, class Limit, class Found, class Copies, class Extra>
void KthSmallestWithin(const std::vector<const CMarkedPoint*>& points, std::size_t k, Distance&& distance,
                       Limit&& limit, Found&& found, Copies&& copies, Extra&& extra) {
    const std::size_t n = points.size();
    std::vector<double> heap;
    auto offer1 = [&](double dist, double cap) {
        if (!(dist <= cap)) return;
        if (heap.size() < k + 1) {
            heap.push_back(dist);
            std::push_heap(heap.begin(), heap.end());
        } else if (dist < heap.front()) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = dist;
            std::push_heap(heap.begin(), heap.end());
        }
    };
    auto offer = [&](double dist, double cap, std::size_t i) {
        const std::size_t m = std::min<std::size_t>(copies(i), k + 1);
        for (std::size_t c = 0; c < m; ++c) offer1(dist, cap);
    };
    // About two points per cell.
    const CPointGrid grid(points, 0.0, std::max<std::size_t>(n / 2, 1));
    if (n < 64 || !grid.Usable()) {
        for (std::size_t b = 0; b < n; ++b) {
            const double cap = limit(b);
            heap.clear();
            extra(b, [&](double v) { offer1(v, cap); });
            for (std::size_t i = 0; i < n; ++i) offer(distance(*points[b], *points[i]), cap, i);
            if (heap.size() == k + 1) found(b, heap.front());
        }
        return;
    }
    const std::size_t d = grid.Dimension();
    const double inf = std::numeric_limits<double>::infinity();
    std::int64_t c[4], lo[4], hi[4];
    for (std::size_t b = 0; b < n; ++b) {
        const double cap = limit(b);
        heap.clear();
        extra(b, [&](double v) { offer1(v, cap); });
        if (!(cap >= 0.0)) {  // no distance qualifies
            if (heap.size() == k + 1) found(b, heap.front());
            continue;
        }
        const CMarkedPoint& pb = *points[b];
        for (std::int64_t ring = 0;; ++ring) {
            // The cells at Chebyshev distance ring from b's cell.
            std::int64_t span = 1;
            for (std::size_t a = 0; a < d; ++a) {
                lo[a] = std::max<std::int64_t>(grid.CellOf(b, a) - ring, 0);
                hi[a] = std::min<std::int64_t>(grid.CellOf(b, a) + ring, grid.Cells(a) - 1);
                span *= hi[a] - lo[a] + 1;
            }
            for (std::int64_t o = 0; o < span; ++o) {
                bool shell = false;
                for (std::size_t a = 0, rest = std::size_t(o); a < d; ++a) {
                    const std::size_t w = std::size_t(hi[a] - lo[a] + 1);
                    c[a] = lo[a] + std::int64_t(rest % w);
                    rest /= w;
                    shell = shell || c[a] == grid.CellOf(b, a) - ring || c[a] == grid.CellOf(b, a) + ring;
                }
                if (!shell) continue;
                grid.ForCell(c, [&](std::uint32_t i) { offer(distance(pb, *points[i]), cap, i); });
            }
            // Every point nearer than g to b lies in the cells seen so far.
            // (Less a margin for the rounding of the cell bounds.)
            double g = inf;
            for (std::size_t a = 0; a < d; ++a) {
                if (grid.CellOf(b, a) - ring > 0) {
                    const double face = grid.Bound(a, grid.CellOf(b, a) - ring);
                    g = std::min(g, pb[a] - face - 1e-9 * (std::fabs(face) + std::fabs(pb[a])));
                }
                if (grid.CellOf(b, a) + ring < grid.Cells(a) - 1) {
                    const double face = grid.Bound(a, grid.CellOf(b, a) + ring + 1);
                    g = std::min(g, face - pb[a] - 1e-9 * (std::fabs(face) + std::fabs(pb[a])));
                }
            }
            if (g > cap || (heap.size() == k + 1 && heap.front() <= g) || g == inf) break;
        }
        if (heap.size() == k + 1) found(b, heap.front());
    }
}

// The k-th nearest distance of each point up to limit(b) (see above).
template <class Distance, class Limit, class Found>
void KthNearestWithin(const std::vector<const CMarkedPoint*>& points, std::size_t k, Distance&& distance,
                      Limit&& limit, Found&& found) {
    KthSmallestWithin(
        points, k, distance, limit, found, [](std::size_t) { return std::size_t(1); }, [](std::size_t, auto&&) {});
}

}  // namespace Xelo::Impl
