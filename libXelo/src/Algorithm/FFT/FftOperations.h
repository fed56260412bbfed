// The operations of the Fourier classes, written once for both dimensions:
// Fft3d.cpp and Fft2d.cpp call them with their family and operation names.
// Semantics, check order and messages are those documented in Fft3d.h and
// Fft2d.h; where the two classes differ, the family decides.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/FFT/FftCore.h"

namespace Xelo::Impl {

std::vector<float> Forward(const StFamily& f, const char* fn, const TELV::CImage& input, TELV::CImage& result);
std::vector<float> Inverse(const StFamily& f, const char* fn, const TELV::CImage& input, TELV::CImage& result);

// Front end (checks in the front ends' order, then the spectrum) or the
// spectrum operation itself (its own order).
void SpectrumFrontEnd(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& input, int id);
void Spectrum(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& input, int id);
void ComplexToReal(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& input, int id);
TELV::CImage* ComplexComponent(const StFamily& f, const char* fn, const TELV::CImage& input, int component);
void RemoveCentralComponent(const StFamily& f, const char* fn, TELV::CImage& image);

enum EnCovariance { COVARIANCE, CONVOLUTION, COVARIANCE_PERIODIC, CONVOLUTION_PERIODIC };
void Covariance(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& a,
                const TELV::CImage& b, EnCovariance kind);
void Autocovariance(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& a);

void Bartlett(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& input,
              bool fromCovariance);

void PairCorrelationStandard(const StFamily& f, const char* fn, const char* fn0, TELV::CImage& result,
                             const TELV::CImage& process, float p);
void PairCorrelation(const StFamily& f, const char* fn, TELV::CImage& result, const TELV::CImage& process,
                     const TELV::CImage& kernel, float p);

void RotMeanImage(const StFamily& f, const char* fn, TELV::CImage& result, TELV::CImage& input, float inserted,
                  float factor);
void RotMeanCovariance(const StFamily& f, const char* fn, TELV::CImage& result, TELV::CImage& first,
                       const TELV::CImage& second, float inserted, float factor);
void RotMeanAutocovariance(const StFamily& f, const char* fn, const char* covarianceFn, TELV::CImage& result,
                           TELV::CImage& input, float inserted, float factor);
void RotMeanBartlett(const StFamily& f, const char* fn, TELV::CImage& result, TELV::CImage& input,
                     float inserted, float factor);

}  // namespace Xelo::Impl
