// The local thresholding tools: both paths, the parameter intake and its
// errors (a wrong kind never leaves an earlier document to run on), the
// answer document, the histories, the error line and the Sauvola timing line.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "ZarnThresholdsDistances/ExactThresholders.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/LocalThresholdPlugins.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/RecordingProgress.h"
#include "korlib2core/Value/CValuePointer.h"

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::Failure;
using xelotest::History;

namespace {

// Drives the Niblack and Sauvola tools through the plug-in protocol: Test accepts or refuses the
// input, Update takes in image and parameters, and GetData thresholds and writes the answer under
// "output". Most tests let the runner's Run do all of this, while some call the steps singly to
// look at the state between them. The exact path is compared voxel by voxel with the thresholder
// classes, the fast path by type, size, history and its progress reports. Both tools take the same
// three parameters, so one loop over a flag can cover them. The images are deterministic, which
// lets a test rebuild an input it has already given away.
std::unique_ptr<CImage> Ramp8(const CSize& size) {
    std::vector<std::uint8_t> v;
    for (std::uint64_t i = 0; i < size.Volume(); ++i) v.push_back(static_cast<std::uint8_t>((i * 37 + i / 7 * 11) % 256));
    return MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
}

CPluginRunner Runner(bool sauvola) {
    if (sauvola) return CPluginRunner(std::make_unique<CSegmSauvolaPlugin>());
    return CPluginRunner(std::make_unique<CSegmNiblackPlugin>());
}

// The value kinds matter as much as the names: a long coefficient or a double window size is
// refused, as ParameterErrors shows, so w goes in as a long and k as a double.
void SetAll(CPluginRunner& run, double k, int w, bool fast) {
    run.SetParameter("coefficient", new CValueDouble(k));
    run.SetParameter("windowsize", new CValueLong(w));
    run.SetParameter("usenewimpl", new CValueBool(fast));
}

}  // namespace

// Both tools, both paths: the exact path gives the exact thresholder's mask,
// the fast one a binary image of the input's size; histories and labels.
TEST(ThresholdTools, PathsHistoriesAndLabels) {
    telvtest::StreamCapture quiet(std::cout);
    for (bool sauvola : {false, true})
        for (bool fast : {true, false}) {
            CPluginRunner run = Runner(sauvola);
            run.SetImage(Ramp8(CSize(9, 8, 3)), std::nullopt);
            SetAll(run, 0.3, 2, fast);
            ASSERT_TRUE(run.Run()) << sauvola << fast;
            ASSERT_EQ(run.OutputCount(), 1u);
            const CImage& out = run.Output();
            EXPECT_TRUE(out.Type() == IMAGE_BINARY_FG);
            EXPECT_TRUE(out.Size() == CSize(9, 8, 3));
            EXPECT_EQ(run.OutputLabel(), sauvola ? "Sauvola" : "Niblack");
            // The history shows the coefficient in short decimal form, although the tool keeps it
            // as a float.
            EXPECT_EQ(History(out), std::string(sauvola ? "Sauvola" : "Niblack") + "(w=2,c=0.3)");
            if (!fast) {
                // The first image was moved into the runner, so the same ramp is built again for
                // the reference.
                auto in = Ramp8(CSize(9, 8, 3));
                CImage want(IMAGE_BINARY_FG, in->Size());
                // The reference gets 0.3f because the tool holds its coefficient in single
                // precision. The masks are compared for equality, and a threshold computed from
                // the double could differ at a borderline voxel.
                if (sauvola)
                    CSauvolaThresholder<std::uint8_t>(2, 0.3f).Threshold(*in, want);
                else
                    CNiblackThresholder<std::uint8_t>(2, 0.3f).Threshold(*in, want);
                EXPECT_EQ(Pixels<std::uint8_t>(out), Pixels<std::uint8_t>(want));
            }
        }
    // Defaults, and a label taken from the document.
    CPluginRunner run = Runner(false);
    // No parameter is set here, and the tool runs on window 5 and coefficient -0.2. That differs
    // from an empty "parameters" map, which is an error.
    run.SetImage(Ramp8(CSize(5, 5)), std::string("scan"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.OutputLabel(), "scan");
    EXPECT_EQ(History(run.Output()), "Niblack(w=5,c=-0.2)");
}

TEST(ThresholdTools, TestParametersTable) {
    // Each given dimension needs an extent of at least 2. CSize(4, 4) passes as a plane, while
    // CSize(4, 4, 1) names a third extent of 1 and is refused. Float images pass this test
    // although the exact path later refuses them, because Test answers for the image and not for
    // the chosen path.
    const struct {
        const char* name;
        const IImage::CType* type;
        CSize size;
        bool want;
    } cases[] = {
        {"binary", &IMAGE_BINARY_FG, CSize(4, 4), false}, {"1-D", &IMAGE_GREY_8, CSize(8), false},
        {"x extent 1", &IMAGE_GREY_8, CSize(1, 4), false}, {"y extent 1", &IMAGE_GREY_16, CSize(4, 1), false},
        {"z extent 1", &IMAGE_GREY_8, CSize(4, 4, 1), false}, {"2x2 8", &IMAGE_GREY_8, CSize(2, 2), true},
        {"2x2 16", &IMAGE_GREY_16, CSize(2, 2), true}, {"2x2 32", &IMAGE_GREY_32, CSize(2, 2), true},
        {"2x2 float", &IMAGE_GREY_F, CSize(2, 2), true}, {"double", &IMAGE_GREY_D, CSize(2, 2), false},
    };
    for (bool sauvola : {false, true})
        for (const auto& c : cases) {
            CPluginRunner run = Runner(sauvola);
            run.SetImage(std::make_unique<CImage>(*c.type, c.size));
            EXPECT_EQ(run.Test(), c.want) << c.name;
        }
    // Without an image Test has to answer false, not throw.
    CPluginRunner none = Runner(false);
    EXPECT_FALSE(none.Test());
}

// A "parameters" map needs all three keys with their kinds; a failed update
// leaves the tool without a document, so GetData refuses instead of running
// on the earlier one.
TEST(ThresholdTools, ParameterErrors) {
    // The values are created once with the table, and each is handed to a single run, so a row
    // cannot be used twice. The missing-key rows fix the order of the checks: with nothing given,
    // the coefficient is reported first, then the window size, then the switch. In the wrong-kind
    // rows the other two entries are valid, so the message can come from one key alone.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, CValue*>> params;
        std::string want;
    } cases[] = {
        {"none", {}, "SegmNiblackPlugin|No parameter coefficient specified"},
        {"no window", {{"coefficient", new CValueDouble(0.1)}, {"usenewimpl", new CValueBool(true)}},
         "SegmNiblackPlugin|No parameter windowsize specified"},
        {"no impl", {{"coefficient", new CValueDouble(0.1)}, {"windowsize", new CValueLong(2)}},
         "SegmNiblackPlugin|No parameter usenewimpl specified"},
        {"long coefficient",
         {{"coefficient", new CValueLong(1)}, {"windowsize", new CValueLong(2)}, {"usenewimpl", new CValueBool(true)}},
         "SegmNiblackPlugin|Parameter coefficient is not a double value"},
        {"double window",
         {{"coefficient", new CValueDouble(1)}, {"windowsize", new CValueDouble(2)}, {"usenewimpl", new CValueBool(true)}},
         "SegmNiblackPlugin|Parameter windowsize is not a long value"},
        {"text impl",
         {{"coefficient", new CValueDouble(1)}, {"windowsize", new CValueLong(2)}, {"usenewimpl", new CValueString("yes")}},
         "SegmNiblackPlugin|Parameter usenewimpl is not a bool value"},
    };
    for (const auto& c : cases) {
        CPluginRunner run = Runner(false);
        run.SetImage(Ramp8(CSize(6, 6)));
        ASSERT_TRUE(run.Run());  // a first run remembers a document
        run.ClearParameters();
        // The map is put back empty so that the row "none" also has a "parameters" entry; without
        // one the tool could fall back to its defaults and not fail.
        run.Data().SetEntry(CValue_Key("parameters"), new CValueMap());
        for (const auto& [key, value] : c.params) run.SetParameter(key, value);
        EXPECT_EQ(Failure([&] { run.Update(); }), c.want) << c.name;
        // The cast holds because Runner(false) creates exactly this class.
        auto& plugin = static_cast<CSegmNiblackPlugin&>(run.Plugin());
        // Settings are taken over all or none. In the row "no impl" a valid 0.1 and 2 are read
        // before the switch turns out to be missing, yet the tool must still hold -0.2 and 5.
        EXPECT_EQ(plugin.Coefficient(), -0.2f) << c.name;
        EXPECT_EQ(plugin.WindowSize(), 5) << c.name;
        EXPECT_EQ(Failure([&] { run.GetData(); }), "SegmNiblackPlugin|No focused image to threshold.") << c.name;
        // The one output is that of the first run; the refused GetData must not add another.
        EXPECT_EQ(run.OutputCount(), 1u) << c.name;
    }
}

TEST(ThresholdTools, RunFailuresAndTheirLines) {
    // The exact path refuses float images, after writing its line.
    for (bool sauvola : {false, true}) {
        const std::string name = sauvola ? "Sauvola" : "Niblack";
        CPluginRunner run = Runner(sauvola);
        // A float image gets through Test, so the refusal comes from the run itself and the error
        // line is written on the way out.
        run.SetImage(std::make_unique<CImage>(IMAGE_GREY_F, CSize(4, 4)));
        SetAll(run, 0.2, 1, false);
        telvtest::StreamCapture quiet(std::cout);
        EXPECT_EQ(Failure([&] { run.Run(); }), "Segm" + name + "Plugin|nonfast " + name +
                                                   " implementation supports only image types 8bit and 16bit integer.");
        EXPECT_EQ(run.Errors().rfind("Segm" + name + "Plugin caught an TELV::CException: ", 0), 0u) << run.Errors();
        EXPECT_EQ(run.OutputCount(), 0u);
    }
    // A negative window size is refused before anything runs.
    CPluginRunner run = Runner(false);
    run.SetImage(Ramp8(CSize(4, 4)));
    // The fast path is chosen here, so the check on the window size cannot be left to the exact
    // thresholders.
    SetAll(run, 0.2, -1, true);
    EXPECT_EQ(Failure([&] { run.Run(); }),
              "SegmNiblackPlugin|Invalid window size -1: it must not be negative.");
}

TEST(ThresholdTools, SauvolaFollowsInputAndTimesItsRun) {
    CPluginRunner run = Runner(true);
    run.SetImage(Ramp8(CSize(6, 5)));
    for (bool fast : {true, false}) {
        SetAll(run, 0.5, 1, fast);
        // A new capture for each pass holds the text of that run alone. With one capture for both,
        // the line of the first pass would still be there during the second.
        telvtest::StreamCapture out(std::cout);
        ASSERT_TRUE(run.Run());
        EXPECT_NE(out.Text().find(fast ? "NEW Sauvola: " : "OLD Sauvola: "), std::string::npos) << out.Text();
    }
    // "input" without "documents": the value model's error, not a quiet run
    // on the earlier document.
    run.Data().SetEntry(CValue_Key("input"), new CValueMap());
    EXPECT_EQ(Failure([&] { run.Update(); }), "TELV::CValueContainerBase::LastContainer|Missing element at subkey 'documents'!");
}

// The answer replaces whatever "output" held.
TEST(ThresholdTools, AnswerReplacesOutput) {
    CPluginRunner run = Runner(false);
    run.SetImage(Ramp8(CSize(4, 4)));
    ASSERT_TRUE(run.Test());
    run.Update();
    CValueMap& data = run.Data();
    data.SetEntry(CValue_Path("output/views/create"), new CValueString("other tool"));
    run.Plugin().GetData(data);
    const CValueMap* output = data.Entry(CValue_Key("output"))->Map();
    EXPECT_FALSE(output->HasEntry(CValue_Key("views")));
    CValueMap* document = UnwrapPointer<CValueMap>(data.Entry(CValue_Path("output/documents/add/0")));
    ASSERT_NE(document, nullptr);
    // The entry goes first and the document after it, so the data never holds a pointer to a
    // deleted map.
    data.RemoveEntry(CValue_Key("output"));
    delete document;  // adopted
}

// The fast path on the run's sink (under "progress"): one Start, steps that
// add up to its total, one Finish; cancelled after each question of that run
// in turn, the tool asks no more and hands out no document.
TEST(ThresholdTools, TheFastPathReportsAndEveryQuestionEndsItWithoutADocument) {
    for (bool sauvola : {false, true}) {
        SCOPED_TRACE(sauvola ? "Sauvola" : "Niblack");
        auto make = [&](telvtest::RecordingProgress& progress) {
            CPluginRunner run = Runner(sauvola);
            // 140 rows split into blocks of 64, 64 and 12, so the last block is a short one. Three
            // slices of three blocks give the 9 steps expected below.
            run.SetImage(Ramp8(CSize(9, 140, 3)));
            SetAll(run, sauvola ? 0.5 : -0.2, 2, true);
            // The data holds just the address of the sink, so the sink has to outlive the runner.
            // That is why it is passed in by reference and declared outside the runner's scope.
            run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
            return run;
        };
        telvtest::StreamCapture quiet(std::cout);
        telvtest::RecordingProgress all;
        {
            CPluginRunner run = make(all);
            ASSERT_TRUE(run.Run());
            ASSERT_EQ(run.OutputCount(), 1u);
        }
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), 3 * 3);  // three blocks of 64 rows in each of three slices
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Count("Finish"), 1);
        // One question more than there are steps: 10 for the 9 blocks.
        EXPECT_EQ(all.Checks(), all.Total() + 1);
        // Declared outside both callbacks, because the first fills it in and the second, called
        // after the run, reads it.
        std::size_t outputs = 0;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) {
                // Each cancelled run gets a fresh runner, so the output count starts at 0 and
                // nothing carries over from the run before.
                CPluginRunner run = make(sink);
                run.Run();
                outputs = run.OutputCount();
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(sink.Checks(), n) << "asked again after the question";
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_EQ(outputs, 0u) << "a document of a cancelled run";
            });
        // All 10 questions of the full run must have been used for a cancel; a smaller count would
        // mean that a run ended before its question came up.
        EXPECT_EQ(cancelled, all.Checks());
    }
}
