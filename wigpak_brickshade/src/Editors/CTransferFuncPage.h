// The transfer-function page: the curve editor, the choice of the channel it
// edits, the blend mode and blend scale of the renderer, a reset, and
// loading and saving colour-table files (".ct").
//
// CTransferFuncPageBase is the form (widgets, texts, layout, the
// connections between its widgets and its slots); CTransferFuncPage turns
// the user's actions into the page's three signals.
#pragma once

#include <QtWidgets/QWidget>

#include "wigpak_brickshade/BlendMode.h"
#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace Kalo {
class CTransferFuncWidget;
}

class CTransferFuncPageBase : public QWidget {
    Q_OBJECT
public:
    CTransferFuncPageBase(QWidget* parent = nullptr, const char* name = nullptr);

    virtual void SetHistogram(const Kalo::THistogram* histogram) = 0;

    Kalo::CTransferFuncWidget* m_TransferFuncWidget;
    QGroupBox* buttonGroup19;
    QButtonGroup* m_ChannelButtons;  // the exclusive group of the four check boxes, ids 0..3
    QCheckBox* checkBox48;
    QCheckBox* checkBox49;
    QCheckBox* checkBox50;
    QCheckBox* checkBox51;
    QLabel* textLabel1_2;
    QComboBox* BlendModeBox;
    QLabel* textLabel1_3;
    QSlider* BlendSlider;
    QPushButton* m_pResetBtn;
    QPushButton* m_LoadTableButton;
    QPushButton* m_SaveTableButton;

signals:
    void SignalBlendChange(Kalo::EnBlendMode mode);
    void SignalFunctionChange(const Kalo::TTable* table);
    void SignalBlendScaleChange(float scale);

protected slots:
    virtual void languageChange();
    virtual void SlotReset() = 0;

private slots:
    virtual void SlotBlendChange(const QString& text) = 0;
    virtual void SlotChannelChange(int id) = 0;
    virtual void SlotFunctionChange(const Kalo::TTable* table) = 0;
    virtual void SlotLoadTableBtn() = 0;
    virtual void SlotSaveTableBtn() = 0;
    virtual void SlotBlendSlider(int value) = 0;

protected:
    QGridLayout* CTransferFuncPageBaseLayout;
};

namespace Kalo {

class CTransferFuncPage : public CTransferFuncPageBase {
    Q_OBJECT
public:
    CTransferFuncPage(QWidget* parent = nullptr, const char* name = nullptr);

    // The histogram drawn behind the curves (not owned, may be null); no repaint.
    void SetHistogram(const THistogram* histogram) override;

public slots:
    // Emits SignalFunctionChange with the table when it is not null.
    void SlotFunctionChange(const Kalo::TTable* table) override;

protected slots:
    // Resets the curves (whose change comes back through
    // SlotFunctionChange), then sends the table once more.
    void SlotReset() override;

private slots:
    // "normal", "MIP", "X-Ray" (compared exactly); any other text throws.
    void SlotBlendChange(const QString& text) override;
    // 1..100: sends the scale 1 - value / 100, then the table.
    void SlotBlendSlider(int value) override;
    // Check box ids 0..3 select red, green, blue, alpha; another id throws.
    void SlotChannelChange(int id) override;
    void SlotLoadTableBtn() override;
    void SlotSaveTableBtn() override;
};

}  // namespace Kalo
