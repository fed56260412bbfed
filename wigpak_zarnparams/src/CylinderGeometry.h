// The arithmetic of the cylinder-mask dialog, apart from its widgets. A
// slice of W columns (along the second in-plane axis) and H rows (along the
// first) holds a disc of radius r centred at (s, t): s along the rows, t
// along the columns.
//
//   zarn::StCylinderSlice g{200, 100};
//   g.MaxRadius() == 49;  g.RangeS(49) == {49, 51};  g.Disc(50, 100, 49).x1 == 51
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn {

struct StCylinderSlice {
    int width = 0;   // W: extent along the second in-plane axis
    int height = 0;  // H: extent along the first in-plane axis

    struct StRange {
        double lo, hi;
        bool operator==(const StRange& o) const { return lo == o.lo && hi == o.hi; }
    };
    struct StDisc {
        int x1, x2, y1, y2;
    };

    // min(W, H) div 2 - 1, and 0 for slices too thin to hold a disc.
    int MaxRadius() const { return std::max(0, std::min(width, height) / 2 - 1); }
    StRange RangeS(int r) const { return {double(r), double(height - r)}; }
    StRange RangeT(int r) const { return {double(r), double(width - r)}; }
    // Horizontal bounds t -/+ r, vertical H - s -/+ r (rows counted from the far edge).
    StDisc Disc(double s, double t, double r) const {
        return {int(t - r), int(t + r), int(height - s - r), int(height - s + r)};
    }
};

// A centre value cut (toward zero) to one decimal.
inline double CutToOneDecimal(double v) { return std::trunc(v * 10.0) / 10.0; }

// The radius after a Ctrl+wheel turn: a tenth of the maximum up or down,
// within 0..maximum.
inline int WheelRadius(int value, int maximum, bool forward) {
    const double step = 0.1 * maximum;
    if (forward) return std::min(maximum, static_cast<int>(value + step));
    const double v = value - step;
    return v <= 0 ? 0 : static_cast<int>(v);
}

// The whole part of a stored radius, clamped into the int range first (a
// stored value may come from a file).
inline int StoredRadius(double radius) {
    if (!(radius == radius) || radius <= 0) return 0;
    if (radius >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(radius);
}

}  // namespace zarn
