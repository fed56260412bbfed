// Line-by-line walks over an image region for algorithms written as a
// template over the sample type: the access object, the acquire and release,
// the byte strides and the slice walk are done here once. CAcquiredRegion,
// the acquire-and-release guard of the walks, serves code that walks the
// bytes itself; CHeldRegion does the same over an access object the caller
// keeps.
//
//   ForEachLine<float>(image, [&](const float* line, std::int64_t n, std::int64_t step, std::int64_t y,
//                                 std::int64_t z) { for (std::int64_t i = 0; i < n; ++i) sum += line[i * step]; });
//   ForEachLinePair<std::uint8_t, float>(source, target,
//       [&](const std::uint8_t* s, std::int64_t sstep, float* t, std::int64_t tstep, std::int64_t n) { ... });
//
// A line is one run along x at fixed y and z; step is the distance of
// neighbouring samples in elements of T (the x byte stride divided by
// sizeof(T)). A region is given by its first and last position (inclusive)
// on every axis of the image; without one the whole image is walked (an
// image without pixels has no lines). The
// pixel type must have samples of type T: the walks do not check it (use
// DispatchPixelType). Channel selects the channel of a colour image.
#pragma once

#include <cstdint>
#include <memory>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

// An image region acquired through an access object of its own, released and
// the access object deleted however the scope ends. For code that walks the
// bytes itself (strides, channels) where the line walks below do not fit.
//
//   CAcquiredRegion region(image, start, end, IImage::IAccess::MODE_READ);
//   const unsigned char* base = region->Ptr();
//   const CSize& stride = region->Stride();
//
// A failing Acquire throws out of the constructor with nothing to release.
class CAcquiredRegion {
public:
    CAcquiredRegion(const IImage& image, const CPos& start, const CPos& end, IImage::IAccess::EnMode mode)
        : m_pAccess(const_cast<IImage&>(image).CreateAccess(false)) {
        m_pAccess->Acquire(start, end, mode);
    }
    // The whole image, with 2-D positions for a 2-D image and 3-D ones
    // otherwise (as the image's own whole-image access takes it).
    CAcquiredRegion(const IImage& image, IImage::IAccess::EnMode mode)
        : CAcquiredRegion(image, image.Size().Dim() == 2 ? CPos(0, 0) : CPos(0, 0, 0), LastPosition(image.Size()), mode) {}
    // write: MODE_READWRITE, otherwise MODE_READ.
    CAcquiredRegion(const IImage& image, const CPos& start, const CPos& end, bool write)
        : CAcquiredRegion(image, start, end, write ? IImage::IAccess::MODE_READWRITE : IImage::IAccess::MODE_READ) {}
    ~CAcquiredRegion() { m_pAccess->Release(); }
    CAcquiredRegion(const CAcquiredRegion&) = delete;
    CAcquiredRegion& operator=(const CAcquiredRegion&) = delete;

    IImage::IAccess& Access() { return *m_pAccess; }
    IImage::IAccess* operator->() { return m_pAccess.get(); }

private:
    static CPos LastPosition(const CSize& s) {
        return s.Dim() == 2 ? CPos(s.x - 1, s.y - 1) : CPos(s.x - 1, s.y - 1, s.z - 1);
    }

    std::unique_ptr<IImage::IAccess> m_pAccess;
};

// A region acquired through an access object that the caller keeps (one
// access reused for many regions, a decorated access), released however the
// scope ends; the access object stays the caller's.
//
//   std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(false));
//   for (std::int64_t z = 0; z < n.z; ++z) {
//       CHeldRegion plane(*a, CPos(0, 0, z), CPos(n.x - 1, n.y - 1, z), IImage::IAccess::MODE_READ);
//       ... a->Ptr(), a->Stride() ...
//   }
//
// A failing Acquire throws out of the constructor with nothing to release.
class CHeldRegion {
public:
    CHeldRegion(const IImage::IAccess& access, const CPos& start, const CPos& end, IImage::IAccess::EnMode mode)
        : m_access(access) {
        m_access.Acquire(start, end, mode);
    }
    ~CHeldRegion() { m_access.Release(); }
    CHeldRegion(const CHeldRegion&) = delete;
    CHeldRegion& operator=(const CHeldRegion&) = delete;

private:
    const IImage::IAccess& m_access;
};

namespace Impl {

// The first and last position of a whole image (2-D positions for a 2-D
// image, 3-D ones otherwise, as the image's own whole-image access does);
// false for an image without pixels.
inline bool WholeRegion(const IImage& image, CPos& start, CPos& end) {
    const CSize& s = image.Size();
    if (s.x <= 0 || s.y <= 0 || s.z <= 0) return false;
    if (s.Dim() == 2) {
        start = CPos(0, 0);
        end = CPos(s.x - 1, s.y - 1);
    } else {
        start = CPos(0, 0, 0);
        end = CPos(s.x - 1, s.y - 1, s.z - 1);
    }
    return true;
}

template <class T, class Line>
void WalkLines(IImage::IAccess& a, int channel, Line&& line) {
    const CSize n = a.Size();
    const CSize& stride = a.Stride();
    unsigned char* base = a.Channel(channel).pData;
    const std::int64_t step = stride.x / static_cast<std::int64_t>(sizeof(T));
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            line(reinterpret_cast<T*>(base + y * stride.y + z * stride.z), n.x, step, y, z);
}

}  // namespace Impl

// f(const T* line, n, step, y, z) for every line of the region (y and z count
// from the region's start); read-only.
template <class T, class F>
void ForEachLine(const IImage& image, const CPos& start, const CPos& end, F&& f, int channel = 0) {
    CAcquiredRegion region(image, start, end, false);
    Impl::WalkLines<T>(region.Access(), channel,
                       [&](T* line, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) {
                           f(static_cast<const T*>(line), n, step, y, z);
                       });
}
template <class T, class F>
void ForEachLine(const IImage& image, F&& f, int channel = 0) {
    CPos start, end;
    if (Impl::WholeRegion(image, start, end)) ForEachLine<T>(image, start, end, std::forward<F>(f), channel);
}

// f(T* line, n, step, y, z) for every line of the region; the samples may be
// changed.
template <class T, class F>
void ForEachLineWritable(IImage& image, const CPos& start, const CPos& end, F&& f, int channel = 0) {
    CAcquiredRegion region(image, start, end, true);
    Impl::WalkLines<T>(region.Access(), channel, f);
}
template <class T, class F>
void ForEachLineWritable(IImage& image, F&& f, int channel = 0) {
    CPos start, end;
    if (Impl::WholeRegion(image, start, end)) ForEachLineWritable<T>(image, start, end, std::forward<F>(f), channel);
}

// f(const S* source, sstep, T* target, tstep, n) for every line of two images
// of the same size (the whole images), source read, target written.
template <class S, class T, class F>
void ForEachLinePair(const IImage& source, IImage& target, F&& f, int channel = 0) {
    CPos start, end;
    if (!Impl::WholeRegion(source, start, end)) return;
    CAcquiredRegion from(source, start, end, false);
    CAcquiredRegion to(target, start, end, true);
    IImage::IAccess& a = from.Access();
    IImage::IAccess& b = to.Access();
    const CSize n = a.Size();
    const unsigned char* sbase = a.Channel(channel).pData;
    unsigned char* tbase = b.Channel(channel).pData;
    const CSize& ss = a.Stride();
    const CSize& ts = b.Stride();
    const std::int64_t sstep = ss.x / static_cast<std::int64_t>(sizeof(S));
    const std::int64_t tstep = ts.x / static_cast<std::int64_t>(sizeof(T));
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            f(reinterpret_cast<const S*>(sbase + y * ss.y + z * ss.z), sstep,
              reinterpret_cast<T*>(tbase + y * ts.y + z * ts.z), tstep, n.x);
}

}  // namespace TELV
