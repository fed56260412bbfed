/*
 * Draws a bar between two handles and turns mouse drags into a lower and an upper value. The
 * setters clamp the values, call the ValueChange hook, emit the signals and then redraw. Redrawing
 * paints into a pixmap that paintEvent merely copies, and it also computes the rectangles that
 * mousePressEvent tests. A drag runs from press to release, with m_active naming the part held and
 * m_nDragOffset the distance from the grabbed point to that part's edge.
 */
#include "korgui/CRangeSlider.h"

#include <algorithm>
#include <cstdint>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace TELV {

CRangeSlider::CRangeSlider(Qt::Orientation orientation, int lower, int upper, int min, int max, QWidget* parent,
                           const char* name)
    : QWidget(parent),
      m_orientation(orientation),
      m_nMin(min),
      m_nMax(max),
      m_nLower(lower),
      m_nUpper(upper),
      m_nMaxSpan(max - min + 1) {
    if (name) setObjectName(QString::fromLatin1(name));
    // Every redraw divides by max - min.
    if (m_nMin >= m_nMax) m_nMax = m_nMin + 1;
    if (m_nUpper > m_nMax) m_nUpper = m_nMax;
    if (m_nLower < m_nMin) m_nLower = m_nMin;
    // The handle size has to be known before the next calls, as both the widget's thickness and
    // the drawing are derived from it.
    m_nHandle = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Qt no longer clears the background, so the pixmap has to cover the whole widget;
    // RenderPrimitives fills it with white first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ApplyThickness();
    RenderPrimitives();
}

CRangeSlider::~CRangeSlider() = default;

void CRangeSlider::ApplyThickness() {
    if (m_orientation == Qt::Horizontal) setFixedHeight(m_nHandle);
    else setFixedWidth(m_nHandle);
}

QSize CRangeSlider::sizeHint() const {
    return m_orientation == Qt::Horizontal ? QSize(5 * m_nHandle, m_nHandle) : QSize(m_nHandle, 5 * m_nHandle);
}

// Two handles leave a track of length 0: the slider can still be drawn, but mouseMoveEvent then
// ignores drags.
QSize CRangeSlider::minimumSizeHint() const {
    return m_orientation == Qt::Horizontal ? QSize(2 * m_nHandle, m_nHandle) : QSize(m_nHandle, 2 * m_nHandle);
}

int CRangeSlider::Length() const {
    const QRect r = rect();
    return m_orientation == Qt::Horizontal ? r.right() - r.left() + 1 : r.bottom() - r.top() + 1;
}

void CRangeSlider::RenderPrimitives() {
    const int h = m_nHandle;
    const int length = Length();
    m_buffer = QPixmap(std::max(1, width()), std::max(1, height()));
    QPainter p(&m_buffer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(rect());

    // 64-bit products; a degenerate range (which the setters avoid) draws as
    // if it were one value wide instead of dividing by zero.
    const std::int64_t range = std::max<std::int64_t>(1, std::int64_t(m_nMax) - m_nMin);
    const std::int64_t track = std::int64_t(length) - 2 * h;
    // Positions run along the track between the handles. With length 220, handle 20, bounds 0..100
    // and values 25..75, the track is 180, the bar starts at 25 * 180 / 100 + 20 = 65 and is 135 -
    // 65 + 20 = 90 long. The handles sit outside the bar, at 45 and 155.
    m_nLowerPos = int((std::int64_t(m_nLower) - m_nMin) * track / range + h);
    m_nBarLength = int((std::int64_t(m_nUpper) - m_nMin) * track / range - m_nLowerPos + h);

    const bool horizontal = m_orientation == Qt::Horizontal;
    QStyle::State base = QStyle::State_None;
    if (isEnabled()) base |= QStyle::State_Enabled;
    if (horizontal) base |= QStyle::State_Horizontal;

    if (horizontal) {
        m_rcGroove = QRect(0, 0, width(), h);
        m_rcBar = QRect(m_nLowerPos, 0, m_nBarLength, h);
        m_rcLower = QRect(m_nLowerPos - h, 0, h, h);
        m_rcUpper = QRect(m_nLowerPos + m_nBarLength, 0, h, h);
    } else {
        m_rcGroove = QRect(0, 0, h, height());
        m_rcBar = QRect(0, m_nLowerPos, h, m_nBarLength);
        m_rcLower = QRect(0, m_nLowerPos - h, h, h);
        m_rcUpper = QRect(0, m_nLowerPos + m_nBarLength, h, h);
    }

    QStyleOptionFrame groove;
    groove.initFrom(this);
    groove.rect = m_rcGroove;
    groove.state = base | QStyle::State_Sunken;
    groove.lineWidth = 1;
    groove.frameShape = QFrame::Panel;
    style()->drawPrimitive(QStyle::PE_Frame, &groove, &p, this);

    // With equal values the bar has no length, and only the two handles are drawn.
    if (m_nBarLength > 0) {
        // The bar is a raised panel like a scroll bar's slider (the styles draw
        // CE_ScrollBarSlider only inside a whole scroll bar).
        QStyleOptionButton bar;
        bar.initFrom(this);
        bar.rect = m_rcBar;
        bar.state = base | (m_active == BAR ? QStyle::State_Sunken : QStyle::State_Raised);
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &bar, &p, this);
    }

    auto drawHandle = [&](const QRect& r, QStyle::PrimitiveElement arrow, bool down) {
        QStyleOptionButton bevel;
        bevel.initFrom(this);
        bevel.rect = r;
        bevel.state = base | (down ? QStyle::State_Sunken : QStyle::State_Raised);
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &bevel, &p, this);
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.state = base | (down ? QStyle::State_Sunken : QStyle::State_None);
        style()->drawPrimitive(arrow, &opt, &p, this);
    };
    // The arrows point inwards, from each handle towards the bar.
    drawHandle(m_rcLower, horizontal ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowDown,
               m_active == LOWER_HANDLE);
    drawHandle(m_rcUpper, horizontal ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowUp,
               m_active == UPPER_HANDLE);
}

// Renders at once instead of waiting for the paint event, so that the hit rectangles match the new
// values straight away.
void CRangeSlider::Redraw() {
    RenderPrimitives();
    update();
}

void CRangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_buffer);
}

void CRangeSlider::resizeEvent(QResizeEvent*) {
    ApplyThickness();
    Redraw();
}

// A hidden slider may never see the mouse release, so the drag ends here.
void CRangeSlider::hideEvent(QHideEvent*) { m_active = NONE; }

void CRangeSlider::SetRange(int nLower, int nUpper) {
    bool lowerChanged = nLower != m_nLower;
    bool upperChanged = nUpper != m_nUpper;
    // Without the null range, equal values are spread by one. In bounds 0..10, (4,4) becomes 4..5,
    // while (10,10) becomes 9..10 because there is no room above.
    if (!m_bNullRange && nLower == nUpper) {
        if (nLower != m_nMin && nUpper == m_nMax) {
            --nLower;
            lowerChanged = true;
        } else {
            ++nUpper;
            upperChanged = true;
        }
    }
    if (!lowerChanged && !upperChanged) return;
    m_nLower = std::max(nLower, m_nMin);
    m_nUpper = std::min(nUpper, m_nMax);
    // The span counts both ends, and the upper value wins. If the span is 10 and SetMaxValue has
    // since raised the maximum to 20, SetRange(0, 20) gives 11..20.
    if (m_nUpper - m_nLower + 1 > m_nMaxSpan) m_nLower = m_nUpper - m_nMaxSpan + 1;
    // Crossed values collapse to an empty range whose upper is one below its lower: (8,3) becomes
    // 8..7.
    if (m_nUpper - m_nLower + 1 < 0) m_nUpper = m_nLower - 1;
    ValueChange();
    emit ValueChanged(m_nLower, m_nUpper);
    if (lowerChanged) emit LowerChanged(m_nLower);
    if (upperChanged) emit UpperChanged(m_nUpper);
    Redraw();
}

// Sets new bounds and the largest span, then pulls in an upper value above the maximum and a lower
// one below the minimum. RangeChange() runs in any case, the value signals only if one of the two
// was clamped.
void CRangeSlider::SetBound(int nMin, int nMax) {
    m_nMaxSpan = nMax - nMin + 1;
    // Equal bounds cannot be drawn: like the constructor, one value is added.
    if (nMin >= nMax) nMax = nMin + 1;
    m_nMin = nMin;
    m_nMax = nMax;
    bool upperChanged = false, lowerChanged = false;
    if (m_nUpper > m_nMax) {
        m_nUpper = m_nMax;
        upperChanged = true;
    }
    if (m_nLower < m_nMin) {
        m_nLower = m_nMin;
        lowerChanged = true;
    }
    RangeChange();
    if (lowerChanged || upperChanged) {
        ValueChange();
        emit ValueChanged(m_nLower, m_nUpper);
        if (lowerChanged) emit LowerChanged(m_nLower);
        if (upperChanged) emit UpperChanged(m_nUpper);
    }
    Redraw();
}

// The lower value cannot pass the upper one: with upper 7, a request for 9 gives 6, or 7 if the
// null range is enabled. The signals go out whenever the request differs from the current value,
// even if clamping leads back to it.
void CRangeSlider::SetLower(int v) {
    if (v == m_nLower) return;
    if (v < m_nMin) m_nLower = m_nMin;
    else if (v >= m_nUpper) m_nLower = m_bNullRange ? m_nUpper : m_nUpper - 1;
    else m_nLower = v;
    if (m_nUpper - m_nLower + 1 > m_nMaxSpan) m_nLower = m_nUpper - m_nMaxSpan + 1;
    if (m_nUpper - m_nLower + 1 < 0) m_nLower = m_nUpper + 1;
    ValueChange();
    emit ValueChanged(m_nLower, m_nUpper);
    emit LowerChanged(m_nLower);
    Redraw();
}

void CRangeSlider::SetUpper(int v) {
    if (v == m_nUpper) return;
    if (v > m_nMax) m_nUpper = m_nMax;
    else if (v <= m_nLower) m_nUpper = m_bNullRange ? m_nLower : m_nLower + 1;
    else m_nUpper = v;
    // Here the upper value itself gives way to the span, so the handle that was not moved stays
    // put: lower 0 and span 10 stop it at 9.
    if (m_nUpper - m_nLower + 1 > m_nMaxSpan) m_nUpper = m_nLower + m_nMaxSpan - 1;
    if (m_nUpper - m_nLower + 1 < 0) m_nUpper = m_nLower - 1;
    ValueChange();
    emit ValueChanged(m_nLower, m_nUpper);
    emit UpperChanged(m_nUpper);
    Redraw();
}

void CRangeSlider::Move(int d) {
    if (d == 0) return;
    // A move that would cross a bound is refused whole.
    if (std::int64_t(m_nUpper) + d <= m_nMax && std::int64_t(m_nLower) + d >= m_nMin) {
        m_nLower += d;
        m_nUpper += d;
    }
    ValueChange();
    emit ValueChanged(m_nLower, m_nUpper);
    emit LowerChanged(m_nLower);
    emit UpperChanged(m_nUpper);
    Redraw();
}

void CRangeSlider::EnableNullRange(bool enable) {
    m_bNullRange = enable;
    // Switching the null range off while both values are equal makes SetRange spread them; in
    // other cases it finds nothing changed and returns.
    SetRange(m_nLower, m_nUpper);
}

// These store the bound alone (no clamping, no signal). A value that would
// leave no room between the bounds moves the other bound one value away, so
// that no redraw or drag divides by zero.
void CRangeSlider::SetMinValue(int val) {
    m_nMin = val;
    if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
}

void CRangeSlider::SetMaxValue(int val) {
    m_nMax = val;
    if (m_nMax <= m_nMin) m_nMin = m_nMax - 1;
}

int CRangeSlider::Along(const QPointF& pos) const {
    return m_orientation == Qt::Horizontal ? int(pos.x()) : int(pos.y());
}

void CRangeSlider::mousePressEvent(QMouseEvent* e) {
    if (!e || e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    const int along = Along(e->position());
    if (m_rcBar.contains(p)) {
        m_active = BAR;
        // Remembering where the part was grabbed keeps it from jumping to the pointer on the first
        // move. Bar and lower handle measure from the bar's start, the upper handle from its end.
        m_nDragOffset = along - m_nLowerPos;
    } else if (m_rcLower.contains(p)) {
        m_active = LOWER_HANDLE;
        m_nDragOffset = along - m_nLowerPos;
    } else if (m_rcUpper.contains(p)) {
        m_active = UPPER_HANDLE;
        m_nDragOffset = along - m_nLowerPos - m_nBarLength;
    }
    Redraw();
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!isVisible()) {
        m_active = NONE;
        return;
    }
    if (m_active == NONE) return;
    const int track = Length() - 2 * m_nHandle;
    if (track <= 0 || m_nMax <= m_nMin) return;  // nothing to map a position onto
    const float scale = float(track) / float(m_nMax - m_nMin);
    // Inverts the formula in RenderPrimitives. The extra pixel makes up for its rounding down:
    // with track 180 and bounds 0..100, value 24 is drawn at 43 (from 43.2), and 43 / 1.8 would
    // cut to 23, whereas 44 / 1.8 gives 24.
    const float value = float(Along(e->position()) - m_nDragOffset - m_nHandle + 1) / scale + float(m_nMin);
    // Converting a float beyond the range of int is undefined, and the limits of 2e9 fit into a
    // 32-bit int.
    const int v = int(std::clamp(value, -2.0e9f, 2.0e9f));
    switch (m_active) {
        case LOWER_HANDLE: SetLower(v); break;
        case UPPER_HANDLE: SetUpper(v); break;
        // For the bar, v is the new lower value, so the difference is the distance to move both.
        case BAR: Move(v - m_nLower); break;
        case NONE: break;
    }
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (m_active == NONE) return;
    // Applies the release position as a last move before the drag ends; the redraw then shows the
    // part raised again.
    mouseMoveEvent(e);
    m_active = NONE;
    Redraw();
}

} // namespace TELV
