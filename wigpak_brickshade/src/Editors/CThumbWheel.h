// A thumb wheel: a knurled wheel turned with the mouse (drag, scroll) or the
// arrow keys to set an integer value within a range, optionally wrapping
// around from one end of the range to the other. The zoom wheel of the main
// view and the angle wheels of the clipping, lighting and view pages are
// thumb wheels.
//
//   auto* wheel = new Kalo::CThumbWheel(this, "XThumbWheel");
//   wheel->setMinValue(0); wheel->setMaxValue(359); wheel->setWrapsAround(true);
//   connect(wheel, &Kalo::CThumbWheel::valueChanged, this, &Page::SlotXRot);
//   connect(wheel, &Kalo::CThumbWheel::SignalMousePressed, this, &Page::SlotWidgetClicked);
//
// Every mouse press emits SignalMousePressed() and every release
// SignalMouseReleased(), whatever the button, so that a page can bracket a
// drag. Dragging over the whole length of the wheel turns it through its
// whole range; with tracking on (the default) valueChanged follows the drag,
// otherwise it comes once at the release.
#pragma once

#include <QtWidgets/QFrame>

namespace Kalo {

class CThumbWheel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool wrapsAround READ wrapsAround WRITE setWrapsAround)
    Q_PROPERTY(bool tracking READ tracking WRITE setTracking)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)

public:
    CThumbWheel(QWidget* parent = nullptr, const char* name = nullptr);

    int minValue() const { return m_nMin; }
    int maxValue() const { return m_nMax; }
    int value() const { return m_nValue; }
    bool wrapsAround() const { return m_bWraps; }
    bool tracking() const { return m_bTracking; }
    Qt::Orientation orientation() const { return m_eOrientation; }

    // A minimum above the maximum moves the maximum with it (and the other
    // way round); the value is brought into the new range.
    void setMinValue(int minimum);
    void setMaxValue(int maximum);
    void setRange(int minimum, int maximum);
    void setWrapsAround(bool wraps) { m_bWraps = wraps; }
    void setTracking(bool tracking) { m_bTracking = tracking; }
    void setOrientation(Qt::Orientation orientation);

    // One step up or down (the arrow keys), wrapping or stopping at the ends.
    void StepUp() { setValue(m_nValue + 1); }
    void StepDown() { setValue(m_nValue - 1); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Outside the range the value wraps around (with wrap-around on) or is
    // held at the nearer end. valueChanged only when the value changes.
    void setValue(int value);

signals:
    void valueChanged(int value);
    void SignalMousePressed();
    void SignalMouseReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int Bounded(long long value) const;
    int Along(const QPoint& pos) const;
    int Length() const;
    // The value a drag gives after moving `pixels` from the press.
    long long DragValue(int pixels) const;
    void SetValueInternal(int value, bool notify);

    int m_nMin = 0;
    int m_nMax = 99;
    int m_nValue = 0;
    bool m_bWraps = false;
    bool m_bTracking = true;
    Qt::Orientation m_eOrientation = Qt::Horizontal;

    bool m_bDragging = false;
    int m_nPressAlong = 0;
    int m_nPressValue = 0;
};

}  // namespace Kalo
