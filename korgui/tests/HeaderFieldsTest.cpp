// The header-fields widget with its units, the colour button, the unit table
// and the one-line text edit; screenshots of the header form and the colour
// buttons.
#include <gtest/gtest.h>

#include <cfloat>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "KorguiTestUtil.h"
#include "korgui/CColorPushButton.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CNoNewLinesTextEdit.h"
#include "korgui/StUnit.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;
using korguitest::CScriptedAnswers;

namespace {

std::unique_ptr<CImage> Image3D() { return std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4, 4)); }
std::unique_ptr<CImage> Image2D() { return std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4)); }

std::string History(const CImage& image) {
    std::string text;
    CZarnHeaderTools::GetHistory(image, text);
    return text;
}

void AddFeatures(CImage& image) {
    CZarnHeaderTools::SetFeatures(image, "Volume", CValueDouble(3.0));
}

bool HasFeatures(const CImage& image) { return image.Attributes().HasEntry(CValue_Key("Features")); }

} // namespace

TEST(SpacingUnits, TableAndLookup) {
    ASSERT_EQ(c_nSpacingUnits, 4);
    EXPECT_EQ(c_aSpacingUnits[0].sName, "m");
    EXPECT_EQ(c_aSpacingUnits[3].sName, "nm");
    const StUnit& um = c_aSpacingUnits[2];
    EXPECT_TRUE(um(1e-6));
    EXPECT_FALSE(um(0.001));
    struct Case {
        double value;
        const char* unit;
    };
    for (const Case& c : {Case{0.05, "m"}, Case{0, "m"}, Case{-1, "m"}, Case{2e-9, "nm"}, Case{0.005, "mm"},
                          Case{5e-4, "um"}, Case{3.0, "m"}, Case{1e6, "m"}, Case{1e-12, "m"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FindUnit(c.value).sName, c.unit);
    }
}

TEST(NoNewLinesTextEdit, PastedLinesAreJoined) {
    CNoNewLinesTextEdit edit(nullptr, "edit");
    EXPECT_EQ(edit.objectName(), "edit");
    QApplication::clipboard()->setText("first line\nsecond\r\nthird");
    edit.paste();
    EXPECT_EQ(edit.toPlainText(), "first linesecondthird");
    edit.setPlainText("kept\ntext ");
    edit.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText("a\nb");
    edit.paste();
    EXPECT_EQ(edit.toPlainText(), "kepttext ab");
}

TEST(ColorPushButton, ColourTextAndChooser) {
    CColorPushButton button(QColor(10, 20, 30), nullptr, "colour");
    EXPECT_EQ(button.text(), "#0a141e");
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white));
    struct Case {
        QColor color;
        QColor text;
    };
    for (const Case& c : {Case{QColor::fromHsv(0, 0, 129), Qt::white}, Case{QColor::fromHsv(0, 0, 130), Qt::black},
                          Case{QColor(Qt::blue), Qt::black}, Case{QColor(Qt::black), Qt::white}}) {
        SCOPED_TRACE(c.color.name().toStdString());
        button.setColor(c.color);
        EXPECT_EQ(button.palette().color(QPalette::ButtonText), c.text);
        EXPECT_EQ(button.palette().color(QPalette::Button), c.color);
        EXPECT_EQ(button.text(), c.color.name());
    }
    button.setColor(QColor("#336699"));
    // The dialog opens on white whatever is shown; cancelling keeps the colour.
    QColor initial;
    QString title;
    CDialogHook::SetHandler([&](QDialog& dlg) {
        auto* chooser = qobject_cast<QColorDialog*>(&dlg);
        EXPECT_NE(chooser, nullptr);
        if (!chooser) return int(QDialog::Rejected);
        initial = chooser->currentColor();
        title = chooser->windowTitle();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(initial, QColor(Qt::white));
    EXPECT_EQ(title, "Choose color");
    EXPECT_EQ(button.color(), QColor("#336699"));
    EXPECT_EQ(button.text(), "#336699");
    CDialogHook::SetHandler([&](QDialog& dlg) {
        auto* chooser = qobject_cast<QColorDialog*>(&dlg);
        chooser->setCurrentColor(QColor("#ff8000"));
        chooser->accept();
        return chooser->result();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    CDialogHook::ClearHandler();
    EXPECT_EQ(button.color(), QColor("#ff8000"));
    EXPECT_EQ(button.text(), "#ff8000");

    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    for (const char* name : {"#ffffff", "#000000", "#1e90ff", "#ffd700", "#808080"})
        row->addWidget(new CColorPushButton(QColor(name)));
    auto* disabled = new CColorPushButton(QColor("#2e8b57"));
    disabled->setEnabled(false);
    row->addWidget(disabled);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    korguitest::SaveScreenshot(panel, "color_buttons");
}

TEST(HeaderFields, NewWidget) {
    CHeaderFieldsWidget w;
    EXPECT_EQ(w.objectName(), "CHeaderFieldsWidget");
    EXPECT_EQ(w.windowTitle(), "Header Fields");
    EXPECT_EQ(w.groupBox1->title(), "Spacing");
    EXPECT_EQ(w.groupBox2->title(), "Description");
    EXPECT_EQ(w.comboUnit->currentText(), "um");
    EXPECT_EQ(w.comboUnit->count(), 4);
    EXPECT_EQ(w.UnitIndex(), 2);
    EXPECT_TRUE(w.xSpacingLine->text().isEmpty());
    EXPECT_FALSE(w.HasSpacing());
    for (const char* name : {"groupBox1", "textLabel1", "xSpacingLine", "textLabel1_3", "ySpacingLine",
                             "textLabel1_3_2", "zSpacingLine", "comboUnit", "groupBox2", "textLabel2", "creatorLine",
                             "textLabel2_2", "descriptionText", "textLabel2_2_2", "historyText"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(w.findChild<QLabel*>("textLabel2_2_2")->text(), "History:");
    EXPECT_EQ(w.size(), QSize(577, 579).expandedTo(w.minimumSizeHint()));
    CHeaderFieldsWidget named(nullptr, "header");
    EXPECT_EQ(named.objectName(), "header");
}

TEST(HeaderFields, ReadShowsFittingUnits) {
    CHeaderFieldsWidget w3;
    auto img3 = Image3D();
    CZarnHeaderTools::SetSpacing(*img3, 5e-6, 5e-6, 1e-5);
    CZarnHeaderTools::SetCreator(*img3, "scanner");
    CZarnHeaderTools::ReplaceHistory(*img3, "load(a.pexa)");
    CZarnHeaderTools::SetDescription(*img3, "foam sample");
    w3.ReadAttributesFromImage(*img3);
    EXPECT_EQ(w3.comboUnit->currentText(), "um");
    EXPECT_EQ(w3.xSpacingLine->text(), "5");
    EXPECT_EQ(w3.ySpacingLine->text(), "5");
    EXPECT_EQ(w3.zSpacingLine->text(), "10");
    EXPECT_EQ(w3.creatorLine->text(), "scanner");
    EXPECT_EQ(w3.historyText->toPlainText(), "load(a.pexa)");
    EXPECT_EQ(w3.descriptionText->toPlainText(), "foam sample");
    EXPECT_TRUE(w3.zSpacingLine->isEnabled());

    CHeaderFieldsWidget w2;
    auto img2 = Image2D();
    CZarnHeaderTools::SetSpacing(*img2, 0.002, 0.003, 0);
    w2.ReadAttributesFromImage(*img2);
    EXPECT_EQ(w2.comboUnit->currentText(), "mm");
    EXPECT_EQ(w2.xSpacingLine->text(), "2");
    EXPECT_EQ(w2.ySpacingLine->text(), "3");
    EXPECT_FALSE(w2.zSpacingLine->isEnabled());

    // 0.05 m lies in no unit's range: shown in metres.
    CHeaderFieldsWidget wm;
    auto imgm = Image3D();
    CZarnHeaderTools::SetSpacing(*imgm, 0.05, 0.01, 0.02);
    wm.ReadAttributesFromImage(*imgm);
    EXPECT_EQ(wm.comboUnit->currentText(), "m");
    EXPECT_EQ(wm.xSpacingLine->text(), "0.05");

    // No spacing: "m" and one unit per axis (what Ok writes), attributes that
    // are missing keep the text.
    CHeaderFieldsWidget none;
    none.creatorLine->setText("typed");
    none.ReadAttributesFromImage(*Image3D());
    EXPECT_EQ(none.comboUnit->currentText(), "m");
    EXPECT_FALSE(none.HasSpacing());
    EXPECT_EQ(none.creatorLine->text(), "typed");
    EXPECT_EQ(none.xSpacingLine->text(), "1");
    EXPECT_EQ(none.ySpacingLine->text(), "1");
    EXPECT_EQ(none.zSpacingLine->text(), "1");
    CHeaderFieldsWidget flat;
    flat.ReadAttributesFromImage(CImage(IMAGE_GREY_8, CSize(4, 4)));
    EXPECT_EQ(flat.ySpacingLine->text(), "1");
    EXPECT_EQ(flat.zSpacingLine->text(), "");
    EXPECT_FALSE(flat.zSpacingLine->isEnabled());
}

TEST(HeaderFields, UnitChangesConvertTheShownValues) {
    CHeaderFieldsWidget w;
    w.xSpacingLine->setText("5");
    w.ySpacingLine->setText("0.5");
    w.comboUnit->setCurrentText("nm");
    w.onComboUnitTextChanged("nm");
    EXPECT_EQ(w.xSpacingLine->text(), "5000");
    EXPECT_EQ(w.ySpacingLine->text(), "500");
    EXPECT_EQ(w.zSpacingLine->text(), "");  // an empty field stays empty: Ok refuses it, it is no spacing of 0
    w.comboUnit->setCurrentText("um");
    w.onComboUnitTextChanged("um");
    EXPECT_EQ(w.xSpacingLine->text(), "5");
    // A unit that is no unit: refused, fields and index as they were.
    try {
        w.onComboUnitTextChanged("km");
        ADD_FAILURE() << "no exception";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Invalid unit selected.");
    }
    EXPECT_EQ(w.xSpacingLine->text(), "5");
    EXPECT_EQ(w.UnitIndex(), 2);
    // After SetUnit with an unknown name the index is -1; the next unit change
    // takes the shown numbers as they are.
    w.SetUnit("furlong");
    EXPECT_EQ(w.UnitIndex(), -1);
    w.onComboUnitTextChanged("mm");
    EXPECT_EQ(w.xSpacingLine->text(), "5");
    EXPECT_EQ(w.UnitIndex(), 1);
    // The user picks a unit from the list.
    w.show();
    w.comboUnit->setCurrentText("mm");
    w.comboUnit->setFocus();
    QTest::keyClick(w.comboUnit, Qt::Key_Down);  // mm -> um
    EXPECT_EQ(w.comboUnit->currentText(), "um");
    EXPECT_EQ(w.xSpacingLine->text(), "5000");
    // The fields keep what was typed, letters too (Ok refuses them), and a
    // unit change leaves a text that is no number alone.
    w.xSpacingLine->clear();
    QTest::keyClicks(w.xSpacingLine, "1x2");
    EXPECT_EQ(w.xSpacingLine->text(), "1x2");
    w.comboUnit->setCurrentText("nm");
    w.onComboUnitTextChanged("nm");
    EXPECT_EQ(w.xSpacingLine->text(), "1x2");
}

TEST(HeaderFields, WritingRecordsSpacingChanges) {
    CScriptedAnswers answers;
    {
        // Unedited: true, no history entry.
        CHeaderFieldsWidget w;
        auto img = Image3D();
        CZarnHeaderTools::SetSpacing(*img, 5e-6, 5e-6, 5e-6);
        w.ReadAttributesFromImage(*img);
        EXPECT_TRUE(w.WriteAttributesToImage(*img));
        EXPECT_EQ(History(*img), "");
    }
    {
        // Only z changed: written, with its history entry.
        CHeaderFieldsWidget w;
        auto img = Image3D();
        CZarnHeaderTools::SetSpacing(*img, 5e-6, 5e-6, 5e-6);
        CZarnHeaderTools::ReplaceHistory(*img, "load(x)");
        w.ReadAttributesFromImage(*img);
        w.zSpacingLine->setText("7");
        w.creatorLine->setText("me");
        EXPECT_TRUE(w.WriteAttributesToImage(*img));
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*img, x, y, z));
        EXPECT_DOUBLE_EQ(z, 7e-6);
        EXPECT_EQ(History(*img), "load(x) ChangeSpacing((5e-06,5e-06,5e-06)->(5e-06,5e-06,7e-06))");
        std::string creator;
        CZarnHeaderTools::GetCreator(*img, creator);
        EXPECT_EQ(creator, "me");
    }
    {
        // A 2-D image lists two axes.
        CHeaderFieldsWidget w;
        auto img = Image2D();
        w.ReadAttributesFromImage(*img);
        w.xSpacingLine->setText("2");
        w.ySpacingLine->setText("3");
        EXPECT_TRUE(w.WriteAttributesToImage(*img));
        EXPECT_EQ(History(*img), "ChangeSpacing((1,1)->(2,3))");
    }
    // A negative spacing, 0 or an empty field, kept as typed in a form that
    // does not refuse it, is no spacing: the axis keeps its own.
    for (const char* text : {"-0.5", "0", "0.0", ""}) {
        SCOPED_TRACE(text);
        CHeaderFieldsWidget w;
        auto img = Image3D();
        CZarnHeaderTools::SetSpacing(*img, 5e-6, 5e-6, 5e-6);
        w.ReadAttributesFromImage(*img);
        w.ySpacingLine->setText(text);
        w.zSpacingLine->setText("6");
        EXPECT_TRUE(w.WriteAttributesToImage(*img));
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*img, x, y, z));
        EXPECT_DOUBLE_EQ(y, 5e-6);
        EXPECT_DOUBLE_EQ(z, 6e-6);
    }
    EXPECT_TRUE(answers.seen.empty());
}

TEST(HeaderFields, FeaturesAreDroppedOnlyWhenTheUserAgrees) {
    CScriptedAnswers answers({"No", "Yes"});
    CHeaderFieldsWidget w;
    auto img = Image3D();
    AddFeatures(*img);
    w.ReadAttributesFromImage(*img);
    w.xSpacingLine->setText("2");
    w.ySpacingLine->setText("2");
    w.zSpacingLine->setText("2");
    w.historyText->setPlainText("typed history");
    EXPECT_FALSE(w.WriteAttributesToImage(*img));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Remove computed features?");
    EXPECT_EQ(answers.seen[0].text,
              "The pixel spacing was changed, but the image contains features based on the old values.\n\nUpdate "
              "spacing and remove all features?");
    EXPECT_TRUE(HasFeatures(*img));
    double x = 0;
    EXPECT_FALSE(CZarnHeaderTools::GetSpacing(*img, x));
    EXPECT_EQ(History(*img), "typed history");  // written before the question

    EXPECT_TRUE(w.WriteAttributesToImage(*img));
    EXPECT_FALSE(HasFeatures(*img));
    EXPECT_EQ(History(*img), "typed history ChangeSpacing((1,1,1)->(2,2,2))");
}

TEST(HeaderFields, BadFieldTextKeepsTheRememberedSpacing) {
    CScriptedAnswers answers;
    CHeaderFieldsWidget w;
    auto img = Image3D();
    CZarnHeaderTools::SetSpacing(*img, 5e-6, 6e-6, 7e-6);
    w.ReadAttributesFromImage(*img);
    w.ySpacingLine->setText("-");  // the validator lets it through; it is no number
    EXPECT_TRUE(w.WriteAttributesToImage(*img));
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*img, x, y, z));
    EXPECT_DOUBLE_EQ(y, 6e-6);
    EXPECT_EQ(History(*img), "");
    // Without a remembered spacing a bad field gives one unit.
    CHeaderFieldsWidget fresh;
    auto other = Image3D();
    fresh.ReadAttributesFromImage(*other);
    fresh.xSpacingLine->setText("3");
    fresh.ySpacingLine->setText("");
    fresh.zSpacingLine->setText("3");
    EXPECT_TRUE(fresh.WriteAttributesToImage(*other));
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*other, x, y, z));
    EXPECT_EQ(y, 1.0);
}

TEST(HeaderFields, ProposedSpacingAndOneLineFields) {
    CHeaderFieldsWidget w;
    w.SetSpacings(1, 1, 1);
    EXPECT_EQ(w.comboUnit->currentText(), "m");
    EXPECT_EQ(w.xSpacingLine->text(), "1");
    EXPECT_EQ(w.zSpacingLine->text(), "1");
    auto img = Image3D();
    CZarnHeaderTools::SetSpacing(*img, 1, 1, 1);
    EXPECT_TRUE(w.WriteAttributesToImage(*img));
    EXPECT_EQ(History(*img), "");
    w.SetSpacings(1.23456789012, 2e-6, 3);
    EXPECT_EQ(w.xSpacingLine->text(), "1.23457");  // six digits written, then rewritten with ten

    // Return and Enter do nothing in the description and history fields.
    w.show();
    w.descriptionText->setFocus();
    w.descriptionText->setPlainText("one");
    w.descriptionText->moveCursor(QTextCursor::End);
    QTest::keyClick(w.descriptionText, Qt::Key_Return);
    QTest::keyClick(w.descriptionText, Qt::Key_Enter);
    QTest::keyClicks(w.descriptionText, "two");
    EXPECT_EQ(w.descriptionText->toPlainText(), "onetwo");
    w.historyText->setPlainText("h");
    w.historyText->moveCursor(QTextCursor::End);
    QTest::keyClick(w.historyText, Qt::Key_Return);
    EXPECT_EQ(w.historyText->toPlainText(), "h");
}

TEST(HeaderFields, Screenshot) {
    CHeaderFieldsWidget w;
    auto img = Image3D();
    CZarnHeaderTools::SetSpacing(*img, 5e-6, 5e-6, 1e-5);
    CZarnHeaderTools::SetCreator(*img, "micro-CT scanner");
    CZarnHeaderTools::SetDescription(*img, "Aluminium foam, sample 3");
    CZarnHeaderTools::ReplaceHistory(*img, "load(foam.pexa) gaussian(sigma=1.5)");
    w.ReadAttributesFromImage(*img);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    korguitest::SaveScreenshot(w, "header_fields");
    EXPECT_GE(w.width(), 577);
}
