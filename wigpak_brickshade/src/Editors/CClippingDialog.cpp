/*
 * Builds a modeless dialog for a clipping plane and turns its controls into signals. The base
 * class creates the widgets, lays them out, sets their texts and connects them to slots; the
 * derived class sets up the wheels and implements slots that convert each value and emit it. No
 * plane is stored here: orientation and position go out separately, each computed from the control
 * that just changed. The slots for pressing and releasing a control mark the start and end of an
 * adjustment.
 */
#include "wigpak_brickshade/Editors/CClippingDialog.h"

#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

CClippingDialogBase::CClippingDialogBase(QWidget* parent, const char* name) : QDialog(parent) {
    using namespace Kalo::Form;
    // A null name falls back to the class name, since fromLatin1 would otherwise yield an empty
    // object name.
    setObjectName(QString::fromLatin1(name ? name : "CClippingDialogBase"));
    setModal(false);
    CClippingDialogBaseLayout = new QVBoxLayout(this);
    CClippingDialogBaseLayout->setObjectName("CClippingDialogBaseLayout");
    SetMarginSpacing(CClippingDialogBaseLayout, 11, 6);

    EnableCheckBox = new QCheckBox(this);
    EnableCheckBox->setObjectName("EnableCheckBox");
    CClippingDialogBaseLayout->addWidget(EnableCheckBox);

    RotationGroupBox = Group(this, "RotationGroupBox");
    // A new check box is unchecked and emits no toggled for that state, so both groups must be
    // disabled by hand to match it.
    RotationGroupBox->setEnabled(false);
    QGridLayout* grid = ColumnBox<QGridLayout>(RotationGroupBox);
    checkBox2 = new QCheckBox(RotationGroupBox);
    checkBox2->setObjectName("checkBox2");
    grid->addWidget(checkBox2, 0, 0, 1, 2);
    line1 = new QFrame(RotationGroupBox);
    line1->setObjectName("line1");
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line1, 1, 0, 2, 2);
    XThumbWheel = new Kalo::CThumbWheel(RotationGroupBox, "XThumbWheel");
    grid->addWidget(XThumbWheel, 2, 1, 2, 1);
    textLabel2 = Label(RotationGroupBox, "textLabel2");
    grid->addWidget(textLabel2, 3, 0);
    textLabel2_2 = Label(RotationGroupBox, "textLabel2_2");
    grid->addWidget(textLabel2_2, 4, 0);
    YThumbWheel = new Kalo::CThumbWheel(RotationGroupBox, "YThumbWheel");
    grid->addWidget(YThumbWheel, 4, 1);
    textLabel2_3 = Label(RotationGroupBox, "textLabel2_3");
    grid->addWidget(textLabel2_3, 5, 0);
    ZThumbWheel = new Kalo::CThumbWheel(RotationGroupBox, "ZThumbWheel");
    grid->addWidget(ZThumbWheel, 5, 1);
    CClippingDialogBaseLayout->addWidget(RotationGroupBox);

    PositionGroupBox = Group(this, "PositionGroupBox");
    PositionGroupBox->setEnabled(false);
    QVBoxLayout* position = ColumnBox<QVBoxLayout>(PositionGroupBox);
    DrawClippingPlaneCheckBox = new QCheckBox(PositionGroupBox);
    DrawClippingPlaneCheckBox->setObjectName("DrawClippingPlaneCheckBox");
    position->addWidget(DrawClippingPlaneCheckBox);
    // Position runs from 0 to 499 and starts at 249, which SlotPositionChange maps to offset 0.
    PosSlider = Slider(PositionGroupBox, "PosSlider", 0, 499, 249);
    position->addWidget(PosSlider);
    CClippingDialogBaseLayout->addWidget(PositionGroupBox);
    CClippingDialogBaseLayout->addItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Needs every widget above to exist, because it dereferences them all.
    languageChange();
    InitialSize(this, QSize(316, 309));

    using Base = CClippingDialogBase;
    // Connected last, so values set while the widgets are being built reach no slot.
    connect(EnableCheckBox, &QCheckBox::toggled, this, &Base::SlotSetClipping);
    connect(checkBox2, &QCheckBox::toggled, this, &Base::SlotViewAligned);
    connect(ZThumbWheel, &Kalo::CThumbWheel::valueChanged, this, &Base::SlotZRot);
    connect(YThumbWheel, &Kalo::CThumbWheel::valueChanged, this, &Base::SlotYRot);
    connect(XThumbWheel, &Kalo::CThumbWheel::valueChanged, this, &Base::SlotXRot);
    for (Kalo::CThumbWheel* wheel : {ZThumbWheel, YThumbWheel, XThumbWheel})
        connect(wheel, &Kalo::CThumbWheel::SignalMousePressed, this, &Base::SlotWidgetClicked);
    for (Kalo::CThumbWheel* wheel : {ZThumbWheel, YThumbWheel, XThumbWheel})
        connect(wheel, &Kalo::CThumbWheel::SignalMouseReleased, this, &Base::SlotWidgetReleased);
    connect(DrawClippingPlaneCheckBox, &QCheckBox::toggled, this, &Base::SlotDrawClippingPlane);
    connect(PosSlider, &QSlider::valueChanged, this, &Base::SlotPositionChange);
    connect(PosSlider, &QSlider::sliderPressed, this, &Base::SlotWidgetClicked);
    connect(PosSlider, &QSlider::sliderReleased, this, &Base::SlotWidgetReleased);
}

// Texts are looked up under the fixed context "CClippingDialogBase". If the context or a source
// text changes without the translation files, Qt falls back to the English text given here.
void CClippingDialogBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CClippingDialogBase", text); };
    setWindowTitle(tr("Clipping dialog"));
    EnableCheckBox->setText(tr("Enable clipping"));
    RotationGroupBox->setTitle(tr("Rotation"));
    checkBox2->setText(tr("View aligned clipping plane"));
    textLabel2->setText(tr("X-axis"));
    textLabel2_2->setText(tr("Y-axis"));
    textLabel2_3->setText(tr("Z-axis"));
    PositionGroupBox->setTitle(tr("Position"));
    DrawClippingPlaneCheckBox->setText(tr("Always draw clipping plane"));
}

namespace Kalo {

// Converts whole degrees to radians, for example 90 * 2 * pi / 360 = 1.5708.
float WheelRadians(int degrees) {
    return static_cast<float>(degrees) * 2.0f * static_cast<float>(M_PI) / 360.0f;
}

CClippingDialog::CClippingDialog(QWidget* parent, const char* name) : CClippingDialogBase(parent, name) {
    // The range ends at 359 because 360 would repeat the direction of 0; with wrapping on, a wheel
    // can be turned past either end.
    for (CThumbWheel* wheel : {XThumbWheel, YThumbWheel, ZThumbWheel}) {
        wheel->setOrientation(Qt::Horizontal);
        wheel->setMinValue(0);
        wheel->setMaxValue(359);
        wheel->setWrapsAround(true);
    }
}

// QSlider moves a value that falls outside the new range to its nearest end and emits
// valueChanged, so this call can itself send a position. The maximum also sets the zero point used
// by SlotPositionChange.
void CClippingDialog::SetPositionRange(int minimum, int maximum) {
    PosSlider->setMinimum(minimum);
    PosSlider->setMaximum(maximum);
}

// Sends a unit vector perpendicular to the x axis, with 0 as fourth component: 0 degrees gives (0,
// 1, 0), 90 degrees gives (0, 0, -1). The angles of the other two wheels do not enter, so the last
// wheel moved determines the whole direction.
void CClippingDialog::SlotXRot(int nValue) {
    const float t = WheelRadians(nValue);
    emit SignalClippingChange(0.0, std::cos(t), -std::sin(t), 0.0);
}

// Same scheme about the y axis: 0 degrees gives (0, 0, 1), 90 degrees gives (-1, 0, 0).
void CClippingDialog::SlotYRot(int nValue) {
    const float t = WheelRadians(nValue);
    emit SignalClippingChange(-std::sin(t), 0.0, std::cos(t), 0.0);
}

// About the z axis, 0 degrees gives (1, 0, 0) and 90 degrees gives (0, -1, 0).
void CClippingDialog::SlotZRot(int nValue) {
    const float t = WheelRadians(nValue);
    emit SignalClippingChange(std::cos(t), -std::sin(t), 0.0, 0.0);
}

void CClippingDialog::SlotSetClipping(bool bState) {
    RotationGroupBox->setEnabled(bState);
    PositionGroupBox->setEnabled(bState);
    emit SignalClippingState(bState);
}

// The wheels have no use while the plane follows the view. checkBox2 stays enabled so the mode can
// be left again. Qt keeps explicitly disabled children disabled when their group is re-enabled, so
// this state survives switching clipping off and on.
void CClippingDialog::SlotViewAligned(bool bState) {
    for (QWidget* w : std::initializer_list<QWidget*>{XThumbWheel, YThumbWheel, ZThumbWheel, textLabel2, textLabel2_2,
                                                      textLabel2_3})
        w->setEnabled(!bState);
    emit SignalViewAligned(bState);
}

void CClippingDialog::SlotPositionChange(int nValue) {
    // Integer division puts zero at the middle of a range that starts at 0: with maximum 499 the
    // half is 249, so 0 to 499 becomes -249 to 250.
    emit SignalPositionChange(nValue - PosSlider->maximum() / 2);
}

// True on press and false on release, shared by the wheels and the slider. Moving the slider by
// keyboard changes the position without this pair, as Qt emits sliderPressed only when the handle
// is held.
void CClippingDialog::SlotWidgetClicked() { emit SignalAdjustClippingPlane(true); }
void CClippingDialog::SlotWidgetReleased() { emit SignalAdjustClippingPlane(false); }
void CClippingDialog::SlotDrawClippingPlane(bool bDraw) { emit SignalDrawClippingPlane(bDraw); }

}  // namespace Kalo
