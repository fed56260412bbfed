// The tools "EDT", "Geodetic", "LabelingRecon" and "QuasiFlatZones" by name:
// histories, output types and attributes, parameter refusals with their
// texts and report lines, and the tools without a focused document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CEdtPlugin.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;
using V16 = std::vector<u16>;
using V32 = std::vector<u32>;

using xelotest::History;
using xelotest::LabelCount;
using xelotest::Str;
// If the attribute is missing, the expectation fails and -1 is returned, which no real distance
// can equal.
double MaxDistance(const CImage& image) {
    double d = -1;
    EXPECT_TRUE(CZarnHeaderTools::GetMaxDistance(image, d));
    return d;
}

// The text of what GetData (or the whole run) throws, with its function text.
struct StFailure {
    // The bare message, compared in full by most callers.
    std::string what;
    // The message together with its function text, used to tell which check refused the input.
    std::string formatted;
};
// When nothing is thrown a marker text comes back instead of an empty result, so a failed
// comparison reads clearly. Exceptions that are not a TELV::CException pass through to the test
// framework.
template <class F>
StFailure Fails(F&& f) {
    try {
        f();
    } catch (const TELV::CException& e) {
        return {e.what(), e.formattedWhat()};
    }
    return {"(nothing thrown)", ""};
}

// ---- EDT ----

CPluginRunner Edt(std::unique_ptr<CImage> image, const std::string& on, const std::string& type,
                  const std::string& edge, const std::string& exact) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::EDT");
    // A null image is skipped, so the test without a document can use the same helper.
    if (image) run.SetImage(std::move(image), std::string("cells"));
    run.SetParameter("ComputeOn", Str(on));
    run.SetParameter("OutputType", Str(type));
    run.SetParameter("EdgeTreatment", Str(edge));
    run.SetParameter("exact_or_squared", Str(exact));
    return run;
}

// Three background voxels in a block of 120. With x running fastest, index 0 is one corner, 119
// the opposite corner, and 37 = 30 + 6 + 1 the inner voxel (1, 1, 1).
std::unique_ptr<CImage> Blob3() {
    V8 v(6 * 5 * 4, 1);
    v[0] = v[37] = v[119] = 0;
    return MakeImage<u8>(IMAGE_BINARY_FG, CSize(6, 5, 4), v);
}

TEST(EdtTool, ExactSquaredAndIntegerResults) {
    // Reference: the library's squared distances on the same image.
    auto ref = Blob3();
    CImage squared(IMAGE_GREY_32, ref->Size());
    Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(squared, *ref, 5, true);
    const V32 sq = Pixels<u32>(squared);
    // The largest squared distance. The squared result must report it as its maximum distance, the
    // exact result its square root.
    u32 top = 0;
    for (u32 v : sq) top = std::max(top, v);

    CPluginRunner exact = Edt(Blob3(), "foreground", "uint32", "reflective", "exact values");
    ASSERT_TRUE(exact.Run());
    const CImage& e = exact.Output();
    EXPECT_EQ(e.Type(), IMAGE_GREY_F);  // exact values are float whatever "OutputType" says
    const std::vector<float> d = Pixels<float>(e);
    // The exact result is checked against the root of the reference, so both modes hang on the
    // same squared distances.
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_FLOAT_EQ(d[i], std::sqrt(float(sq[i])));
    EXPECT_EQ(History(e), "edt(exact,fg,REFL)");
    EXPECT_EQ(exact.OutputLabel(), "cells");
    EXPECT_FLOAT_EQ(MaxDistance(e), std::sqrt(float(top)));
    // The float result carries a MINMAX attribute; the integer result below must not.
    EXPECT_NE(exact.AttributesText().find("MINMAX"), std::string::npos);

    // Here the requested 32-bit type takes effect. Integers are compared for equality with the
    // reference, without a tolerance.
    CPluginRunner integer = Edt(Blob3(), "foreground", "uint32", "reflective", "squared");
    ASSERT_TRUE(integer.Run());
    EXPECT_EQ(integer.Output().Type(), IMAGE_GREY_32);
    EXPECT_EQ(Pixels<u32>(integer.Output()), sq);
    EXPECT_EQ(MaxDistance(integer.Output()), double(top));
    EXPECT_EQ(integer.AttributesText().find("MINMAX"), std::string::npos);
    EXPECT_EQ(History(integer.Output()), "edt(squared,fg,REFL)");

    // "Exact values" differs in case: squared distances, as float.
    CPluginRunner capital = Edt(Blob3(), "background", "float", "no edge treatment", "Exact values");
    ASSERT_TRUE(capital.Run());
    EXPECT_EQ(capital.Output().Type(), IMAGE_GREY_F);
    EXPECT_EQ(History(capital.Output()), "edt(squared,bg,NET)");
    const std::vector<float> bg = Pixels<float>(capital.Output());
    EXPECT_EQ(bg[0], 1.0f);  // a background voxel next to foreground
    EXPECT_EQ(bg[1], 0.0f);  // foreground voxels are not measured
}

// The dialog offers the result type only while the values it chooses for
// are asked for: for every choice of values, a 32-bit request makes 32-bit
// integers exactly when the row is active, and float otherwise.
TEST(EdtTool, TheResultTypeIsOfferedOnlyForTheValuesItChanges) {
    // The plugin is created directly because this test reads its parameter declarations, not just
    // its results.
    Xelo::CEdtPlugin plugin;
    const CToolParamBase* type = plugin.Parameter("OutputType");
    const CToolParamBase* values = plugin.Parameter("exact_or_squared");
    ASSERT_TRUE(type && values);
    EXPECT_EQ(type->ActiveIfKey(), "exact_or_squared");
    // The row is the map that describes one dialog control. Its "hasvalue" list holds the texts of
    // the other parameter for which this control is active.
    const std::unique_ptr<CValueMap> row(NewToolDialogRow(*type));
    const CValue* texts = row->Entry(CValue_Path("activeIf/exact_or_squared/hasvalue"), false);
    ASSERT_NE(texts, nullptr);
    // The texts are copied out, so that each choice below can be looked up in them.
    std::vector<std::string> active;
    for (std::size_t i = 0; i < texts->Vector()->Size(); ++i)
        active.push_back(texts->Vector()->Entry(CValue_Key(i))->String().Str());
    EXPECT_EQ(active, std::vector<std::string>{"squared values"});
    // This ties the declaration to the behaviour: a choice added later without updating the
    // activeIf list would fail here if it changed the result type. "exact values" must give float
    // and "squared values" 32-bit integers.
    for (const std::string& choice : values->Choices()) {
        SCOPED_TRACE(choice);
        const bool offered = std::find(active.begin(), active.end(), choice) != active.end();
        CPluginRunner run = Edt(Blob3(), "foreground", "uint32", "reflective", choice);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type() == IMAGE_GREY_32, offered);
    }
}

TEST(EdtTool, SpacingDecidesWhetherIntegersAreAllowed) {
    struct Case {
        // Chooses between a 3 x 2 x 2 image and a flat 3 x 2 one.
        bool three;
        double sx, sy, sz;
        // The function text expected in the formatted message, which differs between the refused
        // 3-D and 2-D images.
        const char* function;  // null: succeeds
    };
    // The spacings must be all 1 or all 0. A mix such as 1, 1, 0 is refused although each value
    // alone would pass. For a 2-D image the third spacing is not looked at, so 7 does no harm.
    const Case cases[] = {
        {true, 2, 2, 2, "EdtPlugin"}, {true, 0, 0, 0, nullptr},           {true, 1, 1, 1, nullptr},
        {true, 1, 1, 0, "EdtPlugin"}, {false, 1, 1, 7, nullptr},          {false, 1, 0.5, 1, "CEdtPlugin::GetData() "},
    };
    // The host asks the same check before the run (ParametersRefusal).
    CValueMap squared, exactAnswer;
    // Both answers ask for 32-bit integers and differ just in the kind of values, which decides
    // whether the spacing matters.
    for (CValueMap* answer : {&squared, &exactAnswer}) answer->SetEntry(CValue_Key("OutputType"), new CValueString("uint32"));
    squared.SetEntry(CValue_Key("exact_or_squared"), new CValueString("squared values"));
    exactAnswer.SetEntry(CValue_Key("exact_or_squared"), new CValueString("exact values"));
    const Xelo::CEdtPlugin host;
    for (const Case& c : cases) {
        auto im = c.three ? MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2, 2), V8(12, 1))
                          : MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), V8(6, 1));
        CZarnHeaderTools::SetSpacing(*im, c.sx, c.sy, c.sz);
        // Must be asked before the image is moved into the run below.
        const std::string refusal = host.ParametersRefusal(squared, *im);
        EXPECT_EQ(host.ParametersRefusal(exactAnswer, *im), "");
        CPluginRunner run = Edt(std::move(im), "background", "uint32", "embedded", "squared");
        const StFailure f = Fails([&] { run.Run(); });
        // The early check and the run have to agree word for word, so a user sees the same text
        // from either. The early check reports acceptance as an empty string, while Fails returns
        // its marker text; hence the choice here.
        EXPECT_EQ(refusal, c.function ? f.what : std::string());
        if (c.function == nullptr) {
            EXPECT_EQ(f.what, "(nothing thrown)") << c.sx << c.sy << c.sz;
            EXPECT_EQ(run.Output().Type(), IMAGE_GREY_32);
        } else {
            // The text is compared in full, including the blank at its end.
            EXPECT_EQ(f.what, "32 bit integer output image only possible if all spacings are equal to 1.0 m or 0.0 m - "
                              "please edit header ");
            EXPECT_NE(f.formatted.find(c.function), std::string::npos) << f.formatted;
        }
    }
    // Exact values never look at the spacing.
    auto im = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2, 2), V8(12, 1));
    CZarnHeaderTools::SetSpacing(*im, 2, 2, 2);
    CPluginRunner exact = Edt(std::move(im), "foreground", "uint32", "embedded", "exact values");
    EXPECT_TRUE(exact.Run());
}

TEST(EdtTool, RefusalsAndMissingDocument) {
    CPluginRunner empty = Edt(Blob3(), "foreground", "float", "", "exact values");
    EXPECT_EQ(Fails([&] { empty.Run(); }).what, "Invalid edge treatment id ");
    // Edge names are matched by case: "Reflective" is refused, although "reflective" works in the
    // tests above.
    CPluginRunner unknown = Edt(Blob3(), "foreground", "float", "Reflective", "exact values");
    EXPECT_EQ(Fails([&] { unknown.Run(); }).what, "Invalid edge treatment id ");
    // This name passes the plugin's own lookup and is refused further down, so the report names an
    // Xelo::CException and not the plugin's own error.
    CPluginRunner afm = Edt(Blob3(), "foreground", "float", "adaptive filter mask", "exact values");
    EXPECT_NE(Fails([&] { afm.Run(); }).what.find("Edge condition adaptive filter mask is not supported"),
              std::string::npos);
    EXPECT_NE(afm.Errors().find("EdtPlugin catches an Xelo::CException \""), std::string::npos) << afm.Errors();

    // A missing parameter: the value map's error, reported; earlier values stay.
    CPluginRunner missing = CPluginRunner::ByName("algpak_xelo::EDT");
    missing.SetImage(Blob3());
    missing.SetParameter("ComputeOn", Str("foreground"));
    EXPECT_NE(Fails([&] { missing.Run(); }).what.find("No entry found for key 'OutputType'."), std::string::npos);
    EXPECT_NE(missing.Errors().find("EdtPlugin catches an TELV::CException \""), std::string::npos);

    // A grey image is refused by TestParameters; no document at all fails with a message.
    CPluginRunner grey = Edt(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), "foreground", "float", "embedded",
                             "exact values");
    // For a refused image Run returns false and does not throw.
    EXPECT_FALSE(grey.Run());
    CPluginRunner none = Edt(nullptr, "foreground", "float", "embedded", "exact values");
    none.ClearInput();
    EXPECT_FALSE(none.Test());
    // Update reads the parameters and needs no document, so the failure appears only in GetData.
    none.Update();
    EXPECT_EQ(Fails([&] { none.GetData(); }).what, "No focused document.");
    EXPECT_EQ(none.OutputCount(), 0u);

    // Without a label the new document is called "EDT".
    CPluginRunner unlabeled = CPluginRunner::ByName("algpak_xelo::EDT");
    unlabeled.SetImage(Blob3(), std::nullopt);
    // These parameters go in as "key=value" text, where Edt() passes value objects; both forms
    // must reach the plugin alike.
    for (const char* p : {"ComputeOn=foreground", "OutputType=float", "exact_or_squared=squared"})
        unlabeled.SetParameter(p);
    unlabeled.SetParameter("EdgeTreatment", Str("periodic"));
    ASSERT_TRUE(unlabeled.Run());
    EXPECT_EQ(unlabeled.OutputLabel(), "EDT");
    EXPECT_EQ(History(unlabeled.Output()), "edt(squared,fg,PER)");
}

// ---- Geodetic ----

CPluginRunner Geodetic(const std::string& function, std::unique_ptr<CImage> image, const std::string& neighborhood) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Geodetic");
    CValueMap settings;
    // The function is an initialisation setting and not a run parameter, so one plugin serves
    // several tools. Init has to come before the run.
    settings.SetEntry(CValue_Key("Function"), Str(function));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), std::string("pores"));
    run.SetParameter("Neighborhood", Str(neighborhood));
    return run;
}

// One background voxel followed by four foreground voxels. The spacing of 0.5 shows whether
// distances count steps or lengths, and the history entry shows whether old history is carried
// over.
std::unique_ptr<CImage> Row5() {
    auto im = MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1, 1), {0, 1, 1, 1, 1});
    CZarnHeaderTools::SetSpacing(*im, 0.5, 0.5, 0.5);
    CZarnHeaderTools::AddToHistory(*im, "scan");
    return im;
}

TEST(GeodeticTool, FunctionsHistoriesAndAttributes) {
    CPluginRunner ddt = Geodetic("DiscreteDistanceTransformation", Row5(), "Neigh_6");
    ddt.SetParameter("ComputeOn", Str("foreground"));
    ASSERT_TRUE(ddt.Run());
    const CImage& d = ddt.Output();
    EXPECT_EQ(d.Type(), IMAGE_GREY_16);
    // Distances are counted in voxel steps: the last voxel is 4 steps from the background, not 4 x
    // 0.5 = 2. The spacing itself is still copied to the result.
    EXPECT_EQ(Pixels<u16>(d), (V16{0, 1, 2, 3, 4}));
    EXPECT_EQ(MaxDistance(d), 4.0);
    // A search, not a full comparison, because the history also holds the "scan" entry of the
    // source.
    EXPECT_NE(History(d).find("DDT(fg,Manhattan/N6)"), std::string::npos) << History(d);
    EXPECT_NE(History(d).find("scan"), std::string::npos);
    double sx = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetSpacing(d, sx));
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(ddt.OutputLabel(), "pores");

    // With "background" the roles are exchanged: the single background voxel is one step from the
    // foreground and the rest are 0. This neighbourhood is recorded without a metric name.
    CPluginRunner bg = Geodetic("DiscreteDistanceTransformation", Row5(), "Neigh_14_2");
    bg.SetParameter("ComputeOn", Str("background"));
    ASSERT_TRUE(bg.Run());
    EXPECT_NE(History(bg.Output()).find("DDT(bg,N14_2)"), std::string::npos);
    EXPECT_EQ(Pixels<u16>(bg.Output()), (V16{1, 0, 0, 0, 0}));

    // A capital F: a warning line, then the background.
    CPluginRunner capital = Geodetic("DiscreteDistanceTransformation", Row5(), "Neigh_6");
    capital.SetParameter("ComputeOn", Str("Foreground"));
    ASSERT_TRUE(capital.Run());
    EXPECT_NE(capital.Errors().find("GeodeticPlugin - Warning: invalid value 'Foreground' of parameter 'ComputeOn'."),
              std::string::npos);
    EXPECT_NE(History(capital.Output()).find("DDT(bg,"), std::string::npos);

    // A 2-D image with "Neigh_26": the 8-neighbourhood and the chessboard metric.
    CPluginRunner two = Geodetic("DiscreteDistanceTransformation",
                                 MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 3), {1, 1, 1, 1, 1, 1, 1, 1, 0}), "Neigh_26");
    // The only background pixel is the last one. The chessboard distance is the larger of the two
    // offsets, so the centre gets 1 and the opposite corner 2, where a Manhattan count would give
    // 4.
    two.SetParameter("ComputeOn", Str("foreground"));
    ASSERT_TRUE(two.Run());
    EXPECT_EQ(History(two.Output()), "DDT(fg,Maximum/N8)");
    EXPECT_EQ(Pixels<u16>(two.Output()), (V16{2, 2, 2, 2, 1, 1, 2, 1, 0}));

    // The ultimate sets ignore "ComputeOn".
    CPluginRunner eroded = Geodetic("UltimateErodedSet", Row5(), "Neigh_26");
    eroded.SetParameter("ComputeOn", Str("background"));
    ASSERT_TRUE(eroded.Run());
    EXPECT_EQ(eroded.Output().Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(Pixels<u8>(eroded.Output()), (V8{0, 0, 0, 0, 1}));
    EXPECT_NE(History(eroded.Output()).find("UltErodSet(N26)"), std::string::npos);
    // The counterpart on the background: the first pixel lies farthest from the foreground.
    // "ComputeOn" is not set at all, so it is not required here, and "Neigh_6" becomes N4 in a 2-D
    // image.
    CPluginRunner dilated = Geodetic("UltimateDilatedSet",
                                     MakeImage<u8>(IMAGE_BINARY_FG, CSize(5, 1), {0, 0, 0, 1, 1}), "Neigh_6");
    ASSERT_TRUE(dilated.Run());
    EXPECT_EQ(Pixels<u8>(dilated.Output()), (V8{1, 0, 0, 0, 0}));
    EXPECT_EQ(History(dilated.Output()), "UltDilaSet(N4)");
}

TEST(GeodeticTool, Refusals) {
    CPluginRunner noFunction = CPluginRunner::ByName("algpak_xelo::Geodetic");
    CValueMap settings;
    // A missing entry and one of the wrong kind give the same message.
    EXPECT_EQ(Fails([&] { noFunction.Plugin().Init(nullptr, settings); }).what, "No Function specified ");
    settings.SetEntry(CValue_Key("Function"), new CValueLong(3));
    EXPECT_EQ(Fails([&] { noFunction.Plugin().Init(nullptr, settings); }).what, "No Function specified ");

    // Both names are invalid, and the neighbourhood is the one reported, which fixes the order of
    // the checks. Init accepts an unknown function; it is refused during the run.
    CPluginRunner both = Geodetic("Distance", Row5(), "Neigh_7");
    EXPECT_EQ(Fails([&] { both.Run(); }).what, "Neighborhood not supported");
    EXPECT_NE(both.Errors().find("GeodeticPlugin catches an TELV::CException \""), std::string::npos);
    CPluginRunner function = Geodetic("Distance", Row5(), "Neigh_6");
    EXPECT_EQ(Fails([&] { function.Run(); }).what, "Function not supported");

    CPluginRunner oneD = Geodetic("UltimateErodedSet", MakeImage<u8>(IMAGE_BINARY_FG, CSize(4), V8(4, 1)), "Neigh_6");
    // Run would stop at the failed Test, so Update and GetData are called directly to reach the
    // plugin's own check.
    EXPECT_FALSE(oneD.Test());
    oneD.Update();
    EXPECT_EQ(Fails([&] { oneD.GetData(); }).what, "Image Dimension not supported");
    CPluginRunner grey = Geodetic("UltimateErodedSet", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), "Neigh_6");
    EXPECT_FALSE(grey.Test());
    CPluginRunner missing = Geodetic("UltimateErodedSet", Row5(), "Neigh_6");
    // Removes the neighbourhood that Geodetic() has set. The function stays, since it came in
    // through Init.
    missing.ClearParameters();
    missing.SetParameter("ComputeOn", Str("foreground"));
    EXPECT_NE(Fails([&] { missing.Run(); }).what.find("No entry found for key 'Neighborhood'."), std::string::npos);
}

// ---- LabelingRecon ----

CPluginRunner Labeling(std::unique_ptr<CImage> image, const std::string& neighborhood) {
    // "OnForeground" is left unset, so the tool falls back to labelling the foreground, as the
    // expected histories show.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::LabelingRecon");
    run.SetImage(std::move(image), std::string("grains"));
    run.SetParameter("Neighborhood", Str(neighborhood));
    return run;
}

// A 2-D image of isolated pixels (N4): every other pixel of a checkerboard, n of them.
std::unique_ptr<CImage> Isolated(std::int64_t w, std::int64_t h, std::int64_t n) {
    return xelotest::Checkerboard(IMAGE_BINARY_FG, w, h, n, 0, 1);
}

TEST(LabelingTool, OutputTypeFollowsTheCount) {
    struct Case {
        std::int64_t w, h, n;
        const IImage::CType* type;
    };
    // The label count includes the background label 0, and that count must fit the pixel type. 254
    // objects give 255 and stay at 8 bits; 255 objects give 256 and move to 16 bits, although the
    // largest label would still fit. The same step comes at 65535. The image sizes have just
    // enough checkerboard fields: 510 x 257 / 2 = 65535.
    const Case cases[] = {{32, 16, 254, &IMAGE_GREY_8},
                          {32, 16, 255, &IMAGE_GREY_16},
                          {510, 257, 65534, &IMAGE_GREY_16},
                          {510, 257, 65535, &IMAGE_GREY_32}};
    for (const Case& c : cases) {
        CPluginRunner run = Labeling(Isolated(c.w, c.h, c.n), "Neigh_6");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type(), *c.type) << c.n;
        EXPECT_EQ(LabelCount(run.Output()), std::uint64_t(c.n + 1));
        // The history gives the number of objects without the background, one less than the label
        // count.
        EXPECT_EQ(History(run.Output()), "Lab(foreground,N4)<" + std::to_string(c.n) + ">");
    }
    // The narrowed labels are the 32-bit ones.
    CPluginRunner small = Labeling(Isolated(6, 2, 5), "Neigh_6");
    ASSERT_TRUE(small.Run());
    // Labels are numbered from 1 in scan order, and narrowing must not change them.
    EXPECT_EQ(Pixels<u8>(small.Output()), (V8{1, 0, 2, 0, 3, 0, 0, 4, 0, 5, 0, 0}));
}

TEST(LabelingTool, PhasesNeighborhoodsAndRefusals) {
    // An image without objects is a valid input: the result is all zero, its label count is 1 for
    // the background, and the history says 0 objects.
    auto empty = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 3, 2), V8(18, 0));
    CZarnHeaderTools::SetSpacing(*empty, 2, 2, 2);
    CPluginRunner none = Labeling(std::move(empty), "Neigh_6");
    ASSERT_TRUE(none.Run());
    EXPECT_EQ(none.Output().Type(), IMAGE_GREY_8);
    EXPECT_EQ(Pixels<u8>(none.Output()), V8(18, 0));
    EXPECT_EQ(LabelCount(none.Output()), 1u);
    EXPECT_EQ(History(none.Output()), "Lab(foreground,N6)<0>");
    EXPECT_EQ(none.OutputLabel(), "grains");
    double sx = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetSpacing(none.Output(), sx));
    EXPECT_EQ(sx, 2.0);

    // The background pixels are the two upper corners and the lower middle. N6_2 contains one of
    // the two diagonals, so the lower middle joins the right corner and not the left one, which
    // gives two objects.
    CPluginRunner back = Labeling(MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), {0, 1, 0, 1, 0, 1}), "Neigh_14_2");
    back.SetParameter("OnForeground", new CValueBool(false));
    ASSERT_TRUE(back.Run());
    EXPECT_EQ(History(back.Output()), "Lab(background,N6_2)<2>");
    EXPECT_EQ(Pixels<u8>(back.Output()), (V8{1, 0, 2, 0, 2, 0}));

    // "N6" is the spelling used in histories, not a parameter value. Test does not look at the
    // neighbourhood, so the refusal comes during the run.
    CPluginRunner bad = Labeling(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), V8(4, 1)), "N6");
    EXPECT_TRUE(bad.Test());
    EXPECT_EQ(Fails([&] { bad.Run(); }).what, "Neighborhood not supported");
    EXPECT_NE(bad.Errors().find("LabelingReconstructPlugin catches an TELV::CException \""), std::string::npos);
    EXPECT_EQ(bad.OutputCount(), 0u);

    CPluginRunner grey = Labeling(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), "Neigh_6");
    EXPECT_FALSE(grey.Test());
    CPluginRunner oneD = Labeling(MakeImage<u8>(IMAGE_BINARY_FG, CSize(4), V8(4, 1)), "Neigh_6");
    EXPECT_FALSE(oneD.Test());
    // As in the geodetic test, going past Test reaches the dimension check inside the plugin.
    oneD.Update();
    EXPECT_EQ(Fails([&] { oneD.GetData(); }).what, "Image Dimension not supported");
    CPluginRunner nodoc = Labeling(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), V8(4, 1)), "Neigh_6");
    // The image is valid and is then taken away, so the missing document is the one reason left to
    // fail.
    nodoc.ClearInput();
    nodoc.Update();
    EXPECT_EQ(Fails([&] { nodoc.GetData(); }).what, "No focused document.");
}

// ---- QuasiFlatZones ----

CPluginRunner Zones(std::unique_ptr<CImage> image, const std::string& neighborhood, double variation,
                    std::optional<std::string> label = std::string("sample")) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::QuasiFlatZones");
    // Passing no label leaves the key out. This tool needs it and fails, whereas the EDT tool
    // falls back to a name of its own.
    run.SetImage(std::move(image), label);
    run.SetParameter("Neighborhood", Str(neighborhood));
    run.SetParameter("maxVariation", new CValueDouble(variation));
    return run;
}

// Pixel i has the value i, so with a variation of 0 each pixel is a zone of its own. The product w
// * h must not exceed 65536, or the 16-bit values would repeat; the largest case uses 255 x 257 =
// 65535.
std::unique_ptr<CImage> Distinct(std::int64_t w, std::int64_t h) {
    std::vector<u16> v(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u16>(i);
    return MakeImage<u16>(IMAGE_GREY_16, CSize(w, h), v);
}

TEST(QuasiFlatZonesTool, OutputTypeHistoryAndAttributes) {
    struct Case {
        std::int64_t w, h;
        const IImage::CType* type;
    };
    // The limits are those of the labelling tool: zones plus one must fit the type. 254 zones stay
    // at 8 bits, 255 need 16, and 65535 need 32.
    const Case cases[] = {{254, 1, &IMAGE_GREY_8}, {255, 1, &IMAGE_GREY_16}, {65534, 1, &IMAGE_GREY_16},
                          {255, 257, &IMAGE_GREY_32}};
    for (const Case& c : cases) {
        CPluginRunner run = Zones(Distinct(c.w, c.h), "Neigh_6", 0.0);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type(), *c.type);
        EXPECT_EQ(LabelCount(run.Output()), std::uint64_t(c.w * c.h + 1));
    }
    // A uniform image is one zone with label 1. The label count is still 2, because 0 is counted
    // although no pixel has it.
    CPluginRunner flat = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), V8(8, 42)), "Neigh_6", 0.0);
    ASSERT_TRUE(flat.Run());
    EXPECT_EQ(Pixels<u8>(flat.Output()), V8(8, 1));
    EXPECT_EQ(LabelCount(flat.Output()), 2u);
    EXPECT_EQ(History(flat.Output()), "QuasiFlatZones(N6, var=0)<1>");
    EXPECT_EQ(flat.OutputLabel(), "sample");

    // The variation is not just a limit on the step between neighbours: 1 and 3 touch diagonally
    // and differ by 2, yet stay apart. The first zone spans 0 to 2; taking in 3 would make the
    // span 3, above 2.5.
    CPluginRunner two = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {0, 1, 2, 3, 4, 5}), "Neigh_26", 2.5);
    ASSERT_TRUE(two.Run());
    EXPECT_EQ(History(two.Output()), "QuasiFlatZones(N8, var=2.5)<2>");
    EXPECT_EQ(Pixels<u8>(two.Output()), (V8{1, 1, 1, 2, 2, 2}));
}

TEST(QuasiFlatZonesTool, Refusals) {
    // Names must match exactly, in number and in case. The 120-character name checks that a long
    // text ends in the same plain message.
    for (const std::string& name : {std::string("Neigh_8"), std::string("neigh_6"), std::string(120, 'N')}) {
        CPluginRunner bad = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), name, 0.0);
        EXPECT_TRUE(bad.Test());
        EXPECT_EQ(Fails([&] { bad.Run(); }).what, "Neighborhood not supported");
        EXPECT_NE(bad.Errors().find("LabelQuasiFlatZonesPlugin catches an TELV::CException \""), std::string::npos);
    }
    // 8-bit pixels can differ by at most 255, so 510 can never be a meaningful limit. The library
    // makes this check, which is why the report names an Xelo::CException.
    CPluginRunner range = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), "Neigh_6", 510.0);
    EXPECT_NE(Fails([&] { range.Run(); })
                  .what.find("Maximal gray value variation '510'exceeds the maximal grey value range pixel data "
                             "type '255'."),
              std::string::npos);
    EXPECT_NE(range.Errors().find("LabelQuasiFlatZonesPlugin catches an Xelo::CException \""), std::string::npos);

    // Colour images and 1-D images are turned down by Test, before any parameter matters.
    CPluginRunner rgb = Zones(std::make_unique<CImage>(IMAGE_RGB_8, CSize(2, 2)), "Neigh_6", 0.0);
    EXPECT_FALSE(rgb.Test());
    CPluginRunner oneD = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(4), V8(4, 1)), "Neigh_6", 0.0);
    EXPECT_FALSE(oneD.Test());

    // The missing label shows up during the run, and no output may remain from the failed attempt.
    CPluginRunner unlabeled = Zones(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)), "Neigh_6", 0.0, std::nullopt);
    EXPECT_NE(Fails([&] { unlabeled.Run(); }).what.find("No entry found for key 'label'."), std::string::npos);
    EXPECT_EQ(unlabeled.OutputCount(), 0u);

    CPluginRunner noVariation = CPluginRunner::ByName("algpak_xelo::QuasiFlatZones");
    noVariation.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), V8(4, 1)));
    noVariation.SetParameter("Neighborhood", Str("Neigh_6"));
    // Update already reads the variation, so the error comes before GetData is called and is still
    // written to the report.
    EXPECT_NE(Fails([&] { noVariation.Update(); }).what.find("No entry found for key 'maxVariation'."),
              std::string::npos);
    EXPECT_NE(noVariation.Errors().find("LabelQuasiFlatZonesPlugin catches an TELV::CException \""),
              std::string::npos);
}

}  // namespace
