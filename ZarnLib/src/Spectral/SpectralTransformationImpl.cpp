/*
 * Loads images into FFT arrays, multiplies their half spectra, and turns the result into images or
 * radial means. ConvCov and ConvCovPeriodic fill a buffer that ConvCov2Image, Cov2RotMean,
 * Cov2PairCorr and ConvCov2Bs only read, so one buffer can serve several of them; the last two
 * expect the padded geometry. ConvCov2Bs fills a second array, which Bs2Image and Bs2RotMean read.
 * Images run with x fastest and the arrays with the last axis fastest, so the loaders, StGrid and
 * StReader have to agree on extents, offsets and row length. A cancelled function simply returns
 * and may leave its output partly filled, so callers have to ask the progress object before they
 * use it.
 */
#include "ZarnSpectral/SpectralTransformationImpl.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korlib2algo/Spectral/PlaneSweepFft.h"
#include "korlib2algo/Spectral/SpectralStatistics.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnSpectral/FourierTransformationImpl.h"

namespace TELV::Impl {

namespace {

using cfloat = std::complex<float>;
using ReadTypes = SampleTypeSet<bool, std::uint8_t, std::uint16_t, std::uint32_t, float>;

// The size texts differ in subject: c_sWrongSize means that a buffer's dims do not fit the image,
// c_sSizes that two images differ in extent, and c_sWrongParameter that an extent is zero.
constexpr const char* c_sWrongType = "Wrong image type ";
constexpr const char* c_sWrongSize = "Wrong array size ";
constexpr const char* c_sDimension = "Image dimension not supported ";
constexpr const char* c_sSizes = "Image sizes must coincide ";
constexpr const char* c_sNoMemory = "Error in memory allocation for FFT ";
constexpr const char* c_sWrongResult = "Wrong result image type ";
constexpr const char* c_sWrongParameter = "Wrong parameter ";
constexpr const char* c_sSpacing = "Invalid parameter - spacing must be > 0 ";

// Last-axis positions moved together between an image (x fastest) and an
// array (last axis fastest): one cache line of floats.
constexpr std::int64_t c_nBlock = 16;

// Never returns, so a check that calls it also guards the code below it.
[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), message);
}

// The spelling of each element type in the function texts of the templates
// that work per element type, "TELV::Impl::CGetPaddedData<float>::operator ()".
template <class T>
struct StElementName;
template <>
struct StElementName<bool> {
    static constexpr const char* c_name = "bool";
};
template <>
struct StElementName<std::uint8_t> {
    static constexpr const char* c_name = "unsigned char";
};
template <>
struct StElementName<std::uint16_t> {
    static constexpr const char* c_name = "unsigned short";
};
template <>
struct StElementName<std::uint32_t> {
    static constexpr const char* c_name = "unsigned int";
};
template <>
struct StElementName<float> {
    static constexpr const char* c_name = "float";
};

// StElementName has no general definition, so a type added to ReadTypes without a specialization
// of its own does not compile. Callers that keep a c_str() of the result have to keep the string
// alive as long as the pointer.
template <class T>
std::string OperatorText(const char* templateName) {
    return std::string("TELV::Impl::") + templateName + "<" + StElementName<T>::c_name + ">::operator ()";
}

// An image in the array's axis order: a0 = x, a1 = y in 3-D (extent 1 in
// 2-D), a2 = the last axis (z in 3-D, y in 2-D); byte strides of an access.
struct StView {
    int dim = 0;
    std::int64_t n[3] = {1, 1, 1};
    std::int64_t s[3] = {0, 0, 0};
};

// In 2-D, y moves to axis 2 while axis 1 keeps extent 1 and stride 0, so the same three nested
// loops serve both dimensions. Any dimension other than 3 takes the 2-D branch, hence callers
// check the dimension first.
StView View(const CSize& size, const CSize& stride) {
    StView v;
    v.dim = static_cast<int>(size.Dim());
    if (v.dim == 3) {
        for (int i = 0; i < 3; ++i) v.n[i] = size[i], v.s[i] = stride[i];
    } else {
        v.n[0] = size[0], v.s[0] = stride[0];
        v.n[2] = size[1], v.s[2] = stride[1];
    }
    return v;
}

// The extents (nx, ny, nz) of an image, nz = 1 in 2-D.
void Extents(const CSize& size, std::int64_t n[3]) {
    // Image order, unlike StView: a 2-D image has its y extent at index 1 here and at index 2
    // there.
    n[0] = size[0];
    n[1] = size[1];
    n[2] = size.Dim() == 3 ? size[2] : 1;
}


template <class T>
inline float AsFloat(const unsigned char* p) {
    // memcpy reads the pixel at any alignment, which byte strides need. A bool pixel is judged by
    // its byte: every non-zero byte gives 1, so 255 loads as 1 here and as 255 in ByteValue.
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::is_same_v<T, bool>) return *p != 0 ? 1.0f : 0.0f;
    else return static_cast<float>(v);
}

// The value as the pair correlation and the rotation means read it: a bool
// pixel as its stored byte (255 counts as 255).
template <class T>
inline float ByteValue(const unsigned char* p) {
    if constexpr (std::is_same_v<T, bool>) return static_cast<float>(*p);
    else return AsFloat<T>(p);
}

// Array strides of a layout given by dims: index (i0 D1 + i1) D2 + i2.
struct StStrides {
    std::int64_t d1 = 1, d2 = 1;
};
StStrides Strides(int dim, const int* dims) {
    StStrides s;
    // In 2-D, i1 stays 0 and d1 is 1, so the index shrinks to i0 * dims[1] + i2. In 3-D it is (i0
    // * dims[1] + i1) * dims[2] + i2.
    if (dim == 3) s.d1 = dims[1], s.d2 = dims[2];
    else s.d1 = 1, s.d2 = dims[1];
    return s;
}

// Scatters the image into the array: image coordinate i of axis a goes to
// array index map[a][i].
template <class T>
void Scatter(float* a, const StView& v, const unsigned char* base, const std::vector<std::int64_t>* map,
             const StStrides& st) {
    // Neighbours in x lie a whole plane apart in the array (a row apart in 2-D), so a plain loop
    // in image order would touch a new cache line for each pixel. Taking up to 16 last-axis
    // positions per x writes a run of nearby floats instead.
    for (std::int64_t i2 = 0; i2 < v.n[2]; i2 += c_nBlock) {
        const std::int64_t nb = std::min(c_nBlock, v.n[2] - i2);
        std::int64_t dst2[c_nBlock];
        // Looked up position by position because the WRAPPED map can jump inside a block: with n =
        // 4 the targets are 6, 7, 0, 1.
        for (std::int64_t b = 0; b < nb; ++b) dst2[b] = map[2][std::size_t(i2 + b)];
        for (std::int64_t i1 = 0; i1 < v.n[1]; ++i1) {
            const unsigned char* row = base + i1 * v.s[1] + i2 * v.s[2];
            const std::int64_t o1 = map[1][std::size_t(i1)];
            for (std::int64_t i0 = 0; i0 < v.n[0]; ++i0) {
                const unsigned char* src = row + i0 * v.s[0];
                float* dst = a + (map[0][std::size_t(i0)] * st.d1 + o1) * st.d2;
                for (std::int64_t b = 0; b < nb; ++b) dst[dst2[b]] = AsFloat<T>(src + b * v.s[2]);
            }
        }
    }
}

// PLAIN keeps index i; the other two place n pixels on an axis of 2n. CENTRED moves i to i +
// ceil(n/2), WRAPPED to i - floor(n/2) modulo 2n. For n = 5 that is 3..7 and 8, 9, 0, 1, 2. The
// two shifts differ by exactly n, which puts the zero lag of a covariance at index n; StReader and
// MultiplySelf build on this.
enum class EnLayout { PLAIN, CENTRED, WRAPPED };

std::vector<std::int64_t> AxisMap(std::int64_t n, EnLayout layout) {
    std::vector<std::int64_t> m(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        if (layout == EnLayout::PLAIN) m[i] = i;
        else if (layout == EnLayout::CENTRED) m[i] = i + (n + 1) / 2;
        else m[i] = ((i - n / 2) % (2 * n) + 2 * n) % (2 * n);
    }
    return m;
}

// Checks the element type, then the buffer dims, then the dimension, and only then acquires the
// image and writes to the buffer, so a refused call leaves the buffer as it was.
void Extract(float* buffer, const IImage& image, const int* dims, EnLayout layout, const char* function) {
    const std::type_info& sample = image.Type().CppTypeInfo();
    // The element type is the dispatcher's test; the checks after it are the
    // per-type template's ("TELV::Impl::CGetPaddedData<float>::operator ()").
    std::string instance;
    const char* const templateName = layout == EnLayout::PLAIN     ? "CGetData"
                                     : layout == EnLayout::CENTRED ? "CGetPaddedData"
                                                                   : "CGetPaddedDataRe";
    DispatchSampleType<ReadTypes>(
        sample, [&](auto tag) { instance = OperatorText<typename decltype(tag)::type>(templateName); },
        [&] { Fail(function, c_sWrongType); });
    // From here on errors carry the name of the per-type template. An unsupported type has already
    // thrown under the caller's name, so the string is filled at this point, and it outlives each
    // use of the pointer.
    function = instance.c_str();
    const CSize& size = image.Size();
    const int dim = static_cast<int>(size.Dim());
    // The last axis needs 2n + 2 floats, not 2n, because the in-place real transform stores n + 1
    // complex values there. PLAIN buffers are not checked, so their dims have to be right already.
    if (layout != EnLayout::PLAIN) {
        bool ok = dims[0] == 2 * size[0];
        if (ok && dim == 3) ok = dims[1] == 2 * size[1] && dims[2] == 2 * size[2] + 2;
        else if (ok && dim == 2) ok = dims[1] == 2 * size[1] + 2;
        if (!ok) Fail(function, c_sWrongSize);
    }
    if (dim != 2 && dim != 3) Fail(function, c_sDimension);
    CAcquiredRegion whole(image, WholeStart(image.Size()), WholeEnd(image.Size()), IImage::IAccess::MODE_READ);
    const StView v = View(size, whole->Stride());
    const StStrides st = Strides(dim, dims);
    if (layout != EnLayout::PLAIN) {
        // The pixels cover only half of each padded axis; the rest has to be zero or old contents
        // would enter the sums. PLAIN needs no clearing because the pixels fill each logical
        // position. The first factor is widened to 64 bits so that the product cannot overflow
        // int.
        const std::int64_t floats = std::int64_t(dims[0]) * dims[1] * (dim == 3 ? dims[2] : 1);
        std::memset(buffer, 0, sizeof(float) * static_cast<std::size_t>(floats));
    }
    // In 2-D the unused middle axis has to stay PLAIN: CENTRED would map its only index 0 to 1,
    // and with d1 = 1 that would move the whole image by one row of the array.
    const std::vector<std::int64_t> map[3] = {AxisMap(v.n[0], layout), AxisMap(v.n[1], dim == 3 ? layout : EnLayout::PLAIN),
                                              AxisMap(v.n[2], layout)};
    DispatchSampleType<ReadTypes>(
        sample, [&](auto tag) { Scatter<typename decltype(tag)::type>(buffer, v, whole->Ptr(), map, st); },
        [] {});
}

// ---- FFTW plumbing

using StArray = CFftArray;

// The logical transform extents in array order (a1 = 1 in 2-D).
struct StGrid {
    int dim = 3;
    std::int64_t L[3] = {1, 1, 1};
    // Floats per row of an in-place real transform, padding included: L = 8 gives 10 floats or 5
    // complex values, L = 5 gives 6 floats or 3 complex values. The floats past L hold no samples
    // before the forward transform.
    std::int64_t Row() const { return 2 * (L[2] / 2 + 1); }
    std::int64_t Half() const { return L[2] / 2 + 1; }
    std::uint64_t Floats() const { return std::uint64_t(L[0] * L[1] * Row()); }
    std::uint64_t Complex() const { return std::uint64_t(L[0] * L[1] * Half()); }
};

// Factor 2 gives the zero-padded grid, factor 1 the periodic one. In 2-D, L[1] stays 1 and y
// becomes the last axis, the same order as in StView.
StGrid Grid(const CSize& n, std::int64_t factor) {
    StGrid g;
    g.dim = static_cast<int>(n.Dim());
    if (g.dim == 3) {
        for (int i = 0; i < 3; ++i) g.L[i] = factor * n[i];
    } else {
        g.L[0] = factor * n[0];
        g.L[2] = factor * n[1];
    }
    return g;
}

// The in-place transforms of a grid's arrays, planned on `a` (FFTW_ESTIMATE,
// the array is not touched) and run on it or on any other array of the grid
// from fftwf_malloc; a plan FFTW cannot make is a failed allocation.
using CFft = Algo::CPlaneSweepFft;
// The strides handed over are those of StGrid, so each array run through the plan needs at least
// g.Floats() floats in this layout.
std::unique_ptr<CFft> Plan(const StGrid& g, float* a, const char* function) {
    Algo::StSweepShape s;
    s.planes = g.L[0];
    s.rows = g.L[1];
    s.length = g.L[2];
    s.rowFloats = g.Row();
    s.planeFloats = g.L[1] * g.Row();
    auto p = std::make_unique<CFft>(s, a);
    if (!p->Made()) Fail(function, c_sNoMemory);
    return p;
}

// FFTW's transforms are unnormalised: forward and backward together multiply by the number of grid
// points. Multiply and MultiplySelf apply this factor, so nothing has to be scaled after the
// backward run. A 4 x 4 image on its padded 8 x 8 grid gets 1/64.
float Scale(const StGrid& g) {
    if (g.dim == 3) return 1.0f / (float(g.L[1]) * float(g.L[0]) * float(g.L[2]));
    return 1.0f / (float(g.L[2]) * float(g.L[0]));
}

// out = a conj(b) scale (covariance) or a b scale over the half spectrum.
void Multiply(float* out, const float* a, const float* b, const StGrid& g, bool covariance) {
    // Only the half spectrum is stored and combined; the other half follows from the symmetry of a
    // real signal's transform. The order of a and b matters for a covariance: swapping them
    // conjugates the product and so mirrors the lags.
    const float scale = Scale(g);
    auto* o = reinterpret_cast<cfloat*>(out);
    const auto* x = reinterpret_cast<const cfloat*>(a);
    const auto* y = reinterpret_cast<const cfloat*>(b);
    const std::uint64_t n = g.Complex();
    if (covariance)
        for (std::uint64_t i = 0; i < n; ++i) {
            const float re = x[i].real() * y[i].real() + x[i].imag() * y[i].imag();
            const float im = x[i].imag() * y[i].real() - x[i].real() * y[i].imag();
            o[i] = cfloat(re, im) * scale;
        }
    else
        for (std::uint64_t i = 0; i < n; ++i) {
            const float re = x[i].real() * y[i].real() - x[i].imag() * y[i].imag();
            const float im = x[i].imag() * y[i].real() + x[i].real() * y[i].imag();
            o[i] = cfloat(re, im) * scale;
        }
}

// The phase e^(2 pi i k s / L) of one axis for k = 0 .. count - 1; exact
// +-1 where the angle is a multiple of pi.
std::vector<std::complex<double>> Phases(std::int64_t count, std::int64_t s, std::int64_t L) {
    std::vector<std::complex<double>> p(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        // Reducing k * s modulo L first keeps the angle below one turn and makes the half-turn
        // test exact. With L = 8, s = 4 the factors alternate 1, -1, 1, -1; with L = 5, s = 2, k =
        // 1 the angle is 2/5 of a turn and needs cosine and sine.
        const std::int64_t r = (k * s) % L;
        if ((2 * r) % L == 0) p[k] = (2 * r == L) ? -1.0 : 1.0;
        else {
            const double t = 6.283185307179586 * double(r) / double(L);
            p[k] = std::complex<double>(std::cos(t), std::sin(t));
        }
    }
    return p;
}

// The covariance of an image with itself from its one spectrum A: the
// second array would hold the same image moved by s on every axis, whose
// spectrum is A e^(-2 pi i k s / L), so the product is |A|^2 e^(2 pi i k s / L).
void MultiplySelf(float* out, const StGrid& g, const std::int64_t s[3]) {
    // Works in place: on entry `out` holds the spectrum of the image, on return the scaled
    // product. With padding s = n and L = 2n, so all phases are +1 or -1; in the periodic case an
    // odd extent gives truly complex ones.
    const float scale = Scale(g);
    const auto p0 = Phases(g.L[0], s[0], g.L[0]), p1 = Phases(g.L[1], s[1], g.L[1]),
               p2 = Phases(g.Half(), s[2], g.L[2]);
    auto* o = reinterpret_cast<cfloat*>(out);
    for (std::int64_t k0 = 0; k0 < g.L[0]; ++k0)
        for (std::int64_t k1 = 0; k1 < g.L[1]; ++k1) {
            const std::complex<double> p01 = p0[k0] * p1[k1];
            // When the first two phases multiply to a real number, one real factor per component
            // is enough in the inner loop.
            const bool real01 = p01.imag() == 0.0;
            cfloat* row = o + (k0 * g.L[1] + k1) * g.Half();
            for (std::int64_t k2 = 0; k2 < g.Half(); ++k2) {
                const cfloat a = row[k2];
                const float power = a.real() * a.real() + a.imag() * a.imag();
                const std::complex<double> ph = real01 ? p01.real() * p2[k2] : p01 * p2[k2];
                row[k2] = cfloat(float(ph.real()) * power, float(ph.imag()) * power) * scale;
            }
        }
}

using ExtractFn = void (*)(float*, const IImage&, const int*);

// The body of ConvCov and ConvCovPeriodic.
void Product(IProgress& progress, float* out, const IImage& a, const IImage& b, bool covariance, bool periodic,
             const char* function) {
    const CSize& n = a.Size();
    const int dim = static_cast<int>(n.Dim());
    if (dim != 3 && dim != 2) Fail(function, c_sDimension);
    if (!(n == b.Size())) Fail(function, c_sSizes);
    // Each cancel test in this function returns with `out` unfinished, while the work arrays and
    // plans free themselves.
    if (progress.IsCanceled()) return;
    // Fixes the geometry for the whole run: `out` has to hold PaddedFloats(n) or PeriodicFloats(n)
    // floats, and dims below describes the same arrays to the loaders, with the padded row length
    // as the last used entry.
    const StGrid g = Grid(n, periodic ? 1 : 2);
    int dims[3] = {int(g.L[0]), dim == 3 ? int(g.L[1]) : int(g.Row()), dim == 3 ? int(g.Row()) : 1};
    // Compares addresses, not pixels, so two equal copies take the general path. Convolution is
    // excluded because an image convolved with itself needs A times A, which is not the |A|^2 that
    // MultiplySelf forms.
    const bool self = covariance && &a == &b;
    // The same image twice: one transform, in the caller's array.
    std::unique_ptr<StArray> workA, workB;
    if (!self) {
        // Checked for both work arrays before the first is allocated. For 100 x 100 x 100 pixels a
        // padded array has 200 * 200 * 202 = 8,080,000 floats, so the two need 64,640,000 bytes.
        RequireMemory(2 * sizeof(float) * g.Floats(), function);
        workA = std::make_unique<StArray>(g.Floats(), function);
        workB = std::make_unique<StArray>(g.Floats(), function);
    }
    float* first = self ? out : workA->Get();
    std::unique_ptr<CFft> forward = Plan(g, first, function);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    // The loader for a has to be the shifted one and the loader for b, below, the other;
    // exchanging them would move the result away from the positions StReader reads.
    if (periodic) getdataRe(first, a, dims);
    else GetPaddedDataRe(first, a, dims);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    // With a single image there is nothing to load here, but the step below is still reported, so
    // a complete run makes six steps in either case.
    if (!self) {
        if (periodic) GetData(workB->Get(), b, dims);
        else GetPaddedData(workB->Get(), b, dims);
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    // The plan was made on the first array and also runs on the second, which works because both
    // have the same grid and come from the same allocator.
    forward->Forward(first);
    if (!self) forward->Forward(workB->Get());
    // In the self case `out` already holds the spectrum at this point, so this relies on planning
    // that leaves the array untouched.
    const std::unique_ptr<CFft> backward = Plan(g, out, function);
    forward.reset();
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    if (self) {
        // Periodic: b is read unshifted, a moved by n/2; padded: b centred
        // at n, a at 0.
        std::int64_t s[3];
        std::int64_t ext[3] = {n[0], dim == 3 ? n[1] : 1, dim == 3 ? n[2] : n[1]};
        // Padded, the two loaders differ by the full extent n. Periodic, they differ by n/2
        // rounded down: 2 for n = 4 as well as for n = 5.
        for (int i = 0; i < 3; ++i) s[i] = periodic ? ext[i] / 2 : ext[i];
        MultiplySelf(out, g, s);
    } else {
        Multiply(out, workA->Get(), workB->Get(), g, covariance);
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    backward->Backward(out);
    progress.Step(1, nullptr);
}

// Per-axis overlap factors n - |n/2 - c|.
std::vector<std::int64_t> AxisFactors(std::int64_t n) {
    // Counts the pairs along one axis for the lag c - n/2: n = 4 gives 2, 3, 4, 3 and n = 5 gives
    // 3, 4, 5, 4, 3. The smallest value is n - n/2, at least 1 for a non-empty axis, so a division
    // by these factors is never by zero.
    std::vector<std::int64_t> f(static_cast<std::size_t>(n));
    for (std::int64_t c = 0; c < n; ++c) f[c] = n - std::abs(n / 2 - c);
    return f;
}

void CheckExtents(const std::int64_t n[3], const char* function) {
    // A zero extent would make the product of the extents zero, and the callers divide by that
    // product to get the window.
    if (n[0] == 0 || n[1] == 0 || n[2] == 0) Fail(function, c_sWrongParameter);
}

// The array element a covariance or convolution pixel reads: buffer
// geometry of ConvCov2Image.
struct StReader {
    std::int64_t off[3];  // offsets, image order
    std::int64_t ly = 1, row = 1;
    int dim;
    // Must describe the same arrays as Grid, since it works out the row length and rows per plane
    // on its own. With padding, pixel p reads index p + ceil(n/2): n = 4 reads 2..5 and n = 5
    // reads 3..7. The centre pixel n/2 thus reads index n, the zero lag.
    StReader(const CSize& size, bool periodic) {
        dim = static_cast<int>(size.Dim());
        std::int64_t n[3];
        Extents(size, n);
        for (int i = 0; i < 3; ++i) off[i] = periodic ? 0 : (n[i] + 1) / 2;
        if (dim == 2) off[2] = 0;
        const std::int64_t f = periodic ? 1 : 2;
        const std::int64_t last = dim == 3 ? f * n[2] : f * n[1];
        row = 2 * (last / 2) + 2;
        ly = f * n[1];
    }
    std::int64_t Index(std::int64_t x, std::int64_t y, std::int64_t z) const {
        if (dim == 3) return ((x + off[0]) * ly + (y + off[1])) * row + (z + off[2]);
        return (x + off[0]) * row + (y + off[1]);
    }
};

// ConvCov2Image and Cov2RotMean both divide by this float, so an image and its radial mean use the
// same pixel count. Counts above 2^24 may be rounded.
float PixelCountF(const CSize& size) {
    if (size.Dim() == 3) return float(size[1]) * float(size[0]) * float(size[2]);
    return float(size[1] * size[0]);
}

// Rotation means: bin width and count (PrepRotMean).
struct StRotBins {
    double w[3] = {1, 1, 1};  // squared spacings
    float width = 1.0f;
    Algo::CRadialBins bins;
};

// Takes spacings in s and leaves their squares there, the form the callers' radius sums need, so
// it has to run once and before those loops. The bin width is the largest spacing times f.
void PrepRotMean(const CSize& n, double s[3], float& width, float f, std::uint64_t& count, float addend,
                 Algo::CRadialBins& bins, const char* function) {
    const int dim = static_cast<int>(n.Dim());
    if (dim == 2) s[2] = 0.0;
    float w = static_cast<float>(s[0]);
    if (s[1] > double(w)) w = static_cast<float>(s[1]);
    if (dim == 3 && s[2] > double(w)) w = static_cast<float>(s[2]);
    w = w * f;
    for (int i = 0; i < 3; ++i) s[i] = s[i] * s[i];
    // Written as a negated comparison so that a NaN width fails too. A zero or negative
    // digitization factor also ends up here.
    if (!(w > 0.0f)) Fail(function, c_sSpacing);
    width = w;
    const std::int64_t nx = n[0], ny = n[1], nz = dim == 3 ? n[2] : 1;
    // The integer division floor(n*n/4) is never below floor(n/2)^2, so r is at least the distance
    // of the farthest pixel.
    const double r = std::sqrt(double((nx * nx) / 4) * s[0] + double((ny * ny) / 4) * s[1] +
                               double((nz * nz) / 4) * s[2]);
    // One more than the highest bin index. For 5 x 5 pixels with width 1 and addend 0.5: r =
    // sqrt(6 + 6) = 3.46, 3.96 is cut to 3, which gives 4 bins; the farthest pixel, at 2.83,
    // rounds to bin 3.
    count = static_cast<std::uint64_t>(std::trunc(r / double(width) + double(addend))) + 1;
    bins.Reset(static_cast<std::size_t>(count), double(width));
}

// Called last in a complete run, so a cancelled one leaves the image's attributes as they were.
// "Step" stores the bin width because the digitization factor alone does not give it: the width
// also contains the largest spacing.
void FinishRotMean(IImage& image, const char* name, const Algo::CRadialBins& bins, float inserted, float f,
                   float width) {
    CValueMap map;
    auto* values = new CValueVector();
    values->Resize(bins.Count(), true);
    for (std::size_t i = 0; i < bins.Count(); ++i)
        values->SetEntry(CValue_Key(static_cast<std::uint64_t>(i)), new CValueDouble(double(bins.Mean(i, inserted))));
    map.SetEntry("Values", values);
    map.SetEntry("Inserted Value", new CValueDouble(double(inserted)));
    map.SetEntry("Digitization Factor", new CValueDouble(double(f)));
    map.SetEntry("Step", new CValueDouble(double(width)));
    CZarnHeaderTools::SetRotationMean(image, name, map);
}

void ReadSpacing(const IImage& image, double s[3]) {
    s[0] = s[1] = s[2] = 1.0;
    // Read into locals first, so s keeps the default spacing of 1 on each axis unless the call
    // reports success.
    double x = 1, y = 1, z = 1;
    if (CZarnHeaderTools::GetSpacing(image, x, y, z)) s[0] = x, s[1] = y, s[2] = z;
}

}  // namespace

// ---------------------------------------------------------------- loading and writing transform buffers

void GetData(float* buffer, const IImage& image, const int* dims) {
    // Leaves the padding floats at the end of each row unset; the forward transform does not read
    // them as samples.
    Extract(buffer, image, dims, EnLayout::PLAIN, "TELV::Impl::GetData");
}
// The loader for the second operand b. Its pixels start at index ceil(n/2) on each axis and do not
// wrap around.
void GetPaddedData(float* buffer, const IImage& image, const int* dims) {
    Extract(buffer, image, dims, EnLayout::CENTRED, "TELV::Impl::GetPaddedData");
}
// The loader for the first operand a. The pixel n/2 lands on index 0 and the pixels before it wrap
// to the end of the doubled axis.
void GetPaddedDataRe(float* buffer, const IImage& image, const int* dims) {
    Extract(buffer, image, dims, EnLayout::WRAPPED, "TELV::Impl::GetPaddedDataRe");
}

// ---------------------------------------------------------------- covariance and convolution windows

double Window(const std::int64_t c[3], const std::int64_t n[3]) {
    // The share of pairs that a lag keeps, with c as a pixel position whose centre n/2 is lag 0.
    // For n = (4, 4, 1), c = (0, 0, 0): 2 * 2 * 1 / 16 = 0.25; at the centre it is 1.
    if (n[0] == 0 || n[1] == 0 || n[2] == 0) Fail("TELV::Impl::Window", c_sWrongParameter);
    double num = 1.0, den = 1.0;
    for (int i = 0; i < 3; ++i) {
        num *= double(n[i] - std::abs(n[i] / 2 - c[i]));
        den *= double(n[i]);
    }
    return num / den;
}

// These three sizes come from the same Grid the plans use, so an allocation made with them fits
// the transform. A 4 x 4 image needs 8 * 10 = 80 floats padded and 4 * 6 = 24 periodic.
std::uint64_t PaddedFloats(const CSize& n) { return Grid(n, 2).Floats(); }
std::uint64_t PeriodicFloats(const CSize& n) { return Grid(n, 1).Floats(); }
std::uint64_t OddFloats(const CSize& m) { return Grid(m, 1).Floats(); }

// The memory comes uninitialised, but with the alignment that lets a plan made on one such array
// run on another. If the allocation fails the constructor throws with nothing held, so no clean-up
// is owed.
CFftArray::CFftArray(std::uint64_t floats, const char* function) {
    m_p = static_cast<float*>(fftwf_malloc(sizeof(float) * floats));
    if (m_p == nullptr) Fail(function, c_sNoMemory);
    AdviseHugePages(m_p, sizeof(float) * floats, std::uint64_t(8) << 20);
}

CFftArray::~CFftArray() { fftwf_free(m_p); }

void RequireMemory(std::uint64_t bytes, const char* function) {
    // Asked before allocating because a system that overcommits may grant memory it cannot back
    // and fail only when the pages are touched. The answer reserves nothing; the allocation itself
    // is still checked.
    if (bytes > Algo::AvailableMemory()) Fail(function, c_sNoMemory);
}

// `out` has to hold PaddedFloats of the common size and come from fftwf_malloc. Its values are
// plain sums over pairs; dividing by the number of pairs is left to the readers of the buffer.
void ConvCov(IProgress& progress, float* out, const IImage& a, const IImage& b, bool covariance) {
    Product(progress, out, a, b, covariance, false, "TELV::Impl::ConvCov");
}

// `out` has to hold PeriodicFloats of the common size. Readers of this buffer need periodic =
// true, otherwise they use offsets and rows of the padded grid.
void ConvCovPeriodic(IProgress& progress, float* out, const IImage& a, const IImage& b, bool covariance) {
    Product(progress, out, a, b, covariance, true, "TELV::Impl::ConvCovPeriodic");
}

void ConvCov2Image(IProgress& progress, IImage& result, const float* buffer, int covariance, bool periodic) {
    const char* const function = "TELV::Impl::ConvCov2Image";
    // Values are written as raw floats through byte strides, so another pixel type would receive
    // bytes it cannot interpret.
    if (result.Type() != IMAGE_GREY_F) Fail(function, c_sWrongResult);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    const CSize& size = result.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim != 2 && dim != 3) Fail(function, c_sDimension);
    std::int64_t n[3];
    Extents(size, n);
    CheckExtents(n, function);
    CAcquiredRegion whole(result, WholeStart(result.Size()), WholeEnd(result.Size()), IImage::IAccess::MODE_WRITE);
    const StView v = View(size, whole->Stride());
    unsigned char* base = whole->Ptr();
    const StReader rd(size, periodic);
    const float nf = PixelCountF(size);
    const double den = double(n[0]) * double(n[1]) * double(n[2]);
    const auto fx = AxisFactors(n[0]), fy = AxisFactors(n[1]), fz = AxisFactors(n[2]);
    // Blocks of the last axis (z in 3-D, y in 2-D), as in the array.
    for (std::int64_t i2 = 0; i2 < v.n[2]; i2 += c_nBlock) {
        if (progress.IsCanceled()) break;
        const std::int64_t nb = std::min(c_nBlock, v.n[2] - i2);
        for (std::int64_t i1 = 0; i1 < v.n[1]; ++i1)
            for (std::int64_t x = 0; x < v.n[0]; ++x) {
                unsigned char* dst = base + x * v.s[0] + i1 * v.s[1] + i2 * v.s[2];
                const std::int64_t y0 = dim == 3 ? i1 : i2, z0 = dim == 3 ? i2 : 0;
                const float* src = buffer + rd.Index(x, y0, z0);
                for (std::int64_t b = 0; b < nb; ++b) {
                    float value = src[b];
                    if (covariance != 0) {
                        if (periodic) {
                            value = value / nf;
                        } else {
                            const std::int64_t y = dim == 3 ? i1 : i2 + b, z = dim == 3 ? i2 + b : 0;
                            // The window times the pixel count is the number of pairs. In a 4 x 4
                            // image pixel (0, 0) gives 2 * 2 * 1 / 16 = 0.25, times 16 is 4 pairs,
                            // while the centre has all 16. A convolution skips the division and
                            // stores the sum.
                            const double w = double(fx[x]) * double(fy[y]) * double(fz[z]) / den;
                            value = value / (static_cast<float>(w) * nf);
                        }
                    }
                    std::memcpy(dst + b * v.s[2], &value, sizeof value);
                }
            }
    }
    progress.Step(1, nullptr);
}

// ---------------------------------------------------------------- Bartlett spectra

void ConvCov2Bs(IProgress& progress, float* spectrum, const float* buffer, const CSize& n, const CSize& m,
                const CSize& offset, const int* tx, const int* ty, const int* tz) {
    const char* const function = "TELV::Impl::ConvCov2Bs";
    const int dim = static_cast<int>(n.Dim());
    const StGrid g = Grid(m, 1);
    std::unique_ptr<CFft> plan;
    // Planned before the samples are written, then run on the filled array at the end. Other
    // dimensions get no plan and are refused below.
    if (dim == 3 || dim == 2) plan = Plan(g, spectrum, function);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    if (dim != 3 && dim != 2) Fail(function, c_sDimension);
    std::int64_t ne[3], me[3], oe[3];
    Extents(n, ne);
    Extents(m, me);
    oe[0] = offset[0], oe[1] = offset[1], oe[2] = dim == 3 ? offset[2] : 0;
    CheckExtents(ne, function);
    // `buffer` has to be a padded covariance of images of size n; its geometry comes from n, while
    // the array being filled follows the odd extents m.
    const StReader rd(n, false);
    const double nd = double(static_cast<float>(ne[0] * ne[1] * ne[2]));
    const double den = double(ne[0]) * double(ne[1]) * double(ne[2]);
    const auto fx = AxisFactors(ne[0]), fy = AxisFactors(ne[1]), fz = AxisFactors(ne[2]);
    const std::int64_t row = g.Row();
    for (std::int64_t k = 0; k < me[0]; ++k) {
        if (progress.IsCanceled()) return;
        // The table turns array index k into a centred position in m, and the offset moves that
        // into the larger image. The sum indexes fx unchecked, so it has to lie in 0..n-1.
        const std::int64_t cx = tx[k] + oe[0];
        for (std::int64_t j = 0; j < (dim == 3 ? me[1] : 1); ++j) {
            const std::int64_t cy0 = dim == 3 ? ty[j] + oe[1] : 0;
            const std::int64_t lastCount = dim == 3 ? me[2] : me[1];
            float* dst = spectrum + (dim == 3 ? (k * me[1] + j) * row : k * row);
            for (std::int64_t i = 0; i < lastCount; ++i) {
                const std::int64_t cy = dim == 3 ? cy0 : ty[i] + oe[1];
                const std::int64_t cz = dim == 3 ? tz[i] + oe[2] : 0;
                const double w = double(fx[cx]) * double(fy[cy]) * double(fz[cz]) / den;
                const double value = double(buffer[rd.Index(cx, cy, cz)]);
                // Divides the sum by its number of pairs, as ConvCov2Image does, but in double
                // precision until the final cast. The row's padding floats are not written.
                dst[i] = static_cast<float>(value / (nd * w));
            }
        }
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    plan->Forward(spectrum);
    progress.Step(1, nullptr);
}

IImage* Bs2Image(IProgress& progress, const float* spectrum, const CSize& m, const int* tx, const int* ty,
                 const int* tz) {
    const char* const function = "TELV::Impl::Bs2Image";
    std::unique_ptr<IImage> image(CKorImageFactory::Obj().Create(IMAGE_GREY_F, m));
    // Declared after the image, so an early return or an exception destroys the access before the
    // image it belongs to.
    std::unique_ptr<IImage::IAccess> access(image->CreateAccess(false));
    if (progress.IsCanceled()) return nullptr;
    progress.Step(1, nullptr);
    const int dim = static_cast<int>(m.Dim());
    if (dim != 3 && dim != 2) Fail(function, c_sDimension);
    std::int64_t me[3];
    Extents(m, me);
    const std::int64_t count = me[0] * me[1] * me[2];
    // Together with the unnormalised forward transform this gives Re F / sqrt(N'): for 5 x 5
    // samples the factor is 0.2.
    const float s = 1.0f / std::sqrt(static_cast<float>(count));
    const auto* half = reinterpret_cast<const cfloat*>(spectrum);
    const std::int64_t last = dim == 3 ? me[2] : me[1];
    const std::int64_t hc = last / 2 + 1;
    float lo = 0, hi = 0;
    bool first = true;
    // The first value sets both limits, so the range does not wrongly include 0. The first pass
    // alone is enough for it, because the second pass only copies values that were already
    // counted.
    auto keep = [&](float v) {
        if (first) lo = hi = v, first = false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    // First pass: the non-negative half of the last frequency axis.
    for (std::int64_t i = 0; i < hc; ++i) {
        if (progress.IsCanceled()) return nullptr;
        const CPos from = dim == 3 ? CPos(0, 0, tz[i]) : CPos(0, ty[i]);
        const CPos to = dim == 3 ? CPos(me[0] - 1, me[1] - 1, tz[i]) : CPos(me[0] - 1, ty[i]);
        // Holds one plane (one row in 2-D) and releases it at the end of each turn. Ptr() is then
        // the start of that region, which is why the addresses below contain no term for the last
        // axis.
        const CHeldRegion plane(*access, from, to, IImage::IAccess::MODE_WRITE);
        if (dim == 3) {
            const CSize& st = access->Stride();
            unsigned char* base = access->Ptr();
            for (std::int64_t j = 0; j < me[1]; ++j)
                for (std::int64_t k = 0; k < me[0]; ++k) {
                    const float v = s * half[(k * me[1] + j) * hc + i].real();
                    std::memcpy(base + tx[k] * st[0] + ty[j] * st[1], &v, sizeof v);
                    keep(v);
                }
        } else {
            const CSize& st = access->Stride();
            unsigned char* base = access->Ptr();
            for (std::int64_t k = 0; k < me[0]; ++k) {
                const float v = s * half[k * hc + i].real();
                std::memcpy(base + tx[k] * st[0], &v, sizeof v);
                keep(v);
            }
        }
    }
    if (progress.IsCanceled()) return nullptr;
    // Second pass: the point mirror through the centre fills the other half.
    if (last >= 2) {
        std::optional<CHeldRegion> whole;
        if (dim == 3) whole.emplace(*access, CPos(0, 0, 0), CPos(me[0] - 1, me[1] - 1, me[2] - 1), IImage::IAccess::MODE_READWRITE);
        else whole.emplace(*access, CPos(0, 0), CPos(me[0] - 1, me[1] - 1), IImage::IAccess::MODE_READWRITE);
        const CSize& st = access->Stride();
        unsigned char* base = access->Ptr();
        const std::int64_t hx = me[0] / 2, hy = me[1] / 2;
        if (dim == 3) {
            // For an extent of 5, plane 0 copies plane 4 and plane 1 copies plane 3; the first
            // pass has written planes 2, 3 and 4. Source and target planes never coincide.
            for (std::int64_t z = 0; z < me[2] / 2; ++z) {
                if (progress.IsCanceled()) break;
                for (std::int64_t y = 0; y < me[1]; ++y)
                    for (std::int64_t x = 0; x < me[0]; ++x)
                        std::memcpy(base + x * st[0] + y * st[1] + z * st[2],
                                    base + tx[hx + me[0] - x] * st[0] + ty[hy + me[1] - y] * st[1] +
                                        (2 * (me[2] / 2) - z) * st[2],
                                    sizeof(float));
            }
        } else {
            for (std::int64_t y = 0; y < me[1] / 2; ++y) {
                if (progress.IsCanceled()) break;
                for (std::int64_t x = 0; x < me[0]; ++x)
                    std::memcpy(base + x * st[0] + y * st[1],
                                base + tx[hx + me[0] - x] * st[0] + (2 * (me[1] / 2) - y) * st[1], sizeof(float));
            }
        }
        whole.reset();
        if (progress.IsCanceled()) return nullptr;
    }
    spacing(*image);
    CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                  CValueVector(new CValueDouble(lo), new CValueDouble(hi)));
    CZarnHeaderTools::SetContentType(*image, CZarnHeaderTools::c_sContentTypeSpectral.c_str(), 0);
    progress.Step(1, nullptr);
    // Ends the access while the image is still held here, then hands the image over to the caller,
    // who has to delete it.
    access.reset();
    return image.release();
}

// ---------------------------------------------------------------- pair correlation

namespace {

template <class T>
void PairCorrelation(IImage& result, const float* buffer, const IImage& kernel, float rho) {
    // Takes its extents from the result and reads the kernel at the same coordinates, so the
    // kernel has to be at least as large. The buffer is a padded covariance of that size, and rho
    // has to be non-zero because it divides both terms.
    const CSize& size = result.Size();
    const int dim = static_cast<int>(size.Dim());
    const std::string function = OperatorText<T>("CCalculatePairCorrelation");
    if (dim != 2 && dim != 3) Fail(function.c_str(), c_sDimension);
    std::int64_t n[3];
    Extents(size, n);
    CheckExtents(n, function.c_str());
    CAcquiredRegion out(result, WholeStart(result.Size()), WholeEnd(result.Size()), IImage::IAccess::MODE_WRITE);
    CAcquiredRegion in(kernel, WholeStart(kernel.Size()), WholeEnd(kernel.Size()), IImage::IAccess::MODE_READ);
    const CSize& so = out->Stride();
    const CSize& sk = in->Stride();
    const StReader rd(size, false);
    const float rho2 = rho * rho;
    const float nf = static_cast<float>(n[0] * n[1] * n[2]);
    const double den = double(n[0]) * double(n[1]) * double(n[2]);
    const auto fx = AxisFactors(n[0]), fy = AxisFactors(n[1]), fz = AxisFactors(n[2]);
    for (std::int64_t z = 0; z < n[2]; ++z)
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                const double w = double(fx[x]) * double(fy[y]) * double(fz[z]) / den;
                const float v = buffer[rd.Index(x, y, z)];
                float first = 0.0f;
                if (w > 0.0) {
                    // The 3-D case multiplies by the pixel count in double precision after the
                    // division, the 2-D case in float before it, so the two round differently.
                    // With v = 0.25, rho = 0.5, w = 1 and 16 pixels the term is 0.25 / 0.25 * 16 =
                    // 16; a kernel value of 1 then takes off 1 / 0.5 = 2, leaving 14.
                    if (dim == 3) first = static_cast<float>(double(v) / (double(rho2) * w) * double(nf));
                    else first = static_cast<float>(double(nf * v) / (double(rho2) * w));
                }
                // Reads a bool kernel by its stored byte, so a mask stored as 255 subtracts 255 /
                // rho, not 1 / rho.
                const float k = ByteValue<T>(in->Ptr() + x * sk[0] + y * sk[1] + (dim == 3 ? z * sk[2] : 0));
                const float r = first - k / rho;
                std::memcpy(out->Ptr() + x * so[0] + y * so[1] + (dim == 3 ? z * so[2] : 0), &r, sizeof r);
            }
}

}  // namespace

void Cov2PairCorr(IProgress& progress, IImage& result, const float* buffer, const IImage& kernel, float rho) {
    const char* const function = "TELV::Impl::Cov2PairCorr";
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    // Picks the element type of the kernel only; the process has already been reduced to the float
    // buffer. Errors found inside the template carry the template's name, an unsupported type this
    // function's.
    DispatchSampleType<ReadTypes>(
        kernel.Type().CppTypeInfo(),
        [&](auto tag) { PairCorrelation<typename decltype(tag)::type>(result, buffer, kernel, rho); },
        [&] { Fail(function, c_sWrongType); });
    progress.Step(1, nullptr);
}

// ---------------------------------------------------------------- rotation means

void Cov2RotMean(IProgress& progress, IImage& image, const float* buffer, float insertedValue,
                 float digitizationFactor, bool periodic) {
    const char* const function = "TELV::Impl::Cov2RotMean";
    const CSize& size = image.Size();
    double s[3];
    ReadSpacing(image, s);
    float width = 0;
    std::uint64_t count = 0;
    Algo::CRadialBins bins;
    // Validates the spacing and sets up the bins before the first step. From here on s holds
    // squared spacings, so the radius sum below must not square them again.
    PrepRotMean(size, s, width, digitizationFactor, count, 0.5f, bins, function);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    const int dim = static_cast<int>(size.Dim());
    if (dim != 2 && dim != 3) Fail(function, c_sDimension);
    std::int64_t n[3];
    Extents(size, n);
    CheckExtents(n, function);
    const StReader rd(size, periodic);
    const float nf = PixelCountF(size);
    const double den = double(n[0]) * double(n[1]) * double(n[2]);
    const auto fx = AxisFactors(n[0]), fy = AxisFactors(n[1]), fz = AxisFactors(n[2]);
    for (std::int64_t z = 0; z < n[2]; ++z) {
        if (progress.IsCanceled()) break;
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                const std::int64_t qx = x - n[0] / 2, qy = y - n[1] / 2, qz = z - n[2] / 2;
                const double r = std::sqrt(double(qx * qx) * s[0] + double(qy * qy) * s[1] +
                                           (dim == 3 ? double(qz * qz) * s[2] : 0.0));
                const float v = buffer[rd.Index(x, y, z)];
                float value;
                if (periodic) value = v / nf;
                else value = v / (static_cast<float>(double(fx[x]) * double(fy[y]) * double(fz[z]) / den) * nf);
                bins.Add(r, value);
            }
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    FinishRotMean(image, "Covariance", bins, insertedValue, digitizationFactor, width);
    progress.Step(1, nullptr);
}

void Bs2RotMean(IProgress& progress, IImage& image, const float* spectrum, const CSize& m, const int* tx,
                const int* ty, const int* tz, float insertedValue, float digitizationFactor) {
    const char* const function = "TELV::Impl::Bs2RotMean";
    const int dim = static_cast<int>(image.Size().Dim());
    double s[3];
    ReadSpacing(image, s);
    const double twoPi = 6.283185307179586;
    // The distance between neighbouring frequencies, 2 pi over the physical length of the axis: 5
    // samples at spacing 1 give 1.2566. PrepRotMean then handles these steps like spacings, so the
    // stored radii are angular frequencies.
    s[0] = twoPi / (double(m[0]) * s[0]);
    s[1] = twoPi / (double(m[1]) * s[1]);
    if (dim == 3) s[2] = twoPi / (double(m[2]) * s[2]);
    float width = 0;
    std::uint64_t count = 0;
    Algo::CRadialBins bins;
    // Takes the bins from the odd extents m, while the spacing and the attribute belong to the
    // image.
    PrepRotMean(m, s, width, digitizationFactor, count, 0.5f, bins, function);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    if (dim != 2 && dim != 3) Fail(function, c_sDimension);
    std::int64_t me[3];
    Extents(m, me);
    const auto* half = reinterpret_cast<const cfloat*>(spectrum);
    // Turns a table position into a signed frequency by subtracting the centre; for an extent of
    // 5, position 4 is frequency 2.
    auto freq = [](const int* t, std::int64_t k, std::int64_t mm) { return std::int64_t(t[k]) - mm / 2; };
    if (dim == 3) {
        const std::int64_t hc = me[2] / 2 + 1;
        for (std::int64_t i = 0; i < hc; ++i) {
            if (progress.IsCanceled()) return;
            // Only the non-negative half is stored, so a plane with i > 0 also stands for its
            // mirror and enters with weight 2. For the odd last extent 5 the weights 1, 2, 2 add
            // up to 5; an even extent would count its last plane twice.
            const std::int64_t w = i == 0 ? 1 : 2;
            const double qz2 = double(i * i) * s[2];
            for (std::int64_t y = 0; y < me[1]; ++y) {
                const std::int64_t qy = freq(ty, y, me[1]);
                const double qyz = double(qy * qy) * s[1] + qz2;
                for (std::int64_t x = 0; x < me[0]; ++x) {
                    const std::int64_t qx = freq(tx, x, me[0]);
                    const float re = half[(x * me[1] + y) * hc + i].real();
                    bins.Add(std::sqrt(double(qx * qx) * s[0] + qyz), w == 1 ? re : 2.0f * re, std::int32_t(w));
                }
            }
        }
    } else {
        const std::int64_t hc = me[1] / 2 + 1;
        for (std::int64_t i = 0; i < hc; ++i) {
            if (i > 0 && progress.IsCanceled()) return;
            const std::int64_t w = i == 0 ? 1 : 2;
            // The last axis needs no table, since the array index i is itself the frequency in the
            // stored half.
            const double qy2 = double(i * i) * s[1];
            for (std::int64_t x = 0; x < me[0]; ++x) {
                const std::int64_t qx = freq(tx, x, me[0]);
                const float re = half[x * hc + i].real();
                bins.Add(std::sqrt(double(qx * qx) * s[0] + qy2), w == 1 ? re : 2.0f * re, std::int32_t(w));
            }
        }
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    FinishRotMean(image, "BartlettSpectrum", bins, insertedValue, digitizationFactor, width);
    progress.Step(1, nullptr);
}

namespace {

template <class T>
void CalculateRotationMean(IProgress& progress, IImage& image, float insertedValue, float digitizationFactor) {
    // Kept in a named string because `function` points into it until the end of the run.
    const std::string location = OperatorText<T>("CCalculateRotationMean");
    const char* const function = location.c_str();
    const CSize& size = image.Size();
    double s[3];
    ReadSpacing(image, s);
    float width = 0;
    std::uint64_t count = 0;
    Algo::CRadialBins bins;
    // Leaves squared spacings in s for the radius sums below and refuses a non-positive bin width
    // before any pixel is read.
    PrepRotMean(size, s, width, digitizationFactor, count, 0.5f, bins, function);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    const int dim = static_cast<int>(size.Dim());
    if (dim != 2 && dim != 3) Fail(function, c_sDimension);
    std::int64_t n[3];
    Extents(size, n);
    std::unique_ptr<IImage::IAccess> access(image.CreateAccess(false));
    for (std::int64_t z = 0; z < n[2]; ++z) {
        if (progress.IsCanceled()) break;
        // Acquires one z plane at a time, so a large volume need not be held as a whole. Pointer
        // and strides are fetched again for each plane, and the pointer starts at that plane, so z
        // does not enter the address.
        const CHeldRegion plane(*access, dim == 3 ? CPos(0, 0, z) : CPos(0, 0),
                                dim == 3 ? CPos(n[0] - 1, n[1] - 1, z) : CPos(n[0] - 1, n[1] - 1),
                                IImage::IAccess::MODE_READ);
        const CSize& st = access->Stride();
        const unsigned char* base = access->Ptr();
        const std::int64_t qz = z - n[2] / 2;
        for (std::int64_t y = 0; y < n[1]; ++y) {
            // A 2-D image has a single plane, so without this test for each row it could be
            // cancelled only before the loop or after it.
            if (dim == 2 && y > 0 && progress.IsCanceled()) break;
            const std::int64_t qy = y - n[1] / 2;
            const double yz = double(qy * qy) * s[1] + (dim == 3 ? double(qz * qz) * s[2] : 0.0);
            for (std::int64_t x = 0; x < n[0]; ++x) {
                const std::int64_t qx = x - n[0] / 2;
                bins.Add(std::sqrt(double(qx * qx) * s[0] + yz), ByteValue<T>(base + x * st[0] + y * st[1]));
                // One step per pixel; the three other steps of a complete run make up the pixel
                // count + 3.
                progress.Step(1, nullptr);
            }
        }
    }
    // Leaves before the attribute is written, so a profile of only part of the pixels is never
    // stored.
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    FinishRotMean(image, "ImageData", bins, insertedValue, digitizationFactor, width);
    progress.Step(1, nullptr);
}

}  // namespace

void Image2RotMean(IProgress& progress, IImage& image, float insertedValue, float digitizationFactor) {
    // Resolves the element type once for the whole image, so the pixel loop runs without a type
    // test per pixel.
    DispatchSampleType<ReadTypes>(
        image.Type().CppTypeInfo(),
        [&](auto tag) {
            CalculateRotationMean<typename decltype(tag)::type>(progress, image, insertedValue, digitizationFactor);
        },
        [] { Fail("TELV::Impl::Image2RotMean", c_sWrongType); });
}

}  // namespace TELV::Impl
