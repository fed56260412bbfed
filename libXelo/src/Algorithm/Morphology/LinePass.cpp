/*
 * Carries a line operation over an image, direction by direction, and supplies the operations
 * themselves. RunLinePasses turns the image into sizes and byte strides and first offers a minimum
 * or maximum to a sweep over all directions at once. When that declines, LinePass runs once per
 * direction, and there too a minimum or maximum gets a whole-row attempt before the line-by-line
 * walk. The walk asks Window how far a line must be extended, and the operation reads the extended
 * copy while it writes into the image, so results never feed back into the same line. The
 * instantiations at the end fix which pixel types exist for each operation.
 */
#include "Xelo/Algorithm/Morphology/LinePass.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "Xelo/Algorithm/Morphology/LineExtremes.h"
#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

namespace Lines = TELV::Algo::Lines;
using Lines::Limits;
using Lines::Load;
using Lines::Store;

// An integer value of the line as the running sums see it.
template <class T>
inline std::int64_t SumValue(T v) {
    // Widening comes before adding, so sums of 32-bit pixels do not wrap in the pixel type.
    return static_cast<std::int64_t>(v);
}

// The float with the bits 7EFFFFFF.
inline float HalfLargestFloat() {
    // This is exactly FLT_MAX / 2: the same mantissa with an exponent one lower. ProbeValues in
    // Morphology.cpp builds the same bits, and the self-test compares the two for equality, so
    // they must change together.
    const std::uint32_t bits = 0x7EFFFFFFu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Window length w, margin h behind the line and margin m in front of it. For every case m + h is
// at least w - 1, which is what the last window of a line needs.
struct StLineWindow {
    std::int64_t w, h, m;
};

inline StLineWindow Window(std::int64_t n, std::int64_t L, int placement) {
    StLineWindow r;
    // Keeps both margins at n or less, because one reflection can supply only n values. With n = 3
    // and L = 10, 6 < 10 gives w = 6 and h = 3; with L = 9, 7 < 9 gives w = 7 and h = 3; with L =
    // 7 the segment fits and stays as it is.
    if (2 * n + (L % 2) < L) {
        r.w = 2 * n + (L % 2);
        r.h = n;
    } else {
        r.w = L;
        r.h = L / 2;
    }
    // An even window has no middle pixel, so m decides the side it leans to. For w = 4, placement
    // 0 gives m = 1 and pixel j sees j - 1 to j + 2; otherwise m = 2 and it sees j - 2 to j + 1.
    r.m = (placement == 0 && r.w % 2 == 0) ? r.h - 1 : r.h;
    return r;
}

}  // namespace

// The buffer needs room for m + n + h values, and m and h must not exceed n, or the reflection
// would read entries that hold no pixel. For the pixels a b c d with m = h = 2 the result is b a a
// b c d d c.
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

// The shared line pass with the reflective double edge (the edge sample
// repeated): Lines::Pass with this library's window.
template <class T>
int LinePass(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, std::uint64_t direction,
             std::int64_t length, int placement, int /*edgeTreatment*/, LineOperation<T> op, CLineSteps* steps) {
    // The 13 directions are numbered 0 to 12. As the parameter is unsigned, a negative number
    // converted to it is rejected here as well.
    if (direction > 12) return -1;
    // An empty image or length counts as success and reports no progress. A third size of 0 is not
    // empty: the next line treats it as one slice.
    if (size[0] <= 0 || size[1] <= 0 || length < 1) return 0;
    const std::int64_t Z = size[2] <= 1 ? 1 : size[2];
    const std::int64_t pixels = size[0] * size[1] * Z;
    // The margins add at most length values to a line, so three lengths on top of the largest side
    // leave room to spare. For 100 x 80 pixels and length 9 this gives 127, while a row needs 100
    // + 4 + 4 = 108.
    const std::int64_t bufLen = std::max({size[0], size[1], Z}) + 3 * length;
    Lines::EKernel kernel = Lines::EKernel::Other;
    // Taking the address of ErodeLine<bool> would instantiate the minimum kernel for bool; the
    // compile-time test prevents that. Bool images use the counting operations instead.
    if constexpr (!std::is_same_v<T, bool>) {
        // The operation is recognised by its address alone. A different function that also
        // computes a minimum keeps the kind Other and takes the general route.
        if (op == &LineOps::ErodeLine<T>) kernel = Lines::EKernel::Minimum;
        else if (op == &LineOps::DilateLine<T>) kernel = Lines::EKernel::Maximum;
        // Minimum and maximum over whole rows where the layout allows.
        if (kernel != Lines::EKernel::Other &&
            ExtremeAlongDirection<T>(size, stride, data, static_cast<int>(direction), length, placement,
                                     kernel == Lines::EKernel::Minimum)) {
            // No line callback runs on this route, so the steps of the pass are reported in one
            // go. The number is the same as on the line route, which keeps the caller's planned
            // total right.
            if (steps) steps->WholePass(pixels);
            return 0;
        }
    }
    Lines::Pass<T>(size, stride, data, static_cast<int>(direction), bufLen, Lines::c_nReflectiveDoubleEdge, kernel,
                   [&](std::int64_t n) {
                       // The window is worked out per line because lines along a diagonal differ
                       // in length. Mind the order of the fields: StLineWindow holds w, h, m but
                       // StWindow is filled as w, m, h.
                       const StLineWindow w = Window(n, length, placement);
                       return Lines::StWindow{w.w, w.m, w.h};
                   },
                   [&](const T* b, unsigned char* d, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                       std::int64_t w) {
                       op(b, d, offset, n, step, w);
                       if (steps) steps->LineDone(n);
                   });
    // Reports the remainder and clears the count for the next pass. A pass of 3,000,000 pixels
    // gets two steps from LineDone and the third from here.
    if (steps) steps->PassDone();
    return 0;
}

// Progress totals are planned from this count, so its condition must stay the same as the one in
// the loop of RunLinePasses. Length 1 is left out since a window of one pixel changes nothing.
int LinePassCount(const CStructElement& element) {
    int n = 0;
    for (int i = 0; i < CStructElement::c_nDirections; ++i)
        if (element.m_nLength[i] > 1) ++n;
    return n;
}

template <class T>
void RunLinePasses(TELV::CImage& image, CStructElement element, int placement, int edgeTreatment,
                   LineOperation<T> op, CLineSteps* steps) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    // Axes the image does not have get size 1 and stride 0, so the passes can treat each image as
    // a volume.
    std::int64_t size[3] = {s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1};
    std::int64_t stride[3] = {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0};
    unsigned char* data = image.Buffer().Ptr();
    // Minimum and maximum passes of every direction in one sweep where the
    // layout allows.
    if constexpr (!std::is_same_v<T, bool>) {
        if ((op == &LineOps::ErodeLine<T> || op == &LineOps::DilateLine<T>) &&
            ExtremeAlongDirections<T>(size, stride, data, element.m_nLength, placement, op == &LineOps::ErodeLine<T>)) {
            // One whole pass is reported per counted direction, as if the loop below had run.
            if (steps)
                for (int i = LinePassCount(element); i > 0; --i) steps->WholePass(size[0] * size[1] * size[2]);
            return;
        }
    }
    // Each pass reads what the one before it wrote, so the passes compose: minimum passes of
    // length 3 along two perpendicular axes act as a 3 x 3 square. Integer means round down after
    // each pass, so there the order of directions can affect the result.
    for (int i = 0; i < CStructElement::c_nDirections; ++i)
        if (element.m_nLength[i] > 1)
            LinePass<T>(size, stride, data, static_cast<std::uint64_t>(i), element.m_nLength[i], placement,
                        edgeTreatment, op, steps);
}

namespace LineOps {

// The binary line operations: a running count of the set pixels in the
// window of w; "set" tells from the count whether the output pixel is set.
template <class T, class Set>
int CountingLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w, Set set) {
    // The sum starts with the first w - 1 entries; each step adds the entry that comes in, stores,
    // and removes the one that leaves, so the cost per pixel does not depend on w. For the entries
    // 0 1 1 1 0 and w = 3 the counts are 2, 3, 2: an erosion writes 0 1 0, a dilation 1 1 1.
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
    // Comparing the count with w relies on entries of 0 and 1 only; other values would make the
    // sum differ from the number of set pixels.
    return CountingLine(b, data, offset, n, step, w, [w](std::int64_t s) { return s == w; });
}

template <class T>
int DilateLineBinary(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                     std::int64_t w) {
    return CountingLine(b, data, offset, n, step, w, [](std::int64_t s) { return s > 0; });
}

template <class T>
int ErodeLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
              std::int64_t w) {
    Lines::MinimumLine<T>(b, data, offset, n, step, w);
    return 0;
}

template <class T>
int DilateLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
               std::int64_t w) {
    Lines::MaximumLine<T>(b, data, offset, n, step, w);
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
        // The scratch arrays stay with the thread, so lines do not allocate each time. The loops
        // below overwrite all len entries, hence nothing from an earlier line is read.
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
            // For w = 3 and j = 1 the window 1 to 3 is suffix[1] = b1 + b2 plus prefix[3] = b3.
            // When j is a multiple of w the window is exactly one block, and adding the prefix
            // would count it twice.
            const double sum = j % w == 0 ? suffix[j] : suffix[j] + prefix[j + w - 1];
            Store<T>(p, static_cast<T>(sum / static_cast<double>(w)));
        }
        return 0;
    } else {
        std::int64_t s = 0;
        for (std::int64_t i = 0; i < w - 1; ++i) s += SumValue(b[i]);
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            s += SumValue(b[j + w - 1]);
            // The division drops the fraction: 1, 2, 2 sum to 5 and give 1.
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
    // The row is built in place. Running k downwards keeps weight[k - 1] at its value from the row
    // before; upwards it would be added already changed. For w = 4 the weights end as 1 3 3 1 with
    // the total 8.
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
        // With the weights 1 3 3 1, the entries 0 0 8 8 give 32 / 8 = 4. The 64-bit sum holds only
        // for limited window lengths, which CMorphology::Binomial enforces before it starts.
        for (std::int64_t j = 0; j < n; ++j, p += step) {
            std::int64_t s = 0;
            for (std::int64_t k = 0; k < w; ++k) s += weight[k] * static_cast<std::int64_t>(b[j + k]);
            Store<T>(p, static_cast<T>(s / total));
        }
    }
    return 0;
}

// Marks visits in the image itself and ignores the buffer. The first visit turns the start value
// into half the largest value, a second one finds that half and writes the largest, and a missed
// pixel keeps the start value. A uint8 pixel thus goes 0, 127, 255.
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

// Compares each pixel with the first entry of its window, which is the pixel m places back on the
// line, or its mirror image near the start. Equal values give the half value and unequal ones the
// largest.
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

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here. A new pixel type needs a line for the passes and one for each operation it
// uses.
#define XELO_LINEPASS_INSTANCES(T)                                                                                \
    template int LinePass<T>(const std::int64_t[3], const std::int64_t[3], unsigned char*, std::uint64_t,           \
                             std::int64_t, int, int, LineOperation<T>, CLineSteps*);                                 \
    template void RunLinePasses<T>(TELV::CImage&, CStructElement, int, int, LineOperation<T>, CLineSteps*);          \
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
