// The tool "FFT": the centred forward (complex result) or inverse (float
// result) discrete Fourier transform of the focused 2-D or 3-D image
// (Xelo::CFastFourierTransformation2d / CFastFourierTransformation), as a new
// document. The result carries the input's attributes with the spacing taken
// to the other domain, one history entry ("FFT" or "InverseFFT") and its value
// range as "MINMAX" (the real parts for the forward transform, whose
// imaginary range goes to "MINMAXIMAG").
//
// Parameter: "direction" (required in a "parameters" map): > 0 forward,
// < 0 inverse, 0 (the start) undefined.
#pragma once

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CFFTPlugin : public CXeloToolFrame {
public:
    CFFTPlugin();
    ~CFFTPlugin() override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Required whenever parameters are given.
    TELV::TToolParam<std::int32_t> m_direction{*this, "direction", 0, {.required = true}};
};

}  // namespace Xelo
