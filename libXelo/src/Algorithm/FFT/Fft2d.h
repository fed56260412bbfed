// Fourier transforms and spectral statistics of 2-D images: the twin of
// Xelo::CFastFourierTransformation (Fft3d.h) with one axis fewer, whose
// header describes the layout, the spacing rule, the checks and the threads.
//
//   TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, image.Size());
//   Xelo::CFastFourierTransformation2d::Fft2d(image, spectrum);
//
// What differs from the 3-D class:
// - Fft2d and InverseFft2d test the dimension first, with "Invalid input
//   image: only 2-dimensional images allowed" (InverseFft2d: with a trailing
//   blank), and append nothing to the history;
// - the spectra and the image rotation mean take 2-D images only; the
//   covariances, Bartlett spectra, pair correlations and the other rotation
//   means take any image of one slice (a 3-D image of depth 1 as well);
// - spacings written have z = 0; the log power is taken in double precision;
// - the Bartlett spectrum from a covariance does not ask for the content
//   type "Autocovariance", and Autocovariance2d never sets it;
// - exceptions name "Xelo::CFastFourierTransformation2d::<operation>" and
//   libXelo/src/Algorithm/FFT/Fft2d.cpp.
#pragma once

#include <vector>

#include "korlib2image/Image/CImage.h"

namespace Xelo {

class CFastFourierTransformation2d {
public:
    enum EnFunctionId : int { POWER_SPECTRUM = 0, LOG_POWER_SPECTRUM = 1, MAGNITUDE = 2, LOG_MAGNITUDE = 3, PHASE = 4 };
    enum ComplComponent : int { REAL_PART = 0, IMAGINARY_PART = 1 };

    // Centred complex spectrum of an image of the types IMAGE_BINARY_FG,
    // IMAGE_BOOL, IMAGE_BINARY_BG, IMAGE_GREY_8/16/32, IMAGE_GREY_F or
    // IMAGE_GREY_D into an IMAGE_COMPLEX_F result; appends "FFT" to the
    // history. Checks: input type, result type, sizes, dimension 3.
    static std::vector<float> Fft2d(const TELV::CImage& input, TELV::CImage& result);
    // Inverse of Fft2d into an IMAGE_GREY_F result, normalised; {min, max}.
    static std::vector<float> InverseFft2d(const TELV::CImage& input, TELV::CImage& result);

    // Power (|F|^2/N), log power (ln(1 + |F|^2/N)), magnitude (|F|/sqrt N),
    // log magnitude and phase (atan2) of a real image, centred.
    static void Fft2RealImage2d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id);
    static void PowerSpectrum2d(TELV::CImage& result, const TELV::CImage& input);
    static void LogPowerSpectrum2d(TELV::CImage& result, const TELV::CImage& input);
    static void Magnitude2d(TELV::CImage& result, const TELV::CImage& input);
    static void LogMagnitude2d(TELV::CImage& result, const TELV::CImage& input);
    static void Phase2d(TELV::CImage& result, const TELV::CImage& input);
    // The same quantities pixel by pixel of a complex image (such as Fft2d's).
    static void Complex2Real2d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id);
    // A new float image (the caller owns it) with the real (0) or imaginary
    // (any other value) part of a complex image.
    static TELV::CImage* GetComplexComponent2d(const TELV::CImage& input, ComplComponent component);
    // Replaces the central value of a centred float spectrum by its neighbour
    // at x - 1 (else y - 1), writing the
    // values before and after as the lines "central pixel before = " and
    // "central pixel after = " to the standard output (when nx >= 2).
    static void RemoveCC2d(TELV::CImage& image);

    static void Covariance2d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Convolution2d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Covariance2dperiodic(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    static void Convolution2dperiodic(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b);
    // Covariance2d of the image with itself; the result of an IMAGE_BINARY_FG
    // input gets the content type "Autocovariance" (the 3-D class only).
    static void Autocovariance2d(TELV::CImage& result, const TELV::CImage& a);

    // The Bartlett spectrum (transform of the autocovariance, reduced to odd
    // extents: n - 1 along even axes) of a binary image, or of an
    // "Autocovariance" image; the result is resized, gets the frequency
    // spacing, "MetaInfo"/"MINMAX" and the content type "SpectralData".
    static void BartlettSpectrum2d(TELV::CImage& result, const TELV::CImage& input);
    static void BartlettSpectrumFromCovariance2d(TELV::CImage& result, const TELV::CImage& covariance);

    // N (C(lag)/(p^2 w(lag)) - K/p): the pair correlation of a point image with
    // the self-pairs of the kernel removed (PairCorrelation2d: 1 at zero lag).
    static void PairCorrelation2d(TELV::CImage& result, const TELV::CImage& process, float p);
    static void PairCorrelation2d0(TELV::CImage& result, const TELV::CImage& process, const TELV::CImage& kernel,
                                   float p);

    // Rotation means: the result becomes B x 1 bin means (bin width =
    // factor x the largest spacing; empty bins get the inserted value); the
    // record goes under "RotationMeans" of the analysed (first) image.
    static void Image2RotMean2d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
    static void Covariance2RotMean2d(TELV::CImage& result, TELV::CImage& first, const TELV::CImage& second,
                                     float inserted, float factor);
    static void Autocovariance2RotMean2d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
    static void BartlettSpectrum2RotMean2d(TELV::CImage& result, TELV::CImage& input, float inserted, float factor);
};

}  // namespace Xelo
