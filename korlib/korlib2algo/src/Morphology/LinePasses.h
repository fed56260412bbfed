// One-dimensional sliding-window passes along the thirteen discrete
// directions of a 2-D or 3-D image in memory: the line morphology shared by
// the Xelo line passes and the Zarn structuring-element morphology. The
// libraries keep their own checks, messages, window rules and mean kernels;
// this core walks the lines, gathers each into a buffer extended at both ends
// by an edge rule, and runs a window kernel whose results go straight back
// into the image (input and output are one image).
//
//   TELV::Algo::Lines::Pass<std::uint8_t>(size, stride, data, direction, bufferCells, edge,
//       TELV::Algo::Lines::EKernel::Minimum, [&](std::int64_t n) { return StWindow{w, m, w - 1 - m}; },
//       [&](const std::uint8_t* buffer, unsigned char* data, std::uint64_t offset, std::int64_t n,
//           std::uint64_t step, std::int64_t w) { ... });
//
// Directions (the step between consecutive pixels of a line, in walking
// order): 0 x, 1 y, 2 z, 3 (1,1,0), 4 (-1,1,0), 5 (1,0,1), 6 (1,0,-1),
// 7 (0,1,1), 8 (0,-1,1), 9 (1,1,1), 10 (-1,1,1), 11 (1,-1,1), 12 (-1,-1,1).
// Every pixel lies on exactly one line of each direction; a 2-D image (z
// extent 1) has one-pixel lines along the directions with a z component.
//
// Window of a line of n pixels: w cells, m of them before the pixel. Buffer
// cell k of a line holds line position k - m; the cells before and after the
// line (m and at least w - 1 - m of them) follow the edge rule: 2 zeros, 3 periodic,
// 5 mirrored about the end pixel, 6 mirrored with the end pixel repeated (the
// patterns continue for extensions wider than the line). Result j of a line
// is the kernel over buffer cells j .. j + w - 1.
//
// Minimum and maximum kernels start from the largest (smallest) finite value,
// take a cell only when it is strictly better (a NaN never) and keep the
// current extreme with its position, rescanning the window only when it
// leaves. Groups of lines of equal length (64 bytes of neighbouring pixels)
// are filtered side by side in a transposed buffer for these two kernels;
// every other kernel gets one line at a time.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace TELV::Algo::Lines {

constexpr int c_nDirections = 13;
constexpr std::int64_t c_nStep[c_nDirections][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {-1, 1, 0},
                                                    {1, 0, 1},  {1, 0, -1}, {0, 1, 1},  {0, -1, 1}, {1, 1, 1},
                                                    {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};

constexpr int c_nEmbedded = 2;
constexpr int c_nPeriodic = 3;
constexpr int c_nReflective = 5;
constexpr int c_nReflectiveDoubleEdge = 6;

enum class EKernel { Minimum, Maximum, Other };

struct StWindow {
    std::int64_t w;      // cells of the window
    std::int64_t m;      // cells before the pixel
    std::int64_t after;  // extension cells filled after the line, at least w - 1 - m
};

template <class T>
struct Limits {
    static constexpr T Largest() { return std::numeric_limits<T>::max(); }
    static constexpr T Smallest() { return std::numeric_limits<T>::min(); }
};
template <>
struct Limits<float> {
    static constexpr float Largest() { return FLT_MAX; }
    static constexpr float Smallest() { return -FLT_MAX; }
};

template <class T>
inline T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// The line position (0 .. n-1) that fills position q outside the line under
// the rules 3, 5 and 6.
inline std::int64_t Source(std::int64_t q, std::int64_t n, int edge) {
    if (edge == c_nPeriodic) {
        const std::int64_t r = q % n;
        return r < 0 ? r + n : r;
    }
    if (n == 1) return 0;
    const bool doubleEdge = edge != c_nReflective;
    if (q < 0) q = doubleEdge ? -q - 1 : -q;
    const std::int64_t period = doubleEdge ? 2 * n : 2 * n - 2;
    const std::int64_t r = q % period;
    if (r < n) return r;
    return doubleEdge ? period - 1 - r : period - r;
}

// Extends a gathered line: cell k (k = -m .. n + after - 1) lies at
// line + k * width and holds width values (width 1 for one line, the group
// size for a transposed group).
template <class T>
void Extend(T* line, std::int64_t width, std::int64_t n, std::int64_t m, std::int64_t after, int edge) {
    const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(T);
    for (std::int64_t k = -m; k < 0; ++k) {
        if (edge == c_nEmbedded) std::fill(line + k * width, line + (k + 1) * width, T(0));
        else std::memcpy(line + k * width, line + Source(k, n, edge) * width, bytes);
    }
    for (std::int64_t k = n; k < n + after; ++k) {
        if (edge == c_nEmbedded) std::fill(line + k * width, line + (k + 1) * width, T(0));
        else std::memcpy(line + k * width, line + Source(k, n, edge) * width, bytes);
    }
}

// Running extreme of one line: Better(a, b) tells whether a replaces b.
template <class T, class Better>
inline void RunningExtreme(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                           std::int64_t w, T start, Better better) {
    T v = start;
    std::int64_t pos = 0;
    for (std::int64_t i = 0; i < w - 1; ++i)
        if (better(b[i], v)) {
            v = b[i];
            pos = i;
        }
    unsigned char* p = data + offset;
    for (std::int64_t j = 0; j < n; ++j, p += step) {
        const T e = b[j + w - 1];
        if (better(e, v)) {
            v = e;
            pos = j + w - 1;
        }
        Store<T>(p, v);
        if (pos == j) {
            v = start;
            pos = j;
            for (std::int64_t i = j + 1; i < j + w; ++i)
                if (better(b[i], v)) {
                    v = b[i];
                    pos = i;
                }
        }
    }
}

template <class T>
void MinimumLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w) {
    RunningExtreme<T>(b, data, offset, n, step, w, Limits<T>::Largest(), [](T a, T c) { return a < c; });
}

template <class T>
void MaximumLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w) {
    RunningExtreme<T>(b, data, offset, n, step, w, Limits<T>::Smallest(), [](T a, T c) { return a > c; });
}

// The window minimum (maximum) of G lines of equal length at once, the lines
// side by side in a transposed buffer (cell k of line g at k * G + g).
template <class T, int G, bool Minimum>
void GroupExtreme(const T* tb, unsigned char* data, const std::uint64_t* offsets, std::int64_t n, std::uint64_t step,
                  std::int64_t w, bool contiguous) {
    const T start = Minimum ? Limits<T>::Largest() : Limits<T>::Smallest();
    for (std::int64_t j = 0; j < n; ++j) {
        T acc[G];
        for (int g = 0; g < G; ++g) acc[g] = start;
        for (std::int64_t k = 0; k < w; ++k) {
            const T* row = tb + (j + k) * G;
            for (int g = 0; g < G; ++g) {
                if constexpr (Minimum) acc[g] = row[g] < acc[g] ? row[g] : acc[g];
                else acc[g] = row[g] > acc[g] ? row[g] : acc[g];
            }
        }
        const std::uint64_t at = static_cast<std::uint64_t>(j) * step;
        if (contiguous) {
            std::memcpy(data + offsets[0] + at, acc, sizeof acc);
        } else {
            for (int g = 0; g < G; ++g) Store<T>(data + offsets[g] + at, acc[g]);
        }
    }
}

// One pass along a direction (0 .. 12) over the image data with the extents
// size and byte strides stride (z extent 1 or less: a 2-D image). bufferCells
// must hold the longest line plus its window. window(n) gives the window of a
// line of n pixels; op(buffer, data, offset, n, step, w) filters one line.
template <class T, class WindowOf, class LineOp>
void Pass(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, int direction,
          std::int64_t bufferCells, int edge, EKernel kernel, WindowOf window, LineOp op) {
    const std::int64_t X = size[0], Y = size[1];
    std::int64_t Z = size[2];
    const std::int64_t sx = stride[0], sy = stride[1];
    std::int64_t sz = stride[2];
    if (Z <= 1) {
        Z = 1;
        sz = 0;
    }
    if (X <= 0 || Y <= 0) return;
    const std::int64_t dx = c_nStep[direction][0], dy = c_nStep[direction][1], dz = c_nStep[direction][2];
    const std::uint64_t step = static_cast<std::uint64_t>(dx * sx + dy * sy + dz * sz);

    // Lines are handled in groups whose pixels are read side by side, so that
    // lines across the memory order share their cache lines (a group of
    // neighbouring lines covers 64 bytes).
    constexpr int G = sizeof(T) >= 4 ? 16 : static_cast<int>(64 / sizeof(T));
    std::unique_ptr<T[]> buffers(new T[static_cast<std::size_t>(G * bufferCells)]());
    std::uint64_t offsets[G];
    std::int64_t counts[G];
    int pending = 0;
    constexpr bool groupable = !std::is_same_v<T, bool>;
    const bool grouped = groupable && kernel != EKernel::Other;
    std::unique_ptr<T[]> transposed;
    if (grouped) transposed.reset(new T[static_cast<std::size_t>(G * bufferCells)]());

    auto flush = [&]() {
        if (grouped && pending == G) {
            bool equal = true, contiguous = true;
            for (int g = 1; g < G; ++g) {
                equal = equal && counts[g] == counts[0];
                contiguous = contiguous && offsets[g] == offsets[0] + static_cast<std::uint64_t>(g) * sizeof(T) &&
                             static_cast<std::uint64_t>(sx) == sizeof(T);
            }
            if (equal) {
                const std::int64_t n = counts[0];
                const StWindow win = window(n);
                T* tb = transposed.get() + win.m * G;
                for (std::int64_t t = 0; t < n; ++t) {
                    const std::uint64_t at = static_cast<std::uint64_t>(t) * step;
                    if (contiguous) {
                        std::memcpy(tb + t * G, data + offsets[0] + at, G * sizeof(T));
                    } else {
                        for (int g = 0; g < G; ++g) tb[t * G + g] = Load<T>(data + offsets[g] + at);
                    }
                }
                Extend<T>(tb, G, n, win.m, win.after, edge);
                if (kernel == EKernel::Minimum)
                    GroupExtreme<T, G, true>(transposed.get(), data, offsets, n, step, win.w, contiguous);
                else
                    GroupExtreme<T, G, false>(transposed.get(), data, offsets, n, step, win.w, contiguous);
                pending = 0;
                return;
            }
        }
        StWindow win[G];
        std::int64_t longest = 0;
        for (int g = 0; g < pending; ++g) {
            win[g] = window(counts[g]);
            longest = std::max(longest, counts[g]);
        }
        for (std::int64_t t = 0; t < longest; ++t) {
            const std::uint64_t at = static_cast<std::uint64_t>(t) * step;
            for (int g = 0; g < pending; ++g)
                if (t < counts[g]) buffers[g * bufferCells + win[g].m + t] = Load<T>(data + offsets[g] + at);
        }
        for (int g = 0; g < pending; ++g) {
            T* line = buffers.get() + g * bufferCells + win[g].m;
            Extend<T>(line, 1, counts[g], win[g].m, win[g].after, edge);
            op(buffers.get() + g * bufferCells, data, offsets[g], counts[g], step, win[g].w);
        }
        pending = 0;
    };
    auto add = [&](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t nyz) {
        std::int64_t n = nyz;
        if (dx == 1) n = std::min(n, X - x);
        else if (dx == -1) n = std::min(n, x + 1);
        offsets[pending] = static_cast<std::uint64_t>(x * sx + y * sy + z * sz);
        counts[pending] = n;
        if (++pending == G) flush();
    };

    for (std::int64_t z = 0; z < Z; ++z) {
        const bool zOut = (z - dz < 0) || (z - dz >= Z);
        std::int64_t nz = std::numeric_limits<std::int64_t>::max();
        if (dz == 1) nz = Z - z;
        else if (dz == -1) nz = z + 1;
        for (std::int64_t y = 0; y < Y; ++y) {
            const bool yOut = (y - dy < 0) || (y - dy >= Y);
            std::int64_t nyz = nz;
            if (dy == 1) nyz = std::min(nyz, Y - y);
            else if (dy == -1) nyz = std::min(nyz, y + 1);
            if (zOut || yOut) {
                for (std::int64_t x = 0; x < X; ++x) add(x, y, z, nyz);
            } else if (dx == 1) {
                add(0, y, z, nyz);
            } else if (dx == -1) {
                add(X - 1, y, z, nyz);
            }
        }
    }
    if (pending) flush();
}

}  // namespace TELV::Algo::Lines
