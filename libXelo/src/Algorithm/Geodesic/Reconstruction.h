// Geodesic reconstruction by dilation and by erosion (hybrid method: a forward
// raster pass, a backward raster pass that seeds a FIFO queue with the pixels
// that can still spread, and a queue propagation).
//
//   Xelo::CReconstructionByDilatation<Xelo::CNeighborhood3dDiffN26>::DoReconstruction<std::uint8_t>(out, marker, mask);
//
// Dilation requires marker <= mask everywhere, erosion marker >= mask; the
// output must have the mask's type and size and may be the marker itself,
// never the mask. The passes walk the mask's layout; an output or marker of
// another layout (padded rows, another axis order) goes through a work image
// of that layout. Instances for the eight neighbourhoods and the
// element types uint8_t, uint16_t, uint32_t and float are compiled into the
// library (Reconstruction.cpp).
//
// With a progress sink the run reports one step per slice of each raster
// pass and then, under a second Start, the queue's steps (see Run), looked
// at every 65536 pixels taken, the rest once the queue is empty; it is asked
// for a cancel at each step and every 65536 pixels of the queue; a cancel throws TELV::CException("The run was cancelled.") and
// leaves the output partly written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <type_traits>

#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/RunSteps.h"
#include "korlib2core/PluginSdk/IProgress.h"

namespace Xelo {

namespace Impl {

struct StDilationOrder {
    template <class T> static bool Better(T v, T cur) { return v > cur; }
    template <class T> static T Limit(T v, T m) { return v < m ? v : m; }
    // The raster update: if v > cur then min(v, m). With cur <= m (always so
    // after the order test) this is max(cur, min(v, m)), free of branches.
    template <class T> static T Update(T cur, T v, T m) {
        const T l = v < m ? v : m;
        return l > cur ? l : cur;
    }
};
struct StErosionOrder {
    template <class T> static bool Better(T v, T cur) { return v < cur; }
    template <class T> static T Limit(T v, T m) { return v > m ? v : m; }
    template <class T> static T Update(T cur, T v, T m) {
        const T l = v > m ? v : m;
        return l < cur ? l : cur;
    }
};

// Byte offsets and inside tests of one neighbourhood table for one image.
template <class Table>
struct CNeighborSteps {
    static constexpr std::size_t n = Table::c_nNeighbors;
    std::int64_t off[n];
    CNeighborSteps(std::int64_t sx, std::int64_t sy, std::int64_t sz) {
        for (std::size_t i = 0; i < n; ++i) off[i] = Table::dx[i] * sx + Table::dy[i] * sy + Table::dz[i] * sz;
    }
    static bool Inside(std::size_t i, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t X,
                       std::int64_t Y, std::int64_t Z) {
        const std::int64_t qx = x + Table::dx[i], qy = y + Table::dy[i], qz = z + Table::dz[i];
        return qx >= 0 && qx < X && qy >= 0 && qy < Y && qz >= 0 && qz < Z;
    }
};

// The pixels and geometry of a reconstruction (output, marker and mask of
// the mask's size and strides) and the order of its passes: a forward raster
// pass, a backward raster pass that seeds the queue, and the propagation of
// the queue, which the engine (derived from this class) supplies as
// ForwardScan, BackwardScan and PropagateQueue. The raster passes visit the
// halves of the neighbourhood N that precede (Backward) and follow (Forward)
// a pixel in raster order.
template <class Engine, class N, class T>
class CReconstructionPasses {
public:
    using Backward = typename NeighborhoodHalves<N>::Backward;
    using Forward = typename NeighborhoodHalves<N>::Forward;

    CReconstructionPasses(TELV::CImage& output, const TELV::CImage& marker, const TELV::CImage& mask)
        : m_out(output.Buffer().Ptr()),
          m_marker(marker.Buffer().Ptr()),
          m_mask(mask.Buffer().Ptr()),
          m_sx(mask.Stride().x),
          m_sy(mask.Size().Dim() >= 2 ? mask.Stride().y : 0),
          m_sz(mask.Size().Dim() >= 3 ? mask.Stride().z : 0),
          m_X(mask.Size().x),
          m_Y(mask.Size().Dim() >= 2 ? mask.Size().y : 1),
          m_Z(mask.Size().Dim() >= 3 ? mask.Size().z : 1) {}

    // progress: null, or the sink of the run's steps: two per slice for the
    // raster passes ("Reconstructing ..."), then c_nQueueSteps for the queue
    // ("Propagating ..."); function names the run in a cancel's exception.
    void Run(TELV::IProgress* progress = nullptr, const char* function = "Xelo::CReconstruction") {
        CRunSteps steps(progress, 2 * m_Z, "Reconstructing ...", function);
        m_pSteps = &steps;
        if (m_X > 0 && m_Y > 0 && m_Z > 0) {
            std::deque<StQueuePos> queue;
            Engine& engine = static_cast<Engine&>(*this);
            engine.ForwardScan();
            engine.BackwardScan(queue);
            // The queue's work is not known before it is done: its bar
            // follows 1 - 2^(-taken / pixels), so it moves at every block of
            // the first few passes' worth of pixels and more slowly after.
            CRunSteps queueSteps(progress, c_nQueueSteps, "Propagating ...", function);
            m_pSteps = &queueSteps;
            m_nQueueSteps = 0;
            m_dQueueScale = 1.0 / static_cast<double>(std::max<std::int64_t>(m_X * m_Y * m_Z, 65536));
            engine.PropagateQueue(queue);
            queueSteps.Step(static_cast<int>(c_nQueueSteps - m_nQueueSteps));
            m_pSteps = nullptr;
            queueSteps.Finish();
            return;
        }
        m_pSteps = nullptr;
        steps.Finish();
    }

    static constexpr std::int64_t c_nQueueSteps = std::int64_t(1) << 20;

protected:
    // A slice of a raster pass is done.
    void SliceDone() {
        if (m_pSteps) m_pSteps->Step();
    }
    // One more pixel was taken from the queue: every 65536, a cancel check
    // and the steps the queue's bar has moved by.
    void QueueTaken(std::uint64_t& count) {
        if ((++count & 0xFFFF) != 0 || !m_pSteps) return;
        const double done = 1.0 - std::exp2(-static_cast<double>(count) * m_dQueueScale);
        const std::int64_t due =
            std::min<std::int64_t>(static_cast<std::int64_t>(done * static_cast<double>(c_nQueueSteps)), c_nQueueSteps - 1);
        if (due > m_nQueueSteps) {
            const std::int64_t k = due - m_nQueueSteps;
            m_nQueueSteps = due;
            m_pSteps->Step(static_cast<int>(k));
        } else {
            m_pSteps->Check();
        }
    }

    T& Out(std::int64_t o) { return *reinterpret_cast<T*>(m_out + o); }
    T Marker(std::int64_t o) const { return *reinterpret_cast<const T*>(m_marker + o); }
    T Mask(std::int64_t o) const { return *reinterpret_cast<const T*>(m_mask + o); }
    std::int64_t Offset(std::int64_t x, std::int64_t y, std::int64_t z) const { return x * m_sx + y * m_sy + z * m_sz; }

    unsigned char* m_out;
    const unsigned char* m_marker;
    const unsigned char* m_mask;
    std::int64_t m_sx, m_sy, m_sz;
    std::int64_t m_X, m_Y, m_Z;
    CRunSteps* m_pSteps = nullptr;
    std::int64_t m_nQueueSteps = 0;
    double m_dQueueScale = 0;
};

// The names a reconstruction engine takes from its CReconstructionPasses base.
#define XELO_RECONSTRUCTION_PASSES(Base)                                                                    \
    friend Base;                                                                                         \
    using typename Base::Backward;                                                                       \
    using typename Base::Forward;                                                                        \
    using Base::Out;                                                                                     \
    using Base::Marker;                                                                                  \
    using Base::Mask;                                                                                    \
    using Base::Offset;                                                                                  \
    using Base::SliceDone;                                                                               \
    using Base::QueueTaken;                                                                              \
    using Base::m_sx;                                                                                    \
    using Base::m_sy;                                                                                    \
    using Base::m_sz;                                                                                    \
    using Base::m_X;                                                                                     \
    using Base::m_Y;                                                                                     \
    using Base::m_Z

template <class N, class Order, class T>
class CReconstructionEngine : public CReconstructionPasses<CReconstructionEngine<N, Order, T>, N, T> {
    using Base = CReconstructionPasses<CReconstructionEngine<N, Order, T>, N, T>;

public:
    using Base::Base;

private:
    XELO_RECONSTRUCTION_PASSES(Base);

    bool Interior(std::int64_t x, std::int64_t y, std::int64_t z) const {
        constexpr bool three = NeighborhoodDimension<N>() == 3;
        return x > 0 && x < m_X - 1 && y > 0 && y < m_Y - 1 && (!three || (z > 0 && z < m_Z - 1));
    }

    // Runs visit(x, y, z, p, checked) over one raster pass; checked is a
    // compile-time flag that is false where every neighbour lies inside.
    template <bool Reverse, class F>
    void Raster(F&& visit) {
        constexpr bool three = NeighborhoodDimension<N>() == 3;
        for (std::int64_t zi = 0; zi < m_Z; ++zi) {
            const std::int64_t z = Reverse ? m_Z - 1 - zi : zi;
            for (std::int64_t yi = 0; yi < m_Y; ++yi) {
                const std::int64_t y = Reverse ? m_Y - 1 - yi : yi;
                const bool rowInside = y > 0 && y < m_Y - 1 && (!three || (z > 0 && z < m_Z - 1)) && m_X > 2;
                const std::int64_t row = Offset(0, y, z);
                if (!rowInside) {
                    for (std::int64_t xi = 0; xi < m_X; ++xi) {
                        const std::int64_t x = Reverse ? m_X - 1 - xi : xi;
                        visit(x, y, z, row + x * m_sx, std::true_type{});
                    }
                    continue;
                }
                const std::int64_t first = Reverse ? m_X - 1 : 0, last = Reverse ? 0 : m_X - 1;
                visit(first, y, z, row + first * m_sx, std::true_type{});
                if constexpr (Reverse) {
                    for (std::int64_t x = m_X - 2; x >= 1; --x) visit(x, y, z, row + x * m_sx, std::false_type{});
                } else {
                    for (std::int64_t x = 1; x <= m_X - 2; ++x) visit(x, y, z, row + x * m_sx, std::false_type{});
                }
                visit(last, y, z, row + last * m_sx, std::true_type{});
            }
            SliceDone();
        }
    }

    void ForwardScan() {
        const CNeighborSteps<Backward> st(m_sx, m_sy, m_sz);
        Raster<false>([&](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t p, auto checked) {
            T cur = Marker(p);
            const T m = Mask(p);
            for (std::size_t i = 0; i < st.n; ++i) {
                if constexpr (decltype(checked)::value)
                    if (!st.Inside(i, x, y, z, this->m_X, this->m_Y, this->m_Z)) continue;
                cur = Order::Update(cur, Marker(p + st.off[i]), m);
            }
            Out(p) = cur;
        });
    }

    void BackwardScan(std::deque<StQueuePos>& queue) {
        const CNeighborSteps<Forward> st(m_sx, m_sy, m_sz);
        Raster<true>([&](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t p, auto checked) {
            T cur = Out(p);
            const T m = Mask(p);
            for (std::size_t i = 0; i < st.n; ++i) {
                if constexpr (decltype(checked)::value)
                    if (!st.Inside(i, x, y, z, this->m_X, this->m_Y, this->m_Z)) continue;
                cur = Order::Update(cur, Out(p + st.off[i]), m);
            }
            Out(p) = cur;
            for (std::size_t i = 0; i < st.n; ++i) {
                if constexpr (decltype(checked)::value)
                    if (!st.Inside(i, x, y, z, this->m_X, this->m_Y, this->m_Z)) continue;
                const std::int64_t q = p + st.off[i];
                const T v = Out(q);
                if (Order::Better(cur, v) & Order::Better(Mask(q), v))
                    queue.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                     static_cast<std::int16_t>(z)});
            }
        });
    }

    void PropagateQueue(std::deque<StQueuePos>& queue) {
        const CNeighborSteps<N> st(m_sx, m_sy, m_sz);
        std::uint64_t taken = 0;
        while (!queue.empty()) {
            QueueTaken(taken);
            const StQueuePos e = queue.front();
            queue.pop_front();
            const std::int64_t x = e.x, y = e.y, z = e.z;
            const std::int64_t p = Offset(x, y, z);
            const T cur = Out(p);
            const bool in = Interior(x, y, z);
            for (std::size_t i = 0; i < st.n; ++i) {
                if (!in && !st.Inside(i, x, y, z, m_X, m_Y, m_Z)) continue;
                const std::int64_t q = p + st.off[i];
                const T v = Out(q);
                const T m = Mask(q);
                if (Order::Better(cur, v) && v != m) {
                    Out(q) = Order::Limit(cur, m);
                    queue.push_back({static_cast<std::int16_t>(x + N::dx[i]), static_cast<std::int16_t>(y + N::dy[i]),
                                     static_cast<std::int16_t>(z + N::dz[i])});
                }
            }
        }
    }
};

}  // namespace Impl

template <class N>
class CReconstructionByDilatation : public CReconstructionBase<N> {
public:
    template <class T>
    static void DoReconstruction(TELV::CImage& output, const TELV::CImage& marker, const TELV::CImage& mask,
                                 TELV::IProgress* progress = nullptr);
};

template <class N>
class CReconstructionByErosion : public CReconstructionBase<N> {
public:
    template <class T>
    static void DoReconstruction(TELV::CImage& output, const TELV::CImage& marker, const TELV::CImage& mask,
                                 TELV::IProgress* progress = nullptr);
};

template <class N>
template <class T>
void CReconstructionByDilatation<N>::DoReconstruction(TELV::CImage& output, const TELV::CImage& marker,
                                                      const TELV::CImage& mask, TELV::IProgress* progress) {
    CReconstructionBase<N>::template SanityCheckParametersOfAnyLayout<T>(output, marker, mask);
    visitors::CCompareGreaterEqual<T> order;
    if (!CPointOperations::Compare<T>(mask, marker, order))
        throw CException(Impl::SourceName(__FILE__),
                         TemplateFunctionText<N>("Xelo::CReconstructionByDilatation", "DoReconstruction"), __LINE__,
                         "mask image has to be greater than marker image");
    const std::string function = TemplateFunctionText<N>("Xelo::CReconstructionByDilatation", "DoReconstruction");
    Impl::InOneLayout(output, marker, mask, [&](TELV::CImage& out, const TELV::CImage& start, const TELV::CImage& limit) {
        Impl::CReconstructionEngine<N, Impl::StDilationOrder, T>(out, start, limit).Run(progress, function.c_str());
    });
}

template <class N>
template <class T>
void CReconstructionByErosion<N>::DoReconstruction(TELV::CImage& output, const TELV::CImage& marker,
                                                   const TELV::CImage& mask, TELV::IProgress* progress) {
    CReconstructionBase<N>::template SanityCheckParametersOfAnyLayout<T>(output, marker, mask);
    visitors::CCompareLessEqual<T> order;
    if (!CPointOperations::Compare<T>(mask, marker, order))
        throw CException(Impl::SourceName(__FILE__),
                         TemplateFunctionText<N>("Xelo::CReconstructionByErosion", "DoReconstruction"), __LINE__,
                         "mask image has to be lesser than marker image");
    const std::string function = TemplateFunctionText<N>("Xelo::CReconstructionByErosion", "DoReconstruction");
    Impl::InOneLayout(output, marker, mask, [&](TELV::CImage& out, const TELV::CImage& start, const TELV::CImage& limit) {
        Impl::CReconstructionEngine<N, Impl::StErosionOrder, T>(out, start, limit).Run(progress, function.c_str());
    });
}

// The neighbourhoods and element types compiled into the library.
#define XELO_GEODESIC_NEIGHBORHOODS(X, T)                                                                    \
    X(CNeighborhood3dDiffN6, T) X(CNeighborhood3dDiffN14_1, T) X(CNeighborhood3dDiffN14_2, T)                \
    X(CNeighborhood3dDiffN26, T) X(CNeighborhood2dDiffN4, T) X(CNeighborhood2dDiffN6_1, T)                   \
    X(CNeighborhood2dDiffN6_2, T) X(CNeighborhood2dDiffN8, T)
#define XELO_GEODESIC_INSTANCES(X)                                                                           \
    XELO_GEODESIC_NEIGHBORHOODS(X, std::uint8_t)                                                             \
    XELO_GEODESIC_NEIGHBORHOODS(X, std::uint16_t)                                                            \
    XELO_GEODESIC_NEIGHBORHOODS(X, std::uint32_t)                                                            \
    XELO_GEODESIC_NEIGHBORHOODS(X, float)

#define XELO_RECONSTRUCTION_EXTERN(N, T)                                                                     \
    extern template void CReconstructionByDilatation<N>::DoReconstruction<T>(                                \
        TELV::CImage&, const TELV::CImage&, const TELV::CImage&, TELV::IProgress*);                          \
    extern template void CReconstructionByErosion<N>::DoReconstruction<T>(TELV::CImage&, const TELV::CImage&, \
                                                                          const TELV::CImage&, TELV::IProgress*);
XELO_GEODESIC_INSTANCES(XELO_RECONSTRUCTION_EXTERN)
#undef XELO_RECONSTRUCTION_EXTERN

}  // namespace Xelo
