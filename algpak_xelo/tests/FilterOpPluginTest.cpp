// The tool "FilterOp": settings, refusals with their texts, histories, labels,
// carried attributes and the 2-D window.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algpak_xelo/CFilterOpPlugin.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;

struct StSettings {
    const char* kind;
    int size;
    const char* edge;
    std::optional<double> alpha = std::nullopt;
};

CPluginRunner Runner(std::unique_ptr<CImage> image, const StSettings& s,
                     std::optional<std::string> label = std::string("Sample")) {
    CPluginRunner run(std::make_unique<Xelo::CFilterOpPlugin>());
    CValueMap settings;
    settings.SetEntry(CValue_Key("FilterType"), new CValueString(s.kind));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), std::move(label));
    run.SetParameter("FilterSize", new CValueLong(s.size));
    run.SetParameter("EdgeTreatment", new CValueString(s.edge));
    if (s.alpha) run.SetParameter("alpha", new CValueDouble(*s.alpha));
    return run;
}

std::unique_ptr<CImage> Grey8(const CSize& size, std::vector<u8> values) {
    return telvtest::MakeImage<u8>(IMAGE_GREY_8, size, values);
}

using xelotest::History;

using xelotest::Failure;

Xelo::CFilterOpPlugin& Tool(CPluginRunner& run) { return static_cast<Xelo::CFilterOpPlugin&>(run.Plugin()); }

TEST(FilterOpPlugin, HistoriesLabelsAndSetup) {
    struct StRow {
        StSettings s;
        const char* history;
    };
    const StRow rows[] = {
        {{"mean", 3, "embedded"}, "filtmean(3,EMB) "},
        {{"mean", 7, "periodic"}, "filtmean(7,PER) "},
        {{"binomial", 5, "reflective"}, "filtbin(5,REFL) "},
        {{"trimmedmean", 3, "periodic", 0.25}, "filtatm(0.25,3,PER) "},
        {{"trimmedmean", 3, "periodic", 1.0 / 3.0}, "filtatm(0.333333,3,PER) "},
        {{"median", 5, "reflective double edge"}, "filtmed(5,RDE) "},
        {{"laplace2", 3, "embedded"}, "filtlap2(3,EMB) "},
        {{"highpass", 3, "embedded"}, "filthp(3,EMB) "},
    };
    for (const StRow& r : rows) {
        auto run = Runner(Grey8(CSize(8, 7, 6), {10, 20, 30, 40, 50}), r.s);
        ASSERT_TRUE(run.Run()) << r.history;
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(History(run.Output()), r.history);
        EXPECT_EQ(Tool(run).History(), r.history);
        EXPECT_EQ(run.OutputLabel(), "Sample");
    }
    auto unlabelled = Runner(Grey8(CSize(8, 7, 6), {1}), {"mean", 3, "embedded"}, std::nullopt);
    ASSERT_TRUE(unlabelled.Run());
    EXPECT_EQ(unlabelled.OutputLabel(), "FilterOutput");

    CValueMap setup;
    unlabelled.Plugin().GetPluginSetup(setup);
    EXPECT_STREQ(setup.Entry("Version")->String().c_str(), "version 1.0.0");
}

TEST(FilterOpPlugin, SettingsAndTheirRefusals) {
    Xelo::CFilterOpPlugin tool;
    CValueMap none;
    EXPECT_EQ(Failure([&] { tool.Init(nullptr, none); }), "FilterOpPlugin|No FilterType specified ");
    CValueMap wrongKind;
    wrongKind.SetEntry(CValue_Key("FilterType"), new CValueLong(3));
    EXPECT_EQ(Failure([&] { tool.Init(nullptr, wrongKind); }), "FilterOpPlugin|No FilterType specified ");

    // An even size is stored, refused, and the focused document of the same map is not recorded.
    auto run = Runner(Grey8(CSize(5, 5, 5), {7}), {"trimmedmean", 3, "periodic", 0.25});
    run.Update();
    EXPECT_DOUBLE_EQ(Tool(run).Alpha(), 0.25);
    for (int even : {4, 0, -2}) {
        run.SetParameter("FilterSize", new CValueLong(even));
        EXPECT_EQ(Failure([&] { run.Update(); }),
                  "FilterOpPlugin|Even filter sizes are not supported.\n Please choose an odd value ");
        EXPECT_EQ(Tool(run).FilterSize(), even);
        EXPECT_DOUBLE_EQ(Tool(run).Alpha(), 0.25);
        EXPECT_EQ(Tool(run).EdgeTreatment(), "periodic");
    }
    // -3 passes the tool; the visitor refuses it at the run.
    run.SetParameter("FilterSize", new CValueLong(-3));
    run.Update();
    EXPECT_EQ(Tool(run).FilterSize(), -3);
    // "parameters" without "alpha" resets alpha; a string size counts as absent.
    run.ClearParameters();
    run.SetParameter("FilterSize", new CValueString("5"));
    run.Update();
    EXPECT_EQ(Tool(run).FilterSize(), -3);
    EXPECT_DOUBLE_EQ(Tool(run).Alpha(), 0.0);
}

TEST(FilterOpPlugin, RunRefusalsLeaveNoOutput) {
    struct StRow {
        const IImage::CType* type;
        StSettings s;
        const char* message;
    };
    const StRow rows[] = {
        {&IMAGE_GREY_8, {"mean", 3, "REFL"}, "Invalid edge treatment id "},
        {&IMAGE_GREY_8, {"mean", 3, "Reflective"}, "Invalid edge treatment id "},
        {&IMAGE_GREY_32, {"mean", 3, "REFL"}, "Invalid image type"},
        {&IMAGE_GREY_F, {"mean", 3, "embedded"}, "Invalid image type"},
        {&IMAGE_GREY_8, {"Mean", 3, "embedded"}, "Wrong FilterType parameter: FilterType not supported "},
    };
    for (const StRow& r : rows) {
        CPluginRunner run = Runner(std::make_unique<CImage>(*r.type, CSize(6, 6, 6)), r.s);
        run.Update();
        EXPECT_EQ(Failure([&] { run.GetData(); }), std::string("FilterOpPlugin|") + r.message);
        EXPECT_EQ(run.OutputCount(), 0u);
        EXPECT_NE(run.Errors().find("FilterOpPlugin catches an TELV::CException \"FilterOpPlugin: "), std::string::npos)
            << run.Errors();
    }
    // Library refusals arrive converted after one line on the standard error stream.
    struct StLib {
        StSettings s;
        const char* message;
    };
    const StLib libs[] = {
        {{"gauss", 5, "embedded"}, "GaussFilter of size 5 not supported "},
        {{"mean", 1, "embedded"}, "Nonseparable MeanFilter of size 1 not supported "},
        {{"mean", 3, "no edge treatment"}, "::ReflectiveDoubledEdge "},
        {{"mean", 7, "no edge treatment"}, "EEdgeTreatment::NoEdgeTreatment not supported "},
        {{"mean", 3, "plus sampling"}, "Wrong edge treatment parameter: edge treatment not supported"},
        {{"trimmedmean", 3, "embedded", 0.51}, "TrimmedMean parameter alpha not in [0.0,0.5] "},
        {{"median", -3, "embedded"}, "Median Filter of size -3 not supported "},
        {{"binomial", 33, "embedded"}, "Filter of size 33 not supported, the largest size is 31 "},
    };
    for (const StLib& l : libs) {
        auto run = Runner(Grey8(CSize(9, 9, 9), {3, 200}), l.s);
        run.Update();
        std::string failure = Failure([&] { run.GetData(); });
        EXPECT_EQ(failure.rfind("FilterOpPlugin|Function 'Xelo::", 0), 0u) << failure;
        EXPECT_GE(failure.size(), std::string(l.message).size());
        EXPECT_EQ(failure.substr(failure.size() - std::string(l.message).size()), l.message) << failure;
        EXPECT_EQ(run.OutputCount(), 0u);
        EXPECT_EQ(run.Errors().rfind("FilterOpPlugin catches an Xelo::CException \"Function 'Xelo::", 0), 0u)
            << run.Errors();
        // The input is never changed.
        EXPECT_EQ(telvtest::At<u8>(*run.Image(), 0, 0, 0), 3);
    }
}

// What a dialog offers for each kind is what runs: every offered size that
// the table names runs, the odd size below the offer is refused, and so is
// the one above it where the filter has a largest size.
TEST(FilterOpPlugin, DeclaredSizesAreTheSizesThatRun) {
    const struct {
        const char* kind;
        int min, max;
        std::vector<int> runs;
        bool largest;  // the filter refuses sizes above max
    } kinds[] = {
        {"mean", 3, 99, {3, 5, 7}, false},       {"binomial", 3, 31, {3, 5, 31}, true},
        {"weighted mean 1", 3, 3, {3}, true},    {"weighted mean 2", 3, 3, {3}, true},
        {"laplace", 3, 3, {3}, true},            {"laplace2", 3, 3, {3}, true},
        {"gauss", 3, 3, {3}, true},              {"highpass", 3, 3, {3}, true},
        {"trimmedmean", 3, 3, {3}, true},        {"median", 1, 99, {1, 3, 5}, false},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto probe = Runner(Grey8(CSize(9, 9, 9), {3, 200}), {k.kind, 3, "reflective"});
        const TELV::CToolParamBase* size = Tool(probe).Parameter("FilterSize");
        ASSERT_NE(size, nullptr);
        ASSERT_TRUE(size->HasRange());
        EXPECT_EQ(size->Range().min, k.min);
        EXPECT_EQ(size->Range().max, k.max);
        EXPECT_EQ(size->Step(), 2);
        EXPECT_FALSE(size->Checked());
        for (int n : k.runs) {
            auto run = Runner(Grey8(CSize(9, 9, 9), {3, 200}), {k.kind, n, "reflective"});
            run.Update();
            EXPECT_NO_THROW(run.GetData()) << n;
            EXPECT_EQ(run.OutputCount(), 1u) << n;
        }
        std::vector<int> refused = {k.min - 2};
        if (k.largest) refused.push_back(k.max + 2);
        for (int n : refused) {
            auto run = Runner(Grey8(CSize(9, 9, 9), {3, 200}), {k.kind, n, "reflective"});
            run.Update();
            EXPECT_THROW(run.GetData(), TELV::CException) << n;
        }
    }
    // The edge treatments offered are the four that run.
    auto probe = Runner(Grey8(CSize(9, 9, 9), {3, 200}), {"mean", 3, "reflective"});
    const TELV::CToolParamBase* edges = Tool(probe).Parameter("EdgeTreatment");
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->Choices(), (std::vector<std::string>{"embedded", "periodic", "reflective", "reflective double edge"}));
    for (const std::string& e : edges->Choices()) {
        auto run = Runner(Grey8(CSize(9, 9, 9), {3, 200}), {"mean", 3, e.c_str()});
        run.Update();
        EXPECT_NO_THROW(run.GetData()) << e;
    }
}

TEST(FilterOpPlugin, TestParametersByTypeKindAndDimension) {
    struct StRow {
        const IImage::CType* type;
        CSize size;
        const char* kind;
        bool accepted;
    };
    const StRow rows[] = {
        {&IMAGE_GREY_8, CSize(4, 4, 4), "mean", true},      {&IMAGE_GREY_16, CSize(4, 4), "gauss", true},
        {&IMAGE_GREY_8, CSize(4, 4, 4), "Mean", true},      {&IMAGE_BINARY_FG, CSize(4, 4, 4), "median", true},
        {&IMAGE_BINARY_FG, CSize(4, 4, 4), "mean", false},  {&IMAGE_GREY_32, CSize(4, 4, 4), "mean", false},
        {&IMAGE_GREY_F, CSize(4, 4, 4), "median", false},   {&IMAGE_GREY_8, CSize(4), "mean", false},
    };
    for (const StRow& r : rows) {
        auto run = Runner(std::make_unique<CImage>(*r.type, r.size), {r.kind, 3, "embedded"});
        EXPECT_EQ(run.Test(), r.accepted) << r.kind;
    }
    // Binary images run through the 8-bit filters of any kind and stay binary.
    auto binary = Runner(telvtest::MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 5, 5), {1}), {"mean", 3, "periodic"});
    binary.Update();
    binary.GetData();
    ASSERT_EQ(binary.OutputCount(), 1u);
    EXPECT_EQ(binary.Output().Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(telvtest::At<u8>(binary.Output(), 2, 2, 2), 1);
}

TEST(FilterOpPlugin, MedianCarriesLabelsAndDistanceOthersDoNot) {
    for (const char* kind : {"median", "mean"}) {
        auto image = Grey8(CSize(6, 6, 6), {1, 2, 3});
        CZarnHeaderTools::SetNumberOfLabels(*image, 3);
        CZarnHeaderTools::SetMaxDistance(*image, 4.5);
        auto run = Runner(std::move(image), {kind, 3, "reflective double edge"});
        ASSERT_TRUE(run.Run());
        std::uint64_t labels = 0;
        double distance = 0;
        const bool median = std::string(kind) == "median";
        EXPECT_EQ(CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels), median) << kind;
        EXPECT_EQ(CZarnHeaderTools::GetMaxDistance(run.Output(), distance), median) << kind;
        if (median) {
            EXPECT_EQ(labels, 3u);
            EXPECT_DOUBLE_EQ(distance, 4.5);
        }
    }
}

// A 2-D image is filtered with the 2-D window: a uniform image keeps its
// value inside under every in-plane smoothing, also with zeros beyond the
// border (a cubic window would take two empty planes into the median and the
// mean and blank or darken the image).
TEST(FilterOpPlugin, TwoDimensionalImagesGetAPlanarWindow) {
    struct StRow {
        StSettings s;
        u8 inside;
    };
    const StRow rows[] = {
        {{"median", 3, "embedded"}, 200}, {{"median", 5, "embedded"}, 200}, {{"mean", 3, "embedded"}, 200},
        {{"mean", 5, "embedded"}, 200},   {{"binomial", 3, "embedded"}, 200}, {{"gauss", 3, "embedded"}, 200},
        {{"laplace", 3, "embedded"}, 0},  {{"laplace2", 3, "embedded"}, 100}, {{"trimmedmean", 3, "embedded", 0.2}, 200},
    };
    for (const StRow& r : rows) {
        auto run = Runner(Grey8(CSize(9, 9), {200}), r.s);
        ASSERT_TRUE(run.Run()) << r.s.kind;
        EXPECT_EQ(telvtest::At<u8>(run.Output(), 4, 4), r.inside) << r.s.kind << " " << r.s.size;
    }
    // The corner under the embedded 3x3 mean: 4 of 9 cells inside.
    auto corner = Runner(Grey8(CSize(9, 9), {90}), {"mean", 3, "embedded"});
    ASSERT_TRUE(corner.Run());
    EXPECT_EQ(telvtest::At<u8>(corner.Output(), 0, 0), 40);
}

}  // namespace
