// The owner of a render engine's two editing pages (transfer function and
// iso surface), the holder of the histogram both draw, and Apply, which
// sends the current transfer function to the renderer once more. The engine
// lists the pages, not this dialog; the main view moves them into its tool
// box, so the dialog window itself is never shown.
#pragma once

#include <QtWidgets/QDialog>

#include "wigpak_brickshade/Editors/CFuncWidget.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace Kalo {
class CIsoSurfacePage;
class CTransferFuncPage;
}  // namespace Kalo

class CRenderManagerDialogBase : public QDialog {
    Q_OBJECT
public:
    CRenderManagerDialogBase(QWidget* parent = nullptr, const char* name = nullptr);

    QTabWidget* tabWidget;
    QWidget* Widget8;
    Kalo::CTransferFuncPage* m_TransferFuncPage;
    QWidget* Widget9;
    Kalo::CIsoSurfacePage* m_IsoSurfacePage;
    QCheckBox* checkBox47;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

protected slots:
    virtual void languageChange();

private slots:
    virtual void SlotApplyBtn() = 0;

protected:
    QGridLayout* CRenderManagerDialogBaseLayout;
    QHBoxLayout* Widget8Layout;
    QVBoxLayout* Widget9Layout;
};

namespace Kalo {

class CRenderManagerDialog : public CRenderManagerDialogBase {
    Q_OBJECT
public:
    CRenderManagerDialog(QWidget* parent = nullptr, const char* name = nullptr);

    // Hands the histogram (not owned, may be null) to both pages.
    void SetHistogram(const THistogram* histogram);
    const THistogram* Histogram() const { return m_pHistogram; }

private slots:
    // Rebuilds the transfer function's table and sends it through the
    // transfer-function page.
    void SlotApplyBtn() override;

private:
    const THistogram* m_pHistogram = nullptr;
};

}  // namespace Kalo
