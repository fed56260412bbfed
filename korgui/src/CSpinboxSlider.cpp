/*
 * Keeps a slider, a spin box and m_nValue on one number. Each control's valueChanged runs a
 * handler that stores the value, sets both controls and emits SignalValueChanged; the exchange
 * ends because Qt's controls stay silent when set to the value they already hold. Positions are
 * converted between slider and value on the way, while the spin box and the signals carry plain
 * values. The constructors differ only in which members they set before Build creates and connects
 * the controls.
 */
#include "korgui/CSpinboxSlider.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"

namespace TELV {

// What a constructor is not given keeps the default from the class: 0..100, step 1, value 0,
// horizontal, slider first, not inverted.
CSpinboxSlider::CSpinboxSlider(QWidget* parent, const char* name) : QWidget(parent) { Build(name); }

CSpinboxSlider::CSpinboxSlider(bool inverted, QWidget* parent, const char* name)
    : QWidget(parent), m_bInverted(inverted) {
    Build(name);
}

// With two flags the first one is spinBoxFirst and the second inverted, whereas the form with a
// single flag takes inverted.
CSpinboxSlider::CSpinboxSlider(bool spinBoxFirst, bool inverted, QWidget* parent, const char* name)
    : QWidget(parent), m_bInverted(inverted), m_bSpinBoxFirst(spinBoxFirst) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(Qt::Orientation orientation, QWidget* parent, const char* name)
    : QWidget(parent), m_orientation(orientation) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(Qt::Orientation orientation, bool inverted, QWidget* parent, const char* name)
    : QWidget(parent), m_bInverted(inverted), m_orientation(orientation) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(Qt::Orientation orientation, bool spinBoxFirst, bool inverted, QWidget* parent,
                               const char* name)
    : QWidget(parent), m_bInverted(inverted), m_bSpinBoxFirst(spinBoxFirst), m_orientation(orientation) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, QWidget* parent,
                               const char* name)
    : QWidget(parent), m_orientation(orientation), m_nMin(min), m_nMax(max), m_nStep(step), m_nValue(value) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, bool inverted,
                               QWidget* parent, const char* name)
    : QWidget(parent), m_bInverted(inverted), m_orientation(orientation), m_nMin(min), m_nMax(max), m_nStep(step),
      m_nValue(value) {
    Build(name);
}

CSpinboxSlider::CSpinboxSlider(int min, int max, int step, int value, Qt::Orientation orientation, bool spinBoxFirst,
                               bool inverted, QWidget* parent, const char* name)
    : QWidget(parent), m_bInverted(inverted), m_bSpinBoxFirst(spinBoxFirst), m_orientation(orientation),
      m_nMin(min), m_nMax(max), m_nStep(step), m_nValue(value) {
    Build(name);
}

// The controls and layouts belong to this widget as Qt children and are deleted with it.
CSpinboxSlider::~CSpinboxSlider() = default;

void CSpinboxSlider::Build(const char* name) {
    if (name) setObjectName(QString::fromLatin1(name));
    m_pSlider = new QSlider(m_orientation, this);
    m_pSlider->setObjectName(QStringLiteral("slider"));
    // Both controls start with Qt's range 0..99, so the range goes in before the value: 150 set
    // first would be clamped to 99.
    m_pSlider->setRange(m_nMin, m_nMax);
    // Only the page step follows m_nStep; the slider's single step stays at Qt's 1. With a step of
    // 5, Page Up moves the slider by 5 and an arrow key by 1.
    m_pSlider->setPageStep(m_nStep);
    m_pSlider->setValue(SliderPosition(m_nValue));
    m_pSpinBox = new CTypedSpinBox(this);  // keeps what was typed
    m_pSpinBox->setObjectName(QStringLiteral("spinbox"));
    m_pSpinBox->setRange(m_nMin, m_nMax);
    m_pSpinBox->setSingleStep(m_nStep);
    m_pSpinBox->setValue(m_nValue);
    if (m_orientation == Qt::Horizontal) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_bSpinBoxFirst) {
            layout->addWidget(m_pSpinBox);
            layout->addWidget(m_pSlider);
        } else {
            layout->addWidget(m_pSlider);
            layout->addWidget(m_pSpinBox);
        }
    } else {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The slider is centred across the column between two spacers.
        auto* row = new QHBoxLayout();
        // The row is created without a parent because the column is already this widget's layout;
        // addLayout below takes it over.
        row->setSpacing(0);
        row->addItem(new QSpacerItem(10, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
        row->addWidget(m_pSlider);
        row->addItem(new QSpacerItem(10, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
        if (m_bSpinBoxFirst) {
            layout->addWidget(m_pSpinBox);
            layout->addLayout(row);
        } else {
            layout->addLayout(row);
            layout->addWidget(m_pSpinBox);
        }
    }
    // Connected after the starting values are set, so construction emits no SignalValueChanged.
    connect(m_pSlider, &QSlider::valueChanged, this, &CSpinboxSlider::_SlotSetValueFromSlider);
    connect(m_pSpinBox, &QSpinBox::valueChanged, this, &CSpinboxSlider::_SlotSetValue);
    connect(m_pSlider, &QSlider::sliderPressed, this, &CSpinboxSlider::SlotSliderPressed);
    connect(m_pSlider, &QSlider::sliderMoved, this, &CSpinboxSlider::SlotSliderMoved);
    connect(m_pSlider, &QSlider::sliderReleased, this, &CSpinboxSlider::SlotSliderReleased);
}

// Emits nothing itself, but a new value still reaches listeners, because setting the spin box runs
// _SlotSetValue. Setting the value that both controls already show stays silent. The value is
// expected to lie within the bounds.
void CSpinboxSlider::SlotSetValue(int v) {
    m_nValue = v;
    m_pSpinBox->setValue(v);
    m_pSlider->setValue(SliderPosition(v));
}

void CSpinboxSlider::_SlotSetValue(int v) {
    m_nValue = v;
    m_pSpinBox->setValue(v);
    m_pSlider->setValue(SliderPosition(v));
    emit SignalValueChanged(v);
}

void CSpinboxSlider::_SlotSetValueFromSlider(int s) {
    // The mapping is its own inverse, so one formula serves both ways: with bounds 10..50,
    // position 40 is the value 20 and the value 20 is position 40.
    m_nValue = m_bInverted ? m_nMin + m_nMax - s : s;
    m_pSpinBox->setValue(m_nValue);
    // Hands the slider the position it has just reported, so it sends no further signal.
    m_pSlider->setValue(SliderPosition(m_nValue));
    emit SignalValueChanged(m_nValue);
}

void CSpinboxSlider::SlotSetMinValue(int v) {
    // Stored before the controls change: if setMinimum moves the slider, its handler runs at once
    // and an inverted axis converts with m_nMin. Not inverted, a value of 5 becomes 10 in both
    // controls when the minimum rises to 10.
    m_nMin = v;
    m_pSlider->setMinimum(v);
    m_pSpinBox->setMinimum(v);
}

void CSpinboxSlider::SlotSetMaxValue(int v) {
    m_nMax = v;
    m_pSlider->setMaximum(v);
    m_pSpinBox->setMaximum(v);
}

void CSpinboxSlider::SlotSetStep(int v) {
    // The current value is not moved onto the new step. With a minimum of 0, a value of 7 stays
    // after the step becomes 5, and CTypedSpinBox::HoldsValue then reports false for it.
    m_nStep = v;
    m_pSlider->setPageStep(v);
    m_pSpinBox->setSingleStep(v);
}

void CSpinboxSlider::SlotSliderPressed() { emit SignalSliderPressed(); }

// QSlider sends sliderMoved before its value changes, so during a drag listeners should use the
// argument, not GetValue.
void CSpinboxSlider::SlotSliderMoved(int s) { emit SignalSliderMoved(m_bInverted ? m_nMin + m_nMax - s : s); }

void CSpinboxSlider::SlotSliderReleased() { emit SignalSliderReleased(); }

} // namespace TELV
