// Partial derivatives of a float image by finite differences, in place.
//
//   TELV::CPartialDerivatives d;
//   d.Derivative(floatImage, 1, 0, 2);     // d/dx, then d2/dz2
//
// Along an axis, order k applies the second difference f[i-1] - 2 f[i] +
// f[i+1] k / 2 times (edges repeat the border sample) and, for an odd k, the
// central difference (f[i+1] - f[i-1]) / 2 once, one-sided f[1] - f[0] and
// f[n-1] - f[n-2] at the ends (numpy.gradient's rule); a line of one sample
// gets 0. The axes are taken x, y, z; oz is ignored for 2-D images. Checks
// before anything is written (CException): a negative order or one above 16,
// an image that is not IMAGE_GREY_F, a dimension other than 2 or 3.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CPartialDerivatives : public CAlgorithm {
public:
    explicit CPartialDerivatives(const char* name = nullptr, const IObject* parent = nullptr);
    ~CPartialDerivatives() override;

    void Derivative(IImage& image, int ox, int oy, int oz);

    static constexpr int c_nMaxOrder = 16;
};

}  // namespace TELV
