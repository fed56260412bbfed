// The modal dialog in which the user chooses the render engine of a new
// volume view among those the OpenGL probe found usable, and, for the shader
// engines, pre- or post-classification. Cancel yields engine 7, a value that
// names no engine.
#pragma once

#include <cstdint>

#include <QtWidgets/QDialog>

#include "wigpak_brickshade/CRenderEngineUtilities.h"

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class CRenderEngineSelectionDialogBase : public QDialog {
    Q_OBJECT
public:
    CRenderEngineSelectionDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    QLabel* textLabel1;
    QComboBox* m_cboEngines;
    QGroupBox* m_grpDescription;
    QLabel* m_lblDescription;
    QGroupBox* grpClassification;
    QRadioButton* btnPre;
    QRadioButton* btnPost;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;

protected slots:
    virtual void languageChange();
    virtual void SlotSetEngine(int index) = 0;
    virtual void SlotSetDescription(const QString& sEngine) = 0;
    virtual void SlotPreClassificationClicked() = 0;
    virtual void SlotPostClassificationClicked() = 0;

protected:
    QVBoxLayout* CRenderEngineSelectionDialogBaseLayout;
    QHBoxLayout* layout2;
};

namespace Kalo {

struct StEngineSelection {
    std::int32_t nEngine;
    std::int32_t nClassification;
};

class CRenderEngineSelectionDialog : public CRenderEngineSelectionDialogBase {
    Q_OBJECT
public:
    // Lists the supported engines (the first is selected) and sets the
    // radio buttons from the classification; with CLASSIFICATION_PRE_MONO
    // the classification group stays disabled for every engine.
    CRenderEngineSelectionDialog(QWidget* parent, const char* name, EnClassification classification);

    std::int32_t GetEngine() const { return m_nEngine; }
    std::int32_t GetClassification() const { return m_nClassification; }

    // The fixed description of an engine (0..5), and whether it offers the
    // choice of classification.
    static QString Description(EnRenderEngine engine);
    static bool OffersClassification(EnRenderEngine engine);

    // Runs the dialog (through the dialog hook) for a new view: the accepted
    // engine and classification, or engine 7 with CLASSIFICATION_POST when
    // the dialog was not accepted.
    static StEngineSelection SelectRenderEngine(EnClassification classification);

protected:
    // The window's close button leaves the dialog open; OK, Cancel and
    // Escape still end it.
    void closeEvent(QCloseEvent* event) override;

protected slots:
    void SlotSetEngine(int index) override;
    void SlotSetDescription(const QString& sEngine) override;
    void SlotPreClassificationClicked() override;
    void SlotPostClassificationClicked() override;

private:
    std::int32_t m_nEngine = 0;
    std::int32_t m_nClassification = CLASSIFICATION_POST;
};

}  // namespace Kalo
