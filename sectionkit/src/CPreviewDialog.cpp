/*
 * Runs a modal dialog that shows the same slice in two views side by side, the original and a
 * filtered preview. Both views read from one slice iterator and are kept in step: zooming or
 * shifting one is passed on to the other, and a new slice number is drawn in both. Slice changes
 * take a single path: the wheel moves the slider, the slider sets the spin box, and the spin box
 * calls DrawSlice. The dialog stores the iterator and the preview filter as plain pointers without
 * deleting them, so they must outlive its use of them.
 */
#include "sectionkit/CPreviewDialog.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/DialogButtons.h"

namespace TELV {

using SectionKit::CFilterOperation;
using SectionKit::CSliceDrawerWidget;
using SectionKit::CSliceIterator;

CPreviewDialog::CPreviewDialog(QWidget* parent, const char* name, const QString& caption, CSliceIterator& iterator,
                               CFilterOperation* previewFilter, CFilterOperation* origViewFilter)
    : QDialog(parent), m_pIterator(&iterator), m_pOrigViewFilter(origViewFilter), m_pPreviewFilter(previewFilter) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    setModal(true);
    setWindowTitle(caption);

    auto* base = new QVBoxLayout(this);
    base->setObjectName("baselayout");
    base->setContentsMargins(10, 10, 10, 10);
    base->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setObjectName("mainboxlayout");
    grid->setSpacing(2);
    base->addLayout(grid);

    // Builds a titled box with a view in it and stores the view in the member passed by reference.
    // Both views must exist before the loop and the connections below use them.
    auto drawerBox = [this](const char* title, CSliceDrawerWidget*& drawer, const char* drawerName) {
        auto* box = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(box);
        drawer = new CSliceDrawerWidget(box, drawerName);
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Expanding);
        sp.setHeightForWidth(true);
        drawer->setSizePolicy(sp);
        drawer->setMinimumSize(255, 255);
        l->addWidget(drawer);
        return box;
    };
    grid->addWidget(drawerBox("Original", m_pOrigView, "origview"), 0, 0);
    grid->addWidget(drawerBox("Preview", m_pPreview, "preview"), 0, 1);
    // DrawSlice shows slice 0 and so moves the iterator: the position the
    // caller left it at is taken first.
    const unsigned int position = m_pIterator->GetPosition();
    // Both views get the position saved before the loop; reading it inside would give the second
    // view whatever the first one had left.
    for (CSliceDrawerWidget* d : {m_pOrigView, m_pPreview}) {
        d->DrawSlice(m_pIterator);
        d->SlotDrawSlice(position);
    }

    m_pInformation = new QGroupBox("Information", this);
    m_pInformation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    new QVBoxLayout(m_pInformation);
    m_pControl = new QGroupBox("Control", this);
    m_pControl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pControlLayout = new QGridLayout(m_pControl);
    grid->addWidget(m_pInformation, 1, 0);
    grid->addWidget(m_pControl, 1, 1);

    // Creates the two buttons and sets m_pOk and m_pCancel, so it has to come before their
    // connections.
    SectionKit::AddOkCancelRow(this, base, m_pOk, m_pCancel);

    // Reads the iterator's position for its start value, so it has to run after the views were
    // brought back to the caller's slice.
    InsertSliceSlider(m_pControl);
    m_pOrigView->installEventFilter(this);
    m_pPreview->installEventFilter(this);
    // The views are connected in both directions. This works only as long as SlotZoom and
    // SlotMoveImage do not emit the same signal again for a change they receive; otherwise the
    // views would call each other without end.
    connect(m_pOrigView, &CSliceDrawerWidget::ZoomSignal, m_pPreview, &CSliceDrawerWidget::SlotZoom);
    connect(m_pPreview, &CSliceDrawerWidget::ZoomSignal, m_pOrigView, &CSliceDrawerWidget::SlotZoom);
    connect(m_pOrigView, &CSliceDrawerWidget::ImageMoveSignal, m_pPreview, &CSliceDrawerWidget::SlotMoveImage);
    connect(m_pPreview, &CSliceDrawerWidget::ImageMoveSignal, m_pOrigView, &CSliceDrawerWidget::SlotMoveImage);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    if (m_pPreviewFilter != nullptr) m_pPreview->SetFilterOperation(m_pPreviewFilter);
    Update();
}

// The views are child widgets, which the QWidget base deletes after this body, so they can still
// be used here. The filter of the original view is deleted only when it is a clone made by the
// dialog.
CPreviewDialog::~CPreviewDialog() {
    m_pOrigView->removeEventFilter(this);
    m_pPreview->removeEventFilter(this);
    if (m_bOwnsOrigViewFilter) delete m_pOrigViewFilter;
}

// Gives the original view a clone, so the caller's filter is not needed after the call. Null
// leaves the current filter in place.
void CPreviewDialog::SetFilterOperation(const CFilterOperation* filter) {
    if (filter == nullptr) return;
    delete m_pOrigViewFilter;
    m_pOrigViewFilter = filter->Clone();
    m_bOwnsOrigViewFilter = true;
    m_pOrigView->SetFilterOperation(m_pOrigViewFilter);
}

// Without apply the range is only remembered and the view keeps its filter. With it, the original
// view also gets a CFloatImageFilter for the range. The order of min and max is not checked here.
void CPreviewDialog::SetMinMax(float min, float max, bool apply) {
    if (apply) {
        delete m_pOrigViewFilter;
        const SectionKit::CFloatImageFilter window(min, max);
        // The local filter ends with this block, so the view is given a heap copy.
        m_pOrigViewFilter = window.Clone();
        m_bOwnsOrigViewFilter = true;
        m_pOrigView->SetFilterOperation(m_pOrigViewFilter);
    }
    m_fMin = min;
    m_fMax = max;
    m_bRangeSet = true;
}

void CPreviewDialog::Update() {
    m_pOrigView->Update();
    m_pPreview->Update();
}

// The preview uses the caller's object itself, not a clone, so the filter must stay alive while it
// is set. Null is ignored.
void CPreviewDialog::ResetFilter(CFilterOperation* filter) {
    if (filter == nullptr) return;
    m_pPreviewFilter = filter;
    m_pPreview->SetFilterOperation(filter);
}

void CPreviewDialog::ResetOrigViewFilter(CFilterOperation* filter) {
    // Setting the current filter again must do nothing: if it were the dialog's own clone, the
    // next line would delete it and the view would then be given a dead pointer.
    if (filter == nullptr || filter == m_pOrigViewFilter) return;
    if (m_bOwnsOrigViewFilter) delete m_pOrigViewFilter;
    m_pOrigViewFilter = filter;
    // From here on the filter belongs to the caller, and the destructor leaves it alone.
    m_bOwnsOrigViewFilter = false;
    m_pOrigView->SetFilterOperation(filter);
}

// The iterator must not be null and must stay alive, as the views go on reading from it. The
// slider and spin box are not touched here.
void CPreviewDialog::SetIterator(CSliceIterator* iterator) {
    m_pIterator = iterator;
    m_pOrigView->DrawSlice(iterator);
    m_pPreview->DrawSlice(iterator);
    Update();
}

void CPreviewDialog::DrawSlice(int n) {
    // A negative number would turn into a huge slice index in the casts below. The upper end is
    // not checked here; the range of the spin box keeps to it.
    if (n < 0) return;
    m_pOrigView->SlotDrawSlice(static_cast<unsigned int>(n));
    m_pPreview->SlotDrawSlice(static_cast<unsigned int>(n));
    Update();
}

void CPreviewDialog::InsertSliceSlider(QGroupBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr) grid = new QGridLayout(box);
    // New rows go below what the layout already holds. An empty QGridLayout reports one row, so
    // the label then goes to row 1 and the slider to row 2.
    const int row = grid->rowCount();
    // An iterator without slices gives -1, which the ranges below raise to 0.
    const int last = static_cast<int>(m_pIterator->Size()) - 1;
    const int pos = static_cast<int>(m_pIterator->GetPosition());
    m_pSliceLabel = new QLabel("Slice number:", box);
    grid->addWidget(m_pSliceLabel, row, 0);
    grid->addItem(new QSpacerItem(1, 1), row, 1);
    m_pSliceSlider = new QSlider(Qt::Horizontal, box);
    m_pSliceSlider->setObjectName("sliceslider");
    m_pSliceSlider->setRange(0, std::max(0, last));
    m_pSliceSlider->setPageStep(1);
    // Set before the signals are connected, so filling in the start value draws nothing.
    m_pSliceSlider->setValue(pos);
    m_pSliceSpinBox = new TELV::CTypedSpinBox(box);  // keeps what was typed; the dialogs' Ok refuses the rest
    m_pSliceSpinBox->setObjectName("SliceSpinBox");
    m_pSliceLabel->setBuddy(m_pSliceSpinBox);
    m_pSliceSpinBox->setRange(0, std::max(0, last));
    m_pSliceSpinBox->setSingleStep(1);
    m_pSliceSpinBox->setValue(pos);
    grid->addWidget(m_pSliceSlider, row + 1, 0);
    grid->addWidget(m_pSliceSpinBox, row + 1, 1);
    // Slider and spin box set each other, and the loop ends because setValue emits nothing for an
    // unchanged value. Only the spin box is connected to DrawSlice, so moving the slider draws
    // each new slice once, not twice.
    connect(m_pSliceSlider, &QSlider::sliderMoved, m_pSliceSpinBox, &QSpinBox::setValue);
    connect(m_pSliceSlider, &QSlider::valueChanged, m_pSliceSpinBox, &QSpinBox::setValue);
    connect(m_pSliceSpinBox, &QSpinBox::valueChanged, m_pSliceSlider, &QSlider::setValue);
    connect(m_pSliceSpinBox, &QSpinBox::valueChanged, this, &CPreviewDialog::DrawSlice);
}

// Returning true swallows the event, false lets the view handle it. The type is tested first
// because the cast below is valid only for wheel events.
bool CPreviewDialog::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::Wheel || (object != m_pOrigView && object != m_pPreview)) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // With a button or a modifier key held, the wheel is left to the view itself.
    if (wheel->buttons() != Qt::NoButton || wheel->modifiers() != Qt::NoModifier) return false;
    if (m_pSliceSlider == nullptr) return true;
    const int v = m_pSliceSlider->value();
    // One event moves by one slice, however large its angle: turning the wheel forward at slice 9
    // sets the slider to 10, which reaches DrawSlice(10) through the spin box.
    if (wheel->angleDelta().y() > 0) {
        if (v < m_pSliceSlider->maximum()) m_pSliceSlider->setValue(v + 1);
    } else {
        if (v > m_pSliceSlider->minimum()) m_pSliceSlider->setValue(v - 1);
    }
    return true;
}

}  // namespace TELV
