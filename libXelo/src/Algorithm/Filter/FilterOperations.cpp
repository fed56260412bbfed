/*
 * Filters an image in place, with a visitor object supplying window size, weights and edge
 * treatment. NonSeparableFiltering keeps padded copies of the pixel rows under the window in a
 * ring of slices, so a row can be overwritten while later rows still need its old values.
 * SeparableFiltering runs one-dimensional passes along z, y and x, each reading a copy of what the
 * previous pass wrote. Both check the pixel type and edge treatment before the first write, return
 * early on an empty image and report progress through CRunSteps. The instantiations at the end fix
 * which visitors and pixel types can be linked.
 */
#include "Xelo/Algorithm/Filter/FilterOperations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/SliceFiller.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// Extents n and byte strides s in the order x, y, z. An axis the image lacks gets extent 1 and
// stride 0, so the same three nested loops serve 1D, 2D and 3D: the missing axis runs once and
// adds no offset.
struct StGeometry {
    std::int64_t n[3];
    std::int64_t s[3];
    std::uint64_t dim;
};

StGeometry GeometryOf(const TELV::CImage& image) {
    const auto& size = image.Size();
    const auto& stride = image.Stride();
    StGeometry g{};
    g.dim = size.Dim();
    g.n[0] = size.x;
    g.n[1] = g.dim >= 2 ? size.y : 1;
    g.n[2] = g.dim >= 3 ? size.z : 1;
    g.s[0] = stride.x;
    g.s[1] = g.dim >= 2 ? stride.y : 0;
    g.s[2] = g.dim >= 3 ? stride.z : 0;
    return g;
}

// Satisfied by visitors that filter a whole run of pixels per call. NonSeparableFiltering calls
// the others pixel by pixel through ApplyFilterMask.
template <class V, class T>
concept RowVisitor = requires(const V& v, unsigned char* out, std::int64_t n, T* const* rows, std::vector<T>& work) {
    v.ApplyFilterRow(out, n, n, rows, work);
};

// floor(s / n) for 0 <= s < 2^31 by a reciprocal with one correction each way.
inline std::int32_t DivideBy(std::int32_t s, std::int32_t n, double inv) {
    // The product can land just below a whole number: for s = 49, n = 49 it is 0.999..., which
    // truncates to 0, and the next line raises it to 1. (q + 1) * n may exceed s by about n, so s
    // needs headroom below 2^31; the 2^30 bound in SeparableFiltering provides it while the
    // weights add up to m_nNorm.
    std::int32_t q = static_cast<std::int32_t>(static_cast<double>(s) * inv);
    q += (q + 1) * n <= s;
    q -= q * n > s;
    return q;
}

}  // namespace

// Slides the window along y and filters one row along x at a time. At step y, slots[k] holds the
// unfiltered x-z slice of row y - cy + k, padded in x and z by the edge treatment.
template <class V>
void CFilterOperations::NonSeparableFiltering(TELV::CImage& image, const V& visitor, TELV::IProgress* progress) {
    using T = typename V::value_type;
    constexpr const char* function = "Xelo::CFilterOperations::NonSeparableFiltering";
    // The buffer is reinterpreted as T below, so the pixel type has to match exactly; nothing is
    // converted.
    if (image.Type().CppTypeInfo() != typeid(T))
        throw XELO_EXCEPTION(function)("Wrong input image type - image types don't match ");
    const std::int32_t et = visitor.m_eEdgeTreatment;
    if (et == NoEdgeTreatment || et == AdaptiveFilterMask)
        throw XELO_EXCEPTION(function)(
            "Edge treatment not supported - supported edge treatments are ::Embedded, ::Periodic, ::Reflective and "
            "::ReflectiveDoubledEdge ");
    const TELV::CSize w = visitor.GetFilterSize();
    const TELV::CSize c = visitor.GetAnchor();
    const StGeometry g = GeometryOf(image);
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
    const std::int64_t sx = g.s[0], sy = g.s[1], sz = g.s[2];
    const std::int64_t wx = w.x, wy = w.y, wz = w.z, cx = c.x, cy = c.y, cz = c.z;
    if (nx <= 0 || ny <= 0 || nz <= 0) return;
    // One step per output row (along x): a row of a large window takes long.
    CRunSteps steps(progress, ny * nz, "Filtering ...", function);
    unsigned char* base = image.Buffer().Ptr();
    const std::int64_t px = nx + wx - 1, pz = nz + wz - 1;
    // tn counts the window rows after the anchor, and yend is the first y whose last window row
    // lies outside the image. With wy = 5, cy = 2, ny = 10: tn = 2 and yend = 8, so y = 7 still
    // reads row 9 and y = 8 needs row 10, which is tail row 0.
    const std::int64_t tn = wy - cy - 1, yend = ny - tn;

    // Rows the edge treatment puts beyond the last row, copied before any
    // write. Margins longer than the image (a window taller than the image)
    // keep repeating or mirroring its rows, so every extent from 1 up works.
    std::vector<T> tail(static_cast<std::size_t>(tn > 0 ? tn * nx * nz : 0), T(0));
    // The source of a tail row may be one that is already filtered by the time the tail is used,
    // such as row 0 under periodic treatment, hence the copy up front. The tail is packed without
    // gaps, while the image may have any stride, so pixels are copied one by one.
    for (std::int64_t i = 0; i < tn; ++i) {
        const std::int64_t row = MarginSource(ny + i, ny, et);
        T* plane = tail.data() + i * nx * nz;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t x = 0; x < nx; ++x)
                std::memcpy(plane + z * nx + x, base + row * sy + z * sz + x * sx, sizeof(T));
    }
    const std::int64_t slice = px * pz;
    std::vector<T> ring(static_cast<std::size_t>(wy * slice), T(0));
    // The ring is addressed through these pointers, so moving the window by a row reorders wy
    // pointers and copies no pixels.
    std::vector<T*> slots(static_cast<std::size_t>(wy));
    for (std::int64_t k = 0; k < wy; ++k) slots[static_cast<std::size_t>(k)] = ring.data() + k * slice;
    std::vector<T*> rows(static_cast<std::size_t>(wy * wz));
    std::vector<T> work;  // the row visitors' scratch, one per run
    // Pixels of a row between two cancel checks (0: the whole row), for row
    // visitors whose every pixel costs a whole window.
    std::int64_t piece = 0;
    if constexpr (requires { visitor.PixelsPerCheck(); }) piece = visitor.PixelsPerCheck();
    std::vector<T*> shifted(rows.size());

    // Reads straight from the image, so row r must not have been filtered yet.
    auto fillFromRow = [&](std::int64_t k, std::int64_t r, bool outside) {
        fillSlice<T>(slots[static_cast<std::size_t>(k)], reinterpret_cast<const T*>(base + r * sy), et, nx, nz,
                     static_cast<std::uint64_t>(sx), static_cast<std::uint64_t>(sz), cx, cz, px, pz, outside);
    };
    // Same as above for tail row i, with the strides of the packed copy instead of the image's.
    auto fillFromTail = [&](std::int64_t k, std::int64_t i) {
        fillSlice<T>(slots[static_cast<std::size_t>(k)], tail.data() + i * nx * nz, et, nx, nz, sizeof(T),
                     static_cast<std::uint64_t>(nx) * sizeof(T), cx, cz, px, pz, true);
    };
    // Fills slots 0 to wy - 2 for y = 0 while the image is still untouched: cy margin rows, then
    // row 0 at the anchor, then the rows after it. The last slot is left to the main loop. If the
    // anchor is the last window row, slot cy is that last slot and is simply filled again with row
    // 0.
    for (std::int64_t i = 0; i < cy; ++i) fillFromRow(i, MarginSource(i - cy, ny, et), true);
    fillFromRow(cy, 0, false);
    for (std::int64_t i = cy + 1; i <= wy - 2; ++i) {
        const std::int64_t j = i - cy;
        if (j < ny)
            fillFromRow(i, j, false);
        else
            fillFromRow(i, MarginSource(j, ny, et), true);
    }
    // y has to ascend: the row fetched here, y + tn, is never above y, so it is read before its
    // own filtered values are written.
    for (std::int64_t y = 0; y < ny; ++y) {
        if (y < yend)
            fillFromRow(wy - 1, y + tn, false);
        else
            fillFromTail(wy - 1, y - yend);
        for (std::int64_t z = 0; z < nz; ++z) {
            // Pointers run through y fastest, then z: with wy = 3, entry 4 is kz = 1, ky = 1. Each
            // points at the padded start of its row, so the window of pixel x covers elements x to
            // x + wx - 1.
            for (std::int64_t kz = 0; kz < wz; ++kz)
                for (std::int64_t ky = 0; ky < wy; ++ky)
                    rows[static_cast<std::size_t>(kz * wy + ky)] = slots[static_cast<std::size_t>(ky)] + (z + kz) * px;
            unsigned char* out = base + y * sy + z * sz;
            if constexpr (RowVisitor<V, T>) {
                if (piece > 0 && piece < nx) {
                    // The row in pieces, a cancel check after each.
                    for (std::int64_t x0 = 0; x0 < nx; x0 += piece) {
                        // Advancing every row pointer by x0 makes pixel x0 the visitor's pixel 0.
                        // With nx = 1000 and piece = 300 the runs start at 0, 300, 600 and 900,
                        // the last being 100 pixels long.
                        for (std::size_t r = 0; r < rows.size(); ++r) shifted[r] = rows[r] + x0;
                        visitor.ApplyFilterRow(out + x0 * sx, sx, std::min(piece, nx - x0), shifted.data(), work);
                        steps.Check();
                    }
                } else {
                    visitor.ApplyFilterRow(out, sx, nx, rows.data(), work);
                }
            } else {
                for (std::int64_t x = 0; x < nx; ++x)
                    visitor.ApplyFilterMask(*reinterpret_cast<T*>(out + x * sx), x, rows.data());
            }
            steps.Step();
        }
        // Rotates the pointers, A B C becoming B C A. The oldest slice ends up last and is
        // overwritten by the next row.
        T* first = slots[0];
        for (std::int64_t k = 0; k + 1 < wy; ++k) slots[static_cast<std::size_t>(k)] = slots[static_cast<std::size_t>(k + 1)];
        slots[static_cast<std::size_t>(wy - 1)] = first;
    }
    steps.Finish();
}

namespace {

// One output line of a separable pass: out[k] = filtered window buffer[k ... k + n - 1].
template <class V, class T, class Acc>
void FilterLine(const V& v, const T* buffer, Acc* acc, std::int64_t count) {
    const std::int32_t n = v.m_nFilterSize;
    // Weights are the outer loop and pixels the inner one, so buffer must hold count + n - 1
    // values. With weights 1 2 1 and buffer 10 20 30 40, two sums result: 80 and 120.
    for (std::int64_t k = 0; k < count; ++k) acc[k] = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const Acc wj = static_cast<Acc>(v.Weight(j));
        const T* b = buffer + j;
        if constexpr (V::c_bUnitWeights) {
            for (std::int64_t k = 0; k < count; ++k) acc[k] += b[k];
        } else {
            for (std::int64_t k = 0; k < count; ++k) acc[k] += wj * b[k];
        }
    }
}

// acc (count window sums) / norm into T, truncated and limited.
template <class V, class T, class Acc>
void StoreQuotients(const V& v, const Acc* acc, T* out, std::int64_t count) {
    const std::int64_t norm = v.m_nNorm;
    // The accumulator width picked in SeparableFiltering decides the division: 32-bit sums use the
    // reciprocal, 64-bit sums go through FilterImpl::Clamped.
    if constexpr (sizeof(Acc) == 4) {
        const double inv = 1.0 / static_cast<double>(norm);
        const std::int32_t n32 = static_cast<std::int32_t>(norm);
        for (std::int64_t k = 0; k < count; ++k) out[k] = static_cast<T>(DivideBy(acc[k], n32, inv));
    } else {
        for (std::int64_t k = 0; k < count; ++k) out[k] = FilterImpl::Clamped<T>(acc[k], norm, v.m_tLower, v.m_tUpper);
    }
}

// A pass along axis a: lines of extent na with byte stride sa; the other two
// axes (extents n0 along the rows of a plane buffer with byte step s0, n1
// outer with step s1).
template <class V, class T, class Acc>
void PlanePass(const V& v, unsigned char* base, std::int64_t na, std::int64_t sa, std::int64_t n0, std::int64_t s0,
               std::int64_t n1, std::int64_t s1, std::vector<T>& plane, std::vector<Acc>& acc, std::vector<T>& row,
               CRunSteps& steps) {
    const std::int64_t h = v.m_nHalfSize, n = v.m_nFilterSize, la = na + n - 1;
    plane.resize(static_cast<std::size_t>(la * n0));
    acc.resize(static_cast<std::size_t>(n0));
    row.resize(static_cast<std::size_t>(n0));
    for (std::int64_t o = 0; o < n1; ++o) {
        unsigned char* first = base + o * s1;
        // The whole plane is copied before any of its lines is written, which is what lets the
        // pass store its results in place.
        fillSlice<T>(plane.data(), reinterpret_cast<const T*>(first), v.m_eEdgeTreatment, n0, na,
                     static_cast<std::uint64_t>(s0), static_cast<std::uint64_t>(sa), 0, h, n0, la, false);
        for (std::int64_t k = 0; k < na; ++k) {
            Acc* a = acc.data();
            for (std::int64_t x = 0; x < n0; ++x) a[x] = 0;
            for (std::int64_t j = 0; j < n; ++j) {
                const T* b = plane.data() + (k + j) * n0;
                if constexpr (V::c_bUnitWeights) {
                    for (std::int64_t x = 0; x < n0; ++x) a[x] += b[x];
                } else {
                    const Acc wj = static_cast<Acc>(v.Weight(static_cast<std::int32_t>(j)));
                    for (std::int64_t x = 0; x < n0; ++x) a[x] += wj * b[x];
                }
            }
            unsigned char* line = first + k * sa;
            // Tightly packed pixels are written directly. With a wider step the quotients go to
            // row first and are then scattered, leaving the bytes between pixels untouched.
            if (s0 == static_cast<std::int64_t>(sizeof(T))) {
                StoreQuotients<V, T, Acc>(v, a, reinterpret_cast<T*>(line), n0);
            } else {
                StoreQuotients<V, T, Acc>(v, a, row.data(), n0);
                for (std::int64_t x = 0; x < n0; ++x) std::memcpy(line + x * s0, &row[static_cast<std::size_t>(x)], sizeof(T));
            }
        }
        steps.Step();
    }
}

// Runs the passes in the fixed order z, y, x. Each pass stores truncated integers that the next
// one reads, so changing the order can change the result. The scratch vectors are shared by the
// passes and resized by each.
template <class V, class T, class Acc>
void Separable(const V& v, unsigned char* base, const StGeometry& g, CRunSteps& steps) {
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
    const std::int64_t sx = g.s[0], sy = g.s[1], sz = g.s[2];
    std::vector<T> plane, row;
    std::vector<Acc> acc;
    // Along z and y whole rows of x are filtered side by side.
    if (g.dim == 3) PlanePass<V, T, Acc>(v, base, nz, sz, nx, sx, ny, sy, plane, acc, row, steps);
    if (g.dim >= 2) PlanePass<V, T, Acc>(v, base, ny, sy, nx, sx, nz, sz, plane, acc, row, steps);
    // Along x line by line.
    const std::int64_t h = v.m_nHalfSize, lx = nx + v.m_nFilterSize - 1;
    std::vector<T> buffer(static_cast<std::size_t>(lx));
    acc.resize(static_cast<std::size_t>(nx));
    row.resize(static_cast<std::size_t>(nx));
    for (std::int64_t z = 0; z < nz; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            unsigned char* line = base + y * sy + z * sz;
            // The padded copy of the line is complete before the line is overwritten below.
            fillRowBuffer<T>(buffer.data(), reinterpret_cast<const T*>(line), v.m_eEdgeTreatment, nx,
                             static_cast<std::uint64_t>(sx), h, lx);
            FilterLine<V, T, Acc>(v, buffer.data(), acc.data(), nx);
            if (sx == static_cast<std::int64_t>(sizeof(T))) {
                StoreQuotients<V, T, Acc>(v, acc.data(), reinterpret_cast<T*>(line), nx);
            } else {
                StoreQuotients<V, T, Acc>(v, acc.data(), row.data(), nx);
                for (std::int64_t x = 0; x < nx; ++x) std::memcpy(line + x * sx, &row[static_cast<std::size_t>(x)], sizeof(T));
            }
        }
        steps.Step();
    }
}

}  // namespace

// Validates the request, then picks the accumulator type for the passes in Separable.
template <class V>
void CFilterOperations::SeparableFiltering(TELV::CImage& image, const V& visitor, TELV::IProgress* progress) {
    using T = typename V::value_type;
    constexpr const char* function = "Xelo::CFilterOperations::SeparableFiltering";
    if (image.Type().CppTypeInfo() != typeid(T))
        throw XELO_EXCEPTION(function)("Wrong input image type - image types don't match ");
    if (visitor.m_nFilterSize % 2 == 0)
        throw XELO_EXCEPTION(function)("Filter of even size %d not supported yet ", visitor.m_nFilterSize);
    const StGeometry g = GeometryOf(image);
    if (g.dim < 1 || g.dim > 3) throw XELO_EXCEPTION(function)("Dimension not supported ");
    // The edge treatment is checked by the line buffer before the first write.
    {
        // Pads a single pixel by one on each side, giving three entries, just to have the
        // treatment examined. This comes ahead of the empty-image return, so it happens for empty
        // images too.
        T probe[3] = {};
        T one = 0;
        fillRowBuffer<T>(probe, &one, visitor.m_eEdgeTreatment, 1, sizeof(T), 1, 3);
    }
    if (g.n[0] <= 0 || g.n[1] <= 0 || g.n[2] <= 0) return;
    unsigned char* base = image.Buffer().Ptr();
    // Upper estimate of a window sum. Norm 9 with upper limit 255 gives 2304 and 32-bit sums; norm
    // 16384 with 65535 gives exactly 2^30, which is no longer below the limit, so 64-bit sums are
    // used.
    const std::int64_t bound = static_cast<std::int64_t>(visitor.m_nNorm) * (static_cast<std::int64_t>(visitor.m_tUpper) + 1);
    // One step per plane of the z pass (one per row), of the y pass (one per
    // slice) and of the x pass (one per slice).
    CRunSteps steps(progress, (g.dim == 3 ? g.n[1] : 0) + (g.dim >= 2 ? g.n[2] : 0) + g.n[2], "Filtering ...",
                    function);
    if (bound < (std::int64_t(1) << 30))
        Separable<V, T, std::int32_t>(visitor, base, g, steps);
    else
        Separable<V, T, std::int64_t>(visitor, base, g, steps);
    steps.Finish();
}

// The template bodies are in a .cpp, so other translation units can link only to the combinations
// instantiated here. A new visitor needs its own line, and a new pixel type an entry in the macro.
#define XELO_NONSEP(V)                                                                                   \
    template void CFilterOperations::NonSeparableFiltering<V<unsigned char>>(                           \
        TELV::CImage&, const V<unsigned char>&, TELV::IProgress*);                                       \
    template void CFilterOperations::NonSeparableFiltering<V<unsigned short>>(                          \
        TELV::CImage&, const V<unsigned short>&, TELV::IProgress*);
XELO_NONSEP(CNonSeparableFilteringMeanFilter)
XELO_NONSEP(CNonSeparableFilteringBinomialFilter)
XELO_NONSEP(CNonSeparableFilteringAverageFilter1)
XELO_NONSEP(CNonSeparableFilteringAverageFilter2)
XELO_NONSEP(CNonSeparableFilteringLaplaceFilter)
XELO_NONSEP(CNonSeparableFilteringLaplaceFilter2)
XELO_NONSEP(CNonSeparableFilteringGaussFilter)
XELO_NONSEP(CNonSeparableFilteringHighPassFilter)
XELO_NONSEP(CNonSeparableFilteringTrimmedMeanFilter)
XELO_NONSEP(CNonSeparableFilteringMedianFilter)
#undef XELO_NONSEP

template void CFilterOperations::SeparableFiltering<CSeparableFilteringMeanFilter<unsigned char>>(
    TELV::CImage&, const CSeparableFilteringMeanFilter<unsigned char>&, TELV::IProgress*);
// Accumulator width is chosen at run time, so each of these instantiations contains both the
// 32-bit and the 64-bit version of the passes.
template void CFilterOperations::SeparableFiltering<CSeparableFilteringMeanFilter<unsigned short>>(
    TELV::CImage&, const CSeparableFilteringMeanFilter<unsigned short>&, TELV::IProgress*);
template void CFilterOperations::SeparableFiltering<CSeparableFilteringBinomialFilter<unsigned char>>(
    TELV::CImage&, const CSeparableFilteringBinomialFilter<unsigned char>&, TELV::IProgress*);
template void CFilterOperations::SeparableFiltering<CSeparableFilteringBinomialFilter<unsigned short>>(
    TELV::CImage&, const CSeparableFilteringBinomialFilter<unsigned short>&, TELV::IProgress*);

}  // namespace Xelo
