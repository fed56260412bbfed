/*
 * Builds the lighting page in two layers: the base class makes and wires the widgets, and the
 * derived class turns their changes into the page's signals. A change runs from a widget through a
 * pure virtual slot of the base into its override, which emits a signal for whoever listens. The
 * widgets themselves hold the current values, so there is no second copy to keep in step. Widgets
 * must exist before they are captioned, and start values are set before the connections are made,
 * so building the base reports nothing.
 */
#include "wigpak_brickshade/Editors/CLightingEditor.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

namespace {

// One colour component: label, slider and spin box in a named row.
void ColourRow(QGroupBox* group, QVBoxLayout* column, const char* rowName, const char* labelName, QLabel*& label,
               const char* sliderName, QSlider*& slider, const char* spinName, QSpinBox*& spin, int value) {
    using namespace Kalo::Form;
    // Box is given no parent, so the row belongs to nobody until addLayout hands it to the column.
    // The three widgets go back to the caller through the reference parameters.
    QHBoxLayout* row = Box<QHBoxLayout>(rowName);
    label = Label(group, labelName);
    // Slider and spin box get the same range and start value because nothing links them yet; the
    // constructor connects them later and does not bring them into line first.
    slider = Slider(group, sliderName, 0, 255, value);
    spin = SpinBox(group, spinName, 0, 255, value);
    row->addWidget(label);
    row->addWidget(slider);
    row->addWidget(spin);
    column->addLayout(row);
}

}  // namespace

// The slots connected here are pure virtual at this stage. The connections look up the override
// when a signal fires, which works once the derived object exists; a widget change made after the
// connections but still inside this constructor would call a slot without a body.
CLightingEditorBase::CLightingEditorBase(QWidget* parent, const char* name) : QDialog(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CLightingEditorBase"));
    setModal(false);
    setSizeGripEnabled(false);
    CLightingEditorBaseLayout = new QVBoxLayout(this);
    CLightingEditorBaseLayout->setObjectName("CLightingEditorBaseLayout");
    SetMarginSpacing(CLightingEditorBaseLayout, 11, 6);

    OnOffCheckBox = new QCheckBox(this);
    OnOffCheckBox->setObjectName("OnOffCheckBox");
    CLightingEditorBaseLayout->addWidget(OnOffCheckBox);

    AmbGroupBox = Group(this, "AmbGroupBox");
    QHBoxLayout* layout9 = Box<QHBoxLayout>("layout9");
    AmbientIntensitySlider = Slider(AmbGroupBox, "AmbientIntensitySlider", 0, 100, 100);
    AmbientIntensitySpinBox = SpinBox(AmbGroupBox, "AmbientIntensitySpinBox", 0, 100, 100);
    layout9->addWidget(AmbientIntensitySlider);
    layout9->addWidget(AmbientIntensitySpinBox);
    ColumnBox<QVBoxLayout>(AmbGroupBox)->addLayout(layout9);
    CLightingEditorBaseLayout->addWidget(AmbGroupBox);

    SpecGroupBox = Group(this, "SpecGroupBox");
    QHBoxLayout* layout12 = Box<QHBoxLayout>("layout12");
    SpecLabelShininess = Label(SpecGroupBox, "SpecLabelShininess");
    ShininessSpecSpinBox = SpinBox(SpecGroupBox, "ShininessSpecSpinBox", 0, 9999, 200);
    layout12->addWidget(SpecLabelShininess);
    // The expanding spacer takes the spare width, keeping the label at the left edge and the spin
    // box at the right.
    layout12->addItem(new QSpacerItem(16, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout12->addWidget(ShininessSpecSpinBox);
    ColumnBox<QVBoxLayout>(SpecGroupBox)->addLayout(layout12);
    CLightingEditorBaseLayout->addWidget(SpecGroupBox);

    LightSourceGroupBox = Group(this, "LightSourceGroupBox");
    QVBoxLayout* colour = ColumnBox<QVBoxLayout>(LightSourceGroupBox);
    // The starting colour is red 255, green 255 and blue 0, which is yellow and would be reported
    // as 1, 1, 0. It is not announced, so a listener that needs the start values has to read the
    // widgets.
    ColourRow(LightSourceGroupBox, colour, "layout1_2_2", "SpecLabelR", SpecLabelR, "RSlider", RSlider, "RSpecSpinBox",
              RSpecSpinBox, 255);
    ColourRow(LightSourceGroupBox, colour, "layout1_2_2_2", "SpecLabelG", SpecLabelG, "GSlider", GSlider,
              "GSpecSpinBox", GSpecSpinBox, 255);
    ColourRow(LightSourceGroupBox, colour, "layout1_2_2_2_2", "SpecLabelB", SpecLabelB, "BSlider", BSlider,
              "BSpecSpinBox", BSpecSpinBox, 0);
    CLightingEditorBaseLayout->addWidget(LightSourceGroupBox);

    // Children at fixed places, no layout.
    PositionGroupBox = Group(this, "PositionGroupBox");
    // With no layout the group cannot work out its own height. The lower wheel ends at 80 + 20 =
    // 100, so 110 leaves 10 pixels below it; a control added further down needs a larger minimum.
    PositionGroupBox->setMinimumHeight(110);
    chkShowLightControls = new QCheckBox(PositionGroupBox);
    chkShowLightControls->setObjectName("chkShowLightControls");
    chkShowLightControls->setGeometry(10, 20, 240, 22);
    ThumbWheelPos1 = new Kalo::CThumbWheel(PositionGroupBox, "ThumbWheelPos1");
    ThumbWheelPos1->setGeometry(10, 50, 240, 20);
    ThumbWheelPos2 = new Kalo::CThumbWheel(PositionGroupBox, "ThumbWheelPos2");
    ThumbWheelPos2->setGeometry(10, 80, 240, 20);
    CLightingEditorBaseLayout->addWidget(PositionGroupBox);

    ThresholdGroupBox = Group(this, "ThresholdGroupBox");
    ThresholdSlider = Slider(ThresholdGroupBox, "ThresholdSlider", 1, 100, 1);
    ColumnBox<QVBoxLayout>(ThresholdGroupBox)->addWidget(ThresholdSlider);
    CLightingEditorBaseLayout->addWidget(ThresholdGroupBox);
    // Takes up spare height at the bottom so that the groups stay together at the top when the
    // dialog grows.
    CLightingEditorBaseLayout->addItem(new QSpacerItem(20, 60, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Matches the check box, which starts unchecked. SlotEnableLightingToggled walks the same five
    // groups, so a new group has to be added to both lists.
    for (QGroupBox* g : {AmbGroupBox, SpecGroupBox, LightSourceGroupBox, PositionGroupBox, ThresholdGroupBox})
        g->setEnabled(false);

    // Fills in the captions, so it has to follow the creation of every widget it touches. Called
    // from a constructor, it runs this class's version even if a derived class overrides it.
    languageChange();
    InitialSize(this, QSize(284, 565));

    using Base = CLightingEditorBase;
    connect(ShininessSpecSpinBox, &QSpinBox::valueChanged, this, &Base::SlotShininessChanged);
    for (auto [slider, spin] : {std::pair{RSlider, RSpecSpinBox}, std::pair{GSlider, GSpecSpinBox},
                                std::pair{BSlider, BSpecSpinBox}}) {
        // The two-way link ends by itself because setValue with an unchanged value emits nothing.
        // Dragging the slider to 128 sets the spin box to 128, which sets the slider to 128 again
        // without effect.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        // Must stay after the spin-to-slider connection. Slots run in the order they were
        // connected and SlotColorChanged reads the sliders, so a number typed into the spin box
        // has to reach its slider first, or the old colour would be sent.
        connect(spin, &QSpinBox::valueChanged, this, &Base::SlotColorChanged);
    }
    connect(OnOffCheckBox, &QCheckBox::toggled, this, &Base::SlotEnableLightingToggled);
    connect(AmbientIntensitySlider, &QSlider::valueChanged, AmbientIntensitySpinBox, &QSpinBox::setValue);
    connect(AmbientIntensitySpinBox, &QSpinBox::valueChanged, AmbientIntensitySlider, &QSlider::setValue);
    // Hangs on the spin box alone. A slider move arrives here through the spin box, so one change
    // gives one signal whichever control was used.
    connect(AmbientIntensitySpinBox, &QSpinBox::valueChanged, this, &Base::SlotAmbientIntensityChanged);
    connect(ThumbWheelPos1, &Kalo::CThumbWheel::valueChanged, this, &Base::SlotLightPos1Changed);
    connect(ThumbWheelPos2, &Kalo::CThumbWheel::valueChanged, this, &Base::SlotLightPos2Changed);
    connect(ThumbWheelPos1, &Kalo::CThumbWheel::SignalMousePressed, this, &Base::SlotLightPos1Pressed);
    connect(ThumbWheelPos2, &Kalo::CThumbWheel::SignalMousePressed, this, &Base::SlotLightPos2Pressed);
    connect(ThumbWheelPos1, &Kalo::CThumbWheel::SignalMouseReleased, this, &Base::SlotLightPosReleased);
    connect(ThumbWheelPos2, &Kalo::CThumbWheel::SignalMouseReleased, this, &Base::SlotLightPosReleased);
    connect(chkShowLightControls, &QCheckBox::toggled, this, &Base::SlotAlwaysShowLightPositionToggled);
    connect(ThresholdSlider, &QSlider::valueChanged, this, &Base::SlotThresholdChanged);
}

void CLightingEditorBase::languageChange() {
    // Looks texts up under a fixed context name, which translation files must use as well. Where
    // no translation is found, the English text is shown.
    const auto tr = [](const char* text) { return QCoreApplication::translate("CLightingEditorBase", text); };
    setWindowTitle(tr("Lighting editor"));
    OnOffCheckBox->setText(tr("Enable Lighting"));
    AmbGroupBox->setTitle(tr("Ambient Intensity"));
    SpecGroupBox->setTitle(tr("Specular"));
    SpecLabelShininess->setText(tr("Shininess (Phong Exponent):"));
    LightSourceGroupBox->setTitle(tr("Color"));
    SpecLabelR->setText(tr("R:"));
    SpecLabelG->setText(tr("G:"));
    SpecLabelB->setText(tr("B:"));
    PositionGroupBox->setTitle(tr("Position"));
    chkShowLightControls->setText(tr("Always show light position"));
    ThresholdGroupBox->setTitle(tr("Threshold"));
}

namespace Kalo {

// The wheels are already connected by the base constructor, so a valueChanged raised here would
// reach the overrides below, but nobody outside can have connected to the new page yet.
CLightingEditor::CLightingEditor(QWidget* parent, const char* name) : CLightingEditorBase(parent, name) {
    for (CThumbWheel* wheel : {ThumbWheelPos1, ThumbWheelPos2}) {
        wheel->setRange(0, 360);
        wheel->setValue(0);
        wheel->setWrapsAround(true);
    }
}

void CLightingEditor::SlotAmbientIntensityChanged(int) {
    emit SignalAmbientIntensityChanged(AmbientIntensitySpinBox->value());
}

void CLightingEditor::SlotColorChanged() {
    // Scales a slider to 0 to 1 by its own maximum: 255 gives 1.0 and 128 gives about 0.502. The
    // casts avoid integer division, which would give 0 for everything below the maximum.
    const auto unit = [](const QSlider* s) { return static_cast<float>(s->value()) / static_cast<float>(s->maximum()); };
    emit SignalColorChanged(unit(RSlider), unit(GSlider), unit(BSlider));
}

void CLightingEditor::SlotShininessChanged(int) { emit SignalShininessChanged(ShininessSpecSpinBox->value()); }

// The groups are switched before the signal goes out, so a listener finds the page in its new
// state. As toggled also fires on setChecked, code that sets the box gets the same effect as a
// click.
void CLightingEditor::SlotEnableLightingToggled(bool) {
    const bool on = OnOffCheckBox->isChecked();
    for (QGroupBox* g : {AmbGroupBox, SpecGroupBox, LightSourceGroupBox, PositionGroupBox, ThresholdGroupBox})
        g->setEnabled(on);
    emit SignalEnableLightingToggled(on);
}

void CLightingEditor::SlotLightPos1Changed(int) { emit SignalLightPos1Changed(ThumbWheelPos1->value()); }
void CLightingEditor::SlotLightPos2Changed(int) { emit SignalLightPos2Changed(ThumbWheelPos2->value()); }
// The number names the wheel being held, 1 or 2. Releasing either wheel sends 0, so a listener can
// treat nonzero as a drag in progress.
void CLightingEditor::SlotLightPos1Pressed() { emit SignalLightPosClicked(1); }
void CLightingEditor::SlotLightPos2Pressed() { emit SignalLightPosClicked(2); }
void CLightingEditor::SlotLightPosReleased() { emit SignalLightPosClicked(0); }
void CLightingEditor::SlotAlwaysShowLightPositionToggled(bool show) { emit SignalShowLightPosition(show); }
void CLightingEditor::SlotThresholdChanged(int threshold) { emit SignalThresholdChanged(threshold); }

}  // namespace Kalo
