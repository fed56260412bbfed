// The surface view plug-ins under the offscreen platform: names and set-ups,
// the three acceptance tests, the tool's answer, labels counted per document,
// captions, descriptions with triangle counts, the step searches and the
// failure texts.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <memory>

#include "DORV/GLObject.h"
#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"
#include "DorvTestVolumes.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/ViewPluginChecks.h"
#include "telvtest/ViewRequests.h"
#include "wigpak_dorv/CDORVDisplayWidget.h"
#include "wigpak_dorv/DorvPlugins.h"

using namespace TELV;
using namespace TELV::Dorv;
using telvtest::Ask;
using telvtest::ImageDocument;
using telvtest::Text;

// The library's entry points, declared by hand with C linkage. The linker matches them by name
// alone, so a changed signature has to be changed here too.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
extern "C" TELV::IPluginObject* CreatePluginInstance();
// LeakSanitizer looks this function up by name and skips leaks whose stack passes through
// libfontconfig. In a build without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// Widgets and pixmaps need a running QApplication; a test that uses them before it builds a StView
// calls this first.
QApplication& App() { return telvtest::OffscreenApp("wigpak_dorv_tests"); }

// The parameters as the tool expects them, with the document under the focus path. Only the
// pointer goes in, so the caller keeps the document alive; null is allowed and stands for no
// focus.
CValueMap Focused(CValueMap* document) {
    CValueMap params;
    params.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    return params;
}

// The expected count, taken straight from getGLDataInfo and not from the view's text. It covers
// the number a view reports, not whether the surface itself is right. A failed call is reported as
// a test failure, but the function still returns.
std::uint64_t Triangles(const CImage& image, unsigned step) {
    GLObjectList list;
    GLObjectListForNeighborhood(Neighborhood::N14I, list);
    GLDataInfo info;
    EXPECT_TRUE(getGLDataInfo(image, step, list, info));
    return info.triangles();
}

// A view whose widget the test owns through a parent.
struct StView {
    // Has to stay the first member: members are built in the order of declaration, and the QWidget
    // below can't be constructed before the application exists.
    bool app = (App(), true);
    // Declared before view and so destroyed after it; a widget that is still a child then goes
    // with the parent.
    QWidget parent;
    CDORVViewPlugin view;
    StView() {
        CValueMap params;
        params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&parent));
        params.SetEntry(CValue_Key("name"), new CValueString("surface"));
        view.Init(nullptr, params);
    }
    // Asks the view anew on each call, so a test sees the state after its last update.
    CValueMap Data() {
        CValueMap out;
        view.GetData(out);
        return out;
    }
};

}  // namespace

TEST(DorvLibrary, NamesGiveTheViewTheFactoryAndTheTool) {
    App();
    struct StCase {
        const char* name;
        int kind;  // 0 none, 1 view, 2 factory, 3 tool
    };
    // Names are matched with their case: "View" is known, "view" is not.
    for (const StCase& c : {StCase{"View", 1}, StCase{"", 1}, StCase{"Factory", 2}, StCase{"Tool", 3},
                            StCase{"view", 0}, StCase{"tool", 0}, StCase{"Surface", 0}}) {
        // An unknown name gives null. dynamic_cast of null is null again, so a row of kind 0
        // passes the three casts and is decided by the last check; a row of another kind must
        // match its own class and neither of the others.
        std::unique_ptr<IPluginObject> made(CreatePluginInstanceEx(c.name));
        EXPECT_EQ(dynamic_cast<CDORVViewPlugin*>(made.get()) != nullptr, c.kind == 1) << c.name;
        EXPECT_EQ(dynamic_cast<CDORVFactoryPlugin*>(made.get()) != nullptr, c.kind == 2) << c.name;
        EXPECT_EQ(dynamic_cast<CDORVToolPlugin*>(made.get()) != nullptr, c.kind == 3) << c.name;
        EXPECT_EQ(made == nullptr, c.kind == 0) << c.name;
    }
    std::unique_ptr<IPluginObject> plain(CreatePluginInstance());
    EXPECT_NE(dynamic_cast<CDORVViewPlugin*>(plain.get()), nullptr);
}

TEST(DorvLibrary, SetupsSayVersionDevelAndTheViewNamesItsWidget) {
    StView v;
    CValueMap setup;
    v.view.GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "Version"), "version devel");
    EXPECT_EQ(Text(setup, "PluginType"), "QtWidget");
    EXPECT_EQ(Text(setup, "PluginSubType"), "DORV3DImageViewer");
    ASSERT_NE(v.view.Widget(), nullptr);
    // The set-up offers the same widget under two keys, and both have to agree with Widget().
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), v.view.Widget());
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/main"), true)), v.view.Widget());
    EXPECT_EQ(v.view.Widget()->parentWidget(), &v.parent);
    EXPECT_EQ(v.view.Widget()->objectName(), QStringLiteral("surface"));
    EXPECT_FALSE(v.view.Widget()->windowIcon().isNull());
    // The loop owns both plug-ins and deletes them at the end of its body. It uses EXPECT only,
    // because a failing ASSERT would return from the test before the delete.
    for (CPluginBase* other : {static_cast<CPluginBase*>(new CDORVFactoryPlugin), static_cast<CPluginBase*>(new CDORVToolPlugin)}) {
        CValueMap s;
        other->GetPluginSetup(s);
        EXPECT_EQ(Text(s, "Version"), "version devel");
        // Factory and tool give nothing but the version; only the view has a widget to name.
        EXPECT_EQ(s.Size(), 1u);
        delete other;
    }
    // Before a document: a null document and empty texts.
    const CValueMap data = v.Data();
    // The entry is there even before the first update and holds a null pointer, so readers must
    // test the pointer and not just the key.
    EXPECT_EQ(UnwrapPointer<CValueMap>(data.Entry(CValue_Key("document"), true)), nullptr);
    EXPECT_EQ(Text(data, "label"), "");
    EXPECT_EQ(Text(data, "description"), "");
    const QPixmap* icon = UnwrapPointer<QPixmap>(data.Entry(CValue_Key("icon"), true));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(32, 32));
}

TEST(DorvLibrary, ViewFactoryAndToolAcceptBinaryImagesTheFactoryOnlyIn3d) {
    App();
    struct StCase {
        const char* name;
        const IImage::CType* type;
        int nz;
        bool view, factory, tool;
    };
    // nz alone makes a row 2-D or 3-D. The row with nz 1 is the one where the three answers
    // differ: view and tool take it, the factory does not.
    const StCase cases[] = {
        {"3-D binary", &IMAGE_BINARY_FG, 6, true, true, true},
        {"3-D bool", &IMAGE_BOOL, 6, true, true, true},
        {"2-D binary", &IMAGE_BINARY_FG, 1, true, false, true},
        {"3-D grey 8", &IMAGE_GREY_8, 6, false, false, false},
        {"3-D binary background", &IMAGE_BINARY_BG, 6, false, false, false},
        {"3-D grey 32", &IMAGE_GREY_32, 6, false, false, false},
    };
    CDORVViewPlugin view;
    CDORVFactoryPlugin factory;
    CDORVToolPlugin tool;
    for (const StCase& c : cases) {
        auto doc = ImageDocument(dorvtest::Volume(*c.type, 8, 8, c.nz));
        // The same document goes in three ways: the view takes the document map itself, the
        // factory a request that points to it, the tool the focus path.
        EXPECT_EQ(view.TestParameters(*doc), c.view) << c.name;
        EXPECT_EQ(factory.TestParameters(Ask(doc.get())), c.factory) << c.name;
        EXPECT_EQ(tool.TestParameters(Focused(doc.get())), c.tool) << c.name;
    }
    // Malformed input answers false, never throws.
    CValueMap text;
    // The inputs below break at different depths: a string where the document pointer belongs, a
    // null pointer, no entry at all, and a proper document whose content is text. Each plug-in has
    // to check every level before it reads the next.
    text.SetEntry(CValue_Key("document"), new CValueString("vol"));
    EXPECT_FALSE(factory.TestParameters(text));
    EXPECT_FALSE(factory.TestParameters(Ask(nullptr)));
    EXPECT_FALSE(factory.TestParameters(CValueMap()));
    CValueMap textContent;
    textContent.SetEntry(CValue_Key("content"), new CValueString("log"));
    EXPECT_FALSE(view.TestParameters(textContent));
    EXPECT_FALSE(view.TestParameters(CValueMap()));
    EXPECT_FALSE(factory.TestParameters(Ask(&textContent)));
    EXPECT_FALSE(tool.TestParameters(Focused(&textContent)));
    EXPECT_FALSE(tool.TestParameters(Focused(nullptr)));
    EXPECT_FALSE(tool.TestParameters(CValueMap()));
    CValueMap wrongFocus;
    wrongFocus.SetEntry(CValue_Path("input/documents/focused"), new CValueString("vol"));
    EXPECT_FALSE(tool.TestParameters(wrongFocus));
}

TEST(DorvLibrary, TheToolAnswersANewViewOfTheFocusedDocument) {
    App();
    auto doc = ImageDocument(dorvtest::Volume(IMAGE_BINARY_FG, 8, 8, 8));
    auto grey = ImageDocument(dorvtest::Volume(IMAGE_GREY_8, 8, 8, 8));
    CDORVToolPlugin tool;
    CValueMap settings;
    // A name given to the tool at Init is handed on to the widgets of the views it makes, as the
    // objectName check below shows.
    settings.SetEntry(CValue_Key("name"), new CValueString("from the tool"));
    tool.Init(nullptr, settings);
    tool.UpdateParameters(Focused(doc.get()));
    tool.UpdateParameters(Focused(grey.get()));  // refused: the kept document stays
    CValueMap out;
    tool.GetData(out);
    // The answer is a list of maps, each pairing a document with the view meant for it. The
    // static_cast does not check the type, so this relies on the entry being a vector.
    const CValueVector* add = static_cast<const CValueVector*>(out.Entry(CValue_Path("output/views/add"), true));
    ASSERT_EQ(add->Size(), 1u);
    const CValueMap* entry = static_cast<const CValueMap*>(add->Entry(CValue_Key(0), true));
    EXPECT_EQ(UnwrapPointer<CValueMap>(entry->Entry(CValue_Key("document"), true)), doc.get());
    // The view is handed over to whoever reads the answer. The wrapper yields a const pointer,
    // hence the const_cast before the unique_ptr takes it.
    std::unique_ptr<CPluginBase> view(const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry->Entry(CValue_Key("view"), true))));
    auto* surface = dynamic_cast<CDORVViewPlugin*>(view.get());
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->Widget(), nullptr);
    EXPECT_EQ(surface->Widget()->objectName(), QStringLiteral("from the tool"));
    // Declared after view, so the widget is destroyed before the plug-in that made it.
    std::unique_ptr<QWidget> widget(surface->Widget());  // no parent: the test owns it
    // The factory makes views the same way.
    CDORVFactoryPlugin factory;
    factory.Init(nullptr, settings);
    CValueMap made;
    factory.GetData(made);
    // The factory answers with a single view under "view plugin", not with a list, and needs no
    // document for it.
    std::unique_ptr<CPluginBase> second(const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(made.Entry(CValue_Key("view plugin"), true))));
    ASSERT_NE(dynamic_cast<CDORVViewPlugin*>(second.get()), nullptr);
    std::unique_ptr<QWidget> secondWidget(static_cast<CDORVViewPlugin*>(second.get())->Widget());
}

TEST(DorvView, LabelsCountTheViewsOfEachDocumentAndCaptionsNameTheDocument) {
    auto doc = ImageDocument(dorvtest::Volume(IMAGE_BINARY_FG, 10, 8, 6));
    doc->SetEntry(CValue_Key("label"), new CValueString("vol"));
    doc->SetEntry(CValue_Key("index"), new CValueLong(3));
    doc->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    StView a, b;
    a.view.UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(a.Data(), "caption"), "vol 3 - Surfacerendering");
    EXPECT_EQ(Text(a.Data(), "label"), "Surfacerendering");
    // The entry holds the number for the next view, not the number of views: one view leaves 2,
    // the second takes that 2 for its label and leaves 3.
    EXPECT_EQ(doc->EntryLong(CValue_Key("SurfacerenderingCount")), 2);
    b.view.UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(b.Data(), "label"), "Surfacerendering 2");
    EXPECT_EQ(Text(b.Data(), "caption"), "vol 3 - Surfacerendering 2");
    EXPECT_EQ(doc->EntryLong(CValue_Key("SurfacerenderingCount")), 3);
    // The same document again: label and count stay.
    b.view.UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(b.Data(), "label"), "Surfacerendering 2");
    EXPECT_EQ(doc->EntryLong(CValue_Key("SurfacerenderingCount")), 3);
    EXPECT_EQ(UnwrapPointer<CValueMap>(b.Data().Entry(CValue_Key("document"), true)), doc.get());
    struct StCase {
        const char* label;
        int index;  // 0: none
        bool saved;
        const char* caption;
    };
    // An index appears in the caption only from 2 on, so 1 and a missing index look alike. A
    // missing label reads "Unnamed", and the star marks a document without a true
    // "is_saved/image".
    for (const StCase& c : {StCase{"vol", 1, true, "vol - Surfacerendering"}, StCase{"vol", 0, true, "vol - Surfacerendering"},
                            StCase{"vol", 2, false, "vol 2 - Surfacerendering*"},
                            StCase{nullptr, 0, false, "Unnamed - Surfacerendering*"}}) {
        // A new document for each row starts its own count, so the label stays without a number.
        auto d = ImageDocument(dorvtest::Volume(IMAGE_BINARY_FG, 6, 6, 6));
        if (c.label) d->SetEntry(CValue_Key("label"), new CValueString(c.label));
        if (c.index) d->SetEntry(CValue_Key("index"), new CValueLong(c.index));
        if (c.saved) d->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
        StView v;
        v.view.UpdateParameters(Ask(d.get()));
        EXPECT_EQ(Text(v.Data(), "caption"), c.caption);
        EXPECT_EQ(v.view.Widget()->windowTitle().toStdString(), c.caption);
    }
}

TEST(DorvView, DescriptionGivesExtentsAndTheFineTriangleCount) {
    auto binary = dorvtest::Volume(IMAGE_BINARY_FG, 24, 20, 16);
    // Counted before the image is moved into the document below; binary is empty after that.
    const std::uint64_t expected = Triangles(*binary, 1);
    // Keeps the test from passing on an empty or nearly empty surface.
    ASSERT_GT(expected, 100u);
    auto doc = ImageDocument(std::move(binary));
    StView v;
    v.view.UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "description"), "24x20x16 " + std::to_string(expected) + " trgls");
    EXPECT_EQ(v.view.Widget()->FineStep(), 1u);
    // The step used while turning is no coarser than the fine one here, as this small volume needs
    // no thinning.
    EXPECT_EQ(v.view.Widget()->InteractionStep(), 1);
    EXPECT_TRUE(v.view.Widget()->HasSurface());

    // A label image marked with "OBJECTS" is rendered like its foreground.
    auto labels = dorvtest::Volume(IMAGE_GREY_32, 24, 20, 16, 256 * 3 + 7);
    // This attribute makes the difference: an IMAGE_GREY_32 without it is refused in the table
    // further down. The extents match the binary volume, so the same count is expected.
    labels->Attributes().SetEntry(CValue_Key("OBJECTS"), new CValueLong(1));
    auto labelDoc = ImageDocument(std::move(labels));
    StView l;
    l.view.UpdateParameters(Ask(labelDoc.get()));
    EXPECT_EQ(Text(l.Data(), "description"), "24x20x16 " + std::to_string(expected) + " trgls");

    // Other images: the extents and "can not render this"; nothing but the box.
    struct StCase {
        const IImage::CType* type;
        const char* text;
    };
    for (const StCase& c : {StCase{&IMAGE_GREY_8, "7x5x3 can not render this"},
                            StCase{&IMAGE_GREY_32, "7x5x3 can not render this"},
                            StCase{&IMAGE_GREY_F, "7x5x3 can not render this"}}) {
        auto d = ImageDocument(dorvtest::Volume(*c.type, 7, 5, 3));
        // Uses the view that has just shown a surface, so HasSurface() turning false proves that
        // the old one was dropped.
        v.view.UpdateParameters(Ask(d.get()));
        EXPECT_EQ(Text(v.Data(), "description"), c.text);
        EXPECT_FALSE(v.view.Widget()->HasSurface());
    }
}

TEST(DorvView, UpdateContentFalseKeepsThePreviousBuildsCount) {
    auto first = dorvtest::Volume(IMAGE_BINARY_FG, 20, 20, 20);
    const std::uint64_t count = Triangles(*first, 1);
    auto doc = ImageDocument(std::move(first));
    StView v;
    v.view.UpdateParameters(Ask(doc.get()));
    // release() passes the image to the owning pointer value, so the document deletes it.
    doc->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(dorvtest::Noise(9, 9, 9).release()));
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    v.view.UpdateParameters(Ask(doc.get()));
    // The extents come from the new 9x9x9 image while the count is still that of the 20x20x20 one:
    // the flag holds back the rebuild, not the reading of the image.
    EXPECT_EQ(Text(v.Data(), "description"), "9x9x9 " + std::to_string(count) + " trgls");
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(true));
    v.view.UpdateParameters(Ask(doc.get()));
    // Counted from the image inside the document, which is the only one left to ask after the
    // release above.
    const std::string now =
        "9x9x9 " + std::to_string(Triangles(*UnwrapPointer<CImage>(doc->Entry(CValue_Key("content"), true)), 1)) + " trgls";
    EXPECT_EQ(Text(v.Data(), "description"), now);
    // A view opened later builds the surface whatever flag an earlier update left.
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    StView later;
    later.view.UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(later.Data(), "description"), now);
}

TEST(DorvView, NoImageGivesNotAnImageAndFailuresArePrintedWithTheStateKept) {
    StView v;
    v.view.UpdateParameters(CValueMap());
    EXPECT_EQ(Text(v.Data(), "description"), "*** Not an image! ***");
    CValueMap textContent;
    textContent.SetEntry(CValue_Key("content"), new CValueString("log"));
    auto doc = ImageDocument(dorvtest::Volume(IMAGE_BINARY_FG, 8, 8, 8));
    // Shows a real surface first; otherwise the check after the text document could not tell
    // clearing from never having drawn.
    v.view.UpdateParameters(Ask(doc.get()));
    v.view.UpdateParameters(Ask(&textContent));
    EXPECT_EQ(Text(v.Data(), "description"), "*** Not an image! ***");
    EXPECT_FALSE(v.view.Widget()->HasSurface());
    // A document without an image is not counted, so a refused update leaves no trace in it.
    EXPECT_FALSE(textContent.HasEntry(CValue_Key("SurfacerenderingCount")));
    v.view.UpdateParameters(Ask(nullptr));
    EXPECT_EQ(Text(v.Data(), "description"), "*** Not an image! ***");

    // A document entry of another pointer type: the value model's message on
    // the standard output, nothing else changes.
    v.view.UpdateParameters(Ask(doc.get()));
    const std::string before = Text(v.Data(), "description");
    CValueMap wrong;
    wrong.SetEntry(CValue_Key("document"), new CValuePointer<QWidget>(&v.parent));
    // Catches std::cout from here to the end of the test. The update must not throw; the message
    // in this text is the only sign of the failure.
    telvtest::StreamCapture out(std::cout);
    v.view.UpdateParameters(wrong);
    EXPECT_NE(out.Text().find("does not match actual type"), std::string::npos) << out.Text();
    EXPECT_EQ(Text(v.Data(), "description"), before);

    // A null image: the caption follows, then the drawing refuses it.
    out.Clear();
    auto empty = std::make_unique<CValueMap>();
    // The type is right and only the pointer is null, so this gets past the test that turned the
    // text content away and fails later, in the drawing.
    empty->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    empty->SetEntry(CValue_Key("label"), new CValueString("empty"));
    v.view.UpdateParameters(Ask(empty.get()));
    EXPECT_NE(out.Text().find("Can't render null image!"), std::string::npos) << out.Text();
    // The new caption shows that it is set before the drawing is tried. It ends in a star because
    // nothing marks the document as saved.
    EXPECT_EQ(Text(v.Data(), "caption"), "empty - Surfacerendering*");
}

TEST(DorvView, StepSearchesMeetTheirLimitsAndStopOnFlatImages) {
    App();
    GLObjectList list;
    // The same neighbourhood as in Triangles(), without which the counts compared below would not
    // belong together.
    GLObjectListForNeighborhood(Neighborhood::N14I, list);
    // Noise makes many triangles: the interaction step is the least one
    // within 20,000.
    auto noise = dorvtest::Noise(60, 60, 60);
    GLDataInfo info;
    const unsigned m = CDORVDisplayWidget::FindStep(*noise, list, 20000, info);
    // Also guards the m - 1 below: with m at 1 that would ask for step 0.
    ASSERT_GT(m, 1u);
    EXPECT_LE(info.triangles(), 20000u);
    // One step finer is still over the limit, so the search did not go further than it had to.
    EXPECT_GT(Triangles(*noise, m - 1), 20000u);
    // info is left describing the step returned, not the last one tried before it.
    EXPECT_EQ(info.triangles(), Triangles(*noise, m));
    // With a limit this high the first step already fits, and the search has no reason to go on.
    EXPECT_EQ(CDORVDisplayWidget::FindStep(*noise, list, 3000000, info), 1u);
    // A flat image can never get there: the search ends at the largest step
    // allowed (1 for one slice) instead of running for ever.
    auto flat = dorvtest::Noise(300, 300, 1);
    // Without this the result 1 could also mean that the limit was met.
    ASSERT_GT(Triangles(*flat, 1), 20000u);
    EXPECT_EQ(CDORVDisplayWidget::FindStep(*flat, list, 20000, info), 1u);
    auto thin = dorvtest::Noise(200, 200, 3);
    // Three slices allow steps up to 3, one slice only 1: the smallest extent is the cap, however
    // large the other two are.
    EXPECT_EQ(CDORVDisplayWidget::FindStep(*thin, list, 100, info), 3u);
    // Through the view: a 2-D binary image is shown, with its count.
    auto doc = ImageDocument(dorvtest::Noise(300, 300, 1));
    StView v;
    v.view.UpdateParameters(Ask(doc.get()));
    // Stays at 1 although the count is above 20,000, because a single slice leaves no coarser
    // step.
    EXPECT_EQ(v.view.Widget()->InteractionStep(), 1);
    // The count is taken from flat, a separate image, so this relies on Noise giving the same
    // voxels for the same extents.
    EXPECT_EQ(Text(v.Data(), "description"), "300x300x1 " + std::to_string(Triangles(*flat, 1)) + " trgls");
}

TEST(DorvView, DeleteDataClosesAndDeletesTheWidget) {
    StView v;
    // A QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching a dead widget.
    QPointer<QWidget> widget = v.view.Widget();
    v.view.DeleteData();
    // The plug-in lets go of the widget at once, while the widget itself may live on until its
    // deferred deletion is handled.
    EXPECT_EQ(v.view.Widget(), nullptr);
    // No event loop runs in the test, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    CValueMap setup;
    v.view.GetPluginSetup(setup);
    // The key stays in the set-up and holds null once the widget is gone.
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), nullptr);
    // A second call finds no widget and must do nothing.
    v.view.DeleteData();
}
