// The helpers of the Fourier transformation, also used by the spectral
// statistics: the shifted copy into FFTW's array layout, the shift tables,
// the placement of the half spectrum and the spacing conversions.
//
// The array of getdataRe (the periodic covariance): a row-major array
// whose first index is x and whose last index is the highest axis in use;
// that axis is padded to 2 (n/2) + 2 floats for the in-place real-to-complex
// transform and read as n/2 + 1 complex numbers afterwards. dims holds the array's extents {X, Y, Zp} (3-D), {X, Yp}
// (2-D) or {Xp} (1-D), unused entries 0.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace TELV {

class IImage;
class IProgress;
class CSize;

namespace Impl {

// Forward, in the image's own axis order (x fastest): rows of 2 (nx/2 + 1)
// floats, one per (y, z), the planes of ny rows a little apart (see
// fftFloats); the transform halves x. fftFloats is the work array's size in
// floats; fft copies the shifted image in (array index k of an axis takes
// image coordinate (n/2 + k) mod n) and transforms it in place; bool, 8-,
// 16-, 32-bit unsigned and float pixels.
std::int64_t fftFloats(const CSize& size);
void fft(float* buffer, const IImage& input, IProgress* progress);
// Inverse, in fft's array (fftFloats floats): the half spectrum (x halved)
// copied out of a centred spectrum image, then the transform back in place.
void ifft(float* buffer, const IImage& spectrum, IProgress* progress);
// Array index k of an axis of extent n takes the image coordinate
// (n/2 + k) mod n; bool, 8-, 16-, 32-bit unsigned and float pixels.
void getdataRe(float* buffer, const IImage& image, const int* dims);
// Writes the whole centred spectrum from fft's array; returns {re min, re
// max, im min, im max}.
std::vector<float> fft2image(IImage& spectrum, const float* buffer);
void getdataComplex(float* buffer, const IImage& spectrum);
// Writes the unshifted real image divided by N from ifft's array; returns
// {min, max}.
std::vector<float> ifft2image(IImage& result, const float* buffer);
// Shift tables t[i] = (n/2 + i) mod n for i = 0 .. n + n/2; one shared table
// when the extents are equal (tz null for an oblong 2-D image).
void createModuloLookUpTable(int*& tx, int*& ty, int*& tz, std::vector<int>& vx, std::vector<int>& vy,
                             std::vector<int>& vz, const CSize& size);
// Spacing s -> 2 pi / (n s) per axis (2-D and 3-D); both directions use this
// rule, which is its own inverse. No spacing: (1, 1, 1) or (1, 1, 0).
void spacing(IImage& image);
void spacingI(IImage& image);

}  // namespace Impl
}  // namespace TELV
