// The structuring-element forms, dialogs and plug-ins: object names, texts,
// ranges and tab order of the forms; the element maps each kind gives; the
// 2-D/3-D choice from the focused image; Cancel and the plug-ins' life.
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

#include "ZarnparamsTestUtil.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "sectionkit/CHistogramWidget.h"
#include "wigpak_zarnparams/CDlgBottomWidget.h"
#include "wigpak_zarnparams/CDlgStatisticsSkel.h"
#include "wigpak_zarnparams/MorphParamDialogs.h"

using namespace TELV;
using namespace zarntest;
using namespace zarn;

namespace {

std::vector<std::int32_t> Lengths(const CValueMap& result) {
    std::vector<std::int32_t> out;
    const CValueVector& v = *result.Entry(CValue_Path("StructElement/StructElement"), true)->Vector();
    for (unsigned int i = 0; i < v.Size(); ++i) out.push_back(v.Entry(CValue_Key(static_cast<int>(i)), true)->Long());
    return out;
}
std::string Description(const CValueMap& result) {
    return result.Entry(CValue_Path("StructElement/Description"), true)->String();
}
std::int32_t Flat(const CValueMap& result) { return result.Entry(CValue_Path("StructElement/2dImage"), true)->Long(); }

QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// The next widget that takes the focus by Tab.
QWidget* NextTab(QWidget* w) {
    QWidget* p = w->nextInFocusChain();
    while (p != w && !(p->focusPolicy() & Qt::TabFocus)) p = p->nextInFocusChain();
    return p;
}

template <class T>
T* Child(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

}  // namespace

TEST(MorphForms, NamesTextsRangesAndOrder) {
    CMorphParam2DWidget_skel f2;
    EXPECT_EQ(f2.objectName(), "CMorphParam2DWidget_skel");
    EXPECT_EQ(f2.windowTitle(), "Form1");
    EXPECT_EQ(Child<QLabel>(f2, "textLabel3")->text(), "2D Structured Element:");
    EXPECT_EQ(Items(f2.m_pStructElComboBox), QStringList({"Square", "Rectangle", "Line", "Custom"}));
    EXPECT_EQ(Items(f2.m_pLineDirComboBox), QStringList({"1.  X (1, 0)", "2.  Y (0, 1)", "3.  (1, 1)", "4.  (1, -1)"}));
    EXPECT_FALSE(f2.m_pStructElComboBox->isEditable());
    const struct {
        const char* label;
        const char* text;
    } labels2[] = {{"m_pFilterSizeLabel_2", "Square Parameters"}, {"m_pFilterSizeLabel_2_2", "Rectangle Parameters"},
                   {"m_pFilterSizeLabel_2_4", "Line Parameters"}, {"m_pFilterSizeLabel_2_5", "Custom Structured Element"},
                   {"m_pFilterSizeLabel_3", "Size X:"}, {"m_pFilterSizeLabel_3_2", "Size Y:"},
                   {"textLabel4", "Coordinate Directions"}, {"textLabel4_2_2", "Diagonals"},
                   {"m_pFilterSizeLabel_6", "X (1, 0)"}, {"m_pFilterSizeLabel_6_4_2_2", "(1, -1)"}};
    for (const auto& l : labels2) EXPECT_EQ(Child<QLabel>(f2, l.label)->text(), l.text) << l.label;
    EXPECT_TRUE(f2.m_pFilterSizeLabel_2->font().bold());
    const struct {
        const char* name;
        int min, max, value;
    } spins2[] = {{"m_pSquareSizeSpinBox", 1, 1280, 3}, {"m_pRectSizeXSpinBox", 1, 1280, 3},
                  {"m_pRectSizeYSpinBox", 1, 1280, 3},  {"m_pLineSizeSpinBox", 1, 1280, 3},
                  {"m_pCustomSpinBox_0", 1, 1280, 1},   {"m_pCustomSpinBox_3", 1, 1280, 1}};
    for (const auto& s : spins2) {
        QSpinBox* spin = Child<QSpinBox>(f2, s.name);
        EXPECT_EQ(spin->minimum(), s.min) << s.name;
        EXPECT_EQ(spin->maximum(), s.max) << s.name;
        EXPECT_EQ(spin->value(), s.value) << s.name;
        EXPECT_EQ(spin->singleStep(), 1);
    }
    EXPECT_GE(f2.width(), 319);
    EXPECT_GE(f2.height(), 283);

    CMorphParam3DWidget_skel f3;
    EXPECT_EQ(f3.objectName(), "CMorphParam3DWidget_skel");
    EXPECT_EQ(f3.windowTitle(), "Form2");
    EXPECT_EQ(Items(f3.m_pStructElComboBox), QStringList({"Cube", "Cuboid", "Approx. Ball", "Line", "Custom"}));
    EXPECT_EQ(f3.m_pLineDirComboBox->count(), 13);
    EXPECT_EQ(f3.m_pLineDirComboBox->itemText(9), "10.  (1, 1, 1)");
    EXPECT_EQ(f3.m_pLineDirComboBox->itemText(12), "13.  (-1, -1, 1)");
    EXPECT_GE(f3.m_pLineDirComboBox->minimumWidth(), 120);
    EXPECT_EQ(Child<QLabel>(f3, "m_pFilterSizeLabel_6_2_2")->text(), "(-1, 1, 0)");
    EXPECT_EQ(Child<QLabel>(f3, "m_pFilterSizeLabel_6_3_2_2_2")->text(), "(-1, -1, 1)");
    EXPECT_EQ(Child<QLabel>(f3, "textLabel4_2")->text(), "Face Diagonals");
    EXPECT_EQ(Child<QSpinBox>(f3, "m_pBallSizeSpinBox")->maximum(), 16);
    EXPECT_EQ(f3.m_pBallSizeSpinBox->value(), 2);
    f3.m_pBallSizeSpinBox->setValue(40);
    EXPECT_EQ(f3.m_pBallSizeSpinBox->value(), 16);
    EXPECT_EQ(Child<QSpinBox>(f3, "m_pCustomSpinBox_12")->value(), 1);
    EXPECT_EQ(f3.m_pWidgetStack->count(), 5);
    // A choice by the user raises its page; setting the entry from code does not.
    f3.m_pStructElComboBox->setCurrentIndex(4);
    EXPECT_EQ(f3.m_pWidgetStack->currentIndex(), 0);
    emit f3.m_pStructElComboBox->activated(4);
    EXPECT_EQ(f3.m_pWidgetStack->currentWidget()->objectName(), "WStackPage_5");

    CMorphParamLineDlg_skel line;
    EXPECT_EQ(line.objectName(), "CMorphParamLineDlg_skel");
    EXPECT_EQ(Child<QLabel>(line, "textLabel1")->text(), "Structured Element:");
    EXPECT_EQ(Child<QLabel>(line, "m_pFilterSizeLabel_3_2_2")->text(), "Line Length:");
    EXPECT_EQ(line.m_pLineLenSpinBox->value(), 3);
    EXPECT_EQ(line.m_pLineLenSpinBox->maximum(), 1280);
    // Tab order Ok, Cancel, length; the accelerators are the mnemonics.
    EXPECT_EQ(NextTab(line.pushButton1), line.pushButton2);
    EXPECT_EQ(NextTab(line.pushButton2), line.m_pLineLenSpinBox);
    EXPECT_EQ(line.pushButton1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(line.pushButton2->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
}

TEST(BottomBar, TwoButtonsShownOkFirstInTheFocusChain) {
    CDlgBottomWidget_skel form;
    EXPECT_EQ(form.objectName(), "CDlgBottomWidget_skel");
    EXPECT_EQ(form.windowTitle(), "Form4");
    EXPECT_TRUE(form.m_pOkButton->autoDefault());
    EXPECT_EQ(NextTab(form.m_pOkButton), form.m_pCancelButton);
    EXPECT_EQ(NextTab(form.m_pCancelButton), form.m_pSuggestionButton);
    EXPECT_EQ(NextTab(form.m_pSuggestionButton), form.m_pDefaultButton);
    const struct {
        QPushButton* button;
        const char* text;
        Qt::Key key;
    } buttons[] = {{form.m_pSuggestionButton, "&Suggestion", Qt::Key_S}, {form.m_pDefaultButton, "&Default", Qt::Key_D},
                   {form.m_pOkButton, "&Ok", Qt::Key_O}, {form.m_pCancelButton, "&Cancel", Qt::Key_C}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), b.text);
        EXPECT_EQ(b.button->shortcut(), QKeySequence(Qt::ALT | b.key)) << b.text;
        EXPECT_FALSE(b.button->isHidden());
    }
    CDlgBottomWidget bar;
    EXPECT_TRUE(bar.m_pSuggestionButton->isHidden());
    EXPECT_TRUE(bar.m_pDefaultButton->isHidden());
    EXPECT_FALSE(bar.m_pOkButton->isHidden());
    EXPECT_FALSE(bar.m_pCancelButton->isHidden());
    EXPECT_STREQ(bar.metaObject()->className(), "zarn::CDlgBottomWidget_skel");
}

TEST(MorphWidgets, EveryKindGivesItsElementMap) {
    CMorphParam2DWidget w2;
    CMorphParam3DWidget w3;
    struct StCase {
        const char* what;
        std::function<CValueMap*()> run;
        std::vector<std::int32_t> lengths;
        std::string description;
        int flat;
    };
    const std::vector<std::int32_t> zeros10(10, 0);
    std::vector<StCase> cases = {
        {"untouched 3-D", [&] { return w3.resultMap(); }, {3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Cube (3) ", 0},
        {"untouched 2-D", [&] { return w2.resultMap(); }, {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Square (3) ", 1},
        {"2-D rectangle", [&] {
             w2.m_pStructElComboBox->setCurrentIndex(1);
             w2.m_pRectSizeXSpinBox->setValue(5);
             w2.m_pRectSizeYSpinBox->setValue(2);
             return w2.resultMap();
         }, {5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Rectangle (5, 2) ", 1},
        {"2-D line", [&] {
             w2.m_pStructElComboBox->setCurrentIndex(2);
             w2.m_pLineDirComboBox->setCurrentIndex(3);
             w2.m_pLineSizeSpinBox->setValue(9);
             return w2.resultMap();
         }, {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Line2d (d: 4, s: 9) ", 1},
        {"2-D custom", [&] {
             w2.m_pStructElComboBox->setCurrentIndex(3);
             w2.m_pCustomSpinBox_0->setValue(2);
             w2.m_pCustomSpinBox_3->setValue(5);
             return w2.resultMap();
         }, {2, 1, 1, 5}, "Custom2d ( 2 1 1 5 ) ", 1},
        {"3-D cuboid", [&] {
             w3.m_pStructElComboBox->setCurrentIndex(1);
             w3.m_pCuboidSizeZSpinBox->setValue(7);
             return w3.resultMap();
         }, {3, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Cuboid (3, 3, 7) ", 0},
        {"ball 2", [&] {
             w3.m_pStructElComboBox->setCurrentIndex(2);
             return w3.resultMap();
         }, {2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "Ball (l: 2, ( 2 2 2 1 1 1 1 1 1 1 1 1 1 )) ", 0},
        {"ball 16", [&] {
             w3.m_pBallSizeSpinBox->setValue(16);
             return w3.resultMap();
         }, {16, 16, 16, 11, 11, 11, 11, 11, 11, 9, 9, 9, 9}, "Ball (l: 16, ( 16 16 16 11 11 11 11 11 11 9 9 9 9 )) ", 0},
        {"3-D line 13", [&] {
             w3.m_pStructElComboBox->setCurrentIndex(3);
             w3.m_pLineDirComboBox->setCurrentIndex(12);
             w3.m_pLineSizeSpinBox->setValue(5);
             return w3.resultMap();
         }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, "Line3d (d: 13, s: 5) ", 0},
        {"3-D custom", [&] {
             w3.m_pStructElComboBox->setCurrentIndex(4);
             w3.m_pCustomSpinBox_12->setValue(4);
             return w3.resultMap();
         }, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4}, "Custom3d ( 1 1 1 1 1 1 1 1 1 1 1 1 4 ) ", 0},
    };
    for (StCase& c : cases) {
        SCOPED_TRACE(c.what);
        CValueMap* result = c.run();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Lengths(*result), c.lengths);
        EXPECT_EQ(Description(*result), c.description);
        EXPECT_EQ(Flat(*result), c.flat);
    }
}

TEST_F(CoreFixture, MorphPluginFollowsTheImageAndCancelRestores) {
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance("wigpak_zarnparams::morphdlg"));
    auto* morph = dynamic_cast<CMorphParamDlgPlugin*>(plugin.get());
    ASSERT_NE(morph, nullptr);
    CValueMap setup;
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);
    CValueMap init;
    init.SetEntry(CValue_Path("dialog/caption3d"), new CValueString("Element (3-D)"));
    init.SetEntry(CValue_Path("dialog/caption2d"), new CValueLong(2));
    plugin->Init(nullptr, init);
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), morph->Dialog3d());
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr-0"))), morph->Dialog2d());
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginSubType")), "MorphParamDlg");
    EXPECT_EQ(setup.EntryString(CValue_Key("Version")), "version 1.0.0");
    EXPECT_EQ(morph->Dialog3d()->windowTitle(), "Element (3-D)");
    EXPECT_EQ(morph->Dialog2d()->windowTitle(), "");
    EXPECT_EQ(morph->Dialog3d()->bottomBar()->m_pSuggestionButton->isHidden(), true);

    // Which dialog the focused image selects.
    CImage flat(IMAGE_GREY_8, CSize(8, 8)), slab(IMAGE_GREY_8, CSize(8, 8, 1)), thin(IMAGE_GREY_8, CSize(8, 8, 2));
    std::unique_ptr<CValueMap> dFlat(Document("f", &flat)), dSlab(Document("s", &slab)), dThin(Document("t", &thin)),
        dNone(Document("n", nullptr));
    const struct {
        CValueMap* doc;
        bool is3d;
    } steps[] = {{nullptr, true}, {dSlab.get(), false}, {dNone.get(), false}, {dThin.get(), true},
                 {dFlat.get(), false}, {nullptr, false}};
    for (const auto& s : steps) {
        plugin->UpdateParameters(Context(s.doc));
        EXPECT_EQ(morph->Is3d(), s.is3d);
    }

    // OK on the 2-D dialog with a 7 x 7 square; then Cancel after changes
    // restores it, and OK without changes returns it again.
    CScript script;
    script.Push(Press("Ok", [](QDialog& d) {
        d.findChild<QSpinBox*>("m_pSquareSizeSpinBox")->setValue(7);
        SaveScreenshot(d, "morph2d");
    }));
    CValueMap out;
    plugin->GetData(out);
    EXPECT_EQ(Lengths(*out.Entry(CValue_Key("parameters"), true)->Map()), (std::vector<std::int32_t>{7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    script.Push(Press("Cancel", [](QDialog& d) {
        auto* kind = d.findChild<QComboBox*>("m_pStructElComboBox");
        kind->setCurrentIndex(3);
        emit kind->activated(3);
        d.findChild<QSpinBox*>("m_pSquareSizeSpinBox")->setValue(11);
    }));
    CValueMap cancelled;
    plugin->GetData(cancelled);
    EXPECT_FALSE(cancelled.HasEntry(CValue_Key("parameters")));
    EXPECT_EQ(morph->Dialog2d()->paramWidget()->m_pSquareSizeSpinBox->value(), 7);
    EXPECT_EQ(morph->Dialog2d()->paramWidget()->m_pWidgetStack->currentIndex(), 0);
    script.Push(Press("Ok"));
    CValueMap again;
    plugin->GetData(again);
    EXPECT_EQ(Description(*again.Entry(CValue_Key("parameters"), true)->Map()), "Square (7) ");
    // The 3-D dialog keeps its own values.
    plugin->UpdateParameters(Context(dThin.get()));
    script.Push(Press("Ok", [](QDialog& d) { SaveScreenshot(d, "morph3d"); }));
    CValueMap cube;
    plugin->GetData(cube);
    EXPECT_EQ(Description(*cube.Entry(CValue_Key("parameters"), true)->Map()), "Cube (3) ");
    EXPECT_EQ(script.unexpected, 0);

    // After DeleteData nothing is shown and nothing written; no window stays.
    plugin->DeleteData();
    CValueMap after;
    plugin->GetData(after);
    EXPECT_TRUE(after.IsEmpty());
    EXPECT_EQ(LiveDialogs(), 0);
    // A plug-in deleted without DeleteData takes its dialogs along.
    plugin->Init(nullptr, CValueMap());
    EXPECT_EQ(LiveDialogs(), 2);
    plugin.reset();
    EXPECT_EQ(LiveDialogs(), 0);
}

TEST_F(CoreFixture, LinePluginGivesOneLengthInEveryDirection) {
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance("wigpak_zarnparams::morphline"));
    auto* line = dynamic_cast<CMorphParamLineDlgPlugin*>(plugin.get());
    ASSERT_NE(line, nullptr);
    CImage flat(IMAGE_GREY_8, CSize(8, 8, 1)), vol(IMAGE_GREY_8, CSize(8, 8, 3));
    std::unique_ptr<CValueMap> dFlat(Document("f", &flat)), dVol(Document("v", &vol));
    plugin->UpdateParameters(Context(dFlat.get()));  // no dialog yet: nothing
    CValueMap init;
    init.SetEntry(CValue_Path("dialog/caption"), new CValueString("Line element"));
    plugin->Init(nullptr, init);
    EXPECT_EQ(line->Dialog()->windowTitle(), "Line element");
    EXPECT_TRUE(line->Dialog()->isModal());
    CValueMap setup;
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginSubType")), "MorphParamLineDlg");

    CScript script;
    auto run = [&](std::function<void(QDialog&)> fill, const char* button) {
        script.Push(Press(button, std::move(fill)));
        CValueMap out;
        plugin->GetData(out);
        return out;
    };
    // Before any image: 3-D with the initial length.
    CValueMap first = run({}, "Ok");
    EXPECT_EQ(Lengths(*first.Entry(CValue_Key("parameters"), true)->Map()), std::vector<std::int32_t>(13, 3));
    const struct {
        CValueMap* doc;
        int length;
        std::vector<std::int32_t> lengths;
        const char* description;
        int flat;
    } rows[] = {
        {dFlat.get(), 7, {7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "LineEl2d (7)", 1},
        {dVol.get(), 7, std::vector<std::int32_t>(13, 7), "LineEl3d (7)", 0},
    };
    for (const auto& r : rows) {
        plugin->UpdateParameters(Context(r.doc));
        CValueMap out = run([&](QDialog& d) { d.findChild<QSpinBox*>("m_pLineLenSpinBox")->setValue(r.length); }, "Ok");
        const CValueMap& p = *out.Entry(CValue_Key("parameters"), true)->Map();
        EXPECT_EQ(Lengths(p), r.lengths);
        EXPECT_EQ(Description(p), r.description);
        EXPECT_EQ(Flat(p), r.flat);
    }
    // Cancel writes nothing and leaves the changed length shown.
    CValueMap cancelled = run([](QDialog& d) { d.findChild<QSpinBox*>("m_pLineLenSpinBox")->setValue(12); }, "Cancel");
    EXPECT_TRUE(cancelled.IsEmpty());
    CValueMap kept = run({}, "Ok");
    EXPECT_EQ(Description(*kept.Entry(CValue_Key("parameters"), true)->Map()), "LineEl3d (12)");
    plugin->DeleteData();
    CValueMap after;
    plugin->GetData(after);
    EXPECT_TRUE(after.IsEmpty());
    EXPECT_EQ(script.unexpected, 0);
}

namespace {
QStringList g_warnings;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings << text;
}
}  // namespace

TEST(StatisticsForm, PlaceholdersConnectionsAndAFixedHistogram) {
    CDlgStatisticsSkel form;
    EXPECT_EQ(form.objectName(), "CDlgStatisticsSkel");
    EXPECT_EQ(form.windowTitle(), "Statistics");
    EXPECT_GE(form.width(), 807);
    EXPECT_GE(form.height(), 468);
    EXPECT_EQ(form.grpHist->title(), "Histogram");
    EXPECT_EQ(form.grpInfo->title(), "Statistics");
    const struct {
        const char* name;
        const char* text;
    } labels[] = {{"lblMaxCount", "1"}, {"lblMinCount", "0"}, {"lblLeftBound", "0"}, {"lblRightBound", "1"},
                  {"lblMin", "Minimum"}, {"lblMax", "Maximum"}, {"lblMean", "Mean"}, {"lblStdDev", "StdDev"},
                  {"lblMinValue", "0"}, {"lblMaxValue", "0"}, {"lblMeanValue", "0"}, {"lblStdDevValue", "0"},
                  {"lblImageType", ""}, {"lblInfo", ""}, {"lblNotFinite", "Not finite"}, {"lblNotFiniteValue", "0"}};
    for (const auto& l : labels) EXPECT_EQ(Child<QLabel>(form, l.name)->text(), l.text) << l.name;
    // The row of the values left out shows for float images only.
    EXPECT_FALSE(form.lblNotFinite->isVisibleTo(&form));
    EXPECT_FALSE(form.lblNotFiniteValue->isVisibleTo(&form));
    EXPECT_EQ(form.chckLogScale->text(), "Logarithmic Scale");
    EXPECT_FALSE(form.chckLogScale->isChecked());
    EXPECT_EQ(form.btnExport->text(), "Export...");
    EXPECT_TRUE(form.btnExport->shortcut().isEmpty());
    EXPECT_FALSE(form.btnExport->autoDefault());
    EXPECT_EQ(form.btnOk->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    // The bare form only warns; the histogram keeps its size when the dialog grows.
    g_warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(Collect);
    form.chckLogScale->setChecked(true);
    form.btnExport->click();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, QStringList({"CDlgStatisticsSkel::ToggleLogScale(bool): Not implemented yet",
                                       "CDlgStatisticsSkel::CsvExport(): Not implemented yet"}));
    form.show();
    form.resize(1100, 700);
    QApplication::processEvents();
    EXPECT_EQ(form.wdgtHist->size(), QSize(281, 300));
    SaveScreenshot(form, "statistics_form");
    form.btnOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

namespace {
// Types the text over a spin box's text key by key, as a user does, and
// leaves the field.
void TypeOver(QSpinBox* box, const QString& text) {
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}
}  // namespace

// Every size field keeps what was typed; Ok refuses a text it cannot hold
// with its range, the tool gets no parameters, and the text is still there;
// a size of the range is taken exactly.
TEST_F(CoreFixture, ElementSizesKeepWhatWasTypedAndOkRefusesTheRest) {
    std::unique_ptr<CPluginBase> morphPlugin(GetNewPluginInstance("wigpak_zarnparams::morphdlg"));
    std::unique_ptr<CPluginBase> linePlugin(GetNewPluginInstance("wigpak_zarnparams::morphline"));
    morphPlugin->Init(nullptr, CValueMap());
    linePlugin->Init(nullptr, CValueMap());
    CImage flat(IMAGE_GREY_8, CSize(8, 8)), vol(IMAGE_GREY_8, CSize(8, 8, 3));
    std::unique_ptr<CValueMap> dFlat(Document("f", &flat)), dVol(Document("v", &vol));
    const struct {
        CPluginBase* plugin;
        CValueMap* doc;
        int kind;  // the element kind chosen first, -1 for the line dialog
        const char* field;
        const char* caption;
        int max;
        std::vector<std::int32_t> lengths;  // for a typed 5
    } fields[] = {
        {morphPlugin.get(), dVol.get(), 0, "m_pCubeSizeSpinBox", "Size", 1280, {5, 5, 5}},
        {morphPlugin.get(), dVol.get(), 2, "m_pBallSizeSpinBox", "Size", 16, {}},
        {morphPlugin.get(), dFlat.get(), 1, "m_pRectSizeYSpinBox", "Size Y", 1280, {}},
        {morphPlugin.get(), dFlat.get(), 3, "m_pCustomSpinBox_2", "(1, 1)", 1280, {1, 1, 5, 1}},
        {linePlugin.get(), dVol.get(), -1, "m_pLineLenSpinBox", "Line Length", 1280, std::vector<std::int32_t>(13, 5)},
    };
    for (const auto& f : fields) {
        f.plugin->UpdateParameters(Context(f.doc));
        const std::string over = std::to_string(f.max + 1);
        for (const char* text : {"12.5", "-5", "0", "", "abc", "99999999999", over.c_str()}) {
            SCOPED_TRACE(std::string(f.field) + "=" + text);
            QString message;
            CScript script;
            QString shown;
            script.Push([&](QDialog& d) {
                if (f.kind >= 0) {
                    auto* kind = d.findChild<QComboBox*>("m_pStructElComboBox");
                    kind->setCurrentIndex(f.kind);
                    emit kind->activated(f.kind);
                }
                QSpinBox* box = d.findChild<QSpinBox*>(f.field);
                TypeOver(box, QString::fromLatin1(text));
                EXPECT_TRUE(CDialogHook::PressButton(d, "Ok"));
                EXPECT_TRUE(d.isVisible());  // refused: still open
                shown = box->text();
                return d.result();
            });
            script.Push(Press("Ok", [&](QDialog& box) { message = static_cast<QMessageBox&>(box).text(); }));
            CValueMap out;
            f.plugin->GetData(out);
            EXPECT_FALSE(out.HasEntry(CValue_Key("parameters")));
            EXPECT_EQ(shown, text);
            EXPECT_EQ(message, QStringLiteral("Parameter \"%1\" has invalid value %2.\nLower boundary is 1.\nUpper "
                                              "boundary is %3.")
                                   .arg(f.caption, text)
                                   .arg(f.max));
            EXPECT_EQ(script.unexpected, 0);
        }
        if (f.lengths.empty()) continue;
        CScript script;
        script.Push(Press("Ok", [&](QDialog& d) { TypeOver(d.findChild<QSpinBox*>(f.field), "5"); }));
        CValueMap out;
        f.plugin->GetData(out);
        ASSERT_TRUE(out.HasEntry(CValue_Key("parameters")));
        std::vector<std::int32_t> got = Lengths(*out.Entry(CValue_Key("parameters"), true)->Map());
        got.resize(f.lengths.size());
        EXPECT_EQ(got, f.lengths);
        EXPECT_EQ(script.seen.size(), 1u);  // no refusal
    }
}
