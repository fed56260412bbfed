// The grey-value range of a float image as the tools read it: the image's
// stored min/max meta information when that holds two finite float values,
// else the range of its finite pixels (NaN and the infinities left out, as
// the minimum/maximum analyser does). A stored range that holds an infinity
// or NaN is not taken.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

// The stored range, when it is one that the tools take.
inline bool StoredFloatRange(const TELV::CImage& image, double& minimum, double& maximum) {
    TELV::CValueVector range;
    if (!TELV::CZarnHeaderTools::GetMetaInfo(image, TELV::CZarnHeaderTools::c_sMetaMinMax, range) ||
        range.Size() != 2)
        return false;
    const TELV::CValue* low = range.Entry(TELV::CValue_Key(0));
    const TELV::CValue* high = range.Entry(TELV::CValue_Key(1));
    if (low == nullptr || high == nullptr) return false;
    const double a = low->Double(), b = high->Double();
    constexpr double top = std::numeric_limits<float>::max();
    if (!(std::fabs(a) <= top) || !(std::fabs(b) <= top)) return false;
    minimum = a;
    maximum = b;
    return true;
}

// The stored range, else one pass over the pixels. An image without a finite
// pixel gives the analyser's start values (minimum above maximum).
inline void FloatRange(const TELV::CImage& image, float& minimum, float& maximum) {
    double a = 0.0, b = 0.0;
    if (StoredFloatRange(image, a, b)) {
        minimum = static_cast<float>(a);
        maximum = static_cast<float>(b);
        return;
    }
    visitors::CAnalyzerMinMax<float> minmax;
    CPointOperations::Analyse<float>(image, minmax);
    minimum = minmax.m_min;
    maximum = minmax.m_max;
}

// The number of pixels of a float or complex float image that are NaN or
// infinite (a complex pixel counts when either part is); 0 for other types.
// The tools whose every output value depends on every input value (the
// Fourier transforms) refuse such an image.
std::uint64_t NonFinitePixels(const TELV::CImage& image);

}  // namespace Xelo
