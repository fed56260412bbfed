/*
 * Builds the subfield size form, keeps its computed fields in step with the one editable field,
 * and runs it as a plug-in ahead of the measurement. The plug-in gives a new dialog the image's
 * spacing, the image and the last accepted size, executes it and writes the accepted size into the
 * parameters. Typing goes through sizex_edit_changed, which stores a parsed number and rewrites
 * the computed fields; Ok reads the text afresh and checks it against the image. The spacing has
 * to be set before the size, because the pixel fields divide by it.
 */
#include "algpak_fieldmeasures/SubfieldFeaturesDialog.h"
#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QDoubleValidator>
#include <QtGui/QPalette>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include <cmath>
#include <cstdint>
#include <iostream>

#include "korgui/CDialogHook.h"
#include "korgui/CTypedFields.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {

// Hands the widget back so that creating, naming and placing it is one expression. The parent
// given to the widget's constructor owns it, so nothing here is deleted by hand.
template <class W>
W* Placed(W* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A disabled field shows a computed value; it refuses drops as well, so its text comes from
// UpdateSizeFields alone.
QLineEdit* Field(QWidget* parent, const char* name, int x, int y, bool enabled) {
    auto* e = Placed(new QLineEdit(parent), name, x, y, 80, 21);
    e->setEnabled(enabled);
    if (!enabled) e->setAcceptDrops(false);
    return e;
}

}  // namespace

CSubfieldFeaturesDialog_skel::CSubfieldFeaturesDialog_skel(QWidget* parent, const char* name, bool modal,
                                                           Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CSubfieldFeaturesDialog_skel"));
    setModal(modal);
    auto* grid = new QGridLayout(this);
    grid->setObjectName("CSubfieldFeaturesDialog_skelLayout");
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    select_size_group = new QGroupBox(this);
    select_size_group->setObjectName("select_size_group");
    QPalette palette = select_size_group->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    select_size_group->setPalette(palette);
    select_size_group->setMinimumSize(320, 160);
    QGroupBox* g = select_size_group;
    textLabel3 = Placed(new QLabel(g), "textLabel3", 10, 20, 20, 21);
    sizex_edit = Field(g, "sizex_edit", 40, 20, true);
    textLabel2 = Placed(new QLabel(g), "textLabel2", 130, 20, 20, 21);
    sizex_pixel_edit = Field(g, "sizex_pixel_edit", 190, 20, false);
    textLabel4 = Placed(new QLabel(g), "textLabel4", 280, 20, 30, 20);
    textLabel3_2 = Placed(new QLabel(g), "textLabel3_2", 10, 50, 20, 21);
    sizey_edit = Field(g, "sizey_edit", 40, 50, false);
    textLabel2_2 = Placed(new QLabel(g), "textLabel2_2", 130, 50, 20, 21);
    sizey_pixel_edit = Field(g, "sizey_pixel_edit", 190, 50, false);
    textLabel4_3 = Placed(new QLabel(g), "textLabel4_3", 280, 50, 30, 20);
    textLabel3_3 = Placed(new QLabel(g), "textLabel3_3", 10, 80, 20, 21);
    sizez_edit = Field(g, "sizez_edit", 40, 80, false);
    textLabel2_3 = Placed(new QLabel(g), "textLabel2_3", 130, 80, 20, 21);
    sizez_pixel_edit = Field(g, "sizez_pixel_edit", 190, 80, false);
    textLabel4_2 = Placed(new QLabel(g), "textLabel4_2", 280, 80, 30, 20);
    line1 = Placed(new QFrame(g), "line1", 40, 109, 230, 20);
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    textLabel3_3_2 = Placed(new QLabel(g), "textLabel3_3_2", 40, 130, 108, 21);
    stepsize_edit = Placed(new QLineEdit(g), "stepsize_edit", 160, 130, 80, 21);
    stepsize_edit->setEnabled(false);
    stepsize_edit->setAcceptDrops(false);
    textLabel2_3_2 = Placed(new QLabel(g), "textLabel2_3_2", 250, 130, 20, 21);
    grid->addWidget(select_size_group, 0, 0, 1, 3);
    grid->addItem(new QSpacerItem(111, 31, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    OK_button = new QPushButton(this);
    OK_button->setObjectName("OK_button");
    Cancel_button = new QPushButton(this);
    Cancel_button->setObjectName("Cancel_button");
    for (QPushButton* b : {OK_button, Cancel_button}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(OK_button, 1, 1);
    grid->addWidget(Cancel_button, 1, 2);

    // setTabOrder links two widgets at a time, so nine widgets need eight calls, each pair
    // starting where the one before ended. Disabled fields stay in the chain but are passed over
    // when the user tabs.
    QWidget* order[] = {sizex_edit, sizex_pixel_edit, sizey_edit, sizey_pixel_edit, sizez_edit,
                        sizez_pixel_edit, stepsize_edit, OK_button, Cancel_button};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // The texts come before the resize, because minimumSizeHint depends on them: a longer
    // translation can make the form larger than 345 by 234.
    languageChange();
    resize(QSize(345, 234).expandedTo(minimumSizeHint()));
    // The slot is virtual, so although the base class makes the connection, typing reaches the
    // override of a derived dialog once that is constructed. The same holds for accept below,
    // which is how the size check gets between the Ok button and closing.
    connect(sizex_edit, &QLineEdit::textChanged, this, &CSubfieldFeaturesDialog_skel::sizex_edit_changed);
    connect(Cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(OK_button, &QPushButton::clicked, this, &QDialog::accept);
}

CSubfieldFeaturesDialog_skel::~CSubfieldFeaturesDialog_skel() = default;

void CSubfieldFeaturesDialog_skel::sizex_edit_changed(const QString&) {
    qWarning("CSubfieldFeaturesDialog_skel::sizex_edit_changed(const QString&): Not implemented yet");
}

// Sets the visible texts in one place, so that the constructor and a language change at run time
// share it. The context string is part of the lookup key for translations; changing it loses them.
void CSubfieldFeaturesDialog_skel::languageChange() {
    auto tr = [](const char* text) { return QCoreApplication::translate("CSubfieldFeaturesDialog_skel", text); };
    setWindowTitle(tr("Subfield Features"));
    select_size_group->setTitle(tr("Select subfield size"));
    textLabel3->setText(tr("x:"));
    textLabel3_2->setText(tr("y:"));
    textLabel3_3->setText(tr("z:"));
    for (QLabel* l : {textLabel2, textLabel2_2, textLabel2_3, textLabel2_3_2}) l->setText(tr("m"));
    for (QLabel* l : {textLabel4, textLabel4_3, textLabel4_2}) l->setText(tr("pixel"));
    textLabel3_3_2->setText(tr("step size (x, y, z):"));
    OK_button->setText(tr("&Ok"));
    Cancel_button->setText(tr("&Cancel"));
}

void CSubfieldFeaturesDialog_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

namespace zarn {

CSubfieldFeaturesDialog::CSubfieldFeaturesDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : CSubfieldFeaturesDialog_skel(parent, name, modal, flags) {
    // Letters and signs stay as typed: Ok refuses what is no size.
    auto* validator = new TELV::TKeepTyped<QDoubleValidator>(this);
    // The C locale makes the dot the decimal sign whatever the system's settings. It has to match
    // the locale used for parsing in sizex_edit_changed and accept, and the text QString::number
    // writes.
    validator->setLocale(QLocale::c());
    sizex_edit->setValidator(validator);
}

CSubfieldFeaturesDialog::~CSubfieldFeaturesDialog() = default;

// Text that is no number leaves the stored size and the computed fields at their last good values,
// so while the user types they may lag behind the field. The range is not checked here; accept
// does that.
void CSubfieldFeaturesDialog::sizex_edit_changed(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok) return;
    m_dSubfieldSize = v;
    UpdateSizeFields();
}

// Parses the text again instead of using m_dSubfieldSize, which may still hold an earlier number
// when the field is empty or half typed. Without an image, the test is written as !(size > 0) so
// that NaN is refused too. The base accept, which closes the dialog, runs only when there is no
// refusal.
void CSubfieldFeaturesDialog::accept() {
    const QString text = sizex_edit->text();
    bool ok = false;
    const double size = QLocale::c().toDouble(text, &ok);
    std::string refusal;
    if (m_pImage != nullptr)
        refusal = SubfieldSizeRefusal(*m_pImage, text.toStdString(), ok ? &size : nullptr);
    else if (!ok || !(size > 0))
        refusal = "Subfield size has invalid value " + text.toStdString() + ".\nSubfield size must be strictly positive.";
    if (refusal.empty()) {
        m_dSubfieldSize = size;
        CSubfieldFeaturesDialog_skel::accept();
        return;
    }
    // The refusal of the generated parameter dialogs: one "&Ok" button.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Invalid Input"), QString::fromStdString(refusal),
                    QMessageBox::NoButton, this);
    box.setDefaultButton(box.addButton(QStringLiteral("&Ok"), QMessageBox::AcceptRole));
    CDialogHook::Exec(box);
}

// A spacing that is zero, negative or not finite becomes 1, so the division in Pixels has a usable
// divisor. For a 2-D image z is 0, which is harmless because UpdateSizeFields then leaves the z
// fields alone. The fields are not refreshed here; SetSubfieldSize or typing does that.
void CSubfieldFeaturesDialog::SetSpacing(double x, double y, double z, int dimensions) {
    auto valid = [](double s) { return std::isfinite(s) && s > 0 ? s : 1.0; };
    m_nDim = dimensions;
    m_dSpacing[0] = valid(x);
    m_dSpacing[1] = valid(y);
    m_dSpacing[2] = dimensions == 3 ? valid(z) : 0.0;
}

// The size passes through the text with six significant digits, so the stored value is the one
// shown: 1234.5678 becomes 1234.57.
void CSubfieldFeaturesDialog::SetSubfieldSize(double size) {
    m_dSubfieldSize = size;
    sizex_edit->setText(QString::number(size, 'g', 6));
    // setText emits textChanged only when the text differs. The direct call refreshes the fields
    // also when the same size is set again, for example after a new spacing.
    sizex_edit_changed(sizex_edit->text());
}

namespace {
QString Pixels(double size, double spacing) {
    // Adding 0.5 before the cut rounds a positive quotient to the nearest whole pixel: size 10 at
    // spacing 4 gives 2.5 + 0.5 = 3. The range tests come before the cast, since converting a
    // double that does not fit the integer is undefined; NaN, the one value unequal to itself,
    // gives 0.
    const double q = size / spacing + 0.5;
    // The whole part as a 32-bit integer; beyond its range the nearest end.
    const std::int32_t n = !(q == q) ? 0 : q >= 2147483647.0 ? 2147483647 : q <= -2147483648.0 ? INT32_MIN
                                                                                                : static_cast<std::int32_t>(q);
    return QString::number(n);
}
}  // namespace

// Leaves sizex_edit untouched, so the user's typing and cursor are not disturbed. The fields
// written here have no connected slot, so no update triggers another.
void CSubfieldFeaturesDialog::UpdateSizeFields() {
    const double s = m_dSubfieldSize;
    const QString text = QString::number(s, 'g', 6);
    sizey_edit->setText(text);
    if (m_nDim == 3) sizez_edit->setText(text);
    sizex_pixel_edit->setText(Pixels(s, m_dSpacing[0]));
    sizey_pixel_edit->setText(Pixels(s, m_dSpacing[1]));
    if (m_nDim == 3) sizez_pixel_edit->setText(Pixels(s, m_dSpacing[2]));
    stepsize_edit->setText(text);
}

// ---------------------------------------------------------------------------

CSubfieldFeaturesDialogPlugin::~CSubfieldFeaturesDialogPlugin() { delete m_pDialog; }

void CSubfieldFeaturesDialogPlugin::GetData(CValueMap& data) {
    RunReportingFailures("CSubfieldFeaturesDialogPlugin::GetData caught", [&] { Run(data); });
}

void CSubfieldFeaturesDialogPlugin::Run(CValueMap& data) {
    const CImage* image = Context().Image();
    if (!image) return;  // no document: no dialog, so the tool does not run
    RequireGuiThread("CSubfieldFeaturesDialogPlugin");
    delete m_pDialog;
    // Cleared before the new dialog is built: should the constructor throw, the destructor would
    // otherwise delete the old dialog a second time. The dialog outlives this run and stays
    // reachable through Dialog until the next one.
    m_pDialog = nullptr;
    m_pDialog = new CSubfieldFeaturesDialog(nullptr, nullptr, false);
    const int dims = image->Size().Dim();
    double x = 1.0, y = 1.0, z = 1.0;
    if (dims == 3) {
        if (!CZarnHeaderTools::GetSpacing(*image, x, y, z)) x = y = z = 1.0;
    } else {
        // A 2-D image has no third spacing to show, so that output is dropped and z is passed as
        // 0.
        double unused = 0;
        if (!CZarnHeaderTools::GetSpacing(*image, x, y, unused)) x = y = 1.0;
        z = 0.0;
    }
    m_pDialog->SetSpacing(x, y, z, dims);
    m_pDialog->SetImage(image);
    // In the first run the field stays empty, and Ok refuses until a size is typed.
    if (m_bHasLastSize) m_pDialog->SetSubfieldSize(m_dLastSize);
    // Cancelling leaves the data without parameters and keeps the size remembered from an earlier
    // run.
    if (CDialogHook::Exec(*m_pDialog) != QDialog::Accepted) return;
    const double size = m_pDialog->m_dSubfieldSize;
    // The answer under the entry the tool reads its declared parameters from.
    auto* parameters = new CValueMap();
    parameters->SetEntry(CValue_Key("subfield_size"), new CValueDouble(size));
    data.SetEntry(CValue_Key(CToolPlugin::c_szParametersKey), parameters);
    m_bHasLastSize = true;
    m_dLastSize = size;
}

}  // namespace zarn
