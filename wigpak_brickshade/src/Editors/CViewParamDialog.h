// The view-parameter page: three local and three global rotation angles of
// the render widget, each with a spin box and a wheel, and the render
// window's size and offsets on read-only displays. It keeps no view state:
// user edits leave as angle signals, the render widget's changes come back
// through the slots, and an angle the page already shows ends the echo.
#pragma once

#include <QtWidgets/QDialog>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLCDNumber;
class QSpinBox;
class QVBoxLayout;

namespace Kalo {
class CThumbWheel;
}

class CViewParamDialogBase : public QDialog {
    Q_OBJECT
public:
    CViewParamDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    QGroupBox* groupBox1;
    QLabel* textLabelLX;
    QLabel* textLabelLY;
    QLabel* textLabelLZ;
    QSpinBox* spinBoxLX;
    QSpinBox* spinBoxLY;
    QSpinBox* spinBoxLZ;
    Kalo::CThumbWheel* qtThumbWheelLX;
    Kalo::CThumbWheel* qtThumbWheelLY;
    Kalo::CThumbWheel* qtThumbWheelLZ;
    QGroupBox* groupBox2;
    QLabel* textLabelGX;
    QLabel* textLabelGY;
    QLabel* textLabelGZ;
    QSpinBox* spinBoxGX;
    QSpinBox* spinBoxGY;
    QSpinBox* spinBoxGZ;
    Kalo::CThumbWheel* qtThumbWheelGX;
    Kalo::CThumbWheel* qtThumbWheelGY;
    Kalo::CThumbWheel* qtThumbWheelGZ;
    QGroupBox* groupBox3;
    QWidget* layout5;
    QLabel* textLabel2;
    QLCDNumber* lcdWidth;
    QLabel* textLabel3;
    QLCDNumber* lcdHeight;
    QLabel* textLabel4;
    QLCDNumber* lcdOffX;
    QLabel* textLabel5;
    QLCDNumber* lcdOffY;

public slots:
    virtual void SlotAngleLXChange(int nValue);
    virtual void SlotAngleLYChange(int nValue);
    virtual void SlotAngleLZChange(int nValue);
    virtual void SlotAngleGXChange(int nValue);
    virtual void SlotAngleGYChange(int nValue);
    virtual void SlotAngleGZChange(int nValue);
    virtual void SlotAngleLXEmit(int nValue);

protected slots:
    virtual void languageChange();
    virtual void SlotAngleLYEmit(int nValue);
    virtual void SlotAngleLZEmit(int nValue);
    virtual void SlotAngleGXEmit(int nValue);
    virtual void SlotAngleGYEmit(int nValue);
    virtual void SlotAngleGZEmit(int nValue);

protected:
    QVBoxLayout* CViewParamDialogBaseLayout;
};

namespace Kalo {

class CViewParamDialog : public CViewParamDialogBase {
    Q_OBJECT
public:
    CViewParamDialog(QWidget* parent = nullptr, const char* name = nullptr);

    // Escape inside the page leaves it shown.
    void reject() override {}

public slots:
    // Shows the angle unless the spin box already shows it (which ends the
    // echo of a change the page sent itself).
    void SlotAngleLXChange(int nValue) override;
    void SlotAngleLYChange(int nValue) override;
    void SlotAngleLZChange(int nValue) override;
    void SlotAngleGXChange(int nValue) override;
    void SlotAngleGYChange(int nValue) override;
    void SlotAngleGZChange(int nValue) override;
    void SlotRenderWidthChange(int nValue);
    void SlotRenderHeightChange(int nValue);
    void SlotRenderOffXChange(int nValue);
    void SlotRenderOffYChange(int nValue);

signals:
    void SignalAngleLXChanged(int);
    void SignalAngleLYChanged(int);
    void SignalAngleLZChanged(int);
    void SignalAngleGXChanged(int);
    void SignalAngleGYChanged(int);
    void SignalAngleGZChanged(int);

protected slots:
    void SlotAngleLXEmit(int nValue) override;
    void SlotAngleLYEmit(int nValue) override;
    void SlotAngleLZEmit(int nValue) override;
    void SlotAngleGXEmit(int nValue) override;
    void SlotAngleGYEmit(int nValue) override;
    void SlotAngleGZEmit(int nValue) override;
};

}  // namespace Kalo
