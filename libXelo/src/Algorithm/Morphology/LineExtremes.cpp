#include "Xelo/Algorithm/Morphology/LineExtremes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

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
// order, for i < count.
template <class T, bool Minimum>
inline void ExtremeOfRows(T* __restrict out, const T* const* sources, int K, std::int64_t count) {
    using E = StExtreme<T, Minimum>;
    const T start = E::Start();
    const T* __restrict s0 = sources[0];
    for (std::int64_t i = 0; i < count; ++i) out[i] = E::Pick(s0[i], start);
    for (int k = 1; k < K; ++k) {
        const T* __restrict s = sources[k];
        for (std::int64_t i = 0; i < count; ++i) out[i] = E::Pick(s[i], out[i]);
    }
}

template <class T, bool Minimum>
class CExtremeSweep {
public:
    CExtremeSweep(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, int direction,
                  std::int64_t length, int placement)
        : m_X(size[0]), m_Y(size[1]), m_Z(size[2] <= 1 ? 1 : size[2]), m_sy(stride[1]),
          m_sz(size[2] <= 1 ? 0 : stride[2]), m_data(data), m_dx(Lines::c_nStep[direction][0]),
          m_dy(Lines::c_nStep[direction][1]), m_dz(Lines::c_nStep[direction][2]), m_L(length),
          m_placement(placement) {
        // The window of a line at least as long as the segment.
        const std::int64_t h = m_L / 2;
        m_m = (placement == 0 && m_L % 2 == 0) ? h - 1 : h;
        m_r = m_L - 1 - m_m;
        // Planes still read after being overwritten: those within the
        // window's reach behind the current plane.
        m_S = (m_dz != 0 && m_Z > 1) ? std::max(m_m, m_r) + 1 : 1;
        m_plane = m_X * m_Y;
        m_ring.reset(new T[static_cast<std::size_t>(m_S * m_plane)]);
    }

    void Run() {
        for (m_z = 0; m_z < m_Z; ++m_z) {
            T* slot = m_ring.get() + (m_z % m_S) * m_plane;
            for (std::int64_t y = 0; y < m_Y; ++y)
                std::memcpy(slot + y * m_X, ImageRow(m_z, y), static_cast<std::size_t>(m_X) * sizeof(T));
            TELV::Simd::Run([this] { Plane(); });
        }
    }

private:
    using E = StExtreme<T, Minimum>;

    T* ImageRow(std::int64_t z, std::int64_t y) const {
        return reinterpret_cast<T*>(m_data + z * m_sz + y * m_sy);
    }

    // Row y of the input plane q (q within the window's reach of m_z): the
    // ring's copy for planes up to the current one, the image beyond.
    const T* InputRow(std::int64_t q, std::int64_t y) const {
        if (q <= m_z) return m_ring.get() + (q % m_S) * m_plane + y * m_X;
        return ImageRow(q, y);
    }

    // The reflected line window of one pixel, cell by cell.
    T EdgePixel(std::int64_t x, std::int64_t y) const {
        std::int64_t back = std::numeric_limits<std::int64_t>::max(), ahead = back;
        const auto axis = [&](std::int64_t c, std::int64_t N, std::int64_t d) {
            if (d == 1) {
                back = std::min(back, c);
                ahead = std::min(ahead, N - 1 - c);
            } else if (d == -1) {
                back = std::min(back, N - 1 - c);
                ahead = std::min(ahead, c);
            }
        };
        axis(x, m_X, m_dx);
        axis(y, m_Y, m_dy);
        axis(m_z, m_Z, m_dz);
        const std::int64_t n = back + ahead + 1, j = back;
        std::int64_t w = m_L, h = m_L / 2;
        if (2 * n + (m_L % 2) < m_L) {
            w = 2 * n + (m_L % 2);
            h = n;
        }
        const std::int64_t m = (m_placement == 0 && w % 2 == 0) ? h - 1 : h;
        T acc = E::Start();
        for (std::int64_t q = j - m; q < j - m + w; ++q) {
            const std::int64_t t = Lines::Source(q, n, Lines::c_nReflectiveDoubleEdge) - j;
            acc = E::Pick(InputRow(m_z + t * m_dz, y + t * m_dy)[x + t * m_dx], acc);
        }
        return acc;
    }

    void Plane() const {
        const std::int64_t X = m_X, Y = m_Y, Z = m_Z, z = m_z, m = m_m, r = m_r;
        const std::int64_t dx = m_dx, dy = m_dy, dz = m_dz;
        const int K = static_cast<int>(m + r + 1);
        // Columns whose window stays inside the row's x extent.
        std::int64_t x0 = 0, x1 = X;
        if (dx == 1) {
            x0 = m;
            x1 = X - r;
        } else if (dx == -1) {
            x0 = r;
            x1 = X - m;
        }
        const bool zInside = z - m * dz >= 0 && z - m * dz < Z && z + r * dz >= 0 && z + r * dz < Z;
        const T* sources[2 * c_nLongestSegment];
        for (std::int64_t y = 0; y < Y; ++y) {
            T* out = ImageRow(z, y);
            const bool inside = zInside && x0 < x1 && y - m * dy >= 0 && y - m * dy < Y && y + r * dy >= 0 &&
                                y + r * dy < Y;
            if (!inside) {
                for (std::int64_t x = 0; x < X; ++x) out[x] = EdgePixel(x, y);
                continue;
            }
            for (int i = 0; i < K; ++i) {
                const std::int64_t k = i - m;
                sources[i] = InputRow(z + k * dz, y + k * dy) + (x0 + k * dx);
            }
            ExtremeOfRows<T, Minimum>(out + x0, sources, K, x1 - x0);
            for (std::int64_t x = 0; x < x0; ++x) out[x] = EdgePixel(x, y);
            for (std::int64_t x = x1; x < X; ++x) out[x] = EdgePixel(x, y);
        }
    }

    const std::int64_t m_X, m_Y, m_Z, m_sy, m_sz;
    unsigned char* const m_data;
    const std::int64_t m_dx, m_dy, m_dz, m_L;
    const int m_placement;
    std::int64_t m_m = 0, m_r = 0, m_S = 1, m_plane = 0, m_z = 0;
    std::unique_ptr<T[]> m_ring;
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
