// The filter operations: an algorithm object whose progress sink reports the
// filtering, and two in-place drivers.
//
// Separable linear filters (FilterOperationVisitorInterface.h), on float
// images of 2 or 3 dimensions: a z, a y and an x pass, each line gathered into
// a row buffer with the filter's edge treatment and filtered from it.
//
//   TELV::CFilterOperations ops;
//   ops.FilterImage(image, separableFilter);
//
// Non-separable filters, 2-D only, with embedded edges (outside pixels read
// as 0). Such a filter F offers
//   using value_type = ...;                      the pixel type it works on
//   void Preprocess(int dim);                    may refuse the dimension
//   const CFilterMaskBase& Mask() const;         its extent and centre (after Preprocess)
//   value_type operator()(const value_type* const* rows, std::int64_t x);
// where rows[j] is the row y - centre.y + j (j < mask height) and rows[j][x +
// i - centre.x] the pixel i - centre.x columns beside x. The image is
// rewritten in place through a ring of row copies kept ahead of the row being
// written.
//
// Checks, before any pixel changes: the pixel type ("Wrong input image type -
// image types don't match "), the edge treatment ("Edge treatment '%1' not
// supported."), the dimension ("Invalid parameter: Image dimension must be 2
// or 3." separable; "Filter does not support filtering one-dimensional
// images.", "... three-dimensional images." or "Invalid dimension '%1'."
// non-separable). Progress: separable Start(lines, "Filtering image ...") and
// one Step per line; non-separable Start(nx + ny, same caption), one Step per
// pixel, cancellation asked before each pixel (the rest then keeps its
// values), Finish.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"
#include "ZarnFilter/FilterOperationVisitorInterface.h"

namespace TELV {

class CFilterOperations : public CAlgorithm {
public:
    explicit CFilterOperations(const char* name = nullptr, const IObject* parent = nullptr);
    ~CFilterOperations() override;

    template <class Policy, class V>
    void FilterImage(IImage& image, CSeparableLinearFilter<Policy, V>& filter);

    template <class F>
    void FilterImage(IImage& image, F& filter);
};

namespace Impl {

[[noreturn]] void ThrowFilter(const char* function, const char* message);
[[noreturn]] void ThrowEdgeTreatment(const char* function, int edgeTreatment);

// Filters every line of one pass in place: lines run along the axis with
// extent n and byte stride s; the others are walked outer (count1, stride1)
// and inner (count2, stride2) as the pass order asks. One progress Step per line.
void FilterLinesSep(IProgress& progress, unsigned char* base, std::int64_t n, std::int64_t s,
                    std::int64_t count1, std::int64_t stride1, std::int64_t count2, std::int64_t stride2,
                    const CLinearFilterMask& mask, std::int64_t center, int edgeTreatment, std::vector<float>& buffer);

}  // namespace Impl

struct CFilterOperationsImpl {
    template <class Policy, class V>
    static void FilteringSep(IProgress& progress, IImage& image, CSeparableLinearFilter<Policy, V>& filter);
    template <class F>
    static void FilteringNonSep(IProgress& progress, IImage& image, F& filter);
    template <class F>
    static void FilteringAdaptedNonSep(IProgress& progress, IImage& image, F& filter);
};

template <class Policy, class V>
void CFilterOperations::FilterImage(IImage& image, CSeparableLinearFilter<Policy, V>& filter) {
    static_assert(std::is_same_v<V, float>, "the separable driver filters float images");
    if (image.Type().CppTypeInfo() != typeid(V))
        Impl::ThrowFilter("TELV::CFilterOperations::FilterImage", "Wrong input image type - image types don't match ");
    if (!StEdgeTreatmentBuffer::IsEdgeTreatmentSupported(filter.EdgeTreatment()))
        Impl::ThrowEdgeTreatment("TELV::CFilterOperations::FilterImage", filter.EdgeTreatment());
    CFilterOperationsImpl::FilteringSep(Progress(), image, filter);
}

template <class F>
void CFilterOperations::FilterImage(IImage& image, F& filter) {
    if (image.Type().CppTypeInfo() != typeid(typename F::value_type))
        Impl::ThrowFilter("TELV::CFilterOperations::FilterImage", "Wrong input image type - image types don't match ");
    if (!StEdgeTreatmentBuffer::IsEdgeTreatmentSupported(EEdgeTreatment::Embedded))
        Impl::ThrowEdgeTreatment("TELV::CFilterOperations::FilterImage", EEdgeTreatment::Embedded);
    CFilterOperationsImpl::FilteringNonSep(Progress(), image, filter);
}

template <class Policy, class V>
void CFilterOperationsImpl::FilteringSep(IProgress& progress, IImage& image, CSeparableLinearFilter<Policy, V>& filter) {
    const char* const function = "TELV::CFilterOperationsImpl::FilteringSep";
    if (image.Type().CppTypeInfo() != typeid(V))
        Impl::ThrowFilter(function, "Wrong input image type - image types don't match ");
    const CSize& size = image.Size();
    const int d = size.Dim();
    const std::int64_t sx = size[0], sy = d >= 2 ? size[1] : 1, sz = d >= 3 ? size[2] : 1;
    if (d != 2 && d != 3) Impl::ThrowFilter(function, "Invalid parameter: Image dimension must be 2 or 3.");
    CAcquiredRegion access(image, IImage::IAccess::MODE_READWRITE);
    filter.Preprocess(d);
    const CSize stride = access->Stride();
    const std::int64_t bx = stride[0], by = stride[1], bz = d == 3 ? stride[2] : 0;
    const std::int64_t* n = filter.Size();
    const std::int64_t* c = filter.Center();
    const std::int64_t nx = n[0], ny = n[1], nz = d == 3 ? n[2] : 1;
    const std::int64_t cz = d == 3 ? c[2] : 0;
    progress.Start(static_cast<int>(sy * sz + sx * sz + (d == 3 ? sx * sy : 0)), "Filtering image ...");
    std::vector<float> buffer;
    const std::int32_t longest =
        std::max({std::int32_t(sx + nx - 1), std::int32_t(sy + ny - 1), std::int32_t(sz + nz - 1)});
    buffer.reserve(static_cast<std::size_t>(std::max<std::int32_t>(longest, 0)));
    unsigned char* base = access->Ptr();
    const int et = filter.EdgeTreatment();
    if (d == 3 && nz > 1) Impl::FilterLinesSep(progress, base, sz, bz, sy, by, sx, bx, filter.Mask(2), cz, et, buffer);
    if (ny > 1) Impl::FilterLinesSep(progress, base, sy, by, sz, bz, sx, bx, filter.Mask(1), c[1], et, buffer);
    if (nx > 1) Impl::FilterLinesSep(progress, base, sx, bx, sz, bz, sy, by, filter.Mask(0), c[0], et, buffer);
    progress.Finish();
}

template <class F>
void CFilterOperationsImpl::FilteringNonSep(IProgress& progress, IImage& image, F& filter) {
    const char* const function = "TELV::CFilterOperationsImpl::FilteringNonSep";
    const int d = image.Size().Dim();
    if (d == 1) Impl::ThrowFilter(function, "Filter does not support filtering one-dimensional images.");
    if (d == 3) Impl::ThrowFilter(function, "Filter does not support filtering three-dimensional images.");
    if (d != 2) throw CException(TELV_EXLOC0(function), CString("Invalid dimension '%1'.").Arg(d, 0).c_str());
    FilteringAdaptedNonSep(progress, image, filter);
}

template <class F>
void CFilterOperationsImpl::FilteringAdaptedNonSep(IProgress& progress, IImage& image, F& filter) {
    using T = typename F::value_type;
    filter.Preprocess(2);
    const CFilterMaskBase& mask = filter.Mask();
    const std::int64_t mx = mask.m_Size[0], my = mask.m_Size[1], cx = mask.m_Center[0], cy = mask.m_Center[1];
    const std::int64_t nx = image.Size()[0], ny = image.Size()[1];
    CAcquiredRegion access(image, CPos(0, 0), CPos(nx - 1, ny - 1), IImage::IAccess::MODE_READWRITE);
    const std::int64_t bx = access->Stride()[0], by = access->Stride()[1];
    unsigned char* base = access->Ptr();
    // Ring of my row copies, each padded with cx zeros before and mx-1-cx after.
    const std::int64_t width = nx + mx - 1;
    std::vector<T> ring(static_cast<std::size_t>(width * my), T(0));
    auto slot = [&](std::int64_t row) { return ring.data() + ((row % my + my) % my) * width; };
    auto load = [&](std::int64_t row) {
        T* dst = slot(row);
        std::fill(dst, dst + width, T(0));
        if (row < 0 || row >= ny) return;
        const unsigned char* src = base + row * by;
        for (std::int64_t x = 0; x < nx; ++x) dst[cx + x] = *reinterpret_cast<const T*>(src + x * bx);
    };
    for (std::int64_t r = -cy; r < my - cy - 1; ++r) load(r);
    std::vector<const T*> rows(static_cast<std::size_t>(my));
    progress.Start(static_cast<int>(nx + ny), "Filtering image ...");
    bool canceled = false;
    for (std::int64_t y = 0; y < ny && !canceled; ++y) {
        load(y + my - cy - 1);
        for (std::int64_t j = 0; j < my; ++j) rows[std::size_t(j)] = slot(y - cy + j) + cx;
        unsigned char* out = base + y * by;
        for (std::int64_t x = 0; x < nx; ++x) {
            if (progress.IsCanceled()) {
                canceled = true;
                break;
            }
            *reinterpret_cast<T*>(out + x * bx) = filter(rows.data(), x);
            progress.Step(1, nullptr);
        }
    }
    progress.Finish();
}

}  // namespace TELV
