/*
 * Turns mouse drags, scrolling and keys into an integer within a range and paints the wheel at the
 * matching angle. Input is first brought into the range, by wrapping or by stopping at the ends,
 * and then goes through one setter that stores the value, repaints and decides whether to emit. A
 * drag is measured from the position and value saved at the press, so the press has to come before
 * moves count. With tracking off, the value still changes during the drag and only the signal
 * waits for the release.
 */
#include "wigpak_brickshade/Editors/CThumbWheel.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

namespace Kalo {

CThumbWheel::CThumbWheel(QWidget* parent, const char* name) : QFrame(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Accepts focus by tabbing, clicking and scrolling; without focus the key handler would get no
    // events.
    setFocusPolicy(Qt::WheelFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// With a range of 0..99, setMinValue(150) gives 150..150, and setMaxValue(-5) in the next method
// gives -5..-5.
void CThumbWheel::setMinValue(int minimum) { setRange(minimum, std::max(minimum, m_nMax)); }

void CThumbWheel::setMaxValue(int maximum) { setRange(std::min(m_nMin, maximum), maximum); }

void CThumbWheel::setRange(int minimum, int maximum) {
    // Both ends are stored before the value is adjusted, so a slot called by valueChanged already
    // sees the new range. Reversed ends collapse onto the minimum: (10, 5) becomes 10..10.
    m_nMin = minimum;
    m_nMax = std::max(minimum, maximum);
    // A value outside the new range goes to the nearer end, never wraps.
    SetValueInternal(std::clamp(m_nValue, m_nMin, m_nMax), true);
    update();
}

void CThumbWheel::setOrientation(Qt::Orientation orientation) {
    m_eOrientation = orientation;
    // The wheel stretches along its axis and keeps its thickness. This replaces a size policy the
    // caller set earlier.
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                                : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    updateGeometry();
    update();
}

QSize CThumbWheel::sizeHint() const {
    return m_eOrientation == Qt::Horizontal ? QSize(120, 20) : QSize(20, 120);
}

QSize CThumbWheel::minimumSizeHint() const {
    return m_eOrientation == Qt::Horizontal ? QSize(30, 10) : QSize(10, 30);
}

// Works in long long because drag results and the size of the range can exceed an int. With
// wrapping on 0..359, 370 becomes 10 and -5 becomes 355; without it they become 359 and 0.
int CThumbWheel::Bounded(long long value) const {
    if (value >= m_nMin && value <= m_nMax) return static_cast<int>(value);
    if (!m_bWraps) return value < m_nMin ? m_nMin : m_nMax;
    const long long span = static_cast<long long>(m_nMax) - m_nMin + 1;
    long long offset = (value - m_nMin) % span;
    // The remainder of a negative number is negative or zero in C++, so it is shifted into
    // 0..span-1.
    if (offset < 0) offset += span;
    return static_cast<int>(m_nMin + offset);
}

void CThumbWheel::setValue(int value) { SetValueInternal(Bounded(value), true); }

// Expects a value already within the range. The early return also ends the loop when a slot on
// valueChanged sets the same value again.
void CThumbWheel::SetValueInternal(int value, bool notify) {
    if (value == m_nValue) return;
    m_nValue = value;
    update();
    if (notify) emit valueChanged(m_nValue);
}

// Screen y grows downwards, so it is negated to make an upward drag raise the value.
int CThumbWheel::Along(const QPoint& pos) const { return m_eOrientation == Qt::Horizontal ? pos.x() : -pos.y(); }

// At least 1, because DragValue divides by it even when the widget has no room.
int CThumbWheel::Length() const {
    return std::max(1, m_eOrientation == Qt::Horizontal ? contentsRect().width() : contentsRect().height());
}

// The result may lie outside the range, so the caller passes it through Bounded. On a 180-pixel
// wheel with range 0..359 a pixel is worth 2, so 10 pixels from a press at 355 give 375, which
// becomes 15 with wrapping and 359 without.
long long CThumbWheel::DragValue(int pixels) const {
    // The whole length of the wheel turns it through the whole range.
    const double perPixel = (static_cast<double>(m_nMax) - m_nMin + 1) / Length();
    return m_nPressValue + static_cast<long long>(std::lround(pixels * perPixel));
}

void CThumbWheel::mousePressEvent(QMouseEvent* event) {
    emit SignalMousePressed();
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_nPressAlong = Along(event->position().toPoint());
        // Read after the press signal, so a value set by a slot on that signal becomes the start
        // of the drag.
        m_nPressValue = m_nValue;
    }
    event->accept();
}

void CThumbWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging) return;
    // Computed from the press each time rather than from the last move, so rounding errors do not
    // add up.
    SetValueInternal(Bounded(DragValue(Along(event->position().toPoint()) - m_nPressAlong)), m_bTracking);
    event->accept();
}

void CThumbWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (m_bDragging && event->button() == Qt::LeftButton) {
        m_bDragging = false;
        // Makes up for the signals held back during the drag; a drag that ends on its starting
        // value emits nothing.
        if (!m_bTracking && m_nValue != m_nPressValue) emit valueChanged(m_nValue);
    }
    emit SignalMouseReleased();
    event->accept();
}

void CThumbWheel::wheelEvent(QWheelEvent* event) {
    // A horizontal wheel prefers sideways scrolling and falls back to the vertical delta. Only the
    // sign counts, so an event moves the value by one step however large its delta.
    const int delta = m_eOrientation == Qt::Horizontal && event->angleDelta().x() != 0 ? event->angleDelta().x()
                                                                                        : event->angleDelta().y();
    if (delta > 0) StepUp();
    if (delta < 0) StepDown();
    event->accept();
}

void CThumbWheel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        StepUp();
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        StepDown();
        break;
    case Qt::Key_PageUp:
        // Goes through setValue, so at 95 in 0..99 this gives 99, or 5 with wrapping.
        setValue(m_nValue + 10);
        break;
    case Qt::Key_PageDown:
        setValue(m_nValue - 10);
        break;
    default:
        // Leaves unhandled keys to the base class, so that they can travel on to the parent
        // widget.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CThumbWheel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect r = contentsRect().adjusted(1, 1, -1, -1);
    if (r.width() <= 0 || r.height() <= 0) return;
    const bool horizontal = m_eOrientation == Qt::Horizontal;
    const QColor base = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Button);

    // The wheel's body: lit in the middle, dark towards the edges, as a
    // cylinder seen from the side.
    QLinearGradient shade(horizontal ? QPointF(r.left(), 0) : QPointF(0, r.top()),
                          horizontal ? QPointF(r.right(), 0) : QPointF(0, r.bottom()));
    shade.setColorAt(0.0, base.darker(190));
    shade.setColorAt(0.5, base.lighter(125));
    shade.setColorAt(1.0, base.darker(190));
    p.fillRect(r, shade);

    // Grooves every 10 degrees of the wheel's turn, projected onto the body;
    // the wheel turns once over its range.
    const double span = static_cast<double>(m_nMax) - m_nMin + 1;
    // Zero at the minimum and one step short of a full circle at the maximum, so wrapping from one
    // end to the other looks like a single further step.
    const double turn = (m_nValue - m_nMin) / span * 2.0 * M_PI;
    const double half = (horizontal ? r.width() : r.height()) / 2.0;
    const double centre = horizontal ? r.center().x() + 0.5 : r.center().y() + 0.5;
    const QColor groove = palette().color(QPalette::WindowText);
    const QColor edge = base.lighter(150);
    for (int k = 0; k < 36; ++k) {
        const double a = k * M_PI / 18.0 - turn;
        const double c = std::cos(a);
        if (c <= 0.05) continue;  // the back of the wheel
        const double s = std::sin(a);
        // The sine crowds the grooves towards the edges: with half = 60 and no turn they lie at 0,
        // 10 and 21 pixels from the centre, but at 56 and 59 near the rim.
        const int at = static_cast<int>(std::lround(centre + s * half));
        p.setPen(groove);
        if (horizontal) {
            p.drawLine(at, r.top() + 1, at, r.bottom() - 1);
            p.setPen(edge);
            if (at + 1 <= r.right()) p.drawLine(at + 1, r.top() + 1, at + 1, r.bottom() - 1);
        } else {
            p.drawLine(r.left() + 1, at, r.right() - 1, at);
            p.setPen(edge);
            if (at + 1 <= r.bottom()) p.drawLine(r.left() + 1, at + 1, r.right() - 1, at + 1);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // The outline of a drawn rectangle reaches one pixel beyond its width and height, hence
        // the smaller size.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

}  // namespace Kalo
