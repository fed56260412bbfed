/*
 * Keeps two spin boxes and a range slider on the same interval, with the slider deciding which
 * values hold. A number entered in a box is turned into a slider position and sent to the slider;
 * the slots on LowerChanged and UpperChanged then update m_nLower, m_nUpper and the boxes, and the
 * changes are passed on to listeners as values. The public setters take the same path and do not
 * store the ends themselves. Work on the bounds or the null range ends in LimitSpinBoxes, because
 * the box limits depend on both.
 */
#include "korgui/CRangeSliderSpinboxed.h"

#include <algorithm>

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"

#include "korgui/CRangeSlider.h"

namespace TELV {

CRangeSliderSpinboxed::CRangeSliderSpinboxed(Qt::Orientation orientation, bool inverted, int lower, int upper,
                                             int min, int max, QWidget* parent, const char* name)
    : QWidget(parent), m_nMin(min), m_nMax(max), m_orientation(orientation), m_bInverted(inverted),
      m_nLower(lower), m_nUpper(upper) {
    Build(lower, upper, name);
}

// The shorter constructors delegate to the full one with the interval 0..100 inside the bounds
// 0..100, so Build runs once per object.
CRangeSliderSpinboxed::CRangeSliderSpinboxed(Qt::Orientation orientation, bool inverted, QWidget* parent,
                                             const char* name)
    : CRangeSliderSpinboxed(orientation, inverted, 0, 100, 0, 100, parent, name) {}

CRangeSliderSpinboxed::CRangeSliderSpinboxed(Qt::Orientation orientation, QWidget* parent, const char* name)
    : CRangeSliderSpinboxed(orientation, false, 0, 100, 0, 100, parent, name) {}

CRangeSliderSpinboxed::CRangeSliderSpinboxed(bool inverted, QWidget* parent, const char* name)
    : CRangeSliderSpinboxed(Qt::Horizontal, inverted, 0, 100, 0, 100, parent, name) {}

CRangeSliderSpinboxed::CRangeSliderSpinboxed(QWidget* parent, const char* name)
    : CRangeSliderSpinboxed(Qt::Horizontal, false, 0, 100, 0, 100, parent, name) {}

// The raw pointers need no delete: the boxes, the slider and the layout are children of this
// widget, and Qt deletes them with it.
CRangeSliderSpinboxed::~CRangeSliderSpinboxed() = default;

void CRangeSliderSpinboxed::Build(int lower, int upper, const char* name) {
    if (name) setObjectName(QString::fromLatin1(name));
    // No room between the bounds: one value is added, as the range slider does.
    if (m_nMin >= m_nMax) m_nMax = m_nMin + 1;
    auto makeSpinBox = [this](const char* objectName) {
        auto* box = new CTypedSpinBox(this);  // keeps what was typed
        box->setObjectName(QString::fromLatin1(objectName));
        box->setRange(m_nMin, m_nMax);
        box->setSingleStep(m_nStep);
        // The size hint depends on the text of the bounds, so the range has to be set before the
        // size is fixed.
        box->setFixedSize(box->sizeHint());
        return box;
    };
    m_pSpinBox1 = makeSpinBox("spinbox1 ");
    // The handles start at the slider units of lower and upper, so slider and
    // spin boxes agree from the start.
    const int sLower = m_bInverted ? m_nMax - upper : lower - m_nMin;
    // With bounds 0..100 and an inverted axis, the values 20..30 become the positions 70..80: the
    // subtraction also swaps which end belongs to which handle.
    const int sUpper = m_bInverted ? m_nMax - lower : upper - m_nMin;
    // Created between the two boxes because Qt's default tab order follows creation: box, slider,
    // box.
    m_pSlider = new CRangeSlider(m_orientation, sLower, sUpper, 0, m_nMax - m_nMin, this, "rangeslider");
    m_pSpinBox2 = makeSpinBox("spinbox2");

    if (m_orientation == Qt::Horizontal) {
        m_pLayout = new QHBoxLayout(this);
        m_pLayout->setContentsMargins(0, 0, 0, 0);
        m_pLayout->addWidget(m_pSpinBox1, 0);
        m_pLayout->addWidget(m_pSlider, 0);
        m_pLayout->addWidget(m_pSpinBox2, 0);
    } else {
        m_pLayout = new QVBoxLayout(this);
        m_pLayout->setContentsMargins(0, 0, 0, 0);
        m_pLayout->addWidget(m_pSpinBox1, 1, Qt::AlignHCenter);
        m_pLayout->addWidget(m_pSlider, 1, Qt::AlignHCenter);
        m_pLayout->addWidget(m_pSpinBox2, 1, Qt::AlignHCenter);
    }
    // What the slider holds after its own clamping.
    m_nLower = m_bInverted ? ToValue(m_pSlider->Upper()) : ToValue(m_pSlider->Lower());
    m_nUpper = m_bInverted ? ToValue(m_pSlider->Lower()) : ToValue(m_pSlider->Upper());
    m_pSpinBox1->setValue(m_bInverted ? m_nUpper : m_nLower);
    m_pSpinBox2->setValue(m_bInverted ? m_nLower : m_nUpper);
    LimitSpinBoxes();

    // Connected last, so the setValue calls above trigger no slot here. Qt runs slots in the order
    // of connection, so an end is stored before SignalLowerChanged or SignalUpperChanged reports
    // it. Receivers of SignalValueChanged should use its arguments, since the slider sends
    // ValueChanged ahead of the signals that update the stored ends.
    connect(m_pSlider, &CRangeSlider::LowerChanged, this, &CRangeSliderSpinboxed::SlotChangeValSpinBox1);
    connect(m_pSlider, &CRangeSlider::UpperChanged, this, &CRangeSliderSpinboxed::SlotChangeValSpinBox2);
    connect(m_pSpinBox1, &QSpinBox::valueChanged, this, &CRangeSliderSpinboxed::SlotChangeValRangeSliderLower);
    connect(m_pSpinBox2, &QSpinBox::valueChanged, this, &CRangeSliderSpinboxed::SlotChangeValRangeSliderUpper);
    connect(m_pSlider, &CRangeSlider::ValueChanged, this, &CRangeSliderSpinboxed::SlotCorrectSignalValueChanged);
    connect(m_pSlider, &CRangeSlider::LowerChanged, this, &CRangeSliderSpinboxed::SlotCorrectSignalLowerChanged);
    connect(m_pSlider, &CRangeSlider::UpperChanged, this, &CRangeSliderSpinboxed::SlotCorrectSignalUpperChanged);
}

bool CRangeSliderSpinboxed::NullRangeEnabled() const { return m_pSlider->NullRangeEnabled(); }

// The lower handle carries the upper value on an inverted axis: with a maximum of 100, position 70
// stores 30 in m_nUpper.
void CRangeSliderSpinboxed::SlotChangeValSpinBox1(int s) {
    const int v = ToValue(s);
    if (m_bInverted) m_nUpper = v;
    else m_nLower = v;
    Show(m_pSpinBox1, v);
}

void CRangeSliderSpinboxed::SlotChangeValSpinBox2(int s) {
    const int v = ToValue(s);
    if (m_bInverted) m_nLower = v;
    else m_nUpper = v;
    Show(m_pSpinBox2, v);
}

void CRangeSliderSpinboxed::Show(QSpinBox* box, int v) {
    // The box may have to show a value beyond the limit the other value set.
    {
        // A new range can clamp the box's old value; blocked, that passing value does not reach
        // the slider.
        const QSignalBlocker quiet(box);
        box->setRange(m_nMin, m_nMax);
    }
    // Not blocked, so the box's valueChanged comes back through the slider slot. ToSlider undoes
    // ToValue, so the slider is handed the position it has just reported.
    box->setValue(v);
    LimitSpinBoxes();
}

void CRangeSliderSpinboxed::LimitSpinBoxes() {
    // Each box allows the values its end can take with the other end where
    // it is, so that a number typed past the other end stays as typed and is
    // refused, instead of the slider moving it back. While a bar move
    // reports one end after the other the ends may cross: no limit then.
    const int gap = m_pSlider->NullRangeEnabled() ? 0 : 1;
    QSpinBox* lowBox = m_bInverted ? m_pSpinBox2 : m_pSpinBox1;
    QSpinBox* highBox = m_bInverted ? m_pSpinBox1 : m_pSpinBox2;
    // Limits are set only once both boxes show the stored ends, as setRange would otherwise clamp
    // a box. Moving the bar from 20..30 to 50..60 first stores 50 against the old 30 and returns
    // here; the second signal stores 60 and sets the limits.
    if (m_nUpper - m_nLower < gap || lowBox->value() != m_nLower || highBox->value() != m_nUpper) return;
    const QSignalBlocker quietLow(lowBox), quietHigh(highBox);
    // At 20..30 within 0..100 and a gap of 1, the low box allows 0..29 and the high box 21..100.
    lowBox->setRange(m_nMin, std::max(m_nMin, m_nUpper - gap));
    highBox->setRange(std::min(m_nMax, m_nLower + gap), m_nMax);
}

// Box 1 belongs to the lower handle on either axis, so the conversion is all that differs when
// inverted.
void CRangeSliderSpinboxed::SlotChangeValRangeSliderLower(int v) { m_pSlider->SetLower(ToSlider(v)); }

void CRangeSliderSpinboxed::SlotChangeValRangeSliderUpper(int v) { m_pSlider->SetUpper(ToSlider(v)); }

// Takes the values in handle order, not by size: on an inverted axis the larger value comes first,
// which is why SlotSetRange swaps its arguments.
void CRangeSliderSpinboxed::SlotChangeValRangeSlider(int a, int b) { m_pSlider->SetRange(ToSlider(a), ToSlider(b)); }

void CRangeSliderSpinboxed::SlotCorrectSignalValueChanged(int sL, int sU) {
    if (m_bInverted) emit SignalValueChanged(m_nMax - sU, m_nMax - sL);
    else emit SignalValueChanged(m_nMin + sL, m_nMin + sU);
}

void CRangeSliderSpinboxed::SlotCorrectSignalLowerChanged(int s) {
    if (m_bInverted) emit SignalUpperChanged(m_nMax - s);
    else emit SignalLowerChanged(m_nMin + s);
}

void CRangeSliderSpinboxed::SlotCorrectSignalUpperChanged(int s) {
    if (m_bInverted) emit SignalLowerChanged(m_nMax - s);
    else emit SignalUpperChanged(m_nMin + s);
}

void CRangeSliderSpinboxed::SlotSetLower(int v) {
    // Only the slider is told. The stored end follows from its signal, so it holds what the slider
    // accepted.
    if (v == m_nLower) return;
    if (m_bInverted) m_pSlider->SetUpper(m_nMax - v);
    else m_pSlider->SetLower(v - m_nMin);
}

void CRangeSliderSpinboxed::SlotSetUpper(int v) {
    if (v == m_nUpper) return;
    if (m_bInverted) m_pSlider->SetLower(m_nMax - v);
    else m_pSlider->SetUpper(v - m_nMin);
}

void CRangeSliderSpinboxed::SlotSetRange(int l, int u) {
    if (l == m_nLower && u == m_nUpper) return;
    if (m_bInverted) SlotChangeValRangeSlider(u, l);
    else SlotChangeValRangeSlider(l, u);
}

void CRangeSliderSpinboxed::ApplyBounds() {
    // Positions count from a bound, so they have to be sent again even where the values stay: when
    // the minimum goes from 0 to 10, the value 20 moves from position 20 to 10.
    m_pSlider->SetBound(0, m_nMax - m_nMin);
    if (m_bInverted) m_pSlider->SetRange(m_nMax - m_nUpper, m_nMax - m_nLower);
    else m_pSlider->SetRange(m_nLower - m_nMin, m_nUpper - m_nMin);
    // Needed even if no handle moved: the callers have opened the boxes to the full bounds, and
    // without a slider signal Show does not run.
    LimitSpinBoxes();
}

// The bounds keep Min < Max: a bound that would meet or pass the other one
// moves that one a value away.
void CRangeSliderSpinboxed::SlotSetMin(int v) {
    if (v == m_nMin) return;
    // Stored first, because a box clamped by the calls below sends valueChanged at once, and its
    // slot converts with the current bounds.
    m_nMin = v;
    if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
    m_pSpinBox1->setMinimum(v);
    m_pSpinBox2->setMinimum(v);
    m_pSpinBox1->setMaximum(m_nMax);
    m_pSpinBox2->setMaximum(m_nMax);
    ApplyBounds();
}

void CRangeSliderSpinboxed::SlotSetMax(int v) {
    if (v == m_nMax) return;
    m_nMax = v;
    // With a minimum of 0, a new maximum of -5 gives the bounds -6..-5.
    if (m_nMax <= m_nMin) m_nMin = m_nMax - 1;
    m_pSpinBox1->setMaximum(v);
    m_pSpinBox2->setMaximum(v);
    m_pSpinBox1->setMinimum(m_nMin);
    m_pSpinBox2->setMinimum(m_nMin);
    ApplyBounds();
}

void CRangeSliderSpinboxed::SlotSetBound(int a, int b) {
    // The first argument wins here: 7 and 3 give the bounds 7..8.
    if (a >= b) b = a + 1;
    m_nMin = a;
    m_nMax = b;
    m_pSpinBox1->setMinimum(a);
    m_pSpinBox1->setMaximum(b);
    m_pSpinBox2->setMinimum(a);
    m_pSpinBox2->setMaximum(b);
    ApplyBounds();
}

void CRangeSliderSpinboxed::SlotEnableNullRange() {
    // The smallest gap drops from 1 to 0, so at 20..30 the low box may now reach 30 instead of 29.
    m_pSlider->EnableNullRange(true);
    LimitSpinBoxes();
}

void CRangeSliderSpinboxed::SlotDisableNullRange() {
    m_pSlider->EnableNullRange(false);
    LimitSpinBoxes();
}

} // namespace TELV
