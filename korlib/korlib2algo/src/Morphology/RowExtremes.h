// The window minimum and maximum of the line passes (LinePasses.h) along the
// thirteen directions, computed plane by plane across whole rows instead of
// line by line: the core that the Xelo line passes and the Zarn
// structuring-element morphology share for their minimum and maximum. Each
// library describes a direction by its own window rule (the window of a line
// of n pixels, as Lines::Pass takes it) and edge rule, and keeps its own
// checks, fallbacks and progress around the sweep.
//
//   TELV::Algo::Lines::StRowDirection d;
//   if (d.Make(direction, length, TELV::Algo::Lines::c_nReflectiveDoubleEdge, window, Z) &&
//       TELV::Algo::Lines::ExtremeRows<std::uint8_t>(size, stride, data, &d, 1, true)) { /* done */ }
//
// The result of every pixel equals, bit for bit, that of Lines::Pass with
// the same window and edge rule and the minimum or maximum kernel: the
// extreme over the cells of the pixel's window in the extended line, in the
// buffer's order, starting from the largest (smallest) finite value and
// taking a cell only when it is strictly better, so that of equal values (0
// and -0) the first in the buffer order wins and a NaN never does.
//
// Where the whole window of a pixel lies on its line, the window is the
// pixel's neighbours p + k * step, k = -m .. r, in the image: the extreme of
// those rows, shifted by k along x, is taken over whole rows at once (on the
// widest vector unit of the CPU). The pixels whose window leaves the line
// (a few rows and columns at the faces) read their cells from a table of the
// windows per line reach. The passes work in place: the input planes still
// needed after being overwritten are kept in a ring of plane copies. Several
// directions run as one sweep, each writing its output planes to a ring that
// the next reads, so that no intermediate image is written and read back.
//
// Edge rules covered: 2 (zeros), 5 (mirrored about the end pixel) and 6
// (the end pixel repeated); the periodic rule 3 reads the far end of a line
// and stays with Lines::Pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2core/Simd/VectorUnits.h"

namespace TELV::Algo::Lines {

// The longest window the row sweep takes.
constexpr std::int64_t c_nLongestRowWindow = 32;

// A window cell outside the line that holds zero (rule 2).
constexpr std::int64_t c_nZeroCell = std::numeric_limits<std::int64_t>::min() / 4;

// One direction of a sweep. A pixel's window, read from its extended line,
// is a sequence of offsets t along the direction (cell by cell, in the
// buffer's order; c_nZeroCell for a zero) that depends only on how far the
// line reaches behind and ahead of the pixel, each counted up to a cap (cb <=
// capB behind, ca <= capA ahead): beyond the caps the window lies on the
// line on that side, its reflection does not reach the other end and the
// window is not clamped. Along a row those reaches are the same for every
// pixel whose reach across x is beyond the caps, so such runs of a row take
// the extreme of shifted rows; the few pixels near the x faces go one by one.
struct StRowDirection {
    std::int64_t dx = 0, dy = 0, dz = 0, L = 1, m = 0, r = 0;
    std::int64_t capB = 0, capA = 0;
    std::int64_t D = 0;      // the farthest offset of any window (and cap)
    std::int64_t reach = 0;  // planes read behind and ahead (D along z, else 0)
    bool zeros = false;      // some window holds zero cells
    std::vector<std::int64_t> sequences;  // per (cb, ca): up to L offsets
    std::vector<int> counts;              // per (cb, ca): the window's cells

    // A direction (0 .. 12) with a segment of `length` pixels; window(n) is
    // the window of a line of n pixels. False for an edge rule or a window
    // the sweep does not take (then nothing is to be swept).
    template <class WindowOf>
    bool Make(int direction, std::int64_t length, int edge, WindowOf window, std::int64_t Z) {
        if (direction < 0 || direction >= c_nDirections || length < 1 || length > c_nLongestRowWindow) return false;
        if (edge != c_nEmbedded && edge != c_nReflective && edge != c_nReflectiveDoubleEdge) return false;
        dx = c_nStep[direction][0];
        dy = c_nStep[direction][1];
        dz = c_nStep[direction][2];
        // The window of a line long enough for no clamping.
        const StWindow full = window(2 * length + 2);
        if (full.w != length || full.m < 0 || full.m >= full.w) return false;
        L = full.w;
        m = full.m;
        r = L - 1 - m;
        // Mirrored about the end pixel, a window leaving the line by k cells
        // reads k cells into it: both caps are the farther reach.
        capB = edge == c_nReflective ? std::max(m, r) : m;
        capA = edge == c_nReflective ? std::max(m, r) : r;
        D = std::max(capB, capA);
        reach = (dz != 0 && Z > 1) ? D : 0;
        zeros = false;
        sequences.assign(static_cast<std::size_t>((capB + 1) * (capA + 1) * L), 0);
        counts.assign(static_cast<std::size_t>((capB + 1) * (capA + 1)), 0);
        // The line pass's window on a line of cb + ca + 1 pixels, at pixel cb.
        for (std::int64_t cb = 0; cb <= capB; ++cb)
            for (std::int64_t ca = 0; ca <= capA; ++ca) {
                const std::int64_t n = cb + ca + 1, j = cb;
                const StWindow win = window(n);
                if (win.w < 1 || win.w > L) return false;
                const std::size_t e = static_cast<std::size_t>(cb * (capA + 1) + ca);
                counts[e] = static_cast<int>(win.w);
                for (std::int64_t i = 0; i < win.w; ++i) {
                    const std::int64_t q = j - win.m + i;
                    std::int64_t t;
                    if (q >= 0 && q < n) t = q - j;
                    else if (edge == c_nEmbedded) t = c_nZeroCell, zeros = true;
                    else t = Source(q, n, edge) - j;
                    sequences[e * static_cast<std::size_t>(L) + static_cast<std::size_t>(i)] = t;
                }
            }
        return true;
    }
};

namespace RowImpl {

template <class T, bool Minimum>
struct StExtreme {
    static constexpr T Start() { return Minimum ? Limits<T>::Largest() : Limits<T>::Smallest(); }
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
// rows[u] with rows strides[u] pixels apart; zeros is a row of zeros as long
// as a row (for windows with zero cells).
template <class T>
struct StPlanes {
    const T* const* rows;
    const std::int64_t* strides;
    const T* zeros;
};

// Output plane z (rows outStride pixels apart) of one direction.
template <class T, bool Minimum>
void ExtremePlane(const StRowDirection& d, std::int64_t X, std::int64_t Y, std::int64_t Z, std::int64_t z,
                  StPlanes<T> in, T* out0, std::int64_t outStride) {
    using E = StExtreme<T, Minimum>;
    const std::int64_t capB = d.capB, capA = d.capA, L = d.L, dx = d.dx, dy = d.dy, dz = d.dz;
    const std::int64_t* sequences = d.sequences.data();
    const int* counts = d.counts.data();
    // Offset t of row y: the row's first pixel in input plane z + t * dz.
    const auto inputRow = [&](std::int64_t t, std::int64_t y) {
        const std::int64_t u = t * dz;
        return in.rows[u] + (y + t * dy) * in.strides[u];
    };
    // Columns whose reach across x is beyond the caps.
    std::int64_t xa = 0, xb = X;
    if (dx == 1) {
        xa = capB;
        xb = X - capA;
    } else if (dx == -1) {
        xa = capA;
        xb = X - capB;
    }
    xa = std::min(xa, X);
    xb = std::max(xb, xa);
    std::int64_t zBack = c_nFar, zAhead = c_nFar;
    Reach(z, Z, dz, zBack, zAhead);
    const T* sources[c_nLongestRowWindow];
    for (std::int64_t y = 0; y < Y; ++y) {
        T* out = out0 + y * outStride;
        std::int64_t back = zBack, ahead = zAhead;
        Reach(y, Y, dy, back, ahead);
        const auto pixel = [&](std::int64_t x) {
            std::int64_t b = back, a = ahead;
            Reach(x, X, dx, b, a);
            const std::int64_t e = std::min(b, capB) * (capA + 1) + std::min(a, capA);
            const std::int64_t* seq = sequences + e * L;
            T acc = E::Start();
            for (int i = 0; i < counts[e]; ++i) {
                const std::int64_t t = seq[i];
                acc = E::Pick(t == c_nZeroCell ? T(0) : inputRow(t, y)[x + t * dx], acc);
            }
            out[x] = acc;
        };
        for (std::int64_t x = 0; x < xa; ++x) pixel(x);
        if (xa < xb) {
            const std::int64_t e = std::min(back, capB) * (capA + 1) + std::min(ahead, capA);
            const std::int64_t* seq = sequences + e * L;
            const int K = counts[e];
            for (int i = 0; i < K; ++i)
                sources[i] = seq[i] == c_nZeroCell ? in.zeros : inputRow(seq[i], y) + (xa + seq[i] * dx);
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
                     const StRowDirection* directions, int count)
        : m_X(size[0]), m_Y(size[1]), m_Z(size[2] <= 1 ? 1 : size[2]), m_sy(stride[1]),
          m_sz(size[2] <= 1 ? 0 : stride[2]), m_data(data), m_dirs(directions), m_count(count) {
        m_plane = m_X * m_Y;
        std::int64_t lag = 0, slots = m_dirs[0].reach + 1;
        bool zeros = false;
        for (int s = 0; s < m_count; ++s) {
            lag += m_dirs[s].reach;
            m_lag.push_back(lag);
            // The ring of copies before the first direction, then the output
            // ring of each direction but the last: the next one's window.
            const std::int64_t ring = s == 0 ? slots : 2 * m_dirs[s].reach + 1;
            m_ringSlots.push_back(ring);
            m_ringOffset.push_back(m_total);
            m_total += ring;
            zeros = zeros || m_dirs[s].zeros;
        }
        m_ring.reset(new T[static_cast<std::size_t>(m_total * m_plane)]);
        if (zeros) m_zeros.assign(static_cast<std::size_t>(m_X), T(0));
        std::int64_t D = 0;
        for (int s = 0; s < m_count; ++s) D = std::max(D, m_dirs[s].D);
        m_D = D;
        m_rows.assign(static_cast<std::size_t>(2 * D + 1), nullptr);
        m_strides.assign(static_cast<std::size_t>(2 * D + 1), 0);
    }

    // Planes the pipeline of these directions holds in its rings.
    static std::int64_t RingPlanes(const StRowDirection* directions, int count) {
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
                const StRowDirection& d = m_dirs[s];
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
                const StPlanes<T> in{m_rows.data() + m_D, m_strides.data() + m_D, m_zeros.data()};
                const std::int64_t X = m_X, Y = m_Y, Z = m_Z;
                TELV::Simd::Run([&] { ExtremePlane<T, Minimum>(d, X, Y, Z, p, in, out, outStride); });
            }
    }

private:
    T* ImagePlane(std::int64_t z) const { return reinterpret_cast<T*>(m_data + z * m_sz); }

    const std::int64_t m_X, m_Y, m_Z, m_sy, m_sz;
    unsigned char* const m_data;
    const StRowDirection* const m_dirs;
    const int m_count;
    std::int64_t m_plane = 0, m_total = 0, m_D = 0;
    std::vector<std::int64_t> m_lag, m_ringSlots, m_ringOffset;
    std::unique_ptr<T[]> m_ring;
    std::vector<T> m_zeros;
    std::vector<const T*> m_rows;
    std::vector<std::int64_t> m_strides;
};

}  // namespace RowImpl

// The passes of the directions in order (each made by StRowDirection::Make
// with the image's z extent) over an image of the extents size (z extent 1 or
// less: a single slice) and the byte strides stride, in place, as one sweep
// over the planes (or a few, when the planes they keep would exceed a
// budget). Rows must be contiguous (x stride = pixel size) and the other
// strides multiples of it; returns false, changing nothing, for an image laid
// out otherwise or planes so large that a direction's plane copies would
// exceed 64 MiB.
template <class T>
bool ExtremeRows(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                 const StRowDirection* dirs, int count, bool minimum) {
    const std::int64_t t = static_cast<std::int64_t>(sizeof(T));
    if (stride[0] != t || stride[1] % t != 0 || (size[2] > 1 && stride[2] % t != 0) ||
        reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0)
        return false;
    const std::int64_t planeBytes = size[0] * size[1] * t;
    for (int s = 0; s < count; ++s)
        if ((dirs[s].reach + 1) * planeBytes > RowImpl::c_nLargestRingBytes) return false;
    if (size[0] <= 0 || size[1] <= 0 || count <= 0) return true;
    int first = 0;
    while (first < count) {
        int last = first + 1;
        while (last < count &&
               RowImpl::CExtremePipeline<T, true>::RingPlanes(dirs + first, last + 1 - first) * planeBytes <=
                   RowImpl::c_nPipelineBytes)
            ++last;
        if (minimum) RowImpl::CExtremePipeline<T, true>(size, stride, data, dirs + first, last - first).Run();
        else RowImpl::CExtremePipeline<T, false>(size, stride, data, dirs + first, last - first).Run();
        first = last;
    }
    return true;
}

}  // namespace TELV::Algo::Lines
