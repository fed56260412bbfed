// Cancel tables of the neighbourhood filters (every FilterType of the filter
// tool) and of shrinking, run through the tools with a recording sink: for
// every question an uncancelled run asks, a run cancelled at that question
// ends there (no further question, no further report, no document), and an
// uncancelled run asks about once per row and reports steps that add up to
// its total.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CFilterOpPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Utils/ImageShrinker.h"

namespace filtershrinkcancel {

using namespace TELV;
using xelotest::CPluginRunner;

// The grey ramp (x * 4 + y + z * 8) & 255.
std::unique_ptr<CImage> Ramp(const CSize& size) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size, CSize(0, 0, 0));
    std::uint8_t* p = img->Buffer().Ptr();
    const std::int64_t nz = size.Dim() == 3 ? size.z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) *p++ = static_cast<std::uint8_t>((x * 4 + y + z * 8) & 255);
    return img;
}

struct StFilter {
    const char* kind;
    int size;
};

CPluginRunner Filter(const StFilter& f, const CSize& size) {
    CPluginRunner run(std::make_unique<Xelo::CFilterOpPlugin>());
    CValueMap settings;
    settings.SetEntry(CValue_Key("FilterType"), new CValueString(f.kind));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(Ramp(size), "ramp");
    run.SetParameter("FilterSize", new CValueLong(f.size));
    run.SetParameter("EdgeTreatment", new CValueString("reflective"));
    if (std::string(f.kind) == "trimmedmean") run.SetParameter("alpha", new CValueDouble(0.2));
    return run;
}

CPluginRunner Shrink(const CSize& size, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Shrinking");
    run.SetImage(Ramp(size), "ramp");
    run.SetParameter("FactorX", new CValueLong(fx));
    run.SetParameter("FactorY", new CValueLong(fy));
    run.SetParameter("FactorZ", new CValueLong(fz));
    return run;
}

// Runs the tool with rec as its sink; the cancel text, empty when it ran through.
std::string RunWith(CPluginRunner& run, telvtest::RecordingProgress& rec) {
    run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&rec));
    try {
        if (!run.Run()) return "failed: " + run.Errors();
    } catch (const TELV::CException& e) {
        return e.what();
    }
    return "";
}

// The table over n: the uncancelled run reports `rows` steps in all with at
// most rows + 1 questions; cancelled at its n-th question for every n it
// asks, the run ends there without a document or a report after it.
void CancelTable(const std::function<CPluginRunner()>& make, std::int64_t rows) {
    int checks = 0;
    {
        CPluginRunner run = make();
        telvtest::RecordingProgress rec;
        ASSERT_EQ(RunWith(run, rec), "");
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(rec.Total(), rows);
        EXPECT_EQ(rec.StepsDone(), rec.Total());
        EXPECT_GE(rec.Checks(), rows);
        EXPECT_LE(rec.Checks(), rows + 1);
        checks = rec.Checks();
    }
    std::string what;
    std::size_t outputs = 0;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& rec) {
            CPluginRunner run = make();
            what = RunWith(run, rec);
            outputs = run.OutputCount();
        },
        [&](telvtest::RecordingProgress& rec, int n) {
            EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
            EXPECT_EQ(outputs, 0u);
            EXPECT_EQ(rec.Checks(), n);
            EXPECT_EQ(rec.Reports(), rec.ReportsAtCancel());
            return !::testing::Test::HasFailure();
        });
    if (!::testing::Test::HasFailure()) {
        EXPECT_EQ(cancelled, checks);
    }
}

TEST(FilterShrinkCancel, EveryFilterKindStopsAtEachQuestion) {
    // 2 x 10 rows of 3-D slices of 6 rows; the separable sizes (mean 7,
    // binomial 5) step per plane of each pass.
    const CSize size(11, 6, 5);
    const StFilter filters[] = {{"mean", 3},        {"binomial", 3},    {"weighted mean 1", 3}, {"weighted mean 2", 3},
                                {"laplace", 3},     {"laplace2", 3},    {"gauss", 3},           {"highpass", 3},
                                {"trimmedmean", 3}, {"median", 3},      {"median", 1}};
    for (const StFilter& f : filters) {
        SCOPED_TRACE(std::string(f.kind) + " " + std::to_string(f.size));
        CancelTable([&] { return Filter(f, size); }, size.y * size.z);
    }
    // Separable: the z pass one step per row (y), the y and x passes one per slice.
    for (const StFilter& f : {StFilter{"mean", 7}, StFilter{"binomial", 5}}) {
        SCOPED_TRACE(std::string(f.kind) + " " + std::to_string(f.size));
        CancelTable([&] { return Filter(f, size); }, size.y + 2 * size.z);
    }
    // A plane: one step per row.
    SCOPED_TRACE("gauss on a plane");
    CancelTable([&] { return Filter({"gauss", 3}, CSize(9, 7)); }, 7);
}

TEST(FilterShrinkCancel, ShrinkingStopsAtEachQuestion) {
    // 12 x 5 x 3 target: one step per target row; the odd row and slice left
    // over are not read.
    CancelTable([] { return Shrink(CSize(25, 11, 7), 2, 2, 2); }, 5 * 3);
    CancelTable([] { return Shrink(CSize(13, 9), 3, 2, 1); }, 4);
}

TEST(FilterShrinkCancel, ACancelledShrinkWritesNoRowAfterTheQuestion) {
    // Target 4 x 6 x 3 (18 rows): at the n-th question the target holds
    // n - 1 finished rows and nothing more; after the cancel at that question
    // it holds exactly what it held then.
    auto source = Ramp(CSize(8, 12, 6));
    std::vector<std::uint8_t> atCancel, after;
    bool thrown = false;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& rec, int n) {
            CImage target(IMAGE_GREY_8, CSize(4, 6, 3), CSize(0, 0, 0));
            std::memset(target.Buffer().Ptr(), 0xEE, 4 * 6 * 3);
            Xelo::CShrinker<Xelo::CShrinkByMean<std::uint8_t>> shrinker(2, 2, 2);
            atCancel.clear();
            rec.OnCheck([&](int k) {
                if (k == n) atCancel.assign(target.Buffer().Ptr(), target.Buffer().Ptr() + 72);
            });
            thrown = false;
            try {
                Xelo::CImageShrinker::Transform(target, *source, shrinker, &rec);
            } catch (const TELV::CException&) {
                thrown = true;
            }
            rec.OnCheck({});
            after.assign(target.Buffer().Ptr(), target.Buffer().Ptr() + 72);
        },
        [&](telvtest::RecordingProgress&, int n) {
            EXPECT_TRUE(thrown) << "a cancelled shrink ended normally";
            ASSERT_EQ(atCancel.size(), 72u);
            EXPECT_EQ(after, atCancel);
            // The first question comes before any work, then one after each row.
            const int written = std::max(0, n - 1) * 4;
            for (int i = 0; i < 72; ++i) EXPECT_EQ(after[static_cast<std::size_t>(i)] != 0xEE, i < written) << i;
        });
    EXPECT_EQ(cancelled, 19);
}

}  // namespace filtershrinkcancel
