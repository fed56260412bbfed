// The clipping page: switches the clipping plane on, aligns it with the
// view or turns it about one of the volume axes with three wheels, moves it
// along its normal with a slider, and decides whether the plane is always
// drawn. It keeps no clipping state: each action leaves as a signal that
// the engine applies to its plane.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace Kalo {
class CThumbWheel;
}

class CClippingDialogBase : public QDialog {
    Q_OBJECT
public:
    CClippingDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    QCheckBox* EnableCheckBox;
    QGroupBox* RotationGroupBox;
    QCheckBox* checkBox2;
    QFrame* line1;
    Kalo::CThumbWheel* XThumbWheel;
    QLabel* textLabel2;
    QLabel* textLabel2_2;
    Kalo::CThumbWheel* YThumbWheel;
    QLabel* textLabel2_3;
    Kalo::CThumbWheel* ZThumbWheel;
    QGroupBox* PositionGroupBox;
    QCheckBox* DrawClippingPlaneCheckBox;
    QSlider* PosSlider;

signals:
    void SignalAdjustClippingPlane(bool adjusting);
    void SignalDrawClippingPlane(bool draw);

protected slots:
    virtual void languageChange();
    virtual void SlotXRot(int nValue) = 0;
    virtual void SlotYRot(int nValue) = 0;
    virtual void SlotZRot(int nValue) = 0;
    virtual void SlotSetClipping(bool bState) = 0;
    virtual void SlotViewAligned(bool bState) = 0;
    virtual void SlotPositionChange(int nValue) = 0;
    virtual void SlotWidgetClicked() = 0;
    virtual void SlotWidgetReleased() = 0;
    virtual void SlotDrawClippingPlane(bool bDraw) = 0;

protected:
    QVBoxLayout* CClippingDialogBaseLayout;
};

namespace Kalo {

class CClippingDialog : public CClippingDialogBase {
    Q_OBJECT
public:
    CClippingDialog(QWidget* parent = nullptr, const char* name = nullptr);

    // The slider's range; a value outside it moves to the nearer end (and
    // is sent then). The engines give 0 and the volume's diagonal + 10.
    void SetPositionRange(int minimum, int maximum);

    // Escape inside the page leaves it shown.
    void reject() override {}

signals:
    // The plane a x + b y + c z + d = 0 of the last wheel moved (d is 0).
    void SignalClippingChange(double fX, double b, double c, double d);
    void SignalClippingState(bool on);
    void SignalViewAligned(bool on);
    // The slider value minus half the slider's maximum.
    void SignalPositionChange(int offset);

protected slots:
    void SlotXRot(int nValue) override;
    void SlotYRot(int nValue) override;
    void SlotZRot(int nValue) override;
    void SlotSetClipping(bool bState) override;
    void SlotViewAligned(bool bState) override;
    void SlotPositionChange(int nValue) override;
    void SlotWidgetClicked() override;
    void SlotWidgetReleased() override;
    void SlotDrawClippingPlane(bool bDraw) override;
};

// The wheel angle in radians, computed in single precision as the wheels
// always have: value * 2 pi / 360.
float WheelRadians(int degrees);

}  // namespace Kalo
