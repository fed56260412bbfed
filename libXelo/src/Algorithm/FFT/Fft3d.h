// Fourier transforms and spectral statistics of 3-D images, through
// single-precision FFTW: centred forward and inverse transforms, the five
// spectra of a real or complex image, complex components, covariances and
// convolutions (zero padded or periodic), Bartlett spectra, the pair
// correlation of a point image and rotation means.
//
//   TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, image.Size());
//   std::vector<float> range = Xelo::CFastFourierTransformation::Fft3d(image, spectrum);
//   // range = {min re, max re, min im, max im}
//
// Layout. Spectra, covariances, convolutions and pair correlations have the
// extents of their inputs; along an axis of extent n, index k stands for the
// frequency or lag k - n/2 (integer division), so the zero frequency and the
// zero lag lie at n/2. The complex spectrum is that of the image with its
// centre as origin: Fft3d(x) = fftshift(fftn(ifftshift(x))) in numpy's words.
// Covariances are sum_u A(u + lag) B(u), divided by the number of pixel pairs
// at the lag (plain) or not divided (periodic); convolutions take the kernel's
// centre index as its origin. No mean is subtracted anywhere.
//
// Spacing. A transform's result carries 2 pi / (n s) per axis of the input's
// spacing s (1 where the input has none), after the input's other attributes
// have been copied; the inverse applies the same rule, so a round trip gives
// the input's spacing back. Bartlett spectra carry the same frequency spacing
// of their (odd) extents. The spectra of Fft2RealImage3d keep the input's
// attributes as they are.
//
// Checks. Every operation checks its arguments in a fixed order and throws
// Xelo::CException ("Xelo::CFastFourierTransformation::<operation>", source
// file libXelo/src/Algorithm/FFT/Fft3d.cpp) before anything is written. A
// result image must be IMAGE_GREY_F (or IMAGE_COMPLEX_F for Fft3d) of the
// input's extents; Complex2Real3d, GetComplexComponent and PairCorrelation3d0
// check their results and inputs, where writing would otherwise run past a
// buffer. The memory a call needs (transform buffers of twice the extents for
// the plain operations: about 9 GB at 512^3) is compared with what the
// machine has left before anything is allocated; a call that does not fit,
// and a plan FFTW cannot make, fail with "Error in memory allocation for FFT ".
//
// Threads. Calls on different images may run on several threads at once:
// planning and plan destruction are serialised by the process-wide FFTW lock.
//
// Progress. While a CFftProgressScope lives, the transforms this thread runs
// report to its sink: one step per plane and per slab of each sweep (the
// correlations count both images' sweeps), Finish after the last one; a
// cancel is seen at each step and ends the call with a TELV::CException
// before the result is written.
//
//   Xelo::CFftProgressScope scope(&progress);
//   Xelo::CFastFourierTransformation::Autocovariance3d(result, image);
#pragma once

#include <vector>

#include "korlib2image/Image/CImage.h"

namespace TELV {
class IProgress;
}

namespace Xelo {

// The progress sink of the transforms of this thread while it lives (the
// sink before it comes back at its end).
class CFftProgressScope {
public:
    explicit CFftProgressScope(TELV::IProgress* progress);
    ~CFftProgressScope();
    CFftProgressScope(const CFftProgressScope&) = delete;
    CFftProgressScope& operator=(const CFftProgressScope&) = delete;

private:
    TELV::IProgress* m_pBefore;
};

class CFastFourierTransformation {
public:
    enum EnFunctionId : int { POWER_SPECTRUM = 0, LOG_POWER_SPECTRUM = 1, MAGNITUDE = 2, LOG_MAGNITUDE = 3, PHASE = 4 };
    enum ComplComponent : int { REAL_PART = 0, IMAGINARY_PART = 1 };

    // Centred complex spectrum of an image of the types IMAGE_BINARY_FG,
    // IMAGE_BOOL, IMAGE_BINARY_BG, IMAGE_GREY_8/16/32, IMAGE_GREY_F or
    // IMAGE_GREY_D into an IMAGE_COMPLEX_F result; appends "FFT" to the
    // history. Checks: input type, result type, sizes, dimension 3.
    static std::vector<float> Fft3d(const TELV::CImage& input, TELV::CImage& result);
    // Inverse of Fft3d into an IMAGE_GREY_F result, normalised; {min, max}.
    static std::vector<float> InverseFft3d(const TELV::CImage& input, TELV::CImage& result);

    // Power (|F|^2/N), log power (ln(1 + |F|^2/N)), magnitude (|F|/sqrt N),
    // log magnitude and phase (atan2) of a real image, centred.
    static void Fft2RealImage3d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id);
    static void PowerSpectrum3d(TELV::CImage& result, const TELV::CImage& input);
    static void LogPowerSpectrum3d(TELV::CImage& result, const TELV::CImage& input);
    static void Magnitude3d(TELV::CImage& result, const TELV::CImage& input);
    static void LogMagnitude3d(TELV::CImage& result, const TELV::CImage& input);
    static void Phase3d(TELV::CImage& result, const TELV::CImage& input);
    // The same quantities pixel by pixel of a complex image (such as Fft3d's).
    static void Complex2Real3d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id);
    // A new float image (the caller owns it) with the real (0) or imaginary
    // (any other value) part of a complex image.
    static TELV::CImage* GetComplexComponent(const TELV::CImage& input, ComplComponent component);
    // Replaces the central value of a centred float spectrum by its neighbour
    // at x - 1 (else y - 1, else z - 1).
    static void RemoveCC(TELV::CImage& image);

    static void Covariance3d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Convolution3d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Covariance3dperiodic(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Convolution3dperiodic(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    // Covariance3d of the image with itself; the result of an IMAGE_BINARY_FG
    // input gets the content type "Autocovariance".
    static void Autocovariance3d(TELV::CImage& result, const TELV::CImage& a);

    // The Bartlett spectrum (transform of the autocovariance, reduced to odd
    // extents: n - 1 along even axes) of a binary image, or of an
    // "Autocovariance" image; the result is resized, gets the frequency
    // spacing, "MetaInfo"/"MINMAX" and the content type "SpectralData".
    static void BartlettSpectrum3d(TELV::CImage& result, const TELV::CImage& input);
    static void BartlettSpectrumFromCovariance3d(TELV::CImage& result, const TELV::CImage& covariance);

    // N (C(lag)/(p^2 w(lag)) - K/p): the pair correlation of a point image with
    // the self-pairs of the kernel removed (PairCorrelation3d: 1 at zero lag).
    static void PairCorrelation3d(TELV::CImage& result, const TELV::CImage& process, float p);
    static void PairCorrelation3d0(TELV::CImage& result, const TELV::CImage& process, const TELV::CImage& kernel,
                                   float p);

    // Rotation means: the result becomes B x 1 x 1 bin means (bin width =
    // factor x the largest spacing; empty bins get the inserted value); the
    // record goes under "RotationMeans" of the analysed (first) image.
    static void Image2RotMean3d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
    static void Covariance2RotMean3d(TELV::CImage& result, TELV::CImage& first, const TELV::CImage& second,
                                     float inserted, float factor);
    static void Autocovariance2RotMean3d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
    static void BartlettSpectrum2RotMean3d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
};

}  // namespace Xelo
