/*
 * Builds the dialog for fibre radius, subfield size and binarization, and keeps its computed
 * fields in step with the typed ones. The skel class creates and wires the widgets;
 * zarn::CLocalFiberDirectionsDialog holds the values and rules. A typed radius or size passes
 * through its changed handler into a member, then UpdateFields derives the pixel, range and step
 * fields, and CheckInputs colours the inputs from them. Ok takes a separate path: accept asks
 * Refusal, which reads the typed texts anew. SetImageGeometry belongs before SetLastValues,
 * because it stores spacing and extents without refreshing the fields that depend on them.
 */
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialog.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QDoubleValidator>
#include <QtGui/QPalette>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "korgui/CTypedFields.h"
#include "korlib2image/Geometry/CSize.h"

namespace {

// The translation context is fixed to the skel class name, so translated texts must be filed under
// that name to be found.
QString Tr(const char* text) { return QCoreApplication::translate("CLocalFiberDirectionsDialog_skel", text); }

// The parent owns the new field. Fields created with enabled set to false show computed values and
// take no typing.
QLineEdit* Edit(QWidget* parent, const char* name, bool enabled) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(enabled);
    return edit;
}

QLabel* Label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// The general format with 6 significant digits, as the fields show numbers.
QString Number(double value) { return QString::number(value, 'g', 6); }

// value + 0.5 truncated to a 64-bit integer; not-a-number and values below
// the range give the smallest integer, values above it the largest.
std::int64_t RoundedPixels(double value) {
    const double v = value + 0.5;
    // Both limits are 2 to the power 63 as a double. Casting a value outside the 64-bit range is
    // undefined, so the tests must come before the cast. Within the range 2.5 gives 3 and 2.4
    // gives 2, while -2.7 gives -2, because the cast cuts towards zero.
    if (std::isnan(v) || v < -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// A decimal integer field; nullopt-like -1 marker handled by the callers.
bool ReadLong(const QLineEdit* edit, std::int64_t& value) {
    bool ok = false;
    const qlonglong v = edit->text().toLongLong(&ok);
    // On failure value keeps what the caller put there, which lets callers preset -1 as their
    // marker.
    if (ok) value = v;
    return ok;
}

void SetBackground(QLineEdit* edit, const QColor& colour) {
    // Works on a copy of the field's own palette, so the other colour roles stay as they are.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour);
    edit->setPalette(palette);
}

}  // namespace

// ---------------------------------------------------------------------------
CLocalFiberDirectionsDialog_skel::CLocalFiberDirectionsDialog_skel(QWidget* parent, const char* name, bool modal,
                                                                   Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(name != nullptr ? name : "CLocalFiberDirectionsDialog_skel");
    setModal(modal);
    auto* top = new QVBoxLayout(this);

    select_radius_group = new QGroupBox(this);
    select_radius_group->setObjectName("select_radius_group");
    auto* radiusGrid = new QGridLayout(select_radius_group);
    radius_edit = Edit(select_radius_group, "radius_edit", true);
    radius_unit_label = Label(select_radius_group, "radius_unit_label");
    radius_pixel_edit = Edit(select_radius_group, "radius_pixel_edit", false);
    radius_pixel_label = Label(select_radius_group, "radius_pixel_label");
    eval_from_label = Label(select_radius_group, "eval_from_label");
    eval_area_from_edit = Edit(select_radius_group, "eval_area_from_edit", false);
    eval_from_unit_label = Label(select_radius_group, "eval_from_unit_label");
    eval_to_label = Label(select_radius_group, "eval_to_label");
    eval_area_to_edit = Edit(select_radius_group, "eval_area_to_edit", false);
    eval_to_unit_label = Label(select_radius_group, "eval_to_unit_label");
    radiusGrid->addWidget(radius_edit, 0, 0);
    radiusGrid->addWidget(radius_unit_label, 0, 1);
    radiusGrid->addWidget(radius_pixel_edit, 0, 2);
    radiusGrid->addWidget(radius_pixel_label, 0, 3);
    // The label spans two columns so that the range fields line up under radius_pixel_edit in
    // column 2.
    radiusGrid->addWidget(eval_from_label, 1, 0, 1, 2);
    radiusGrid->addWidget(eval_area_from_edit, 1, 2);
    radiusGrid->addWidget(eval_from_unit_label, 1, 3);
    radiusGrid->addWidget(eval_to_label, 2, 0, 1, 2);
    radiusGrid->addWidget(eval_area_to_edit, 2, 2);
    radiusGrid->addWidget(eval_to_unit_label, 2, 3);
    top->addWidget(select_radius_group);

    select_size_group = new QGroupBox(this);
    select_size_group->setObjectName("select_size_group");
    // An unchecked checkable group box disables its children, so the size can be typed only while
    // the box is checked.
    select_size_group->setCheckable(true);
    select_size_group->setChecked(false);
    {
        QPalette palette = select_size_group->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        select_size_group->setPalette(palette);
    }
    auto* sizeGrid = new QGridLayout(select_size_group);
    sizex_label = Label(select_size_group, "sizex_label");
    sizex_edit = Edit(select_size_group, "sizex_edit", true);
    sizex_unit_label = Label(select_size_group, "sizex_unit_label");
    sizex_pixel_edit = Edit(select_size_group, "sizex_pixel_edit", false);
    sizex_pixel_label = Label(select_size_group, "sizex_pixel_label");
    sizey_label = Label(select_size_group, "sizey_label");
    sizey_edit = Edit(select_size_group, "sizey_edit", false);
    sizey_unit_label = Label(select_size_group, "sizey_unit_label");
    sizey_pixel_edit = Edit(select_size_group, "sizey_pixel_edit", false);
    sizey_pixel_label = Label(select_size_group, "sizey_pixel_label");
    sizez_label = Label(select_size_group, "sizez_label");
    sizez_edit = Edit(select_size_group, "sizez_edit", false);
    sizez_unit_label = Label(select_size_group, "sizez_unit_label");
    sizez_pixel_edit = Edit(select_size_group, "sizez_pixel_edit", false);
    sizez_pixel_label = Label(select_size_group, "sizez_pixel_label");
    line1 = new QFrame(select_size_group);
    line1->setObjectName("line1");
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    stepsize_label = Label(select_size_group, "stepsize_label");
    stepsize_edit = Edit(select_size_group, "stepsize_edit", false);
    stepsize_unit_label = Label(select_size_group, "stepsize_unit_label");
    QWidget* rows[3][5] = {
        {sizex_label, sizex_edit, sizex_unit_label, sizex_pixel_edit, sizex_pixel_label},
        {sizey_label, sizey_edit, sizey_unit_label, sizey_pixel_edit, sizey_pixel_label},
        {sizez_label, sizez_edit, sizez_unit_label, sizez_pixel_edit, sizez_pixel_label},
    };
    // Rows 0 to 2 hold x, y and z; the separator and the step size follow in rows 3 and 4, so
    // another axis row would have to move them.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) sizeGrid->addWidget(rows[r][c], r, c);
    sizeGrid->addWidget(line1, 3, 0, 1, 5);
    sizeGrid->addWidget(stepsize_label, 4, 0);
    sizeGrid->addWidget(stepsize_edit, 4, 1);
    sizeGrid->addWidget(stepsize_unit_label, 4, 2);
    top->addWidget(select_size_group);

    advanced_box = new QGroupBox(this);
    advanced_box->setObjectName("advanced_box");
    advanced_box->setCheckable(true);
    advanced_box->setChecked(false);
    auto* advancedLayout = new QVBoxLayout(advanced_box);
    output_box = new QCheckBox(advanced_box);
    output_box->setObjectName("output_box");
    advancedLayout->addWidget(output_box);
    binarizationBox = new QGroupBox(advanced_box);
    binarizationBox->setObjectName("binarizationBox");
    // The group has no buttons yet; the constructor of the derived dialog adds the two radio
    // buttons after choosing the checked one.
    binarizationGroup = new QButtonGroup(binarizationBox);
    binarizationGroup->setObjectName("binarizationGroup");
    auto* binGrid = new QGridLayout(binarizationBox);
    radioOtsu = new QRadioButton(binarizationBox);
    radioOtsu->setObjectName("radioOtsu");
    offset_edit = Edit(binarizationBox, "offset_edit", true);
    radioMask = new QRadioButton(binarizationBox);
    radioMask->setObjectName("radioMask");
    comboMasks = new QComboBox(binarizationBox);
    comboMasks->setObjectName("comboMasks");
    comboMasks->setEditable(false);
    binGrid->addWidget(radioOtsu, 0, 0);
    binGrid->addWidget(offset_edit, 0, 1);
    binGrid->addWidget(radioMask, 1, 0);
    binGrid->addWidget(comboMasks, 1, 1);
    advancedLayout->addWidget(binarizationBox);
    top->addWidget(advanced_box);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    OK_button = new QPushButton(this);
    OK_button->setObjectName("OK_button");
    Cancel_button = new QPushButton(this);
    Cancel_button->setObjectName("Cancel_button");
    buttons->addWidget(OK_button);
    buttons->addWidget(Cancel_button);
    top->addLayout(buttons);

    // Needs the widgets to exist, since it writes their texts, and comes before resize because the
    // minimum size depends on those texts.
    languageChange();
    resize(QSize(536, 502).expandedTo(minimumSizeHint()));

    connect(sizex_edit, &QLineEdit::textChanged, this, [this](const QString& t) { sizex_edit_changed(t); });
    connect(Cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // QDialog::accept is virtual, so this connection reaches the override that checks the inputs
    // before the dialog closes.
    connect(OK_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(radius_edit, &QLineEdit::textChanged, this, [this](const QString& t) { radius_edit_changed(t); });
    // One connection covers both radio buttons: choosing radioMask unchecks radioOtsu, which
    // reports that as a toggle.
    connect(radioOtsu, &QRadioButton::toggled, this, [this](bool) { radio_otsu_toggled(); });

    QWidget* order[] = {radius_edit,      radius_pixel_edit, select_size_group, sizex_edit,
                        sizex_pixel_edit, sizey_edit,        sizey_pixel_edit,  sizez_edit,
                        sizez_pixel_edit, stepsize_edit,     advanced_box,      output_box,
                        offset_edit,      OK_button,         Cancel_button};
    // Runs from front to back because each call places a widget right behind one that already has
    // its position in the chain.
    for (std::size_t i = 1; i < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i - 1], order[i]);
}

CLocalFiberDirectionsDialog_skel::~CLocalFiberDirectionsDialog_skel() = default;

// Runs once during construction and again for each LanguageChange event, so a text set elsewhere
// would not follow a change of language.
void CLocalFiberDirectionsDialog_skel::languageChange() {
    setWindowTitle(Tr("Subfield Fiber Directions"));
    select_radius_group->setTitle(Tr("Select fiber radius "));
    radius_unit_label->setText(Tr("m"));
    radius_pixel_label->setText(Tr("pixel"));
    eval_from_label->setText(Tr("Evaluated area from"));
    eval_from_unit_label->setText(Tr("pixel"));
    eval_to_label->setText(Tr("to"));
    eval_to_unit_label->setText(Tr("pixel"));
    select_size_group->setTitle(Tr("Select subfield size"));
    sizex_label->setText(Tr("x:"));
    sizey_label->setText(Tr("y:"));
    sizez_label->setText(Tr("z:"));
    for (QLabel* unit : {sizex_unit_label, sizey_unit_label, sizez_unit_label, stepsize_unit_label})
        unit->setText(Tr("m"));
    for (QLabel* unit : {sizex_pixel_label, sizey_pixel_label, sizez_pixel_label}) unit->setText(Tr("pixel"));
    stepsize_label->setText(Tr("step size (x, y, z):"));
    advanced_box->setTitle(Tr("Advanced options"));
    output_box->setText(Tr("Output direction maps"));
    binarizationBox->setTitle(Tr("Binarization options"));
    radioOtsu->setText(Tr("Otsu factor:"));
    offset_edit->setText(Tr("1.25"));
    radioMask->setText(Tr("Mask image:"));
    OK_button->setText(Tr("&Ok"));
    OK_button->setShortcut(QKeySequence(Tr("Alt+O")));
    Cancel_button->setText(Tr("&Cancel"));
    Cancel_button->setShortcut(QKeySequence(Tr("Alt+C")));
}

void CLocalFiberDirectionsDialog_skel::changeEvent(QEvent* event) {
    // The event still goes on to QDialog afterwards, so the base class can react to it too.
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void CLocalFiberDirectionsDialog_skel::sizex_edit_changed(const QString&) {
    qWarning("CLocalFiberDirectionsDialog_skel::sizex_edit_changed(const QString&): Not implemented yet");
}

void CLocalFiberDirectionsDialog_skel::activateSubfieldsSlot() {
    qWarning("CLocalFiberDirectionsDialog_skel::activateSubfieldsSlot(): Not implemented yet");
}

void CLocalFiberDirectionsDialog_skel::radius_edit_changed(const QString&) {
    qWarning("CLocalFiberDirectionsDialog_skel::radius_edit_changed(const QString&): Not implemented yet");
}

void CLocalFiberDirectionsDialog_skel::radio_otsu_toggled() {
    qWarning("CLocalFiberDirectionsDialog_skel::radio_otsu_toggled(): Not implemented yet");
}

// ---------------------------------------------------------------------------
namespace zarn {

CLocalFiberDirectionsDialog::CLocalFiberDirectionsDialog(QWidget* parent, const char* name, bool modal,
                                                         Qt::WindowFlags flags)
    : CLocalFiberDirectionsDialog_skel(parent, name, modal, flags) {
    // Numbers are typed and read in the C locale; fractions such as 0.5 are
    // accepted while typing.
    // A text the check does not take stays as typed; Ok refuses it (Refusal).
    for (QLineEdit* edit : {radius_edit, sizex_edit, offset_edit}) {
        auto* validator = new TELV::TKeepTyped<QDoubleValidator>(0.0, DBL_MAX, 1000, edit);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }
    radioOtsu->setEnabled(true);
    radioMask->setEnabled(comboMasks->count() > 0);
    // setChecked also works on a disabled button, so the mask option can be selected here while
    // comboMasks is still empty. Refusal covers that state when Ok is pressed.
    if (m_bUseOtsu)
        radioOtsu->setChecked(true);
    else
        radioMask->setChecked(true);
    binarizationGroup->addButton(radioOtsu);
    binarizationGroup->addButton(radioMask);
    // Set explicitly, because radio_otsu_toggled runs only when the state changes and would not be
    // called if radioOtsu simply stayed unchecked.
    comboMasks->setEnabled(!radioOtsu->isChecked());
    // Unchecking the subfield group empties its fields at once.
    connect(select_size_group, &QGroupBox::toggled, this, [this](bool) { UpdateFields(); });
}

CLocalFiberDirectionsDialog::~CLocalFiberDirectionsDialog() = default;

void CLocalFiberDirectionsDialog::SetImageGeometry(double sx, double sy, double sz, const TELV::CSize& size) {
    m_nDim = static_cast<int>(size.Dim());
    m_dSpacing[0] = sx;
    m_dSpacing[1] = sy;
    m_dSpacing[2] = sz;
    for (int a = 0; a < 3; ++a) m_nExtent[a] = a < m_nDim ? static_cast<std::int32_t>(size[a]) : 0;
    // An image that is not three-dimensional gets one z layer and a z spacing of 0. Divisions by
    // m_dSpacing[2] therefore have to stay behind a test of m_nDim, or a positive z size would
    // saturate to the largest integer.
    if (m_nDim != 3) {
        m_nExtent[2] = 1;
        m_dSpacing[2] = 0;
    }
}

// The first name added to the empty combo box becomes the current one, so MaskImageName has an
// answer before the user picks anything. The mask option becomes selectable from then on.
void CLocalFiberDirectionsDialog::AddMaskImage(const QString& name) {
    comboMasks->addItem(name);
    radioMask->setEnabled(comboMasks->count() > 0);
}

void CLocalFiberDirectionsDialog::SetLastValues(double radius, bool subfields, double subfieldSize, bool advanced,
                                                bool outputDirections, double otsuFactor) {
    // The radius is not stored directly: setting the text triggers radius_edit_changed, which
    // parses it back. The dialog therefore holds the value at 6 significant digits, so 0.01234567
    // becomes 0.0123457.
    radius_edit->setText(Number(radius));
    // The box has to be checked before the size is written. With it unchecked, the text change
    // would lead to UpdateFields, which empties sizex_edit again.
    select_size_group->setChecked(subfields);
    if (subfields)
        sizex_edit->setText(Number(subfieldSize));
    else
        sizex_edit->clear();
    advanced_box->setChecked(advanced);
    output_box->setChecked(outputDirections);
    offset_edit->setText(Number(otsuFactor));
    // Needed for texts that equal the old ones, since these report no change and would leave the
    // computed fields as they were for an earlier geometry.
    UpdateFields();
}

void CLocalFiberDirectionsDialog::SubfieldSizeInPixels(std::int64_t& x, std::int64_t& y, std::int64_t& z) const {
    // Without subfields the arguments keep their values, so the caller must initialise them. With
    // subfields an unreadable field gives 0, as the empty z field of a two-dimensional image does.
    if (!select_size_group->isChecked()) return;
    auto read = [](const QLineEdit* e) -> std::int64_t {
        bool ok = false;
        const qlonglong v = e->text().toLongLong(&ok);
        return ok ? v : 0;
    };
    x = read(sizex_pixel_edit);
    y = read(sizey_pixel_edit);
    z = read(sizez_pixel_edit);
}

void CLocalFiberDirectionsDialog::SubfieldSize(double& x, double& y, double& z) const {
    if (!select_size_group->isChecked()) return;
    auto read = [](const QLineEdit* e) -> double {
        bool ok = false;
        const double v = e->text().toDouble(&ok);
        return ok ? v : 0.0;
    };
    // x is read as typed, while y and z come from copies that UpdateFields wrote with 6
    // significant digits. A typed 1.23456789 gives x = 1.23456789 and y = 1.23457.
    x = read(sizex_edit);
    y = read(sizey_edit);
    z = read(sizez_edit);
}

QString CLocalFiberDirectionsDialog::MaskImageName() const {
    return comboMasks->count() > 0 ? comboMasks->currentText() : QString();
}

double CLocalFiberDirectionsDialog::OtsuFactor() const {
    bool ok = false;
    const double v = offset_edit->text().toDouble(&ok);
    // An unreadable text gives 0, which Refusal turns down only while the advanced options and the
    // Otsu choice are both active.
    return ok ? v : 0.0;
}

bool CLocalFiberDirectionsDialog::UseSubfields() const { return select_size_group->isChecked(); }
bool CLocalFiberDirectionsDialog::Advanced() const { return advanced_box->isChecked(); }
bool CLocalFiberDirectionsDialog::OutputDirections() const { return output_box->isChecked(); }

void CLocalFiberDirectionsDialog::UpdateFields() {
    // The radius is converted with the x spacing alone, and the same pixel count h serves as the
    // border on the three axes.
    const std::int64_t h = RoundedPixels(m_dFiberRadius / m_dSpacing[0]);
    radius_pixel_edit->setText(QString::number(h));

    std::int64_t to[3];
    bool fromValid = h >= 0;
    bool toValid = true;
    for (int a = 0; a < 3; ++a) {
        const std::int64_t n = m_nExtent[a];
        // n - h without overflow for the saturated extremes of h.
        const __int128 diff = static_cast<__int128>(n) - h;
        // The evaluated area ends h pixels before the extent, but no later than the last index.
        // With extents (100,100,50), h = 5 gives (95,95,45), and h = 0 gives (99,99,49) because of
        // the cap.
        to[a] = n - 1 < diff ? n - 1 : static_cast<std::int64_t>(diff < INT64_MIN ? INT64_MIN : diff);
        if (h >= n) fromValid = false;
        if (to[a] < 0 || to[a] >= n) toValid = false;
    }
    if (fromValid)
        eval_area_from_edit->setText(QString("(%1,%1,%1)").arg(h));
    else
        eval_area_from_edit->clear();
    if (toValid)
        eval_area_to_edit->setText(QString("(%1,%2,%3)").arg(to[0]).arg(to[1]).arg(to[2]));
    else
        eval_area_to_edit->clear();

    if (select_size_group->isChecked()) {
        const QString size = Number(m_dSubfieldSize);
        // sizex_edit is not written in this branch: it is the field being typed in, and setting it
        // would replace the user's text and report another change.
        sizey_edit->setText(size);
        if (m_nDim == 3) sizez_edit->setText(size);
        sizex_pixel_edit->setText(QString::number(RoundedPixels(m_dSubfieldSize / m_dSpacing[0])));
        sizey_pixel_edit->setText(QString::number(RoundedPixels(m_dSubfieldSize / m_dSpacing[1])));
        if (m_nDim == 3) sizez_pixel_edit->setText(QString::number(RoundedPixels(m_dSubfieldSize / m_dSpacing[2])));
        stepsize_edit->setText(size);
    } else {
        // Emptying sizex_edit reports a text change; the size is reset after it.
        for (QLineEdit* e : {sizex_edit, sizey_edit, sizez_edit, sizex_pixel_edit, sizey_pixel_edit,
                             sizez_pixel_edit, stepsize_edit})
            e->clear();
        // After the box is checked again the size starts from 0, which gives 0 pixels, so
        // sizex_edit is shown red until a size is typed.
        m_dSubfieldSize = 0;
    }

    // Brings the buttons back in line with the member. Checking a button that is already checked
    // reports nothing, so this does not loop.
    if (m_bUseOtsu)
        radioOtsu->setChecked(true);
    else
        radioMask->setChecked(true);
    radioMask->setEnabled(comboMasks->count() > 0);
    // Comes last because it reads the pixel fields that were just written.
    CheckInputs();
}

void CLocalFiberDirectionsDialog::CheckInputs() {
    std::int64_t r = -1;
    // Zero pixels counts as no radius, so a radius below half an x pixel is shown red.
    if (!ReadLong(radius_pixel_edit, r) || r <= 0) {
        r = -1;
        SetBackground(radius_edit, Qt::red);
    } else {
        // The diameter has to fit the x extent: with 100 pixels a radius of 50 stays white and 51
        // turns red. The wide type keeps the doubling from overflowing when the pixel value is
        // saturated.
        SetBackground(radius_edit, 2 * static_cast<__int128>(r) <= m_nExtent[0] ? Qt::white : Qt::red);
    }

    if (select_size_group->isChecked()) {
        const QLineEdit* pixels[3] = {sizex_pixel_edit, sizey_pixel_edit, sizez_pixel_edit};
        // Computed from the member again instead of taken from r, which may have been replaced by
        // the marker -1.
        const std::int64_t b = RoundedPixels(m_dFiberRadius / m_dSpacing[0]);
        bool valid = true;
        for (int a = 0; a < 3; ++a) {
            std::int64_t p = -1;
            if (!ReadLong(pixels[a], p) || p <= 0) p = -1;
            // A subfield must be wider than the fibre's diameter and leave the border free on both
            // sides. With radius 10 and extent 100, 20 pixels is shown red, 21 to 80 pass (80 + 20
            // = 100), and 81 is red again.
            if (p < 0 || static_cast<__int128>(p) <= 2 * static_cast<__int128>(r) ||
                static_cast<__int128>(p) + 2 * static_cast<__int128>(b) > m_nExtent[a])
                valid = false;
        }
        SetBackground(sizex_edit, valid ? Qt::white : Qt::red);
    }
}

namespace {

// A number as typed in the C locale; false for an empty text, letters, or
// not-a-number and infinity.
bool ReadNumber(const QLineEdit* edit, double& value) {
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return false;
    // Written only on success, so a caller's preset value survives an unreadable text.
    value = v;
    return true;
}

}  // namespace

// Returns the reason for the first input that fails, or an empty text when Ok may proceed. The
// radius comes first because the subfield limits are computed from it. The field argument may be
// null; otherwise it receives the widget concerned.
QString CLocalFiberDirectionsDialog::Refusal(QWidget** field) const {
    auto refuse = [field](QLineEdit* edit, const char* caption, const QString& lower, const QString& upper) {
        if (field) *field = edit;
        return TELV::InvalidValueText(QString::fromLatin1(caption), edit->text(), lower, upper);
    };
    // For a two-dimensional image the z extent of 1 is left out, as it would limit the radius to
    // half a pixel.
    const int axes = m_nDim == 3 ? 3 : 2;
    // The analysis refuses a radius that is not above 0 and one (in pixels of
    // the x spacing) above half the image's smallest extent.
    std::int32_t smallest = m_nExtent[0];
    for (int a = 1; a < axes; ++a) smallest = std::min(smallest, m_nExtent[a]);
    // A spacing that is not positive counts as 1, which avoids dividing by zero and makes one unit
    // equal to one pixel.
    const double sx = m_dSpacing[0] > 0 ? m_dSpacing[0] : 1.0;
    const double largestRadius = sx * static_cast<double>(smallest) / 2.0;
    const QString above0 = QStringLiteral("0 (not included)");
    double radius = 0;
    // Ok takes no radius that the radius field shows red either: one of at
    // least one pixel (of the x spacing, rounded) whose diameter in pixels
    // fits the x extent. The range said is that of both rules: from half a
    // pixel up to the smaller upper bound, which the red rule leaves out. On
    // an image too small for any radius the range is empty, and Ok says so.
    const std::int64_t nx = m_nExtent[0];
    const auto redOk = [&](double r) {
        const std::int64_t p = RoundedPixels(r / sx);
        // Without a known x extent this rule does not apply and the other conditions decide alone.
        return nx <= 0 || (p > 0 && 2 * static_cast<__int128>(p) <= nx);
    };
    // The order matters: ReadNumber fills radius before the later conditions use it.
    if (!ReadNumber(radius_edit, radius) || !(radius > 0) || (smallest > 0 && radius > largestRadius) ||
        !redOk(radius)) {
        if (nx <= 0 || smallest <= 0)
            return refuse(radius_edit, "Fibre radius", above0, smallest > 0 ? Number(largestRadius) : QString());
        const double lower = sx * 0.5;
        // An x extent of 101 at spacing 1 gives 50.5, where the radius rounds to 51 and 102 no
        // longer fits. If x is also the smallest extent, largestRadius is 50.5 too and the bound
        // is reported as not included. With 100 the limits are 50.5 and 50, so 50 is the upper
        // bound and is included.
        const double redLimit = sx * (static_cast<double>(nx / 2) + 0.5);  // not included
        const bool redFirst = redLimit <= largestRadius;
        const double upper = redFirst ? redLimit : largestRadius;
        QString text = refuse(radius_edit, "Fibre radius", Number(lower),
                              Number(upper) + (redFirst ? QStringLiteral(" (not included)") : QString()));
        if (upper < lower || (redFirst && upper <= lower))
            text += QStringLiteral("\nThe image is too small for any fibre radius.");
        return text;
    }
    if (select_size_group->isChecked()) {
        // Every subfield holds the fibre's diameter and fits the image
        // inside the border the radius leaves.
        double size = 0;
        const double r = radius / sx;
        const std::int64_t border = RoundedPixels(r);
        bool fits = ReadNumber(sizex_edit, size) && size > 0;
        double lower = 0, upper = std::numeric_limits<double>::infinity();
        // The tightest limits over the axes form the reported range. With radius 10, spacing
        // (1,1,2) and extents (100,100,50), x and y allow 20 to 80 and z allows 40 to 60, so the
        // range is 40 to 60.
        for (int a = 0; a < axes; ++a) {
            const double s = m_dSpacing[a] > 0 ? m_dSpacing[a] : 1.0;
            lower = std::max(lower, 2.0 * r * s);
            upper = std::min(upper, static_cast<double>(m_nExtent[a] - 2 * border) * s);
            if (fits) {
                const std::int64_t p = RoundedPixels(size / s);
                // Half the subfield, in whole pixels, must reach the radius. With radius 10 a
                // width of 20 passes and 19 fails, since 19 / 2 is 9.
                if (p <= 0 || static_cast<double>(p / 2) < r || p > m_nExtent[a] - 2 * border) fits = false;
            }
        }
        // When the upper limit falls below the lower one no size can fit, and an empty text is
        // passed in place of the upper limit.
        if (!fits)
            return refuse(sizex_edit, "Subfield size", Number(lower),
                          upper >= lower ? Number(upper) : QString());
    }
    // The factor matters only while the advanced options are on and Otsu is chosen; otherwise even
    // an unreadable text does not hold up Ok.
    if (advanced_box->isChecked() && radioOtsu->isChecked()) {
        double otsu = 0;
        if (!ReadNumber(offset_edit, otsu) || !(otsu > 0)) return refuse(offset_edit, "Otsu factor", above0, QString());
    }
    if (advanced_box->isChecked() && radioMask->isChecked() && comboMasks->count() == 0) {
        if (field) *field = comboMasks;
        return QStringLiteral("No valid mask image.");
    }
    return QString();
}

// On a refusal the dialog stays open with its inputs unchanged, and the base accept closes it only
// when Refusal returns an empty text.
void CLocalFiberDirectionsDialog::accept() {
    QWidget* field = nullptr;
    const QString refusal = Refusal(&field);
    if (!refusal.isEmpty()) {
        TELV::ShowRefusal(*this, refusal, field);
        return;
    }
    CLocalFiberDirectionsDialog_skel::accept();
}

void CLocalFiberDirectionsDialog::radius_edit_changed(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    // While the text is unreadable, for example empty, the last readable radius and its computed
    // fields stay. Refusal reads the text itself and so still notices it.
    if (!ok) return;
    m_dFiberRadius = v;
    UpdateFields();
}

void CLocalFiberDirectionsDialog::sizex_edit_changed(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    // An empty text ends here as well, which keeps the clearing of sizex_edit in UpdateFields from
    // calling UpdateFields again.
    if (!ok) return;
    m_dSubfieldSize = v;
    UpdateFields();
}

void CLocalFiberDirectionsDialog::radio_otsu_toggled() {
    // The member has to follow the button, because UpdateFields sets the buttons from it and would
    // otherwise undo the user's choice.
    m_bUseOtsu = radioOtsu->isChecked();
    comboMasks->setEnabled(!m_bUseOtsu);
}

}  // namespace zarn
