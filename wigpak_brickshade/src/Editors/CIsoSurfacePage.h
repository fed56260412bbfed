// The iso-surface page: the renderer's alpha test, a comparison function
// (less, equal, greater) and an opacity threshold, shown on an
// alpha-function widget over the density histogram.
#pragma once

#include <QtWidgets/QWidget>

#include "wigpak_brickshade/Editors/GlEnums.h"

class QButtonGroup;
class QGroupBox;
class QRadioButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace Kalo {
class CAlphaFuncWidget;
}

class CIsoSurfacePageBase : public QWidget {
    Q_OBJECT
public:
    CIsoSurfacePageBase(QWidget* parent = nullptr, const char* name = nullptr);

    Kalo::CAlphaFuncWidget* m_AlphaFuncWidget;
    QGroupBox* m_pRadioBtnGroup;
    QButtonGroup* m_pRadioButtons;  // the exclusive group of the three radio buttons, ids 0..2
    QRadioButton* m_pLessBtn;
    QRadioButton* m_pEqualBtn;
    QRadioButton* m_pGreaterBtn;
    QGroupBox* groupBox13;
    QSlider* m_pOpacitySlider;
    QSpinBox* m_pOpacitySpinBox;

signals:
    void SignalOpacityChanged(GLenum function, GLclampf reference);

protected slots:
    virtual void languageChange();

private slots:
    virtual void SlotOpacityChanged() = 0;

protected:
    QVBoxLayout* CIsoSurfacePageBaseLayout;
};

namespace Kalo {

class CIsoSurfacePage : public CIsoSurfacePageBase {
    Q_OBJECT
public:
    CIsoSurfacePage(QWidget* parent = nullptr, const char* name = nullptr);

private slots:
    // Shows the chosen test on the alpha-function widget and emits it with
    // the reference slider value / slider maximum (0.0 .. 1.0).
    void SlotOpacityChanged() override;
};

}  // namespace Kalo
