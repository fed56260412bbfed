// "ObjectFeatures": measures the objects of the focused label image (each
// pixel value one object, 0 the background, measured as an object too) and
// stores the feature map in the image's attributes at
// "Features/Object Features"; then asks for an attribute view of the
// document. Parameter "useStatistics" (bool, false): add the statistics over
// all objects.
//
// The label count is the image's own ("Image/No. of Labels") when it is marked
// as a label image, else its largest pixel value plus one. The measurement
// runs on a second image object over the same pixels, so that the focused
// image gains only the feature entry.
#pragma once

#include <cstdint>

#include "algpak_fieldmeasures/XeloFeatureToolFrame.h"

namespace zarn {

class CObjectFeaturesPlugin : public CXeloFeatureToolFrame {
public:
    CObjectFeaturesPlugin();

    bool UseStatistics() const { return m_useStatistics(); }

    // The largest pixel value of a binary, 8-, 16- or 32-bit image;
    // Xelo::CException "image type '%s' not supported." for another type.
    static std::uint32_t GetMaximum(const TELV::CImage& image);
    // Whether the pixel type is one the tool measures.
    static bool IsMeasuredType(const TELV::IImage::CType& type);

private:
    TELV::TToolParam<bool> m_useStatistics{*this, "useStatistics", false, {.caption = "With grey-value statistics"}};

    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
