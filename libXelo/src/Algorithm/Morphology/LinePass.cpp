#include "Xelo/Algorithm/Morphology/LinePass.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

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

// An integer value of the line as the running sums see it.
template <class T>
inline std::int64_t SumValue(T v) {
    return static_cast<std::int64_t>(v);
}

// The float with the bits 7EFFFFFF.
inline float HalfLargestFloat() {
    const std::uint32_t bits = 0x7EFFFFFFu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct StLineWindow {
    std::int64_t w, h, m;
};

inline StLineWindow Window(std::int64_t n, std::int64_t L, int placement) {
    StLineWindow r;
    if (2 * n + (L % 2) < L) {
        r.w = 2 * n + (L % 2);
        r.h = n;
    } else {
        r.w = L;
        r.h = L / 2;
    }
    r.m = (placement == 0 && r.w % 2 == 0) ? r.h - 1 : r.h;
    return r;
}

}  // namespace

template <class T>
void FillLineBuffer(T* buffer, const unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                    std::int64_t m, std::int64_t h) {
    T* line = buffer + m;
    const unsigned char* p = data + offset;
    for (std::int64_t t = 0; t < n; ++t, p += step) line[t] = Load<T>(p);
    for (std::int64_t k = 1; k <= m; ++k) line[-k] = line[k - 1];
    for (std::int64_t t = n; t < n + h; ++t) line[t] = line[2 * n - 1 - t];
}

namespace LineOps {
template <class T> int ErodeLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int DilateLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
}  // namespace LineOps

namespace {

// The window minimum (maximum) of a whole group of lines of equal length at
// once, lines side by side in a transposed buffer (entry k of line g at
// k * G + g), so that one step handles G pixels. Gives what ErodeLine
// (DilateLine) gives: the extreme over the window, starting from the largest
// (smallest) finite value, NaN never taken.
template <class T, int G, bool Erode>
void GroupExtreme(const T* tb, unsigned char* data, const std::uint64_t* offsets, std::int64_t n, std::uint64_t step,
                  std::int64_t w, bool contiguous) {
    const T start = Erode ? Limits<T>::Largest() : Limits<T>::Smallest();
    for (std::int64_t j = 0; j < n; ++j) {
        T acc[G];
        for (int g = 0; g < G; ++g) acc[g] = start;
        for (std::int64_t k = 0; k < w; ++k) {
            const T* row = tb + (j + k) * G;
            for (int g = 0; g < G; ++g) {
                if constexpr (Erode) acc[g] = row[g] < acc[g] ? row[g] : acc[g];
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

}  // namespace

template <class T>
int LinePass(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, std::uint64_t direction,
             std::int64_t length, int placement, int /*edgeTreatment*/, LineOperation<T> op) {
    if (direction > 12) return -1;
    const std::int64_t X = size[0], Y = size[1];
    std::int64_t Z = size[2];
    const std::int64_t sx = stride[0], sy = stride[1];
    std::int64_t sz = stride[2];
    if (Z <= 1) {
        Z = 1;
        sz = 0;
    }
    if (X <= 0 || Y <= 0 || length < 1) return 0;
    const std::int64_t dx = CStructElement::s_nStep[direction][0];
    const std::int64_t dy = CStructElement::s_nStep[direction][1];
    const std::int64_t dz = CStructElement::s_nStep[direction][2];
    const std::uint64_t step = static_cast<std::uint64_t>(dx * sx + dy * sy + dz * sz);
    const std::int64_t bufLen = std::max({X, Y, Z}) + 3 * length;

    // Lines are handled in groups whose pixels are read side by side, so that
    // lines across the memory order share their cache lines.
    constexpr int G = 16;
    std::unique_ptr<T[]> buffers(new T[static_cast<std::size_t>(G * bufLen)]());
    std::uint64_t offsets[G];
    std::int64_t counts[G];
    int pending = 0;

    // Grey erosion and dilation of full groups of equally long lines run
    // side by side (the axis directions, and most lines of the others).
    constexpr bool groupable = !std::is_same_v<T, bool>;
    const int groupOp = !groupable ? 0
                        : op == &LineOps::ErodeLine<T> ? 1
                        : op == &LineOps::DilateLine<T> ? 2
                                                         : 0;
    std::unique_ptr<T[]> transposed;
    if (groupOp) transposed.reset(new T[static_cast<std::size_t>(G * bufLen)]());

    auto flush = [&]() {
        if (groupOp && pending == G) {
            bool equal = true, contiguous = true;
            for (int g = 1; g < G; ++g) {
                equal = equal && counts[g] == counts[0];
                contiguous = contiguous && offsets[g] == offsets[0] + static_cast<std::uint64_t>(g) * sizeof(T) &&
                             static_cast<std::uint64_t>(sx) == sizeof(T);
            }
            if (equal) {
                const StLineWindow win = Window(counts[0], length, placement);
                const std::int64_t n = counts[0];
                T* tb = transposed.get() + win.m * G;
                for (std::int64_t t = 0; t < n; ++t) {
                    const std::uint64_t at = static_cast<std::uint64_t>(t) * step;
                    if (contiguous) {
                        std::memcpy(tb + t * G, data + offsets[0] + at, G * sizeof(T));
                    } else {
                        for (int g = 0; g < G; ++g) tb[t * G + g] = Load<T>(data + offsets[g] + at);
                    }
                }
                for (std::int64_t k = 1; k <= win.m; ++k) std::memcpy(tb - k * G, tb + (k - 1) * G, G * sizeof(T));
                for (std::int64_t t = n; t < n + win.h; ++t)
                    std::memcpy(tb + t * G, tb + (2 * n - 1 - t) * G, G * sizeof(T));
                if (groupOp == 1)
                    GroupExtreme<T, G, true>(transposed.get(), data, offsets, n, step, win.w, contiguous);
                else
                    GroupExtreme<T, G, false>(transposed.get(), data, offsets, n, step, win.w, contiguous);
                pending = 0;
                return;
            }
        }
        StLineWindow win[G];
        std::int64_t longest = 0;
        for (int g = 0; g < pending; ++g) {
            win[g] = Window(counts[g], length, placement);
            longest = std::max(longest, counts[g]);
        }
        for (std::int64_t t = 0; t < longest; ++t) {
            const std::uint64_t at = static_cast<std::uint64_t>(t) * step;
            for (int g = 0; g < pending; ++g)
                if (t < counts[g]) buffers[g * bufLen + win[g].m + t] = Load<T>(data + offsets[g] + at);
        }
        for (int g = 0; g < pending; ++g) {
            T* line = buffers.get() + g * bufLen + win[g].m;
            const std::int64_t n = counts[g];
            for (std::int64_t k = 1; k <= win[g].m; ++k) line[-k] = line[k - 1];
            for (std::int64_t t = n; t < n + win[g].h; ++t) line[t] = line[2 * n - 1 - t];
            op(buffers.get() + g * bufLen, data, offsets[g], n, step, win[g].w);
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
    return 0;
}

template <class T>
void RunLinePasses(TELV::CImage& image, CStructElement element, int placement, int edgeTreatment,
                   LineOperation<T> op) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    std::int64_t size[3] = {s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1};
    std::int64_t stride[3] = {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0};
    unsigned char* data = image.Buffer().Ptr();
    for (int i = 0; i < CStructElement::c_nDirections; ++i)
        if (element.m_nLength[i] > 1)
            LinePass<T>(size, stride, data, static_cast<std::uint64_t>(i), element.m_nLength[i], placement,
                        edgeTreatment, op);
}

namespace LineOps {

// The binary line operations: a running count of the set pixels in the
// window of w; "set" tells from the count whether the output pixel is set.
template <class T, class Set>
int CountingLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w, Set set) {
    std::int64_t s = 0;
    for (std::int64_t i = 0; i < w - 1; ++i) s += static_cast<std::int64_t>(b[i]);
    unsigned char* p = data + offset;
    for (std::int64_t j = 0; j < n; ++j, p += step) {
        s += static_cast<std::int64_t>(b[j + w - 1]);
        Store<T>(p, static_cast<T>(set(s) ? 1 : 0));
        s -= static_cast<std::int64_t>(b[j]);
    }
    return 0;
}

template <class T>
int ErodeLineBinary(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                    std::int64_t w) {
    return CountingLine(b, data, offset, n, step, w, [w](std::int64_t s) { return s == w; });
}

template <class T>
int DilateLineBinary(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                     std::int64_t w) {
    return CountingLine(b, data, offset, n, step, w, [](std::int64_t s) { return s > 0; });
}

// Running extreme that remembers where it lies and rescans the window only
// when it leaves. Better(a, b): a replaces b.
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
int ErodeLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
              std::int64_t w) {
    RunningExtreme<T>(b, data, offset, n, step, w, Limits<T>::Largest(), [](T a, T c) { return a < c; });
    return 0;
}

template <class T>
int DilateLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
               std::int64_t w) {
    RunningExtreme<T>(b, data, offset, n, step, w, Limits<T>::Smallest(), [](T a, T c) { return a > c; });
    return 0;
}

template <class T>
int MeanLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
             std::int64_t w) {
    unsigned char* p = data + offset;
    if constexpr (std::is_floating_point_v<T>) {
        // Float means in double precision. A window [j, j + w - 1] is the
        // tail of one block of w entries plus the head of the next, so each
        // sum comes from a suffix and a prefix sum of the blocks: no running
        // subtraction, hence no rounding left behind by a large value that
        // has left the window, and a NaN or infinity reaches only the windows
        // that hold it.
        const std::int64_t len = n + w - 1;
        thread_local std::vector<double> prefix, suffix;
        prefix.resize(static_cast<std::size_t>(len));
        suffix.resize(static_cast<std::size_t>(len));
        for (std::int64_t start = 0; start < len; start += w) {
            const std::int64_t end = std::min(start + w, len);
            double s = 0.0;
            for (std::int64_t k = start; k < end; ++k) prefix[k] = s += static_cast<double>(b[k]);
            s = 0.0;
            for (std::int64_t k = end - 1; k >= start; --k) suffix[k] = s += static_cast<double>(b[k]);
        }
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            const double sum = j % w == 0 ? suffix[j] : suffix[j] + prefix[j + w - 1];
            Store<T>(p, static_cast<T>(sum / static_cast<double>(w)));
        }
        return 0;
    } else {
        std::int64_t s = 0;
        for (std::int64_t i = 0; i < w - 1; ++i) s += SumValue(b[i]);
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            s += SumValue(b[j + w - 1]);
            Store<T>(p, static_cast<T>(s / w));
            s -= SumValue(b[j]);
        }
        return 0;
    }
}

template <class T>
int BinomialLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w) {
    // Row w - 1 of Pascal's triangle.
    std::vector<std::int64_t> weight(static_cast<std::size_t>(w), 0);
    weight[0] = 1;
    for (std::int64_t r = 1; r < w; ++r)
        for (std::int64_t k = r; k > 0; --k) weight[k] += weight[k - 1];
    std::int64_t total = 0;
    for (auto v : weight) total += v;
    unsigned char* p = data + offset;
    if constexpr (std::is_floating_point_v<T>) {
        // Float: the weighted mean in double precision (the weights of the
        // accepted window lengths are exact in a double).
        const std::vector<double> fw(weight.begin(), weight.end());
        const double dtotal = static_cast<double>(total);
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            double s = 0.0;
            for (std::int64_t k = 0; k < w; ++k) s += fw[k] * static_cast<double>(b[j + k]);
            Store<T>(p, static_cast<T>(s / dtotal));
        }
    } else {
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            std::int64_t s = 0;
            for (std::int64_t k = 0; k < w; ++k) s += weight[k] * static_cast<std::int64_t>(b[j + k]);
            Store<T>(p, static_cast<T>(s / total));
        }
    }
    return 0;
}

template <class T>
int ProbeLineVisit(const T*, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                   std::int64_t) {
    unsigned char* p = data + offset;
    for (std::int64_t j = 0; j < n; ++j, p += step) {
        const T v = Load<T>(p);
        if constexpr (std::is_same_v<T, bool>) {
            Store<T>(p, v);
        } else if constexpr (std::is_floating_point_v<T>) {
            Store<T>(p, v == -FLT_MAX ? HalfLargestFloat() : FLT_MAX);
        } else {
            Store<T>(p, v == 0 ? static_cast<T>(Limits<T>::Largest() / 2) : Limits<T>::Largest());
        }
    }
    return 0;
}

template <class T>
int ProbeLineBuffer(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                    std::int64_t) {
    unsigned char* p = data + offset;
    for (std::int64_t j = 0; j < n; ++j, p += step) {
        const bool equal = Load<T>(p) == b[j];
        if constexpr (std::is_same_v<T, bool>) {
            Store<T>(p, !equal);
        } else if constexpr (std::is_floating_point_v<T>) {
            Store<T>(p, equal ? HalfLargestFloat() : FLT_MAX);
        } else {
            Store<T>(p, equal ? static_cast<T>(Limits<T>::Largest() / 2) : Limits<T>::Largest());
        }
    }
    return 0;
}

}  // namespace LineOps

#define XELO_LINEPASS_INSTANCES(T)                                                                                \
    template int LinePass<T>(const std::int64_t[3], const std::int64_t[3], unsigned char*, std::uint64_t,           \
                             std::int64_t, int, int, LineOperation<T>);                                              \
    template void RunLinePasses<T>(TELV::CImage&, CStructElement, int, int, LineOperation<T>);                       \
    template void FillLineBuffer<T>(T*, const unsigned char*, std::uint64_t, std::int64_t, std::uint64_t,            \
                                    std::int64_t, std::int64_t);                                                     \
    template int LineOps::ProbeLineVisit<T>(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t,    \
                                            std::int64_t);                                                           \
    template int LineOps::ProbeLineBuffer<T>(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t,   \
                                             std::int64_t);

#define XELO_LINEOP_INSTANCE(NAME, T) \
    template int LineOps::NAME<T>(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);

XELO_LINEPASS_INSTANCES(bool)
XELO_LINEPASS_INSTANCES(std::uint8_t)
XELO_LINEPASS_INSTANCES(std::uint16_t)
XELO_LINEPASS_INSTANCES(std::uint32_t)
XELO_LINEPASS_INSTANCES(float)
XELO_LINEOP_INSTANCE(ErodeLineBinary, bool)
XELO_LINEOP_INSTANCE(ErodeLineBinary, std::uint8_t)
XELO_LINEOP_INSTANCE(DilateLineBinary, bool)
XELO_LINEOP_INSTANCE(DilateLineBinary, std::uint8_t)
XELO_LINEOP_INSTANCE(ErodeLine, std::uint8_t)
XELO_LINEOP_INSTANCE(ErodeLine, std::uint16_t)
XELO_LINEOP_INSTANCE(ErodeLine, std::uint32_t)
XELO_LINEOP_INSTANCE(ErodeLine, float)
XELO_LINEOP_INSTANCE(DilateLine, std::uint8_t)
XELO_LINEOP_INSTANCE(DilateLine, std::uint16_t)
XELO_LINEOP_INSTANCE(DilateLine, std::uint32_t)
XELO_LINEOP_INSTANCE(DilateLine, float)
XELO_LINEOP_INSTANCE(MeanLine, std::uint8_t)
XELO_LINEOP_INSTANCE(MeanLine, std::uint16_t)
XELO_LINEOP_INSTANCE(MeanLine, std::uint32_t)
XELO_LINEOP_INSTANCE(MeanLine, float)
XELO_LINEOP_INSTANCE(BinomialLine, std::uint8_t)
XELO_LINEOP_INSTANCE(BinomialLine, std::uint16_t)
XELO_LINEOP_INSTANCE(BinomialLine, std::uint32_t)
XELO_LINEOP_INSTANCE(BinomialLine, float)

}  // namespace Xelo
