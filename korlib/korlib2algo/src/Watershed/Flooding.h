// The flooding core of the hierarchical-queue watershed (immersion after
// Vincent and Soille), shared by the Xelo watershed and the Zarn watershed
// front end. The fronts keep their own checks, messages, sorting and
// progress; this core only works on a 32-bit label image in memory.
//
//   TELV::Algo::CWatershedFlooding<CNeighborhood3dDiffN6> flood(labelPtr, sx, sy, sz, X, Y, Z);
//   for every grey level (ascending), with at(j) the position of its j-th pixel:
//       flood.MarkLevel(begin, end, at);     // masked, or in queue next to a label
//       flood.DrainQueue();                  // grow the basins into the level
//       flood.OpenRegions(begin, end, at, [&](Pos p) { return ++counter; });   // no markers only
//
// Label states (CWatershedInterface of the segmentation library, LabelInit
// and the others of Xelo::CWatershed): 0xFFFFFFFF initial, 0xFFFFFFFE masked,
// 0xFFFFFFFD in queue, 0 watershed, 1 .. 0xFFFFFFFC labels.
//
// N is a neighbourhood offset table with the static arrays dx, dy and dz
// (any integer type); neighbours are always visited in table order, those
// outside the image skipped. Positions are signed 16-bit, so every extent
// must stay below 32767 (the fronts refuse larger images). The queue is a
// first-in first-out list.
//
// Cancel: the steps take an optional stop() that is asked once per 65536
// pixels they visit (counted on over the levels, so also a run of small
// levels asks), never per pixel; when it answers true the step returns false
// at once and leaves the level half flooded. Without stop() nothing is
// counted.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

namespace TELV::Algo {

struct StWatershedPos {
    std::int16_t x;
    std::int16_t y;
    std::int16_t z;
};

struct WatershedLabel {
    static constexpr std::uint32_t Init = 0xFFFFFFFFu;
    static constexpr std::uint32_t Mask = 0xFFFFFFFEu;
    static constexpr std::uint32_t InQueue = 0xFFFFFFFDu;
    static constexpr std::uint32_t Watershed = 0u;
    static constexpr std::uint32_t Max = 0xFFFFFFFCu;
    static bool IsLabel(std::uint32_t v) { return v >= 1 && v <= Max; }
};

// A first-in first-out list of positions in one growing vector; the vector
// is emptied whenever the list runs empty and compacted when its dead front
// grows past half of it.
class CPosQueue {
public:
    bool empty() const { return m_nHead == m_Items.size(); }
    std::size_t size() const { return m_Items.size() - m_nHead; }
    void clear() {
        m_Items.clear();
        m_nHead = 0;
    }
    void push_back(const StWatershedPos& p) { m_Items.push_back(p); }
    const StWatershedPos& front() const { return m_Items[m_nHead]; }
    void pop_front() {
        if (++m_nHead == m_Items.size()) {
            clear();
        } else if (m_nHead >= 4096 && 2 * m_nHead >= m_Items.size()) {
            m_Items.erase(m_Items.begin(), m_Items.begin() + static_cast<std::ptrdiff_t>(m_nHead));
            m_nHead = 0;
        }
    }
    // Takes the front out and gives it back.
    StWatershedPos take() {
        const StWatershedPos p = front();
        pop_front();
        return p;
    }

private:
    std::vector<StWatershedPos> m_Items;
    std::size_t m_nHead = 0;
};

// The stop() of a flooding that is never cancelled.
struct StNeverStop {
    constexpr bool operator()() const { return false; }
};

template <class N>
class CWatershedFlooding {
public:
    using Pos = StWatershedPos;
    static constexpr std::size_t c_nNeighbors = std::size(N::dx);

    // labels: the label image's first pixel; strides in bytes (0 on the axes
    // beyond the image's dimension); extents 1 on those axes.
    CWatershedFlooding(unsigned char* labels, std::int64_t strideX, std::int64_t strideY, std::int64_t strideZ,
                       std::int64_t extentX, std::int64_t extentY, std::int64_t extentZ)
        : m_pLabels(labels), m_nStrideX(strideX), m_nStrideY(strideY), m_nStrideZ(strideZ),
          m_nLastX(static_cast<std::int16_t>(extentX - 1)), m_nLastY(static_cast<std::int16_t>(extentY - 1)),
          m_nLastZ(static_cast<std::int16_t>(extentZ - 1)) {
        for (std::size_t i = 0; i < c_nNeighbors; ++i)
            m_Offsets[i] = std::int64_t(N::dx[i]) * strideX + std::int64_t(N::dy[i]) * strideY +
                           std::int64_t(N::dz[i]) * strideZ;
    }

    std::uint32_t& Label(const Pos& p) const {
        return *reinterpret_cast<std::uint32_t*>(m_pLabels + p.x * m_nStrideX + p.y * m_nStrideY + p.z * m_nStrideZ);
    }

    // Calls f(label of q, q) for every neighbour q of p inside the image, in
    // table order, until f returns false.
    template <class F>
    void ForNeighbors(const Pos& p, F&& f) const {
        unsigned char* const at = m_pLabels + p.x * m_nStrideX + p.y * m_nStrideY + p.z * m_nStrideZ;
        if (Interior(p)) {
            for (std::size_t i = 0; i < c_nNeighbors; ++i)
                if (!f(*reinterpret_cast<std::uint32_t*>(at + m_Offsets[i]),
                       Pos{static_cast<std::int16_t>(p.x + N::dx[i]), static_cast<std::int16_t>(p.y + N::dy[i]),
                           static_cast<std::int16_t>(p.z + N::dz[i])}))
                    return;
            return;
        }
        for (std::size_t i = 0; i < c_nNeighbors; ++i) {
            const int qx = p.x + int(N::dx[i]), qy = p.y + int(N::dy[i]), qz = p.z + int(N::dz[i]);
            if (qx < 0 || qx > m_nLastX || qy < 0 || qy > m_nLastY || qz < 0 || qz > m_nLastZ) continue;
            if (!f(*reinterpret_cast<std::uint32_t*>(at + m_Offsets[i]),
                   Pos{static_cast<std::int16_t>(qx), static_cast<std::int16_t>(qy), static_cast<std::int16_t>(qz)}))
                return;
        }
    }

    // First step of a level: every pixel of the level (at(j) for j in
    // [begin, end), in that order) becomes masked, or in queue when a
    // neighbour holds a label or a watershed.
    template <class At, class Stop = StNeverStop>
    bool MarkLevel(std::uint64_t begin, std::uint64_t end, At&& at, Stop&& stop = {}) {
        for (std::uint64_t j = begin; j < end;) {
            for (const std::uint64_t last = Block<Stop>(j, end); j < last; ++j) {
                const Pos p = at(j);
                std::uint32_t& l = Label(p);
                if (HasLabelOrWatershedNeighbor(p)) {
                    l = WatershedLabel::InQueue;
                    m_Queue.push_back(p);
                } else {
                    l = WatershedLabel::Mask;
                }
            }
            if (Asked(stop)) return false;
        }
        return true;
    }

    // Second step: the queued pixels take the label of their labelled
    // neighbours or become watersheds where two labels meet; masked
    // neighbours join the queue.
    template <class Stop = StNeverStop>
    bool DrainQueue(Stop&& stop = {}) {
        while (!m_Queue.empty()) {
            for (std::uint64_t i = 0, k = Block<Stop>(0, m_Queue.size()); i < k; ++i) ProcessQueued(m_Queue.take());
            if (Asked(stop)) return false;
        }
        return true;
    }

    // Third step (flooding without markers): every pixel of the level that is
    // still masked opens a region labelled newLabel(p) and grows it through
    // the masked pixels connected to it. newLabel may throw to refuse.
    template <class At, class NewLabel, class Stop = StNeverStop>
    bool OpenRegions(std::uint64_t begin, std::uint64_t end, At&& at, NewLabel&& newLabel, Stop&& stop = {}) {
        for (std::uint64_t j = begin; j < end;) {
            for (const std::uint64_t last = Block<Stop>(j, end); j < last; ++j) {
                const Pos p = at(j);
                std::uint32_t& l = Label(p);
                if (l != WatershedLabel::Mask) continue;
                l = newLabel(p);
                m_Queue.push_back(p);
                if (!GrowFree(l, stop)) return false;
            }
            if (Asked(stop)) return false;
        }
        return true;
    }

    // Grows the region label from the queued pixels through masked ones.
    template <class Stop = StNeverStop>
    bool GrowFree(std::uint32_t label, Stop&& stop = {}) {
        while (!m_Queue.empty()) {
            for (std::uint64_t i = 0, k = Block<Stop>(0, m_Queue.size()); i < k; ++i) {
                const Pos p = m_Queue.take();
                ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
                    if (v == WatershedLabel::Mask) {
                        m_Queue.push_back(q);
                        v = label;
                    }
                    return true;
                });
            }
            if (Asked(stop)) return false;
        }
        return true;
    }

    // f(j) for j = begin, begin + 1, ... < end, and f(p) for every position
    // taken from the queue until it is empty (f may queue more), while f
    // answers true. The pixels are counted in blocks up to the next question
    // to stop(), so no pixel pays for it; false when f or stop() ended the
    // walk.
    template <class Stop, class F>
    bool ForRange(std::uint64_t begin, std::uint64_t end, Stop& stop, F&& f) {
        for (std::uint64_t j = begin; j < end;) {
            for (const std::uint64_t last = Block<Stop>(j, end); j < last; ++j)
                if (!f(j)) return false;
            if (Asked(stop)) return false;
        }
        return true;
    }
    template <class Stop, class F>
    bool ForQueued(Stop& stop, F&& f) {
        while (!m_Queue.empty()) {
            for (std::uint64_t i = 0, k = Block<Stop>(0, m_Queue.size()); i < k; ++i)
                if (!f(m_Queue.take())) return false;
            if (Asked(stop)) return false;
        }
        return true;
    }

    // The walk of ForRange written out by a front, so that its body is
    // compiled in place (through f a large body is not inlined):
    //   for (std::uint64_t j = begin; j < end;) {
    //       for (const std::uint64_t last = flood.Block<Stop>(j, end); j < last; ++j) ...;
    //       if (flood.Asked(stop)) break;
    //   }
    // Block gives the end of the next block of [from, to): the whole rest
    // without a stop(), else up to the next question (at least one pixel),
    // counted. Asked, after a block: whether stop() was due and said so; the
    // next question comes 65536 pixels on.
    template <class Stop>
    std::uint64_t Block(std::uint64_t from, std::uint64_t to) {
        if constexpr (Never<Stop>()) {
            return to;
        } else {
            const std::uint64_t budget = m_nVisited < m_nNextQuestion ? m_nNextQuestion - m_nVisited : 1;
            const std::uint64_t n = std::min(to - from, budget);
            m_nVisited += n;
            return from + n;
        }
    }
    template <class Stop>
    bool Asked(Stop& stop) {
        if constexpr (Never<Stop>()) {
            return false;
        } else {
            if (m_nVisited < m_nNextQuestion) return false;
            m_nNextQuestion = m_nVisited + c_nPixelsPerQuestion;
            return stop();
        }
    }

    CPosQueue& Queue() { return m_Queue; }

    // The pixels visited under a stop() so far (over every step and level).
    std::uint64_t Visited() const { return m_nVisited; }
    // For tests of long runs: the count goes on from visited, and the next
    // question comes 65536 pixels after it.
    void StartCountAt(std::uint64_t visited) {
        m_nVisited = visited;
        m_nNextQuestion = visited + c_nPixelsPerQuestion;
    }
    static constexpr std::uint64_t PixelsPerQuestion() { return c_nPixelsPerQuestion; }

    // The neighbour test of a level's first step and the step of one pixel
    // taken from the queue (the first labelled neighbour in table order gives
    // the label, a second label makes a watershed for good, a watershed
    // neighbour met while the pixel is still queued makes a watershed that
    // the next labelled neighbour may still label; masked neighbours are
    // queued whatever the pixel becomes).
    bool HasLabelOrWatershedNeighbor(const Pos& p) const {
        bool found = false;
        ForNeighbors(p, [&](std::uint32_t v, const Pos&) {
            if (v < WatershedLabel::InQueue) {
                found = true;
                return false;
            }
            return true;
        });
        return found;
    }

    void ProcessQueued(const Pos& p) {
        std::uint32_t& lp = Label(p);
        bool flag = false;  // p became a watershed through a watershed neighbour
        ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
            if (WatershedLabel::IsLabel(v)) {
                if (lp == WatershedLabel::InQueue) {
                    lp = v;
                } else if (lp == WatershedLabel::Watershed && flag) {
                    lp = v;
                } else if (WatershedLabel::IsLabel(lp) && lp != v) {
                    lp = WatershedLabel::Watershed;
                    flag = false;
                }
            } else if (v == WatershedLabel::Watershed) {
                if (lp == WatershedLabel::InQueue) {
                    lp = WatershedLabel::Watershed;
                    flag = true;
                }
            } else if (v == WatershedLabel::Mask) {
                v = WatershedLabel::InQueue;
                m_Queue.push_back(q);
            }
            return true;
        });
    }

private:
    static constexpr bool ThreeD() {
        for (std::size_t i = 0; i < c_nNeighbors; ++i)
            if (N::dz[i] != 0) return true;
        return false;
    }
    bool Interior(const Pos& p) const {
        if (p.x <= 0 || p.x >= m_nLastX || p.y <= 0 || p.y >= m_nLastY) return false;
        if constexpr (ThreeD()) return p.z > 0 && p.z < m_nLastZ;
        return true;
    }

    unsigned char* m_pLabels;
    std::int64_t m_nStrideX, m_nStrideY, m_nStrideZ;
    std::int16_t m_nLastX, m_nLastY, m_nLastZ;
    std::int64_t m_Offsets[c_nNeighbors] = {};
    CPosQueue m_Queue;
    // Pixels visited under a stop(), and the count at which it is asked next.
    std::uint64_t m_nVisited = 0;
    std::uint64_t m_nNextQuestion = c_nPixelsPerQuestion;
    static constexpr std::uint64_t c_nPixelsPerQuestion = 65536;

    template <class Stop>
    static constexpr bool Never() {
        return std::is_same_v<std::remove_cvref_t<Stop>, StNeverStop>;
    }
};

}  // namespace TELV::Algo
