// The tool "Spectral": spectral images of the focused 2-D or 3-D image
// through Xelo::CFastFourierTransformation(2d): "powerspectrum",
// "logpowerspectrum", "magnitude", "logmagnitude", "phase" (of a real image
// through its transform, or of a complex one directly), "autocovariance",
// "bartlettsp", "cov2bartlettsp", "removecc", "extractreal", "extractimag",
// and with "Image2" of the same size "covariance", "convolution",
// "covarianceperiodic", "convolutionperiodic". Each result is a new float
// document with "MINMAX"; history: the operation and one space.
//
// Parameters: "operation" (text) and "Image2" (pointer to an image). An
// operation outside this list is refused when the tool runs.
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CSpectralPlugin : public CXeloToolFrame {
public:
    CSpectralPlugin();
    ~CSpectralPlugin() override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_operation{*this, "operation", ""};
    TELV::CImage* m_second = nullptr;
    TELV::TToolImage m_image2{*this, "Image2", {.converts = true}};
};

}  // namespace Xelo
