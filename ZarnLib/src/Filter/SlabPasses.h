// Passes along one axis of an image in memory, a slab of lines at a time:
// the lines of one slab lie side by side along another axis ("lanes"), so
// that a recursion or a stencil along the axis runs over all lanes at once
// from a contiguous double buffer buf[i * lanes + j] (i along the axis, j the
// lane). Used by the Gaussian and the derivatives.
#pragma once

#include <cstdint>
#include <vector>

namespace TELV::Impl {

struct StAxisPass {
    unsigned char* base;   // the image's first float sample
    std::int64_t extent[3];
    std::int64_t stride[3];  // bytes
};

// Calls f(buf, n, lanes) once per slab of the axis (0 x, 1 y, 2 z), with
// pad cells of lanes entries before and after the line kept free (buf points
// at the first line row; rows -pad .. -1 and n .. n+pad-1 exist), then writes
// rows 0 .. n-1 back as float. An axis of extent 1 is passed too.
template <class F>
void ForEachSlab(const StAxisPass& img, int axis, std::int64_t pad, std::vector<double>& work, F&& f) {
    // The lanes run along x unless the axis is x; then along y.
    const int lane = axis == 0 ? 1 : 0;
    const int outer = 3 - axis - lane;
    const std::int64_t n = img.extent[axis], m = img.extent[lane], o = img.extent[outer];
    const std::int64_t sa = img.stride[axis], sl = img.stride[lane], so = img.stride[outer];
    work.resize(static_cast<std::size_t>((n + 2 * pad) * m));
    double* const buf = work.data() + pad * m;
    for (std::int64_t k = 0; k < o; ++k) {
        unsigned char* slab = img.base + k * so;
        for (std::int64_t i = 0; i < n; ++i) {
            const unsigned char* row = slab + i * sa;
            double* dst = buf + i * m;
            for (std::int64_t j = 0; j < m; ++j) dst[j] = *reinterpret_cast<const float*>(row + j * sl);
        }
        f(buf, n, m);
        for (std::int64_t i = 0; i < n; ++i) {
            unsigned char* row = slab + i * sa;
            const double* src = buf + i * m;
            for (std::int64_t j = 0; j < m; ++j) *reinterpret_cast<float*>(row + j * sl) = static_cast<float>(src[j]);
        }
    }
}

}  // namespace TELV::Impl
