/*
 * Shows a volume as three orthogonal slice views and lets the user choose a crop box with range
 * sliders; a flat image gets the XY view alone. Each view owns a drawer and two range sliders, one
 * per axis it displays, while the dialog holds the slice positions, the six crop bounds and the
 * controls. Each axis appears in two views, so its two sliders are wired to follow each other and
 * both report to the same dialog slot. Those slots store the new value and call the dialog's
 * Update, which pushes slices and fill states to the views and refreshes the box and the size
 * labels. Upper bounds are exclusive: an axis of 512 pixels starts as 0 to 512, and its slices run
 * from 0 to 511.
 */
#include "sectionkit/CCropDialog.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <limits>

#include "korgui/CRangeSliderSpinboxed.h"
#include "korgui/CTypedFields.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/DialogButtons.h"

namespace zarn {

using SectionKit::CSliceDrawerWidget;
using SectionKit::CSliceIterator;

namespace {

// Magnifier pictures of the zoom buttons.
QIcon Magnifier(bool plus) {
    // The lens and its handle go on a transparent 22 x 22 pixmap; the horizontal stroke belongs to
    // both icons, and the vertical one turns the minus into a plus.
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.drawLine(13, 13, 20, 20);
    p.drawLine(5, 8, 11, 8);
    if (plus) p.drawLine(8, 5, 8, 11);
    return QIcon(pm);
}

// The width that shows the largest number a field takes in full, and a
// number of one digit more: a number typed past the range stays as typed
// until Ok refuses it, and is then seen whole. The box's own size hint for a
// range up to that number, so that the style's frame and buttons count.
int WidthForNumbersUpTo(QSpinBox* box, int largest) {
    // Changing the range and value below would otherwise emit valueChanged, and the slots
    // connected to the box would treat a measurement as user input.
    const QSignalBlocker quiet(box);
    const int lo = box->minimum(), hi = box->maximum(), value = box->value();
    // One more digit is appended as a 9: 511 gives 511 * 10 + 9 = 5119. From 214748363 upwards the
    // result is pinned to the int maximum, because a slightly larger number times ten would
    // overflow.
    const int wider = largest >= (std::numeric_limits<int>::max() - 9) / 10 ? std::numeric_limits<int>::max()
                                                                            : largest * 10 + 9;
    // The range is only widened here, so the current value stays valid while the hint is taken.
    // The old limits must be put back before returning, since they decide which input the box
    // accepts.
    box->setRange(std::min(lo, 0), std::max(hi, wider));
    const int width = box->sizeHint().width();
    box->setRange(lo, hi);
    box->setValue(value);
    return width;
}

// Runs inside the initializer lists of the three derived views, so that a missing image is
// reported under the derived constructor's name. A null iterator is passed through on purpose: the
// base constructor tests for it and throws. The iterator's own type is kept by the template.
template <class It>
It* CheckImage(It* it, const char* function) {
    if (it != nullptr && it->GetImagePtr() == nullptr)
        throw TELV::CException(function, "null ptr exception on var 'pIter->GetImagePtr()'.", nullptr);
    return it;
}

}  // namespace

// Builds the drawer, a vertical and a horizontal range slider, and the zoom buttons. Both sliders
// run from 0 to the full size of their axis, so the upper end lies one past the last pixel. The
// iterator is kept as a plain pointer and must outlive the widget.
CCropWidget::CCropWidget(QWidget* parent, const char* name, CSliceIterator* it, unsigned int verticalSize,
                         unsigned int horizontalSize, bool verticalInverted, bool horizontalInverted)
    : QWidget(parent), m_pIterator(it) {
    // This test has to come before the image test, which dereferences the iterator.
    if (it == nullptr) throw TELV::CException("zarn::CCropWidget::CCropWidget", "null ptr exception on var 'pIt'.", nullptr);
    if (it->GetImagePtr() == nullptr)
        throw TELV::CException("CCropWidget::CCropWidget", "No valid CSliceIterator as parameter (image null ptr)",
                               nullptr);
    setObjectName(QString::fromUtf8(name ? name : ""));
    m_nSlice = static_cast<int>(it->GetPosition());
    // The stored upper bounds match the initial slider positions, so the first rectangle covers
    // the whole slice without waiting for a slider signal.
    m_nVUpper = static_cast<int>(verticalSize);
    m_nHUpper = static_cast<int>(horizontalSize);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    m_pDrawer = new CSliceDrawerWidget(this, "cropdrawer");
    m_pDrawer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pDrawer->setMinimumSize(250, 250);
    m_pDrawer->DrawSlice(it);
    m_pDrawer->SlotDrawSlice(static_cast<unsigned int>(m_nSlice));
    m_pDrawer->SetDrawAxisLabels(true);
    m_pDrawer->SlotDrawScale(false);
    grid->addWidget(m_pDrawer, 0, 0);
    auto* vbox = new QWidget(this);
    auto* vl = new QVBoxLayout(vbox);
    vl->setSpacing(5);
    m_pVertical = new TELV::CRangeSliderSpinboxed(Qt::Vertical, verticalInverted, 0, static_cast<int>(verticalSize), 0,
                                                  static_cast<int>(verticalSize), vbox, "vertical");
    vl->addWidget(m_pVertical);
    grid->addWidget(vbox, 0, 1);
    auto* hbox = new QWidget(this);
    auto* hl = new QHBoxLayout(hbox);
    hl->setSpacing(5);
    m_pHorizontal = new TELV::CRangeSliderSpinboxed(Qt::Horizontal, horizontalInverted, 0,
                                                    static_cast<int>(horizontalSize), 0,
                                                    static_cast<int>(horizontalSize), hbox, "horizontal");
    hl->addWidget(m_pHorizontal);
    grid->addWidget(hbox, 1, 0);
    auto* zoom = new QWidget(this);
    zoom->setObjectName("zoombtnbox");
    auto* zl = new QHBoxLayout(zoom);
    m_pZoomOut = new QToolButton(zoom);
    m_pZoomOut->setIcon(Magnifier(false));
    m_pZoomOut->setFixedSize(30, 30);
    m_pZoomIn = new QToolButton(zoom);
    m_pZoomIn->setIcon(Magnifier(true));
    m_pZoomIn->setFixedSize(30, 30);
    zl->addWidget(m_pZoomOut);
    zl->addWidget(m_pZoomIn);
    grid->addWidget(zoom, 1, 1, Qt::AlignCenter);
    m_pVertical->SlotDisableNullRange();
    m_pHorizontal->SlotDisableNullRange();
    // The signals are connected after both sliders have been created and configured, so nothing
    // emitted during their setup reaches the slots, which redraw through the drawer.
    connect(m_pZoomIn, &QToolButton::clicked, this, &CCropWidget::SlotZoomIn);
    connect(m_pZoomOut, &QToolButton::clicked, this, &CCropWidget::SlotZoomOut);
    connect(m_pHorizontal, &TELV::CRangeSliderSpinboxed::SignalValueChanged, this,
            &CCropWidget::SlotHorizontalRangeChanged);
    connect(m_pVertical, &TELV::CRangeSliderSpinboxed::SignalValueChanged, this,
            &CCropWidget::SlotVerticalRangeChanged);
}

// The child widgets belong to Qt's parent chain, and the iterator belongs to whoever passed it in,
// so there is nothing to release here.
CCropWidget::~CCropWidget() = default;

void CCropWidget::SlotZoomIn() {
    m_pDrawer->ZoomIn(0.1f);
}

void CCropWidget::SlotZoomOut() {
    m_pDrawer->ZoomOut(0.1f);
}

// Keeps this view's own copy of the bounds for its rectangle. The dialog listens to the same
// slider signal separately and keeps the bounds of the crop box itself.
void CCropWidget::SlotVerticalRangeChanged(int lo, int hi) {
    m_nVLower = lo;
    m_nVUpper = hi;
    Update();
}

void CCropWidget::SlotHorizontalRangeChanged(int lo, int hi) {
    m_nHLower = lo;
    m_nHUpper = hi;
    Update();
}

// Brings a slider to the range lo to hi while touching just the ends that differ from the stored
// ones. With 10 to 50 stored and 10 to 60 wanted, only SlotSetUpper(60) is called; with equal
// ranges nothing is called. When both ends differ they go in one call, which avoids an
// intermediate range of one new and one old end.
void CCropWidget::MoveSlider(TELV::CRangeSliderSpinboxed* slider, int storedLo, int storedHi, unsigned long lo,
                             unsigned long hi) {
    // The stored int is converted to unsigned long for the comparison, so a negative stored value
    // would count as a very large number and differ from any ordinary bound.
    const bool loDiffers = static_cast<unsigned long>(storedLo) != lo;
    const bool hiDiffers = static_cast<unsigned long>(storedHi) != hi;
    if (loDiffers && hiDiffers)
        slider->SlotSetRange(static_cast<int>(lo), static_cast<int>(hi));
    else if (loDiffers)
        slider->SlotSetLower(static_cast<int>(lo));
    else if (hiDiffers)
        slider->SlotSetUpper(static_cast<int>(hi));
}

// Turns the bounds into drawer coordinates. The vertical bounds are mirrored about the slider
// maximum: with a maximum of 100 and a range of 20 to 70, the rectangle runs from y = 30 to y =
// 80. The four labels still show the unmirrored bounds, which are the numbers the user set.
void CCropWidget::SetPlaneRect() {
    const int M = m_pVertical->GetMax();
    DrawRect(m_nHUpper, M - m_nVUpper, m_nHLower, M - m_nVLower, QString::number(m_nHUpper),
             QString::number(m_nVUpper), QString::number(m_nHLower), QString::number(m_nVLower));
}

void CCropWidget::DrawRect(int x1, int y1, int x2, int y2, const QString& s1, const QString& s2, const QString& s3,
                           const QString& s4) {
    m_pDrawer->DrawRect(x1, y1, x2, y2, s1, s2, s3, s4, 1, 0, 0, 0.5f, m_bRectFilled);
}

void CCropWidget::SetFilter(SectionKit::CFilterOperation* filter) {
    if (filter != nullptr) m_pDrawer->SetFilterOperation(filter);
}

// The rectangle is refreshed before the slice is drawn again, so that a changed bound or fill
// state is part of the same redraw.
void CCropWidget::Update() {
    SetRect();
    m_pDrawer->SlotDrawSlice(static_cast<unsigned int>(m_nSlice));
    m_pDrawer->Update();
}

// The X extent goes on the vertical slider and Y on the horizontal one; for an image of 512 x 256
// x 100 they span 0 to 512 and 0 to 256. The signal wiring in ConnectRanges depends on this
// assignment. A null iterator yields sizes of 0 until the base constructor throws.
CCropWidgetXY::CCropWidgetXY(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXY* it)
    : CCropWidget(parent, name, CheckImage(it, "zarn::CCropWidgetXY::CCropWidgetXY"),
                  it ? static_cast<unsigned int>(it->ImageSize().x) : 0,
                  it ? static_cast<unsigned int>(it->ImageSize().y) : 0, true, false) {
    // The first drawing is done in the derived constructor, when the base has already built the
    // drawer and the sliders.
    SetRect();
    Update();
}

// X is vertical here as in the XY view, which lets the two vertical sliders follow each other, and
// Z is horizontal.
CCropWidgetXZ::CCropWidgetXZ(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXZ* it)
    : CCropWidget(parent, name, CheckImage(it, "zarn::CCropWidgetXZ::CCropWidgetXZ"),
                  it ? static_cast<unsigned int>(it->ImageSize().x) : 0,
                  it ? static_cast<unsigned int>(it->ImageSize().z) : 0, true, false) {
    SetRect();
    Update();
}

// Y is vertical here although it is horizontal in the XY view, so those two sliders of different
// orientation are the ones that get linked. Z is horizontal as in the XZ view.
CCropWidgetYZ::CCropWidgetYZ(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorYZ* it)
    : CCropWidget(parent, name, CheckImage(it, "zarn::CCropWidgetYZ::CCropWidgetYZ"),
                  it ? static_cast<unsigned int>(it->ImageSize().y) : 0,
                  it ? static_cast<unsigned int>(it->ImageSize().z) : 0, true, false) {
    SetRect();
    Update();
}

// ---------------------------------------------------------------- dialog

CCropDialog::CCropDialog(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXY& xy,
                         SectionKit::CMemSliceIteratorXZ& xz, SectionKit::CMemSliceIteratorYZ& yz)
    : QDialog(parent), m_pItXY(&xy), m_pItXZ(&xz), m_pItYZ(&yz) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    setModal(true);
    // The three views crop one common box, so iterators over different images would make the
    // bounds meaningless. Iterators passed in this way are borrowed and must stay alive until the
    // dialog is destroyed.
    if (xy.GetImagePtr() != xz.GetImagePtr() || xy.GetImagePtr() != yz.GetImagePtr())
        throw TELV::CException("CCropDialog::CCropDialog", "slice iterators are pointing to different images!",
                               nullptr);
    Init();
}

// Creates its own iterators over the image and deletes them in the destructor; the image itself is
// not deleted here. With limitSize set, Ok is disabled while any side of the box exceeds 128
// pixels.
CCropDialog::CCropDialog(QWidget* parent, const char* name, TELV::CImage* image, bool limitSize) : QDialog(parent) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    setModal(true);
    if (image == nullptr) throw TELV::CException("CCropDialog::CCropDialog", "Invalid image pointer!", nullptr);
    m_pItXY = new SectionKit::CMemSliceIteratorXY(image);
    m_pItXZ = new SectionKit::CMemSliceIteratorXZ(image);
    m_pItYZ = new SectionKit::CMemSliceIteratorYZ(image);
    m_bOwnsIterators = true;
    m_bLimitSize = limitSize;
    Init();
}

// The event filters come off first, because eventFilter looks at all three views and would follow
// a dangling pointer if a wheel event arrived while they were being deleted one by one. The filter
// copy in m_pFilter is a member and is released after this body, thus after the views.
CCropDialog::~CCropDialog() {
    for (CCropWidget* w : {static_cast<CCropWidget*>(m_pXY), static_cast<CCropWidget*>(m_pXZ),
                           static_cast<CCropWidget*>(m_pYZ)})
        if (w) w->DrawerWidget()->removeEventFilter(this);
    // The crop widgets draw with the iterators: they go first.
    delete m_pXY;
    delete m_pXZ;
    delete m_pYZ;
    // Only the constructor that takes an image creates iterators; those handed in by a caller are
    // left alone.
    if (m_bOwnsIterators) {
        delete m_pItXY;
        delete m_pItXZ;
        delete m_pItYZ;
    }
}

// The order of the steps matters. The image facts decide the layout and the slider ranges, and the
// labels, Ok button and controls must exist before ConnectRanges, because any connected slot runs
// Update, which writes to all of them.
void CCropDialog::Init() {
    ReadImageFacts();
    setWindowTitle("Crop");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint);
    auto* base = new QVBoxLayout(this);
    base->setObjectName("baselayout");
    base->setContentsMargins(5, 5, 5, 5);
    base->setSpacing(5);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    auto group = [this](const char* title) {
        auto* g = new QGroupBox(title, this);
        // A layout constructed with the group box as parent installs itself there, which is why
        // the views can be added through layout() below.
        new QVBoxLayout(g);
        return g;
    };
    QGroupBox* gXY = group("XY plane: Z slice");
    QGroupBox* gXZ = group("XZ plane: Y slice");
    QGroupBox* gYZ = group("YZ plane: X slice");
    m_pXY = new CCropWidgetXY(gXY, "CropWidgetXY", m_pItXY);
    m_pXZ = new CCropWidgetXZ(gXZ, "CropWidgetXZ", m_pItXZ);
    m_pYZ = new CCropWidgetYZ(gYZ, "CropWidgetYZ", m_pItYZ);
    gXY->layout()->addWidget(m_pXY);
    gXZ->layout()->addWidget(m_pXZ);
    gYZ->layout()->addWidget(m_pYZ);
    auto* control = new QGroupBox("Control", this);
    new QGridLayout(control);
    grid->addWidget(gXY, 0, 0);
    if (m_b3d) {
        grid->addWidget(gXZ, 0, 1);
        grid->addWidget(gYZ, 1, 0);
        grid->addWidget(control, 1, 1);
    } else {
        grid->addWidget(control, 0, 1);
        // All three views are created even for a flat image, since Update and the range wiring use
        // them without a test. Outside the layout they would still be shown as children of the
        // dialog, so they are hidden.
        gXZ->hide();
        gYZ->hide();
    }
    base->addLayout(grid);

    BuildControls(control, gXZ, gYZ);

    SectionKit::AddOkCancelRow(this, base, m_pOk, m_pCancel);
    // QDialog::accept is virtual, so a click on Ok arrives in this class's accept and its check of
    // the typed fields.
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    ConnectRanges();
    NameRangeFields();
    FitNumberFields();
    if (!m_b3d) SwitchTo2dMode();
    for (CCropWidget* w : {static_cast<CCropWidget*>(m_pXY), static_cast<CCropWidget*>(m_pXZ),
                           static_cast<CCropWidget*>(m_pYZ)})
        w->DrawerWidget()->installEventFilter(this);
    // The first update replaces the question marks in the size labels and fills m_box, so the box
    // is valid even if the user changes nothing.
    Update();
}

// The spacing, the pixel size, the dimensions and the slice positions of the
// image the three iterators show; the crop box starts as the whole image.
void CCropDialog::ReadImageFacts() {
    const TELV::CImage* image = m_pItXY->GetImagePtr();
    double sx = 1, sy = 1, sz = 1;
    // If reading fails, all three values are set back to 1, so that no partly written spacing is
    // used.
    if (!TELV::CZarnHeaderTools::GetSpacing(*image, sx, sy, sz)) sx = sy = sz = 1;
    m_dSpacingX = sx, m_dSpacingY = sy, m_dSpacingZ = sz;
    m_nBytesPerPixel = m_pItYZ->GetBytesPerPixel();
    m_b3d = image->Size().Dim() >= 3;
    // The number of slices of each iterator is the extent of the axis perpendicular to its plane:
    // the YZ iterator steps along X, the XZ iterator along Y and the XY iterator along Z.
    m_nSizeX = static_cast<int>(m_pItYZ->Size());
    m_nSizeY = static_cast<int>(m_pItXZ->Size());
    m_nSizeZ = static_cast<int>(m_pItXY->Size());
    m_x2 = m_nSizeX, m_y2 = m_nSizeY, m_z2 = m_nSizeZ;
    m_nSliceZ = static_cast<int>(m_pItXY->GetPosition());
    m_nSliceY = static_cast<int>(m_pItXZ->GetPosition());
    m_nSliceX = static_cast<int>(m_pItYZ->GetPosition());
}

// The control box: a slider and a spin box per plane (volumes only), and the
// old size, the new size and the physical size.
void CCropDialog::BuildControls(QGroupBox* control, QGroupBox* gXZ, QGroupBox* gYZ) {
    // The cast relies on Init having given the control box a grid layout.
    auto* cg = static_cast<QGridLayout*>(control->layout());
    auto* sliceLabel = new QLabel("Slice Sliders:", control);
    cg->addWidget(sliceLabel, 0, 0);
    const char* planes[3] = {"XY plane", "XZ plane", "YZ plane"};
    // The index order XY, XZ, YZ, that is Z, Y, X, is shared by m_sliders and m_spins and is
    // relied on in ConnectRanges, Update and eventFilter. The maxima are the last slice indices,
    // so 100 slices give 0 to 99.
    const int maxima[3] = {m_nSizeZ - 1, m_nSizeY - 1, m_nSizeX - 1};
    const int values[3] = {m_nSliceZ, m_nSliceY, m_nSliceX};
    // Collected for flat images, where SwitchTo2dMode hides everything in this list; for volumes
    // the list is filled but not used.
    m_volumeOnly << sliceLabel << gXZ << gYZ;
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(planes[i], control);
        m_sliders[i] = new QSlider(Qt::Horizontal, control);
        // An axis of size 0 would give a maximum of -1; the range then becomes 0 to 0.
        m_sliders[i]->setRange(0, std::max(0, maxima[i]));
        m_sliders[i]->setPageStep(10);
        m_sliders[i]->setValue(values[i]);
        m_spins[i] = new TELV::CTypedSpinBox(control);  // keeps what was typed
        l->setBuddy(m_spins[i]);
        m_spins[i]->setRange(0, std::max(0, maxima[i]));
        m_spins[i]->setValue(values[i]);
        cg->addWidget(l, 1 + i, 0);
        cg->addWidget(m_sliders[i], 1 + i, 1);
        cg->addWidget(m_spins[i], 1 + i, 2);
        m_volumeOnly << l << m_sliders[i] << m_spins[i];
        // Only the direction from field to slider is connected directly. The way back goes through
        // the slider's slot and Update, which writes the field with its signals blocked.
        connect(m_spins[i], &QSpinBox::valueChanged, m_sliders[i], &QSlider::setValue);
    }
    cg->addWidget(new QLabel("Old size", control), 4, 0);
    m_pOldSize = new QLabel(control);
    cg->addWidget(m_pOldSize, 5, 1);
    cg->addWidget(new QLabel("New size", control), 6, 0);
    m_pNewSize = new QLabel("??? x ??? x ???\nExpected size: ??? MB", control);
    cg->addWidget(m_pNewSize, 7, 1);
    cg->addWidget(new QLabel("physical size", control), 8, 0);
    m_pPhysical = new QLabel("X: ???\nY: ???\nZ: ???", control);
    cg->addWidget(m_pPhysical, 9, 1);
    // The first factor is converted to double so that the product cannot overflow an int: 2048 x
    // 2048 x 1024 pixels of 2 bytes give 8192 MB, while the pixel count alone already exceeds the
    // int range.
    const double mb = static_cast<double>(m_nSizeX) * m_nSizeY * (m_b3d ? m_nSizeZ : 1) * m_nBytesPerPixel / 1048576.0;
    if (m_b3d)
        m_pOldSize->setText(QStringLiteral("%1 x %2 x %3\nSize %4 MB")
                                .arg(m_nSizeX)
                                .arg(m_nSizeY)
                                .arg(m_nSizeZ)
                                .arg(QString::number(mb, 'f', 2)));
    else
        m_pOldSize->setText(
            QStringLiteral("%1 x %2\nSize %3 MB").arg(m_nSizeX).arg(m_nSizeY).arg(QString::number(mb, 'f', 2)));
}

// The slice sliders move the planes; the range sliders of the three views
// move the crop box and follow each other.
void CCropDialog::ConnectRanges() {
    // sliderMoved reports dragging by the user, while valueChanged also covers keys, the spin box
    // and the wheel handling in eventFilter. Receiving both for one movement does no harm, as the
    // slot stores the same slice again.
    connect(m_sliders[0], &QSlider::sliderMoved, this, &CCropDialog::SlotSliderChangedXY);
    connect(m_sliders[0], &QSlider::valueChanged, this, &CCropDialog::SlotSliderChangedXY);
    connect(m_sliders[1], &QSlider::sliderMoved, this, &CCropDialog::SlotSliderChangedXZ);
    connect(m_sliders[1], &QSlider::valueChanged, this, &CCropDialog::SlotSliderChangedXZ);
    connect(m_sliders[2], &QSlider::sliderMoved, this, &CCropDialog::SlotSliderChangedYZ);
    connect(m_sliders[2], &QSlider::valueChanged, this, &CCropDialog::SlotSliderChangedYZ);
    using RS = TELV::CRangeSliderSpinboxed;
    // Each pair of connections joins the two sliders that show the same axis, following the
    // vertical and horizontal sizes the view constructors pass. A changed axis assignment there
    // must be repeated here, in the follow calls and in NameRangeFields.
    connect(m_pXY->SliderVertical(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedX);
    connect(m_pXZ->SliderVertical(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedX);
    connect(m_pXY->SliderHorizontal(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedY);
    connect(m_pYZ->SliderVertical(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedY);
    connect(m_pXZ->SliderHorizontal(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedZ);
    connect(m_pYZ->SliderHorizontal(), &RS::SignalValueChanged, this, &CCropDialog::SlotRangeChangedZ);
    // Linking both ways keeps the views equal whichever slider is moved. It depends on a slider
    // not signalling again when it is given the range it already has; otherwise the two would call
    // each other endlessly.
    auto follow = [this](RS* a, RS* b) {
        connect(a, &RS::SignalValueChanged, b, &RS::SlotSetRange);
        connect(b, &RS::SignalValueChanged, a, &RS::SlotSetRange);
    };
    follow(m_pXY->SliderVertical(), m_pXZ->SliderVertical());
    follow(m_pXY->SliderHorizontal(), m_pYZ->SliderVertical());
    follow(m_pXZ->SliderHorizontal(), m_pYZ->SliderHorizontal());
}

// The range fields by the axis and end they set, for a refusal's message.
void CCropDialog::NameRangeFields() {
    const struct {
        TELV::CRangeSliderSpinboxed* range;
        const char* axis;
    } ranges[] = {{m_pXY->SliderVertical(), "X"},   {m_pXY->SliderHorizontal(), "Y"},
                  {m_pXZ->SliderVertical(), "X"},   {m_pXZ->SliderHorizontal(), "Z"},
                  {m_pYZ->SliderVertical(), "Y"},   {m_pYZ->SliderHorizontal(), "Z"}};
    for (const auto& r : ranges) {
        // On an inverted slider the first box holds the upper end, so the captions swap: the first
        // box of the XY view's vertical slider is named "X to" and the second "X from".
        const bool inverted = r.range->Inverted();
        r.range->SpinBox1()->setProperty("caption", QStringLiteral("%1 %2").arg(r.axis, inverted ? "to" : "from"));
        r.range->SpinBox2()->setProperty("caption", QStringLiteral("%1 %2").arg(r.axis, inverted ? "from" : "to"));
    }
}

// Each number field as wide as its largest number needs: the slice fields
// by their slice range, the bound fields of a range slider (sized for the
// range when the slider was made) by the whole range of their axis.
void CCropDialog::FitNumberFields() {
    // This is a minimum width, so the layout may still make the slice fields wider. The bound
    // fields below get a fixed width instead, which is never less than their present one.
    for (QSpinBox* box : m_spins) box->setMinimumWidth(WidthForNumbersUpTo(box, box->maximum()));
    for (CCropWidget* w : {static_cast<CCropWidget*>(m_pXY), static_cast<CCropWidget*>(m_pXZ),
                           static_cast<CCropWidget*>(m_pYZ)})
        for (TELV::CRangeSliderSpinboxed* range : {w->SliderVertical(), w->SliderHorizontal()})
            for (QSpinBox* box : {range->SpinBox1(), range->SpinBox2()})
                box->setFixedWidth(std::max(box->width(), WidthForNumbersUpTo(box, range->GetMax())));
}

// Nothing is cropped here: the last Update has already left the chosen box in m_box.
void CCropDialog::accept() {
    // A bound or slice the field cannot hold is refused with its range; the
    // dialog stays open with the text as typed.
    if (TELV::AcceptTypedFields(*this)) QDialog::accept();
}

void CCropDialog::SwitchTo2dMode() {
    for (QWidget* w : m_volumeOnly) w->hide();
}

// The central refresh after any change of slice or bound. It reads only the dialog's members, so a
// slot must store its new value before calling it.
void CCropDialog::Update() {
    const int shown[3] = {m_nSliceZ, m_nSliceY, m_nSliceX};
    // A field shows a slice that moved; one that already holds it keeps
    // its text (a text it cannot hold stays until Ok refuses it).
    for (int i = 0; i < 3; ++i) {
        if (m_spins[i]->value() == shown[i]) continue;
        // Without the blocker the field would signal its slider, whose slot would call Update
        // again in the middle of this one.
        const QSignalBlocker b(m_spins[i]);
        m_spins[i]->setValue(shown[i]);
    }
    m_pXY->SetSlice(m_nSliceZ);
    m_pXZ->SetSlice(m_nSliceY);
    m_pYZ->SetSlice(m_nSliceX);
    // The rectangle is filled while the shown slice lies inside the crop box along the
    // perpendicular axis. With Z from 10 to 20, slices 10 to 19 are filled and slice 20 is not.
    // The flags are set before the views redraw, since DrawRect passes them on.
    m_pXY->SetRectFilled(m_z1 <= m_nSliceZ && m_nSliceZ < m_z2);
    m_pXZ->SetRectFilled(m_y1 <= m_nSliceY && m_nSliceY < m_y2);
    m_pYZ->SetRectFilled(m_x1 <= m_nSliceX && m_nSliceX < m_x2);
    m_pXY->Update();
    m_pXZ->Update();
    m_pYZ->Update();
    // Rebuilt on every update, so the box cannot lag behind the six bounds.
    m_box = TELV::CBox(m_x1, m_y1, m_z1, m_x2, m_y2, m_z2);
    m_box.Normalize();
    UpdateLabels();
}

// Because the upper bounds are exclusive, each side length is a plain difference: 10 to 20 is 10
// pixels. A flat image counts as one slice deep.
void CCropDialog::UpdateLabels() {
    const int dx = m_x2 - m_x1;
    const int dy = m_y2 - m_y1;
    const int dz = m_b3d ? m_z2 - m_z1 : 1;
    const double mb = static_cast<double>(dx) * dy * dz * m_nBytesPerPixel / 1048576.0;
    // The limit holds per side, not for the total: 128 is still accepted, 129 on any one axis
    // turns the text red and disables Ok.
    const bool tooBig = m_bLimitSize && (dx > 128 || dy > 128 || dz > 128);
    QPalette pal = m_pNewSize->palette();
    pal.setColor(QPalette::WindowText, tooBig ? Qt::red : Qt::black);
    m_pNewSize->setPalette(pal);
    m_pOk->setEnabled(!tooBig);
    // The factor turns metres into micrometres: 200 pixels with a spacing of 0.000005 give 1000.
    // The 'g' format keeps six significant digits, so large lengths appear with an exponent.
    const double px = dx * m_dSpacingX * 1000000.0;
    const double py = dy * m_dSpacingY * 1000000.0;
    const double pz = dz * m_dSpacingZ * 1000000.0;
    if (m_b3d) {
        m_pNewSize->setText(QStringLiteral("%1 x %2 x %3\nExpected size %4 MB")
                                .arg(dx)
                                .arg(dy)
                                .arg(dz)
                                .arg(QString::number(mb, 'f', 2)));
        // Lengths along the axes: a unit of length, not of volume.
        m_pPhysical->setText(QStringLiteral("%1 x %2 x %3 \u00B5m")
                                 .arg(QString::number(px, 'g'))
                                 .arg(QString::number(py, 'g'))
                                 .arg(QString::number(pz, 'g')));
    } else {
        m_pNewSize->setText(
            QStringLiteral("%1 x %2\nExpected size %3 MB").arg(dx).arg(dy).arg(QString::number(mb, 'f', 2)));
        m_pPhysical->setText(
            QStringLiteral("%1 x %2 \u00B5m").arg(QString::number(px, 'g')).arg(QString::number(py, 'g')));
    }
}

// The dialog keeps its own clone and hands that one object to all three views, so the caller's
// filter stays the caller's. A null filter leaves the present one in place.
void CCropDialog::SetFilter(const SectionKit::CFilterOperation* filter) {
    if (filter == nullptr) return;
    m_pFilter.reset(filter->Clone());
    m_pXY->SetFilter(m_pFilter.get());
    m_pXZ->SetFilter(m_pFilter.get());
    m_pYZ->SetFilter(m_pFilter.get());
}

// Sets just one of the two sliders for the axis. The other slider, the stored bounds and the
// labels follow through the signals connected in ConnectRanges, so nothing else is assigned here.
// Z goes through the XZ view because the XY view has no Z slider.
void CCropDialog::ChangeRangeX(int lo, int hi) {
    m_pXY->SliderVertical()->SlotSetRange(lo, hi);
}
void CCropDialog::ChangeRangeY(int lo, int hi) {
    m_pXY->SliderHorizontal()->SlotSetRange(lo, hi);
}
void CCropDialog::ChangeRangeZ(int lo, int hi) {
    m_pXZ->SliderHorizontal()->SlotSetRange(lo, hi);
}

void CCropDialog::SlotSliderChangedXY(int n) {
    m_nSliceZ = n;
    Update();
}
void CCropDialog::SlotSliderChangedXZ(int n) {
    m_nSliceY = n;
    Update();
}
void CCropDialog::SlotSliderChangedYZ(int n) {
    m_nSliceX = n;
    Update();
}
// Called from both views that show the axis, so one user action may arrive twice: once from the
// moved slider and once from its follower, with the same bounds.
void CCropDialog::SlotRangeChangedX(int lo, int hi) {
    m_x1 = lo, m_x2 = hi;
    Update();
}
void CCropDialog::SlotRangeChangedY(int lo, int hi) {
    m_y1 = lo, m_y2 = hi;
    Update();
}
void CCropDialog::SlotRangeChangedZ(int lo, int hi) {
    m_z1 = lo, m_z2 = hi;
    Update();
}

// Turns the plain mouse wheel over a view into a step through its slices. Flat images, other
// events and objects that are not one of the three drawers take the normal path.
bool CCropDialog::eventFilter(QObject* object, QEvent* event) {
    if (!m_b3d || event->type() != QEvent::Wheel) return QDialog::eventFilter(object, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A wheel turn with a modifier key held is left to the drawer.
    if (wheel->modifiers() != Qt::NoModifier) return QDialog::eventFilter(object, event);
    QSlider* slider = nullptr;
    if (object == m_pXY->DrawerWidget()) slider = m_sliders[0];
    if (object == m_pXZ->DrawerWidget()) slider = m_sliders[1];
    if (object == m_pYZ->DrawerWidget()) slider = m_sliders[2];
    if (slider == nullptr) return QDialog::eventFilter(object, event);
    // One wheel event moves one slice, however large its delta. The clamp keeps the ends: at slice
    // 0 a step back gives -1 and is returned to 0, so the slider emits nothing.
    const int v = slider->value() + (wheel->angleDelta().y() > 0 ? 1 : -1);
    slider->setValue(std::clamp(v, slider->minimum(), slider->maximum()));
    // Reporting the event as handled keeps the drawer from reacting to the same wheel turn; the
    // redraw has already come through the slider's valueChanged.
    return true;
}

}  // namespace zarn
