// Spectral statistics of 2-D and 3-D single-channel images by FFTs in single
// precision: covariance and convolution with zero padding and periodic, the
// Bartlett spectrum, the pair correlation of a point pattern and rotation
// means (radial profiles about the centre) stored in the image's attributes.
//
//   TELV::CSpectralTransformation st;
//   st.Autocovariance(result, image);          // result: IMAGE_GREY_F, image's size
//   std::unique_ptr<TELV::IImage> bs(st.BartlettSpectrum(image));   // odd extents n - (n even)
//   st.Image2RotationMean(image, -1.0f, 1.0f); // map "ImageData" among the rotation means
//
// Covariance: result(p) = S(p - m) / (N W(p - m)), S(d) = sum a(y + d) b(y)
// over the pairs inside the image, m = floor(n/2), N W(d) the number of those
// pairs: the mean product at lag d, no mean subtracted. Convolution:
// result(p) = sum b(y) a(p - y + m), a's origin at its centre, unscaled.
// Periodic covariance: sum a((y + p + m) mod n) b(y) / N (every lag has N
// pairs, so a constant image gives a constant covariance; the zero lag lies
// at ceil(n/2)); periodic convolution: sum b(y) a((p - y + m) mod n).
// Bartlett spectrum: the DFT of the edge-corrected autocovariance on the
// lags |d| <= (n' - 1)/2, n' the largest odd extent not above n, as a new
// image of extents n' with Re F / sqrt(N') and frequency 0 at the centre.
// Pair correlation: N S(d) / (lambda^2 W(d)) - kernel / lambda. The results
// carry "MINMAX".
//
// Argument errors are thrown before anything is allocated or written, with
// the texts of the checks (see the .cpp); a call whose buffers do not fit in
// the machine's memory is refused with "Error in memory allocation for FFT ".
// Progress totals: 9 (covariances, convolutions, pair correlation), 13
// (Bartlett spectrum), the pixel count + 3 (image rotation mean); Finish
// after a complete run; a cancelled run releases its buffers and returns.
//
// The object registers as an FFT client while it lives.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CSpectralTransformation : public CAlgorithm {
public:
    explicit CSpectralTransformation(const char* name = nullptr, const IObject* parent = nullptr);
    ~CSpectralTransformation() override;

    void Covariance(IImage& result, IImage& a, IImage& b);
    void Convolution(IImage& result, IImage& a, IImage& b);
    void CovariancePeriodic(IImage& result, IImage& a, const IImage& b);
    void ConvolutionPeriodic(IImage& result, IImage& a, const IImage& b);
    void Autocovariance(IImage& result, IImage& image);

    void CovarianceAndRotationMean(IImage& a, IImage& b, float insertedValue, float digitizationFactor);
    void AutocovarianceAndRotationMean(IImage& image, float insertedValue, float digitizationFactor);
    void Image2RotationMean(IImage& image, float insertedValue, float digitizationFactor);

    // A new image the caller owns, or null when cancelled.
    IImage* BartlettSpectrum(IImage& image);
    void BartlettSpectrumAndRotationMean(IImage& image, float insertedValue, float digitizationFactor);

    void PairCorrelation(IImage& result, IImage& process, IImage& kernel, float fIntensity);
    void PairCorrelation(IImage& result, IImage& process, float fIntensity);

    // The centre value of a float image replaced by its neighbour one step
    // lower along the first axis longer than 1.
    static void RemoveCC(IImage& image);
};

}  // namespace TELV
