// "Granulometry": the size distribution of the foreground (or background) of
// a binary 2-D or 3-D image by spherical granulometry (ZarnGranulometry). The
// counts per diameter become the value map
//   {"data": {"<diameter>": count, ...}, "on foreground": bool,
//    "stepwidth": double (binned runs only), "medialaxispoint-filtered": true (filtered runs only)}
// stored under "Features/Granulometry" of the input image's attributes, with
// a request for a view of them; with "returnImage" the library's float image
// carries it instead and comes back as a new document.
//
// Parameters (declared, "parameters/<key>"): "onForeground" (bool, true),
// "returnImage" (bool, false), "featureViewPlugin" (text); binning and the
// medial-axis filter only with "experimental" true: "dobinning" true and
// "stepwidth" a double give the step width, "medialaxispoint-filtered" true
// the filter; otherwise exact mode, no filter. These four are set anew by
// every map of parameters (a missing one, or one of another kind, is false
// or no step width).
// Diameter keys are written as printf's "%0Nle" with a three-digit exponent
// (12.5 -> "1.250000e+001"), N = trunc(log10(largest diameter)) + 8; keys
// that read back as the same float share one entry.
//
// Failures (function "CGranulometryPlugin"): the isotropy texts of the frame,
// "Invalid step width '%1', it must be a finite number." (binned runs), "Image is empty or
// structur is too thin." (no diameter class); nothing is written then.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace zarn {

// printf's "%0<width>le" with the exponent written with at least three digits.
std::string FormatDiameterKey(double value, unsigned width);
// The "data" keys of a diameter map: one per text of distinct float value,
// with the summed counts, in ascending order.
std::map<float, std::pair<std::string, std::uint64_t>> DiameterKeys(const std::map<float, std::uint64_t>& counts);

class CGranulometryPlugin : public CZarnToolPlugin {
public:
    CGranulometryPlugin();
    ~CGranulometryPlugin() override;

    double StepWidth() const { return m_dStepWidth; }
    bool MedialAxisFiltered() const { return m_bMedialAxis; }
    bool OnForeground() const { return m_onForeground(); }
    bool ReturnImage() const { return m_returnImage(); }

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    TELV::TToolParam<bool> m_onForeground{*this, "onForeground", true,
                                          {.caption = "Of the foreground", .tooltip = "Unchecked: of the background"}};
    TELV::TToolParam<bool> m_returnImage{*this, "returnImage", false,
                                         {.caption = "As a new image", .tooltip = "Unchecked: into the image's features"}};
    TELV::TToolParam<std::string> m_featureViewPlugin{*this, "featureViewPlugin", "", {.inHistory = false}};
    // The experimental settings: each map of parameters gives them afresh.
    TELV::TToolParam<bool> m_experimental{*this, "experimental", false, {.caption = "Experimental", .orDefault = true}};
    TELV::TToolParam<bool> m_doBinning{*this, "dobinning", false, {.caption = "Bin the diameters", .orDefault = true}};
    TELV::TToolParam<double> m_stepWidth{*this, "stepwidth", -1.0, {.caption = "Bin width", .orDefault = true}};
    TELV::TToolParam<bool> m_medialAxisFiltered{
        *this, "medialaxispoint-filtered", false, {.caption = "Medial-axis points only", .orDefault = true}};
    double m_dStepWidth = -1.0;
    bool m_bMedialAxis = false;
};

}  // namespace zarn
