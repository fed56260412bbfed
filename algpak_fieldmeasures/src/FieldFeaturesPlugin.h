// "FieldFeatures": measures the field features of the focused binary image
// (2-D or 3-D) into the image's attributes at "Features/Field Features" and
// asks for an attribute view of the document. Images of other pixel types are
// left alone.
#pragma once

#include <string>

#include "algpak_fieldmeasures/XeloFeatureToolFrame.h"

namespace zarn {

class CFieldFeaturesPlugin : public CXeloFeatureToolFrame {
public:
    CFieldFeaturesPlugin();

private:
    // Kept without effect (the view type is always the attribute view).
    TELV::TToolParam<std::string> m_featureViewPlugin{*this, "featureViewPlugin", ""};

    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
