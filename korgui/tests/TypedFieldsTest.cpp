// Numeric fields that keep what was typed, and the check of a dialog's Ok:
// every text a field cannot hold stays in the field, Ok refuses it with the
// field's range and the dialog stays open; a number of the range is taken
// exactly.
#include <gtest/gtest.h>

#include <cfloat>

#include <QtGui/QDoubleValidator>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "KorguiTestUtil.h"
#include "korgui/CDoubleSpinBox.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CTypedFields.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;
using korguitest::CScriptedAnswers;

namespace {

// A dialog whose Ok runs the check, as the workbench's dialogs do.
class CCheckedDialog : public QDialog {
public:
    void accept() override {
        if (AcceptTypedFields(*this)) QDialog::accept();
    }
};

// Types the text over the field's text key by key, as a user does (into the
// line edit: the workbench's floating-point spin box gets its keys there).
void TypeOver(QWidget* field, QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

struct StForm {
    CCheckedDialog dialog;
    CTypedSpinBox* size = nullptr;
    CDoubleSpinBox* centre = nullptr;
    QLineEdit* grey = nullptr;
    CTypedSpinBox* odd = nullptr;
    StForm() {
        auto* form = new QFormLayout(&dialog);
        size = new CTypedSpinBox(&dialog);
        size->setRange(1, 1280);
        size->setValue(3);
        form->addRow(QStringLiteral("Size:"), size);
        centre = new CDoubleSpinBox(0.0, 10.0, 1.0, &dialog);
        centre->setValue(2);
        form->addRow(QStringLiteral("Centre:"), centre);
        grey = new QLineEdit(QStringLiteral("7"), &dialog);
        grey->setValidator(new TKeepTyped<QIntValidator>(0, 255, grey));
        grey->setProperty("caption", QStringLiteral("Grey value"));
        form->addRow(grey);
        // Odd sizes: the steps count from the minimum.
        odd = new CTypedSpinBox(&dialog);
        odd->setRange(1, 99);
        odd->setSingleStep(2);
        odd->setValue(1);
        form->addRow(QStringLiteral("Odd:"), odd);
        dialog.show();
    }
};

}  // namespace

TEST(TypedFields, EveryTextIsKeptAndRefusedWithTheRange) {
    const char* const texts[] = {"12.5", "-5", "0", "", "abc", "99999999999", "1281"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        StForm f;
        TypeOver(f.size, f.size->findChild<QLineEdit*>(), QString::fromLatin1(text));
        EXPECT_EQ(f.size->text(), text);
        // Leaving the field and pressing Enter keep it too.
        QTest::keyClick(f.size, Qt::Key_Enter);
        f.centre->setFocus();
        QTest::keyClick(f.size, Qt::Key_Tab);
        EXPECT_EQ(f.size->text(), text);
        EXPECT_FALSE(f.size->HoldsValue());

        CScriptedAnswers answers({"Ok"});
        f.dialog.accept();
        EXPECT_TRUE(f.dialog.isVisible());
        EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Invalid Input");
        EXPECT_EQ(answers.seen[0].text, QStringLiteral("Parameter \"Size\" has invalid value %1.\n"
                                                       "Lower boundary is 1.\nUpper boundary is 1280.")
                                            .arg(QString::fromLatin1(text)));
        EXPECT_EQ(f.size->text(), text);
    }
}

TEST(TypedFields, EachKindOfFieldNamesItsRangeAndANumberOfTheRangeIsTaken) {
    struct StCase {
        const char* field;
        const char* text;
        const char* message;  // empty: accepted
    };
    const StCase cases[] = {
        {"centre", "-0.5", "Parameter \"Centre\" has invalid value -0.5.\nLower boundary is 0.\nUpper boundary is 10."},
        {"centre", "10.5", "Parameter \"Centre\" has invalid value 10.5.\nLower boundary is 0.\nUpper boundary is 10."},
        {"centre", "x", "Parameter \"Centre\" has invalid value x.\nLower boundary is 0.\nUpper boundary is 10."},
        {"grey", "256", "Parameter \"Grey value\" has invalid value 256.\nLower boundary is 0.\nUpper boundary is 255."},
        {"grey", "-1", "Parameter \"Grey value\" has invalid value -1.\nLower boundary is 0.\nUpper boundary is 255."},
        {"odd", "4", "Parameter \"Odd\" has invalid value 4.\nLower boundary is 1.\nUpper boundary is 99.\nStep size is 2."},
        {"centre", "7.25", ""},
        {"grey", "255", ""},
        {"size", "1280", ""},
        {"odd", "3", ""},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        StForm f;
        const QString text = QString::fromLatin1(c.text);
        if (std::string(c.field) == "centre") TypeOver(f.centre->lineEdit(), f.centre->lineEdit(), text);
        else if (std::string(c.field) == "grey") TypeOver(f.grey, f.grey, text);
        else if (std::string(c.field) == "odd") TypeOver(f.odd, f.odd->findChild<QLineEdit*>(), text);
        else TypeOver(f.size, f.size->findChild<QLineEdit*>(), text);
        EXPECT_EQ(TypedFieldRefusal(f.dialog), QString::fromLatin1(c.message));
        CScriptedAnswers answers({"Ok"});
        f.dialog.accept();
        EXPECT_EQ(f.dialog.isVisible(), *c.message != '\0');
        if (*c.message) continue;
        EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(answers.seen.empty());
        if (std::string(c.field) == "centre") {
            EXPECT_EQ(f.centre->value(), 7.25);
        }
        if (std::string(c.field) == "size") {
            EXPECT_EQ(f.size->value(), 1280);
        }
        if (std::string(c.field) == "odd") {
            EXPECT_EQ(f.odd->value(), 3);
        }
    }
    // A hidden or disabled field is not asked, and Ok takes the dialog.
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        StForm f;
        TypeOver(f.size, f.size->findChild<QLineEdit*>(), QStringLiteral("0"));
        TypeOver(f.grey, f.grey, QStringLiteral("256"));
        for (QWidget* field : {static_cast<QWidget*>(f.size), static_cast<QWidget*>(f.grey)}) {
            if (hide) field->hide();
            else field->setEnabled(false);
        }
        EXPECT_EQ(f.grey->text(), "256");
        EXPECT_TRUE(TypedFieldRefusal(f.dialog).isEmpty());
        CScriptedAnswers answers;
        f.dialog.accept();
        EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(answers.seen.empty());
    }
    // No field's check fixes a text up (a plain integer or floating-point
    // check would make "-05" "-5").
    StForm f;
    CHeaderFieldsWidget header;
    const QValidator* const checks[] = {f.grey->validator(), f.centre->validator(), header.xSpacingLine->validator()};
    for (const QValidator* check : checks) {
        ASSERT_NE(check, nullptr);
        SCOPED_TRACE(check->metaObject()->className());
        for (const char* text : {"-05", "007", "1.50"}) {
            QString typed = QString::fromLatin1(text);
            check->fixup(typed);
            EXPECT_EQ(typed, text);
        }
    }
}

// The header fields of the image in a checked dialog, shown.
static CHeaderFieldsWidget* ShowHeader(CCheckedDialog& dialog, const CImage& image) {
    auto* layout = new QFormLayout(&dialog);
    auto* header = new CHeaderFieldsWidget(&dialog, "header");
    layout->addRow(header);
    header->ReadAttributesFromImage(image);
    dialog.show();
    return header;
}

TEST(TypedFields, HeaderSpacingIsGreaterThanZeroAndRefusesWhatItCannotHold) {
    CImage image(IMAGE_GREY_8, CSize(4, 4, 4));
    CZarnHeaderTools::SetSpacing(image, 1e-6, 1e-6, 1e-6);
    CCheckedDialog dialog;
    CHeaderFieldsWidget* header = ShowHeader(dialog, image);
    // Refused with the range, the text kept: a spacing is greater than 0, and
    // an empty field where a spacing was shown is none.
    for (const char* text : {"-0.5", "abc", "-", "0", "0.000", ""}) {
        SCOPED_TRACE(text);
        TypeOver(header->ySpacingLine, header->ySpacingLine, QString::fromLatin1(text));
        EXPECT_EQ(header->ySpacingLine->text(), text);
        CScriptedAnswers answers({"Ok"});
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text,
                  QStringLiteral("Parameter \"Spacing y\" has invalid value %1.\nLower boundary is 0 (not included).").arg(text));
        EXPECT_EQ(header->ySpacingLine->text(), text);
    }
    // A spacing of the range is taken.
    for (const char* text : {"0.5", "1e-9"}) {
        SCOPED_TRACE(text);
        TypeOver(header->ySpacingLine, header->ySpacingLine, QString::fromLatin1(text));
        CScriptedAnswers answers;
        dialog.setResult(0);
        dialog.show();
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(answers.seen.empty());
    }
    // An image without a spacing shows one unit per axis, what Ok writes, so
    // that its description can be edited alone; an emptied field is refused
    // there too.
    CImage bare(IMAGE_GREY_8, CSize(4, 4, 4));
    CCheckedDialog plain;
    CHeaderFieldsWidget* fresh = ShowHeader(plain, bare);
    EXPECT_TRUE(TypedFieldRefusal(plain).isEmpty());
    TypeOver(fresh->zSpacingLine, fresh->zSpacingLine, QString());
    EXPECT_EQ(TypedFieldRefusal(plain),
              QStringLiteral("Parameter \"Spacing z\" has invalid value .\nLower boundary is 0 (not included)."));
}

// A dialog accepted once and shown again: an Ok that refuses is no
// acceptance, through the dialog hook as through exec().
TEST(TypedFields, ARefusalAfterAnEarlierAcceptanceIsNoAcceptance) {
    StForm f;
    {
        CScriptedAnswers answers({"Ok"});
        f.dialog.setWindowTitle("form");
        f.dialog.hide();
        QPushButton* ok = new QPushButton(QStringLiteral("Ok"), &f.dialog);
        QObject::connect(ok, &QPushButton::clicked, &f.dialog, &QDialog::accept);
        EXPECT_EQ(CDialogHook::Exec(f.dialog), QDialog::Accepted);
    }
    TypeOver(f.size, f.size->findChild<QLineEdit*>(), QStringLiteral("0"));
    CScriptedAnswers answers({"Ok", "Ok"});  // the dialog's Ok, then the refusal's
    EXPECT_EQ(CDialogHook::Exec(f.dialog), QDialog::Rejected);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1].title, "Invalid Input");
}
