// The widget of one volume view: a toolbar (animation, snapshot, movie, zoom
// wheel and spin box, mouse modes, preset views) above the render widget,
// and a tool box with the engine's editor pages and the view parameters,
// which the workbench shows beside the active view.
#pragma once

#include <QPointer>
#include <QToolBox>
#include <QWidget>

#include <vector>

#include "wigpak_brickshade/CRenderEngineUtilities.h"

class QButtonGroup;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace TELV {
class IImage;
}

namespace Kalo {

class CRenderWidget;
class CThumbWheel;
class CViewParamDialog;

// The control tool box. The engine's pages belong to the engine: a tool box
// that goes before the engine (its dock closed first) hands them back
// instead of deleting them.
class CControlToolBox : public QToolBox {
    Q_OBJECT
public:
    explicit CControlToolBox(QWidget* parent) : QToolBox(parent) {}
    ~CControlToolBox() override;
    void AddBorrowedPage(QWidget* page, const QString& caption);

private:
    // Each page with the widget it came from (null for a page of its own).
    struct StBorrowed {
        QPointer<QWidget> page, owner;
        bool ownedElsewhere;
    };
    std::vector<StBorrowed> m_Borrowed;
};

class CBrickshade : public QWidget {
    Q_OBJECT
public:
    CBrickshade(EnRenderEngine engine, EnClassification classification, QWidget* parent, const char* name);
    ~CBrickshade() override;

    void SetImage(TELV::IImage* image);
    TELV::IImage* Image() const { return m_pImage; }

    CRenderWidget* RenderWidget() const { return m_pRenderWidget; }
    QToolBox* ControlToolBox() const { return m_pControl.data(); }
    QWidget* ToolBar() const { return m_pToolBar; }
    CViewParamDialog* ViewParamDialog() const;
    CThumbWheel* ZoomWheel() const { return m_pZoomWheel; }
    QSpinBox* ZoomSpinBox() const { return m_pZoomSpinBox; }
    QButtonGroup* MouseModeGroup() const { return m_pModeGroup; }

public slots:
    // Mouse mode ids 1 rotate, 2 move, 3 zoom; "Unimplemented mouse mode"
    // for others.
    void SlotMouseModeChange(int id);

private slots:
    void SlotAnimBtnToggled(bool on);
    void SlotZoomValueChange(int value);

private:
    QVBoxLayout* m_pBaseLayout;
    QWidget* m_pToolBar;
    QToolButton* m_pAnimBtn;
    QToolButton* m_pSnapshotBtn;
    QToolButton* m_pMovieBtn;
    QToolButton* m_pRotateBtn;
    QToolButton* m_pMoveBtn;
    QToolButton* m_pZoomBtn;
    QPushButton* m_pYZBtn;
    QPushButton* m_pXZBtn;
    QPushButton* m_pXYBtn;
    QPushButton* m_pResetBtn;
    QButtonGroup* m_pModeGroup;
    CThumbWheel* m_pZoomWheel;
    QSpinBox* m_pZoomSpinBox;
    CRenderWidget* m_pRenderWidget;
    QPointer<CViewParamDialog> m_pViewParam;
    QPointer<CControlToolBox> m_pControl;
    TELV::IImage* m_pImage = nullptr;
};

}  // namespace Kalo
