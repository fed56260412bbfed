// The value view and the image attribute view: exports, acceptance, titles
// counted per document, captions, setup and description entries, the shown
// attributes and the failure lines.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QPixmap>
#include <QTreeWidget>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PluginExports.h"
#include "telvtest/ViewPluginChecks.h"
#include "telvtest/ViewRequests.h"
#include "telvtest/StreamCapture.h"
#include "wigpak_valuepanes/CImageAttributesViewPlugin.h"
#include "wigpak_valuepanes/CValueViewPlugin.h"

// Declared by hand with C linkage. The linker matches such functions by name alone, so the
// parameters here must be kept equal to those of the definitions.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
extern "C" TELV::IPluginObject* CreatePluginInstance();

using namespace TELV;
using namespace TELV::ValuePanes;

namespace {

using telvtest::Ask;
using telvtest::FlushDeletes;
using telvtest::ImageDocument;
using telvtest::Text;

// A document {"label", "content": owning map pointer with a little tree}.
std::unique_ptr<CValueMap> ValueDocument(const char* label) {
    auto doc = std::make_unique<CValueMap>();
    // Without a label the entry is left out altogether, which is how the tests reach the "Unnamed"
    // captions.
    if (label) doc->SetEntry(CValue_Key("label"), new CValueString(label));
    auto* content = new CValueMap();
    content->SetEntry(CValue_Key("Objects"), new CValueLong(42));
    content->SetEntry(CValue_Key("Volume fraction"), new CValueDouble(0.3125));
    auto* sub = new CValueMap();
    sub->SetEntry(CValue_Key("Method"), new CValueString("Otsu"));
    sub->SetEntry(CValue_Key("Threshold"), new CValueLong(117));
    content->SetEntry(CValue_Key("Segmentation"), sub);
    // The document owns its content through this pointer, so the whole tree goes away with the
    // returned document. Views made from it must not outlive it.
    doc->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CValueMap>(content));
    return doc;
}

// View parameters with "parameters/whichentries".
CValueMap AttributeParams(std::initializer_list<CValue*> names) {
    CValueMap params;
    auto* list = new CValueVector();
    // The values are put into the list as they are, so callers pass freshly allocated ones and do
    // not delete them.
    for (CValue* v : names) list->PushBack(v);
    // The key is a path: the list ends up as entry "whichentries" of a map "parameters", which did
    // not exist before.
    params.SetEntry(CValue_Path("parameters/whichentries"), list);
    return params;
}

// Takes a view through the steps a factory expects: TestParameters with the request, GetData for
// the "view plugin" pointer, then UpdateParameters on the new view with the same request. That
// last step hands over the document, so a view returned from here already has its title number and
// its tree.
template <class T>
std::unique_ptr<T> MadeView(CPluginBase& factory, CValueMap* document) {
    CValueMap ask = Ask(document);
    EXPECT_TRUE(factory.TestParameters(ask));
    CValueMap out;
    factory.GetData(out);
    auto* view = dynamic_cast<T*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true)));
    // An ASSERT cannot be used here, as it returns without a value. A failure is recorded and the
    // function goes on, which is why the update below checks the pointer.
    EXPECT_NE(view, nullptr);
    // The caller owns the view from here on. The map "out" is destroyed on return while the view
    // stays in use, so its entry only refers to the view.
    std::unique_ptr<T> owned(view);
    if (owned) owned->UpdateParameters(ask);
    return owned;
}

}  // namespace

TEST(ValuePanesExports, NamesAreExactAndThereIsNoDefault) {
    // Names must match letter for letter: other case or a trailing blank is refused. Note the "s":
    // the view is "ImageAttributeView" but its factory is "ImageAttributesViewFactory", and
    // "ImageAttributesView" is no export.
    telvtest::ExpectExportsExactly(CreatePluginInstanceEx, CreatePluginInstance,
                                   {{"ValueView", true},
                                    {"ValueViewFactory", true},
                                    {"ImageAttributeView", true},
                                    {"ImageAttributesViewFactory", true},
                                    {"valueview", false},
                                    {"ImageAttributesView", false},
                                    {"", false},
                                    {"ValueView ", false}});
    // A name that is accepted could still give the wrong class, so the type of the object is
    // checked separately.
    std::unique_ptr<IPluginObject> view(CreatePluginInstanceEx("ValueView"));
    EXPECT_NE(dynamic_cast<CValueViewPlugin*>(view.get()), nullptr);
    std::unique_ptr<IPluginObject> attr(CreatePluginInstanceEx("ImageAttributeView"));
    EXPECT_NE(dynamic_cast<CImageAttributesViewPlugin*>(attr.get()), nullptr);
}

TEST(ValueViewFactory, AcceptsOnlyDocumentsWhoseContentIsAMapPointer) {
    CValueViewFactory factory;
    factory.Init(nullptr, CValueMap());
    auto owned = ValueDocument("a");
    EXPECT_TRUE(factory.TestParameters(Ask(owned.get())));
    CValueMap inner;
    CValueMap borrowed;
    // This pointer does not own the map. The factory has to look at what is pointed to and accept
    // owning and borrowed pointers alike.
    borrowed.SetEntry(CValue_Key("content"), new CValuePointer<CValueMap>(&inner));
    EXPECT_TRUE(factory.TestParameters(Ask(&borrowed)));
    auto image = ImageDocument(new CImage(IMAGE_GREY_8, CSize(4, 4)));
    EXPECT_FALSE(factory.TestParameters(Ask(image.get())));
    CValueMap text;
    // Here the content is a string itself and not a pointer to anything, another kind of mismatch
    // than the image above.
    text.SetEntry(CValue_Key("content"), new CValueString("a log"));
    EXPECT_FALSE(factory.TestParameters(Ask(&text)));
    CValueMap noContent;
    EXPECT_FALSE(factory.TestParameters(Ask(&noContent)));
    telvtest::ExpectRefusesRequestsWithoutADocument(factory);
}

TEST(ValueView, TwoViewsOfOneDocumentAreCountedAndCaptioned) {
    CValueViewFactory factory;
    factory.Init(nullptr, CValueMap());
    auto doc = ValueDocument("features");
    auto first = MadeView<CValueViewPlugin>(factory, doc.get());
    auto second = MadeView<CValueViewPlugin>(factory, doc.get());
    // The counter lives in the document and holds the next free number. It is missing at first, so
    // the first view takes 1 and leaves 2, and the second takes 2 and leaves 3.
    EXPECT_EQ(doc->EntryLong(CValue_Key("ValueviewCount")), 3);
    CValueMap out1, out2;
    first->GetData(out1);
    second->GetData(out2);
    // Number 1 is not written out; numbers appear in the title from the second view on.
    EXPECT_EQ(Text(out1, "label"), "Valueview");
    EXPECT_EQ(Text(out2, "label"), "Valueview 2");
    EXPECT_EQ(Text(out1, "caption"), "features - Valueview");
    EXPECT_EQ(Text(out2, "caption"), "features - Valueview 2");
    EXPECT_EQ(Text(out1, "description"), "(Data View)");
    EXPECT_EQ(UnwrapPointer<CValueMap>(out1.Entry(CValue_Key("document"), true)), doc.get());
    EXPECT_NE(UnwrapPointer<QPixmap>(out1.Entry(CValue_Key("icon"), true)), nullptr);
    EXPECT_EQ(UnwrapPointer<QPixmap>(out1.Entry(CValue_Key("icon"), true))->size(), QSize(34, 34));
    // The same document again: no new title, the tree is rebuilt.
    first->UpdateParameters(Ask(doc.get()));
    // Still 3: a view that gets its own document again keeps its number. If each update took one,
    // the titles would change with every refresh.
    EXPECT_EQ(doc->EntryLong(CValue_Key("ValueviewCount")), 3);
    QTreeWidget* list = first->Widget()->ListView();
    // Rows follow the key length: Objects (7), Segmentation (12), Volume fraction (15).
    // Segmentation is therefore row 1, and its two children are counted below.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Objects");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Volume fraction");
    EXPECT_EQ(list->topLevelItem(1)->childCount(), 2);
    // QFont gives back the family that was asked for, so this holds on machines where the font is
    // not installed.
    EXPECT_EQ(first->Widget()->font().family(), "Courier");
}

// The caption is the label or "Unnamed", then the document's index if it is above 1, then " - "
// and the view's title. Label "features" with index 3 gives "features 3 - Valueview", with index 1
// just "features - Valueview".
TEST(ValueView, CaptionAddsTheIndexAboveOneOnly) {
    const struct {
        const char* label;
        int index;  // 0: no "index"
        const char* caption;
    } cases[] = {{"features", 3, "features 3 - Valueview"},
                 {"features", 1, "features - Valueview"},
                 {nullptr, 0, "Unnamed - Valueview"},
                 {nullptr, 2, "Unnamed 2 - Valueview"}};
    for (const auto& c : cases) {
        // A new document for each case starts a new count, so the title part stays "Valueview"
        // without a number.
        auto doc = ValueDocument(c.label);
        if (c.index) doc->SetEntry(CValue_Key("index"), new CValueLong(c.index));
        CValueViewPlugin view;
        view.Init(nullptr, CValueMap());
        view.UpdateParameters(Ask(doc.get()));
        CValueMap out;
        view.GetData(out);
        EXPECT_EQ(Text(out, "caption"), c.caption);
        view.DeleteData();
    }
    // One flush after the loop is enough for the widgets of all four views. It is needed because
    // no event loop runs here that would carry out pending deletes.
    FlushDeletes();
}

TEST(ValueView, SetupBeforeAndAfterInitAndClosing) {
    CValueViewPlugin view;
    CValueMap out;
    // Called even before Init, while the view has neither a widget nor a document. GetData must
    // cope with that, and whoever reads its answer has to expect a null document.
    view.GetData(out);  // before any document: a null document pointer
    EXPECT_EQ(UnwrapPointer<CValueMap>(out.Entry(CValue_Key("document"), true)), nullptr);
    QWidget parent;
    CValueMap setup;
    QWidget* widget = telvtest::ExpectWidgetSetup(view, "ValueView", parent, "values", setup);
    EXPECT_EQ(Text(setup, "PluginName"), "ValueView");
    EXPECT_EQ(widget, view.Widget());
    telvtest::ExpectClosesOnce(view, widget);
}

TEST(ValueView, WrongParametersReachTheCaller) {
    CValueViewPlugin view;
    CValueMap badParent;
    CValueMap notAWidget;
    badParent.SetEntry(CValue_Key("parent"), new CValuePointer<CValueMap>(&notAWidget));
    // The parent entry points to a map and not to a widget. The value view lets this error out to
    // its caller, while the attribute view catches it in Init.
    EXPECT_ANY_THROW(view.Init(nullptr, badParent));
    // The same object is used again, so a failed Init must leave the view in a state from which a
    // second Init works.
    view.Init(nullptr, CValueMap());
    CValueMap doc;
    CImage image(IMAGE_GREY_8, CSize(2, 2));
    // The content is a pointer, but to an image. The view does not rely on a factory having tested
    // the document first and throws on its own.
    doc.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
    EXPECT_ANY_THROW(view.UpdateParameters(Ask(&doc)));
    // A document without content is ignored.
    CValueMap empty;
    view.UpdateParameters(Ask(&empty));
    // An ignored document is left untouched; no title number is used up for a view that shows
    // nothing.
    EXPECT_FALSE(empty.HasEntry(CValue_Key("ValueviewCount")));
    view.DeleteData();
    FlushDeletes();
}

TEST(ImageAttributesViewFactory, AcceptsEveryImageAndNothingElse) {
    CImageAttributesViewFactory factory;
    factory.Init(nullptr, CValueMap());
    // The two accepted images differ in type, number of dimensions and ownership, since none of
    // these may matter for acceptance.
    auto rgb1d = ImageDocument(new CImage(IMAGE_RGB_8, CSize(10)));
    EXPECT_TRUE(factory.TestParameters(Ask(rgb1d.get())));
    CImage borrowedImage(IMAGE_GREY_F, CSize(3, 3, 3));
    CValueMap borrowed;
    borrowed.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&borrowedImage));
    EXPECT_TRUE(factory.TestParameters(Ask(&borrowed)));
    CValueMap nullImage;
    // The pointer has the right type but leads to no image, so the type alone is not enough for a
    // yes.
    nullImage.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    EXPECT_FALSE(factory.TestParameters(Ask(&nullImage)));
    auto values = ValueDocument("v");
    EXPECT_FALSE(factory.TestParameters(Ask(values.get())));
    EXPECT_FALSE(factory.TestParameters(CValueMap()));
}

TEST(ImageAttributesView, ShowsOnlyTheNamedStringEntriesThatTheAttributesHave) {
    auto* image = new CImage(IMAGE_GREY_16, CSize(100, 50));
    // The path makes "Image" a map inside the attributes; the spacing below goes into the same
    // map.
    image->Attributes().SetEntry(CValue_Path("Image/Description"), new CValueString("a probe"));
    auto* spacing = new CValueVector();
    for (int i = 0; i < 3; ++i) spacing->PushBack(new CValueDouble(0.5));
    image->Attributes().SetEntry(CValue_Path("Image/Spacing"), spacing);
    // This entry exists but is not among the requested names, so it must not get a row.
    image->Attributes().SetEntry(CValue_Key("Other"), new CValueLong(3));
    auto doc = ImageDocument(image, "scan");
    CImageAttributesViewFactory factory;
    // The names go to the factory and not to the view. MadeView never calls Init on the view, so
    // the factory has to pass them on. The number 5 is dropped because it is no string.
    factory.Init(nullptr, AttributeParams({new CValueString("Image"), new CValueString("Nothing"), new CValueLong(5),
                                           new CValueString("")}));
    auto view = MadeView<CImageAttributesViewPlugin>(factory, doc.get());
    // "Nothing" is kept here although the image has no such attribute. Names are sorted out by
    // kind when they are read, and a missing attribute only shows as a missing row.
    EXPECT_EQ(view->EntryNames(), (std::vector<std::string>{"Image", "Nothing"}));
    QTreeWidget* list = view->Widget()->ListView();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Image");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Map");
    ASSERT_EQ(list->topLevelItem(0)->childCount(), 2);
    // Spacing was set after Description but comes first: 7 letters against 11. Alphabetical order
    // would give the opposite.
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(0), "Spacing");
    EXPECT_EQ(list->topLevelItem(0)->child(1)->text(1), "a probe");
    CValueMap out;
    view->GetData(out);
    EXPECT_EQ(Text(out, "caption"), "scan - Attributeview");
    EXPECT_EQ(Text(out, "label"), "Attributeview");
    EXPECT_EQ(Text(out, "description"), "100x50 int 16bpp G");
    // The shown tree is a copy: the document's attributes stay as they were.
    EXPECT_EQ(image->Attributes().Entry(CValue_Path("Image/Description"), true)->String(), CString("a probe"));
}

// A name may be a path. "Image/Creator" gives a row "Image" with the single child "Creator"; its
// neighbour "Description" does not come along, and "Image/Missing" adds no row.
TEST(ImageAttributesView, PathNamesKeepTheirNesting) {
    auto* image = new CImage(IMAGE_GREY_8, CSize(4, 3, 2));
    image->Attributes().SetEntry(CValue_Path("Image/Creator"), new CValueString("scanner"));
    image->Attributes().SetEntry(CValue_Path("Image/Description"), new CValueString("skipped"));
    auto doc = ImageDocument(image);
    CImageAttributesViewFactory factory;
    factory.Init(nullptr, AttributeParams({new CValueString("Image/Creator"), new CValueString("Image/Missing")}));
    auto view = MadeView<CImageAttributesViewPlugin>(factory, doc.get());
    QTreeWidget* list = view->Widget()->ListView();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* top = list->topLevelItem(0);
    EXPECT_EQ(top->text(0), "Image");
    ASSERT_EQ(top->childCount(), 1);
    EXPECT_EQ(top->child(0)->text(0), "Creator");
    EXPECT_EQ(top->child(0)->text(1), "scanner");
    CValueMap out;
    view->GetData(out);
    EXPECT_EQ(Text(out, "description"), "4x3x2 int 8bpp G");
    EXPECT_EQ(Text(out, "caption"), "Unnamed - Attributeview");
}

// The text is the size with "x" between the dimensions, the kind of number, the bits of a whole
// pixel and a letter for the type. Bits count all parts of a pixel: three channels of 8 give 24
// for RGB, two floats of 32 give 64 for complex.
TEST(ImageAttributesView, DescriptionsOfTypesAndDimensions) {
    const struct {
        // A pointer, so that the table refers to the type constants themselves.
        const IImage::CType* type;
        CSize size;
        const char* text;
    } cases[] = {{&IMAGE_GREY_16, CSize(100), "100 int 16bpp G"},
                 {&IMAGE_GREY_16, CSize(100, 50), "100x50 int 16bpp G"},
                 {&IMAGE_GREY_F, CSize(512, 400), "512x400 float 32bpp G"},
                 {&IMAGE_BINARY_FG, CSize(8, 8, 8), "8x8x8 int 8bpp M"},
                 {&IMAGE_COMPLEX_F, CSize(4, 4), "4x4 complex 64bpp C"},
                 {&IMAGE_RGB_8, CSize(10), "10 rgb 24bpp R"}};
    for (const auto& c : cases) {
        auto doc = ImageDocument(new CImage(*c.type, c.size));
        CImageAttributesViewPlugin view;
        // Here the view is used without a factory and gets no entry names, so its description has
        // to come from the image alone.
        view.Init(nullptr, CValueMap());
        view.UpdateParameters(Ask(doc.get()));
        CValueMap out;
        view.GetData(out);
        EXPECT_EQ(Text(out, "description"), c.text);
        // Without "parameters" the tree is empty.
        EXPECT_EQ(view.Widget()->ListView()->topLevelItemCount(), 0);
        view.DeleteData();
    }
    FlushDeletes();
}

TEST(ImageAttributesView, SecondViewIsNumberedAndClosingHappensOnce) {
    auto doc = ImageDocument(new CImage(IMAGE_GREY_8, CSize(4, 4)), "scan");
    CImageAttributesViewFactory factory;
    factory.Init(nullptr, CValueMap());
    auto a = MadeView<CImageAttributesViewPlugin>(factory, doc.get());
    auto b = MadeView<CImageAttributesViewPlugin>(factory, doc.get());
    CValueMap out;
    b->GetData(out);
    EXPECT_EQ(Text(out, "label"), "Attributeview 2");
    // Both views counted in the same document: 1 and 2 are taken, 3 is next. The key differs from
    // the value view's "ValueviewCount", so the two kinds are numbered apart.
    EXPECT_EQ(doc->EntryLong(CValue_Key("AttributeviewCount")), 3);
    // QPointer turns null when the widget is destroyed, which makes the deletion visible. It has
    // to be set up before DeleteData, while the view still has its widget.
    QPointer<QWidget> watch(a->Widget());
    a->DeleteData();
    // The destructor runs after an explicit DeleteData and must not close the widget a second
    // time.
    a.reset();
    FlushDeletes();
    EXPECT_TRUE(watch.isNull());
    QPointer<QWidget> watchB(b->Widget());
    b.reset();  // the destructor closes what DeleteData did not
    FlushDeletes();
    EXPECT_TRUE(watchB.isNull());
}

// Unlike the value view, this one does not throw from UpdateParameters. It writes a line that
// starts with its class name to standard error and goes on showing the previous tree.
TEST(ImageAttributesView, FailuresAreReportedOnStandardErrorAndKeepTheTree) {
    auto* image = new CImage(IMAGE_GREY_8, CSize(4, 4));
    image->Attributes().SetEntry(CValue_Key("Image"), new CValueString("first"));
    auto doc = ImageDocument(image, "scan");
    CImageAttributesViewFactory factory;
    // "Owned" is requested from the start, but the image does not have it yet, so the first update
    // succeeds with one row.
    factory.Init(nullptr, AttributeParams({new CValueString("Image"), new CValueString("Owned")}));
    auto view = MadeView<CImageAttributesViewPlugin>(factory, doc.get());
    ASSERT_EQ(view->Widget()->ListView()->topLevelItemCount(), 1);
    // An owning pointer among the selected attributes cannot be copied.
    image->Attributes().SetEntry(CValue_Key("Owned"), new CValueOwnedPointer<CValueMap>(new CValueMap()));
    const std::string err = telvtest::CaptureStderr([&] { view->UpdateParameters(Ask(doc.get())); });
    // rfind with position 0 matches at the very start only, so nothing may be printed before the
    // prefix.
    EXPECT_EQ(err.rfind("CImageAttributesViewPlugin - ", 0), 0u) << err;
    EXPECT_NE(err.find("Owned pointers can only be cloned with a valid ownership transfer strategy!"), std::string::npos)
        << err;
    // The one row is still that of the first update; a finished rebuild would have given two. The
    // copy must therefore be complete before the old rows are removed.
    EXPECT_EQ(view->Widget()->ListView()->topLevelItemCount(), 1);
    // A document of the wrong pointer type.
    CValueMap wrong;
    CImage other(IMAGE_GREY_8, CSize(2, 2));
    // The document entry itself is wrong here: it points straight to an image where a pointer to a
    // map is expected, so the failure comes before any content is looked at.
    wrong.SetEntry(CValue_Key("document"), new CValuePointer<CImage>(&other));
    const std::string err2 = telvtest::CaptureStderr([&] { view->UpdateParameters(wrong); });
    EXPECT_NE(err2.find("CImageAttributesViewPlugin - "), std::string::npos);
    EXPECT_NE(err2.find("does not match actual type"), std::string::npos) << err2;
}

TEST(ImageAttributesView, InitNeverThrows) {
    CImageAttributesViewPlugin view;
    CValueMap params;
    CValueMap notAWidget;
    params.SetEntry(CValue_Key("parent"), new CValuePointer<CValueMap>(&notAWidget));
    const std::string err = telvtest::CaptureStderr([&] { view.Init(nullptr, params); });
    // The whole output is compared, so the line must stay as it is, with this spelling and the
    // single line break.
    EXPECT_EQ(err, "EXCEPTRION catched\n");
    // Init returns normally after the failure, and the null widget is the only sign of it in the
    // object. Callers have to check Widget() before they use it.
    EXPECT_EQ(view.Widget(), nullptr);
    // A "name" of another kind is ignored.
    CImageAttributesViewPlugin named;
    CValueMap p2;
    p2.SetEntry(CValue_Key("name"), new CValueLong(4));
    named.Init(nullptr, p2);
    ASSERT_NE(named.Widget(), nullptr);
    // An integer as name is passed over and the form keeps its default object name, instead of
    // Init failing as it does for a wrong parent.
    EXPECT_EQ(named.Widget()->objectName(), "ValueEditWidget");
    CValueMap setup;
    named.GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "PluginSubType"), "Image Attributes View");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/main"), true)), named.Widget());
    named.DeleteData();
    FlushDeletes();
}

// Pictures of both views for a person to look at.
TEST(ValuePanesScreenshots, ValueViewAndAttributeView) {
    auto values = ValueDocument("features");
    values->SetEntry(CValue_Key("index"), new CValueLong(2));
    CValueViewFactory valueFactory;
    valueFactory.Init(nullptr, CValueMap());
    auto valueView = MadeView<CValueViewPlugin>(valueFactory, values.get());
    valueView->Widget()->resize(493, 300);
    valueView->Widget()->show();
    // The widget has to be shown and its events handled before it is grabbed, so that layout and
    // resize have taken effect in the picture.
    QApplication::processEvents();
    const QString dir = QStringLiteral(TELV_BUILD_DIR);
    // Only the saving is checked. The picture is not compared with anything, so a change in its
    // looks does not fail the test.
    EXPECT_TRUE(valueView->Widget()->grab().save(dir + "/valuepanes_value_view.png", "PNG"));

    auto* image = new CImage(IMAGE_GREY_8, CSize(64, 48, 16));
    image->Attributes().SetEntry(CValue_Path("Image/Creator"), new CValueString("korviewer"));
    image->Attributes().SetEntry(CValue_Path("Image/Description"), new CValueString("a test volume"));
    auto* spacing = new CValueVector();
    for (double s : {0.5, 0.5, 1.25}) spacing->PushBack(new CValueDouble(s));
    image->Attributes().SetEntry(CValue_Path("Image/Spacing"), spacing);
    auto doc = ImageDocument(image, "test");
    CImageAttributesViewFactory attrFactory;
    attrFactory.Init(nullptr, AttributeParams({new CValueString("Image")}));
    auto attrView = MadeView<CImageAttributesViewPlugin>(attrFactory, doc.get());
    attrView->Widget()->resize(493, 300);
    attrView->Widget()->show();
    QApplication::processEvents();
    EXPECT_TRUE(attrView->Widget()->grab().save(dir + "/valuepanes_attribute_view.png", "PNG"));
    // The widgets are closed and flushed while both documents still exist. The views themselves
    // are destroyed at the end of the scope, before the documents, since they were declared after
    // them.
    valueView->DeleteData();
    attrView->DeleteData();
    FlushDeletes();
}
