/*
 * Measures distances between locations, plainly or on a torus, and lists the parts around each
 * part of a regular grid. Both public distance functions go through SquaredDistance, which picks
 * the metric from the edge treatment. The neighbour table follows the same choice: parts across
 * the border are wrapped when periodic and marked -1 otherwise, so distance and table must be used
 * with the same edge treatment.
 */
#include "Xelo/Algorithm/Modelling/EdgeTreatment.h"

#include <cmath>

#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

// The function name is passed in so that an exception reports the public function that was called.
double SquaredDistance(const char* function, const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& size, enEdgeTreatment edge) {
    if (a.size() != b.size()) throw XELO_EXCEPTION(function)("EuclideanDistance Points of different size!");
    const std::size_t d = a.size();
    if (edge == NoEdgeTreatment || edge == PlusSampling) {
        double sum = 0.0;
        for (std::size_t k = 0; k < d; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
        return sum;
    }
    // A zero distance for other values means that a caller skipping zero distances, as
    // CPairwiseInteraction::NumberNeighbours does, finds no neighbours at all.
    if (edge != Periodic) return 0.0;
    if (d != 2 && d != 3)
        throw XELO_EXCEPTION(function)("EuclideanDistance Periodic boundary only implemented for dimension 2 and 3!");
    if (size.size() != d) throw XELO_EXCEPTION(function)("EuclideanDistance Window size of wrong dimension!");
    // Per axis the shifts -L, 0, +L are independent, so the smallest sum over
    // all 3^d shift vectors is the sum of the per-axis minima.
    double sum = 0.0;
    // On a 10 x 10 window, (0.5, 0.5) and (9.5, 1.5) give 1 + 1 = 2, against 82 without wrapping.
    // Shifts of one period suffice for two locations inside the window.
    for (std::size_t k = 0; k < d; ++k) sum += CEdgeTreatment::PeriodicSquare(a[k], b[k], size[k]);
    return sum;
}

}  // namespace

double CEdgeTreatment::EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                         const std::vector<double>& size, const enEdgeTreatment& edge) {
    return std::sqrt(SquaredDistance("Xelo::CEdgeTreatment::EuclideanDistance", a, b, size, edge));
}

double CEdgeTreatment::SquaredEuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                                const std::vector<double>& size, const enEdgeTreatment& edge) {
    return SquaredDistance("Xelo::CEdgeTreatment::SquaredEuclideanDistance", a, b, size, edge);
}

// P must be at least 1 and P^dimension at most 32767, as part numbers are stored in signed 16
// bits; CDensity::SetNumberParts keeps to this.
void CEdgeTreatment::CalculateNeighbourTable(std::vector<std::vector<std::int16_t>>* table, unsigned long dimension,
                                             long P, const enEdgeTreatment& edge) {
    table->resize(static_cast<std::size_t>(std::pow(static_cast<double>(P), static_cast<double>(dimension))));
    if (dimension != 2 && dimension != 3)
        throw XELO_EXCEPTION("Xelo::CEdgeTreatment::CalculateNeighbourTable")(
            " CEdgeTreatment::CalculateNeighbourTable Only implemented for dimension 2 and 3");
    const bool periodic = edge == Periodic;
    const long zCount = dimension == 3 ? P : 1;
    const int zLo = dimension == 3 ? -1 : 0, zHi = dimension == 3 ? 1 : 0;
    const std::size_t length = dimension == 3 ? 27 : 9;
    // A coordinate of the neighbour, wrapped when periodic; -1 when outside.
    auto wrap = [&](long c) -> long {
        if (c >= 0 && c < P) return c;
        if (!periodic) return -1;
        // Offsets are at most one step, so c can only be -1 or P here. With P = 1 both wrap to 0,
        // and each neighbour is the part itself.
        return c < 0 ? P - 1 : 0;
    };
    for (long x = 0; x < P; ++x)
        for (long y = 0; y < P; ++y)
            for (long z = 0; z < zCount; ++z) {
                const auto p = static_cast<std::int16_t>(x + P * (y + P * z));
                std::vector<std::int16_t>& entry = (*table)[static_cast<std::size_t>(p)];
                entry.resize(length);
                // The part takes the last slot, and k fills the 8 or 26 slots before it. For part
                // 0 of a non-periodic 4 x 4 grid the entry becomes -1, -1, -1, -1, 4, -1, 1, 5, 0.
                entry[length - 1] = p;
                std::size_t k = 0;
                // 2-D: dx slowest, then dy; 3-D: dz slowest, then dy, then dx.
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b)
                        for (int c = zLo; c <= zHi; ++c) {
                            int dx, dy, dz;
                            if (dimension == 3) {
                                dz = a;
                                dy = b;
                                dx = c;
                            } else {
                                // In 2-D the innermost loop runs once, with c = 0, so a and b
                                // alone span the neighbours.
                                dx = a;
                                dy = b;
                                dz = 0;
                            }
                            // The centre is already stored in the last slot; writing it here too
                            // would push k one slot too far.
                            if (dx == 0 && dy == 0 && dz == 0) continue;
                            const long nx = wrap(x + dx), ny = wrap(y + dy), nz = dimension == 3 ? wrap(z + dz) : 0;
                            if (nx < 0 || ny < 0 || nz < 0)
                                entry[k++] = -1;
                            else
                                entry[k++] = static_cast<std::int16_t>(nx + P * (ny + P * nz));
                        }
            }
}

}  // namespace Xelo
