// The range slider, the spin-boxed range slider and the spin-box slider: the
// clamping rules and signal order of their tables, mouse drags through QTest,
// guards against equal bounds, and a screenshot of the family.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>

#include "KorguiTestUtil.h"
#include "korgui/CRangeSlider.h"
#include "korgui/CRangeSliderSpinboxed.h"
#include "korgui/CTypedFields.h"
#include "korgui/CSpinboxSlider.h"

using namespace TELV;

namespace {

// Records the hook and every signal of a range slider in order.
class CRecordingSlider : public CRangeSlider {
public:
    using CRangeSlider::CRangeSlider;
    // One entry per hook call or signal, in the order they arrive. Tests compare the whole list,
    // so an extra or missing emission fails as surely as a wrong value.
    QStringList log;
    // Called once the slider is in its starting state, so that setup signals stay out of the log.
    // The two overrides below log without it, because they are virtual calls and not connections.
    void Listen() {
        connect(this, &CRangeSlider::ValueChanged, this,
                [this](int l, int u) { log << QStringLiteral("V(%1,%2)").arg(l).arg(u); });
        connect(this, &CRangeSlider::LowerChanged, this, [this](int l) { log << QStringLiteral("L(%1)").arg(l); });
        connect(this, &CRangeSlider::UpperChanged, this, [this](int u) { log << QStringLiteral("U(%1)").arg(u); });
    }

protected:
    // The expected lists put "hook" before "V(...)": a subclass hears of a new value before the
    // connected receivers do.
    void ValueChange() override { log << "hook"; }
    void RangeChange() override { log << "range"; }
};

// Attaches a heap-allocated list to the widget and records its three signals there. The returned
// list is just an empty placeholder; the record is read through LogOf. A second call on the same
// widget would add a second list, and LogOf would then give the newer one.
QStringList Log(CRangeSliderSpinboxed& w) {
    auto* log = new QStringList;
    QObject::connect(&w, &CRangeSliderSpinboxed::SignalValueChanged, &w,
                     [log](int l, int u) { *log << QStringLiteral("V(%1,%2)").arg(l).arg(u); });
    QObject::connect(&w, &CRangeSliderSpinboxed::SignalLowerChanged, &w,
                     [log](int l) { *log << QStringLiteral("L(%1)").arg(l); });
    QObject::connect(&w, &CRangeSliderSpinboxed::SignalUpperChanged, &w,
                     [log](int u) { *log << QStringLiteral("U(%1)").arg(u); });
    // The list is freed together with the widget, so a reference obtained from LogOf must not
    // outlive it.
    QObject::connect(&w, &QObject::destroyed, [log] { delete log; });
    // The address travels as a plain integer in a dynamic property, which lets LogOf find the list
    // from the widget alone, without a global map or a registered pointer type.
    w.setProperty("logptr", QVariant::fromValue<qulonglong>(reinterpret_cast<qulonglong>(log)));
    return {};
}
// Needs an earlier Log on the same widget: without the property the conversion gives 0 and the
// reference would be bound to a null pointer.
QStringList& LogOf(CRangeSliderSpinboxed& w) {
    return *reinterpret_cast<QStringList*>(w.property("logptr").toULongLong());
}

} // namespace

TEST(RangeSlider, ConstructionClampsAndEmitsNothing) {
    CRecordingSlider s(Qt::Horizontal, 20, 50, 0, 100);
    EXPECT_EQ(s.Lower(), 20);
    EXPECT_EQ(s.Upper(), 50);
    EXPECT_TRUE(s.NullRangeEnabled());
    // The span counts values and not distance: 100 - 0 + 1 = 101. For the slider built with 5 and
    // 5 below, the same sum gives 1, although its maximum is then raised to 6.
    EXPECT_EQ(s.MaximumSpan(), 101);
    EXPECT_EQ(s.height(), s.HandleSize());
    EXPECT_EQ(s.sizeHint(), QSize(5 * s.HandleSize(), s.HandleSize()));
    EXPECT_EQ(s.minimumSizeHint(), QSize(2 * s.HandleSize(), s.HandleSize()));
    // Equal bounds are pulled apart by raising the maximum, so 5..5 becomes 5..6.
    CRangeSlider equal(Qt::Vertical, 5, 5, 5, 5);
    EXPECT_EQ(equal.Min(), 5);
    EXPECT_EQ(equal.Max(), 6);
    EXPECT_EQ(equal.MaximumSpan(), 1);
    EXPECT_EQ(equal.width(), equal.HandleSize());
    EXPECT_EQ(equal.sizeHint(), QSize(equal.HandleSize(), 5 * equal.HandleSize()));
    CRangeSlider outside(Qt::Horizontal, -5, 500, 0, 100);
    EXPECT_EQ(outside.Lower(), 0);
    EXPECT_EQ(outside.Upper(), 100);
}

// Each case starts from 20..50 in 0..100, performs one action and compares both ends and the exact
// log. A change reports the hook, the pair, then the lower and the upper end, leaving out an end
// that kept its value. Moves are the exception: a refused one still reports both unchanged ends.
TEST(RangeSlider, SetterTable) {
    struct Case {
        const char* name;
        // False turns the null range off before the action, so that lower and upper may no longer
        // be equal.
        bool nullRange;
        std::function<void(CRangeSlider&)> act;
        int lower, upper;
        QStringList log;
    };
    // With the null range off, equal ends are spread by one: 7,7 becomes 7,8, but 100,100 becomes
    // 99,100 because the upper end has no room left. A reversed pair keeps its lower end and puts
    // the upper one just below it, so 10,5 becomes 10,9. SetLower and SetUpper stop at the other
    // end and never push it.
    const std::vector<Case> cases = {
        {"same range", true, [](CRangeSlider& s) { s.SetRange(20, 50); }, 20, 50, {}},
        {"below min", true, [](CRangeSlider& s) { s.SetRange(-3, 50); }, 0, 50, {"hook", "V(0,50)", "L(0)"}},
        {"reversed", true, [](CRangeSlider& s) { s.SetRange(10, 5); }, 10, 9, {"hook", "V(10,9)", "L(10)", "U(9)"}},
        {"null off 7,7", false, [](CRangeSlider& s) { s.SetRange(7, 7); }, 7, 8, {"hook", "V(7,8)", "L(7)", "U(8)"}},
        {"null off 100,100", false, [](CRangeSlider& s) { s.SetRange(100, 100); }, 99, 100,
         {"hook", "V(99,100)", "L(99)", "U(100)"}},
        {"null off 20,20", false, [](CRangeSlider& s) { s.SetRange(20, 20); }, 20, 21, {"hook", "V(20,21)", "U(21)"}},
        {"lower above upper, null on", true, [](CRangeSlider& s) { s.SetLower(70); }, 50, 50, {"hook", "V(50,50)", "L(50)"}},
        {"lower above upper, null off", false, [](CRangeSlider& s) { s.SetLower(70); }, 49, 50,
         {"hook", "V(49,50)", "L(49)"}},
        {"lower same", true, [](CRangeSlider& s) { s.SetLower(20); }, 20, 50, {}},
        {"lower below min", true, [](CRangeSlider& s) { s.SetLower(-1); }, 0, 50, {"hook", "V(0,50)", "L(0)"}},
        {"upper below lower", true, [](CRangeSlider& s) { s.SetUpper(3); }, 20, 20, {"hook", "V(20,20)", "U(20)"}},
        {"upper above max", false, [](CRangeSlider& s) { s.SetUpper(300); }, 20, 100, {"hook", "V(20,100)", "U(100)"}},
        {"move", true, [](CRangeSlider& s) { s.Move(10); }, 30, 60, {"hook", "V(30,60)", "L(30)", "U(60)"}},
        {"move past max", true, [](CRangeSlider& s) { s.Move(51); }, 20, 50, {"hook", "V(20,50)", "L(20)", "U(50)"}},
        {"move 0", true, [](CRangeSlider& s) { s.Move(0); }, 20, 50, {}},
        {"bound cuts upper", true, [](CRangeSlider& s) { s.SetBound(0, 40); }, 20, 40,
         {"range", "hook", "V(20,40)", "U(40)"}},
        {"bound keeps both", true, [](CRangeSlider& s) { s.SetBound(-10, 60); }, 20, 50, {"range"}},
        {"max value then wide range", true,
         [](CRangeSlider& s) {
             // Raising the maximum leaves the maximum span at 101 values. The request 0..200 is
             // therefore shortened from below: 200 - 101 + 1 = 100, which gives 100..200.
             s.SetMaxValue(200);
             s.SetRange(0, 200);
         },
         100, 200, {"hook", "V(100,200)", "L(100)", "U(200)"}},
        {"null range off when equal", true,
         [](CRangeSlider& s) {
             // Equal ends are accepted while the null range is on. Switching it off afterwards has
             // to repair them at once, so the log shows a second hook and the upper end going from
             // 30 to 31.
             s.SetRange(30, 30);
             s.EnableNullRange(false);
         },
         30, 31, {"hook", "V(30,30)", "L(30)", "U(30)", "hook", "V(30,31)", "U(31)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingSlider s(Qt::Horizontal, 20, 50, 0, 100);
        s.resize(300, s.height());
        // Done before Listen and with the ends still at 20 and 50, so the switch itself has
        // nothing to repair and leaves no entry in the log.
        if (!c.nullRange) s.EnableNullRange(false);
        s.Listen();
        c.act(s);
        EXPECT_EQ(s.Lower(), c.lower);
        EXPECT_EQ(s.Upper(), c.upper);
        EXPECT_EQ(s.log, c.log);
    }
}

TEST(RangeSlider, EqualBoundsNeverReachADivision) {
    // Every path that sets the bounds keeps Max above Min, so redraws and
    // drags stay defined.
    CRangeSlider s(Qt::Horizontal, 0, 10, 0, 10);
    s.resize(200, s.height());
    s.show();
    // The new minimum meets the maximum of 10, and the next call puts the maximum below the
    // minimum. Just the order of the bounds is checked here, not which of them gives way.
    s.SetMinValue(10);
    EXPECT_LT(s.Min(), s.Max());
    s.SetMaxValue(-5);
    EXPECT_LT(s.Min(), s.Max());
    // Equal bounds through SetBound follow the constructor's rule: the minimum stays and the
    // maximum becomes 7 + 1 = 8.
    s.SetBound(7, 7);
    EXPECT_EQ(s.Min(), 7);
    EXPECT_EQ(s.Max(), 8);
    s.SetBound(9, 3);
    EXPECT_LT(s.Min(), s.Max());
    s.SetRange(9, 10);
    QTest::mousePress(&s, Qt::LeftButton, {}, s.UpperHandleRect().center());
    QTest::mouseMove(&s, QPoint(150, s.height() / 2));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(190, s.height() / 2));
    EXPECT_LE(s.Upper(), s.Max());
    // A slider squeezed below its two handles ignores drags.
    s.resize(2 * s.HandleSize(), s.height());
    QTest::mousePress(&s, Qt::LeftButton, {}, s.LowerHandleRect().center());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(1, 1));
}

TEST(RangeSlider, MouseDragsHandlesAndBar) {
    CRecordingSlider s(Qt::Horizontal, 20, 50, 0, 100);
    const int h = s.HandleSize();
    // The groove is the width without the two handles: 100 pixels for the 100 steps from 0 to 100.
    // The pixel positions in this test can therefore be read as values.
    s.resize(100 + 2 * h, h);  // one pixel per value
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    s.Listen();
    // The lower handle lies left of its value and the upper one right of it. That shifts the bar
    // by one handle width and the upper handle by the same amount, so the two handles never
    // overlap, even when both values are equal.
    EXPECT_EQ(s.BarRect(), QRect(20 + h, 0, 30, h));
    EXPECT_EQ(s.LowerHandleRect(), QRect(20, 0, h, h));
    EXPECT_EQ(s.UpperHandleRect(), QRect(50 + h, 0, h, h));

    // The free groove beside the handles: nothing changes.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(90 + h, h / 2));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(95 + h, h / 2));
    EXPECT_TRUE(s.log.isEmpty());

    // Upper handle to the right end of the groove.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(50 + h + 1, h / 2));
    // The press was 1 pixel inside the handle, so the result is (80 + h + 1) - 1 - h + 1 = 81.
    QTest::mouseMove(&s, QPoint(80 + h + 1, h / 2));
    EXPECT_EQ(s.Upper(), 81);  // the mapping adds one pixel
    // The last pixel is at 99 + 2h, which maps to 99 + h. That is at or beyond the maximum and is
    // cut to 100, so the end of the range can be reached with the mouse.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(s.width() - 1, h / 2));
    EXPECT_EQ(s.Upper(), 100);
    EXPECT_EQ(s.log.last(), "U(100)");

    // Lower handle: the pointer keeps its offset inside the handle; the
    // mapping adds one pixel (value = (x - offset - h + 1) / scale + min).
    s.log.clear();
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(20 + 2, h / 2));
    // A drag by 10 pixels gives 20 + 10 + 1 = 31.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(30 + 2, h / 2));
    EXPECT_EQ(s.Lower(), 31);
    EXPECT_EQ(s.log, QStringList({"hook", "V(31,100)", "L(31)"}));

    // The bar moves the whole interval; a move past a bound is refused whole
    // but still reported.
    s.SetRange(20, 50);
    s.log.clear();
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(30 + h, h / 2));
    // Both ends shift by the 10 pixels and the extra one, so 20..50 becomes 31..61 and keeps its
    // length.
    QTest::mouseMove(&s, QPoint(40 + h, h / 2));
    EXPECT_EQ(s.Lower(), 31);
    EXPECT_EQ(s.Upper(), 61);
    EXPECT_EQ(s.log.mid(0, 4), QStringList({"hook", "V(31,61)", "L(31)", "U(61)"}));
    // The pointer is now 65 pixels from the press, which would put the upper end beyond 100. The
    // interval stays where it was and is not shortened against the bound.
    QTest::mouseMove(&s, QPoint(95 + h, h / 2));
    EXPECT_EQ(s.Lower(), 31);
    EXPECT_EQ(s.Upper(), 61);
    EXPECT_EQ(s.log.last(), "U(61)");
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(40 + h, h / 2));

    // A bar of zero length cannot be grabbed; its handles can.
    s.SetRange(40, 40);
    // The SetRange calls above are logged as well, so the log is emptied before the part under
    // test.
    s.log.clear();
    EXPECT_EQ(s.BarRect().width(), 0);
    QTest::mousePress(&s, Qt::LeftButton, {}, s.UpperHandleRect().center());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, s.UpperHandleRect().center() + QPoint(10, 0));
    EXPECT_EQ(s.Lower(), 40);
    EXPECT_GT(s.Upper(), 40);
    // Other buttons do nothing.
    s.log.clear();
    QTest::mousePress(&s, Qt::RightButton, {}, s.LowerHandleRect().center());
    QTest::mouseRelease(&s, Qt::RightButton, {}, QPoint(2, h / 2));
    EXPECT_TRUE(s.log.isEmpty());
}

TEST(RangeSlider, VerticalSliderGrowsDownwards) {
    CRangeSlider s(Qt::Vertical, 0, 50, 0, 100);
    const int h = s.HandleSize();
    s.resize(h, 100 + 2 * h);
    s.show();
    EXPECT_EQ(s.BarRect(), QRect(0, h, h, 50));
    EXPECT_EQ(s.LowerHandleRect(), QRect(0, 0, h, h));
    // The press is 2 pixels inside the upper handle, which starts at 50 + h. The drag of 20 pixels
    // down gives 50 + 20 + 1 = 71, the same mapping as in the horizontal slider.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(h / 2, 50 + h + 2));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(h / 2, 70 + h + 2));
    EXPECT_EQ(s.Upper(), 71);
}

TEST(RangeSliderSpinboxed, PlainInstance) {
    CRangeSliderSpinboxed w(Qt::Horizontal, false, 0, 50, 0, 100);
    Log(w);
    // The trailing blank is part of the name. It shows up again in the refusal text checked below,
    // so both places must change together.
    EXPECT_EQ(w.SpinBox1()->objectName(), "spinbox1 ");
    EXPECT_EQ(w.SpinBox2()->objectName(), "spinbox2");
    EXPECT_EQ(w.RangeSlider()->objectName(), "rangeslider");
    EXPECT_EQ(w.SpinBox1()->value(), 0);
    EXPECT_EQ(w.SpinBox2()->value(), 50);
    EXPECT_EQ(w.RangeSlider()->Lower(), 0);
    EXPECT_EQ(w.RangeSlider()->Upper(), 50);
    EXPECT_EQ(w.RangeSlider()->Max(), 100);
    w.resize(400, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CRangeSlider* s = w.RangeSlider();
    // Drag the upper handle to the right end of the groove.
    QTest::mousePress(s, Qt::LeftButton, {}, s->UpperHandleRect().center());
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() - 1, s->height() / 2));
    EXPECT_EQ(w.GetUpper(), 100);
    EXPECT_EQ(w.SpinBox2()->value(), 100);
    EXPECT_TRUE(LogOf(w).contains("V(0,100)"));
    EXPECT_EQ(LogOf(w).last(), "U(100)");
    EXPECT_EQ(w.GetRange(), 100);

    // Typing into spin box 1 above spin box 2 with the null range off.
    w.SlotSetRange(20, 70);
    EXPECT_EQ(w.GetRange(), 50);
    w.SlotDisableNullRange();
    EXPECT_FALSE(w.NullRangeEnabled());
    QSpinBox* box = w.SpinBox1();
    box->setFocus();
    // With the old text selected, the first key replaces "20" instead of being added to it.
    box->selectAll();
    // The lower box allows up to a value below the upper end: "90" stays as
    // typed and holds no value (a dialog's Ok refuses it), the range stays
    // at what the last number typed ("9") set; nothing moves the upper end.
    QTest::keyClicks(box, "90");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), "90");
    // With the null range off, each box is limited by the other's value: at most 70 - 1 = 69 here,
    // and at least 9 + 1 = 10 for the second box. The "9" was applied as it was typed, while "90"
    // exceeds 69 and was not.
    EXPECT_EQ(box->maximum(), 69);
    EXPECT_EQ(w.GetLower(), 9);
    EXPECT_EQ(w.GetUpper(), 70);
    EXPECT_EQ(w.SpinBox2()->minimum(), 10);
    EXPECT_EQ(TypedFieldRefusal(w), "Parameter \"spinbox1 \" has invalid value 90.\nLower boundary is 0.\nUpper boundary is 69.");

    // Drag the bar: pair first, then lower, then upper.
    w.SlotSetRange(20, 40);
    LogOf(w).clear();
    QTest::mousePress(s, Qt::LeftButton, {}, s->BarRect().center());
    QTest::mouseMove(s, s->BarRect().center() + QPoint(30, 0));
    // How many values 30 pixels cover depends on the width the layout gives the slider, so this
    // checks the order of the signals and not their numbers.
    ASSERT_GE(LogOf(w).size(), 3);
    EXPECT_TRUE(LogOf(w)[0].startsWith("V("));
    EXPECT_TRUE(LogOf(w)[1].startsWith("L("));
    EXPECT_TRUE(LogOf(w)[2].startsWith("U("));
    QTest::mouseRelease(s, Qt::LeftButton, {}, s->BarRect().center());

    // Nothing for the current values.
    LogOf(w).clear();
    w.SlotSetRange(w.GetLower(), w.GetUpper());
    w.SlotSetLower(w.GetLower());
    w.SlotSetUpper(w.GetUpper());
    w.SlotSetMin(0);
    EXPECT_TRUE(LogOf(w).isEmpty());
}

TEST(RangeSliderSpinboxed, InvertedInstance) {
    CRangeSliderSpinboxed w(Qt::Vertical, true, 0, 100, 0, 100);
    Log(w);
    w.SlotSetRange(20, 70);
    EXPECT_EQ(w.RangeSlider()->Lower(), 30);
    EXPECT_EQ(w.RangeSlider()->Upper(), 80);
    EXPECT_EQ(w.SpinBox1()->value(), 70);
    EXPECT_EQ(w.SpinBox2()->value(), 20);
    EXPECT_EQ(w.GetLower(), 20);
    EXPECT_EQ(w.GetUpper(), 70);
    EXPECT_EQ(w.GetRange(), 50);
    EXPECT_EQ(LogOf(w).first(), "V(20,70)");
    // Moving the slider's lower handle changes the upper value.
    LogOf(w).clear();
    // The lower handle stands for the upper value, so 100 - 10 = 90 and the lower value stays at
    // 20.
    w.RangeSlider()->SetLower(10);
    EXPECT_EQ(LogOf(w), QStringList({"V(20,90)", "U(90)"}));
    EXPECT_EQ(w.SpinBox1()->value(), 90);
    // Bar moves report the pair, then upper, then lower.
    LogOf(w).clear();
    // The handles go from 10..80 to 15..85, which mirrors to the values 15..85. The slider reports
    // its lower handle first, and that arrives here as the upper value.
    w.RangeSlider()->Move(5);
    EXPECT_EQ(LogOf(w), QStringList({"V(15,85)", "U(85)", "L(15)"}));
    // The same values do nothing.
    LogOf(w).clear();
    w.SlotSetLower(15);
    w.SlotSetRange(15, 85);
    EXPECT_TRUE(LogOf(w).isEmpty());
    w.SlotSetLower(30);
    EXPECT_EQ(w.GetLower(), 30);
    EXPECT_EQ(w.RangeSlider()->Upper(), 70);
}

TEST(RangeSliderSpinboxed, BoundsKeepValuesInside) {
    CRangeSliderSpinboxed w(Qt::Horizontal, false, 0, 100, 0, 100);
    Log(w);
    w.SlotSetBound(10, 60);
    EXPECT_EQ(w.GetMin(), 10);
    EXPECT_EQ(w.GetMax(), 60);
    EXPECT_EQ(w.GetLower(), 10);
    EXPECT_EQ(w.GetUpper(), 60);
    EXPECT_EQ(w.SpinBox1()->value(), 10);
    EXPECT_EQ(w.SpinBox2()->value(), 60);
    // The inner slider counts from the minimum, so the bounds 10..60 appear there as 0..50. Its
    // positions must not be taken for values of the widget.
    EXPECT_EQ(w.RangeSlider()->Max(), 50);
    // The same bounds again still re-apply bounds and range.
    LogOf(w).clear();
    w.SlotSetRange(20, 30);
    w.SlotSetBound(10, 60);
    EXPECT_EQ(w.GetLower(), 20);
    EXPECT_EQ(w.GetUpper(), 30);
    // A new bound pulls a value along when it would end up outside: the upper value goes from 30
    // to 25, and the minimum of 22 then lifts the lower one from 20.
    w.SlotSetMax(25);
    EXPECT_EQ(w.GetUpper(), 25);
    EXPECT_EQ(w.SpinBox2()->value(), 25);
    w.SlotSetMin(22);
    EXPECT_EQ(w.GetLower(), 22);
    EXPECT_EQ(w.SpinBox1()->value(), 22);
    // Equal or crossed bounds keep one value of room.
    w.SlotSetBound(5, 5);
    EXPECT_EQ(w.GetMin(), 5);
    EXPECT_EQ(w.GetMax(), 6);
    // Each single setter is given a bound on the wrong side of the other one, 2 under the minimum
    // of 5 and then 50 over the maximum. The outer bounds and those of the inner slider must both
    // stay apart.
    w.SlotSetMax(2);
    EXPECT_LT(w.GetMin(), w.GetMax());
    w.SlotSetMin(50);
    EXPECT_LT(w.GetMin(), w.GetMax());
    EXPECT_LT(w.RangeSlider()->Min(), w.RangeSlider()->Max());
    w.resize(300, 40);
    w.show();
    w.grab();  // draws with the repaired bounds
    // A constructor with lower above min places the handles at their values.
    CRangeSliderSpinboxed off(Qt::Horizontal, false, 30, 60, 10, 110);
    // Handle positions are value minus minimum: 30 - 10 = 20 and 60 - 10 = 50.
    EXPECT_EQ(off.RangeSlider()->Lower(), 20);
    EXPECT_EQ(off.RangeSlider()->Upper(), 50);
    EXPECT_EQ(off.GetLower(), 30);
    CRangeSliderSpinboxed defaults;
    EXPECT_EQ(defaults.GetLower(), 0);
    EXPECT_EQ(defaults.GetUpper(), 100);
    EXPECT_FALSE(defaults.Inverted());
    EXPECT_TRUE(CRangeSliderSpinboxed(true).Inverted());
}

TEST(SpinboxSlider, InvertedDragAndDoubleSignal) {
    // Inverted, with the value 30: the spin box shows 30 and the slider stands at 100 - 30 = 70.
    CSpinboxSlider w(0, 100, 1, 30, Qt::Horizontal, true);
    EXPECT_EQ(w.Slider()->objectName(), "slider");
    EXPECT_EQ(w.SpinBox()->objectName(), "spinbox");
    EXPECT_EQ(w.Slider()->value(), 70);
    EXPECT_EQ(w.SpinBox()->value(), 30);
    QSignalSpy values(&w, &CSpinboxSlider::SignalValueChanged);
    QSignalSpy moved(&w, &CSpinboxSlider::SignalSliderMoved);
    QSignalSpy pressed(&w, &CSpinboxSlider::SignalSliderPressed);
    QSignalSpy released(&w, &CSpinboxSlider::SignalSliderReleased);
    // Qt emits sliderMoved just while the slider is down, so the drag is played as press, position
    // and release. Setting the value directly would leave the moved count at 0.
    w.Slider()->setSliderDown(true);
    w.Slider()->setSliderPosition(60);
    w.Slider()->setSliderDown(false);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 40);
    EXPECT_EQ(w.SpinBox()->value(), 40);
    EXPECT_EQ(w.GetValue(), 40);
    // One drag step reports the value twice, both times as 100 - 60 = 40. Receivers must cope with
    // the repeat, and the change made through the spin box below also counts two.
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(values[0][0].toInt(), 40);
    EXPECT_EQ(values[1][0].toInt(), 40);
    // Typing into the spin box moves the slider.
    values.clear();
    w.SpinBox()->setValue(10);
    EXPECT_EQ(w.Slider()->value(), 90);
    EXPECT_EQ(values.count(), 2);
    // SlotSetValue emits once through the controls, nothing for the same value.
    values.clear();
    w.SlotSetValue(10);
    EXPECT_EQ(values.count(), 0);
    // One step value feeds both controls: the slider's page step and the spin box's single step.
    w.SlotSetStep(5);
    EXPECT_EQ(w.GetStep(), 5);
    EXPECT_EQ(w.Slider()->pageStep(), 5);
    EXPECT_EQ(w.SpinBox()->singleStep(), 5);
    w.SlotSetMaxValue(50);
    EXPECT_EQ(w.GetMaxValue(), 50);
    EXPECT_EQ(w.SpinBox()->maximum(), 50);
    CSpinboxSlider first(Qt::Vertical, true, false);
    EXPECT_EQ(first.GetMaxValue(), 100);
    EXPECT_EQ(first.Slider()->orientation(), Qt::Vertical);
}

TEST(RangeSliderScreenshot, TheSliderFamily) {
    QWidget panel;
    panel.setWindowTitle("Sliders");
    // The layout belongs to the panel and makes the added widgets its children. They are deleted
    // with the panel at the end of the test, so the bare new calls need no delete.
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(new QLabel("Range slider 20..50 of 0..100"));
    auto* plain = new CRangeSlider(Qt::Horizontal, 20, 50, 0, 100);
    layout->addWidget(plain);
    layout->addWidget(new QLabel("Spin-boxed range slider"));
    layout->addWidget(new CRangeSliderSpinboxed(Qt::Horizontal, false, 10, 80, 0, 100));
    layout->addWidget(new QLabel("Spin-box slider"));
    layout->addWidget(new CSpinboxSlider(0, 100, 1, 30, Qt::Horizontal, true, false));
    auto* row = new QHBoxLayout;
    row->addWidget(new CRangeSliderSpinboxed(Qt::Vertical, true, 0, 100, 0, 100));
    row->addWidget(new CSpinboxSlider(Qt::Vertical));
    layout->addLayout(row);
    panel.resize(420, 480);
    panel.show();
    // The layout has its final sizes once the window is exposed; the picture and the width check
    // below depend on that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    korguitest::SaveScreenshot(panel, "sliders");
    // The picture is not compared with anything. This checks that the layout stretched the slider
    // well beyond the width of its two handles.
    EXPECT_GT(plain->width(), 4 * plain->HandleSize());
}
