// Edge treatment of the point-process models: the distance of two locations
// (wrapping around the window on the torus) and the neighbour table of a grid
// of P parts per axis.
#pragma once

#include <cstdint>
#include <vector>

namespace Xelo {

// 0 none, 1 plus sampling, 2 periodic.
enum enEdgeTreatment : std::int32_t {
    NoEdgeTreatment = 0,
    PlusSampling = 1,
    Periodic = 2,
};

class CEdgeTreatment {
public:
    // The squared distance of two coordinates on a circle of length L: the
    // smallest of the plain difference and the differences to b shifted by
    // -L and +L, each formed as a - (b + shift).
    static double PeriodicSquare(double a, double b, double L) {
        const double plain = a - b, down = a - (b - L), up = a - (b + L);
        double best = down * down;
        if (plain * plain < best) best = plain * plain;
        if (up * up < best) best = up * up;
        return best;
    }

    // Plain distance for 0 and 1, the torus distance of the window with edge
    // lengths `size` for 2 (dimensions 2 and 3), 0.0 for any other value.
    static double EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                    const std::vector<double>& size, const enEdgeTreatment& edge);
    static double SquaredEuclideanDistance(const std::vector<double>& a, const std::vector<double>& b,
                                           const std::vector<double>& size, const enEdgeTreatment& edge);
    // P^dimension entries, each the 9 (2-D) or 27 (3-D) part numbers around a
    // part, the part itself last; -1 outside the grid unless periodic.
    static void CalculateNeighbourTable(std::vector<std::vector<std::int16_t>>* table, unsigned long dimension, long P,
                                        const enEdgeTreatment& edge);
};

}  // namespace Xelo
