// Runs of the long tools that several cancel and bar tests set up alike: the
// morphology tool with 3-voxel lines along x, y and z, and a reconstruction
// by dilation that spreads from the mask's first plane across x.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/XeloPluginRunner.h"

namespace xelotest {

// The morphology tool set to `function` ("erosion", "halfopening", ...) on
// the image (labelled `label`), its element lines of 3 voxels along x, y, z.
inline CPluginRunner LineMorphology(const char* function, std::unique_ptr<TELV::CImage> image,
                                    const std::string& label) {
    CPluginRunner run(std::make_unique<Xelo::CMorphologyPlugin>());
    TELV::CValueMap settings;
    settings.SetEntry(TELV::CValue_Key("FunctionTypeS"), new TELV::CValueString(function));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), label);
    auto* element = new TELV::CValueMap();
    auto* lengths = new TELV::CValueVector();
    for (unsigned k = 0; k < 3; ++k) lengths->SetEntry(TELV::CValue_Key(k), new TELV::CValueLong(3));
    element->SetEntry(TELV::CValue_Key("StructElement"), lengths);
    element->SetEntry(TELV::CValue_Key("Description"), new TELV::CValueString("3-voxel lines along x, y, z"));
    run.SetParameter("StructElement", element);
    return run;
}

// Reconstruction by dilation under N6 of the mask (labelled "mask") from a
// marker that is the mask on its first plane across x (x = 0) and 0 elsewhere:
// the marker spreads through the whole volume. slabs() makes the mask, and
// again the image the marker is cut from.
inline CPluginRunner DilationFromFirstPlane(const std::function<std::unique_ptr<TELV::CImage>()>& slabs) {
    CPluginRunner run(std::make_unique<Xelo::CReconstructionPlugin>());
    TELV::CValueMap settings;
    settings.SetEntry(TELV::CValue_Key("Function"), new TELV::CValueString("ReconstructionByDilation"));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(slabs(), "mask");
    auto marker = slabs();
    const TELV::CSize size = marker->Size();
    std::uint8_t* p = marker->Buffer().Ptr();
    for (std::int64_t i = 0; i < size.x * size.y * size.z; ++i)
        if (i % size.x != 0) p[i] = 0;
    run.SetImageParameter("Image2", std::move(marker));
    run.SetParameter("Neighborhood", new TELV::CValueString("Neigh_6"));
    return run;
}

}  // namespace xelotest
