#pragma once

#include <QtWidgets/QWidget>

class QSpinBox;
class QBoxLayout;

namespace TELV {

class CRangeSlider;

// An integer interval edited with a range slider between two spin boxes.
// The slider works in its own units 0..Max-Min; a slider position s stands
// for the value Min+s, or Max-s when the axis is inverted (so that a vertical
// control shows the largest value at the top). Spin box 1 shows the value of
// the slider's lower handle, spin box 2 that of its upper handle. The signals
// always carry values, the lower value first.
class CRangeSliderSpinboxed : public QWidget {
    Q_OBJECT
public:
    CRangeSliderSpinboxed(Qt::Orientation orientation, bool inverted, int lower, int upper, int min, int max,
                          QWidget* parent = nullptr, const char* name = nullptr);
    CRangeSliderSpinboxed(Qt::Orientation orientation, bool inverted, QWidget* parent = nullptr,
                          const char* name = nullptr);
    CRangeSliderSpinboxed(Qt::Orientation orientation, QWidget* parent = nullptr, const char* name = nullptr);
    CRangeSliderSpinboxed(bool inverted, QWidget* parent = nullptr, const char* name = nullptr);
    explicit CRangeSliderSpinboxed(QWidget* parent = nullptr, const char* name = nullptr);
    ~CRangeSliderSpinboxed() override;

    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    int GetRange() const { return m_nUpper - m_nLower; }
    bool NullRangeEnabled() const;
    bool Inverted() const { return m_bInverted; }

    QSpinBox* SpinBox1() const { return m_pSpinBox1; }
    QSpinBox* SpinBox2() const { return m_pSpinBox2; }
    CRangeSlider* RangeSlider() const { return m_pSlider; }

public Q_SLOTS:
    void SlotSetLower(int val);
    void SlotSetUpper(int val);
    void SlotSetRange(int nLower, int nUpper);
    void SlotSetMin(int nMin);
    void SlotSetMax(int nMax);
    void SlotSetBound(int nMin, int nMax);
    void SlotEnableNullRange();
    void SlotDisableNullRange();

Q_SIGNALS:
    void SignalValueChanged(int nLower, int nUpper);
    void SignalLowerChanged(int nLower);
    void SignalUpperChanged(int nUpper);

private Q_SLOTS:
    virtual void SlotChangeValSpinBox1(int val);
    virtual void SlotChangeValSpinBox2(int val);
    virtual void SlotChangeValRangeSliderLower(int val);
    virtual void SlotChangeValRangeSliderUpper(int val);
    virtual void SlotChangeValRangeSlider(int nLower, int nUpper);
    virtual void SlotCorrectSignalValueChanged(int nLower, int nUpper);
    virtual void SlotCorrectSignalLowerChanged(int nLower);
    virtual void SlotCorrectSignalUpperChanged(int nUpper);

private:
    // Shows v in the box (beyond the other end's limit if need be), then limits both.
    void Show(QSpinBox* box, int v);
    void LimitSpinBoxes();
    void Build(int lower, int upper, const char* name);
    // The value that a slider position stands for, and back.
    int ToValue(int s) const { return m_bInverted ? m_nMax - s : m_nMin + s; }
    int ToSlider(int v) const { return m_bInverted ? m_nMax - v : v - m_nMin; }
    void ApplyBounds();

    QSpinBox* m_pSpinBox1 = nullptr;
    CRangeSlider* m_pSlider = nullptr;
    QSpinBox* m_pSpinBox2 = nullptr;
    QBoxLayout* m_pLayout = nullptr;
    int m_nStep = 1;
    int m_nMin;
    int m_nMax;
    Qt::Orientation m_orientation;
    bool m_bInverted;
    int m_nLower;
    int m_nUpper;
};

} // namespace TELV
