// The composed morphology operations on one bar: the tool's own (the inner,
// outer and symmetric gradients' kin, the Laplacian, the mid-range, the
// half-opening, the label-wise erosion) and the library's (top hats, the
// gradient, the algebraic opening and closure, the mean; the label-wise
// erosion and the mean are line passes alone). Each starts the sink once,
// moves the bar at every piece and every step of its line passes,
// never back, ends it full and finishes, with the image it makes without a
// sink. Cancelled at each of its questions in turn it throws the run's
// cancel there: no further question or report, no Finish. The tool hands
// its sink to them: a cancelled run leaves no document.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CMorphologyPlugin.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "CancelledRuns.h"
#include "ToolRuns.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"

namespace morphologypieces {

using namespace TELV;

const int c_edge = 6;  // reflective double edge

std::unique_ptr<CImage> Ramp(const IImage::CType& type) {
    const CSize size(24, 18, 10);
    auto img = std::make_unique<CImage>(type, size);
    std::uint8_t* p = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) *p++ = static_cast<std::uint8_t>((x * 13 + y * 7 + z * 29) & 255);
    return img;
}

Xelo::CStructElement Lines3() {
    Xelo::CStructElement e;
    for (int k = 0; k < Xelo::CStructElement::c_nDirections; ++k) e.m_nLength[k] = k < 3 ? 3 : 1;
    e.m_sDescription = "3-voxel lines along x, y, z";
    return e;
}

using COperation = std::function<void(CImage&, IProgress*)>;

struct StOperation {
    const char* name;
    COperation run;
    // Its line passes (3 per erosion or dilation of the three lines) and
    // its other pieces (copies, fills, point-wise combinations).
    int passes, others;

    // The share of the bar one line pass moves it by (a composed operation
    // weighs a pass as four other pieces), in percent: the most a report
    // may move it, give or take a position of the bar's rounding.
    double PassShare() const { return 100.0 * 4 / (4 * passes + others) + 100.0 / CPhaseProgress::c_nBar; }
};

template <class F>
COperation Tool(F f) {
    return [f](CImage& image, IProgress* progress) { f(image, Lines3(), c_edge, progress); };
}

COperation Library(void (Xelo::CMorphology::*op)(CImage&, const Xelo::CStructElement&, int)) {
    return [op](CImage& image, IProgress* progress) {
        Xelo::CMorphology m;
        m.SetProgress(progress);
        (m.*op)(image, Lines3(), c_edge);
    };
}

std::vector<StOperation> Operations() {
    return {
        {"morphgradinner", Tool(&Xelo::MorphGradientInner), 3, 2},
        {"morphgradouter", Tool(&Xelo::MorphGradientOuter), 3, 2},
        {"morphlaplace", Tool(&Xelo::MorphLaplace), 6, 3},
        {"midrange", Tool(&Xelo::MorphMidRange), 6, 2},
        {"halfopening", Tool(&Xelo::MorphHalfOpening), 12, 2},
        {"labelw-erosion", Tool(&Xelo::MorphLabelwiseErosion), 3, 0},
        {"whitetophat", Library(&Xelo::CMorphology::WhiteTopHat), 6, 3},
        {"blacktophat", Library(&Xelo::CMorphology::BlackTopHat), 6, 3},
        {"morphgradient", Library(&Xelo::CMorphology::MorphGradient), 6, 3},
        // A copy of the image, the start value, and per line its copy, its
        // opening (two passes) and the combination.
        {"openingalgeb", Library(&Xelo::CMorphology::OpeningAlgeb), 6, 8},
        {"closurealgeb", Library(&Xelo::CMorphology::ClosureAlgeb), 6, 8},
        {"morphmean", Library(&Xelo::CMorphology::Mean), 3, 0},
    };
}

TEST(MorphologyPieces, OneBarOverThePiecesAndEveryQuestionEndsTheRun) {
    for (const StOperation& op : Operations()) {
        SCOPED_TRACE(op.name);
        auto plain = Ramp(IMAGE_GREY_8);
        op.run(*plain, nullptr);

        auto image = Ramp(IMAGE_GREY_8);
        telvtest::RecordingProgress all;
        all.RecordIsCanceled(true);
        op.run(*image, &all);
        EXPECT_EQ(telvtest::BufferByteVector(*image), telvtest::BufferByteVector(*plain)) << "the sink changed the result";
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Calls().front().op, "IsCanceled");
        EXPECT_EQ(all.Count("Finish"), 1);
        EXPECT_EQ(all.Ops().back(), "Finish");
        EXPECT_EQ(all.StepsDone(), all.Total());
        // Composed operations set positions of the bar, the single passes
        // (label-wise erosion, mean) step: either way each report moves it on.
        std::int64_t last = 0;
        int reports = 0;
        for (const telvtest::ProgressCall& c : all.Calls()) {
            if (c.op != "Set" && c.op != "Step") continue;
            const std::int64_t at = c.op == "Set" ? c.value : last + c.value;
            EXPECT_GT(at, last) << "the bar stood or went back";
            last = at;
            ++reports;
        }
        EXPECT_GT(reports, 2);
        EXPECT_EQ(last, all.Total());
        // Every piece asks before it begins, every step of a pass after it:
        // a question comes between any two reports, and no report moves the
        // bar by more than a line pass.
        EXPECT_EQ(all.MostReportsWithoutAQuestion(), 1);
        EXPECT_TRUE(telvtest::EvenBar(all, {.most = op.PassShare()}));

        std::unique_ptr<CImage> part;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) {
                part = Ramp(IMAGE_GREY_8);
                what.clear();
                try {
                    op.run(*part, &sink);
                } catch (const TELV::CException& e) {
                    what = e.what();
                }
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
                EXPECT_EQ(sink.Checks(), n) << "asked again";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "reported after the cancel";
                EXPECT_EQ(sink.Count("Finish"), 0);
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

xelotest::CPluginRunner HalfOpening() {
    return xelotest::LineMorphology("halfopening", Ramp(IMAGE_GREY_8), "ramp");
}

TEST(MorphologyPieces, TheToolHandsItsSinkToTheComposedOperations) {
    telvtest::RecordingProgress all;
    {
        xelotest::CPluginRunner run = HalfOpening();
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&all));
        ASSERT_TRUE(run.Run()) << run.Errors();
        EXPECT_EQ(run.OutputCount(), 1u);
    }
    EXPECT_EQ(all.Total(), CPhaseProgress::c_nBar);
    EXPECT_EQ(all.StepsDone(), all.Total());
    ASSERT_GT(all.Checks(), 4);
    for (int n : {2, all.Checks() / 2, all.Checks() - 1}) {
        SCOPED_TRACE("cancelled at question " + std::to_string(n));
        xelotest::ExpectCancelledAtQuestion(HalfOpening(), n);
    }
}

}  // namespace morphologypieces
