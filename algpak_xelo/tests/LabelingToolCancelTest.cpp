// The connected-component tool on the host's sink: uncancelled, its steps add
// up to the total; cancelled after any of its questions, or by a sink that
// turns cancelled after any of its reports (a cancel that comes while the
// last slices are written or the labels narrowed), it ends with the cancel
// and answers no document.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/CLabelingReconstructPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/XeloPluginRunner.h"

namespace labelingtoolcancel {

using namespace TELV;
using xelotest::CPluginRunner;

std::unique_ptr<CImage> Slabs() {
    const CSize size(37, 21, 13);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    std::uint8_t* p = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) *p++ = ((x * 4 + y + z * 8) & 31) >= 16 ? 1 : 0;
    return img;
}

// Runs the tool on the sink; the documents it answered (0 when it left with
// an exception), and whether that exception was the cancel.
std::size_t RunOn(telvtest::RecordingProgress& sink, bool& cancelled) {
    CPluginRunner run(std::make_unique<Xelo::CLabelingReconstructPlugin>());
    run.SetImage(Slabs(), "slabs");
    run.SetParameter("Neighborhood", new CValueString("Neigh_26"));
    run.SetParameter("OnForeground", new CValueBool(true));
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&sink));
    cancelled = false;
    try {
        run.Run();
    } catch (const TELV::CException& e) {
        cancelled = std::string(e.what()).find("cancelled.") != std::string::npos;
        if (!cancelled) ADD_FAILURE() << e.what();
    }
    return run.OutputCount();
}

TEST(LabelingToolCancel, ACancelAtAnyQuestionOrAfterAnyReportLeavesNoDocument) {
    telvtest::RecordingProgress whole;
    bool cancelled = false;
    ASSERT_EQ(RunOn(whole, cancelled), 1u);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(whole.StepsDone(), whole.Total());
    const int checks = whole.Checks(), reports = whole.Reports();
    ASSERT_GT(reports, 6);
    std::size_t outputs = 0;
    const int cancelledRuns = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) { outputs = RunOn(sink, cancelled); },
        [&](telvtest::RecordingProgress& sink, int) {
            EXPECT_EQ(outputs, 0u);
            EXPECT_TRUE(cancelled);
            EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
        });
    EXPECT_EQ(cancelledRuns, checks);
    for (int r = 0; r < reports; ++r) {
        SCOPED_TRACE("report " + std::to_string(r + 1));
        telvtest::RecordingProgress sink;
        sink.CancelAfterReports(r);
        EXPECT_EQ(RunOn(sink, cancelled), 0u) << "a cancelled run answered a document";
        EXPECT_TRUE(cancelled);
        EXPECT_LE(sink.Reports(), r + 2) << "the run went on after the cancel";
    }
}

}  // namespace labelingtoolcancel
