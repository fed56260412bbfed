// The machinery under the Fourier classes of Xelo (Fft3d.h, Fft2d.h): grids,
// transform buffers and plans, loading images into buffers and writing
// spectra back, the covariance engine and the radial binning.
//
// One implementation serves both classes. A family descriptor (StFamily)
// carries what differs between them: the transform rank (2 or 3), the class
// name and source file of the exceptions, and the dimension rules.
//
// Buffers hold the half spectrum over the image's own axis order, x fastest
// and halved: complex entry (kx, ky, kz) for kx in [0, nx/2] of row (ky, kz);
// before a forward (after a backward) transform the same rows hold the real
// samples, x at float x of the row. Only x is halved; the other half follows
// from conjugate symmetry. Keeping the image's order makes loading and
// writing straight row copies.
//
// The 3-D transforms run as FFTW transforms of planes and of z columns in
// sweeps that keep their working set in cache (CSweepFft, on the sweep core
// shared with the Zarn library): per z plane, a 2-D transform; per y slab,
// the z columns. Rows and planes are padded (StLayout) so that a
// column walk does not fall on one cache set: a plane of 256 rows of 129
// complex values would otherwise be a multiple of 4 KiB, and FFTW's own 3-D
// plan over such a buffer runs several times slower.
//
// Every plan is created and destroyed under the process-wide FFTW planner
// lock (korlib2core/System/FftwLock.h); a plan FFTW cannot make and a buffer
// it cannot allocate are refused with "Error in memory allocation for FFT ".
// The memory an operation needs is computed and compared with what the
// machine (and the process's address-space limit) has left before anything
// is allocated, so a call too large for memory fails at once, untouched.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2algo/Spectral/PlaneSweepFft.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo::Impl {

// What differs between the 3-D and the 2-D Fourier class.
struct StFamily {
    int rank;           // transform rank: 3 or 2
    const char* file;   // source file named by the exceptions
    const char* cls;    // class name, prefix of the function texts
    const char* onlyDimension;  // "Only three dimensional images." / "Only two ..."
};

extern const StFamily g_family3d;
extern const StFamily g_family2d;

// Throws Xelo::CException with the family's file, "<class>::<function>" and the message.
[[noreturn]] void Fail(const StFamily& family, const char* function, int line, const char* message);
// The same with a function text of its own (a helper outside the class).
[[noreturn]] void FailAs(const StFamily& family, const std::string& functionText, int line, const char* message);
#define XELO_FFT_FAIL(family, function, message) ::Xelo::Impl::Fail((family), (function), __LINE__, (message))

// Extents of a transform grid, image order; z is 1 in 2-D.
struct StGrid {
    std::int64_t n[3] = {1, 1, 1};

    StGrid() = default;
    StGrid(std::int64_t x, std::int64_t y, std::int64_t z) : n{x, y, z} {}
    static StGrid Of(const TELV::CImage& image) {
        const TELV::CSize& s = image.Size();
        return StGrid(s.x, s.y, s.z);
    }
    // Twice the extents (z stays 1 when it is 1).
    StGrid Doubled() const { return StGrid(2 * n[0], 2 * n[1], n[2] == 1 ? 1 : 2 * n[2]); }
    std::int64_t Count() const { return n[0] * n[1] * n[2]; }
    // Floats of one padded row and of the whole buffer.
    std::int64_t RowFloats() const { return 2 * (n[0] / 2 + 1); }
    std::int64_t HalfX() const { return n[0] / 2 + 1; }
    std::uint64_t BufferFloats() const {
        return static_cast<std::uint64_t>(RowFloats()) * static_cast<std::uint64_t>(n[1] * n[2]);
    }
    std::uint64_t BufferBytes() const { return BufferFloats() * sizeof(float); }
};

// An fftwf_malloc'ed buffer, freed with fftwf_free; null when the allocation failed.
class CFftBuffer {
public:
    CFftBuffer() = default;
    explicit CFftBuffer(std::uint64_t floats);
    ~CFftBuffer();
    CFftBuffer(CFftBuffer&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CFftBuffer& operator=(CFftBuffer&& other) noexcept;
    CFftBuffer(const CFftBuffer&) = delete;
    CFftBuffer& operator=(const CFftBuffer&) = delete;

    float* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    float* m_p = nullptr;
};

// An in-place FFTW plan over a grid, destroyed under the planner lock.
class CFftPlan {
public:
    enum EnKind { FORWARD, BACKWARD };
    // Plans (FFTW_ESTIMATE, which leaves the buffer alone) under the planner
    // lock; a null plan from FFTW is refused as a failed allocation.
    CFftPlan(const StFamily& family, const char* function, EnKind kind, const StGrid& grid, float* buffer);
    ~CFftPlan();
    CFftPlan(const CFftPlan&) = delete;
    CFftPlan& operator=(const CFftPlan&) = delete;

    // Runs the plan on the buffer it was made for, or on another buffer of
    // the same grid from fftwf_malloc.
    void Execute() const;
    void ExecuteOn(float* buffer) const;

private:
    void* m_plan = nullptr;
    EnKind m_kind;
};

// A transform buffer of the grid in the layout of CFftPlan (rows of
// RowFloats(), no padding), or the refusal.
CFftBuffer AllocateBuffer(const StFamily& family, const char* function, const StGrid& grid);

// Row and plane strides, in complex values, of a sweep buffer of a grid:
// rows even (every row starts on FFTW's alignment) and one cache line longer
// when they are a multiple of 512 bytes; planes an odd multiple of 64 bytes.
struct StLayout {
    std::int64_t row = 0;
    std::int64_t plane = 0;

    static StLayout Of(const StGrid& g);
    std::uint64_t Floats(const StGrid& g) const {
        return 2 * static_cast<std::uint64_t>(plane) * static_cast<std::uint64_t>(g.n[2]);
    }
    std::uint64_t Bytes(const StGrid& g) const { return Floats(g) * sizeof(float); }
    // Floats from the start of the buffer to row (y, z).
    std::int64_t At(std::int64_t y, std::int64_t z) const { return 2 * (row * y + plane * z); }
};

// A sweep buffer of the grid, or the refusal.
CFftBuffer AllocateSweepBuffer(const StFamily& family, const char* function, const StGrid& grid);

// The in-place transforms of a grid over sweep buffers, on the shared sweep
// core (korlib2algo/Spectral/PlaneSweepFft.h): FFTW_ESTIMATE plans of one
// plane (x and y) and of blocks of z columns, made on the given buffer under
// the planner lock (a plan FFTW cannot make is refused as a failed
// allocation) and run on that buffer or on any other sweep buffer of the
// grid from fftwf_malloc. Running them from several threads at once is safe.
//
// A sweep made with a step count reports each plane and slab call as one
// step to the thread's progress sink (CFftProgressScope) and finishes when
// the count is reached; a cancel throws at the next call. The tail steps are
// those of the writing after the sweep (a slice of the result each, counted
// in the Start): TailStep reports one of them while any is left, and the
// run finishes at the last one.
class CSweepFft {
public:
    CSweepFft(const StFamily& family, const char* function, const StGrid& grid, float* buffer,
              std::int64_t steps = 0, std::int64_t tail = 0);
    ~CSweepFft();
    CSweepFft(const CSweepFft&) = delete;
    CSweepFft& operator=(const CSweepFft&) = delete;

    const StGrid& Grid() const { return m_grid; }
    const StLayout& Layout() const { return m_layout; }
    // Plane z: the real rows to half spectra along x, then along y.
    void ForwardPlane(float* buffer, std::int64_t z, bool counted = true) const;
    // Slab y (the rows (y, z) of every plane): along z; nothing when nz is 1.
    void ForwardSlab(float* buffer, std::int64_t y) const;
    void BackwardSlab(float* buffer, std::int64_t y, bool counted = true) const;
    // Plane z: backward along y, then the rows back to real samples
    // (unnormalised).
    void BackwardPlane(float* buffer, std::int64_t z) const;
    // One slice of the writing after the sweep is done (nothing once the
    // tail steps are used up).
    void TailStep() const;

private:
    void Step() const;

    StGrid m_grid;
    StLayout m_layout;
    std::unique_ptr<TELV::Algo::CPlaneSweepFft> m_core;
    std::unique_ptr<CRunSteps> m_pSteps;
    std::int64_t m_nSteps = 0;
    std::int64_t m_nTail = 0;
    mutable std::int64_t m_nDone = 0;
    mutable std::int64_t m_nTailDone = 0;
};

// Bytes of memory the machine can still give this process: the available
// memory of the system, capped by the address-space and data limits.
std::uint64_t AvailableMemory();
// Refuses with "Error in memory allocation for FFT " when the bytes exceed AvailableMemory().
void RequireMemory(const StFamily& family, const char* function, std::uint64_t bytes);

// t[i] = (n/2 + i) mod n for i in [0, n + n/2].
std::vector<std::int64_t> ShiftTable(std::int64_t n);

// Element types the buffers are loaded from: bool, the unsigned integers,
// float and double (Fft input types); others are "Wrong image type ".
bool IsLoadableType(const TELV::IImage::CType& type);
// The eight pixel types the forward transforms and spectra accept.
bool IsTransformInputType(const TELV::IImage::CType& type);

// Samples whose magnitudes reach the ends of the float range make the sums
// of a transform overflow (FLT_MAX - FLT_MAX becomes inf - inf = NaN) where
// the result itself is finite. A transform over a grid of n points of
// samples below 2^m keeps every sum below n 2^m and every squared magnitude
// below 2 n^2 2^2m; while n 2^m stays within 2^c_nLoadBoundBits nothing can
// overflow and the samples are loaded as they are. Beyond it they are loaded
// multiplied by 2^-e (exact: a power of two), so that the bound holds, and
// the results are multiplied back by 2^e (2^2e for products) in double and
// rounded once: only a value that float cannot hold becomes inf, and every
// finite result equals the one of the unscaled transform.
constexpr int c_nLoadBoundBits = 62;
// e for an image (float and double: its largest finite magnitude; integer
// types: their largest value) and a grid of count points; 0 for ordinary data.
int LoadExponent(const TELV::CImage& image, std::int64_t count);
// x * 2^e in double, rounded to float (inf beyond the float range).
inline float ScaledBack(float x, int e) {
    if (e == 0) return x;
    const double v = std::ldexp(static_cast<double>(x), e);
    constexpr double top = 3.4028234663852886e38;
    if (v > top) return std::numeric_limits<float>::infinity();
    if (v < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Asks for huge pages for a large result image before it is first written
// (its pages are then faulted in 2 MiB at a time).
void AdviseResult(TELV::CImage& result);

// The centred forward transform of an image in a sweep buffer of its
// extents: buffer position (x, y, z) is loaded with the pixel (t[x], t[y],
// t[z]) of the shift tables, which puts the image centre at the origin.
// Returns the e of LoadExponent: when that is not 0 the samples were loaded
// at 2^-e (float images: loaded and transformed once more, the range of
// their samples taken while the first load had them in the cache).
int ForwardCentred(const StFamily& family, const char* function, const CSweepFft& fft, float* buffer,
                   const TELV::CImage& image);
// The backward transform of a centred complex spectrum image (its half
// spectrum loaded with the centring undone), unnormalised. Returns the e of
// LoadExponent for the parts it loaded: when that is not 0, the spectrum is
// loaded and transformed once more at 2^-e, and the buffer holds 2^-e of
// the transform.
int BackwardCentred(const CSweepFft& fft, float* buffer, const TELV::CImage& spectrum);

// The half spectrum in a sweep buffer as the full centred complex image (the
// result's extents are the grid's); returns {min re, max re, min im, max im}.
// With a sweep, a tail step per slice written (CentredWriteSteps in all).
// The values are multiplied back by 2^exponent (ScaledBack).
std::vector<float> WriteCentredComplex(TELV::CImage& result, const float* buffer, const CSweepFft* steps = nullptr,
                                       int exponent = 0);
// The slices WriteCentredComplex (and a spectrum written the same way)
// writes: the half spectrum's, then those of the mirrored half, if any.
std::int64_t CentredWriteSteps(const StGrid& g);
// The backward transform in a sweep buffer, its centring undone and scaled
// by 1/(nx ny nz), as a float image; returns {min, max}.
// With a sweep, a tail step per slice written (nz in all). The values are
// multiplied back by 2^exponent (ScaledBack).
std::vector<float> WriteUncentredReal(TELV::CImage& result, const float* buffer, const CSweepFft* steps = nullptr,
                                      int exponent = 0);

// Gives the target the spacing of the source converted to the other domain,
// 2 pi / (n s) per axis with the given extents (s = 1 for a missing or
// non-positive spacing); in rank 2 the z spacing becomes 0. The rule is its
// own inverse.
void ConvertSpacing(TELV::IImage& target, const TELV::IImage& source, const std::int64_t n[3], int rank);

// The triangular window (n_a - |n_a/2 - k_a|)/n_a over the axes.
double Window(const std::int64_t n[3], const std::int64_t k[3]);

// Cyclic correlation (conjugate) or convolution of two images over the grid
// g (at least their extents; zero padded), left as the unnormalised backward
// transform in the engine's sweep buffer. Each image is loaded as it is; the
// same image given twice is transformed once. The spectra of both are made
// plane by plane, then per y slab both go along z, are multiplied and the
// product goes back along z while the slab is in cache.
class CCorrelation {
public:
    // tail: the slices the caller writes from it afterwards (ForEachOffset
    // and WriteOffsets report one tail step per slice of their grid).
    CCorrelation(const StFamily& family, const char* function, const TELV::CImage& a, const TELV::CImage& b,
                 const StGrid& g, bool conjugate, std::int64_t tail = 0);
    const StGrid& Grid() const { return m_grid; }
    float Scale() const { return m_scale; }
    // The power of two the sums are to be multiplied back by (ScaledBack):
    // twice the load exponent of the images (LoadExponent).
    int BackExponent() const { return 2 * m_nExponent; }
    // The bytes the engine allocates for a grid (one buffer for one image).
    static std::uint64_t BytesNeeded(const StGrid& g, bool sameImage);

    // Calls f(x, y, z, value) for every index of an n-grid, value the cyclic
    // sum (times Scale(), still to be taken back by BackExponent()) at offset
    // (index - origin) modulo the grid, x fastest.
    template <class F>
    void ForEachOffset(const StGrid& n, const std::int64_t origin[3], F&& f) const;
    // The same values, taken back, written into a float image of the n-grid,
    // row by row (each row of the grid read as two straight runs).
    void WriteOffsets(TELV::CImage& result, const StGrid& n, const std::int64_t origin[3]) const;

private:
    // The real row (y, z) of the backward transform, unscaled.
    const float* Row(std::int64_t y, std::int64_t z) const {
        return m_buffer.Get() + m_layout.At(y, z);
    }

    StGrid m_grid;
    StLayout m_layout;
    CFftBuffer m_buffer;
    std::unique_ptr<CSweepFft> m_fft;
    float m_scale = 1.0f;
    int m_nExponent = 0;
};

template <class F>
void CCorrelation::ForEachOffset(const StGrid& n, const std::int64_t origin[3], F&& f) const {
    const std::int64_t* M = m_grid.n;
    std::vector<std::int64_t> ix(static_cast<std::size_t>(n.n[0]));
    for (std::int64_t x = 0; x < n.n[0]; ++x) ix[x] = ((x - origin[0]) % M[0] + M[0]) % M[0];
    for (std::int64_t z = 0; z < n.n[2]; ++z) {
        const std::int64_t iz = ((z - origin[2]) % M[2] + M[2]) % M[2];
        for (std::int64_t y = 0; y < n.n[1]; ++y) {
            const std::int64_t iy = ((y - origin[1]) % M[1] + M[1]) % M[1];
            const float* row = Row(iy, iz);
            for (std::int64_t x = 0; x < n.n[0]; ++x) f(x, y, z, row[ix[x]] * m_scale);
        }
        m_fft->TailStep();
    }
}

// The first byte of row (y, z) of an image; sample x lies x * Stride().x further.
inline unsigned char* RowBytes(TELV::CImage& image, std::int64_t y, std::int64_t z) {
    const TELV::CSize& s = image.Stride();
    return image.Buffer().Ptr() + y * s.y + z * s.z;
}
inline const unsigned char* RowBytes(const TELV::CImage& image, std::int64_t y, std::int64_t z) {
    const TELV::CSize& s = image.Stride();
    return image.Buffer().Ptr() + y * s.y + z * s.z;
}
template <class T>
T LoadSample(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void StoreSample(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

}  // namespace Xelo::Impl
