// The fibre-direction dialog under Qt's offscreen platform: the form (names,
// texts, states, tab order), the pixel conversions and evaluated area, the red
// and white marks, typing in the C locale, and the dialog plug-in answered
// through the dialog hook (parameters, mask candidates, last values).
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "FiberTestUtil.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialog.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialogPlugin.h"
#include "korgui/CDialogHook.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/QtApp.h"

namespace fiberdirectionsdialogtest {

using namespace TELV;
using fibretest::Document;
using fibretest::Get;
using zarn::CLocalFiberDirectionsDialog;

namespace {

// Called first in each test, since a dialog cannot be built without the application object.
QApplication& App() { return telvtest::OffscreenApp("algpak_zarnlib_tests"); }

// The dialog marks a field through its background colour, so the mark is read from the palette's
// Base role.
bool IsRed(const QLineEdit* e) { return e->palette().color(QPalette::Base) == QColor(Qt::red); }
bool IsWhite(const QLineEdit* e) { return e->palette().color(QPalette::Base) == QColor(Qt::white); }

// Ties the hook to a scope. The handlers capture locals by reference, and a failed ASSERT returns
// early, so only a destructor clears them reliably. Guards do not nest: an inner one clears the
// hook for the outer one as well.
struct HookGuard {
    explicit HookGuard(CDialogHook::Handler h) { CDialogHook::SetHandler(std::move(h)); }
    ~HookGuard() { CDialogHook::ClearHandler(); }
};

// Presses Ok on the dialog (rejected until Ok takes it): the text of the
// message box Ok shows, empty when it shows none.
QString PressOk(CLocalFiberDirectionsDialog& dlg) {
    // The message box Ok opens goes through the same hook, so it is answered at once and no modal
    // loop waits for a user.
    QString shown;
    HookGuard hook([&](QDialog& box) {
        if (auto* m = qobject_cast<QMessageBox*>(&box)) shown = m->text();
        return 0;
    });
    // Sets a known result first; otherwise an earlier acceptance could be taken for the answer of
    // this press.
    dlg.setResult(QDialog::Rejected);
    dlg.accept();
    return shown;
}

// Spacing is the edge length of a pixel per axis, which the dialog needs to turn lengths into
// pixels.
std::unique_ptr<CImage> Grey(const CSize& size, double sx, double sy, double sz) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    CZarnHeaderTools::SetSpacing(*img, sx, sy, sz);
    return img;
}

}  // namespace

// Pins the form as it opens: names, captions, states, shortcuts and tab order. Widgets are looked
// up by object name, so a renamed widget fails here even if its member still compiles.
TEST(FiberDirectionsDialog, FormHasTheNamesTextsAndStates) {
    App();
    CLocalFiberDirectionsDialog dlg;
    EXPECT_EQ(dlg.objectName(), "CLocalFiberDirectionsDialog_skel");
    EXPECT_EQ(dlg.windowTitle(), "Subfield Fiber Directions");
    EXPECT_GE(dlg.width(), 536);
    EXPECT_GE(dlg.height(), 502);
    CLocalFiberDirectionsDialog named(nullptr, "mine");
    EXPECT_EQ(named.objectName(), "mine");

    struct Row {
        const char* name;
        const char* kind;
        const char* text;
        bool enabled;
    };
    // Enabled states as the widget itself holds them (the children of an
    // unchecked group are disabled by the group as well).
    const Row rows[] = {
        {"select_radius_group", "QGroupBox", "Select fiber radius ", true},
        {"radius_edit", "QLineEdit", "", true},
        {"radius_pixel_edit", "QLineEdit", "", false},
        {"eval_area_from_edit", "QLineEdit", "", false},
        {"eval_area_to_edit", "QLineEdit", "", false},
        {"select_size_group", "QGroupBox", "Select subfield size", true},
        {"sizex_edit", "QLineEdit", "", true},
        {"sizex_pixel_edit", "QLineEdit", "", false},
        {"sizey_edit", "QLineEdit", "", false},
        {"sizey_pixel_edit", "QLineEdit", "", false},
        {"sizez_edit", "QLineEdit", "", false},
        {"sizez_pixel_edit", "QLineEdit", "", false},
        {"stepsize_edit", "QLineEdit", "", false},
        {"advanced_box", "QGroupBox", "Advanced options", true},
        {"output_box", "QCheckBox", "Output direction maps", true},
        {"radioOtsu", "QRadioButton", "Otsu factor:", true},
        {"offset_edit", "QLineEdit", "1.25", true},
        {"radioMask", "QRadioButton", "Mask image:", false},
        {"comboMasks", "QComboBox", "", false},
        {"OK_button", "QPushButton", "&Ok", true},
        {"Cancel_button", "QPushButton", "&Cancel", true},
    };
    // The first failing name ends the test through ASSERT_NE, since every later check would use a
    // null widget.
    for (const Row& r : rows) {
        QWidget* w = dlg.findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_TRUE(w->inherits(r.kind)) << r.name;
        // Stays empty for a widget that is none of the three kinds below, such as the combo box,
        // which matches its empty entry in the table.
        QString text;
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        EXPECT_EQ(text.toStdString(), r.text) << r.name;
        // This attribute is set when a widget is disabled itself, not when its unchecked group
        // disables it, so it separates the two reasons.
        EXPECT_EQ(w->testAttribute(Qt::WA_ForceDisabled), !r.enabled) << r.name;
    }
    // Both fields are enabled in the table above and yet cannot be used, because their groups
    // start unchecked.
    EXPECT_FALSE(dlg.sizex_edit->isEnabled());
    EXPECT_FALSE(dlg.offset_edit->isEnabled());
    EXPECT_TRUE(dlg.select_size_group->isCheckable());
    EXPECT_FALSE(dlg.select_size_group->isChecked());
    EXPECT_TRUE(dlg.advanced_box->isCheckable());
    EXPECT_FALSE(dlg.advanced_box->isChecked());
    EXPECT_TRUE(dlg.radioOtsu->isChecked());
    EXPECT_EQ(dlg.binarizationGroup->objectName(), "binarizationGroup");
    EXPECT_EQ(dlg.binarizationGroup->buttons().size(), 2);
    EXPECT_FALSE(dlg.comboMasks->isEditable());
    EXPECT_EQ(dlg.OK_button->shortcut(), QKeySequence("Alt+O"));
    EXPECT_EQ(dlg.Cancel_button->shortcut(), QKeySequence("Alt+C"));

    const char* order[] = {"radius_edit",      "radius_pixel_edit", "select_size_group", "sizex_edit",
                           "sizex_pixel_edit", "sizey_edit",        "sizey_pixel_edit",  "sizez_edit",
                           "sizez_pixel_edit", "stepsize_edit",     "advanced_box",      "output_box",
                           "offset_edit",      "OK_button",         "Cancel_button"};
    // Compares neighbours: each name must be followed by the next one in the chain.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget* from = dlg.findChild<QWidget*>(order[i - 1]);
        // The chain also holds widgets that take no focus, such as labels. These are stepped over,
        // and meeting the start again ends the search.
        QWidget* next = from->nextInFocusChain();
        while (next != nullptr && next->focusPolicy() == Qt::NoFocus && next != from) next = next->nextInFocusChain();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->objectName().toStdString(), order[i]) << "after " << order[i - 1];
    }
}

// Typing a radius fills the pixel field and the evaluated area and colours the field, all without
// pressing Ok.
TEST(FiberDirectionsDialog, RadiusGivesPixelsEvaluatedAreaAndMarks) {
    App();
    struct Case {
        double sx;
        CSize size;
        const char* radius;
        const char* pixels;
        const char* from;
        const char* to;
        bool red;
    };
    // A radius of 2 with pixels of 0.5 is 4 pixels, so the area runs from 4 to 100 - 4 = 96 in x.
    // Radius 0 ends at the last index, 99. Fractions are rounded: 0.5 / 0.3 = 1.67 gives 2. At 50
    // the radius is half of the x extent and stays white, at 51 it turns red. At 70 the z end
    // would be 60 - 70, below zero, and both area texts are empty.
    const Case cases[] = {
        {0.5, CSize(100, 80, 60), "2", "4", "(4,4,4)", "(96,76,56)", false},
        {1.0, CSize(100, 80, 60), "0", "0", "(0,0,0)", "(99,79,59)", true},
        {1.0, CSize(100, 80, 60), "50", "50", "(50,50,50)", "(50,30,10)", false},
        {1.0, CSize(100, 80, 60), "51", "51", "(51,51,51)", "(49,29,9)", true},
        {1.0, CSize(100, 80, 60), "70", "70", "", "", true},
        {0.3, CSize(100, 80, 60), "0.5", "2", "(2,2,2)", "(98,78,58)", false},
        // A plane counts one slice: any radius of a pixel or more has no area.
        {1.0, CSize(100, 80), "3", "3", "", "", false},
    };
    // A new dialog for each case, so no text or colour is carried over.
    for (const Case& c : cases) {
        CLocalFiberDirectionsDialog dlg;
        // The geometry comes first because the conversion started by setText depends on it.
        dlg.SetImageGeometry(c.sx, c.sx, c.sx, c.size);
        dlg.radius_edit->setText(c.radius);
        EXPECT_EQ(dlg.radius_pixel_edit->text().toStdString(), c.pixels) << c.radius;
        EXPECT_EQ(dlg.eval_area_from_edit->text().toStdString(), c.from) << c.radius;
        EXPECT_EQ(dlg.eval_area_to_edit->text().toStdString(), c.to) << c.radius;
        // Both colours are checked, as a field with some third colour would pass either test taken
        // alone.
        EXPECT_EQ(IsRed(dlg.radius_edit), c.red) << c.radius;
        EXPECT_EQ(IsWhite(dlg.radius_edit), !c.red) << c.radius;
    }
}

// One length is typed for x and applies to all axes; only the pixel counts differ: 50 / 1 = 50, 50
// / 2 = 25 and 50 / 0.5 = 100.
TEST(FiberDirectionsDialog, SubfieldSizeInPixelsPerAxis) {
    App();
    CLocalFiberDirectionsDialog dlg;
    dlg.SetImageGeometry(1.0, 2.0, 0.5, CSize(200, 200, 200));
    dlg.radius_edit->setText("2");
    // The group has to be checked before a size is typed, as its fields are unused until then.
    dlg.select_size_group->setChecked(true);
    dlg.sizex_edit->setText("50");
    EXPECT_EQ(dlg.sizex_pixel_edit->text(), "50");
    EXPECT_EQ(dlg.sizey_pixel_edit->text(), "25");
    EXPECT_EQ(dlg.sizez_pixel_edit->text(), "100");
    EXPECT_EQ(dlg.sizey_edit->text(), "50");
    EXPECT_EQ(dlg.sizez_edit->text(), "50");
    EXPECT_EQ(dlg.stepsize_edit->text(), "50");
    EXPECT_TRUE(IsWhite(dlg.sizex_edit));
    // -7 cannot be a size, so it shows whether the call wrote its outputs at all.
    std::int64_t x = -7, y = -7, z = -7;
    dlg.SubfieldSizeInPixels(x, y, z);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
    EXPECT_EQ(z, 100);
    double mx = 0, my = 0, mz = 0;
    dlg.SubfieldSize(mx, my, mz);
    EXPECT_EQ(mx, 50.0);
    EXPECT_EQ(mz, 50.0);

    // Subfields not wider than the fibre, or wider than the image less its
    // border, are marked.
    struct Mark {
        const char* size;
        bool red;
    };
    // With radius 2 the fibre is 4 pixels wide: 4 is marked and 5 is not. The border takes 2
    // pixels on each side, which leaves 100 - 2 * 2 = 96: 96 still fits and 98 is marked.
    for (const Mark& m : {Mark{"4", true}, Mark{"5", false}, Mark{"98", true}, Mark{"96", false}}) {
        CLocalFiberDirectionsDialog d;
        d.SetImageGeometry(1, 1, 1, CSize(100, 100, 100));
        d.radius_edit->setText("2");
        d.select_size_group->setChecked(true);
        d.sizex_edit->setText(m.size);
        EXPECT_EQ(IsRed(d.sizex_edit), m.red) << m.size;
    }

    // Unchecking empties every size field; the outputs then stay untouched.
    dlg.select_size_group->setChecked(false);
    for (QLineEdit* e : {dlg.sizex_edit, dlg.sizey_edit, dlg.sizez_edit, dlg.sizex_pixel_edit, dlg.sizey_pixel_edit,
                         dlg.sizez_pixel_edit, dlg.stepsize_edit})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    // Only x is set back to -7 and checked; y and z still hold the values of the earlier call.
    x = -7;
    dlg.SubfieldSizeInPixels(x, y, z);
    EXPECT_EQ(x, -7);
}

// A plane has no z extent to divide, so the z fields stay empty while x and y are converted as
// usual, and the size is red even though 20 would fit in x and y.
TEST(FiberDirectionsDialog, PlanarSubfieldsAreAlwaysMarked) {
    App();
    CLocalFiberDirectionsDialog dlg;
    dlg.SetImageGeometry(1, 1, 1, CSize(100, 100));
    dlg.radius_edit->setText("2");
    dlg.select_size_group->setChecked(true);
    dlg.sizex_edit->setText("20");
    EXPECT_EQ(dlg.sizey_pixel_edit->text(), "20");
    EXPECT_TRUE(dlg.sizez_edit->text().isEmpty());
    EXPECT_TRUE(dlg.sizez_pixel_edit->text().isEmpty());
    EXPECT_TRUE(IsRed(dlg.sizex_edit));
    // z starts at -1 so that the expected 0 must have been written by the call.
    std::int64_t x = 0, y = 0, z = -1;
    dlg.SubfieldSizeInPixels(x, y, z);
    EXPECT_EQ(z, 0);
}

// German writes the decimal sign as a comma, so a field that followed the default locale would not
// take the point.
TEST(FiberDirectionsDialog, FractionsCanBeTypedInTheCLocale) {
    App();
    // Set before the dialog is built, because widgets take up the default locale when they are
    // created.
    QLocale::setDefault(QLocale(QLocale::German));
    CLocalFiberDirectionsDialog dlg;
    dlg.SetImageGeometry(0.1, 0.1, 0.1, CSize(100, 100, 100));
    // Sends real key presses, which pass through the field's validator; setText would bypass it
    // and prove nothing about typing.
    QTest::keyClicks(dlg.radius_edit, "0.5");
    EXPECT_EQ(dlg.radius_edit->text(), "0.5");
    EXPECT_EQ(dlg.FiberRadius(), 0.5);
    EXPECT_EQ(dlg.radius_pixel_edit->text(), "5");
    dlg.advanced_box->setChecked(true);
    dlg.offset_edit->clear();
    QTest::keyClicks(dlg.offset_edit, "1.75");
    EXPECT_EQ(dlg.OtsuFactor(), 1.75);
    // Text that is no number can only get in this way, past the validator; the factor then reads
    // as 0.
    dlg.offset_edit->setText("abc");
    EXPECT_EQ(dlg.OtsuFactor(), 0.0);
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

// The mask button stays disabled until a mask has been added, and the list is usable only while
// that button is chosen.
TEST(FiberDirectionsDialog, MaskChoiceFollowsTheRadioButtons) {
    App();
    CLocalFiberDirectionsDialog dlg;
    // An unchecked group disables its children, so without this line the enabled checks below
    // would fail for the wrong reason.
    dlg.advanced_box->setChecked(true);
    EXPECT_FALSE(dlg.radioMask->isEnabled());
    EXPECT_TRUE(dlg.MaskImageName().isEmpty());
    dlg.AddMaskImage("mask 2");
    dlg.AddMaskImage("mask");
    EXPECT_TRUE(dlg.radioMask->isEnabled());
    dlg.radioMask->setChecked(true);
    EXPECT_FALSE(dlg.UseOtsu());
    EXPECT_TRUE(dlg.comboMasks->isEnabled());
    // The second entry is "mask": the list keeps the order of adding and is not sorted.
    dlg.comboMasks->setCurrentIndex(1);
    EXPECT_EQ(dlg.MaskImageName(), "mask");
    dlg.radioOtsu->setChecked(true);
    EXPECT_TRUE(dlg.UseOtsu());
    EXPECT_FALSE(dlg.comboMasks->isEnabled());
}

// ---------------------------------------------------------------------------
// The dialog plug-in, answered through the hook.

namespace {

// One run of the plug-in with a record of what its dialog showed on opening. The fields are copied
// before the answer changes them, which is how the tests see remembered values.
struct PluginRun {
    zarn::CLocalFiberDirectionsDialogPlugin plugin;
    CValueMap result;
    std::vector<std::string> shownMasks;
    QString shownRadius, shownSize, shownOtsu;
    bool shownSubfields = false, shownAdvanced = false, shownOutput = false, shownOtsuChecked = false;

    // Runs the plug-in; answer fills the dialog and says whether to accept.
    void Run(Document& focused, const std::vector<Document*>& open,
             const std::function<bool(CLocalFiberDirectionsDialog&)>& answer) {
        // Held in a local until GetData has returned, so the parameters outlive the dialog.
        auto data = fibretest::Input(focused, open);
        plugin.UpdateParameters(*data);
        HookGuard hook([&](QDialog& d) {
            // A cast to a reference throws std::bad_cast for any other dialog, so an unexpected
            // message box cannot pass unnoticed.
            auto& dlg = dynamic_cast<CLocalFiberDirectionsDialog&>(d);
            shownMasks.clear();
            for (int i = 0; i < dlg.comboMasks->count(); ++i) shownMasks.push_back(dlg.comboMasks->itemText(i).toStdString());
            shownRadius = dlg.radius_edit->text();
            shownSize = dlg.sizex_edit->text();
            shownOtsu = dlg.offset_edit->text();
            shownSubfields = dlg.select_size_group->isChecked();
            shownAdvanced = dlg.advanced_box->isChecked();
            shownOutput = dlg.output_box->isChecked();
            shownOtsuChecked = dlg.radioOtsu->isChecked();
            return answer(dlg) ? QDialog::Accepted : QDialog::Rejected;
        });
        // The dialog opens inside this call, after the hook has been set.
        plugin.GetData(result);
    }
};

}  // namespace

// Three runs on one image: subfields with a mask, neither group checked, and advanced settings
// with Otsu. They show which entries the answer holds and which are left out.
TEST(FiberDirectionsDialogPlugin, AcceptedDialogAnswersTheToolsParameters) {
    App();
    // The last values are shared by all plug-in objects, so an earlier test would otherwise decide
    // what this dialog shows.
    zarn::CLocalFiberDirectionsDialogPlugin::ForgetLastValues();
    Document focused("scan", Grey(CSize(200, 200, 200), 1.0, 2.0, 0.5));
    // Of the open documents only this one can be a mask: otherSize differs in x, and grey and the
    // focused scan are not binary.
    Document mask("mask", std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(200, 200, 200)));
    Document otherSize("small", std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(20, 200, 200)));
    Document grey("grey", std::make_unique<CImage>(IMAGE_GREY_8, CSize(200, 200, 200)));

    PluginRun run;
    run.Run(focused, {&focused, &mask, &otherSize, &grey}, [](CLocalFiberDirectionsDialog& dlg) {
        dlg.radius_edit->setText("2");
        dlg.select_size_group->setChecked(true);
        dlg.sizex_edit->setText("50");
        dlg.advanced_box->setChecked(true);
        dlg.output_box->setChecked(true);
        dlg.radioMask->setChecked(true);
        return true;
    });
    EXPECT_EQ(run.shownMasks, std::vector<std::string>{"mask"});
    const CValueMap& r = run.result;
    ASSERT_NE(Get(r, "parameters"), nullptr);
    EXPECT_EQ(Get(r, "parameters/fiber_radius")->Double(), 2.0);
    EXPECT_TRUE(Get(r, "parameters/use_subfields")->Bool());
    // The answer is in pixels, 50 / 1, 50 / 2 and 50 / 0.5, while the radius above stays a length.
    EXPECT_EQ(Get(r, "parameters/subfield_x")->Long(), 50);
    EXPECT_EQ(Get(r, "parameters/subfield_y")->Long(), 25);
    EXPECT_EQ(Get(r, "parameters/subfield_z")->Long(), 100);
    EXPECT_TRUE(Get(r, "parameters/advanced/output_directions")->Bool());
    // The factor is passed on even though the mask is in use; use_otsu tells which of the two
    // counts.
    EXPECT_EQ(Get(r, "parameters/advanced/otsu_factor")->Double(), 1.25);
    EXPECT_FALSE(Get(r, "parameters/advanced/use_otsu")->Bool());
    EXPECT_EQ(UnwrapPointer<CImage>(Get(r, "parameters/advanced/mask_image")), mask.image);

    // Plain run: no subfield sizes, no "advanced", whatever its widgets show.
    PluginRun plain;
    plain.Run(focused, {}, [](CLocalFiberDirectionsDialog& dlg) {
        // The groups are unchecked explicitly because the accepted run before left them remembered
        // as checked.
        dlg.select_size_group->setChecked(false);
        dlg.advanced_box->setChecked(false);
        dlg.output_box->setChecked(true);
        return true;
    });
    EXPECT_FALSE(Get(plain.result, "parameters/use_subfields")->Bool());
    EXPECT_EQ(Get(plain.result, "parameters/subfield_x"), nullptr);
    EXPECT_EQ(Get(plain.result, "parameters/advanced"), nullptr);
    // No other document was open, so there was no candidate to list.
    EXPECT_TRUE(plain.shownMasks.empty());

    // Otsu chosen: the mask pointer is null.
    PluginRun otsu;
    // The mask run above does not count here: the dialog opens on Otsu although a mask is offered.
    otsu.Run(focused, {&mask}, [](CLocalFiberDirectionsDialog& dlg) {
        dlg.advanced_box->setChecked(true);
        return true;
    });
    // Tells a missing entry from an entry holding a null pointer; the second is expected.
    ASSERT_NE(Get(otsu.result, "parameters/advanced/mask_image"), nullptr);
    EXPECT_EQ(UnwrapPointer<CImage>(Get(otsu.result, "parameters/advanced/mask_image")), nullptr);
    EXPECT_TRUE(Get(otsu.result, "parameters/advanced/use_otsu")->Bool());
}

// Three runs in a row: accepted, cancelled, accepted as opened. What the first one typed must
// return in the later two, except for the choice of the mask.
TEST(FiberDirectionsDialogPlugin, LastValuesComeBackButNotTheMaskChoice) {
    App();
    zarn::CLocalFiberDirectionsDialogPlugin::ForgetLastValues();
    Document focused("scan", Grey(CSize(100, 100, 100), 1, 1, 1));
    Document mask("mask", std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(100, 100, 100)));

    PluginRun first;
    first.Run(focused, {&mask}, [](CLocalFiberDirectionsDialog& dlg) {
        dlg.radius_edit->setText("2.5");
        dlg.select_size_group->setChecked(true);
        dlg.sizex_edit->setText("30");
        dlg.advanced_box->setChecked(true);
        dlg.output_box->setChecked(true);
        dlg.offset_edit->setText("1.5");
        // Chosen here only to show further down that it is not remembered.
        dlg.radioMask->setChecked(true);
        return true;
    });
    // The first dialog shows the radius the tool takes by default.
    EXPECT_EQ(first.shownRadius, "1");
    EXPECT_EQ(first.shownOtsu, "1.25");

    // A cancelled dialog answers nothing and changes no remembered value.
    zarn::CLocalFiberDirectionsDialogPlugin other;  // another object shares the values
    // A new plug-in object, so the 2.5 it shows must come from values shared between the objects.
    PluginRun cancelled;
    cancelled.Run(focused, {&mask}, [](CLocalFiberDirectionsDialog& dlg) {
        dlg.radius_edit->setText("9");
        return false;
    });
    EXPECT_EQ(Get(cancelled.result, "parameters"), nullptr);
    EXPECT_EQ(cancelled.shownRadius, "2.5");

    PluginRun second;
    second.Run(focused, {&mask}, [](CLocalFiberDirectionsDialog&) { return true; });
    // 2.5 and not 9: the text typed into the cancelled dialog was dropped.
    EXPECT_EQ(second.shownRadius, "2.5");
    EXPECT_TRUE(second.shownSubfields);
    EXPECT_EQ(second.shownSize, "30");
    EXPECT_TRUE(second.shownAdvanced);
    EXPECT_TRUE(second.shownOutput);
    EXPECT_EQ(second.shownOtsu, "1.5");
    // The first run ended on the mask, yet the dialog opens on Otsu again.
    EXPECT_TRUE(second.shownOtsuChecked);
    // Accepting without touching anything answers the remembered values, not the defaults.
    EXPECT_EQ(Get(second.result, "parameters/subfield_x")->Long(), 30);
    EXPECT_EQ(Get(second.result, "parameters/fiber_radius")->Double(), 2.5);
    EXPECT_TRUE(Get(second.result, "parameters/advanced/use_otsu")->Bool());
}

// The focused document has a label but no image. The plug-in still offers itself and fails only
// when run, with an exception and no answer.
TEST(FiberDirectionsDialogPlugin, MissingContentIsLoggedAndPassedOn) {
    App();
    CValueMap document;
    document.SetEntry(CValue_Key("label"), new CValueString("empty"));
    CValueMap data;
    // The entry points to a map on the stack; document is declared before data and so is destroyed
    // after it.
    data.SetEntry(CValue_Key("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    zarn::CLocalFiberDirectionsDialogPlugin plugin;
    plugin.UpdateParameters(data);
    CValueMap result;
    EXPECT_THROW(plugin.GetData(result), CException);
    // The exception must not leave half an answer behind.
    EXPECT_EQ(Get(result, "parameters"), nullptr);
    EXPECT_TRUE(plugin.TestParameters(data));
}

// What the tool refuses is refused by Ok, with the range, and the text stays;
// the dialog as it opens is taken by the tool.
TEST(FiberDirectionsDialogPlugin, OkRefusesWhatTheToolRefuses) {
    App();
    // Needed for the plug-in runs at the end, which read the remembered values.
    zarn::CLocalFiberDirectionsDialogPlugin::ForgetLastValues();
    Document focused("scan", Grey(CSize(40, 30, 20), 0.5, 0.5, 0.5));
    // The radius is at most half the smallest extent: 10 pixels of 0.5.
    struct Case {
        const char* radius;
        const char* size;   // nullptr: no subfields
        const char* otsu;   // nullptr: no advanced settings
        const char* refused;  // the field's caption in the refusal, nullptr: taken
    };
    // Radius 1 is 2 pixels, so a subfield may be at most 20 - 2 * 2 = 16 pixels: 8 gives 16 and is
    // taken, 8.5 gives 17 and is refused. A size of 0.5 is 1 pixel against a fibre 4 pixels wide.
    // "1e400" is too large for a double and counts as no valid number.
    const Case cases[] = {
        {"1", nullptr, nullptr, nullptr},       {"0.5", nullptr, nullptr, nullptr},
        {"5", nullptr, nullptr, nullptr},       {"5.1", nullptr, nullptr, "Fibre radius"},
        {"0", nullptr, nullptr, "Fibre radius"}, {"-5", nullptr, nullptr, "Fibre radius"},
        {"", nullptr, nullptr, "Fibre radius"},  {"abc", nullptr, nullptr, "Fibre radius"},
        {"1e400", nullptr, nullptr, "Fibre radius"},
        {"1", "5", nullptr, nullptr},           {"1", "0", nullptr, "Subfield size"},
        {"1", "-5", nullptr, "Subfield size"},  {"1", "", nullptr, "Subfield size"},
        {"1", "0.5", nullptr, "Subfield size"},  // 1 pixel: below the fibre's diameter
        {"1", "8", nullptr, nullptr},           {"1", "8.5", nullptr, "Subfield size"},  // 17 > 20 - 2 * 2
        {"1", nullptr, "1.25", nullptr},        {"1", nullptr, "0", "Otsu factor"},
        {"1", nullptr, "-1", "Otsu factor"},    {"1", nullptr, "", "Otsu factor"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message; "-" stands for a part that is not used.
        SCOPED_TRACE(std::string(c.radius) + " / " + (c.size ? c.size : "-") + " / " + (c.otsu ? c.otsu : "-"));
        CLocalFiberDirectionsDialog dlg;
        dlg.SetImageGeometry(0.5, 0.5, 0.5, CSize(40, 30, 20));
        dlg.radius_edit->setText(c.radius);
        // A null size leaves the group unchecked, which is a different case from the empty text ""
        // in a checked group.
        dlg.select_size_group->setChecked(c.size != nullptr);
        if (c.size) dlg.sizex_edit->setText(c.size);
        dlg.advanced_box->setChecked(c.otsu != nullptr);
        if (c.otsu) dlg.offset_edit->setText(c.otsu);
        const QString shown = PressOk(dlg);
        // Texts stay as typed.
        EXPECT_EQ(dlg.radius_edit->text(), c.radius);
        if (c.size) {
            EXPECT_EQ(dlg.sizex_edit->text(), c.size);
        }
        // A taken case must close the dialog and show no message at all.
        if (!c.refused) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << shown.toStdString();
            EXPECT_TRUE(shown.isEmpty());
            continue;
        }
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        // The refusal names the field by its caption, so the message has to point at the right one
        // and not just refuse.
        EXPECT_TRUE(shown.contains(QString("\"%1\" has invalid value").arg(c.refused))) << shown.toStdString();
        EXPECT_TRUE(shown.contains("Lower boundary is")) << shown.toStdString();
        if (std::string(c.refused) == "Fibre radius") {
            // Half of the 10 units in z. The bound is compared only for the radius; for the other
            // fields it is enough that a lower bound is named.
            EXPECT_TRUE(shown.contains("Upper boundary is 5.")) << shown.toStdString();
        }
    }

    // Through the plug-in: the dialog as it opens answers a radius the tool
    // takes; an answer past Ok's check (a hook that accepts) answers nothing.
    PluginRun opened;
    // Nothing is typed: the radius the dialog opens with has to be valid for the tool by itself.
    opened.Run(focused, {}, [](CLocalFiberDirectionsDialog&) { return true; });
    ASSERT_NE(Get(opened.result, "parameters/fiber_radius"), nullptr);
    EXPECT_EQ(Get(opened.result, "parameters/fiber_radius")->Double(), 1.0);
    // Forgets the values accepted by the run above, so the next dialog starts from the defaults.
    zarn::CLocalFiberDirectionsDialogPlugin::ForgetLastValues();
    zarn::CLocalFiberDirectionsDialogPlugin plugin;
    auto data = fibretest::Input(focused, {});
    plugin.UpdateParameters(*data);
    QString shown;
    // Answers two kinds of dialogs: the form, which it accepts with a radius of 0 without pressing
    // Ok, and the message box that follows, whose text it keeps.
    HookGuard hook([&](QDialog& d) {
        if (auto* m = qobject_cast<QMessageBox*>(&d)) {
            shown = m->text();
            return 0;
        }
        dynamic_cast<CLocalFiberDirectionsDialog&>(d).radius_edit->setText("0");
        return static_cast<int>(QDialog::Accepted);
    });
    // The plug-in has to check the values again after the dialog, as the accepted result alone
    // says nothing about them.
    CValueMap result;
    plugin.GetData(result);
    EXPECT_EQ(Get(result, "parameters"), nullptr);
    EXPECT_TRUE(shown.contains("\"Fibre radius\" has invalid value 0.")) << shown.toStdString();
}

// A radius the field shows red is refused by Ok, with the range the field
// takes; on an image too small for any radius (1 x 1) Ok says so instead of
// taking a red radius or refusing without a word.
TEST(FiberDirectionsDialogPlugin, OkRefusesEveryRedRadiusWithTheRange) {
    // Compares the colour of the field with the answer of Ok and with the exact bounds in the
    // message.
    App();
    struct Case {
        CSize size;
        double spacing;
        const char* radius;
        bool red;
        const char* refusal;  // the bounds of the refusal, nullptr: taken
    };
    // Both bounds are 0.5 and the upper one is excluded, so no radius is left and the message adds
    // a sentence saying so.
    const char* tiny = "Lower boundary is 0.5.\nUpper boundary is 0.5 (not included).\n"
                       "The image is too small for any fibre radius.";
    // The lower bound is half a pixel: 0.5 for spacing 1, and 1 for spacing 2. On 3 x 3 the radius
    // 1.4 rounds to 1 pixel and fits, while 1.5 would round to 2, a diameter of 4 on 3 pixels, so
    // that bound is excluded. On 8 x 8 with spacing 2 the radius 8 is exactly 4 pixels and is
    // included. On 4 x 2 the radius 1.2 fits x, but half of the y extent is 1.
    const Case cases[] = {
        {CSize(1, 1), 1, "1", true, tiny},
        {CSize(1, 1), 1, "0.5", true, tiny},
        {CSize(1, 1), 1, "0.3", true, tiny},
        {CSize(1, 1, 1), 1, "0.5", true, tiny},
        {CSize(3, 3), 1, "1", false, nullptr},
        {CSize(3, 3), 1, "1.4", false, nullptr},
        {CSize(3, 3), 1, "1.5", true, "Lower boundary is 0.5.\nUpper boundary is 1.5 (not included)."},
        {CSize(3, 3), 1, "0.4", true, "Lower boundary is 0.5.\nUpper boundary is 1.5 (not included)."},
        {CSize(8, 8), 2, "0.9", true, "Lower boundary is 1.\nUpper boundary is 8."},
        {CSize(8, 8), 2, "8", false, nullptr},
        // White (the x extent holds it), refused by the tool's rule on y.
        {CSize(4, 2), 1, "1.2", false, "Lower boundary is 0.5.\nUpper boundary is 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y) + " radius " + c.radius);
        CLocalFiberDirectionsDialog dlg;
        dlg.SetImageGeometry(c.spacing, c.spacing, c.spacing, c.size);
        dlg.radius_edit->setText(c.radius);
        // Read before Ok is pressed, so the colour comes from the text alone.
        EXPECT_EQ(IsRed(dlg.radius_edit), c.red);
        const QString shown = PressOk(dlg);
        if (!c.refusal) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << shown.toStdString();
            continue;
        }
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        // The whole message is compared, with the number as it was typed, so a changed line break
        // or bound fails too.
        EXPECT_EQ(shown, QString("Parameter \"Fibre radius\" has invalid value %1.\n%2").arg(c.radius, c.refusal));
    }
}

}  // namespace fiberdirectionsdialogtest
