// The thumb wheel: range, wrap-around, valueChanged, and the press and
// release notifications of every mouse button.
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "wigpak_brickshade/Editors/CThumbWheel.h"

using Kalo::CThumbWheel;
using editortest::Firsts;

namespace {

class ThumbWheel : public editortest::App {};

// One setValue() call: start is set before the signal is watched, request after. The expected
// value is also the one signal argument, unless it equals start.
struct SetCase {
    const char* name;
    int min, max;
    bool wraps;
    int start, request;
    int expected;
};

TEST_F(ThumbWheel, SetValueWrapsOrClampsAndSignalsOnlyChanges) {
    // Wrapping counts whole ranges, both ends included. 0..359 has 360 values, so 725 - 2 * 360 =
    // 5; 0..360 has 361, so 361 becomes 0. In 10..19 the offset counts from the minimum: 21 - 10 =
    // 11, 11 mod 10 = 1, giving 11.
    const SetCase cases[] = {
        {"inside", 0, 359, true, 10, 200, 200},
        {"one past the end wraps to the start", 0, 359, true, 359, 360, 0},
        {"one below the start wraps to the end", 0, 359, true, 0, -1, 359},
        {"far past wraps by whole turns", 0, 359, true, 5, 725, 5},
        {"range 0..360 keeps 360", 0, 360, true, 0, 360, 360},
        {"range 0..360 wraps 361 to 0", 0, 360, true, 100, 361, 0},
        {"shifted range wraps into it", 10, 19, true, 12, 21, 11},
        {"without wrap held at the end", 0, 359, false, 10, 400, 359},
        {"without wrap held at the start", 0, 359, false, 10, -5, 0},
        {"same value", 0, 359, true, 42, 42, 42},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        CThumbWheel wheel;
        wheel.setRange(c.min, c.max);
        wheel.setWrapsAround(c.wraps);
        wheel.setValue(c.start);
        QSignalSpy changed(&wheel, &CThumbWheel::valueChanged);
        wheel.setValue(c.request);
        EXPECT_EQ(wheel.value(), c.expected);
        // The result is compared with start, not the request: 725 wraps back to the starting 5 and
        // must stay silent.
        const std::vector<int> expectedSignals =
            c.expected == c.start ? std::vector<int>{} : std::vector<int>{c.expected};
        EXPECT_EQ(Firsts<int>(changed), expectedSignals);
    }
}

TEST_F(ThumbWheel, NewRangeBringsTheValueInsideWithoutWrapping) {
    CThumbWheel wheel;
    wheel.setWrapsAround(true);
    wheel.setRange(0, 359);
    wheel.setValue(300);
    QSignalSpy changed(&wheel, &CThumbWheel::valueChanged);
    // The new maximum clamps even with wrapping on: 300 becomes 100, where wrapping into 0..100
    // would give 300 - 2 * 101 = 98.
    wheel.setMaxValue(100);
    EXPECT_EQ(wheel.value(), 100);
    wheel.setMinValue(200);  // a minimum above the maximum takes the maximum with it
    EXPECT_EQ(wheel.minValue(), 200);
    EXPECT_EQ(wheel.maxValue(), 200);
    EXPECT_EQ(Firsts<int>(changed), (std::vector<int>{100, 200}));
}

TEST_F(ThumbWheel, EveryButtonPressAndReleaseIsAnnounced) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        CThumbWheel wheel;
        wheel.resize(200, 20);
        QSignalSpy pressed(&wheel, &CThumbWheel::SignalMousePressed);
        QSignalSpy released(&wheel, &CThumbWheel::SignalMouseReleased);
        QSignalSpy changed(&wheel, &CThumbWheel::valueChanged);
        editortest::Press(&wheel, {50, 10}, button);
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(released.count(), 0);
        editortest::Release(&wheel, {50, 10}, button);
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(released.count(), 1);
        EXPECT_EQ(changed.count(), 0);  // a click without a drag turns nothing
    }
}

// One drag made of two equal moves. With tracking, a move that leaves the value alone sends
// nothing: from 300 without wrap, the first quarter turn already reaches 359, so the second adds
// no signal and changes is 1.
struct DragCase {
    const char* name;
    Qt::Orientation orientation;
    bool wraps;
    int start;
    double fraction;  // of the wheel's length, along the wheel (right or up)
    int expected;
    int changes;  // one per move that changes the value (tracking)
};

TEST_F(ThumbWheel, DraggingTurnsThroughTheRangeOverTheWheelsLength) {
    const DragCase cases[] = {
        {"a quarter to the right", Qt::Horizontal, true, 0, 0.25, 90, 2},
        {"a quarter to the left wraps", Qt::Horizontal, true, 0, -0.25, 270, 2},
        {"past the end wraps", Qt::Horizontal, true, 300, 0.5, 120, 2},
        {"past the end without wrap stops", Qt::Horizontal, false, 300, 0.5, 359, 1},
        {"vertical wheels turn upwards", Qt::Vertical, true, 0, 0.25, 90, 2},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        CThumbWheel wheel;
        wheel.setOrientation(c.orientation);
        wheel.resize(c.orientation == Qt::Horizontal ? QSize(364, 20) : QSize(20, 364));
        wheel.setRange(0, 359);
        wheel.setWrapsAround(c.wraps);
        wheel.setValue(c.start);
        // The fraction applies to the contents rectangle, so a frame around the wheel does not
        // shift the expected values. A full length turns through 360 values: half of it from 300
        // gives 480, which wraps to 120.
        const int length = c.orientation == Qt::Horizontal ? wheel.contentsRect().width() : wheel.contentsRect().height();
        const int pixels = static_cast<int>(std::lround(c.fraction * length));
        const QPoint from(c.orientation == Qt::Horizontal ? QPoint(182, 10) : QPoint(10, 182));
        // Widget y grows downwards, so turning a vertical wheel up means subtracting.
        const QPoint to = c.orientation == Qt::Horizontal ? from + QPoint(pixels, 0) : from - QPoint(0, pixels);
        QSignalSpy changed(&wheel, &CThumbWheel::valueChanged);
        editortest::Press(&wheel, from);
        editortest::Move(&wheel, (from + to) / 2);
        editortest::Move(&wheel, to);
        editortest::Release(&wheel, to);
        // The drag is rounded to whole pixels, hence the tolerance of one.
        EXPECT_NEAR(wheel.value(), c.expected, 1);
        // The next check takes back() of the signals, which must not be done on an empty list.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(Firsts<int>(changed).back(), wheel.value());
        EXPECT_EQ(changed.count(), c.changes);
    }
}

TEST_F(ThumbWheel, WithoutTrackingTheValueIsSentOnceAtTheRelease) {
    CThumbWheel wheel;
    wheel.resize(364, 20);
    wheel.setRange(0, 359);
    wheel.setTracking(false);
    QSignalSpy changed(&wheel, &CThumbWheel::valueChanged);
    editortest::Press(&wheel, {100, 10});
    editortest::Move(&wheel, {150, 10});
    editortest::Move(&wheel, {190, 10});
    EXPECT_EQ(changed.count(), 0);
    // The value already follows the mouse; only the signal is held back until the release.
    EXPECT_GT(wheel.value(), 0);
    editortest::Release(&wheel, {190, 10});
    EXPECT_EQ(Firsts<int>(changed), std::vector<int>{wheel.value()});
}

TEST_F(ThumbWheel, KeysAndScrollingStepAndWrap) {
    CThumbWheel wheel;
    wheel.setRange(0, 359);
    wheel.setWrapsAround(true);
    wheel.setValue(359);
    QTest::keyClick(&wheel, Qt::Key_Right);
    EXPECT_EQ(wheel.value(), 0);
    QTest::keyClick(&wheel, Qt::Key_Left);
    EXPECT_EQ(wheel.value(), 359);
    QTest::keyClick(&wheel, Qt::Key_PageUp);
    // A page step is 10: 359 + 10 = 369, which wraps to 9.
    EXPECT_EQ(wheel.value(), 9);
    // An angle delta of -120 is one notch towards the user and steps the value down by one.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&wheel, &down);
    EXPECT_EQ(wheel.value(), 8);
}

TEST_F(ThumbWheel, Screenshot) {
    QWidget page;
    page.resize(260, 80);
    // Both wheels are declared after their parent, so they are destroyed first and leave its child
    // list. In the opposite order page would delete objects that live on the stack.
    CThumbWheel a(&page, "horizontal");
    a.setGeometry(10, 10, 240, 20);
    a.setRange(0, 359);
    a.setValue(30);
    CThumbWheel b(&page, "turned");
    b.setGeometry(10, 45, 240, 20);
    b.setRange(0, 359);
    b.setValue(200);
    const QImage shot = page.grab().toImage();
    editortest::Screenshot(page, "thumbwheel");
    // Turned wheels look different: the grooves move with the value.
    EXPECT_NE(shot.copy(10, 10, 240, 20), shot.copy(10, 45, 240, 20));
}

}  // namespace
