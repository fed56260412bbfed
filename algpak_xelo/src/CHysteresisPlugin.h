// The tool "Hysteresis": binarises the focused grey-value image by hysteresis
// thresholding. A pixel is foreground when its value reaches the lower
// threshold and it is connected (6-neighbourhood in 3-D, 4-neighbourhood in
// 2-D) through such pixels to one that reaches the higher threshold.
//
// Parameters "LowThreshold" and "HighThreshold" (doubles) are kept exactly as
// given and converted to the pixel type only when the tool runs (truncated
// toward zero for the integer types), so every threshold of a 32-bit or float
// image is usable. The focused document is recorded before the thresholds
// are read: a refused threshold never leaves the tool on an older document.
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CImage;
}

namespace Xelo {

class CHysteresisPlugin : public CXeloToolFrame {
public:
    CHysteresisPlugin();
    ~CHysteresisPlugin() override;


    // The binarisation itself: output is an IMAGE_BINARY_FG image of the
    // input's size. Raises TELV::CException("HysteresisPlugin", ...) for
    // thresholds outside the pixel type's range or in the wrong order.
    // With a progress sink, the flood reports its steps and a cancel throws
    // at the next one (see HysteresisFlood).
    static void Binarize(TELV::CImage& output, const TELV::CImage& input, double low, double high,
                         TELV::IProgress* progress = nullptr);

    double LowThreshold() const { return m_low(); }
    double HighThreshold() const { return m_high(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Both required, as floating-point values (the tool's own messages).
    TELV::TToolParam<double> m_low{*this, "LowThreshold", 0.0};
    TELV::TToolParam<double> m_high{*this, "HighThreshold", 0.0};
};

}  // namespace Xelo
