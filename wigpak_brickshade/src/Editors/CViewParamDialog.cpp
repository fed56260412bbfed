/*
 * Builds the page of angle rows and render window displays, and keeps each spin box and its wheel
 * in step. The base class creates and wires the widgets; the derived class overrides the virtual
 * slots that the wiring ends in. A turned wheel sets its spin box, and the spin box's change goes
 * through an Emit slot out as an angle signal. An angle from outside enters through a Change slot,
 * sets the spin box and takes the same way out, until it comes back equal to what is shown.
 */
#include "wigpak_brickshade/Editors/CViewParamDialog.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLCDNumber>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

namespace {

// One axis row of a rotation group: label, spin box and wheel at fixed places.
void AxisRow(QGroupBox* group, int y, const char* axis, const char* scope, QLabel*& label, QSpinBox*& spin,
             Kalo::CThumbWheel*& wheel) {
    // The scope and axis complete the object name: "L" and "X" give "textLabelLX". The temporary
    // Latin-1 text lives until the call ends, and the helper copies it into a QString.
    label = Kalo::Form::Label(group, QStringLiteral("textLabel%1%2").arg(scope, axis).toLatin1().constData());
    label->setGeometry(10, y, 20, 21);
    spin = Kalo::Form::SpinBox(group, QStringLiteral("spinBox%1%2").arg(scope, axis).toLatin1().constData(), 0, 359, 0);
    spin->setSingleStep(1);
    // A step up from 359 goes on at 0, as an angle does.
    spin->setWrapping(true);
    spin->setGeometry(40, y, 70, 20);
    wheel = new Kalo::CThumbWheel(group, QStringLiteral("qtThumbWheel%1%2").arg(scope, axis).toLatin1().constData());
    wheel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    wheel->setGeometry(120, y, 121, 21);
}

void Colour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    // The change is made on a copy of the palette and set back, so the widget's other roles keep
    // their colours.
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

QLCDNumber* Lcd(QWidget* parent, const char* name) {
    auto* lcd = new QLCDNumber(parent);
    lcd->setObjectName(QString::fromLatin1(name));
    return lcd;
}

}  // namespace

// The order matters: the texts are set before the first size, because the minimum size hint
// depends on them, and the connections come last, so that the starting values set while building
// reach no slot.
CViewParamDialogBase::CViewParamDialogBase(QWidget* parent, const char* name) : QDialog(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CViewParamDialogBase"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    setModal(false);
    CViewParamDialogBaseLayout = new QVBoxLayout(this);
    CViewParamDialogBaseLayout->setObjectName("CViewParamDialogBaseLayout");
    SetMarginSpacing(CViewParamDialogBaseLayout, 11, 6);

    groupBox1 = Group(this, "groupBox1");
    groupBox2 = Group(this, "groupBox2");
    groupBox3 = Group(this, "groupBox3");
    for (QGroupBox* g : {groupBox1, groupBox2, groupBox3}) {
        g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        CViewParamDialogBaseLayout->addWidget(g);
    }
    // The rotation groups have no layout: they need room for their rows.
    groupBox1->setMinimumSize(250, 130);
    groupBox2->setMinimumSize(250, 130);
    groupBox3->setMinimumSize(250, 95);
    CViewParamDialogBaseLayout->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The rows are 40 pixels apart. The last one ends at 100 + 21 = 121 and the wheels at 120 +
    // 121 = 241, inside the group's minimum of 250 by 130; a further row needs a larger minimum.
    AxisRow(groupBox1, 20, "X", "L", textLabelLX, spinBoxLX, qtThumbWheelLX);
    AxisRow(groupBox1, 60, "Y", "L", textLabelLY, spinBoxLY, qtThumbWheelLY);
    AxisRow(groupBox1, 100, "Z", "L", textLabelLZ, spinBoxLZ, qtThumbWheelLZ);
    AxisRow(groupBox2, 20, "X", "G", textLabelGX, spinBoxGX, qtThumbWheelGX);
    AxisRow(groupBox2, 60, "Y", "G", textLabelGY, spinBoxGY, qtThumbWheelGY);
    AxisRow(groupBox2, 100, "Z", "G", textLabelGZ, spinBoxGZ, qtThumbWheelGZ);
    // This spin box alone stops at 0 and 359 when stepped; the other five wrap.
    spinBoxGZ->setWrapping(false);

    const QColor labels[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    QLabel* local[3] = {textLabelLX, textLabelLY, textLabelLZ};
    for (int i = 0; i < 3; ++i) {
        // A label does not paint its Window colour by itself; without this the axis colours would
        // not show.
        local[i]->setAutoFillBackground(true);
        Colour(local[i], QPalette::Window, labels[i]);
        Colour(local[i], QPalette::WindowText, Qt::black);
    }
    Colour(qtThumbWheelLX, QPalette::WindowText, QColor(255, 255, 255));
    qtThumbWheelLY->setAutoFillBackground(true);
    Colour(qtThumbWheelLY, QPalette::Window, QColor(128, 128, 128));
    Colour(qtThumbWheelLY, QPalette::Button, QColor(128, 128, 128));

    layout5 = new QWidget(groupBox3);
    layout5->setObjectName("layout5");
    layout5->setGeometry(10, 20, 240, 70);
    auto* column = new QVBoxLayout(layout5);
    column->setObjectName("layout5");
    SetMarginSpacing(column, 11, 6);
    QHBoxLayout* layout3 = Box<QHBoxLayout>("layout3");
    textLabel2 = Label(layout5, "textLabel2");
    lcdWidth = Lcd(layout5, "lcdWidth");
    textLabel3 = Label(layout5, "textLabel3");
    lcdHeight = Lcd(layout5, "lcdHeight");
    // The element type is spelled out because labels and displays are different pointer types,
    // from which no common list type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{textLabel2, lcdWidth, textLabel3, lcdHeight}) layout3->addWidget(w);
    QHBoxLayout* layout4 = Box<QHBoxLayout>("layout4");
    textLabel4 = Label(layout5, "textLabel4");
    lcdOffX = Lcd(layout5, "lcdOffX");
    textLabel5 = Label(layout5, "textLabel5");
    lcdOffY = Lcd(layout5, "lcdOffY");
    for (QWidget* w : std::initializer_list<QWidget*>{textLabel4, lcdOffX, textLabel5, lcdOffY}) layout4->addWidget(w);
    column->addLayout(layout3);
    column->addLayout(layout4);

    // A virtual call from a constructor runs this class's version, even if a subclass overrides
    // it.
    languageChange();
    InitialSize(this, QSize(281, 461));

    using Base = CViewParamDialogBase;
    // Both directions are connected without an endless loop. If 90 is typed, the wheel is set to
    // 90, and whatever it reports back sets the spin box to the 90 it already has, for which
    // QSpinBox emits nothing.
    const auto pair = [this](QSpinBox* spin, Kalo::CThumbWheel* wheel) {
        connect(spin, &QSpinBox::valueChanged, wheel, &Kalo::CThumbWheel::setValue);
    };
    const auto back = [this](Kalo::CThumbWheel* wheel, QSpinBox* spin) {
        connect(wheel, &Kalo::CThumbWheel::valueChanged, spin, &QSpinBox::setValue);
    };
    pair(spinBoxLX, qtThumbWheelLX);
    pair(spinBoxLY, qtThumbWheelLY);
    pair(spinBoxLZ, qtThumbWheelLZ);
    back(qtThumbWheelLX, spinBoxLX);
    back(qtThumbWheelLY, spinBoxLY);
    back(qtThumbWheelLZ, spinBoxLZ);
    pair(spinBoxGX, qtThumbWheelGX);
    pair(spinBoxGY, qtThumbWheelGY);
    pair(spinBoxGZ, qtThumbWheelGZ);
    back(qtThumbWheelGX, spinBoxGX);
    back(qtThumbWheelGY, spinBoxGY);
    back(qtThumbWheelGZ, spinBoxGZ);
    // Only the spin boxes feed the Emit slots, so a wheel turn is reported once, by way of its
    // spin box. Qt calls slots in the order of connection, so the wheel has been set before the
    // angle goes out.
    connect(spinBoxLX, &QSpinBox::valueChanged, this, &Base::SlotAngleLXEmit);
    connect(spinBoxLY, &QSpinBox::valueChanged, this, &Base::SlotAngleLYEmit);
    connect(spinBoxLZ, &QSpinBox::valueChanged, this, &Base::SlotAngleLZEmit);
    connect(spinBoxGX, &QSpinBox::valueChanged, this, &Base::SlotAngleGXEmit);
    connect(spinBoxGY, &QSpinBox::valueChanged, this, &Base::SlotAngleGYEmit);
    connect(spinBoxGZ, &QSpinBox::valueChanged, this, &Base::SlotAngleGZEmit);

    TabOrder({spinBoxLX, spinBoxLY, spinBoxLZ, spinBoxGX, spinBoxGY, spinBoxGZ});
}

// Sets texts only, so it can run again after a change of language.
void CViewParamDialogBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CViewParamDialogBase", text); };
    setWindowTitle(tr("View Parameters"));
    groupBox1->setTitle(tr("Rotate Local"));
    groupBox2->setTitle(tr("Rotate Global"));
    groupBox3->setTitle(tr("Render Window"));
    for (QLabel* l : {textLabelLX, textLabelGX}) l->setText(tr("X:"));
    for (QLabel* l : {textLabelLY, textLabelGY}) l->setText(tr("Y:"));
    for (QLabel* l : {textLabelLZ, textLabelGZ}) l->setText(tr("Z:"));
    textLabel2->setText(tr("Width:"));
    textLabel3->setText(tr("Height:"));
    textLabel4->setText(tr("Offs. X:"));
    textLabel5->setText(tr("Offs. Y:"));
}

// Defines one base slot per name, and #slot puts that name into the warning. CViewParamDialog
// overrides all twelve, so the warnings come only from an object that lacks the override.
#define TELV_VIEWPARAM_UNIMPLEMENTED(slot)                                                          \
    void CViewParamDialogBase::slot(int) {                                                          \
        qWarning("CViewParamDialogBase::" #slot "(int): Not implemented yet");                      \
    }
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLXChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLYChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLZChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGXChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGYChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGZChange)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLXEmit)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLYEmit)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleLZEmit)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGXEmit)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGYEmit)
TELV_VIEWPARAM_UNIMPLEMENTED(SlotAngleGZEmit)
#undef TELV_VIEWPARAM_UNIMPLEMENTED

namespace Kalo {

CViewParamDialog::CViewParamDialog(QWidget* parent, const char* name) : CViewParamDialogBase(parent, name) {
    // The same 0 to 359 as the spin boxes, so that either side can show what the other passes on.
    for (CThumbWheel* wheel :
         {qtThumbWheelLX, qtThumbWheelLY, qtThumbWheelLZ, qtThumbWheelGX, qtThumbWheelGY, qtThumbWheelGZ}) {
        wheel->setMinValue(0);
        wheel->setMaxValue(359);
        wheel->setWrapsAround(true);
    }
}

namespace {

// If 45 arrives while 10 is shown, the spin box changes, the wheel follows and 45 goes out as a
// signal. When the receiver sends 45 back, the values match and the exchange ends.
void ShowAngle(QSpinBox* spin, int value) {
    if (spin->value() != value) spin->setValue(value);
}

}  // namespace

void CViewParamDialog::SlotAngleLXChange(int nValue) { ShowAngle(spinBoxLX, nValue); }
void CViewParamDialog::SlotAngleLYChange(int nValue) { ShowAngle(spinBoxLY, nValue); }
void CViewParamDialog::SlotAngleLZChange(int nValue) { ShowAngle(spinBoxLZ, nValue); }
void CViewParamDialog::SlotAngleGXChange(int nValue) { ShowAngle(spinBoxGX, nValue); }
void CViewParamDialog::SlotAngleGYChange(int nValue) { ShowAngle(spinBoxGY, nValue); }
void CViewParamDialog::SlotAngleGZChange(int nValue) { ShowAngle(spinBoxGZ, nValue); }
// The Emit slots run for every change of a spin box, whether typed, turned or set by a Change
// slot, so receivers also hear of angles that came from outside.
void CViewParamDialog::SlotAngleLXEmit(int nValue) { emit SignalAngleLXChanged(nValue); }
void CViewParamDialog::SlotAngleLYEmit(int nValue) { emit SignalAngleLYChanged(nValue); }
void CViewParamDialog::SlotAngleLZEmit(int nValue) { emit SignalAngleLZChanged(nValue); }
void CViewParamDialog::SlotAngleGXEmit(int nValue) { emit SignalAngleGXChanged(nValue); }
void CViewParamDialog::SlotAngleGYEmit(int nValue) { emit SignalAngleGYChanged(nValue); }
void CViewParamDialog::SlotAngleGZEmit(int nValue) { emit SignalAngleGZChanged(nValue); }
// The displays keep QLCDNumber's default of five digits, a minus sign taking one, so offsets down
// to -9999 can be shown.
void CViewParamDialog::SlotRenderWidthChange(int nValue) { lcdWidth->display(nValue); }
void CViewParamDialog::SlotRenderHeightChange(int nValue) { lcdHeight->display(nValue); }
void CViewParamDialog::SlotRenderOffXChange(int nValue) { lcdOffX->display(nValue); }
void CViewParamDialog::SlotRenderOffYChange(int nValue) { lcdOffY->display(nValue); }

}  // namespace Kalo
