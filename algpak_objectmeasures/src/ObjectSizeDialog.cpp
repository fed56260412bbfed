/*
 * Builds the dialog that picks the limits of the object filter and shows their effect on a slice,
 * next to the unfiltered slice. The skeleton class creates the widgets, texts and connections; the
 * derived class holds one set of limits, which its handlers change before they call UpdateFilter.
 * UpdateFilter brings sliders and text fields in line with those limits, hands them to the
 * attached slice filter and then reads back counts and voxel volume. The slice filter wraps the
 * algorithm object and treats the raw bytes of a slice as labels. Until SetFilter has supplied a
 * filter, changed limits are stored but nothing is filtered or counted.
 */
#include "algpak_objectmeasures/ObjectSizeDialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <cstdio>

#include "korgui/CTypedFields.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CSliceDrawerWidget.h"

namespace zarn {

// ---------------------------------------------------------------------------
// The slice filter.

CObjectSizeFilter::CObjectSizeFilter(const TELV::CImage* labels)
    : m_pAlgorithm(std::make_unique<CObjectSizeAlgotithm>(*labels, StObjectSizeParameters())) {}

// Copies an algorithm that is already set up, with its per-label tables, limits and counts, so the
// features are not read from the image again.
CObjectSizeFilter::CObjectSizeFilter(const CObjectSizeAlgotithm& algorithm)
    : m_pAlgorithm(std::make_unique<CObjectSizeAlgotithm>(algorithm)) {}

// The algorithm is held by a unique_ptr and goes with the filter, so pointers or references into
// it must not outlive this object.
CObjectSizeFilter::~CObjectSizeFilter() = default;

// The clone gets its own copy of the algorithm. Limits set later on this filter do not reach the
// clone, nor the other way round. The object comes from a plain new, so the receiver has to take
// care of its lifetime.
SectionKit::CFilterOperation* CObjectSizeFilter::Clone() const { return new CObjectSizeFilter(*m_pAlgorithm); }

// Filters the slice in place: the same buffer is input and output, which FilterLabelBuffer allows.
// The width in bytes selects the label type; a width other than 1, 2 or 4 leaves the slice as it
// is.
void CObjectSizeFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (slice.empty()) return;
    // Turns bytes into elements, as the filter counts labels. 4096 bytes at width 2 give 2048
    // labels; a remainder that does not fill an element is dropped, so 10 bytes at width 4 give 2.
    // The inner test only keeps a width of 0 from dividing by zero, after which the switch does
    // nothing.
    const std::uint64_t count = slice.size() / (bytesPerPixel ? bytesPerPixel : 1);
    switch (bytesPerPixel) {
        case 1: m_pAlgorithm->FilterLabelBuffer(slice.data(), slice.data(), count); break;
        case 2: {
            auto* p = reinterpret_cast<std::uint16_t*>(slice.data());
            m_pAlgorithm->FilterLabelBuffer(p, p, count);
            break;
        }
        case 4: {
            auto* p = reinterpret_cast<std::uint32_t*>(slice.data());
            m_pAlgorithm->FilterLabelBuffer(p, p, count);
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------------------
// The form.

namespace {

// Returns its argument with its own type, so that creating, naming and storing an object fits in
// one expression. It works for layouts and the button group too, since it needs no more than
// setObjectName.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSlider* HorizontalSlider(QWidget* parent, const char* name, int max, int value) {
    auto* s = Named(new QSlider(Qt::Horizontal, parent), name);
    // The range has to come before the value, because setValue clips to the current range. A new
    // slider ends at 99, so the start value 1000 of the maximum sphericity would otherwise be cut
    // to 99.
    s->setRange(0, max);
    s->setValue(value);
    return s;
}

// A spin box that keeps what was typed; Ok refuses a text it cannot hold.
QSpinBox* Spin(QWidget* parent, const char* name) {
    auto* s = Named(new TELV::CTypedSpinBox(parent), name);
    // Same limits as the volume and slice sliders, so a value passed between a spin box and its
    // slider is not clipped on the way.
    s->setRange(0, 999999);
    s->setValue(0);
    s->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return s;
}

// Read-only fields show results written by UpdateFilter; only the two sphericity fields are
// created editable.
QLineEdit* Edit(QWidget* parent, const char* name, bool readOnly) {
    auto* e = Named(new QLineEdit(parent), name);
    e->setReadOnly(readOnly);
    e->setAlignment(Qt::AlignHCenter);
    e->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return e;
}

QLabel* Label(QWidget* parent, const char* name) {
    auto* l = Named(new QLabel(parent), name);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return l;
}

SectionKit::CSliceDrawerWidget* Drawer(QGroupBox* box, const char* name) {
    // A layout constructed with a widget installs itself there, so the box needs no setLayout
    // call. The drawer is a child of the box and is deleted with it.
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(6);
    auto* d = new SectionKit::CSliceDrawerWidget(box, name);
    d->setMinimumSize(200, 200);
    d->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(d);
    return d;
}

}  // namespace

// Order matters in this constructor: widgets first, then texts and size, and the connections last,
// so that setting start values and texts does not yet call a handler.
CObjectSizeDialog_skel::CObjectSizeDialog_skel(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CObjectSizeDialog_skel"));
    setModal(modal);
    auto* top = Named(new QVBoxLayout(this), "CObjectSizeDialog_skelLayout");
    top->setContentsMargins(11, 11, 11, 11);
    top->setSpacing(6);

    // Created without a parent; the addLayout call below hands it to the top layout, which then
    // owns it. The other nested layouts are treated the same way.
    auto* previews = Named(new QHBoxLayout(), "layout10");
    previews->setSpacing(6);
    groupBox3 = Named(new QGroupBox(this), "groupBox3");
    groupBox3_2 = Named(new QGroupBox(this), "groupBox3_2");
    for (QGroupBox* g : {groupBox3, groupBox3_2}) g->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    originalSlice = Drawer(groupBox3, "originalSlice");
    filteredSlice = Drawer(groupBox3_2, "filteredSlice");
    previews->addWidget(groupBox3);
    previews->addWidget(groupBox3_2);
    top->addLayout(previews);

    groupBox3_3_2 = Named(new QGroupBox(this), "groupBox3_3_2");
    auto* control = new QVBoxLayout(groupBox3_3_2);
    control->setContentsMargins(11, 11, 11, 11);
    control->setSpacing(6);
    tabSelectMethod = Named(new QTabWidget(groupBox3_3_2), "tabSelectMethod");
    control->addWidget(tabSelectMethod);

    tab = Named(new QWidget(tabSelectMethod), "tab");
    auto* volume = Named(new QGridLayout(tab), "layControlsVolume");
    volume->setSpacing(6);
    textLabel1 = Label(tab, "textLabel1");
    textLabelPhysical = Label(tab, "textLabelPhysical");
    minVolumeSlider = HorizontalSlider(tab, "minVolumeSlider", 999999, 0);
    spinBoxMinVolume = Spin(tab, "spinBoxMinVolume");
    lineEditMinVolPhyiscal = Edit(tab, "lineEditMinVolPhyiscal", true);
    textLabel1_2 = Label(tab, "textLabel1_2");
    // The maximum starts at 0 like the minimum. The derived constructor reads its limits from the
    // sliders, so MaxVolume begins as 0 there and not as the 4294967295 of the parameter struct.
    maxVolumeSlider = HorizontalSlider(tab, "maxVolumeSlider", 999999, 0);
    spinBoxMaxVolume = Spin(tab, "spinBoxMaxVolume");
    lineEditMaxVolPhyiscal = Edit(tab, "lineEditMaxVolPhyiscal", true);
    volume->addWidget(textLabel1, 0, 0);
    volume->addWidget(textLabelPhysical, 0, 2);
    volume->addWidget(minVolumeSlider, 1, 0);
    volume->addWidget(spinBoxMinVolume, 1, 1);
    volume->addWidget(lineEditMinVolPhyiscal, 1, 2);
    volume->addWidget(textLabel1_2, 2, 0, 1, 3);
    volume->addWidget(maxVolumeSlider, 3, 0);
    volume->addWidget(spinBoxMaxVolume, 3, 1);
    volume->addWidget(lineEditMaxVolPhyiscal, 3, 2);
    // The tab is added with an empty title; languageChange fills it in, so that all titles can be
    // translated again later.
    tabSelectMethod->addTab(tab, QString());

    tab_2 = Named(new QWidget(tabSelectMethod), "tab_2");
    auto* border = Named(new QGridLayout(tab_2), "layControlsBorder");
    border->setSpacing(6);
    grpBorderBox = Named(new QWidget(tab_2), "grpBorderBox");
    auto* column = new QVBoxLayout(grpBorderBox);
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // A button group is not a widget and takes no space. It makes the radio buttons exclusive and
    // gives them ids, while the box and its column layout place them.
    grpBorder = Named(new QButtonGroup(this), "grpBorder");
    grpBorder->setExclusive(true);
    radObjectsAll = Named(new QRadioButton(grpBorderBox), "radObjectsAll");
    radObjectsBorder = Named(new QRadioButton(grpBorderBox), "radObjectsBorder");
    radObjectsNonBorder = Named(new QRadioButton(grpBorderBox), "radObjectsNonBorder");
    radObjectsNonBorder_2 = Named(new QRadioButton(grpBorderBox), "radObjectsNonBorder_2");
    int id = 0;
    // The ids 0 to 3 follow the order of this list and are used unchanged as the ObjectType limit:
    // all, border, non-border, minus-sampled. Reordering the list would make a button select
    // another type than its text says.
    for (QRadioButton* r : {radObjectsAll, radObjectsBorder, radObjectsNonBorder, radObjectsNonBorder_2}) {
        grpBorder->addButton(r, id++);
        column->addWidget(r);
    }
    radObjectsAll->setChecked(true);
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    border->addWidget(grpBorderBox, 0, 0);
    border->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    tabSelectMethod->addTab(tab_2, QString());

    TabPage = Named(new QWidget(tabSelectMethod), "TabPage");
    auto* sphericity = Named(new QGridLayout(TabPage), "layout8");
    sphericity->setSpacing(6);
    textLabel1_4 = Label(TabPage, "textLabel1_4");
    // Sphericity runs from 0 to 1 but a slider holds whole numbers, so the slider counts
    // thousandths: 735 stands for 0.735.
    sliderMinSphericity = HorizontalSlider(TabPage, "sliderMinSphericity", 1000, 0);
    lineEditMinSphericity = Edit(TabPage, "lineEditMinSphericity", false);
    textLabel1_2_2 = Label(TabPage, "textLabel1_2_2");
    sliderMaxSphericity = HorizontalSlider(TabPage, "sliderMaxSphericity", 1000, 1000);
    lineEditMaxSphericity = Edit(TabPage, "lineEditMaxSphericity", false);
    sphericity->addWidget(textLabel1_4, 0, 0, 1, 2);
    sphericity->addWidget(sliderMinSphericity, 1, 0);
    sphericity->addWidget(lineEditMinSphericity, 1, 1);
    sphericity->addWidget(textLabel1_2_2, 2, 0, 1, 2);
    sphericity->addWidget(sliderMaxSphericity, 3, 0);
    sphericity->addWidget(lineEditMaxSphericity, 3, 1);
    tabSelectMethod->addTab(TabPage, QString());

    auto* general = Named(new QGridLayout(), "layControlsGeneral");
    general->setSpacing(6);
    textLabel1_3 = Label(groupBox3_3_2, "textLabel1_3");
    SliceSlider = HorizontalSlider(groupBox3_3_2, "SliceSlider", 999999, 0);
    spinBoxSlice = Spin(groupBox3_3_2, "spinBoxSlice");
    general->addWidget(textLabel1_3, 0, 0, 1, 5);
    general->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    general->addWidget(SliceSlider, 1, 1, 1, 2);
    general->addWidget(spinBoxSlice, 1, 3);
    general->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 4);
    auto* counts = Named(new QGridLayout(), "layout22");
    textLabelNoOfRemovedObjects = Label(groupBox3_3_2, "textLabelNoOfRemovedObjects");
    lineEditNoOfRemovedObjects = Edit(groupBox3_3_2, "lineEditNoOfRemovedObjects", true);
    textLabelNoOfRemainingObjects = Label(groupBox3_3_2, "textLabelNoOfRemainingObjects");
    lineEditNoOfRemainingObjects = Edit(groupBox3_3_2, "lineEditNoOfRemainingObjects", true);
    counts->addWidget(textLabelNoOfRemovedObjects, 0, 0);
    counts->addWidget(lineEditNoOfRemovedObjects, 0, 1);
    counts->addWidget(textLabelNoOfRemainingObjects, 1, 0);
    counts->addWidget(lineEditNoOfRemainingObjects, 1, 1);
    general->addLayout(counts, 3, 2, 1, 3);
    control->addLayout(general);
    top->addWidget(groupBox3_3_2);

    auto* buttons = Named(new QHBoxLayout(), "layout9");
    pushButtonOk = Named(new QPushButton(this), "pushButtonOk");
    pushButtonOk->setDefault(true);
    pushButtonCancel = Named(new QPushButton(this), "pushButtonCancel");
    for (QPushButton* b : {pushButtonOk, pushButtonCancel}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(pushButtonOk);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(pushButtonCancel);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    top->addLayout(buttons);

    QWidget* order[] = {tabSelectMethod,      minVolumeSlider,       spinBoxMinVolume,
                        lineEditMinVolPhyiscal, maxVolumeSlider,     spinBoxMaxVolume,
                        lineEditMaxVolPhyiscal, radObjectsAll,       sliderMinSphericity,
                        lineEditMinSphericity, sliderMaxSphericity,  lineEditMaxSphericity,
                        SliceSlider,          spinBoxSlice,          lineEditNoOfRemovedObjects,
                        lineEditNoOfRemainingObjects, pushButtonOk,  pushButtonCancel};
    // setTabOrder links two widgets at a time, so the 18 entries are chained through 17
    // overlapping pairs. The bound i + 1 keeps order[i + 1] inside the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    // Must come before resize, as the minimum size depends on the texts, and before the
    // connections, as it writes the sphericity fields and would otherwise set off their
    // textChanged handlers during construction.
    languageChange();
    // Takes the larger value per direction: a size hint of 500 x 600 gives 500 x 618.
    resize(QSize(474, 618).expandedTo(minimumSizeHint()));

    // A number entered in a volume spin box moves the slider, and the slider's valueChanged
    // reports the new volume. The spin boxes therefore have no connection of their own to the
    // filter.
    connect(spinBoxMinVolume, &QSpinBox::valueChanged, minVolumeSlider, &QSlider::setValue);
    connect(spinBoxMaxVolume, &QSpinBox::valueChanged, maxVolumeSlider, &QSlider::setValue);
    connect(SliceSlider, &QSlider::valueChanged, this, &CObjectSizeDialog_skel::SliderMovedSignal);
    // Slider and spin box set each other. This ends by itself, because setValue emits nothing when
    // the value is already the current one.
    connect(SliceSlider, &QSlider::valueChanged, spinBoxSlice, &QSpinBox::setValue);
    connect(spinBoxSlice, &QSpinBox::valueChanged, SliceSlider, &QSlider::setValue);
    connect(pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // accept is virtual, so this connection reaches the override in the derived dialog, which
    // checks the typed fields before closing.
    connect(pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(originalSlice, &SectionKit::CSliceDrawerWidget::ImageMoveSignal, filteredSlice,
            &SectionKit::CSliceDrawerWidget::SlotMoveImage);
    connect(minVolumeSlider, &QSlider::valueChanged, this, &CObjectSizeDialog_skel::VolumeChangedSignal);
    connect(maxVolumeSlider, &QSlider::valueChanged, this, &CObjectSizeDialog_skel::VolumeChangedSignal);
    connect(maxVolumeSlider, &QSlider::sliderMoved, spinBoxMaxVolume, &QSpinBox::setValue);
    connect(minVolumeSlider, &QSlider::sliderMoved, spinBoxMinVolume, &QSpinBox::setValue);
    // idClicked comes from a user's click and not from setChecked; code that selects a radio
    // button itself must also update the object type.
    connect(grpBorder, &QButtonGroup::idClicked, this, &CObjectSizeDialog_skel::ObjectTypeChangedSignal);
    connect(sliderMinSphericity, &QSlider::valueChanged, this, &CObjectSizeDialog_skel::SliderMinSphericityChangedSignal);
    connect(sliderMaxSphericity, &QSlider::valueChanged, this, &CObjectSizeDialog_skel::SliderMaxSphericityChangedSignal);
    connect(lineEditMinSphericity, &QLineEdit::textChanged, this, &CObjectSizeDialog_skel::EditMinSphericityChangedSignal);
    connect(lineEditMaxSphericity, &QLineEdit::textChanged, this, &CObjectSizeDialog_skel::EditMaxSphericityChangedSignal);
}

CObjectSizeDialog_skel::~CObjectSizeDialog_skel() = default;

// Sets every visible text and can be called again for a new language. Tabs are looked up by their
// page, so their order may change without touching this method.
void CObjectSizeDialog_skel::languageChange() {
    // The fixed context string is part of the key under which translations are found. Without a
    // matching entry, translate returns the English text.
    auto tr = [](const char* text) { return QCoreApplication::translate("CObjectSizeDialog_skel", text); };
    setWindowTitle(tr("Object Filter"));
    groupBox3->setTitle(tr("Original"));
    groupBox3_2->setTitle(tr("Filtered"));
    groupBox3_3_2->setTitle(tr("Control"));
    textLabel1->setText(tr("Minimum Volume (pixel number)"));
    textLabelPhysical->setText(tr("<p align=\"center\">Physical (\u00b5m\u00b3)</p>"));
    textLabel1_2->setText(tr("Maximum Volume (pixel number)"));
    tabSelectMethod->setTabText(tabSelectMethod->indexOf(tab), tr("Volume"));
    radObjectsAll->setText(tr("all objects"));
    radObjectsBorder->setText(tr("only border objects"));
    radObjectsNonBorder->setText(tr("only non-border objects"));
    radObjectsNonBorder_2->setText(tr("minus-sampled objects"));
    tabSelectMethod->setTabText(tabSelectMethod->indexOf(tab_2), tr("Border"));
    textLabel1_4->setText(tr("Minimal Shape Factor Sphericity"));
    lineEditMinSphericity->setText(tr("0.0"));
    textLabel1_2_2->setText(tr("Maximal Shape Factor Sphericity"));
    lineEditMaxSphericity->setText(tr("1.0"));
    tabSelectMethod->setTabText(tabSelectMethod->indexOf(TabPage), tr("Sphericity"));
    textLabel1_3->setText(tr("Show Slice"));
    textLabelNoOfRemovedObjects->setText(tr("Number of removed objects"));
    textLabelNoOfRemainingObjects->setText(tr("Number of remaining objects"));
    pushButtonOk->setText(tr("&Ok"));
    pushButtonCancel->setText(tr("&Cancel"));
}

// Qt sends LanguageChange when a translator is installed or removed. The event still goes on to
// QDialog for its own handling.
void CObjectSizeDialog_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void CObjectSizeDialog_skel::VolumeChangedSignal() {
    qWarning("CObjectSizeDialog_skel::VolumeChangedSignal(): Not implemented yet");
}
void CObjectSizeDialog_skel::SliderMovedSignal(int) {
    qWarning("CObjectSizeDialog_skel::SliderMovedSignal(int): Not implemented yet");
}
void CObjectSizeDialog_skel::ObjectTypeChangedSignal(int) {
    qWarning("CObjectSizeDialog_skel::ObjectTypeChangedSignal(int): Not implemented yet");
}
void CObjectSizeDialog_skel::SliderMinSphericityChangedSignal(int) {
    qWarning("CObjectSizeDialog_skel::SliderMinSphericityChangedSignal(int): Not implemented yet");
}
void CObjectSizeDialog_skel::SliderMaxSphericityChangedSignal(int) {
    qWarning("CObjectSizeDialog_skel::SliderMaxSphericityChangedSignal(int): Not implemented yet");
}
void CObjectSizeDialog_skel::EditMinSphericityChangedSignal(const QString&) {
    qWarning("CObjectSizeDialog_skel::EditMinSphericityChangedSignal(const QString&): Not implemented yet");
}
void CObjectSizeDialog_skel::EditMaxSphericityChangedSignal(const QString&) {
    qWarning("CObjectSizeDialog_skel::EditMaxSphericityChangedSignal(const QString&): Not implemented yet");
}

// ---------------------------------------------------------------------------
// The dialog.

CObjectSizeDialog::CObjectSizeDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : CObjectSizeDialog_skel(parent, name, modal, flags) {
    // The dialog watches both drawers for wheel events, which eventFilter turns into slice
    // changes.
    originalSlice->installEventFilter(this);
    filteredSlice->installEventFilter(this);
    connect(originalSlice, &SectionKit::CSliceDrawerWidget::ImageMoveSignal, this,
            &CObjectSizeDialog::OriginalImageMoveSignal);
    connect(filteredSlice, &SectionKit::CSliceDrawerWidget::ImageMoveSignal, this,
            &CObjectSizeDialog::FilteredImageMoveSignal);
    // Zooming either slice zooms the other. There is no guard against an echo here, so the pair
    // relies on SlotZoom not answering with an endless run of ZoomSignal.
    connect(originalSlice, &SectionKit::CSliceDrawerWidget::ZoomSignal, filteredSlice,
            &SectionKit::CSliceDrawerWidget::SlotZoom);
    connect(filteredSlice, &SectionKit::CSliceDrawerWidget::ZoomSignal, originalSlice,
            &SectionKit::CSliceDrawerWidget::SlotZoom);
    // Takes the start limits from the widgets, so that both agree before any control is touched.
    // UpdateFilter is not called, as no filter has been set yet.
    m_parameters.MinVolume = static_cast<std::uint32_t>(minVolumeSlider->value());
    m_parameters.MaxVolume = static_cast<std::uint32_t>(maxVolumeSlider->value());
    // checkedId gives -1 when no button is checked. The max turns that into 0, all objects; cast
    // directly it would become 4294967295, an id that passes no object.
    m_parameters.ObjectType = static_cast<std::uint32_t>(std::max(0, grpBorder->checkedId()));
    m_parameters.MinSphericity = sliderMinSphericity->value() / 1000.0;
    m_parameters.MaxSphericity = sliderMaxSphericity->value() / 1000.0;
}

// When a typed field is refused, the base accept is not called and the dialog stays open with its
// contents.
void CObjectSizeDialog::accept() {
    if (TELV::AcceptTypedFields(*this)) CObjectSizeDialog_skel::accept();
}

// The drawers are children, deleted later by the QWidget destructor, so both pointers are still
// valid here. Removing the filters first keeps events from a dialog that is being taken apart.
CObjectSizeDialog::~CObjectSizeDialog() {
    originalSlice->removeEventFilter(this);
    filteredSlice->removeEventFilter(this);
}

// A null pointer is ignored and the previous filter stays. The destructor does not delete the
// filter, so it must remain alive while the dialog uses it. Setting it refreshes nothing; the
// limits reach it with the next UpdateFilter.
void CObjectSizeDialog::SetFilter(CObjectSizeFilter* filter) {
    if (filter) m_pFilter = filter;
}

// Can call itself: a changed slider or text fires its handler, which stores the limit and enters
// here again. That ends once the limit is a whole number of thousandths, because slider and text
// then stay the same. A limit of 0.7346 moves the slider to 735, the slider handler stores 0.735,
// and the next pass changes nothing more.
void CObjectSizeDialog::UpdateFilter() {
    if (!m_pFilter) return;
    // Adding 0.5 rounds to the nearest thousandth. Plain truncation would turn a product just
    // below a whole number into the one before it, and the limit would drift down with each pass.
    const int a = static_cast<int>(m_parameters.MinSphericity * 1000 + 0.5);
    const int b = static_cast<int>(m_parameters.MaxSphericity * 1000 + 0.5);
    sliderMinSphericity->setValue(a);
    sliderMaxSphericity->setValue(b);
    lineEditMinSphericity->setText(QString::number(a / 1000.0, 'f', 3));
    lineEditMaxSphericity->setText(QString::number(b / 1000.0, 'f', 3));
    // Comes after the sliders, whose handlers may have rounded the limits, and before the counts
    // are read, because setting the parameters is what recounts the objects.
    m_pFilter->SetParameters(m_parameters);
    const double voxel = m_pFilter->GetVoxelVolume();
    // Voxel count times volume of one voxel: 1000 voxels of 0.125 show as 125. %g keeps six
    // significant digits, so 1234567 appears as 1.23457e+06.
    lineEditMinVolPhyiscal->setText(
        QString::asprintf("%g", static_cast<std::uint32_t>(minVolumeSlider->value()) * voxel));
    lineEditMaxVolPhyiscal->setText(
        QString::asprintf("%g", static_cast<std::uint32_t>(maxVolumeSlider->value()) * voxel));
    lineEditNoOfRemovedObjects->setText(QString::number(m_pFilter->GetNoOfRemovedObjects()));
    lineEditNoOfRemainingObjects->setText(QString::number(m_pFilter->GetNoOfRemainingObjects()));
    // Only the filtered drawer is refreshed; the original slice does not depend on the limits.
    filteredSlice->TriggerFilterUpdate();
    filteredSlice->Update();
}

// Reads both sliders, whichever one moved. The limits are not held in order: with a minimum above
// the maximum no object can pass, since both bounds must be met.
void CObjectSizeDialog::VolumeChangedSignal() {
    m_parameters.MinVolume = static_cast<std::uint32_t>(minVolumeSlider->value());
    m_parameters.MaxVolume = static_cast<std::uint32_t>(maxVolumeSlider->value());
    UpdateFilter();
}

void CObjectSizeDialog::SliderMovedSignal(int slice) {
    // Must precede the cast below, which would turn -1 into slice 4294967295.
    if (slice < 0) return;
    for (SectionKit::CSliceDrawerWidget* d : {originalSlice, filteredSlice}) {
        // A drawer without an iterator is skipped on its own, so the other one still follows the
        // slider.
        if (!d->IteratorPtr()) continue;
        d->SlotDrawSlice(static_cast<unsigned int>(slice));
        d->Update();
    }
}

void CObjectSizeDialog::ObjectTypeChangedSignal(int id) {
    m_parameters.ObjectType = static_cast<std::uint32_t>(id);
    UpdateFilter();
}

void CObjectSizeDialog::SliderMinSphericityChangedSignal(int value) {
    // The exact inverse of the scaling in UpdateFilter, so the slider does not move again when the
    // limit comes back.
    m_parameters.MinSphericity = value / 1000.0;
    UpdateFilter();
}

void CObjectSizeDialog::SliderMaxSphericityChangedSignal(int value) {
    m_parameters.MaxSphericity = value / 1000.0;
    UpdateFilter();
}

namespace {
bool ReadSphericity(const QString& text, double& value) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v != v) return false;
    value = std::clamp(v, 0.0, 1.0);
    return true;
}
}  // namespace

void CObjectSizeDialog::EditMinSphericityChangedSignal(const QString& text) {
    // Returning early also leaves the text alone; UpdateFilter would replace it with the last
    // valid limit while the user is still typing.
    if (!ReadSphericity(text, m_parameters.MinSphericity)) return;
    UpdateFilter();
}

void CObjectSizeDialog::EditMaxSphericityChangedSignal(const QString& text) {
    if (!ReadSphericity(text, m_parameters.MaxSphericity)) return;
    UpdateFilter();
}

// Passes a shift on to the other drawer, so that both views show the same part of the slice.
void CObjectSizeDialog::OriginalImageMoveSignal(float x, float y) { filteredSlice->SlotMoveImage(x, y); }

void CObjectSizeDialog::FilteredImageMoveSignal(float x, float y) { originalSlice->SlotMoveImage(x, y); }

// Returning false lets an event go on to its drawer; returning true consumes it. Only wheel events
// on the two drawers are of interest here.
bool CObjectSizeDialog::eventFilter(QObject* object, QEvent* event) {
    if (!event || event->type() != QEvent::Wheel || (object != originalSlice && object != filteredSlice)) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A wheel turned with a mouse button or a modifier key held is left to the drawer itself.
    if (wheel->buttons() != Qt::NoButton || wheel->modifiers() != Qt::NoModifier) return false;
    int v = SliceSlider->value();
    if (wheel->angleDelta().y() > 0) {
        if (v + 1 < SliceSlider->maximum()) ++v;
    } else {
        if (v - 1 > SliceSlider->minimum()) --v;
    }
    // One event moves at most one slice, whatever the size of its angle. Going through the slider
    // also updates the spin box and redraws both drawers by way of its connections.
    if (v != SliceSlider->value()) SliceSlider->setValue(v);
    // Consumed even when the slice did not change, so the drawer does not react to the plain wheel
    // at the ends of the range.
    return true;
}

}  // namespace zarn
