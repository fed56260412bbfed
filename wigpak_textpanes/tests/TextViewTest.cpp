// The text view: exports, acceptance, the two counters, captions, plain text,
// setup and closing.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QPixmap>
#include <QTextEdit>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PluginExports.h"
#include "telvtest/ViewPluginChecks.h"
#include "telvtest/ViewRequests.h"
#include "wigpak_textpanes/CTextViewPlugin.h"

// C linkage keeps the names unmangled; they have to match the exported symbols exactly or the test
// won't link.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
extern "C" TELV::IPluginObject* CreatePluginInstance();

using namespace TELV;
using namespace TELV::TextPanes;

namespace {

using telvtest::Ask;
using telvtest::FlushDeletes;
using telvtest::Text;

// A null label leaves the entry out altogether, which selects the "Unnamed" caption. The caller
// owns the document and keeps it alive while a view refers to it.
std::unique_ptr<CValueMap> TextDocument(const char* label, const char* content) {
    auto doc = std::make_unique<CValueMap>();
    if (label) doc->SetEntry(CValue_Key("label"), new CValueString(label));
    doc->SetEntry(CValue_Key("content"), new CValueString(content));
    return doc;
}

// The factory, already initialised, makes the view and hands it out under "view plugin" as a
// CPluginBase pointer, which the caller takes over. The cast gives null for another plug-in type,
// so callers check the result first.
std::unique_ptr<CTextViewPlugin> MadeView(CTextViewFactory& factory) {
    CValueMap out;
    factory.GetData(out);
    return std::unique_ptr<CTextViewPlugin>(
        dynamic_cast<CTextViewPlugin*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true))));
}

}  // namespace

TEST(TextPanesExports, NamesAreExactAndThereIsNoDefault) {
    // Lookup takes the whole name and minds the case: "textview" and "Text" find nothing, and
    // neither does the empty name.
    telvtest::ExpectExportsExactly(
        CreatePluginInstanceEx, CreatePluginInstance,
        {{"TextView", true}, {"TextViewFactory", true}, {"textview", false}, {"", false}, {"Text", false}});
}

TEST(TextViewFactory, AcceptsOnlyStringContent) {
    CTextViewFactory factory;
    factory.Init(nullptr, CValueMap());
    auto text = TextDocument("Log", "line");
    EXPECT_TRUE(factory.TestParameters(Ask(text.get())));
    CValueMap image;
    // Each refused document does have a "content" entry, so it is the type of the value that
    // decides and not its absence.
    image.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(new CImage(IMAGE_GREY_8, CSize(2, 2))));
    EXPECT_FALSE(factory.TestParameters(Ask(&image)));
    CValueMap number;
    number.SetEntry(CValue_Key("content"), new CValueLong(5));
    EXPECT_FALSE(factory.TestParameters(Ask(&number)));
    CValueMap map;
    map.SetEntry(CValue_Key("content"), new CValueMap());
    EXPECT_FALSE(factory.TestParameters(Ask(&map)));
    telvtest::ExpectRefusesRequestsWithoutADocument(factory);
}

TEST(TextView, ANewViewOfALogCountsOnceAndUpdatesCountAgain) {
    CTextViewFactory factory;
    factory.Init(nullptr, CValueMap());
    auto doc = TextDocument("Log", "first line\n<b>not bold</b>\n");
    auto view = MadeView(factory);
    ASSERT_TRUE(view);
    view->UpdateParameters(Ask(doc.get()));
    CValueMap out;
    view->GetData(out);
    EXPECT_EQ(Text(out, "caption"), "Log");
    EXPECT_EQ(Text(out, "label"), "Text");
    EXPECT_EQ(Text(out, "description"), "(Text View)");
    // The tags come back as typed. Had the text been set as HTML, "<b>" would be gone from the
    // plain text.
    EXPECT_EQ(view->Widget()->toPlainText().toStdString(), "first line\n<b>not bold</b>\n");
    EXPECT_TRUE(view->Widget()->isReadOnly());
    EXPECT_EQ(view->Widget()->font().family(), "Courier");
    // Both counters hold the next number to give out: they are absent at first and stand at 2
    // after one update.
    EXPECT_EQ(doc->EntryLong(CValue_Key("TextviewCount")), 2);
    EXPECT_EQ(doc->EntryLong(CValue_Key("TextCount")), 2);
    // The view refers to the caller's own document rather than a copy, which is also how the
    // counters end up in it.
    EXPECT_EQ(UnwrapPointer<CValueMap>(out.Entry(CValue_Key("document"), true)), doc.get());
    EXPECT_EQ(UnwrapPointer<QPixmap>(out.Entry(CValue_Key("icon"), true))->size(), QSize(34, 34));
    // The same document again: the title counts, the view count stays.
    doc->SetEntry(CValue_Key("content"), new CValueString("second"));
    // TextCount was 2, so this update is titled "Text 2" and leaves 3 behind.
    view->UpdateParameters(Ask(doc.get()));
    CValueMap again;
    view->GetData(again);
    EXPECT_EQ(Text(again, "label"), "Text 2");
    EXPECT_EQ(doc->EntryLong(CValue_Key("TextCount")), 3);
    EXPECT_EQ(doc->EntryLong(CValue_Key("TextviewCount")), 2);
    EXPECT_EQ(view->Widget()->toPlainText(), "second");
    view->DeleteData();
    FlushDeletes();
}

TEST(TextView, CaptionWithoutLabelCarriesTheIndexAndTitle) {
    auto doc = TextDocument(nullptr, "x");
    // With no label, the caption is put together from this index and the view's title: "Unnamed 3
    // - Text".
    doc->SetEntry(CValue_Key("index"), new CValueLong(3));
    CTextViewPlugin view;
    view.Init(nullptr, CValueMap());
    view.UpdateParameters(Ask(doc.get()));
    CValueMap out;
    view.GetData(out);
    EXPECT_EQ(Text(out, "caption"), "Unnamed 3 - Text");
    view.DeleteData();
    FlushDeletes();
}

TEST(TextView, ADocumentWithoutContentChangesNothing) {
    CTextViewPlugin view;
    view.Init(nullptr, CValueMap());
    CValueMap doc;
    doc.SetEntry(CValue_Key("label"), new CValueString("Log"));
    // Three ways to have nothing to show: a document without "content", no "document" entry at
    // all, and a null document pointer. All return quietly.
    view.UpdateParameters(Ask(&doc));
    view.UpdateParameters(CValueMap());
    view.UpdateParameters(Ask(nullptr));
    EXPECT_FALSE(doc.HasEntry(CValue_Key("TextCount")));
    EXPECT_FALSE(doc.HasEntry(CValue_Key("TextviewCount")));
    CValueMap out;
    view.GetData(out);
    EXPECT_EQ(UnwrapPointer<CValueMap>(out.Entry(CValue_Key("document"), true)), nullptr);
    // The title is still empty, since it is first set by an update that has a usable document.
    EXPECT_EQ(Text(out, "label"), "");
    // A document of the wrong pointer type reaches the caller and changes nothing.
    CValueMap wrong;
    CImage img(IMAGE_GREY_8, CSize(2, 2));
    wrong.SetEntry(CValue_Key("document"), new CValuePointer<CImage>(&img));
    // A pointer to something other than a map throws instead of counting as a missing document.
    EXPECT_ANY_THROW(view.UpdateParameters(wrong));
    view.DeleteData();
    FlushDeletes();
}

TEST(TextView, SetupBeforeAndAfterInitAndClosingTwice) {
    CTextViewPlugin view;
    CValueMap before;
    // Setup can be asked for before Init; the widget is then null under both of its entries.
    view.GetPluginSetup(before);
    EXPECT_EQ(UnwrapPointer<QWidget>(before.Entry(CValue_Key("WidgetPtr"), true)), nullptr);
    EXPECT_EQ(UnwrapPointer<QWidget>(before.Entry(CValue_Path("widgets/main"), true)), nullptr);
    QWidget parent;
    CValueMap setup;
    QWidget* widget = telvtest::ExpectWidgetSetup(view, "TextView", parent, "log view", setup);
    EXPECT_EQ(widget, view.Widget());
    // The widget is passed in because the view is closed in here, after which it can't be asked
    // for it.
    telvtest::ExpectClosesOnce(view, widget);
    CTextViewPlugin bad;
    CValueMap badParent;
    CValueMap notAWidget;
    // The entry holds a pointer, but to a map where a QWidget is expected, so Init throws rather
    // than making a widget without a parent.
    badParent.SetEntry(CValue_Key("parent"), new CValuePointer<CValueMap>(&notAWidget));
    EXPECT_ANY_THROW(bad.Init(nullptr, badParent));
}

TEST(TextViewFactory, AFailingViewInitPassesOnAndLeavesNoView) {
    CTextViewFactory factory;
    CValueMap params;
    CValueMap notAWidget;
    params.SetEntry(CValue_Key("parent"), new CValuePointer<CValueMap>(&notAWidget));
    // The factory accepts the bad parent here without complaint. It is passed on to the view, so
    // the error first appears when GetData makes one.
    factory.Init(nullptr, params);
    CValueMap out;
    EXPECT_ANY_THROW(factory.GetData(out));
    // The entry is written only after the view's Init has succeeded, so a caller never finds a
    // half-made view.
    EXPECT_FALSE(out.HasEntry(CValue_Key("view plugin")));
}

TEST(TextViewScreenshot, ALogInTheTextView) {
    std::string log;
    for (int i = 0; i < 12; ++i)
        log += "12/17/2026 07:0" + std::to_string(i % 10) + ":00 Tool plugin algpak_xelo::FilterOp loaded.\n";
    auto doc = TextDocument("korviewer.log", log.c_str());
    CTextViewPlugin view;
    view.Init(nullptr, CValueMap());
    view.UpdateParameters(Ask(doc.get()));
    view.Widget()->resize(560, 240);
    view.Widget()->show();
    // Pending layout and paint events are handled before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(view.Widget()->grab().save(QStringLiteral(TELV_BUILD_DIR) + "/textpanes_text_view.png", "PNG"));
    view.DeleteData();
    FlushDeletes();
}
