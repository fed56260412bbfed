/*
 * Computes distances between points given as coordinate vectors and lists, for each cell of a
 * square or cubic grid, the cells that touch it. Both jobs accept the same three edge treatments:
 * NoEdgeTreatment and PlusSampling behave alike here, while Periodic joins opposite sides. The
 * methods are static and keep no state between calls, and unusable arguments end in a CException
 * thrown by Fail.
 */
#include "ZarnUtils/Metric.h"

#include <array>
#include <cmath>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

constexpr const char* kDist = "TELV::CMetric::SquaredEuclideanDistance";
constexpr const char* kTable = "TELV::CMetric::CalculateNeighbourTable";
constexpr const char* kEdgeMsg = "Only edge treatments usable are NoEdgeTreatment, Periodic and PlusSampling!";

}  // namespace

// The window w is read only for Periodic; with the bounded treatments it may have any length, even
// none.
double CMetric::SquaredEuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                         const std::vector<double>& w,
                                         const EEdgeTreatment::EnEdgeTreatmentId& edge) {
    if (a.size() != b.size()) Fail(kDist, "EuclideanDistance Points of different size!");
    double sum = 0.0;
    switch (edge) {
        case EEdgeTreatment::NoEdgeTreatment:
        case EEdgeTreatment::PlusSampling:
            for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
            return sum;
        case EEdgeTreatment::Periodic:
            if (a.size() != 2 && a.size() != 3)
                Fail(kDist, "EuclideanDistance Periodic boundary only implemented for dimension 2 and 3!");
            if (w.size() != a.size()) Fail(kDist, "EuclideanDistance Window size of wrong dimension!");
            for (std::size_t i = 0; i < a.size(); ++i) {
                const double e = std::fabs(a[i] - b[i]);
                // Takes the shorter way around the axis: for a box length of 10, coordinates 1 and
                // 9 give e = 8 and t = 2, which adds 4. Both points should lie in the box, since
                // whole turns are not taken off first.
                const double t = e > w[i] - e ? w[i] - e : e;
                sum += t * t;
            }
            return sum;
        default:
            Fail(kDist, kEdgeMsg);
    }
}

// All checks sit in the squared version, so an exception names that function even when this one
// was called.
double CMetric::EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                  const std::vector<double>& w, const EEdgeTreatment::EnEdgeTreatmentId& edge) {
    return std::sqrt(SquaredEuclideanDistance(a, b, w, edge));
}

void CMetric::CalculateNeighbourTable(std::vector<std::vector<std::int64_t>>* table, unsigned char d,
                                      std::int64_t n, const EEdgeTreatment::EnEdgeTreatmentId& edge) {
    const double cells = std::pow(static_cast<double>(n), static_cast<double>(d));
    // The resize comes before d and edge are checked, so after an exception the table may already
    // have its new length. n = 0 gives an empty table and the loops below do nothing.
    table->resize(cells > 0 ? static_cast<std::uint64_t>(cells) : 0);
    if (d != 2 && d != 3) Fail(kTable, " CMetric::CalculateNeighbourTable Only implemented for dimension 2 and 3");
    if (edge != EEdgeTreatment::NoEdgeTreatment && edge != EEdgeTreatment::Periodic &&
        edge != EEdgeTreatment::PlusSampling)
        Fail(kTable, kEdgeMsg);
    const bool periodic = edge == EEdgeTreatment::Periodic;

    // Offsets in table order: 2-D (dx slowest), 3-D raster order (dx fastest).
    std::vector<std::array<int, 3>> offsets;
    // Entry j means the same offset in every cell, and the opposite offset sits at size - 1 - j:
    // in 2-D entry 0 is (-1,-1) and entry 7 is (1,1).
    if (d == 2) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0) offsets.push_back({dx, dy, 0});
    } else {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0 || dz != 0) offsets.push_back({dx, dy, dz});
    }
    const std::int64_t nz = d == 3 ? n : 1;
    // Offsets reach one cell at most, so replacing -1 by n - 1 and n by 0 is enough. The flag is
    // set but never cleared here, so one axis outside marks the whole neighbour as outside.
    auto wrap = [&](std::int64_t c, bool& outside) {
        if (c >= 0 && c < n) return c;
        if (!periodic) {
            outside = true;
            return c;
        }
        return c < 0 ? n - 1 : std::int64_t(0);
    };
    for (std::int64_t x = 0; x < n; ++x)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t z = 0; z < nz; ++z) {
                const std::int64_t own = x + n * (y + n * z);
                std::vector<std::int64_t>& cell = (*table)[static_cast<std::size_t>(own)];
                // Every entry is assigned below, so nothing from an earlier use of the table
                // survives.
                cell.resize(offsets.size() + 1, 0);
                cell.back() = own;
                for (std::size_t j = 0; j < offsets.size(); ++j) {
                    bool outside = false;
                    const std::int64_t cx = wrap(x + offsets[j][0], outside);
                    const std::int64_t cy = wrap(y + offsets[j][1], outside);
                    const std::int64_t cz = d == 3 ? wrap(z + offsets[j][2], outside) : 0;
                    // With n = 3 in 2-D, entry 0 of cell 0 is 2 + 3 * 2 = 8 when periodic and -1
                    // when bounded. In a periodic grid with n = 2 both sides lead to the same
                    // cell, which is then listed more than once.
                    cell[j] = outside ? -1 : cx + n * (cy + n * cz);
                }
            }
}

}  // namespace TELV
