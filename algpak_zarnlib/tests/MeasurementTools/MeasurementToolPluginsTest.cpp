// The four measurement tools as hosts run them: directly through the plug-in
// protocol and by name in a processing graph; the relation box answered
// through CDialogHook.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include "algpak_zarnlib/MeasurementTools/MeasurementToolPlugins.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

namespace measurementtoolpluginstest {

using namespace TELV;

namespace {

// The focused document as a host passes it. data points to the member document, and document to
// the image, so an StContext must stay where it was built; a copied or moved one would point into
// the old object. The members are destroyed in reverse order, so the pointers go before what they
// refer to.
struct StContext {
    std::unique_ptr<CImage> image;
    CValueMap document;
    CValueMap data;
    // A null label leaves the entry out entirely, which is how the tests reach a tool's name for
    // unlabelled results.
    explicit StContext(std::unique_ptr<CImage> img, const char* label = "scan") : image(std::move(img)) {
        if (label) document.SetEntry(CValue_Key("label"), new CValueString(label));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    }
    // Setting a key again replaces its value, so a test can change one parameter and update the
    // tool with the same data.
    void Param(const char* key, CValue* value) {
        data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), value);
    }
};

// Runs the protocol as the tool runner does; the answer map.
std::unique_ptr<CValueMap> RunTool(CPluginBase& tool, const CValueMap& data) {
    // Handed out separately from any document in it: the map holds plain pointers, and Adopt takes
    // over what they point to.
    auto result = std::make_unique<CValueMap>();
    // Takes up what the tool writes to std::cout until the function returns.
    telvtest::StreamCapture trace(std::cout);
    // Not fatal, so a refused parameter set is still run. Tests that expect a refusal therefore
    // call the three steps themselves.
    EXPECT_TRUE(tool.TestParameters(data));
    tool.UpdateParameters(data);
    tool.GetData(*result);
    return result;
}

// The document handed back under "output/documents/add/0" (adopted here).
std::unique_ptr<CValueMap> Adopt(const CValueMap& result) {
    // A tool that adds no document leaves this path out, and the caller gets a null pointer to
    // test for.
    const CValue* v = result.Entry(CValue_Path("output/documents/add/0"));
    if (v == nullptr) return nullptr;
    // The map's entry does not own the document, so the result map may die first while the adopted
    // document lives on. Adopting from the same result twice would delete the document twice.
    return std::unique_ptr<CValueMap>(const_cast<CValueMap*>(UnwrapPointer<CValueMap>(v)));
}

const CImage* ContentOf(const CValueMap& document) {
    // Borrowed from the document, so the pointer is good only as long as the document's content
    // is.
    return UnwrapPointer<CImage>(document.Entry(CValue_Key("content"), true));
}

std::string History(const IImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

TEST(MeasurementToolPlugins, CatalogueCreatesTheFourTools) {
    // The lambdas capture nothing and so convert to plain function pointers. They test the
    // concrete class, since the factory returns only the common interface; a null pluginName means
    // that the setup must not contain "PluginName".
    const struct {
        const char* name;
        bool (*is)(IPluginObject*);
        const char* pluginName;
    } rows[] = {
        {"GaussFilter", [](IPluginObject* o) { return dynamic_cast<zarn::CGaussFilterPlugin*>(o) != nullptr; }, nullptr},
        {"PartialDerivative",
         [](IPluginObject* o) { return dynamic_cast<zarn::CPartialDerivativePlugin*>(o) != nullptr; }, nullptr},
        {"PointwiseRelation",
         [](IPluginObject* o) { return dynamic_cast<zarn::CPointwiseRelationPlugin*>(o) != nullptr; }, nullptr},
        {"FieldFeaturesGrayValueImage",
         [](IPluginObject* o) { return dynamic_cast<zarn::CFieldFeaturesGrayValueImagePlugin*>(o) != nullptr; },
         "FieldFeaturesGrayValueImagePlugin"},
    };
    for (const auto& row : rows) {
        // The factory gives the object to the caller, and the unique_ptr deletes it at the end of
        // each row.
        std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, (std::string("algpak_zarnlib::") + row.name).c_str(), nullptr));
        ASSERT_NE(object, nullptr) << row.name;
        EXPECT_TRUE(row.is(object.get())) << row.name;
        CValueMap setup;
        dynamic_cast<CPluginBase&>(*object).GetPluginSetup(setup);
        EXPECT_EQ(std::string(setup.Entry(CValue_Key("Version"), true)->String().Str()), "version 1.0.0");
        // Tested in both directions: the entry has to be there for the fourth tool and absent for
        // the other three.
        EXPECT_EQ(setup.HasEntry(CValue_Key("PluginName")), row.pluginName != nullptr) << row.name;
        if (row.pluginName) {
            EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginName"), true)->String().Str()), row.pluginName);
        }
    }
}

TEST(GaussFilterPlugin, RunsThroughTheProtocol) {
    StContext c(telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(6, 5, 4), {10, 2000, 7}));
    // The spacing along z differs from x and y, and the filter runs all the same, unlike the
    // derivative tool, which refuses such an image.
    CZarnHeaderTools::SetSpacing(*c.image, 0.5, 0.5, 2);
    c.Param("sigma", new CValueDouble(1.5));
    zarn::CGaussFilterPlugin tool;
    std::unique_ptr<CValueMap> result = RunTool(tool, c.data);
    std::unique_ptr<CValueMap> doc = Adopt(*result);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::string(doc->Entry(CValue_Key("label"), true)->String().Str()), "scan");
    const CImage* out = ContentOf(*doc);
    // The input is 16-bit, the result floating point, so smoothed values are not rounded to whole
    // grey values.
    EXPECT_TRUE(out->Type() == IMAGE_GREY_F);
    EXPECT_EQ(History(*out), "gaussian(sigma=1.5)");
    // A long is not a sigma: the value stays.
    c.Param("sigma", new CValueLong(4));
    // UpdateParameters is called alone here; the tool keeps 1.5 from the first run because the new
    // value has the wrong kind.
    tool.UpdateParameters(c.data);
    EXPECT_EQ(tool.Sigma(), 1.5);
    // Without a label the result is "unnamed"; 2-D images are not taken.
    StContext bare(telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 4, 4), {1.0f}), nullptr);
    // A new tool that was never given a sigma, so the history shows the starting value 1 and not
    // the 1.5 of the first tool.
    zarn::CGaussFilterPlugin fresh;
    // The result map is a temporary and is gone after this statement; only the adopted document
    // survives it.
    std::unique_ptr<CValueMap> doc2 = Adopt(*RunTool(fresh, bare.data));
    EXPECT_EQ(std::string(doc2->Entry(CValue_Key("label"), true)->String().Str()), "unnamed");
    EXPECT_EQ(History(*ContentOf(*doc2)), "gaussian(sigma=1)");
    StContext plane(telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 4), {1.0f}));
    // The plane differs from the accepted float image above only in its number of axes.
    EXPECT_FALSE(zarn::CGaussFilterPlugin().TestParameters(plane.data));
}

TEST(GaussFilterPlugin, RunsByNameInAGraph) {
    telvtest::TempDir dir;
    auto source = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(7, 6, 5), {0, 255, 30});
    CZarnHeaderTools::SetSpacing(*source, 0.5, 0.5, 0.5);
    CImageIO::Save(dir.File("in.pexa").c_str(), *source);
    auto params = std::make_unique<CValueMap>();
    params->SetEntry(CValue_Key("sigma"), new CValueDouble(1.5));
    telvtest::StreamCapture trace(std::cout);
    // The graph loads the input, runs the tool found by its name and saves the result, so what is
    // tested next has passed through a file.
    auto graph = telvtest::RunToolGraph("algpak_zarnlib::GaussFilter", dir.File("in.pexa"), dir.File("out.pexa"),
                                        std::move(params));
    std::unique_ptr<CImage> saved(CImageIO::Load(dir.File("out.pexa").c_str()));
    EXPECT_TRUE(saved->Type() == IMAGE_GREY_F);
    EXPECT_EQ(saved->Size().ToString(), "(7,6,5)");
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*saved, sx, sy, sz));
    // The sum of three times 0.5. These numbers are exact in binary, so comparing with == is
    // sound; the match with sigma is a coincidence.
    EXPECT_EQ(sx + sy + sz, 1.5);
    // Searched as a part of the text, so further history entries around it do no harm.
    EXPECT_NE(History(*saved).find("gaussian(sigma=1.5)"), std::string::npos);

    // Bad sigma: the graph stops with the tool's refusal.
    auto bad = std::make_unique<CValueMap>();
    bad->SetEntry(CValue_Key("sigma"), new CValueDouble(-1.0));
    // The lambda moves bad into the graph and leaves it null, so it can run only once.
    const std::string text = telvtest::FormattedWhatOf(
        [&] { telvtest::RunToolGraph("algpak_zarnlib::GaussFilter", dir.File("in.pexa"), "", std::move(bad)); });
    EXPECT_NE(text.find("GaussFilterPlugin: Sigma must be a finite number greater than 0, but is -1."), std::string::npos)
        << text;
}

TEST(PartialDerivativePlugin, RunsThroughTheProtocolAndByName) {
    // The six values repeat along x, which has six voxels, so each row holds 0, 1, 4, 9, 16, 25
    // and nothing changes along y or z.
    StContext c(telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(6, 5, 4), {0.0f, 1.0f, 4.0f, 9.0f, 16.0f, 25.0f}));
    c.Param("orderx", new CValueLong(2));
    c.Param("ordery", new CValueLong(0));
    c.Param("orderz", new CValueLong(0));
    zarn::CPartialDerivativePlugin tool;
    std::unique_ptr<CValueMap> doc = Adopt(*RunTool(tool, c.data));
    ASSERT_NE(doc, nullptr);
    const CImage* out = ContentOf(*doc);
    EXPECT_EQ(History(*out), "partderiv(2,0,0)");
    // x^2 along x: the second difference is 2 inside.
    EXPECT_FLOAT_EQ(telvtest::At<float>(*out, 2, 1, 1), 2.0f);
    EXPECT_EQ(std::string(doc->Entry(CValue_Key("label"), true)->String().Str()), "scan");

    telvtest::TempDir dir;
    auto source = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5, 5, 5), {1.0f, 2.0f});
    // Only z differs; the tool wants the same spacing along the three axes and names the values it
    // found in its refusal.
    CZarnHeaderTools::SetSpacing(*source, 1, 1, 2);
    CImageIO::Save(dir.File("aniso.pexa").c_str(), *source);
    const std::string text = telvtest::FormattedWhatOf([&] {
        telvtest::StreamCapture trace(std::cout);
        telvtest::RunToolGraph("algpak_zarnlib::PartialDerivative", dir.File("aniso.pexa"), "");
    });
    EXPECT_NE(text.find("PartialDerivativePlugin: Only isotropic pixels are supported, but spacing is "
                        "(1.000000,1.000000,2.000000)."),
              std::string::npos)
        << text;
}

TEST(FieldFeaturesGrayValueImagePlugin, StoresTheFeaturesAndAsksForTheView) {
    StContext c(telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2, 2), {0, 1, 2, 3, 4, 5, 6, 7}));
    zarn::CFieldFeaturesGrayValueImagePlugin tool;
    // The same tool and document run twice. Each run asks for one view, and the image ends with
    // one set of features: the second run replaces the first instead of adding to it.
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<CValueMap> result = RunTool(tool, c.data);
        const CValueVector& views = *result->Entry(CValue_Path("output/views/create"), true)->Vector();
        ASSERT_EQ(views.size(), 1u);
        const CValueMap& view = *views.Entry(0)->Map();
        EXPECT_EQ(std::string(view.Entry(CValue_Key("type"), true)->String().Str()), "ImageAttributesView");
        // Compares addresses: the view is asked for the very document that was passed in, not for
        // a copy.
        EXPECT_EQ(UnwrapPointer<CValueMap>(view.Entry(CValue_Key("document"), true)), &c.document);
        // The features go into the attributes of the input image, so no new document is handed
        // back.
        EXPECT_FALSE(result->HasEntry(CValue_Path("output/documents")));
    }
    const CValueMap& features = *c.image->Attributes().Entry(CValue_Key("Features"), true)->Map();
    EXPECT_EQ(features.Size(), 1u);
    const CValueMap& byGrey = *features.Entry(CValue_Key("FieldFeaturesOverGrayvalue"), true)->Map();
    EXPECT_EQ(byGrey.Size(), 256u);
    EXPECT_EQ(std::string(byGrey.Entry(CValue_Path("grayvalue 003/status"), true)->String().Str()), "ok");
    EXPECT_EQ(std::string(byGrey.Entry(CValue_Path("grayvalue 003/grayvalue"), true)->String().Str()), "3");
}

TEST(FieldFeaturesGrayValueImagePlugin, ImagesItDoesNotMeasure) {
    zarn::CFieldFeaturesGrayValueImagePlugin tool;
    // Types outside 8-bit, 16-bit and binary: refused, and a forced run
    // leaves the image alone.
    for (const IImage::CType* type : {&IMAGE_GREY_32, &IMAGE_GREY_F}) {
        // The size 4x4x4 has cells, so the refusal can only come from the type.
        StContext c(std::make_unique<CImage>(*type, CSize(4, 4, 4)));
        EXPECT_FALSE(tool.TestParameters(c.data)) << type->ToString();
        tool.UpdateParameters(c.data);
        CValueMap result;
        // Unlike the plane below, a type the tool does not take makes the run end quietly with an
        // empty answer instead of an exception.
        tool.GetData(result);
        EXPECT_TRUE(result.IsEmpty());
        EXPECT_FALSE(c.image->Attributes().HasEntry(CValue_Key("Features")));
    }
    // A plane has no 2x2x2 cells: refused, and a forced run says why.
    StContext plane(telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 5), {1, 2}));
    // The tool is the one that has just met the refused types; each update brings it a new
    // document.
    EXPECT_FALSE(tool.TestParameters(plane.data));
    tool.UpdateParameters(plane.data);
    CValueMap result;
    EXPECT_EQ(telvtest::WhatOf([&] { tool.GetData(result); }),
              "Field features over grey values need a 3d image, current image is 2d.");
    // The exception comes before anything is stored, so the image has no half-filled entry.
    EXPECT_FALSE(plane.image->Attributes().HasEntry(CValue_Key("Features")));
}

TEST(FieldFeaturesGrayValueImagePlugin, RunsByNameInAGraph) {
    telvtest::TempDir dir;
    CImageIO::Save(dir.File("in.pexa").c_str(),
                   *telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 4, 3), {0, 1, 1}));
    telvtest::StreamCapture trace(std::cout);
    // The empty output name means nothing is saved; the image is inspected inside the graph, which
    // therefore has to stay alive until the end of the test.
    auto graph = telvtest::RunToolGraph("algpak_zarnlib::FieldFeaturesGrayValueImage", dir.File("in.pexa"), "");
    const CImage* image = telvtest::GraphImage(*graph, 2);
    ASSERT_NE(image, nullptr);
    // Binary images get keys up to 255 like 8-bit ones, although their voxels here are only 0 and
    // 1.
    EXPECT_TRUE(image->Attributes().HasEntry(CValue_Path("Features/FieldFeaturesOverGrayvalue/grayvalue 255")));
}

// ---- pointwise relation ----------------------------------------------------------------------------

struct StRelation {
    // Two separate images with the same voxels. The context owns a, this struct owns b, and the
    // "Image2" parameter only points to b.
    StContext a;
    std::unique_ptr<CImage> b;
    StRelation()
        : a(telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 10, 10), {4, 5})),
          b(telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 10, 10), {4, 5})) {
        a.Param("Image2", new CValuePointer<CImage>(b.get()));
    }
};

// Runs GetData with the box answered; the boxes' titles and texts.
std::vector<std::pair<std::string, std::string>> Boxes(zarn::CPointwiseRelationPlugin& tool) {
    // Needs an application object, because without one the tool writes its report to the standard
    // output and no box would be seen.
    telvtest::OffscreenApp("algpak_zarnlib_tests");
    std::vector<std::pair<std::string, std::string>> boxes;
    // Answers each dialog with Ok at once, so no window waits for a user. The handler refers to
    // the local list boxes and must be removed before this function returns.
    CDialogHook::SetHandler([&](QDialog& dlg) {
        // Null for a dialog that is not a message box; it is then still recorded, with its title
        // and an empty text.
        auto* box = qobject_cast<QMessageBox*>(&dlg);
        boxes.emplace_back(dlg.windowTitle().toStdString(), box ? box->text().toStdString() : std::string());
        return static_cast<int>(QMessageBox::Ok);
    });
    CValueMap result;
    try {
        telvtest::StreamCapture trace(std::cout);
        tool.GetData(result);
    } catch (...) {
        // The exception goes on to the caller, but the handler has to go first: left in place it
        // would write to a list that no longer exists.
        CDialogHook::ClearHandler();
        throw;
    }
    CDialogHook::ClearHandler();
    // The report in the box is all the tool produces; the answer map stays empty even after a
    // successful run.
    EXPECT_TRUE(result.IsEmpty());
    return boxes;
}

TEST(PointwiseRelationPlugin, ShowsTheReportInAnInformationBox) {
    StRelation r;
    zarn::CPointwiseRelationPlugin tool;
    ASSERT_TRUE(tool.TestParameters(r.a.data));
    tool.UpdateParameters(r.a.data);
    const auto boxes = Boxes(tool);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "PointwiseRelation");
    // All 10 * 10 * 10 = 1000 voxels are equal, so they count for a == b and again for a <= b and
    // a >= b, while the strict relations and the NaN counts stay 0.
    EXPECT_EQ(boxes[0].second,
              "\n - image a is pointwise equal to image b\n# a == b : 1000\n# a >  b : 0\n# a <  b : 0\n"
              "# a <= b : 1000\n# a >= b : 1000\n# a nan b: 0\n# nan(a) : 0\n# nan(b) : 0\nmindiff  : 0\n"
              "maxdiff  : 0\n - same pixel types 'IMAGE_GREY_8'\n - same image sizes (10,10,10)\n"
              " - same pixel sizes (1,1,1)\n - same physical extension (10,10,10) m^3\n");
}

// The question offers every image the comparison reads: another type or
// size is part of the report; of the same size only pixel types it cannot
// read are refused, and their run fails with that text.
TEST(PointwiseRelationPlugin, OffersWhatItCompares) {
    StRelation r;
    zarn::CPointwiseRelationPlugin tool;
    const CImage& a = *UnwrapPointer<CImage>(r.a.document.Entry(CValue_Key("content")));
    // The same unreadable type in two sizes. With other extents no voxel is compared, so the type
    // does not matter; with equal extents it does.
    const CImage complexSame(IMAGE_COMPLEX_F, CSize(10, 10, 10)), complexOther(IMAGE_COMPLEX_F, CSize(4, 4, 4));
    const auto wide = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(10, 10, 10), {4});
    EXPECT_EQ(tool.ImageRefusal("Image2", a, *r.b), "");
    EXPECT_EQ(tool.ImageRefusal("Image2", a, *wide), "");
    EXPECT_EQ(tool.ImageRefusal("Image2", a, complexOther), "");
    // The very image refused below is accepted under another parameter name, so the question
    // concerns "Image2" alone.
    EXPECT_EQ(tool.ImageRefusal("other", a, complexSame), "");
    const std::string refusal = tool.ImageRefusal("Image2", a, complexSame);
    EXPECT_EQ(refusal, "Image type IMAGE_COMPLEX_F not supported.");
    // Both images the question let through are then really run, and each gives one box.
    for (const CImage* b : std::vector<const CImage*>{wide.get(), &complexOther}) {
        r.a.Param("Image2", new CValuePointer<CImage>(const_cast<CImage*>(b)));
        tool.UpdateParameters(r.a.data);
        EXPECT_EQ(Boxes(tool).size(), 1u);
    }
    r.a.Param("Image2", new CValuePointer<CImage>(const_cast<CImage*>(&complexSame)));
    tool.UpdateParameters(r.a.data);
    try {
        // Boxes passes on the tool's exception after removing its handler; reaching the next line
        // means the comparison took place.
        Boxes(tool);
        ADD_FAILURE() << "a complex image of the same size was compared";
    } catch (const CException& e) {
        // The question and the run have to give the same reason. Only a part is matched, so the
        // run may put more text around it.
        EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
    }
}

TEST(PointwiseRelationPlugin, SecondImageTakenAfreshAndForgotten) {
    StRelation r;
    zarn::CPointwiseRelationPlugin tool;
    tool.UpdateParameters(r.a.data);
    // A second call without "Image2" forgets the second image: nothing runs.
    CValueMap noSecond;
    // Carries the focused document but no "parameters", so it counts as a new start and not as an
    // addition to the previous call.
    noSecond.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&r.a.document));
    tool.UpdateParameters(noSecond);
    EXPECT_TRUE(Boxes(tool).empty());
    // The tool runner's order: the context (focused document), then the
    // configuration answer with "parameters" alone; the run compares them.
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&r.a.document));
    // This step alone gives the tool only the first image; the comparison also needs the answer
    // that follows.
    tool.UpdateParameters(context);
    CValueMap answer;
    answer.SetEntry(CValue_Path("parameters/Image2"), new CValuePointer<CImage>(r.b.get()));
    // The answer names no document, and that must not clear the one from the context: here the two
    // calls add up, while the call with a document above started afresh.
    tool.UpdateParameters(answer);
    EXPECT_EQ(Boxes(tool).size(), 1u);
    // DeleteData forgets both; Init forgets the second image.
    tool.UpdateParameters(r.a.data);
    // After this the tool has neither image, and GetData does nothing rather than reach for images
    // it was told to drop.
    tool.DeleteData();
    EXPECT_TRUE(Boxes(tool).empty());
    tool.UpdateParameters(r.a.data);
    // Init clears less than DeleteData, yet without a second image there is nothing to compare, so
    // no box appears either.
    tool.Init(nullptr, CValueMap());
    EXPECT_TRUE(Boxes(tool).empty());
    tool.UpdateParameters(r.a.data);
    // Neither clearing call spoils the tool: a full update makes it run again.
    EXPECT_EQ(Boxes(tool).size(), 1u);
}

TEST(PointwiseRelationPlugin, RefusedTypesRaiseWithoutABox) {
    StContext a(std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(3, 3, 3)));
    auto b = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 3, 3), {1});
    a.Param("Image2", new CValuePointer<CImage>(b.get()));
    zarn::CPointwiseRelationPlugin tool;
    // The question about the parameters does not look at the first image's type; the refusal comes
    // only when the comparison runs.
    EXPECT_TRUE(tool.TestParameters(a.data));
    tool.UpdateParameters(a.data);
    std::vector<std::pair<std::string, std::string>> boxes;
    EXPECT_EQ(telvtest::WhatOf([&] { boxes = Boxes(tool); }), "Image type IMAGE_COMPLEX_F not supported.");
    EXPECT_TRUE(boxes.empty());
}

// By name in a graph (answer "none": the report is the tool's only work).
// Without a QApplication the text goes to the standard output; once the test
// program has made one (other tests do), it goes to the box.
TEST(PointwiseRelationPlugin, RunsByNameInAGraph) {
    telvtest::TempDir dir;
    auto source = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3, 2), {2, 3});
    CImageIO::Save(dir.File("in.pexa").c_str(), *source);
    // Each voxel is one below its partner in the saved image, 1 against 2 and 2 against 3, so
    // image a is greater everywhere.
    auto other = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3, 2), {1, 2});
    auto params = std::make_unique<CValueMap>();
    // The parameter only points to other, which therefore has to outlive the run of the graph.
    params->SetEntry(CValue_Key("Image2"), new CValuePointer<CImage>(other.get()));
    std::string shown;
    // Puts the title line before the text, so that the box and the standard output lead to the
    // same string for the comparison at the end.
    CDialogHook::SetHandler([&](QDialog& dlg) {
        if (auto* box = qobject_cast<QMessageBox*>(&dlg)) shown = "PointwiseRelation\n" + box->text().toStdString();
        return static_cast<int>(QMessageBox::Ok);
    });
    {
        telvtest::StreamCapture capture(std::cout);
        telvtest::RunToolGraph("algpak_zarnlib::PointwiseRelation", dir.File("in.pexa"), "", std::move(params),
                               "none");
        // Without an application the handler was never called, and the report is in the captured
        // output. It has to be fetched inside this block, before the capture ends.
        if (QCoreApplication::instance() == nullptr) shown = capture.Text();
    }
    CDialogHook::ClearHandler();
    // The first line break ends the title line, the second is the one the report itself begins
    // with.
    EXPECT_NE(shown.find("PointwiseRelation\n\n - image a is pointwise greater then image b\n"), std::string::npos)
        << shown;
}

}  // namespace

}  // namespace measurementtoolpluginstest
