// The slice viewer plug-ins under the offscreen platform: the factory's
// acceptance test, view titles and the document's counter, captions,
// descriptions, set-up and data maps, the creation by name and the closing.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QWidget>

#include <complex>
#include <cstring>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/QtApp.h"
#include "telvtest/ViewPluginChecks.h"
#include "telvtest/ViewRequests.h"
#include "wigpak_sections/SectionsPlugins.h"

using namespace TELV;
using namespace TELV::Sections;
using telvtest::Ask;
using telvtest::ImageDocument;
using telvtest::Text;

// LeakSanitizer's runtime looks this function up by its unmangled name, hence extern "C". The
// returned line drops leak reports whose stack passes through libfontconfig, so that they do not
// fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

QApplication& App() { return telvtest::OffscreenApp("wigpak_sections_tests"); }

// The buffer is zeroed so that each pixel has a defined value before a view draws it.
std::unique_ptr<CImage> Image(const IImage::CType& type, const CSize& size) {
    auto image = std::make_unique<CImage>(type, size);
    std::memset(image->Buffer().Ptr(), 0, image->Buffer().Size());
    return image;
}

// A view made by a factory that was given a parent, so that the test owns the widget.
struct StView {
    // Members are initialised in the order of their declaration, so this comma expression creates
    // the application before the parent below is constructed. A QWidget built without a
    // QApplication aborts the program, and the call in the constructor body would come too late.
    // Keep this member first.
    bool app = (App(), true);
    QWidget parent;
    // Declared after the parent, so it is destroyed before it: the plug-in goes first and leaves
    // its widget alone, then the parent deletes that widget as its child.
    std::unique_ptr<CVodovOzeridPlugin> view;
    StView() {
        App();
        CValueMap params;
        params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&parent));
        params.SetEntry(CValue_Key("name"), new CValueString("slices"));
        CVodovOzeridFactory factory;
        // Parent and name are given to the factory only, not to the view. Whatever the widget
        // shows of them must have passed through the factory's settings.
        factory.Init(nullptr, params);
        CValueMap out;
        factory.GetData(out);
        // The entry is unwrapped as the base class pointer it is stored as and only then cast
        // down. The caller owns the new view, so the unique_ptr takes it here; it outlives both
        // the factory and the map, which end with this constructor.
        view.reset(static_cast<CVodovOzeridPlugin*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true))));
    }
    CValueMap Data() {
        CValueMap out;
        view->GetData(out);
        return out;
    }
};

}  // namespace

TEST(SectionsFactory, AcceptsTwoAndThreeDimensionalImagesOfTheSevenViewerTypesOnly) {
    struct StCase {
        const char* name;
        const IImage::CType* type;
        CSize size;
        bool accepted;
    };
    // The 1-D case has an accepted pixel type and fails on its dimension alone, while the other
    // four refusals have three dimensions and fail on their type alone. The seven accepted rows
    // name each type of the factory's list once, with 2-D and 3-D sizes mixed.
    const StCase cases[] = {
        {"1-D grey", &IMAGE_GREY_8, CSize(16), false},
        {"3-D RGB", &IMAGE_RGB_8, CSize(4, 4, 4), false},
        {"3-D double", &IMAGE_GREY_D, CSize(4, 4, 4), false},
        {"3-D binary background", &IMAGE_BINARY_BG, CSize(4, 4, 4), false},
        {"3-D RGBA", &IMAGE_RGBA_8I, CSize(4, 4, 4), false},
        {"2-D bool", &IMAGE_BOOL, CSize(8, 4), true},
        {"3-D complex", &IMAGE_COMPLEX_F, CSize(4, 4, 4), true},
        {"3-D binary", &IMAGE_BINARY_FG, CSize(4, 4, 4), true},
        {"2-D grey 8", &IMAGE_GREY_8, CSize(8, 4), true},
        {"3-D grey 16", &IMAGE_GREY_16, CSize(4, 4, 2), true},
        {"3-D grey 32", &IMAGE_GREY_32, CSize(4, 4, 2), true},
        {"2-D float", &IMAGE_GREY_F, CSize(8, 4), true},
    };
    CVodovOzeridFactory factory;
    for (const StCase& c : cases) {
        auto doc = ImageDocument(Image(*c.type, c.size));
        EXPECT_EQ(factory.TestParameters(Ask(doc.get())), c.accepted) << c.name;
    }
}

// The factory answers false for every malformed request here, where a view's UpdateParameters
// would throw for a document entry of the wrong kind. A caller can therefore probe any document
// without a try block.
TEST(SectionsFactory, RefusesMalformedDocumentsWithoutThrowing) {
    CVodovOzeridFactory factory;
    CValueMap none;
    EXPECT_FALSE(factory.TestParameters(none)) << "no document";
    CValueMap text;
    text.SetEntry(CValue_Key("document"), new CValueString("bone"));
    EXPECT_FALSE(factory.TestParameters(text)) << "a string where the document belongs";
    EXPECT_FALSE(factory.TestParameters(Ask(nullptr))) << "null document";
    CValueMap noContent;
    EXPECT_FALSE(factory.TestParameters(Ask(&noContent))) << "no content";
    CValueMap textContent;
    textContent.SetEntry(CValue_Key("content"), new CValueString("log text"));
    EXPECT_FALSE(factory.TestParameters(Ask(&textContent))) << "text content";
    CValueMap nullImage;
    // This value has the right type, so it passes the type comparison in AcceptsContent and is
    // refused by the null check after it.
    nullImage.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    EXPECT_FALSE(factory.TestParameters(Ask(&nullImage))) << "null image";
    CValueMap otherPointer;
    // Also a pointer value, but to another class: the type comparison refuses it before anything
    // is unwrapped as an image.
    otherPointer.SetEntry(CValue_Key("content"), new CValuePointer<CValueMap>(&noContent));
    EXPECT_FALSE(factory.TestParameters(Ask(&otherPointer))) << "pointer to another type";
    // A non-owning image pointer is as good as an owning one.
    auto image = Image(IMAGE_GREY_8, CSize(4, 4, 4));
    CValueMap borrowed;
    borrowed.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
    EXPECT_TRUE(factory.TestParameters(Ask(&borrowed)));
}

TEST(SectionsFactory, HandsItsSettingsToEveryViewItMakes) {
    StView v;
    ASSERT_NE(v.view->Widget(), nullptr);
    EXPECT_EQ(v.view->Widget()->parentWidget(), &v.parent);
    EXPECT_EQ(v.view->Widget()->objectName(), QStringLiteral("slices"));
    EXPECT_EQ(v.view->Widget()->windowTitle(), QStringLiteral("<unssigned view>"));
    // No document has been given yet, so the document entry is present as a null pointer, the
    // caption is the title set by MakeWidget, and label and description are empty.
    const CValueMap data = v.Data();
    EXPECT_EQ(UnwrapPointer<CValueMap>(data.Entry(CValue_Key("document"), true)), nullptr);
    EXPECT_EQ(Text(data, "caption"), "<unssigned view>");
    EXPECT_EQ(Text(data, "label"), "");
    EXPECT_EQ(Text(data, "description"), "");
}

TEST(SectionsView, SetupNamesTheViewerItsControlBoxAndItsToolBar) {
    StView v;
    CValueMap setup;
    v.view->GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "Version"), "version 1.0.0");
    EXPECT_EQ(Text(setup, "PluginType"), "QtWidget");
    EXPECT_EQ(Text(setup, "PluginSubType"), "Pexa3DImageViewer");
    QWidget* widget = v.view->Widget();
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), widget);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/main"), true)), widget);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/control"), true)),
              static_cast<QWidget*>(v.view->Widget()->GetControlBox()));
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Path("widgets/toolbar"), true)), v.view->Widget()->GetToolBar());
    EXPECT_NE(v.view->Widget()->GetControlBox(), nullptr);
    EXPECT_NE(v.view->Widget()->GetToolBar(), nullptr);
    // Nothing else: seven entries in all, "widgets" holding three.
    EXPECT_EQ(setup.Size(), 5u);
    // Size counts one level only. Version, PluginType, PluginSubType, WidgetPtr and widgets make
    // the five above; main, control and toolbar make the three here. Four plain entries plus three
    // nested ones give the seven.
    EXPECT_EQ(static_cast<const CValueMap*>(setup.Entry(CValue_Key("widgets"), true))->Size(), 3u);
}

// The counter lives in the document and holds the number the next view will get. Starting without
// an entry, the first view takes 1 and leaves 2, the second takes 2 and leaves 3, the third takes
// 3 and leaves 4. Number 1 is not written in the title.
TEST(SectionsView, ThreeViewsOfOneDocumentAreNumberedThroughTheDocumentsCounter) {
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(8, 8, 4)));
    StView a, b, c;
    a.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(doc->EntryLong(CValue_Key("SliceviewCount")), 2);
    // The same document again changes neither the title nor the counter.
    a.view->UpdateParameters(Ask(doc.get()));
    b.view->UpdateParameters(Ask(doc.get()));
    c.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(a.view->Title(), "Sliceview");
    EXPECT_EQ(b.view->Title(), "Sliceview 2");
    EXPECT_EQ(c.view->Title(), "Sliceview 3");
    EXPECT_EQ(doc->EntryLong(CValue_Key("SliceviewCount")), 4);
    EXPECT_EQ(Text(c.Data(), "label"), "Sliceview 3");
    // The document has neither a label nor a saved flag, so the caption falls back to "Unnamed"
    // and ends in the star.
    EXPECT_EQ(Text(c.Data(), "caption"), "Unnamed - Sliceview 3*");
    // A view given a second document starts that document's count.
    auto other = ImageDocument(Image(IMAGE_GREY_8, CSize(8, 8, 4)));
    // Numbers are unique within one document only: the third view drops its 3 and becomes plain
    // "Sliceview" again, the same title the first view has on the other document.
    c.view->UpdateParameters(Ask(other.get()));
    EXPECT_EQ(c.view->Title(), "Sliceview");
    EXPECT_EQ(other->EntryLong(CValue_Key("SliceviewCount")), 2);
    EXPECT_EQ(UnwrapPointer<CValueMap>(c.Data().Entry(CValue_Key("document"), true)), other.get());
}

TEST(SectionsView, CaptionNamesLabelIndexAboveOneTitleAndAStarWhenUnsaved) {
    struct StCase {
        const char* label;  // null: no entry
        int index;          // 0: no entry
        int saved;          // -1: no entry
        const char* caption;
    };
    // The index appears only above 1, so both 1 and -1 vanish from the caption. The star goes away
    // only for a saved flag that is present and true: a missing entry (-1) and a false one (0)
    // both leave it.
    const StCase cases[] = {
        {nullptr, 0, -1, "Unnamed - Sliceview*"},
        {"bone", 2, 1, "bone 2 - Sliceview"},
        {"bone", 1, 1, "bone - Sliceview"},
        {"bone", 3, 0, "bone 3 - Sliceview*"},
        {"bone", -1, -1, "bone - Sliceview*"},
    };
    for (const StCase& c : cases) {
        // Document and view are new for each case, so the counter starts afresh and every expected
        // caption can end in the unnumbered "Sliceview".
        auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(4, 4, 2)));
        if (c.label) doc->SetEntry(CValue_Key("label"), new CValueString(c.label));
        if (c.index) doc->SetEntry(CValue_Key("index"), new CValueLong(c.index));
        if (c.saved >= 0) doc->SetEntry(CValue_Path("is_saved/image"), new CValueBool(c.saved == 1));
        StView v;
        v.view->UpdateParameters(Ask(doc.get()));
        EXPECT_EQ(Text(v.Data(), "caption"), c.caption);
        EXPECT_EQ(v.view->Widget()->windowTitle().toStdString(), c.caption);
    }
    // Saving the document shows at the next update.
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(4, 4, 2)));
    doc->SetEntry(CValue_Key("label"), new CValueString("bone"));
    doc->SetEntry(CValue_Key("index"), new CValueLong(2));
    StView v;
    v.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "caption"), "bone 2 - Sliceview*");
    doc->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    // It is the same document, so the view keeps its title and number, yet the caption is built
    // again and loses the star.
    v.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "caption"), "bone 2 - Sliceview");
}

// DescribeImage is checked with types the factory refuses too, such as double, RGB and binary
// background, because it does not depend on the acceptance test.
TEST(SectionsView, DescriptionGivesExtentsTypeWordBitsAndColourLetter) {
    struct StCase {
        const IImage::CType* type;
        CSize size;
        const char* text;
    };
    // The bits follow from the bytes per pixel: a complex pixel of two 4-byte floats gives 8 * 8 =
    // 64, an RGB pixel of three 16-bit channels 6 * 8 = 48. The letter is the first of the colour
    // model, which is why BGRA ends in B where RGBA ends in R.
    const StCase cases[] = {
        {&IMAGE_GREY_8, CSize(256, 256, 128), "256x256x128 int 8bpp G"},
        {&IMAGE_GREY_F, CSize(512, 400), "512x400 float 32bpp G"},
        {&IMAGE_BINARY_FG, CSize(4, 5, 6), "4x5x6 int 8bpp M"},
        {&IMAGE_BINARY_BG, CSize(4, 5, 6), "4x5x6 int 8bpp M"},
        {&IMAGE_BOOL, CSize(4, 5), "4x5 bool 8bpp M"},
        {&IMAGE_GREY_16, CSize(4, 5, 6), "4x5x6 int 16bpp G"},
        {&IMAGE_GREY_32, CSize(4, 5, 6), "4x5x6 int 32bpp G"},
        {&IMAGE_GREY_D, CSize(4, 5, 6), "4x5x6 float 64bpp G"},
        {&IMAGE_COMPLEX_F, CSize(4, 5, 6), "4x5x6 complex 64bpp C"},
        {&IMAGE_RGB_8, CSize(4, 5), "4x5 rgb 24bpp R"},
        {&IMAGE_RGB_16, CSize(4, 5), "4x5 rgb 48bpp R"},
        {&IMAGE_RGBA_8I, CSize(4, 5), "4x5 rgb 32bpp R"},
        {&IMAGE_BGRA_8I, CSize(4, 5), "4x5 rgb 32bpp B"},
    };
    for (const StCase& c : cases) EXPECT_EQ(DescribeImage(*Image(*c.type, c.size)), c.text);
    // Through the view, after the first drawing.
    auto doc = ImageDocument(Image(IMAGE_GREY_16, CSize(12, 10, 3)));
    StView v;
    v.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "description"), "12x10x3 int 16bpp G");
    // The map returned by Data() is gone after this statement. The icon pointer stays valid
    // because it refers to the library's static pixmap and not to anything the map owns.
    const QPixmap* icon = UnwrapPointer<QPixmap>(v.Data().Entry(CValue_Key("icon"), true));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(32, 32));
    EXPECT_EQ(icon, &SectionsIcon()) << "every view shares the library's icon";
    EXPECT_FALSE(v.view->Widget()->windowIcon().isNull());
}

TEST(SectionsView, UpdateContentFalseChangesOnlyTheCaption) {
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(8, 6, 4)));
    StView v;
    v.view->UpdateParameters(Ask(doc.get()));
    // The address of the slice iterator serves as the sign of a drawing: it must stay the same
    // while nothing is drawn and differ once a new image is shown. It is only compared, never
    // dereferenced after the first check.
    SectionKit::CSliceIterator* shown = v.view->Widget()->GetIteratorXY();
    ASSERT_NE(shown, nullptr);
    // A new image in the same document, with "update/content" false: not drawn.
    doc->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(Image(IMAGE_GREY_16, CSize(3, 3, 3)).release()));
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    doc->SetEntry(CValue_Key("label"), new CValueString("renamed"));
    v.view->UpdateParameters(Ask(doc.get()));
    // The caption is set before the content flag is looked at, so the new label shows while the
    // description still tells of the 8x6x4 image drawn earlier.
    EXPECT_EQ(Text(v.Data(), "caption"), "renamed - Sliceview*");
    EXPECT_EQ(Text(v.Data(), "description"), "8x6x4 int 8bpp G");
    EXPECT_EQ(v.view->Widget()->GetIteratorXY(), shown);
    // With "update/content" true it is drawn.
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(true));
    v.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "description"), "3x3x3 int 16bpp G");
    EXPECT_NE(v.view->Widget()->GetIteratorXY(), shown);
    // A view opened later draws the image whatever flag an earlier update left.
    doc->SetEntry(CValue_Path("update/content"), new CValueBool(false));
    StView later;
    later.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(later.Data(), "description"), "3x3x3 int 16bpp G");
    EXPECT_NE(later.view->Widget()->GetIteratorXY(), nullptr);
}

// Two different exits of UpdateParameters are covered. A null image returns after title and
// caption are set but before the description changes; a request without a usable document returns
// before anything is touched.
TEST(SectionsView, NullImageAndMissingContentKeepThePicture) {
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(8, 6, 4)));
    StView v;
    v.view->UpdateParameters(Ask(doc.get()));
    // A null image: title and caption still follow the document.
    doc->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    doc->SetEntry(CValue_Key("label"), new CValueString("empty"));
    v.view->UpdateParameters(Ask(doc.get()));
    EXPECT_EQ(Text(v.Data(), "caption"), "empty - Sliceview*");
    EXPECT_EQ(Text(v.Data(), "description"), "8x6x4 int 8bpp G");
    // No content at all, or no document: ignored.
    CValueMap bare;
    bare.SetEntry(CValue_Key("label"), new CValueString("bare"));
    // Had this document been taken, it would have received a counter and its label "bare" would be
    // in the caption. The checks below show neither, and the view still holds the former document.
    v.view->UpdateParameters(Ask(&bare));
    v.view->UpdateParameters(CValueMap());
    EXPECT_EQ(Text(v.Data(), "caption"), "empty - Sliceview*");
    EXPECT_EQ(UnwrapPointer<CValueMap>(v.Data().Entry(CValue_Key("document"), true)), doc.get());
    EXPECT_FALSE(bare.HasEntry(CValue_Key("SliceviewCount")));
}

TEST(SectionsView, EntriesOfTheWrongKindReachTheCaller) {
    StView v;
    CValueMap wrongDocument;
    wrongDocument.SetEntry(CValue_Key("document"), new CValuePointer<QWidget>(&v.parent));
    // Type names in the message depend on the compiler, so the expected text is a pattern with a
    // wildcard in place of each name.
    EXPECT_TRUE(telvtest::Raises([&] { v.view->UpdateParameters(wrongDocument); },
                                 telvtest::ExpectEx{telvtest::ExKind::BadParam,
                                                    "Requested type \\('.*'\\) does not match actual type \\('.*'\\)!", "",
                                                    true}));
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(4, 4, 2)));
    doc->SetEntry(CValue_Key("label"), new CValueLong(7));
    // A number where the label string belongs makes the caption step throw. The numbering done
    // before it is not rolled back, so a view can keep its new title after a failed update.
    EXPECT_ANY_THROW(v.view->UpdateParameters(Ask(doc.get())));
    // The title was set before the label was read.
    EXPECT_EQ(v.view->Title(), "Sliceview");
    CValueMap wrongParent;
    wrongParent.SetEntry(CValue_Key("parent"), new CValueString("main"));
    // A plug-in is initialised directly here, since StView always passes a proper parent.
    CVodovOzeridPlugin fresh;
    EXPECT_ANY_THROW(fresh.Init(nullptr, wrongParent));
}

TEST(SectionsView, DeleteDataClosesTheViewerWhichDeletesItself) {
    StView v;
    auto doc = ImageDocument(Image(IMAGE_GREY_8, CSize(4, 4, 2)));
    v.view->UpdateParameters(Ask(doc.get()));
    // A QPointer turns null when its object is destroyed, so the test can ask about the widget
    // after its deletion without touching freed memory.
    QPointer<QWidget> widget = v.view->Widget();
    v.view->DeleteData();
    EXPECT_EQ(v.view->Widget(), nullptr);
    // The widget is deleted through a posted event, and no event loop runs in this test. Sending
    // the pending DeferredDelete events by hand, for all receivers, carries the deletion out;
    // without it the widget would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    // The caption of a closed view is empty; the rest stays readable.
    EXPECT_EQ(Text(v.Data(), "caption"), "");
    EXPECT_EQ(Text(v.Data(), "label"), "Sliceview");
    // CloseWidget cleared its pointer on the first call, so this time it finds no viewer to close.
    v.view->DeleteData();  // twice is harmless
}

TEST(SectionsLibrary, NamesGiveViewsAndFactoriesOnlyWithOpenGl) {
    App();
    struct StCase {
        const char* name;
        const char* kind;  // "view", "factory" or null
    };
    // Names are matched with their case, so "view" and "factory" give null, while the empty name
    // stands for the default, a view.
    const StCase cases[] = {{"View", "view"}, {"", "view"}, {"Factory", "factory"}, {"view", nullptr},
                            {"factory", nullptr}, {"Views", nullptr}};
    for (const StCase& c : cases) {
        // The caller owns the created object, and a unique_ptr also holds the null result of an
        // unknown name without special care.
        std::unique_ptr<IPluginObject> made(CreateByName(c.name, true));
        if (!c.kind) {
            EXPECT_EQ(made, nullptr) << c.name;
        } else if (std::string(c.kind) == "view") {
            EXPECT_NE(dynamic_cast<CVodovOzeridPlugin*>(made.get()), nullptr) << c.name;
        } else {
            EXPECT_NE(dynamic_cast<CVodovOzeridFactory*>(made.get()), nullptr) << c.name;
        }
        // This runs for the unknown names as well: they throw instead of giving null, because
        // OpenGL is checked before the name is looked up.
        EXPECT_TELV_THROW(CreateByName(c.name, false), Generic,
                          "Your system is missing OpenGL support, which is essentially needed!\n"
                          "Try to enable OpenGL on your system by installing an appropriate \n"
                          "driver or library.");
    }
    // The matcher above is given the exception's kind and message only. Capturing the exception
    // lets the test read the function name too, which is the first argument ThrowMissingOpenGl
    // passes.
    const telvtest::ThrownEx thrown = telvtest::Capture([] { CreateByName("Factory", false); });
    EXPECT_EQ(thrown.function, "VodovOzerid");
}
