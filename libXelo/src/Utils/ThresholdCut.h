// A threshold given as a double, as the pixel value the comparison v >= t
// (and v < t for the upper end of a band) needs in the pixel type, so that
// the pixels are compared with the user's number without a conversion per
// pixel: for integer pixels, t above TMAX is passed by no pixel (beyond),
// t at or below 0 by every pixel, otherwise v >= t exactly when v >= ceil(t);
// for float pixels the smallest float at or above t (infinite beyond the
// float range).
//
//   const Xelo::StCut<std::uint8_t> cut = Xelo::CutOf<std::uint8_t>(2.9);  // value 3
//
// A NaN lies neither above nor below any pixel: callers refuse it first
// (NaNThresholdMessage).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace Xelo {

template <class T>
struct StCut {
    T value = 0;
    bool beyond = false;  // above every value of the type (integer types)
};

template <class T>
StCut<T> CutOf(double t) {
    StCut<T> cut;
    if constexpr (std::is_same_v<T, float>) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        constexpr float top = std::numeric_limits<float>::max();
        if (t > static_cast<double>(top)) cut.value = inf;
        else if (t == -static_cast<double>(inf)) cut.value = -inf;
        else if (t < -static_cast<double>(top)) cut.value = -top;
        else {
            cut.value = static_cast<float>(t);
            if (static_cast<double>(cut.value) < t) cut.value = std::nextafter(cut.value, inf);
        }
    } else {
        constexpr double m = static_cast<double>(std::numeric_limits<T>::max());
        if (t > m) cut.beyond = true;
        else if (t > 0.0) cut.value = static_cast<T>(std::ceil(t));
    }
    return cut;
}

// The refusal of a NaN threshold, naming the parameter it came from.
inline std::string NaNThresholdMessage(const std::string& parameter) {
    return "The parameter '" + parameter + "' is NaN: a threshold must be a number.";
}

}  // namespace Xelo
