/*
 * Moves an image's header attributes into form fields and back. Reading remembers the spacing in
 * metres and picks a unit; the fields then hold numbers in that unit, and m_nUnitIndex tells which
 * one it is, so it has to change together with the combo box. Writing stores the texts first,
 * converts the fields back to metres and compares them with the remembered spacing to decide
 * whether the spacing is written at all. ReadAttributesFromImage has to run before
 * WriteAttributesToImage, as that comparison needs the remembered values.
 */
#include "korgui/CHeaderFieldsWidget.h"

#include <algorithm>
#include <cfloat>
#include <sstream>
#include <string>

#include <QtGui/QDoubleValidator>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korgui/CNoNewLinesTextEdit.h"
#include "korgui/CTypedFields.h"
#include "korgui/StUnit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace TELV {

namespace {

// The match is exact and case-sensitive; -1 means that the name is no known unit, and callers must
// check for it before they index c_aSpacingUnits.
int UnitIndexOf(const QString& name) {
    for (int i = 0; i < c_nSpacingUnits; ++i)
        if (name == QString::fromStdString(c_aSpacingUnits[i].sName)) return i;
    return -1;
}

// Ten significant digits without trailing zeros: 0.25 gives "0.25" and 1/3 gives "0.3333333333".
// The decimal point does not depend on the system locale, so FieldValue can read the text back.
QString Number(double v) { return QString::number(v, 'g', 10); }

// A field as a double; text that is no number reads as 0 (ok false).
double FieldValue(const QLineEdit* field, bool* ok = nullptr) {
    bool converted = false;
    const double v = field->text().toDouble(&converted);
    if (ok) *ok = converted;
    return converted ? v : 0.0;
}

// The classic locale keeps a decimal comma out of the history, where commas separate the axes. The
// stream's default of six significant digits applies, so 0.00000025 becomes "2.5e-07".
std::string StreamNumber(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Lists as many axes as the image has, up to three: 1, 2 and 3 with dims 2 give "(1,2)", with dims
// 1 "(1)".
std::string SpacingText(double x, double y, double z, std::uint64_t dims) {
    std::string text = "(" + StreamNumber(x);
    if (dims >= 2) text += "," + StreamNumber(y);
    if (dims >= 3) text += "," + StreamNumber(z);
    return text + ")";
}

// A spacing is greater than 0. What was typed stays: a negative spacing, 0,
// a letter or an empty field is refused on Ok with its range ("Lower
// boundary is 0 (not included).").
class CSpacingValidator : public TKeepTyped<QDoubleValidator> {
public:
    explicit CSpacingValidator(QObject* parent) : TKeepTyped<QDoubleValidator>(0.0, DBL_MAX, 10, parent) {
        // The C locale makes the validator accept the same decimal point that Number writes and
        // FieldValue reads, whatever the system locale is.
        setLocale(QLocale::c());
        setProperty("lowerExcluded", true);
    }
    // The base class includes its lower bound, so it accepts 0; this second check takes 0 out
    // again. The answer is Intermediate rather than Invalid, because a user who types "0.5" passes
    // through "0" and must be able to go on.
    State validate(QString& input, int& pos) const override {
        const State state = TKeepTyped<QDoubleValidator>::validate(input, pos);
        if (state != Acceptable) return state;
        bool ok = false;
        const double v = locale().toDouble(input.trimmed(), &ok);
        return ok && v > 0.0 ? Acceptable : Intermediate;
    }
};

QLineEdit* SpacingLine(QWidget* parent, const char* name) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setValidator(new CSpacingValidator(line));
    // The caption takes its axis from the first letter of the object name, so "xSpacingLine" gives
    // "Spacing x". Renaming a field changes its caption.
    line->setProperty("caption", QStringLiteral("Spacing %1").arg(QLatin1Char(name[0])));
    return line;
}

QLabel* Label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

CHeaderFieldsWidget::CHeaderFieldsWidget(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CHeaderFieldsWidget"));
    CHeaderFieldsWidgetLayout = new QVBoxLayout(this);
    CHeaderFieldsWidgetLayout->setObjectName(QStringLiteral("CHeaderFieldsWidgetLayout"));
    CHeaderFieldsWidgetLayout->setContentsMargins(11, 11, 11, 11);
    CHeaderFieldsWidgetLayout->setSpacing(6);

    groupBox1 = new QGroupBox(this);
    groupBox1->setObjectName(QStringLiteral("groupBox1"));
    QSizePolicy fixedHeight(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fixedHeight.setHeightForWidth(groupBox1->sizePolicy().hasHeightForWidth());
    groupBox1->setSizePolicy(fixedHeight);
    auto* box1Column = new QVBoxLayout(groupBox1);
    box1Column->setSpacing(6);
    box1Column->setContentsMargins(11, 11, 11, 11);
    groupBox1Layout = new QHBoxLayout();
    groupBox1Layout->setAlignment(Qt::AlignTop);
    box1Column->addLayout(groupBox1Layout);
    const QSizePolicy labelPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    textLabel1 = Label(groupBox1, "textLabel1");
    textLabel1->setSizePolicy(labelPolicy);
    groupBox1Layout->addWidget(textLabel1);
    xSpacingLine = SpacingLine(groupBox1, "xSpacingLine");
    groupBox1Layout->addWidget(xSpacingLine);
    textLabel1_3 = Label(groupBox1, "textLabel1_3");
    textLabel1_3->setSizePolicy(labelPolicy);
    groupBox1Layout->addWidget(textLabel1_3);
    ySpacingLine = SpacingLine(groupBox1, "ySpacingLine");
    groupBox1Layout->addWidget(ySpacingLine);
    textLabel1_3_2 = Label(groupBox1, "textLabel1_3_2");
    textLabel1_3_2->setSizePolicy(labelPolicy);
    groupBox1Layout->addWidget(textLabel1_3_2);
    zSpacingLine = SpacingLine(groupBox1, "zSpacingLine");
    groupBox1Layout->addWidget(zSpacingLine);
    comboUnit = new QComboBox(groupBox1);
    comboUnit->setObjectName(QStringLiteral("comboUnit"));
    comboUnit->setEditable(false);
    comboUnit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    comboUnit->addItems({QStringLiteral("m"), QStringLiteral("mm"), QStringLiteral("um"), QStringLiteral("nm")});
    // Index 2 is "um" in the list added just above; reordering that list changes the unit a new
    // form starts with.
    comboUnit->setCurrentIndex(2);
    groupBox1Layout->addWidget(comboUnit);
    CHeaderFieldsWidgetLayout->addWidget(groupBox1);

    groupBox2 = new QGroupBox(this);
    groupBox2->setObjectName(QStringLiteral("groupBox2"));
    auto* box2Column = new QVBoxLayout(groupBox2);
    box2Column->setSpacing(6);
    box2Column->setContentsMargins(11, 11, 11, 11);
    groupBox2Layout = new QVBoxLayout();
    groupBox2Layout->setAlignment(Qt::AlignTop);
    box2Column->addLayout(groupBox2Layout);
    textLabel2 = Label(groupBox2, "textLabel2");
    groupBox2Layout->addWidget(textLabel2);
    creatorLine = new QLineEdit(groupBox2);
    creatorLine->setObjectName(QStringLiteral("creatorLine"));
    groupBox2Layout->addWidget(creatorLine);
    textLabel2_2 = Label(groupBox2, "textLabel2_2");
    groupBox2Layout->addWidget(textLabel2_2);
    descriptionText = new CNoNewLinesTextEdit(groupBox2, "descriptionText");
    descriptionText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    groupBox2Layout->addWidget(descriptionText);
    textLabel2_2_2 = Label(groupBox2, "textLabel2_2_2");
    groupBox2Layout->addWidget(textLabel2_2_2);
    historyText = new CNoNewLinesTextEdit(groupBox2, "historyText");
    groupBox2Layout->addWidget(historyText);
    CHeaderFieldsWidgetLayout->addWidget(groupBox2);

    layout2 = new QHBoxLayout();
    layout2->setObjectName(QStringLiteral("layout2"));
    layout2->setContentsMargins(0, 0, 0, 0);
    layout2->setSpacing(6);
    spacer = new QSpacerItem(369, 16, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout2->addItem(spacer);
    CHeaderFieldsWidgetLayout->addLayout(layout2);

    // Tab order follows the form: spacing fields, unit, creator, description, history.
    setTabOrder(xSpacingLine, ySpacingLine);
    setTabOrder(ySpacingLine, zSpacingLine);
    setTabOrder(zSpacingLine, comboUnit);
    setTabOrder(comboUnit, creatorLine);
    setTabOrder(creatorLine, descriptionText);
    setTabOrder(descriptionText, historyText);
    // Tab would otherwise be typed into the text, and the tab order set above would end at the
    // description.
    descriptionText->setTabChangesFocus(true);
    historyText->setTabChangesFocus(true);

    languageChange();
    resize(QSize(577, 579).expandedTo(minimumSizeHint()));

    // Each unit offered must exist in c_aSpacingUnits, since a missing one would later give index
    // -1 and no factor to convert with. The check belongs here because the combo box and the table
    // are filled separately.
    for (int i = 0; i < comboUnit->count(); ++i)
        if (UnitIndexOf(comboUnit->itemText(i)) < 0)
            throw std::string("Error configuring dialog: Unit string mismatch.");
    m_nUnitIndex = UnitIndexOf(comboUnit->currentText());
    comboUnit->setCurrentText(comboUnit->currentText());
    // textActivated is sent for a choice by the user, not for setCurrentText. SetUnit can
    // therefore switch the unit without converting the numbers; with currentTextChanged the fields
    // would be scaled a second time.
    connect(comboUnit, &QComboBox::textActivated, this, &CHeaderFieldsWidget::onComboUnitTextChanged);
    historyText->installEventFilter(this);
    descriptionText->installEventFilter(this);
}

CHeaderFieldsWidget::~CHeaderFieldsWidget() = default;

void CHeaderFieldsWidget::languageChange() {
    setWindowTitle(tr("Header Fields"));
    groupBox1->setTitle(tr("Spacing"));
    textLabel1->setText(tr("x:"));
    textLabel1_3->setText(tr("y:"));
    textLabel1_3_2->setText(tr("z:"));
    groupBox2->setTitle(tr("Description"));
    textLabel2->setText(tr("Creator:"));
    textLabel2_2->setText(tr("Description:"));
    textLabel2_2_2->setText(tr("History:"));
}

// Swallows Return and Enter in the two text edits, so that typing cannot add a line break; pasted
// breaks are removed by CNoNewLinesTextEdit itself. Other events pass through unchanged.
bool CHeaderFieldsWidget::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == historyText || watched == descriptionText) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return false;
}

// Switches the unit but leaves the numbers in the fields alone, so a caller has to fill in values
// that fit the new unit. A name missing from the table sets the index to -1, and the next
// conversion then uses a ratio of 1.
void CHeaderFieldsWidget::SetUnit(QString newUnit) {
    m_nUnitIndex = UnitIndexOf(newUnit);
    comboUnit->setCurrentText(newUnit);
}

void CHeaderFieldsWidget::SetTextX(double fValue) { xSpacingLine->setText(Number(fValue)); }
void CHeaderFieldsWidget::SetTextY(double fValue) { ySpacingLine->setText(Number(fValue)); }
void CHeaderFieldsWidget::SetTextZ(double fValue) {
    if (zSpacingLine->isEnabled()) zSpacingLine->setText(Number(fValue));
}

// Rescales the shown numbers so that they keep their length in metres. Going from um to mm the
// ratio is 1e-6 / 1e-3 = 0.001, so 250 becomes 0.25. An unknown unit throws before a field or the
// index has changed.
void CHeaderFieldsWidget::onComboUnitTextChanged(const QString& sText) {
    const int index = UnitIndexOf(sText);
    if (index < 0) throw std::string("Invalid unit selected.");
    // Coming from a text that is no unit there is nothing to convert from:
    // the shown numbers are taken as they are.
    const double ratio = m_nUnitIndex < 0 ? 1.0 : c_aSpacingUnits[m_nUnitIndex].dLowerBound / c_aSpacingUnits[index].dLowerBound;
    // A text that is no number stays as typed (Ok refuses it); it does not
    // turn into a spacing of 0.
    for (QLineEdit* field : {xSpacingLine, ySpacingLine, zSpacingLine}) {
        // A disabled z field belongs to an image that is not 3-D and takes no part in the
        // conversion.
        if (!field->isEnabled()) continue;
        bool ok = false;
        const double v = FieldValue(field, &ok);
        if (ok) field->setText(Number(v * ratio));
    }
    m_nUnitIndex = index;
}

void CHeaderFieldsWidget::ReadAttributesFromImage(const CImage& image) {
    const std::uint64_t dims = image.Size().Dim();
    // The value -1 can never equal a valid spacing, so an axis without a stored spacing counts as
    // changed when the form is written.
    m_dSpacingX = m_dSpacingY = m_dSpacingZ = -1.0;
    m_bHasSpacing = CZarnHeaderTools::GetSpacing(image, m_dSpacingX, m_dSpacingY, m_dSpacingZ);
    StUnit unit = c_aSpacingUnits[0];
    if (m_bHasSpacing) {
        // The largest axis picks the unit, and the other axes share it because the form has a
        // single combo box. With um chosen, spacings of 2.5e-6 and 1e-6 m show as 2.5 and 1.
        if (dims == 3) unit = FindUnit(std::max({m_dSpacingX, m_dSpacingY, m_dSpacingZ}));
        else if (dims == 2) unit = FindUnit(std::max(m_dSpacingX, m_dSpacingY));
        else unit = FindUnit(m_dSpacingX);
    }
    SetUnit(QString::fromStdString(unit.sName));
    // Has to come before the fields are filled, as the z branches below ask whether the field is
    // enabled. Nothing in this class enables it again.
    if (dims != 3) zSpacingLine->setEnabled(false);
    if (m_bHasSpacing) {
        xSpacingLine->setText(Number(m_dSpacingX / unit.dLowerBound));
        if (dims >= 2) ySpacingLine->setText(Number(m_dSpacingY / unit.dLowerBound));
        if (dims == 3 && zSpacingLine->isEnabled()) zSpacingLine->setText(Number(m_dSpacingZ / unit.dLowerBound));
    } else {
        // Without a spacing the fields show what Ok writes: one unit per axis
        // (an empty field would be refused, as it is no spacing).
        xSpacingLine->setText(Number(1.0));
        if (dims >= 2) ySpacingLine->setText(Number(1.0));
        if (dims == 3 && zSpacingLine->isEnabled()) zSpacingLine->setText(Number(1.0));
    }
    std::string text;
    // The three getters share one string, and a field is set only when its getter reports success;
    // otherwise it keeps what it showed before.
    if (CZarnHeaderTools::GetCreator(image, text)) creatorLine->setText(QString::fromStdString(text));
    if (CZarnHeaderTools::GetHistory(image, text)) historyText->setPlainText(QString::fromStdString(text));
    if (CZarnHeaderTools::GetDescription(image, text)) descriptionText->setPlainText(QString::fromStdString(text));
}

bool CHeaderFieldsWidget::WriteAttributesToImage(CImage& image) {
    const std::uint64_t dims = image.Size().Dim();
    double oldX = 1.0, oldY = 1.0, oldZ = 1.0;
    // The old spacing serves the history entry alone. An image without one is recorded as having
    // had 1 on each axis, and the reset discards whatever a failed call may have left behind.
    if (!CZarnHeaderTools::GetSpacing(image, oldX, oldY, oldZ)) oldX = oldY = oldZ = 1.0;
    const int unitIndex = UnitIndexOf(comboUnit->currentText());
    const double factor = c_aSpacingUnits[unitIndex < 0 ? 0 : unitIndex].dLowerBound;

    const std::string creator = creatorLine->text().toStdString();
    const std::string history = historyText->toPlainText().toStdString();
    const std::string description = descriptionText->toPlainText().toStdString();
    // An empty text stores the empty text (a length of 0 would take the whole
    // zero-terminated text, which is the same here).
    CZarnHeaderTools::SetCreator(image, creator.c_str(), static_cast<std::uint32_t>(creator.size()));
    // The edited history has to be stored before AddToHistory runs below; the other way round it
    // would replace the new ChangeSpacing entry.
    CZarnHeaderTools::ReplaceHistory(image, history.c_str(), static_cast<std::uint32_t>(history.size()));
    CZarnHeaderTools::SetDescription(image, description.c_str(), static_cast<std::uint32_t>(description.size()));

    // A field that is no spacing (no number, or one its check refuses, such
    // as a negative one: a form that does not refuse it on Ok) keeps the
    // remembered spacing of its axis, or one unit when there is none.
    auto axis = [&](const QLineEdit* field, double remembered) {
        bool ok = false;
        const double v = FieldValue(field, &ok);
        QString text = field->text();
        int pos = 0;
        if (ok && field->validator() && field->validator()->validate(text, pos) != QValidator::Acceptable) ok = false;
        if (ok) return v * factor;
        return m_bHasSpacing ? remembered : factor;
    };
    const double newX = axis(xSpacingLine, m_dSpacingX);
    const double newY = axis(ySpacingLine, m_dSpacingY);
    const double newZ = dims > 2 ? axis(zSpacingLine, m_dSpacingZ) : 1.0;

    // The comparison is with the remembered spacing, not with oldX to oldZ. For an image read
    // without a spacing the remembered value is -1, so the default of 1 m differs by 2 and is
    // written. The z axis counts only while its field is enabled, since the placeholder 1.0 of a
    // 2-D image would always look like a change.
    const bool changed = std::fabs(newX - m_dSpacingX) > DBL_EPSILON || std::fabs(newY - m_dSpacingY) > DBL_EPSILON ||
                         (zSpacingLine->isEnabled() && std::fabs(newZ - m_dSpacingZ) > DBL_EPSILON);
    if (changed) {
        // The question is asked only if the entry is a map; without one the spacing is changed
        // silently.
        const CValue* features = image.Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures), false);
        if (features && features->GenericType() == CValue::VALTYPE_MAP) {
            const auto answer = CDialogHook::Message(
                CMainWidget::Get(), QMessageBox::Warning, tr("Remove computed features?"),
                tr("The pixel spacing was changed, but the image contains features based on the old values.\n\n"
                   "Update spacing and remove all features?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // Leaving here keeps features and spacing in step: neither is touched and no history
            // entry is added. No is also the default button, so a quick Return does not delete
            // features.
            if (answer != QMessageBox::Yes) return false;
            image.Attributes().RemoveEntry(CValue_Key(CZarnHeaderTools::c_sTagFeatures));
        }
    }
    if (!changed) return true;
    const std::string oldText = SpacingText(oldX, oldY, oldZ, dims);
    const std::string newText = SpacingText(newX, newY, newZ, dims);
    CZarnHeaderTools::SetSpacing(image, newX, newY, newZ);
    // For a 2-D image without an earlier spacing, set to 2.5e-07 on both axes, this reads
    // "ChangeSpacing((1,1)->(2.5e-07,2.5e-07))".
    const std::string entry = "ChangeSpacing(" + oldText + "->" + newText + ")";
    CZarnHeaderTools::AddToHistory(image, CValueString(entry.c_str(), entry.size()));
    return true;
}

void CHeaderFieldsWidget::SetSpacings(double x, double y, double z) {
    SetUnit(QStringLiteral("m"));
    m_dSpacingX = x;
    m_dSpacingY = y;
    m_dSpacingZ = z;
    xSpacingLine->setText(QStringLiteral("%1").arg(x));
    ySpacingLine->setText(QStringLiteral("%1").arg(y));
    zSpacingLine->setText(QStringLiteral("%1").arg(z));
    m_bHasSpacing = true;
    // SetUnit has already made "m" the current unit, so the ratio is 1 and the numbers keep their
    // size; the call rewrites the enabled fields in the format of Number.
    onComboUnitTextChanged(comboUnit->currentText());
}

} // namespace TELV
