// The tool "Reconstruction": geodesic reconstruction on two images, the
// focused document's image and the image of the parameter "Image2".
//
// "Function" (Init): "ReconstructionByDilation", "ReconstructionByErosion",
// "ReconstructionSelfDual" (focused image = mask, Image2 = marker) or
// "MinimaImposition", "MaximaImposition" (focused image = binary marks,
// Image2 = grey image). "Neighborhood" (UpdateParameters): "Neigh_6",
// "Neigh_14_1", "Neigh_14_2", "Neigh_26" (the 2-D forms 4, 6_1, 6_2, 8 for
// 2-D images). An unknown function is refused when the tool runs instead of
// answering an unwritten image.
#pragma once

#include <string>
#include <vector>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CReconstructionPlugin : public CXeloToolFrame {
public:
    CReconstructionPlugin();
    ~CReconstructionPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;

    // Why the candidate cannot be "Image2" beside the focused image (other
    // dimensions or extents, another pixel type where the function needs
    // the same, a pixel type without reconstruction), with Run's messages;
    // empty when it runs. The question offers only those it takes.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& focused,
                             const TELV::CImage& second) const override;

    // A reconstruction counts its raster passes and then, anew, its queue:
    // the ends of the two parts of the rest of a run's bar from `from` on
    // (TELV::CPhaseProgress, c_nBar positions), the passes taking `passes`
    // thousandths of it. The queue's work is known only once it is done:
    // nothing where the marker has already spread (a regional extremum,
    // a marker equal to the mask), many times the passes where it spreads
    // from a few seeds (holes filled from the border).
    static std::vector<int> ReconstructionParts(int from, int passes);

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The shape checks of Run (before the run's settings are).
    static std::string ShapeRefusal(const TELV::CImage& focused, const TELV::CImage& second);
    std::string m_function;
    // Required, with the tool's own message (OnParameters).
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", {.maxLength = 100, .converts = true}};
    TELV::CImage* m_pImage2 = nullptr;
    TELV::TToolImage m_image2{*this, "Image2", {.converts = true}};
};

}  // namespace Xelo
