#include "Xelo/Algorithm/Morphology/LineExtremes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2core/Simd/VectorUnits.h"

namespace Xelo {

namespace {

namespace Lines = TELV::Algo::Lines;

constexpr std::int64_t c_nLongestSegment = 32;

template <class T, bool Minimum>
struct StExtreme {
    static constexpr T Start() { return Minimum ? Lines::Limits<T>::Largest() : Lines::Limits<T>::Smallest(); }
    // v replaces acc only when strictly better (a NaN never does).
    static inline T Pick(T v, T acc) {
        if constexpr (Minimum) return v < acc ? v : acc;
        else return v > acc ? v : acc;
    }
};

// out[i] = extreme of start and sources[0][i], sources[1][i], ... in this
// order, for i < count. Blocks of 128 bytes keep their extremes in registers;
// the last block overlaps the one before rather than running a scalar tail.
template <class T, bool Minimum>
inline void ExtremeOfRows(T* __restrict out, const T* const* sources, int K, std::int64_t count) {
    using E = StExtreme<T, Minimum>;
    constexpr std::int64_t B = 128 / sizeof(T);
    const T start = E::Start();
    if (count < B) {
        const T* __restrict s0 = sources[0];
        for (std::int64_t i = 0; i < count; ++i) out[i] = E::Pick(s0[i], start);
        for (int k = 1; k < K; ++k) {
            const T* __restrict s = sources[k];
            for (std::int64_t i = 0; i < count; ++i) out[i] = E::Pick(s[i], out[i]);
        }
        return;
    }
    const auto block = [&](std::int64_t i) {
        T acc[B];
        const T* __restrict s0 = sources[0] + i;
        for (std::int64_t b = 0; b < B; ++b) acc[b] = E::Pick(s0[b], start);
        for (int k = 1; k < K; ++k) {
            const T* __restrict s = sources[k] + i;
            for (std::int64_t b = 0; b < B; ++b) acc[b] = E::Pick(s[b], acc[b]);
        }
        for (std::int64_t b = 0; b < B; ++b) out[i + b] = acc[b];
    };
    std::int64_t i = 0;
    for (; i + B <= count; i += B) block(i);
    if (i < count) block(count - B);
}

// One direction of a pass. A pixel's window, read from its reflected line,
// is a sequence of offsets t along the direction (cell by cell, in the
// buffer's order) that depends only on how far the line reaches behind and
// ahead of the pixel, each counted up to the window's reach (cb <= m behind,
// ca <= r ahead): beyond that the window lies on the line on that side and a
// longer line changes neither the window nor its reflection at the other end.
// Along a row those reaches are the same for every pixel whose window does
// not leave the image across x, so such runs of a row take the extreme of
// shifted rows; the few pixels near the x faces go one by one.
struct StDirection {
    std::int64_t dx = 0, dy = 0, dz = 0, L = 1, m = 0, r = 0;
    std::int64_t D = 0;      // max(m, r): the farthest offset of any window
    std::int64_t reach = 0;  // planes read behind and ahead (D along z, else 0)
    std::vector<std::int64_t> sequences;  // per (cb, ca): up to L offsets
    std::vector<int> counts;              // per (cb, ca): the window's cells

    StDirection(int direction, std::int64_t length, int placement, std::int64_t Z)
        : dx(Lines::c_nStep[direction][0]), dy(Lines::c_nStep[direction][1]), dz(Lines::c_nStep[direction][2]),
          L(length) {
        // The window of a line at least as long as the segment.
        const std::int64_t h = L / 2;
        m = (placement == 0 && L % 2 == 0) ? h - 1 : h;
        r = L - 1 - m;
        D = std::max(m, r);
        reach = (dz != 0 && Z > 1) ? D : 0;
        // The line pass's window on a line of cb + ca + 1 pixels, at pixel cb.
        sequences.assign(static_cast<std::size_t>((m + 1) * (r + 1) * L), 0);
        counts.assign(static_cast<std::size_t>((m + 1) * (r + 1)), 0);
        for (std::int64_t cb = 0; cb <= m; ++cb)
            for (std::int64_t ca = 0; ca <= r; ++ca) {
                const std::int64_t n = cb + ca + 1, j = cb;
                std::int64_t w = L, wh = h;
                if (2 * n + (L % 2) < L) {
                    w = 2 * n + (L % 2);
                    wh = n;
                }
                const std::int64_t wm = (placement == 0 && w % 2 == 0) ? wh - 1 : wh;
                const std::size_t e = static_cast<std::size_t>(cb * (r + 1) + ca);
                counts[e] = static_cast<int>(w);
                for (std::int64_t i = 0; i < w; ++i)
                    sequences[e * static_cast<std::size_t>(L) + static_cast<std::size_t>(i)] =
                        Lines::Source(j - wm + i, n, Lines::c_nReflectiveDoubleEdge) - j;
            }
    }
};

constexpr std::int64_t c_nFar = std::numeric_limits<std::int64_t>::max();

// Steps behind and ahead along d from c on an axis of N pixels.
inline void Reach(std::int64_t c, std::int64_t N, std::int64_t d, std::int64_t& back, std::int64_t& ahead) {
    if (d == 1) {
        back = std::min(back, c);
        ahead = std::min(ahead, N - 1 - c);
    } else if (d == -1) {
        back = std::min(back, N - 1 - c);
        ahead = std::min(ahead, c);
    }
}

// The input planes of one output plane: plane z + u (u = -D .. D) starts at
// rows[u] with rows strides[u] pixels apart.
template <class T>
struct StPlanes {
    const T* const* rows;
    const std::int64_t* strides;
};

// Output plane z (rows outStride pixels apart) of one direction.
template <class T, bool Minimum>
void ExtremePlane(const StDirection& d, std::int64_t X, std::int64_t Y, std::int64_t Z, std::int64_t z,
                  StPlanes<T> in, T* out0, std::int64_t outStride) {
    using E = StExtreme<T, Minimum>;
    const std::int64_t m = d.m, r = d.r, L = d.L, dx = d.dx, dy = d.dy, dz = d.dz;
    const std::int64_t* sequences = d.sequences.data();
    const int* counts = d.counts.data();
    // Offset t of row y: the row's first pixel in input plane z + t * dz.
    const auto inputRow = [&](std::int64_t t, std::int64_t y) {
        const std::int64_t u = t * dz;
        return in.rows[u] + (y + t * dy) * in.strides[u];
    };
    // Columns whose window does not leave the image across x.
    std::int64_t xa = 0, xb = X;
    if (dx == 1) {
        xa = m;
        xb = X - r;
    } else if (dx == -1) {
        xa = r;
        xb = X - m;
    }
    xa = std::min(xa, X);
    xb = std::max(xb, xa);
    std::int64_t zBack = c_nFar, zAhead = c_nFar;
    Reach(z, Z, dz, zBack, zAhead);
    const T* sources[c_nLongestSegment];
    for (std::int64_t y = 0; y < Y; ++y) {
        T* out = out0 + y * outStride;
        std::int64_t back = zBack, ahead = zAhead;
        Reach(y, Y, dy, back, ahead);
        const auto pixel = [&](std::int64_t x) {
            std::int64_t b = back, a = ahead;
            Reach(x, X, dx, b, a);
            const std::int64_t e = std::min(b, m) * (r + 1) + std::min(a, r);
            const std::int64_t* seq = sequences + e * L;
            T acc = E::Start();
            for (int i = 0; i < counts[e]; ++i) {
                const std::int64_t t = seq[i];
                acc = E::Pick(inputRow(t, y)[x + t * dx], acc);
            }
            out[x] = acc;
        };
        for (std::int64_t x = 0; x < xa; ++x) pixel(x);
        if (xa < xb) {
            const std::int64_t e = std::min(back, m) * (r + 1) + std::min(ahead, r);
            const std::int64_t* seq = sequences + e * L;
            const int K = counts[e];
            for (int i = 0; i < K; ++i) sources[i] = inputRow(seq[i], y) + (xa + seq[i] * dx);
            ExtremeOfRows<T, Minimum>(out + xa, sources, K, xb - xa);
        }
        for (std::int64_t x = xb; x < X; ++x) pixel(x);
    }
}

// Bytes of plane copies a run of passes may hold at once; a longer run of
// directions is split into runs that each sweep the image once.
constexpr std::int64_t c_nPipelineBytes = std::int64_t(24) << 20;
// Plane copies a single direction may hold; images with larger planes keep
// the line-by-line passes, whose buffers hold single lines.
constexpr std::int64_t c_nLargestRingBytes = std::int64_t(64) << 20;

// A run of directions swept over the image once, in place, plane by plane:
// each direction's output planes go to a ring that the next direction reads
// (the last one writes the image), each direction lagging its predecessor by
// the planes it reads ahead. The first direction reads the image, the planes
// it has passed from a ring of copies (the last direction overwrites them).
template <class T, bool Minimum>
class CExtremePipeline {
public:
    CExtremePipeline(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                     const StDirection* directions, int count)
        : m_X(size[0]), m_Y(size[1]), m_Z(size[2] <= 1 ? 1 : size[2]), m_sy(stride[1]),
          m_sz(size[2] <= 1 ? 0 : stride[2]), m_data(data), m_dirs(directions), m_count(count) {
        m_plane = m_X * m_Y;
        std::int64_t lag = 0, slots = m_dirs[0].reach + 1;
        for (int s = 0; s < m_count; ++s) {
            lag += m_dirs[s].reach;
            m_lag.push_back(lag);
            // The ring of copies before the first direction, then the output
            // ring of each direction but the last: the next one's window.
            const std::int64_t ring = s == 0 ? slots : 2 * m_dirs[s].reach + 1;
            m_ringSlots.push_back(ring);
            m_ringOffset.push_back(m_total);
            m_total += ring;
        }
        m_ring.reset(new T[static_cast<std::size_t>(m_total * m_plane)]);
        std::int64_t D = 0;
        for (int s = 0; s < m_count; ++s) D = std::max(D, m_dirs[s].D);
        m_D = D;
        m_rows.assign(static_cast<std::size_t>(2 * D + 1), nullptr);
        m_strides.assign(static_cast<std::size_t>(2 * D + 1), 0);
    }

    // Planes the pipeline of these directions holds in its rings.
    static std::int64_t RingPlanes(const StDirection* directions, int count) {
        std::int64_t total = 0;
        for (int s = 0; s < count; ++s) total += 2 * directions[s].reach + 1;
        return total;
    }

    void Run() {
        const std::int64_t rowStride = m_sy / static_cast<std::int64_t>(sizeof(T));
        for (std::int64_t t = 0; t < m_Z + m_lag.back(); ++t)
            for (int s = 0; s < m_count; ++s) {
                const std::int64_t p = t - m_lag[s];
                if (p < 0 || p >= m_Z) continue;
                const StDirection& d = m_dirs[s];
                // Input ring of direction s: copies of the image (s = 0) or
                // the output of direction s - 1.
                T* ring = m_ring.get() + m_ringOffset[s] * m_plane;
                const std::int64_t slots = m_ringSlots[s];
                if (s == 0) {
                    T* copy = ring + (p % slots) * m_plane;
                    for (std::int64_t y = 0; y < m_Y; ++y)
                        std::memcpy(copy + y * m_X, ImagePlane(p) + y * rowStride,
                                    static_cast<std::size_t>(m_X) * sizeof(T));
                }
                for (std::int64_t u = -m_D; u <= m_D; ++u) {
                    const std::int64_t q = p + (d.dz != 0 ? u : 0);
                    const std::size_t e = static_cast<std::size_t>(u + m_D);
                    if (q < 0 || q >= m_Z || (d.dz != 0 && (u < -d.reach || u > d.reach))) {
                        m_rows[e] = nullptr;
                    } else if (s > 0 || q <= p) {
                        m_rows[e] = ring + (q % slots) * m_plane;
                        m_strides[e] = m_X;
                    } else {
                        m_rows[e] = ImagePlane(q);
                        m_strides[e] = rowStride;
                    }
                }
                T* out = s + 1 == m_count ? ImagePlane(p)
                                          : m_ring.get() + (m_ringOffset[s + 1] + p % m_ringSlots[s + 1]) * m_plane;
                const std::int64_t outStride = s + 1 == m_count ? rowStride : m_X;
                const StPlanes<T> in{m_rows.data() + m_D, m_strides.data() + m_D};
                const std::int64_t X = m_X, Y = m_Y, Z = m_Z;
                TELV::Simd::Run([&] { ExtremePlane<T, Minimum>(d, X, Y, Z, p, in, out, outStride); });
            }
    }

private:
    T* ImagePlane(std::int64_t z) const { return reinterpret_cast<T*>(m_data + z * m_sz); }

    const std::int64_t m_X, m_Y, m_Z, m_sy, m_sz;
    unsigned char* const m_data;
    const StDirection* const m_dirs;
    const int m_count;
    std::int64_t m_plane = 0, m_total = 0, m_D = 0;
    std::vector<std::int64_t> m_lag, m_ringSlots, m_ringOffset;
    std::unique_ptr<T[]> m_ring;
    std::vector<const T*> m_rows;
    std::vector<std::int64_t> m_strides;
};

template <class T>
bool Layout(const std::int64_t size[3], const std::int64_t stride[3], const unsigned char* data) {
    const std::int64_t t = static_cast<std::int64_t>(sizeof(T));
    return stride[0] == t && stride[1] % t == 0 && (size[2] <= 1 || stride[2] % t == 0) &&
           reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0;
}

// Whether every direction alone keeps its plane copies within the limit.
template <class T>
bool RingsFit(const std::int64_t size[3], const std::vector<StDirection>& dirs) {
    const std::int64_t planeBytes = size[0] * size[1] * static_cast<std::int64_t>(sizeof(T));
    for (const StDirection& d : dirs)
        if ((d.reach + 1) * planeBytes > c_nLargestRingBytes) return false;
    return true;
}

// The directions in order, in runs whose rings stay within the budget.
template <class T>
void RunDirections(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                   const std::vector<StDirection>& dirs, bool minimum) {
    if (size[0] <= 0 || size[1] <= 0 || dirs.empty()) return;
    const std::int64_t planeBytes = size[0] * size[1] * static_cast<std::int64_t>(sizeof(T));
    std::size_t first = 0;
    while (first < dirs.size()) {
        std::size_t last = first + 1;
        while (last < dirs.size() &&
               CExtremePipeline<T, true>::RingPlanes(dirs.data() + first, static_cast<int>(last + 1 - first)) *
                       planeBytes <=
                   c_nPipelineBytes)
            ++last;
        const int n = static_cast<int>(last - first);
        if (minimum) CExtremePipeline<T, true>(size, stride, data, dirs.data() + first, n).Run();
        else CExtremePipeline<T, false>(size, stride, data, dirs.data() + first, n).Run();
        first = last;
    }
}

}  // namespace

template <class T>
bool ExtremeAlongDirection(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                           int direction, std::int64_t length, int placement, bool minimum) {
    if (direction < 0 || direction >= Lines::c_nDirections || length < 1 || length > c_nLongestSegment) return false;
    if (!Layout<T>(size, stride, data)) return false;
    const std::int64_t Z = size[2] <= 1 ? 1 : size[2];
    const std::vector<StDirection> dirs{StDirection(direction, length, placement, Z)};
    if (!RingsFit<T>(size, dirs)) return false;
    RunDirections<T>(size, stride, data, dirs, minimum);
    return true;
}

template <class T>
bool ExtremeAlongDirections(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                            const std::int64_t lengths[13], int placement, bool minimum) {
    if (!Layout<T>(size, stride, data)) return false;
    for (int i = 0; i < Lines::c_nDirections; ++i)
        if (lengths[i] > c_nLongestSegment) return false;
    const std::int64_t Z = size[2] <= 1 ? 1 : size[2];
    std::vector<StDirection> dirs;
    for (int i = 0; i < Lines::c_nDirections; ++i)
        if (lengths[i] > 1) dirs.emplace_back(i, lengths[i], placement, Z);
    if (!RingsFit<T>(size, dirs)) return false;
    RunDirections<T>(size, stride, data, dirs, minimum);
    return true;
}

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
