/*
 * Builds a page on which three radio buttons pick a comparison and a slider paired with a spin box
 * picks a threshold. The base class lays out the controls and couples slider and spin box; the
 * derived class gives both the same range and listens to the slider and the buttons. Either input
 * ends in one slot, which reads the controls afresh, copies the setting to the drawing widget and
 * sends it out as a signal.
 */
#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

CIsoSurfacePageBase::CIsoSurfacePageBase(QWidget* parent, const char* name) : QWidget(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CIsoSurfacePageBase"));
    CIsoSurfacePageBaseLayout = new QVBoxLayout(this);
    CIsoSurfacePageBaseLayout->setObjectName("CIsoSurfacePageBaseLayout");
    SetMarginSpacing(CIsoSurfacePageBaseLayout, 11, 6);

    m_AlphaFuncWidget = new Kalo::CAlphaFuncWidget(this, "m_AlphaFuncWidget");
    CIsoSurfacePageBaseLayout->addWidget(m_AlphaFuncWidget);

    m_pRadioBtnGroup = Group(this, "m_pRadioBtnGroup");
    QHBoxLayout* modes = ColumnBox<QHBoxLayout>(m_pRadioBtnGroup);
    m_pRadioButtons = new QButtonGroup(m_pRadioBtnGroup);
    m_pRadioButtons->setExclusive(true);
    // The addresses of the members let one loop fill all three; the array order sets both the
    // order on the page and the button ids.
    QRadioButton** buttons[3] = {&m_pLessBtn, &m_pEqualBtn, &m_pGreaterBtn};
    const char* names[3] = {"m_pLessBtn", "m_pEqualBtn", "m_pGreaterBtn"};
    for (int i = 0; i < 3; ++i) {
        *buttons[i] = new QRadioButton(m_pRadioBtnGroup);
        (*buttons[i])->setObjectName(names[i]);
        modes->addWidget(*buttons[i]);
        m_pRadioButtons->addButton(*buttons[i], i);
    }
    m_pGreaterBtn->setChecked(true);
    CIsoSurfacePageBaseLayout->addWidget(m_pRadioBtnGroup);

    groupBox13 = Group(this, "groupBox13");
    QGridLayout* grid = ColumnBox<QGridLayout>(groupBox13);
    grid->setSpacing(-1);
    m_pOpacitySlider = Slider(groupBox13, "m_pOpacitySlider", 0, 255, 0);
    grid->addWidget(m_pOpacitySlider, 0, 0, 1, 2);
    // The toolkit's default range, 0..99.
    m_pOpacitySpinBox = LiveSpinBox(groupBox13, "m_pOpacitySpinBox", QStringLiteral("Opacity"));
    m_pOpacitySpinBox->setValue(0);
    grid->addWidget(m_pOpacitySpinBox, 1, 0);
    grid->addItem(new QSpacerItem(190, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    CIsoSurfacePageBaseLayout->addWidget(groupBox13);
    CIsoSurfacePageBaseLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    languageChange();
    InitialSize(this, QSize(280, 471));

    // The two controls drive each other, and the circle ends because setValue emits nothing for an
    // unchanged value. Both need the same range: a spin box that stops at 99 would turn a slider
    // value of 200 back into 99.
    connect(m_pOpacitySlider, &QSlider::sliderMoved, m_pOpacitySpinBox, &QSpinBox::setValue);
    // sliderMoved alone would miss changes made without dragging the handle, such as those coming
    // from code.
    connect(m_pOpacitySlider, &QSlider::valueChanged, m_pOpacitySpinBox, &QSpinBox::setValue);
    connect(m_pOpacitySpinBox, &QSpinBox::valueChanged, m_pOpacitySlider, &QSlider::setValue);
}

void CIsoSurfacePageBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CIsoSurfacePageBase", text); };
    setWindowTitle(tr("Form3"));
    m_pRadioBtnGroup->setTitle(tr("Alpha mode"));
    m_pLessBtn->setText(tr("Less"));
    m_pEqualBtn->setText(tr("Equal"));
    m_pGreaterBtn->setText(tr("Greater"));
    groupBox13->setTitle(tr("Opacity"));
}

namespace Kalo {

CIsoSurfacePage::CIsoSurfacePage(QWidget* parent, const char* name) : CIsoSurfacePageBase(parent, name) {
    // The spin box needs no connection of its own here, since its changes reach the slider first.
    connect(m_pOpacitySlider, &QSlider::valueChanged, this, &CIsoSurfacePage::SlotOpacityChanged);
    // The slot takes no argument, so the id is dropped and the slot asks the buttons themselves.
    connect(m_pRadioButtons, &QButtonGroup::idClicked, this, &CIsoSurfacePage::SlotOpacityChanged);
    // The slider's and spin box's maximum is the width of the plot (256).
    const int plotWidth = m_AlphaFuncWidget->PlotRect().right() - m_AlphaFuncWidget->PlotRect().left() + 1;
    m_pOpacitySlider->setMaximum(plotWidth);
    m_pOpacitySpinBox->setMaximum(plotWidth);
}

void CIsoSurfacePage::SlotOpacityChanged() {
    // Greater is what remains when neither of the other two buttons is checked.
    GLenum function = GL_GREATER;
    if (m_pLessBtn->isChecked())
        function = GL_LESS;
    else if (m_pEqualBtn->isChecked())
        function = GL_EQUAL;
    const int v = m_pOpacitySlider->value();
    // One slider step is one plot column, so the value serves directly as the threshold. Setting
    // the fields does not repaint the widget, hence the update below.
    m_AlphaFuncWidget->m_nThreshold = v;
    m_AlphaFuncWidget->m_eAlphaFunc = function;
    m_AlphaFuncWidget->update();
    // Dividing as double keeps the fraction; an integer division would give 0 for every value
    // below the maximum. With the maximum of 256, 128 gives 0.5 and 255 about 0.996.
    emit SignalOpacityChanged(function, static_cast<GLclampf>(static_cast<double>(v) / m_pOpacitySlider->maximum()));
}

}  // namespace Kalo
