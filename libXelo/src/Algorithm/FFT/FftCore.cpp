// The machinery under the Fourier classes: see FftCore.h.
#include "Xelo/Algorithm/FFT/FftCore.h"

#include "Xelo/Algorithm/FFT/Fft3d.h"

#include <fftw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <string>

#include "korlib2algo/Spectral/SpectralStatistics.h"
#include "korlib2core/System/FftwLock.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo::Impl {

const StFamily g_family3d = {3, "libXelo/src/Algorithm/FFT/Fft3d.cpp", "Xelo::CFastFourierTransformation",
                             "Only three dimensional images."};
const StFamily g_family2d = {2, "libXelo/src/Algorithm/FFT/Fft2d.cpp", "Xelo::CFastFourierTransformation2d",
                             "Only two dimensional images."};

namespace {

const char* const c_sNoMemory = "Error in memory allocation for FFT ";

using LoadTypes = TELV::PixelTypeSet<
    TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_BOOL, bool>,
    TELV::StPixelCase<TELV::IMAGE_BINARY_BG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
    TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>, TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
    TELV::StPixelCase<TELV::IMAGE_GREY_F, float>, TELV::StPixelCase<TELV::IMAGE_GREY_D, double>>;

// The transform value of a sample: bools are 0 or 1 whatever byte stands for
// true, doubles are rounded to float.
template <class T>
float Value(const unsigned char* p) {
    if constexpr (std::is_same_v<T, bool>) return *p != 0 ? 1.0f : 0.0f;
    else return static_cast<float>(LoadSample<T>(p));
}
// The same multiplied by a power of two (exact, in double, before the
// rounding to float).
template <class T>
float Value(const unsigned char* p, double scale) {
    if constexpr (std::is_same_v<T, bool>) return *p != 0 ? static_cast<float>(scale) : 0.0f;
    else return static_cast<float>(static_cast<double>(LoadSample<T>(p)) * scale);
}

// Rows of the image into rows of rowFloats floats: row y < rows of the
// plane from the image row (y, z) or, with shift tables, (ty[y], z) with
// sample x taken from tx[x]; zeros after the image's samples and in rows
// past the image. Samples are multiplied by scale (a power of two).
template <class T>
void LoadPlane(float* plane, std::int64_t rowFloats, std::int64_t rows, const TELV::CImage& image, std::int64_t z,
               const std::int64_t* tx, const std::int64_t* ty, double scale, float* largest = nullptr) {
    const TELV::CSize& size = image.Size();
    const std::int64_t nx = size.x, ny = size.y, sx = image.Stride().x;
    constexpr bool plainFloat = std::is_same_v<T, float>;
    const bool scaled = scale != 1.0;
    const bool straight = plainFloat && !scaled && sx == static_cast<std::int64_t>(sizeof(float));
    // A centred row is the image row rotated by tx[0] = nx/2.
    const std::int64_t turn = tx ? tx[0] : 0;
    for (std::int64_t y = 0; y < rows; ++y) {
        float* dst = plane + rowFloats * y;
        if (y >= ny) {
            std::fill(dst, dst + rowFloats, 0.0f);
            continue;
        }
        const unsigned char* src = RowBytes(image, ty ? ty[y] : y, z);
        if (straight) {
            std::memcpy(dst, src + turn * sizeof(float), sizeof(float) * (nx - turn));
            std::memcpy(dst + (nx - turn), src, sizeof(float) * turn);
        } else if (scaled) {
            for (std::int64_t x = 0; x < nx; ++x) dst[x] = Value<T>(src + (tx ? tx[x] : x) * sx, scale);
        } else if (tx) {
            for (std::int64_t x = 0; x < nx; ++x) dst[x] = Value<T>(src + tx[x] * sx);
        } else {
            for (std::int64_t x = 0; x < nx; ++x) dst[x] = Value<T>(src + x * sx);
        }
        // The largest finite magnitude loaded, from the row in the cache.
        if (largest) *largest = FiniteMagnitudeLine(dst, nx, *largest);
        std::fill(dst + nx, dst + rowFloats, 0.0f);
    }
}

// The largest finite magnitude of the samples of a double image.
template <class T>
double LargestMagnitude(const TELV::CImage& image) {
    const TELV::CSize& size = image.Size();
    const std::int64_t sx = image.Stride().x;
    double m = 0.0;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y) {
            const unsigned char* row = RowBytes(image, y, z);
            T r = 0;
            for (std::int64_t x = 0; x < size.x; ++x) {
                const T a = std::fabs(LoadSample<T>(row + x * sx));
                r = a > r && a <= std::numeric_limits<T>::max() ? a : r;
            }
            m = std::max(m, static_cast<double>(r));
        }
    return m;
}

// e of LoadExponent for samples of the largest magnitude over count points.
int ExponentFor(double largest, std::int64_t count) {
    if (!(largest > 0.0) || count < 1) return 0;
    // largest < 2^m, count < 2^c.
    int m = 0;
    std::frexp(largest, &m);
    int c = 0;
    while (c < 63 && (std::int64_t{1} << c) <= count) ++c;
    return std::max(0, m + c - c_nLoadBoundBits);
}

}  // namespace

void Fail(const StFamily& family, const char* function, int line, const char* message) {
    FailAs(family, std::string(family.cls) + "::" + function, line, message);
}

void FailAs(const StFamily& family, const std::string& functionText, int line, const char* message) {
    throw CException(family.file, functionText, line)("%s", message);
}

CFftBuffer::CFftBuffer(std::uint64_t floats) {
    if (floats > std::numeric_limits<std::size_t>::max() / sizeof(float)) return;
    const std::size_t bytes = static_cast<std::size_t>(floats) * sizeof(float);
    m_p = static_cast<float*>(fftwf_malloc(bytes));
    // A transform touches every page of its fresh buffer once; large buffers
    // ask for huge pages (numpy does the same for its large arrays), which
    // spares the first-touch fault of every 4 KiB page.
    if (m_p != nullptr) TELV::AdviseHugePages(m_p, bytes, std::uint64_t{8} << 20);
}

CFftBuffer::~CFftBuffer() {
    if (m_p) fftwf_free(m_p);
}

CFftBuffer& CFftBuffer::operator=(CFftBuffer&& other) noexcept {
    if (this != &other) {
        if (m_p) fftwf_free(m_p);
        m_p = other.m_p;
        other.m_p = nullptr;
    }
    return *this;
}

CFftPlan::CFftPlan(const StFamily& family, const char* function, EnKind kind, const StGrid& grid, float* buffer)
    : m_kind(kind) {
    // FFTW counts in int, slowest axis first.
    int dims[3];
    const int rank = family.rank;
    for (int a = 0; a < rank; ++a) {
        const std::int64_t n = grid.n[rank - 1 - a];
        if (n < 1 || n > INT_MAX / 2) XELO_FFT_FAIL(family, function, c_sNoMemory);
        dims[a] = static_cast<int>(n);
    }
    {
        TELV::FftwPlannerLock lock;
        auto* c = reinterpret_cast<fftwf_complex*>(buffer);
        m_plan = kind == FORWARD ? static_cast<void*>(fftwf_plan_dft_r2c(rank, dims, buffer, c, FFTW_ESTIMATE))
                                 : static_cast<void*>(fftwf_plan_dft_c2r(rank, dims, c, buffer, FFTW_ESTIMATE));
    }
    if (!m_plan) XELO_FFT_FAIL(family, function, c_sNoMemory);
}

CFftPlan::~CFftPlan() {
    if (!m_plan) return;
    TELV::FftwPlannerLock lock;
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
}

void CFftPlan::Execute() const { fftwf_execute(static_cast<fftwf_plan>(m_plan)); }

void CFftPlan::ExecuteOn(float* buffer) const {
    auto* c = reinterpret_cast<fftwf_complex*>(buffer);
    if (m_kind == FORWARD) fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_plan), buffer, c);
    else fftwf_execute_dft_c2r(static_cast<fftwf_plan>(m_plan), c, buffer);
}

CFftBuffer AllocateBuffer(const StFamily& family, const char* function, const StGrid& grid) {
    CFftBuffer b(grid.BufferFloats());
    if (!b) XELO_FFT_FAIL(family, function, c_sNoMemory);
    return b;
}

StLayout StLayout::Of(const StGrid& g) {
    const TELV::Algo::StSweepShape s = TELV::Algo::StSweepShape::Padded(g.n[2], g.n[1], g.n[0]);
    StLayout l;
    l.row = s.rowFloats / 2;
    l.plane = s.planeFloats / 2;
    return l;
}

CFftBuffer AllocateSweepBuffer(const StFamily& family, const char* function, const StGrid& grid) {
    CFftBuffer b(StLayout::Of(grid).Floats(grid));
    if (!b) XELO_FFT_FAIL(family, function, c_sNoMemory);
    return b;
}

namespace {
thread_local TELV::IProgress* t_pProgress = nullptr;
}  // namespace

}  // namespace Xelo::Impl

namespace Xelo {

CFftProgressScope::CFftProgressScope(TELV::IProgress* progress) : m_pBefore(Impl::t_pProgress) {
    Impl::t_pProgress = progress;
}
CFftProgressScope::~CFftProgressScope() { Impl::t_pProgress = m_pBefore; }

}  // namespace Xelo

namespace Xelo::Impl {

CSweepFft::CSweepFft(const StFamily& family, const char* function, const StGrid& grid, float* buffer,
                     std::int64_t steps, std::int64_t tail)
    : m_grid(grid), m_layout(StLayout::Of(grid)), m_nSteps(steps), m_nTail(steps > 0 ? std::max<std::int64_t>(0, tail) : 0) {
    if (steps > 0 && t_pProgress != nullptr)
        m_pSteps = std::make_unique<CRunSteps>(t_pProgress, steps + m_nTail, "Fourier transform ...", function);
    const TELV::Algo::StSweepShape s = TELV::Algo::StSweepShape::Padded(grid.n[2], grid.n[1], grid.n[0]);
    // Planes are loaded and transformed one at a time, also in 2-D sweeps of one row.
    m_core = std::make_unique<TELV::Algo::CPlaneSweepFft>(s, buffer, true);
    if (!m_core->Made()) {
        m_core.reset();
        XELO_FFT_FAIL(family, function, c_sNoMemory);
    }
}

CSweepFft::~CSweepFft() = default;

void CSweepFft::Step() const {
    if (!m_pSteps) return;
    m_pSteps->Step();
    if (++m_nDone == m_nSteps + m_nTail) m_pSteps->Finish();
}

void CSweepFft::TailStep() const {
    if (m_nTailDone >= m_nTail) return;
    ++m_nTailDone;
    Step();
}

std::int64_t CentredWriteSteps(const StGrid& g) {
    const std::int64_t nx = g.n[0];
    return g.n[2] * ((nx % 2 == 0 ? 1 : 0) < nx / 2 ? 2 : 1);
}

void CSweepFft::ForwardPlane(float* buffer, std::int64_t z, bool counted) const {
    m_core->ForwardPlane(buffer, z);
    if (counted) Step();
}

void CSweepFft::ForwardSlab(float* buffer, std::int64_t y) const {
    m_core->ForwardRows(buffer, y, 1);
    Step();
}

void CSweepFft::BackwardSlab(float* buffer, std::int64_t y, bool counted) const {
    m_core->BackwardRows(buffer, y, 1);
    if (counted) Step();
}

void CSweepFft::BackwardPlane(float* buffer, std::int64_t z) const {
    m_core->BackwardPlane(buffer, z);
    Step();
}

std::uint64_t AvailableMemory() { return TELV::Algo::AvailableMemory(); }

void RequireMemory(const StFamily& family, const char* function, std::uint64_t bytes) {
    if (bytes > AvailableMemory()) XELO_FFT_FAIL(family, function, c_sNoMemory);
}

std::vector<std::int64_t> ShiftTable(std::int64_t n) {
    std::vector<std::int64_t> t(static_cast<std::size_t>(n + n / 2 + 1));
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(t.size()); ++i) t[i] = (n / 2 + i) % n;
    return t;
}

bool IsLoadableType(const TELV::IImage::CType& type) { return TELV::IsPixelTypeIn<LoadTypes>(type); }

int LoadExponent(const TELV::CImage& image, std::int64_t count) {
    // Float samples: their largest magnitude; integers: their type's largest value.
    const double largest = TELV::DispatchPixelTypeOr<LoadTypes>(
        image.Type(),
        [&](auto tag) -> double {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same_v<T, float>) {
                // The analyser's pass, four lanes at a time.
                visitors::CAnalyzerMinMax<float> range;
                CPointOperations::Analyse<float>(image, range);
                if (range.m_min > range.m_max) return 0.0;
                return std::max(std::fabs(static_cast<double>(range.m_min)), std::fabs(static_cast<double>(range.m_max)));
            } else if constexpr (std::is_floating_point_v<T>) {
                return LargestMagnitude<T>(image);
            } else {
                return static_cast<double>(std::numeric_limits<T>::max());
            }
        },
        [] { return 0.0; });
    return ExponentFor(largest, count);
}

bool IsTransformInputType(const TELV::IImage::CType& type) { return IsLoadableType(type); }

void AdviseResult(TELV::CImage& result) {
    TELV::AdviseHugePages(result.Buffer().Ptr(), result.Buffer().Size(), std::uint64_t{8} << 20);
}

int ForwardCentred(const StFamily& family, const char* function, const CSweepFft& fft, float* buffer,
                   const TELV::CImage& image) {
    const StGrid& g = fft.Grid();
    const StLayout& l = fft.Layout();
    const auto tx = ShiftTable(g.n[0]), ty = ShiftTable(g.n[1]), tz = ShiftTable(g.n[2]);
    int e = 0;
    TELV::DispatchPixelTypeOr<LoadTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Float samples: their range is taken from the rows as they are
            // loaded; other types know their bound beforehand.
            constexpr bool inLoad = std::is_same_v<T, float>;
            if constexpr (!inLoad) e = LoadExponent(image, g.Count());
            float largest = 0.0f;
            auto planes = [&](int exponent, bool counted) {
                for (std::int64_t z = 0; z < g.n[2]; ++z) {
                    LoadPlane<T>(buffer + l.At(0, z), 2 * l.row, g.n[1], image, tz[z], tx.data(), ty.data(),
                                 std::ldexp(1.0, -exponent), inLoad && counted ? &largest : nullptr);
                    fft.ForwardPlane(buffer, z, counted);
                }
            };
            planes(e, true);
            if constexpr (inLoad) {
                e = ExponentFor(largest, g.Count());
                // Samples whose sums could overflow: loaded once more at 2^-e.
                if (e > 0) planes(e, false);
            }
        },
        [&] { XELO_FFT_FAIL(family, function, "Wrong image type "); });
    for (std::int64_t y = 0; y < g.n[1]; ++y) fft.ForwardSlab(buffer, y);
    return e;
}

int BackwardCentred(const CSweepFft& fft, float* buffer, const TELV::CImage& spectrum) {
    const StGrid& g = fft.Grid();
    const StLayout& l = fft.Layout();
    const std::int64_t H = g.HalfX(), sx = spectrum.Stride().x;
    const auto tx = ShiftTable(g.n[0]), ty = ShiftTable(g.n[1]), tz = ShiftTable(g.n[2]);
    // Entry kx of a row lies at tx[kx] = (nx/2 + kx) mod nx of the image
    // row: two straight runs when the image's samples are packed.
    const bool straight = sx == static_cast<std::int64_t>(2 * sizeof(float));
    const std::int64_t first = std::min(H, g.n[0] - tx[0]);
    // The largest magnitude of the parts loaded, taken from the rows while
    // they are in the cache.
    float largest = 0.0f;
    auto pass = [&](int exponent, bool counted) {
        const float scale = std::ldexp(1.0f, -exponent);
        for (std::int64_t y = 0; y < g.n[1]; ++y) {
            for (std::int64_t z = 0; z < g.n[2]; ++z) {
                const unsigned char* src = RowBytes(spectrum, ty[y], tz[z]);
                float* dst = buffer + l.At(y, z);
                if (straight) {
                    std::memcpy(dst, src + tx[0] * sx, 2 * sizeof(float) * first);
                    std::memcpy(dst + 2 * first, src, 2 * sizeof(float) * (H - first));
                } else {
                    for (std::int64_t k = 0; k < H; ++k)
                        std::memcpy(dst + 2 * k, src + tx[k] * sx, 2 * sizeof(float));
                }
                if (exponent != 0)
                    for (std::int64_t k = 0; k < 2 * H; ++k) dst[k] *= scale;
            }
            // The magnitudes once the slab's copies are done: between the
            // copies they would hold back the reads of the rows that follow.
            if (exponent == 0)
                for (std::int64_t z = 0; z < g.n[2]; ++z)
                    largest = FiniteMagnitudeLine(buffer + l.At(y, z), 2 * H, largest);
            fft.BackwardSlab(buffer, y, counted);
        }
    };
    pass(0, true);
    // Parts whose sums could overflow: loaded once more at 2^-e (the slabs
    // done again without counting them twice).
    const int e = ExponentFor(largest, g.Count());
    if (e > 0) pass(e, false);
    for (std::int64_t z = 0; z < g.n[2]; ++z) fft.BackwardPlane(buffer, z);
    return e;
}

std::vector<float> WriteCentredComplex(TELV::CImage& result, const float* buffer, const CSweepFft* steps,
                                       int exponent) {
    AdviseResult(result);
    const StGrid g = StGrid::Of(result);
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], H = g.HalfX(), sx = result.Stride().x;
    const std::int64_t cx = nx / 2, cy = ny / 2, cz = nz / 2;
    const auto tx = ShiftTable(nx), ty = ShiftTable(ny), tz = ShiftTable(nz);
    const StLayout l = StLayout::Of(g);
    const float re0 = ScaledBack(buffer[0], exponent), im0 = ScaledBack(buffer[1], exponent);
    float v[4] = {re0, re0, im0, im0};
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            const float* src = buffer + l.At(y, z);
            unsigned char* dst = RowBytes(result, ty[y], tz[z]);
            if (exponent == 0) {
                for (std::int64_t k = 0; k < H; ++k) {
                    const float re = src[2 * k], im = src[2 * k + 1];
                    v[0] = std::min(v[0], re), v[1] = std::max(v[1], re);
                    v[2] = std::min(v[2], im), v[3] = std::max(v[3], im);
                    std::memcpy(dst + tx[k] * sx, src + 2 * k, 2 * sizeof(float));
                }
            } else {
                for (std::int64_t k = 0; k < H; ++k) {
                    const float re = ScaledBack(src[2 * k], exponent), im = ScaledBack(src[2 * k + 1], exponent);
                    v[0] = std::min(v[0], re), v[1] = std::max(v[1], re);
                    v[2] = std::min(v[2], im), v[3] = std::max(v[3], im);
                    const float c[2] = {re, im};
                    std::memcpy(dst + tx[k] * sx, c, sizeof c);
                }
            }
            if (steps && y + 1 == ny) steps->TailStep();
        }
    // Positions left of the ones written hold the conjugates of their mirrors
    // through the centre: 1 .. nx/2 - 1 for even nx, 0 .. nx/2 - 1 for odd.
    const std::int64_t x0 = nx % 2 == 0 ? 1 : 0;
    if (x0 >= cx) return {v[0], v[1], v[2], v[3]};
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            unsigned char* dst = RowBytes(result, y, z);
            const unsigned char* mirror = RowBytes(result, (2 * cy - y + ny) % ny, (2 * cz - z + nz) % nz);
            for (std::int64_t x = x0; x < cx; ++x) {
                float c[2];
                std::memcpy(c, mirror + (2 * cx - x) * sx, sizeof c);
                c[1] = -c[1];
                v[2] = std::min(v[2], c[1]), v[3] = std::max(v[3], c[1]);
                std::memcpy(dst + x * sx, c, sizeof c);
            }
            if (steps && y + 1 == ny) steps->TailStep();
        }
    return {v[0], v[1], v[2], v[3]};
}

namespace {

// One row of WriteUncentredReal: the range runs in locals of the row loop, not
// through the caller's (kept in memory across its calls, they made the loop
// wait on a store and a load per pixel).
template <bool scaled>
void WriteRealRow(unsigned char* dst, const float* src, const std::int64_t* ix, std::int64_t nx, std::int64_t sx,
                  float e, int exponent, float& lo, float& hi) {
    float l = lo, h = hi;
    for (std::int64_t x = 0; x < nx; ++x) {
        float v = e * src[ix[x]];
        if constexpr (scaled) v = ScaledBack(v, exponent);
        l = std::min(l, v), h = std::max(h, v);
        StoreSample<float>(dst + x * sx, v);
    }
    lo = l, hi = h;
}

}  // namespace

std::vector<float> WriteUncentredReal(TELV::CImage& result, const float* buffer, const CSweepFft* steps,
                                      int exponent) {
    AdviseResult(result);
    const StGrid g = StGrid::Of(result);
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], sx = result.Stride().x;
    const StLayout l = StLayout::Of(g);
    const float e = 1.0f / static_cast<float>(g.Count());
    std::vector<std::int64_t> ix(static_cast<std::size_t>(nx));
    for (std::int64_t x = 0; x < nx; ++x) ix[x] = (x + (nx + 1) / 2) % nx;
    float lo = ScaledBack(e * buffer[0], exponent), hi = lo;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            const float* src = buffer + l.At((y + (ny + 1) / 2) % ny, (z + (nz + 1) / 2) % nz);
            unsigned char* dst = RowBytes(result, y, z);
            if (exponent == 0) WriteRealRow<false>(dst, src, ix.data(), nx, sx, e, exponent, lo, hi);
            else WriteRealRow<true>(dst, src, ix.data(), nx, sx, e, exponent, lo, hi);
            if (steps && y + 1 == ny) steps->TailStep();
        }
    return {lo, hi};
}

void ConvertSpacing(TELV::IImage& target, const TELV::IImage& source, const std::int64_t n[3], int rank) {
    double s[3] = {1.0, 1.0, 1.0};
    if (!TELV::CZarnHeaderTools::GetSpacing(source, s[0], s[1], s[2])) s[0] = s[1] = s[2] = 1.0;
    constexpr double twoPi = 6.283185307179586;
    double f[3];
    for (int a = 0; a < 3; ++a) {
        const double sa = std::isfinite(s[a]) && s[a] > 0 ? s[a] : 1.0;
        f[a] = twoPi / (static_cast<double>(n[a]) * sa);
    }
    if (rank == 2) f[2] = 0.0;
    TELV::CZarnHeaderTools::SetSpacing(target, f[0], f[1], f[2]);
}

double Window(const std::int64_t n[3], const std::int64_t k[3]) {
    double w = 1.0;
    for (int a = 0; a < 3; ++a)
        w *= static_cast<double>(n[a] - std::abs(n[a] / 2 - k[a])) / static_cast<double>(n[a]);
    return w;
}

CCorrelation::CCorrelation(const StFamily& family, const char* function, const TELV::CImage& a,
                           const TELV::CImage& b, const StGrid& g, bool conjugate, std::int64_t tail)
    : m_grid(g), m_layout(StLayout::Of(g)) {
    const bool same = &a == &b;
    const std::int64_t ny = g.n[1], nz = g.n[2], H = g.HalfX();
    m_buffer = AllocateSweepBuffer(family, function, g);
    CFftBuffer second;
    if (!same) second = AllocateSweepBuffer(family, function, g);
    // Forward planes of the images' slices, forward slabs of each image,
    // backward slabs and planes.
    const int images = same ? 1 : 2;
    // Float images: the largest magnitude is taken from their rows as they
    // are loaded; other types know their bound beforehand.
    auto known = [&](const TELV::CImage& image) {
        return image.Type() == TELV::IMAGE_GREY_F ? 0 : LoadExponent(image, g.Count());
    };
    m_nExponent = std::max(known(a), same ? 0 : known(b));
    float largest = 0.0f;
    const std::int64_t planes = std::min(nz, a.Size().z) + (same ? 0 : std::min(nz, b.Size().z));
    m_fft = std::make_unique<CSweepFft>(family, function, g, m_buffer.Get(), planes + images * ny + ny + nz, tail);
    const CSweepFft& fft = *m_fft;
    const StLayout& l = m_layout;

    // Per plane, load and transform along x and y. Planes past the image are
    // zeros and stay zeros.
    auto forwardPlanes = [&](float* buffer, const TELV::CImage& image, bool counted) {
        TELV::DispatchPixelTypeOr<LoadTypes>(
            image.Type(),
            [&](auto tag) {
                using T = typename decltype(tag)::type;
                constexpr bool inLoad = std::is_same_v<T, float>;
                for (std::int64_t z = 0; z < nz; ++z) {
                    float* plane = buffer + l.At(0, z);
                    if (z >= image.Size().z) {
                        std::fill(plane, plane + l.At(ny, 0), 0.0f);
                        continue;
                    }
                    LoadPlane<T>(plane, 2 * l.row, ny, image, z, nullptr, nullptr, std::ldexp(1.0, -m_nExponent),
                                 inLoad && counted ? &largest : nullptr);
                    fft.ForwardPlane(buffer, z, counted);
                }
            },
            [&] { XELO_FFT_FAIL(family, function, "Wrong image type "); });
    };
    float* const s = m_buffer.Get();
    float* const t = same ? s : second.Get();
    forwardPlanes(s, a, true);
    if (!same) forwardPlanes(t, b, true);
    // Samples whose sums could overflow: loaded once more at 2^-e (the
    // largest was taken at 2^-m_nExponent).
    const int e = std::max(m_nExponent, ExponentFor(std::ldexp(static_cast<double>(largest), m_nExponent), g.Count()));
    if (e != m_nExponent) {
        m_nExponent = e;
        forwardPlanes(s, a, false);
        if (!same) forwardPlanes(t, b, false);
    }

    // Per slab: along z, the product, back along z.
    for (std::int64_t y = 0; y < ny; ++y) {
        fft.ForwardSlab(s, y);
        if (!same) fft.ForwardSlab(t, y);
        for (std::int64_t z = 0; z < nz; ++z) {
            float* pa = s + l.At(y, z);
            const float* pb = t + l.At(y, z);
            if (same && conjugate) {
                for (std::int64_t k = 0; k < H; ++k) {
                    pa[2 * k] = pa[2 * k] * pa[2 * k] + pa[2 * k + 1] * pa[2 * k + 1];
                    pa[2 * k + 1] = 0.0f;
                }
            } else if (conjugate) {
                for (std::int64_t k = 0; k < H; ++k) {
                    const float ar = pa[2 * k], ai = pa[2 * k + 1], br = pb[2 * k], bi = pb[2 * k + 1];
                    pa[2 * k] = ar * br + ai * bi;
                    pa[2 * k + 1] = ai * br - ar * bi;
                }
            } else {
                for (std::int64_t k = 0; k < H; ++k) {
                    const float ar = pa[2 * k], ai = pa[2 * k + 1], br = pb[2 * k], bi = pb[2 * k + 1];
                    pa[2 * k] = ar * br - ai * bi;
                    pa[2 * k + 1] = ai * br + ar * bi;
                }
            }
        }
        fft.BackwardSlab(s, y);
    }
    second = CFftBuffer();

    // Per plane: back along y and x.
    for (std::int64_t z = 0; z < nz; ++z) fft.BackwardPlane(s, z);
    m_scale = 1.0f / static_cast<float>(g.Count());
}

void CCorrelation::WriteOffsets(TELV::CImage& result, const StGrid& n, const std::int64_t origin[3]) const {
    AdviseResult(result);
    const std::int64_t* M = m_grid.n;
    const std::int64_t sx = result.Stride().x;
    const float scale = m_scale;
    const int back = BackExponent();
    // Along x the source index runs from x0 up to M - 1, then on from 0.
    const std::int64_t x0 = ((0 - origin[0]) % M[0] + M[0]) % M[0];
    const std::int64_t wrap = std::min(n.n[0], M[0] - x0);
    for (std::int64_t z = 0; z < n.n[2]; ++z) {
        const std::int64_t iz = ((z - origin[2]) % M[2] + M[2]) % M[2];
        for (std::int64_t y = 0; y < n.n[1]; ++y) {
            const std::int64_t iy = ((y - origin[1]) % M[1] + M[1]) % M[1];
            const float* row = Row(iy, iz);
            unsigned char* out = RowBytes(result, y, z);
            if (sx == static_cast<std::int64_t>(sizeof(float))) {
                float* o = reinterpret_cast<float*>(out);
                const float* a = row + x0;
                for (std::int64_t x = 0; x < wrap; ++x) o[x] = a[x] * scale;
                for (std::int64_t x = wrap; x < n.n[0]; ++x) o[x] = row[x - wrap] * scale;
                if (back != 0)
                    for (std::int64_t x = 0; x < n.n[0]; ++x) o[x] = ScaledBack(o[x], back);
            } else {
                for (std::int64_t x = 0; x < n.n[0]; ++x) {
                    const std::int64_t ix = x < wrap ? x0 + x : x - wrap;
                    StoreSample<float>(out + x * sx, ScaledBack(row[ix] * scale, back));
                }
            }
        }
        m_fft->TailStep();
    }
}

std::uint64_t CCorrelation::BytesNeeded(const StGrid& g, bool sameImage) {
    return (sameImage ? 1 : 2) * StLayout::Of(g).Bytes(g);
}

}  // namespace Xelo::Impl
