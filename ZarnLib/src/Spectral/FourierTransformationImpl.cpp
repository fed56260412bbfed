#include "ZarnSpectral/FourierTransformationImpl.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "korlib2algo/Spectral/PlaneSweepFft.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/FftwLock.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV::Impl {

namespace {

using cfloat = std::complex<float>;

// Slices handled together by the copies between the image and the array:
// the array's last axis is its fastest, the image's x is, so a block of
// this many last-axis positions is moved per (first, middle) pair.
constexpr std::int64_t c_nBlock = 16;

// An image seen in the array's axis order: a0 first (x), a1 middle (y in
// 3-D, else extent 1), a2 last (z in 3-D, y in 2-D, x in 1-D).
struct StAxes {
    int dim = 0;
    std::int64_t n[3] = {1, 1, 1};
    std::int64_t s[3] = {0, 0, 0};  // byte strides of the acquired access
};

StAxes Axes(const CSize& size, const CSize& stride) {
    StAxes a;
    a.dim = static_cast<int>(size.Dim());
    if (a.dim == 3) {
        for (int i = 0; i < 3; ++i) {
            a.n[i] = size[i];
            a.s[i] = stride[i];
        }
    } else if (a.dim == 2) {
        a.n[0] = size[0];
        a.s[0] = stride[0];
        a.n[2] = size[1];
        a.s[2] = stride[1];
    } else {
        a.n[2] = size[0];
        a.s[2] = stride[0];
    }
    return a;
}


std::vector<int> ShiftTable(std::int64_t n) {
    std::vector<int> t(static_cast<std::size_t>(n + n / 2 + 1));
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<int>((static_cast<std::int64_t>(i) + n / 2) % n);
    return t;
}

template <class T>
void CopyShifted(float* buffer, const StAxes& a, const unsigned char* base, std::int64_t np) {
    const std::vector<int> t0 = ShiftTable(a.n[0]), t1 = ShiftTable(a.n[1]), t2 = ShiftTable(a.n[2]);
    for (std::int64_t i0 = 0; i0 < a.n[2]; i0 += c_nBlock) {
        const std::int64_t nb = std::min(c_nBlock, a.n[2] - i0);
        const unsigned char* slice[c_nBlock];
        for (std::int64_t b = 0; b < nb; ++b) slice[b] = base + t2[std::size_t(i0 + b)] * a.s[2];
        for (std::int64_t k = 0; k < a.n[0]; ++k) {
            const std::int64_t ox = t0[std::size_t(k)] * a.s[0];
            for (std::int64_t j = 0; j < a.n[1]; ++j) {
                const std::int64_t o = ox + t1[std::size_t(j)] * a.s[1];
                float* dst = buffer + (k * a.n[1] + j) * np + i0;
                for (std::int64_t b = 0; b < nb; ++b) {
                    const T v = *reinterpret_cast<const T*>(slice[b] + o);
                    if constexpr (std::is_same_v<T, bool>) dst[b] = v ? 1.0f : 0.0f;
                    else dst[b] = static_cast<float>(v);
                }
            }
        }
    }
}

// The shifted position of frequency k on an axis of extent n.
inline std::int64_t Centred(std::int64_t k, std::int64_t n) { return (n / 2 + k) % n; }

void CheckPlan(const void* plan, const char* function) {
    if (plan == nullptr) throw CException(TELV_EXLOC0(function), "FFTW could not plan the transform.");
}

}  // namespace

void createModuloLookUpTable(int*& tx, int*& ty, int*& tz, std::vector<int>& vx, std::vector<int>& vy,
                             std::vector<int>& vz, const CSize& size) {
    const int d = static_cast<int>(size.Dim());
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::Impl::createModuloLookUpTable"),
                         "Fourier transform is implemented for  one, two and three dimensional images, only.");
    const bool separate = (d == 3 && !(size[0] == size[1] && size[1] == size[2])) || (d == 2 && size[0] != size[1]);
    vx = ShiftTable(size[0]);
    tx = ty = tz = vx.data();
    if (!separate) return;
    vy = ShiftTable(size[1]);
    ty = vy.data();
    if (d == 3) {
        vz = ShiftTable(size[2]);
        tz = vz.data();
    } else {
        tz = nullptr;
    }
}

void getdataRe(float* buffer, const IImage& image, const int* dims) {
    const std::type_info& t = image.Type().CppTypeInfo();
    CAcquiredRegion whole(image, WholeStart(image.Size()), WholeEnd(image.Size()), IImage::IAccess::MODE_READ);
    const StAxes a = Axes(image.Size(), whole->Stride());
    const std::int64_t np = dims[a.dim - 1];
    const unsigned char* base = whole->Ptr();
    DispatchSampleType<SampleTypes::ScalarSingle>(
        t, [&](auto tag) { CopyShifted<typename decltype(tag)::type>(buffer, a, base, np); },
        [] {
            throw CException(TELV_EXLOC0("TELV::Impl::getdataRe"),
                             "Fourier transform not implemented for this image type.");
        });
}

namespace {

// ---- forward transform in the image's axis order

// The extents (x, y, z) of an image, unused axes 1, and its work array in
// the sweep core's padded layout: row (y, z) at Plane() z + RowComplex() y
// complex numbers, Half() of them holding values; rows of an even number of
// complex values, planes of an odd number of 64-byte lines (every plane and
// row starts as aligned as the first, and the elements of a z column do not
// all fall into one cache set).
struct StGrid {
    std::int64_t n[3] = {1, 1, 1};
    Algo::StSweepShape Shape() const { return Algo::StSweepShape::Padded(n[2], n[1], n[0]); }
    std::int64_t Half() const { return n[0] / 2 + 1; }
    std::int64_t RowComplex() const { return Shape().rowFloats / 2; }
    std::int64_t Row() const { return Shape().rowFloats; }
    std::int64_t Plane() const { return Shape().planeFloats / 2; }
};

StGrid GridOf(const CSize& size) {
    StGrid g;
    for (int i = 0; i < static_cast<int>(size.Dim()) && i < 3; ++i) g.n[i] = size[i];
    return g;
}

// Byte strides (x, y, z) of an access, unused axes 0.
void StridesOf(const CSize& size, const CSize& stride, std::int64_t s[3]) {
    s[0] = s[1] = s[2] = 0;
    for (int i = 0; i < static_cast<int>(size.Dim()) && i < 3; ++i) s[i] = stride[i];
}

template <class T>
inline float ToFloat(const unsigned char* p) {
    if constexpr (std::is_same_v<T, bool>) return *p != 0 ? 1.0f : 0.0f;
    else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v);
    }
}

// dst[k] = src[(k + n/2) mod n] for k < n, src's elements `stride` bytes apart.
template <class T>
void ShiftRow(float* dst, const unsigned char* src, std::int64_t n, std::int64_t stride) {
    const std::int64_t h = n / 2;
    if (stride == static_cast<std::int64_t>(sizeof(T)) && !std::is_same_v<T, bool>) {
        const T* s = reinterpret_cast<const T*>(src);
        for (std::int64_t k = 0; k < n - h; ++k) dst[k] = static_cast<float>(s[h + k]);
        for (std::int64_t k = 0; k < h; ++k) dst[n - h + k] = static_cast<float>(s[k]);
        return;
    }
    for (std::int64_t k = 0; k < n - h; ++k) dst[k] = ToFloat<T>(src + (h + k) * stride);
    for (std::int64_t k = 0; k < h; ++k) dst[n - h + k] = ToFloat<T>(src + k * stride);
}

// Plane kz of the array: row ky holds image row (ky + ny/2) mod ny of plane
// (kz + nz/2) mod nz, shifted.
template <class T>
void CopyPlaneShifted(float* plane, const StGrid& g, std::int64_t kz, const unsigned char* base,
                      const std::int64_t s[3]) {
    const std::int64_t row = g.Row();
    const unsigned char* src = base + ((kz + g.n[2] / 2) % g.n[2]) * s[2];
    for (std::int64_t ky = 0; ky < g.n[1]; ++ky)
        ShiftRow<T>(plane + ky * row, src + ((ky + g.n[1] / 2) % g.n[1]) * s[1], g.n[0], s[0]);
}

using CopyPlane = void (*)(float*, const StGrid&, std::int64_t, const unsigned char*, const std::int64_t*);

}  // namespace

std::int64_t fftFloats(const CSize& size) {
    const StGrid g = GridOf(size);
    return 2 * g.n[2] * g.Plane();
}

void fft(float* buffer, const IImage& input, IProgress* progress) {
    const int d = static_cast<int>(input.Size().Dim());
    if (d > 3)
        throw CException(TELV_EXLOC0("TELV::Impl::fft"),
                         "Fourier transformation only implemented for 1d, 2d and 3d images.");
    if (progress->IsCanceled()) return;
    progress->Step(1, nullptr);
    const StGrid g = GridOf(input.Size());
    const std::type_info& t = input.Type().CppTypeInfo();
    const CopyPlane copy = DispatchSampleType<SampleTypes::ScalarSingle>(
        t, [](auto tag) -> CopyPlane { return CopyPlaneShifted<typename decltype(tag)::type>; },
        []() -> CopyPlane { return nullptr; });
    if (copy == nullptr)
        throw CException(TELV_EXLOC0("TELV::Impl::getdataRe"), "Fourier transform not implemented for this image type.");
    // Planes are copied in and transformed one at a time (also planes of one row).
    const Algo::CPlaneSweepFft plans(g.Shape(), buffer, true);
    if (!plans.Made()) CheckPlan(nullptr, "TELV::Impl::fft");
    {
        // Each plane is copied in and transformed along x and y at once.
        CAcquiredRegion whole(input, WholeStart(input.Size()), WholeEnd(input.Size()), IImage::IAccess::MODE_READ);
        std::int64_t s[3];
        StridesOf(input.Size(), whole->Stride(), s);
        for (std::int64_t z = 0; z < g.n[2]; ++z) {
            copy(buffer + 2 * z * g.Plane(), g, z, whole->Ptr(), s);
            plans.ForwardPlane(buffer, z);
        }
    }
    if (progress->IsCanceled()) return;
    progress->Step(1, nullptr);
    plans.ForwardRows(buffer, 0, g.n[1]);
    progress->Step(1, nullptr);
}

namespace {

// One row of the centred spectrum: position X holds frequency
// (X + ceil(nx/2)) mod nx; frequencies up to nx/2 come from the row itself,
// the others as the conjugate of the mirror row (frequency -k on every axis).
template <bool Packed>
void SpectrumRow(unsigned char* out, std::int64_t step, const cfloat* row, const cfloat* mirror, std::int64_t nx,
                 float m[4]) {
    const std::int64_t hx = nx / 2;
    float reMin = m[0], reMax = m[1], imMin = m[2], imMax = m[3];
    auto put = [&](std::int64_t x, cfloat v) {
        if constexpr (Packed) reinterpret_cast<cfloat*>(out)[x] = v;
        else std::memcpy(out + x * step, &v, sizeof v);
        reMin = std::min(reMin, v.real());
        reMax = std::max(reMax, v.real());
        imMin = std::min(imMin, v.imag());
        imMax = std::max(imMax, v.imag());
    };
    std::int64_t x = 0;
    if (nx % 2 == 0 && nx > 0) put(x++, row[hx]);
    for (; x < hx; ++x) put(x, std::conj(mirror[hx - x]));
    for (; x < nx; ++x) put(x, row[x - hx]);
    m[0] = reMin, m[1] = reMax, m[2] = imMin, m[3] = imMax;
}

}  // namespace

std::vector<float> fft2image(IImage& spectrum, const float* buffer) {
    CAcquiredRegion whole(spectrum, WholeStart(spectrum.Size()), WholeEnd(spectrum.Size()), IImage::IAccess::MODE_READWRITE);
    const StGrid g = GridOf(spectrum.Size());
    std::int64_t s[3];
    StridesOf(spectrum.Size(), whole->Stride(), s);
    unsigned char* base = whole->Ptr();
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], plane = g.Plane(),
                       rowComplex = g.RowComplex();
    const bool packed = s[0] == std::int64_t(sizeof(cfloat)) && (ny == 1 || s[1] == nx * s[0]) &&
                        (nz == 1 || s[2] == ny * nx * s[0]);
    // The spectrum is new memory more often than not: huge pages spare most
    // of the page faults of its first filling.
    if (packed) AdviseHugePages(base, std::uint64_t(nx * ny * nz) * sizeof(cfloat), std::uint64_t(8) << 20);
    const cfloat* half0 = reinterpret_cast<const cfloat*>(buffer);
    float m[4] = {half0[0].real(), half0[0].real(), half0[0].imag(), half0[0].imag()};
    for (std::int64_t z = 0; z < nz; ++z) {
        const std::int64_t kz = (z + (nz + 1) / 2) % nz, mz = (nz - kz) % nz;
        for (std::int64_t y = 0; y < ny; ++y) {
            const std::int64_t ky = (y + (ny + 1) / 2) % ny, my = (ny - ky) % ny;
            const cfloat* row = half0 + kz * plane + ky * rowComplex;
            const cfloat* mirror = half0 + mz * plane + my * rowComplex;
            unsigned char* out = base + y * s[1] + z * s[2];
            if (packed) SpectrumRow<true>(out, s[0], row, mirror, nx, m);
            else SpectrumRow<false>(out, s[0], row, mirror, nx, m);
        }
    }
    spacing(spectrum);
    return {m[0], m[1], m[2], m[3]};
}

void getdataComplex(float* buffer, const IImage& spectrum) {
    CAcquiredRegion whole(spectrum, WholeStart(spectrum.Size()), WholeEnd(spectrum.Size()), IImage::IAccess::MODE_READ);
    const StGrid g = GridOf(spectrum.Size());
    std::int64_t s[3];
    StridesOf(spectrum.Size(), whole->Stride(), s);
    const unsigned char* base = whole->Ptr();
    const int d = static_cast<int>(spectrum.Size().Dim());
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], half = g.Half(), plane = g.Plane(),
                       rowComplex = g.RowComplex();
    // The inverse is real: it is the inverse of the Hermitian spectrum built
    // from one half of the image, the frequencies 0 .. n/2 of the highest axis
    // (z in 3-D, y in 2-D; x in 1-D, where that is the half loaded anyway),
    // the other half being the conjugates of their mirrors (-k on every axis)
    // and the planes that are their own mirrors (frequency 0, and n/2 for
    // even n) the mean of the two. Loaded here is the half of that spectrum
    // over x. A spectrum that is Hermitian already is loaded as it is.
    const std::int64_t nh = d == 3 ? nz : d == 2 ? ny : 1;
    auto image = [&](std::int64_t ky, std::int64_t kz) {
        return base + Centred(ky, ny) * s[1] + Centred(kz, nz) * s[2];
    };
    auto at = [&](const unsigned char* row, std::int64_t kx) {
        cfloat v;
        std::memcpy(&v, row + Centred(kx, nx) * s[0], sizeof v);
        return v;
    };
    // Frequency kx of a row lies at image x (nx/2 + kx) mod nx: from nx/2 to
    // the row's end, then on from 0.
    const std::int64_t first = std::min(half, nx - nx / 2);
    const bool packed = s[0] == std::int64_t(sizeof(cfloat));
    cfloat* const half0 = reinterpret_cast<cfloat*>(buffer);
    for (std::int64_t kz = 0; kz < nz; ++kz)
        for (std::int64_t ky = 0; ky < ny; ++ky) {
            const std::int64_t kh = d == 3 ? kz : ky;
            const std::int64_t my = (ny - ky) % ny, mz = (nz - kz) % nz;
            const unsigned char* src = image(ky, kz);
            cfloat* dst = half0 + kz * plane + ky * rowComplex;
            if (d == 1 || (kh > 0 && 2 * kh < nh)) {
                if (packed) {
                    std::memcpy(dst, src + (nx / 2) * s[0], sizeof(cfloat) * std::size_t(first));
                    std::memcpy(dst + first, src, sizeof(cfloat) * std::size_t(half - first));
                } else {
                    for (std::int64_t k = 0; k < half; ++k) dst[k] = at(src, k);
                }
            } else if (2 * kh > nh) {
                const unsigned char* mirror = image(my, mz);
                for (std::int64_t k = 0; k < half; ++k) dst[k] = std::conj(at(mirror, (nx - k) % nx));
            } else {
                const unsigned char* mirror = image(my, mz);
                for (std::int64_t k = 0; k < half; ++k)
                    dst[k] = 0.5f * at(src, k) + 0.5f * std::conj(at(mirror, (nx - k) % nx));
            }
        }
}

void ifft(float* buffer, const IImage& spectrum, IProgress* progress) {
    const CSize& n = spectrum.Size();
    const int d = static_cast<int>(n.Dim());
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::Impl::ifft"),
                         "Fourier transformation only implemented for 1d, 2d and 3d images.");
    const Algo::CPlaneSweepFft plan(GridOf(n).Shape(), buffer);
    if (!plan.Made()) CheckPlan(nullptr, "TELV::Impl::ifft");
    if (progress->IsCanceled()) return;
    progress->Step(1, nullptr);
    getdataComplex(buffer, spectrum);
    if (progress->IsCanceled()) return;
    progress->Step(1, nullptr);
    plan.Backward(buffer);
    progress->Step(1, nullptr);
}

std::vector<float> ifft2image(IImage& result, const float* buffer) {
    CAcquiredRegion whole(result, WholeStart(result.Size()), WholeEnd(result.Size()), IImage::IAccess::MODE_READWRITE);
    const StGrid g = GridOf(result.Size());
    std::int64_t s[3];
    StridesOf(result.Size(), whole->Stride(), s);
    unsigned char* base = whole->Ptr();
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], row = g.Row(), plane = 2 * g.Plane();
    const bool packed = s[0] == std::int64_t(sizeof(float)) && (ny == 1 || s[1] == nx * s[0]) &&
                        (nz == 1 || s[2] == ny * nx * s[0]);
    // The result is new memory more often than not (see fft2image).
    if (packed) AdviseHugePages(base, std::uint64_t(nx * ny * nz) * sizeof(float), std::uint64_t(8) << 20);
    const float scale = 1.0f / static_cast<float>(nx * ny * nz);
    // Undo the input shift: result position x reads array index (x + (n+1)/2) mod n.
    auto back = [](std::int64_t x, std::int64_t n) { return (x + (n + 1) / 2) % n; };
    const std::int64_t x0 = back(0, nx), run = nx - x0;
    float vMin = scale * buffer[0], vMax = vMin;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            const float* src = buffer + back(z, nz) * plane + back(y, ny) * row;
            unsigned char* out = base + y * s[1] + z * s[2];
            float lo = vMin, hi = vMax;
            if (packed) {
                float* o = reinterpret_cast<float*>(out);
                for (std::int64_t x = 0; x < run; ++x) o[x] = scale * src[x0 + x];
                for (std::int64_t x = run; x < nx; ++x) o[x] = scale * src[x - run];
                for (std::int64_t x = 0; x < nx; ++x) lo = std::min(lo, o[x]), hi = std::max(hi, o[x]);
            } else {
                for (std::int64_t x = 0; x < nx; ++x) {
                    const float v = scale * src[x < run ? x0 + x : x - run];
                    lo = std::min(lo, v), hi = std::max(hi, v);
                    std::memcpy(out + x * s[0], &v, sizeof v);
                }
            }
            vMin = lo, vMax = hi;
        }
    spacingI(result);
    return {vMin, vMax};
}

namespace {

void ConvertSpacing(IImage& image) {
    const CSize& n = image.Size();
    const int d = static_cast<int>(n.Dim());
    if (d != 2 && d != 3) return;
    double s[3] = {1.0, 1.0, 1.0};
    const bool has = d == 3 ? CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2])
                            : CZarnHeaderTools::GetSpacing(image, s[0], s[1]);
    if (!has) {
        CZarnHeaderTools::SetSpacing(image, 1.0, 1.0, d == 3 ? 1.0 : 0.0);
        return;
    }
    const double twoPi = 6.283185307179586;
    for (int i = 0; i < d; ++i) s[i] = twoPi / (static_cast<double>(n[i]) * s[i]);
    CZarnHeaderTools::SetSpacing(image, s[0], s[1], d == 3 ? s[2] : 0.0);
}

}  // namespace

void spacing(IImage& image) { ConvertSpacing(image); }

void spacingI(IImage& image) {
    const int d = static_cast<int>(image.Size().Dim());
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::Impl::spacingI"),
                         "Fourier transformation only implemented for 2d and 3d images.");
    ConvertSpacing(image);
}

}  // namespace TELV::Impl
