/*
 * Lets the user place a disc on one slice and reports it as the parameters of a cylinder mask.
 * Radius changes go through UpdateLimits and centre changes through UpdateMask; together they fill
 * m_dR, m_dS and m_dT, which the getters return, and redraw the disc. Dragging and Ctrl+wheel only
 * set the input boxes, so they take the same path as typing. The plug-in's GetData chooses the
 * slice iterator and display filter, runs the dialog and writes the accepted values into a map.
 */
#include "wigpak_zarnparams/CCylinderMaskDialog.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>

#include "korgui/CDialogHook.h"
#include "korgui/CDoubleSpinBox.h"
#include "korgui/CTypedFields.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "wigpak_zarnparams/DialogCommon.h"

namespace TELV {

namespace {

// The in-plane axis letters (rows, columns) of slices normal to an axis.
void PlaneLetters(char axis, char& l1, char& l2) {
    // Axis 'Z' gives X and Y, 'X' gives Y and Z, and 'Y' gives X and Z.
    l1 = axis == 'X' ? 'Y' : 'X';
    l2 = axis == 'Z' ? 'Y' : 'Z';
}

const char* const c_sParameters = "cylinderMaskParameters";

}  // namespace

CCylinderMaskDialog::CCylinderMaskDialog(QWidget* parent, const char* name, const char* caption,
                                         SectionKit::CSliceIterator& iterator,
                                         SectionKit::CFilterOperation* previewFilter,
                                         SectionKit::CFilterOperation* origViewFilter)
    : CPreviewDialog(parent, name, caption ? QString::fromUtf8(caption) : QStringLiteral("Cylinder Mask"), iterator,
                     previewFilter, origViewFilter) {
    ResetFilter(m_pPreviewFilter);
    m_cAxis = iterator.GetAxis();
    char l1 = 'X', l2 = 'Y';
    PlaneLetters(m_cAxis, l1, l2);
    const CSize dims = iterator.SliceDims();
    // The geometry is fixed here for the dialog's lifetime: s is measured along the slice height
    // and t along its width, which is why the centre boxes below take their upper ends crosswise.
    m_geometry.width = static_cast<int>(dims[0]);
    m_geometry.height = static_cast<int>(dims[1]);
    const CImage* image = iterator.GetImagePtr();
    const bool volume = image && image->Size().Dim() == 3;
    const int rmax = m_geometry.MaxRadius();

    // The parameter box: the information box with a two-column grid.
    QGroupBox* box = InformationGroup();
    // A widget holds one layout at a time, so the old one has to go before the grid can be
    // installed. Deleting a layout leaves its widgets alive as children of the box, so the slice
    // label, slider and spin box can be placed again below.
    delete box->layout();
    auto* grid = new QGridLayout(box);
    // Appends one row at the current row count; a null widget leaves its cell empty, as for
    // captions that stand above their controls.
    auto row = [grid](QWidget* left, QWidget* right) {
        const int r = grid->rowCount();
        if (left) grid->addWidget(left, r, 0);
        if (right) grid->addWidget(right, r, 1);
    };
    auto gap = [grid] { grid->addItem(new QSpacerItem(2, 2), grid->rowCount(), 0); };
    if (volume) {
        row(new QLabel(QStringLiteral("Selected direction:"), box),
            new QLabel(QStringLiteral("plane %1%2: %3 slice").arg(QChar(l1)).arg(QChar(l2)).arg(QChar(m_cAxis)), box));
        gap();
    }
    m_pMode = new QPushButton(box);
    m_pMode->setCheckable(true);
    row(new QLabel(QStringLiteral("Interaction mode:"), box), m_pMode);
    gap();
    row(m_pSliceLabel, nullptr);
    row(m_pSliceSlider, m_pSliceSpinBox);
    m_pRadiusSlider = new QSlider(Qt::Horizontal, box);
    m_pRadiusSlider->setRange(0, rmax);
    m_pRadiusSlider->setPageStep(1);
    m_pRadiusSlider->setValue(rmax);
    m_pRadiusSpin = new CTypedSpinBox(box);  // keeps what was typed; Ok refuses what it cannot hold
    // The same range as the slider: the two mirror each other once connected, and a narrower range
    // on one side would clamp the other's value.
    m_pRadiusSpin->setRange(0, rmax);
    m_pRadiusSpin->setSingleStep(1);
    m_pRadiusSpin->setValue(0);
    auto* radiusCaption = new QLabel(QStringLiteral("Cylinder radius:"), box);
    radiusCaption->setBuddy(m_pRadiusSpin);
    row(radiusCaption, nullptr);
    row(m_pRadiusSlider, m_pRadiusSpin);
    row(new QLabel(QStringLiteral("Cylinder center:"), box), nullptr);
    m_pCenterS = new CDoubleSpinBox(0.0, m_geometry.height, 1.0, box);
    m_pCenterT = new CDoubleSpinBox(0.0, m_geometry.width, 1.0, box);
    for (CDoubleSpinBox* center : {m_pCenterS, m_pCenterT}) {
        auto* caption = new QLabel(QStringLiteral("  center %1:").arg(QChar(center == m_pCenterS ? l1 : l2)), box);
        caption->setBuddy(center);
        row(caption, center);
    }
    m_pSize = new QComboBox(box);
    // The order of the entries matters: CropToBoundingBox tests for index 1.
    m_pSize->addItem(QStringLiteral("original size"));
    m_pSize->addItem(QStringLiteral("bounding box"));
    m_pSize->setCurrentIndex(0);
    row(new QLabel(QStringLiteral("New image size:"), box), m_pSize);

    // The mode flag starts out false, so this call switches cylinder mode on and gives the button
    // its first text and checked state.
    ToggleMode();
    // Slots run in the order they were connected. The slider must follow the spin box before
    // UpdateLimits runs, because UpdateLimits reads the radius from the slider. The mutual
    // connection does not loop, since setting an unchanged value emits no signal.
    connect(m_pRadiusSpin, &QSpinBox::valueChanged, m_pRadiusSlider, &QSlider::setValue);
    connect(m_pRadiusSlider, &QSlider::valueChanged, m_pRadiusSpin, &QSpinBox::setValue);
    connect(m_pRadiusSpin, &QSpinBox::valueChanged, this, &CCylinderMaskDialog::UpdateLimits);
    connect(m_pCenterS, qOverload<double>(&CDoubleSpinBox::valueChanged), this, &CCylinderMaskDialog::UpdateMask);
    connect(m_pCenterT, qOverload<double>(&CDoubleSpinBox::valueChanged), this, &CCylinderMaskDialog::UpdateMask);
    connect(m_pMode, &QPushButton::clicked, this, &CCylinderMaskDialog::ToggleMode);

    box->setTitle(QStringLiteral("Parameters"));
    box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    OrigViewDrawer()->SetDrawAxisLabels(true);
    PreviewDrawer()->parentWidget()->setEnabled(false);
    PreviewDrawer()->parentWidget()->hide();
    ControlGroup()->hide();

    // Stored parameters of this axis, or a centred disc of the largest radius.
    CValueMap stored;
    const bool haveStored = image && CZarnHeaderTools::GetMetaInfo(*image, c_sParameters, stored);
    // Parameters stored for another axis are turned down by SetParameters, so the default disc is
    // used for them as well.
    if (!haveStored || !SetParameters(stored)) {
        // The halves are integer divisions. A slice 100 wide and 80 high gives s = 40, t = 50 and
        // radius min(40, 50) - 1 = 39. The centres are set while their boxes still span the full
        // slice, before the radius narrows them.
        m_pCenterS->setValue(m_geometry.height / 2);
        m_pCenterT->setValue(m_geometry.width / 2);
        m_pRadiusSpin->setValue(static_cast<int>(std::min(m_pCenterS->value(), m_pCenterT->value()) - 1));
        UpdateLimits();
    }
    if (image && zarn::IsTwoDimensional(*image)) {
        m_pSliceLabel->hide();
        m_pSliceSlider->hide();
        m_pSliceSpinBox->hide();
    }
    resize(minimumSizeHint());
    OrigViewDrawer()->SlotZoom(0, 0.0f);
}

CCylinderMaskDialog::~CCylinderMaskDialog() {
    // Members are destroyed before the base class, so the preview panel has to let go of the
    // filter while the copy still exists.
    if (m_pPreviewCopy) PreviewDrawer()->ResetFilter();
}

std::string CCylinderMaskDialog::AxisName() const { return std::string(1, m_cAxis); }

bool CCylinderMaskDialog::CropToBoundingBox() const { return m_pSize->currentIndex() == 1; }

bool CCylinderMaskDialog::SetParameters(const CValueMap& p) {
    const CValue* s = p.Entry(CValue_Key("s"), false);
    const CValue* t = p.Entry(CValue_Key("t"), false);
    const CValue* r = p.Entry(CValue_Key("radius"), false);
    const CValue* axis = p.Entry(CValue_Key("axis"), false);
    // The kinds of the four entries and the axis are checked before a control is touched, so a
    // refusal leaves the dialog as it was. Of the axis text only the first character is compared.
    if (!zarn::IsDouble(s) || !zarn::IsDouble(t) || !zarn::IsDouble(r) || !zarn::IsString(axis)) return false;
    const std::string text = axis->String().Str();
    if (text.empty() || text[0] != m_cAxis) return false;
    // The radius goes first: a changed radius runs UpdateLimits, which sets the centre ranges
    // belonging to it. Centres set earlier would be held to the ranges of the previous radius.
    m_pRadiusSpin->setValue(zarn::StoredRadius(r->Double()));
    m_pCenterS->setValue(s->Double());
    m_pCenterT->setValue(t->Double());
    UpdateLimits();
    return true;
}

void CCylinderMaskDialog::SetPreviewFilterCopy(const SectionKit::CFilterOperation& filter) {
    // Cloning lets the caller destroy its own filter after the call, as GetData does with its
    // local one. The destructor detaches the clone from the panel.
    m_pPreviewCopy.reset(filter.Clone());
    ResetFilter(m_pPreviewCopy.get());
}

void CCylinderMaskDialog::accept() {
    // When a typed text is refused the base class is not called, so the dialog stays open for a
    // correction.
    if (AcceptTypedFields(*this)) CPreviewDialog::accept();
}

void CCylinderMaskDialog::UpdateLimits() {
    const int r = m_pRadiusSlider->value();
    // Stored before the centre boxes are touched, because a change of a centre runs UpdateMask,
    // which draws with m_dR.
    m_dR = r;
    const zarn::StCylinderSlice::StRange rs = m_geometry.RangeS(r), rt = m_geometry.RangeT(r);
    m_pCenterS->setRange(rs.lo, rs.hi);
    m_pCenterT->setRange(rt.lo, rt.hi);
    // The boxes clamp silently: take their values again (a text a box cannot
    // hold stays as typed).
    for (CDoubleSpinBox* box : {m_pCenterS, m_pCenterT})
        if (box->HoldsValue()) box->setValue(box->value());
    // Called explicitly because centres that kept their values send no signal, while the disc
    // still needs redrawing at the new radius.
    UpdateMask();
}

void CCylinderMaskDialog::UpdateMask() {
    double s = m_pCenterS->value(), t = m_pCenterT->value();
    const double cs = zarn::CutToOneDecimal(s), ct = zarn::CutToOneDecimal(t);
    // Writing a cut value back changes the box and so re-enters this method through valueChanged.
    // The comparisons stop this once the box holds the cut value.
    if (cs != s) m_pCenterS->setValue(cs);
    if (ct != t) m_pCenterT->setValue(ct);
    m_dS = cs;
    m_dT = ct;
    // Drawn from the stored fields and not from the boxes, so the disc shown matches what the
    // getters return.
    const zarn::StCylinderSlice::StDisc d = m_geometry.Disc(m_dS, m_dT, m_dR);
    OrigViewDrawer()->DrawEllipse(d.x1, d.y1, d.x2, d.y2, QString(), QString(), QString(), QString(), 1.0f, 0.0f, 0.0f,
                                  0.5f, true);
    Update();
}

void CCylinderMaskDialog::ToggleMode() {
    m_bCylinderMode = !m_bCylinderMode;
    m_pMode->setText(m_bCylinderMode ? QStringLiteral("cylinder") : QStringLiteral("slice"));
    // Sets the button from the flag, which keeps the two in step both for the constructor's call
    // and after a click. setChecked does not emit clicked, so ToggleMode is not called again.
    m_pMode->setChecked(m_bCylinderMode);
}

bool CCylinderMaskDialog::eventFilter(QObject* object, QEvent* event) {
    if (!object || !event) return false;
    // In cylinder mode the press, release, move and wheel events of the original view are consumed
    // by returning true, so the base class does not see them. In slice mode they go through to it.
    if (m_bCylinderMode && object == OrigViewDrawer()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                m_nMouseX = e->position().toPoint().x();
                m_nMouseY = e->position().toPoint().y();
                QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
                return true;
            }
            case QEvent::MouseButtonRelease:
                // Takes back the cursor that the press pushed. Override cursors form a stack, so
                // each push needs its own restore.
                if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
                return true;
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                // Equality, not a bit test: dragging with a second button held or with a modifier
                // key moves nothing.
                if (e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier) {
                    const QPoint p = e->position().toPoint();
                    const double z = OrigViewDrawer()->GetZoomValue();
                    const double dx = p.x() - m_nMouseX, dy = p.y() - m_nMouseY;
                    // Screen pixels are divided by the zoom to get slice units, and s grows
                    // upwards while screen y grows downwards. At zoom 2, a move of 10 pixels right
                    // and 6 down adds 5 to t and takes 3 from s. The position is then stored
                    // again, so each event contributes only its own step.
                    m_pCenterS->setValue(m_dS - dy / z);
                    m_pCenterT->setValue(m_dT + dx / z);
                    m_nMouseX = p.x();
                    m_nMouseY = p.y();
                }
                return true;
            }
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(event);
                // Ctrl must be the only modifier. Other wheel turns are still consumed in this
                // mode but leave the radius alone.
                if (e->modifiers() == Qt::ControlModifier)
                    m_pRadiusSpin->setValue(
                        zarn::WheelRadius(m_pRadiusSpin->value(), m_pRadiusSpin->maximum(), e->angleDelta().y() > 0));
                return true;
            }
            default:
                break;
        }
    }
    return CPreviewDialog::eventFilter(object, event);
}

// ---------------------------------------------------------------------------

void CCylinderMaskDlgPlugin::GetPluginSetup(CValueMap& setup) {
    CDialogPluginFrame::GetPluginSetup(setup);
    // The constructor passes the frame a null first argument, so the plug-in's name enters the
    // set-up here.
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("CCylinderMaskDlgPlugin"));
}

bool CCylinderMaskDlgPlugin::TestParameters(const CValueMap& params) {
    const CImage* image = zarn::FocusedImageOf(params);
    if (!image) return false;
    const IImage::CType& type = image->Type();
    const bool typeOk = type == IMAGE_BINARY_FG || type == IMAGE_GREY_8 || type == IMAGE_GREY_16 ||
                        type == IMAGE_GREY_32 || type == IMAGE_GREY_F || type == IMAGE_COMPLEX_F;
    const int dim = image->Size().Dim();
    // Two- and three-dimensional images of the listed types pass. GetData itself checks only that
    // there is an image, so these limits depend on this test having been made first.
    return typeOk && (dim == 2 || dim == 3);
}

void CCylinderMaskDlgPlugin::GetData(CValueMap& data) {
    CImage* image = Context().Image();
    if (!image) return;
    zarn::RequireGuiThread("CCylinderMaskDlgPlugin");
    SectionKit::CSliceDrawerWidget* drawer = zarn::ActiveDrawerOf(Context().view);
    std::unique_ptr<SectionKit::CSliceIterator> own;
    SectionKit::CSliceIterator* it = drawer ? drawer->IteratorPtr() : nullptr;
    if (!it) {
        // Without a slice panel the dialog opens on the middle XY slice, index 20 of 40. The
        // iterator is owned outside this block because the dialog refers to it until GetData
        // returns.
        own = std::make_unique<SectionKit::CMemSliceIteratorXY>(image);
        *own += own->Size() / 2;
        it = own.get();
    }
    auto dialog = std::make_unique<CCylinderMaskDialog>(CMainWidget::Get(), nullptr, "Cylinder Mask", *it, nullptr,
                                                        nullptr);
    const bool filterFound = drawer && drawer->GetFilterOperation();
    if (filterFound) dialog->SetFilterOperation(drawer->GetFilterOperation());
    if (image->Type() == IMAGE_GREY_F) {
        float lo = 0, hi = 0;
        // The voxels are scanned only when ReadMinMax reports that it has no range to give.
        if (!zarn::ReadMinMax(*image, "CCylinderMaskDlgPlugin", lo, hi)) zarn::ScanMinMax(*image, lo, hi);
        dialog->SetMinMax(lo, hi, !filterFound);
    }
    if (!filterFound) {
        std::unique_ptr<SectionKit::CFilterOperation> filter(
            SectionKit::CVodovOzeridWidget::CreateViewFilterWrtImageType(*image));
        if (filter) {
            dialog->SetFilterOperation(filter.get());
            dialog->SetPreviewFilterCopy(*filter);
        }
    }
    dialog->show();
    if (CDialogHook::Exec(*dialog) != QDialog::Accepted) return;
    // The tool's declared keys, under the entry it reads them from.
    auto* result = new CValueMap();
    // The map is handed over before it is filled, so the entries below rely on data holding this
    // same object. A cancelled dialog has returned by now and leaves data untouched.
    data.SetEntry(CValue_Key(CToolPlugin::c_szParametersKey), result);
    result->SetEntry(CValue_Key("axis"), new CValueString(dialog->AxisName().c_str()));
    result->SetEntry(CValue_Key("radius"), new CValueDouble(dialog->Radius()));
    result->SetEntry(CValue_Key("s"), new CValueDouble(dialog->CenterS()));
    result->SetEntry(CValue_Key("t"), new CValueDouble(dialog->CenterT()));
    result->SetEntry(CValue_Key("crop"), new CValueBool(dialog->CropToBoundingBox()));
}

}  // namespace TELV
