// The exact medial axis and the exact bisector angles on the host's progress
// sink. Each tool runs through the plug-in protocol with a sink under
// "progress". Uncancelled, every stage it starts (the distance map, the
// scan) reports steps that add up to the stage's total, and it asks no more
// often than once per step and once more. Cancelled after its n-th question,
// for every n the run reaches, it reports no work after that question, asks
// once more at most on its way out, and answers no document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Topology/TopologyTools.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/XeloPluginRunner.h"

using namespace TELV;
using telvtest::At;
using xelotest::CPluginRunner;

namespace exactaxiscancel {

// Slabs of 4 voxels across a small box, as the thresholded ramp of the
// workbench makes them.
std::unique_ptr<CImage> Slabs() {
    const CSize size(20, 14, 10);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = ((x * 4 + y + z * 8) & 31) >= 16 ? 1 : 0;
    return img;
}

struct StTool {
    const char* name;
    std::function<std::unique_ptr<CPluginBase>()> make;
};

const StTool c_tools[] = {
    {"exact medial axis", [] { return std::unique_ptr<CPluginBase>(new zarn::CExactMedialAxisPlugin()); }},
    {"exact bisector", [] { return std::unique_ptr<CPluginBase>(new zarn::CExactBisectorPlugin()); }},
};

std::size_t RunOn(const StTool& t, IProgress& sink) {
    telvtest::StreamCapture quiet(std::cout);
    CPluginRunner run(t.make());
    run.SetImage(Slabs(), std::string("slabs"));
    run.SetParameter("minRadius", new CValueLong(0));
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
    EXPECT_TRUE(run.Run()) << run.Errors();
    return run.OutputCount();
}

TEST(ExactAxisCancel, StagesReportTheirTotalsAndAskOncePerStep) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress whole;
        whole.RecordIsCanceled(true);
        ASSERT_EQ(RunOn(t, whole), 1u);
        // Between two reports the run asks at least once: no piece of work
        // longer than a step goes without a question.
        int unasked = 0, longest = 0;
        for (const auto& c : whole.Calls()) {
            if (c.op == "IsCanceled" || c.op == "Start") unasked = 0;
            else if (c.op == "Step" || c.op == "Set") longest = std::max(longest, ++unasked);
        }
        EXPECT_LE(longest, 1) << "two reports without a question between them";
        // Per Start: the steps (Step adds, Set sets) reach its total.
        int starts = 0;
        std::int64_t total = -1, at = 0, work = 0;
        auto close = [&] {
            if (total >= 0) {
                EXPECT_EQ(at, total) << "stage " << starts << " did not reach its total";
            }
        };
        for (const auto& c : whole.Calls()) {
            if (c.op == "Start") {
                close();
                ++starts;
                total = c.value;
                at = 0;
            } else if (c.op == "Step") {
                at += c.value;
                ++work;
            } else if (c.op == "Set") {
                at = c.value;
                ++work;
            }
        }
        close();
        EXPECT_EQ(starts, 1) << "the distance map and the scan share one bar";
        EXPECT_GE(work, 10 + 14) << "the scan reports a step per slice";
        const int stages = 2;  // the distance map and the scan each ask as they begin
        EXPECT_LE(whole.Checks(), work + stages + 1) << "more questions than steps";
        EXPECT_GE(whole.Checks(), work) << "fewer questions than steps";
        std::string last;
        for (const auto& c : whole.Calls())
            if (c.op != "IsCanceled") last = c.op;
        EXPECT_EQ(last, "Finish");
    }
}

TEST(ExactAxisCancel, ACancelAfterAnyQuestionEndsTheRunThere) {
    for (const StTool& t : c_tools) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress whole;
        ASSERT_EQ(RunOn(t, whole), 1u);
        const int checks = whole.Checks();
        ASSERT_GT(checks, 20);
        std::size_t documents = 0;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) { documents = RunOn(t, sink); },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(documents, 0u) << "a cancelled run answered a document";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
                EXPECT_LE(sink.Checks(), n + 2) << "the run went on asking after the cancel";
                for (const std::string& op : sink.OpsAfterCancel())
                    EXPECT_NE(op, "Finish") << "a bar was finished after the cancel";
            });
        EXPECT_EQ(cancelled, checks) << "a run ended before the question meant to cancel it";
    }
}

}  // namespace exactaxiscancel
