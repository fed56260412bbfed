// In-place real <-> half-complex FFTs of a 1-, 2- or 3-D float array, run as
// sweeps that keep their working set in cache, for the Fourier code of the
// Xelo and the Zarn libraries. Each library keeps its own array layout,
// checks, messages and progress around it.
//
// The array is `planes` planes (the slowest axis), each of `rows` rows of
// `length` real samples (the fastest axis, the one the transform halves to
// length/2 + 1 complex numbers). Rows lie rowFloats floats apart (at least
// 2 (length/2 + 1), even), planes planeFloats floats apart (at least rows
// rowFloats, even). A 2-D image is planes of one row, a 1-D image one plane
// of one row.
//
//   TELV::Algo::StSweepShape s{nx, ny, nz, 2 * (nz / 2 + 1), ny * 2 * (nz / 2 + 1)};
//   TELV::Algo::CPlaneSweepFft fft(s, buffer);   // plans under the planner lock
//   if (!fft.Made()) throw ...;                   // FFTW could not plan
//   fft.Forward(buffer);                          // or Backward (unnormalised)
//
// Forward: each plane as one FFTW plan of its rows (2-D, or 1-D over all
// planes at once when a plane is one row) while it is in cache, then along
// the planes. A column walk with a plane stride that is a multiple of 4 KiB
// puts all its elements on one cache set, which made FFTW's own whole-volume
// plans several times slower. So the pass along the planes runs straight on
// the array (one many-plan per row over its columns) only when the plane
// stride is not a multiple of 256 bytes (callers that choose their layout
// pad planes to an odd number of 64-byte lines); otherwise it moves blocks
// of eight neighbouring complex columns (one cache line of each plane) into
// a small buffer, runs one FFTW many-plan there and moves them back.
// Backward runs the passes in the reverse order.
//
// All plans are FFTW_ESTIMATE (the array is not touched while planning) and
// are made and destroyed under the process-wide planner lock. A plan runs on
// the array it was made for or on any other array of the same shape from
// fftwf_malloc; running one object from several threads at once is safe.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "korlib2core/System/FftwLock.h"

namespace TELV::Algo {

struct StSweepShape {
    std::int64_t planes = 1;
    std::int64_t rows = 1;
    std::int64_t length = 1;
    std::int64_t rowFloats = 2;
    std::int64_t planeFloats = 2;

    std::int64_t Half() const { return length / 2 + 1; }

    // The layout for an array its caller lays out freely: rows an even
    // number of complex values (one 64-byte line more when that is a
    // multiple of 512 bytes), planes an odd number of 64-byte lines, so that
    // every row and plane starts as aligned as the first and a column spreads
    // over all cache sets.
    static StSweepShape Padded(std::int64_t planes, std::int64_t rows, std::int64_t length) {
        StSweepShape s;
        s.planes = planes, s.rows = rows, s.length = length;
        std::int64_t row = s.Half() + s.Half() % 2;
        if (row % 64 == 0) row += 8;
        std::int64_t plane = (row * rows + 7) / 8 * 8;
        if ((plane / 8) % 2 == 0) plane += 8;
        s.rowFloats = 2 * row;
        s.planeFloats = 2 * plane;
        return s;
    }
    std::uint64_t Floats() const {
        return static_cast<std::uint64_t>(planes) * static_cast<std::uint64_t>(planeFloats);
    }
};

class CPlaneSweepFft {
public:
    // Complex columns moved together along the planes.
    static constexpr std::int64_t c_nColumns = 8;

    // onePlanePerRun: ForwardPlane and BackwardPlane transform one plane even
    // when a plane is one row (for callers that fill and transform plane by
    // plane).
    CPlaneSweepFft(const StSweepShape& shape, float* buffer, bool onePlanePerRun = false) : m_s(shape) {
        const StSweepShape& s = m_s;
        // FFTW counts and strides are ints; the layout must hold the rows.
        for (const std::int64_t v : {s.planes, s.rows, s.length, s.rowFloats, s.planeFloats})
            if (v < 1 || v > INT_MAX) return;
        if (s.rowFloats % 2 != 0 || s.planeFloats % 2 != 0 || s.rowFloats < 2 * s.Half() ||
            s.planeFloats < s.rows * s.rowFloats)
            return;
        // A plane of one row: one 1-D plan over every plane at once.
        m_planesPerRun = s.rows > 1 || onePlanePerRun ? 1 : s.planes;
        const int many = static_cast<int>(m_planesPerRun);
        const int rank = s.rows > 1 ? 2 : 1;
        int dims[2], real[2], complex[2];
        if (rank == 2) {
            dims[0] = int(s.rows), dims[1] = int(s.length);
            real[0] = int(s.rows), real[1] = int(s.rowFloats);
            complex[0] = int(s.rows), complex[1] = int(s.rowFloats / 2);
        } else {
            dims[0] = int(s.length), real[0] = int(s.rowFloats), complex[0] = int(s.rowFloats / 2);
        }
        const int realDist = int(s.planeFloats), complexDist = int(s.planeFloats / 2);
        const int n = static_cast<int>(s.planes), lanes = static_cast<int>(c_nColumns);
        const Scratch scratch = NewScratch();
        FftwPlannerLock lock;
        // One pair of plane plans per alignment the planes start at (a plane
        // stride that is not a multiple of FFTW's alignment gives planes of
        // two or more alignments), made on the first plane of each.
        const std::int64_t probe = std::min<std::int64_t>(s.planes, c_nAlignments);
        for (std::int64_t p = 0; p < probe; p += m_planesPerRun) {
            float* plane = buffer + p * s.planeFloats;
            const int a = fftwf_alignment_of(plane);
            bool known = false;
            for (int i = 0; i < m_nPlane; ++i) known |= m_plane[i].alignment == a;
            if (known || m_nPlane == c_nAlignments) continue;
            StPlanePlans& pp = m_plane[m_nPlane++];
            auto* c = reinterpret_cast<fftwf_complex*>(plane);
            pp.alignment = a;
            pp.forward = fftwf_plan_many_dft_r2c(rank, dims, many, plane, real, 1, realDist, c, complex, 1, complexDist,
                                                 FFTW_ESTIMATE);
            pp.backward = fftwf_plan_many_dft_c2r(rank, dims, many, c, complex, 1, complexDist, plane, real, 1,
                                                  realDist, FFTW_ESTIMATE);
            if (!pp.forward || !pp.backward) return;
        }
        // Along the planes: straight on the array when the plane stride holds
        // at most 2^7 as a power-of-two factor (a column's elements then spread
        // over at least half the cache sets), one many-plan per row over its
        // columns, per alignment the rows start at; else through the block
        // buffer.
        m_direct = s.planes > 1 && (s.planeFloats * sizeof(float)) % 256 != 0;
        if (m_direct) {
            const int H = static_cast<int>(s.Half()), S = complexDist;
            const std::int64_t rowProbe = std::min<std::int64_t>(s.rows, c_nAlignments);
            for (std::int64_t r = 0; r < rowProbe; ++r) {
                auto* c = reinterpret_cast<fftwf_complex*>(buffer + r * s.rowFloats);
                const int a = fftwf_alignment_of(reinterpret_cast<float*>(c));
                bool known = false;
                for (int i = 0; i < m_nRow; ++i) known |= m_row[i].alignment == a;
                if (known || m_nRow == c_nAlignments) continue;
                StPlanePlans& rp = m_row[m_nRow++];
                rp.alignment = a;
                rp.forward = fftwf_plan_many_dft(1, &n, H, c, nullptr, S, 1, c, nullptr, S, 1, FFTW_FORWARD, FFTW_ESTIMATE);
                rp.backward = fftwf_plan_many_dft(1, &n, H, c, nullptr, S, 1, c, nullptr, S, 1, FFTW_BACKWARD, FFTW_ESTIMATE);
                if (!rp.forward || !rp.backward) return;
            }
        } else if (s.planes > 1) {
            auto* b = reinterpret_cast<fftwf_complex*>(scratch.get());
            m_across[0] = fftwf_plan_many_dft(1, &n, lanes, b, nullptr, lanes, 1, b, nullptr, lanes, 1, FFTW_FORWARD,
                                              FFTW_ESTIMATE);
            m_across[1] = fftwf_plan_many_dft(1, &n, lanes, b, nullptr, lanes, 1, b, nullptr, lanes, 1, FFTW_BACKWARD,
                                              FFTW_ESTIMATE);
            if (!m_across[0] || !m_across[1]) return;
        }
        m_made = true;
    }

    ~CPlaneSweepFft() {
        FftwPlannerLock lock;
        for (StPlanePlans& pp : m_plane) {
            if (pp.forward) fftwf_destroy_plan(pp.forward);
            if (pp.backward) fftwf_destroy_plan(pp.backward);
        }
        for (StPlanePlans& rp : m_row) {
            if (rp.forward) fftwf_destroy_plan(rp.forward);
            if (rp.backward) fftwf_destroy_plan(rp.backward);
        }
        for (fftwf_plan p : m_across)
            if (p) fftwf_destroy_plan(p);
    }
    CPlaneSweepFft(const CPlaneSweepFft&) = delete;
    CPlaneSweepFft& operator=(const CPlaneSweepFft&) = delete;

    // False when FFTW could not plan (or the shape is not one FFTW takes).
    bool Made() const { return m_made; }
    // True when the pass along the planes runs straight on the array (more
    // than one plane, plane stride not a multiple of 256 bytes).
    bool Straight() const { return m_direct; }
    const StSweepShape& Shape() const { return m_s; }
    // Planes that ForwardPlane and BackwardPlane transform in one call: 1,
    // or every plane when a plane is one row (unless onePlanePerRun).
    std::int64_t PlanesPerRun() const { return m_planesPerRun; }

    void Forward(float* buffer) const {
        for (std::int64_t p = 0; p < m_s.planes; p += m_planesPerRun) ForwardPlane(buffer, p);
        ForwardRows(buffer, 0, m_s.rows);
    }
    void Backward(float* buffer) const {
        BackwardRows(buffer, 0, m_s.rows);
        for (std::int64_t p = 0; p < m_s.planes; p += m_planesPerRun) BackwardPlane(buffer, p);
    }

    // Plane p (and the PlanesPerRun() - 1 after it): real rows to half
    // spectra along the rows and across them, or back (unnormalised).
    void ForwardPlane(float* buffer, std::int64_t p) const {
        float* plane = buffer + p * m_s.planeFloats;
        fftwf_execute_dft_r2c(Find(m_plane, m_nPlane, plane).forward, plane, reinterpret_cast<fftwf_complex*>(plane));
    }
    void BackwardPlane(float* buffer, std::int64_t p) const {
        float* plane = buffer + p * m_s.planeFloats;
        fftwf_execute_dft_c2r(Find(m_plane, m_nPlane, plane).backward, reinterpret_cast<fftwf_complex*>(plane), plane);
    }

    // Along the planes, the Half() columns of the rows [row, row + count) of
    // every plane (a slab); nothing for one plane. Through the block buffer
    // the padding between those rows is transformed too.
    void ForwardRows(float* buffer, std::int64_t row, std::int64_t count) const { Rows(0, buffer, row, count); }
    void BackwardRows(float* buffer, std::int64_t row, std::int64_t count) const { Rows(1, buffer, row, count); }

private:
    static constexpr int c_nAlignments = 8;
    struct StPlanePlans {
        int alignment = -1;
        fftwf_plan forward = nullptr;
        fftwf_plan backward = nullptr;
    };
    // The block buffer: 64-byte aligned, so that every one has the
    // alignment of the one the plans were made on; std::bad_alloc when the
    // memory is not there.
    static constexpr std::align_val_t c_scratchAlignment{64};
    struct StFree {
        void operator()(fftwf_complex* p) const { ::operator delete(p, c_scratchAlignment); }
    };
    using Scratch = std::unique_ptr<fftwf_complex, StFree>;

    Scratch NewScratch() const {
        const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(m_s.planes * c_nColumns);
        Scratch s(static_cast<fftwf_complex*>(::operator new(bytes, c_scratchAlignment)));
        std::memset(s.get(), 0, bytes);
        return s;
    }

    static const StPlanePlans& Find(const StPlanePlans* plans, int count, const float* start) {
        const int a = fftwf_alignment_of(const_cast<float*>(start));
        for (int i = 1; i < count; ++i)
            if (plans[i].alignment == a) return plans[i];
        return plans[0];
    }

    void Rows(int direction, float* buffer, std::int64_t row, std::int64_t count) const {
        if (m_s.planes == 1 || count <= 0) return;
        if (m_direct) {
            for (std::int64_t r = row; r < row + count; ++r) {
                auto* c = reinterpret_cast<fftwf_complex*>(buffer + r * m_s.rowFloats);
                const StPlanePlans& rp = Find(m_row, m_nRow, reinterpret_cast<float*>(c));
                fftwf_execute_dft(direction == 0 ? rp.forward : rp.backward, c, c);
            }
            return;
        }
        const std::int64_t rowComplex = m_s.rowFloats / 2;
        Across(m_across[direction], buffer, row * rowComplex, (count - 1) * rowComplex + m_s.Half());
    }

    void Across(fftwf_plan plan, float* buffer, std::int64_t first, std::int64_t count) const {
        if (plan == nullptr || count <= 0) return;
        const Scratch scratch = NewScratch();
        auto* base = reinterpret_cast<fftwf_complex*>(buffer) + first;
        fftwf_complex* s = scratch.get();
        const std::int64_t n = m_s.planes, stride = m_s.planeFloats / 2;
        for (std::int64_t o = 0; o < count; o += c_nColumns) {
            const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(std::min(c_nColumns, count - o));
            for (std::int64_t j = 0; j < n; ++j) std::memcpy(s + j * c_nColumns, base + j * stride + o, bytes);
            fftwf_execute_dft(plan, s, s);
            for (std::int64_t j = 0; j < n; ++j) std::memcpy(base + j * stride + o, s + j * c_nColumns, bytes);
        }
    }

    StSweepShape m_s;
    std::int64_t m_planesPerRun = 1;
    StPlanePlans m_plane[c_nAlignments];
    int m_nPlane = 0;
    bool m_direct = false;
    StPlanePlans m_row[c_nAlignments];
    int m_nRow = 0;
    fftwf_plan m_across[2] = {nullptr, nullptr};
    bool m_made = false;
};

}  // namespace TELV::Algo
