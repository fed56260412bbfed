// The tool "FilterByLabeling": removes small objects. In a binary image the
// components of the foreground or background are found on the runs of the
// phase (Xelo::CRunComponents, no label image; images with a row stride fall
// back to Xelo::CLabelingReconstruct) and every component below "MinPixel"
// pixels is removed: small particles vanish, or small holes are filled. On an 8-, 16- or 32-bit label image every
// label below "MinPixel" pixels becomes 0; the others keep their numbers.
//
// Parameters: "Neighborhood" (required in a "parameters" map), "OnForeground"
// (true), "markaslabelimage" (true), "MinPixel" (2 when a "parameters" map
// leaves it out; 1 before any). Histories:
// "FilterByLabeling(foreground,minsize=10,N=Neigh_26)" and
// "FilterByLabeling(#labelsbefore=256,minsize=50)<200>".
//
// The lookup table covers the largest label present even when the recorded
// label count is smaller; a recorded count beyond any 32-bit label is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CFilterByLabelingPlugin : public CXeloToolFrame {
public:
    CFilterByLabelingPlugin();
    ~CFilterByLabelingPlugin() override;


protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // History, label count and the new document of the result.
    void Finish(TELV::CValueMap& data, const std::string& label, const TELV::CImage& source,
                std::unique_ptr<TELV::CImage> result, bool binary, bool onForeground, std::uint64_t minimum,
                std::uint64_t count, std::uint64_t kept);

    // Required: without it nothing changes.
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", {.required = true}};
    TELV::TToolParam<bool> m_onForeground{*this, "OnForeground", true};
    TELV::TToolParam<bool> m_markAsLabelImage{*this, "markaslabelimage", true};
    TELV::TToolParam<std::int32_t> m_minPixel{*this, "MinPixel", 1};
};

}  // namespace Xelo
