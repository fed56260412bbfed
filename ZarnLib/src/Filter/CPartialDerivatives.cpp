/*
 * Differentiates a float image in place by running finite differences along one axis after
 * another. Derivative validates the request, opens the image for reading and writing, and hands
 * each axis with a nonzero order to ForEachSlab. Its callback receives a block of m interleaved
 * lines of n samples in double precision and applies SecondDifference and FirstDifference to it.
 * Later axes work on the result of earlier ones, and the scratch vectors are reused across slabs.
 */
#include "ZarnFilter/CPartialDerivatives.h"

#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnFilter/SlabPasses.h"

namespace TELV {

namespace {

const char* const c_sDerivative = "TELV::CPartialDerivatives::Derivative";

void SecondDifference(double* buf, std::int64_t n, std::int64_t m, std::vector<double>& out) {
    for (std::int64_t j = 0; j < m; ++j) {
        buf[-m + j] = buf[j];
        buf[n * m + j] = buf[(n - 1) * m + j];
    }
    out.resize(static_cast<std::size_t>(n * m));
    for (std::int64_t i = 0; i < n; ++i) {
        const double *p = buf + (i - 1) * m, *c = buf + i * m, *q = buf + (i + 1) * m;
        double* o = out.data() + i * m;
        for (std::int64_t j = 0; j < m; ++j) o[j] = p[j] - 2.0 * c[j] + q[j];
    }
    // The result is collected in out first, because row i + 1 still needs the old values of row i.
    std::copy(out.begin(), out.end(), buf);
}

void FirstDifference(double* buf, std::int64_t n, std::int64_t m, std::vector<double>& out) {
    out.assign(static_cast<std::size_t>(n * m), 0.0);
    if (n > 1) {
        for (std::int64_t j = 0; j < m; ++j) {
            out[std::size_t(j)] = buf[m + j] - buf[j];
            out[std::size_t((n - 1) * m + j)] = buf[(n - 1) * m + j] - buf[(n - 2) * m + j];
        }
        for (std::int64_t i = 1; i + 1 < n; ++i) {
            const double *p = buf + (i - 1) * m, *q = buf + (i + 1) * m;
            double* o = out.data() + i * m;
            for (std::int64_t j = 0; j < m; ++j) o[j] = 0.5 * (q[j] - p[j]);
        }
    }
    std::copy(out.begin(), out.end(), buf);
}

}  // namespace

CPartialDerivatives::CPartialDerivatives(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CPartialDerivatives::~CPartialDerivatives() = default;

void CPartialDerivatives::Derivative(IImage& image, int ox, int oy, int oz) {
    const int d = image.Size().Dim();
    // For a 2-D image oz is dropped here, yet the loop below still rejects it when it is out of
    // range.
    const int order[3] = {ox, oy, d == 3 ? oz : 0};
    for (int o : {ox, oy, oz})
        if (o < 0 || o > c_nMaxOrder)
            throw CException(TELV_EXLOC0(c_sDerivative),
                             CString("Invalid derivative orders (%1, %2, %3): each must lie in 0 .. %4.")
                                 .Arg(ox, 0)
                                 .Arg(oy, 0)
                                 .Arg(oz, 0)
                                 .Arg(c_nMaxOrder, 0)
                                 .c_str());
    if (image.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0(c_sDerivative), "Invalid image type, must be TELV::IMAGE_GREY_F.");
    if (d != 2 && d != 3)
        throw CException(TELV_EXLOC0(c_sDerivative), CString("Image dimension %1 not supported.").Arg(d, 0).c_str());
    const CSize& size = image.Size();
    const std::int64_t ext[3] = {size[0], size[1], d == 3 ? size[2] : 1};
    CAcquiredRegion a(image, IImage::IAccess::MODE_READWRITE);
    const CSize s = a->Stride();
    Impl::StAxisPass img{a->Ptr(), {ext[0], ext[1], ext[2]}, {s[0], s[1], d == 3 ? s[2] : 0}};
    std::vector<double> work, out;
    for (int axis = 0; axis < 3; ++axis) {
        if (order[axis] == 0) continue;
        // The padding of 1 is what SecondDifference writes into. Order 5 runs it twice and then
        // FirstDifference once.
        Impl::ForEachSlab(img, axis, 1, work, [&](double* buf, std::int64_t n, std::int64_t m) {
            for (int k = 0; k < order[axis] / 2; ++k) SecondDifference(buf, n, m, out);
            if (order[axis] % 2) FirstDifference(buf, n, m, out);
        });
    }
}

}  // namespace TELV
