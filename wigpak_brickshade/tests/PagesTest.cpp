// The relay pages: iso surface, lighting, clipping, preferences, engine
// selection, render manager and view parameters. Each user action as a
// sequence of signals, Escape leaving the embedded pages shown, and a
// screenshot of every page.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLCDNumber>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include "EditorTestUtil.h"
#include "korgui/CDialogHook.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Editors/CClippingDialog.h"
#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"
#include "wigpak_brickshade/Editors/CLightingEditor.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CRenderEngineSelectionDialog.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Editors/CViewParamDialog.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace pagestest {

using namespace Kalo;
namespace Impl = Kalo::Impl;  // not TELV::Impl, which another file's using may bring
using editortest::Firsts;

namespace {

// An empty subclass, so that the tests here form their own suite while the set-up stays in
// editortest::App. PreferencesPage and EngineSelection derive from it and add state that has to be
// put back after a test.
class Pages : public editortest::App {};

// Every call of a spy as text: its arguments, blank-separated.
std::vector<std::string> Calls(const QSignalSpy& spy) {
    // One string per emission, in the order sent, so a single comparison with a literal list
    // checks count, order and arguments together. A signal sent with true gives "true"; one with
    // three floats gives three numbers such as "0.5 1 0".
    std::vector<std::string> out;
    for (const QList<QVariant>& call : spy) {
        std::ostringstream s;
        // The blank goes before the second and later arguments, so nothing trails. QVariant's own
        // text form is used, which means an expected float has to be turned into text the same
        // way, as the lighting test does for 128/255.
        for (int i = 0; i < call.size(); ++i) s << (i ? " " : "") << call.at(i).toString().toStdString();
        out.push_back(s.str());
    }
    return out;
}

// The key goes straight to the given widget and needs no focus. A plain QDialog would hide on
// Escape. The pages that are shown inside another window must not, so the tests show the page
// first and check that it is still visible afterwards.
void PressEscape(QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }

// ---------------------------------------------------------------------------

TEST_F(Pages, IsoSurfaceAlphaTest) {
    CIsoSurfacePage page;
    EXPECT_EQ(page.windowTitle(), "Form3");
    EXPECT_TRUE(page.m_pGreaterBtn->isChecked());
    EXPECT_EQ(page.m_pOpacitySlider->maximum(), 256);
    EXPECT_EQ(page.m_pOpacitySpinBox->maximum(), 256);
    QSignalSpy tests(&page, &CIsoSurfacePage::SignalOpacityChanged);
    // Reads the latest emission as a pair of alpha function and reference value. QList::last needs
    // a non-empty list, so the first use comes after an ASSERT on the count.
    const auto last = [&] {
        const QList<QVariant> call = tests.last();
        return std::pair<GLenum, float>(call.at(0).value<GLenum>(), call.at(1).value<GLclampf>());
    };

    // The slider's 0 to 256 maps to the 0 to 1 of an alpha test by division by 256: 128 gives 0.5
    // and 256 gives exactly 1.0. The widget below keeps the integer 128, not the float.
    page.m_pOpacitySlider->setValue(128);
    ASSERT_EQ(tests.count(), 1);
    EXPECT_EQ(last(), (std::pair<GLenum, float>(GL_GREATER, 0.5f)));
    EXPECT_EQ(page.m_AlphaFuncWidget->m_nThreshold, 128);
    EXPECT_EQ(page.m_AlphaFuncWidget->m_eAlphaFunc, static_cast<GLenum>(GL_GREATER));
    EXPECT_EQ(page.m_pOpacitySpinBox->value(), 128);

    page.m_pOpacitySpinBox->setValue(256);  // through the slider, once
    ASSERT_EQ(tests.count(), 2);
    EXPECT_EQ(last(), (std::pair<GLenum, float>(GL_GREATER, 1.0f)));
    page.m_pOpacitySpinBox->setValue(300);  // held at the range's end: no change
    EXPECT_EQ(page.m_pOpacitySpinBox->value(), 256);
    EXPECT_EQ(tests.count(), 2);

    page.show();
    // GL_LESS stands twice on purpose. The second click does not change the checked button, so a
    // page that listened to toggled signals would stay silent there.
    const std::pair<QRadioButton*, GLenum> clicks[] = {
        {page.m_pLessBtn, GL_LESS}, {page.m_pLessBtn, GL_LESS}, {page.m_pEqualBtn, GL_EQUAL},
        {page.m_pGreaterBtn, GL_GREATER}};
    // A radio button takes clicks on its indicator and label, not on its whole width. A point 6
    // pixels from the left edge at half height hits the indicator, while the default point in the
    // middle could miss when the button is wider than its text.
    for (auto [button, function] : clicks) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
        EXPECT_EQ(last(), (std::pair<GLenum, float>(function, 1.0f)));
    }
    // Two emissions from the value changes plus four clicks. The count is needed besides the
    // pairs, because last() would return the same pair if the second GL_LESS click had sent
    // nothing.
    EXPECT_EQ(tests.count(), 6);  // one per click, also on the button already on
    // Moving to 0 sends GL_GREATER with 0 first; the click then has to combine the new function
    // with the value already set. This checks the lower end of the range, where 0/256 is 0.0.
    page.m_pOpacitySlider->setValue(0);
    QTest::mouseClick(page.m_pLessBtn, Qt::LeftButton, Qt::NoModifier, QPoint(6, page.m_pLessBtn->height() / 2));
    EXPECT_EQ(last(), (std::pair<GLenum, float>(GL_LESS, 0.0f)));
    page.m_pOpacitySlider->setValue(96);
    editortest::Screenshot(page, "isosurfacepage");
}

// ---------------------------------------------------------------------------

TEST_F(Pages, LightingEditorRelaysItsControls) {
    CLightingEditor editor(nullptr, "lightingeditor");
    EXPECT_EQ(editor.windowTitle(), "Lighting editor");
    // The five groups follow OnOffCheckBox as a whole: disabled at the start, enabled when it is
    // checked and disabled again when it is cleared. The same array is checked at all three
    // moments.
    QGroupBox* groups[] = {editor.AmbGroupBox, editor.SpecGroupBox, editor.LightSourceGroupBox,
                           editor.PositionGroupBox, editor.ThresholdGroupBox};
    for (QGroupBox* g : groups) EXPECT_FALSE(g->isEnabled());
    EXPECT_EQ(editor.ThumbWheelPos1->maxValue(), 360);
    EXPECT_TRUE(editor.ThumbWheelPos2->wrapsAround());

    // The spies are connected before the first change, so their lists hold the complete sequence
    // of the actions below, which are compared in one go at the end.
    QSignalSpy onOff(&editor, &CLightingEditor::SignalEnableLightingToggled);
    QSignalSpy colour(&editor, &CLightingEditor::SignalColorChanged);
    QSignalSpy ambient(&editor, &CLightingEditor::SignalAmbientIntensityChanged);
    QSignalSpy shininess(&editor, &CLightingEditor::SignalShininessChanged);
    QSignalSpy pos1(&editor, &CLightingEditor::SignalLightPos1Changed);
    QSignalSpy pos2(&editor, &CLightingEditor::SignalLightPos2Changed);
    QSignalSpy clicked(&editor, &CLightingEditor::SignalLightPosClicked);
    QSignalSpy show(&editor, &CLightingEditor::SignalShowLightPosition);
    QSignalSpy threshold(&editor, &CLightingEditor::SignalThresholdChanged);
    QSignalSpy position(&editor, &CLightingEditor::SignalLightPositionChanged);

    editor.OnOffCheckBox->setChecked(true);
    for (QGroupBox* g : groups) EXPECT_TRUE(g->isEnabled());
    // Slider and spin box of a channel mirror each other. Red is driven from the slider and blue
    // from the spin box, so both directions are covered, and the colour list further down shows
    // that the mirroring does not send a second signal.
    editor.RSlider->setValue(128);
    EXPECT_EQ(editor.RSpecSpinBox->value(), 128);
    editor.BSpecSpinBox->setValue(255);
    EXPECT_EQ(editor.BSlider->value(), 255);
    editor.AmbientIntensitySlider->setValue(40);
    editor.ShininessSpecSpinBox->setValue(17);
    editor.ThresholdSlider->setValue(33);
    editor.chkShowLightControls->setChecked(true);
    editor.ThumbWheelPos1->setValue(361);  // wraps to 0: no change
    editor.ThumbWheelPos1->setValue(-1);   // wraps to 360
    editor.ThumbWheelPos2->setValue(45);
    // The wheels report a press with their own number and a release with 0. The right button is
    // used on the first and the left on the second to show that both count. Press and release
    // share one point, so the wheel does not turn and no extra angle appears in pos1 or pos2.
    editortest::Press(editor.ThumbWheelPos1, {20, 10}, Qt::RightButton);
    editortest::Release(editor.ThumbWheelPos1, {20, 10}, Qt::RightButton);
    editortest::Press(editor.ThumbWheelPos2, {20, 10});
    editortest::Release(editor.ThumbWheelPos2, {20, 10});
    editor.OnOffCheckBox->setChecked(false);
    for (QGroupBox* g : groups) EXPECT_FALSE(g->isEnabled());

    EXPECT_EQ(Calls(onOff), (std::vector<std::string>{"true", "false"}));
    // The expected text is made from the same float by the same QVariant conversion that Calls
    // uses. A literal would depend on how many digits that conversion prints.
    const std::string r = QVariant(128.0f / 255.0f).toString().toStdString();
    // Each signal carries all three channels. Green is 1 and blue 0 before anything is touched, so
    // moving red to 128 gives 128/255, 1, 0 and moving blue to 255 gives 128/255, 1, 1.
    EXPECT_EQ(Calls(colour), (std::vector<std::string>{r + " 1 0", r + " 1 1"}));
    EXPECT_FLOAT_EQ(colour.first().at(0).toFloat(), 0.50196078f);
    EXPECT_EQ(Calls(ambient), std::vector<std::string>{"40"});
    EXPECT_EQ(Calls(shininess), std::vector<std::string>{"17"});
    EXPECT_EQ(Calls(threshold), std::vector<std::string>{"33"});
    EXPECT_EQ(Calls(show), std::vector<std::string>{"true"});
    EXPECT_EQ(Calls(pos1), std::vector<std::string>{"360"});
    EXPECT_EQ(Calls(pos2), std::vector<std::string>{"45"});
    EXPECT_EQ(Calls(clicked), (std::vector<std::string>{"1", "0", "2", "0"}));
    // None of the actions above, neither the wheels nor the clicks on them, may set off
    // SignalLightPositionChanged.
    EXPECT_EQ(position.count(), 0);

    editor.show();
    PressEscape(editor);
    EXPECT_TRUE(editor.isVisible());
    // Lighting is switched on again so that the screenshot shows the controls enabled.
    editor.OnOffCheckBox->setChecked(true);
    editortest::Screenshot(editor, "lightingeditor");
}

// ---------------------------------------------------------------------------

TEST_F(Pages, ClippingPlanesAgreeWithFloat32Trigonometry) {
    TELV_REQUIRE_PYTHON("numpy");
    CClippingDialog dialog(nullptr, "clippingdialog");
    QSignalSpy planes(&dialog, &CClippingDialog::SignalClippingChange);
    // The list starts at 0, where the wheels already stand, and then has no equal neighbours. Each
    // later angle therefore moves all three wheels and gives three signals, 27 in all. The
    // comparison below relies on this.
    const int angles[] = {0, 1, 30, 45, 90, 135, 180, 270, 300, 359};
    std::string args;
    for (int a : angles) {
        // The order X, Y, Z must match the order of the planes in the Python loop, since signals
        // and rows are paired by position alone.
        dialog.XThumbWheel->setValue(a);
        dialog.YThumbWheel->setValue(a);
        dialog.ZThumbWheel->setValue(a);
        args += std::to_string(a) + " ";
    }
    // Wheels that do not move (angle 0 again) send nothing.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
for a in map(int, sys.argv[1].split()):
    t = np.float32(a) * np.float32(2.0) * np.float32(np.pi) / np.float32(360.0)
    c, s = np.cos(t), np.sin(t)
    for plane in ((0, c, -s, 0), (-s, 0, c, 0), (c, -s, 0, 0)):
        print(" ".join(repr(float(v)) for v in plane), " ".join(repr(float(np.spacing(np.float32(v)))) for v in plane))
)",
                                            {args});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    // A row is four plane coefficients followed by the float32 spacing at each of them, eight
    // numbers in all. Three rows belong to one angle, so ten angles give 30 rows.
    std::vector<std::array<double, 8>> expected;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream v(line);
        std::array<double, 8> row{};
        for (double& x : row) v >> x;
        expected.push_back(row);
    }
    // The first angle, 0, moves no wheel.
    ASSERT_EQ(planes.count() + 3, static_cast<int>(expected.size()));
    // Signal k belongs to row k + 3, because the three rows for angle 0 have no signal.
    for (int k = 0; k < planes.count(); ++k) {
        const std::array<double, 8>& e = expected[k + 3];
        // The tolerance is one float32 step at the expected value, which allows for a last-bit
        // difference between two cosine implementations. The spacing of a negative number is
        // negative, hence the abs. For a coefficient of 0 the step is about 1.4e-45, so such a
        // coefficient has to be zero in practice.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(planes.at(k).at(i).toDouble(), e[i], std::abs(e[4 + i])) << "plane " << k << " coefficient " << i;
    }
    // At 90 degrees the X wheel's cosine is float32's, not exactly 0.
    dialog.XThumbWheel->setValue(90);
    // The wheel stood at 359 after the loop, so setting 90 sends a new plane. The float32 value
    // nearest to pi/2 lies slightly above it, and its cosine is about -4.4e-8: not zero, but under
    // the 1e-7 bound. The sine rounds to 1, which makes the third coefficient -1.
    EXPECT_NE(planes.last().at(1).toDouble(), 0.0);
    EXPECT_LT(std::abs(planes.last().at(1).toDouble()), 1e-7);
    EXPECT_DOUBLE_EQ(planes.last().at(2).toDouble(), -1.0);
}

TEST_F(Pages, ClippingDialogStatesAndOffsets) {
    CClippingDialog dialog(nullptr, "clippingdialog");
    EXPECT_EQ(dialog.windowTitle(), "Clipping dialog");
    EXPECT_FALSE(dialog.RotationGroupBox->isEnabled());
    EXPECT_FALSE(dialog.PositionGroupBox->isEnabled());
    QSignalSpy state(&dialog, &CClippingDialog::SignalClippingState);
    QSignalSpy aligned(&dialog, &CClippingDialog::SignalViewAligned);
    QSignalSpy offsets(&dialog, &CClippingDialog::SignalPositionChange);
    QSignalSpy adjusting(&dialog, &CClippingDialog::SignalAdjustClippingPlane);
    QSignalSpy draw(&dialog, &CClippingDialog::SignalDrawClippingPlane);
    QSignalSpy planes(&dialog, &CClippingDialog::SignalClippingChange);

    dialog.EnableCheckBox->setChecked(true);
    EXPECT_TRUE(dialog.RotationGroupBox->isEnabled());
    EXPECT_TRUE(dialog.PositionGroupBox->isEnabled());
    // Aligning the plane with the view takes the rotation away from the user, so the three wheels
    // and their labels are disabled. The check box itself has to stay enabled, or the alignment
    // could not be switched off again, and the position remains adjustable.
    dialog.checkBox2->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.XThumbWheel, dialog.YThumbWheel, dialog.ZThumbWheel,
                                                      dialog.textLabel2, dialog.textLabel2_2, dialog.textLabel2_3})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(dialog.checkBox2->isEnabled());
    EXPECT_TRUE(dialog.PositionGroupBox->isEnabled());
    dialog.checkBox2->setChecked(false);
    EXPECT_TRUE(dialog.ZThumbWheel->isEnabled());

    // The offset is the slider value minus the integer middle of its range, here 249: 0 gives
    // -249, 249 gives 0 and 499 gives 250.
    for (int v : {0, 249, 499}) dialog.PosSlider->setValue(v);
    dialog.PosSlider->setValue(249);
    // The value 249 lies outside the new range, so the slider is pulled to 110. The middle is now
    // 110/2 = 55, and the offset sent is 110 - 55 = 55. It is sent once, computed with the new
    // middle and not with the old one.
    dialog.SetPositionRange(0, 110);  // the slider moves to 110: offset 55
    EXPECT_EQ(dialog.PosSlider->value(), 110);

    dialog.DrawClippingPlaneCheckBox->setChecked(true);
    dialog.ZThumbWheel->setValue(359);
    dialog.ZThumbWheel->StepUp();  // wraps to 0: the plane of 0 degrees
    // Holding a wheel with either button, or holding the slider, brackets the adjustment with true
    // on press and false on release. Two buttons and one slider grip give the three pairs expected
    // below.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        editortest::Press(dialog.YThumbWheel, {20, 10}, b);
        editortest::Release(dialog.YThumbWheel, {20, 10}, b);
    }
    // The slider's signals are emitted directly, which stands in for a grip with the mouse and
    // leaves the value alone.
    emit dialog.PosSlider->sliderPressed();
    emit dialog.PosSlider->sliderReleased();
    dialog.EnableCheckBox->setChecked(false);

    EXPECT_EQ(Calls(state), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(Calls(aligned), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(Calls(offsets), (std::vector<std::string>{"-249", "0", "250", "0", "55"}));
    EXPECT_EQ(Calls(draw), std::vector<std::string>{"true"});
    EXPECT_EQ(Calls(adjusting), (std::vector<std::string>{"true", "false", "true", "false", "true", "false"}));
    // Just the two moves of the Z wheel send a plane. Enabling, aligning, pressing a wheel without
    // turning it and switching clipping off must not. At 0 degrees the Z plane is cos 0, -sin 0,
    // 0, 0, that is 1 0 0 0.
    ASSERT_EQ(planes.count(), 2);
    EXPECT_EQ(Calls(planes).back(), "1 0 0 0");
    EXPECT_EQ(dialog.ZThumbWheel->value(), 0);
    EXPECT_EQ(dialog.PosSlider->value(), 110);  // values stay when clipping goes off

    dialog.show();
    PressEscape(dialog);
    EXPECT_TRUE(dialog.isVisible());
    dialog.EnableCheckBox->setChecked(true);
    dialog.XThumbWheel->setValue(40);
    editortest::Screenshot(dialog, "clippingdialog");
}

// ---------------------------------------------------------------------------

class PreferencesPage : public Pages {
protected:
    // The GL source and the probe are global to the process. Both are reset here, or a later test
    // would see the strings planted by this one.
    void TearDown() override {
        Impl::SetGlSourceForTest(nullptr);
        Impl::ResetProbeForTest();
    }
    static void Extensions(std::string text, bool readable = true) {
        // The lambda is kept and called after this function has returned, so it captures text and
        // readable by value; references would dangle. It has to be installed before the dialog is
        // built, since the extension list is filled by then.
        Impl::SetGlSourceForTest([=](Impl::StGlStrings& s) {
            s.version = "2.1 Mesa";
            s.hasExtensions = readable;
            s.extensions = text;
            s.max2dTextureSize = 16384;
            s.max3dTextureSize = 2048;
            return true;
        });
    }
    static QStringList Items(const CPreferencesDialog& d) {
        QStringList items;
        for (int i = 0; i < d.ExtensionListView->topLevelItemCount(); ++i)
            items << d.ExtensionListView->topLevelItem(i)->text(0);
        return items;
    }
};

TEST_F(PreferencesPage, EngineNameAndExtensionList) {
    struct Case {
        const char* name;
        std::string extensions;
        bool readable;
        QStringList items;
    };
    // The first string has two blanks in a row and one at the end; neither may yield an empty
    // item. The other two cases separate a driver that reports no extensions, which gives an empty
    // list, from a failed query, which gives one row with a message.
    const Case cases[] = {
        {"in the probe's order", "GL_EXT_texture3D  GL_ARB_multitexture GL_ARB_vertex_program ", true,
         {"GL_EXT_texture3D", "GL_ARB_multitexture", "GL_ARB_vertex_program"}},
        {"an empty string", "", true, {}},
        {"an unreadable string", "", false, {"Error querying extension list"}},
    };
    // The source is replaced before each dialog is built and the probe is not reset in between, so
    // the list has to come from a new read of the source and not from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Extensions(c.extensions, c.readable);
        CPreferencesDialog d(nullptr, "prefsdialog", "3D_T_CG");
        EXPECT_EQ(d.lblEngine->text(), "3D_T_CG");
        EXPECT_EQ(Items(d), c.items);
        EXPECT_EQ(d.ExtensionListView->headerItem()->text(0), "Name");
    }
}

TEST_F(PreferencesPage, EachControlIsRelayedOnce) {
    Extensions("GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program GL_ARB_vertex_program");
    CPreferencesDialog d(nullptr, "prefsdialog", "3D_T_CG_LIGHTING");
    EXPECT_EQ(d.windowTitle(), "Preferences");
    EXPECT_EQ(d.tabWidget2->tabPosition(), QTabWidget::South);
    EXPECT_EQ(d.tabWidget2->tabText(0), "Rendering");
    EXPECT_EQ(d.tabWidget2->tabText(1), "Extensions");
    const std::vector<QWidget*> tabOrder{d.tabWidget2,      d.AxisCheckBox,   d.BboxCheckBox,
                                         d.checkBox6_2,     d.checkBox4,      d.checkBox5,
                                         d.checkBoxProgressiveRefinement, d.m_btnBGColor, d.m_btnBBoxColor,
                                         d.m_btnLabelColor, d.ExtensionListView};
    EXPECT_EQ(editortest::FocusOrder(tabOrder), tabOrder);
    // The sequence below depends on these defaults. setChecked sends nothing when the state stays
    // the same, so each control has to be moved away from the value it has here.
    EXPECT_TRUE(d.AxisCheckBox->isChecked() && d.BboxCheckBox->isChecked() && d.checkBox6_2->isChecked());
    EXPECT_FALSE(d.checkBox4->isChecked() || d.checkBox5->isChecked() || d.checkBoxProgressiveRefinement->isChecked());

    // One shared log instead of a spy per signal, because the order across different signals is
    // part of the check.
    std::vector<std::string> log;
    const auto record = [&](const char* name) {
        // The parameter name is gone once record returns, so the returned lambda copies the
        // pointer, which refers to a string literal and stays valid. The log is captured by
        // reference, so all handlers append to the same vector.
        return [&log, name](bool on) { log.push_back(std::string(name) + (on ? " on" : " off")); };
    };
    const auto recordClick = [&](const char* name) { return [&log, name] { log.push_back(name); }; };
    QObject::connect(&d, &CPreferencesDialog::SignalBboxToggled, record("bbox"));
    QObject::connect(&d, &CPreferencesDialog::SignalDrawScaleToggled, record("scale"));
    QObject::connect(&d, &CPreferencesDialog::SignalDrawAxisToggled, record("axis"));
    QObject::connect(&d, &CPreferencesDialog::SignalDrawRedGreen, record("redgreen"));
    QObject::connect(&d, &CPreferencesDialog::SignalDrawProxyGeometry, record("proxy"));
    QObject::connect(&d, &CPreferencesDialog::SignalProgressiveRenderingToggled, record("progressive"));
    // This signal and the next are connected to prove a negative: neither name occurs in the
    // expected log, so no control used below may send them.
    QObject::connect(&d, &CPreferencesDialog::SignalDownSampleToggled, record("downsample"));
    QObject::connect(&d, &CPreferencesDialog::SignalCompressedTexturesToggled, record("compressed"));
    QObject::connect(&d, &CPreferencesDialog::SignalSetBackgroundColor, recordClick("background"));
    QObject::connect(&d, &CPreferencesDialog::SignalSetBBoxColor, recordClick("bboxcolour"));
    QObject::connect(&d, &CPreferencesDialog::SignalSetLabelColor, recordClick("labelcolour"));

    d.BboxCheckBox->setChecked(false);  // disables "Draw scale", whose check stays
    EXPECT_FALSE(d.checkBox6_2->isEnabled());
    EXPECT_TRUE(d.checkBox6_2->isChecked());
    d.BboxCheckBox->setChecked(true);
    d.checkBox6_2->setChecked(false);
    d.AxisCheckBox->setChecked(false);
    // The generated names hide the wiring, which the log makes visible: checkBox4 sends the
    // red-green signal, checkBox5 the proxy geometry and checkBox6_2 the scale.
    d.checkBox4->setChecked(true);
    d.checkBox5->setChecked(true);
    d.checkBoxProgressiveRefinement->setChecked(true);
    d.show();
    for (QPushButton* b : {d.m_btnBGColor, d.m_btnBBoxColor, d.m_btnLabelColor}) QTest::mouseClick(b, Qt::LeftButton);
    // Ten entries, one per action. There is no "scale" entry between "bbox off" and "bbox on":
    // disabling the scale box must not be reported as a change of it.
    EXPECT_EQ(log, (std::vector<std::string>{"bbox off", "bbox on", "scale off", "axis off", "redgreen on",
                                             "proxy on", "progressive on", "background", "bboxcolour",
                                             "labelcolour"}));
    PressEscape(d);
    EXPECT_TRUE(d.isVisible());
    editortest::Screenshot(d, "preferences_rendering");
    d.tabWidget2->setCurrentIndex(1);
    editortest::Screenshot(d, "preferences_extensions");
}

// ---------------------------------------------------------------------------

class EngineSelection : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        // GetSupportedEngines returns a reference to the process-wide list, which the assignment
        // below overwrites. The copy taken here is written back in TearDown.
        saved = GetSupportedEngines();
        // What the probe finds on a driver with every engine.
        GetSupportedEngines() = {RENDER_ENGINE_2D_3TS,  RENDER_ENGINE_2D_3TS_TRI,       RENDER_ENGINE_3D_T,
                                 RENDER_ENGINE_3D_T_CG, RENDER_ENGINE_3D_T_CG_LIGHTING, RENDER_ENGINE_3D_T_CG_ISO_VALUE};
    }
    void TearDown() override {
        // The reset comes before the list is restored, so the saved engines stand whatever the
        // reset does to the list.
        Impl::ResetProbeForTest();
        GetSupportedEngines() = saved;
        // The handler refers to the arguments of the last Run, which are gone by now. It must not
        // remain installed for a dialog opened by a later test.
        TELV::CDialogHook::ClearHandler();
    }
    // Runs the selection with a handler that plays the user and then
    // presses the button; the dialog is inspected before the button.
    StEngineSelection Run(EnClassification c, const std::function<void(CRenderEngineSelectionDialog&)>& user,
                          const QString& button) {
        // The handler takes the place of the user in the modal dialog, so SelectRenderEngine runs
        // through without blocking. It captures by reference, which is valid because the dialog is
        // handled while Run is still active.
        TELV::CDialogHook::SetHandler([&](QDialog& dlg) {
            // The cast is not checked at run time. It holds as long as SelectRenderEngine opens no
            // other kind of dialog while this handler is set.
            auto& d = static_cast<CRenderEngineSelectionDialog&>(dlg);
            user(d);
            // An empty name means that the user step has already ended the dialog, as the Escape
            // case does. The result then comes from that step.
            if (!button.isEmpty()) TELV::CDialogHook::PressButton(dlg, button);
            return dlg.result();
        });
        return CRenderEngineSelectionDialog::SelectRenderEngine(c);
    }
    static void Choose(CRenderEngineSelectionDialog& d, const char* name) {
        const int index = d.m_cboEngines->findText(name);
        // A failed ASSERT returns from Choose only. The calling test goes on with the old
        // selection, so further failures may follow this one.
        ASSERT_GE(index, 0);
        d.m_cboEngines->setCurrentIndex(index);
        // setCurrentIndex does not emit activated or textActivated, which Qt reserves for a choice
        // made by the user. Both are emitted by hand so that the dialog reacts as to a real
        // choice, whichever of the two it listens to.
        emit d.m_cboEngines->activated(index);
        emit d.m_cboEngines->textActivated(d.m_cboEngines->itemText(index));
    }
    std::list<EnRenderEngine> saved;
};

TEST_F(EngineSelection, DescriptionsAndClassificationChoice) {
    const char* descriptions[] = {
        "Renders the volume using 2D textures.",
        "Renders the volume using 2D textures, but interpolates trilinear.",
        "Renders the volume using 3D textures and pre classification.",
        "Renders the volume using 3D textures and applies the transfer function within a fragment shader.",
        "Renders the volume using 3D textures and applies the transfer function within a fragment shader.This engine "
        "also supports per pixel lighting.",
        "Renders the volume using 3D textures. This engine supports the direct rendering of iso surfaces.",
    };
    CRenderEngineSelectionDialog d(nullptr, nullptr, CLASSIFICATION_POST);
    EXPECT_EQ(d.windowTitle(), "Select Render Engine");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.m_btnOk->text(), "&Ok");
    EXPECT_EQ(d.m_btnCancel->text(), "&Cancel");
    EXPECT_EQ(d.m_btnOk->shortcut(), QKeySequence("Alt+O"));
    EXPECT_EQ(d.m_btnCancel->shortcut(), QKeySequence("Alt+C"));
    ASSERT_EQ(d.m_cboEngines->count(), 6);
    // SetUp lists the engines in the order of their enum values, so here the combo index, the enum
    // value and the position in descriptions are the same number. This does not hold for a shorter
    // list, as the probed-engines test shows.
    for (int e = 0; e < 6; ++e) {
        const std::string name = CRenderEngineUtilities::MapEngineEnumToString(e);
        SCOPED_TRACE(name);
        EXPECT_EQ(d.m_cboEngines->itemText(e).toStdString(), name);
        Choose(d, name.c_str());
        EXPECT_EQ(d.m_lblDescription->text().toStdString(), descriptions[e]);
        // Values 3 to 5 are the engines with a shader, where pre and post classification can be
        // chosen. For 0 to 2 the group is disabled.
        EXPECT_EQ(d.grpClassification->isEnabled(), e >= 3);
        EXPECT_EQ(d.GetEngine(), e);
    }
    d.show();
    Choose(d, "RENDER_ENGINE_3D_T_CG_LIGHTING");
    editortest::Screenshot(d, "engineselection");
}

TEST_F(EngineSelection, WhatTheUserGets) {
    using D = CRenderEngineSelectionDialog;
    const auto nothing = [](D&) {};
    struct Case {
        const char* name;
        EnClassification classification;
        std::function<void(D&)> user;
        QString button;
        std::int32_t engine, classificationOut;
    };
    // Each case gives the classification passed in, what the user does, the button pressed and the
    // expected result. On cancel or Escape the engine is 7, outside the valid 0 to 5, and the
    // classification is CLASSIFICATION_POST even if something else was passed in.
    const Case cases[] = {
        {"accepting at once gives the first engine", CLASSIFICATION_POST, nothing, "&Ok", RENDER_ENGINE_2D_3TS,
         CLASSIFICATION_POST},
        {"cancel gives engine 7", CLASSIFICATION_PRE_LABEL,
         [](D& d) { Choose(d, "RENDER_ENGINE_3D_T_CG"); }, "&Cancel", 7, CLASSIFICATION_POST},
        {"escape gives engine 7", CLASSIFICATION_POST,
         [](D& d) { QTest::keyClick(&d, Qt::Key_Escape); }, "", 7, CLASSIFICATION_POST},
        {"pre-classification on a shader engine is the label one", CLASSIFICATION_POST,
         [](D& d) {
             // The engine has to be chosen first. The dialog opens on a 2D engine with the group
             // disabled, and click() does nothing on a disabled button.
             Choose(d, "RENDER_ENGINE_3D_T_CG");
             d.btnPre->click();
             EXPECT_TRUE(d.btnPre->isChecked());
             EXPECT_FALSE(d.btnPost->isChecked());
         },
         "&Ok", RENDER_ENGINE_3D_T_CG, CLASSIFICATION_PRE_LABEL},
        {"a non-shader engine keeps the radio state", CLASSIFICATION_POST,
         [](D& d) {
             Choose(d, "RENDER_ENGINE_3D_T_CG_ISO_VALUE");
             d.btnPre->click();
             d.btnPost->click();
             // Leaving the shader engines disables the group but does not touch the radio buttons,
             // so the last click, on btnPost, still decides the classification returned.
             Choose(d, "RENDER_ENGINE_3D_T");
             EXPECT_FALSE(d.grpClassification->isEnabled());
             EXPECT_TRUE(d.btnPost->isChecked());
         },
         "&Ok", RENDER_ENGINE_3D_T, CLASSIFICATION_POST},
        {"mono classification keeps the group off", CLASSIFICATION_PRE_MONO,
         [](D& d) {
             // From shader to non-shader and back, so that the way in which the engine choice
             // normally enables the group is exercised in both directions. With mono
             // classification it must stay disabled, and the checked btnPre must give
             // CLASSIFICATION_PRE_MONO here and not the label variant.
             for (const char* e : {"RENDER_ENGINE_3D_T_CG", "RENDER_ENGINE_2D_3TS", "RENDER_ENGINE_3D_T_CG_LIGHTING"}) {
                 Choose(d, e);
                 EXPECT_FALSE(d.grpClassification->isEnabled()) << e;
             }
             EXPECT_TRUE(d.btnPre->isChecked());
         },
         "&Ok", RENDER_ENGINE_3D_T_CG_LIGHTING, CLASSIFICATION_PRE_MONO},
        {"the close button leaves the dialog open", CLASSIFICATION_POST,
         [](D& d) {
             // The dialog has to be visible before close() is tried, otherwise isVisible would say
             // nothing. close() returns false when the close event is refused; "&Ok" then still
             // ends the dialog in the normal way.
             d.show();
             EXPECT_FALSE(d.close());
             EXPECT_TRUE(d.isVisible());
         },
         "&Ok", RENDER_ENGINE_2D_3TS, CLASSIFICATION_POST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StEngineSelection s = Run(c.classification, c.user, c.button);
        EXPECT_EQ(s.nEngine, c.engine);
        EXPECT_EQ(s.nClassification, c.classificationOut);
    }
}

TEST_F(EngineSelection, OnlyTheProbedEnginesAreOffered) {
    // The probe on a driver without paletted textures or register
    // combiners (as Mesa's) finds the three shader engines.
    Impl::ResetProbeForTest();
    // SetUp has filled the list with six engines. It is emptied so that it holds just what the
    // probe adds.
    GetSupportedEngines().clear();
    Impl::SetGlSourceForTest([](Impl::StGlStrings& s) {
        s.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
        s.extensions = "GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program GL_ARB_vertex_program "
                       "GL_ARB_shader_objects GL_ARB_fragment_shader GL_ARB_vertex_shader GL_EXT_framebuffer_object "
                       "GL_ARB_texture_non_power_of_two";
        s.max2dTextureSize = 16384;
        s.max3dTextureSize = 2048;
        return true;
    });
    // The probe's console output is captured to keep it out of the test log. The ASSERT leaves the
    // lambda only, so a failed probe is reported but the test continues.
    telvtest::CaptureStdout([] { ASSERT_TRUE(ProbeOpenGL()); });
    Impl::SetGlSourceForTest(nullptr);
    // Starts as false and is set inside the handler, so the check after Run also fails if the
    // handler never ran.
    bool described = false;
    const StEngineSelection s = Run(
        CLASSIFICATION_POST,
        [&](CRenderEngineSelectionDialog& d) {
            EXPECT_EQ(d.m_cboEngines->count(), 3);
            EXPECT_EQ(d.m_cboEngines->currentText(), "RENDER_ENGINE_3D_T_CG");
            // The first engine is described before the user does anything.
            described = d.m_lblDescription->text().startsWith("Renders the volume using 3D textures and applies");
            EXPECT_TRUE(d.grpClassification->isEnabled());
        },
        "&Ok");
    EXPECT_TRUE(described);
    // The chosen entry has index 0 in the combo, but its engine value is 3. The result must
    // therefore be looked up from the entry and not taken from the index.
    EXPECT_EQ(s.nEngine, RENDER_ENGINE_3D_T_CG);
}

// ---------------------------------------------------------------------------

TEST_F(Pages, RenderManagerOwnsThePagesAndApplies) {
    CRenderManagerDialog d(nullptr, "rendermanagerdlg");
    EXPECT_EQ(d.windowTitle(), "Render manager");
    EXPECT_EQ(d.tabWidget->tabText(0), "Transfer function");
    EXPECT_EQ(d.tabWidget->tabText(1), "Iso surface");
    const std::pair<QAbstractButton*, const char*> accelerators[] = {
        {d.checkBox47, "Alt+U"}, {d.buttonOk, "Alt+A"}, {d.buttonCancel, "Alt+C"}};
    for (auto [button, keys] : accelerators) EXPECT_EQ(button->shortcut(), QKeySequence(keys)) << keys;
    EXPECT_EQ(d.buttonOk->text(), "&Apply");
    EXPECT_EQ(d.buttonCancel->text(), "&Close");
    EXPECT_EQ(d.checkBox47->text(), "Auto &update");
    EXPECT_TRUE(d.buttonOk->isDefault());
    EXPECT_TRUE(d.checkBox47->isChecked());
    EXPECT_EQ(d.Histogram(), nullptr);
    EXPECT_EQ(d.m_TransferFuncPage->m_TransferFuncWidget->m_pHistogram, nullptr);
    EXPECT_EQ(d.m_IsoSurfacePage->m_AlphaFuncWidget->m_pHistogram, nullptr);

    THistogram h(256);
    // A bell curve around bin 90 for the screenshots. The added 1 keeps the far bins from being
    // empty: bin 90 holds 1001, bin 0 holds 1. Dividing by 800.0 and not by 800 keeps the exponent
    // from being truncated to whole numbers.
    for (int i = 0; i < 256; ++i) h[i] = 1 + static_cast<std::uint32_t>(1000 * std::exp(-(i - 90) * (i - 90) / 800.0));
    // Both pages get the address itself and no copy. The caller owns the histogram and has to keep
    // it alive for as long as the pages may draw it.
    d.SetHistogram(&h);
    EXPECT_EQ(d.m_TransferFuncPage->m_TransferFuncWidget->m_pHistogram, &h);
    EXPECT_EQ(d.m_IsoSurfacePage->m_AlphaFuncWidget->m_pHistogram, &h);

    // Apply rebuilds the table from the points and sends it, every time.
    CTransferFuncWidget* w = d.m_TransferFuncPage->m_TransferFuncWidget;
    QSignalSpy functions(d.m_TransferFuncPage, &CTransferFuncPage::SignalFunctionChange);
    w->GetCtrlPoint(CHANNEL_RED) = {{0, 255}, {128, 0}, {255, 0}};  // not yet sampled
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    // The second click follows with unchanged points and must send again; the signal is not tied
    // to a change. Both calls carry the address of the same table, which the widget owns and
    // rebuilds in place.
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    EXPECT_EQ(Firsts<const TTable*>(functions), (std::vector<const TTable*>{&w->m_Table, &w->m_Table}));
    // The table has four entries per bin, with red at offset 2. Bin 64 lies halfway between the
    // points (0, 255) and (128, 0), so its value is 255 - 255 * 64 / 128 = 127.5, stored as 127.
    EXPECT_EQ(w->m_Table[4 * 64 + 2], 127);

    w->SetChannelMode(CHANNEL_ALPHA);
    w->GetCtrlPoint(CHANNEL_ALPHA) = {{0, 255}, {60, 250}, {110, 120}, {160, 240}, {255, 255}};
    d.m_IsoSurfacePage->m_pOpacitySlider->setValue(40);
    d.show();
    editortest::Screenshot(d, "rendermanager_transferfunction");
    d.tabWidget->setCurrentIndex(1);
    editortest::Screenshot(d, "rendermanager_isosurface");
    QTest::mouseClick(d.buttonCancel, Qt::LeftButton);  // an ordinary dialog's close
    EXPECT_FALSE(d.isVisible());
}

// ---------------------------------------------------------------------------

TEST_F(Pages, ViewParametersEchoAndWrap) {
    CViewParamDialog d(nullptr, "viewparamdialog");
    EXPECT_EQ(d.windowTitle(), "View Parameters");
    EXPECT_EQ(d.groupBox1->title(), "Rotate Local");
    EXPECT_EQ(d.groupBox2->title(), "Rotate Global");
    EXPECT_EQ(d.qtThumbWheelLX->geometry(), QRect(120, 20, 121, 21));
    EXPECT_EQ(d.spinBoxGZ->geometry(), QRect(40, 100, 70, 20));
    const std::vector<QWidget*> tabOrder{d.spinBoxLX, d.spinBoxLY, d.spinBoxLZ, d.spinBoxGX, d.spinBoxGY, d.spinBoxGZ};
    EXPECT_EQ(editortest::FocusOrder(tabOrder), tabOrder);
    QSignalSpy lx(&d, &CViewParamDialog::SignalAngleLXChanged);
    QSignalSpy ly(&d, &CViewParamDialog::SignalAngleLYChanged);
    QSignalSpy gz(&d, &CViewParamDialog::SignalAngleGZChanged);

    // The two kinds of spin box differ at the upper end: the local one wraps from 359 to 0, the
    // global one stops at 359 and sends nothing. A global angle can still wrap through its wheel.
    d.spinBoxLX->setValue(359);
    d.spinBoxLX->stepUp();  // wraps
    EXPECT_EQ(d.qtThumbWheelLX->value(), 0);
    d.spinBoxGZ->setValue(359);
    d.spinBoxGZ->stepUp();  // does not wrap
    EXPECT_EQ(d.spinBoxGZ->value(), 359);
    d.qtThumbWheelGZ->StepUp();  // the wheel wraps and takes the spin box along
    EXPECT_EQ(d.spinBoxGZ->value(), 0);

    // The dialog and the render widget report angles to each other. A value that is already shown
    // is not sent again, and this is what ends the exchange instead of letting it run in circles.
    d.SlotAngleLYChange(42);  // from the render widget: shown and passed on once
    d.SlotAngleLYChange(42);  // the echo: nothing
    EXPECT_EQ(d.qtThumbWheelLY->value(), 42);

    EXPECT_EQ(Calls(lx), (std::vector<std::string>{"359", "0"}));
    EXPECT_EQ(Calls(ly), std::vector<std::string>{"42"});
    EXPECT_EQ(Calls(gz), (std::vector<std::string>{"359", "0"}));

    // Pointers to the slots are paired with the displays they should drive, so one loop checks all
    // four connections.
    const std::pair<void (CViewParamDialog::*)(int), QLCDNumber*> displays[] = {
        {&CViewParamDialog::SlotRenderWidthChange, d.lcdWidth},
        {&CViewParamDialog::SlotRenderHeightChange, d.lcdHeight},
        {&CViewParamDialog::SlotRenderOffXChange, d.lcdOffX},
        {&CViewParamDialog::SlotRenderOffYChange, d.lcdOffY}};
    int value = 640;
    for (auto [slot, lcd] : displays) {
        (d.*slot)(value);
        EXPECT_EQ(lcd->intValue(), value);
        // Gives each display its own number, with changing sign: 640, -213, 71, -23. A slot that
        // wrote to the wrong display would leave the expected one without its value.
        value = -value / 3;
    }
    d.show();
    PressEscape(d);
    EXPECT_TRUE(d.isVisible());
    d.spinBoxGX->setValue(120);
    editortest::Screenshot(d, "viewparameters");
}

}  // namespace

// The pages' numeric fields keep what was typed: a text a field cannot hold
// stays through Enter and the loss of the focus, shows the range in its
// tooltip and changes nothing; a text it holds is taken exactly on Enter.
TEST_F(Pages, NumericFieldsKeepWhatWasTyped) {
    CLightingEditor editor(nullptr, "lightingeditor");
    // Key events have no effect on a disabled widget, and the editor's groups start disabled.
    editor.OnOffCheckBox->setChecked(true);
    CIsoSurfacePage page;
    QSignalSpy ambient(&editor, &CLightingEditor::SignalAmbientIntensityChanged);
    QSignalSpy shininess(&editor, &CLightingEditor::SignalShininessChanged);
    QSignalSpy colour(&editor, &CLightingEditor::SignalColorChanged);
    QSignalSpy opacity(&page, &CIsoSurfacePage::SignalOpacityChanged);
    // caption is the name expected in the tooltip, which is the member's name for the lighting
    // fields but "Opacity" for the iso page. upper is the end of the range and taken is a valid
    // text that differs from the value the field starts with.
    const struct {
        QSpinBox* field;
        QSignalSpy* spy;
        const char* caption;
        int upper;
        const char* taken;
    } rows[] = {{editor.AmbientIntensitySpinBox, &ambient, "AmbientIntensitySpinBox", 100, "37"},
                {editor.ShininessSpecSpinBox, &shininess, "ShininessSpecSpinBox", 9999, "1234"},
                {editor.RSpecSpinBox, &colour, "RSpecSpinBox", 255, "17"},
                {page.m_pOpacitySpinBox, &opacity, "Opacity", 256, "64"}};
    // Plays a user who clears the field, types, presses Enter and leaves. The page is not shown
    // and the field has no real focus to lose, so the FocusOut event is sent by hand. Enter and
    // focus loss are the two moments at which a spin box normally corrects its text.
    auto type = [](QSpinBox* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    };
    for (const auto& r : rows) {
        // Taken before the bad texts are typed, since the spies and values carry over from earlier
        // steps. The loop compares against these three to show that nothing changed, and the last
        // check needs the original tooltip.
        const int before = r.field->value();
        const QString tip = r.field->toolTip();
        const int emitted = r.spy->count();
        // A fraction, a negative number, nothing, letters, a number too large for a 32-bit int,
        // and the first integer above the range: 101, 10000, 256 and 257 for the four fields.
        for (const QString& text :
             QStringList{"12.5", "-5", "", "abc", "99999999999", QString::number(r.upper + 1)}) {
            SCOPED_TRACE(std::string(r.caption) + " <" + text.toStdString() + ">");
            type(r.field, text);
            EXPECT_EQ(r.field->cleanText(), text);
            EXPECT_EQ(r.field->value(), before);
            EXPECT_EQ(r.spy->count(), emitted);
            // The first arg call fills %1 and %2 in one pass, so the typed text is not searched
            // for place markers again; the second call fills %3.
            EXPECT_EQ(r.field->toolTip().toStdString(),
                      QStringLiteral("Parameter \"%1\" has invalid value %2.\nLower boundary is 0.\nUpper boundary is %3.")
                          .arg(r.caption, text)
                          .arg(r.upper)
                          .toStdString());
        }
        // The field still holds the last bad text at this point, so this also shows that a valid
        // entry recovers from it.
        type(r.field, r.taken);
        EXPECT_EQ(r.field->value(), QString(r.taken).toInt()) << r.caption;
        // Exactly one signal for the whole entry: typing 37 must not report 3 on the way, and the
        // focus loss after Enter must not report 37 again.
        EXPECT_EQ(r.spy->count(), emitted + 1) << r.caption;
        EXPECT_EQ(r.field->toolTip(), tip) << r.caption;
    }
}

}  // namespace pagestest
