/*
 * Turns a segment length and placement into line windows and hands them to the row-wise extreme
 * passes, for one direction or for several in a single sweep. Each entry point first prepares its
 * directions with Make and calls ExtremeRows only if all of them succeed, so a refusal at that
 * stage leaves the pixels untouched.
 */
#include "Xelo/Algorithm/Morphology/LineExtremes.h"

#include <vector>

#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2algo/Morphology/RowExtremes.h"

namespace Xelo {

namespace {

namespace Lines = TELV::Algo::Lines;

// This library's window of a line of n pixels (as LinePass): the segment,
// clamped to 2n + L % 2 on short lines; placement 1 puts the longer half of
// an even window behind the pixel, 0 ahead.
struct StXeloWindow {
    std::int64_t L;
    int placement;
    Lines::StWindow operator()(std::int64_t n) const {
        // Clamping keeps the parity of L, so the even test below still fits. L = 4 on a long line
        // gives 2 cells behind and 1 ahead for placement 1, the reverse for 0; L = 9 on 3 pixels
        // shrinks to 7, with 3 on each side.
        std::int64_t w = L, wh = L / 2;
        if (2 * n + (L % 2) < L) {
            w = 2 * n + (L % 2);
            wh = n;
        }
        const std::int64_t wm = (placement == 0 && w % 2 == 0) ? wh - 1 : wh;
        return Lines::StWindow{w, wm, w - 1 - wm};
    }
};

}  // namespace

template <class T>
bool ExtremeAlongDirection(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                           int direction, std::int64_t length, int placement, bool minimum) {
    const std::int64_t Z = size[2] <= 1 ? 1 : size[2];
    Lines::StRowDirection d;
    if (!d.Make(direction, length, Lines::c_nReflectiveDoubleEdge, StXeloWindow{length, placement}, Z)) return false;
    return Lines::ExtremeRows<T>(size, stride, data, &d, 1, minimum);
}

template <class T>
bool ExtremeAlongDirections(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                            const std::int64_t lengths[13], int placement, bool minimum) {
    // Every length is tested before any direction is prepared, so one that is too long rejects the
    // whole call.
    for (int i = 0; i < Lines::c_nDirections; ++i)
        if (lengths[i] > Lines::c_nLongestRowWindow) return false;
    const std::int64_t Z = size[2] <= 1 ? 1 : size[2];
    std::vector<Lines::StRowDirection> dirs;
    // The index in lengths is the direction number itself; lengths of 1 or less add no pass.
    for (int i = 0; i < Lines::c_nDirections; ++i)
        if (lengths[i] > 1) {
            dirs.emplace_back();
            if (!dirs.back().Make(i, lengths[i], Lines::c_nReflectiveDoubleEdge, StXeloWindow{lengths[i], placement},
                                  Z))
                return false;
        }
    return Lines::ExtremeRows<T>(size, stride, data, dirs.data(), static_cast<int>(dirs.size()), minimum);
}

// The templates are defined in this source file, so a further pixel type needs its own line below
// or its callers will not link.
#define XELO_LINE_EXTREMES_INSTANCES(T)                                                                            \
    template bool ExtremeAlongDirection<T>(const std::int64_t[3], const std::int64_t[3], unsigned char*, int,       \
                                           std::int64_t, int, bool);                                                \
    template bool ExtremeAlongDirections<T>(const std::int64_t[3], const std::int64_t[3], unsigned char*,           \
                                            const std::int64_t[13], int, bool);

XELO_LINE_EXTREMES_INSTANCES(std::uint8_t)
XELO_LINE_EXTREMES_INSTANCES(std::uint16_t)
XELO_LINE_EXTREMES_INSTANCES(std::uint32_t)
XELO_LINE_EXTREMES_INSTANCES(float)

}  // namespace Xelo
