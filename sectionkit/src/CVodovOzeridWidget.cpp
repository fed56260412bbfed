/*
 * Shows a volume in three slice views and a navigator, and keeps the views, the slider, the zoom
 * field and the read-outs in step. DrawImage or the from-disk slot makes one iterator per plane
 * and gives it to its drawer; SetUpViewFilter then picks a display filter, which m_pFilter owns
 * and the three drawers share. SlotSliceChanged carries a new slice number to the active drawer,
 * while SlotFocusChange works the other way and loads slider and zoom field from that drawer. Both
 * block the signals of the controls they set, or they would set each other off. An old filter has
 * to be taken off the drawers before it is replaced.
 */
#include "sectionkit/CVodovOzeridWidget.h"

#include <cstring>

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLCDNumber>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korgui/CTypedFields.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "sectionkit/CChangeColorTableDialog.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CDiscSliceIterator.h"
#include "sectionkit/CDlgSliceMovie.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CNavigator3dWidget.h"
#include "sectionkit/CSliceIterator.h"

namespace SectionKit {

namespace {

// A viewer field that keeps what was typed: its value takes effect on Enter
// or when it loses the focus. A text it cannot hold (a fraction, a sign below
// the range, digits past it, letters) stays as typed, is shown in red with the
// range in the tooltip, and changes nothing.
void ShowWhetherHeld(TELV::CTypedSpinBox* spin) {
    QString text = spin->text();
    int pos = 0;
    // The cast is needed because validate is public in QAbstractSpinBox but protected in QSpinBox;
    // the virtual call still runs the field's own check. It may alter its arguments, hence the
    // local copies. A merely incomplete text counts as not held: in the delay field, which starts
    // at 50, the 5 typed on the way to 500 is red until the next digit.
    const bool held = static_cast<const QAbstractSpinBox*>(spin)->validate(text, pos) == QValidator::Acceptable;
    if (held) {
        spin->setStyleSheet(QString());
        // A field without this property gets an empty string here, which removes the tooltip left
        // by an earlier bad text.
        spin->setToolTip(spin->property("plainToolTip").toString());
        return;
    }
    spin->setStyleSheet(QStringLiteral("QSpinBox { color: rgb(200, 0, 0); }"));
    spin->setToolTip(TELV::InvalidValueText(spin->property("caption").toString(), spin->cleanText(),
                                            QString::number(spin->minimum()), QString::number(spin->maximum())));
}

TELV::CTypedSpinBox* LiveField(QWidget* parent, const char* caption) {
    auto* spin = new TELV::CTypedSpinBox(parent);
    spin->setKeyboardTracking(false);
    // ShowWhetherHeld receives nothing but the field, so the name for its range message travels
    // with the field as a property.
    spin->setProperty("caption", QString::fromLatin1(caption));
    // The editor's own signal: the spin box's reports only values taken.
    QObject::connect(spin->findChild<QLineEdit*>(), &QLineEdit::textChanged, spin, [spin] { ShowWhetherHeld(spin); });
    return spin;
}

const char* const c_tomographical =
    "\nTomographical View:\nA binarization filter is applied to\nthe original binary image with values\n0 and 1.\n\n"
    "0's are black and background.\n1's are white and foreground.\n";
const char* const c_materialographical =
    "\nMaterialographical View:\nA binarization filter is applied to\nthe original binary image with values\n0 and "
    "1.\n\n0's are white and background.\n1's are black and foreground.\n";
const char* const c_colorViews[10] = {"Gray Scale",
                                      "12 Bit Gray Scale",
                                      "12 Colors (for label images)",
                                      "125 Colors (for label images)",
                                      "Power Spectrum (blue -> red)",
                                      "Power Spectrum (red -> blue)",
                                      "Rainbow",
                                      "Red Scale",
                                      "Green Scale",
                                      "Blue Scale"};
// Palette number for each entry of c_colorViews, by radio button id: button 1, the 12 bit scale,
// stands for palette 9, and button 2, the 12 colours, for palette 1. Both tables must keep the
// same order. SetUpViewFilter searches this one backwards to tick the button that belongs to a
// filter.
const int c_paletteOfId[10] = {0, 9, 1, 2, 3, 4, 5, 6, 7, 8};

// Small built-in icons: a glyph on a transparent square.
QIcon Glyph(const QString& text) {
    QPixmap pm(22, 22);
    // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return QIcon(pm);
}

QToolButton* ToolButton(QWidget* parent, const QString& glyph, const QString& tip, bool toggle = false) {
    auto* b = new QToolButton(parent);
    b->setIcon(Glyph(glyph));
    b->setToolTip(tip);
    b->setCheckable(toggle);
    return b;
}

QFrame* Separator(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// Builds one coloured frame with its view inside. The navigator flag decides whether nav or drawer
// is written; the other pointer is not touched and may be null.
QFrame* MakeViewFrame(QWidget* parent, const QColor& colour, QWidget*& content, bool navigator, const char* name,
                  CSliceDrawerWidget** drawer, CNavigator3dWidget** nav) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box);
    frame->setLineWidth(4);
    QPalette pal = frame->palette();
    // A box frame that is neither raised nor sunken is drawn in the window text colour, so this
    // sets the colour of the border.
    pal.setColor(QPalette::WindowText, colour);
    frame->setPalette(pal);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(4, 4, 4, 4);
    if (navigator) {
        *nav = new CNavigator3dWidget(frame, name);
        content = *nav;
    } else {
        *drawer = new CSliceDrawerWidget(frame, name);
        content = *drawer;
    }
    l->addWidget(content);
    return frame;
}

}  // namespace

CVodovOzeridWidget::CVodovOzeridWidget(QWidget* parent, const char* name) : QWidget(parent) {
    SetWait(true);
    setObjectName(QString::fromUtf8(name ? name : ""));
    setMinimumSize(400, 400);
    auto* base = new QVBoxLayout(this);
    base->setObjectName("BaseLayout");
    base->setContentsMargins(0, 0, 0, 0);
    base->setSpacing(10);

    // Tool bar.
    m_pToolBar = new QWidget(this);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* tbl = new QHBoxLayout(m_pToolBar);
    tbl->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget(m_pToolBar);
    box->setObjectName("ButtonBox");
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tbl->addWidget(box);
    auto* bl = new QHBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(10);
    const char* viewTips[5] = {"Maximizes the upper-left <b>XY plane</b> display widget (CTRL+1)",
                               "Maximizes the lower-left <b>YZ plane</b> display widget (CTRL+2)",
                               "Maximizes the upper-right <b>XZ plane</b> display widget (CTRL+3)",
                               "Maximizes the <b>navigator-help</b> display widget (CTRL+4)",
                               "Show all four display widgets (CTRL+0)"};
    const char* viewGlyphs[5] = {"\u2596", "\u2598", "\u2597", "\u259D", "\u2588"};
    m_pViewGroup = new QButtonGroup(this);
    m_pViewGroup->setExclusive(true);
    // The button id is also the layout number of ShowLayout and, for 0 to 3, the index in
    // m_frames. Widgets put into m_hidden2d are the ones ToggleToView2d3d hides for a flat image.
    for (int i = 0; i < 5; ++i) {
        m_viewButtons[i] = ToolButton(box, QString::fromUtf8(viewGlyphs[i]), viewTips[i], true);
        m_pViewGroup->addButton(m_viewButtons[i], i);
        bl->addWidget(m_viewButtons[i]);
        m_hidden2d << m_viewButtons[i];
    }
    // The toggled signals are connected further down, so this ticks the button without running
    // ShowLayout.
    m_viewButtons[4]->setChecked(true);
    QFrame* sep = Separator(box);
    bl->addWidget(sep);
    m_hidden2d << sep;
    auto* back10 = ToolButton(box, "\u00AB", "Jump 10 slices <b>back</b> (PAGE_DOWN)");
    auto* prev = ToolButton(box, "\u2039", "Show <b>previous</b> slice (CURSOR_DOWN or MOUSEWHEEL_DOWN)");
    auto* sliderBox = new QWidget(box);
    auto* sl = new QVBoxLayout(sliderBox);
    sl->setContentsMargins(0, 0, 0, 0);
    m_pSliceDisplay = new QLCDNumber(4, sliderBox);
    m_pSliceDisplay->setSegmentStyle(QLCDNumber::Flat);
    m_pSliceDisplay->display(0);
    m_pSliceDisplay->setToolTip("Current slice");
    m_pSlider = new QSlider(Qt::Horizontal, sliderBox);
    // Without tracking, valueChanged comes when the knob is released. Following the knob during a
    // drag rests on sliderMoved, which ConnectSlider connects or leaves out.
    m_pSlider->setTracking(false);
    m_pSlider->setMinimumWidth(200);
    m_pSlider->setRange(0, 0);
    m_pSlider->setToolTip("Change current slice");
    sl->addWidget(m_pSliceDisplay);
    sl->addWidget(m_pSlider);
    auto* next = ToolButton(box, "\u203A", "Show <b>next</b> slice (CURSOR_UP or MOUSEWHEEL_UP)");
    auto* fwd10 = ToolButton(box, "\u00BB", "Jump 10 slices <b>forward</b> (PAGE_UP)");
    for (QWidget* w : {static_cast<QWidget*>(back10), static_cast<QWidget*>(prev), sliderBox,
                       static_cast<QWidget*>(next), static_cast<QWidget*>(fwd10)}) {
        bl->addWidget(w);
        m_hidden2d << w;
    }
    QFrame* sep2 = Separator(box);
    bl->addWidget(sep2);
    m_hidden2d << sep2;
    auto* zoomOut = ToolButton(box, "-", "Zoom out by 10% (CTRL+MINUS or CTRL+MOUSEWHEEL_DOWN)");
    m_pZoomBox = LiveField(box, "Zoom");
    // The lower bound of 1% keeps the zoom factor above zero.
    m_pZoomBox->setRange(1, 2147483647);
    m_pZoomBox->setSingleStep(10);
    m_pZoomBox->setWrapping(false);
    m_pZoomBox->setValue(100);
    m_pZoomBox->setSuffix("%");
    m_pZoomBox->setToolTip("Change zooming factor.");
    // ShowWhetherHeld replaces the tooltip while the text is not valid and needs this copy to
    // bring it back.
    m_pZoomBox->setProperty("plainToolTip", m_pZoomBox->toolTip());
    auto* zoomIn = ToolButton(box, "+", "Zoom in by 10% (CTRL+PLUS or CTRL+MOUSEWHEEL_UP)");
    auto* zoom100 = ToolButton(box, "1", "Set zoom to 100% (COMMA)");
    auto* zoomFit = ToolButton(box, "\u25A1", "Zoom to fit the current slice (DOT)");
    for (QWidget* w : {static_cast<QWidget*>(zoomOut), static_cast<QWidget*>(m_pZoomBox),
                       static_cast<QWidget*>(zoomIn), static_cast<QWidget*>(zoom100),
                       static_cast<QWidget*>(zoomFit)}) {
        // The zoom controls are not in m_hidden2d, because a flat image can be zoomed too;
        // SlotEnableZoomControls greys them out when just the navigator is shown.
        bl->addWidget(w);
        m_zoomGroup << w;
    }
    QFrame* sep3 = Separator(box);
    bl->addWidget(sep3);
    m_hidden2d << sep3;
    m_pAutoUpdate = ToolButton(box, "\u21BB", "Disable slider auto update.", true);
    bl->addWidget(m_pAutoUpdate);
    m_hidden2d << m_pAutoUpdate;
    base->addWidget(m_pToolBar);

    // Views.
    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pLeft = new QSplitter(Qt::Vertical, m_pSplitter);
    m_pRight = new QSplitter(Qt::Vertical, m_pSplitter);
    QWidget* content = nullptr;
    // The index follows the layout numbers: 0 XY, 1 YZ, 2 XZ, 3 navigator. Frames 0 and 1 form the
    // left column, 2 and 3 the right one, and ShowLayout relies on that split when it hides a
    // column.
    m_frames[0] = MakeViewFrame(m_pLeft, Qt::blue, content, false, "XY", &m_pXY, nullptr);
    m_frames[1] = MakeViewFrame(m_pLeft, Qt::red, content, false, "YZ", &m_pYZ, nullptr);
    m_frames[2] = MakeViewFrame(m_pRight, Qt::green, content, false, "XZ", &m_pXZ, nullptr);
    m_frames[3] = MakeViewFrame(m_pRight, Qt::yellow, content, true, "Navigator", nullptr, &m_pNavigator);
    m_pLeft->addWidget(m_frames[0]);
    m_pLeft->addWidget(m_frames[1]);
    m_pRight->addWidget(m_frames[2]);
    m_pRight->addWidget(m_frames[3]);
    m_pSplitter->setSizes({1, 1});
    m_pRight->setSizes({1, 1});
    // ShowLayout starts from these sizes and sets the share of a hidden column to 0.
    m_savedSizes = m_pSplitter->sizes();
    base->addWidget(m_pSplitter);
    // GetActiveWidget falls back on this pointer without a test, so it must be set before any slot
    // can run.
    m_pLastActive = m_pXY;

    // Control box.
    m_pControlBox = new QToolBox(this);
    m_pControlBox->hide();
    auto* info = new QGroupBox(m_pControlBox);
    auto* ig = new QGridLayout(info);
    // The captions are also the keys by which InfoValue and InfoCaption find a row, compared with
    // their tabs and trailing blanks. The slots use the result without a null test, so a changed
    // caption has to be changed in them as well.
    const char* infoRows[9] = {"No. of Labels: ", "Slice position X: ", "Slice position Y: ", "Slice position Z: ",
                               "Mouse position:", "\tX: ", "\tY: ", "\tZ: ", "Grayvalue: "};
    for (int r = 0; r < 9; ++r) {
        auto* c = new QLabel(infoRows[r], info);
        auto* v = new QLabel(r == 0 ? "0" : r == 4 ? "" : "???", info);
        ig->addWidget(c, r, 0);
        ig->addWidget(v, r, 1);
        m_info << qMakePair(c, v);
        // Rows 1 to 3 and 7 hold the slice positions and the mouse z, which say nothing about a
        // flat image.
        if ((r >= 1 && r <= 3) || r == 7) m_hidden2d << c << v;
    }
    m_info[0].first->setEnabled(false);
    m_info[0].second->setEnabled(false);
    m_info[0].first->hide();
    m_info[0].second->hide();
    m_pControlBox->addItem(info, "Info");

    auto* settings = new QGroupBox(m_pControlBox);
    auto* sgl = new QVBoxLayout(settings);
    m_pResetWindowBtn = new QPushButton("Reset window", settings);
    m_pResetWindowBtn->setEnabled(false);
    auto* bgBtn = new QPushButton("Set BG Color", settings);
    m_pDrawScaleBtn = new QPushButton("Draw scale", settings);
    m_pDrawScaleBtn->setCheckable(true);
    // Checked before toggled is connected, so the drawers are not told; this state has to agree
    // with the one they start in.
    m_pDrawScaleBtn->setChecked(true);
    m_pSaveSliceBtn = new QPushButton("Save current slice view", settings);
    m_pSaveSliceBtn->setEnabled(false);
    sgl->addWidget(m_pResetWindowBtn);
    sgl->addWidget(bgBtn);
    sgl->addWidget(m_pDrawScaleBtn);
    sgl->addWidget(new QLabel(" ", settings));
    sgl->addWidget(m_pSaveSliceBtn);
    m_pControlBox->addItem(settings, "Settings");

    m_pSliceShowGroup = new QGroupBox(m_pControlBox);
    auto* ssl = new QGridLayout(m_pSliceShowGroup);
    m_pDelay = LiveField(m_pSliceShowGroup, "Delay");
    m_pDelay->setObjectName("sliceShowDelay");
    m_pDelay->setRange(50, 1000);
    m_pDelay->setSingleStep(50);
    m_pDelay->setValue(50);
    m_pDelay->setSuffix("ms");
    m_pSliceShowBtn = new QPushButton("Start", m_pSliceShowGroup);
    m_pSliceShowBtn->setCheckable(true);
    auto* movieBtn = new QPushButton("Create Movie", m_pSliceShowGroup);
    ssl->addWidget(new QLabel("Delay", m_pSliceShowGroup), 0, 0);
    ssl->addWidget(m_pDelay, 0, 1);
    ssl->addWidget(m_pSliceShowBtn, 1, 0);
    ssl->addWidget(movieBtn, 1, 1);
    m_disabled2d << m_pSliceShowGroup;
    m_pControlBox->addItem(m_pSliceShowGroup, "Slice Show");

    auto* vf = new QGroupBox(m_pControlBox);
    auto* vfl = new QVBoxLayout(vf);
    m_pViewFilterLabel = new QLabel("", vf);
    m_pMaterialBtn = new QPushButton("Switch to materialographical view", vf);
    m_pMaterialBtn->setCheckable(true);
    m_pMaterialBtn->setEnabled(false);
    m_pMaterialBtn->hide();
    m_pColorViewBox = new QGroupBox("Color View...", vf);
    auto* cvl = new QVBoxLayout(m_pColorViewBox);
    m_pColorView = new QButtonGroup(m_pColorViewBox);
    // The id links a button to its text in c_colorViews and to its palette in c_paletteOfId.
    for (int i = 0; i < 10; ++i) {
        auto* rb = new QRadioButton(c_colorViews[i], m_pColorViewBox);
        m_pColorView->addButton(rb, i);
        cvl->addWidget(rb);
    }
    m_pColorView->button(0)->setChecked(true);
    m_pColorViewBox->setEnabled(false);
    m_pColorViewBox->hide();
    m_pFourierBox = new QGroupBox("Fourier view...", vf);
    auto* fvl = new QVBoxLayout(m_pFourierBox);
    m_pFourierView = new QButtonGroup(m_pFourierBox);
    auto* real = new QRadioButton("... real part", m_pFourierBox);
    real->setObjectName("Show real part");
    auto* imag = new QRadioButton("... imaginary part", m_pFourierBox);
    imag->setObjectName("Show imaginary part");
    auto* magnitude = new QRadioButton("... magnitude, log scale", m_pFourierBox);
    magnitude->setObjectName("Show magnitude");
    // SlotChangedFourierView decodes these ids. The order on the page is a different one:
    // magnitude, id 2, comes first, and SetUpViewFilter ticks it as the starting choice.
    m_pFourierView->addButton(real, 0);
    m_pFourierView->addButton(imag, 1);
    m_pFourierView->addButton(magnitude, 2);
    fvl->addWidget(magnitude);
    fvl->addWidget(real);
    fvl->addWidget(imag);
    m_pFourierBox->setEnabled(false);
    m_pFourierBox->hide();
    vfl->addWidget(m_pViewFilterLabel);
    vfl->addSpacing(10);
    vfl->addWidget(m_pMaterialBtn);
    vfl->addSpacing(10);
    vfl->addWidget(m_pColorViewBox);
    vfl->addWidget(m_pFourierBox);
    m_pControlBox->addItem(vf, "View Filter");

    // The colour-table group: built and kept up to date, on no page.
    m_pColorTableGroup = new QWidget(this);
    m_pColorTableGroup->hide();
    auto* ctl = new QHBoxLayout(m_pColorTableGroup);
    ctl->addWidget(new QLabel("Current Color Table: ", m_pColorTableGroup));
    m_pColorTableName = new QLabel("Grey Scale", m_pColorTableGroup);
    ctl->addWidget(m_pColorTableName);
    ctl->addWidget(new QLabel(" ", m_pColorTableGroup));
    m_pChangeColorTableBtn = new QPushButton("Change color table", m_pColorTableGroup);
    m_pChangeColorTableBtn->setEnabled(false);
    ctl->addWidget(m_pChangeColorTableBtn);

    // Wiring.
    ConnectSlider(true);
    // These two connections stay when ConnectSlider drops the drag signal, so the number follows
    // the knob even while the slices wait for its release.
    connect(m_pSlider, &QSlider::sliderMoved, m_pSliceDisplay, qOverload<int>(&QLCDNumber::display));
    connect(m_pSlider, &QSlider::valueChanged, m_pSliceDisplay, qOverload<int>(&QLCDNumber::display));
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) {
        connect(d, &CSliceDrawerWidget::MousePressSignal, this,
                qOverload<QMouseEvent*>(&CVodovOzeridWidget::SlotFocusChange));
        connect(d, &CSliceDrawerWidget::MouseWheelSignal, this, &CVodovOzeridWidget::SlotSliceChanged);
        connect(d, &CSliceDrawerWidget::ZoomSignal, this, qOverload<>(&CVodovOzeridWidget::SlotFocusChange));
        connect(d, &CSliceDrawerWidget::MouseMoveSignal, this, &CVodovOzeridWidget::SlotMousePosChange);
        connect(m_pDrawScaleBtn, &QPushButton::toggled, d, &CSliceDrawerWidget::SlotDrawScale);
    }
    connect(m_viewButtons[0], &QToolButton::toggled, this, &CVodovOzeridWidget::SlotULBToggled);
    connect(m_viewButtons[1], &QToolButton::toggled, this, &CVodovOzeridWidget::SlotLLBToggled);
    connect(m_viewButtons[2], &QToolButton::toggled, this, &CVodovOzeridWidget::SlotURBToggled);
    connect(m_viewButtons[3], &QToolButton::toggled, this, &CVodovOzeridWidget::SlotLRBToggled);
    connect(m_viewButtons[4], &QToolButton::toggled, this, &CVodovOzeridWidget::SlotALLBToggled);
    connect(prev, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotPrevSlice);
    connect(next, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotNextSlice);
    connect(back10, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotPPrevSlice);
    connect(fwd10, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotNNextSlice);
    // The zoom buttons step the field, whose valueChanged then sets the zoom, so field and view
    // cannot part. A step is 10 percentage points: 100 becomes 110, then 120.
    connect(zoomOut, &QToolButton::clicked, m_pZoomBox, &QSpinBox::stepDown);
    connect(zoomIn, &QToolButton::clicked, m_pZoomBox, &QSpinBox::stepUp);
    connect(m_pZoomBox, &QSpinBox::valueChanged, this, &CVodovOzeridWidget::SlotSetZoomValue);
    connect(m_pSliceShowBtn, &QPushButton::toggled, this, &CVodovOzeridWidget::SlotSliceShow);
    connect(movieBtn, &QPushButton::clicked, this, &CVodovOzeridWidget::SlotSaveSliceMovie);
    connect(zoomFit, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotShowEntireSlice);
    connect(zoom100, &QToolButton::clicked, this, &CVodovOzeridWidget::SlotResetZoom);
    connect(m_pResetWindowBtn, &QPushButton::clicked, this, &CVodovOzeridWidget::SlotResetWindow);
    connect(bgBtn, &QPushButton::clicked, this, &CVodovOzeridWidget::SlotBgColorBtn);
    connect(m_pSaveSliceBtn, &QPushButton::clicked, this, &CVodovOzeridWidget::SlotSaveOneSlice);
    connect(m_pAutoUpdate, &QToolButton::toggled, this, &CVodovOzeridWidget::SlotDisconnectBtn);
    connect(m_pMaterialBtn, &QPushButton::toggled, this, &CVodovOzeridWidget::SlotViewToggleBtn);
    connect(m_pChangeColorTableBtn, &QPushButton::clicked, this, &CVodovOzeridWidget::SlotChangeColorTableBtn);
    // idClicked comes from a click and not from setChecked, so SetUpViewFilter can tick a button
    // without having a filter built for it.
    connect(m_pColorView, &QButtonGroup::idClicked, this, &CVodovOzeridWidget::SlotChangedColorView);
    connect(m_pFourierView, &QButtonGroup::idClicked, this, &CVodovOzeridWidget::SlotChangedFourierView);
    SetWait(false);
}

CVodovOzeridWidget::~CVodovOzeridWidget() {
    if (m_pTimer) m_pTimer->stop();
    // Placed under another parent, the control box would outlive the viewer
    // whose slots its buttons serve.
    if (m_pControlBox && m_pControlBox->parent() != this) delete m_pControlBox.data();
    // The drawers hold pointers to the iterators and the filter, which are members here. Left to
    // the base class as child widgets, they would be deleted after those members are gone, so they
    // must go first.
    delete m_pXY;
    delete m_pXZ;
    delete m_pYZ;
    m_pXY = m_pXZ = m_pYZ = nullptr;
}

// Qt stacks override cursors, so a call with true needs one call with false on each way out, early
// returns and exceptions included. Otherwise the wait cursor stays.
void CVodovOzeridWidget::SetWait(bool on) {
    if (qApp == nullptr) return;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool CVodovOzeridWidget::close(bool alsoDelete) {
    if (m_pTimer) m_pTimer->stop();
    const bool r = QWidget::close();
    // The deletion waits for the event loop, so the widget is still valid when this returns and
    // may be closed from one of its own slots.
    if (alsoDelete) deleteLater();
    return r;
}

// Returns the value label of the first row whose caption matches exactly, or null when there is
// none.
QLabel* CVodovOzeridWidget::InfoValue(const QString& caption) const {
    for (const auto& p : m_info)
        if (p.first->text() == caption) return p.second;
    return nullptr;
}

QLabel* CVodovOzeridWidget::InfoCaption(const QString& caption) const {
    for (const auto& p : m_info)
        if (p.first->text() == caption) return p.first;
    return nullptr;
}

// Both connections are removed first, since a repeated connect would call the slot twice for one
// movement. valueChanged comes back in either case; with sliderMoved false the slices change on
// release but not during a drag.
void CVodovOzeridWidget::ConnectSlider(bool sliderMoved) {
    disconnect(m_pSlider, &QSlider::valueChanged, this, &CVodovOzeridWidget::SlotSliceChanged);
    disconnect(m_pSlider, &QSlider::sliderMoved, this, &CVodovOzeridWidget::SlotSliceChanged);
    connect(m_pSlider, &QSlider::valueChanged, this, &CVodovOzeridWidget::SlotSliceChanged);
    if (sliderMoved) connect(m_pSlider, &QSlider::sliderMoved, this, &CVodovOzeridWidget::SlotSliceChanged);
    m_bSliderLive = sliderMoved;
}

// The drawer with the keyboard focus is the active one. When the focus is elsewhere, on a button
// for example, the last active drawer takes it back, so a mere question for the active view can
// move the focus.
CSliceDrawerWidget* CVodovOzeridWidget::GetActiveWidget() {
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ})
        if (d->hasFocus()) return d;
    m_pLastActive->setFocus();
    m_pLastActive->Update();
    return m_pLastActive;
}

// ---------------------------------------------------------------- image

void CVodovOzeridWidget::DrawImage(TELV::CImage* image) {
    if (image == nullptr) return;
    SetWait(true);
    m_pItXY.reset();
    m_pItXZ.reset();
    m_pItYZ.reset();
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->ResetWidget();
    double sx = 1, sy = 1, sz = 1;
    TELV::CZarnHeaderTools::GetSpacing(*image, sx, sy, sz);
    // A flat image has no z spacing of its own, so it gets that of x.
    if (image->Size().Dim() < 3) sz = sx;
    // The navigator wants spacings relative to x: 0.5, 0.5 and 2 become 1, 1 and 4. If one of the
    // three is not positive, both ratios stay 1, and a quotient that is not finite is replaced as
    // well.
    double fy = 1, fz = 1;
    if (sx > 0 && sy > 0 && sz > 0) {
        fy = sy / sx;
        if (!std::isfinite(fy)) fy = 1;
        fz = sz / sx;
        if (!std::isfinite(fz)) fz = fy;
    }
    m_pNavigator->SetSpacing(1, fy, fz);
    // The iterators point to the image without owning it, so the caller must keep it alive until
    // another image is drawn or the viewer is gone.
    m_pItXY = std::make_unique<CMemSliceIteratorXY>(image);
    m_pItXZ = std::make_unique<CMemSliceIteratorXZ>(image);
    m_pItYZ = std::make_unique<CMemSliceIteratorYZ>(image);
    m_pXY->DrawSlice(m_pItXY.get());
    m_pXZ->DrawSlice(m_pItXZ.get());
    m_pYZ->DrawSlice(m_pItYZ.get());
    bool stop = false;
    SetUpViewFilter(*image, stop);
    // This way out is for a complex image without its stored value ranges, for which no filter can
    // be made. The wait cursor has to be taken off here too.
    if (stop) {
        SetWait(false);
        return;
    }
    m_bImageShown = true;
    const bool is3d = image->Size().Dim() >= 3;
    m_pNavigator->DrawImage3d(image->Size());
    ToggleToView2d3d(is3d);
    m_pChangeColorTableBtn->setEnabled(true);
    m_pResetWindowBtn->setEnabled(true);
    m_pSaveSliceBtn->setEnabled(true);
    // The navigator receives the y, x and z positions in this order, with x counted from the far
    // end: of 200 YZ slices, position 0 is passed as 199.
    m_pNavigator->ChangeSlice(m_pItXZ->GetPosition(), m_pItYZ->Size() - m_pItYZ->GetPosition() - 1,
                              m_pItXY->GetPosition());
    m_pNavigator->UpdateView();
    SlotDrawHelpLines();
    RedrawAll();
    m_viewButtons[0]->setFocus();
    m_pXZ->clearFocus();
    m_pYZ->clearFocus();
    m_pXY->setFocus();
    m_pXY->SetFocusFlag(true);
    m_pXZ->SetFocusFlag(false);
    m_pYZ->SetFocusFlag(false);
    m_pLastActive = m_pXY;
    // The display needs as many digits as the largest extent: 200 has a logarithm of 2.3, which is
    // cut to 2 and gives 3 digits, while 1000 gives 4. The lower limit of 1 avoids the logarithm
    // of 0.
    std::int64_t m = std::max(image->Size().x, image->Size().y);
    if (is3d) m = std::max<std::int64_t>(m, image->Size().z);
    m_pSliceDisplay->setDigitCount(static_cast<int>(std::floor(std::log10(static_cast<double>(std::max<std::int64_t>(m, 1))))) + 1);
    // Has to come before the two slice changes, because it sets the slider range that
    // SlotSliceChanged checks against. With a single slice the maximum is 0, so the call with 1
    // returns at once; in either case the active view ends at slice 0.
    SlotFocusChange();
    SlotSliceChanged(1);
    SlotSliceChanged(0);
    m_pXY->Update();
    SetWait(false);
}

// Draws each view again at its iterator's present position, so nothing moves. Before the first
// image there are no iterators and the views are just repainted.
void CVodovOzeridWidget::RedrawAll() {
    if (m_pItXY) m_pXY->SlotDrawSlice(m_pItXY->GetPosition());
    if (m_pItXZ) m_pXZ->SlotDrawSlice(m_pItXZ->GetPosition());
    if (m_pItYZ) m_pYZ->SlotDrawSlice(m_pItYZ->GetPosition());
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->update();
    m_pNavigator->UpdateView();
}

// ---------------------------------------------------------------- navigation

void CVodovOzeridWidget::SlotSliceChanged(int n) {
    // A number outside the slider range is dropped, not clipped. The iterator test covers the time
    // before the first image.
    if (n < 0 || n > m_pSlider->maximum() || !m_pItXY) return;
    {
        // Without the blocker, setValue would emit valueChanged and enter this slot a second time.
        // The number display hangs on the same signal, which is why it is set by hand below.
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(n);
    }
    m_pSliceDisplay->display(n);
    CSliceDrawerWidget* active = GetActiveWidget();
    active->SlotDrawSlice(static_cast<unsigned int>(n));
    // The positions are read after the active view has been drawn, so the navigator gets the new
    // slice and not the previous one.
    m_pNavigator->ChangeSlice(m_pItXZ->GetPosition(), m_pItYZ->Size() - m_pItYZ->GetPosition() - 1,
                              m_pItXY->GetPosition());
    m_pNavigator->UpdateView();
    // Slices count from 0, so slice 17 of 200 reads "17 / 199".
    auto text = [](CSliceDrawerWidget* d) { return QStringLiteral("%1 / %2").arg(d->Slice()).arg(d->MaxSize() - 1); };
    InfoValue("Slice position X: ")->setText(text(m_pYZ));
    InfoValue("Slice position Y: ")->setText(text(m_pXZ));
    InfoValue("Slice position Z: ")->setText(text(m_pXY));
    SlotDrawHelpLines();
}

void CVodovOzeridWidget::SlotPrevSlice() {
    const int t = m_pSlider->value() - 1;
    if (t >= m_pSlider->minimum()) SlotSliceChanged(t);
}
void CVodovOzeridWidget::SlotNextSlice() {
    const int t = m_pSlider->value() + 1;
    if (t <= m_pSlider->maximum()) SlotSliceChanged(t);
}
// A jump that would leave the range is not shortened: from slice 5, ten back gives -5 and the view
// stays at 5.
void CVodovOzeridWidget::SlotPPrevSlice() {
    const int t = m_pSlider->value() - 10;
    if (t >= m_pSlider->minimum()) SlotSliceChanged(t);
}
void CVodovOzeridWidget::SlotNNextSlice() {
    const int t = m_pSlider->value() + 10;
    if (t <= m_pSlider->maximum()) SlotSliceChanged(t);
}
void CVodovOzeridWidget::SlotFirstSlice() {
    SlotSliceChanged(0);
}
void CVodovOzeridWidget::SlotLastSlice() {
    SlotSliceChanged(m_pSlider->maximum());
}

// Each view shows where the other two cut it: in the XY view the X line stands at the slice of the
// XZ view and the Y line at that of the YZ view. A step in one view moves a line in both others,
// so all six are set again.
void CVodovOzeridWidget::SlotDrawHelpLines() {
    if (!m_pItXY) return;
    const unsigned xy = m_pXY->Slice(), xz = m_pXZ->Slice(), yz = m_pYZ->Slice();
    m_pXY->DrawHelpLineX(xz, 1, 0, 0);
    m_pXY->DrawHelpLineY(yz, 0, 1, 0);
    m_pXZ->DrawHelpLineX(xy, 1, 0, 0);
    m_pXZ->DrawHelpLineY(yz, 0, 0, 1);
    m_pYZ->DrawHelpLineX(xy, 0, 1, 0);
    m_pYZ->DrawHelpLineY(xz, 0, 0, 1);
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->update();
}

// A pressed button means that the automatic update is off, hence the negation.
void CVodovOzeridWidget::SlotDisconnectBtn(bool on) {
    m_pAutoUpdate->setIcon(Glyph(on ? "\u25CB" : "\u21BB"));
    ConnectSlider(!on);
}

void CVodovOzeridWidget::SlotFocusChange(QMouseEvent*) {
    SlotFocusChange();
}

void CVodovOzeridWidget::SlotFocusChange() {
    TELV::CCriticalSectionGuard guard(m_focusLock);
    if (!m_pItXY) return;
    CSliceDrawerWidget* active = GetActiveWidget();
    {
        // Setting the controls unblocked would send their values through SlotSliceChanged and
        // SlotSetZoomValue into the very view they are being read from.
        const QSignalBlocker b1(m_pSlider);
        const QSignalBlocker b2(m_pZoomBox);
        // The range must come before the value, because a slider clips its value to its range.
        // Going from a view of 50 slices to one that stands at slice 120 would otherwise end at
        // 49.
        m_pSlider->setRange(0, static_cast<int>(active->MaxSize()) - 1);
        m_pSlider->setValue(static_cast<int>(active->Slice()));
        m_pSliceDisplay->display(m_pSlider->value());
        // Rounded and not cut: a factor of 0.29 held as a float gives 28.999999 percent, which
        // would read 28.
        m_pZoomBox->setValue(static_cast<int>(std::round(active->ZoomX() * 100.0)));
    }
    m_pLastActive = active;
    RedrawAll();
}

void CVodovOzeridWidget::SlotSetZoomValue(int v) {
    if (!m_bImageShown) return;
    // The field counts in percent and the drawer in factors: 150 becomes 1.5.
    GetActiveWidget()->SetZoomValue(static_cast<float>(v) / 100.0f);
}

void CVodovOzeridWidget::SlotResetZoom() {
    GetActiveWidget()->SlotZoom(1, 1.0f);
    // The view already has its new zoom; unblocked, the field would have SlotSetZoomValue apply it
    // once more.
    const QSignalBlocker b(m_pZoomBox);
    m_pZoomBox->setValue(100);
}

void CVodovOzeridWidget::SlotShowEntireSlice() {
    GetActiveWidget()->SlotShowEntireSlice();
    // The drawer works out the fitting factor itself, so it is read back into the zoom field here.
    SlotFocusChange();
}

void CVodovOzeridWidget::SlotEnableZoomControls(bool on) {
    for (QWidget* w : m_zoomGroup) w->setEnabled(on);
}

void CVodovOzeridWidget::SlotUpdateAll() {
    RedrawAll();
}

// ---------------------------------------------------------------- layout

void CVodovOzeridWidget::ShowLayout(int which) {
    // which: 0 XY, 1 YZ, 2 XZ, 3 navigator, 4 all.
    {
        const QSignalBlocker block(m_pViewGroup);
        for (int i = 0; i < 5; ++i) {
            // A button's toggled signal leads back to ShowLayout, so the button being set must
            // stay silent.
            const QSignalBlocker b(m_viewButtons[i]);
            m_viewButtons[i]->setChecked(i == which);
        }
    }
    for (int i = 0; i < 4; ++i) m_frames[i]->setVisible(which == 4 || which == i);
    // The column without a shown view is hidden rather than squeezed to
    // nothing: OpenGL views in a column that the splitter had collapsed to
    // zero width stay black when the column comes back.
    m_pLeft->setVisible(which == 4 || which == 0 || which == 1);
    m_pRight->setVisible(which == 4 || which == 2 || which == 3);
    // Layouts 0 and 1 live in the left column and 2 and 3 in the right one, so the other column's
    // share becomes 0. Working on a copy keeps the shares for the return to all four views.
    QList<int> sizes = m_savedSizes;
    if (sizes.size() == 2) {
        if (which == 0 || which == 1) sizes[1] = 0;
        if (which == 2 || which == 3) sizes[0] = 0;
    }
    m_pSplitter->setSizes(sizes);
    // Zooming acts on a slice view, and with the navigator alone none is visible.
    SlotEnableZoomControls(which != 3);
    CSliceDrawerWidget* focus = which == 1 ? m_pYZ : which == 2 ? m_pXZ : m_pXY;
    // In the navigator layout focus and m_pLastActive stay as they were, so the slider goes on
    // serving the last slice view. Otherwise the view to be focused is the one shown, or XY when
    // all four are.
    if (which != 3) {
        focus->setFocus();
        m_pLastActive = focus;
        SlotFocusChange();
    }
}

// In an exclusive group a change also reports the button that goes off. These slots ignore that
// call, so one change of layout is handled once.
void CVodovOzeridWidget::SlotULBToggled(bool on) {
    if (on) ShowLayout(0);
}
void CVodovOzeridWidget::SlotLLBToggled(bool on) {
    if (on) ShowLayout(1);
}
void CVodovOzeridWidget::SlotURBToggled(bool on) {
    if (on) ShowLayout(2);
}
void CVodovOzeridWidget::SlotLRBToggled(bool on) {
    if (on) ShowLayout(3);
}
void CVodovOzeridWidget::SlotALLBToggled(bool on) {
    if (on) ShowLayout(4);
}

void CVodovOzeridWidget::ToggleToView2d3d(bool is3d) {
    // Another image with the same number of dimensions keeps the layout the user has chosen.
    if (is3d == m_b3d) return;
    for (QWidget* w : m_disabled2d) w->setEnabled(is3d);
    for (QWidget* w : m_hidden2d) w->setVisible(is3d);
    ShowLayout(is3d ? 4 : 0);
    SlotEnableZoomControls(true);
    m_b3d = is3d;
}

void CVodovOzeridWidget::keyPressEvent(QKeyEvent* event) {
    // The comparison is exact: a digit from the number pad carries a modifier of its own and goes
    // to the base class, as does a combination with Shift. Flat images have no other layouts to
    // choose from.
    if (m_b3d && event->modifiers() == Qt::ControlModifier) {
        // Translates the digit into a layout number: Control+1 gives map[1] = 0, the XY view, and
        // Control+0 gives 4, all views.
        const int map[5] = {4, 0, 1, 2, 3};  // Control+0..4
        const int k = event->key() - Qt::Key_0;
        if (k >= 0 && k <= 4) {
            m_viewButtons[map[k]]->setChecked(true);
            // When this button is already checked, setChecked emits nothing; the direct call
            // applies the layout in that case too.
            if (map[k] == 4) SlotALLBToggled(true);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- read-out

void CVodovOzeridWidget::SlotMousePosChange(float u, float v, const SectionKit::StVoxelValue value) {
    QLabel* x = InfoValue("\tX: ");
    QLabel* y = InfoValue("\tY: ");
    QLabel* z = InfoValue("\tZ: ");
    QLabel* g = InfoValue("Grayvalue: ");
    // A negative coordinate means that there is no voxel to report, so the four values fall back
    // to question marks.
    if (u < 0 || v < 0) {
        for (QLabel* l : {x, y, z, g}) l->setText("???");
        return;
    }
    CSliceDrawerWidget* active = GetActiveWidget();
    // u counts columns and v rows, and the slice number supplies the third axis. At u = 30, v = 70
    // on slice 5, the XY view reads X 70, Y 30, Z 5; the XZ view X 70, Y 5, Z 30; the YZ view X 5,
    // Y 70, Z 30.
    const int iu = static_cast<int>(u), iv = static_cast<int>(v), s = static_cast<int>(active->Slice());
    if (active == m_pXY) {
        x->setNum(iv), y->setNum(iu), z->setNum(s);
    } else if (active == m_pXZ) {
        x->setNum(iv), y->setNum(s), z->setNum(iu);
    } else {
        x->setNum(s), y->setNum(iv), z->setNum(iu);
    }
    // The kind tells how the voxel is stored: 0 is a pair of floats, shown as "a:b", 1 a single
    // float and 2 an unsigned integer. Other kinds have no readable value.
    switch (value.kind) {
    case 0:
        g->setText(QString::number(value.AsFloat(0), 'g', 6) + ":" + QString::number(value.AsFloat(1), 'g', 6));
        break;
    case 1:
        g->setText(QString::number(value.AsFloat(0), 'g', 6));
        break;
    case 2:
        g->setText(QString::number(value.AsUInt()));
        break;
    default:
        g->setText("???");
        break;
    }
}

// ---------------------------------------------------------------- slice show

void CVodovOzeridWidget::SlotSliceShow(bool on) {
    if (on) {
        m_pSliceShowBtn->setText("Stop");
        // Deleting an earlier timer also ends its connections, so two shows cannot run side by
        // side.
        delete m_pTimer;
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &CVodovOzeridWidget::SlotSliceShowTimeout);
        // Connected second, so it runs after the slice has changed: a resting pointer then lies
        // over another voxel and its read-out needs renewing.
        connect(m_pTimer, &QTimer::timeout, m_pLastActive, &CSliceDrawerWidget::SlotUpdateMousePosition);
        // The delay is read once at the start; a later change of the field counts from the next
        // start.
        m_pTimer->start(m_pDelay->value());
    } else {
        if (m_pTimer) m_pTimer->stop();
        m_pSliceShowBtn->setText("Start");
        delete m_pTimer;
        m_pTimer = nullptr;
    }
}

void CVodovOzeridWidget::SlotSliceShowTimeout() {
    // The show pauses, and does not stop, while another window or an input field has the focus.
    // SlotSliceChanged asks for the active view, and that would pull the focus away from whoever
    // is typing.
    if (!isActiveWindow()) return;
    QWidget* f = QApplication::focusWidget();
    if (f != this && f != m_pXY && f != m_pXZ && f != m_pYZ) return;
    // The show runs to and fro: at the maximum, say 9, the direction turns and 8 follows. With a
    // single slice both tests hold, the direction ends as forward, and SlotSliceChanged drops
    // slice 1.
    const int v = m_pSlider->value();
    if (v >= m_pSlider->maximum()) m_bForward = false;
    if (v <= m_pSlider->minimum()) m_bForward = true;
    SlotSliceChanged(m_bForward ? v + 1 : v - 1);
}

// ---------------------------------------------------------------- settings page

void CVodovOzeridWidget::SlotResetWindow() {
    GetActiveWidget()->RestoreWidget();
}

void CVodovOzeridWidget::SlotBgColorBtn() {
    QColorDialog dlg(Qt::white, this);
    if (TELV::CDialogHook::Exec(dlg) != QDialog::Accepted) return;
    // The colour goes to the active view; the other two keep theirs.
    CSliceDrawerWidget* d = GetActiveWidget();
    d->SetBackgroundColor(dlg.selectedColor());
    d->Update();
}

void CVodovOzeridWidget::SlotSaveOneSlice() {
    GetActiveWidget()->SlotSaveCurrentSlice();
}

void CVodovOzeridWidget::SlotSaveSliceMovie() {
    GetActiveWidget()->SlotSaveSliceMovie();
}

// ---------------------------------------------------------------- from disk

void CVodovOzeridWidget::SlotFromDiskBtnClicked() {
    TELV::CDialogHook::Message(
        this, QMessageBox::Warning, "Warning...",
        "This feature is experimental, if the vodovozerid crashes\nor smoke comes out ouf your case:\n\n\tI had "
        "warned you!\n\nBut you could write me a mail by using the\nhelp -> bugreport dialog\nwith the name of the "
        "image you loaded and a description\nof your problems.\n\tThank you.",
        QMessageBox::Ok, QMessageBox::Ok);
    TELV::CFileDialog dlg(this);
    if (!dlg.GetOpenFileName("Pexa file (*.pexa)", TELV::CFileDialog::UseWorkingDir) || dlg.FilePath().empty())
        return;
    const std::string path = dlg.FilePath();
    try {
        // All three iterators are opened before the viewer is touched. If one of them throws,
        // those already opened are freed by their pointers and the present image stays on view.
        auto xy = std::make_unique<CDiscSliceIteratorXY>(path.c_str());
        auto xz = std::make_unique<CDiscSliceIteratorXZ>(path.c_str());
        auto yz = std::make_unique<CDiscSliceIteratorYZ>(path.c_str());
        // Comes before the moves below, which delete the iterators the drawers were last given.
        for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->ResetWidget();
        m_pItXY = std::move(xy);
        m_pItXZ = std::move(xz);
        m_pItYZ = std::move(yz);
    } catch (const TELV::CException& e) {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...", QString::fromUtf8(e.what()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    m_discFile = QString::fromStdString(path);
    m_pXY->DrawSlice(m_pItXY.get());
    m_pXZ->DrawSlice(m_pItXZ.get());
    m_pYZ->DrawSlice(m_pItYZ.get());
    m_bImageShown = true;
    // The extent along an axis is the number of slices stacked along it: x from the YZ iterator, y
    // from XZ and z from XY.
    m_pNavigator->DrawImage3d(TELV::CSize(m_pItYZ->Size(), m_pItXZ->Size(), m_pItXY->Size()));
    // During a drag no slices are fetched from the disc; the one where the knob is released is.
    ConnectSlider(false);
    SlotFocusChange();
    SlotSliceChanged(0);
}

// ---------------------------------------------------------------- view filters

CFilterOperation* CVodovOzeridWidget::CreateViewFilterWrtImageType(const TELV::CImage& image) {
    // The caller takes the returned filter over; null means that the image is shown without one.
    // For 16- and 32-bit data the order of the tests counts: a label count goes first, then the
    // 12-bit scale, then a window made from the values.
    const TELV::IImage::CType& t = image.Type();
    if (t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL) {
        auto* f = new CBinarizationFilter(false);
        f->SetBounds(0, 1);
        // Inverse matches the tomographical text and the unpressed button; SlotViewToggleBtn
        // switches it.
        f->SetInverse(true);
        return f;
    }
    if (t == TELV::IMAGE_GREY_F) {
        TELV::CValueVector mm;
        // The range counts as stored when the entry exists and has at least two values, the lower
        // and the upper end.
        bool stored = TELV::CZarnHeaderTools::GetMetaInfo(image, "MINMAX", mm) && mm.Size() >= 2;
        const std::pair<float, float> range(stored ? static_cast<float>(mm.Entry(0u, true)->Double()) : 0.0f,
                                            stored ? static_cast<float>(mm.Entry(1u, true)->Double()) : 0.0f);
        // A stored range with NaN or an infinity at an end would give a window
        // of one grey or none: the window of the finite values instead.
        if (stored && !(std::isfinite(range.first) && std::isfinite(range.second))) stored = false;
        // The stored range's window, unless the image's own values call for
        // another display (a result without a range, a float file, a table
        // of features of different scales).
        if (CFilterOperation* own = FloatFilterOfValues(image, stored ? &range : nullptr)) return own;
        // Reached when the values gave no filter, because the pixels are not in memory or none of
        // them is finite.
        if (stored) return new CFloatImageFilter(range.first, range.second);
        std::cout << "WARNING: Displaying of GREY_F images without METAINFO/MINMAX tag not yet implemented."
                  << std::endl;
        return nullptr;
    }
    if (t == TELV::IMAGE_COMPLEX_F) {
        TELV::CValueVector re, im;
        // MINMAX holds the range of the real part and MINMAXIMAG that of the imaginary part.
        // SetUpViewFilter repeats both tests to tell DrawImage to stop.
        if (!TELV::CZarnHeaderTools::GetMetaInfo(image, "MINMAX", re) || re.Size() < 2) {
            std::cout << "WARNING: Displaying of COMPLEX_F images without METAINFO/MINMAX tag not yet implemented."
                      << std::endl;
            return nullptr;
        }
        if (!TELV::CZarnHeaderTools::GetMetaInfo(image, "MINMAXIMAG", im) || im.Size() < 2) {
            std::cout << "WARNING: Displaying of COMPLEX_F images without METAINFO/MINMAXIMAG tag not yet implemented."
                      << std::endl;
            return nullptr;
        }
        // The magnitude on a log scale, as spectra are read: a linear window
        // of a part shows little but the strong centre.
        return new CComplexFImageFilter(static_cast<float>(re.Entry(0u, true)->Double()),
                                        static_cast<float>(im.Entry(0u, true)->Double()),
                                        static_cast<float>(re.Entry(1u, true)->Double()),
                                        static_cast<float>(im.Entry(1u, true)->Double()),
                                        CComplexFImageFilter::eLogMagnitude);
    }
    if (t == TELV::IMAGE_GREY_8 || t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32) {
        std::uint64_t n = 0;
        // Label images get a colour table: up to 12 labels palette 1 with its 12 colours, more
        // than that palette 2 with 125. An image with 40 labels thus gets palette 2.
        if (TELV::CZarnHeaderTools::GetNumberOfLabels(image, n))
            return new CChangeColorTableFilter(n > 12 ? 2 : 1, static_cast<unsigned char>(t.BytesPerPixel()));
    }
    // 16- or 32-bit data beyond 8 bits but within 0..4095 (12-bit detectors,
    // counts) would show as grey 0 to 16 of 255 in plain grey, which shows
    // the high byte: it gets the 12-bit grey scale.
    if ((t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32) && FitsTwelveBits(image))
        return new CChangeColorTableFilter(9, static_cast<unsigned char>(t.BytesPerPixel()));
    // Other 16- or 32-bit data that plain grey would show as good as black
    // (a distance map, counts) or white gets the window of its values.
    return IntegerFilterOfValues(image);
}

namespace {

// Calls row(pointer to the row's first pixel, pixels, byte stride) for every
// row of an image held in memory, until it answers false; false when the
// image's pixels are not in memory or a row stopped the walk.
template <class Row>
bool EachRow(const TELV::CImage& image, Row row) {
    // An image without a buffer in memory ends here, before its null pointer could enter the
    // address sums.
    if (image.Buffer().Ptr() == nullptr) return false;
    const TELV::CSize& size = image.Size();
    // Strides are byte distances and need not equal the pixel or row size, so the callback has to
    // step by the stride it is given.
    const TELV::CSize& stride = image.Stride();
    const std::int64_t ny = size.Dim() >= 2 ? size.y : 1, nz = size.Dim() >= 3 ? size.z : 1;
    const unsigned char* base = image.Buffer().Ptr();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            if (!row(base + z * stride.z + y * stride.y, static_cast<std::int64_t>(size.x),
                     static_cast<std::int64_t>(stride.x)))
                return false;
    return true;
}

template <class T>
bool FitsTwelveBitsOf(const TELV::CImage& image) {
    T largest = 0;
    const bool fits = EachRow(image, [&](const unsigned char* row, std::int64_t n, std::int64_t step) {
        for (std::int64_t x = 0; x < n; ++x) {
            T v;
            // The bytes are copied out because a pixel's address need not be aligned for T.
            std::memcpy(&v, row + x * step, sizeof(T));
            largest = std::max(largest, v);
        }
        // Tested once per row, so the walk ends with the first row that holds a value above 4095.
        return largest <= 4095;
    });
    // Values within one byte are refused as well: a largest value of 3000 qualifies, 200 and 5000
    // do not.
    return fits && largest > 255;
}

using WidePixels = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>>;

// The exact smallest and largest (finite) value of an image and an even
// sample of at most 65536 of them, sorted.
struct StValues {
    // High below low marks an empty range until ReadValues has succeeded.
    double low = 0, high = -1;
    std::vector<double> sample;
};

// False when the pixels are not in memory or none is finite.
template <class T>
bool ReadValues(const TELV::CImage& image, StValues& values) {
    const TELV::CSize& size = image.Size();
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.x) * (size.Dim() >= 2 ? size.y : 1) *
                                 (size.Dim() >= 3 ? size.z : 1);
    // Every step-th pixel goes into the sample: 256 x 256 x 256 pixels give a step of 256. Below
    // 65536 pixels the division gives 0, and the step must still be 1.
    const std::uint64_t step = std::max<std::uint64_t>(1, pixels / 65536);
    values.sample.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(pixels, 65536)));
    // The limits start reversed, so the first value replaces both. For a float, min() would be the
    // smallest positive number, so lowest() is needed to get negative maxima right.
    T mn = std::numeric_limits<T>::max(), mx = std::numeric_limits<T>::lowest();
    bool any = false;
    std::uint64_t index = 0, next = 0;  // the pixel's number; the first one to sample
    const bool read = EachRow(image, [&](const unsigned char* row, std::int64_t n, std::int64_t stride) {
        for (std::int64_t x = 0; x < n; ++x, ++index) {
            T v;
            std::memcpy(&v, row + x * stride, sizeof(T));
            if constexpr (std::is_floating_point_v<T>)
                if (!std::isfinite(v)) continue;
            any = true;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
            // With "greater or equal" a skipped pixel does not lose its place in the sample: if
            // pixel 512 is NaN at a step of 256, pixel 513 is taken and the next one is due at
            // 769.
            if (index >= next) {
                values.sample.push_back(static_cast<double>(v));
                next = index + step;
            }
        }
        return true;
    });
    // Success means at least one finite value and therefore a sample that is not empty, which
    // DarkOrBright and RankLevels need.
    if (!read || !any) return false;
    values.low = static_cast<double>(mn);
    values.high = static_cast<double>(mx);
    // Sorted because the median and the quantiles are read from the sample by index.
    std::sort(values.sample.begin(), values.sample.end());
    return true;
}

// Whether the window low..high would show half the image within its darkest
// or its brightest sixteenth.
bool DarkOrBright(const StValues& values, double low, double high) {
    // In a window of 0 to 65535 a sixteenth is about 4096: a median of 300 counts as dark, 30000
    // as neither, and 65000 as bright.
    const double median = values.sample[values.sample.size() / 2];
    return median - low < (high - low) / 16 || high - median < (high - low) / 16;
}

// 254 levels at the quantiles of the sample: grey by rank.
std::vector<double> RankLevels(const StValues& values) {
    std::vector<double> levels;
    levels.reserve(254);
    // The positions are evenly spread without the two ends: in a sample of 65536 values, level 1
    // is entry 257 and level 254 is entry 65278. Equal values in the sample give equal levels.
    for (std::size_t k = 1; k <= 254; ++k) levels.push_back(values.sample[k * (values.sample.size() - 1) / 255]);
    return levels;
}

// 254 levels evenly from low to high: a window.
std::vector<double> EvenLevels(double low, double high) {
    std::vector<double> levels;
    levels.reserve(254);
    // From 0 to 510 the levels are 2, 4 and so on up to 508; the two ends themselves are left out.
    for (int k = 1; k <= 254; ++k) levels.push_back(low + k * (high - low) / 255);
    return levels;
}

template <class T>
CFilterOperation* IntegerFilterOf(const TELV::CImage& image) {
    StValues values;
    // An image of one single value has no range to spread, so it gets no filter.
    if (!ReadValues<T>(image, values) || values.high == values.low) return nullptr;
    // The full range of the type stands for plain grey. If that already shows the image well, no
    // filter is needed.
    if (!DarkOrBright(values, 0, static_cast<double>(std::numeric_limits<T>::max()))) return nullptr;
    // The window of the image's own values is tried first. 16-bit data from 0 to 5000 with a
    // median of 2000 passes and gets even levels; with a median of 300, below 5000 / 16 = 312.5,
    // it would still look black and gets levels by rank.
    if (!DarkOrBright(values, values.low, values.high))
        return new CGreyLevelsFilter(values.low, values.high, EvenLevels(values.low, values.high), false);
    return new CGreyLevelsFilter(values.low, values.high, RankLevels(values), false);
}

}  // namespace

// The dispatcher turns the run-time pixel type into a template argument; types other than the two
// in WidePixels answer false.
bool CVodovOzeridWidget::FitsTwelveBits(const TELV::CImage& image) {
    return TELV::DispatchPixelTypeOr<WidePixels>(
        image.Type(), [&](auto tag) { return FitsTwelveBitsOf<typename decltype(tag)::type>(image); },
        [] { return false; });
}

CFilterOperation* CVodovOzeridWidget::FloatFilterOfValues(const TELV::CImage& image,
                                                           const std::pair<float, float>* stored) {
    StValues values;
    if (!(image.Type() == TELV::IMAGE_GREY_F) || !ReadValues<float>(image, values)) return nullptr;
    // The stored range sets the window if there is one, otherwise the values do.
    // CreateViewFilterWrtImageType passes a stored range only when both ends are finite.
    const float low = stored ? stored->first : static_cast<float>(values.low);
    const float high = stored ? stored->second : static_cast<float>(values.high);
    // The linear window is kept when it is empty, when the image has one single value, or when the
    // median lies well inside it. What is left would look almost black or white and is shown by
    // rank.
    if (!(high > low) || values.high == values.low || !DarkOrBright(values, low, high))
        return new CFloatImageFilter(low, high);
    return new CGreyLevelsFilter(values.low, values.high, RankLevels(values), true);
}

CFilterOperation* CVodovOzeridWidget::IntegerFilterOfValues(const TELV::CImage& image) {
    return TELV::DispatchPixelTypeOr<WidePixels>(
        image.Type(), [&](auto tag) { return IntegerFilterOf<typename decltype(tag)::type>(image); },
        []() -> CFilterOperation* { return nullptr; });
}

// Takes ownership of the filter and gives the same object to the three drawers. The first line
// deletes the previous filter, so SlotResetFilter has to be called before this.
void CVodovOzeridWidget::UseFilter(CFilterOperation* filter) {
    m_pFilter.reset(filter);
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->SetFilterOperation(filter);
}

void CVodovOzeridWidget::SetUpViewFilter(const TELV::CImage& image, bool& stop) {
    stop = false;
    CFilterOperation* filter = CreateViewFilterWrtImageType(image);
    int checked = 0;
    if (filter != nullptr) {
        SlotResetFilter();
        UseFilter(filter);
        if (auto* ct = dynamic_cast<CChangeColorTableFilter*>(filter)) {
            // Finds the radio button that stands for the filter's palette: palette 9 belongs to
            // button 1. Filters of another kind leave button 0 chosen.
            for (int id = 0; id < 10; ++id)
                if (c_paletteOfId[id] == ct->GetFilterType()) checked = id;
        }
    }
    const TELV::IImage::CType& t = image.Type();
    // The user's own choice for this image stays when it is drawn again.
    const bool grey = t == TELV::IMAGE_GREY_8 || t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32;
    // The image is recognised by address and size together, as an address alone may come to belong
    // to another image. The user's palette then replaces the filter made above.
    if (grey && m_nChosenColorView >= 0 && &image == m_pChosenFor && image.Size() == m_chosenSize) {
        SlotResetFilter();
        UseFilter(new CChangeColorTableFilter(static_cast<unsigned char>(c_paletteOfId[m_nChosenColorView]),
                                              static_cast<unsigned char>(t.BytesPerPixel())));
        checked = m_nChosenColorView;
    } else if (&image != m_pChosenFor) {
        // Another image has arrived, so the remembered choice no longer applies.
        m_nChosenColorView = -1;
        m_pChosenFor = nullptr;
    }
    m_pColorView->button(checked)->setChecked(true);
    if (t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL) {
        m_pMaterialBtn->setEnabled(true);
        m_pMaterialBtn->show();
        m_pViewFilterLabel->setText(c_tomographical);
    } else if (t == TELV::IMAGE_GREY_F) {
        m_pViewFilterLabel->setText("Showing a downscaled float image!");
    } else if (t == TELV::IMAGE_COMPLEX_F) {
        m_pViewFilterLabel->setText("Showing part of a downscaled complex image!");
        TELV::CValueVector re, im;
        if (!TELV::CZarnHeaderTools::GetMetaInfo(image, "MINMAX", re) || re.Size() < 2 ||
            !TELV::CZarnHeaderTools::GetMetaInfo(image, "MINMAXIMAG", im) || im.Size() < 2) {
            // The warning line was written when the filter was asked for.
            stop = true;
            return;
        }
        // Kept so that SlotChangedFourierView can build the filter for another part without
        // reading the image's header again.
        m_fReMin = static_cast<float>(re.Entry(0u, true)->Double());
        m_fReMax = static_cast<float>(re.Entry(1u, true)->Double());
        m_fImMin = static_cast<float>(im.Entry(0u, true)->Double());
        m_fImMax = static_cast<float>(im.Entry(1u, true)->Double());
        m_pFourierBox->setEnabled(true);
        m_pFourierBox->show();
        // Agrees with the log magnitude filter that CreateViewFilterWrtImageType has made.
        m_pFourierView->button(2)->setChecked(true);
    }
    // The label row is cleared and hidden first, so a count from an earlier image cannot remain;
    // it is shown again below when this image has one.
    InfoValue("No. of Labels: ")->setText("0");
    for (QLabel* l : {InfoCaption("No. of Labels: "), InfoValue("No. of Labels: ")}) {
        l->setEnabled(false);
        l->hide();
    }
    if (t != TELV::IMAGE_GREY_8 && t != TELV::IMAGE_GREY_16 && t != TELV::IMAGE_GREY_32) {
        m_pColorViewBox->hide();
        m_pColorViewBox->setEnabled(false);
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for that one call.
        m_pColorView->setExclusive(false);
        m_pColorView->button(0)->setChecked(false);
        m_pColorView->setExclusive(true);
    } else {
        m_pColorViewBox->show();
        m_pColorViewBox->setEnabled(true);
        std::uint64_t n = 0;
        if (TELV::CZarnHeaderTools::GetNumberOfLabels(image, n)) {
            InfoValue("No. of Labels: ")->setText(QString::number(n));
            for (QLabel* l : {InfoCaption("No. of Labels: "), InfoValue("No. of Labels: ")}) {
                l->setEnabled(true);
                l->show();
            }
        }
    }
}

// The drawers let go of the filter first and then it is deleted; in the other order they would be
// left with a pointer to a deleted object.
void CVodovOzeridWidget::SlotResetFilter() {
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) {
        d->ResetFilter();
        d->Update();
    }
    m_pFilter.reset();
}

namespace {
bool ActiveGreyBytes(CSliceDrawerWidget* d, unsigned char& bpp) {
    // The iterator is tested before it is used, and HasType before GetType, which throws when no
    // type is known. The byte count is written only when the answer is true.
    if (d->IteratorPtr() == nullptr || !d->GetIterator().HasType()) return false;
    const TELV::IImage::CType& t = d->GetIterator().GetType();
    if (t == TELV::IMAGE_GREY_8) bpp = 1;
    else if (t == TELV::IMAGE_GREY_16) bpp = 2;
    else if (t == TELV::IMAGE_GREY_32) bpp = 4;
    else return false;
    return true;
}
}  // namespace

void CVodovOzeridWidget::SlotChangedColorView(int id) {
    m_nColorView = id;
    unsigned char bpp = 1;
    if (!ActiveGreyBytes(GetActiveWidget(), bpp)) {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...",
                                   "Can't change the color view for this image type.", QMessageBox::Ok,
                                   QMessageBox::Ok);
        return;
    }
    SlotResetFilter();
    // Without a checked button checkedId gives -1, which must not be used as an index; it becomes
    // 0, the grey scale.
    const int checked = std::max(0, m_pColorView->checkedId());
    UseFilter(new CChangeColorTableFilter(static_cast<unsigned char>(c_paletteOfId[checked]), bpp));
    // The choice is kept for the image on view, so that SetUpViewFilter can apply it when the same
    // image is drawn again. An iterator without an image in memory leaves nothing to remember it
    // for.
    if (m_pItXY && m_pItXY->GetImagePtr()) {
        m_nChosenColorView = checked;
        m_pChosenFor = m_pItXY->GetImagePtr();
        m_chosenSize = m_pChosenFor->Size();
    }
    RedrawAll();
}

void CVodovOzeridWidget::SlotChangedFourierView(int) {
    CSliceDrawerWidget* d = GetActiveWidget();
    if (d->IteratorPtr() == nullptr || !d->GetIterator().HasType() ||
        d->GetIterator().GetType() != TELV::IMAGE_COMPLEX_F) {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...",
                                   "These visualization options are for complex images, only.", QMessageBox::Ok,
                                   QMessageBox::Ok);
        return;
    }
    SlotResetFilter();
    const int id = m_pFourierView->checkedId();
    // An id other than 0 and 1 means the log magnitude, and that includes -1 for no checked
    // button.
    const auto mode = id == 0   ? CComplexFImageFilter::eRealPart
                      : id == 1 ? CComplexFImageFilter::eImaginaryPart
                                : CComplexFImageFilter::eLogMagnitude;
    // Both minima come first and then both maxima, each time real before imaginary.
    UseFilter(new CComplexFImageFilter(m_fReMin, m_fImMin, m_fReMax, m_fImMax, mode));
    RedrawAll();
}

void CVodovOzeridWidget::SlotViewToggleBtn(bool on) {
    m_pMaterialBtn->setText(on ? "Switch to tomographical view" : "Switch to materialographical view");
    // Only a binarization filter has the two views; with any other (or none)
    // the button changes its text and nothing else.
    // the filter kept from an earlier image, which no drawer uses any more,
    // is left alone too.
    auto* bin = dynamic_cast<CBinarizationFilter*>(m_pFilter.get());
    // The button acts only if the binarization filter is the one the XY drawer is using now.
    if (bin == nullptr || !m_pXY->IsFilterActive() || m_pXY->GetFilterOperation() != bin) return;
    bin->SetInverse(!on);
    m_pViewFilterLabel->setText(on ? c_materialographical : c_tomographical);
    // The object is the same as before; it is handed over again because the drawers are not told
    // of the changed setting in any other way here.
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->SetFilterOperation(bin);
}

void CVodovOzeridWidget::SlotInversionBtn() {
    SlotResetFilter();
    UseFilter(new CInversionFilter);
    RedrawAll();
}

void CVodovOzeridWidget::SlotLabelFilterBtn() {
    // Rendering is off while the filters are exchanged, so the views are not rendered in between
    // without one. It must be switched on again before RedrawAll.
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->SetEnableRendering(false);
    SlotResetFilter();
    auto* f = new CLabelFilter;
    f->SetPalette(65000, CLabelFilter::PALETTE_RANDOM);
    UseFilter(f);
    for (CSliceDrawerWidget* d : {m_pXY, m_pXZ, m_pYZ}) d->SetEnableRendering(true);
    RedrawAll();
}

void CVodovOzeridWidget::SlotChangeColorTableBtn() {
    CSliceDrawerWidget* d = GetActiveWidget();
    unsigned char bpp = 1;
    if (!ActiveGreyBytes(d, bpp)) {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...",
                                   "You can't change the color table for this image type", QMessageBox::Ok,
                                   QMessageBox::Ok);
        return;
    }
    m_pColorDialog = std::make_unique<CChangeColorTableDialog>(this, "color dlg", d->GetIterator());
    if (TELV::CDialogHook::Exec(*m_pColorDialog) == QDialog::Accepted) {
        // The old filter is taken off as soon as the dialog is accepted. If the dialog then gives
        // no filter, the views stay without one; a filter it does give passes into the ownership
        // of m_pFilter.
        SlotResetFilter();
        CFilterOperation* f = m_pColorDialog->GetFilter();
        m_pColorTableName->setText(m_pColorDialog->GetFilterType());
        if (f != nullptr)
            UseFilter(f);
    }
    RedrawAll();
}

// ---------------------------------------------------------------- settings

void CVodovOzeridWidget::GetSettings(TELV::CValueMap& map) const {
    const char* state = isMaximized() ? "maximized" : isMinimized() ? "minimized" : "normal";
    // The names stand in the order of the view button ids. If none of the first four is checked,
    // the mode stays at 4, all views.
    const char* modes[5] = {"UL", "LL", "UR", "LR", "ALL"};
    int mode = 4;
    for (int i = 0; i < 4; ++i)
        if (m_viewButtons[i]->isChecked()) {
            mode = i;
            break;
        }
    // The focus flag of a drawer decides. Without one the visible view counts: layout YZ gives
    // "YZ", layout XZ gives "XZ", and the others "XY".
    const char* active = nullptr;
    if (m_pXY->HasFocusFlag()) active = "XY";
    else if (m_pYZ->HasFocusFlag()) active = "YZ";
    else if (m_pXZ->HasFocusFlag()) active = "XZ";
    else active = mode == 1 ? "YZ" : mode == 2 ? "XZ" : "XY";
    auto* xy = new TELV::CValueMap;
    m_pXY->GetSettings(*xy);
    map.SetEntry("XY", xy);
    auto* yz = new TELV::CValueMap;
    m_pYZ->GetSettings(*yz);
    map.SetEntry("YZ", yz);
    auto* xz = new TELV::CValueMap;
    m_pXZ->GetSettings(*xz);
    map.SetEntry("XZ", xz);
    const TELV::CValueMap* own = std::string(active) == "XY" ? xy : std::string(active) == "YZ" ? yz : xz;
    // The settings of the active view are stored once more at the top level, beside the full maps
    // of the three views.
    map.Copy(*own, TELV::CValue::TF_NONE, true);
    map.SetEntry("activeview", new TELV::CValueString(active));
    map.SetEntry("viewmode", new TELV::CValueString(modes[mode]));
    map.SetEntry("transferfunctionId", new TELV::CValueLong(m_nColorView));
    // The entry holds the opposite of the button's state, and SetSettings negates it again on
    // loading, so the two must be changed together.
    map.SetEntry("connectorIsOff", new TELV::CValueBool(!m_pAutoUpdate->isChecked()));
    map.SetEntry("is3d", new TELV::CValueBool(m_b3d));
    map.SetEntry(TELV::CValue_Path("window/state"), new TELV::CValueString(state));
    auto* size = new TELV::CValueMap;
    size->SetEntry("w", new TELV::CValueLong(width()));
    size->SetEntry("h", new TELV::CValueLong(height()));
    map.SetEntry(TELV::CValue_Path("window/size"), size);
    map.SetEntry(TELV::CValue_Path("toolbox/current"), new TELV::CValueLong(m_pControlBox->currentIndex()));
}

void CVodovOzeridWidget::SetSettings(const TELV::CValueMap& map) {
    // The window, mode and focus entries are read before a view is changed, so a read that fails
    // here leaves the viewer as it was.
    const std::string state = map.EntryString(TELV::CValue_Key("window/state")).c_str();
    const int w = map.EntryLong(TELV::CValue_Key("window/size/w"));
    const int h = map.EntryLong(TELV::CValue_Key("window/size/h"));
    const int page = map.EntryLong(TELV::CValue_Key("toolbox/current"));
    const bool is3d = map.EntryBool("is3d");
    const std::string active = map.EntryString("activeview").c_str();
    const std::string mode = map.EntryString("viewmode").c_str();
    m_pXY->SetSettings(*map.Entry("XY", true)->Map());
    // A map saved from a flat image restores the XY view alone and leaves the other two untouched.
    if (is3d) {
        m_pYZ->SetSettings(*map.Entry("YZ", true)->Map());
        m_pXZ->SetSettings(*map.Entry("XZ", true)->Map());
    }
    m_pXY->SetFocusFlag(active == "XY");
    if (is3d) {
        m_pYZ->SetFocusFlag(active == "YZ");
        m_pXZ->SetFocusFlag(active == "XZ");
    }
    CSliceDrawerWidget* source = active == "YZ" ? m_pYZ : active == "XZ" ? m_pXZ : m_pXY;
    // Read after the view has taken its settings and kept until the end, because the layout calls
    // below go through SlotFocusChange, which sets slider and zoom field anew.
    const unsigned int s = source->Slice();
    const float z = source->ZoomX();
    const bool off = map.EntryBool("connectorIsOff");
    m_pAutoUpdate->setChecked(!off);
    // setChecked emits toggled only on a change; the direct call brings icon and slider connection
    // in line in any case.
    SlotDisconnectBtn(!off);
    // The layout is restored only if both the saved and the present image are volumes. A slot
    // called with false does nothing, so just the one whose name matches acts, and an unknown name
    // keeps the layout.
    if (is3d && m_b3d) {
        SlotULBToggled(mode == "UL");
        SlotLLBToggled(mode == "LL");
        SlotURBToggled(mode == "UR");
        SlotLRBToggled(mode == "LR");
        SlotALLBToggled(mode == "ALL");
    }
    m_pControlBox->setCurrentIndex(page);
    if (state == "maximized") {
        showMaximized();
    } else if (state == "minimized") {
        showMinimized();
    } else {
        showNormal();
        // The saved size is used for a normal window only; a maximized or minimized one gets its
        // size from the window system.
        resize(w, h);
    }
    // Set before the calls below, since GetActiveWidget returns this view when none has the
    // keyboard focus.
    m_pLastActive = source;
    m_pZoomBox->setValue(static_cast<int>(z * 100.0f));
    m_pSlider->setValue(static_cast<int>(s));
    // The slider emits nothing if it already stands at this value, so the slice is also set
    // directly.
    SlotSliceChanged(static_cast<int>(s));
}

void CVodovOzeridWidget::SlotSaveSettings() {
    TELV::CFileDialog dlg("", "VodovOzerid settings (*.xml)", TELV::CFileDialog::SAVE_OVERWRITE,
                          TELV::CMainWidget::Get());
    const std::string path = dlg.FilePath();
    // An empty path means that no file was chosen.
    if (path.empty()) return;
    TELV::CValueMap map;
    GetSettings(map);
    // SlotLoadSettings checks the file against the same id and version, so both places have to be
    // changed together.
    TELV::CValueMapFileVersionHandling("graphics:viewsettings:2d", "0.91").AddIdVersion(map);
    SetWait(true);
    CFileActionReport report("VodovOzeridWidgetSettings", QString::fromStdString(path));
    try {
        TELV::SerializeFile(new TELV::CXmlSerializer2(false, false), &map, path.c_str(), true);
    } catch (...) {
        // The cursor is restored before the exception goes on, and the report is left without its
        // success mark.
        SetWait(false);
        throw;
    }
    report.SetSuccess();
    SetWait(false);
}

void CVodovOzeridWidget::SlotLoadSettings() {
    TELV::CFileDialog dlg("VodovOzerid settings (*.xml)", TELV::CMainWidget::Get());
    const std::string path = dlg.FilePath();
    if (path.empty()) return;
    SetWait(true);
    CFileActionReport report("VodovOzeridWidgetSettings", QString::fromStdString(path), true);
    std::unique_ptr<TELV::CValue> value;
    try {
        value.reset(TELV::DeserializeFile(new TELV::CXmlSerializer2(false, false), path.c_str(), true, nullptr));
    } catch (...) {
        SetWait(false);
        throw;
    }
    SetWait(false);
    // The map belongs to value and lives as long as it does. A file whose root is not a map ends
    // here without a success report.
    TELV::CValueMap* map = value ? value->Map() : nullptr;
    if (map == nullptr) return;
    TELV::CValueMapFileVersionHandling stamps("graphics:viewsettings:2d", "0.91");
    // The check shows its own message box when id or version do not fit; the viewer then keeps its
    // present settings.
    if (stamps.VerifyLoadedMapWithErrorMessageBox(*map, path.c_str(), "VodovOzerid settings",
                                                  "VodovOzeridWidgetSettings")) {
        SetSettings(*map);
        report.SetSuccess();
    }
}

}  // namespace SectionKit
