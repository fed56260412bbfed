// The long runs of the topology and distance tools on the host's progress
// sink: the Euclidean and the topological skeleton, the Voronoi distance,
// the distance along one axis, the local Euler number, the simple points, the convexify run and the
// fast and exact Niblack/Sauvola thresholding. Each tool runs through the plug-in
// protocol with a sink under "progress": to its end (its steps arrive, one
// document), and with a sink that cancels after the first step (the run
// stops at the next step and leaves no document). A tool that did not hand
// its sink on, or an algorithm whose check was left out, would go on to its
// end here. The skeleton is also cancelled as each of its stages starts: no
// stage takes a step once the run is cancelled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/ThresholdsDistances/Tools/LinearDistanceTransformationPlugin.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/LocalThresholdPlugins.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/VoronoiEdtPlugin.h"
#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "algpak_zarnlib/Topology/TopologyTools.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/XeloPluginRunner.h"

using namespace TELV;
using telvtest::At;
using xelotest::CPluginRunner;

namespace {

const CSize c_size(24, 18, 12);

// Wavy foreground through the whole box.
std::unique_ptr<CImage> Binary() {
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) {
                const double v = std::sin(0.6 * double(x)) + std::cos(0.5 * double(y)) + std::sin(0.4 * double(z + y));
                At<std::uint8_t>(*img, x, y, z) = v > 0.3 ? 1 : 0;
            }
    return img;
}

// Twelve boxes, each its own label.
std::unique_ptr<CImage> Labels() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) {
                const bool on = x % 6 != 0 && y % 6 != 0 && z > 0 && z < c_size.z - 1;
                At<std::uint8_t>(*img, x, y, z) = !on ? 0 : static_cast<std::uint8_t>(1 + x / 6 + 4 * (y / 6));
            }
    CZarnHeaderTools::SetNumberOfLabels(*img, 13);
    return img;
}

std::unique_ptr<CImage> Grey() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = static_cast<std::uint8_t>((x * 11 + y * 5 + z * 3) & 0xff);
    return img;
}

struct StTool {
    const char* name;
    std::function<CPluginRunner()> make;
    // The algorithm reports steps (the fast thresholding only asks for cancel).
    bool steps = true;
};

CPluginRunner With(std::unique_ptr<CPluginBase> tool, std::unique_ptr<CImage> image,
                   std::vector<std::pair<const char*, CValue*>> params) {
    CPluginRunner run(std::move(tool));
    run.SetImage(std::move(image), std::string("scan"));
    for (auto& [key, value] : params) run.SetParameter(key, value);
    return run;
}

std::vector<StTool> Tools() {
    return {
        {"Euclidean skeleton",
         [] {
             return With(std::make_unique<zarn::CEuclideanSkeletonPlugin>(), Binary(),
                         {{"Neighborhood", new CValueString("N26")}});
         }},
        {"topological skeleton",
         [] {
             return With(std::make_unique<zarn::CTopologicalSkeletonPlugin>(), Binary(),
                         {{"Neighborhood", new CValueString("N26")}});
         }},
        {"Voronoi distance",
         [] {
             return With(std::make_unique<CVoronoiEdtPlugin>(), Binary(),
                         {{"ComputeOn", new CValueString("foreground")},
                          {"EdgeTreatment", new CValueString("")},
                          {"exact_or_squared", new CValueString("exact values")},
                          {"use cylindrical mask", new CValueBool(false)}});
         }},
        {"distance along x",
         [] {
             return With(std::make_unique<CLinearDistanceTransformationPlugin>(), Binary(),
                         {{"direction", new CValueString("x")}});
         }},
        {"local Euler number",
         [] {
             return With(std::make_unique<zarn::CLocalEulerNumberPlugin>(), Binary(),
                         {{"Neighborhood", new CValueString("N26")}});
         }},
        {"simple points",
         [] {
             return With(std::make_unique<zarn::CMarkSimplePointsPlugin>(), Binary(),
                         {{"Neighborhood", new CValueString("N6")}});
         }},
        {"convexify", [] { return With(std::make_unique<zarn::CConvexifyObjectsPlugin>(), Labels(), {}); }},
        {"Niblack",
         [] {
             return With(std::make_unique<CSegmNiblackPlugin>(), Grey(),
                         {{"coefficient", new CValueDouble(0.2)},
                          {"windowsize", new CValueLong(2)},
                          {"usenewimpl", new CValueBool(true)}});
         },
         false},
        {"Sauvola",
         [] {
             return With(std::make_unique<CSegmSauvolaPlugin>(), Grey(),
                         {{"coefficient", new CValueDouble(0.2)},
                          {"windowsize", new CValueLong(2)},
                          {"usenewimpl", new CValueBool(true)}});
         },
         false},
        {"Niblack, exact",
         [] {
             return With(std::make_unique<CSegmNiblackPlugin>(), Grey(),
                         {{"coefficient", new CValueDouble(0.2)},
                          {"windowsize", new CValueLong(2)},
                          {"usenewimpl", new CValueBool(false)}});
         }},
        {"Sauvola, exact",
         [] {
             return With(std::make_unique<CSegmSauvolaPlugin>(), Grey(),
                         {{"coefficient", new CValueDouble(0.2)},
                          {"windowsize", new CValueLong(2)},
                          {"usenewimpl", new CValueBool(false)}});
         }},
    };
}

// Runs the tool with the sink under "progress"; the documents it answered.
std::size_t RunOn(const StTool& t, IProgress& sink) {
    telvtest::StreamCapture quiet(std::cout);
    CPluginRunner run = t.make();
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
    EXPECT_TRUE(run.Run()) << run.Errors();
    return run.OutputCount();
}

TEST(CancelRuns, EveryStepReachesTheHostAndACancelStopsAtTheNextOne) {
    for (const StTool& t : Tools()) {
        SCOPED_TRACE(t.name);
        telvtest::RecordingProgress whole;
        EXPECT_EQ(RunOn(t, whole), 1u);
        if (t.steps) {
            EXPECT_GE(whole.Count("Start"), 1);
            EXPECT_GT(whole.Reports(), 2);
            EXPECT_EQ(whole.Ops().back(), "Finish");

            // The skeletons report their one bar's positions (Set), the others steps.
            telvtest::RecordingProgress cancelled;
            cancelled.CancelAfterReports(1);
            EXPECT_EQ(RunOn(t, cancelled), 0u) << "a cancelled run answered a document";
            EXPECT_EQ(cancelled.Reports(), 2) << "the run did not stop at the step after the cancel";
            EXPECT_EQ(cancelled.Count("Finish"), 0);
        }
        // A sink cancelled from the start: no step, no document.
        telvtest::RecordingProgress at_once;
        at_once.SetCanceled(true);
        EXPECT_EQ(RunOn(t, at_once), 0u);
        EXPECT_EQ(at_once.Count("Step"), 0);
    }
}

// The skeleton's stages (distance map, medial axis, thinning) each ask for
// cancel before their first piece of work. They share one bar of the host,
// so the stages' starts are among its reports: cancelled at any report but
// the full bar at the end, the run reports nothing more and answers nothing.
TEST(CancelRuns, EverySkeletonStageSeesTheCancel) {
    const StTool skeleton = Tools().front();
    telvtest::RecordingProgress whole;
    ASSERT_EQ(RunOn(skeleton, whole), 1u);
    const int reports = whole.Reports();
    ASSERT_GE(reports, 3);
    for (int n = 1; n < reports; ++n) {
        SCOPED_TRACE(n);
        telvtest::RecordingProgress sink;
        sink.CancelAfterReports(n - 1);
        EXPECT_EQ(RunOn(skeleton, sink), 0u);
        EXPECT_EQ(sink.Reports(), n) << "a report after the cancel";
    }
}

// The topological skeleton cancelled at each of its questions in turn: the
// run ends at that question (no step or position is reported after it, no
// bar is finished, a few more questions on the way out at most) and answers
// no document.
TEST(CancelRuns, TheTopologicalSkeletonStopsAtEveryQuestion) {
    // A smaller piece of the wavy foreground keeps the table short.
    const StTool t{"topological skeleton", [] {
        const auto whole = Binary();
        auto image = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(12, 10, 8));
        for (std::int64_t z = 0; z < 8; ++z)
            for (std::int64_t y = 0; y < 10; ++y)
                for (std::int64_t x = 0; x < 12; ++x)
                    At<std::uint8_t>(*image, x, y, z) = At<std::uint8_t>(*whole, x, y, z);
        return With(std::make_unique<zarn::CTopologicalSkeletonPlugin>(), std::move(image),
                    {{"Neighborhood", new CValueString("N26")}});
    }};
    SCOPED_TRACE(t.name);
    telvtest::RecordingProgress whole;
    ASSERT_EQ(RunOn(t, whole), 1u);
    const int checks = whole.Checks();
    ASSERT_GT(checks, 10);
    std::size_t documents = 0;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) { documents = RunOn(t, sink); },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_EQ(documents, 0u);
            EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
            EXPECT_LE(sink.Checks(), n + 6) << "the run went on asking after the cancel";
            for (const std::string& op : sink.OpsAfterCancel())
                EXPECT_NE(op, "Finish") << "a bar was finished after the cancel";
        });
    EXPECT_EQ(cancelled, checks) << "a run ended before the question meant to cancel it";
}

// Without a sink the runs end as before.
TEST(CancelRuns, WithoutASinkTheRunsEnd) {
    CImage labels(*Labels());
    CZarnHeaderTools::SetNumberOfLabels(labels, 13);
    auto binary = Binary();
    EXPECT_NE(zarn::RunEuclideanSkeleton(*binary, "N26", 0, 0.0f), nullptr);
    EXPECT_NE(zarn::RunTopologicalSkeleton(*binary, "N26", 0, 0.0f), nullptr);
    EXPECT_NE(zarn::RunLocalEulerNumber(*binary, "N26"), nullptr);
    EXPECT_NE(zarn::RunMarkSimplePoints(*binary, "N26"), nullptr);
    EXPECT_NE(zarn::RunConvexifyObjects(labels, ""), nullptr);
}

}  // namespace
