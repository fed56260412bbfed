// The 2-D Fourier class: each operation names itself and runs the shared
// implementation (FftOperations.cpp) with the 2-D family.
#include "Xelo/Algorithm/FFT/Fft2d.h"

#include "Xelo/Algorithm/FFT/FftOperations.h"

namespace Xelo {

namespace {
// The one thing that sets this class apart from its 3-D twin: passed first to every shared routine
// below, it selects the 2-D behaviour. The unnamed namespace lets the 3-D source use the same name
// F for g_family3d without a clash at link time.
const Impl::StFamily& F = Impl::g_family2d;
}

// The string must follow the method's name by hand, since exceptions name the operation with it.
// Here and in InverseFft2d the input comes before the result; the other operations that fill a
// result take it first.
std::vector<float> CFastFourierTransformation2d::Fft2d(const TELV::CImage& input, TELV::CImage& result) {
    return Impl::Forward(F, "Fft2d", input, result);
}

std::vector<float> CFastFourierTransformation2d::InverseFft2d(const TELV::CImage& input, TELV::CImage& result) {
    return Impl::Inverse(F, "InverseFft2d", input, result);
}

// The id travels on as its number. The 3-D class has an enum of its own that ends in the same
// Impl::Spectrum, so the values 0 to 4 have to mean the same in both headers.
void CFastFourierTransformation2d::Fft2RealImage2d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id) {
    Impl::Spectrum(F, "Fft2RealImage2d", result, input, id);
}

// Fixes the id and passes its own name instead of calling Fft2RealImage2d, whose name would
// otherwise be handed on. With |F| = 6 and N = 4 the power is 36 / 4 = 9.
void CFastFourierTransformation2d::PowerSpectrum2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "PowerSpectrum2d", result, input, POWER_SPECTRUM);
}

// The 1 inside the logarithm keeps a zero coefficient finite: ln(1 + 0) = 0.
void CFastFourierTransformation2d::LogPowerSpectrum2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "LogPowerSpectrum2d", result, input, LOG_POWER_SPECTRUM);
}

// The square root of the power: |F| = 6 and N = 4 give 6 / 2 = 3.
void CFastFourierTransformation2d::Magnitude2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "Magnitude2d", result, input, MAGNITUDE);
}

void CFastFourierTransformation2d::LogMagnitude2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "LogMagnitude2d", result, input, LOG_MAGNITUDE);
}

void CFastFourierTransformation2d::Phase2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "Phase2d", result, input, PHASE);
}

// Starts from values already transformed, so a caller who needs several quantities can run Fft2d
// once and call this for each id.
void CFastFourierTransformation2d::Complex2Real2d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id) {
    Impl::ComplexToReal(F, "Complex2Real2d", result, input, id);
}

TELV::CImage* CFastFourierTransformation2d::GetComplexComponent2d(const TELV::CImage& input, ComplComponent component) {
    return Impl::ComplexComponent(F, "GetComplexComponent2d", input, component);
}

// Works in place, so the old central value is lost to the caller. For nx = 5 the centre is x = 5 /
// 2 = 2 and takes the value at x = 1.
void CFastFourierTransformation2d::RemoveCC2d(TELV::CImage& image) {
    Impl::RemoveCentralComponent(F, "RemoveCC2d", image);
}

// The order of a and b matters: a is read at u + lag and b at u, so swapping them mirrors the
// result about the zero lag.
void CFastFourierTransformation2d::Covariance2d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b) {
    Impl::Covariance(F, "Covariance2d", result, a, b, Impl::COVARIANCE);
}

void CFastFourierTransformation2d::Convolution2d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b) {
    Impl::Covariance(F, "Convolution2d", result, a, b, Impl::CONVOLUTION);
}

// Lags wrap round the edges and the sum is not divided, so values grow with the image: a 4 x 4
// image of ones gives 16 at each lag, where Covariance2d gives 1.
void CFastFourierTransformation2d::Covariance2dperiodic(TELV::CImage& result, const TELV::CImage& a,
                                                      const TELV::CImage& b) {
    Impl::Covariance(F, "Covariance2dperiodic", result, a, b, Impl::COVARIANCE_PERIODIC);
}

void CFastFourierTransformation2d::Convolution2dperiodic(TELV::CImage& result, const TELV::CImage& a,
                                                       const TELV::CImage& b) {
    Impl::Covariance(F, "Convolution2dperiodic", result, a, b, Impl::CONVOLUTION_PERIODIC);
}

void CFastFourierTransformation2d::Autocovariance2d(TELV::CImage& result, const TELV::CImage& a) {
    Impl::Autocovariance(F, "Autocovariance2d", result, a);
}

// The last argument, false, says that the input is the image itself, so its autocovariance has
// still to be formed. A 6 x 5 input gives a 5 x 5 spectrum.
void CFastFourierTransformation2d::BartlettSpectrum2d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::Bartlett(F, "BartlettSpectrum2d", result, input, false);
}

// True marks the input as a finished covariance; with false it would be taken for an image and
// correlated again.
void CFastFourierTransformation2d::BartlettSpectrumFromCovariance2d(TELV::CImage& result,
                                                                  const TELV::CImage& covariance) {
    Impl::Bartlett(F, "BartlettSpectrumFromCovariance2d", result, covariance, true);
}

// Hands over two operation names, its own and that of the variant with an explicit kernel;
// renaming PairCorrelation2d0 means changing the string here too. The result is divided by p and
// its square, so p must not be zero.
void CFastFourierTransformation2d::PairCorrelation2d(TELV::CImage& result, const TELV::CImage& process, float p) {
    Impl::PairCorrelationStandard(F, "PairCorrelation2d", "PairCorrelation2d0", result, process, p);
}

void CFastFourierTransformation2d::PairCorrelation2d0(TELV::CImage& result, const TELV::CImage& process,
                                                    const TELV::CImage& kernel, float p) {
    Impl::PairCorrelation(F, "PairCorrelation2d0", result, process, kernel, p);
}

// The input is not const because the record of the analysis is stored in its attributes. With a
// largest spacing of 2 and a factor of 0.5 the bins are 1 wide.
void CFastFourierTransformation2d::Image2RotMean2d(TELV::CImage& result, TELV::CImage& input, float inserted,
                                                 float factor) {
    Impl::RotMeanImage(F, "Image2RotMean2d", result, input, inserted, factor);
}

// Just the first image receives the record, which is why the second can stay const.
void CFastFourierTransformation2d::Covariance2RotMean2d(TELV::CImage& result, TELV::CImage& first,
                                                      const TELV::CImage& second, float inserted, float factor) {
    Impl::RotMeanCovariance(F, "Covariance2RotMean2d", result, first, second, inserted, factor);
}

// Passes the name of Covariance2RotMean2d besides its own, so both strings have to follow a
// renaming.
void CFastFourierTransformation2d::Autocovariance2RotMean2d(TELV::CImage& result, TELV::CImage& input,
                                                          float inserted, float factor) {
    Impl::RotMeanAutocovariance(F, "Autocovariance2RotMean2d", "Covariance2RotMean2d", result, input, inserted,
                                factor);
}

void CFastFourierTransformation2d::BartlettSpectrum2RotMean2d(TELV::CImage& result, TELV::CImage& input,
                                                            float inserted, float factor) {
    Impl::RotMeanBartlett(F, "BartlettSpectrum2RotMean2d", result, input, inserted, factor);
}

}  // namespace Xelo
