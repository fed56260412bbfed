// The tool "AutoCrop": cuts the focused image down to the bounding box of its
// object pixels (grey value strictly above "min_grayvalue"; binary images:
// above 0), widened by "distance" pixels on every side and clamped to the
// image, and answers with a new document holding the cut-out. History:
// "AutoCrop(mingray=<t>,disttoborder=<d>,(x0,y0,z0)->(x1,y1,z1))" with the
// half-open box (2-D images: "(x0,y0)->(x1,y1))").
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2image/Geometry/CBox.h"

namespace Xelo {

class CAutoCropPlugin : public CXeloToolFrame {
public:
    CAutoCropPlugin();
    ~CAutoCropPlugin() override;


    // Finds the widened box of the object pixels of image into box and writes
    // the history text; false (box and history untouched) when there is no
    // object pixel. For float images minimum and maximum receive the range of
    // the whole image.
    bool FindObjectBoxByType(const TELV::CImage& image, double threshold, std::int64_t distance, TELV::CBox& box,
                             std::string& history, float& minimum, float& maximum) const;

    const TELV::CBox& Box() const { return m_Box; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CBox m_Box;
    // Both required whenever parameters are given.
    TELV::TToolParam<std::int32_t> m_distance{*this, "distance", 0, {.required = true, .converts = true}};
    TELV::TToolParam<double> m_minGrayValue{*this, "min_grayvalue", 0.0, {.required = true, .converts = true}};
};

}  // namespace Xelo
