/*
 * Turns real images into complex spectra and back, and reduces complex images to a single float
 * value per pixel. Both directions check their image types and then share Transform, which fills a
 * float array, transforms it and copies it out to the result. That array belongs to the object and
 * is reused between calls, so calls on one object must not overlap. The reduction to floats is
 * static, touches none of this state and works through per-pixel visitors, in up to three passes
 * over the result.
 */
#include "ZarnSpectral/FourierTransformation.h"

#include <fftw3.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnSpectral/FourierTransformationImpl.h"
#include "ZarnSpectral/RegisterFftwClient.h"

namespace TELV {

namespace Impl {

// Real or imaginary part.
struct CComplexComponent {
    bool m_bReal = true;
    void preprocess() {}
    void operator()(float& r, std::complex<float> c) const { r = m_bReal ? c.real() : c.imag(); }
    void postprocess() {}
};

// factor * |c|^2 in float; notes whether a result was at most FLT_EPSILON.
struct CComplexSpectrum {
    float m_fFactor = 1.0f;
    bool m_bTiny = false;
    void preprocess() {}
    // The squared magnitude is formed without a root: 3+4i gives 25 with factor 1, and 6.25 with
    // factor 1/4.
    void operator()(float& r, std::complex<float> c) {
        const float re = c.real(), im = c.imag();
        r = m_fFactor * (re * re + im * im);
        if (r <= FLT_EPSILON) m_bTiny = true;
    }
    void postprocess() {}
};

// Phase in radians from -pi to pi. A positive factor scales both parts alike and so leaves the
// angle unchanged apart from rounding: -1+0i gives pi with any such factor.
struct CComplexPhase {
    float m_fFactor = 1.0f;
    void preprocess() {}
    void operator()(float& r, std::complex<float> c) const {
        r = std::atan2(c.imag() * m_fFactor, c.real() * m_fFactor);
    }
    void postprocess() {}
};

}  // namespace Impl

namespace {

using Walk = Impl::VisitorHelper<0>;

// The visitor is taken by reference because its operator may change its own members during the
// walk.
template <class V>
void PassFromComplex(IImage& result, const IImage& input, V& visitor) {
    CPointOperations ops;
    Walk::VisitImageData<float, const std::complex<float>>(result, input, visitor, ops.Progress());
}

template <class V>
void PassInPlace(IImage& result, V& visitor) {
    CPointOperations ops;
    Walk::VisitImageData<float>(result, visitor, ops.Progress());
}

// The extremes are collected in the visitor's members, so they can be read only after the walk has
// ended.
void MinMax(const IImage& image, float& lo, float& hi) {
    visitors::CAnalyzerMinMax<float> mm;
    CPointOperations ops;
    Walk::VisitImageData<const float>(image, mm, ops.Progress());
    lo = mm.m_min;
    hi = mm.m_max;
}

// Needs two passes, because the logarithm visitor takes the extremes of the whole image in its
// constructor. The second pass overwrites the values the first one measured.
void SpreadLog(IImage& result) {
    float lo, hi;
    MinMax(result, lo, hi);
    visitors::CLog<float, float> log(lo, hi);
    log.m_bSpread = true;
    log.m_fOutMin = 0.0;
    log.m_fOutMax = 1.0;
    PassInPlace(result, log);
}

// The array extents of a real image of this size (last axis padded).
void RealDims(const CSize& n, int dims[3], std::int64_t& elements) {
    const int d = static_cast<int>(n.Dim());
    dims[0] = dims[1] = dims[2] = 0;
    elements = 1;
    for (int i = 0; i < d; ++i) {
        // A real transform of n values yields n/2+1 complex ones, two floats each, and in place
        // the real row needs that room too. Both n = 4 and n = 5 give 6 floats.
        const std::int64_t e = i == d - 1 ? 2 * (n[i] / 2) + 2 : n[i];
        dims[i] = static_cast<int>(e);
        elements *= e;
    }
}

// The padded float count must stay below 2^31. An image of 1024 x 1024 x 2046 pads to 1024 x 1024
// x 2048, exactly 2^31, and is refused.
void CheckElements(std::int64_t elements, std::int64_t extentMax, const char* function) {
    if (elements >= (std::int64_t(1) << 31) || extentMax > std::numeric_limits<int>::max())
        throw CException(TELV_EXLOC0(function), "Image too large for the Fourier transformation.");
}

// The object's kept array when it has the size asked for, else a new one
// that the object keeps afterwards.
float* Array(CFourierTransformation::StArray& kept, std::int64_t floats) {
    // Only an exact match is reused; a smaller request also gets a new array.
    if (kept.p != nullptr && kept.floats == floats) return kept.p;
    // The old array goes first, so two large blocks are never held together. Freeing null on the
    // first call is harmless.
    fftwf_free(kept.p);
    // Cleared before the allocation: if that throws, the destructor must not find the freed
    // pointer and free it again.
    kept = {};
    float* p = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(floats)));
    if (p == nullptr) throw CException(TELV_EXLOC0("TELV::CFourierTransformation"), "Error in memory allocation for FFT ");
    // A fresh block is filled at once: huge pages spare most page faults.
    AdviseHugePages(p, sizeof(float) * static_cast<std::uint64_t>(floats), std::uint64_t(8) << 20);
    // Ownership stays with the object; the returned pointer is valid until a call with another
    // size or the object's end.
    kept = {p, floats};
    return p;
}

bool OneChannel(const IImage& image) { return image.Type().ColorChannels() == 1; }

// The common run of both directions once the types are checked: the
// dimension, the buffer, five progress steps, the attributes and the extremes.
void Transform(IProgress& progress, CFourierTransformation::StArray& kept, IImage& result, const IImage& input,
               std::vector<float>* minMax, bool forward,
               const char* function) {
    const int d = static_cast<int>(input.Size().Dim());
    if (d < 1 || d > 3) throw CException(TELV_EXLOC0(function), "Only one, two and three dimensional images.");
    int dims[3];
    std::int64_t elements;
    RealDims(input.Size(), dims, elements);
    CheckElements(elements, std::max({input.Size()[0], input.Size()[1], input.Size()[2]}), function);
    progress.Start(5, forward ? "Computing Fourier transformation..." : "Computing inverse Fourier transformation...");
    // Declared after Start, so its destructor calls Finish on each later way out, whether by
    // return, cancellation or exception, while the checks above throw without it.
    struct Finisher {
        IProgress& p;
        ~Finisher() { p.Finish(); }
    } finisher{progress};
    // Both directions work in the image's own axis order, in one array.
    float* const buffer = Array(kept, Impl::fftFloats(input.Size()));
    if (forward) Impl::fft(buffer, input, &progress);
    else Impl::ifft(buffer, input, &progress);
    // The last point at which cancellation is honoured. Up to here only the array has been written
    // to, so leaving now keeps the result and minMax unchanged.
    if (progress.IsCanceled()) return;
    std::vector<float> extremes = forward ? Impl::fft2image(result, buffer) : Impl::ifft2image(result, buffer);
    progress.Step(1, nullptr);
    // Must follow the copy into the result, so that the input's attributes are merged over what
    // that step has set.
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    if (d == 3) CZarnHeaderTools::AddToHistory(result, forward ? "FFT" : "InverseFFT");
    // The caller may pass null when the extremes are not wanted.
    if (minMax != nullptr) *minMax = extremes;
    progress.Step(1, nullptr);
}

}  // namespace

CFourierTransformation::CFourierTransformation(const char* name, const IObject* parent) : CAlgorithm(name, parent) {
    CRegisterFftwClient::Lock();
}

// The array is left out of the initializer list and starts empty; copying its pointer would make
// two destructors free the same block.
CFourierTransformation::CFourierTransformation(const CFourierTransformation& other) : CAlgorithm(other) {
    CRegisterFftwClient::Lock();
}

// Keeps this object's own array and registration. It was registered on construction, so another
// Lock would have no matching Release.
CFourierTransformation& CFourierTransformation::operator=(const CFourierTransformation& other) {
    CAlgorithm::operator=(other);
    return *this;
}

// Frees the array while the object is still registered, then gives up the registration. An
// exception leaving a destructor would end the program, hence the catch.
CFourierTransformation::~CFourierTransformation() {
    fftwf_free(m_array.p);
    try {
        CRegisterFftwClient::Release();
    } catch (...) {
        // Lock in the constructor makes this unreachable.
    }
}

// The caller supplies a result of the right type and size; it is checked, not created or resized.
void CFourierTransformation::Fft(IImage& result, const IImage& input, std::vector<float>* minMax) {
    const char* const function = "TELV::CFourierTransformation::Fft";
    if (!OneChannel(input)) throw CException(TELV_EXLOC0(function), "Input image must not have more than one channel.");
    const IImage::CType& t = input.Type();
    if (!(t == IMAGE_BINARY_FG || t == IMAGE_BOOL || t == IMAGE_BINARY_BG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
          t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_GREY_D))
        throw CException(TELV_EXLOC0(function), "Invalid input image type");
    if (result.Type() != IMAGE_COMPLEX_F) throw CException(TELV_EXLOC0(function), "Invalid result image type");
    if (!(result.Size() == input.Size())) throw CException(TELV_EXLOC0(function), "Image sizes must coincide");
    Transform(Progress(), m_array, result, input, minMax, true, function);
}

// Uses the same array as Fft, so a forward and inverse pair of equal size allocates only once.
void CFourierTransformation::InverseFft(IImage& result, const IImage& input, std::vector<float>* minMax) {
    const char* const function = "TELV::CFourierTransformation::InverseFft";
    if (!OneChannel(input)) throw CException(TELV_EXLOC0(function), "Input image must not have more than one channel.");
    if (input.Type() != IMAGE_COMPLEX_F) throw CException(TELV_EXLOC0(function), "Invalid input image type ");
    if (result.Type() != IMAGE_GREY_F) throw CException(TELV_EXLOC0(function), "Invalid result image type ");
    if (!(result.Size() == input.Size())) throw CException(TELV_EXLOC0(function), "Image sizes must coincide ");
    Transform(Progress(), m_array, result, input, minMax, false, function);
}

void CFourierTransformation::Complex2Real(IImage& result, const IImage& input, EnFunctionId id) {
    const CSize& n = input.Size();
    std::int64_t count = 1;
    for (std::uint64_t i = 0; i < n.Dim() && i < 3; ++i) count *= n[static_cast<int>(i)];
    // With N pixels this is 1/sqrt(N), and its square is 1/N. For 64 x 64 pixels, s is 1/64 and s
    // * s is 1/4096.
    const float s = 1.0f / std::sqrt(static_cast<float>(count));
    // Rejects an unknown id before any pixel is written, which is why the switch has no default.
    if (id < FID_REAL_PART || id > FID_PHASE)
        throw CException(TELV_EXLOC0("TELV::CFourierTransformation::Complex2Real"),
                         "Unknown transformation function of complex imagex requested.");
    switch (id) {
        case FID_REAL_PART:
        case FID_IMAGINARY_PART: {
            Impl::CComplexComponent c;
            c.m_bReal = id == FID_REAL_PART;
            PassFromComplex(result, input, c);
            break;
        }
        case FID_POWER_SPECTRUM:
        case FID_LOG_POWER_SPECTRUM: {
            Impl::CComplexSpectrum c;
            // Dividing by the pixel count happens before the optional logarithm, so the spread
            // works on the normalised power.
            c.m_fFactor = s * s;
            PassFromComplex(result, input, c);
            if (id == FID_LOG_POWER_SPECTRUM) SpreadLog(result);
            break;
        }
        case FID_MAGNITUDE:
        case FID_LOG_MAGNITUDE: {
            // The factor stays 1, so unlike the power spectrum the magnitude is not normalised:
            // 3+4i becomes 25 here and 5 after the root pass.
            Impl::CComplexSpectrum c;
            PassFromComplex(result, input, c);
            visitors::CRoot<float, float> root;
            PassInPlace(result, root);
            // Runs after the root, so the extremes are those of the magnitude and not of its
            // square.
            if (id == FID_LOG_MAGNITUDE) SpreadLog(result);
            break;
        }
        case FID_PHASE: {
            Impl::CComplexPhase c;
            c.m_fFactor = s;
            PassFromComplex(result, input, c);
            break;
        }
    }
}

}  // namespace TELV
