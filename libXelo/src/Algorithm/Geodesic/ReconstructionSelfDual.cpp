/*
 * Moves marker values towards the mask in three passes over one output image, upwards where a
 * value lies at or below its mask and downwards where it lies above. ForwardScan fills the output
 * from the marker, BackwardScan refines it in place and queues the pixels that can still change a
 * neighbour, and PropagateQueue spreads those changes until the queue is empty. The order matters,
 * because the later passes read what the earlier ones left in the output. DoReconstruction checks
 * its parameters and brings the images into one layout before it runs the engine.
 */
#include "Xelo/Algorithm/Geodesic/ReconstructionSelfDual.h"

#include <deque>

namespace Xelo {

namespace {

// Raising rule: v > o moves o up to v, never past the mask g.
template <class T>
void Raise(T& o, T v, T g) {
    // With o = 3, v = 9 and g = 7 the result is 7; with v = 5 it is 5.
    if (v > o) o = v < g ? v : g;
}
// Lowering rule: v < o moves o down to v, never past the mask g.
template <class T>
void Lower(T& o, T v, T g) {
    if (v < o) o = v > g ? v : g;
}
// The lowering side: above the mask, or (float) either value not a number.
template <class T>
bool LoweringSide(T o, T g) {
    return !(o <= g);
}

template <class N, class T>
class CSelfDualEngine : public Impl::CReconstructionPasses<CSelfDualEngine<N, T>, N, T> {
    using Base = Impl::CReconstructionPasses<CSelfDualEngine<N, T>, N, T>;

public:
    using Base::Base;

private:
    XELO_RECONSTRUCTION_PASSES(Base);

    // Has to be asked before a neighbour's offset is used: past the end of a row, p + off would
    // address a pixel of another row or lie outside the image.
    bool Inside(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return x >= 0 && x < m_X && y >= 0 && y < m_Y && z >= 0 && z < m_Z;
    }

    // Neighbours are read from the marker, not from the output, so a value moves by one neighbour
    // step at most in this pass.
    void ForwardScan() {
        const Impl::CNeighborSteps<Backward> st(m_sx, m_sy, m_sz);
        for (std::int64_t z = 0; z < m_Z; ++z)
            for (std::int64_t y = 0; y < m_Y; ++y)
                for (std::int64_t x = 0; x < m_X; ++x) {
                    const std::int64_t p = Offset(x, y, z);
                    T o = Marker(p);
                    const T g = Mask(p);
                    // The side is chosen once from the starting value. If o reaches g inside the
                    // loop, either rule leaves it at g.
                    const bool lower = LoweringSide(o, g);
                    for (std::size_t i = 0; i < st.n; ++i) {
                        if (!Inside(x + Backward::dx[i], y + Backward::dy[i], z + Backward::dz[i])) continue;
                        const T v = Marker(p + st.off[i]);
                        if (lower) Lower(o, v, g);
                        else Raise(o, v, g);
                    }
                    Out(p) = o;
                }
    }

    // Reads and writes the output in place, so one pass can carry a value across many pixels.
    void BackwardScan(std::deque<StQueuePos>& queue) {
        const Impl::CNeighborSteps<Forward> st(m_sx, m_sy, m_sz);
        for (std::int64_t z = m_Z - 1; z >= 0; --z)
            for (std::int64_t y = m_Y - 1; y >= 0; --y)
                for (std::int64_t x = m_X - 1; x >= 0; --x) {
                    const std::int64_t p = Offset(x, y, z);
                    T o = Out(p);
                    const T g = Mask(p);
                    const bool lower = LoweringSide(o, g);
                    for (std::size_t i = 0; i < st.n; ++i) {
                        if (!Inside(x + Forward::dx[i], y + Forward::dy[i], z + Forward::dz[i])) continue;
                        const T v = Out(p + st.off[i]);
                        if (lower) Lower(o, v, g);
                        else Raise(o, v, g);
                    }
                    Out(p) = o;
                    for (std::size_t i = 0; i < st.n; ++i) {
                        if (!Inside(x + Forward::dx[i], y + Forward::dy[i], z + Forward::dz[i])) continue;
                        const std::int64_t q = p + st.off[i];
                        const T oq = Out(q), gq = Mask(q);
                        // p is queued if its final value could still raise q (o = 5, oq = 3, gq =
                        // 4) or lower it. It is pushed once for each such neighbour, so the queue
                        // may hold it several times; a repeated entry only costs another look.
                        if ((oq < o && oq < gq) || (oq > o && oq > gq))
                            queue.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                             static_cast<std::int16_t>(z)});
                    }
                }
    }

    void PropagateQueue(std::deque<StQueuePos>& queue) {
        const Impl::CNeighborSteps<N> st(m_sx, m_sy, m_sz);
        while (!queue.empty()) {
            const StQueuePos e = queue.front();
            queue.pop_front();
            const std::int64_t x = e.x, y = e.y, z = e.z;
            const std::int64_t p = Offset(x, y, z);
            // Read when the entry is popped, so a pixel that changed again while it waited passes
            // on its latest value.
            const T op = Out(p);
            for (std::size_t i = 0; i < st.n; ++i) {
                const std::int64_t qx = x + N::dx[i], qy = y + N::dy[i], qz = z + N::dz[i];
                if (!Inside(qx, qy, qz)) continue;
                const std::int64_t q = p + st.off[i];
                T& oq = Out(q);
                const T gq = Mask(q);
                bool changed = false;
                // A change moves oq strictly towards gq and never past it, which is why the queue
                // runs empty: op = 2, oq = 9, gq = 4 gives 4. The test oq != gq keeps a pixel
                // already at its mask from being rewritten with the same value and queued again.
                if (LoweringSide(oq, gq)) {
                    if (op < oq) {
                        oq = op > gq ? op : gq;
                        changed = true;
                    }
                } else if (op > oq && oq != gq) {
                    oq = op < gq ? op : gq;
                    changed = true;
                }
                if (changed)
                    queue.push_back({static_cast<std::int16_t>(qx), static_cast<std::int16_t>(qy),
                                     static_cast<std::int16_t>(qz)});
            }
        }
    }
};

}  // namespace

template <class N>
template <class T>
void CReconstructionSelfDual<N>::DoReconstruction(TELV::CImage& output, const TELV::CImage& marker,
                                                  const TELV::CImage& mask) {
    CReconstructionBase<N>::template SanityCheckParametersOfAnyLayout<T>(output, marker, mask);
    Impl::InOneLayout(output, marker, mask, [](TELV::CImage& out, const TELV::CImage& start, const TELV::CImage& limit) {
        // The engine addresses output, marker and mask with the same offset p, which holds only
        // for images of one layout.
        CSelfDualEngine<N, T>(out, start, limit).Run();
    });
}

// The template body is visible in this file alone, so callers link only for the pairs of N and T
// instantiated here.
#define XELO_SELFDUAL_INSTANCE(N, T)                                                                     \
    template void CReconstructionSelfDual<N>::DoReconstruction<T>(TELV::CImage&, const TELV::CImage&, \
                                                                  const TELV::CImage&);
XELO_GEODESIC_INSTANCES(XELO_SELFDUAL_INSTANCE)

}  // namespace Xelo
