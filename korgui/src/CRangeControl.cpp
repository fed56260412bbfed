/*
 * Clamps a value to a range and tells subclasses about changes through hooks, which run after the
 * new state is stored. The step methods all go through setValue, and the minimum and maximum
 * setters through setRange.
 */
#include "korgui/CRangeControl.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QtGlobal>

namespace TELV {

CRangeControl::CRangeControl() : m_dMin(0), m_dMax(99), m_dLineStep(1), m_dPageStep(10), m_dValue(0), m_dPrevValue(-1) {}

CRangeControl::CRangeControl(double minValue, double maxValue, double lineStep, double pageStep, double value)
    : m_dMin(minValue),
      m_dMax(maxValue),
      m_dLineStep(std::fabs(lineStep)),
      m_dPageStep(std::fabs(pageStep)),
      m_dValue(0),
      m_dPrevValue(minValue - 1) {
    m_dValue = bound(value);
}

CRangeControl::~CRangeControl() = default;

double CRangeControl::bound(double v) const {
    if (m_dMin > v) return m_dMin;
    if (v > m_dMax) return m_dMax;
    return v;
}

// The hook runs only if the clamped value differs. At 95 with page step 10 and maximum 99,
// addPage() stops at 99, and a second call stays silent.
void CRangeControl::setValue(double v) {
    m_dPrevValue = m_dValue;
    m_dValue = bound(v);
    if (m_dPrevValue != m_dValue) valueChange();
}

// Stores like setValue but without the hook, for a subclass that handles the change itself.
void CRangeControl::directSetValue(double v) {
    m_dPrevValue = m_dValue;
    m_dValue = bound(v);
}

void CRangeControl::addLine() { setValue(m_dValue + m_dLineStep); }
void CRangeControl::subtractLine() { setValue(m_dValue - m_dLineStep); }
void CRangeControl::addPage() { setValue(m_dValue + m_dPageStep); }
void CRangeControl::subtractPage() { setValue(m_dValue - m_dPageStep); }

void CRangeControl::setRange(double a, double b) {
    if (a > b) {
        qWarning("CRangeControl::setRange: minValue %lf > maxValue %lf", a, b);
        b = a;
    }
    if (a == m_dMin && b == m_dMax) return;
    m_dMin = a;
    m_dMax = b;
    const double t = bound(m_dValue);
    // rangeChange() still sees the old value: going from 0..99 to 0..50 at value 80, it runs with
    // 80, then valueChange() with 50.
    rangeChange();
    if (t != m_dValue) {
        m_dPrevValue = m_dValue;
        m_dValue = t;
        valueChange();
    }
}

// Raising the minimum above the maximum takes the maximum along, so setRange has nothing to warn
// about.
void CRangeControl::setMinValue(double v) { setRange(v, std::max(v, m_dMax)); }

void CRangeControl::setMaxValue(double v) { setRange(std::min(m_dMin, v), v); }

void CRangeControl::setSteps(double lineStep, double pageStep) {
    if (lineStep != m_dLineStep || pageStep != m_dPageStep) {
        m_dLineStep = std::fabs(lineStep);
        m_dPageStep = std::fabs(pageStep);
        stepChange();
    }
}

} // namespace TELV
