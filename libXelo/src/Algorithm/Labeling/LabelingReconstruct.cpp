#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

constexpr std::uint32_t c_nMaxLabel = 0xFFFFFFFFu;

// Root of a label, halving the path on the way.
inline std::uint32_t FindRoot(std::uint32_t* t, std::uint32_t l) {
    while (t[l] != l) {
        t[l] = t[t[l]];
        l = t[l];
    }
    return l;
}

// Joins the set of label o to the set whose root is r; returns the root of
// the joined set (the smaller of the two roots).
inline std::uint32_t Join(std::uint32_t* t, std::uint32_t r, std::uint32_t o) {
    const std::uint32_t ro = FindRoot(t, o);
    if (ro == r) return r;
    if (ro < r) {
        t[r] = ro;
        return ro;
    }
    t[ro] = r;
    return r;
}

struct StGeometry {
    std::int64_t X, Y, Z;
    std::int64_t sx, sy, sz;
};

StGeometry GeometryOf(const TELV::CImage& image) {
    const auto& s = image.Size();
    const int dim = s.Dim();
    return {s.x,
            dim >= 2 ? std::int64_t(s.y) : 1,
            dim >= 3 ? std::int64_t(s.z) : 1,
            image.Stride().x,
            dim >= 2 ? std::int64_t(image.Stride().y) : 0,
            dim >= 3 ? std::int64_t(image.Stride().z) : 0};
}

// A run of the phase along x, [begin, end), with its provisional label.
struct StRun {
    std::int32_t begin, end;
    std::uint32_t label;
};

// A buffer of n elements backed by huge pages where the system offers them:
// the run list and the label table of a large volume are written once, in
// order, and a fresh mapping would otherwise cost a fault every 4 KiB.
template <class T>
struct CFreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], CFreeDeleter<T>> HugeBuffer(std::size_t n) {
    constexpr std::size_t c_huge = std::size_t(2) << 20;
    const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    void* p = nullptr;
    if (bytes >= c_huge) {
        p = std::aligned_alloc(c_huge, (bytes + c_huge - 1) / c_huge * c_huge);
        if (p) madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = std::malloc(bytes);
    }
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<T[], CFreeDeleter<T>>(static_cast<T*>(p));
}

// Calls f(a, b) for the runs [a, b) of bytes equal to the phase in one row;
// a contiguous row is compared sixteen bytes at a time into a bit set.
template <std::uint8_t Phase, class F>
void ForEachRun(const unsigned char* in, std::int64_t X, std::int64_t step, std::vector<std::uint64_t>& bits, F&& f) {
    if (step != 1) {
        std::int64_t x = 0;
        while (x < X) {
            while (x < X && in[x * step] != Phase) ++x;
            if (x == X) return;
            const std::int64_t a = x;
            while (x < X && in[x * step] == Phase) ++x;
            f(a, x);
        }
        return;
    }
    const std::size_t words = static_cast<std::size_t>((X + 63) / 64);
    bits.assign(words + 1, 0);  // the extra zero word ends the last run
    const __m128i phase = _mm_set1_epi8(static_cast<char>(Phase));
    std::int64_t x = 0;
    for (; x + 16 <= X; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const std::uint64_t m = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, phase)));
        bits[static_cast<std::size_t>(x >> 6)] |= m << (x & 63);
    }
    for (; x < X; ++x)
        if (in[x] == Phase) bits[static_cast<std::size_t>(x >> 6)] |= std::uint64_t(1) << (x & 63);
    std::size_t w = 0;
    std::uint64_t cur = bits[0];
    while (true) {
        while (cur == 0) {
            if (++w >= words) return;
            cur = bits[w];
        }
        const std::int64_t a = static_cast<std::int64_t>(w * 64) + __builtin_ctzll(cur);
        // The first clear bit at or after a ends the run.
        std::uint64_t clear = ~cur & (~std::uint64_t(0) << (a & 63));
        while (clear == 0) clear = ~bits[++w];
        const std::int64_t b = static_cast<std::int64_t>(w * 64) + __builtin_ctzll(clear);
        f(a, b);
        cur = bits[w] & (~std::uint64_t(0) << (b & 63));
    }
}

// The number of earlier rows (dy, dz) other than the own one that a half
// neighbourhood reaches.
template <class B>
constexpr std::size_t NeighborRowCount() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < B::c_nNeighbors; ++i) {
        if (B::dy[i] == 0 && B::dz[i] == 0) continue;
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            if (B::dy[j] == B::dy[i] && B::dz[j] == B::dz[i]) seen = true;
        if (!seen) ++n;
    }
    return n;
}

// Every run of the phase in raster order with its provisional label, the
// index of the first run of each row r = z * Y + y, and the label table
// (entry l is l's parent, a label not above l; a root points to itself).
struct CRunStore {
    std::unique_ptr<StRun[], CFreeDeleter<StRun>> runs;
    std::unique_ptr<std::uint32_t[], CFreeDeleter<std::uint32_t>> table;
    std::vector<std::size_t> rowStart;
};

// The raster pass over the runs of the phase: each run gets the root of the
// runs it touches in the earlier rows of the neighbourhood (joining their
// sets), or a new provisional label.
template <class N, std::uint8_t Phase>
void FindRuns(const TELV::CImage& input, std::uint32_t& counter, CRunStore& store) {
    using B = typename NeighborhoodHalves<N>::Backward;
    const StGeometry g = GeometryOf(input);
    const std::size_t nRowsTotal = static_cast<std::size_t>(std::max<std::int64_t>(g.Y * g.Z, 0));
    store.rowStart.assign(nRowsTotal + 1, 0);
    std::vector<std::uint64_t> bits;
    const unsigned char* const ibase = input.Buffer().Ptr();
    // Counted first, so that the run list and the table are allocated once.
    std::size_t total = 0;
    if (g.X > 0)
        for (std::int64_t z = 0; z < g.Z; ++z)
            for (std::int64_t y = 0; y < g.Y; ++y)
                ForEachRun<Phase>(ibase + y * g.sy + z * g.sz, g.X, g.sx, bits,
                                  [&](std::int64_t, std::int64_t) { ++total; });
    store.runs = HugeBuffer<StRun>(total);
    store.table = HugeBuffer<std::uint32_t>(total + 1);
    std::uint32_t* const t = store.table.get();
    StRun* const r = store.runs.get();
    t[0] = 0;
    if (total == 0) return;

    // The earlier rows a pixel sees, each with the range of x steps into it.
    // Within its own row a pixel sees only its left neighbour, so a run of
    // the phase along x is connected; two runs of different rows touch when
    // some pair of their pixels is one of these steps apart.
    struct StRowStep {
        std::int64_t dy, dz, lo, hi;
    };
    StRowStep rows[B::c_nNeighbors];
    std::size_t nRows = 0;
    for (std::size_t i = 0; i < B::c_nNeighbors; ++i) {
        if (B::dy[i] == 0 && B::dz[i] == 0) continue;
        std::size_t k = 0;
        while (k < nRows && !(rows[k].dy == B::dy[i] && rows[k].dz == B::dz[i])) ++k;
        if (k == nRows) rows[nRows++] = {B::dy[i], B::dz[i], B::dx[i], B::dx[i]};
        rows[k].lo = std::min<std::int64_t>(rows[k].lo, B::dx[i]);
        rows[k].hi = std::max<std::int64_t>(rows[k].hi, B::dx[i]);
    }
    constexpr std::size_t NR = NeighborRowCount<B>();

    const std::string overflowFunction = TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "SetLabels");
    std::size_t size = 0;
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            const std::size_t row = static_cast<std::size_t>(z * g.Y + y);
            store.rowStart[row] = size;
            // The neighbour rows that lie inside, each with a cursor.
            std::size_t cursor[B::c_nNeighbors], last[B::c_nNeighbors];
            std::int64_t lo[B::c_nNeighbors], hi[B::c_nNeighbors];
            std::size_t used = 0;
            for (std::size_t k = 0; k < nRows; ++k) {
                const std::int64_t qy = y + rows[k].dy, qz = z + rows[k].dz;
                if (qy < 0 || qy >= g.Y || qz < 0) continue;
                const std::size_t q = static_cast<std::size_t>(qz * g.Y + qy);
                cursor[used] = store.rowStart[q];
                last[used] = store.rowStart[q + 1];
                lo[used] = rows[k].lo;
                hi[used] = rows[k].hi;
                ++used;
            }
            // Rows inside the image see all their neighbour rows: a loop of
            // fixed length there, which the compiler lays out straight.
            auto scan = [&](auto count) {
                ForEachRun<Phase>(ibase + y * g.sy + z * g.sz, g.X, g.sx, bits, [&](std::int64_t a, std::int64_t b) {
                    // f is kept a root, so that the runs of one set mostly
                    // carry the same label and the common case is one comparison.
                    std::uint32_t f = 0;
                    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
                        // Runs wholly left of this run's reach (and so of every later run's) are passed for good.
                        std::size_t c = cursor[k];
                        const std::size_t e = last[k];
                        const std::int64_t from = a + lo[k], to = b - 1 + hi[k];
                        while (c != e && r[c].end - 1 < from) ++c;
                        cursor[k] = c;
                        for (; c != e && r[c].begin <= to; ++c) {
                            const std::uint32_t o = r[c].label;
                            if (o == f) continue;
                            f = f == 0 ? FindRoot(t, o) : Join(t, f, o);
                        }
                    }
                    if (f == 0) {
                        if (counter == c_nMaxLabel)
                            throw TELV::CException(
                                TELV_EXLOC0(overflowFunction.c_str()),
                                TELV::CString("Label number overflow - more than %1 (temporary) labels found.")
                                    .Arg(static_cast<std::int64_t>(c_nMaxLabel)));
                        f = ++counter;
                        t[f] = f;
                    }
                    r[size++] = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), f};
                });
            };
            if (used == NR) scan(std::integral_constant<std::size_t, NR>{});
            else scan(used);
        }
    store.rowStart[nRowsTotal] = size;
}

// Writes every pixel of the output: map[label] on the runs (the label itself
// without a map), 0 elsewhere.
void WriteRuns(TELV::CImage& output, const CRunStore& store, const std::uint32_t* map) {
    const StRun* runs = store.runs.get();
    const std::vector<std::size_t>& rowStart = store.rowStart;
    const StGeometry g = GeometryOf(output);
    unsigned char* const obase = output.Buffer().Ptr();
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            const std::size_t row = static_cast<std::size_t>(z * g.Y + y);
            unsigned char* out = obase + y * g.sy + z * g.sz;
            const std::size_t first = rowStart[row], end = rowStart[row + 1];
            if (g.sx == 4) {
                // The row is cleared in one go, then the runs are written.
                auto* o = reinterpret_cast<std::uint32_t*>(out);
                std::fill(o, o + g.X, 0u);
                for (std::size_t i = first; i < end; ++i) {
                    const std::uint32_t v = map ? map[runs[i].label] : runs[i].label;
                    for (std::int32_t x = runs[i].begin; x < runs[i].end; ++x) o[x] = v;
                }
                continue;
            }
            for (std::int64_t x = 0; x < g.X; ++x) *reinterpret_cast<std::uint32_t*>(out + x * g.sx) = 0;
            for (std::size_t i = first; i < end; ++i) {
                const std::uint32_t v = map ? map[runs[i].label] : runs[i].label;
                for (std::int64_t x = runs[i].begin; x < runs[i].end; ++x)
                    *reinterpret_cast<std::uint32_t*>(out + x * g.sx) = v;
            }
        }
}

}  // namespace

template <class N>
std::uint32_t CLabelingReconstruct<N>::DoLabeling(TELV::CImage& output, const TELV::CImage& input, bool onForeground) {
    const std::string function = TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "DoLabeling");
    const CException at(Impl::SourceName(__FILE__), function, __LINE__);
    const int inDim = input.Size().Dim(), outDim = output.Size().Dim();
    if (inDim != c_nDimension)
        throw at("input image dimension and neighborhood dimension do not match ")("(")(inDim)(" vs ")(c_nDimension)(").");
    if (outDim != c_nDimension)
        throw at("output image dimension and neighborhood dimension do not match ")("(")(outDim)(" vs ")(c_nDimension)(
            ").");
    if (!(output.Size() == input.Size())) throw at("image sizes are not equal");
    if (!(input.Type() == TELV::IMAGE_BINARY_FG))
        throw at("input image type must be MONO type, but is %s.", input.Type().ToString());
    if (!(output.Type() == TELV::IMAGE_GREY_32))
        throw at("output image type must be 32bit integer GREY type, but is %s.", output.Type().ToString());

    std::uint32_t counter = 0;
    CRunStore store;
    if (onForeground) FindRuns<N, 1>(input, counter, store);
    else FindRuns<N, 0>(input, counter, store);

    // Dense numbering of the roots in ascending order. Every entry points to
    // a label not above itself, so one ascending pass turns each entry into
    // its final number: a root takes the next number, any other label the
    // (already final) number of its parent.
    std::uint32_t* t = store.table.get();
    std::uint32_t n = 0;
    for (std::uint64_t l = 1; l <= counter; ++l) t[l] = t[l] == l ? ++n : t[t[l]];
    WriteRuns(output, store, t);
    return n;
}

template <class N>
template <std::uint8_t Phase>
void CLabelingReconstruct<N>::SetLabels(TELV::CImage& output, const TELV::CImage& input, std::uint32_t& counter,
                                        std::vector<std::uint32_t>& table) {
    // The labels continue the counter; the table receives the new entries.
    CRunStore store;
    std::uint32_t local = 0;
    FindRuns<N, Phase>(input, local, store);
    if (table.empty()) table.push_back(0);
    const std::uint32_t offset = counter;
    for (std::uint64_t l = 1; l <= local; ++l) table.push_back(store.table[l] + offset);
    counter += local;
    WriteRuns(output, store, nullptr);
    if (offset != 0) {
        const StGeometry g = GeometryOf(output);
        unsigned char* const obase = output.Buffer().Ptr();
        for (std::int64_t z = 0; z < g.Z; ++z)
            for (std::int64_t y = 0; y < g.Y; ++y)
                for (std::int64_t x = 0; x < g.X; ++x) {
                    auto* o = reinterpret_cast<std::uint32_t*>(obase + x * g.sx + y * g.sy + z * g.sz);
                    if (*o != 0) *o += offset;
                }
    }
}

#define XELO_LABELING_INSTANCE(N)                                                                              \
    template class CLabelingReconstruct<N>;                                                                    \
    template void CLabelingReconstruct<N>::SetLabels<0>(TELV::CImage&, const TELV::CImage&, std::uint32_t&,    \
                                                        std::vector<std::uint32_t>&);                          \
    template void CLabelingReconstruct<N>::SetLabels<1>(TELV::CImage&, const TELV::CImage&, std::uint32_t&,    \
                                                        std::vector<std::uint32_t>&);
XELO_LABELING_INSTANCE(CNeighborhood3dDiffN6)
XELO_LABELING_INSTANCE(CNeighborhood3dDiffN14_1)
XELO_LABELING_INSTANCE(CNeighborhood3dDiffN14_2)
XELO_LABELING_INSTANCE(CNeighborhood3dDiffN26)
XELO_LABELING_INSTANCE(CNeighborhood2dDiffN4)
XELO_LABELING_INSTANCE(CNeighborhood2dDiffN6_1)
XELO_LABELING_INSTANCE(CNeighborhood2dDiffN6_2)
XELO_LABELING_INSTANCE(CNeighborhood2dDiffN8)
#undef XELO_LABELING_INSTANCE

}  // namespace Xelo
