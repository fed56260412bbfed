#include "wigpak_brickshade/CBrickshade.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Editors/CThumbWheel.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"
#include "wigpak_brickshade/Editors/CViewParamDialog.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"

namespace Kalo {

namespace {

// The toolbar's small pictures, drawn once.
enum class EnIcon { Anim, Snapshot, Movie, Rotate, Move, Zoom, ZoomOut, ZoomIn };

QPixmap Icon(EnIcon kind) {
    const int n = kind == EnIcon::Anim || kind == EnIcon::Snapshot ? 24 : 22;
    QPixmap pixmap(n, n);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen dark(QColor(40, 40, 60), 1.5);
    p.setPen(dark);
    switch (kind) {
    case EnIcon::Anim: {
        // A magic wand with a star.
        p.setPen(QPen(QColor(60, 40, 20), 2.5));
        p.drawLine(QPointF(4, 20), QPointF(14, 10));
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 2.5 : 6.0, a = -M_PI / 2 + i * M_PI / 5;
            const QPointF q(17 + r * std::cos(a), 7 + r * std::sin(a));
            i ? star.lineTo(q) : star.moveTo(q);
        }
        star.closeSubpath();
        p.setPen(QPen(QColor(160, 120, 0), 1));
        p.setBrush(QColor(255, 210, 40));
        p.drawPath(star);
        break;
    }
    case EnIcon::Snapshot:
        // A camera.
        p.setBrush(QColor(90, 90, 100));
        p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
        p.drawRect(QRectF(8, 4, 7, 3));
        p.setBrush(QColor(150, 200, 255));
        p.drawEllipse(QPointF(12, 13.5), 4.5, 4.5);
        break;
    case EnIcon::Movie:
        // A film strip.
        p.setBrush(QColor(50, 50, 50));
        p.drawRect(QRectF(3, 2, 16, 18));
        p.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF(4, 3.5 + 4.3 * i, 2, 2));
            p.drawRect(QRectF(16, 3.5 + 4.3 * i, 2, 2));
        }
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(QRectF(8, 4, 6, 6));
        p.drawRect(QRectF(8, 12, 6, 6));
        break;
    case EnIcon::Rotate:
        // A circle of curved arrows.
        p.setPen(QPen(QColor(30, 90, 180), 2));
        p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 14, 14), 210 * 16, 150 * 16);
        p.drawLine(QPointF(17, 7), QPointF(18.5, 3.5));
        p.drawLine(QPointF(17, 7), QPointF(13.5, 6));
        p.drawLine(QPointF(5, 15), QPointF(3.5, 18.5));
        p.drawLine(QPointF(5, 15), QPointF(8.5, 16));
        break;
    case EnIcon::Move:
        // A cross of four arrows.
        p.setPen(QPen(QColor(30, 120, 40), 2));
        p.drawLine(QPointF(11, 2), QPointF(11, 20));
        p.drawLine(QPointF(2, 11), QPointF(20, 11));
        for (const auto& [a, b, c] : {std::tuple{QPointF(11, 2), QPointF(8, 5), QPointF(14, 5)},
                                      std::tuple{QPointF(11, 20), QPointF(8, 17), QPointF(14, 17)},
                                      std::tuple{QPointF(2, 11), QPointF(5, 8), QPointF(5, 14)},
                                      std::tuple{QPointF(20, 11), QPointF(17, 8), QPointF(17, 14)}}) {
            p.drawLine(a, b);
            p.drawLine(a, c);
        }
        break;
    case EnIcon::Zoom:
    case EnIcon::ZoomOut:
    case EnIcon::ZoomIn:
        // A magnifier glass, with a minus or a plus.
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QPointF(9, 9), 6, 6);
        p.setPen(QPen(QColor(120, 70, 20), 3));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        if (kind != EnIcon::Zoom) p.drawLine(QPointF(6, 9), QPointF(12, 9));
        if (kind == EnIcon::ZoomIn) p.drawLine(QPointF(9, 6), QPointF(9, 12));
        break;
    }
    return pixmap;
}

QToolButton* ToolButton(QWidget* parent, const char* name, EnIcon icon, bool toggle) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    const QPixmap pixmap = Icon(icon);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
    button->setCheckable(toggle);
    return button;
}

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

CControlToolBox::~CControlToolBox() {
    // Hand the engine's pages back before Qt deletes the children: a page
    // that was part of an engine's dialog goes back into that dialog, which
    // frees it with itself; a page of its own is held by the engine.
    for (StBorrowed& borrowed : m_Borrowed) {
        QWidget* page = borrowed.page.data();
        if (!page) continue;
        const int index = indexOf(page);
        if (index >= 0) removeItem(index);
        page->hide();
        if (borrowed.ownedElsewhere && !borrowed.owner) {
            delete page;  // its dialog went first
            continue;
        }
        page->setParent(borrowed.owner.data());
    }
}

void CControlToolBox::AddBorrowedPage(QWidget* page, const QString& caption) {
    QWidget* owner = page->parentWidget();
    m_Borrowed.push_back({page, owner, owner != nullptr});
    addItem(page, QIcon(), caption);
}

CBrickshade::CBrickshade(EnRenderEngine engine, EnClassification classification, QWidget* parent, const char* name)
    : QWidget(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    // 1. Layout and toolbar.
    m_pBaseLayout = new QVBoxLayout(this);
    m_pBaseLayout->setObjectName("baselayout");
    m_pBaseLayout->setContentsMargins(10, 10, 10, 10);
    m_pBaseLayout->setSpacing(10);
    m_pToolBar = new QWidget(this);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* toolBarLayout = new QHBoxLayout(m_pToolBar);
    toolBarLayout->setObjectName("ToolBarLayout");
    toolBarLayout->setContentsMargins(0, 0, 0, 0);
    auto* buttonBox = new QWidget(m_pToolBar);
    buttonBox->setObjectName("buttonbox");
    buttonBox->setMinimumHeight(40);
    buttonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* boxLayout = new QHBoxLayout(buttonBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // Compact enough for a view beside the workbench's docks.
    boxLayout->setSpacing(6);
    toolBarLayout->addWidget(buttonBox, 0, Qt::AlignLeft);

    // 2. The buttons, left to right.
    m_pAnimBtn = ToolButton(buttonBox, "AnimBtn", EnIcon::Anim, true);
    m_pSnapshotBtn = ToolButton(buttonBox, "SnapshotBtn", EnIcon::Snapshot, false);
    m_pMovieBtn = ToolButton(buttonBox, "MovieBtn", EnIcon::Movie, false);
    m_pAnimBtn->setToolTip(tr("Turntable animation"));
    m_pSnapshotBtn->setToolTip(tr("Save a snapshot"));
    m_pMovieBtn->setToolTip(tr("Save a movie of a full turn"));
    boxLayout->addWidget(m_pAnimBtn);
    boxLayout->addWidget(m_pSnapshotBtn);
    boxLayout->addWidget(m_pMovieBtn);
    boxLayout->addWidget(Separator(buttonBox));
    auto* zoomOut = new QLabel(buttonBox);
    zoomOut->setPixmap(Icon(EnIcon::ZoomOut));
    boxLayout->addWidget(zoomOut);
    m_pZoomWheel = new CThumbWheel(buttonBox, "zoomwheel");
    m_pZoomWheel->setOrientation(Qt::Horizontal);
    m_pZoomWheel->setRange(CRenderWidget::c_nMinZoom, CRenderWidget::c_nMaxZoom);
    m_pZoomWheel->setValue(100);
    m_pZoomWheel->setFixedSize(80, 22);
    boxLayout->addWidget(m_pZoomWheel);
    m_pZoomSpinBox = Kalo::Form::LiveSpinBox(buttonBox, "zoomspinbox", QStringLiteral("Zoom"));
    m_pZoomSpinBox->setRange(CRenderWidget::c_nMinZoom, CRenderWidget::c_nMaxZoom);
    m_pZoomSpinBox->setSingleStep(10);
    m_pZoomSpinBox->setWrapping(false);
    m_pZoomSpinBox->setValue(100);
    m_pZoomSpinBox->setSuffix("%");
    boxLayout->addWidget(m_pZoomSpinBox);
    auto* zoomIn = new QLabel(buttonBox);
    zoomIn->setPixmap(Icon(EnIcon::ZoomIn));
    boxLayout->addWidget(zoomIn);
    boxLayout->addWidget(Separator(buttonBox));
    m_pModeGroup = new QButtonGroup(buttonBox);
    m_pModeGroup->setObjectName("btngroup");
    m_pModeGroup->setExclusive(true);
    m_pRotateBtn = ToolButton(buttonBox, "RotateBtn", EnIcon::Rotate, true);
    m_pMoveBtn = ToolButton(buttonBox, "MoveBtn", EnIcon::Move, true);
    m_pZoomBtn = ToolButton(buttonBox, "ZoomBtn", EnIcon::Zoom, true);
    m_pRotateBtn->setToolTip(tr("Drag to rotate"));
    m_pMoveBtn->setToolTip(tr("Drag to move"));
    m_pZoomBtn->setToolTip(tr("Drag to zoom"));
    m_pModeGroup->addButton(m_pRotateBtn, 1);
    m_pModeGroup->addButton(m_pMoveBtn, 2);
    m_pModeGroup->addButton(m_pZoomBtn, 3);
    m_pRotateBtn->setChecked(true);
    boxLayout->addWidget(m_pRotateBtn);
    boxLayout->addWidget(m_pMoveBtn);
    boxLayout->addWidget(m_pZoomBtn);
    boxLayout->addWidget(Separator(buttonBox));
    m_pXYBtn = new QPushButton("XY", buttonBox);
    m_pXYBtn->setObjectName("zaxisbtn");
    m_pXZBtn = new QPushButton("XZ", buttonBox);
    m_pXZBtn->setObjectName("yaxisbtn");
    m_pYZBtn = new QPushButton("YZ", buttonBox);
    m_pYZBtn->setObjectName("xaxisbtn");
    m_pResetBtn = new QPushButton("Reset", buttonBox);
    m_pResetBtn->setObjectName("vresetbtn");
    for (QPushButton* b : {m_pXYBtn, m_pXZBtn, m_pYZBtn, m_pResetBtn}) {
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 18);
        boxLayout->addWidget(b);
    }

    // 3. The render widget (and with it the engine and its pages).
    m_pRenderWidget = new CRenderWidget(engine, classification, this, "renderwidget");
    m_pRenderWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pRenderWidget->setMinimumSize(350, 350);
    m_pBaseLayout->addWidget(m_pToolBar);
    m_pBaseLayout->addWidget(m_pRenderWidget);

    // 4. The tool box, outside the layout: the workbench shows it where the
    //    active view's controls go.
    m_pControl = new CControlToolBox(this);
    m_pControl->setObjectName("controlwidget");
    m_pControl->hide();
    m_pViewParam = new CViewParamDialog(nullptr, "viewparamdialog");
    const std::array<int, 3> local = m_pRenderWidget->LocalAngles();
    const std::array<int, 3> global = m_pRenderWidget->GlobalAngles();
    m_pViewParam->SlotAngleLXChange(local[0]);
    m_pViewParam->SlotAngleLYChange(local[1]);
    m_pViewParam->SlotAngleLZChange(local[2]);
    m_pViewParam->SlotAngleGXChange(global[0]);
    m_pViewParam->SlotAngleGYChange(global[1]);
    m_pViewParam->SlotAngleGZChange(global[2]);

    // 5. The engine's pages, then the view parameters.
    if (CRenderEngine* e = m_pRenderWidget->Engine())
        for (const auto& [caption, page] : e->GetPageList())
            m_pControl->AddBorrowedPage(page, QString::fromStdString(caption));
    m_pControl->addItem(m_pViewParam, QIcon(), "View Parameters");

    // 6. Connections.
    CRenderWidget* rw = m_pRenderWidget;
    CViewParamDialog* vp = m_pViewParam;
    connect(vp, &CViewParamDialog::SignalAngleLXChanged, rw, &CRenderWidget::SlotRotateLX);
    connect(vp, &CViewParamDialog::SignalAngleLYChanged, rw, &CRenderWidget::SlotRotateLY);
    connect(vp, &CViewParamDialog::SignalAngleLZChanged, rw, &CRenderWidget::SlotRotateLZ);
    connect(rw, &CRenderWidget::SignalAngleLXChanged, vp, &CViewParamDialog::SlotAngleLXChange);
    connect(rw, &CRenderWidget::SignalAngleLYChanged, vp, &CViewParamDialog::SlotAngleLYChange);
    connect(rw, &CRenderWidget::SignalAngleLZChanged, vp, &CViewParamDialog::SlotAngleLZChange);
    connect(vp, &CViewParamDialog::SignalAngleGXChanged, rw, &CRenderWidget::SlotRotateGX);
    connect(vp, &CViewParamDialog::SignalAngleGYChanged, rw, &CRenderWidget::SlotRotateGY);
    connect(vp, &CViewParamDialog::SignalAngleGZChanged, rw, &CRenderWidget::SlotRotateGZ);
    connect(rw, &CRenderWidget::SignalAngleGXChanged, vp, &CViewParamDialog::SlotAngleGXChange);
    connect(rw, &CRenderWidget::SignalAngleGYChanged, vp, &CViewParamDialog::SlotAngleGYChange);
    connect(rw, &CRenderWidget::SignalAngleGZChanged, vp, &CViewParamDialog::SlotAngleGZChange);
    connect(rw, &CRenderWidget::SignalRenderWidthChanged, vp, &CViewParamDialog::SlotRenderWidthChange);
    connect(rw, &CRenderWidget::SignalRenderHeightChanged, vp, &CViewParamDialog::SlotRenderHeightChange);
    connect(rw, &CRenderWidget::SignalRenderOffXChanged, vp, &CViewParamDialog::SlotRenderOffXChange);
    connect(rw, &CRenderWidget::SignalRenderOffYChanged, vp, &CViewParamDialog::SlotRenderOffYChange);
    connect(m_pZoomWheel, &CThumbWheel::valueChanged, m_pZoomSpinBox, &QSpinBox::setValue);
    connect(m_pZoomSpinBox, &QSpinBox::valueChanged, m_pZoomWheel, &CThumbWheel::setValue);
    connect(m_pZoomSpinBox, &QSpinBox::valueChanged, rw, &CRenderWidget::SlotSetZoomValue);
    connect(rw, &CRenderWidget::SignalZoomValueChanged, m_pZoomSpinBox, &QSpinBox::setValue);
    connect(m_pAnimBtn, &QToolButton::toggled, this, &CBrickshade::SlotAnimBtnToggled);
    connect(m_pSnapshotBtn, &QToolButton::clicked, rw, &CRenderWidget::MakeSnapshot);
    connect(m_pMovieBtn, &QToolButton::clicked, rw, &CRenderWidget::MakeMovie);
    connect(m_pModeGroup, &QButtonGroup::idClicked, this, &CBrickshade::SlotMouseModeChange);
    connect(m_pYZBtn, &QPushButton::clicked, rw, &CRenderWidget::SlotSetYZ);
    connect(m_pXZBtn, &QPushButton::clicked, rw, &CRenderWidget::SlotSetXZ);
    connect(m_pXYBtn, &QPushButton::clicked, rw, &CRenderWidget::SlotSetXY);
    connect(m_pResetBtn, &QPushButton::clicked, rw, &CRenderWidget::SlotVReset);
}

CBrickshade::~CBrickshade() {
    // The tool box may live elsewhere (the workbench's dock) by now; it goes
    // with the view, handing the engine's pages back first.
    delete m_pControl.data();
}

CViewParamDialog* CBrickshade::ViewParamDialog() const { return m_pViewParam.data(); }

void CBrickshade::SetImage(TELV::IImage* image) {
    m_pImage = image;
    m_pRenderWidget->SetImage(image);
}

void CBrickshade::SlotAnimBtnToggled(bool on) { m_pRenderWidget->SlotDoAnim(on); }

void CBrickshade::SlotMouseModeChange(int id) {
    if (id < 1 || id > 3)
        throw TELV::CExUnimp(TELV_EXLOC0("CBrickshade::SlotMouseModeChange"), "Unimplemented mouse mode");
    m_pRenderWidget->SetMouseMode(id - 1);
}

void CBrickshade::SlotZoomValueChange(int value) { m_pZoomSpinBox->setValue(value); }

}  // namespace Kalo
