// Centred Fourier spectra of 1-, 2- and 3-D real images and back, over FFTW
// in single precision (in-place real-to-complex and complex-to-real
// transforms, planned with FFTW_ESTIMATE; the forward one runs axis by axis
// in the image's own axis order).
//
//   TELV::CFourierTransformation ft;
//   std::vector<float> minMax;                 // {re min, re max, im min, im max}
//   ft.Fft(spectrum, image, &minMax);          // spectrum: IMAGE_COMPLEX_F, image's size
//   ft.InverseFft(back, spectrum, nullptr);    // back: IMAGE_GREY_F
//   TELV::CFourierTransformation::Complex2Real(power, spectrum, TELV::CFourierTransformation::FID_POWER_SPECTRUM);
//
// The spectrum holds every frequency (the half FFTW computes and its
// conjugate mirror); frequency 0 lies at n/2 on every axis and phases refer
// to the centre pixel: Fft(x) equals numpy's fftshift(fftn(ifftshift(x))).
// InverseFft reads only the half that the forward transform computes and
// divides by the pixel count, so Fft followed by InverseFft gives the image
// back for odd and even extents. The spectrum's spacing becomes the angular
// frequency step 2 pi / (n s) per axis (unit spacing for an image without
// one) and goes back the same way; attributes of the input are merged into
// the result afterwards, a 3-D result gets "FFT" or "InverseFFT" in its
// history.
//
// Each object registers as an FFT client while it lives. Plans are made and
// destroyed under the core's FFTW planner lock; one object serves one
// thread at a time. Progress: Start(5, caption), five steps, Finish; a
// cancelled run leaves the result and the min/max vector as they were.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CFourierTransformation : public CAlgorithm {
public:
    enum EnFunctionId {
        FID_REAL_PART = 0,
        FID_IMAGINARY_PART = 1,
        FID_POWER_SPECTRUM = 2,       // (re^2 + im^2) / N
        FID_LOG_POWER_SPECTRUM = 3,   // spread logarithmically to [0, 1]
        FID_MAGNITUDE = 4,
        FID_LOG_MAGNITUDE = 5,        // spread logarithmically to [0, 1]
        FID_PHASE = 6                 // atan2(im, re)
    };

    explicit CFourierTransformation(const char* name = nullptr, const IObject* parent = nullptr);
    // A copy is a client of its own; the transform array is not shared.
    CFourierTransformation(const CFourierTransformation& other);
    CFourierTransformation& operator=(const CFourierTransformation& other);
    ~CFourierTransformation() override;

    void Fft(IImage& result, const IImage& input, std::vector<float>* minMax);
    void InverseFft(IImage& result, const IImage& input, std::vector<float>* minMax);

    // A float image of a complex one of the same size, through the
    // point-operation engine. The log power spectrum is spread from the
    // power spectrum's extremes; it is spread also when the spectrum holds
    // values at or below FLT_EPSILON (as most spectra of real images do).
    static void Complex2Real(IImage& result, const IImage& input, EnFunctionId id);

    // The transform array of the last call, kept for the next call of the
    // same size (a fresh array costs a page fault per page when it is first
    // filled); released with the object.
    struct StArray {
        float* p = nullptr;
        std::int64_t floats = 0;
    };

private:
    StArray m_array;
};

}  // namespace TELV
