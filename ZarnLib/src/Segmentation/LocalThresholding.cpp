/*
 * Thresholds an image against a limit computed from the neighbourhood of each pixel. Binarize
 * checks the arguments, then BinarizeHelper picks the pixel type and the 2-D or 3-D pass. The pass
 * moves a queue of summed regions along each row with Pop and a push, and Decide turns the queue's
 * mean and variance into a threshold and writes 0 or 1. A region's sums are taken once, when it is
 * pushed, and merged anew for every pixel, so nothing is ever subtracted and no rounding error
 * builds up along a row.
 */
#include "ZarnSegmentation/LocalThresholding.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnSegmentation/LocalThresholdingImpl.h"
#include "ZarnSegmentation/ThresholdRules.h"

namespace TELV {

// ---- window statistics ----

template <class T>
void CLocalThresholdingImpl<T>::PushWindow2d(std::int64_t x, std::int64_t y, int w, const CSize& size) {
    // Clipping makes border windows smaller, and the count follows: with w = 7 in a large image,
    // pixel (0, 0) gets columns and rows 0 to 7, so 64 samples instead of 225.
    Push(CPos(std::max<std::int64_t>(x - w, 0), std::max<std::int64_t>(y - w, 0)),
         CPos(std::min<std::int64_t>(x + w, size[0] - 1), std::min<std::int64_t>(y + w, size[1] - 1)));
}

template <class T>
void CLocalThresholdingImpl<T>::PushWindow3d(std::int64_t x, std::int64_t y, std::int64_t z, int w,
                                             const CSize& size) {
    // x goes in unclipped, so the caller must pass a plane inside the image.
    Push(CPos(x, std::max<std::int64_t>(y - w, 0), std::max<std::int64_t>(z - w, 0)),
         CPos(x, std::min<std::int64_t>(y + w, size[1] - 1), std::min<std::int64_t>(z + w, size[2] - 1)));
}

template <class T>
void CLocalThresholdingImpl<T>::Push(const CPos& from, const CPos& to) {
    // The region is filled while still in the spare list and queued only once summed, so an
    // exception before that leaves the queue and m_nCount as they were.
    if (m_spare.empty()) m_spare.emplace_back().access.reset(m_input.CreateAccess(false));
    StRegion& r = m_spare.front();
    r.held.emplace(*r.access, from, to, IImage::IAccess::MODE_READ);
    const CSize& s = r.access->Size();
    const CSize& st = r.access->Stride();
    // A 2-D region is walked as a single slice with stride 0. Strides are in bytes, hence the
    // unsigned char pointers.
    const std::int64_t nx = s[0], ny = s[1], nz = s.Dim() == 3 ? s[2] : 1;
    const std::int64_t bx = st[0], by = st[1], bz = s.Dim() == 3 ? st[2] : 0;
    const unsigned char* base = r.access->Ptr();
    if constexpr (c_bWhole) {
        std::uint64_t sum = 0;
        Moments::Wide squares = 0;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y) {
                const unsigned char* row = base + y * by + z * bz;
                for (std::int64_t x = 0; x < nx; ++x) {
                    // Widened to 64 bits before squaring: the largest 32-bit value squared, (2^32
                    // - 1)^2, still fits.
                    const std::uint64_t v = *reinterpret_cast<const T*>(row + x * bx);
                    sum += v;
                    squares += static_cast<Moments::Wide>(v * v);
                }
            }
        r.sum = sum;
        r.squares = squares;
    } else {
        // Both kinds of sums are taken in the same walk, because whether the window holds a NaN or
        // an infinity is known only when Statistics merges its regions.
        Moments::CShifted shifted;
        double sum = 0.0, squares = 0.0;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y) {
                const unsigned char* row = base + y * by + z * bz;
                for (std::int64_t x = 0; x < nx; ++x) {
                    const double v = static_cast<double>(*reinterpret_cast<const T*>(row + x * bx));
                    shifted.Add(v);
                    sum += v;
                    squares += v * v;
                }
            }
        r.shifted = shifted;
        r.plainSum = sum;
        r.plainSquares = squares;
    }
    r.count = nx * ny * nz;
    // Splicing moves the list node without copying it, so r stays valid for the next line.
    m_regions.splice(m_regions.end(), m_spare, m_spare.begin());
    m_nCount += r.count;
}

template <class T>
bool CLocalThresholdingImpl<T>::Pop() {
    if (m_regions.empty()) return false;
    StRegion& r = m_regions.front();
    // Ends the hold on the pixels but keeps the access object, which the next Push takes from the
    // front of the spare list.
    r.held.reset();
    m_nCount -= r.count;
    m_spare.splice(m_spare.begin(), m_regions, m_regions.begin());
    return true;
}

template <class T>
void CLocalThresholdingImpl<T>::Statistics(double& mean, double& variance) const {
    // The queue must not be empty, or this divides by 0; the passes ensure it by having the
    // pixel's own plane or window queued before Decide. Example: samples 1 and 3 give n = 2, s =
    // 4, q = 10, so mean 2 and variance 1.
    const double n = static_cast<double>(m_nCount);
    if constexpr (c_bWhole) {
        Moments::Wide s = 0, q = 0;
        for (const StRegion& r : m_regions) s += r.sum, q += r.squares;
        mean = static_cast<double>(s) / n;
        variance = Moments::CentredSquares(static_cast<std::uint64_t>(m_nCount), s, q) / n;
    } else {
        Moments::CShifted all;
        for (const StRegion& r : m_regions) all.Merge(r.shifted);
        mean = all.Mean();
        variance = all.CentredSquares() / n;
        // The shifted sums can't serve here: an infinite first value minus itself is already NaN,
        // which would hide an infinite mean.
        if (!std::isfinite(all.sum) || !std::isfinite(all.squares)) {
            // A NaN or an infinity in the window: the plain sums say what it
            // gives (an infinite mean, a variance that is not a number).
            double s = 0.0, q = 0.0;
            for (const StRegion& r : m_regions) s += r.plainSum, q += r.plainSquares;
            mean = s / n;
            variance = q / n - mean * mean;
        }
    }
}

// The member templates are defined in this source file, so other users of the class can link only
// against the pixel types instantiated here.
template class CLocalThresholdingImpl<unsigned char>;
template class CLocalThresholdingImpl<unsigned short>;
template class CLocalThresholdingImpl<unsigned int>;
template class CLocalThresholdingImpl<float>;

// ---- passes ----

namespace {

// r is read by Sauvola's rule only; for Niblack it stays 0.
struct StRule {
    bool sauvola;
    double k;
    double r;
    double operator()(double m, double v) const {
        return sauvola ? Impl::SauvolaThreshold(m, v, k, r) : Impl::NiblackThreshold(m, v, k);
    }
};

template <class T>
void Decide(const CLocalThresholdingImpl<T>& window, const StRule& rule, const unsigned char* in, unsigned char* out) {
    double m, v;
    window.Statistics(m, v);
    // The threshold is converted first and the comparison made in the pixel type. It is strict, so
    // a pixel equal to its threshold becomes 0, as in a flat window under Niblack, where the
    // threshold is the mean.
    const T t = Impl::ThresholdToPixel<T>(rule(m, v));
    *out = *reinterpret_cast<const T*>(in) > t ? 1 : 0;
}

// The row (or the 3-D row) of the input and the output that a pass decides:
// f(const unsigned char* in, in x stride, unsigned char* out, out x stride).
template <class F>
void OnRow(const IImage& input, IImage& output, const CPos& from, const CPos& to, F&& f) {
    // Both rows are held only while f runs, so f must not keep the pointers.
    CAcquiredRegion in(input, from, to, IImage::IAccess::MODE_READ);
    CAcquiredRegion out(output, from, to, IImage::IAccess::MODE_WRITE);
    f(static_cast<const unsigned char*>(in->Ptr()), in->Stride()[0], out->Ptr(), out->Stride()[0]);
}

template <class T>
void Binarize2d(IImage& out, const IImage& in, IProgress& progress, int w, const StRule& rule) {
    const CSize& size = in.Size();
    const std::int64_t sx = size[0], sy = size[1];
    progress.Start(static_cast<int>(sy), "Busy...");
    CLocalThresholdingImpl<T> window(in);
    for (std::int64_t y = 0; y < sy; ++y) {
        if (progress.IsCanceled()) break;
        OnRow(in, out, CPos(0, y), CPos(sx - 1, y),
              [&](const unsigned char* pin, std::int64_t bi, unsigned char* pout, std::int64_t bo) {
                  for (std::int64_t x = 0; x < sx; ++x) {
                      // This leaves only the row's lambda; the question at the top of the outer
                      // loop then ends the pass.
                      if (progress.IsCanceled()) break;
                      // The queue holds one region, the previous pixel's whole window. On the very
                      // first pixel it is empty and Pop just returns false. Every window is summed
                      // afresh, (2w + 1)^2 samples away from the border.
                      window.Pop();
                      window.PushWindow2d(x, y, w, size);
                      Decide(window, rule, pin + x * bi, pout + x * bo);
                  }
              });
        progress.Set(static_cast<int>(y + 1), nullptr);
    }
    // The last window is still queued here, since a window is popped only just before its
    // successor is pushed.
    window.Clear();
    progress.Finish();
}

template <class T>
void Binarize3d(IImage& out, const IImage& in, IProgress& progress, int w, const StRule& rule) {
    const CSize& size = in.Size();
    const std::int64_t sx = size[0], sy = size[1], sz = size[2];
    progress.Start(static_cast<int>(sz), "Busy...");
    CLocalThresholdingImpl<T> window(in);
    for (std::int64_t z = 0; z < sz; ++z) {
        if (progress.IsCanceled()) break;
        for (std::int64_t y = 0; y < sy; ++y) {
            if (progress.IsCanceled()) break;
            // Queues the planes right of the row's start except plane w, which the first pixel
            // adds itself. Stopping at sx covers rows shorter than the half width.
            for (std::int64_t xp = 0; xp < std::min<std::int64_t>(w, sx); ++xp) window.PushWindow3d(xp, y, z, w, size);
            OnRow(in, out, CPos(0, y, z), CPos(sx - 1, y, z),
                  [&](const unsigned char* pin, std::int64_t bi, unsigned char* pout, std::int64_t bo) {
                      for (std::int64_t x = 0; x < sx; ++x) {
                          if (progress.IsCanceled()) break;
                          // Plane x - w - 1 drops out as plane x + w comes in. With w = 1 and sx =
                          // 4 the queue holds planes 0-1, 0-2, 1-3 and 2-3 for x = 0 to 3. Near
                          // the right end nothing is pushed and the queue shrinks.
                          if (x > w) window.Pop();
                          if (x + w < sx) window.PushWindow3d(x + w, y, z, w, size);
                          Decide(window, rule, pin + x * bi, pout + x * bo);
                      }
                  });
            // The planes cover the y range of this row only, so the next row must start from an
            // empty queue.
            window.Clear();
        }
        progress.Set(static_cast<int>(z + 1), nullptr);
    }
    progress.Finish();
}

void BinarizeHelper(IImage& out, const IImage& in, int w, IProgress& progress, double params[2], bool sauvola) {
    const char* const function = "BinarizeHelper";
    const int d = static_cast<int>(in.Size().Dim());
    if (d != 2 && d != 3)
        throw CException(TELV_EXLOC0(function), "Local thresholding is implemented for 2d and 3d images, only.");
    DispatchPixelTypeOr<PixelTypes::Grey>(
        in.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // R depends on the pixel type, which is known only inside the dispatch, so the caller
            // leaves this slot at 0.
            if (sauvola) params[1] = Impl::HalfRange<T>();
            const StRule rule{sauvola, params[0], params[1]};
            if (d == 2) Binarize2d<T>(out, in, progress, w, rule);
            else Binarize3d<T>(out, in, progress, w, rule);
        },
        [&] {
            throw CException(TELV_EXLOC0(function), "Local thresholding is not yet implemented for this image type.");
        });
}

}  // namespace

CLocalThresholding::CLocalThresholding(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CLocalThresholding::~CLocalThresholding() = default;

// Values are stored unchecked; Binarize tests the rule and the half width on each run, which also
// covers direct writes to the public members.
void CLocalThresholding::SetParameters(int window, double k, EnLocalThresholdType type) {
    m_nWindow = window;
    m_dK = k;
    m_eType = type;
}

void CLocalThresholding::Binarize(IImage& out, const IImage& in) {
    const char* const function = "TELV::CLocalThresholding::Binarize";
    if (out.Type() != IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC0(function), "Invalid output image type, must be TELV::IMAGE_BINARY_FG.");
    if (!(in.Size() == out.Size()))
        throw CException(TELV_EXLOC0(function), "Invalid output image - image sizes must coincide");
    if (m_eType != NIBLACK && m_eType != SAUVOLA)
        throw CException(TELV_EXLOC0(function), "Only local threshold type SAUVOLA and NIBLACK are implemented.");
    // A negative half width would put a window's first corner beyond its last. 0 is allowed: the
    // window is then the pixel alone, with variance 0.
    if (m_nWindow < 0)
        throw CException(TELV_EXLOC0(function), "Invalid window: the half width must not be negative.");
    double params[2] = {m_dK, 0.0};
    BinarizeHelper(out, in, m_nWindow, Progress(), params, m_eType == SAUVOLA);
}

}  // namespace TELV
