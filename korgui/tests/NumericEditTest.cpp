// The range control, the double spin box (stepping, texts, validation, keys,
// wheel) and the double line edit, driven by QTest key and wheel events, and
// a screenshot of the numeric edits.
#include <gtest/gtest.h>

#include <cfloat>

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "KorguiTestUtil.h"
#include "korgui/CDoubleLineEdit.h"
#include "korgui/CDoubleSpinBox.h"
#include "korgui/CRangeControl.h"

using namespace TELV;

namespace {

class CCountingControl : public CRangeControl {
public:
    using CRangeControl::CRangeControl;
    int values = 0, ranges = 0, steps = 0;
    using CRangeControl::prevValue;

protected:
    void valueChange() override { ++values; }
    void rangeChange() override { ++ranges; }
    void stepChange() override { ++steps; }
};

QStringList g_warnings;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings << text;
}

void Wheel(QWidget* w, int delta) {
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(RangeControl, BoundsStepsAndHooks) {
    CCountingControl c;
    EXPECT_EQ(c.minValue(), 0);
    EXPECT_EQ(c.maxValue(), 99);
    EXPECT_EQ(c.lineStep(), 1);
    EXPECT_EQ(c.pageStep(), 10);
    EXPECT_EQ(c.prevValue(), -1);
    c.addPage();
    EXPECT_EQ(c.value(), 10);
    c.setValue(500);
    EXPECT_EQ(c.value(), 99);
    EXPECT_EQ(c.values, 2);
    c.setValue(99);
    EXPECT_EQ(c.values, 2);  // unchanged: no hook
    c.subtractLine();
    EXPECT_EQ(c.value(), 98);
    EXPECT_EQ(c.prevValue(), 99);
    // Lowering the maximum moves the value: range hook, then value hook.
    c.setMaxValue(50);
    EXPECT_EQ(c.value(), 50);
    EXPECT_EQ(c.ranges, 1);
    EXPECT_EQ(c.values, 4);
    c.setRange(0, 50);
    EXPECT_EQ(c.ranges, 1);
    c.setMinValue(70);
    EXPECT_EQ(c.minValue(), 70);
    EXPECT_EQ(c.maxValue(), 70);
    EXPECT_EQ(c.value(), 70);

    // setSteps compares the arguments before taking absolute values.
    CCountingControl s(0, 10, -1, 10, 20);
    EXPECT_EQ(s.lineStep(), 1);
    EXPECT_EQ(s.value(), 10);
    EXPECT_EQ(s.prevValue(), -1);
    s.setSteps(-1, 10);
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(s.lineStep(), 1);
    s.setSteps(1, 10);
    EXPECT_EQ(s.steps, 1);

    // A minimum above the maximum is reported and both take the minimum.
    g_warnings.clear();
    QtMessageHandler old = qInstallMessageHandler(CollectWarnings);
    s.setRange(5, 3);
    qInstallMessageHandler(old);
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_EQ(g_warnings[0], "CRangeControl::setRange: minValue 5.000000 > maxValue 3.000000");
    EXPECT_EQ(s.minValue(), 5);
    EXPECT_EQ(s.maxValue(), 5);
    EXPECT_EQ(s.value(), 5);
}

TEST(DoubleSpinBox, ChildrenAndStepsToExactZero) {
    CDoubleSpinBox box(-1, 1, 0.1);
    EXPECT_NE(box.findChild<QLineEdit*>("LineEdit_DoubleSpinbox"), nullptr);
    EXPECT_NE(box.findChild<QWidget*>("SpinWidget"), nullptr);
    EXPECT_NE(box.findChild<QValidator*>("DoubleValidator"), nullptr);
    EXPECT_EQ(box.validator(), box.findChild<QValidator*>("DoubleValidator"));
    EXPECT_EQ(box.value(), -1);
    EXPECT_EQ(box.text(), "-1");
    QSignalSpy numbers(&box, qOverload<double>(&CDoubleSpinBox::valueChanged));
    QSignalSpy texts(&box, qOverload<const QString&>(&CDoubleSpinBox::valueChanged));
    for (int i = 0; i < 10; ++i) box.stepUp();
    EXPECT_EQ(box.value(), 0.0);
    EXPECT_EQ(box.text(), "0");
    box.stepUp();
    EXPECT_EQ(box.text(), "0.1");
    EXPECT_EQ(numbers.last()[0].toDouble(), box.value());
    EXPECT_EQ(texts.last()[0].toString(), "0.1");
    EXPECT_EQ(numbers.count(), texts.count());

    CDoubleSpinBox def;
    def.setValue(1e-17);
    EXPECT_EQ(def.value(), 0.0);
    EXPECT_EQ(def.text(), "0");
    def.setValue(1e-15);
    EXPECT_EQ(def.text(), "1e-15");
    def.setValue(1234567);
    EXPECT_EQ(def.value(), 99);  // bounded, not refused
    def.setMaxValue(1e7);
    def.setValue(1234567);
    EXPECT_EQ(def.text(), "1.23457e+06");
}

TEST(DoubleSpinBox, WrappingAndButtons) {
    CDoubleSpinBox box(0, 10, 1);
    box.setValue(10);
    QSignalSpy numbers(&box, qOverload<double>(&CDoubleSpinBox::valueChanged));
    box.stepUp();
    EXPECT_EQ(box.value(), 10);
    EXPECT_EQ(numbers.count(), 0);
    EXPECT_FALSE(box.spinWidget()->isUpEnabled());
    EXPECT_TRUE(box.spinWidget()->isDownEnabled());
    box.setWrapping(true);
    EXPECT_TRUE(box.spinWidget()->isUpEnabled());
    box.stepUp();
    EXPECT_EQ(box.value(), 0);
    box.stepDown();
    EXPECT_EQ(box.value(), 10);
    box.setWrapping(false);
    box.setEnabled(false);
    EXPECT_FALSE(box.spinWidget()->isDownEnabled());
    EXPECT_FALSE(box.lineEdit()->isEnabled());
    box.setEnabled(true);
    // Clicking the down button steps down.
    box.resize(120, 30);
    box.show();
    QTest::mouseClick(box.spinWidget()->downButton(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 9);
    EXPECT_EQ(box.downRect(), box.spinWidget()->downButton()->geometry());
    EXPECT_EQ(box.buttonSymbols(), CDoubleSpinBox::UpDownArrows);
    box.setButtonSymbols(CDoubleSpinBox::PlusMinus);
    EXPECT_EQ(box.buttonSymbols(), CDoubleSpinBox::PlusMinus);
    EXPECT_EQ(box.spinWidget()->upButton()->text(), "+");
    box.setButtonSymbols(static_cast<CDoubleSpinBox::ButtonSymbols>(7));
    EXPECT_EQ(box.buttonSymbols(), CDoubleSpinBox::PlusMinus);
}

TEST(DoubleSpinBox, SpecialTextPrefixAndSuffix) {
    CDoubleSpinBox box(0, 10, 0.5);
    box.setSpecialValueText("auto");
    box.setPrefix("$ ");
    box.setSuffix(" kg");
    EXPECT_EQ(box.text(), "auto");
    EXPECT_EQ(box.prefix(), "$ ");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.text(), "auto");
    box.setValue(2.5);
    EXPECT_EQ(box.text(), "$ 2.5 kg");
    EXPECT_EQ(box.cleanText(), "2.5");
    // Replace the number, press Return: the clean text is converted.
    box.lineEdit()->setSelection(2, 3);
    QTest::keyClicks(box.lineEdit(), "3");
    EXPECT_EQ(box.text(), "$ 3 kg");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.value(), 3);
    box.selectAll();
    EXPECT_EQ(box.lineEdit()->selectedText(), "3");

    // With a prefix or suffix, a beginning of the special text is intermediate
    // input and the whole word acceptable.
    int pos = 0;
    QString typed = "au";
    EXPECT_EQ(box.lineEdit()->validator()->validate(typed, pos), QValidator::Intermediate);
    typed = "auto";
    EXPECT_EQ(box.lineEdit()->validator()->validate(typed, pos), QValidator::Acceptable);
    typed = "xyz";  // never refused as a key: the field keeps it and holds no value
    EXPECT_EQ(box.lineEdit()->validator()->validate(typed, pos), QValidator::Intermediate);
    typed = "$ 4 kg";
    EXPECT_EQ(box.lineEdit()->validator()->validate(typed, pos), QValidator::Acceptable);
    typed = "$ 40 kg";
    EXPECT_EQ(box.lineEdit()->validator()->validate(typed, pos), QValidator::Intermediate);  // above the maximum
    box.lineEdit()->setText("auto");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.value(), 0);

    // Letters stay as typed; only the special text holds a value.
    CDoubleSpinBox plain(0, 10, 1);
    plain.setSpecialValueText("auto");
    plain.setValue(5);
    plain.lineEdit()->selectAll();
    QTest::keyClicks(plain.lineEdit(), "abc");
    EXPECT_EQ(plain.text(), "abc");
    EXPECT_FALSE(plain.HoldsValue());
    EXPECT_EQ(plain.value(), 5);
    plain.lineEdit()->selectAll();
    QTest::keyClicks(plain.lineEdit(), "auto");
    EXPECT_TRUE(plain.HoldsValue());
    // Without prefix and suffix the special text is acceptable too: Enter
    // on it is the line edit's Return and takes the minimum.
    typed = "auto";
    EXPECT_EQ(plain.lineEdit()->validator()->validate(typed, pos), QValidator::Acceptable);
    {
        QSignalSpy entered(plain.lineEdit(), &QLineEdit::returnPressed);
        QSignalSpy numbers(&plain, qOverload<double>(&CDoubleSpinBox::valueChanged));
        QTest::keyClick(plain.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(entered.count(), 1);
        ASSERT_EQ(numbers.count(), 1);
        EXPECT_EQ(numbers[0][0].toDouble(), 0.0);
        EXPECT_EQ(plain.text(), "auto");
        plain.setValue(5);
    }
    plain.lineEdit()->selectAll();
    QTest::keyClicks(plain.lineEdit(), "2.25");
    EXPECT_EQ(plain.text(), "2.25");  // decimals are intermediate input, never refused
    QTest::keyClick(plain.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(plain.value(), 2.25);
}

TEST(DoubleSpinBox, PendingEditsAndBadText) {
    CDoubleSpinBox box(-10, 10, 1);
    box.setValue(4);
    // A text that is no number of the range, committed by Tab or Enter,
    // stays as typed (the dialog's Ok refuses it); the value stays the last
    // one held.
    for (const char* partial : {"-", "1e", "", "-50", "12.5", "abc"}) {
        SCOPED_TRACE(partial);
        box.lineEdit()->setText(partial);
        QTest::keyClick(box.lineEdit(), Qt::Key_Tab);
        QTest::keyClick(box.lineEdit(), Qt::Key_Enter);
        EXPECT_EQ(box.text(), partial);
        EXPECT_FALSE(box.HoldsValue());
        EXPECT_EQ(box.value(), 4);
    }
    // Reading the value commits a pending edit.
    box.lineEdit()->setText("7");
    EXPECT_EQ(box.value(), 7);
    // setValue discards an uncommitted number.
    box.lineEdit()->setText("9");
    box.setValue(1);
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(box.text(), "1");
    // Stepping first commits the edit.
    box.lineEdit()->setText("5");
    box.stepDown();
    EXPECT_EQ(box.value(), 4);
    box.setValue(-10);
    // Changing the range redisplays and reports a moved value.
    QSignalSpy texts(&box, qOverload<const QString&>(&CDoubleSpinBox::valueChanged));
    box.setMinValue(-2);
    EXPECT_EQ(box.value(), -2);
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts[0][0].toString(), "-2");

    // A range change that clamps nothing leaves a pending text as typed:
    // "12" in 0..10, then the range widened to 0..20, is still "12" and
    // now a number the box takes.
    CDoubleSpinBox widened(0, 10, 1);
    widened.setValue(4);
    widened.lineEdit()->selectAll();
    QTest::keyClicks(widened.lineEdit(), "12");
    EXPECT_FALSE(widened.HoldsValue());
    widened.setMaxValue(20);
    EXPECT_EQ(widened.text(), "12");
    EXPECT_TRUE(widened.HoldsValue());
    EXPECT_EQ(widened.value(), 12);
}

TEST(DoubleSpinBox, KeysAndWheel) {
    CDoubleSpinBox box(0, 100, 2);
    box.setValue(10);
    QTest::keyClick(box.lineEdit(), Qt::Key_Up);
    EXPECT_EQ(box.value(), 12);
    QTest::keyClick(box.lineEdit(), Qt::Key_Down);
    QTest::keyClick(box.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(box.value(), 8);
    QTest::keyClick(box.lineEdit(), Qt::Key_PageUp);
    QTest::keyClick(box.lineEdit(), Qt::Key_PageDown);
    EXPECT_EQ(box.value(), 8);
    // Two notches away from the user: two line steps up.
    Wheel(&box, 120);
    Wheel(&box, 120);
    EXPECT_EQ(box.value(), 12);
    Wheel(&box, 240);
    EXPECT_EQ(box.value(), 16);
    Wheel(&box, -120);
    EXPECT_EQ(box.value(), 14);
    // Half notches add nothing, also when repeated.
    for (int i = 0; i < 4; ++i) Wheel(&box, 60);
    EXPECT_EQ(box.value(), 14);
    // The accumulator belongs to one spin box at a time.
    CDoubleSpinBox other(0, 100, 1);
    Wheel(&other, 120);
    EXPECT_EQ(other.value(), 1);
    Wheel(&box, 120);
    EXPECT_EQ(box.value(), 16);
}

TEST(DoubleLineEdit, ValuesTextsAndReturn) {
    CDoubleLineEdit edit(3.14159, 2);
    EXPECT_EQ(edit.text(), "3.14");
    EXPECT_EQ(edit.alignment(), Qt::AlignRight);
    EXPECT_EQ(edit.validator(), nullptr);  // keystrokes are never refused
    testing::internal::CaptureStdout();
    EXPECT_EQ(edit.Value(), 3.14);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3.14\n");
    EXPECT_EQ(edit.StoredValue(), 3.14);

    QStringList seen;
    QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString& t) { seen << t; });
    edit.clear();
    seen.clear();
    QTest::keyClicks(&edit, "2.5e1");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "25.00");
    EXPECT_EQ(edit.StoredValue(), 25);
    EXPECT_EQ(seen.last(), "2.5e1");  // the text as typed comes last

    for (const char* bad : {"abc", ""}) {
        SCOPED_TRACE(bad);
        edit.setText(bad);
        bool ok = true;
        edit.SetText(&ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(edit.text(), "25.00");
        EXPECT_EQ(edit.StoredValue(), 25);
    }
    edit.setText("abc");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "25.00");

    // Committing stores the typed number at full precision; the next commit
    // stores what is shown.
    edit.setText("1.23456");
    bool ok = false;
    edit.SetText(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(edit.StoredValue(), 1.23456);
    testing::internal::CaptureStdout();
    EXPECT_EQ(edit.Value(), 1.23);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.23\n");
    EXPECT_EQ(edit.StoredValue(), 1.23);

    // A null flag only rewrites the text and emits nothing of its own.
    edit.setText("77");
    seen.clear();
    edit.SetText(nullptr);
    EXPECT_EQ(edit.text(), "1.23");
    EXPECT_EQ(seen, QStringList({"1.23"}));

    CDoubleLineEdit tenth(0, 1);
    tenth.SetToDouble();
    EXPECT_EQ(tenth.text(), "14.4");
    CDoubleLineEdit plain;
    EXPECT_EQ(plain.text(), "0.00");
}

TEST(NumericScreenshot, TheNumericEdits) {
    QWidget panel;
    auto* form = new QFormLayout(&panel);
    auto* plain = new CDoubleSpinBox(0, 100, 0.5);
    plain->setValue(42.5);
    form->addRow("Spin box:", plain);
    auto* decorated = new CDoubleSpinBox(0, 1000, 1);
    decorated->setPrefix("$ ");
    decorated->setSuffix(" kg");
    decorated->setValue(250);
    form->addRow("Prefix and suffix:", decorated);
    auto* special = new CDoubleSpinBox(0, 10, 1);
    special->setSpecialValueText("auto");
    special->setButtonSymbols(CDoubleSpinBox::PlusMinus);
    form->addRow("Special text:", special);
    auto* disabled = new CDoubleSpinBox(0, 10, 1);
    disabled->setValue(3);
    disabled->setEnabled(false);
    form->addRow("Disabled:", disabled);
    form->addRow("Line edit:", new CDoubleLineEdit(3.14159, 3));
    panel.resize(360, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    korguitest::SaveScreenshot(panel, "numeric_edits");
    EXPECT_GE(plain->height(), plain->lineEdit()->sizeHint().height());
    EXPECT_GE(decorated->width(), decorated->sizeHint().width() / 2);
}
