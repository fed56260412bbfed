// The preferences page of a rendered volume: which helpers are drawn (axes,
// bounding box, scale, proxy geometry), the red-green view, progressive
// refinement, the three colours, the current engine's name and the OpenGL
// extensions of the machine. It keeps no option state: each check box and
// button is relayed as a signal.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

class CPreferencesDialogBase : public QDialog {
    Q_OBJECT
public:
    CPreferencesDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    QTabWidget* tabWidget2;
    QWidget* tab;
    QCheckBox* AxisCheckBox;
    QCheckBox* BboxCheckBox;
    QCheckBox* checkBox6_2;
    QCheckBox* checkBox4;
    QCheckBox* checkBox5;
    QCheckBox* checkBoxProgressiveRefinement;
    QPushButton* m_btnBGColor;
    QPushButton* m_btnBBoxColor;
    QPushButton* m_btnLabelColor;
    QLabel* textLabel1_2;
    QLabel* lblEngine;
    QWidget* tab_2;
    QLabel* textLabel1;
    QTreeWidget* ExtensionListView;

signals:
    void SignalBboxToggled(bool);
    void SignalDownSampleToggled(bool);
    void SignalCompressedTexturesToggled(bool);
    void SignalDrawRedGreen(bool);
    void SignalDrawProxyGeometry(bool);
    void SignalDrawAxisToggled(bool);
    void SignalProgressiveRenderingToggled(bool);
    void SignalSetBackgroundColor();
    void SignalDrawScaleToggled(bool);
    void SignalSetBBoxColor();
    void SignalSetLabelColor();

public slots:
    virtual void SlotSetLabelColor() = 0;

protected slots:
    virtual void languageChange();
    virtual void SlotBboxToggled(bool) = 0;
    virtual void SlotDownSampleToggled(bool) = 0;
    virtual void SlotCompressedTexturesToggled(bool) = 0;
    virtual void SlotDrawRedGreen(bool) = 0;
    virtual void SlotDrawProxyGeometry(bool) = 0;
    virtual void SlotDrawAxisToggled(bool) = 0;
    virtual void SlotProgressiveRenderingToggled(bool) = 0;
    virtual void SlotSetBackgroundColor() = 0;
    virtual void SlotDrawScale(bool) = 0;
    virtual void SlotSetBBoxColor() = 0;

protected:
    QVBoxLayout* CPreferencesDialogBaseLayout;
    QGridLayout* tabLayout;
    QGridLayout* layout4;
    QHBoxLayout* layout3;
    QVBoxLayout* tabLayout_2;
};

namespace Kalo {

class CPreferencesDialog : public CPreferencesDialogBase {
    Q_OBJECT
public:
    // Shows the engine's name and one list item per OpenGL extension the
    // probe reports (in its order).
    CPreferencesDialog(QWidget* parent = nullptr, const char* name = nullptr, const char* engine = "");

    // Escape inside the page leaves it shown.
    void reject() override {}

protected slots:
    void SlotSetLabelColor() override;
    void SlotBboxToggled(bool) override;
    void SlotDownSampleToggled(bool) override;
    void SlotCompressedTexturesToggled(bool) override;
    void SlotDrawRedGreen(bool) override;
    void SlotDrawProxyGeometry(bool) override;
    void SlotDrawAxisToggled(bool) override;
    void SlotProgressiveRenderingToggled(bool) override;
    void SlotSetBackgroundColor() override;
    void SlotDrawScale(bool) override;
    void SlotSetBBoxColor() override;
};

}  // namespace Kalo
