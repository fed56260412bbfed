// The walks of the point-operation engine (see PointOperations.h). Include
// this header only where an engine template is instantiated with a visitor
// that the library does not compile in already, and compile that file with
// -fvect-cost-model=dynamic (as libXelo and algpak_xelo do), so that dense
// lines are vectorised although a target may be one of the sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo::Impl {

template <std::size_t N>
using StPointers = std::array<unsigned char*, N>;
template <std::size_t N>
using StSteps = std::array<std::int64_t, N>;

inline unsigned char* FirstPixel(const TELV::CImage& image) {
    return const_cast<unsigned char*>(image.Buffer().Ptr());
}

inline std::array<std::int64_t, 3> Strides(const TELV::CImage& image) {
    const TELV::CSize& s = image.Stride();
    return {s.x, s.y, s.z};
}

[[noreturn]] void ThrowCanceled(const char* function);

// Walks the lines of one to three images of the given (equal) size. The
// first image chooses the loop order of a volume. line(n, p, step) handles n
// pixels from the pointers p on, each advancing by its step; it answers
// false to stop the walk. Lines that are contiguous with the next line in
// every image are joined, also across planes when no progress is reported.
// Returns false when a line stopped the walk.
template <std::size_t N, class LineFn>
bool WalkLines(const TELV::CSize& size, const StPointers<N>& base, const std::array<std::array<std::int64_t, 3>, N>& stride,
               LineFn&& line, TELV::IProgress* progress, const char* function) {
    // Counts and steps of the inner, middle and outer loop.
    std::int64_t n[3];
    StSteps<N> s[3];
    const auto dim = size.Dim();
    int inner = 0, middle = 1, outer = 2;
    if (dim == 1) {
        n[0] = size.x;
        n[1] = 1;
        n[2] = 1;
        for (std::size_t i = 0; i < N; ++i) {
            s[0][i] = stride[i][0];
            s[1][i] = s[2][i] = n[0] * s[0][i];
        }
    } else if (dim == 2) {
        n[0] = size.x;
        n[1] = 1;
        n[2] = size.y;
        for (std::size_t i = 0; i < N; ++i) {
            s[0][i] = stride[i][0];
            s[1][i] = n[0] * s[0][i];
            s[2][i] = stride[i][1];
        }
    } else {
        if (stride[0][0] < stride[0][2]) {
            inner = 0;
            outer = 2;
        } else {
            inner = 2;
            outer = 0;
        }
        const std::int64_t extent[3] = {size.x, size.y, size.z};
        n[0] = extent[inner];
        n[1] = extent[middle];
        n[2] = extent[outer];
        for (std::size_t i = 0; i < N; ++i) {
            s[0][i] = stride[i][inner];
            s[1][i] = stride[i][middle];
            s[2][i] = stride[i][outer];
        }
    }
    auto joinable = [&](int level) {
        for (std::size_t i = 0; i < N; ++i)
            if (s[level][i] != n[0] * s[0][i]) return false;
        return true;
    };
    if (n[1] != 1 && joinable(1)) {
        n[0] *= n[1];
        n[1] = 1;
    }
    if (progress == nullptr && n[1] == 1 && n[2] != 1 && joinable(2)) {
        n[0] *= n[2];
        n[2] = 1;
    }
    if (progress) progress->Start(n[2] > INT32_MAX ? INT32_MAX : static_cast<int>(n[2]), nullptr);
    StPointers<N> po = base;
    for (std::int64_t k = 0; k < n[2]; ++k) {
        StPointers<N> pm = po;
        for (std::int64_t j = 0; j < n[1]; ++j) {
            if (!line(n[0], pm, s[0])) {
                if (progress) progress->Finish();
                return false;
            }
            for (std::size_t i = 0; i < N; ++i) pm[i] += s[1][i];
        }
        for (std::size_t i = 0; i < N; ++i) po[i] += s[2][i];
        if (progress) {
            progress->Step(1, nullptr);
            if (progress->IsCanceled()) ThrowCanceled(function);
        }
    }
    if (progress) progress->Finish();
    return true;
}

// A line kernel from a per-pixel functor f(Ts&...) (const element types for
// sources). f may answer bool: false stops the walk. A line whose steps are
// the element sizes runs over typed pointers, which the compiler vectorises.
template <class... Ts>
struct PixelLine {
    static constexpr std::size_t N = sizeof...(Ts);

    template <class F>
    static bool Run(std::int64_t n, const StPointers<N>& p, const StSteps<N>& step, F& f) {
        return Dispatch(std::index_sequence_for<Ts...>{}, n, p, step, f);
    }

private:
    template <class F>
    static constexpr bool c_stops = std::is_same_v<std::invoke_result_t<F&, Ts&...>, bool>;

    template <class F, std::size_t... I>
    static bool Dispatch(std::index_sequence<I...>, std::int64_t n, const StPointers<N>& p, const StSteps<N>& step,
                         F& f) {
        if (((step[I] == static_cast<std::int64_t>(sizeof(Ts))) && ...))
            return Dense(n, f, reinterpret_cast<Ts*>(p[I])...);
        StPointers<N> q = p;
        for (std::int64_t k = 0; k < n; ++k) {
            if constexpr (c_stops<F>) {
                if (!f(*reinterpret_cast<Ts*>(q[I])...)) return false;
            } else {
                f(*reinterpret_cast<Ts*>(q[I])...);
            }
            ((q[I] += step[I]), ...);
        }
        return true;
    }

    template <class F, class... P>
    static bool Dense(std::int64_t n, F& f, P*... p) {
        if constexpr (c_stops<F>) {
            for (std::int64_t k = 0; k < n; ++k)
                if (!f(p[k]...)) return false;
        } else {
            for (std::int64_t k = 0; k < n; ++k) f(p[k]...);
        }
        return true;
    }
};

// Runs a line with a private copy of a trivially copyable visitor that is
// written back afterwards (also when the line throws). The copy lives on the
// stack and cannot alias any image, so a visitor that keeps running members
// (the source range of a cast) has them kept in registers and the line still
// vectorises; other visitors are used in place.
template <class V, class Line>
bool WithLineVisitor(V& visitor, Line&& line) {
    if constexpr (std::is_trivially_copyable_v<V> && !std::is_empty_v<V>) {
        V local(visitor);
        struct CWriteBack {
            V& to;
            V& from;
            ~CWriteBack() { std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(V)); }
        } back{visitor, local};
        return line(local);
    } else {
        return line(visitor);
    }
}

// WithLineVisitor compiled for the widest vector unit the CPU has
// (korlib2core/Simd/VectorUnits.h); the visitor's private copy is made
// inside that code, so that no store of the line can alias it. The line
// takes the visitor, and the unit's tag if it asks for it.
template <class V, class Line>
bool VectorLine(V& visitor, Line&& line) {
    return TELV::Simd::Run([&](auto unit) {
        return WithLineVisitor(visitor, [&](auto& v) {
            if constexpr (std::is_invocable_v<Line&, decltype(v), decltype(unit)>)
                return line(v, unit);
            else
                return line(v);
        });
    });
}

// Targets of at least this many bytes are written past the caches
// (non-temporal stores) when no source shares their memory: a target larger
// than the caches then is not read into them before it is written, which
// saves a quarter of the memory traffic of a sum of two float images and a
// half of an 8-bit copy. Smaller targets stay in the caches for the next
// operation. Settable for tests.
std::uint64_t StreamingFromBytes();
void SetStreamingFromBytes(std::uint64_t bytes);

// Whether the visitor sets every target element from its sources alone
// (see PointOperations.h).
template <class V>
constexpr bool SetsEveryTarget() {
    if constexpr (requires { V::c_setsEveryTarget; })
        return V::c_setsEveryTarget;
    else
        return false;
}

// Whether a walk writes its target by non-temporal stores: a visitor that
// sets every target element, and a target of at least StreamingFromBytes()
// whose memory no source shares.
template <class V, std::size_t N>
bool StreamTarget(const TELV::CImage& target, const std::array<const TELV::CImage*, N>& sources) {
    if constexpr (!SetsEveryTarget<V>()) return false;
    const std::uint64_t bytes = target.Buffer().Size();
    if (bytes == 0 || bytes < StreamingFromBytes()) return false;
    const unsigned char* t = target.Buffer().Ptr();
    for (const TELV::CImage* s : sources) {
        const unsigned char* p = s->Buffer().Ptr();
        if (p < t + bytes && t < p + s->Buffer().Size()) return false;
    }
    return true;
}

// Ends a walk that wrote by non-temporal stores (also when a line throws).
struct CStreamFence {
    bool active;
    ~CStreamFence() {
        if (active) TELV::Simd::StoreFence();
    }
};

// A dense target line of n elements at t written by the unit's non-temporal
// stores, 64 bytes at a time from a block on the stack (which no source can
// alias, so that fill vectorises): fill(k, m, out) computes the elements k ..
// k + m - 1 into out[0 .. m - 1]. The part before the first 64-byte boundary
// and the rest after the last one are computed in place.
template <TELV::Simd::EVectorUnit U, class TT, class Fill>
void StreamLine(std::int64_t n, TT* t, Fill&& fill) {
    constexpr std::int64_t block = 64 / static_cast<std::int64_t>(sizeof(TT));
    static_assert(64 % sizeof(TT) == 0);
    const auto address = reinterpret_cast<std::uintptr_t>(t);
    std::int64_t k = 0;
    if (address % sizeof(TT) == 0) {
        k = static_cast<std::int64_t>((64 - address % 64) % 64 / sizeof(TT));
        if (k > n) k = n;
        fill(std::int64_t(0), k, t);
        for (; k + block <= n; k += block) {
            alignas(64) TT out[block];
            fill(k, block, out);
            TELV::Simd::StreamStore64<U>(t + k, out);
        }
    }
    fill(k, n - k, t + k);
}

// A dense copy of n elements from s to t (memory that does not overlap)
// written by the unit's non-temporal stores, 64 bytes at a time straight
// from the source; the part before the first 64-byte boundary of the target
// and the rest after the last one are copied plainly.
template <TELV::Simd::EVectorUnit U, class T>
void StreamCopyLine(std::int64_t n, const T* s, T* t) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * sizeof(T);
    auto* to = reinterpret_cast<unsigned char*>(t);
    const auto* from = reinterpret_cast<const unsigned char*>(s);
    std::uint64_t k = (64 - reinterpret_cast<std::uintptr_t>(to) % 64) % 64;
    if (k > bytes) k = bytes;
    std::memcpy(to, from, k);
    for (; k + 64 <= bytes; k += 64) TELV::Simd::StreamStore64<U>(to + k, from + k);
    std::memcpy(to + k, from + k, bytes - k);
}

}  // namespace Xelo::Impl

namespace Xelo {

template <class TT, class TA, class TB, class V>
void CPointOperations::Combine(TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b, V& visitor,
                               TELV::IProgress* progress) {
    Impl::CheckCombine(target, a, b, typeid(TT), typeid(TA), typeid(TB));
    const Impl::StPointers<3> base{Impl::FirstPixel(a), Impl::FirstPixel(b), Impl::FirstPixel(target)};
    const std::array<std::array<std::int64_t, 3>, 3> stride{Impl::Strides(a), Impl::Strides(b),
                                                            Impl::Strides(target)};
    const Impl::CStreamFence stream{Impl::StreamTarget<V, 2>(target, {&a, &b})};
    Impl::WalkLines<3>(
        a.Size(), base, stride,
        [&](std::int64_t n, const Impl::StPointers<3>& p, const Impl::StSteps<3>& step) {
            return Impl::VectorLine(visitor, [&](auto& v, auto unit) {
                // Rules of a const visitor only: one that keeps running
                // members would fold them once per block.
                if constexpr (Impl::SetsEveryTarget<V>() &&
                              requires(const V& c, TT& t, TA va, TB vb) { c(t, va, vb); }) {
                    if (stream.active && step[0] == static_cast<std::int64_t>(sizeof(TA)) &&
                        step[1] == static_cast<std::int64_t>(sizeof(TB)) &&
                        step[2] == static_cast<std::int64_t>(sizeof(TT))) {
                        const TA* pa = reinterpret_cast<const TA*>(p[0]);
                        const TB* pb = reinterpret_cast<const TB*>(p[1]);
                        Impl::StreamLine<decltype(unit)::value>(
                            n, reinterpret_cast<TT*>(p[2]), [&](std::int64_t k, std::int64_t m, TT* out) {
                                for (std::int64_t j = 0; j < m; ++j) v(out[j], pa[k + j], pb[k + j]);
                            });
                        return true;
                    }
                }
                // Sources by value: read before the target element is written.
                auto pixel = [&v](TA va, TB vb, TT& t) { v(t, va, vb); };
                return Impl::PixelLine<const TA, const TB, TT>::Run(n, p, step, pixel);
            });
        },
        progress, "Xelo::CPointOperations::Combine");
}

template <class TT, class TS, class V>
void CPointOperations::Transform(TELV::CImage& target, const TELV::CImage& source, V& visitor,
                                 TELV::IProgress* progress) {
    Impl::CheckTransform(target, source, typeid(TT), typeid(TS));
    const Impl::StPointers<2> base{Impl::FirstPixel(source), Impl::FirstPixel(target)};
    const std::array<std::array<std::int64_t, 3>, 2> stride{Impl::Strides(source), Impl::Strides(target)};
    // One source: a large target is written past the caches only where its
    // elements are no wider than the source's (an 8-bit threshold and the
    // 8-bit copy took 0.7 of the time with plain stores, a float threshold
    // into 8 bits 0.94 on a CPU whose plain stores read each line first);
    // widening rules keep plain stores. Rules of a const visitor only (a cast
    // into float keeps the source range in running members, which would be
    // folded once per block).
    constexpr bool lineRule = requires(V& c, std::int64_t k, const TS* s, TT* t) { c.Line(k, s, t); };
    constexpr bool streamable =
        Impl::SetsEveryTarget<V>() && sizeof(TS) >= sizeof(TT) &&
        (lineRule ? requires(const V& c, std::int64_t k, const TS* s, TT* t) { c.Line(k, s, t); }
                  : requires(const V& c, TT& t, TS value) { c(t, value); });
    const Impl::CStreamFence stream{streamable && Impl::StreamTarget<V, 1>(target, {&source})};
    Impl::WalkLines<2>(
        target.Size(), base, stride,
        [&](std::int64_t n, const Impl::StPointers<2>& p, const Impl::StSteps<2>& step) {
            return Impl::VectorLine(visitor, [&](auto& v, auto unit) {
                if constexpr (streamable) {
                    if (stream.active && step[0] == static_cast<std::int64_t>(sizeof(TS)) &&
                        step[1] == static_cast<std::int64_t>(sizeof(TT))) {
                        const TS* s = reinterpret_cast<const TS*>(p[0]);
                        // A copy goes from the source straight to the stores.
                        if constexpr (requires(const V& c) { c.Copies(); }) {
                            if (v.Copies()) {
                                Impl::StreamCopyLine<decltype(unit)::value>(n, s, reinterpret_cast<TT*>(p[1]));
                                return true;
                            }
                        }
                        Impl::StreamLine<decltype(unit)::value>(
                            n, reinterpret_cast<TT*>(p[1]), [&](std::int64_t k, std::int64_t m, TT* out) {
                                if constexpr (lineRule)
                                    v.Line(m, s + k, out);
                                else
                                    for (std::int64_t j = 0; j < m; ++j) v(out[j], s[k + j]);
                            });
                        return true;
                    }
                }
                // Visitors with a line rule of their own take dense lines whole.
                if constexpr (lineRule) {
                    if (step[0] == static_cast<std::int64_t>(sizeof(TS)) &&
                        step[1] == static_cast<std::int64_t>(sizeof(TT))) {
                        v.Line(n, reinterpret_cast<const TS*>(p[0]), reinterpret_cast<TT*>(p[1]));
                        return true;
                    }
                }
                auto pixel = [&v](TS value, TT& t) { v(t, value); };
                return Impl::PixelLine<const TS, TT>::Run(n, p, step, pixel);
            });
        },
        progress, "Xelo::CPointOperations::Transform");
}

template <class T, class V>
bool CPointOperations::Compare(const TELV::CImage& a, const TELV::CImage& b, V& visitor, TELV::IProgress* progress) {
    Impl::CheckCompare(a, b, typeid(T));
    const Impl::StPointers<2> base{Impl::FirstPixel(a), Impl::FirstPixel(b)};
    const std::array<std::array<std::int64_t, 3>, 2> stride{Impl::Strides(a), Impl::Strides(b)};
    auto pixel = [&visitor](T va, T vb) -> bool { return visitor(va, vb); };
    return Impl::WalkLines<2>(
        a.Size(), base, stride,
        [&](std::int64_t n, const Impl::StPointers<2>& p, const Impl::StSteps<2>& step) {
            return Impl::PixelLine<const T, const T>::Run(n, p, step, pixel);
        },
        progress, "Xelo::CPointOperations::Compare");
}

template <class T, class V>
void CPointOperations::Analyse(const TELV::CImage& image, V& visitor, TELV::IProgress* progress) {
    Impl::CheckAnalyse(image, typeid(T));
    visitor.Reset();
    const Impl::StPointers<1> base{Impl::FirstPixel(image)};
    const std::array<std::array<std::int64_t, 3>, 1> stride{Impl::Strides(image)};
    if constexpr (std::is_same_v<T, float>) {
        // Float lines prefetch (non-temporal) six strides ahead; the minimum
        // and maximum take four pixels per step.
        Impl::WalkLines<1>(
            image.Size(), base, stride,
            [&](std::int64_t n, const Impl::StPointers<1>& p, const Impl::StSteps<1>& step) {
                const unsigned char* q = p[0];
                const std::int64_t d = step[0];
                std::int64_t k = 0;
                if constexpr (std::is_same_v<V, visitors::CAnalyzerMinMax<float>>) {
                    if (d == static_cast<std::int64_t>(sizeof(float))) {
                        Impl::FiniteMinMaxLine(reinterpret_cast<const float*>(q), n, visitor.m_min, visitor.m_max);
                        return true;
                    }
                    for (; k + 4 <= n; k += 4, q += 4 * d) {
                        __builtin_prefetch(q + 6 * d, 0, 0);
                        __builtin_prefetch(q + 7 * d, 0, 0);
                        __builtin_prefetch(q + 8 * d, 0, 0);
                        __builtin_prefetch(q + 9 * d, 0, 0);
                        visitor(*reinterpret_cast<const float*>(q));
                        visitor(*reinterpret_cast<const float*>(q + d));
                        visitor(*reinterpret_cast<const float*>(q + 2 * d));
                        visitor(*reinterpret_cast<const float*>(q + 3 * d));
                    }
                }
                for (; k < n; ++k, q += d) {
                    __builtin_prefetch(q + 6 * d, 0, 0);
                    visitor(*reinterpret_cast<const float*>(q));
                }
                return true;
            },
            progress, "Xelo::CPointOperations::Analyse");
    } else {
        Impl::WalkLines<1>(
            image.Size(), base, stride,
            [&](std::int64_t n, const Impl::StPointers<1>& p, const Impl::StSteps<1>& step) {
                return Impl::VectorLine(visitor, [&](auto& v) {
                    auto pixel = [&v](T value) { v(value); };
                    return Impl::PixelLine<const T>::Run(n, p, step, pixel);
                });
            },
            progress, "Xelo::CPointOperations::Analyse");
    }
}

template <class T>
void CPointOperations::Initialize(TELV::CImage& image, T value, TELV::IProgress* progress) {
    Impl::CheckInitialize(image, typeid(T));
    const Impl::StPointers<1> base{Impl::FirstPixel(image)};
    const std::array<std::array<std::int64_t, 3>, 1> stride{Impl::Strides(image)};
    auto pixel = [value](T& t) { t = value; };
    Impl::WalkLines<1>(
        image.Size(), base, stride,
        [&](std::int64_t n, const Impl::StPointers<1>& p, const Impl::StSteps<1>& step) {
            return TELV::Simd::Run([&] {
                auto local = pixel;  // a copy that no store of the line can alias
                return Impl::PixelLine<T>::Run(n, p, step, local);
            });
        },
        progress, "Xelo::CPointOperations::Initialize");
}

}  // namespace Xelo

#define XELO_INSTANTIATE_ANALYSE(T, V) \
    template void ::Xelo::CPointOperations::Analyse<T, V>(const TELV::CImage&, V&, TELV::IProgress*);
#define XELO_INSTANTIATE_COMPARE(T, V)                                                                \
    template bool ::Xelo::CPointOperations::Compare<T, V>(const TELV::CImage&, const TELV::CImage&, V&, \
                                                          TELV::IProgress*);
#define XELO_INSTANTIATE_INITIALIZE(T) \
    template void ::Xelo::CPointOperations::Initialize<T>(TELV::CImage&, T, TELV::IProgress*);
#define XELO_INSTANTIATE_COMBINE(TT, TA, TB, ...)                                         \
    template void ::Xelo::CPointOperations::Combine<TT, TA, TB, __VA_ARGS__>(               \
        TELV::CImage&, const TELV::CImage&, const TELV::CImage&, __VA_ARGS__&, TELV::IProgress*);
#define XELO_INSTANTIATE_TRANSFORM(TT, TS, ...)                                            \
    template void ::Xelo::CPointOperations::Transform<TT, TS, __VA_ARGS__>(                 \
        TELV::CImage&, const TELV::CImage&, __VA_ARGS__&, TELV::IProgress*);
