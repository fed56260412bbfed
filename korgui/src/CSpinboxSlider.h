#pragma once

#include <QtWidgets/QWidget>

class QSlider;
class QSpinBox;

namespace TELV {

// One integer value edited with a Qt slider and a spin box side by side. The
// slider position s stands for the value s, or Min+Max-s when inverted; the
// spin box always shows the value itself. A change made through either
// control passes through both handlers, so SignalValueChanged comes twice.
class CSpinboxSlider : public QWidget {
    Q_OBJECT
public:
    explicit CSpinboxSlider(QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(bool inverted, QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(bool spinBoxFirst, bool inverted, QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(Qt::Orientation orientation, QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(Qt::Orientation orientation, bool inverted, QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(Qt::Orientation orientation, bool spinBoxFirst, bool inverted, QWidget* parent = nullptr,
                   const char* name = nullptr);
    CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, QWidget* parent = nullptr,
                   const char* name = nullptr);
    CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, bool inverted,
                   QWidget* parent = nullptr, const char* name = nullptr);
    CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, bool spinBoxFirst,
                   bool inverted, QWidget* parent = nullptr, const char* name = nullptr);
    ~CSpinboxSlider() override;

    int GetValue() const { return m_nValue; }
    int GetMinValue() const { return m_nMin; }
    int GetMaxValue() const { return m_nMax; }
    int GetStep() const { return m_nStep; }

    QSlider* Slider() const { return m_pSlider; }
    QSpinBox* SpinBox() const { return m_pSpinBox; }

public Q_SLOTS:
    void SlotSetValue(int nValue);
    void SlotSetMinValue(int nMinValue);
    void SlotSetMaxValue(int nMaxValue);
    void SlotSetStep(int nStep);

Q_SIGNALS:
    void SignalValueChanged(int nValue);
    void SignalSliderPressed();
    void SignalSliderMoved(int value);
    void SignalSliderReleased();

protected Q_SLOTS:
    void _SlotSetValue(int nValue);
    void _SlotSetValueFromSlider(int nValue);
    void SlotSliderPressed();
    void SlotSliderMoved(int value);
    void SlotSliderReleased();

private:
    void Build(const char* name);
    int SliderPosition(int value) const { return m_bInverted ? m_nMin + m_nMax - value : value; }

    QSlider* m_pSlider = nullptr;
    QSpinBox* m_pSpinBox = nullptr;
    bool m_bInverted = false;
    bool m_bSpinBoxFirst = false;
    Qt::Orientation m_orientation = Qt::Horizontal;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nStep = 1;
    int m_nValue = 0;
};

} // namespace TELV
