#pragma once

namespace TELV {

// A floating-point value kept inside [minValue, maxValue], with a line step
// and a page step, and three hooks for subclasses: valueChange, rangeChange
// and stepChange. Every operation but the constructor keeps
// minValue <= value <= maxValue; the steps are never negative.
class CRangeControl {
public:
    // 0..99, line step 1, page step 10, value 0.
    CRangeControl();
    CRangeControl(double minValue, double maxValue, double lineStep, double pageStep, double value);
    virtual ~CRangeControl();

    double value() const { return m_dValue; }
    double minValue() const { return m_dMin; }
    double maxValue() const { return m_dMax; }
    double lineStep() const { return m_dLineStep; }
    double pageStep() const { return m_dPageStep; }

    double bound(double v) const;
    void setValue(double v);
    void addLine();
    void subtractLine();
    void addPage();
    void subtractPage();
    // A minimum above the maximum is reported through qWarning
    // ("CRangeControl::setRange: minValue %lf > maxValue %lf") and both become
    // the minimum.
    void setRange(double minValue, double maxValue);
    void setMinValue(double v);
    void setMaxValue(double v);
    void setSteps(double lineStep, double pageStep);

protected:
    double prevValue() const { return m_dPrevValue; }
    void directSetValue(double v);

    virtual void valueChange() {}
    virtual void rangeChange() {}
    virtual void stepChange() {}

private:
    double m_dMin;
    double m_dMax;
    double m_dLineStep;
    double m_dPageStep;
    double m_dValue;
    double m_dPrevValue;
};

} // namespace TELV
