/*
 * Edits a list of density intervals by mouse and by paired sliders and spin boxes. A click changes
 * the list or the selection, and the widget then sends the selected interval's limits and bounds
 * to the page, which loads them into its controls. A control that changes sends its bound back
 * into the selected interval, and the widget passes the whole list outwards through the page.
 * Within one thread this loop runs nested inside the emitting call; it ends because the controls
 * emit valueChanged only when their value really changes. The list must be sorted before limits
 * are computed.
 */
#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/FormHelpers.h"

namespace Kalo {

// k must be a valid index. Among 10..20, 50..60 and 100..120 the middle interval may range over
// 21..99, so it cannot overlap a neighbour.
int IntervalLowerLimit(const TIntervals& sorted, std::size_t k) { return k == 0 ? 0 : sorted[k - 1].nHigh + 1; }

int IntervalUpperLimit(const TIntervals& sorted, std::size_t k) {
    return k + 1 == sorted.size() ? 255 : sorted[k + 1].nLow - 1;
}

CIsoIntervalsWidget::CIsoIntervalsWidget(QWidget* parent, const char* name) : CFuncWidget(parent, name) {
    setCursor(Qt::PointingHandCursor);
}

// Sorting by the low end makes the entries at k - 1 and k + 1 the neighbours on the density axis,
// which the limit functions rely on; the high end only breaks ties.
void CIsoIntervalsWidget::Sort() {
    std::sort(m_Intervals.begin(), m_Intervals.end(), [](const TInterval& a, const TInterval& b) {
        return a.nLow != b.nLow ? a.nLow < b.nLow : a.nHigh < b.nHigh;
    });
}

// Expects a sorted list. Limits and bounds leave as plain ints, so the controls can write back
// into m_Intervals during the emit without altering what is being sent.
void CIsoIntervalsWidget::AnnounceSelected() {
    for (std::size_t k = 0; k < m_Intervals.size(); ++k)
        if (m_Intervals[k].bSelected)
            emit SignalInitControls(IntervalLowerLimit(m_Intervals, k), IntervalUpperLimit(m_Intervals, k),
                                    m_Intervals[k].nLow, m_Intervals[k].nHigh);
}

void CIsoIntervalsWidget::SelectIntervalAt(int density) {
    Sort();
    for (TInterval& i : m_Intervals) i.bSelected = false;
    for (std::size_t k = 0; k < m_Intervals.size(); ++k) {
        TInterval& i = m_Intervals[k];
        if (i.nLow <= density && density <= i.nHigh) {
            // The flag must be set before the signal goes out, because the controls write to the
            // first selected interval while they load. They change bounds in place and not the
            // size of the list, so the reference stays valid.
            i.bSelected = true;
            emit SignalInitControls(IntervalLowerLimit(m_Intervals, k), IntervalUpperLimit(m_Intervals, k), i.nLow,
                                    i.nHigh);
        }
    }
    update();
}

// Removing an unselected neighbour can widen the selected gap: with 10..20 selected, removing
// 50..60 in front of 100..120 raises the upper limit from 49 to 99.
void CIsoIntervalsWidget::RemoveIntervalAt(int density) {
    Sort();
    bool wasSelected = false;
    const auto hit = std::find_if(m_Intervals.begin(), m_Intervals.end(),
                                  [&](const TInterval& i) { return i.nLow <= density && density <= i.nHigh; });
    if (hit != m_Intervals.end()) {
        // Read before the erase, which invalidates the iterator.
        wasSelected = hit->bSelected;
        m_Intervals.erase(hit);
    }
    if (m_Intervals.empty()) {
        emit SignalDisableControls();
    } else if (wasSelected) {
        // The first interval inherits the selection. It has no left neighbour, so its gap starts
        // at 0.
        TInterval& first = m_Intervals.front();
        first.bSelected = true;
        const int upper = m_Intervals.size() == 1 ? 255 : m_Intervals[1].nLow - 1;
        emit SignalInitControls(0, upper, first.nLow, first.nHigh);
    } else {
        // The gap of the selected interval may have grown.
        AnnounceSelected();
    }
    // Sent after the controls are loaded, so that this list holds the final bounds; it goes out
    // even if no interval was hit.
    emit SignalIntervalsChanged(m_Intervals);
    update();
}

// The member pointer lets both slots share one path. The value is stored unchecked and the list is
// not sorted again: a value within the announced limits cannot pass a neighbour, so the order
// holds.
void CIsoIntervalsWidget::SetSelectedBound(int TInterval::*bound, int value) {
    const auto selected = std::find_if(m_Intervals.begin(), m_Intervals.end(), [](auto& i) { return i.bSelected; });
    if (selected != m_Intervals.end()) (*selected).*bound = value;
    emit SignalIntervalsChanged(m_Intervals);
    update();
}

void CIsoIntervalsWidget::SlotSetCurrentMinValue(int value) { SetSelectedBound(&TInterval::nLow, value); }

void CIsoIntervalsWidget::SlotSetCurrentMaxValue(int value) { SetSelectedBound(&TInterval::nHigh, value); }

void CIsoIntervalsWidget::mousePressEvent(QMouseEvent* event) {
    if (!event) return;
    // Clicks beside the plot count as its nearest edge: x = 116 gives density 100, x = 5 gives 0
    // and x = 273 gives 255.
    const int density = std::clamp(static_cast<int>(event->position().x()) - m_PlotRect.left(), 0, 255);
    if (event->button() == Qt::LeftButton) {
        const bool inside = std::any_of(m_Intervals.begin(), m_Intervals.end(), [&](const TInterval& i) {
            return i.nLow <= density && density <= i.nHigh;
        });
        if (inside) {
            SelectIntervalAt(density);
        } else {
            // The new interval is appended unselected; SelectIntervalAt sorts it into place and
            // selects it, so the list sent afterwards is in order.
            m_Intervals.push_back({density, density, false});
            SelectIntervalAt(density);
            emit SignalIntervalsChanged(m_Intervals);
        }
        update();
    } else if (event->button() == Qt::RightButton) {
        RemoveIntervalAt(density);
        update();
    }
}

// Accepting the event keeps it from going on to the parent; the right button already removes an
// interval here.
void CIsoIntervalsWidget::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CIsoIntervalsWidget::DrawIntervals(QPainter& painter) {
    const QRect& r = m_PlotRect;
    for (const TInterval& i : m_Intervals) {
        const QColor colour = i.bSelected ? Qt::yellow : Qt::red;
        painter.setPen(QPen(colour, 0, Qt::SolidLine));
        // The rectangle below would have a width of 0 for a single density, so that case is drawn
        // as a line.
        if (i.nLow == i.nHigh) {
            painter.drawLine(r.left() + i.nLow, r.top(), r.left() + i.nLow, r.bottom());
            continue;
        }
        painter.setBrush(QBrush(colour, Qt::FDiagPattern));
        // Outline and hatch cover exactly nHigh - nLow columns.
        painter.drawRect(QRect(r.left() + i.nLow, r.top(), i.nHigh - i.nLow, r.bottom() - r.top() + 1)
                             .adjusted(0, 0, -1, -1));
        painter.setBrush(Qt::NoBrush);
    }
}

void CIsoIntervalsWidget::paintEvent(QPaintEvent*) {
    static QPixmap* pixmap = new QPixmap;  // one off-screen image for every iso-intervals widget
    PaintThrough(*pixmap, [this](QPainter& p) { DrawIntervals(p); });
}

}  // namespace Kalo

CIsoIntervalsDialogBase::CIsoIntervalsDialogBase(QWidget* parent, const char* name) : QWidget(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CIsoIntervalsDialogBase"));
    CIsoIntervalsDialogBaseLayout = new QVBoxLayout(this);
    CIsoIntervalsDialogBaseLayout->setObjectName("CIsoIntervalsDialogBaseLayout");
    SetMarginSpacing(CIsoIntervalsDialogBaseLayout, 11, 6);

    m_IsoIntervalsWidget = new Kalo::CIsoIntervalsWidget(this, "m_IsoIntervalsWidget");
    CIsoIntervalsDialogBaseLayout->addWidget(m_IsoIntervalsWidget);

    m_IntervalControlsGroup = Group(this, "m_IntervalControlsGroup");
    m_IntervalControlsGroup->setEnabled(false);
    QVBoxLayout* column = ColumnBox<QVBoxLayout>(m_IntervalControlsGroup);
    m_lblMinValue = Label(m_IntervalControlsGroup, "m_lblMinValue");
    column->addWidget(m_lblMinValue);
    layout1 = Box<QHBoxLayout>("layout1");
    m_sliderMinValue = Slider(m_IntervalControlsGroup, "m_sliderMinValue", 0, 255, 128);
    m_spinBoxMinValue = SpinBox(m_IntervalControlsGroup, "m_spinBoxMinValue", 0, 255, 128);
    layout1->addWidget(m_sliderMinValue);
    layout1->addWidget(m_spinBoxMinValue);
    column->addLayout(layout1);
    m_lblMaxValue = Label(m_IntervalControlsGroup, "m_lblMaxValue");
    column->addWidget(m_lblMaxValue);
    layout2 = Box<QHBoxLayout>("layout2");
    m_sliderMaxValue = Slider(m_IntervalControlsGroup, "m_sliderMaxValue", 0, 255, 128);
    m_spinBoxMaxValue = SpinBox(m_IntervalControlsGroup, "m_spinBoxMaxValue", 0, 255, 128);
    layout2->addWidget(m_sliderMaxValue);
    layout2->addWidget(m_spinBoxMaxValue);
    column->addLayout(layout2);
    CIsoIntervalsDialogBaseLayout->addWidget(m_IntervalControlsGroup);
    CIsoIntervalsDialogBaseLayout->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));

    languageChange();
    InitialSize(this, QSize(276, 465));

    // Connected after the controls have their first values, so building the page runs none of
    // these slots; they are pure virtual here and need the derived object.
    connect(m_sliderMinValue, &QSlider::valueChanged, this, &CIsoIntervalsDialogBase::SlotMinValueChanged);
    connect(m_spinBoxMinValue, &QSpinBox::valueChanged, this, &CIsoIntervalsDialogBase::SlotMinValueChanged);
    connect(m_sliderMaxValue, &QSlider::valueChanged, this, &CIsoIntervalsDialogBase::SlotMaxValueChanged);
    connect(m_spinBoxMaxValue, &QSpinBox::valueChanged, this, &CIsoIntervalsDialogBase::SlotMaxValueChanged);
    connect(m_IsoIntervalsWidget, &Kalo::CIsoIntervalsWidget::SignalInitControls, this,
            &CIsoIntervalsDialogBase::SlotInitControls);
    connect(m_IsoIntervalsWidget, &Kalo::CIsoIntervalsWidget::SignalDisableControls, this,
            &CIsoIntervalsDialogBase::SlotDisableControls);
    connect(m_IsoIntervalsWidget, &Kalo::CIsoIntervalsWidget::SignalIntervalsChanged, this,
            &CIsoIntervalsDialogBase::SlotIntervalsChanged);
}

void CIsoIntervalsDialogBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CIsoIntervalsDialogBase", text); };
    setWindowTitle(tr("Form1"));
    m_IntervalControlsGroup->setTitle(tr("Interval Adjustment"));
    m_lblMinValue->setText(tr("Minimum Value:"));
    m_lblMaxValue->setText(tr("Maximum Value:"));
}

namespace Kalo {

CIsoIntervalsDialog::CIsoIntervalsDialog(QWidget* parent, const char* name) : CIsoIntervalsDialogBase(parent, name) {
    // Must match the 128 that the base class gives the controls, because no signal has reported
    // that value.
    m_nCurrentMin = 128;
    m_nCurrentMax = 128;
    connect(this, &CIsoIntervalsDialog::SignalUpdateMinValue, m_IsoIntervalsWidget,
            &CIsoIntervalsWidget::SlotSetCurrentMinValue);
    connect(this, &CIsoIntervalsDialog::SignalUpdateMaxValue, m_IsoIntervalsWidget,
            &CIsoIntervalsWidget::SlotSetCurrentMaxValue);
}

// A minimum above the current maximum is pulled back: with a maximum of 120, dragging to 130 puts
// both controls at 120. Each setValue that changes a control enters this slot again with m, so the
// same bound can be sent more than once.
void CIsoIntervalsDialog::SlotMinValueChanged(int value) {
    const int m = std::min(value, m_nCurrentMax);
    m_sliderMinValue->setValue(m);
    m_spinBoxMinValue->setValue(m);
    m_nCurrentMin = m;
    emit SignalUpdateMinValue(m);
}

// Mirrors the minimum slot: with a minimum of 100, entering 90 gives 100.
void CIsoIntervalsDialog::SlotMaxValueChanged(int value) {
    const int m = std::max(value, m_nCurrentMin);
    m_sliderMaxValue->setValue(m);
    m_spinBoxMaxValue->setValue(m);
    m_nCurrentMax = m;
    emit SignalUpdateMaxValue(m);
}

void CIsoIntervalsDialog::SlotInitControls(int nMin, int nMax, int nMinCurrent, int nMaxCurrent) {
    m_IntervalControlsGroup->setEnabled(true);
    // A new range may move a control's value at once and store a passing bound in the selected
    // interval; the setValue calls at the end bring in the final bounds.
    m_sliderMinValue->setMinimum(nMin);
    m_sliderMaxValue->setMinimum(nMin);
    m_sliderMinValue->setMaximum(nMax);
    m_sliderMaxValue->setMaximum(nMax);
    m_spinBoxMinValue->setMinimum(nMin);
    m_spinBoxMaxValue->setMinimum(nMin);
    m_spinBoxMinValue->setMaximum(nMax);
    m_spinBoxMaxValue->setMaximum(nMax);
    // The order minimum, maximum, minimum matters, since the minimum is held at or below the
    // current maximum. Going from 128/128 to 200/200, the minimum slider first falls back to 128,
    // the maximum slider raises the maximum to 200, and the minimum spin box then gets 200 through
    // and takes its slider along.
    m_sliderMinValue->setValue(nMinCurrent);
    m_sliderMaxValue->setValue(nMaxCurrent);
    m_spinBoxMinValue->setValue(nMinCurrent);
    m_spinBoxMaxValue->setValue(nMaxCurrent);
}

void CIsoIntervalsDialog::SlotDisableControls() { m_IntervalControlsGroup->setEnabled(false); }

void CIsoIntervalsDialog::SlotIntervalsChanged(std::vector<TInterval> intervals) {
    emit SignalIntervalsChanged(intervals);
}

}  // namespace Kalo
