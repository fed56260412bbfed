// The editor of the density intervals that the iso-value engine shows.
//
// CIsoIntervalsWidget: on the density axis, a left click selects the
// interval under the mouse or adds the one-density interval there, a right
// click removes the interval under the mouse. Each selection announces the
// selected interval's limits (the gap between its neighbours) and bounds
// through SignalInitControls.
// CIsoIntervalsDialog: the page around it, whose minimum and maximum slider
// and spin-box pairs edit the selected interval within those limits.
#pragma once

#include <vector>

#include <QtWidgets/QWidget>

#include "wigpak_brickshade/Editors/CFuncWidget.h"

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace Kalo {

struct TInterval {
    int nLow = 0;
    int nHigh = 0;
    bool bSelected = false;
    bool operator==(const TInterval& o) const {
        return nLow == o.nLow && nHigh == o.nHigh && bSelected == o.bSelected;
    }
};
using TIntervals = std::vector<TInterval>;

// The limits of the interval at index k of a sorted list: from one above
// its left neighbour's high end (0 for the first) to one below its right
// neighbour's low end (255 for the last).
int IntervalLowerLimit(const TIntervals& sorted, std::size_t k);
int IntervalUpperLimit(const TIntervals& sorted, std::size_t k);

class CIsoIntervalsWidget : public CFuncWidget {
    Q_OBJECT
public:
    CIsoIntervalsWidget(QWidget* parent = nullptr, const char* name = nullptr);

    const TIntervals& Intervals() const { return m_Intervals; }

    // Sorts the list, selects every interval containing the density and
    // announces its limits and bounds; repaints.
    void SelectIntervalAt(int density);
    // Removes the first interval containing the density and announces what
    // the controls must show now; emits the list; repaints.
    void RemoveIntervalAt(int density);

public slots:
    // The first selected interval gets the low (high) end; the list is
    // emitted and the widget repainted in any case.
    void SlotSetCurrentMinValue(int value);
    void SlotSetCurrentMaxValue(int value);

signals:
    void SignalIntervalsChanged(std::vector<Kalo::TInterval> intervals);
    void SignalInitControls(int lowerLimit, int upperLimit, int currentMin, int currentMax);
    void SignalDisableControls();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Sort();
    void AnnounceSelected();
    // The first selected interval gets the bound; the list is sent in any case.
    void SetSelectedBound(int TInterval::*bound, int value);
    void DrawIntervals(QPainter& painter);

    TIntervals m_Intervals;
};

}  // namespace Kalo

class CIsoIntervalsDialogBase : public QWidget {
    Q_OBJECT
public:
    CIsoIntervalsDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    Kalo::CIsoIntervalsWidget* m_IsoIntervalsWidget;
    QGroupBox* m_IntervalControlsGroup;
    QLabel* m_lblMinValue;
    QSlider* m_sliderMinValue;
    QSpinBox* m_spinBoxMinValue;
    QLabel* m_lblMaxValue;
    QSlider* m_sliderMaxValue;
    QSpinBox* m_spinBoxMaxValue;

public slots:
    virtual void SlotInitControls(int nMin, int nMax, int nMinCurrent, int nMaxCurrent) = 0;
    virtual void SlotDisableControls() = 0;
    virtual void SlotIntervalsChanged(std::vector<Kalo::TInterval> intervals) = 0;

protected slots:
    virtual void languageChange();
    virtual void SlotMinValueChanged(int value) = 0;
    virtual void SlotMaxValueChanged(int value) = 0;

protected:
    QVBoxLayout* CIsoIntervalsDialogBaseLayout;
    QHBoxLayout* layout1;
    QHBoxLayout* layout2;
};

namespace Kalo {

class CIsoIntervalsDialog : public CIsoIntervalsDialogBase {
    Q_OBJECT
public:
    CIsoIntervalsDialog(QWidget* parent = nullptr, const char* name = nullptr);

    int CurrentMin() const { return m_nCurrentMin; }
    int CurrentMax() const { return m_nCurrentMax; }

public slots:
    // Passes the widget's list on.
    void SlotIntervalsChanged(std::vector<Kalo::TInterval> intervals) override;

signals:
    void SignalIntervalsChanged(std::vector<Kalo::TInterval> intervals);
    void SignalUpdateMinValue(int value);
    void SignalUpdateMaxValue(int value);

protected slots:
    // The minimum never passes the current maximum (and the other way round).
    void SlotMinValueChanged(int value) override;
    void SlotMaxValueChanged(int value) override;
    // Enables the controls with the selected interval's limits and bounds.
    void SlotInitControls(int nMin, int nMax, int nMinCurrent, int nMaxCurrent) override;
    void SlotDisableControls() override;

private:
    int m_nCurrentMin = 128;
    int m_nCurrentMax = 128;
};

}  // namespace Kalo
