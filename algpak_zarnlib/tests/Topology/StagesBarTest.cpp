// The skeleton, medial-axis and bisector tools run in stages that each start
// their own count (the squared distance map, the axis, the angles, the
// thinnings): on the host's sink they show one bar that only moves forward
// and ends full, moving evenly (no report moves it by more than a bounded
// share, no question once it is full), and a cancel still stops the run at
// the question that answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algpak_zarnlib/Topology/TopologyTools.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/XeloPluginRunner.h"

namespace stagesbar {

using namespace TELV;
using telvtest::At;
using xelotest::CPluginRunner;

// Tilted slabs, 8 voxels across, as the thresholded ramp of the workbench
// makes them.
std::unique_ptr<CImage> Slabs() {
    const CSize size(32, 24, 16);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = ((x * 4 + y + z * 8) & 63) >= 32 ? 1 : 0;
    return img;
}

struct StTool {
    const char* name;
    std::function<std::unique_ptr<CPluginBase>()> make;
    bool neighborhood;  // the tool takes "Neighborhood"
    // Percent of the bar one report may move it by: a fifth, or the part of
    // the stage that reports least often on the slabs.
    double most = 20.0;
};

const StTool c_tools[] = {
    // The Euclidean thinning's 40 % of the bar in two reports on the slabs.
    {"topological skeleton", [] { return std::unique_ptr<CPluginBase>(new zarn::CTopologicalSkeletonPlugin()); }, true,
     25.0},
    // The thinning's 64 % in two reports on the slabs.
    {"Euclidean skeleton", [] { return std::unique_ptr<CPluginBase>(new zarn::CEuclideanSkeletonPlugin()); }, true,
     35.0},
    {"exact medial axis", [] { return std::unique_ptr<CPluginBase>(new zarn::CExactMedialAxisPlugin()); }, false},
    {"exact bisector", [] { return std::unique_ptr<CPluginBase>(new zarn::CExactBisectorPlugin()); }, false},
};

// Runs the tool on the slabs with the sink under "progress"; the documents
// it answered.
std::size_t RunOn(const StTool& t, IProgress& sink) {
    telvtest::StreamCapture quiet(std::cout);
    CPluginRunner run(t.make());
    run.SetImage(Slabs(), std::string("slabs"));
    if (t.neighborhood) run.SetParameter("Neighborhood", new CValueString("N26"));
    run.SetParameter("minRadius", new CValueLong(1));
    run.SetParameter("minAngle", new CValueDouble(0.5));
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
    EXPECT_TRUE(run.Run()) << run.Errors();
    return run.OutputCount();
}

TEST(StagesBar, TheBarOnlyMovesForwardAndEndsFull) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress sink;
        sink.RecordIsCanceled(true);
        EXPECT_EQ(RunOn(t, sink), 1u);
        EXPECT_TRUE(telvtest::OneBarToTheEnd(sink));
        EXPECT_TRUE(telvtest::EvenBar(sink, {.most = t.most}));
    }
}

// Cancelled at the middle one of its questions, the run reports nothing after
// that question, finishes no bar and answers no document.
TEST(StagesBar, ACancelStillStopsTheRun) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress whole;
        ASSERT_EQ(RunOn(t, whole), 1u);
        ASSERT_GT(whole.Checks(), 2);
        const int n = whole.Checks() / 2;
        telvtest::RecordingProgress sink;
        sink.RecordIsCanceled(true);
        sink.CancelAfterChecks(n);
        EXPECT_EQ(RunOn(t, sink), 0u);
        EXPECT_TRUE(telvtest::NoReportAfterCancel(sink));
    }
}

}  // namespace stagesbar
