/*
 * Turns mouse gestures into changes of the current channel's point list, and samples all four
 * lists into the byte table that SignalChange hands out. A left press stores the selected index
 * and the neighbouring points, moves shift the selected point between those neighbours, and the
 * release samples and emits. Points are kept relative to the plot's top left corner with y counted
 * downwards; WidgetPos maps them back for picking and drawing.
 */
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace Kalo {

// The table has four bytes for each of 256 densities, hence 1024. Nothing can be connected yet
// when Reset emits here, so an owner has to read m_Table itself for the first curves.
CTransferFuncWidget::CTransferFuncWidget(QWidget* parent, const char* name)
    : CFuncWidget(parent, name), m_Table(1024, 0), m_Pixmap(size()) {
    setCursor(Qt::PointingHandCursor);
    Reset();
}

void CTransferFuncWidget::Reset() {
    m_Function.Reset();
    update();
    // Must come before the signal: receivers get a pointer to m_Table, not a copy.
    UpdateTable();
    emit SignalChange(&m_Table);
}

void CTransferFuncWidget::UpdateTable() { m_Function.Sample(m_Table); }

void CTransferFuncWidget::SetCtrlPoint(const TCtrlPoint& point, int channel) {
    setEnabled(false);
    try {
        m_Function.Add(point, channel);
    } catch (...) {
        setEnabled(true);
        throw;
    }
    setEnabled(true);
}

void CTransferFuncWidget::SetChannelMode(int channel) {
    m_Function.SetCurrent(channel);
    update();
}

void CTransferFuncWidget::SetCtrlPoints(const CTransferFunction& function) {
    // The assignment also brings over the other function's current channel, so the one being
    // edited is saved and put back.
    const int current = m_Function.Current();
    m_Function = function;
    m_Function.SetCurrent(current);
    m_nSelected = -1;
}

// A point exactly at column q counts for neither side. With points at plot columns 0, 100 and 255
// in a plot 256 wide, column 150 gives 100 and 255, column 100 gives 0 and 255.
void CTransferFuncWidget::FindSegment(int q) {
    m_SegStart = QPoint(m_PlotRect.left(), m_PlotRect.bottom());
    m_SegEnd = QPoint(m_PlotRect.right(), m_PlotRect.top());
    for (const TCtrlPoint& p : m_Function.CurrentPoints()) {
        const QPoint w = WidgetPos(p);
        if (w.x() >= m_SegStart.x() && w.x() < q) m_SegStart = w;
        if (w.x() <= m_SegEnd.x() && w.x() > q) m_SegEnd = w;
    }
}

int CTransferFuncWidget::PointIndexAt(const QPoint& pos) const {
    const int r = static_cast<int>(m_nPickRadius);
    const TCtrlPoints& points = m_Function.CurrentPoints();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPoint w = WidgetPos(points[i]);
        if (pos.x() >= w.x() - r && pos.x() <= w.x() + r + 3 && pos.y() >= w.y() - r && pos.y() <= w.y() + r + 3)
            return static_cast<int>(i);
    }
    return -1;
}

// The cross product divided by the length is the distance to the line through both ends. From
// (10,10) to (110,10), a press at (50,13) gives 300 / 100 = 3, just near enough for a pick radius
// of 6. FindSegment must have run for the same column.
bool CTransferFuncWidget::IsNearSegment(const QPoint& pos) const {
    const QPoint s = m_SegStart, e = m_SegEnd;
    const double length = std::hypot(static_cast<double>(s.x() - e.x()), static_cast<double>(s.y() - e.y()));
    // Both ends in one place (a press left of the plot, beside an end point
    // at value 0): there is no line to be near.
    if (length == 0.0) return false;
    const double cross = std::abs(static_cast<double>(pos.y() - s.y()) * (s.x() - e.x()) -
                                  static_cast<double>(pos.x() - s.x()) * (s.y() - e.y()));
    return cross / length <= static_cast<double>(m_nPickRadius / 2);
}

void CTransferFuncWidget::mousePressEvent(QMouseEvent* event) {
    if (!event) return;
    const QPoint pos = event->position().toPoint();
    m_PressPos = pos;
    m_bDragging = true;
    TCtrlPoints& points = m_Function.CurrentPoints();
    if (event->button() == Qt::LeftButton) {
        FindSegment(pos.x());
        const int hit = PointIndexAt(pos);
        if (hit >= 0) {
            m_nSelected = hit;
            // Searched again from the point's own column, so that the ends are its two neighbours;
            // from the press column the point itself could be one of them.
            FindSegment(WidgetPos(points[hit]).x());
        } else if (IsNearSegment(pos)) {
            const TCtrlPoint candidate{std::clamp(pos.x() - m_PlotRect.left(), 0, 255),
                                       std::clamp(pos.y() - m_PlotRect.top(), 0, 255)};
            const bool taken = std::any_of(points.begin(), points.end(),
                                           [&](const TCtrlPoint& p) { return p.x == candidate.x; });
            if (!taken) {
                // The list has to stay in order of x: drawing joins consecutive entries, and the
                // first and last index mark the end points.
                points.push_back(candidate);
                SortPoints(points);
            }
            update();
        }
    } else if (event->button() == Qt::RightButton) {
        const int hit = PointIndexAt(pos);
        if (hit > 0 && hit < static_cast<int>(points.size()) - 1) {
            points.erase(points.begin() + hit);
            update();
            UpdateTable();
            emit SignalChange(&m_Table);
        }
    }
}

void CTransferFuncWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!event || !m_bDragging || m_nSelected == -1) return;
    TCtrlPoints& points = m_Function.CurrentPoints();
    if (m_nSelected >= static_cast<int>(points.size())) return;
    const QPoint pos = event->position().toPoint();
    const int x = std::clamp(pos.x(), m_PlotRect.left(), m_PlotRect.right());
    const int y = std::clamp(pos.y(), m_PlotRect.top(), m_PlotRect.bottom()) - m_PlotRect.top();
    TCtrlPoint& point = points[m_nSelected];
    if (m_nSelected == 0 || m_nSelected == static_cast<int>(points.size()) - 1) {
        point.y = std::clamp(y, 0, 255);
    } else {
        // With neighbours at columns 100 and 110 the point can take 102 to 108; a move beyond that
        // is dropped and the point stays put.
        if (x <= m_SegStart.x() + 1 || x >= m_SegEnd.x() - 1) return;
        point = {std::clamp(x - m_PlotRect.left(), 0, 255), std::clamp(y, 0, 255)};
    }
    update();
}

void CTransferFuncWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!event) return;
    if (event->button() == Qt::LeftButton) {
        m_bDragging = false;
        m_nSelected = -1;
    }
    UpdateTable();
    emit SignalChange(&m_Table);
}

// An accepted event does not go on to the parent, so removing a point opens no menu there.
void CTransferFuncWidget::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CTransferFuncWidget::paintEvent(QPaintEvent*) {
    PaintThrough(m_Pixmap, [this](QPainter& p) { DrawFunctions(&p); });
}

void CTransferFuncWidget::DrawFunctions(QPainter* painter) {
    if (!painter) return;
    const QPen pens[4] = {m_RedPen, m_GreenPen, m_BluePen, m_YellowPen};
    const QColor brushes[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    const int r = static_cast<int>(m_nPickRadius);
    for (int c = 0; c < 4; ++c) {
        const int channel = CTransferFunction::c_Channels[c];
        const TCtrlPoints& points = m_Function.Points(channel);
        painter->setPen(pens[c]);
        painter->setBrush(Qt::NoBrush);
        for (std::size_t i = 1; i < points.size(); ++i)
            painter->drawLine(WidgetPos(points[i - 1]), WidgetPos(points[i]));
        // Only the current channel shows its points, as only they react to the mouse.
        if (channel != m_Function.Current()) continue;
        painter->setBrush(QBrush(brushes[c], Qt::SolidPattern));
        for (const TCtrlPoint& p : points) {
            const QPoint w = WidgetPos(p);
            painter->drawPie(QRect(w.x() - r, w.y() - r, 2 * r, 2 * r), 0, 360 * 16);
        }
        painter->setBrush(Qt::NoBrush);
    }
}

}  // namespace Kalo
