/*
 * Scans a float image once for its smallest and largest value. The dimension, channel,
 * interleaving and type checks all come before the first pixel is read, and the two outputs are
 * written only after the scan, so a failed check leaves the caller's values untouched. An image
 * without pixels returns the start bounds, with the minimum above the maximum.
 */
#include "Xelo/Algorithm/PointOperations/MinMaxAnalyse.h"

#include <cstdint>
#include <cstring>

#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

void AnalyseMinMax(const TELV::CImage& image, float& minimum, float& maximum) {
    static const char* const c_szFunction = "Xelo::CPointOperations::Analyse";
    const TELV::CSize& size = image.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim < 1 || dim > 3) throw XELO_EXCEPTION(c_szFunction)("image dimension '%d' not supported", dim);
    const TELV::IImage::CType& type = image.Type();
    if (type.ColorChannels() != 1)
        throw XELO_EXCEPTION(c_szFunction)("image types with more than one channels not supported yet (channels=%d)",
                                           static_cast<int>(type.ColorChannels()));
    if (type.IsInterleaved()) throw XELO_EXCEPTION(c_szFunction)("just non interleaved image types are supported");
    if (type != TELV::IMAGE_GREY_F) throw XELO_EXCEPTION(c_szFunction)("image type '%s' does not match", type.ToString());

    float lo = 3.4028235e38f;
    float hi = -3.4028235e38f;
    // Axes the image lacks count as length 1, and the row address below leaves out their strides,
    // so one loop nest serves 1 to 3 dimensions.
    const std::int64_t nx = size.x, ny = dim > 1 ? size.y : 1, nz = dim > 2 ? size.z : 1;
    const TELV::CSize& stride = image.Stride();
    const unsigned char* base = image.Access().Ptr();
    for (std::int64_t z = 0; z < nz; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            const unsigned char* row = base + (dim > 2 ? z * stride.z : 0) + (dim > 1 ? y * stride.y : 0);
            // Strides are in bytes. Packed floats are read as an array; any other x stride goes
            // through memcpy, which does not need the address to be aligned for float.
            if (stride.x == static_cast<std::int64_t>(sizeof(float))) {
                const float* p = reinterpret_cast<const float*>(row);
                for (std::int64_t x = 0; x < nx; ++x) {
                    const float v = p[x];
                    // A NaN fails both comparisons and so changes nothing.
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            } else {
                for (std::int64_t x = 0; x < nx; ++x) {
                    float v;
                    std::memcpy(&v, row + x * stride.x, sizeof v);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
        }
    }
    minimum = lo;
    maximum = hi;
}

}  // namespace Xelo
