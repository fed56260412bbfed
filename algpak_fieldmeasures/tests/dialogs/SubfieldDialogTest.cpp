// The subfield-size dialog and its plug-in (offscreen): sizes in pixels from
// the spacing, refused spacings and texts, the size offered again, cancel,
// and the reported failures.
#include <gmock/gmock.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <cmath>
#include <limits>

#include "algpak_fieldmeasures/SubfieldFeaturesDialog.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;

namespace {

// Each test runs between its own KorInit and KorExit, on an offscreen application, so no test
// depends on another having run first.
class SubfieldDialog : public ::testing::Test {
protected:
    void SetUp() override {
        telvtest::OffscreenApp("algpak_fieldmeasures_dialogs_tests");
        KorInit(3);
    }
    void TearDown() override {
        // The handlers set by the tests capture locals of the test body by reference, so none may
        // stay installed once that body has returned.
        CDialogHook::ClearHandler();
        KorExit();
    }
};

// The texts derived from the typed x size, in the order of the expected lists below: y and z size,
// x, y and z pixels, step. The x field itself is left out, as it is the input.
std::vector<QString> Fields(const zarn::CSubfieldFeaturesDialog& d) {
    return {d.sizey_edit->text(),       d.sizez_edit->text(),       d.sizex_pixel_edit->text(),
            d.sizey_pixel_edit->text(), d.sizez_pixel_edit->text(), d.stepsize_edit->text()};
}

// Puts the document where the plug-in finds the focused one. The entry holds the caller's address,
// so the map behind it has to outlive the plug-in's use of the context.
CValueMap Context(CValueMap* document) {
    CValueMap c;
    c.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    return c;
}

}  // namespace

TEST_F(SubfieldDialog, PixelSizesFromTheSpacing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct StCase {
        const char* what;
        double sx, sy, sz;
        int dims;
        const char* typed;
        std::vector<QString> fields;  // y, z, x pixels, y pixels, z pixels, step
    } cases[] = {
        {"3-D", 0.5, 0.5, 2, 3, "10", {"10", "10", "20", "20", "5", "10"}},
        {"2-D: no z fields", 0.5, 0.25, 7, 2, "1", {"1", "", "2", "4", "", "1"}},
        {"spacing 0, negative, infinite: 1", 0, -3, inf, 3, "2.5", {"2.5", "2.5", "3", "3", "3", "2.5"}},
        {"halves round up", 1, 1, 1, 3, "4.5", {"4.5", "4.5", "5", "5", "5", "4.5"}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        zarn::CSubfieldFeaturesDialog d;
        d.SetSpacing(c.sx, c.sy, c.sz, c.dims);
        // The fields are read straight after this call, with no Ok and no event loop in between,
        // so the dialog has to recompute within the text change itself.
        d.sizex_edit->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(Fields(d), c.fields);
        EXPECT_DOUBLE_EQ(d.m_dSubfieldSize, QString::fromLatin1(c.typed).toDouble());
    }
    zarn::CSubfieldFeaturesDialog d;
    d.SetSpacing(1, 1, 1, 3);
    // A valid size first, so that the texts below have a known state to leave alone.
    d.sizex_edit->setText("8");
    const std::vector<QString> before = Fields(d);
    for (const char* text : {"", "-", "1e"}) {
        d.sizex_edit->setText(QString::fromLatin1(text));  // not (yet) a number: nothing changes
        EXPECT_EQ(Fields(d), before) << text;
        EXPECT_EQ(d.m_dSubfieldSize, 8.0);
    }
    EXPECT_EQ(d.windowTitle(), "Subfield Features");
    // The y size follows the x size and is locked; x is the field to type in.
    EXPECT_FALSE(d.sizey_edit->isEnabled());
    EXPECT_TRUE(d.sizex_edit->isEnabled());
    EXPECT_EQ(d.sizex_edit->geometry(), QRect(40, 20, 80, 21));
}

// One plug-in object goes through four dialogs: accepted empty, accepted with a size, rejected,
// accepted unchanged. The checks inside the steps see what a dialog offers when it opens, the
// checks after the loop see what each run answered.
TEST_F(SubfieldDialog, PluginOffersTheLastSizeAndCancels) {
    CImage image(IMAGE_BINARY_FG, CSize(20, 20, 10));
    CZarnHeaderTools::SetSpacing(image, 0.5, 0.5, 2.0);
    CValueMap doc;
    doc.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
    zarn::CSubfieldFeaturesDialogPlugin plugin;
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("Version")).Str()), "version 1.0.0");
    plugin.UpdateParameters(Context(&doc));
    std::vector<std::function<int(QDialog&)>> steps = {
        [](QDialog&) { return QDialog::Accepted; },  // nothing typed: 0
        [](QDialog& dlg) {
            static_cast<zarn::CSubfieldFeaturesDialog&>(dlg).sizex_edit->setText("1.23456789");
            return QDialog::Accepted;
        },
        [](QDialog& dlg) {
            auto& d = static_cast<zarn::CSubfieldFeaturesDialog&>(dlg);
            // The size comes back with six significant digits, so 1.23456789 is offered as
            // 1.23457. At the z spacing of 2 that is about 0.62 pixels, rounded to 1.
            EXPECT_EQ(d.sizex_edit->text(), "1.23457");
            EXPECT_EQ(d.sizez_pixel_edit->text(), "1");
            // Typed and then rejected: the last step checks that 99 was not remembered.
            d.sizex_edit->setText("99");
            return QDialog::Rejected;
        },
        [](QDialog& dlg) {
            EXPECT_EQ(static_cast<zarn::CSubfieldFeaturesDialog&>(dlg).sizex_edit->text(), "1.23457");
            return QDialog::Accepted;
        },
    };
    std::size_t step = 0;
    // Each dialog takes the next step; at() throws on a fifth dialog instead of reading past the
    // list.
    CDialogHook::SetHandler([&](QDialog& dlg) { return steps.at(step++)(dlg); });
    std::vector<CValueMap> answers(4);
    for (CValueMap& a : answers) plugin.GetData(a);
    EXPECT_EQ(answers[0].Entry(CValue_Path("parameters/subfield_size"), true)->Double(), 0.0);
    // The answer carries the number as typed, with all its digits; the shortening only shows in
    // the text offered next time.
    EXPECT_EQ(answers[1].Entry(CValue_Path("parameters/subfield_size"), true)->Double(), 1.23456789);
    EXPECT_TRUE(answers[2].IsEmpty());
    // Accepting the offered text unchanged answers with the number that text spells, so the digits
    // beyond the sixth are gone here.
    EXPECT_EQ(answers[3].Entry(CValue_Path("parameters/subfield_size"), true)->Double(), 1.23457);
    ASSERT_NE(plugin.Dialog(), nullptr);  // kept until the next run

    // A document without "content": reported and thrown on.
    CValueMap empty;
    plugin.UpdateParameters(Context(&empty));
    // The capture has to be in place before GetData runs, since the report is written to std::cerr
    // on the way to the throw.
    telvtest::StreamCapture err(std::cerr);
    CValueMap data;
    EXPECT_THROW(plugin.GetData(data), TELV::CException);
    EXPECT_THAT(err.Text(), ::testing::StartsWith("CSubfieldFeaturesDialogPlugin::GetData caught "));
    // No document: no dialog, no answer.
    plugin.UpdateParameters(CValueMap());  // no "input": kept
    CValueMap noInput;
    // An "input" entry that names no focused document, unlike the empty map before it, takes the
    // place of the earlier context.
    noInput.SetEntry(CValue_Path("input/documents/available"), new CValueString("none"));
    plugin.UpdateParameters(noInput);
    EXPECT_NO_THROW(plugin.GetData(data));
    EXPECT_TRUE(data.IsEmpty());
    // Still four: neither the failing run nor the one without a document opened a dialog.
    EXPECT_EQ(step, 4u);
}

// Ok with a size the image does not take (no number, not above 0, below two
// voxels, beyond the image's extent of 10) is refused in the dialog with the
// range, and the dialog stays open with the text as typed; the tool never
// sees the size. A size typed after that runs.
TEST_F(SubfieldDialog, OkRefusesSizesOutsideTheImage) {
    // The smallest extent is the 10 in z, and the upper bound in the message is that 10. No
    // spacing is set, and two voxels come out as a lower bound of 2.
    CImage image(IMAGE_BINARY_FG, CSize(20, 20, 10));
    CValueMap doc;
    doc.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
    // The bounds themselves are accepted and their near neighbours are not: 1.9 against 2, 10.01
    // against 10. 1e999 is beyond the range of a double.
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"", true},     {"0", true},     {"0.0", true}, {"-2", true}, {"1e999", true}, {"1.9", true},
                 {"10.01", true}, {"1000", true}, {"2.5", false}, {"2", false}, {"10", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        zarn::CSubfieldFeaturesDialogPlugin plugin;
        plugin.UpdateParameters(Context(&doc));
        std::vector<QString> boxes;
        bool openAfterOk = false;
        QString textAfterOk;
        // Serves two kinds of dialog. A refused Ok opens the message box while the outer call is
        // still inside PressButton, so the handler is entered again and has to tell the box from
        // the size dialog.
        CDialogHook::SetHandler([&](QDialog& dlg) {
            if (auto* box = qobject_cast<QMessageBox*>(&dlg)) {
                boxes.push_back(box->windowTitle() + " | " + box->text());
                EXPECT_TRUE(CDialogHook::PressButton(*box, "Ok"));
                return box->result();
            }
            auto& d = static_cast<zarn::CSubfieldFeaturesDialog&>(dlg);
            // Visibility tells below whether Ok closed the dialog, so it has to be shown first.
            d.show();
            d.sizex_edit->clear();
            // Typed key by key, as setText would bypass a validator; the comparison of the text
            // afterwards shows that no character was dropped.
            QTest::keyClicks(d.sizex_edit, QString::fromLatin1(c.typed));
            EXPECT_TRUE(CDialogHook::PressButton(d, "Ok"));
            openAfterOk = d.isVisible();
            textAfterOk = d.sizex_edit->text();
            // After a refusal a valid size ends the run, which is why the answer of the refused
            // cases is 3.
            if (openAfterOk) {
                d.sizex_edit->clear();
                QTest::keyClicks(d.sizex_edit, "3");
                EXPECT_TRUE(CDialogHook::PressButton(d, "Ok"));
            }
            return d.result();
        });
        CValueMap answer;
        plugin.GetData(answer);
        EXPECT_EQ(openAfterOk, c.refused);
        EXPECT_EQ(textAfterOk, QString::fromLatin1(c.typed));
        if (c.refused) {
            // Exactly one box per refusal, quoting the text as typed: "0.0" stays "0.0", and an
            // empty text leaves nothing before the full stop.
            EXPECT_EQ(boxes, std::vector<QString>{"Invalid Input | Subfield size has invalid value " +
                                                  QString::fromLatin1(c.typed) +
                                                  ".\nLower boundary is 2 (two voxels).\nUpper boundary is 10 (the "
                                                  "image's extent)."});
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(answer.Entry(CValue_Path("parameters/subfield_size"), true)->Double(),
                  c.refused ? 3.0 : QString::fromLatin1(c.typed).toDouble());
    }
}
