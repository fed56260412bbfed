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

// The sweep of one direction. A pixel's window, read from its reflected
// line, is a sequence of offsets t along the direction (cell by cell, in the
// buffer's order) that depends only on how far the line reaches behind and
// ahead of the pixel, each counted up to the window's reach (cb <= m behind,
// ca <= r ahead): beyond that the window lies on the line on that side and a
// longer line changes neither the window nor its reflection at the other end.
// Along a row those reaches are the same for every pixel whose window does
// not leave the image across x, so such runs of a row take the extreme of
// shifted rows; the few pixels near the x faces go one by one.
template <class T, bool Minimum>
class CExtremeSweep {
public:
    CExtremeSweep(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, int direction,
                  std::int64_t length, int placement)
        : m_X(size[0]), m_Y(size[1]), m_Z(size[2] <= 1 ? 1 : size[2]), m_sy(stride[1]),
          m_sz(size[2] <= 1 ? 0 : stride[2]), m_data(data), m_dx(Lines::c_nStep[direction][0]),
          m_dy(Lines::c_nStep[direction][1]), m_dz(Lines::c_nStep[direction][2]), m_L(length) {
        // The window of a line at least as long as the segment.
        const std::int64_t h = m_L / 2;
        m_m = (placement == 0 && m_L % 2 == 0) ? h - 1 : h;
        m_r = m_L - 1 - m_m;
        m_D = std::max(m_m, m_r);
        // Planes still read after being overwritten: those within the
        // window's reach behind the current plane.
        m_S = (m_dz != 0 && m_Z > 1) ? m_D + 1 : 1;
        m_plane = m_X * m_Y;
        m_ring.reset(new T[static_cast<std::size_t>(m_S * m_plane)]);
        // The offset sequences of every pair of reaches: the line pass's
        // window on a line of cb + ca + 1 pixels, at pixel cb.
        m_sequences.assign(static_cast<std::size_t>((m_m + 1) * (m_r + 1) * m_L), 0);
        m_counts.assign(static_cast<std::size_t>((m_m + 1) * (m_r + 1)), 0);
        for (std::int64_t cb = 0; cb <= m_m; ++cb)
            for (std::int64_t ca = 0; ca <= m_r; ++ca) {
                const std::int64_t n = cb + ca + 1, j = cb;
                std::int64_t w = m_L, wh = h;
                if (2 * n + (m_L % 2) < m_L) {
                    w = 2 * n + (m_L % 2);
                    wh = n;
                }
                const std::int64_t wm = (placement == 0 && w % 2 == 0) ? wh - 1 : wh;
                const std::size_t e = static_cast<std::size_t>(cb * (m_r + 1) + ca);
                m_counts[e] = static_cast<int>(w);
                for (std::int64_t i = 0; i < w; ++i)
                    m_sequences[e * static_cast<std::size_t>(m_L) + static_cast<std::size_t>(i)] =
                        Lines::Source(j - wm + i, n, Lines::c_nReflectiveDoubleEdge) - j;
            }
        m_planeRows.assign(static_cast<std::size_t>(2 * m_D + 1), nullptr);
        m_planeStrides.assign(static_cast<std::size_t>(2 * m_D + 1), 0);
    }

    void Run() {
        for (m_z = 0; m_z < m_Z; ++m_z) {
            T* slot = m_ring.get() + (m_z % m_S) * m_plane;
            for (std::int64_t y = 0; y < m_Y; ++y)
                std::memcpy(slot + y * m_X, ImageRow(m_z, y), static_cast<std::size_t>(m_X) * sizeof(T));
            // Input plane z + u: the ring's copy up to the current plane,
            // the image beyond.
            for (std::int64_t u = -m_D; u <= m_D; ++u) {
                const std::int64_t q = m_z + u * (m_dz != 0 ? 1 : 0);
                const std::size_t e = static_cast<std::size_t>(u + m_D);
                if (q < 0 || q >= m_Z) {
                    m_planeRows[e] = nullptr;
                } else if (q <= m_z) {
                    m_planeRows[e] = m_ring.get() + (q % m_S) * m_plane;
                    m_planeStrides[e] = m_X;
                } else {
                    m_planeRows[e] = ImageRow(q, 0);
                    m_planeStrides[e] = m_sy / static_cast<std::int64_t>(sizeof(T));
                }
            }
            TELV::Simd::Run([this] { Plane(); });
        }
    }

private:
    using E = StExtreme<T, Minimum>;
    static constexpr std::int64_t c_nFar = std::numeric_limits<std::int64_t>::max();

    T* ImageRow(std::int64_t z, std::int64_t y) const {
        return reinterpret_cast<T*>(m_data + z * m_sz + y * m_sy);
    }

    // Steps behind (first) and ahead (second) along d from c on an axis of N.
    static void Reach(std::int64_t c, std::int64_t N, std::int64_t d, std::int64_t& back, std::int64_t& ahead) {
        if (d == 1) {
            back = std::min(back, c);
            ahead = std::min(ahead, N - 1 - c);
        } else if (d == -1) {
            back = std::min(back, N - 1 - c);
            ahead = std::min(ahead, c);
        }
    }

    void Plane() const {
        const std::int64_t X = m_X, Y = m_Y, z = m_z, m = m_m, r = m_r, L = m_L;
        const std::int64_t dx = m_dx, dy = m_dy, dz = m_dz, D = m_D;
        const T* const* planeRows = m_planeRows.data() + D;
        const std::int64_t* planeStrides = m_planeStrides.data() + D;
        const std::int64_t* sequences = m_sequences.data();
        const int* counts = m_counts.data();
        // Offset t of row y: the row's first pixel in input plane z + t * dz.
        const auto inputRow = [&](std::int64_t t, std::int64_t y) {
            const std::int64_t u = t * dz;
            return planeRows[u] + (y + t * dy) * planeStrides[u];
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
        Reach(z, m_Z, dz, zBack, zAhead);
        const T* sources[c_nLongestSegment];
        for (std::int64_t y = 0; y < Y; ++y) {
            T* out = ImageRow(z, y);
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

    const std::int64_t m_X, m_Y, m_Z, m_sy, m_sz;
    unsigned char* const m_data;
    const std::int64_t m_dx, m_dy, m_dz, m_L;
    std::int64_t m_m = 0, m_r = 0, m_D = 0, m_S = 1, m_plane = 0, m_z = 0;
    std::unique_ptr<T[]> m_ring;
    std::vector<std::int64_t> m_sequences;
    std::vector<int> m_counts;
    std::vector<const T*> m_planeRows;
    std::vector<std::int64_t> m_planeStrides;
};

}  // namespace

template <class T>
bool ExtremeAlongDirection(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                           int direction, std::int64_t length, int placement, bool minimum) {
    if (direction < 0 || direction >= Lines::c_nDirections || length < 1 || length > c_nLongestSegment) return false;
    const std::int64_t t = static_cast<std::int64_t>(sizeof(T));
    const bool slice = size[2] <= 1;
    if (stride[0] != t || stride[1] % t != 0 || (!slice && stride[2] % t != 0) ||
        reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0)
        return false;
    if (size[0] <= 0 || size[1] <= 0) return true;
    if (minimum) CExtremeSweep<T, true>(size, stride, data, direction, length, placement).Run();
    else CExtremeSweep<T, false>(size, stride, data, direction, length, placement).Run();
    return true;
}

template bool ExtremeAlongDirection<std::uint8_t>(const std::int64_t[3], const std::int64_t[3], unsigned char*, int,
                                                  std::int64_t, int, bool);
template bool ExtremeAlongDirection<std::uint16_t>(const std::int64_t[3], const std::int64_t[3], unsigned char*, int,
                                                   std::int64_t, int, bool);
template bool ExtremeAlongDirection<std::uint32_t>(const std::int64_t[3], const std::int64_t[3], unsigned char*, int,
                                                   std::int64_t, int, bool);
template bool ExtremeAlongDirection<float>(const std::int64_t[3], const std::int64_t[3], unsigned char*, int,
                                           std::int64_t, int, bool);

}  // namespace Xelo
