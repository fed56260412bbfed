// The volume view's plug-ins and main view on Mesa: exports, the factory's
// choices and report, the view's set-up, captions, labels and descriptions,
// the tool, and the main view's wiring of toolbar, zoom controls, pages and
// render widget.
#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBox>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

#include "GlCanvas.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/ViewPluginChecks.h"
#include "wigpak_brickshade/BrickshadePlugins.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Editors/CRenderEngineSelectionDialog.h"
#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

// Both entry points have C linkage, and each returns a raw pointer that the caller has to delete;
// the tests put it straight into a unique_ptr.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
extern "C" TELV::IPluginObject* CreatePluginInstance();

using namespace TELV;
using namespace Kalo;

namespace {

// The pixels are not filled in: the tests below look at the type, the extents and the header, not
// at grey values.
std::unique_ptr<CImage> Volume(IImage::CType type, const CSize& size) {
    auto image = std::make_unique<CImage>(type, size);
    return image;
}

// The request carries the address of the document, not a copy, so the document has to outlive it.
// Later checks compare that address.
CValueMap Ask(CValueMap* document) {
    CValueMap request;
    request.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    return request;
}

std::string Text(const CValueMap& map, const char* key) { return map.EntryString(CValue_Key(key)).Str(); }

class BrickshadeView : public ::testing::Test {
protected:
    // The display requirement comes before the probe, since OpenGL cannot be asked about without a
    // display to make a context on.
    void SetUp() override {
        BRICKSHADE_REQUIRE_DISPLAY();
        ProbeOpenGL();
    }
    // The dialog handler is shared by the whole process. Clearing it here, which also happens
    // after a failed ASSERT, keeps a handler that captured a local variable of one test from being
    // called in the next.
    void TearDown() override { CDialogHook::ClearHandler(); }

    // A null argument leaves its entry out altogether instead of storing an empty string, so a
    // missing name and an unknown name stay different cases for Init.
    static CValueMap Engine(const char* engine, const char* classification = nullptr) {
        CValueMap params;
        if (engine) params.SetEntry(CValue_Key("RenderEngine"), new CValueString(engine));
        if (classification) params.SetEntry(CValue_Key("Classification"), new CValueString(classification));
        return params;
    }
};

}  // namespace

TEST_F(BrickshadeView, ExportsMakeTheViewFactoryAndToolByExactName) {
    struct Case {
        const char* name;
        const char* kind;
    };
    // Names are compared as they stand: lower case "view" and "Tool " with a trailing blank give
    // null. The empty name is the one alias, and it makes the view, as CreatePluginInstance does.
    for (const Case& c : {Case{"View", "view"}, Case{"", "view"}, Case{"Factory", "factory"}, Case{"Tool", "tool"},
                          Case{"view", nullptr}, Case{"factory", nullptr}, Case{"Tool ", nullptr}}) {
        std::unique_ptr<IPluginObject> made(CreatePluginInstanceEx(c.name));
        if (!c.kind) {
            EXPECT_EQ(made, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(made, nullptr) << c.name;
        const std::string kind = c.kind;
        if (kind == "view") {
            EXPECT_NE(dynamic_cast<CBrickshadePlugin*>(made.get()), nullptr) << c.name;
        }
        if (kind == "factory") {
            EXPECT_NE(dynamic_cast<CBrickshadeFactory*>(made.get()), nullptr);
        }
        if (kind == "tool") {
            EXPECT_NE(dynamic_cast<CBrickshadeTool*>(made.get()), nullptr);
        }
    }
    std::unique_ptr<IPluginObject> plain(CreatePluginInstance());
    EXPECT_NE(dynamic_cast<CBrickshadePlugin*>(plain.get()), nullptr);
}

TEST_F(BrickshadeView, TheFactoryAcceptsThreeDimensionalByteVolumesAndChoosesTheClassification) {
    // The OpenGL report is printed once per process. Without the reset, a test that ran earlier
    // could have used it up and the first case below would capture nothing.
    ResetOpenGLReportForTest();
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    struct Case {
        const char* name;
        IImage::CType type;
        CSize size;
        bool labels;
        bool accepted;
        EnClassification classification;
    };
    // An extent of 3 is refused at either end of the size, while 4x4x4 passes. For refused rows
    // the classification column is a mere filler, as the loop compares it for accepted volumes
    // alone.
    const Case cases[] = {
        {"grey 4x4x4", IMAGE_GREY_8, CSize(4, 4, 4), false, true, CLASSIFICATION_POST},
        {"grey 3x100x100", IMAGE_GREY_8, CSize(3, 100, 100), false, false, CLASSIFICATION_POST},
        {"grey 100x100x3", IMAGE_GREY_8, CSize(100, 100, 3), false, false, CLASSIFICATION_POST},
        {"grey 2-D", IMAGE_GREY_8, CSize(50, 50), false, false, CLASSIFICATION_POST},
        {"binary", IMAGE_BINARY_FG, CSize(8, 8, 8), false, true, CLASSIFICATION_PRE_MONO},
        {"labels", IMAGE_GREY_8, CSize(8, 8, 8), true, true, CLASSIFICATION_PRE_LABEL},
        {"bool", IMAGE_BOOL, CSize(8, 8, 8), false, true, CLASSIFICATION_POST},
        {"grey 16", IMAGE_GREY_16, CSize(8, 8, 8), false, false, CLASSIFICATION_POST},
        // Labels of more than 8 bits are the README's limit: refused.
        {"labels 16", IMAGE_GREY_16, CSize(8, 8, 8), true, false, CLASSIFICATION_POST},
        {"labels 32", IMAGE_GREY_32, CSize(8, 8, 8), true, false, CLASSIFICATION_POST},
        {"float", IMAGE_GREY_F, CSize(8, 8, 8), false, false, CLASSIFICATION_POST},
    };
    std::string report;
    bool first = true;
    for (const Case& c : cases) {
        auto image = Volume(c.type, c.size);
        // The label count in the header is what separates "labels" from plain grey: both are
        // IMAGE_GREY_8, but with 5 labels the factory chooses CLASSIFICATION_PRE_LABEL instead of
        // CLASSIFICATION_POST.
        if (c.labels) CZarnHeaderTools::SetNumberOfLabels(*image, 5);
        auto document = telvtest::ImageDocument(std::move(image));
        CValueMap request = Ask(document.get());
        // The capture lives for one pass of the loop, so each case sees just what its own question
        // printed.
        telvtest::StreamCapture out(std::cout);
        EXPECT_EQ(factory.TestParameters(request), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(factory.Classification(), c.classification) << c.name;
        }
        if (first) report = out.Text();
        else EXPECT_EQ(out.Text(), "") << "the report is printed once";
        first = false;
    }
    // The report of the first question.
    for (const char* line : {"Open Gl Vendor:     ", "Open Gl Version:    ", "Open Gl Extensions: ", "Open Gl Renderer:   ",
                             "Open Gl Shading Language: ", "FBO: yes\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << " in " << report.substr(0, 300);
    // The expected line is built as the report builds it: each name is followed by ", ", and a
    // backspace stands before the line end. Two engines A and B would give "SUPPORTED ENGINES: A,
    // B, \b\n".
    std::string engines = "SUPPORTED ENGINES: ";
    for (EnRenderEngine e : GetSupportedEngines()) engines += CRenderEngineUtilities::MapEngineEnumToString(e) + ", ";
    EXPECT_NE(report.find(engines + "\b\n"), std::string::npos) << report.substr(report.size() - 200);

    // Documents without an image: refused, nothing thrown.
    telvtest::ExpectRefusesRequestsWithoutADocument(factory);
    // Three ways to lack an image, each getting one step further: no "content" at all, a "content"
    // of the wrong type, and a pointer of the right type that is null.
    CValueMap empty;
    EXPECT_FALSE(factory.TestParameters(Ask(&empty)));
    CValueMap notAnImage;
    notAnImage.SetEntry(CValue_Key("content"), new CValueString("volume"));
    EXPECT_FALSE(factory.TestParameters(Ask(&notAnImage)));
    CValueMap nullImage;
    nullImage.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    EXPECT_FALSE(factory.TestParameters(Ask(&nullImage)));
}

TEST_F(BrickshadeView, TheFactoryMakesAViewWithTheChosenEngineOrNoneWhenTheDialogIsCancelled) {
    auto document = telvtest::ImageDocument(Volume(IMAGE_BINARY_FG, CSize(8, 8, 8)));
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    // TestParameters is more than a question: it also settles the classification that GetData then
    // uses for the view. It therefore has to come before GetData.
    ASSERT_TRUE(factory.TestParameters(Ask(document.get())));
    CValueMap out;
    factory.GetData(out);
    EXPECT_EQ(Text(factory.Parameters(), "RenderEngine"), "RENDER_ENGINE_3D_T_CG");
    EXPECT_EQ(Text(factory.Parameters(), "Classification"), "CLASSIFICATION_PRE_MONO");
    // The map hands out the new view as a const base pointer. The const is cast away because the
    // test becomes the owner and has to delete the plug-in.
    auto* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true)));
    ASSERT_NE(view, nullptr);
    std::unique_ptr<CBrickshadePlugin> owned(dynamic_cast<CBrickshadePlugin*>(view));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->View()->RenderWidget()->EngineKind(), RENDER_ENGINE_3D_T_CG);
    // The plug-in gives up its widget first, then the pending deletions run, and the plug-in
    // itself goes at the end of the scope. The document is declared earlier and so outlives all of
    // them.
    owned->DeleteData();
    telvtest::FlushDeletes();

    // With the dialog: cancelled, no view; accepted, the dialog's choice.
    CValueMap entry;
    auto* parameters = new CValueMap();
    parameters->SetEntry(CValue_Key("bShowDlg"), new CValueBool(true));
    entry.SetEntry(CValue_Key("parameters"), parameters);
    CBrickshadeFactory asking;
    asking.Init(nullptr, entry);
    auto grey = telvtest::ImageDocument(Volume(IMAGE_GREY_8, CSize(8, 8, 8)));
    ASSERT_TRUE(asking.TestParameters(Ask(grey.get())));
    // The handler answers in place of a user, so no modal dialog blocks the test. Its return value
    // is the dialog's result code.
    CDialogHook::SetHandler([](QDialog&) { return int(QDialog::Rejected); });
    CValueMap cancelled;
    asking.GetData(cancelled);
    EXPECT_FALSE(cancelled.HasEntry(CValue_Key("view plugin")));
    // Cancelling leaves no trace in the parameters either, so no engine is recorded that was never
    // chosen.
    EXPECT_FALSE(asking.Parameters().HasEntry(CValue_Key("RenderEngine")));
}

TEST_F(BrickshadeView, TheEngineChosenInTheDialogIsTheNewViewsEngine) {
    // The user picks the lighting engine and pre-classification: the factory
    // keeps both for the view, and the view runs that engine.
    CValueMap entry;
    // The inner map is set first, so that the path "parameters/bShowDlg" on the next line has a
    // map to reach into.
    entry.SetEntry(CValue_Key("parameters"), new CValueMap());
    entry.SetEntry(CValue_Path("parameters/bShowDlg"), new CValueBool(true));
    CBrickshadeFactory factory;
    factory.Init(nullptr, entry);
    auto grey = telvtest::ImageDocument(Volume(IMAGE_GREY_8, CSize(8, 8, 8)));
    ASSERT_TRUE(factory.TestParameters(Ask(grey.get())));
    // This is the factory's own choice for a grey volume. It is checked before the dialog opens,
    // so that the different value further down can only come from the dialog.
    ASSERT_EQ(factory.Classification(), CLASSIFICATION_POST);
    bool asked = false;
    CDialogHook::SetHandler([&asked](QDialog& dialog) {
        auto* selection = dynamic_cast<CRenderEngineSelectionDialog*>(&dialog);
        // Any other dialog is rejected and leaves asked false, which the ASSERT after GetData then
        // reports.
        if (!selection) return int(QDialog::Rejected);
        asked = true;
        const int index = selection->m_cboEngines->findText("RENDER_ENGINE_3D_T_CG_LIGHTING");
        if (index < 0) return int(QDialog::Rejected);
        // As the user picks it: the combo box reports an activation.
        selection->m_cboEngines->setCurrentIndex(index);
        // Qt sends these two signals for user interaction only. setCurrentIndex alone would change
        // the text shown but not reach slots connected to them.
        emit selection->m_cboEngines->activated(index);
        emit selection->m_cboEngines->textActivated(selection->m_cboEngines->currentText());
        selection->btnPre->click();
        return int(QDialog::Accepted);
    });
    CValueMap out;
    factory.GetData(out);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(out.HasEntry(CValue_Key("view plugin"))) << "the lighting engine is listed on Mesa";
    std::unique_ptr<CBrickshadePlugin> view(dynamic_cast<CBrickshadePlugin*>(
        const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true)))));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Text(factory.Parameters(), "RenderEngine"), "RENDER_ENGINE_3D_T_CG_LIGHTING");
    EXPECT_EQ(Text(factory.Parameters(), "Classification"), "CLASSIFICATION_PRE_LABEL");
    EXPECT_EQ(factory.Classification(), CLASSIFICATION_PRE_LABEL);
    EXPECT_EQ(view->View()->RenderWidget()->EngineKind(), RENDER_ENGINE_3D_T_CG_LIGHTING);
    view->DeleteData();
    telvtest::FlushDeletes();
}

TEST_F(BrickshadeView, TheViewDescribesItselfAndCountsTheViewsOfItsDocument) {
    QWidget parent;
    auto document = telvtest::ImageDocument(Volume(IMAGE_GREY_8, CSize(256, 128, 64)).release(), "vol");
    // The plug-ins stay alive in this vector, so the later ones are numbered while the earlier
    // views of the document still exist.
    std::vector<std::unique_ptr<CBrickshadePlugin>> views;
    for (const char* expected : {"Volumerendering", "Volumerendering 2", "Volumerendering 3"}) {
        auto view = std::make_unique<CBrickshadePlugin>();
        CValueMap params = Engine("RENDER_ENGINE_3D_T_CG");
        params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&parent));
        params.SetEntry(CValue_Key("name"), new CValueString("volumeview"));
        // Init makes the widget from the engine and parent; the document arrives afterwards with
        // UpdateParameters. The label is read after that, since its number comes from the
        // document.
        view->Init(nullptr, params);
        view->UpdateParameters(Ask(document.get()));
        EXPECT_EQ(view->Label(), expected);
        views.push_back(std::move(view));
    }
    // The document stores the number for the next view, not the number of views: after three views
    // it holds 4.
    EXPECT_EQ(document->EntryLong(CValue_Key("VolumerenderingCount")), 4);
    CBrickshadePlugin& view = *views.front();
    EXPECT_EQ(view.View()->parentWidget(), &parent);
    EXPECT_EQ(view.View()->objectName().toStdString(), "volumeview");
    EXPECT_EQ(view.Description(), "256x128x64 int 8bpp G");
    EXPECT_EQ(view.View()->Image(), UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true)));

    CValueMap setup;
    view.GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "Version"), "version 1.0.0");
    EXPECT_EQ(Text(setup, "PluginType"), "QtWidget");
    EXPECT_EQ(Text(setup, "PluginSubtype"), "Brickshade visualisation");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), view.View());
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/main"), true)), view.View());
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/control"), true)), view.View()->ControlToolBox());
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/toolbar"), true)), view.View()->ToolBar());

    // Captions: "*" while unsaved; the index from 2 on.
    struct Case {
        long index;
        bool saved;
        const char* caption;
    };
    // A caption is the document's label, its index from 2 on, the view's label and the star. So
    // "vol" with index 3, unsaved, gives "vol 3 - Volumerendering*", while 1 and -1 show no
    // number.
    for (const Case& c : {Case{3, false, "vol 3 - Volumerendering*"}, Case{1, false, "vol - Volumerendering*"},
                          Case{-1, true, "vol - Volumerendering"}, Case{2, true, "vol 2 - Volumerendering"}}) {
        document->SetEntry(CValue_Key("index"), new CValueLong(c.index));
        document->SetEntry(CValue_Key("is_saved"), new CValueMap());
        document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(c.saved));
        view.UpdateParameters(Ask(document.get()));
        CValueMap data;
        view.GetData(data);
        EXPECT_EQ(Text(data, "caption"), c.caption);
        EXPECT_EQ(Text(data, "label"), "Volumerendering");
        EXPECT_EQ(Text(data, "description"), "256x128x64 int 8bpp G");
        EXPECT_EQ(UnwrapPointer<CValueMap>(data.Entry(CValue_Key("document"), true)), document.get());
        // The icon is compared by address: the map points at the view's own pixmap, which
        // therefore has to outlive the reader's use of it.
        EXPECT_EQ(UnwrapPointer<QPixmap>(data.Entry(CValue_Key("icon"), true)), &view.IconPixmap());
    }
    EXPECT_EQ(view.IconPixmap().size(), QSize(32, 32));

    // "update/content" false on the document shown: the caption follows the
    // label, the image and description stay.
    TELV::IImage* before = view.View()->Image();
    // The view keeps the image it shows: the test takes it over from the document.
    std::unique_ptr<CImage> shown(const_cast<CImage*>(UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true))));
    // The entry gives up the image before SetEntry replaces the entry. Otherwise the old image
    // would have two owners, the entry and shown, while the view still displays it.
    static_cast<CValuePointerBase*>(document->Entry(CValue_Key("content"), true))->Release();
    document->SetEntry(CValue_Key("content"),
                       new CValueOwnedPointer<CImage>(Volume(IMAGE_GREY_8, CSize(8, 8, 8)).release()));
    document->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    document->SetEntry(CValue_Key("label"), new CValueString("renamed"));
    view.UpdateParameters(Ask(document.get()));
    // Index 2 and the saved flag remain from the last pass of the caption loop, hence the number
    // and the missing star.
    EXPECT_EQ(view.View()->windowTitle().toStdString(), "renamed 2 - Volumerendering");
    EXPECT_EQ(view.View()->Image(), before);
    EXPECT_EQ(view.Description(), "256x128x64 int 8bpp G");
    // A document the view does not show yet is taken whole, whatever its
    // "update/content" says (a flag an earlier update left).
    auto other = telvtest::ImageDocument(Volume(IMAGE_GREY_8, CSize(16, 16, 16)).release(), "other");
    other->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    view.UpdateParameters(Ask(other.get()));
    // The test sets neither an index nor "is_saved" on this document, and its caption has no
    // number but carries the star.
    EXPECT_EQ(view.View()->windowTitle().toStdString(), "other - Volumerendering*");
    EXPECT_EQ(view.View()->Image(), UnwrapPointer<CImage>(other->Entry(CValue_Key("content"), true)));
    EXPECT_EQ(view.Description(), "16x16x16 int 8bpp G");
    // A request without a document changes nothing.
    view.UpdateParameters(CValueMap());
    EXPECT_EQ(view.View()->windowTitle().toStdString(), "other - Volumerendering*");
    // A 2-D image gives two extents.
    CImage flat(IMAGE_GREY_8, CSize(40, 30));
    EXPECT_EQ(DescribeVolume(flat), "40x30 int 8bpp G");
    // The widgets go while the images they show still exist. Locals are destroyed in reverse
    // order, so other and shown would otherwise disappear before the plug-ins in views.
    for (auto& v : views) v->DeleteData();
    telvtest::FlushDeletes();
}

TEST_F(BrickshadeView, InitNeedsAnEngineThatThisOpenGLCanRun) {
    CBrickshadePlugin none;
    // Init refuses in three steps, each with its own message: no engine name, a name that matches
    // no engine, and a known engine this OpenGL cannot run. After the first refusal there is no
    // widget.
    EXPECT_TELV_THROW(none.Init(nullptr, CValueMap()), Generic, "Unknown render engine");
    EXPECT_EQ(none.View(), nullptr);
    CBrickshadePlugin unknown;
    EXPECT_TELV_THROW(unknown.Init(nullptr, Engine("RENDER_ENGINE_FANCY")), Generic, "No matching engine found");
    // Fault 2: Mesa has no paletted textures, so the 3-D texture engine is refused, never created.
    CBrickshadePlugin paletted;
    EXPECT_TELV_THROW(paletted.Init(nullptr, Engine("RENDER_ENGINE_3D_T")), Generic,
                      "Render engine 'RENDER_ENGINE_3D_T' is not supported by this OpenGL implementation");
    CBrickshadePlugin fine;
    fine.Init(nullptr, Engine("RENDER_ENGINE_3D_T_CG_LIGHTING"));
    ASSERT_NE(fine.View(), nullptr);
    EXPECT_EQ(fine.View()->RenderWidget()->EngineKind(), RENDER_ENGINE_3D_T_CG_LIGHTING);
    // The test never calls show(): Init does so itself, even without a parent or a document.
    EXPECT_TRUE(fine.View()->isVisible());
    fine.DeleteData();
    telvtest::FlushDeletes();
}

TEST_F(BrickshadeView, TheToolAsksForAViewOfTheFocusedByteVolume) {
    CValueMap entry = Engine("RENDER_ENGINE_3D_T_CG");
    CBrickshadeTool tool;
    tool.Init(nullptr, entry);
    // Builds the nested request from the outside in, one map per level, because each path entry
    // needs its parent map to be there already.
    const auto input = [](CValueMap* document) {
        CValueMap params;
        params.SetEntry(CValue_Key("input"), new CValueMap());
        params.SetEntry(CValue_Path("input/documents"), new CValueMap());
        params.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
        return params;
    };
    struct Case {
        IImage::CType type;
        CSize size;
        bool accepted;
    };
    // The tool is stricter than the factory: it refuses IMAGE_BOOL, which the factory accepts. The
    // last row puts the extent of 3 in the middle, which is refused as well.
    for (const Case& c : {Case{IMAGE_GREY_8, CSize(4, 4, 4), true}, Case{IMAGE_BINARY_FG, CSize(5, 5, 5), true},
                          Case{IMAGE_BOOL, CSize(5, 5, 5), false}, Case{IMAGE_GREY_8, CSize(5, 5), false},
                          Case{IMAGE_GREY_8, CSize(5, 3, 5), false}}) {
        auto document = telvtest::ImageDocument(Volume(c.type, c.size));
        EXPECT_EQ(tool.TestParameters(input(document.get())), c.accepted);
    }
    EXPECT_FALSE(tool.TestParameters(CValueMap()));
    EXPECT_FALSE(tool.TestParameters(input(nullptr)));

    auto document = telvtest::ImageDocument(Volume(IMAGE_GREY_8, CSize(8, 8, 8)));
    // The last question above was refused, so the view made by GetData rests on the input given
    // here.
    tool.UpdateParameters(input(document.get()));
    CValueMap out;
    tool.GetData(out);
    const CValue* added = out.Entry(CValue_Path("output/views/add"), true);
    ASSERT_EQ(added->GenericType(), CValue::VALTYPE_VECTOR);
    // Each element of "output/views/add" is a map that pairs a document with its view. The type
    // was checked just before, so Vector() is not called on some other kind of value.
    const CValueMap* first = const_cast<CValue*>(added)->Vector()->Entry(CValue_Key(0), true)->Map();
    EXPECT_EQ(UnwrapPointer<CValueMap>(first->Entry(CValue_Key("document"), true)), document.get());
    std::unique_ptr<CBrickshadePlugin> view(dynamic_cast<CBrickshadePlugin*>(
        const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(first->Entry(CValue_Key("view"), true)))));
    ASSERT_NE(view, nullptr);
    // The engine was given to the tool's Init, not with the document: the tool passes it on to the
    // view it makes.
    EXPECT_EQ(view->View()->RenderWidget()->EngineKind(), RENDER_ENGINE_3D_T_CG);
    view->DeleteData();
    telvtest::FlushDeletes();
}

TEST_F(BrickshadeView, TheMainViewWiresToolbarZoomPagesAndRenderWidget) {
    // The main view is built directly, without a plug-in or an image: the wiring has to work
    // before a volume is there.
    CBrickshade view(RENDER_ENGINE_3D_T_CG, CLASSIFICATION_POST, nullptr, "brickshade");
    CRenderWidget* rw = view.RenderWidget();
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->objectName().toStdString(), "renderwidget");
    EXPECT_EQ(rw->minimumSize(), QSize(350, 350));
    for (const char* name : {"AnimBtn", "SnapshotBtn", "MovieBtn", "RotateBtn", "MoveBtn", "ZoomBtn"})
        EXPECT_NE(view.findChild<QToolButton*>(name), nullptr) << name;
    for (const auto& [name, text] : {std::pair{"xaxisbtn", "YZ"}, std::pair{"yaxisbtn", "XZ"}, std::pair{"zaxisbtn", "XY"},
                                     std::pair{"vresetbtn", "Reset"}}) {
        auto* b = view.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text().toStdString(), text);
    }
    // The tool box: the engine's pages in order, then the view parameters.
    QToolBox* box = view.ControlToolBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName().toStdString(), "controlwidget");
    const auto pages = rw->Engine()->GetPageList();
    ASSERT_EQ(box->count(), static_cast<int>(pages.size()) + 1);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(box->itemText(static_cast<int>(i)).toStdString(), pages[i].first);
        // The tool box holds the engine's own page widgets, not copies, which is why their
        // ownership is tested separately below.
        EXPECT_EQ(box->widget(static_cast<int>(i)), pages[i].second);
    }
    EXPECT_EQ(box->itemText(box->count() - 1).toStdString(), "View Parameters");

    // Zoom: wheel, spin box and render widget follow each other.
    view.ZoomWheel()->setValue(250);
    EXPECT_EQ(view.ZoomSpinBox()->value(), 250);
    EXPECT_EQ(rw->Zoom(), 250);
    EXPECT_EQ(view.ZoomSpinBox()->suffix().toStdString(), "%");
    // A delta of -120 is one notch of a usual mouse wheel and takes 10 off the zoom: 250 becomes
    // 240. sendEvent delivers it at once, so the values can be checked on the next line.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rw, &down);
    EXPECT_EQ(rw->Zoom(), 240);
    EXPECT_EQ(view.ZoomSpinBox()->value(), 240);
    EXPECT_EQ(view.ZoomWheel()->value(), 240);
    // Neither control goes below 10 %.
    EXPECT_EQ(view.ZoomWheel()->minValue(), 10);
    EXPECT_EQ(view.ZoomSpinBox()->minimum(), 10);
    // The wheel limits 0 to 10, and the limited value is what reaches the render widget and the
    // spin box.
    view.ZoomWheel()->setValue(0);
    EXPECT_EQ(rw->Zoom(), 10);
    EXPECT_EQ(view.ZoomSpinBox()->value(), 10);
    // The preset also resets the zoom, here from 10 back to 100, and the spin box has to hear of
    // it.
    rw->SlotSetXY();
    EXPECT_EQ(view.ZoomSpinBox()->value(), 100);
    EXPECT_EQ(rw->Zoom(), 100);

    // Mouse modes by the buttons.
    view.findChild<QToolButton*>("MoveBtn")->click();
    EXPECT_EQ(rw->MouseMode(), 1);
    view.findChild<QToolButton*>("ZoomBtn")->click();
    EXPECT_EQ(rw->MouseMode(), 2);
    // Rotate comes last, so that mode 0 is seen to be set again after mode 2 and not merely left
    // from the start.
    view.findChild<QToolButton*>("RotateBtn")->click();
    EXPECT_EQ(rw->MouseMode(), 0);
    EXPECT_TELV_THROW(view.SlotMouseModeChange(4), Unimp, "Unimplemented mouse mode");
    // 0 is a valid result of MouseMode() but not a valid argument of this slot: the two count
    // differently.
    EXPECT_TELV_THROW(view.SlotMouseModeChange(0), Unimp, "Unimplemented mouse mode");

    // Preset buttons and the animation button.
    view.findChild<QPushButton*>("xaxisbtn")->click();
    EXPECT_EQ(rw->LocalAngles(), (std::array<int, 3>{0, 90, 0}));
    view.findChild<QPushButton*>("vresetbtn")->click();
    EXPECT_EQ(rw->LocalAngles(), (std::array<int, 3>{315, 0, 315}));
    // The timer is started by hand, behind the button's back, so the final check can see the
    // button stop it.
    rw->AnimationTimer()->start(1000);
    auto* anim = view.findChild<QToolButton*>("AnimBtn");
    // The button has to go on first: Qt reports a toggle only when the state changes, so switching
    // off a button that is already off would call no slot.
    anim->setChecked(true);
    anim->setChecked(false);
    EXPECT_FALSE(rw->AnimationTimer()->isActive()) << "off stops the timer even when the animation never started";
}

TEST_F(BrickshadeView, ToolBoxPagesGoWithTheEngineWhicheverIsDeletedFirst) {
    // The workbench may hold the tool box in a dock that goes first.
    auto view = std::make_unique<CBrickshade>(RENDER_ENGINE_3D_T_CG, CLASSIFICATION_POST, nullptr, "v1");
    QWidget dock;
    // A QPointer turns null when its object is deleted, so the test can look at the box and the
    // pages afterwards without touching freed memory.
    QPointer<QToolBox> box = view->ControlToolBox();
    box->setParent(&dock);
    // The list is taken before the box is deleted. Its plain pointers stay usable in the loop
    // below only because the pages survive the box.
    const auto pages = view->RenderWidget()->Engine()->GetPageList();
    std::vector<QPointer<QWidget>> watched;
    for (const auto& [caption, page] : pages) watched.emplace_back(page);
    // Qt deletes the children of a widget along with it, so the pages have to leave the tool box
    // before that point or the engine would be left with dangling pointers.
    delete box.data();
    // Each page is back where it came from: the pages of the engine's
    // render-manager dialog in that dialog, the dialogs of their own alone.
    for (const auto& [caption, page] : pages) {
        if (caption == "Transfer Function" || caption == "Iso Intervals")
            EXPECT_EQ(page->window()->objectName(), "rendermanagerdlg") << caption;
        else
            EXPECT_EQ(page->parentWidget(), nullptr) << caption;
    }
    view.reset();  // the engine deletes its pages once, with their dialogs
    for (const QPointer<QWidget>& page : watched) EXPECT_TRUE(page.isNull());
    // The usual order: the view goes and takes its tool box along.
    auto second = std::make_unique<CBrickshade>(RENDER_ENGINE_3D_T_CG, CLASSIFICATION_POST, nullptr, "v2");
    QPointer<QToolBox> box2 = second->ControlToolBox();
    // With the dock as its parent, the box is no longer deleted as a child of the view. It goes
    // with the view only because the view deletes it explicitly, and the dock then has nothing
    // left to delete.
    box2->setParent(&dock);
    second.reset();
    EXPECT_TRUE(box2.isNull());
}
