// Line-by-line walks over an image region for algorithms written as a
// template over the sample type: the access object, the acquire and release,
// the byte strides and the slice walk are done here once. CAcquiredRegion,
// the acquire-and-release guard of the walks, serves code that walks the
// bytes itself; CHeldRegion does the same over an access object the caller
// keeps; CCommittedRegion releases only when told to (a run that must leave
// a paged output as it was when cancelled). ForEachLineOf walks any number
// of images of one size together.
//
//   ForEachLine<float>(image, [&](const float* line, std::int64_t n, std::int64_t step, std::int64_t y,
//                                 std::int64_t z) { for (std::int64_t i = 0; i < n; ++i) sum += line[i * step]; });
//   ForEachLinePair<std::uint8_t, float>(source, target,
//       [&](const std::uint8_t* s, std::int64_t sstep, float* t, std::int64_t tstep, std::int64_t n) { ... });
//
//   ForEachLineOf([&](std::int64_t z) { return !progress.IsCanceled(); },
//       [&](std::int64_t n, std::int64_t y, std::int64_t z, TLine<const float> a, TLine<const float> b,
//           TLine<std::uint8_t> out) { for (std::int64_t i = 0; i < n; ++i) out[i] = a[i] > b[i]; },
//       WalkRead<float>(first), WalkRead<float>(second), WalkWrite<std::uint8_t>(target));
//
// A line is one run along x at fixed y and z; step is the distance of
// neighbouring samples in elements of T (the x byte stride divided by
// sizeof(T)). A region is given by its first and last position (inclusive)
// on every axis of the image; without one the whole image is walked (an
// image without pixels has no lines). The
// pixel type must have samples of type T: the walks do not check it (use
// DispatchPixelType). Channel selects the channel of a colour image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace Impl {
// The first and last position of a whole image as the image's own
// whole-image access takes them: 2-D positions for a 2-D image, 3-D ones
// otherwise.
inline CPos AccessStart(const CSize& s) { return s.Dim() == 2 ? CPos(0, 0) : CPos(0, 0, 0); }
inline CPos AccessEnd(const CSize& s) {
    return s.Dim() == 2 ? CPos(s.x - 1, s.y - 1) : CPos(s.x - 1, s.y - 1, s.z - 1);
}
}  // namespace Impl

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
        : CAcquiredRegion(image, Impl::AccessStart(image.Size()), Impl::AccessEnd(image.Size()), mode) {}
    // write: MODE_READWRITE, otherwise MODE_READ.
    CAcquiredRegion(const IImage& image, const CPos& start, const CPos& end, bool write)
        : CAcquiredRegion(image, start, end, write ? IImage::IAccess::MODE_READWRITE : IImage::IAccess::MODE_READ) {}
    ~CAcquiredRegion() { m_pAccess->Release(); }
    CAcquiredRegion(const CAcquiredRegion&) = delete;
    CAcquiredRegion& operator=(const CAcquiredRegion&) = delete;

    IImage::IAccess& Access() { return *m_pAccess; }
    IImage::IAccess* operator->() { return m_pAccess.get(); }

private:

    std::unique_ptr<IImage::IAccess> m_pAccess;
};

// The first and last position of a whole image with as many coordinates as
// the image has axes (1 to 3), for regions of 1-D images too.
inline CPos WholeStart(const CSize& s) { return s.Dim() == 1 ? CPos(0) : s.Dim() == 2 ? CPos(0, 0) : CPos(0, 0, 0); }
inline CPos WholeEnd(const CSize& s) {
    return s.Dim() == 1 ? CPos(s.x - 1) : s.Dim() == 2 ? CPos(s.x - 1, s.y - 1) : CPos(s.x - 1, s.y - 1, s.z - 1);
}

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

// A region acquired like CAcquiredRegion that is released only by Commit():
// when the scope ends without it (a cancelled or failed run) the access
// object is deleted unreleased, so that an image which copies a written
// region back on release (CVirtualImage) keeps the pixels it had.
//
//   CCommittedRegion out(image, IImage::IAccess::MODE_READWRITE);
//   for (z ...) { if (progress.IsCanceled()) return; ... }
//   out.Commit();
class CCommittedRegion {
public:
    CCommittedRegion(const IImage& image, const CPos& start, const CPos& end, IImage::IAccess::EnMode mode)
        : m_pAccess(const_cast<IImage&>(image).CreateAccess(false)) {
        m_pAccess->Acquire(start, end, mode);
    }
    CCommittedRegion(const IImage& image, IImage::IAccess::EnMode mode)
        : CCommittedRegion(image, Impl::AccessStart(image.Size()), Impl::AccessEnd(image.Size()), mode) {}
    ~CCommittedRegion() = default;
    CCommittedRegion(const CCommittedRegion&) = delete;
    CCommittedRegion& operator=(const CCommittedRegion&) = delete;

    // Releases the region (once; later calls do nothing).
    void Commit() {
        if (m_bCommitted) return;
        m_bCommitted = true;
        m_pAccess->Release();
    }

    IImage::IAccess& Access() { return *m_pAccess; }
    IImage::IAccess* operator->() { return m_pAccess.get(); }

private:

    std::unique_ptr<IImage::IAccess> m_pAccess;
    bool m_bCommitted = false;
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

// One line of an image in a walk over several: the first sample and the
// distance of neighbouring samples in elements of T.
template <class T>
struct TLine {
    T* p;
    std::int64_t step;
    T& operator[](std::int64_t i) const { return p[i * step]; }
};

// An image in a walk over several, with the mode its regions are acquired
// in; T is const for an image that is only read.
template <class T>
struct TWalked {
    const IImage* image;
    IImage::IAccess::EnMode mode;
};
template <class T>
TWalked<const T> WalkRead(const IImage& image) {
    return {&image, IImage::IAccess::MODE_READ};
}
// mode: MODE_WRITE (write-only) or MODE_READWRITE.
template <class T>
TWalked<T> WalkWrite(IImage& image, IImage::IAccess::EnMode mode = IImage::IAccess::MODE_WRITE) {
    return {&image, mode};
}

namespace Impl {

template <class T>
TLine<T> LineIn(IImage::IAccess& a, std::int64_t y, std::int64_t z) {
    const CSize& stride = a.Stride();
    return {reinterpret_cast<T*>(a.Ptr() + y * stride.y + z * stride.z),
            stride.x / static_cast<std::int64_t>(sizeof(T))};
}

// The lines of the regions (one per image, in order) from plane z0 to z1 of
// the regions (relative), z the region's first plane in the image.
template <class F, class... T, std::size_t... I>
void WalkPlanes(std::unique_ptr<CAcquiredRegion>* regions, std::int64_t z0, std::int64_t z1, std::int64_t zImage,
                const CSize& n, F& f, std::index_sequence<I...>) {
    for (std::int64_t z = z0; z <= z1; ++z)
        for (std::int64_t y = 0; y < n.y; ++y) f(n.x, y, zImage + z, LineIn<T>(regions[I]->Access(), y, z)...);
}

template <class Before, class F, class... T>
bool WalkImages(bool bySlice, Before& before, F& f, const TWalked<T>&... images) {
    constexpr std::size_t count = sizeof...(T);
    static_assert(count >= 1, "a walk needs an image");
    const IImage& first = *std::get<0>(std::forward_as_tuple(images...)).image;
    CPos start, end;
    if (!WholeRegion(first, start, end)) return true;
    const bool flat = first.Size().Dim() == 2;
    const CSize s = first.Size();
    const std::int64_t planes = flat ? 1 : s.z;
    const CSize n(s.x, s.y, 1);
    if (!bySlice) {
        // Braced lists construct in order: a later refusal releases the
        // regions acquired before it.
        std::unique_ptr<CAcquiredRegion> regions[count] = {
            std::make_unique<CAcquiredRegion>(*images.image, start, end, images.mode)...};
        for (std::int64_t z = 0; z < planes; ++z) {
            if (!before(z)) return false;
            WalkPlanes<F, T...>(regions, z, z, 0, n, f, std::index_sequence_for<T...>{});
        }
        return true;
    }
    for (std::int64_t z = 0; z < planes; ++z) {
        if (!before(z)) return false;
        const CPos from = flat ? start : CPos(0, 0, z);
        const CPos to = flat ? end : CPos(s.x - 1, s.y - 1, z);
        std::unique_ptr<CAcquiredRegion> regions[count] = {
            std::make_unique<CAcquiredRegion>(*images.image, from, to, images.mode)...};
        WalkPlanes<F, T...>(regions, 0, 0, z, n, f, std::index_sequence_for<T...>{});
    }
    return true;
}

}  // namespace Impl

// Walks images of one size together, line by line:
// f(n, y, z, TLine<T>... lines) for every line, the lines in the order of
// the images; before(z) is asked before each plane (z = 0 for a 2-D image)
// and false ends the walk (a cancel check). Every image is acquired once,
// whole, in the given order; the regions are released however the walk
// ends (end, before's false, an exception from f or from an Acquire).
// Answers false when before ended the walk. The sizes are not checked: the
// first image's whole region is acquired in all of them.
template <class Before, class F, class... T>
bool ForEachLineOf(Before&& before, F&& f, const TWalked<T>&... images) {
    return Impl::WalkImages(false, before, f, images...);
}

// The same walk with each plane acquired (in all images, in order) and
// released in turn, for images too large to hold whole, or that are to be
// written back plane by plane.
template <class Before, class F, class... T>
bool ForEachLineOfBySlice(Before&& before, F&& f, const TWalked<T>&... images) {
    return Impl::WalkImages(true, before, f, images...);
}

}  // namespace TELV
