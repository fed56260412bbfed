// The transfer-function editor: the four channel curves over the density
// axis, edited with the mouse on the current channel.
//
// Left press on a control point picks it for dragging (its pick square
// reaches 6 pixels left of and above the point and 9 pixels right of and
// below it); a left press within 3 pixels of the curve elsewhere adds a
// point there (a new press is needed to drag it). Dragging keeps an interior
// point at least 2 pixels from both neighbours; the end points at densities
// 0 and 255 move only vertically. A right press on an interior point removes
// it. Every release samples the curves into the table and emits
// SignalChange, also when nothing changed, so the renderer always gets the
// table once a gesture ends; dragging itself only repaints.
#pragma once

#include <QtCore/QPoint>
#include <QtGui/QPixmap>

#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"

namespace Kalo {

class CTransferFuncWidget : public CFuncWidget {
    Q_OBJECT
public:
    CTransferFuncWidget(QWidget* parent = nullptr, const char* name = nullptr);

    // Every channel back to its two default points (the current channel
    // stays); repaints, samples the table and emits SignalChange.
    void Reset();
    // Samples the four channels into m_Table; no repaint, no signal.
    void UpdateTable();
    // The channel's list; TELV::CException "Invalid channel." for a value
    // other than 1, 2, 4, 8.
    TCtrlPoints& GetCtrlPoint(int channel) { return m_Function.Points(channel); }
    // Adds a point to a channel (see CTransferFunction::Add); no repaint, no
    // table, no signal. The widget is disabled while the point goes in.
    void SetCtrlPoint(const TCtrlPoint& point, int channel);
    // Makes the channel current and repaints; TELV::CException "Unknown channel".
    void SetChannelMode(int channel);
    int ChannelMode() const { return m_Function.Current(); }
    void ClearCtrlPoints() { m_Function.Clear(); }
    // Takes over the points of all four channels (the current channel stays);
    // no repaint, no table, no signal.
    void SetCtrlPoints(const CTransferFunction& function);
    const CTransferFunction& Function() const { return m_Function; }

    virtual void DrawFunctions(QPainter* painter);

    // The table as of the last UpdateTable: 256 entries of blue, green, red,
    // alpha.
    TTable m_Table;

signals:
    void SignalChange(const Kalo::TTable* table);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPoint WidgetPos(const TCtrlPoint& p) const { return {m_PlotRect.left() + p.x, m_PlotRect.top() + p.y}; }
    // Neighbours of the widget column q on the current channel: the latest
    // listed of the points with the greatest x left of q (else the virtual
    // point at density 0, value 0) and of those with the smallest x right of
    // q (else density 255, value 255).
    void FindSegment(int q);
    int PointIndexAt(const QPoint& pos) const;
    bool IsNearSegment(const QPoint& pos) const;

    CTransferFunction m_Function;
    QPoint m_PressPos;
    QPoint m_SegStart;
    QPoint m_SegEnd;
    bool m_bDragging = false;
    unsigned m_nPickRadius = 6;
    int m_nSelected = -1;
    QPixmap m_Pixmap;
};

}  // namespace Kalo
