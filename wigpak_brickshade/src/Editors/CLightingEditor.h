// The lighting page of the lighting engine: lighting on or off, ambient
// intensity, shininess, light colour, the light position on two orbit
// wheels, whether the light position is always shown, and the shadow
// threshold. It only relays its controls as signals; the engine gives them
// their meaning.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace Kalo {
class CThumbWheel;
}

class CLightingEditorBase : public QDialog {
    Q_OBJECT
public:
    CLightingEditorBase(QWidget* parent = nullptr, const char* name = nullptr);

    QCheckBox* OnOffCheckBox;
    QGroupBox* AmbGroupBox;
    QSlider* AmbientIntensitySlider;
    QSpinBox* AmbientIntensitySpinBox;
    QGroupBox* SpecGroupBox;
    QLabel* SpecLabelShininess;
    QSpinBox* ShininessSpecSpinBox;
    QGroupBox* LightSourceGroupBox;
    QLabel* SpecLabelR;
    QSlider* RSlider;
    QSpinBox* RSpecSpinBox;
    QLabel* SpecLabelG;
    QSlider* GSlider;
    QSpinBox* GSpecSpinBox;
    QLabel* SpecLabelB;
    QSlider* BSlider;
    QSpinBox* BSpecSpinBox;
    QGroupBox* PositionGroupBox;
    QCheckBox* chkShowLightControls;
    Kalo::CThumbWheel* ThumbWheelPos1;
    Kalo::CThumbWheel* ThumbWheelPos2;
    QGroupBox* ThresholdGroupBox;
    QSlider* ThresholdSlider;

signals:
    void SignalColorChanged(float red, float green, float blue);
    void SignalShininessChanged(int shininess);
    void SignalEnableLightingToggled(bool on);
    void SignalLightPositionChanged(float x, float y, float z);  // declared for the engine; never emitted
    void SignalAmbientIntensityChanged(int intensity);
    void SignalLightPos1Changed(int angle);
    void SignalLightPos2Changed(int angle);
    void SignalLightPosClicked(int wheel);
    void SignalShowLightPosition(bool show);
    void SignalThresholdChanged(int threshold);

public slots:
    virtual void SlotLightPos2Changed(int) = 0;
    virtual void SlotLightPos1Pressed() = 0;
    virtual void SlotLightPos2Pressed() = 0;
    virtual void SlotLightPosReleased() = 0;
    virtual void SlotAlwaysShowLightPositionToggled(bool) = 0;
    virtual void SlotThresholdChanged(int) = 0;

protected slots:
    virtual void languageChange();

private slots:
    virtual void SlotAmbientIntensityChanged(int) = 0;
    virtual void SlotColorChanged() = 0;
    virtual void SlotShininessChanged(int) = 0;
    virtual void SlotEnableLightingToggled(bool) = 0;
    virtual void SlotLightPos1Changed(int) = 0;

protected:
    QVBoxLayout* CLightingEditorBaseLayout;
};

namespace Kalo {

class CLightingEditor : public CLightingEditorBase {
    Q_OBJECT
public:
    CLightingEditor(QWidget* parent = nullptr, const char* name = nullptr);

    // Escape inside the page leaves it shown.
    void reject() override {}

private slots:
    void SlotAmbientIntensityChanged(int) override;
    void SlotColorChanged() override;
    void SlotShininessChanged(int) override;
    // Reads the check box: on enables the five groups, off disables them.
    void SlotEnableLightingToggled(bool) override;
    void SlotLightPos1Changed(int) override;
    void SlotLightPos2Changed(int) override;
    void SlotLightPos1Pressed() override;
    void SlotLightPos2Pressed() override;
    void SlotLightPosReleased() override;
    void SlotAlwaysShowLightPositionToggled(bool show) override;
    void SlotThresholdChanged(int threshold) override;
};

}  // namespace Kalo
