#pragma once

#include <QtCore/QRect>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace TELV {

// Selects an integer interval [Lower, Upper] inside the bounds [Min, Max]: a
// groove, a bar over the interval and a square handle at each end. Dragging a
// handle moves one end, dragging the bar the whole interval. Drawn from the
// style's primitives into a back buffer. No keyboard or wheel control.
//
// Every value change calls the hook ValueChange, then emits ValueChanged,
// then LowerChanged and UpperChanged for the ends that moved.
class CRangeSlider : public QWidget {
    Q_OBJECT
public:
    CRangeSlider(Qt::Orientation orientation, int lower, int upper, int min, int max, QWidget* parent = nullptr,
                 const char* name = nullptr);
    ~CRangeSlider() override;

    int Min() const { return m_nMin; }
    int Max() const { return m_nMax; }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }
    bool NullRangeEnabled() const { return m_bNullRange; }
    void EnableNullRange(bool enable);

    // The largest allowed number of values in [Lower, Upper].
    int MaximumSpan() const { return m_nMaxSpan; }
    // The side of a handle and the widget's thickness.
    int HandleSize() const { return m_nHandle; }
    // Where the last redraw put the elements (widget coordinates).
    QRect GrooveRect() const { return m_rcGroove; }
    QRect BarRect() const { return m_rcBar; }
    QRect LowerHandleRect() const { return m_rcLower; }
    QRect UpperHandleRect() const { return m_rcUpper; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void SetRange(int nLower, int nUpper);
    void SetBound(int nMin, int nMax);
    void SetLower(int nLower);
    void SetUpper(int nUpper);
    void Move(int nDelta);
    void SetMinValue(int val);
    void SetMaxValue(int val);

Q_SIGNALS:
    void ValueChanged(int nLower, int nUpper);
    void LowerChanged(int nLower);
    void UpperChanged(int nUpper);

protected:
    enum EnElement { NONE, LOWER_HANDLE, UPPER_HANDLE, BAR };

    virtual void ValueChange() {}
    virtual void RangeChange() {}

    int Length() const;
    void RenderPrimitives();

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Redraw();
    void ApplyThickness();
    int Along(const QPointF& pos) const;

    Qt::Orientation m_orientation;
    QPixmap m_buffer;
    int m_nMin;
    int m_nMax;
    bool m_bNullRange = true;
    int m_nLower;
    int m_nUpper;
    int m_nMaxSpan;
    int m_nHandle = 0;
    int m_nDragOffset = 0;
    EnElement m_active = NONE;
    int m_nLowerPos = 0;
    int m_nBarLength = 0;
    QRect m_rcGroove, m_rcBar, m_rcLower, m_rcUpper;
};

} // namespace TELV
