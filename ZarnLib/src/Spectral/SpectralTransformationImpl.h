// The services under the spectral statistics (SpectralTransformation.h):
// image data in FFTW's array layout, covariance and convolution products,
// their extraction into images, the Bartlett spectrum, the pair correlation
// and the rotation means.
//
// Array layout: row-major over (x, y[, z]), x slowest and the last axis (z in
// 3-D, y in 2-D) fastest; that axis is stored with 2 (L/2 + 1) floats for
// its logical length L, the room an in-place real-to-complex transform needs.
// Element (x, y, z) lies at (x dims[1] + y) dims[2] + z, element (x, y) at
// x dims[1] + y.
//
//   float* buffer = ...;                           // doubled extents, from fftwf_malloc
//   TELV::Impl::ConvCov(progress, buffer, a, b, true);          // S(d) at index d + n
//   TELV::Impl::ConvCov2Image(progress, result, buffer, 1, false);  // S / (N W)
//
// Every function takes the calling algorithm's progress sink, asks it for
// cancellation at fixed points and returns normally, its output unfinished,
// when it is cancelled. Messages end in one blank.
#pragma once

#include <cstdint>

namespace TELV {

class IImage;
class IProgress;
class CSize;

namespace Impl {

// ---- data extraction (bool, 8-, 16-, 32-bit unsigned and float pixels)
// The image unpadded: element i of an axis holds image coordinate i; the
// last axis beyond the image is left as it was. dims is not checked.
void GetData(float* buffer, const IImage& image, const int* dims);
// The image centred in a zero-filled array of doubled extents: coordinate i
// at index i + ceil(n/2). dims must be (2nx, 2ny, 2nz + 2) or (2nx, 2ny + 2).
void GetPaddedData(float* buffer, const IImage& image, const int* dims);
// The same array with the image wrapped around the origin: coordinate i at
// index (i - floor(n/2)) mod 2n.
void GetPaddedDataRe(float* buffer, const IImage& image, const int* dims);

// ---- covariance and convolution
// Non-periodic, into the caller's array of doubled extents: element i holds
// S(i - n) = sum a(v + i - n) b(v) (covariance) or the linear convolution of
// the two centred images at i - n. Six progress steps.
void ConvCov(IProgress& progress, float* out, const IImage& a, const IImage& b, bool covariance);
// Periodic, into the caller's array of the image's extents: element h holds
// sum a((v + h + floor(n/2)) mod n) b(v), or the cyclic convolution. Six steps.
void ConvCovPeriodic(IProgress& progress, float* out, const IImage& a, const IImage& b, bool covariance);
// Writes either array into an IMAGE_GREY_F image of the images' extents.
// A non-periodic covariance is divided by N W(c) (the pairs at that lag), a
// periodic one by N (every lag has N pairs); a convolution is copied. Two
// steps.
void ConvCov2Image(IProgress& progress, IImage& result, const float* buffer, int covariance, bool periodic);

// The overlap fraction W(c) = prod (n_d - |floor(n_d/2) - c_d|) / prod n_d
// of a pixel c (3 coordinates, 2-D: z 0 and nz 1); "Wrong parameter " for
// an extent of 0.
double Window(const std::int64_t c[3], const std::int64_t n[3]);
// The bytes of FFT buffers the public operations need for an image size.
std::uint64_t PaddedFloats(const CSize& n);
std::uint64_t PeriodicFloats(const CSize& n);
std::uint64_t OddFloats(const CSize& m);
// Refuses ("Error in memory allocation for FFT ") a number of bytes the
// machine cannot give; function names the caller.
void RequireMemory(std::uint64_t bytes, const char* function);

// An array of floats from FFTW's allocator, freed with its holder; an
// allocation that fails is refused with "Error in memory allocation for FFT ".
class CFftArray {
public:
    CFftArray(std::uint64_t floats, const char* function);
    ~CFftArray();
    CFftArray(const CFftArray&) = delete;
    CFftArray& operator=(const CFftArray&) = delete;
    float* Get() const { return m_p; }

private:
    float* m_p = nullptr;
};

// ---- Bartlett spectrum
// The edge-corrected autocovariance on the odd extents m (lags -m/2 .. m/2 in
// transform order) transformed in place, real to complex. Three steps.
void ConvCov2Bs(IProgress& progress, float* spectrum, const float* buffer, const CSize& n, const CSize& m,
                const CSize& offset, const int* tx, const int* ty, const int* tz);
// The spectrum image: Re F / sqrt(M) with frequency 0 at the centre, "MINMAX",
// content type "SpectralData", frequency spacing. Null when cancelled. Two steps.
IImage* Bs2Image(IProgress& progress, const float* spectrum, const CSize& m, const int* tx, const int* ty,
                 const int* tz);

// ---- pair correlation
// result(c) = N S(c - m) / (rho^2 W(c)) - kernel(c) / rho. Two steps. A
// kernel of another element type is refused with "Wrong image type ".
void Cov2PairCorr(IProgress& progress, IImage& result, const float* buffer, const IImage& kernel, float rho);

// ---- rotation means (value maps stored on the image)
void Cov2RotMean(IProgress& progress, IImage& image, const float* buffer, float insertedValue,
                 float digitizationFactor, bool periodic);
void Bs2RotMean(IProgress& progress, IImage& image, const float* spectrum, const CSize& m, const int* tx,
                const int* ty, const int* tz, float insertedValue, float digitizationFactor);
void Image2RotMean(IProgress& progress, IImage& image, float insertedValue, float digitizationFactor);

}  // namespace Impl
}  // namespace TELV
