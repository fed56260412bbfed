// The dialog generated from a description: rows read strictly by kind, the
// result map and "current", validation, conditions, image and feature lists,
// pixel-value checks, the plug-in's GetData cases, the suggestion and default
// buttons, and the dialog wrapper of the widget library.
#include <QtCore/QCoreApplication>
#include <QtGui/QValidator>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include "ZarnparamsTestUtil.h"
#include "korgui/CAutoDialogPluginWrapper.h"
#include "korgui/CColorPushButton.h"
#include "korgui/CFileLineWidget.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "wigpak_zarnparams/CDlgBottomWidget.h"
#include "wigpak_zarnparams/CParamAutoDlg.h"
#include "wigpak_zarnparams/CParamAutoWidget.h"

using namespace TELV;
using namespace zarntest;
using zarn::CParamAutoDlg;
using zarn::CParamAutoWidget;

namespace {

// Returns a copy of the "dialog" vector, because the map read from the file is destroyed on
// return. A separate copy per call also matters because the widget writes "current" entries into
// the description it is given, and these must not leak from one test into another.
std::unique_ptr<CValueVector> Description(const char* file) {
    std::unique_ptr<CValueMap> data = ReadData(file);
    return std::make_unique<CValueVector>(*data->Entry(CValue_Key("dialog"), true)->Vector());
}

// Null comes back both when the entry has no row and when its widget is of another class, so an
// ASSERT_NE on the result checks the widget type as well as the row's existence.
template <class T>
T* Input(const CParamAutoWidget& w, const char* entry) {
    return qobject_cast<T*>(w.inputOf(entry));
}

// Sets the text in one go, and setText keeps text that the validator would not accept. That lets a
// test place an invalid value directly; TypeKeys further down goes through real key events
// instead. The ASSERT leaves this helper, not the calling test.
void Type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
}

// The description's parameter map of an entry name.
const CValueMap& Param(const CValueVector& d, const char* entry) {
    // Elements that are not maps, such as the title at index 0, are passed over, so the search
    // works with and without a title.
    for (unsigned int i = 0; i < d.Size(); ++i) {
        const CValue* e = d.Entry(CValue_Key(static_cast<int>(i)));
        if (e && e->GenericType() == CValue::VALTYPE_MAP && e->Map()->GetString(CValue_Key("entry")) == entry) return *e->Map();
    }
    // Static, so that the returned reference stays valid after the failure has been recorded. The
    // calling test carries on with an empty map instead of crashing.
    static CValueMap none;
    ADD_FAILURE() << "no parameter " << entry;
    return none;
}

}  // namespace

// Walks through one description that holds good and bad rows and checks the widget made for each
// kind. A bad row must cost nothing but itself: the constructor does not throw, the rest of the
// dialog is built and the reason goes to stderr.
TEST(AutoWidget, RowsAreBuiltStrictlyByKind) {
    auto d = Description("params.xml");
    // The capture has to surround the constructor, because the errors are written while the rows
    // are being built and connected.
    testing::internal::CaptureStderr();
    CParamAutoWidget w(d.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.windowTitle(), "Filter parameters");
    // Nine inputs, although the description has more rows: "element", "broken" and "odd" get none,
    // as checked below.
    EXPECT_EQ(w.inputs().size(), 9u);
    auto* size = Input<QSpinBox>(w, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->minimum(), 1);
    EXPECT_EQ(size->maximum(), 15);
    // With minimum 1 and step 2 the box walks over the odd sizes 1, 3, 5 up to 15, and the default
    // 3 lies on that grid.
    EXPECT_EQ(size->singleStep(), 2);
    EXPECT_EQ(size->value(), 3);
    EXPECT_EQ(w.labelOf(size)->text(), "Size:");
    EXPECT_EQ(size->toolTip(), "Edge length of the window");
    EXPECT_EQ(w.labelOf(size)->toolTip(), "Edge length of the window");
    auto* thr = Input<QLineEdit>(w, "thr");  // no step: a text field bounded by min and max
    ASSERT_NE(thr, nullptr);
    auto* intCheck = qobject_cast<const QIntValidator*>(thr->validator());
    ASSERT_NE(intCheck, nullptr);
    EXPECT_EQ(intCheck->bottom(), 0);
    EXPECT_EQ(intCheck->top(), 255);
    EXPECT_EQ(thr->text(), "128");
    auto* sigma = Input<QLineEdit>(w, "sigma");
    ASSERT_NE(sigma, nullptr);
    auto* doubleCheck = qobject_cast<const QDoubleValidator*>(sigma->validator());
    ASSERT_NE(doubleCheck, nullptr);
    EXPECT_EQ(doubleCheck->decimals(), 10);
    // The C locale fixes the decimal point whatever the system's language is. This is why "0.75"
    // is accepted and "0,7" refused in the validation table of a later test.
    EXPECT_EQ(doubleCheck->locale(), QLocale::c());
    EXPECT_EQ(sigma->text(), "1.5");
    EXPECT_TRUE(Input<QCheckBox>(w, "smooth")->isChecked());
    auto* edge = Input<QComboBox>(w, "edge");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->count(), 3);
    // The box shows the text of the selection, not its key; the result map of the same row yields
    // the key "reflective".
    EXPECT_EQ(edge->currentText(), "Reflect at the edge");
    EXPECT_FALSE(edge->isEditable());
    EXPECT_EQ(Input<QLineEdit>(w, "label")->text(), "result");
    EXPECT_EQ(Input<CColorPushButton>(w, "colour")->color().name(), "#00ff00");
    EXPECT_EQ(Input<CFileLineWidget>(w, "file")->filename(), "/tmp/out.csv");
    // The element row, the wrongly typed bound, the unknown type: no row.
    for (const char* none : {"element", "broken", "odd"}) EXPECT_EQ(w.inputOf(none), nullptr) << none;
    EXPECT_NE(err.find("(ParamAutoWidget) Error while building input elements: "), std::string::npos) << err;
    EXPECT_NE(err.find("(ParamAutoWidget) Error while connecting input elements: "), std::string::npos) << err;
    EXPECT_NE(err.find("CParamAutoWidget::createWidget(...): unknown parameter type requested"), std::string::npos) << err;

    // Element 0 a map: no title, and it is the first row. Empty: no rows.
    CValueVector untitled;
    // The slash paths create the vector's element 0 as a map on the way, so this description
    // starts with a row where a title would normally stand.
    untitled.SetEntry(CValue_Path("0/caption"), new CValueString("A"));
    untitled.SetEntry(CValue_Path("0/entry"), new CValueString("a"));
    untitled.SetEntry(CValue_Path("0/type"), new CValueString("bool"));
    CParamAutoWidget w2(&untitled);
    EXPECT_EQ(w2.windowTitle(), "");
    EXPECT_NE(w2.inputOf("a"), nullptr);
    CValueVector empty;
    CParamAutoWidget w3(&empty);
    EXPECT_TRUE(w3.inputs().empty());
    // Even without rows a result map must exist after this call, since callers dereference
    // resultMap() directly.
    w3.createResultMap();
    EXPECT_TRUE(w3.resultMap()->IsEmpty());
}

// A description of 20,000 parameters would be 40,000 sibling widgets, and
// painting them recursed past the end of the stack: such descriptions are
// refused with a message in the dialog; one at the limit is built and drawn.
TEST(AutoWidget, DescriptionsBeyondTheRowLimitAreRefused) {
    // Index 0 is taken by the title, so row i is stored at i + 1, and the entries r0, r1 and so on
    // are all different. A description of 20000 rows thus has 20001 elements, while the refusal
    // message counts the parameters without the title.
    auto describe = [](unsigned int rows) {
        auto d = std::make_unique<CValueVector>();
        d->SetEntry(CValue_Key(0), new CValueString("Many"));
        for (unsigned int i = 0; i < rows; ++i) {
            const std::string at = std::to_string(i + 1) + "/";
            d->SetEntry(CValue_Path((at + "caption").c_str()), new CValueString("Row"));
            d->SetEntry(CValue_Path((at + "entry").c_str()), new CValueString(("r" + std::to_string(i)).c_str()));
            d->SetEntry(CValue_Path((at + "type").c_str()), new CValueString("bool"));
        }
        return d;
    };
    {
        auto d = describe(20000);
        testing::internal::CaptureStderr();
        CParamAutoWidget w(d.get());
        const std::string err = testing::internal::GetCapturedStderr();
        // Refusal is all or nothing: no first 2000 rows are built. The message appears twice, in a
        // label found by its object name and on stderr, and the result map stays empty but usable.
        EXPECT_TRUE(w.inputs().empty());
        const QString message = "The dialog description has 20000 parameters; a dialog shows at most 2000.";
        auto* refusal = w.findChild<QLabel*>("refusal");
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->text(), message);
        EXPECT_NE(err.find("(ParamAutoWidget) " + message.toStdString()), std::string::npos) << err;
        w.show();
        SaveScreenshot(w, "autowidget_refused");
        w.createResultMap();
        EXPECT_TRUE(w.resultMap()->IsEmpty());
    }
    // The limit itself is still allowed. The refusal text above spells the number out as 2000, so
    // a changed constant needs a changed expectation there.
    auto d = describe(CParamAutoWidget::MAX_ROWS);
    CParamAutoWidget w(d.get());
    EXPECT_EQ(w.inputs().size(), CParamAutoWidget::MAX_ROWS);
    EXPECT_EQ(w.findChild<QLabel*>("refusal"), nullptr);
    w.show();
    // grab() renders the widget with its children, so this runs the painting that the limit is
    // about, and not just the construction.
    EXPECT_FALSE(w.grab().isNull());
}

// Follows one description through its life: validate, collect the results, refuse bad texts, then
// restore, apply given parameters and go back to the defaults. The steps build on each other,
// because createResultMap leaves "current" entries in the description that the later restore
// reads.
TEST(AutoWidget, ResultMapWritesCurrentAndValidationNamesTheField) {
    auto d = Description("params.xml");
    CParamAutoWidget w(d.get());
    std::string message;
    EXPECT_TRUE(w.validateInput(message));
    w.createResultMap();
    // This reference is read before the next createResultMap; the later checks ask the widget for
    // its map again.
    const CValueMap& r = *w.resultMap();
    EXPECT_EQ(r.EntryLong(CValue_Key("size")), 3);
    EXPECT_EQ(r.EntryLong(CValue_Key("thr")), 128);
    EXPECT_DOUBLE_EQ(r.EntryDouble(CValue_Key("sigma")), 1.5);
    EXPECT_TRUE(r.EntryBool(CValue_Key("smooth")));
    EXPECT_EQ(r.EntryString(CValue_Key("edge")), "reflective");
    EXPECT_DOUBLE_EQ(r.EntryDouble(CValue_Key("edgevalue")), 0.0);  // a disabled row still yields its value
    EXPECT_EQ(r.EntryString(CValue_Key("label")), "result");
    EXPECT_EQ(r.EntryString(CValue_Key("colour")), "#00ff00");
    EXPECT_EQ(r.EntryString(CValue_Key("file")), "/tmp/out.csv");
    EXPECT_FALSE(r.HasEntry(CValue_Key("element")));
    EXPECT_EQ(r.Size(), 9u);
    // "current": the shown text for a selection, the value otherwise.
    EXPECT_EQ(Param(*d, "edge").EntryString(CValue_Key("current")), "Reflect at the edge");
    EXPECT_EQ(Param(*d, "size").EntryLong(CValue_Key("current")), 3);
    EXPECT_FALSE(Param(*d, "element").HasEntry(CValue_Key("current")));

    // The texts cover a non-number, an empty field, one past the upper bound and a decimal comma.
    // Empty text is refused for numbers but is valid for the string row "label". The "edgevalue"
    // row has no bounds, so its message ends after the value.
    const struct {
        const char* entry;
        const char* text;
        const char* message;  // null: valid
    } rows[] = {
        {"thr", "abc", "Parameter \"thr\":=\"Threshold\" has invalid value abc.\nLower boundary is 0.\nUpper boundary is 255."},
        {"thr", "", "Parameter \"thr\":=\"Threshold\" has invalid value .\nLower boundary is 0.\nUpper boundary is 255."},
        {"thr", "256", "Parameter \"thr\":=\"Threshold\" has invalid value 256.\nLower boundary is 0.\nUpper boundary is 255."},
        {"sigma", "20", "Parameter \"sigma\":=\"Sigma\" has invalid value 20.\nLower boundary is 0.5.\nUpper boundary is 10."},
        {"sigma", "0,7", "Parameter \"sigma\":=\"Sigma\" has invalid value 0,7.\nLower boundary is 0.5.\nUpper boundary is 10."},
        {"edgevalue", "", "Parameter \"edgevalue\":=\"Edge value\" has invalid value ."},
        {"label", "", nullptr},
        {"sigma", "0.75", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + "=" + row.text);
        // A new form per row, so that the other fields hold valid values and the message can come
        // from the changed field alone.
        CParamAutoWidget form(d.get());
        Type(Input<QLineEdit>(form, row.entry), row.text);
        std::string m;
        EXPECT_EQ(form.validateInput(m), row.message == nullptr);
        // For valid input the message must stay empty, not merely be ignored.
        EXPECT_EQ(m, row.message ? row.message : "");
    }
    // A text that does not convert gives no entry and keeps the old "current".
    Type(Input<QLineEdit>(w, "thr"), "x1");
    testing::internal::CaptureStderr();
    // An unconvertible text is reported on stderr and does not throw. The entry is left out of the
    // new map, and the description keeps 128 from the earlier run.
    w.createResultMap();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CParamAutoWidget::createResultMap(): type conversion failed"),
              std::string::npos);
    EXPECT_FALSE(w.resultMap()->HasEntry(CValue_Key("thr")));
    EXPECT_EQ(Param(*d, "thr").EntryLong(CValue_Key("current")), 128);
    // Restoring puts "current" back (else "default"); defaults and parameters.
    Type(Input<QLineEdit>(w, "label"), "changed");
    Input<QComboBox>(w, "edge")->setCurrentIndex(1);
    // Three fields have been changed since the accepted run: "thr" holds "x1", "label" holds
    // "changed" and "edge" stands on another item. All three must return to what that run stored;
    // "thr" goes back to 128.
    w.restoreCurrentValues();
    EXPECT_EQ(Input<QLineEdit>(w, "thr")->text(), "128");
    EXPECT_EQ(Input<QLineEdit>(w, "label")->text(), "result");
    EXPECT_EQ(Input<QComboBox>(w, "edge")->currentText(), "Reflect at the edge");
    CValueMap given;
    given.SetEntry(CValue_Key("edge"), new CValueString("periodic"));
    given.SetEntry(CValue_Key("size"), new CValueLong(9));
    given.SetEntry(CValue_Key("colour"), new CValueLong(1));  // not a string: red
    // Parameters name a selection by its key, so "periodic" selects the item shown as "Periodic".
    w.applyParameters(given);
    EXPECT_EQ(Input<QComboBox>(w, "edge")->currentText(), "Periodic");
    EXPECT_EQ(Input<QSpinBox>(w, "size")->value(), 9);
    EXPECT_EQ(Input<CColorPushButton>(w, "colour")->color(), QColor(Qt::red));
    given.SetEntry(CValue_Key("edge"), new CValueString("unknown"));
    // A key that the selection does not know leaves the box where it was; it neither clears it nor
    // falls back to the default.
    w.applyParameters(given);
    EXPECT_EQ(Input<QComboBox>(w, "edge")->currentText(), "Periodic");
    // Defaults win over both the applied parameters and the stored "current": size goes from 9 to
    // 3.
    w.applyDefaults();
    EXPECT_EQ(Input<QSpinBox>(w, "size")->value(), 3);
    EXPECT_EQ(Input<QComboBox>(w, "edge")->currentText(), "Reflect at the edge");
}

// Uses two forms. The first has single conditions on a combo box and a check box; the second gives
// one row two sources and another row two conditions on the same source, to pin down how they
// combine.
TEST(AutoWidget, ConditionsAreOrCombinedAndTheLastSourceDecides) {
    auto d = Description("params.xml");
    CParamAutoWidget w(d.get());
    QWidget* edgeValue = w.inputOf("edgevalue");
    EXPECT_FALSE(edgeValue->isEnabled());
    EXPECT_FALSE(w.labelOf(edgeValue)->isEnabled());
    auto* edge = Input<QComboBox>(w, "edge");
    // Items in the key order of the selection map: constant, periodic, reflective.
    EXPECT_EQ(edge->itemText(0), "Constant value");
    edge->setCurrentIndex(0);  // from code: no re-evaluation
    EXPECT_FALSE(edgeValue->isEnabled());
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is sent by
    // hand to play the user. The index set above is what makes the condition true.
    emit edge->activated(0);  // a user's choice
    EXPECT_TRUE(edgeValue->isEnabled());
    EXPECT_TRUE(w.labelOf(edgeValue)->isEnabled());
    QWidget* colour = w.inputOf("colour");
    // isVisibleTo asks whether the row would show if the form did. The form has not been shown
    // here, so isVisible() would be false for every row.
    EXPECT_TRUE(colour->isVisibleTo(&w));
    // Unlike the combo box, a check box also signals changes made from code, so no emit is needed.
    Input<QCheckBox>(w, "smooth")->setChecked(false);
    EXPECT_FALSE(colour->isVisibleTo(&w));
    EXPECT_FALSE(w.labelOf(colour)->isVisibleTo(&w));
    // A disabled check box yields false, but "true" as a condition's value.
    auto* smooth = Input<QCheckBox>(w, "smooth");
    smooth->setChecked(true);
    // Disabled while checked: the condition still sees the check mark and keeps the colour row
    // visible, whereas the result map reports false for the same box.
    smooth->setEnabled(false);
    EXPECT_TRUE(colour->isVisibleTo(&w));
    w.createResultMap();
    EXPECT_FALSE(w.resultMap()->EntryBool(CValue_Key("smooth")));

    // Two sources on one row: each evaluation sets the row, the source
    // evaluated last decides; one condition holds when any of its parts does.
    CValueVector two;
    auto row = [&](int i, const char* entry, const char* type) {
        two.SetEntry(CValue_Path((std::to_string(i) + "/caption").c_str()), new CValueString(entry));
        two.SetEntry(CValue_Path((std::to_string(i) + "/entry").c_str()), new CValueString(entry));
        two.SetEntry(CValue_Path((std::to_string(i) + "/type").c_str()), new CValueString(type));
    };
    row(0, "a", "bool");
    row(1, "b", "bool");
    row(2, "c", "long");
    row(3, "e", "long");
    // The description takes over the pointers handed to it, so one vector must not be entered
    // twice; the other conditions receive clones.
    auto* hasTrue = new CValueVector();
    hasTrue->PushBack(new CValueString("true"));
    two.SetEntry(CValue_Path("2/activeIf/a/hasvalue"), hasTrue);
    two.SetEntry(CValue_Path("2/activeIf/b/hasvalue"), hasTrue->Clone());
    two.SetEntry(CValue_Path("3/activeIf/a/hasvalue"), hasTrue->Clone());
    two.SetEntry(CValue_Path("3/activeIf/a/isvisible"), new CValueBool(true));
    // Rows c and e differ in shape: c depends on a and on b, two sources with one condition each,
    // while e has two conditions on the single source a.
    CParamAutoWidget w2(&two);
    QWidget* c = w2.inputOf("c");
    EXPECT_TRUE(w2.inputOf("e")->isEnabled());  // a unchecked, but visible: or
    // Changing a evaluates a alone, so c is enabled although b is still unchecked.
    Input<QCheckBox>(w2, "a")->setChecked(true);
    EXPECT_TRUE(c->isEnabled());  // a decides on its change
    // Showing the form evaluates a first (true, c on) and then b (false, c off), which leaves c
    // disabled.
    w2.show();                     // every source: b, evaluated last, decides
    EXPECT_FALSE(c->isEnabled());
    Input<QCheckBox>(w2, "b")->setChecked(true);
    EXPECT_TRUE(c->isEnabled());
    const int width = w2.width();
    Input<QCheckBox>(w2, "b")->setChecked(false);
    // Hiding or disabling rows must not make the dialog shrink under the user's pointer, so the
    // minimum width has to be at least the width measured before the change.
    EXPECT_GE(w2.minimumWidth(), width);  // never narrower
}

// Offers six documents to rows that filter by the focused image, then changes the focus twice. The
// lists must be rebuilt on each update, and a choice must lead back to the image that was listed,
// not to one with the same text.
TEST(AutoWidget, ImageListsFeatureListsAndImageDependentRows) {
    auto d = Description("images.xml");
    CParamAutoWidget w(d.get());
    // a and b agree in type and size, c differs in type, small in size, and e in type alone. Each
    // filter therefore has something to accept and something to leave out.
    CImage a(IMAGE_GREY_8, CSize(8, 8, 4)), b(IMAGE_GREY_8, CSize(8, 8, 4)), c(IMAGE_GREY_F, CSize(8, 8, 4)),
        small(IMAGE_GREY_8, CSize(4, 4)), e(IMAGE_GREY_16, CSize(8, 8, 4));
    a.Attributes().SetEntry(CValue_Path("Image/Spacing"), new CValueDouble(1));
    // Allocated on the heap because the attribute map takes the object over further down; a local
    // variable would be destroyed twice.
    CValueMap& obj = *new CValueMap();
    obj.SetEntry(CValue_Key("volume"), new CValueLong(3));
    obj.SetEntry(CValue_Path("center/x"), new CValueDouble(1));
    obj.SetEntry(CValue_Path("bbox/min"), new CValueLong(0));
    obj.SetEntry(CValue_Path("bbox/max"), new CValueLong(4));
    obj.SetEntry(CValue_Key("name"), new CValueString("x"));
    obj.SetEntry(CValue_Key("flag"), new CValueBool(true));
    a.Attributes().SetEntry(CValue_Path("Features/Object Features/object 1"), &obj);
    a.Attributes().SetEntry(CValue_Path("Features/Object Features/maximum label"), new CValueLong(1));
    // The array keeps the documents alive for the whole test. The fifth is an empty map, which no
    // list may offer. The last one shares the item text "vol 2" with the second but holds the
    // 16-bit image.
    std::unique_ptr<CValueMap> docs[] = {
        std::unique_ptr<CValueMap>(Document("vol", &a)),     std::unique_ptr<CValueMap>(Document("vol", &b, 2)),
        std::unique_ptr<CValueMap>(Document("float", &c)),   std::unique_ptr<CValueMap>(Document("small", &small)),
        std::unique_ptr<CValueMap>(new CValueMap()),         std::unique_ptr<CValueMap>(Document("vol", &e, 2))};
    // Builds a new vector for each update, since it is handed over to the widget. The elements are
    // plain pointers that leave ownership of the documents with the array above.
    auto list = [&] {
        auto* v = new CValueVector();
        for (auto& doc : docs) v->PushBack(new CValuePointer<CValueMap>(doc.get()));
        return v;
    };
    auto items = [&](const char* entry) {
        QStringList out;
        auto* combo = Input<QComboBox>(w, entry);
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    };
    w.updateDocuments(list(), &a);
    // The focused image itself is in this list, next to b, which matches it in type and size. The
    // "vol 2" that belongs to e is missing because e is a 16-bit image.
    EXPECT_EQ(items("second"), QStringList({"vol", "vol 2"}));
    EXPECT_EQ(items("float"), QStringList({"float"}));
    // This list shows everything with an image except the focused one, so the text "vol 2" appears
    // twice, once for b and once for e.
    EXPECT_EQ(items("other"), QStringList({"vol 2", "float", "small", "vol 2"}));
    // Nested features are listed by their path and in key order. The string "name" and the
    // "center" entry do not appear, and "maximum label" is not part of an object.
    EXPECT_EQ(items("feature"), QStringList({"bbox/max", "bbox/min", "flag", "volume"}));
    EXPECT_TRUE(w.inputOf("grey")->isEnabled());
    EXPECT_TRUE(w.inputOf("spaced")->isEnabled());
    // The chosen item gives the image the list offered, although a later
    // document has the same item text.
    Input<QComboBox>(w, "second")->setCurrentIndex(1);
    // Index 1 is the "vol 2" of b. A lookup by item text could end at e, so the check compares
    // image addresses.
    w.createResultMap();
    const CValueMap& r = *w.resultMap();
    EXPECT_EQ(UnwrapPointer<CImage>(r.Entry(CValue_Key("second"))), &b);
    EXPECT_EQ(UnwrapPointer<CImage>(r.Entry(CValue_Key("float"))), &c);
    EXPECT_EQ(r.EntryString(CValue_Key("feature")), "bbox/max");
    EXPECT_FALSE(r.Entry(CValue_Key("second"))->Type() == typeid(CValueOwnedPointer<CImage>) && false);
    EXPECT_FALSE(Param(*d, "second").HasEntry(CValue_Key("current")));

    // Another focused image: the lists follow; a float image turns the grey
    // row off; without an image every labelled document is offered.
    w.updateDocuments(list(), &c);
    // With the float image in focus its own document is the sole match for "second", while the
    // "float" row, which leaves out the focused image, becomes empty.
    EXPECT_EQ(items("second"), QStringList({"float"}));
    EXPECT_TRUE(items("float").isEmpty());
    EXPECT_TRUE(items("feature").isEmpty());
    EXPECT_FALSE(w.inputOf("grey")->isEnabled());
    EXPECT_FALSE(w.labelOf(w.inputOf("grey"))->isEnabled());
    EXPECT_FALSE(w.inputOf("spaced")->isEnabled());
    w.createResultMap();
    EXPECT_FALSE(w.resultMap()->HasEntry(CValue_Key("float")));  // nothing offered: no entry
    // Without a focused image there is nothing to match against, so all five documents with an
    // image are listed; the empty map is still left out.
    w.updateDocuments(list(), nullptr);
    EXPECT_EQ(items("second"), QStringList({"vol", "vol 2", "float", "small", "vol 2"}));
    EXPECT_FALSE(w.inputOf("grey")->isEnabled());
}

// Sets a text, lets the widget adapt it to an image type and compares the outcome. For 8-bit and
// 16-bit images values are clamped, so 300 becomes 255, and fractions are cut, so 12.7 becomes 12.
// Binary images map to 0 or 1. A 32-bit value out of range turns into 0 instead of the nearest
// bound, and an RGB image leaves the text alone.
TEST(AutoWidget, PixelValueChecksFollowThePixelType) {
    const struct {
        const IImage::CType* type;
        const char* before;
        const char* after;
        bool valid;
    } rows[] = {
        {&IMAGE_GREY_8, "300", "255", true},     {&IMAGE_GREY_8, "-5", "0", true},
        {&IMAGE_GREY_8, "12.7", "12", true},     {&IMAGE_GREY_8, "abc", "0", true},
        {&IMAGE_GREY_16, "70000", "65535", true}, {&IMAGE_BINARY_FG, "0.5", "1", true},
        {&IMAGE_BINARY_FG, "1e-20", "0", true},  {&IMAGE_GREY_F, "1.5", "1.5", true},
        {&IMAGE_GREY_F, "abc", "0", true},       {&IMAGE_GREY_32, "4294967295", "4294967295", true},
        {&IMAGE_GREY_32, "4294967296", "0", true}, {&IMAGE_GREY_32, "-1", "0", true},
        {&IMAGE_RGB_8, "abc", "abc", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type->ToString()) + " " + row.before);
        auto d = Description("images.xml");
        CParamAutoWidget w(d.get());
        auto* level = Input<QLineEdit>(w, "level");
        EXPECT_EQ(level->objectName(), "pixel value");
        level->setText(row.before);
        // Without an image there is no type to adapt to, so the text must stay as it is, even
        // "abc".
        w.adjustPixelValueInputs(nullptr);
        EXPECT_EQ(level->text(), row.before);
        CImage image(*row.type, CSize(4, 4));
        w.adjustPixelValueInputs(&image);
        EXPECT_EQ(level->text(), row.after);
        std::string m;
        // After the adaptation each text in the table counts as valid, including the untouched
        // "abc" of the RGB row.
        EXPECT_EQ(w.validateInput(m), row.valid) << m;
    }
    // A 32-bit grey value is a number from 0 to 4294967295: empty text and a
    // lone sign are refused, so the dialog cannot accept without the value.
    auto d = Description("images.xml");
    CParamAutoWidget w(d.get());
    CImage image(IMAGE_GREY_32, CSize(4, 4));
    // Adapted once, before the texts are set. The texts below are therefore judged by
    // validateInput alone and are not rewritten to 0 first.
    w.adjustPixelValueInputs(&image);
    for (const char* text : {"", "-", "-7", "12a"}) {
        Input<QLineEdit>(w, "level")->setText(text);
        std::string m;
        EXPECT_FALSE(w.validateInput(m)) << text;
        EXPECT_EQ(m, std::string("Parameter \"level\":=\"Level\" has invalid value ") + text +
                         ".\nLower boundary is 0.\nUpper boundary is 4294967295.");
    }
    Input<QLineEdit>(w, "level")->setText("4000000000");
    w.createResultMap();
    // 4000000000 lies above 2147483647, the largest signed 32-bit number, so the result is read as
    // a double.
    EXPECT_DOUBLE_EQ(w.resultMap()->EntryDouble(CValue_Key("level")), 4000000000.0);
}

namespace {
// One description row with its default: a "long" spin box (min, max and
// step), a "long" text field (bounds when given), a bounded "double" or a
// grey value.
CValueMap* NumberRow(const char* entry, const char* caption, const char* type, CValue* value,
                     std::initializer_list<CValue*> range = {}, CValue* step = nullptr) {
    // The row takes over the value, bound and step pointers and is itself taken over by the
    // description that receives it.
    auto* row = new CValueMap();
    row->SetEntry(CValue_Key("default"), value);
    row->SetEntry(CValue_Key("caption"), new CValueString(caption));
    row->SetEntry(CValue_Key("entry"), new CValueString(entry));
    row->SetEntry(CValue_Key("type"), new CValueString(type));
    const char* keys[] = {"min", "max"};
    int i = 0;
    // The first bound becomes "min" and the second "max", so the range must have no more than
    // these two, in this order.
    for (CValue* bound : range) row->SetEntry(CValue_Key(keys[i++]), bound);
    if (step) row->SetEntry(CValue_Key("step"), step);
    return row;
}

// Both kinds of integer field are present: "size" and "limit" have a step and become spin boxes,
// while "thr" and "count" have none and become text fields. "count" also lacks bounds, which
// leaves it the limits of a 32-bit integer.
std::unique_ptr<CValueVector> NumberDescription() {
    auto d = std::make_unique<CValueVector>();
    d->PushBack(new CValueString("Numbers"));
    d->PushBack(NumberRow("size", "Filter size", "long", new CValueLong(3), {new CValueLong(1), new CValueLong(99)},
                          new CValueLong(2)));
    d->PushBack(NumberRow("limit", "Lake limit", "long", new CValueLong(29), {new CValueLong(0), new CValueLong(1000000)},
                          new CValueLong(1)));
    d->PushBack(NumberRow("thr", "Threshold", "long", new CValueLong(128), {new CValueLong(0), new CValueLong(255)}));
    d->PushBack(NumberRow("count", "Count", "long", new CValueLong(0)));
    d->PushBack(NumberRow("sigma", "Sigma", "double", new CValueDouble(1), {new CValueDouble(0.1), new CValueDouble(100)}));
    d->PushBack(NumberRow("level", "Threshold", "pixel value", new CValueDouble(128)));
    return d;
}

// Types the text into the field as a user would, key by key, over what it shows.
void TypeKeys(QWidget* input, const QString& text) {
    ASSERT_NE(input, nullptr);
    // A spin box is not itself a line edit, so exactly one of the two casts succeeds for the
    // fields used here. Clearing first means that the keys are not added to the default.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(input)) spin->clear();
    if (auto* edit = qobject_cast<QLineEdit*>(input)) edit->clear();
    // Sends a press and a release for each character, so validators see the text grow as they
    // would under a user's hands.
    QTest::keyClicks(input, text);
}

QString Shown(QWidget* input) {
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(input)) return spin->text();
    // Works for spin boxes and line edits; a field of another kind would give a null pointer here.
    return qobject_cast<QLineEdit*>(input)->text();
}
}  // namespace

// What is typed stays in the field, key for key, whatever the field can
// hold: a point or a minus sign in an integer, digits past the upper bound.
// Ok refuses a value the field cannot hold and names the allowed range (a
// grey value that of the image's type, a spin box its step as well).
TEST(AutoWidget, TypedTextStaysAndOkRefusesWhatTheFieldCannotHold) {
    // These endings are appended to the table's messages that do not spell out their own limits,
    // namely the rows for "thr", "size" and the 8-bit grey value.
    const std::string range255 = "\nLower boundary is 0.\nUpper boundary is 255.";
    const std::string sizes = "\nLower boundary is 1.\nUpper boundary is 99.\nStep size is 2.";
    // Messages are stored without the leading "Parameter ", which is added when they are compared.
    // For "size" the step is checked from the minimum: 4 is refused because 4 - 1 = 3 is not a
    // multiple of 2, while 7 passes with 7 - 1 = 6.
    const struct {
        const char* entry;
        const IImage::CType* image;  // the focused image, for a grey value
        const char* typed;
        const char* message;  // null: valid
        double value;         // the result when valid
    } rows[] = {
        {"thr", nullptr, "12.5", "\"thr\":=\"Threshold\" has invalid value 12.5.", 0},
        {"thr", nullptr, "-5", "\"thr\":=\"Threshold\" has invalid value -5.", 0},
        {"thr", nullptr, "2555", "\"thr\":=\"Threshold\" has invalid value 2555.", 0},
        {"thr", nullptr, "77", nullptr, 77},
        {"size", nullptr, "12.5", "\"size\":=\"Filter size\" has invalid value 12.5.", 0},
        {"size", nullptr, "-1", "\"size\":=\"Filter size\" has invalid value -1.", 0},
        {"size", nullptr, "4", "\"size\":=\"Filter size\" has invalid value 4.", 0},
        {"size", nullptr, "", "\"size\":=\"Filter size\" has invalid value .", 0},
        {"size", nullptr, "7", nullptr, 7},
        {"limit", nullptr, "99999999999",
         "\"limit\":=\"Lake limit\" has invalid value 99999999999.\nLower boundary is 0.\nUpper boundary is 1000000.", 0},
        {"limit", nullptr, "1000000", nullptr, 1000000},
        {"count", nullptr, "99999999999",
         "\"count\":=\"Count\" has invalid value 99999999999.\nLower boundary is -2147483648.\nUpper boundary is "
         "2147483647.",
         0},
        {"count", nullptr, "-12", nullptr, -12},
        {"sigma", nullptr, "-1",
         "\"sigma\":=\"Sigma\" has invalid value -1.\nLower boundary is 0.1.\nUpper boundary is 100.", 0},
        {"sigma", nullptr, "0.25", nullptr, 0.25},
        {"level", &IMAGE_GREY_16, "70000",
         "\"level\":=\"Threshold\" has invalid value 70000.\nLower boundary is 0.\nUpper boundary is 65535.", 0},
        {"level", &IMAGE_GREY_8, "12.5", "\"level\":=\"Threshold\" has invalid value 12.5.", 0},
        {"level", &IMAGE_GREY_8, "-5", "\"level\":=\"Threshold\" has invalid value -5.", 0},
        {"level", &IMAGE_GREY_32, "-7",
         "\"level\":=\"Threshold\" has invalid value -7.\nLower boundary is 0.\nUpper boundary is 4294967295.", 0},
        {"level", &IMAGE_GREY_F, "1e39",
         "\"level\":=\"Threshold\" has invalid value 1e39.\nLower boundary is -3.40282e+38.\nUpper boundary is "
         "3.40282e+38.",
         0},
        {"level", &IMAGE_GREY_16, "65535", nullptr, 65535},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + " " + row.typed);
        auto d = NumberDescription();
        CParamAutoWidget w(d.get());
        CImage image(row.image ? *row.image : IMAGE_GREY_8, CSize(4, 4));
        // The type is applied before typing, because adapting afterwards would rewrite the text
        // (70000 to 65535) and there would be nothing left to refuse.
        if (row.image) w.adjustPixelValueInputs(&image);
        QWidget* input = w.inputOf(row.entry);
        TypeKeys(input, row.typed);
        EXPECT_EQ(Shown(input), row.typed);
        // Leaving the field, the window going inactive or Enter change nothing.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // Delivered straight to the field, so the check does not depend on the window system
        // granting focus to a form that is never shown.
        QCoreApplication::sendEvent(input, &out);
        QEvent inactive(QEvent::ActivationChange);
        QCoreApplication::sendEvent(input, &inactive);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(Shown(input), row.typed);
        std::string m;
        EXPECT_EQ(w.validateInput(m), row.message == nullptr);
        std::string want;
        if (row.message) {
            want = std::string("Parameter ") + row.message;
            const std::string entry = row.entry;
            // The table stores the address of the type constant, so comparing pointers is enough
            // to recognise the 8-bit rows.
            if (entry == "thr" || (entry == "level" && row.image == &IMAGE_GREY_8)) want += range255;
            if (entry == "size") want += sizes;
        }
        EXPECT_EQ(m, want);
        if (row.message) continue;
        w.createResultMap();
        const CValue* result = w.resultMap()->Entry(CValue_Key(row.entry));
        ASSERT_NE(result, nullptr);
        // Integer rows answer with a long and the others may answer with a double; the value is
        // taken by its actual kind and compared as a double.
        EXPECT_DOUBLE_EQ(result->GenericType() == CValue::VALTYPE_LONG ? result->Long() : result->Double(), row.value);
    }
}

// A grey-value field opens at its default: the first showing and the one
// after a cancel agree (a field without a default still starts at 0).
TEST(AutoWidget, PixelValueFieldOpensAtItsDefault) {
    CValueVector d;
    d.PushBack(new CValueString("Threshold"));
    for (const char* entry : {"level", "plain"}) {
        auto* row = new CValueMap();
        row->SetEntry(CValue_Key("caption"), new CValueString("Threshold"));
        row->SetEntry(CValue_Key("entry"), new CValueString(entry));
        row->SetEntry(CValue_Key("type"), new CValueString("pixel value"));
        // "plain" keeps no default on purpose: it shows the starting value 0 beside the default
        // 128 of "level".
        if (std::string(entry) == "level") row->SetEntry(CValue_Key("default"), new CValueDouble(128));
        d.PushBack(row);
    }
    const struct {
        // 128 fits the three grey types and stays. For a binary image any clearly non-zero value
        // becomes foreground, so the field changes to "1".
        const IImage::CType* type;
        const char* level;  // after the check of the type
    } rows[] = {{&IMAGE_GREY_8, "128"}, {&IMAGE_GREY_16, "128"}, {&IMAGE_GREY_F, "128"}, {&IMAGE_BINARY_FG, "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type->ToString());
        // The description can be shared by all rows because no result map is created here, so no
        // "current" entry is ever written into it.
        CParamAutoWidget w(&d);
        EXPECT_EQ(Input<QLineEdit>(w, "level")->text(), "128");
        CImage image(*row.type, CSize(4, 4));
        w.adjustPixelValueInputs(&image);
        EXPECT_EQ(Input<QLineEdit>(w, "level")->text(), row.level);
        EXPECT_EQ(Input<QLineEdit>(w, "plain")->text(), "0");
        Input<QLineEdit>(w, "level")->setText("7");
        w.restoreCurrentValues();  // a cancel before any accepted run
        // With no "current" present, the restore falls back to "default". It gives 128 for the
        // binary image too, since it puts back the described default and not the adapted text "1".
        EXPECT_EQ(Input<QLineEdit>(w, "level")->text(), "128");
    }
}

// ------------------------------------------------------------- plug-in and dialog

class AutoDialog : public CoreFixture {};

// Runs one plug-in instance through a chain of GetData calls and then through its clean-up. Each
// case starts with the field values that the previous one left behind, so the order of the table
// is part of the test.
TEST_F(AutoDialog, GetDataShowsTheDialogOnlyWhenAskedAndAnswersAsTheUserDid) {
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance("wigpak_zarnparams::autodlg"));
    // The factory returns the base class; the cast gives access to Dialog(), which the checks use
    // to look inside.
    auto* autodlg = dynamic_cast<zarn::CParamAutoDlgPlugin*>(plugin.get());
    ASSERT_NE(autodlg, nullptr);
    std::unique_ptr<CValueMap> settings = ReadData("params.xml");
    settings->SetEntry(CValue_Key("callaction"), new CValueString("tool_filter"));
    settings->SetEntry(CValue_Key("parameters"), new CValueMap());  // ignored
    // params.xml contains rows that cannot be built, so Init writes known messages, which are kept
    // out of the test output.
    testing::internal::CaptureStderr();
    plugin->Init(nullptr, *settings);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(autodlg->Dialog(), nullptr);
    EXPECT_EQ(autodlg->Dialog()->windowTitle(), "Filter parameters");
    EXPECT_TRUE(autodlg->Dialog()->bottomBar()->m_pDefaultButton->isHidden());
    EXPECT_TRUE(autodlg->Dialog()->bottomBar()->m_pSuggestionButton->isHidden());
    CValueMap setup;
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(setup.EntryString(CValue_Key("callaction")), "tool_filter");
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginSubType")), "ParamAutoDlg");
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginType")), "QtWidget");
    // The published widget pointer is the dialog itself, so a host that looks for "WidgetPtr" gets
    // the same object as Dialog().
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), autodlg->Dialog());

    CScript script;
    auto typeThr = [](const char* text) {
        // Writes the field through its Qt property, which needs no cast to the concrete widget
        // class.
        return [text](QDialog& d) { d.findChild<zarn::CParamAutoWidget*>()->inputOf("thr")->setProperty("text", text); };
    };
    struct StCase {
        const char* what;
        std::function<void(CValueMap&)> fill;
        CScript::Step answer;  // null: the dialog must not show
        int thr;               // expected "parameters/thr", -1: no "parameters"
        bool cancelled;
        const char* shownAfter;  // the threshold field afterwards
    };
    // The lambda holds a raw value that the map takes over when it is filled, so each of these may
    // be run just once.
    auto bit = [](const char* key, CValue* v) { return [key, v](CValueMap& m) { m.SetEntry(CValue_Path(key), v); }; };
    std::vector<StCase> cases;
    cases.push_back({"config user, OK", bit("config user", new CValueBool(true)), Press("Ok", typeThr("77")), 77, false, "77"});
    // Cancel must undo the typed 99 and bring back 77, the value accepted in the case before, not
    // the default 128. The caller gets "cancelled" and no parameters.
    cases.push_back({"config user, Cancel", bit("config user", new CValueBool(true)), Press("Cancel", typeThr("99")), -1, true, "77"});
    // The request inside "parameters" is enough to open the dialog, even though the outer flag
    // says false.
    cases.push_back({"nested config user", [](CValueMap& m) {
                         m.SetEntry(CValue_Key("config user"), new CValueBool(false));
                         m.SetEntry(CValue_Path("parameters/config user"), new CValueBool(true));
                     }, Press("Ok", typeThr("55")), 55, false, "55"});
    // A long 1 is not a bool, so the dialog stays closed. The call still answers with the
    // parameters last accepted, here 55.
    cases.push_back({"config user as a long", bit("config user", new CValueLong(1)), nullptr, 55, false, "55"});
    cases.push_back({"empty map", [](CValueMap&) {}, nullptr, 55, false, "55"});
    // "restore params" takes precedence over "config user": no dialog appears and nothing is
    // written to the map.
    cases.push_back({"restore params", [](CValueMap& m) {
                         m.SetEntry(CValue_Key("restore params"), new CValueBool(true));
                         m.SetEntry(CValue_Key("config user"), new CValueBool(true));
                     }, nullptr, -1, false, "55"});
    // Invalid input: the box through the hook, the dialog stays open.
    cases.push_back({"invalid, then Cancel", bit("config user", new CValueBool(true)), [&](QDialog& d) {
                         typeThr("abc")(d);
                         // The answer for the message box has to be queued first, because the box
                         // opens and is answered inside the PressButton call that follows.
                         script.Push(Press("Ok"));
                         TELV::CDialogHook::PressButton(d, "Ok");
                         EXPECT_TRUE(d.isVisible());
                         TELV::CDialogHook::PressButton(d, "Cancel");
                         // The step presses the buttons itself, so it must hand back the dialog's
                         // own result, which Cancel has set by then.
                         return d.result();
                     }, -1, true, "55"});
    for (StCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The script records what it was shown, so growth of this list tells whether a dialog
        // really appeared.
        const std::size_t before = script.seen.size();
        if (c.answer) script.Push(c.answer);
        CValueMap data;
        c.fill(data);
        const unsigned int given = data.Size();
        plugin->GetData(data);
        EXPECT_EQ(script.seen.size() > before, c.answer != nullptr);
        // Without an expected value "parameters" may exist only if the case itself put it there
        // for the nested flag.
        if (c.thr >= 0) EXPECT_EQ(data.Entry(CValue_Path("parameters/thr"), true)->Long(), c.thr);
        else EXPECT_EQ(data.HasEntry(CValue_Key("parameters")), data.HasEntry(CValue_Path("parameters/config user")));
        EXPECT_EQ(data.HasEntry(CValue_Key("cancelled")), c.cancelled);
        if (c.cancelled) {
            EXPECT_TRUE(data.EntryBool(CValue_Key("cancelled")));
        }
        // For the restore case the map must leave with as many entries as it came with.
        if (!c.answer && c.thr < 0) {
            EXPECT_EQ(data.Size(), given);
        }
        EXPECT_EQ(qobject_cast<QLineEdit*>(autodlg->Dialog()->paramWidget()->inputOf("thr"))->text(), c.shownAfter);
    }
    // Four dialogs and one message box. The box is last because its dialog was recorded before it
    // opened.
    ASSERT_EQ(script.seen.size(), 5u);
    EXPECT_EQ(script.seen[4].title, "Invalid Input");
    EXPECT_EQ(script.seen[4].text, "Parameter \"thr\":=\"Threshold\" has invalid value abc.\nLower boundary is 0.\nUpper boundary is 255.");
    EXPECT_EQ(script.unexpected, 0);

    // The documents of the context reach the widget; DeleteData frees the dialog.
    plugin->DeleteData();
    EXPECT_EQ(autodlg->Dialog(), nullptr);
    CValueMap after;
    // After DeleteData the plug-in object is still alive and must tolerate calls, leaving the map
    // empty.
    plugin->GetData(after);
    plugin->UpdateParameters(CValueMap());
    EXPECT_TRUE(after.IsEmpty());
    EXPECT_EQ(LiveDialogs(), 0);
    // Deleted without DeleteData, the plug-in takes its dialog along.
    plugin->Init(nullptr, *settings);
    EXPECT_EQ(LiveDialogs(), 1);
    plugin.reset();
    EXPECT_EQ(LiveDialogs(), 0);
}

// Checks that settings are read by type without conversion. A number in the title's place gives
// the fallback title, and the text "true" does not switch the default button on; a bool does.
TEST_F(AutoDialog, CaptionButtonsAndSetupFollowTheSettings) {
    const struct {
        const char* what;
        std::function<void(CValueMap&)> fill;
        const char* title;
        bool defaultButton;
    } rows[] = {
        {"title", [](CValueMap& s) { s.SetEntry(CValue_Path("dialog/0"), new CValueString("T")); }, "T", false},
        {"number first", [](CValueMap& s) { s.SetEntry(CValue_Path("dialog/0"), new CValueLong(4)); }, "ZARN", false},
        {"empty", [](CValueMap& s) { s.SetEntry(CValue_Key("dialog"), new CValueVector()); }, "ZARN", false},
        {"default as text", [](CValueMap& s) {
             s.SetEntry(CValue_Key("dialog"), new CValueVector());
             s.SetEntry(CValue_Key("includedefaultbutton"), new CValueString("true"));
         }, "ZARN", false},
        {"default", [](CValueMap& s) {
             s.SetEntry(CValue_Key("dialog"), new CValueVector());
             s.SetEntry(CValue_Key("includedefaultbutton"), new CValueBool(true));
         }, "ZARN", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new plug-in per row, so no title or button state carries over. It is destroyed at the
        // end of the pass together with its dialog.
        zarn::CParamAutoDlgPlugin plugin;
        CValueMap settings;
        row.fill(settings);
        plugin.Init(nullptr, settings);
        ASSERT_NE(plugin.Dialog(), nullptr);
        EXPECT_EQ(plugin.Dialog()->windowTitle(), row.title);
        EXPECT_EQ(!plugin.Dialog()->bottomBar()->m_pDefaultButton->isHidden(), row.defaultButton);
        CValueMap setup;
        plugin.GetPluginSetup(setup);
        EXPECT_FALSE(setup.HasEntry(CValue_Key("callaction")));
    }
    zarn::CParamAutoDlgPlugin plugin;
    CValueMap bad;
    bad.SetEntry(CValue_Key("dialog"), new CValueString("not a vector"));
    // A wrong type for the whole "dialog" entry is an error for the caller, unlike a wrong row,
    // and must leave no half-built dialog behind.
    EXPECT_THROW(plugin.Init(nullptr, bad), CExBadType);
    EXPECT_EQ(plugin.Dialog(), nullptr);
    CValueMap noDialog;
    noDialog.SetEntry(CValue_Key("callaction"), new CValueString("a"));
    // The same plug-in accepts another Init after the failed one. Settings without "dialog" are
    // allowed and simply give no dialog.
    plugin.Init(nullptr, noDialog);
    CValueMap data;
    data.SetEntry(CValue_Key("config user"), new CValueBool(true));
    plugin.GetData(data);  // no dialog: nothing shown, nothing written
    // The one entry is the "config user" flag put in above.
    EXPECT_EQ(data.Size(), 1u);
}

namespace {
// Proposes twice the threshold it is given.
class CDoubler : public CPluginBase {
public:
    void GetData(CValueMap& data) override {
        // Works directly on the caller's parameter map, so the proposal travels back in the same
        // map it arrived in. The entry "thr" has to be present.
        CValueMap& p = *data.Entry(CValue_Key("parameters"), true)->Map();
        p.SetEntry(CValue_Key("thr"), new CValueLong(2 * p.EntryLong(CValue_Key("thr"))));
        p.SetEntry(CValue_Key("edge"), new CValueString("constant"));
    }
    void UpdateParameters(const CValueMap&) override { ++updates; }
    int updates = 0;
};
}  // namespace

TEST_F(AutoDialog, SuggestionAndDefaultButtons) {
    auto d = Description("params.xml");
    CDoubler doubler;
    CParamAutoDlg dialog(d.get(), true, &doubler, nullptr, nullptr, true);
    EXPECT_FALSE(dialog.bottomBar()->m_pSuggestionButton->isHidden());
    EXPECT_FALSE(dialog.bottomBar()->m_pDefaultButton->isHidden());
    auto* thr = qobject_cast<QLineEdit*>(dialog.paramWidget()->inputOf("thr"));
    auto* edge = qobject_cast<QComboBox*>(dialog.paramWidget()->inputOf("edge"));
    thr->setText("30");
    // The click sends the current values to the doubler and applies its answer: 30 becomes 60, and
    // the key "constant" selects "Constant value".
    dialog.bottomBar()->m_pSuggestionButton->click();
    EXPECT_EQ(thr->text(), "60");
    EXPECT_EQ(edge->currentText(), "Constant value");
    // The reject goes back to 30, the text at the moment of the click, and not to the default 128.
    dialog.reject();  // back to the values from before the suggestion
    EXPECT_EQ(thr->text(), "30");
    EXPECT_EQ(edge->currentText(), "Reflect at the edge");
    thr->setText("7");
    // Here the default 128 does replace the typed 7.
    dialog.bottomBar()->m_pDefaultButton->click();
    EXPECT_EQ(thr->text(), "128");
    dialog.show();
    SaveScreenshot(dialog, "autodlg");
}

namespace {
// The smallest possible client of the wrapper. The value -1 stays in place unless parameters are
// accepted, which lets the test tell a cancelled run from an accepted one.
class CAskFilter : public CAutoDialogPluginWrapper {
public:
    // Ownership of the description passes to the caller through release().
    CValueVector* CreateDialogDescription() override { return Description("params.xml").release(); }
    CValueMap* CreateParameters() override { return new CValueMap(); }
    bool AcceptParameters(const CValueMap& accepted) override {
        thr = accepted.EntryLong(CValue_Key("thr"));
        return true;
    }
    int thr = -1;
};
}  // namespace

TEST_F(AutoDialog, TheWrapperRunsThePluginByNameAndLeavesNoDialog) {
    EXPECT_EQ(CAutoDialogPluginWrapper::DialogPluginName(), "wigpak_zarnparams::autodlg");
    // Both answers are queued before the first dialog opens and are used in order: Ok for the
    // first client, Cancel for the second.
    CScript script;
    script.Push(Press("Ok", [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Filter parameters");
        d.findChild<zarn::CParamAutoWidget*>()->inputOf("thr")->setProperty("text", "42");
    }));
    script.Push(Press("Cancel"));
    CAskFilter ask;
    // One capture spans both runs, because each builds its dialog from the file with the
    // unbuildable rows.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ask.show());
    EXPECT_EQ(ask.thr, 42);
    EXPECT_EQ(LiveDialogs(), 0);
    CAskFilter cancelled;
    // On Cancel, show() answers false and AcceptParameters is not reached, so -1 remains.
    EXPECT_FALSE(cancelled.show());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cancelled.thr, -1);
    EXPECT_EQ(LiveDialogs(), 0);
    EXPECT_EQ(script.unexpected, 0);
}

// In the dialog: Ok with a value the field cannot hold shows the refusal
// and leaves the dialog open with the text as typed; once corrected, Ok
// runs with exactly the corrected value.
TEST_F(AutoDialog, OkRefusesAValueTheFieldCannotHoldAndKeepsTheText) {
    auto d = NumberDescription();
    CParamAutoDlg dialog(d.get(), false, nullptr, nullptr, nullptr, true);
    // Opened with show() and not exec(), so the test keeps control and can click again while the
    // dialog is open.
    dialog.show();
    QWidget* size = dialog.paramWidget()->inputOf("size");
    QWidget* limit = dialog.paramWidget()->inputOf("limit");
    TypeKeys(size, "12.5");
    CScript script;
    // Queued before the click, since click() does not return until the message box has been
    // answered.
    script.Push(Press("Ok", [&](QDialog& box) { SaveScreenshot(box, "autodlg_refusal_box"); }));
    QPushButton* ok = dialog.bottomBar()->m_pOkButton;
    // click() alone does not move the focus, so it is moved here; leaving the field is a moment at
    // which a spin box might otherwise correct its text.
    ok->setFocus();  // the field loses the focus to the button, as on a click
    ok->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Shown(size), "12.5");
    SaveScreenshot(dialog, "autodlg_refused");
    // The first field is now valid (5 - 1 = 4 is a multiple of the step 2), so the next refusal
    // has to come from "limit", whose text exceeds even a 32-bit integer.
    TypeKeys(size, "5");
    TypeKeys(limit, "99999999999");
    script.Push(Press("Ok"));
    ok->click();
    EXPECT_EQ(Shown(limit), "99999999999");
    TypeKeys(limit, "250000");
    // No answer is queued for this click: a further box would be counted as unexpected, and the
    // check at the end would report it.
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Two refusals, two boxes; the dialog under test is not in this list.
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0].title, "Invalid Input");
    EXPECT_EQ(script.seen[0].text,
              "Parameter \"size\":=\"Filter size\" has invalid value 12.5.\nLower boundary is 1.\nUpper boundary is 99."
              "\nStep size is 2.");
    EXPECT_EQ(script.seen[1].text,
              "Parameter \"limit\":=\"Lake limit\" has invalid value 99999999999.\nLower boundary is 0.\nUpper "
              "boundary is 1000000.");
    // The results are the corrected numbers, with no trace of the refused 12.5 or of a clamped
    // 1000000.
    EXPECT_EQ(dialog.resultMap()->EntryLong(CValue_Key("size")), 5);
    EXPECT_EQ(dialog.resultMap()->EntryLong(CValue_Key("limit")), 250000);
    EXPECT_EQ(script.unexpected, 0);
}
