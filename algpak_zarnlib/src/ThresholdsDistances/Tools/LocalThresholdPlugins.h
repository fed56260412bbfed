// "SegmNiblack" and "SegmSauvola": the focused grey image binarised by a local
// threshold from the mean and standard deviation of a window around each
// pixel, with the segmentation library's fast thresholding (the default) or
// the exact thresholders of ExactThresholders.h ("usenewimpl" false; 8- and
// 16-bit images only).
//
// Parameters under "parameters": "coefficient" (double, kept as float, -0.2),
// "windowsize" (long, the half width, 5, not negative), "usenewimpl" (bool,
// true). A "parameters" map must hold all three ("No parameter <key>
// specified", in that order) with those value kinds; a wrong kind is an error
// too, and either leaves the tool without a focused document, so that it never
// runs on an earlier one. The answer is a new document {"label": the focused
// one's or "Niblack"/"Sauvola", "content": IMAGE_BINARY_FG} that replaces the
// result's "output"; its history gains "Niblack(w=5,c=-0.2)". Failures of the
// run are written to the standard error stream ("SegmNiblackPlugin caught an
// TELV::CException: <formatted>") and passed on. The Sauvola tool also
// writes its time in seconds to the standard output ("NEW Sauvola: " or
// "OLD Sauvola: ").
#pragma once

#include <cstdint>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace TELV {

class CLocalThresholdPlugin : public zarn::CZarnToolPlugin {
public:
    enum class EnRule { Niblack, Sauvola };

    explicit CLocalThresholdPlugin(EnRule rule);

    void UpdateParameters(const CValueMap& data) override;

    float Coefficient() const { return m_coefficient(); }
    std::int32_t WindowSize() const { return m_window(); }
    bool UseNewImpl() const { return m_newImpl(); }

protected:
    bool AcceptsImage(const CImage& image) override;
    void Run(CValueMap& result) override;

private:
    EnRule m_eRule;
    TToolParam<float> m_coefficient{*this, "coefficient", -0.2f,
                                    {.caption = "Coefficient k", .tooltip = "Weight of the local standard deviation in the threshold"}};
    TToolParam<std::int32_t> m_window{*this, "windowsize", 5, ToolRange(0, 2147483647.0),
                                      {.message = "Invalid window size %1: it must not be negative.",
                                       .caption = "Half window size",
                                       .tooltip = "The window is 2 x this + 1 pixels wide"}};
    TToolParam<bool> m_newImpl{*this, "usenewimpl", true, {.caption = "Fast implementation"}};
};

}  // namespace TELV

class CSegmNiblackPlugin : public TELV::CLocalThresholdPlugin {
public:
    CSegmNiblackPlugin() : CLocalThresholdPlugin(EnRule::Niblack) {}
};

class CSegmSauvolaPlugin : public TELV::CLocalThresholdPlugin {
public:
    CSegmSauvolaPlugin() : CLocalThresholdPlugin(EnRule::Sauvola) {}
};
