// The tool "RotMean": the rotation mean (the mean over all directions by
// distance from the centre) of the focused image, of its autocovariance, of
// its Bartlett spectrum or of its covariance with "Image2", stored by the
// library's routines as a record in the focused image's attributes
// ("ImageData", "Covariance", "BartlettSpectrum"); the tool then asks for the
// attribute view of the document and creates no document.
//
// Parameters: "operation" ("image2rotmean", "cov2rotmean", "autocov2rotmean",
// "bs2rotmean"), "Image2", "insertValue" (0) and "digitize" (1).
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CRotMeanPlugin : public CXeloToolFrame {
public:
    CRotMeanPlugin();
    ~CRotMeanPlugin() override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_operation{*this, "operation", ""};
    TELV::TToolParam<double> m_inserted{*this, "insertValue", 0.0};
    TELV::TToolParam<double> m_digitize{*this, "digitize", 1.0};
    TELV::CImage* m_second = nullptr;
    TELV::TToolImage m_image2{*this, "Image2", {.converts = true}};
};

}  // namespace Xelo
