// Distances of points in a box (bounded or periodic) and the neighbour table
// of a square or cubic grid of cells.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/EEdgeTreatment.h"

namespace TELV {

class CMetric {
public:
    CMetric& operator=(const CMetric&) { return *this; }

    // Bounded (NoEdgeTreatment, PlusSampling): the plain squared distance;
    // Periodic: the shorter way around a box of edge lengths w (2 or 3 axes).
    static double SquaredEuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                           const std::vector<double>& w,
                                           const EEdgeTreatment::EnEdgeTreatmentId& edge);
    static double EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                    const std::vector<double>& w, const EEdgeTreatment::EnEdgeTreatmentId& edge);

    // n^d cells numbered x + n*y (+ n*n*z); every cell lists its 8 (2-D) or
    // 26 (3-D) neighbours in offset-table order (-1 outside a bounded grid)
    // and finally its own index.
    static void CalculateNeighbourTable(std::vector<std::vector<std::int64_t>>* table, unsigned char d,
                                        std::int64_t n, const EEdgeTreatment::EnEdgeTreatmentId& edge);
};

}  // namespace TELV
