// The 3-D Fourier class: each operation names itself and runs the shared
// implementation (FftOperations.cpp) with the 3-D family.
#include "Xelo/Algorithm/FFT/Fft3d.h"

#include "Xelo/Algorithm/FFT/FftOperations.h"

namespace Xelo {

namespace {
// Bound by reference, so nothing is copied. Swapping in g_family2d would still compile, yet each
// operation of this class would then run by the 2-D rules.
const Impl::StFamily& F = Impl::g_family3d;
}

// Nothing is caught here or in the other wrappers, so a failed check (Xelo::CException) and a
// cancel (TELV::CException) both reach the caller, who has to handle the two types.
std::vector<float> CFastFourierTransformation::Fft3d(const TELV::CImage& input, TELV::CImage& result) {
    return Impl::Forward(F, "Fft3d", input, result);
}

// The spacing rule undoes itself: n = 100 and s = 0.5 give 2 pi / 50 = 0.1257 in the spectrum, and
// 2 pi / (100 x 0.1257) = 0.5 again after the inverse.
std::vector<float> CFastFourierTransformation::InverseFft3d(const TELV::CImage& input, TELV::CImage& result) {
    return Impl::Inverse(F, "InverseFft3d", input, result);
}

void CFastFourierTransformation::Fft2RealImage3d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id) {
    Impl::Spectrum(F, "Fft2RealImage3d", result, input, id);
}

// This and the four methods after it differ in the name and the id alone; the two must be changed
// together, or an error would name another quantity than the one computed.
void CFastFourierTransformation::PowerSpectrum3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "PowerSpectrum3d", result, input, POWER_SPECTRUM);
}

void CFastFourierTransformation::LogPowerSpectrum3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "LogPowerSpectrum3d", result, input, LOG_POWER_SPECTRUM);
}

void CFastFourierTransformation::Magnitude3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "Magnitude3d", result, input, MAGNITUDE);
}

void CFastFourierTransformation::LogMagnitude3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "LogMagnitude3d", result, input, LOG_MAGNITUDE);
}

// Being an atan2, the phase lies between -pi and pi and jumps at the negative real axis: F = -1 +
// 0i gives pi.
void CFastFourierTransformation::Phase3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::SpectrumFrontEnd(F, "Phase3d", result, input, PHASE);
}

void CFastFourierTransformation::Complex2Real3d(TELV::CImage& result, const TELV::CImage& input, EnFunctionId id) {
    Impl::ComplexToReal(F, "Complex2Real3d", result, input, id);
}

// The one operation that takes no result image: the pointer from Impl::ComplexComponent goes
// straight to the caller, so dropping the return value leaks an image.
TELV::CImage* CFastFourierTransformation::GetComplexComponent(const TELV::CImage& input, ComplComponent component) {
    return Impl::ComplexComponent(F, "GetComplexComponent", input, component);
}

// The name has no 3d suffix, and the string matches that. Removing the centre keeps the zero
// frequency, often far larger than the rest, from dominating a display.
void CFastFourierTransformation::RemoveCC(TELV::CImage& image) {
    Impl::RemoveCentralComponent(F, "RemoveCC", image);
}

// Divides by the number of pairs at each lag: in a 4 x 4 x 4 image the lag (1, 0, 0) has 3 x 4 x 4
// = 48 pairs, the zero lag 64. Padding doubles each axis, so the transform buffers span 8 times
// the voxels.
void CFastFourierTransformation::Covariance3d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b) {
    Impl::Covariance(F, "Covariance3d", result, a, b, Impl::COVARIANCE);
}

// Shares its routine and signature with Covariance3d; the mode constant alone tells them apart, so
// a wrong one compiles and gives a different statistic.
void CFastFourierTransformation::Convolution3d(TELV::CImage& result, const TELV::CImage& a, const TELV::CImage& b) {
    Impl::Covariance(F, "Convolution3d", result, a, b, Impl::CONVOLUTION);
}

// Without padding, an object at one face also correlates with objects at the opposite face, which
// suits data that really repeat.
void CFastFourierTransformation::Covariance3dperiodic(TELV::CImage& result, const TELV::CImage& a,
                                                      const TELV::CImage& b) {
    Impl::Covariance(F, "Covariance3dperiodic", result, a, b, Impl::COVARIANCE_PERIODIC);
}

void CFastFourierTransformation::Convolution3dperiodic(TELV::CImage& result, const TELV::CImage& a,
                                                       const TELV::CImage& b) {
    Impl::Covariance(F, "Convolution3dperiodic", result, a, b, Impl::CONVOLUTION_PERIODIC);
}

// Run this on an IMAGE_BINARY_FG image before BartlettSpectrumFromCovariance3d, which looks for
// the content type set here; a result made by Covariance3d(result, a, a) is not marked by that
// call.
void CFastFourierTransformation::Autocovariance3d(TELV::CImage& result, const TELV::CImage& a) {
    Impl::Autocovariance(F, "Autocovariance3d", result, a);
}

// The result need not have the input's extents beforehand, as it is resized: 512 x 512 x 201
// becomes 511 x 511 x 201. An odd extent has a true centre, with equally many frequencies on both
// sides.
void CFastFourierTransformation::BartlettSpectrum3d(TELV::CImage& result, const TELV::CImage& input) {
    Impl::Bartlett(F, "BartlettSpectrum3d", result, input, false);
}

void CFastFourierTransformation::BartlettSpectrumFromCovariance3d(TELV::CImage& result,
                                                                  const TELV::CImage& covariance) {
    Impl::Bartlett(F, "BartlettSpectrumFromCovariance3d", result, covariance, true);
}

// Needs no kernel from the caller: the standard one is 1 at the zero lag, so only the pairing of
// each point with itself is taken out.
void CFastFourierTransformation::PairCorrelation3d(TELV::CImage& result, const TELV::CImage& process, float p) {
    Impl::PairCorrelationStandard(F, "PairCorrelation3d", "PairCorrelation3d0", result, process, p);
}

// For points drawn as larger shapes, the caller supplies the kernel K; K / p is subtracted at each
// lag before the factor N is applied.
void CFastFourierTransformation::PairCorrelation3d0(TELV::CImage& result, const TELV::CImage& process,
                                                    const TELV::CImage& kernel, float p) {
    Impl::PairCorrelation(F, "PairCorrelation3d0", result, process, kernel, p);
}

void CFastFourierTransformation::Image2RotMean3d(TELV::CImage& result, TELV::CImage& input, float inserted,
                                                 float factor) {
    Impl::RotMeanImage(F, "Image2RotMean3d", result, input, inserted, factor);
}

// The analysed image comes second and is changed by the call, so one image must not be passed here
// from several threads at once.
void CFastFourierTransformation::Covariance2RotMean3d(TELV::CImage& result, TELV::CImage& first,
                                                      const TELV::CImage& second, float inserted, float factor) {
    Impl::RotMeanCovariance(F, "Covariance2RotMean3d", result, first, second, inserted, factor);
}

void CFastFourierTransformation::Autocovariance2RotMean3d(TELV::CImage& result, TELV::CImage& input,
                                                          float inserted, float factor) {
    Impl::RotMeanAutocovariance(F, "Autocovariance2RotMean3d", "Covariance2RotMean3d", result, input, inserted,
                                factor);
}

// Takes the image, not a finished spectrum. Bins that no voxel falls into hold the inserted value,
// so choose one that cannot be mistaken for a mean.
void CFastFourierTransformation::BartlettSpectrum2RotMean3d(TELV::CImage& result, TELV::CImage& input,
                                                            float inserted, float factor) {
    Impl::RotMeanBartlett(F, "BartlettSpectrum2RotMean3d", result, input, inserted, factor);
}

}  // namespace Xelo
