#include "Xelo/Algorithm/Labeling/LabelingBlocks.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelingCommon.h"

namespace Xelo {

namespace {

using namespace LabelingCommon;

// One row of the phase as a bit set shifted by one: bit x + 1 is pixel x,
// bit 0 and the bits past pixel X - 1 are 0. `sw` words are written.
template <std::uint8_t Phase>
void ShiftedRowBits(const unsigned char* in, std::int64_t X, std::int64_t step, std::uint64_t* sb, std::int64_t sw) {
    std::fill(sb, sb + sw, std::uint64_t(0));
    for (std::int64_t w = 0; w * 64 < X; ++w) {
        const std::uint64_t m = PhaseWord<Phase>(in, w, X, step);
        sb[w] |= m << 1;
        sb[w + 1] |= m >> 63;
    }
}

// Whether a shifted row bit set has a pixel in [a, b).
inline bool AnyIn(const std::uint64_t* bits, std::int64_t a, std::int64_t b) {
    for (std::int64_t x = a; x < b; x += 56)
        if (BitWindow(bits, x + 1, std::min<std::int64_t>(56, b - x))) return true;
    return false;
}

// Sets [a, b) of a row to v eight entries at a time; up to seven entries
// past b are written too, so the row needs that room.
inline void FillOver(std::uint32_t* row, std::int64_t a, std::int64_t b, std::uint32_t v) {
    const __m128i w = _mm_set1_epi32(static_cast<int>(v));
    for (std::int64_t x = a; x < b; x += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), w);
    }
}

// Lane j of entry m is all ones when bit j of m is set.
struct CLaneMasks {
    alignas(16) std::uint32_t lanes[16][4];
    constexpr CLaneMasks() : lanes() {
        for (int m = 0; m < 16; ++m)
            for (int j = 0; j < 4; ++j) lanes[m][j] = (m >> j) & 1 ? 0xFFFFFFFFu : 0u;
    }
};
constexpr CLaneMasks c_laneMasks;

// Writes the X labels of a row where their pixel is in the shifted bit set,
// 0 elsewhere, four at a time; with Stream past the caches.
template <bool Stream>
void WriteMasked(std::uint32_t* o, const std::uint32_t* labels, const std::uint64_t* bits, std::int64_t X) {
    auto put = [&](std::int64_t j, std::uint64_t m) {
        const __m128i lane = _mm_load_si128(reinterpret_cast<const __m128i*>(c_laneMasks.lanes[m & 15]));
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + j)), lane);
        if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(o + j), v);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), v);
    };
    auto bit = [&](std::int64_t x) { return (bits[(x + 1) >> 6] >> ((x + 1) & 63)) & 1; };
    std::int64_t j = 0;
    if constexpr (Stream)
        for (; j < X && reinterpret_cast<std::uintptr_t>(o + j) % 16 != 0; ++j) o[j] = bit(j) ? labels[j] : 0u;
    if (j == 0)
        for (; j + 64 <= X; j += 64) {
            std::uint64_t m = (bits[j >> 6] >> 1) | (bits[(j >> 6) + 1] << 63);
            for (int k = 0; k < 16; ++k, m >>= 4) put(j + 4 * k, m);
        }
    for (; j + 4 <= X; j += 4) put(j, BitWindow(bits, j + 1, 4));
    for (; j < X; ++j) o[j] = bit(j) ? labels[j] : 0u;
}

template <std::uint8_t Phase>
std::uint32_t LabelPhase(TELV::CImage& output, const TELV::CImage& input, const std::string& overflowFunction,
                         TELV::IProgress* progress) {
    const StGeometry g = GeometryOf(input), go = GeometryOf(output);
    const std::int64_t X = g.X, Y = g.Y, Z = g.Z;
    if (X <= 0 || Y <= 0 || Z <= 0) return 0;
    // Shifted bit set words per row, with a spare word for the window reads.
    const std::int64_t sw = (X + 1 + 63) / 64 + 1;
    const std::int64_t YS = (Y + 1) / 2, ZS = (Z + 1) / 2;

    // The bit sets of all rows, row (z, y) at (z Y + y) sw.
    const std::unique_ptr<std::uint64_t[]> bits(new std::uint64_t[static_cast<std::size_t>(Y * Z * sw)]);
    auto rowBits = [&](std::int64_t z, std::int64_t y) { return bits.get() + (z * Y + y) * sw; };
    const std::vector<std::uint64_t> zero(static_cast<std::size_t>(sw), 0);
    // The label of every pixel of the block rows' runs, for the block rows
    // of this plane pair and those of the pair before that are still
    // looked at; index -1 is valid. Block row yp of pair zp lies in slot
    // yp - 2 zp (modulo the slots), over row yp - 2 of the pair before.
    const std::int64_t ls = X + 16, slots = YS + 2;
    std::vector<std::uint32_t> labelRows(static_cast<std::size_t>(slots * ls), 0);
    auto labelRow = [&](std::int64_t zp, std::int64_t yp) {
        return labelRows.data() + (((yp - 2 * zp) % slots + slots) % slots) * ls + 1;
    };
    // The union of the four rows of each block row of this pair and the one before.
    std::vector<std::uint64_t> unionRows(static_cast<std::size_t>(2 * YS * sw), 0);
    std::vector<std::uint64_t> work(static_cast<std::size_t>(4 * sw));
    std::uint64_t* const all = work.data();
    std::uint64_t* const a0 = all + sw;
    std::uint64_t* const a1 = all + 2 * sw;
    std::uint64_t* const b0 = all + 3 * sw;
    std::vector<std::uint64_t> b1v(static_cast<std::size_t>(sw));
    std::uint64_t* const b1 = b1v.data();
    std::vector<std::int32_t> pos(static_cast<std::size_t>(X + 2));

    // The provisional label of every block-row run in raster order of the
    // block rows, and the label table (entry l is l's parent, a label not
    // above l; a root points to itself; entry 0 unused).
    std::vector<std::uint32_t> runLabels;
    std::vector<std::uint32_t> table(1, 0);
    const std::size_t expected =
        static_cast<std::size_t>(std::min<std::int64_t>(YS * ZS * ((X + 1) / 2), std::int64_t(1) << 24));
    runLabels.reserve(expected);
    table.reserve(expected / 4 + 1);
    // Both are filled from the start: large pages where the system offers
    // them, instead of a 4 KiB page fault per thousand runs or labels.
    TELV::AdviseHugePages(runLabels.data(), expected * sizeof(std::uint32_t), std::uint64_t(4) << 20);
    TELV::AdviseHugePages(table.data(), (expected / 4 + 1) * sizeof(std::uint32_t), std::uint64_t(4) << 20);
    std::uint32_t counter = 0;
    if (progress) progress->Start(static_cast<int>(2 * ZS + 1), "Labelling ...");

    const unsigned char* const ibase = input.Buffer().Ptr();
    for (std::int64_t zp = 0; zp < ZS; ++zp) {
        LabelingCommon::SliceDone(progress);
        const std::int64_t z0 = 2 * zp;
        const bool hasZ1 = z0 + 1 < Z;
        for (std::int64_t z = z0; z < z0 + (hasZ1 ? 2 : 1); ++z)
            for (std::int64_t y = 0; y < Y; ++y)
                ShiftedRowBits<Phase>(ibase + y * g.sy + z * g.sz, X, g.sx, rowBits(z, y), sw);
        std::uint64_t* const uCur = unionRows.data() + (zp % 2) * YS * sw;
        const std::uint64_t* const uPrev = unionRows.data() + ((zp + 1) % 2) * YS * sw;
        for (std::int64_t yp = 0; yp < YS; ++yp) {
            const std::int64_t y0 = 2 * yp;
            const bool hasY1 = y0 + 1 < Y;
            const std::uint64_t* const r00 = rowBits(z0, y0);
            const std::uint64_t* const r01 = hasY1 ? rowBits(z0, y0 + 1) : zero.data();
            const std::uint64_t* const r10 = hasZ1 ? rowBits(z0 + 1, y0) : zero.data();
            const std::uint64_t* const r11 = hasZ1 && hasY1 ? rowBits(z0 + 1, y0 + 1) : zero.data();
            std::uint64_t* const u = uCur + yp * sw;
            for (std::int64_t w = 0; w < sw; ++w) {
                u[w] = r00[w] | r01[w] | r10[w] | r11[w];
                a0[w] = r00[w] | r10[w];
                a1[w] = r00[w] | r01[w];
            }
            const std::size_t nRuns = RowRuns(u, sw, -1, false, pos.data());
            if (nRuns == 0) continue;
            // The four earlier block rows that may touch this one, each with
            // the rows of this block row (A) and of that one (B) that lie
            // next to each other, the union of its rows (U) and its labels (L).
            const std::uint64_t* A[4] = {a0, a1, r00, r01};
            const std::uint64_t* B[4] = {zero.data(), zero.data(), zero.data(), zero.data()};
            const std::uint64_t* U[4] = {zero.data(), zero.data(), zero.data(), zero.data()};
            const std::uint32_t* L[4] = {labelRows.data(), labelRows.data(), labelRows.data(), labelRows.data()};
            if (yp > 0) {
                // (y0 - 1) in both planes of this pair.
                const std::uint64_t* p = rowBits(z0, y0 - 1);
                const std::uint64_t* q = hasZ1 ? rowBits(z0 + 1, y0 - 1) : zero.data();
                for (std::int64_t w = 0; w < sw; ++w) b0[w] = p[w] | q[w];
                B[0] = b0;
                U[0] = uCur + (yp - 1) * sw;
                L[0] = labelRow(zp, yp - 1);
            }
            if (zp > 0) {
                // Plane z0 - 1: rows y0 and y1 below, y0 - 1 and y1 + 1 diagonally.
                const std::uint64_t* p = rowBits(z0 - 1, y0);
                const std::uint64_t* q = hasY1 ? rowBits(z0 - 1, y0 + 1) : zero.data();
                for (std::int64_t w = 0; w < sw; ++w) b1[w] = p[w] | q[w];
                B[1] = b1;
                U[1] = uPrev + yp * sw;
                L[1] = labelRow(zp - 1, yp);
                if (yp > 0) {
                    B[2] = rowBits(z0 - 1, y0 - 1);
                    U[2] = uPrev + (yp - 1) * sw;
                    L[2] = labelRow(zp - 1, yp - 1);
                }
                if (y0 + 2 < Y) {
                    B[3] = rowBits(z0 - 1, y0 + 2);
                    U[3] = uPrev + (yp + 1) * sw;
                    L[3] = labelRow(zp - 1, yp + 1);
                }
            }
            std::uint32_t* const lab = labelRow(zp, yp);
            // Neighbouring runs of one label are written to the label row
            // together, with the gaps between them (only pixels of runs are
            // looked up).
            std::int64_t from = pos[0], to = pos[0];
            std::uint32_t written = 0;
            for (std::size_t i = 0; i < nRuns; ++i) {
                const std::int64_t a = pos[2 * i], b = pos[2 * i + 1];
                // f is kept a root, so that the runs of one set mostly carry
                // the same label and the common case is one comparison.
                std::uint32_t f = 0;
                std::uint32_t* const t = table.data();
                for (std::int64_t xs = a; xs < b; xs += 48) {
                    const std::int64_t xe = std::min<std::int64_t>(b, xs + 48);
                    // Pixels [xs - 1, xe] (bits xs .. xe + 1); A has no pixel
                    // of another run there.
                    const std::int64_t len = xe - xs + 2;
                    for (int k = 0; k < 4; ++k) {
                        const std::uint64_t va = BitWindow(A[k], xs, len);
                        std::uint64_t c = (va | (va << 1) | (va >> 1)) & BitWindow(B[k], xs, len);
                        if (!c) continue;
                        // One pixel of each run of U that holds pixels of c:
                        // e marks the runs' starts, v & ~(v + e) their pixels
                        // below the first of c (carried away by the addition).
                        const std::uint64_t m = BitWindow(U[k], xs, len);
                        const std::uint64_t e = m & ~(m << 1);
                        const std::uint64_t v = m & ~c;
                        c &= ((v & ~(v + e)) << 1) | e;
                        const std::uint32_t* l = L[k] + xs - 1;
                        while (c) {
                            const std::uint32_t o = l[__builtin_ctzll(c)];
                            c &= c - 1;
                            if (o == f) continue;
                            f = f == 0 ? FindRoot(t, o) : Join(t, f, o);
                        }
                    }
                }
                if (f == 0) {
                    if (counter == c_nMaxLabel)
                        throw TELV::CException(
                            TELV_EXLOC0(overflowFunction.c_str()),
                            TELV::CString("Label number overflow - more than %1 (temporary) labels found.")
                                .Arg(static_cast<std::int64_t>(c_nMaxLabel)));
                    f = ++counter;
                    table.push_back(f);
                }
                if (f != written) {
                    FillOver(lab, from, to, written);
                    from = a;
                    written = f;
                }
                to = b;
                runLabels.push_back(f);
            }
            FillOver(lab, from, to, written);
        }
    }

    // Every run's label becomes its root; the table then holds the final
    // number of each root (0 until its first pixel is written).
    std::uint32_t* const t = table.data();
    for (std::uint64_t l = 1; l <= counter; ++l) t[l] = t[l] == l ? static_cast<std::uint32_t>(l) : t[t[l]];
    for (auto& r : runLabels) r = t[r];
    std::fill(table.begin(), table.end(), 0u);

    // The writing pass, one plane pair at a time: the numbers of the roots
    // first seen in the pair, then the label rows of its block rows, then
    // its rows, each the label row of its block row kept where the row has
    // a pixel of the phase.
    unsigned char* const obase = output.Buffer().Ptr();
    const bool stream = X * Y * Z >= (std::int64_t(8) << 20);
    // A cancel that came during the raster pass is seen before the label
    // image is mapped in.
    LabelingCommon::SliceDone(progress);
    if (go.sx == 4) PrefaultLabelImage(obase, output.Buffer().Size());
    const std::int64_t lrs = X + 72;
    // The runs of the pair's block rows, those of block row yp from run
    // first[yp] (counted in all the image's runs) on.
    std::vector<std::int32_t> pairPos;
    std::vector<std::size_t> first(static_cast<std::size_t>(YS)), count(static_cast<std::size_t>(YS));
    // The runs of each block row whose root has no number yet (by their
    // index in the block row): from pending[lo[yp]] to pending[hi[yp]].
    std::vector<std::uint32_t> pending;
    std::vector<std::size_t> lo(static_cast<std::size_t>(YS)), hi(static_cast<std::size_t>(YS));
    // The label of every pixel of the runs of each block row of the pair.
    std::vector<std::uint32_t> pairLabels(static_cast<std::size_t>(YS * lrs));
    std::uint32_t n = 0;
    std::size_t next = 0;
    for (std::int64_t zp = 0; zp < ZS; ++zp) {
        LabelingCommon::SliceDone(progress);
        const std::int64_t z0 = 2 * zp;
        const std::int64_t zEnd = std::min(Z, z0 + 2);
        const std::size_t pairFirst = next;
        for (std::int64_t yp = 0; yp < YS; ++yp) {
            const std::int64_t y0 = 2 * yp;
            const bool hasY1 = y0 + 1 < Y;
            const std::uint64_t* const r00 = rowBits(z0, y0);
            const std::uint64_t* const r01 = hasY1 ? rowBits(z0, y0 + 1) : zero.data();
            const std::uint64_t* const r10 = zEnd > z0 + 1 ? rowBits(z0 + 1, y0) : zero.data();
            const std::uint64_t* const r11 = zEnd > z0 + 1 && hasY1 ? rowBits(z0 + 1, y0 + 1) : zero.data();
            for (std::int64_t w = 0; w < sw; ++w) all[w] = r00[w] | r01[w] | r10[w] | r11[w];
            const std::size_t at = 2 * (next - pairFirst);
            const std::size_t room = at + static_cast<std::size_t>(X + 2);
            if (pairPos.size() < room) pairPos.resize(2 * room);
            first[yp] = next;
            count[yp] = RowRuns(all, sw, -1, false, pairPos.data() + at);
            next += count[yp];
        }
        pending.resize(std::max(pending.size(), next - pairFirst));
        std::size_t waiting = 0;
        for (std::int64_t yp = 0; yp < YS; ++yp) {
            lo[yp] = waiting;
            const std::uint32_t* const roots = runLabels.data() + first[yp];
            for (std::size_t i = 0; i < count[yp]; ++i)
                if (t[roots[i]] == 0) pending[waiting++] = static_cast<std::uint32_t>(i);
            hi[yp] = waiting;
        }
        // Numbers in raster order of the rows: a root takes the next number
        // at the first run of its set that has a pixel in the row, which
        // holds the first pixel of its component.
        for (std::int64_t z = z0; z < zEnd; ++z)
            for (std::int64_t y = 0; y < Y; ++y) {
                const std::int64_t yp = y / 2;
                const std::uint64_t* const rb = rowBits(z, y);
                const std::int32_t* const p = pairPos.data() + 2 * (first[yp] - pairFirst);
                const std::uint32_t* const roots = runLabels.data() + first[yp];
                std::size_t kept = lo[yp];
                for (std::size_t k = lo[yp]; k < hi[yp]; ++k) {
                    const std::uint32_t i = pending[k];
                    if (t[roots[i]] != 0) continue;
                    if (AnyIn(rb, p[2 * i], p[2 * i + 1])) t[roots[i]] = ++n;
                    else pending[kept++] = i;
                }
                hi[yp] = kept;
            }
        for (std::int64_t yp = 0; yp < YS; ++yp) {
            const std::int32_t* const p = pairPos.data() + 2 * (first[yp] - pairFirst);
            const std::uint32_t* const roots = runLabels.data() + first[yp];
            std::uint32_t* const lr = pairLabels.data() + yp * lrs;
            // Neighbouring runs of one number are filled together, with the
            // gaps between them (no pixel of the phase there in any of the
            // four rows).
            if (count[yp] == 0) continue;
            std::int64_t from = p[0];
            std::uint32_t v = t[roots[0]];
            for (std::size_t i = 1; i < count[yp]; ++i) {
                const std::uint32_t w = t[roots[i]];
                if (w == v) continue;
                FillOver(lr, from, p[2 * i - 1], v);
                from = p[2 * i];
                v = w;
            }
            FillOver(lr, from, p[2 * count[yp] - 1], v);
        }
        for (std::int64_t z = z0; z < zEnd; ++z)
            for (std::int64_t y = 0; y < Y; ++y) {
                const std::uint32_t* const lr = pairLabels.data() + (y / 2) * lrs;
                unsigned char* const out = obase + y * go.sy + z * go.sz;
                if (go.sx == 4) {
                    auto* const o = reinterpret_cast<std::uint32_t*>(out);
                    if (stream) WriteMasked<true>(o, lr, rowBits(z, y), X);
                    else WriteMasked<false>(o, lr, rowBits(z, y), X);
                } else {
                    const std::uint64_t* const rb = rowBits(z, y);
                    for (std::int64_t x = 0; x < X; ++x) {
                        const std::uint32_t v = (rb[(x + 1) >> 6] >> ((x + 1) & 63)) & 1 ? lr[x] : 0u;
                        std::memcpy(out + x * go.sx, &v, sizeof v);
                    }
                }
            }
    }
    if (stream) _mm_sfence();
    return n;
}

}  // namespace

// Maps the output in before it is written: one call per stretch of pages
// not yet in memory, which fills in each page of the stretch instead of one
// fault per 4 KiB page while the labels are written. Pages already in
// memory are left alone (asking for them again costs a walk over their
// page-table entries, tens of milliseconds for a 512 MiB image). (Large
// pages were tried: faster on a warm process, but their first use in a
// process can stall for hundreds of milliseconds while the kernel compacts
// memory.) Kernels without the call refuse it, and the pages then fault in
// as they are written.
void PrefaultLabelImage(unsigned char* p, std::size_t bytes) {
#ifdef __linux__
    constexpr int c_nPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
    constexpr std::uintptr_t c_nPage = 4096;
    if (bytes < (std::size_t(8) << 20)) return;
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(c_nPage - 1);
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(p) + bytes;
    const std::size_t pages = (e - a + c_nPage - 1) / c_nPage;
    std::unique_ptr<unsigned char[]> resident(new (std::nothrow) unsigned char[pages]);
    if (!resident || mincore(reinterpret_cast<void*>(a), pages * c_nPage, resident.get()) != 0) {
        (void)madvise(reinterpret_cast<void*>(a), e - a, c_nPopulateWrite);
        return;
    }
    for (std::size_t i = 0; i < pages;) {
        if (resident[i] & 1) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < pages && !(resident[j] & 1)) ++j;
        const std::uintptr_t from = a + i * c_nPage, to = std::min<std::uintptr_t>(e, a + j * c_nPage);
        (void)madvise(reinterpret_cast<void*>(from), to - from, c_nPopulateWrite);
        i = j;
    }
#else
    (void)p;
    (void)bytes;
#endif
}

std::uint32_t LabelFullNeighborhood(TELV::CImage& output, const TELV::CImage& input, bool onForeground,
                                    const std::string& overflowFunction, TELV::IProgress* progress) {
    return onForeground ? LabelPhase<1>(output, input, overflowFunction, progress)
                        : LabelPhase<0>(output, input, overflowFunction, progress);
}

}  // namespace Xelo
