// The threshold rules of the local thresholding (exact and fast) and the
// conversion of a threshold to the pixel type.
//
// Niblack T = m + k s, Sauvola T = m (1 + k (s / R - 1)), s the square root
// of the window variance. The variance is clamped at 0: a negative rounding
// residue (flat or bright regions) would otherwise make s and the threshold
// NaN and binarize those regions as foreground.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace TELV::Impl {

inline double NiblackThreshold(double m, double v, double k) { return std::sqrt(v > 0.0 ? v : 0.0) * k + m; }

inline double SauvolaThreshold(double m, double v, double k, double r) {
    return ((std::sqrt(v > 0.0 ? v : 0.0) / r - 1.0) * k + 1.0) * m;
}

// Integers: rounded half away from zero, then NaN or negative 0, above the
// maximum the maximum. Float: saturated at +-FLT_MAX (infinities and NaN pass).
template <class T>
T ThresholdToPixel(double t) {
    if constexpr (std::is_same_v<T, float>) {
        if (std::isfinite(t)) {
            if (t < -double(FLT_MAX)) return -FLT_MAX;
            if (t > double(FLT_MAX)) return FLT_MAX;
        }
        return static_cast<float>(t);
    } else {
        const double r = t >= 0.0 ? std::floor(t + 0.5) : std::ceil(t - 0.5);
        if (std::isnan(r) || r < 0.0) return T(0);
        if (r > double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

// Half the value range of the pixel type (Sauvola's R); +infinity for float.
template <class T>
double HalfRange() {
    if constexpr (std::is_same_v<T, float>) return 0.5 * double(FLT_MAX - (-FLT_MAX));
    else return 0.5 * (double(std::numeric_limits<T>::max()) - double(std::numeric_limits<T>::lowest()));
}

}  // namespace TELV::Impl
