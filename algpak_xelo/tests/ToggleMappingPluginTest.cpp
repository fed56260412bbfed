// The tool "togglefilter": the selection rules, the three versions, their
// histories, refusals and traces.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "algpak_xelo/PointOps/LabelOperators.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"
#include "korlib2core/Value/CValuePointer.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

using xelotest::History;

using xelotest::Failure;

// The map is allocated here, and the tests hand it straight to SetParameter. "2dImage" is entered
// only for a non-zero flat, so the default covers a map without that key.
CValueMap* Element(std::vector<int> lengths, int flat = 0) {
    auto* map = new CValueMap();
    auto* v = new CValueVector();
    for (int l : lengths) v->PushBack(new CValueLong(l));
    map->SetEntry(CValue_Key("StructElement"), v);
    if (flat) map->SetEntry(CValue_Key("2dImage"), new CValueLong(flat));
    return map;
}

CPluginRunner Runner(const char* version, std::unique_ptr<CImage> image) {
    CPluginRunner run(std::make_unique<Xelo::CToggleMappingFilterPlugin>());
    CValueMap settings;
    settings.SetEntry(CValue_Key("FunctionTypeS"), new CValueString(version));
    // The version reaches the tool through its settings at Init, not as a parameter, and before
    // the image is set.
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), "Sample");
    return run;
}

TEST(ToggleSelectors, GeneralisedAndNearestRules) {
    struct StRow {
        u8 L, U, v, h, want;
    };
    // With L below U, a value outside the bounds goes to the farther one and a value between them
    // to the nearer one, a tie going to U: 5 gives 20, 25 gives 10, 12 gives 10 and 15 gives 20. A
    // contrast h above the largest difference among value and bounds keeps the value: 5 is 15 away
    // from 20, so 16 keeps it; for 12 the bounds themselves are 10 apart, so 10 still toggles and
    // 11 does not.
    const StRow rows[] = {{10, 20, 5, 0, 20},  {10, 20, 5, 16, 5},  {10, 20, 12, 11, 12}, {10, 20, 12, 10, 10},
                          {20, 10, 15, 0, 15}, {20, 10, 5, 0, 10},  {20, 10, 25, 0, 20},  {10, 20, 15, 0, 20},
                          {10, 20, 25, 0, 10}, {10, 20, 25, 16, 25}};
    // The rows with L = 20 above U = 10 turn the rule round: 15 between them stays, while 5 goes
    // to 10 and 25 to 20, the nearer bound each time.
    for (const StRow& r : rows) {
        Xelo::visitors::CToggleSelector<u8> s{r.h};
        // The selector writes its result into its first argument, so it works on a copy of the
        // row's value. In the message int() makes the bytes print as numbers, not characters.
        u8 v = r.v;
        s(v, r.L, r.U);
        EXPECT_EQ(v, r.want) << int(r.L) << " " << int(r.U) << " " << int(r.v) << " " << int(r.h);
    }
    // 14 is 4 away from 10 and 6 from 20, so it goes to 10; 15 is 5 away from both, and the tie
    // goes to the upper bound.
    Xelo::visitors::CNearerBoundSelector<u8> nearest{0};
    u8 a = 14, b = 15;
    nearest(a, 10, 20);
    nearest(b, 10, 20);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
}

TEST(ToggleMappingPlugin, MorphologicalVersions) {
    // 10 20 14 15 in a row: erosion and dilation over 3 along x.
    for (const char* version : {"erosdila", "openclos"}) {
        // The single listed value fills the whole image. Erosion, dilation, opening and closing
        // leave a constant image as it is, so this loop says nothing about which bound is picked;
        // it pins the history, the trace and the label.
        auto run = Runner(version, telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(6, 1), {7}));
        run.SetParameter("StructElement", Element({3, 1, 0, 0}, 1));
        telvtest::StreamCapture out(std::cout);
        ASSERT_TRUE(run.Run()) << run.Errors();
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(telvtest::Pixels<u8>(run.Output()), std::vector<u8>(6, 7));
        const std::string v = std::string(version) == "erosdila" ? "erosion/dilation" : "opening/closing";
        EXPECT_EQ(History(run.Output()), "togglefilter(" + v + ",se=no description,h=0)");
        // The five trace lines must follow each other in this order without a gap; other text may
        // stand before or after them.
        EXPECT_NE(out.Text().find("\"copy lower\"=copy lower\n\"copy upper\"=copy upper\n\"morphology\"=morphology\n\"" +
                                  v + "\"=" + v + "\n\"toggle!\"=toggle!\n"),
                  std::string::npos)
            << out.Text();
        EXPECT_EQ(run.OutputLabel(), "Sample");
    }
    // Erosion 10 and dilation 20 at 14 give 10, at 15 give 20.
    auto run = Runner("erosdila", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {10, 14, 20}));
    run.SetParameter("StructElement", Element({3}));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(telvtest::Pixels<u8>(run.Output())[1], 10);
    auto run15 = Runner("erosdila", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {10, 15, 20}));
    run15.SetParameter("StructElement", Element({3}));
    ASSERT_TRUE(run15.Run());
    EXPECT_EQ(telvtest::Pixels<u8>(run15.Output())[1], 20);
}

// The contrast is compared with the differences of the values as the number
// given: one above every difference of the type toggles nothing, on 8 bits
// as on 16 (not the contrast taken modulo the type), also beyond 32 bits; a
// fractional contrast stays a whole one, and a NaN is refused.
TEST(ToggleMappingPlugin, ContrastAboveTheTypeTogglesNothing) {
    struct Case {
        const char* what;
        bool wide;  // 16-bit, else 8-bit
        // Each contrast is allocated once in the table and handed over by one SetParameter call,
        // since a case takes just one of the two branches below.
        CValue* contrast;
        std::vector<int> want;
    };
    // Against the bounds 10 and 20 the pixels 5, 12, 25, 15 have largest differences of 15, 10, 15
    // and 10. A contrast up to 10 toggles all four, 11 to 15 only the 5 and the 25, and 16 or more
    // none. That makes 267 on 8 bits and 65536 + 11 on 16 bits telling: taken modulo the type both
    // would be 11 and give 20, 12, 10, 15. Likewise 256, 1e9 and 2^32 would wrap to 0 on 8 bits
    // and toggle everything.
    const Case cases[] = {
        {"u8 2", false, new CValueLong(2), {20, 10, 10, 20}},
        {"u8 11", false, new CValueLong(11), {20, 12, 10, 15}},
        {"u8 255", false, new CValueLong(255), {5, 12, 25, 15}},
        {"u8 256", false, new CValueLong(256), {5, 12, 25, 15}},
        {"u8 267", false, new CValueLong(267), {5, 12, 25, 15}},
        {"u8 1e9", false, new CValueDouble(1e9), {5, 12, 25, 15}},
        {"u8 1e10", false, new CValueDouble(1e10), {5, 12, 25, 15}},
        {"u8 2^32", false, new CValueDouble(4294967296.0), {5, 12, 25, 15}},
        {"u16 2^33", true, new CValueDouble(8589934592.0), {5, 12, 25, 15}},
        {"u8 2.9", false, new CValueDouble(2.9), {20, 10, 10, 20}},  // a whole contrast: 2
        {"u8 -3", false, new CValueDouble(-3.0), {20, 10, 10, 20}},  // none: 0
        {"u16 11", true, new CValueLong(11), {20, 12, 10, 15}},
        {"u16 65536 + 11", true, new CValueLong(65536 + 11), {5, 12, 25, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> got;
        if (c.wide) {
            // The two branches differ only in the pixel type: the bounds need the image's own size
            // and type, or GetData refuses them.
            auto run = Runner("togglegeneralized", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {5, 12, 25, 15}));
            run.SetImageParameter("lower", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {10}));
            run.SetImageParameter("upper", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {20}));
            run.SetParameter("contrast", c.contrast);
            ASSERT_TRUE(run.Run()) << run.Errors();
            for (u16 v : telvtest::Pixels<u16>(run.Output())) got.push_back(v);
        } else {
            auto run = Runner("togglegeneralized", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5, 12, 25, 15}));
            run.SetImageParameter("lower", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {10}));
            run.SetImageParameter("upper", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {20}));
            run.SetParameter("contrast", c.contrast);
            ASSERT_TRUE(run.Run()) << run.Errors();
            for (u8 v : telvtest::Pixels<u8>(run.Output())) got.push_back(v);
        }
        EXPECT_EQ(got, c.want);
    }
    // A NaN contrast is refused naming the parameter, on integer and float images.
    for (const bool flt : {false, true}) {
        SCOPED_TRACE(flt ? "float" : "u8");
        auto run = flt ? Runner("togglegeneralized", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {5}))
                       : Runner("togglegeneralized", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {5}));
        if (flt) {
            run.SetImageParameter("lower", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {10}));
            run.SetImageParameter("upper", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {20}));
        } else {
            run.SetImageParameter("lower", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {10}));
            run.SetImageParameter("upper", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {20}));
        }
        // Ordered comparisons with NaN are false, so no difference of values could be said to
        // reach such a contrast or to miss it.
        run.SetParameter("contrast", new CValueDouble(std::numeric_limits<double>::quiet_NaN()));
        // Update stands outside the capture and must not throw; the refusal is expected from
        // GetData.
        run.Update();
        const std::string failure = Failure([&] { run.GetData(); });
        EXPECT_NE(failure.find("The parameter 'contrast' is NaN: a threshold must be a number."), std::string::npos)
            << failure;
        EXPECT_EQ(run.OutputCount(), 0u);
    }
}

TEST(ToggleMappingPlugin, GeneralisedVersionAndRefusals) {
    auto run = Runner("togglegeneralized", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {5, 12, 25, 15}));
    run.SetImageParameter("lower", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {10}));
    run.SetImageParameter("upper", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {20}));
    run.SetParameter("contrast", new CValueDouble(2.7));
    ASSERT_TRUE(run.Run()) << run.Errors();
    EXPECT_EQ(telvtest::Pixels<u16>(run.Output()), (std::vector<u16>{20, 10, 10, 20}));
    // The pixels above would be the same for any contrast up to 10; it is the history that shows
    // 2.7 cut to 2 and not rounded to 3.
    EXPECT_EQ(History(run.Output()), "togglefilter(h=2)");

    auto flt = Runner("togglegeneralized", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {5}));
    flt.SetImageParameter("lower", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {10}));
    flt.SetImageParameter("upper", telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {20}));
    flt.SetParameter("contrast", new CValueDouble(-3.5));
    ASSERT_TRUE(flt.Run());
    EXPECT_EQ(History(flt.Output()), "togglefilter(h=0)");
    CValueVector mm;
    EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(flt.Output(), "MINMAX", mm));

    // Bounds of another size or type; a missing bound ends without a document.
    auto sized = Runner("togglegeneralized", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5}));
    sized.SetImageParameter("lower", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {10}));
    sized.SetImageParameter("upper", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {20}));
    sized.Update();
    const std::string failure = Failure([&] { sized.GetData(); });
    // Searching backwards from position 0 can match only at the start, so the message has to begin
    // with this text. Only the lower bound is off, 3 x 2 against 2 x 2, and has to be the one
    // named.
    EXPECT_EQ(failure.rfind("ToggleMappingFilterPlugin|Original image and Lower bound image must have same size: ", 0), 0u)
        << failure;
    EXPECT_EQ(sized.OutputCount(), 0u);
    auto typed = Runner("togglegeneralized", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5}));
    typed.SetImageParameter("lower", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {10}));
    // All sizes agree here, so it is the type comparison that has to refuse the 16-bit upper
    // bound.
    typed.SetImageParameter("upper", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {20}));
    typed.Update();
    EXPECT_NE(Failure([&] { typed.GetData(); }).find("Original image and Upper bound image must have same type: "),
              std::string::npos);
    auto missing = Runner("togglegeneralized", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5}));
    missing.SetImageParameter("upper", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {20}));
    missing.Update();
    // A missing bound is not reported as a failure: nothing is thrown, and the output count of 0
    // is what shows it here.
    EXPECT_EQ(Failure([&] { missing.GetData(); }), "");
    EXPECT_EQ(missing.OutputCount(), 0u);

    // Element refusals, unknown versions and the test by type.
    auto bad = Runner("erosdila", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5}));
    // No length is above 1, so the element is refused. This happens already in Update, which is
    // therefore the call under capture.
    bad.SetParameter("StructElement", Element({1, 1, 1}));
    EXPECT_EQ(Failure([&] { bad.Update(); }),
              "ToggleMappingFilterPlugin|This is not a valid structure element for 3d images! \n Please set at least "
              "one element greater than 1.");
    EXPECT_NE(bad.Errors().find("ToggleMappingFilterPlugin catches an TELV::CException \""), std::string::npos);
    auto other = Runner("toggle", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {5}));
    // An unknown version passes both Test and Update; GetData is the first step to refuse it.
    EXPECT_TRUE(other.Test());
    other.Update();
    EXPECT_EQ(Failure([&] { other.GetData(); }), "ToggleMappingFilterPlugin|Invalid toggle version string");
    // The accepted types depend on the version: float is refused for "erosdila" although the
    // generalised version ran on it above, and for binary images it is the other way round.
    EXPECT_FALSE(Runner("erosdila", std::make_unique<CImage>(IMAGE_GREY_F, CSize(2, 2))).Test());
    EXPECT_FALSE(Runner("togglegeneralized", std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(2, 2))).Test());
    EXPECT_TRUE(Runner("erosdila", std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(2, 2))).Test());
}

// Every version on the run's sink (under "progress"): one Start, the steps of
// its copies, operations and selection mapped onto one bar whose reports
// rise to its total, one Finish; cancelled after each question of that run in
// turn, the tool ends with the cancel there, asks no more and hands out no
// document.
TEST(ToggleMappingPlugin, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(40, 30, 4);
    std::vector<u8> v(static_cast<std::size_t>(size.x * size.y * size.z));
    // 37 and the prime 251 share no factor, so 251 pixels in a row hold each value from 0 to 250
    // once; pixel 7, for instance, gets 259 - 251 = 8.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u8>((i * 37) % 251);
    for (const char* version : {"erosdila", "openclos", "togglegeneralized"}) {
        SCOPED_TRACE(version);
        const bool generalized = std::string(version) == "togglegeneralized";
        // Each call builds a fresh tool, image and parameters, so a cancelled run leaves nothing
        // behind for the next. The data holds only a pointer to the sink, which must therefore
        // outlive the returned run.
        auto make = [&](telvtest::RecordingProgress& progress) {
            auto run = Runner(version, telvtest::MakeImage<u8>(IMAGE_GREY_8, size, v));
            if (generalized) {
                run.SetImageParameter("lower", telvtest::MakeImage<u8>(IMAGE_GREY_8, size, {40}));
                run.SetImageParameter("upper", telvtest::MakeImage<u8>(IMAGE_GREY_8, size, {200}));
                run.SetParameter("contrast", new CValueDouble(2.0));
            } else {
                run.SetParameter("StructElement", Element({3, 3, 3}));
            }
            run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
            return run;
        };
        telvtest::StreamCapture quiet(std::cout);
        telvtest::RecordingProgress all;
        {
            auto run = make(all);
            ASSERT_TRUE(run.Run()) << run.Errors();
            ASSERT_EQ(run.OutputCount(), 1u);
        }
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Count("Finish"), 1);
        // The Start asserted above makes the list non-empty, so back() is valid; nothing may be
        // reported after Finish.
        EXPECT_EQ(all.Ops().back(), "Finish");
        EXPECT_EQ(all.StepsDone(), all.Total());
        // Starting at -1 lets the first report be 0. The comparison is strict, so a repeated value
        // fails just as a falling one does.
        std::int64_t last = -1;
        for (const telvtest::ProgressCall& c : all.Calls())
            if (c.op == "Set") {
                EXPECT_GT(c.value, last) << "the bar went back";
                last = c.value;
            }
        EXPECT_GE(all.Count("Set"), 3);
        ASSERT_GE(all.Checks(), 4);
        // The questions counted in the complete run set how many cancelled runs follow. Whichever
        // question ends a run, its sink must not have seen a Finish.
        xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks(), [](telvtest::RecordingProgress& sink, int) {
            EXPECT_EQ(sink.Count("Finish"), 0);
        });
    }
}

}  // namespace
