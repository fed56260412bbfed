#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelingCommon.h"
#include "Xelo/Algorithm/Labeling/LabelingBlocks.h"

namespace Xelo {

namespace {

using namespace LabelingCommon;

// One row of the phase as a bit set, bit i for pixel i; the words up to
// `words` (the last one padded with zeros) are written.
template <std::uint8_t Phase>
void RowBits(const unsigned char* in, std::int64_t X, std::int64_t step, std::uint64_t* bits) {
    const std::int64_t words = (X + 63) / 64;
    for (std::int64_t w = 0; w < words; ++w) bits[w] = PhaseWord<Phase>(in, w, X, step);
}

// The number of bits set in a word.
inline std::size_t BitCount(std::uint64_t s) {
    s = s - ((s >> 1) & 0x5555555555555555u);
    s = (s & 0x3333333333333333u) + ((s >> 2) & 0x3333333333333333u);
    s = (s + (s >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((s * 0x0101010101010101u) >> 56);
}

// The number of runs of a row bit set of `words` words.
inline std::size_t CountRuns(const std::uint64_t* bits, std::int64_t words) {
    std::size_t n = 0;
    std::uint64_t carry = 0;
    for (std::int64_t w = 0; w < words; ++w) {
        n += BitCount(bits[w] & ~((bits[w] << 1) | carry));
        carry = bits[w] >> 63;
    }
    return n;
}

// Streams a row of X labels out that holds v where the row bit set has a
// pixel and 0 elsewhere; o lies on a 16-byte border.
inline void StreamMasked(std::uint32_t* o, const std::uint64_t* bits, std::int64_t X, std::uint32_t v) {
    // Lane j of entry n is all ones when bit j of n is set.
    alignas(16) static constexpr std::uint32_t c_lanes[16][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0},
        {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0},
        {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u}, {~0u, ~0u, 0, ~0u},
        {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};
    const __m128i value = _mm_set1_epi32(static_cast<int>(v));
    auto put = [&](std::int64_t x, std::uint64_t n) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(o + x),
                         _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(c_lanes[n])), value));
    };
    std::int64_t x = 0;
    for (; x + 64 <= X; x += 64) {
        std::uint64_t w = bits[x >> 6];
#pragma GCC unroll 16
        for (int j = 0; j < 64; j += 4, w >>= 4) put(x + j, w & 15);
    }
    for (; x + 4 <= X; x += 4) put(x, (bits[x >> 6] >> (x & 63)) & 15);
    for (; x < X; ++x) o[x] = (bits[x >> 6] >> (x & 63)) & 1 ? v : 0;
}

// Sets [a, b) of a row to v, sixteen entries at once and then eight at a
// time (runs and gaps are mostly short); up to fifteen entries past b are
// written too, so the row needs that room.
inline void FillOver(std::uint32_t* row, std::int64_t a, std::int64_t b, std::uint32_t v) {
    const __m128i w = _mm_set1_epi32(static_cast<int>(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + a), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + a + 4), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + a + 8), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + a + 12), w);
    for (std::int64_t x = a + 16; x < b; x += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), w);
    }
}

// Sets bits [s, e) of a bit set.
inline void SetBits(std::uint64_t* bits, std::int64_t s, std::int64_t e) {
    while (s < e) {
        const std::int64_t w = s >> 6, top = std::min(e, (w + 1) * 64), n = top - s;
        bits[w] |= (n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1) << (s & 63);
        s = top;
    }
}

// a when c holds, else b, without a branch.
inline std::uint32_t Select(bool c, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return (a & m) | (b & ~m);
}

// The earlier rows a pixel sees, each with the range of x steps into it.
// Within its own row a pixel sees only its left neighbour, so a run of the
// phase along x is connected; two runs of different rows touch when some
// pair of their pixels is one of these steps apart. The row straight behind
// comes first (see FindRuns).
template <class N>
struct CRowSteps {
    using B = typename NeighborhoodHalves<N>::Backward;
    struct StRowStep {
        std::int64_t dy = 0, dz = 0, lo = 0, hi = 0;
    };
    // The number of distinct earlier rows.
    static constexpr std::size_t CountRows() {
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
    static constexpr std::size_t c_nRows = CountRows();
    struct StRows {
        StRowStep row[c_nRows];
    };
    static constexpr StRows Rows() {
        StRows r{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < B::c_nNeighbors; ++i) {
            if (B::dy[i] == 0 && B::dz[i] == 0) continue;
            std::size_t k = 0;
            while (k < n && !(r.row[k].dy == B::dy[i] && r.row[k].dz == B::dz[i])) ++k;
            if (k == n) r.row[n++] = {B::dy[i], B::dz[i], B::dx[i], B::dx[i]};
            r.row[k].lo = std::min<std::int64_t>(r.row[k].lo, B::dx[i]);
            r.row[k].hi = std::max<std::int64_t>(r.row[k].hi, B::dx[i]);
        }
        for (std::size_t k = 1; k < n; ++k)
            if (r.row[k].dy == 0 && r.row[k].dz == -1) {
                const StRowStep s = r.row[0];
                r.row[0] = r.row[k];
                r.row[k] = s;
            }
        return r;
    }
    static constexpr StRows c_rows = Rows();
};

// The provisional label of every run of the phase in raster order, and the
// label table (entry l is l's parent, a label not above l; a root points to
// itself; entry 0 unused). A label image whose pixels lie four bytes apart
// holds the labels of each row's runs at the start of that row until the
// row is written (a row has fewer runs than pixels); for other label images
// a run list grows without clearing its memory.
struct CRunLabels {
    unsigned char* home = nullptr;
    std::int64_t homeY = 0, homeZ = 0;
    std::unique_ptr<std::uint32_t[]> runs;
    std::size_t nRuns = 0, capacity = 0;
    std::vector<std::uint32_t> table;

    // Keeps the labels in the rows of the label image when it can.
    explicit CRunLabels(TELV::CImage& output) {
        unsigned char* const base = output.Buffer().Ptr();
        PrefaultLabelImage(base, output.Buffer().Size());
        const StGeometry g = GeometryOf(output);
        if (g.sx != 4) return;
        home = base;
        homeY = g.sy;
        homeZ = g.sz;
    }
    // Room for `more` runs beyond the ones held in the run list.
    void Reserve(std::size_t more) {
        if (home || nRuns + more <= capacity) return;
        const std::size_t grown = std::max(nRuns + more, capacity + capacity / 2);
        std::unique_ptr<std::uint32_t[]> bigger(new std::uint32_t[grown]);
        // Written in full next: a few hundred page faults instead of a
        // hundred thousand.
        TELV::AdviseHugePages(bigger.get(), grown * sizeof(std::uint32_t), std::uint64_t(32) << 20);
        if (nRuns) std::memcpy(bigger.get(), runs.get(), nRuns * sizeof(std::uint32_t));
        runs = std::move(bigger);
        capacity = grown;
    }
    // Where the labels of the n runs of row (y, z) go (nRuns grows by n
    // once they are in).
    std::uint32_t* Row(std::int64_t y, std::int64_t z, std::size_t n) {
        if (home) return reinterpret_cast<std::uint32_t*>(home + y * homeY + z * homeZ);
        Reserve(n);
        return runs.get() + nRuns;
    }
};

// The full 3-D neighbourhood's common case: a run [a, b) of at most 48
// pixels whose stretches in reach (the row straight behind first, the pixels
// it covers left out of the others) all name one label: two stretches at
// most in the row behind, one in each other row. The first and the last
// stretch of each row tell that without walking the stretches. Gives f, the
// root of that label (0 when nothing is in reach), and true; false when the
// stretches must be walked.
template <class L>
[[gnu::always_inline]] inline bool LabelOfReach26(const std::uint64_t* const* nb, const L& label, std::int64_t a,
                                                  std::int64_t b, std::uint32_t* t, std::uint32_t& f) {
    const std::int64_t len = b - a + 2;
    const std::uint64_t w0 = BitWindow(nb[0], a, len);
    const std::uint64_t cover = ~(w0 | (w0 << 1) | (w0 >> 1));
    const std::uint64_t w1 = BitWindow(nb[1], a, len) & cover, w2 = BitWindow(nb[2], a, len) & cover,
                        w3 = BitWindow(nb[3], a, len) & cover;
    const std::uint64_t s0 = w0 & ~(w0 << 1), s1 = w1 & ~(w1 << 1), s2 = w2 & ~(w2 << 1), s3 = w3 & ~(w3 << 1);
    // The labels of earlier rows are mostly out of the nearer caches, so
    // only rows with stretches are read (the row behind's last stretch only
    // when it has two).
    auto firstOf = [&](std::size_t k, std::uint64_t s) -> std::uint32_t {
        return s != 0 ? label(k, a - 1 + __builtin_ctzll(s)) : 0;
    };
    const std::uint32_t f0 = firstOf(0, s0), f1 = firstOf(1, s1), f2 = firstOf(2, s2), f3 = firstOf(3, s3);
    const std::uint64_t rest0 = s0 & (s0 - 1);
    const std::uint32_t e0 = rest0 != 0 ? label(0, a - 1 + 63 - __builtin_clzll(s0)) : f0;
    std::uint32_t c = Select(s3 != 0, f3, 0);
    c = Select(s2 != 0, f2, c);
    c = Select(s1 != 0, f1, c);
    c = Select(s0 != 0, f0, c);
    auto one = [c](std::uint64_t s, std::uint32_t first) {
        return unsigned(s == 0) | (unsigned((s & (s - 1)) == 0) & unsigned(first == c));
    };
    const unsigned two0 = unsigned(s0 == 0) | (unsigned((rest0 & (rest0 - 1)) == 0) & unsigned(f0 == c) & unsigned(e0 == c));
    if (!(two0 & one(s1, f1) & one(s2, f2) & one(s3, f3))) return false;
    f = c ? FindRoot(t, c) : 0;
    return true;
}

// The raster pass over the runs of the phase: each run gets the root of the
// runs it touches in the earlier rows of the neighbourhood (joining their
// sets), or a new provisional label.
//
// The recent rows are kept in a ring as bit sets, shifted by one so that bit
// x + 1 is pixel x, with the number of runs that start before each word, and
// as the provisional labels of their runs (a few hundred bytes a row, so the
// plane of rows the 3-D neighbourhoods look back over stays in the nearer
// caches); an earlier row outside the image is an empty bit set. A run looks
// at the pixels of each earlier row in its reach a few dozen at a time: one
// pixel of each stretch of the phase there names the run it belongs to, its
// index the runs starting up to it. In the full 3-D
// neighbourhood the pixels straight behind a run see every other pixel of
// its reach within one step along x, so what they cover is skipped.
//
// Often most runs belong to one large set. The label of most runs of the
// last row of the plane before (of the row before in a 2-D image), followed
// to its root, is the common label; each ring row also keeps the bit set of
// its pixels whose run's label is another one (all its pixels count as such
// when the common label has since moved to another set). A run whose reach
// holds no such pixel
// takes the common label when anything is in reach, without looking at the
// labels; the other runs are marked per row and visited alone.
template <class N, std::uint8_t Phase>
void FindRuns(const TELV::CImage& input, std::uint32_t& counterOut, CRunLabels& store,
              TELV::IProgress* progress = nullptr) {
    using S = CRowSteps<N>;
    constexpr std::size_t K = S::c_nRows;
    constexpr bool c_bCover = std::is_same_v<N, CNeighborhood3dDiffN26>;
    const StGeometry g = GeometryOf(input);
    store.table.assign(1, 0);
    store.nRuns = 0;
    if (g.X <= 0 || g.Y <= 0 || g.Z <= 0) return;
    const std::int64_t words = (g.X + 63) / 64;
    // Shifted bit set words per row, with a spare word for the window reads.
    const std::int64_t sw = (g.X + 1 + 63) / 64 + 1;
    std::int64_t back[K > 0 ? K : 1];
    std::int64_t reach = 1;
    for (std::size_t k = 0; k < K; ++k) {
        back[k] = -(S::c_rows.row[k].dy + S::c_rows.row[k].dz * g.Y);
        reach = std::max(reach, back[k]);
    }
    const std::int64_t ring = std::min<std::int64_t>(reach + 1, g.Y * g.Z);
    // One more bit set, never written: the rows outside the image.
    std::vector<std::uint64_t> shifted(static_cast<std::size_t>((ring + 1) * sw), 0);
    const std::uint64_t* const empty = shifted.data() + ring * sw;
    // The pixels of other labels per ring row, the common label each row
    // was made with, and per row the earlier rows' pixels and other pixels
    // that count, summed.
    std::vector<std::uint64_t> other(static_cast<std::size_t>(ring * sw), 0);
    std::vector<std::uint32_t> otherOf(static_cast<std::size_t>(ring), 0);
    std::vector<std::uint64_t> reachAny(static_cast<std::size_t>(sw)), reachOther(static_cast<std::size_t>(sw)),
        nearAny(static_cast<std::size_t>(sw)), nearOther(static_cast<std::size_t>(sw)),
        marked(static_cast<std::size_t>(sw)), markedNew(static_cast<std::size_t>(sw));
    std::uint32_t common = 0;
    // Whether the common label is used: while the runs that end up with it
    // are at least half of those of the plane (the row in a 2-D image)
    // before; else every run is visited and writes its pixels' labels.
    bool useCommon = true;
    std::size_t hits = 0, seen = 0;
    const std::uint32_t* lastRow = nullptr;
    std::size_t lastRuns = 0;
    // Per ring row the labels of its runs (room for the most a row can
    // hold) and the number of runs that start before each shifted word.
    const std::int64_t rcap = (g.X + 1) / 2 + 1;
    const std::unique_ptr<std::uint32_t[]> runLabels(new std::uint32_t[static_cast<std::size_t>(ring * rcap)]);
    std::vector<std::uint32_t> startsUpTo(static_cast<std::size_t>(ring * sw), 0);
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(words));
    store.Reserve(static_cast<std::size_t>(std::min<std::int64_t>(g.Y * g.Z * ((g.X + 1) / 2), std::int64_t(1) << 26)));
    {
        // Room for the labels a large image mostly hands out, so that the
        // table is not copied as it grows, its pages large where the system
        // offers them (a 4 KiB page fault per thousand labels cost more
        // than their bookkeeping).
        const std::size_t most = static_cast<std::size_t>(
            std::min<std::int64_t>(g.Y * g.Z * ((g.X + 1) / 2) + 1, std::int64_t(1) << 22));
        store.table.reserve(most);
        TELV::AdviseHugePages(store.table.data(), most * sizeof(std::uint32_t), std::uint64_t(4) << 20);
    }
    const unsigned char* const ibase = input.Buffer().Ptr();
    std::uint32_t counter = counterOut;
    // The table grows a block at a time, its entries written in place.
    std::size_t tableSize = store.table.size();
    auto newLabel = [&]() -> std::uint32_t {
        if (counter == c_nMaxLabel) {
            const std::string function = TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "SetLabels");
            throw TELV::CException(TELV_EXLOC0(function.c_str()),
                                   TELV::CString("Label number overflow - more than %1 (temporary) labels found.")
                                       .Arg(static_cast<std::int64_t>(c_nMaxLabel)));
        }
        const std::uint32_t f = ++counter;
        if (f >= tableSize) {
            tableSize = std::min<std::size_t>(tableSize + (std::size_t(1) << 16), std::size_t(c_nMaxLabel) + 1);
            store.table.resize(tableSize);
        }
        store.table.data()[f] = f;
        return f;
    };

    if (progress) progress->Start(static_cast<int>(g.Z), "Labelling ...");
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            if (y == 0) LabelingCommon::SliceDone(progress);
            const std::int64_t row = z * g.Y + y;
            const std::int64_t slot = row % ring;
            std::uint64_t* const sb = shifted.data() + slot * sw;
            std::uint32_t* const rl = runLabels.get() + slot * rcap;
            std::uint32_t* const su = startsUpTo.data() + slot * sw;
            RowBits<Phase>(ibase + y * g.sy + z * g.sz, g.X, g.sx, bits.data());
            std::uint64_t prev = 0, prevShifted = 0;
            std::uint32_t runsSoFar = 0;
            for (std::int64_t w = 0; w < sw; ++w) {
                const std::uint64_t b = w < words ? bits[static_cast<std::size_t>(w)] : 0;
                const std::uint64_t r = (b << 1) | (prev >> 63);
                sb[w] = r;
                su[w] = runsSoFar;
                runsSoFar += static_cast<std::uint32_t>(BitCount(r & ~((r << 1) | (prevShifted >> 63))));
                prev = b;
                prevShifted = r;
            }
            // The earlier rows, the empty bit set for those outside.
            const std::uint64_t* nb[K > 0 ? K : 1];
            const std::uint32_t* nr[K > 0 ? K : 1];
            const std::uint32_t* nu[K > 0 ? K : 1];
            std::int64_t nq[K > 0 ? K : 1];
#pragma GCC unroll 16
            for (std::size_t k = 0; k < K; ++k) {
                const std::int64_t qy = y + S::c_rows.row[k].dy, qz = z + S::c_rows.row[k].dz;
                if (qy < 0 || qy >= g.Y || qz < 0) {
                    nb[k] = empty;
                    nr[k] = runLabels.get();
                    nu[k] = startsUpTo.data();
                    nq[k] = -1;
                    continue;
                }
                std::int64_t q = slot - back[k];
                if (q < 0) q += ring;
                nb[k] = shifted.data() + q * sw;
                nr[k] = runLabels.get() + q * rcap;
                nu[k] = startsUpTo.data() + q * sw;
                nq[k] = q;
            }
            const std::size_t nRuns = runsSoFar;
            std::uint32_t* const out = store.Row(y, z, nRuns);
            std::uint32_t* t = store.table.data();
            std::uint64_t* const mine = other.data() + slot * sw;
            if ((y == 0 && z > 0) || (g.Z == 1 && y > 0)) {
                useCommon = seen == 0 || 2 * hits >= seen;
                hits = seen = 0;
                // The label most runs of the plane's (a 2-D image's row's)
                // last row carry.
                std::uint32_t vote = 0;
                std::size_t votes = 0;
                for (std::size_t j = 0; j < lastRuns; ++j) {
                    const std::uint32_t r = FindRoot(t, lastRow[j]);
                    if (votes == 0) vote = r;
                    votes = r == vote ? votes + 1 : votes - 1;
                }
                if (vote != 0) common = vote;
            }
            common = FindRoot(t, common);
            seen += nRuns;
            if (!useCommon) {
                std::fill(mine, mine + sw, ~std::uint64_t(0));
                otherOf[slot] = 0;
            } else {
                const std::uint64_t* ng[K];
                for (std::size_t k = 0; k < K; ++k) {
                    ng[k] = nb[k];
                    if (nq[k] < 0) continue;
                    if (FindRoot(t, otherOf[nq[k]]) == common) ng[k] = other.data() + nq[k] * sw;
                }
                // Word w of the pixels of the row that see a pixel of v, a
                // bit set of an earlier row seen from x + lo to x + hi.
                auto spread = [sw](const std::uint64_t* v, std::int64_t w, std::int64_t lo, std::int64_t hi) {
                    const std::uint64_t here = v[w], before = w > 0 ? v[w - 1] : 0,
                                        after = w + 1 < sw ? v[w + 1] : 0;
                    std::uint64_t r = 0;
                    if (lo <= -1 && -1 <= hi) r |= (here << 1) | (before >> 63);
                    if (lo <= 0 && 0 <= hi) r |= here;
                    if (lo <= 1 && 1 <= hi) r |= (here >> 1) | (after << 63);
                    return r;
                };
                if constexpr (c_bCover) {
                    // A pixel beside a pixel of the common label straight
                    // behind is in its set, so only the other pixels behind
                    // and the other pixels beside that no such pixel covers
                    // count.
                    std::uint64_t before = 0, here = nb[0][0] & ~ng[0][0];
                    for (std::int64_t w = 0; w < sw; ++w) {
                        const std::uint64_t after = w + 1 < sw ? nb[0][w + 1] & ~ng[0][w + 1] : 0;
                        const std::uint64_t cover = here | (here << 1) | (here >> 1) | (before >> 63) | (after << 63);
                        reachAny[w] = nb[0][w] | nb[1][w] | nb[2][w] | nb[3][w];
                        reachOther[w] = ng[0][w] | ((ng[1][w] | ng[2][w] | ng[3][w]) & ~cover);
                        before = here;
                        here = after;
                    }
                    for (std::int64_t w = 0; w < sw; ++w) {
                        nearOther[w] = spread(reachOther.data(), w, -1, 1);
                        nearAny[w] = spread(reachAny.data(), w, -1, 1);
                    }
                } else {
                    for (std::int64_t w = 0; w < sw; ++w) {
                        std::uint64_t o = 0, n = 0;
#pragma GCC unroll 16
                        for (std::size_t k = 0; k < K; ++k) {
                            o |= spread(ng[k], w, S::c_rows.row[k].lo, S::c_rows.row[k].hi);
                            n |= spread(nb[k], w, S::c_rows.row[k].lo, S::c_rows.row[k].hi);
                        }
                        nearOther[w] = o;
                        nearAny[w] = n;
                    }
                }
                // The runs of this row that must look at labels: those
                // beside a pixel that counts (marked), and those with
                // nothing in reach (markedNew: they start a label). Each is
                // marked at the bit past its end: adding the run's pixels
                // next to such pixels to the row carries into that bit.
                std::uint64_t prevBits = 0, carryOther = 0, carryAny = 0;
                for (std::int64_t w = 0; w < sw; ++w) {
                    const std::uint64_t r = sb[w];
                    const unsigned __int128 o = static_cast<unsigned __int128>(r) + (r & nearOther[w]) + carryOther,
                                            n = static_cast<unsigned __int128>(r) + (r & nearAny[w]) + carryAny;
                    carryOther = static_cast<std::uint64_t>(o >> 64);
                    carryAny = static_cast<std::uint64_t>(n >> 64);
                    const std::uint64_t ends = ~r & ((r << 1) | (prevBits >> 63));
                    markedNew[w] = ends & ~static_cast<std::uint64_t>(n);
                    // (Rows made without the common label count all their
                    // pixels and gaps as of other labels.)
                    marked[w] = static_cast<std::uint64_t>(o) & ~r & ~markedNew[w];
                    prevBits = r;
                }
                std::fill(mine, mine + sw, 0);
                otherOf[slot] = common;
            }
            // The label of pixel x (of the phase) of earlier row k: that of
            // its run, the runs starting up to it counted.
            auto labelAt = [&](std::size_t k, std::int64_t x) -> std::uint32_t {
                const std::uint64_t* const v = nb[k];
                const std::int64_t w = (x + 1) >> 6;
                const std::uint64_t starts = v[w] & ~((v[w] << 1) | (w > 0 ? v[w - 1] >> 63 : 0));
                const std::uint64_t upTo = (std::uint64_t(2) << ((x + 1) & 63)) - 1;
                return nr[k][nu[k][w] + BitCount(starts & upTo) - 1];
            };
            lastRow = out;
            lastRuns = nRuns;
            // Labels run i, [a, b), from the labels in its reach.
            auto labelRun = [&](std::size_t i, std::int64_t a, std::int64_t b) {
                // f is kept a root, so that the runs of one set mostly carry
                // the same label and the common case is one comparison.
                std::uint32_t f = 0;
                auto visit = [&](std::uint64_t starts, std::size_t k, std::int64_t x) {
                    while (starts) {
                        const std::uint32_t o = labelAt(k, x + __builtin_ctzll(starts));
                        starts &= starts - 1;
                        if (o != f) f = f == 0 ? FindRoot(t, o) : Join(t, f, o);
                    }
                };
                bool known = false;
                if constexpr (c_bCover) known = b - a <= 48 && LabelOfReach26(nb, labelAt, a, b, t, f);
                for (std::int64_t xs = a; !known;) {
                    const std::int64_t xe = std::min<std::int64_t>(b, xs + 48);
                    // Reach [xs + lo, xe - 1 + hi] of each earlier row.
                    std::uint64_t v[K > 0 ? K : 1];
                    std::uint64_t covered = 0, any = 0;
#pragma GCC unroll 16
                    for (std::size_t k = 0; k < K; ++k) {
                        const std::int64_t lo = S::c_rows.row[k].lo, hi = S::c_rows.row[k].hi;
                        std::uint64_t w = BitWindow(nb[k], xs + lo + 1, xe - xs + hi - lo);
                        if (c_bCover && k == 0) {
                            covered = (w | (w << 1) | (w >> 1));
                        } else if (c_bCover) {
                            w &= ~covered;
                        }
                        v[k] = w & ~(w << 1);
                        if (k > 0) any |= v[k];
                    }
                    if (K > 0) visit(v[0], 0, xs + S::c_rows.row[0].lo);
                    if (any)
#pragma GCC unroll 16
                        for (std::size_t k = 1; k < K; ++k) visit(v[k], k, xs + S::c_rows.row[k].lo);
                    if (xe >= b) break;
                    xs = xe;
                }
                if (f == 0) {
                    f = newLabel();
                    t = store.table.data();
                }
                if (useCommon && f != common) SetBits(mine, a + 1, b + 1);
                hits += f == common;
                rl[i] = f;
            };
            if (!useCommon) {
                // The edges of the runs, from the shifted bit set: bit j of
                // word w marks pixel w * 64 + j - 1 as the start or the end
                // of a run.
                std::int64_t ew = 0;
                std::uint64_t edges = sb[0] ^ (sb[0] << 1);
                auto nextEdge = [&]() -> std::int64_t {
                    while (edges == 0) {
                        ++ew;
                        edges = sb[ew] ^ ((sb[ew] << 1) | (sb[ew - 1] >> 63));
                    }
                    const std::int64_t x = ew * 64 + __builtin_ctzll(edges) - 1;
                    edges &= edges - 1;
                    return x;
                };
                for (std::size_t i = 0; i < nRuns; ++i) {
                    const std::int64_t a = nextEdge(), b = nextEdge();
                    labelRun(i, a, b);
                }
            } else {
                // All runs take the common label but the marked ones, found
                // from their marks in raster order: the run ends at the mark,
                // starts past the last gap before it, and is preceded by the
                // starts before it.
                {
                    const __m128i c4 = _mm_set1_epi32(static_cast<int>(common));
                    std::size_t i = 0;
                    for (; i + 4 <= nRuns; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(rl + i), c4);
                    for (; i < nRuns; ++i) rl[i] = common;
                }
                // Calls f(i, a, b) for each run whose last pixel b is marked
                // in `marks`, in raster order: the run starts past the
                // highest gap a below b and is preceded by the starts
                // before it.
                std::size_t visited = 0;
                const auto forMarkedRuns = [&](const std::vector<std::uint64_t>& marks, auto&& f) {
                    for (std::int64_t w = 0; w < sw; ++w) {
                        if (marks[w] == 0) continue;
                        const std::uint64_t r = sb[w], starts = r & ~((r << 1) | (w > 0 ? sb[w - 1] >> 63 : 0));
                        const std::size_t startsBefore = su[w];
                        for (std::uint64_t m = marks[w]; m; m &= m - 1) {
                            const std::int64_t b = w * 64 + __builtin_ctzll(m) - 1;
                            std::int64_t gw = b >> 6;
                            std::uint64_t gaps = ~sb[gw] & ((std::uint64_t(1) << (b & 63)) - 1);
                            while (gaps == 0) gaps = ~sb[--gw];
                            const std::int64_t a = gw * 64 + 63 - __builtin_clzll(gaps);
                            // Its start is bit a + 1; one in an earlier word
                            // is the last start counted so far.
                            const std::size_t i =
                                ((a + 1) >> 6) == w
                                    ? startsBefore + BitCount(starts & ((std::uint64_t(1) << ((a + 1) & 63)) - 1))
                                    : startsBefore - 1;
                            f(i, a, b);
                            ++visited;
                        }
                    }
                };
                // The runs with nothing in reach take new labels, in raster
                // order (the other marked runs join existing sets only) and
                // mark their pixels as of another label.
                forMarkedRuns(markedNew, [&](std::size_t i, std::int64_t a, std::int64_t b) {
                    rl[i] = newLabel();
                    SetBits(mine, a + 1, b + 1);
                });
                t = store.table.data();
                forMarkedRuns(marked, [&](std::size_t i, std::int64_t a, std::int64_t b) { labelRun(i, a, b); });
                // The runs not visited took the common label.
                hits += nRuns - visited;
            }
            if (out != rl) std::memcpy(out, rl, nRuns * sizeof(std::uint32_t));
            store.nRuns += nRuns;
        }
    store.table.resize(std::size_t(counter) + 1);
    counterOut = counter;
}

// Byte j of entry b: the number of bits of b at j and below.
struct CPrefixCounts {
    std::uint64_t count[256];
    constexpr CPrefixCounts() : count() {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint64_t c = 0, n = 0;
            for (unsigned j = 0; j < 8; ++j) {
                n += (b >> j) & 1;
                c |= n << (8 * j);
            }
            count[b] = c;
        }
    }
};
inline constexpr CPrefixCounts c_prefixCounts{};

// WriteRuns on AVX-512 units for a label image whose rows hold their runs'
// labels at their starts: sixteen pixels at a time, each taking the label of
// the last run starting at or before it. Lane j counts the runs starting in
// the sixteen up to it (a table per eight lanes) and picks its label by that
// count out of the sixteen that begin with the run before the first of them.
template <std::uint8_t Phase>
[[gnu::target(TELV_SIMD_TARGET_AVX512)]] void WriteRunsAvx512(TELV::CImage& output, const TELV::CImage& input,
                                                              const std::uint32_t* map, std::uint32_t offset,
                                                              bool stream) {
    const StGeometry gi = GeometryOf(input), g = GeometryOf(output);
    const std::int64_t words = (g.X + 63) / 64;
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(words)), starts(static_cast<std::size_t>(words));
    // Entry i + 1 is the label of run i; room for sixteen read past the last.
    std::vector<std::uint32_t> labels(static_cast<std::size_t>((g.X + 1) / 2 + 17), 0);
    const unsigned char* const ibase = input.Buffer().Ptr();
    unsigned char* const obase = output.Buffer().Ptr();
    const __m512i phase = _mm512_set1_epi8(static_cast<char>(Phase));
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            const unsigned char* const in = ibase + y * gi.sy + z * gi.sz;
            auto* const o = reinterpret_cast<std::uint32_t*>(obase + y * g.sy + z * g.sz);
            // The labels of a row a few ahead are asked for now: rows lie far
            // apart, and a row has mostly a few hundred bytes of them.
            const std::int64_t ahead = z * g.Y + y + 4;
            if (ahead < g.Y * g.Z) {
                const char* q = reinterpret_cast<const char*>(obase + (ahead % g.Y) * g.sy + (ahead / g.Y) * g.sz);
                for (std::int64_t at = 0; at < std::min<std::int64_t>(g.X * 2, 384); at += 64)
                    _mm_prefetch(q + at, _MM_HINT_T0);
            }
            std::size_t n = 0;
            std::uint64_t carry = 0;
            for (std::int64_t w = 0; w < words; ++w) {
                const std::uint64_t b =
                    gi.sx == 1 && (w + 1) * 64 <= g.X
                        ? _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in + w * 64), phase)
                        : PhaseWord<Phase>(in, w, gi.X, gi.sx);
                bits[w] = b;
                starts[w] = b & ~((b << 1) | carry);
                carry = b >> 63;
                n += static_cast<std::size_t>(__builtin_popcountll(starts[w]));
            }
            // The row's labels are read before it is written.
            for (std::size_t i = 0; i < n; ++i) labels[i + 1] = map ? map[o[i]] : o[i] + offset;
            const bool aligned = stream && reinterpret_cast<std::uintptr_t>(o) % 64 == 0;
            std::size_t before = 0;
            for (std::int64_t x = 0; x < g.X; x += 16) {
                const std::int64_t w = x >> 6, shift = x & 63;
                const auto in16 = static_cast<__mmask16>(bits[w] >> shift);
                const auto starts16 = static_cast<std::uint16_t>(starts[w] >> shift);
                const std::uint64_t low = c_prefixCounts.count[starts16 & 255],
                                    high = c_prefixCounts.count[starts16 >> 8] +
                                           std::uint64_t(__builtin_popcount(starts16 & 255)) * 0x0101010101010101u;
                const __m128i counts = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
                const __m512i k = _mm512_maskz_cvtepu8_epi32(0xFFFF, counts);
                const __m512i l = _mm512_maskz_permutexvar_epi32(in16, k, _mm512_loadu_si512(labels.data() + before));
                if (x + 16 > g.X)
                    _mm512_mask_storeu_epi32(o + x, static_cast<__mmask16>((1u << (g.X - x)) - 1), l);
                else if (aligned)
                    _mm512_stream_si512(reinterpret_cast<__m512i*>(o + x), l);
                else
                    _mm512_storeu_si512(o + x, l);
                before += static_cast<std::size_t>(__builtin_popcount(starts16));
            }
        }
    if (stream) _mm_sfence();
}

// Writes every pixel of the output: map[label] of its run (label + offset
// without a map), 0 outside the phase. The runs are found again in the input.
template <std::uint8_t Phase>
void WriteRuns(TELV::CImage& output, const TELV::CImage& input, const CRunLabels& store, const std::uint32_t* map,
               std::uint32_t offset) {
    const StGeometry gi = GeometryOf(input), g = GeometryOf(output);
    if (g.X <= 0) return;
    if (store.home && TELV::Simd::Active() == TELV::Simd::EVectorUnit::Avx512) {
        WriteRunsAvx512<Phase>(output, input, map, offset, g.X * g.Y * g.Z >= (std::int64_t(8) << 20));
        return;
    }
    const std::int64_t words = (g.X + 63) / 64;
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(words));
    std::vector<std::int32_t> pos(static_cast<std::size_t>(g.X + 2));
    const unsigned char* const ibase = input.Buffer().Ptr();
    unsigned char* const obase = output.Buffer().Ptr();
    // A label image larger than the caches bypasses them on the way out.
    const bool stream = g.X * g.Y * g.Z >= (std::int64_t(8) << 20);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(g.X + 16));
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(g.X / 2 + 1));
    std::size_t next = 0;
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            RowBits<Phase>(ibase + y * gi.sy + z * gi.sz, gi.X, gi.sx, bits.data());
            unsigned char* out = obase + y * g.sy + z * g.sz;
            const std::size_t n = CountRuns(bits.data(), words);
            // The row's labels, out of the row before it is written.
            const std::uint32_t* runLabels = store.runs.get() + next;
            if (store.home) {
                // The labels of a row a few ahead are asked for now: rows lie
                // far apart, and a row has mostly a few hundred bytes of them.
                const std::int64_t ahead = z * g.Y + y + 4;
                if (ahead < g.Y * g.Z) {
                    const char* q = reinterpret_cast<const char*>(obase + (ahead % g.Y) * g.sy + (ahead / g.Y) * g.sz);
                    for (std::int64_t at = 0; at < std::min<std::int64_t>(g.X * 2, 384); at += 64)
                        _mm_prefetch(q + at, _MM_HINT_T0);
                }
                std::memcpy(kept.data(), out, n * sizeof(std::uint32_t));
                runLabels = kept.data();
            } else {
                next += n;
            }
            if (g.sx == 4 && stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
                // Mostly all runs of a row carry one label: then the row is
                // its bit set times that label.
                const std::uint32_t* const l = runLabels;
                const std::uint32_t v = n == 0 ? 0 : map ? map[l[0]] : l[0] + offset;
                std::uint32_t differ = 0;
                if (map)
                    for (std::size_t i = 1; i < n; ++i) differ |= map[l[i]] ^ v;
                else
                    for (std::size_t i = 1; i < n; ++i) differ |= l[i] ^ l[0];
                if (differ == 0) {
                    StreamMasked(reinterpret_cast<std::uint32_t*>(out), bits.data(), g.X, v);
                    continue;
                }
            }
            const std::size_t nRuns = RowRuns(bits.data(), words, 0, true, pos.data());
            if (g.sx == 4 && stream) {
                // The row is put together in a buffer, each gap and run
                // written over the end of the one before, and streamed out.
                std::int64_t x = 0;
                for (std::size_t i = 0; i < nRuns; ++i) {
                    const std::uint32_t l = runLabels[i];
                    FillOver(row.data(), x, pos[2 * i], 0);
                    FillOver(row.data(), pos[2 * i], pos[2 * i + 1], map ? map[l] : l + offset);
                    x = pos[2 * i + 1];
                }
                FillOver(row.data(), x, g.X, 0);
                auto* o = reinterpret_cast<std::uint32_t*>(out);
                std::int64_t j = 0;
                for (; j < g.X && reinterpret_cast<std::uintptr_t>(o + j) % 16 != 0; ++j) o[j] = row[j];
                for (; j + 4 <= g.X; j += 4)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(o + j),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + j)));
                for (; j < g.X; ++j) o[j] = row[j];
                continue;
            }
            if (g.sx == 4) {
                // Each gap and run is written over the end of the one before;
                // near the row's end exactly.
                auto* o = reinterpret_cast<std::uint32_t*>(out);
                auto fill = [&](std::int64_t a, std::int64_t b, std::uint32_t v) {
                    if (b + 16 <= g.X) FillOver(o, a, b, v);
                    else std::fill(o + a, o + b, v);
                };
                std::int64_t x = 0;
                for (std::size_t i = 0; i < nRuns; ++i) {
                    const std::uint32_t l = runLabels[i];
                    fill(x, pos[2 * i], 0);
                    fill(pos[2 * i], pos[2 * i + 1], map ? map[l] : l + offset);
                    x = pos[2 * i + 1];
                }
                std::fill(o + x, o + g.X, 0u);
                continue;
            }
            for (std::int64_t x = 0; x < g.X; ++x) *reinterpret_cast<std::uint32_t*>(out + x * g.sx) = 0;
            for (std::size_t i = 0; i < nRuns; ++i) {
                const std::uint32_t l = runLabels[i];
                const std::uint32_t v = map ? map[l] : l + offset;
                for (std::int64_t x = pos[2 * i]; x < pos[2 * i + 1]; ++x)
                    *reinterpret_cast<std::uint32_t*>(out + x * g.sx) = v;
            }
        }
    if (stream) _mm_sfence();
}

}  // namespace

template <class N>
std::uint32_t CLabelingReconstruct<N>::DoLabeling(TELV::CImage& output, const TELV::CImage& input, bool onForeground,
                                                  TELV::IProgress* progress) {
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

    // The full neighbourhood is labelled by block rows (LabelingBlocks.h).
    if constexpr (std::is_same_v<N, CNeighborhood3dDiffN26> || std::is_same_v<N, CNeighborhood2dDiffN8>)
        return LabelFullNeighborhood(output, input, onForeground,
                                     TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "SetLabels"), progress);

    std::uint32_t counter = 0;
    CRunLabels store(output);
    if (onForeground) FindRuns<N, 1>(input, counter, store, progress);
    else FindRuns<N, 0>(input, counter, store, progress);

    // Dense numbering of the roots in ascending order. Every entry points to
    // a label not above itself, so one ascending pass turns each entry into
    // its final number: a root takes the next number, any other label the
    // (already final) number of its parent.
    std::uint32_t* t = store.table.data();
    std::uint32_t n = 0;
    for (std::uint64_t l = 1; l <= counter; ++l) t[l] = t[l] == l ? ++n : t[t[l]];
    if (onForeground) WriteRuns<1>(output, input, store, t, 0);
    else WriteRuns<0>(output, input, store, t, 0);
    return n;
}

template <class N>
template <std::uint8_t Phase>
void CLabelingReconstruct<N>::SetLabels(TELV::CImage& output, const TELV::CImage& input, std::uint32_t& counter,
                                        std::vector<std::uint32_t>& table) {
    // The labels continue the counter; the table receives the new entries.
    CRunLabels store(output);
    std::uint32_t local = 0;
    FindRuns<N, Phase>(input, local, store);
    if (table.empty()) table.push_back(0);
    const std::uint32_t offset = counter;
    for (std::uint64_t l = 1; l <= local; ++l) table.push_back(store.table[l] + offset);
    counter += local;
    WriteRuns<Phase>(output, input, store, nullptr, offset);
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
