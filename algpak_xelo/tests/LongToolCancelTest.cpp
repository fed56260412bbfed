// Tools that run long on big volumes hand the host's progress sink to their
// algorithm: a run cancelled at its second question ends with the cancel and
// answers no document, and an uncancelled run reports steps that add up to
// its total.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CancelledRuns.h"
#include "ToolRuns.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

namespace longtoolcancel {

using namespace TELV;
using xelotest::CPluginRunner;

// 1,105,920 voxels: more than one block of the line passes.
std::unique_ptr<CImage> Slabs(const IImage::CType& type) {
    const CSize size(128, 96, 90);
    auto img = std::make_unique<CImage>(type, size);
    std::uint8_t* p = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const int g = static_cast<int>((x * 4 + y + z * 8) & 255);
                *p++ = type == IMAGE_BINARY_FG ? (g >= 128 ? 1 : 0) : static_cast<std::uint8_t>(g);
            }
    return img;
}

CPluginRunner LineErosion() { return xelotest::LineMorphology("erosion", Slabs(IMAGE_BINARY_FG), "slabs"); }

// Reconstruction by dilation of the grey slabs (the mask) from their first
// plane across x (the marker): the marker spreads through the whole volume.
CPluginRunner GreyReconstruction() {
    return xelotest::DilationFromFirstPlane([] { return Slabs(IMAGE_GREY_8); });
}

struct StTool {
    const char* name;
    std::function<CPluginRunner()> make;
    int leastSteps;  // what the uncancelled run must at least report
};

TEST(LongToolCancel, TheToolsHandTheirSinkToTheAlgorithm) {
    const StTool tools[] = {{"line erosion", &LineErosion, 6}, {"reconstruction by dilation", &GreyReconstruction, 180}};
    for (const StTool& tool : tools) {
        SCOPED_TRACE(tool.name);
        {
            CPluginRunner run = tool.make();
            telvtest::RecordingProgress rec;
            run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&rec));
            ASSERT_TRUE(run.Run()) << run.Errors();
            EXPECT_EQ(run.OutputCount(), 1u);
            EXPECT_GE(rec.StepsDone(), tool.leastSteps);
            EXPECT_EQ(rec.StepsDone(), rec.Total());
        }
        xelotest::ExpectCancelledAtQuestion(tool.make(), 2);
    }
}

}  // namespace longtoolcancel
