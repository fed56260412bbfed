// Tools whose algorithm works in pieces that each start their own count (a
// reconstruction's raster passes and queue, the distances before the regional
// maxima, the steps of a chain of tools, the thinning's sweeps, the axes of
// the tortuosity) show one bar on the host's sink that only moves forward and
// ends full, moves evenly (no report moves it by more than a bounded share,
// and the run asks no more once it is full); a cancel still stops the run at
// the question that answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algpak_xelo/CExtremaPlugin.h"
#include "algpak_xelo/CGeodeticPlugin.h"
#include "algpak_xelo/CGeometricTortuosityPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/CSkeletonPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "ToolRuns.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/XeloPluginRunner.h"

namespace onebarperrun {

using namespace TELV;
using xelotest::CPluginRunner;

// Tilted grey slabs, or the binary slabs of their upper half: 98,304 voxels,
// enough for a reconstruction's queue to report a block of its pixels.
std::unique_ptr<CImage> Slabs(bool binary, const CSize& size = CSize(64, 48, 32)) {
    auto img = std::make_unique<CImage>(binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, size);
    std::uint8_t* p = img->Buffer().Ptr();
    const std::int64_t nz = size.Dim() >= 3 ? size.z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const int g = static_cast<int>((x * 4 + y + z * 8) & 255);
                *p++ = binary ? (g >= 128 ? 1 : 0) : static_cast<std::uint8_t>(g);
            }
    return img;
}

CPluginRunner WithFunction(std::unique_ptr<CPluginBase> tool, const char* function) {
    CPluginRunner run(std::move(tool));
    CValueMap settings;
    settings.SetEntry(CValue_Key("Function"), new CValueString(function));
    run.Plugin().Init(nullptr, settings);
    return run;
}

CPluginRunner Reconstruction() {
    return xelotest::DilationFromFirstPlane([] { return Slabs(false); });
}

CPluginRunner Extrema(const char* function, bool binary, const char* neighborhood, const char* form = nullptr) {
    CPluginRunner run = WithFunction(std::make_unique<Xelo::CExtremaPlugin>(), function);
    run.SetImage(Slabs(binary), "slabs");
    run.SetParameter(std::string("Neighborhood=") + neighborhood);
    if (form) run.SetParameter(std::string("Extremaform=") + form);
    return run;
}

CPluginRunner UltimateErodedSet() {
    CPluginRunner run = WithFunction(std::make_unique<Xelo::CGeodeticPlugin>(), "UltimateErodedSet");
    run.SetImage(Slabs(true), "slabs");
    run.SetParameter("Neighborhood=Neigh_26");
    return run;
}

CPluginRunner Chain(const char* mode, const char* method) {
    auto run = CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
    run.SetImage(Slabs(true), "slabs");
    run.Data().SetEntry(CValue_Key("mode"), new CValueString(mode));
    run.SetParameter(std::string("FilterOp:string=") + method);
    if (std::string(method) == "hmax") run.SetParameter("DynamicH=3");
    if (std::string(method) == "prefloodedwsh") run.SetParameter("AreaThreshold=10");
    run.Init();
    return run;
}

CPluginRunner Skeleton() {
    CPluginRunner run(std::make_unique<Xelo::CSkeletonPlugin>());
    run.SetImage(Slabs(true, CSize(32, 24, 16)), "slabs");
    run.SetParameter("SkeletonType=axis");
    run.SetParameter("BranchingFactor=medium");
    run.SetParameter("Neighborhood=Neigh_26");
    return run;
}

CPluginRunner Tortuosity(const CSize& size) {
    CPluginRunner run(std::make_unique<Xelo::CGeometricTortuosityPlugin>());
    run.SetImage(Slabs(true, size), "slabs");
    return run;
}

struct StTool {
    const char* name;
    std::function<CPluginRunner()> make;
    std::size_t outputs;  // documents of a whole run
    // Percent of the bar one report may move it by: a fifth, or the part of
    // the stage that reports least often on the slabs.
    double most = 20.0;
};

const StTool c_tools[] = {
    {"reconstruction by dilation", &Reconstruction, 1},
    // The raster passes take a quarter of the bar, the queue the rest in
    // blocks of its pixels: about three on the grey slabs; on the binary
    // slabs the passes settle everything and the empty queue's part comes at
    // once.
    {"fill holes, grey", [] { return Extrema("FillHoles", false, "Neigh_6"); }, 1, 30.0},
    {"fill holes, binary", [] { return Extrema("FillHoles", true, "Neigh_6"); }, 1, 75.0},
    {"regional maxima", [] { return Extrema("RegionalExtrema", false, "Neigh_26", "RegionalMaxima"); }, 1},
    {"h-maxima", [] { return Extrema("HExtrema", false, "Neigh_26", "HMaxima"); }, 1},
    {"ultimate eroded set", &UltimateErodedSet, 1},
    {"cell reconstruction", [] { return Chain("cellreconstruction", "prefloodedwsh"); }, 1},
    {"particle separation, h-maxima", [] { return Chain("particles", "hmax"); }, 1},
    {"particle separation, binomial", [] { return Chain("particles", "binomial"); }, 1},
    // The sweeps' parts follow the sweeps the extent leads one to expect;
    // the thinning of the small slabs ends sooner, with the rest at once.
    {"skeleton", &Skeleton, 1, 30.0},
    {"tortuosity", [] { return Tortuosity(CSize(40, 30, 20)); }, 0},
    // Each of the two axes reports its half twice.
    {"tortuosity, 2-D", [] { return Tortuosity(CSize(96, 64)); }, 0, 25.0},
};

// Runs the tool on the sink; the message of a failure, empty when it ran.
std::string RunOn(CPluginRunner& run, IProgress& sink) {
    telvtest::StreamCapture quiet(std::cout);
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
    try {
        if (!run.Run()) return "refused: " + run.Errors();
    } catch (const CException& e) {
        return e.what();
    }
    return {};
}

TEST(OneBarPerRun, TheBarOnlyMovesForwardAndEndsFull) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress sink;
        sink.RecordIsCanceled(true);
        CPluginRunner run = t.make();
        ASSERT_EQ(RunOn(run, sink), "");
        EXPECT_EQ(run.OutputCount(), t.outputs);
        EXPECT_TRUE(telvtest::OneBarToTheEnd(sink));
        EXPECT_TRUE(telvtest::EvenBar(sink, {.most = t.most}));
    }
}

// Cancelled at the middle one of its questions, the run reports nothing after
// that question, finishes no bar and answers no document.
TEST(OneBarPerRun, ACancelStillStopsTheRun) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        int checks = 0;
        {
            telvtest::RecordingProgress whole;
            CPluginRunner run = t.make();
            ASSERT_EQ(RunOn(run, whole), "");
            checks = whole.Checks();
        }
        ASSERT_GT(checks, 2);
        const int n = checks / 2;
        telvtest::RecordingProgress sink;
        sink.RecordIsCanceled(true);
        sink.CancelAfterChecks(n);
        CPluginRunner run = t.make();
        EXPECT_NE(RunOn(run, sink).find("The run was cancelled."), std::string::npos);
        EXPECT_EQ(run.OutputCount(), 0u);
        EXPECT_TRUE(telvtest::NoReportAfterCancel(sink));
    }
}

}  // namespace onebarperrun
